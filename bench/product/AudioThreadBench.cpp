// product_audio_thread_bench BUNDLE [SECONDS] [SEEDS]: what the host's audio-thread calls of one instance do
// while its main thread works, as a desktop host runs them. Three cases, each SECONDS per seed:
// - "sidechain in/out": the whole process on one core; a SCHED_FIFO audio thread calls process with 64-frame
//   blocks every 1 ms at 48 kHz, the sidechain joining and leaving every 2 blocks; a few plain threads keep
//   the core busy;
// - "+ setProcessing off/on": the same with setProcessing off and on every 4 blocks;
// - "rate changes, no rests": the audio thread on a core of its own calls process back to back (no rest
//   between blocks), the phase rotation on and the sidechain joining and leaving, and every few dozen blocks
//   changes the rate in the interface's order, all on the audio thread: setProcessing(false),
//   setActive(false), setupProcessing at another of 44.1, 48, 88.2, 96, 176.4 and 192 kHz (picked at random,
//   so that every pair comes both ways), setBusArrangements (and the sidechain's activateBus, which the new
//   buses need), setActive(true), setProcessing(true).
// And, with the real-time calls judged the same way, scenarios of several instances whose states switch the
// phase rotation and the delay stage (each instance every 500 ms) while the sidechain joins and leaves every
// 3 blocks: 3 and 8 instances set up at 48 kHz by the rules; a set-up on the audio thread at a higher rate
// (44.1 -> 176.4 and 192 kHz) or with a larger block (2048), then the switches; a rate change on the audio
// thread, then a point of every parameter in every block; 8 instances at 192 kHz while 4 threads set up 16
// others again and again; three audio threads taking turns, a block each.
// Meanwhile the main thread opens and closes the editor (on a private Xvfb when no display is set), loads
// states and makes instances, its editor's run loop served between them.
//
// Counted on the audio thread inside each call, with the tests' real-time counter (RealtimeCounter.h: the
// malloc family and operator new, free, the framework pools' refills, mutex locks, writes, file-system
// calls), beside the futex waits and sleeps interposed here, the thread's voluntary context switches
// (getrusage: the thread left its core to wait, whatever it waited in) and the entries into three of the
// module's own functions, counted by breakpoints at their first instruction (EntryProbes.h): its FIR
// generator ("gen"), the transform of an impulse's partitions ("fft": a design's spectra) and its pools'
// refill (added to "refill"; the module's own refill observer is out of reach of a program that loads it).
// Prints, per case and kind of call, the counts, the own-CPU time at the median, the 99th and the 99.9th
// percentile and the longest, the longest wall time and the calls of 2 ms of own CPU or more.
//
// Judged, exit 1 otherwise: process, setProcessing and setActive make no allocation, free, pool refill (a
// pool class run dry, refilled here or waited for), FIR design or impulse transform, mutex lock, wait,
// voluntary switch (but one inside a page fault: the kernel's memory map), file call or write, and 99 % of
// each one's calls (all but the longest where a kind has fewer than 200) take under 2 ms of the thread's own
// CPU; setupProcessing, setBusArrangements and activateBus on the audio thread take no mutex, wait for
// nothing and make no file call or write (they may allocate, and their voluntary switches are printed, not
// judged: an allocation may wait for the kernel's memory map); every call answers as it should; the phase
// rotation runs to the end (its latency reported). Why own CPU at the 99th percentile and not the longest
// wall time: a wait is a voluntary switch and is judged by itself, whatever its length; a preemption is the
// machine's, not the instance's, and leaves the own CPU time alone (a FIFO thread without rests is held off
// its core for 50 ms a second by the kernel's real-time throttling); a virtual machine's core taken away or
// slowed mid-call does count as the thread's own CPU, and on a loaded machine it takes a few calls in 1,000
// past 2 ms (setProcessing(false), which resets the whole graph, under 0.1 ms in 99 % of its calls, up to 6
// ms; the "(fixed work)" line, the same 0.3 ms computation timed beside the calls, up to 5 ms), while a cost
// the instance itself makes on an event (each rate change, each state load in the paced cases) recurs in more
// than 1 % of the calls it reaches and lifts the percentile.
//
// Built under ThreadSanitizer (a tsan tree with ZEK_BENCH=ON), it runs the same calls for the sanitizer's
// reports: the real-time counter is left out (UncountedRealtime.cpp: the sanitizer's runtime defines operator
// new and delete itself, and the counter's malloc and mutex interposers would call the C library past the
// sanitizer's interceptors), so allocations, frees, mutex locks, file calls and writes read zero; the waits,
// the breakpoints and SCHED_FIFO stay; the times are the sanitizer's. There only the answers, the waits and
// the probed entries are judged (and the rotation's latency), so that the exit status is theirs and, with
// halt_on_error=0, the sanitizer's own (66 after a report).
//
// Default 3 s per seed and 2 seeds; ZEK_AUDIO_THREAD_SECONDS and ZEK_AUDIO_THREAD_SEEDS (or the arguments)
// set longer runs, e.g. 30 and 5. Where SCHED_FIFO cannot be had, the audio thread runs as a plain thread
// (its own CPU is judged as before). The rate-change case judges its real-time calls' allocations as the
// others do: a set-up made on the audio thread does not size the pools for its rate, so there the set-up
// takes every delay ring's blocks ahead, apart from the free buffers the blocks need, and the lines a state
// may lengthen (a delay module's, the latency padding) hold their longest length from the set-up on.
#include "EntryProbes.h"
#include "Module.h"
#include "OneCoreFifo.h"
#include "PlugFrame.h"
#include "Plugin.h"
#include "RealtimeCounter.h"
#include "Sanitizers.h"
#include "TestXServer.h"

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <linux/futex.h>
#include <sys/resource.h>
#include <sys/syscall.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Set on the audio thread while it is inside one of the instance's calls: 2 in a real-time call, 1 in a
// set-up call.
__thread int t_inCall __attribute__((tls_model("initial-exec"))) = 0;
// Futex waits and sleeps inside a call (the spin locks sleep through the futex system call).
std::atomic<uint64_t> g_sleeps{0};
// Entries inside a call into the module's FIR generator, into the transform of an impulse's partitions and
// into its pools' refill (EntryProbes.h: the module's own refill observer is out of reach from here).
enum Probed : int
{
    kFirGenerator,
    kImpulseTransform,
    kPoolRefill,
    kProbedCount
};
std::atomic<uint64_t> g_probed[kProbedCount];
// The main thread's work done, over every run: editors opened, states loaded, instances made.
int g_editors = 0;
int g_states = 0;
int g_instances = 0;

