// Developer timing counters: ten module-wide counters that report at unload. Nothing in the product counts
// into them; a developer does while measuring.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zek
{

struct CBenchCounter
{
    uint64_t calls = 0;
    uint64_t ticks = 0;     // summed duration of the calls in clock ticks (reported at 3.5 GHz)
    uint64_t peakTicks = 0; // the longest single call
};

constexpr int kBenchCounterCount = 10;
extern CBenchCounter g_benchCounters[kBenchCounterCount];

// Sets every counter to zero (module start-up).
void initBenchCounters() noexcept;
// The report line of a counter; false (and an empty text) when it never counted.
bool formatBenchLine(char* out, size_t size, int number, const CBenchCounter& counter) noexcept;
// Prints the line of every counter that counted, from number 9 down to 0 (module unload).
void reportBenchCounters() noexcept;

} // namespace zek
