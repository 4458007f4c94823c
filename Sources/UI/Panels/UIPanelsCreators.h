// The creator table of the panels room: "ui:value-list", "ui:sample-rate-monitor" and
// "ui:calculator-delay-time". Registered by the product (and by tests) once at start-up; threads: the
// start-up thread.
#pragma once

#include "CClassInfo.h"
#include "CErrorRecord.h"

namespace zek
{

extern const CCreatorEntry kUIPanelsCreators[];

// Registers kUIPanelsCreators; the first failure is returned.
[[nodiscard]] CErrorRecord* registerUIPanelsCreators() noexcept;

} // namespace zek
