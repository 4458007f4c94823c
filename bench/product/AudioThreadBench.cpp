// product_audio_thread_bench BUNDLE [SECONDS] [SEEDS]: what the host's audio-thread calls of one instance do
// while its main thread works, as a desktop host runs them. The whole process on one core; a SCHED_FIFO
// audio thread calls process with 64-frame blocks every 1 ms at 48 kHz, the sidechain joining and leaving
// every 2 blocks, and in a second case setProcessing off and on every 4 blocks; the main thread meanwhile
// opens and closes the editor (where a display is set), loads states and makes instances; a few plain
// threads keep the core busy. Counted by interposition on the audio thread while it is inside one of the
// instance's calls: system allocations (the malloc family and operator new), mutex locks, futex waits and
// sleeps. Prints, per case and kind of call, the calls, the slowest wall and own-CPU time, and the counts;
// exits 1 when any count is not zero or a slowest call took 2 ms or more. Default 3 s per seed and 2 seeds;
// ZEK_AUDIO_THREAD_SECONDS and ZEK_AUDIO_THREAD_SEEDS (or the arguments) set longer runs, e.g. 30 and 5.
// Beside the calls, the same fixed computation timed every block ("(fixed work)", not judged) shows what the
// machine itself adds: a virtual machine's core taken away mid-call is counted as the thread's own CPU.
// Skipped (exit 0) where SCHED_FIFO cannot be had.
#include "Module.h"
#include "OneCoreFifo.h"
#include "PlugFrame.h"
#include "Plugin.h"

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <linux/futex.h>
#include <sys/resource.h>
#include <sys/syscall.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern "C"
{
    void* __libc_malloc(size_t size);
    void* __libc_calloc(size_t count, size_t size);
    void* __libc_realloc(void* block, size_t size);
    void* __libc_memalign(size_t alignment, size_t size);
}

namespace
{

// Set on the audio thread while it is inside one of the instance's calls.
__thread int t_inCall __attribute__((tls_model("initial-exec"))) = 0;
std::atomic<uint64_t> g_allocs{0};
std::atomic<uint64_t> g_waits{0};
// The main thread's work done, over every run: editors opened, states loaded, instances made.
int g_editors = 0;
int g_states = 0;
int g_instances = 0;

// With ZEK_AUDIO_THREAD_TRACE set, the stacks of the first allocations inside a call are kept and printed at
// the end (module and offset per frame, for addr2line).
constexpr int kTraces = 16;
constexpr int kTraceDepth = 24;
void* g_traces[kTraces][kTraceDepth];
int g_traceDepth[kTraces];
std::atomic<int> g_traceCount{0};
bool g_trace = false;
// With ZEK_AUDIO_THREAD_SLOW=MS set, each call taking that much own CPU or more is printed (its monotonic
// start and end, minor faults and involuntary switches), to match against a profiler's samples.
int64_t g_slowNanos = 0;

inline void countAlloc()
{
    if (!t_inCall)
        return;
    g_allocs.fetch_add(1, std::memory_order_relaxed);
    if (!g_trace)
        return;
    const int at = g_traceCount.fetch_add(1, std::memory_order_relaxed);
    if (at < kTraces)
    {
        t_inCall = 0; // backtrace's own first call may allocate
        g_traceDepth[at] = backtrace(g_traces[at], kTraceDepth);
        t_inCall = 1;
    }
}

void printTraces()
{
    const int n = std::min(g_traceCount.load(), kTraces);
    for (int t = 0; t < n; ++t)
    {
        std::printf("allocation %d:\n", t);
        for (int f = 0; f < g_traceDepth[t]; ++f)
        {
            Dl_info info{};
            if (dladdr(g_traces[t][f], &info) && info.dli_fname)
                std::printf("  %s +0x%lx\n", info.dli_fname,
                            static_cast<unsigned long>(static_cast<char*>(g_traces[t][f]) -
                                                       static_cast<char*>(info.dli_fbase)));
        }
    }
}

inline void countWait()
{
    if (t_inCall)
        g_waits.fetch_add(1, std::memory_order_relaxed);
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
using MutexFn = int (*)(pthread_mutex_t*);
using SleepFn = int (*)(const timespec*, timespec*);

} // namespace

#define ZEK_INTERPOSE extern "C" __attribute__((visibility("default")))

ZEK_INTERPOSE void* malloc(size_t size)
{
    countAlloc();
    return __libc_malloc(size);
}
ZEK_INTERPOSE void* calloc(size_t n, size_t size)
{
    countAlloc();
    return __libc_calloc(n, size);
}
ZEK_INTERPOSE void* realloc(void* block, size_t size)
{
    countAlloc();
    return __libc_realloc(block, size);
}
ZEK_INTERPOSE void* memalign(size_t alignment, size_t size)
{
    countAlloc();
    return __libc_memalign(alignment, size);
}
ZEK_INTERPOSE int posix_memalign(void** out, size_t alignment, size_t size)
{
    countAlloc();
    void* block = __libc_memalign(alignment, size);
    if (!block)
        return 12; // ENOMEM
    *out = block;
    return 0;
}
ZEK_INTERPOSE int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    static const MutexFn real = resolve<MutexFn>("pthread_mutex_lock");
    countWait();
    return real(mutex);
}
ZEK_INTERPOSE int nanosleep(const timespec* request, timespec* remaining)
{
    static const SleepFn real = resolve<SleepFn>("nanosleep");
    countWait();
    return real(request, remaining);
}
// The spin locks sleep through the futex system call.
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
        countWait();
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
constexpr double kLimitMs = 2.0;
constexpr int kBusyThreads = 3;

