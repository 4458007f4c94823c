// The module start clock: the moment the module was loaded, from which start-up log lines count seconds.
#pragma once

#include <cstdint>

namespace zek
{

// Monotonic raw clock in nanoseconds (not slewed by time adjustments).
uint64_t monotonicRawNanos() noexcept;

// Reads the clock into the module start clock. Called first of all by the module initialiser.
void initModuleClock() noexcept;
uint64_t moduleStartClock() noexcept;
// Seconds from the module start clock to now.
double secondsSinceModuleStart() noexcept;

} // namespace zek
