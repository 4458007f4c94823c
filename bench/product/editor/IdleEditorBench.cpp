// What the product's editor costs at rest, in the editor harness (its main window embedded in a host window
// of a private Xvfb, the host's run loop served as a Linux host serves it: IRunLoop timers and descriptors):
// - first_open: the resident memory the first open of an editor adds to the process, by kind of mapping (the
//   heap and other private memory, X shared memory, files; the instance is made before, as a host makes it
//   long before its editor opens, and what making it added is reported apart), and the host thread's
//   processor use (percent of
//   one core, its thread clock) before the open, with the editor shown, with its host window unmapped (as a
//   host hides a closed editor) and after the editor was removed; with ZEK_BENCH_SMAPS_DIR the process's
//   mappings before and after the open, as files in that folder;
// - idle_shown, idle_hidden: one window of the host's run loop with the editor shown, and with its host
//   window unmapped, nothing changing (the audio side stopped);
// - meter_shown, meter_hidden: the same while the audio side plays a tone (the meters move).
// Each window is one second (ZEK_BENCH_QUICK: a tenth); its counters give the run loop's timer calls per
// second. Under callgrind (bench/product/editor/idle_cost.sh) each window's instructions are dumped as a part
// of its own, named after the case, so that the instructions a second of the host's thread come out the same
// from run to run.
// Targets: idle shown at most 0.3 M instructions a second, hidden at most 0.05 M, the first open adding at
// most 5 MB; the meter's cases no higher than the idle ones; the host thread after the close back within half
// a point of a core of its figure before the open.
#include "CAudioWrapperVST3.h"
#include "CWindowRenderer.h"
#include "EditorHarness.h"
#include "EditorSession.h"

#include <benchmark/benchmark.h>

#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <time.h>

#include <X11/Xlib.h>

using namespace zek;
using namespace zek::test;

