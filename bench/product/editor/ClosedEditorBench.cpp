// The memory a closed editor keeps, in the editor harness (its main window embedded in a host window of a
// private Xvfb): instances made one after another in one process, as a host makes them, each with its editor
// opened, settled (its first frames painted, the audio side's first replies taken) and closed, as a user
// opens and closes the editors of a session's inserts one by one; then one instance's editor opened and
// closed again and again. After each close the run loop turns once more (what a close hands to the loop is
// freed there), and the heap in use (mallinfo2: the arenas' blocks in use and the mapped blocks, the memory
// pools' chunks included) is read before the open and after the close:
// - kept_kB_first: what the process's first editor keeps after its close (the process-wide things the first
//   open makes, fonts, shared artwork and the like, count here);
// - kept_kB_per_instance: what each further instance's editor keeps after its close, the mean of them;
// - kept_kB_per_reopen: what one instance's editor keeps after each further open and close, the mean;
// - anon_kB_first, anon_kB_per_instance, anon_kB_per_reopen: the same steps in the process's resident
//   anonymous memory (the heap as the system sees it, the free blocks the allocator keeps included).
// With ZEK_BENCH_END_AFTER_CLOSE the process ends right after the last close, nothing freed, for a heap
// profiler (heaptrack counts what is still held then as never freed).
// Target: at most 1 MB kept per editor ever opened.
#include "EditorSession.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using namespace zek;
using namespace zek::test;

namespace
{

// ZEK_BENCH_INSTANCES (2 or more) sets the instances' count, so that two profiles differ by whole instances.
int instanceCount()
{
    const char* text = std::getenv("ZEK_BENCH_INSTANCES");
    const int n = text ? std::atoi(text) : 0;
    return n >= 2 ? n : 5;
}
constexpr int kReopens = 5;

double heapKiB()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / 1024.0;
}

// The process's resident anonymous memory (/proc/self/smaps_rollup): the heap as the system sees it, free
// blocks the allocator kept included, and the threads' stacks.
double anonKiB()
{
    FILE* f = std::fopen("/proc/self/smaps_rollup", "r");
    if (!f)
        return 0.0;
    char line[256];
    double kib = 0.0;
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "Anonymous:", 10) == 0)
            kib = std::atof(line + 10);
    std::fclose(f);
    return kib;
}

// What an open and close added: heap in use, resident anonymous memory.
struct Kept
{
    double heap = 0.0;
    double anon = 0.0;
    Kept& operator+=(const Kept& other)
    {
        heap += other.heap;
        anon += other.anon;
        return *this;
    }
};

EditorSession& session()
{
    static EditorSession s;
    return s;
}

// One open and close of the editor; false when it did not open.
bool openAndClose(HarnessEditor& editor)
{
    if (!editor.open())
        return false;
    for (int i = 0; i < 300 && (!editor.renderer() || editor.renderer()->paintCount() == 0); ++i)
        editor.frame()->runFor(10);
    editor.frame()->runFor(500);
    editor.close();
    editor.frame()->runFor(200);
    return true;
}

void closedEditors(benchmark::State& state)
{
    EditorSession& s = session();
    if (!s.openHost())
    {
        state.SkipWithError("no X server");
        return;
    }
    const int kInstances = instanceCount();
    for (auto _ : state)
    {
        std::vector<std::unique_ptr<HarnessEditor>> instances;
        Kept first;
        Kept further;
        for (int i = 0; i < kInstances; ++i)
        {
            instances.push_back(std::make_unique<HarnessEditor>(s.host));
            instances.back()->frame()->runFor(100);
            const Kept before{heapKiB(), anonKiB()};
            if (!openAndClose(*instances.back()))
            {
                state.SkipWithError("the editor did not open");
                return;
            }
            (i == 0 ? first : further) += Kept{heapKiB() - before.heap, anonKiB() - before.anon};
        }
        Kept reopened;
        HarnessEditor& last = *instances.back();
        for (int i = 0; i < kReopens; ++i)
        {
            const Kept before{heapKiB(), anonKiB()};
            if (!openAndClose(last))
            {
                state.SkipWithError("the editor did not open again");
                return;
            }
            reopened += Kept{heapKiB() - before.heap, anonKiB() - before.anon};
        }
        const double others = double(kInstances - 1);
        // For a heap profile of what the closed editors keep: the process ends here, so that everything still
        // held is reported as held at its end (heaptrack's "leaked", by the stack that allocated it).
        if (std::getenv("ZEK_BENCH_END_AFTER_CLOSE"))
        {
            std::fprintf(stderr, "kept_kB_first %.0f per_instance %.0f per_reopen %.0f\n", first.heap,
                         further.heap / others, reopened.heap / double(kReopens));
            std::_Exit(0);
        }
        state.counters["kept_kB_first"] = first.heap;
        state.counters["kept_kB_per_instance"] = further.heap / others;
        state.counters["kept_kB_per_reopen"] = reopened.heap / double(kReopens);
        state.counters["anon_kB_first"] = first.anon;
        state.counters["anon_kB_per_instance"] = further.anon / others;
        state.counters["anon_kB_per_reopen"] = reopened.anon / double(kReopens);
        instances.clear();
    }
}

} // namespace

BENCHMARK(closedEditors)->Name("closed_editors")->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    const int result = runBenchmarks(argc, argv);
    session().close();
    return result;
}
