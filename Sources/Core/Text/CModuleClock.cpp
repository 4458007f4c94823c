/*
 * Keeps one start time from the raw monotonic clock and subtracts it from later readings; until
 * initModuleClock has stored it the start is 0, so elapsed times count from the clock's own
 * origin.
 */
#include "CModuleClock.h"

#include <atomic>
#include <time.h>

namespace zek
{

namespace
{
std::atomic<uint64_t> g_moduleStartClock{0};
}

uint64_t monotonicRawNanos() noexcept
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

void initModuleClock() noexcept
{
    g_moduleStartClock.store(monotonicRawNanos(), std::memory_order_relaxed);
}

uint64_t moduleStartClock() noexcept
{
    return g_moduleStartClock.load(std::memory_order_relaxed);
}

double secondsSinceModuleStart() noexcept
{
    return static_cast<double>(monotonicRawNanos() - moduleStartClock()) * 1e-9;
}

} // namespace zek