int64_t threadCpuNanos()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

struct Kind
{
    const char* name;
    int64_t calls = 0;
    int64_t slowestWall = 0;
    int64_t slowestCpu = 0;
    uint64_t allocs = 0;
    uint64_t waits = 0;

    template<class Fn>
    void run(Fn&& fn)
    {
        rusage before{};
        if (g_slowNanos > 0)
            getrusage(RUSAGE_THREAD, &before);
        const uint64_t allocs0 = g_allocs.load(std::memory_order_relaxed);
        const uint64_t waits0 = g_waits.load(std::memory_order_relaxed);
        const int64_t wall = nowNanos();
        const int64_t cpu = threadCpuNanos();
        t_inCall = 1;
        fn();
        t_inCall = 0;
        const int64_t tookCpu = threadCpuNanos() - cpu;
        const int64_t tookWall = nowNanos() - wall;
        if (g_slowNanos > 0 && tookCpu >= g_slowNanos)
        {
            rusage after{};
            getrusage(RUSAGE_THREAD, &after);
            std::fprintf(stderr, "slow %s %.6f-%.6f cpu %.3f ms minflt %ld nivcsw %ld\n", name,
                         double(wall) * 1e-9, double(wall + tookWall) * 1e-9, double(tookCpu) * 1e-6,
                         after.ru_minflt - before.ru_minflt, after.ru_nivcsw - before.ru_nivcsw);
        }
        slowestCpu = std::max(slowestCpu, tookCpu);
        slowestWall = std::max(slowestWall, tookWall);
        allocs += g_allocs.load(std::memory_order_relaxed) - allocs0;
        waits += g_waits.load(std::memory_order_relaxed) - waits0;
        ++calls;
    }
    bool ok() const { return allocs == 0 && waits == 0 && slowestWall < int64_t(kLimitMs * 1e6); }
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

// The main thread's work until stop: the editor opened and closed, states loaded, instances made.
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
        std::this_thread::sleep_for(std::chrono::milliseconds(5 + random() % 20));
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

// The machine's own figure: the same computation every block (about 0.1 ms here), timed as the calls are. A
// virtual machine's core taken away while a thread runs counts as that thread's own CPU: where this figure
// too reaches milliseconds, so may any call's, whatever the instance does.
void fixedWork()
{
    volatile double x = 1.0;
    for (int i = 0; i < 60000; ++i)
        x = x * 1.0000001 + 1e-9;
}

// One case for one seed: the audio thread's calls, each kind's figures into kinds (process, setProcessing).
bool runCase(zek::test::vst3::Module& module, bool switchProcessing, double seconds, unsigned seed,
             Kind& process, Kind& processing, Kind& control)
{
    auto plugin = makeInstance(module);
    if (!plugin)
        return false;
    (void)plugin->activateAllBuses(true);
    plugin->setupProcessing(kRate, kBlock, kSample32);
    plugin->setActive(true);
    // States to load: the instance's own, and others with the phase path and its settings changed.
    std::vector<std::vector<uint8>> states(1);
    (void)plugin->getState(states[0]);
    std::mt19937 random(seed);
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
        states.emplace_back();
        (void)other->getState(states.back());
    }
    std::atomic<bool> stop{false};
    std::atomic<bool> audioOk{true};
    std::thread audio(
        [&]
        {
            if (!zek::bench::becomeFifo(70))
            {
                audioOk.store(false);
                return;
            }
            std::vector<BusAudio<float>> ins = {BusAudio<float>::make(2, kBlock),
                                                BusAudio<float>::make(2, kBlock)};
            std::vector<BusAudio<float>> outs = {BusAudio<float>::make(2, kBlock)};
            processing.run([&] { plugin->setProcessing(true); });
            // The host's own first calls (its process records) and the instance's first blocks, with and
            // without the sidechain, are not counted: the audio thread's rules hold after its first block.
            for (int b = 0; b < 8; ++b)
            {
                for (int c = 0; c < 2; ++c)
                    std::fill(ins[1].channels[size_t(c)].begin(), ins[1].channels[size_t(c)].end(),
                              b % 2 ? 0.0f : 0.01f);
                plugin->process32(ins, outs, nullptr, nullptr, kBlock);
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
                    processing.run([&] { plugin->setProcessing(on); });
                }
                // The sidechain joins for two blocks and leaves for two (silent channels leave the layout).
                const float level = (b / 2) % 2 == 0 ? 0.1f : 0.0f;
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < kBlock; ++i)
                    {
                        const float x = float(0.25 * std::sin(0.01 * double(b * kBlock + i) + c));
                        ins[0].channels[size_t(c)][size_t(i)] = x;
                        ins[1].channels[size_t(c)][size_t(i)] = level * x;
                    }
                process.run([&] { plugin->process32(ins, outs, nullptr, nullptr, kBlock); });
                control.run(fixedWork);
            }
            if (!on)
                processing.run([&] { plugin->setProcessing(true); });
        });
    std::vector<std::thread> busy;
    for (int t = 0; t < kBusyThreads; ++t)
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
    plugin->setProcessing(false);
    plugin->setActive(false);
    return audioOk.load();
}

