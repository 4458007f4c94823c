// The creator rows of the filter generators and generator arrays, registered with the object model at
// start-up (creators::registerTable) before the shared data set that declares them is loaded.
// Threads: the table is registered on the main thread at start-up, before any tree is built; read-only
// afterwards.
#pragma once

#include "CClassInfo.h"

namespace zek::creators
{

// "audio:fltgen-array", "audio:fltgen-array-item", "audio:fltgen-firhilb", "audio:fltgen-rbj",
// "audio:fltgen-magnus", "audio:fltgen-serial", "audio:fltgen-serial-item".
extern const CCreatorEntry kFilterCreatorTable[];

} // namespace zek::creators