namespace
{

double windowSeconds()
{
    return std::getenv("ZEK_BENCH_QUICK") ? 0.1 : 1.0;
}

double threadSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// Resident kB of the process by kind of mapping.
std::map<std::string, double> residentByKind()
{
    std::map<std::string, double> kb;
    std::ifstream in("/proc/self/smaps");
    std::string line;
    std::string kind = "private";
    while (std::getline(in, line))
    {
        // A mapping's line: "start-end perms offset dev inode [path]"; its fields follow as "Name: value".
        const std::string first = line.substr(0, line.find(' '));
        const size_t dash = first.find('-');
        const bool header = dash != std::string::npos && dash > 0 &&
                            first.find_first_not_of("0123456789abcdef-") == std::string::npos;
        if (header)
        {
            size_t field = 0;
            size_t pos = 0;
            while (field < 5 && pos != std::string::npos)
            {
                pos = line.find_first_not_of(' ', line.find(' ', pos));
                ++field;
            }
            const std::string path = pos == std::string::npos ? std::string() : line.substr(pos);
            if (path.empty() || path == "[heap]" || path.rfind("[anon", 0) == 0)
                kind = "private";
            else if (path.rfind("/SYSV", 0) == 0 || path.rfind("/dev/shm", 0) == 0 ||
                     path.rfind("/memfd:", 0) == 0)
                kind = "shared_memory";
            else if (path[0] == '[')
                kind = "stacks_and_system";
            else
                kind = "files";
            continue;
        }
        if (line.rfind("Rss:", 0) == 0)
            kb[kind] += std::atof(line.c_str() + 4);
    }
    return kb;
}

double total(const std::map<std::string, double>& kb)
{
    double sum = 0.0;
    for (const auto& [kind, value] : kb)
        sum += value;
    return sum;
}

// With ZEK_BENCH_SMAPS_DIR set, the process's mappings as they are (smaps-<when>), to compare them one by
// one.
void copySmaps(const char* when)
{
    const char* dir = std::getenv("ZEK_BENCH_SMAPS_DIR");
    if (!dir)
        return;
    std::ifstream in("/proc/self/smaps");
    std::ofstream out(std::string(dir) + "/smaps-" + when);
    out << in.rdbuf();
}

struct Session : EditorSession
{
    bool audio = false;
};

Session& session()
{
    static Session s;
    return s;
}

void runLoop(double seconds)
{
    Session& s = session();
    if (s.editor && s.editor->isOpen())
        s.editor->frame()->runFor(int(seconds * 1000.0));
    else
    {
        timespec ts{time_t(seconds), long((seconds - double(time_t(seconds))) * 1e9)};
        nanosleep(&ts, nullptr);
    }
}

void setHostShown(bool shown)
{
    Session& s = session();
    if (shown)
        XMapWindow(s.display, s.host);
    else
        XUnmapWindow(s.display, s.host);
    XSync(s.display, False);
}

bool start()
{
    return session().openHost();
}

bool openEditor()
{
    Session& s = session();
    if (!s.openEditor(300))
        return false;
    // Settled: the first frames rendered, the audio side's first replies taken.
    s.editor->frame()->runFor(500);
    return true;
}

// The host thread's use of a core, in percent, over a window of the run loop.
double hostPercent(double seconds)
{
    const double before = threadSeconds();
    runLoop(seconds);
    return (threadSeconds() - before) / seconds * 100.0;
}

void firstOpen(benchmark::State& state)
{
    if (!start())
    {
        state.SkipWithError("no X server");
        return;
    }
    const double seconds = windowSeconds() * 2.0;
    for (auto _ : state)
    {
        const double beforeOpen = hostPercent(seconds);
        double instanceAdded = -total(residentByKind());
        session().editor = std::make_unique<HarnessEditor>(session().host);
        instanceAdded += total(residentByKind());
        const std::map<std::string, double> before = residentByKind();
        copySmaps("before");
        if (!openEditor())
        {
            state.SkipWithError("the editor did not open");
            return;
        }
        std::map<std::string, double> after = residentByKind();
        copySmaps("after");
        double added = 0.0;
        for (const auto& [kind, kb] : after)
        {
            const double delta = kb - (before.count(kind) ? before.at(kind) : 0.0);
            state.counters["open_kB_" + kind] = delta;
            added += delta;
        }
        state.counters["open_kB"] = added;
        state.counters["instance_kB"] = instanceAdded;
        // For a heap profile of what the open keeps: the process ends here, so that everything still held
        // is reported as held at its end (heaptrack's "leaked", by the stack that allocated it).
        if (std::getenv("ZEK_BENCH_END_AFTER_OPEN"))
        {
            std::fprintf(stderr, "open_kB %.0f instance_kB %.0f\n", added, instanceAdded);
            std::_Exit(0);
        }
        state.counters["host_pct_before"] = beforeOpen;
        state.counters["host_pct_shown"] = hostPercent(seconds);
        setHostShown(false);
        // The editor notices the hiding within its second's check.
        runLoop(1.5);
        state.counters["host_pct_hidden"] = hostPercent(seconds);
        setHostShown(true);
        runLoop(0.5);
    }
}

// One window of the run loop, its instructions dumped under callgrind as the part name.
void idleWindow(benchmark::State& state, const char* name, bool shown, bool audio)
{
    Session& s = session();
    if (!s.editor && (!start() || !openEditor()))
    {
        state.SkipWithError("the editor did not open");
        return;
    }
    if (audio && !s.audio)
        s.audio = s.editor->startAudio(TestSignal{TestSignal::Kind::kSame, 1000.0, 0.5});
    else if (!audio && s.audio)
    {
        s.editor->stopAudio();
        s.audio = false;
    }
    setHostShown(shown);
    // Settled: a hidden editor has noticed it (its check runs once a second), a shown one has drawn.
    runLoop(1.5);
    const double seconds = windowSeconds();
    uint64_t calls = 0;
    double cpu = 0.0;
    for (auto _ : state)
    {
        const uint64_t before = s.editor->frame()->timerCalls;
        const double cpuBefore = threadSeconds();
        CALLGRIND_ZERO_STATS;
        CALLGRIND_TOGGLE_COLLECT;
        runLoop(seconds);
        CALLGRIND_TOGGLE_COLLECT;
        CALLGRIND_DUMP_STATS_AT(name);
        cpu += threadSeconds() - cpuBefore;
        calls += s.editor->frame()->timerCalls - before;
    }
    state.counters["host_pct"] = cpu / (seconds * double(state.iterations())) * 100.0;
    state.counters["seconds"] = seconds;
    state.counters["timer_calls_per_s"] = double(calls) / (seconds * double(state.iterations()));
    setHostShown(true);
}

void closeAfter(benchmark::State& state)
{
    Session& s = session();
    if (!s.editor)
    {
        state.SkipWithError("the editor did not open");
        return;
    }
    if (s.audio)
        s.editor->stopAudio();
    s.audio = false;
    s.editor->close();
    for (auto _ : state)
        state.counters["host_pct_closed"] = hostPercent(windowSeconds() * 2.0);
}

} // namespace

BENCHMARK(firstOpen)->Name("first_open")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(idleWindow, idle_shown, "idle_shown", true, false)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(idleWindow, idle_hidden, "idle_hidden", false, false)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(idleWindow, meter_shown, "meter_shown", true, true)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(idleWindow, meter_hidden, "meter_hidden", false, true)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(closeAfter)->Name("closed")->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    const int result = runBenchmarks(argc, argv);
    session().close();
    return result;
}
