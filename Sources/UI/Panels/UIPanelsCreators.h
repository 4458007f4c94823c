// The creator table of the panels room: "ui:value-list", "ui:sample-rate-monitor",
// "ui:calculator-delay-time", "ui:control-array" and "ui:param-group-controller". Registered by the product
// (and by tests) once at start-up; threads: the start-up thread.
#pragma once

#include "CClassInfo.h"
#include "CErrorRecord.h"

namespace zek
{

extern const CCreatorEntry kUIPanelsCreators[];

// Registers kUIPanelsCreators; the first failure is returned.
[[nodiscard]] CErrorRecord* registerUIPanelsCreators() noexcept;

} // namespace zek