// With ZEK_AUDIO_THREAD_TRACE set, the stacks of the first allocations, sleeps and probed entries inside a
// real-time call are kept and printed at the end (module and offset per frame, for addr2line).
constexpr int kTraces = 16;
constexpr int kTraceDepth = 24;
void* g_traces[kTraces][kTraceDepth];
int g_traceDepth[kTraces];
std::atomic<int> g_traceCount{0};
// With ZEK_AUDIO_THREAD_SLOW=MS set, each call taking that much own CPU or more is printed (its monotonic
// start and end, minor faults and involuntary switches), to match against a profiler's samples.
int64_t g_slowNanos = 0;

void traceAllocation()
{
    if (t_inCall != 2)
        return;
    const int at = g_traceCount.fetch_add(1, std::memory_order_relaxed);
    if (at < kTraces)
        g_traceDepth[at] = backtrace(g_traces[at], kTraceDepth);
}

void printTraces()
{
    const int n = std::min(g_traceCount.load(), kTraces);
    for (int t = 0; t < n; ++t)
    {
        std::printf("allocation, sleep or probed entry %d:\n", t);
        for (int f = 0; f < g_traceDepth[t]; ++f)
        {
            Dl_info info{};
            if (dladdr(g_traces[t][f], &info) && info.dli_fname)
                std::printf("  %s +0x%lx\n", info.dli_fname,
                            static_cast<unsigned long>(static_cast<char*>(g_traces[t][f]) -
                                                       static_cast<char*>(info.dli_fbase)));
            else
                std::printf("  %p\n", g_traces[t][f]);
        }
    }
}

bool g_trace = false;

void countEntry(int probe)
{
    if (t_inCall && probe >= 0 && probe < kProbedCount)
        g_probed[probe].fetch_add(1, std::memory_order_relaxed);
    if (g_trace)
        traceAllocation();
}

inline void countSleep()
{
    if (t_inCall)
        g_sleeps.fetch_add(1, std::memory_order_relaxed);
    if (g_trace)
        traceAllocation();
}

template<class Fn>
Fn resolve(const char* name)
{
    auto fn = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
    if (!fn)
        abort();
    return fn;
}

using SyscallFn = long (*)(long, ...);
using SleepFn = int (*)(const timespec*, timespec*);

} // namespace

#define ZEK_INTERPOSE extern "C" __attribute__((visibility("default")))

