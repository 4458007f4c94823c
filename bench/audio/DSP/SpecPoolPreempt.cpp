// dsp_spec_pool_preempt [SECONDS]: the FFT set-up pool on one core, as a host on a tuned desktop runs it. A
// plain thread takes and gives back set-ups as an activation does (16 pairs every 5 ms) while a SCHED_FIFO
// thread, standing for an audio thread's FIR rebuild, gives one back and takes it again every millisecond.
// Whenever the real-time thread preempts the plain one in the middle of a pool call, its own call must still
// complete at once. Prints the real-time thread's slowest call; exits 1 when it took 2 ms or more. Default
// 20 s; skipped (exit 0) where SCHED_FIFO cannot be had.
#include "CFFTSpecPool.h"
#include "FftCpu.h"
#include "OneCoreFifo.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace
{

using namespace zek;
using namespace zek::bench;

constexpr int64_t kMs = 1000000;
constexpr double kLimitMs = 2.0;

} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
    if (!(seconds > 0.0))
    {
        std::fprintf(stderr, "usage: dsp_spec_pool_preempt [SECONDS]\n");
        return 2;
    }
    if (!fifoAllowed())
    {
        std::printf("dsp_spec_pool_preempt: skipped: SCHED_FIFO needs root or CAP_SYS_NICE\n");
        return 0;
    }
    if (!pinToOneCore())
    {
        std::printf("dsp_spec_pool_preempt: skipped: cannot pin the process to one core\n");
        return 0;
    }
    cpuInitDispatchLevel();
    // Both threads are paced from one start, so that the real-time thread's wake-ups fall at every point of
    // the plain thread's bursts in turn (an offset of 0 to 100 us that moves from one wake-up to the next).
    const int64_t start = nowNanos() + 10 * kMs;
    const int64_t end = start + int64_t(seconds * 1e9);
    std::atomic<bool> failed{false};
    SlowestCall fifoCalls;

    // The activation: 16 set-ups of the orders a FIR's stages use, taken and given back.
    std::thread plain(
        [&]
        {
            sleepUntil(start);
            for (int64_t next = start; next < end; next += 5 * kMs)
            {
                CFFTSpecHolder* held[16] = {};
                for (int k = 0; k < 16; ++k)
                    held[k] = getFftSpecForOrder(5 + k % 8);
                for (CFFTSpecHolder* h : held)
                {
                    failed.store(failed.load() || !h);
                    returnFftSpecHolder(h);
                }
                sleepUntil(next + 5 * kMs);
            }
        });
    // The rebuild: a stage gives its set-up back and takes one of its order again.
    std::thread fifo(
        [&]
        {
            if (!becomeFifo(50))
            {
                failed.store(true);
                return;
            }
            CFFTSpecHolder* holder = getFftSpecForOrder(9);
            for (int64_t k = 1; start + k * kMs < end; ++k)
            {
                sleepUntil(start + k * kMs + (k % 997) * 100);
                const int64_t callStart = nowNanos();
                returnFftSpecHolder(holder);
                holder = getFftSpecForOrder(9);
                fifoCalls.add(nowNanos() - callStart);
                failed.store(failed.load() || !holder);
            }
            returnFftSpecHolder(holder);
        });
    plain.join();
    fifo.join();
    std::printf(
        "dsp_spec_pool_preempt: %.0f s on one core, %lld real-time calls, slowest %.3f ms (limit %.0f ms)\n",
        seconds, static_cast<long long>(fifoCalls.calls()), fifoCalls.slowestMs(), kLimitMs);
    if (failed.load())
    {
        std::printf("dsp_spec_pool_preempt: a pool call failed\n");
        return 1;
    }
    return fifoCalls.slowestMs() < kLimitMs ? 0 : 1;
}
