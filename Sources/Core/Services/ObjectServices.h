// Start-up and unload of the object services: main-loop timers, shared attributes and the attribute
// doubler, the settings stores and the user-interface event bridge.
//
// Start-up (after the memory pools, error records and console; before the creator tables are used):
//   initObjectServices()            the three settings stores and the main-loop poster of bridged events
//   registerObjectServiceCreators() "core:timer", "core:shared-attribute", "core:attr-doubler",
//                                   "ui:ui-event-bridge" (the table is kObjectServiceCreatorTable)
// Unload (after every object tree is released, before the pools go): shutdownObjectServices().
#pragma once

#include "CClassInfo.h"
#include "CErrorRecord.h"

namespace zek
{

extern const CCreatorEntry kObjectServiceCreatorTable[];

[[nodiscard]] CErrorRecord* registerObjectServiceCreators() noexcept;
void initObjectServices() noexcept;
void shutdownObjectServices() noexcept;

} // namespace zek
