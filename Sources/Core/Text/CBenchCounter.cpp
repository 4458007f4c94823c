/*
 * Turns an array of timing counters into text lines for the console. Start-up zeroes the array,
 * code being measured updates the fields directly, and unload formats and prints the result. None
 * of these steps takes a lock.
 */
#include "CBenchCounter.h"

#include "CConsole.h"
#include "CTextFormat.h"

namespace zek
{

CBenchCounter g_benchCounters[kBenchCounterCount];

namespace
{
constexpr double kTicksPerSecond = 3.5e9;
}

void initBenchCounters() noexcept
{
    for (CBenchCounter& c : g_benchCounters)
        c = CBenchCounter();
}

bool formatBenchLine(char* out, size_t size, int number, const CBenchCounter& counter) noexcept
{
    if (size)
        out[0] = 0;
    // Leaves before the divisions by calls below.
    if (counter.calls == 0)
        return false;
    double calls = static_cast<double>(counter.calls);
    double ticks = static_cast<double>(counter.ticks);
    // 7,000,000 ticks over 2 calls give 2.0 msec, 1.0 ms/call and 3,500,000 tk/call.
    double msec = ticks / kTicksPerSecond * 1000.0;
    formatText(out, size, "BENCH %i: %6.1f msec, %7.0f calls, %.8f ms/call, %4.0f tk/call, peak %4.0f tk",
               number, msec, calls, msec / calls, ticks / calls, static_cast<double>(counter.peakTicks));
    return true;
}

void reportBenchCounters() noexcept
{
    char line[256];
    for (int i = kBenchCounterCount - 1; i >= 0; --i)
        if (formatBenchLine(line, sizeof(line), i, g_benchCounters[i]))
            CConsole::print(line, true);
}

} // namespace zek
