// The three faces the plug-in wrapper shows to its neighbours: exported parameters call their host bridge
// when a value changed inside the plug-in, the interface base asks the data provider about channels and
// edits, and the master registry asks the routing-info provider to re-derive the routing after a reset.
// Each declares only pure operations; CAudioWrapper implements all three.
//
// The host bridge and the routing-info provider belong to the parameter library (CAudioExtParamHostBridge.h,
// CAudioParamRegistry.h), the data provider to the exchange (CAudioInterfaceDataProvider.h).
// Threads: the main thread: the host bridge is called when the outermost change batch ends, the data provider
// during a request of the interface base, the routing-info provider after a registry's reset.
#pragma once

#include "CAudioExtParamHostBridge.h"
#include "CAudioInterfaceDataProvider.h"
#include "CAudioParamRegistry.h"
