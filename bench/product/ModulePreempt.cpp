// product_module_preempt BUNDLE [SECONDS]: the whole module on one core, as a host on a tuned desktop may run
// it. Six threads make instances, set them up at changing rates, activate them, process blocks (1 ms apart),
// deactivate and release them, over and over; the odd ones are SCHED_FIFO threads, the even ones plain. No
// call on a real-time thread may wait for a plain thread that it preempted: prints the slowest call of each
// kind on the real-time threads and on the plain ones, and exits 1 when a real-time thread's call took
// 100 ms or more. Default 20 s; skipped (exit 0) where SCHED_FIFO cannot be had.
#include "Module.h"
#include "OneCoreFifo.h"
#include "Plugin.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace Steinberg;
using namespace Steinberg::Vst;
using zek::bench::nowNanos;
using zek::bench::SlowestCall;
using zek::test::vst3::BusAudio;

constexpr int kThreads = 6;
constexpr int32 kBlock = 256;
constexpr double kLimitMs = 100.0;
constexpr double kRates[] = {44100.0, 48000.0, 88200.0, 96000.0, 32000.0};

enum Call
{
    kCreate,
    kSetup,
    kActivate,
    kProcessing,
    kProcess,
    kStop,
    kDeactivate,
    kRelease,
    kCalls
};
const char* const kCallNames[kCalls] = {"create",  "setup", "activate",   "processing",
                                        "process", "stop",  "deactivate", "release"};

struct Slowest
{
    SlowestCall calls[kCalls];
};

template<class Fn>
void timed(SlowestCall& slot, Fn&& fn)
{
    const int64_t start = nowNanos();
    fn();
    slot.add(nowNanos() - start);
}

// One thread's rounds: an instance from creation to release, at the next rate each time.
void rounds(zek::test::vst3::Module& module, int index, int64_t end, Slowest& slowest,
            std::atomic<int>& faults)
{
    const zek::test::vst3::ClassInfo* effect = module.findAudioEffect();
    std::vector<BusAudio<float>> ins = {BusAudio<float>::make(2, kBlock)};
    std::vector<BusAudio<float>> outs = {BusAudio<float>::make(2, kBlock)};
    for (int round = 0; nowNanos() < end; ++round)
    {
        std::unique_ptr<zek::test::vst3::Plugin> plugin;
        std::string error;
        timed(slowest.calls[kCreate], [&]
              { plugin = effect ? zek::test::vst3::Plugin::create(module, effect->cid, error) : nullptr; });
        if (!plugin)
        {
            faults.fetch_add(1);
            return;
        }
        plugin->component()->activateBus(kAudio, kInput, 0, true);
        plugin->component()->activateBus(kAudio, kOutput, 0, true);
        const double rate = kRates[(round + index) % (sizeof kRates / sizeof kRates[0])];
        timed(slowest.calls[kSetup], [&] { plugin->setupProcessing(rate, kBlock, kSample32); });
        timed(slowest.calls[kActivate], [&] { plugin->setActive(true); });
        timed(slowest.calls[kProcessing], [&] { plugin->setProcessing(true); });
        for (int b = 0; b < 16; ++b)
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < kBlock; ++i)
                    ins[0].channels[size_t(c)][size_t(i)] =
                        float(0.25 * std::sin(0.01 * (b * kBlock + i) + c));
            timed(slowest.calls[kProcess], [&] { plugin->process32(ins, outs, nullptr, nullptr, kBlock); });
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        timed(slowest.calls[kStop], [&] { plugin->setProcessing(false); });
        timed(slowest.calls[kDeactivate], [&] { plugin->setActive(false); });
        timed(slowest.calls[kRelease], [&] { plugin.reset(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void print(const char* who, const Slowest& slowest)
{
    std::printf("  %-9s", who);
    for (int c = 0; c < kCalls; ++c)
        std::printf(" %s %.1f", kCallNames[c], slowest.calls[c].slowestMs());
    std::printf(" (ms; %lld rounds)\n", static_cast<long long>(slowest.calls[kRelease].calls()));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: product_module_preempt PATH.vst3 [SECONDS]\n");
        return 2;
    }
    const double seconds = argc > 2 ? std::atof(argv[2]) : 20.0;
    if (!zek::bench::fifoAllowed())
    {
        std::printf("product_module_preempt: skipped: SCHED_FIFO needs root or CAP_SYS_NICE\n");
        return 0;
    }
    if (!zek::bench::pinToOneCore())
    {
        std::printf("product_module_preempt: skipped: cannot pin the process to one core\n");
        return 0;
    }
    std::string error;
    auto module = zek::test::vst3::Module::load(argv[1], error);
    if (!module)
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const int64_t end = nowNanos() + int64_t(seconds * 1e9);
    Slowest fifo, plain;
    std::atomic<int> faults{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [&, t]
            {
                const bool realTime = t % 2 == 1;
                if (realTime && !zek::bench::becomeFifo(50))
                {
                    faults.fetch_add(1);
                    return;
                }
                rounds(*module, t, end, realTime ? fifo : plain, faults);
            });
    for (std::thread& t : threads)
        t.join();
    module.reset();
    double worst = 0.0;
    for (const SlowestCall& c : fifo.calls)
        worst = std::max(worst, c.slowestMs());
    std::printf(
        "product_module_preempt: %.0f s, %d threads on one core, slowest real-time call %.1f ms (limit "
        "%.0f ms)\n",
        seconds, kThreads, worst, kLimitMs);
    print("real-time", fifo);
    print("plain", plain);
    if (faults.load() != 0)
    {
        std::printf("product_module_preempt: %d threads failed\n", faults.load());
        return 1;
    }
    return worst < kLimitMs ? 0 : 1;
}
