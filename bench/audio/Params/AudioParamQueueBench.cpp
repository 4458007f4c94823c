// The hand-off of parameter changes to the audio thread: queueing records under the environment's spin
// lock and applying them at a chunk start, beside boost::lockfree::spsc_queue carrying the same records to
// the same apply. Sizes: 1, 40 and 1000 single-value records, and one 64-element change.
#include "AudioEnvFixture.h"
#include "AudioParamsModule.h"
#include "CAudioParamCollector.h"
#include "CClassInfo.h"

#include <benchmark/benchmark.h>
#include <boost/lockfree/spsc_queue.hpp>

#include <vector>

namespace
{

using namespace zek;

// With 1000 records a run, each parameter receives 25 of them, since record i goes to parameter i
// % 40.
constexpr int kParams = 40;

// The object tree, environment, collector and 40 parameters that both kinds of run share, so
// collector and boost runs apply to the same parameter state.
struct Setup
{
    Setup()
    {
        // Class info and creators are registered before the root exists, because addChild below
        // names its children by registered tags such as "audio:audio-env".
        creators::initDefaultClassInfo();
        freeError(creators::registerTable(creators::kObjectCreatorTable));
        freeError(registerAudioParamsCreators());
        freeError(test::registerAudioEnvCreator());
        root = CObject::create();
        root->initRoot(nullptr);
        CObject* object = nullptr;
        freeError(root->addChild(object, CString("audio:audio-env"), CString("env"), false));
        env = dynamic_cast<CAudioEnv*>(object);
        freeError(env->init());
        freeError(root->addChild(object, CString("audio:param-collector"), CString("pc"), false));
        collector = dynamic_cast<CAudioParamCollector*>(object);
        // The collector is linked to its environment by full name, and this happens before its
        // init.
        freeError(collector->setAttrFromText(CString("env"), env->getFullName(), true));
        freeError(collector->init());
        test::setAudioEnvProcessing(*env, true); // every change is appended, as while the host processes
        for (int i = 0; i < kParams; ++i)
        {
            CAudioParam* p = collector->acquireParam(CString(CString("bench.p"), CString::fromInt(i)));
            // A layout and a default row, as a definition gives them.
            const double zero = 0.0;
            // The layout change is applied straight to the parameter instead of going through the
            // queue. It reads its value through a pointer to the local zero, which lives until the
            // end of this loop pass.
            CAudioParamChange layout;
            layout.group = CAudioParamChange::kSpecialGroup;
            layout.count = 1;
            layout.toEnd = 1;
            layout.layout.elementSize = 1;
            layout.values = &zero;
            CAudioParamApplyContext context;
            p->applyChange(layout, nullptr, &context);
            params.push_back(p);
        }
        // Drains whatever the steps above queued, so the first timed chunk holds only its own
        // records.
        chunk();
    }
    // One chunk start: the queue is moved into a local list, applied, then freed. Freeing comes
    // last because applying still reads the records.
    void chunk()
    {
        CAudioParamChangeList taken;
        collector->takeQueue(taken);
        collector->applyQueuedChanges(taken);
        collector->freeChangeList(taken);
    }

    CObject* root = nullptr;
    CAudioEnv* env = nullptr;
    CAudioParamCollector* collector = nullptr;
    std::vector<CAudioParam*> params;
};

// Built on the first call, which both run functions make before their timed loop, so construction
// is not measured.
Setup& setup()
{
    static Setup s;
    return s;
}

// Change i: a single value of parameter i % 40, or the 64-element group when elements is 64.
CAudioParamChange makeChange(int i, int elements, const double* values)
{
    CAudioParamChange c;
    c.group = 0;
    c.first = 0;
    c.count = elements;
    c.toEnd = 1;
    c.layout.elementSize = 1;
    // The change points into the caller's array. Single values start at i % 64, so change 70
    // carries values[6] and goes to parameter 30; a 64-element change starts at 0 and needs the
    // whole array.
    c.values = values + (elements == 1 ? i % 64 : 0);
    return c;
}

// Times queueing and applying together. The queue is drained in each iteration, so its depth never
// exceeds the number of records, and an item is one record whatever its element count.
void collectorQueue(benchmark::State& state, int records, int elements)
{
    Setup& s = setup();
    std::vector<double> values(64);
    for (int k = 0; k < 64; ++k)
        values[size_t(k)] = 0.01 * k;
    for (auto _ : state)
    {
        for (int i = 0; i < records; ++i)
            s.collector->queueChange(s.params[size_t(i % kParams)], makeChange(i, elements, values.data()),
                                     false);
        s.chunk();
    }
    state.SetItemsProcessed(state.iterations() * records);
}

void spscQueue(benchmark::State& state, int records, int elements)
{
    Setup& s = setup();
    std::vector<double> values(64);
    for (int k = 0; k < 64; ++k)
        values[size_t(k)] = 0.01 * k;
    // The result of push is not checked, so an iteration must not queue more than 4096 records;
    // the largest run here queues 1000 and drains them before the next.
    static boost::lockfree::spsc_queue<CAudioParamQueuedChange*, boost::lockfree::capacity<4096>> queue;
    for (auto _ : state)
    {
        for (int i = 0; i < records; ++i)
        {
            CAudioParam* p = s.params[size_t(i % kParams)];
            // The record is allocated here and owned by the queue until the consumer below deletes
            // it, so allocation and freeing are part of the measured cost.
            queue.push(new CAudioParamQueuedChange(p, makeChange(i, elements, values.data())));
        }
        queue.consume_all(
            [](CAudioParamQueuedChange* r)
            {
                // Apply first, then notify the parameter's allocations, and delete last, because
                // the notification still reads the record's change.
                r->param->audioValues.applyChangeMovingItems(r->change, r->ownData, r->ownData);
                CAudioParamAllocation::notifyAll(r->param->allocHead, r->change);
                delete r;
            });
    }
    state.SetItemsProcessed(state.iterations() * records);
}

void BM_CollectorQueue(benchmark::State& state)
{
    collectorQueue(state, int(state.range(0)), 1);
}
void BM_SpscQueue(benchmark::State& state)
{
    spscQueue(state, int(state.range(0)), 1);
}
void BM_CollectorQueue64Elements(benchmark::State& state)
{
    // One record per iteration, so i is 0 and parameter 0 takes all 64 elements.
    collectorQueue(state, 1, 64);
}
void BM_SpscQueue64Elements(benchmark::State& state)
{
    spscQueue(state, 1, 64);
}

BENCHMARK(BM_CollectorQueue)->Arg(1)->Arg(40)->Arg(1000);
BENCHMARK(BM_SpscQueue)->Arg(1)->Arg(40)->Arg(1000);
BENCHMARK(BM_CollectorQueue64Elements);
BENCHMARK(BM_SpscQueue64Elements);

} // namespace

BENCHMARK_MAIN();
