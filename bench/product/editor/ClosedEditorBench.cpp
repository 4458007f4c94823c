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
// - kept_kB_per_reopen: what one instance's editor keeps after each further open and close, the mean.
// Target: at most 1 MB kept per editor ever opened.
#include "EditorSession.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <memory>
#include <vector>

using namespace zek;
using namespace zek::test;

namespace
{

constexpr int kInstances = 5;
constexpr int kReopens = 5;

double heapKiB()
{
    const struct mallinfo2 info = mallinfo2();
    return double(info.uordblks + info.hblkhd) / 1024.0;
}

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
    for (auto _ : state)
    {
        std::vector<std::unique_ptr<HarnessEditor>> instances;
        double first = 0.0;
        double further = 0.0;
        for (int i = 0; i < kInstances; ++i)
        {
            instances.push_back(std::make_unique<HarnessEditor>(s.host));
            instances.back()->frame()->runFor(100);
            const double before = heapKiB();
            if (!openAndClose(*instances.back()))
            {
                state.SkipWithError("the editor did not open");
                return;
            }
            const double kept = heapKiB() - before;
            (i == 0 ? first : further) += kept;
        }
        double reopened = 0.0;
        HarnessEditor& last = *instances.back();
        for (int i = 0; i < kReopens; ++i)
        {
            const double before = heapKiB();
            if (!openAndClose(last))
            {
                state.SkipWithError("the editor did not open again");
                return;
            }
            reopened += heapKiB() - before;
        }
        state.counters["kept_kB_first"] = first;
        state.counters["kept_kB_per_instance"] = further / double(kInstances - 1);
        state.counters["kept_kB_per_reopen"] = reopened / double(kReopens);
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