void print(const char* caseName, const Kind& k, bool judged = true)
{
    std::printf(
        "  %-22s %-14s %8lld calls, slowest %.3f ms wall %.3f ms cpu, %llu allocations, %llu waits%s\n",
        caseName, k.name, static_cast<long long>(k.calls), double(k.slowestWall) * 1e-6,
        double(k.slowestCpu) * 1e-6, static_cast<unsigned long long>(k.allocs),
        static_cast<unsigned long long>(k.waits), !judged || k.ok() ? "" : "  <-- over");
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
    if (!zek::bench::fifoAllowed())
    {
        std::printf("product_audio_thread_bench: skipped: SCHED_FIFO needs root or CAP_SYS_NICE\n");
        return 0;
    }
    if (!zek::bench::pinToOneCore())
    {
        std::printf("product_audio_thread_bench: skipped: cannot pin the process to one core\n");
        return 0;
    }
    XInitThreads();
    g_trace = std::getenv("ZEK_AUDIO_THREAD_TRACE") != nullptr;
    if (const char* slow = std::getenv("ZEK_AUDIO_THREAD_SLOW"))
        g_slowNanos = int64_t(std::atof(slow) * 1e6);
    std::string error;
    auto module = zek::test::vst3::Module::load(argv[1], error);
    if (!module)
    {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    bool ok = true;
    const char* const caseNames[2] = {"sidechain in/out", "+ setProcessing off/on"};
    for (int c = 0; c < 2; ++c)
    {
        Kind process{"process"};
        Kind processing{"setProcessing"};
        Kind control{"(fixed work)"};
        for (int seed = 1; seed <= seeds; ++seed)
            ok = runCase(*module, c == 1, seconds, unsigned(seed), process, processing, control) && ok;
        print(caseNames[c], process);
        print(caseNames[c], processing);
        print(caseNames[c], control, false);
        ok = ok && process.ok() && processing.ok();
    }
    module.reset();
    if (g_trace)
        printTraces();
    std::printf("  main thread: %d editors opened, %d states loaded, %d instances made\n", g_editors,
                g_states, g_instances);
    std::printf("product_audio_thread_bench: %.0f s x %d seeds per case, one core, %s\n", seconds, seeds,
                ok ? "no allocation or wait, every call under 2 ms" : "FAILED");
    return ok ? 0 : 1;
}