ZEK_INTERPOSE int nanosleep(const timespec* request, timespec* remaining)
{
    static const SleepFn real = resolve<SleepFn>("nanosleep");
    countSleep();
    return real(request, remaining);
}
ZEK_INTERPOSE long syscall(long number, ...)
{
    static const SyscallFn real = resolve<SyscallFn>("syscall");
    va_list args;
    va_start(args, number);
    long a[6];
    for (long& v : a)
        v = va_arg(args, long);
    va_end(args);
    if (number == SYS_futex && (a[1] & FUTEX_CMD_MASK) == FUTEX_WAIT)
        countSleep();
    return real(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

namespace
{

using namespace Steinberg;
using namespace Steinberg::Vst;
using zek::bench::nowNanos;
using zek::test::vst3::BusAudio;

constexpr int32 kBlock = 64;
constexpr double kRate = 48000.0;
constexpr int64_t kPeriod = 1000000; // 1 ms
constexpr int64_t kLimitNanos = 2000000;
constexpr int kBusyThreads = 3;
constexpr std::array<double, 6> kRates = {44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0};

int64_t threadCpuNanos()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// What the audio thread has done so far, read between its calls.
struct Tally
{
    zek::test::RealtimeCounts counts;
    uint64_t sleeps = 0;
    long switches = 0; // voluntary: the thread gave its core up to wait
    long preempted = 0;
    long faults = 0;
    std::array<uint64_t, kProbedCount> probed{};

    static Tally now()
    {
        rusage usage{};
        getrusage(RUSAGE_THREAD, &usage);
        Tally t{zek::test::realtimeCounts(), g_sleeps.load(std::memory_order_relaxed), usage.ru_nvcsw,
                usage.ru_nivcsw, usage.ru_minflt + usage.ru_majflt};
        for (int p = 0; p < kProbedCount; ++p)
            t.probed[size_t(p)] = g_probed[p].load(std::memory_order_relaxed);
        return t;
    }
};

// How a kind of call is judged: the real-time calls by everything, the set-up calls by their waits and files.
enum class Judged
{
    realtime,
    setup,
    no
};

struct Kind
{
    const char* name;
    Judged judged = Judged::realtime;
    int64_t calls = 0;
    int64_t refused = 0; // calls that did not answer as they should
    uint64_t allocs = 0, frees = 0, refills = 0, mutexLocks = 0, waits = 0, switches = 0, files = 0,
             writes = 0;
    uint64_t firDesigns = 0, impulseFfts = 0; // FIR generator runs, transforms of an impulse's partitions
    int64_t slowestWall = 0;
    int64_t slowestCpu = 0;
    int64_t over = 0; // calls of kLimitNanos own CPU or more
    // In calls that made no allocation but took a page fault: the fault waited for the kernel's memory map
    // (another thread of the process mapping or unmapping memory holds it) or for the disk, not for anything
    // of the instance's; printed, not judged.
    uint64_t switchesFaulting = 0;
    // Own CPU per call in 5 us bins up to 20 ms, the last bin holding the rest.
    static constexpr int64_t kBinNanos = 5000;
    std::array<uint32_t, 4001> cpuBins{};

    // Runs one call on the audio thread; ok says whether it answered as it should.
    template<class Fn>
    void run(Fn&& fn)
    {
        const Tally before = Tally::now();
        const int64_t wall = nowNanos();
        const int64_t cpu = threadCpuNanos();
        t_inCall = judged == Judged::realtime ? 2 : 1;
        const bool ok = fn();
        t_inCall = 0;
        const int64_t tookCpu = threadCpuNanos() - cpu;
        const int64_t tookWall = nowNanos() - wall;
        const Tally after = Tally::now();
        if (g_slowNanos > 0 && tookCpu >= g_slowNanos)
            std::fprintf(stderr, "slow %s %.6f-%.6f cpu %.3f ms minflt %ld nivcsw %ld nvcsw %ld\n", name,
                         double(wall) * 1e-9, double(wall + tookWall) * 1e-9, double(tookCpu) * 1e-6,
                         after.faults - before.faults, after.preempted - before.preempted,
                         after.switches - before.switches);
        slowestCpu = std::max(slowestCpu, tookCpu);
        slowestWall = std::max(slowestWall, tookWall);
        over += tookCpu >= kLimitNanos;
        ++cpuBins[size_t(std::min<int64_t>(tookCpu / kBinNanos, int64_t(cpuBins.size()) - 1))];
        allocs += after.counts.allocs - before.counts.allocs;
        frees += after.counts.frees - before.counts.frees;
        refills += after.counts.poolRefills - before.counts.poolRefills + after.probed[kPoolRefill] -
                   before.probed[kPoolRefill];
        firDesigns += after.probed[kFirGenerator] - before.probed[kFirGenerator];
        impulseFfts += after.probed[kImpulseTransform] - before.probed[kImpulseTransform];
        mutexLocks += after.counts.mutexLocks - before.counts.mutexLocks;
        waits += after.counts.lockWaits - before.counts.lockWaits + after.sleeps - before.sleeps;
        switches += uint64_t(after.switches - before.switches);
        // A call that allocated fails by that already; its switches count as the call's own.
        if (after.faults != before.faults && after.counts.allocs == before.counts.allocs &&
            after.counts.frees == before.counts.frees)
            switchesFaulting += uint64_t(after.switches - before.switches);
        files += after.counts.fileCalls - before.counts.fileCalls;
        writes += after.counts.writes - before.counts.writes;
        refused += !ok;
        ++calls;
    }

    // The own CPU time that every call but the `excused` longest stays under (the upper edge of its bin; the
    // longest when it falls in the last bin).
    int64_t cpuUnder(int64_t excused) const
    {
        int64_t seen = 0;
        for (size_t bin = 0; bin + 1 < cpuBins.size(); ++bin)
        {
            seen += cpuBins[bin];
            if (seen >= calls - excused)
                return std::min(int64_t(bin + 1) * kBinNanos, slowestCpu);
        }
        return slowestCpu;
    }
    int64_t cpuMedian() const { return cpuUnder(calls / 2); }
    // The judged figure: 99 % of the calls, and all but the longest where they are fewer than 200.
    int64_t cpuJudged() const { return cpuUnder(std::max<int64_t>(1, calls / 100)); }
    int64_t cpuTail() const { return cpuUnder(calls / 1000); }

    bool ok() const
    {
#if ZEK_TSAN_BUILD
        // Under ThreadSanitizer: the answers, the waits and the probed entries; the counter's counts read
        // zero, and the sanitizer's runtime makes the times and may leave the core inside a call.
        const bool realtime =
            judged != Judged::realtime || (refills == 0 && firDesigns == 0 && impulseFfts == 0);
        return judged == Judged::no || (waits == 0 && refused == 0 && realtime);
#else
        const bool calm = mutexLocks == 0 && waits == 0 && files == 0 && writes == 0 && refused == 0;
        switch (judged)
        {
            case Judged::realtime:
                return calm && allocs == 0 && frees == 0 && refills == 0 && firDesigns == 0 &&
                       impulseFfts == 0 && switches == switchesFaulting && cpuJudged() < kLimitNanos;
            case Judged::setup:
                return calm;
            case Judged::no:
                break;
        }
        return true;
#endif
    }
};

std::unique_ptr<zek::test::vst3::Plugin> makeInstance(zek::test::vst3::Module& module)
{
    const zek::test::vst3::ClassInfo* effect = module.findAudioEffect();
    std::string error;
    auto plugin = effect ? zek::test::vst3::Plugin::create(module, effect->cid, error) : nullptr;
    if (!plugin)
        std::fprintf(stderr, "product_audio_thread_bench: %s\n", error.c_str());
    return plugin;
}

// The exported parameter of this title, or -1.
int64_t parameterId(IEditController* controller, const char* title)
{
    for (int32 i = 0, n = controller->getParameterCount(); i < n; ++i)
    {
        ParameterInfo info{};
        if (controller->getParameterInfo(i, info) != kResultOk)
            continue;
        size_t c = 0;
        while (title[c] && info.title[c] == char16(title[c]))
            ++c;
        if (!title[c] && info.title[c] == 0)
            return int64_t(info.id);
    }
    return -1;
}

// The phase rotation on, at the given turns of the two channels, and the bypass off: in the controller and,
// as a host sends its edits, in the changes of a block to come (when given).
void phaseOn(IEditController* controller, double left, double right,
             zek::test::vst3::ParameterChanges* changes = nullptr)
{
    const std::pair<const char*, double> values[] = {
        {"Bypass", 0.0}, {"PhEnab", 1.0}, {"PhaseL", left}, {"PhaseR", right}};
    for (const auto& [title, value] : values)
        if (const int64_t id = parameterId(controller, title); id >= 0)
        {
            controller->setParamNormalized(ParamID(id), value);
            if (changes)
                changes->add(ParamID(id), 0, value);
        }
}

// States to load: the instance's own, and three of other instances with a third of their parameters set at
// random (with phaseOn, the phase rotation on in each).
std::vector<std::vector<uint8>> makeStates(zek::test::vst3::Module& module, zek::test::vst3::Plugin& plugin,
                                           std::mt19937& random, bool phase)
{
    std::vector<std::vector<uint8>> states(1);
    (void)plugin.getState(states[0]);
    for (int k = 0; k < 3; ++k)
    {
        auto other = makeInstance(module);
        if (!other)
            continue;
        IEditController* controller = other->controller();
        for (int32 i = 0, n = controller->getParameterCount(); i < n; ++i)
        {
            ParameterInfo info{};
            if (controller->getParameterInfo(i, info) == kResultOk &&
                !(info.flags & ParameterInfo::kIsReadOnly))
                if (random() % 3 == 0)
                    controller->setParamNormalized(info.id, double(random() % 1000) / 999.0);
        }
        if (phase)
            phaseOn(controller, double(random() % 1000) / 999.0, double(random() % 1000) / 999.0);
        states.emplace_back();
        (void)other->getState(states.back());
    }
    return states;
}

// The main thread's work until stop: the editor opened and closed, states loaded, instances made, the
// editor's run loop served between them.
void mainWork(zek::test::vst3::Module& module, zek::test::vst3::Plugin& plugin,
              const std::vector<std::vector<uint8>>& states, std::mt19937& random, std::atomic<bool>& stop)
{
    Display* display = std::getenv("DISPLAY") ? XOpenDisplay(nullptr) : nullptr;
    Window parent =
        display ? XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 900, 700, 0, 0, 0) : 0;
    if (display)
        XSync(display, False); // the editor's own connection must find the window
    IPtr<IPlugView> view;
    auto frame = owned(new zek::test::vst3::PlugFrame());
    for (int step = 0; !stop.load(std::memory_order_relaxed); ++step)
    {
        switch (random() % 4)
        {
            case 0:
                if (!display)
                    break;
                if (view)
                {
                    view->removed();
                    view = nullptr;
                }
                else if (IPlugView* made = plugin.controller()->createView("editor"))
                {
                    view = owned(made);
                    (void)view->setFrame(frame);
                    if (view->attached(reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID) ==
                        kResultOk)
                        ++g_editors;
                    else
                        view = nullptr;
                }
                break;
            case 1:
            case 2:
                g_states += plugin.setState(states[random() % states.size()]) == kResultOk;
                break;
            default:
                g_instances += makeInstance(module) != nullptr;
                break;
        }
        frame->runFor(int(5 + random() % 20));
    }
    if (view)
        view->removed();
    view = nullptr;
    if (display)
    {
        XDestroyWindow(display, parent);
        XCloseDisplay(display);
    }
}

// The machine's own figure: the same computation every block (about 0.1 ms on a quick core), timed as the
// calls are. A virtual machine's core taken away while a thread runs counts as that thread's own CPU: where
// this figure too reaches milliseconds, so may any call's, whatever the instance does.
bool fixedWork()
{
    volatile double x = 1.0;
    for (int i = 0; i < 60000; ++i)
        x = x * 1.0000001 + 1e-9;
    return true;
}

// The block's input: a sine per channel, the sidechain at level (silent: it leaves the layout).
void fillInput(std::vector<BusAudio<float>>& ins, int64_t block, float level)
{
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kBlock; ++i)
        {
            const float x = float(0.25 * std::sin(0.01 * double(block * kBlock + i) + c));
            ins[0].channels[size_t(c)][size_t(i)] = x;
            ins[1].channels[size_t(c)][size_t(i)] = level * x;
        }
}

// The audio thread's side of a case: its calls, counted, until it returns. `first` goes with the first block.
using AudioSide = void (*)(zek::test::vst3::Plugin&, double, unsigned, std::vector<Kind>&, bool,
                           IParameterChanges* first);

// The paced cases: a block every 1 ms, the sidechain in and out, with switchProcessing setProcessing off
// and on every 4 blocks. Kinds: process, setProcessing, the fixed work.
void pacedCalls(zek::test::vst3::Plugin& plugin, double seconds, unsigned, std::vector<Kind>& kinds,
                bool switchProcessing, IParameterChanges* first)
{
    Kind& process = kinds[0];
    Kind& processing = kinds[1];
    Kind& control = kinds[2];
    std::vector<BusAudio<float>> ins = {BusAudio<float>::make(2, kBlock), BusAudio<float>::make(2, kBlock)};
    std::vector<BusAudio<float>> outs = {BusAudio<float>::make(2, kBlock)};
    processing.run([&] { return plugin.setProcessing(true) == kResultOk; });
    // The host's own first calls (its process records) and the instance's first blocks, with and without the
    // sidechain, are not counted: the audio thread's rules hold after its first block.
    for (int b = 0; b < 8; ++b)
    {
        fillInput(ins, b, b % 2 ? 0.0f : 0.01f);
        plugin.process32(ins, outs, b == 0 ? first : nullptr, nullptr, kBlock);
    }
    const int64_t end = nowNanos() + int64_t(seconds * 1e9);
    int64_t next = nowNanos();
    bool on = true;
    for (int64_t b = 0; nowNanos() < end; ++b)
    {
        next += kPeriod;
        zek::bench::sleepUntil(next);
        if (switchProcessing && b % 4 == 0)
        {
            on = !on;
            processing.run([&] { return plugin.setProcessing(on) == kResultOk; });
        }
        // The sidechain joins for two blocks and leaves for two.
        fillInput(ins, b, (b / 2) % 2 == 0 ? 0.1f : 0.0f);
        process.run([&] { return plugin.process32(ins, outs, nullptr, nullptr, kBlock) == kResultOk; });
        control.run(fixedWork);
    }
    if (!on)
        processing.run([&] { return plugin.setProcessing(true) == kResultOk; });
}

// Rate changes seen, by pair (from, to).
bool g_pairs[kRates.size()][kRates.size()] = {};
int g_rateChanges = 0;

// The rate-change case: blocks back to back, and every 16 to 63 blocks a change to another rate in the
// interface's order, all on this thread. Kinds: process, setProcessing, setActive, setupProcessing,
// setBusArrangements, activateBus, the fixed work (every 8th block).
void rateChangeCalls(zek::test::vst3::Plugin& plugin, double seconds, unsigned seed, std::vector<Kind>& kinds,
                     bool, IParameterChanges* first)
{
    Kind& process = kinds[0];
    Kind& processing = kinds[1];
    Kind& active = kinds[2];
    Kind& setup = kinds[3];
    Kind& arrangements = kinds[4];
    Kind& activateBus = kinds[5];
    Kind& control = kinds[6];
    std::mt19937 random(seed * 7919u);
    std::vector<BusAudio<float>> ins = {BusAudio<float>::make(2, kBlock), BusAudio<float>::make(2, kBlock)};
    std::vector<BusAudio<float>> outs = {BusAudio<float>::make(2, kBlock)};
    SpeakerArrangement inputs[2] = {SpeakerArr::kStereo, SpeakerArr::kStereo};
    SpeakerArrangement outputs[1] = {SpeakerArr::kStereo};
    // Set up and activated at the first rate on the main thread; the first setProcessing and blocks here are
    // not counted (as in the paced cases, the rules hold after the first block).
    (void)plugin.setProcessing(true);
    for (int b = 0; b < 8; ++b)
    {
        fillInput(ins, b, b % 2 ? 0.0f : 0.01f);
        plugin.process32(ins, outs, b == 0 ? first : nullptr, nullptr, kBlock);
    }
    size_t rate = 0;
    const int64_t end = nowNanos() + int64_t(seconds * 1e9);
    for (int64_t b = 0; nowNanos() < end;)
    {
        for (int64_t left = 16 + int64_t(random() % 48); left > 0; --left, ++b)
        {
            fillInput(ins, b, (b / 2) % 2 == 0 ? 0.1f : 0.0f);
            process.run([&] { return plugin.process32(ins, outs, nullptr, nullptr, kBlock) == kResultOk; });
            if (b % 8 == 0)
                control.run(fixedWork);
        }
        const size_t to = (rate + 1 + random() % (kRates.size() - 1)) % kRates.size();
        processing.run([&] { return plugin.setProcessing(false) == kResultOk; });
        active.run([&] { return plugin.setActive(false) == kResultOk; });
        setup.run([&] { return plugin.setupProcessing(kRates[to], kBlock, kSample32) == kResultOk; });
        arrangements.run(
            [&] { return plugin.processor()->setBusArrangements(inputs, 2, outputs, 1) == kResultTrue; });
        activateBus.run([&]
                        { return plugin.component()->activateBus(kAudio, kInput, 1, true) == kResultOk; });
        active.run([&] { return plugin.setActive(true) == kResultOk; });
        processing.run([&] { return plugin.setProcessing(true) == kResultOk; });
        g_pairs[rate][to] = true;
        ++g_rateChanges;
        rate = to;
    }
}

struct Case
{
    const char* name;
    AudioSide audioSide;
    bool option;  // pacedCalls: setProcessing off and on
    bool ownCore; // the audio thread on a core of its own, no busy threads beside it
    bool phase;   // the phase rotation on, in the instance and in every state it loads
    double firstRate;
    std::vector<Kind> kinds;
    uint32 latency = 0; // reported at the end of the last seed (the phase rotation's filter has one)
};

struct Cores
{
    int main = 0;
    int audio = 0;
    bool fifo = false;
};

// One case for one seed: the audio side on its thread, the main thread's work on this one.
bool runCase(zek::test::vst3::Module& module, Case& c, double seconds, unsigned seed, const Cores& cores)
{
    auto plugin = makeInstance(module);
    if (!plugin)
        return false;
    (void)plugin->activateAllBuses(true);
    std::mt19937 random(seed);
    auto first = owned(new zek::test::vst3::ParameterChanges());
    if (c.phase)
        phaseOn(plugin->controller(), 0.75, 1.0, first.get());
    const std::vector<std::vector<uint8>> states = makeStates(module, *plugin, random, c.phase);
    plugin->setupProcessing(c.firstRate, kBlock, kSample32);
    plugin->setActive(true);
    std::atomic<bool> stop{false};
    std::atomic<bool> audioOk{true};
    std::thread audio(
        [&]
        {
            if (c.ownCore && !zek::bench::pinThreadToCore(cores.audio))
                audioOk.store(false);
            // A FIFO thread without rests would starve the main thread on a shared core.
            const bool shared = c.ownCore && cores.audio == cores.main;
            if (cores.fifo && !shared && !zek::bench::becomeFifo(70))
                audioOk.store(false);
            // Marked for its whole life: a scope per call would return the thread's pool cache each time.
            zek::test::AudioThreadScope scope;
            c.audioSide(*plugin, seconds, seed, c.kinds, c.option, first.get());
        });
    std::vector<std::thread> busy;
    for (int t = 0; t < (c.ownCore ? 0 : kBusyThreads); ++t)
        busy.emplace_back(
            [&]
            {
                volatile uint64_t spin = 0;
                while (!stop.load(std::memory_order_relaxed))
                    spin = spin + 1;
            });
    std::thread watcher(
        [&]
        {
            audio.join();
            stop.store(true);
        });
    mainWork(module, *plugin, states, random, stop);
    watcher.join();
    for (std::thread& t : busy)
        t.join();
    c.latency = plugin->processor()->getLatencySamples();
    plugin->setProcessing(false);
    plugin->setActive(false);
    return audioOk.load();
}

// The scenarios of several instances: every instance's blocks on one audio thread (or on several taking
// turns), the sidechain joining and leaving every 3 blocks, while the main thread loads states that switch
// the phase rotation and the delay stage, each instance's in turn, so that each one switches every 500 ms.
// A path switch brings in stages with their latency, so the compensation of the paths beside them, their
// delay lines and their links; a set-up the main thread did not make (a higher rate, a larger block) is
// followed by such switches. Kinds: process, setProcessing, setActive, setupProcessing.
enum class Scenario
{
    switches,     // set up by the rules at 48 kHz on the main thread
    higherRate,   // then a set-up on the audio thread at 176.4 or 192 kHz (from 44.1 kHz)
    largerBlock,  // then a set-up on the audio thread with a block of 2048
    automation,   // then a rate change on the audio thread, and a point of every parameter in every block
    setUpsBeside, // 192 kHz, while 4 threads set up 16 other instances again and again
    threadsInTurn // three audio threads taking turns, a block each
};

struct Scenery
{
    const char* name;
    Scenario scenario;
    int instances;
    double rate; // the main thread's set-up
    std::vector<Kind> kinds;
    bool ok = true; // every instance made and set up, and the states loaded
};

constexpr int64_t kSwitchNanos = 500000000; // each instance's states switch this often
constexpr int32 kLargerBlock = 2048;
constexpr int kOtherInstances = 16;
constexpr int kSetUpThreads = 4;
constexpr int kTurnThreads = 3;

// The states the scenarios switch between: the rotation and the delay stage each on and off, at delays and
// turns of their own.
std::vector<std::vector<uint8>> switchingStates(zek::test::vst3::Module& module, std::mt19937& random)
{
    std::vector<std::vector<uint8>> states;
    const std::pair<double, double> positions[] = {{1.0, 1.0}, {0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}};
    for (const auto& [rotation, delay] : positions)
    {
        auto other = makeInstance(module);
        if (!other)
            return {};
        IEditController* controller = other->controller();
        const std::pair<const char*, double> values[] = {{"Bypass", 0.0},
                                                         {"PhEnab", rotation},
                                                         {"DlyEnab", delay},
                                                         {"PhaseL", double(random() % 1000) / 999.0},
                                                         {"PhaseR", double(random() % 1000) / 999.0},
                                                         {"DelayL", double(random() % 1000) / 999.0},
                                                         {"DelayR", double(random() % 1000) / 999.0}};
        for (const auto& [title, value] : values)
            if (const int64_t id = parameterId(controller, title); id >= 0)
                controller->setParamNormalized(ParamID(id), value);
        states.emplace_back();
        (void)other->getState(states.back());
    }
    return states;
}

// Host automation: a point of every exported parameter at a random offset of the block, prepared ahead (the
// host's own memory is not the instance's).
std::vector<IPtr<zek::test::vst3::ParameterChanges>> automationBlocks(IEditController* controller,
                                                                      std::mt19937& random, int32 frames)
{
    std::vector<IPtr<zek::test::vst3::ParameterChanges>> blocks;
    for (int k = 0; k < 32; ++k)
    {
        auto changes = owned(new zek::test::vst3::ParameterChanges());
        for (int32 i = 0, n = controller->getParameterCount(); i < n; ++i)
        {
            ParameterInfo info{};
            if (controller->getParameterInfo(i, info) == kResultOk &&
                !(info.flags & ParameterInfo::kIsReadOnly))
                changes->add(info.id, int32(random() % uint32(frames)), double(random() % 1000) / 999.0);
        }
        blocks.push_back(changes);
    }
    return blocks;
}

struct AudioBuses
{
    std::vector<BusAudio<float>> ins;
    std::vector<BusAudio<float>> outs;
    explicit AudioBuses(int32 frames)
        : ins{BusAudio<float>::make(2, frames), BusAudio<float>::make(2, frames)}, outs{BusAudio<float>::make(
                                                                                       2, frames)}
    {
    }
    // A sine per channel; the sidechain in for 3 blocks and out for 3.
    void fill(int64_t block, int32 frames)
    {
        const float level = (block / 3) % 2 == 0 ? 0.1f : 0.0f;
        for (size_t c = 0; c < 2; ++c)
            for (int32 i = 0; i < frames; ++i)
            {
                const float x = float(0.25 * std::sin(0.01 * double(block * frames + i) + double(c)));
                ins[0].channels[c][size_t(i)] = x;
                ins[1].channels[c][size_t(i)] = level * x;
            }
    }
};

// A set-up on the calling thread in the interface's order, each call counted.
void setUpAgain(zek::test::vst3::Plugin& plugin, std::vector<Kind>& kinds, double rate, int32 block)
{
    kinds[1].run([&] { return plugin.setProcessing(false) == kResultOk; });
    kinds[2].run([&] { return plugin.setActive(false) == kResultOk; });
    kinds[3].run([&] { return plugin.setupProcessing(rate, block, kSample32) == kResultOk; });
    kinds[2].run([&] { return plugin.setActive(true) == kResultOk; });
    kinds[1].run([&] { return plugin.setProcessing(true) == kResultOk; });
}

// The audio side of a scenario: the instances' blocks until `seconds` passed. `setUp` is raised once the
// audio thread's own set-ups are made (the states come after them).
void scenarioCalls(Scenery& s, std::vector<std::unique_ptr<zek::test::vst3::Plugin>>& plugins, double seconds,
                   unsigned seed, std::atomic<bool>& setUp)
{
    std::mt19937 random(seed * 104729u);
    const int32 frames = s.scenario == Scenario::largerBlock ? kLargerBlock : kBlock;
    AudioBuses buses(frames);
    std::vector<IPtr<zek::test::vst3::ParameterChanges>> automation;
    if (s.scenario == Scenario::automation)
        automation = automationBlocks(plugins[0]->controller(), random, frames);
    // The first calls and blocks are not counted: the rules hold after the first block.
    for (auto& plugin : plugins)
    {
        (void)plugin->setProcessing(true);
        for (int b = 0; b < 8; ++b)
        {
            buses.fill(b, kBlock);
            plugin->process32(buses.ins, buses.outs, nullptr, nullptr, kBlock);
        }
    }
    for (size_t i = 0; i < plugins.size(); ++i)
        switch (s.scenario)
        {
            case Scenario::higherRate:
                setUpAgain(*plugins[i], s.kinds, i % 2 ? 192000.0 : 176400.0, kBlock);
                break;
            case Scenario::largerBlock:
                setUpAgain(*plugins[i], s.kinds, s.rate, kLargerBlock);
                break;
            case Scenario::automation:
                setUpAgain(*plugins[i], s.kinds, (seed + i) % 2 ? 96000.0 : 192000.0, kBlock);
                break;
            default:
                break;
        }
    setUp.store(true);
    const int64_t end = nowNanos() + int64_t(seconds * 1e9);
    // Paced: the instances' blocks once a period, as long as a block plays at the lowest rate.
    const int64_t period = int64_t(double(frames) / kRates[0] * 1e9);
    int64_t next = nowNanos();
    for (int64_t b = 0; nowNanos() < end; ++b)
    {
        next += period;
        zek::bench::sleepUntil(next);
        buses.fill(b, frames);
        IParameterChanges* changes = automation.empty() ? nullptr : automation[size_t(b) % automation.size()];
        for (auto& plugin : plugins)
            s.kinds[0].run(
                [&]
                { return plugin->process32(buses.ins, buses.outs, changes, nullptr, frames) == kResultOk; });
    }
}

// Three threads taking turns, a block of every instance each.
void turnCalls(Scenery& s, std::vector<std::unique_ptr<zek::test::vst3::Plugin>>& plugins, double seconds,
               std::atomic<bool>& setUp)
{
    AudioBuses buses(kBlock);
    for (auto& plugin : plugins)
    {
        (void)plugin->setProcessing(true);
        for (int b = 0; b < 8; ++b)
        {
            buses.fill(b, kBlock);
            plugin->process32(buses.ins, buses.outs, nullptr, nullptr, kBlock);
        }
    }
    setUp.store(true);
    std::atomic<int64_t> turn{0};
    const int64_t end = nowNanos() + int64_t(seconds * 1e9);
    std::atomic<bool> over{false};
    auto side = [&](int me)
    {
        zek::test::AudioThreadScope scope;
        int64_t next = nowNanos();
        for (;;)
        {
            int64_t b = turn.load(std::memory_order_acquire);
            while (b % kTurnThreads != me && !over.load(std::memory_order_relaxed))
            {
                std::this_thread::yield();
                b = turn.load(std::memory_order_acquire);
            }
            if (over.load(std::memory_order_relaxed) || nowNanos() >= end)
            {
                over.store(true);
                return;
            }
            next = std::max(next, nowNanos()) + kPeriod;
            buses.fill(b, kBlock);
            for (auto& plugin : plugins)
                s.kinds[0].run(
                    [&] {
                        return plugin->process32(buses.ins, buses.outs, nullptr, nullptr, kBlock) ==
                               kResultOk;
                    });
            turn.store(b + 1, std::memory_order_release);
            zek::bench::sleepUntil(next);
        }
    };
    std::vector<std::thread> threads;
    for (int t = 1; t < kTurnThreads; ++t)
        threads.emplace_back(side, t);
    side(0);
    for (std::thread& t : threads)
        t.join();
}

bool runScenario(zek::test::vst3::Module& module, Scenery& s, double seconds, unsigned seed,
                 const Cores& cores)
{
    std::mt19937 random(seed);
    std::vector<std::unique_ptr<zek::test::vst3::Plugin>> plugins;
    for (int i = 0; i < s.instances; ++i)
    {
        auto plugin = makeInstance(module);
        if (!plugin)
            return false;
        (void)plugin->activateAllBuses(true);
        plugin->setupProcessing(s.rate, kBlock, kSample32);
        plugin->setActive(true);
        plugins.push_back(std::move(plugin));
    }
    // Set up and activated by threads of their own, again and again, beside the blocks.
    std::vector<std::unique_ptr<zek::test::vst3::Plugin>> others;
    if (s.scenario == Scenario::setUpsBeside)
        for (int i = 0; i < kOtherInstances; ++i)
            if (auto plugin = makeInstance(module))
            {
                (void)plugin->activateAllBuses(true);
                others.push_back(std::move(plugin));
            }
    const std::vector<std::vector<uint8>> states = switchingStates(module, random);
    if (states.empty())
        return false;
    // The instances start with the rotation and the delay stage off: the set-ups below are made without
    // them, and the first state switches both on.
    for (auto& plugin : plugins)
        s.ok = plugin->setState(states[1]) == kResultOk && s.ok;
    std::atomic<bool> stop{false};
    std::atomic<bool> setUp{false};
    std::atomic<bool> audioOk{true};
    std::thread audio(
        [&]
        {
            if (!zek::bench::pinThreadToCore(cores.audio))
                audioOk.store(false);
            if (cores.fifo && cores.audio != cores.main && !zek::bench::becomeFifo(70))
                audioOk.store(false);
            zek::test::AudioThreadScope scope;
            if (s.scenario == Scenario::threadsInTurn)
                turnCalls(s, plugins, seconds, setUp);
            else
                scenarioCalls(s, plugins, seconds, seed, setUp);
            stop.store(true);
        });
    std::vector<std::thread> setUps;
    for (int t = 0; t < int(others.size()) && t < kSetUpThreads; ++t)
        setUps.emplace_back(
            [&, t]
            {
                std::mt19937 mine(seed * 31u + unsigned(t));
                while (!stop.load(std::memory_order_relaxed))
                    for (size_t i = size_t(t); i < others.size(); i += kSetUpThreads)
                    {
                        (void)others[i]->setupProcessing(kRates[mine() % kRates.size()], kBlock, kSample32);
                        (void)others[i]->setActive(true);
                        (void)others[i]->setActive(false);
                    }
            });
    // The states, each instance's in turn.
    const int64_t step = kSwitchNanos / s.instances;
    size_t next = 0;
    for (int64_t at = nowNanos(); !stop.load(std::memory_order_relaxed); at += step)
    {
        zek::bench::sleepUntil(at);
        if (!setUp.load())
            continue;
        const size_t who = next % plugins.size();
        const size_t which = (next / plugins.size()) % states.size();
        s.ok = plugins[who]->setState(states[which]) == kResultOk && s.ok;
        ++g_states;
        ++next;
        // The main thread's own allocations meanwhile: an instance made and released takes the framework
        // pools' shared free blocks first.
        if (random() % 2)
            g_instances += makeInstance(module) != nullptr;
    }
    audio.join();
    for (std::thread& t : setUps)
        t.join();
    for (auto& plugin : plugins)
    {
        plugin->setProcessing(false);
        plugin->setActive(false);
    }
    return audioOk.load() && s.ok;
}

void printHeader()
{
    std::printf("  %-23s %-18s %7s %5s %5s %6s %5s %5s %6s %5s %5s %5s %5s %8s %8s %9s %8s %8s %5s\n", "case",
                "call", "calls", "alloc", "free", "refill", "mutex", "wait", "switch", "file", "write", "gen",
                "fft", "cpu 50%", "cpu 99%", "cpu 99.9%", "cpu max", "wall max", ">2ms");
}

void print(const char* caseName, const Kind& k)
{
    const char* verdict = k.judged == Judged::no ? "  (not judged)" : !k.ok() ? "  <-- FAILED" : "";
    std::printf(
        "  %-23s %-18s %7lld %5llu %5llu %6llu %5llu %5llu %6llu %5llu %5llu %5llu %5llu %5.3f ms %5.3f ms "
        "%6.3f ms %5.3f ms %5.3f ms %5lld%s\n",
        caseName, k.name, static_cast<long long>(k.calls), static_cast<unsigned long long>(k.allocs),
        static_cast<unsigned long long>(k.frees), static_cast<unsigned long long>(k.refills),
        static_cast<unsigned long long>(k.mutexLocks), static_cast<unsigned long long>(k.waits),
        static_cast<unsigned long long>(k.switches), static_cast<unsigned long long>(k.files),
        static_cast<unsigned long long>(k.writes), static_cast<unsigned long long>(k.firDesigns),
        static_cast<unsigned long long>(k.impulseFfts), double(k.cpuMedian()) * 1e-6,
        double(k.cpuJudged()) * 1e-6, double(k.cpuTail()) * 1e-6, double(k.slowestCpu) * 1e-6,
        double(k.slowestWall) * 1e-6, static_cast<long long>(k.over), verdict);
    if (k.switchesFaulting > 0)
        std::printf("  %-23s %-18s %llu of the switches inside a page fault (the kernel's memory map)\n",
                    caseName, k.name, static_cast<unsigned long long>(k.switchesFaulting));
    if (k.refused > 0)
        std::printf("  %-23s %-18s %lld calls did not answer as they should\n", caseName, k.name,
                    static_cast<long long>(k.refused));
}

double setting(int argc, char** argv, int index, const char* env, double fallback)
{
    if (argc > index)
        return std::atof(argv[index]);
    const char* text = std::getenv(env);
    return text ? std::atof(text) : fallback;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: product_audio_thread_bench PATH.vst3 [SECONDS] [SEEDS]\n");
        return 2;
    }
    const double seconds = setting(argc, argv, 2, "ZEK_AUDIO_THREAD_SECONDS", 3.0);
    const int seeds = int(setting(argc, argv, 3, "ZEK_AUDIO_THREAD_SEEDS", 2.0));
#if ZEK_TSAN_BUILD
    std::printf("product_audio_thread_bench: under ThreadSanitizer: allocations, locks and file calls not "
                "counted\n");
#else
    if (!zek::test::realtimeCounterActive())
    {
        std::fprintf(stderr, "product_audio_thread_bench: the real-time counter is not in place\n");
        return 1;
    }
#endif
    // The editor's display: the one set, else a private Xvfb (started before the pinning below, which the
    // server would inherit).
    zek::test::CTestXServer server;
    if (!std::getenv("DISPLAY") && !server.start())
        std::printf("product_audio_thread_bench: no display: the editor is not opened\n");
    Cores cores;
    std::array<int, 2> allowed{};
    const int count = zek::bench::allowedCores(allowed.data(), int(allowed.size()));
    cores.fifo = zek::bench::fifoAllowed();
    if (count == 0 || !zek::bench::pinToOneCore())
    {
        std::printf("product_audio_thread_bench: skipped: cannot pin the process to one core\n");
        return 0;
    }
    cores.main = allowed[0];
    cores.audio = allowed[size_t(count - 1)];
    XInitThreads();
    if (std::getenv("ZEK_AUDIO_THREAD_TRACE"))
    {
        zek::test::setAllocationObserver(traceAllocation);
        g_trace = true;
        // Its first call loads the unwinder: here, not in a signal handler or an interposed call.
        void* first[1];
        (void)backtrace(first, 1);
    }
    if (const char* slow = std::getenv("ZEK_AUDIO_THREAD_SLOW"))
        g_slowNanos = int64_t(std::atof(slow) * 1e6);
    std::string error;
    auto module = zek::test::vst3::Module::load(argv[1], error);
    if (!module)
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // The module's FIR generator, the transform of an impulse's partitions and its pools' refill, counted
    // at their entries (the names up to their parameters).
    const std::vector<std::string> probed = {"_ZN3zek22CAudioFilterFIRHilbGen8generateE",
                                             "_ZN3zek13CFFTConvolver19transformPartitionsE",
                                             "_ZN3zek8CMemPool6refillE"};
    if (!zek::bench::installEntryProbes(module->libraryPath(), probed, countEntry, error))
    {
        std::fprintf(stderr, "product_audio_thread_bench: cannot count the module's designs: %s\n",
                     error.c_str());
        return 1;
    }
    const auto kinds = [](std::initializer_list<std::pair<const char*, Judged>> list)
    {
        std::vector<Kind> made;
        for (const auto& [name, judged] : list)
            made.push_back(Kind{name, judged});
        return made;
    };
    Case cases[] = {
        {"sidechain in/out", pacedCalls, false, false, false, kRate,
         kinds({{"process", Judged::realtime},
                {"setProcessing", Judged::realtime},
                {"(fixed work)", Judged::no}})},
        {"+ setProcessing off/on", pacedCalls, true, false, false, kRate,
         kinds({{"process", Judged::realtime},
                {"setProcessing", Judged::realtime},
                {"(fixed work)", Judged::no}})},
        {"rate changes, no rests", rateChangeCalls, false, true, true, kRates[0],
         kinds({{"process", Judged::realtime},
                {"setProcessing", Judged::realtime},
                {"setActive", Judged::realtime},
                {"setupProcessing", Judged::setup},
                {"setBusArrangements", Judged::setup},
                {"activateBus", Judged::setup},
                {"(fixed work)", Judged::no}})},
    };
    const auto scenarioKinds = [&]
    {
        return kinds({{"process", Judged::realtime},
                      {"setProcessing", Judged::realtime},
                      {"setActive", Judged::realtime},
                      {"setupProcessing", Judged::setup}});
    };
    Scenery scenes[] = {
        {"3 inst. switching", Scenario::switches, 3, kRate, scenarioKinds()},
        {"8 inst. switching", Scenario::switches, 8, kRate, scenarioKinds()},
        {"set-up at a higher rate", Scenario::higherRate, 3, kRates[0], scenarioKinds()},
        {"set-up, larger block", Scenario::largerBlock, 3, kRate, scenarioKinds()},
        {"automation after a rate", Scenario::automation, 2, kRate, scenarioKinds()},
        {"8 at 192k, 16 set up", Scenario::setUpsBeside, 8, 192000.0, scenarioKinds()},
        {"threads in turn", Scenario::threadsInTurn, 3, kRate, scenarioKinds()},
    };
    std::printf(
        "product_audio_thread_bench: %.0f s x %d seeds per case; audio thread %s; rate changes on core %d, "
        "the main thread on core %d\n",
        seconds, seeds, cores.fifo ? "SCHED_FIFO" : "plain (SCHED_FIFO not allowed)", cores.audio,
        cores.main);
    // With ZEK_AUDIO_THREAD_CASE set, only the cases whose name holds it run (the others print zeros).
    const char* only = std::getenv("ZEK_AUDIO_THREAD_CASE");
    const auto chosen = [only](const char* name) { return !only || std::strstr(name, only); };
    bool ok = true;
    for (Case& c : cases)
        for (int seed = 1; seed <= seeds && chosen(c.name); ++seed)
            ok = runCase(*module, c, seconds, unsigned(seed), cores) && ok;
    for (Scenery& s : scenes)
        for (int seed = 1; seed <= seeds && chosen(s.name); ++seed)
            ok = runScenario(*module, s, seconds, unsigned(seed), cores) && ok;
    printHeader();
    for (const Case& c : cases)
        for (const Kind& k : c.kinds)
        {
            print(c.name, k);
            ok = ok && k.ok();
        }
    for (const Scenery& s : scenes)
    {
        for (const Kind& k : s.kinds)
        {
            print(s.name, k);
            ok = ok && k.ok();
        }
        if (!s.ok)
            std::printf("  %-23s an instance was not made, set up or given its state\n", s.name);
    }
    printTraces(); // while the module is loaded, so that its frames are named
    module.reset();
    int pairs = 0;
    for (const auto& from : g_pairs)
        pairs += int(std::count(std::begin(from), std::end(from), true));
    std::printf(
        "  main thread: %d editors opened, %d states loaded, %d instances made; %d rate changes, %d of "
        "the %d pairs of rates\n",
        g_editors, g_states, g_instances, g_rateChanges, pairs, int(kRates.size() * (kRates.size() - 1)));
    for (const Case& c : cases)
        if (c.phase && chosen(c.name))
        {
            // The rotation ran to the end: its filter's latency is reported.
            std::printf("  %s: the phase rotation's latency at the end %u samples\n", c.name,
                        unsigned(c.latency));
            ok = ok && c.latency > 0;
        }
    std::printf("product_audio_thread_bench: %s\n",
                !ok ? "FAILED"
                : ZEK_TSAN_BUILD
                    ? "every call answered, no wait or design in a real-time call (ThreadSanitizer: "
                      "nothing else judged)"
                    : "no allocation, wait or design in a real-time call, 99 % of them under 2 ms of own "
                      "CPU; no wait or file call in a set-up call");
    return ok ? 0 : 1;
}
