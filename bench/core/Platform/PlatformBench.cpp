// Costs of the platform services on their hot paths: one notification to n listeners of a key, one burst of
// n empty jobs on the reused worker threads (the fixed price of painting sectors in parallel), and one post
// to the main loop until it has run.
#include "CMainLoop.h"
#include "CPollMainLoop.h"
#include "CUpdateNotifier.h"
#include "CWorkerThreadPool.h"

#include <benchmark/benchmark.h>

#include <memory>

using namespace zek;

namespace
{

class NullListener : public CUpdateListener
{
public:
    void onUpdate(CUpdateData*) noexcept override { ++calls; }
    int64_t calls = 0;
};

void BM_NotifyListeners(benchmark::State& state)
{
    const int n = int(state.range(0));
    CUpdateNotifier notifier;
    std::unique_ptr<NullListener[]> listeners(new NullListener[size_t(n)]);
    for (int i = 0; i < n; ++i)
        listeners[size_t(i)].setNotifier(&notifier, 1);
    CUpdateData data{nullptr, 1};
    for (auto _ : state)
        notifier.notifyListeners(&data);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_NotifyListeners)->Arg(1)->Arg(8)->Arg(64);

class EmptyJob : public CWorkerThread
{
public:
    CErrorRecord* run() noexcept override { return nullptr; }
};

void BM_WorkerBurst(benchmark::State& state)
{
    const int n = int(state.range(0));
    for (auto _ : state)
    {
        CWorkerThreadPool pool;
        for (int i = 0; i < n; ++i)
        {
            if (CErrorRecord* error = pool.runJob(new EmptyJob()))
                freeError(error);
        }
        pool.wakeWorkers();
        if (CErrorRecord* error = pool.waitAll(true))
            freeError(error);
    }
    CWorkerThreadPool::freeIdleThreads();
}
BENCHMARK(BM_WorkerBurst)->Arg(1)->Arg(4)->Arg(8)->UseRealTime();

void BM_MainLoopPostRoundTrip(benchmark::State& state)
{
    CPollMainLoop loop;
    if (CErrorRecord* error = loop.init())
    {
        freeError(error);
        state.SkipWithError("no eventfd");
        return;
    }
    loop.attach();
    int ran = 0;
    for (auto _ : state)
    {
        if (CErrorRecord* error =
                CMainLoop::post([](void* context) noexcept { ++*static_cast<int*>(context); }, &ran))
        {
            freeError(error);
            state.SkipWithError("post failed");
            break;
        }
        loop.runOnce(-1);
    }
    loop.detach();
    benchmark::DoNotOptimize(ran);
}
BENCHMARK(BM_MainLoopPostRoundTrip);

} // namespace

BENCHMARK_MAIN();
