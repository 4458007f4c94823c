// The value store and the collector on one thread: the change path, gaps, defaults, preset entries,
// listeners, batches and host notifications, the queue and its merging, process bindings, remapping.
#include "CAudioExtParamHostBridge.h"
#include "CAudioParamAllocation.h"
#include "FakeHostBridge.h"
#include "FakeProcess.h"
#include "LiveParamsFixture.h"

#include <cstring>
#include <thread>

namespace zek::test
{
namespace
{

using ParamStore = LiveParamsFixture;

TEST_F(ParamStore, GapBeforeTheRunIsFilledWithDefaultElements)
{
    CAudioParam* filter = param("filter-type"); // default row: Peaking (1), Off (0)
    setGroup(filter, 1, {4});
    setGroup(filter, 1, {5}, nullptr, 3, false);
    // Element 1 takes default element 1; element 2, beyond the row, takes default element 0.
    EXPECT_EQ(valuesOf(filter->values, 1), (std::vector<double>{4, 0, 1, 5}));
}

TEST_F(ParamStore, TextGapCopiesTheDefaultItemPerElement)
{
    CAudioParam* names = param("names"); // default row: "a b"
    CAudioParamApplyContext context;
    names->setValueString(0, 3, CString("z"), nullptr, nullptr, &context);
    ASSERT_EQ(names->values.elementCount(0), 4);
    EXPECT_EQ(text(names->getValueString(0, 1)), "a b");
    EXPECT_EQ(text(names->getValueString(0, 2)), "a b");
    EXPECT_EQ(text(names->getValueString(0, 3)), "z");
    // Each gap element names its own copy of the default item.
    const double* ids = names->values.groupValues(0);
    EXPECT_NE(ids[1], ids[2]);
    EXPECT_NE(ids[1], names->values.defaultValues()[0]);
    chunk();
    EXPECT_EQ(text(names->audioValues.items().findString(itemIdOf(names->audioValues.groupValues(0)[2]))),
              "a b");
    EXPECT_EQ(text(names->audioValues.items().findString(itemIdOf(names->audioValues.groupValues(0)[3]))),
              "z");
}

TEST_F(ParamStore, SetValueLeavesOneElementAndIgnoresTextParameters)
{
    CAudioParam* pan = param("pan");
    setGroup(pan, 0, {1, 2, 3, 4, 5});
    pan->setValue(0, nullptr, nullptr, 7);
    EXPECT_EQ(valuesOf(pan->values, 0), (std::vector<double>{7}));
    CAudioParam* names = param("names");
    CAudioParamApplyContext context;
    names->setValueString(0, 0, CString("x"), nullptr, nullptr, &context);
    pan->setValueString(0, 0, CString("x"), nullptr, nullptr, &context); // real parameter: nothing
    EXPECT_EQ(valuesOf(pan->values, 0), (std::vector<double>{7}));
    names->setValue(0, nullptr, nullptr, 3); // text parameter: nothing
    EXPECT_EQ(text(names->getValueString(0, 0)), "x");
}

TEST_F(ParamStore, SpecialGroupReachesEveryBoundProcess)
{
    CAudioParam* pan = param("pan");
    setGroup(pan, 1, {10});
    chunk();
    FakeProcess all, second, element;
    all.bind(pan);
    second.bind(pan, 1);
    element.bind(pan, 0, 4);
    for (FakeProcess* p : {&all, &second, &element})
        p->clearChanges();
    CAudioParamApplyContext context;
    pan->restoreDefaults(CAudioParamChange::kSpecialGroup, -1, true, nullptr, &context);
    chunk();
    for (FakeProcess* p : {&all, &second, &element})
    {
        EXPECT_EQ(p->updateFlag, 1);
        EXPECT_EQ(p->groupMask, 0xFFFFFFFFu);
        p->unbind();
    }
}

TEST_F(ParamStore, LoadOfAnOutOfOrderDefaultElementChangesNothing)
{
    CAudioParam* filter = param("filter-type"); // two default elements
    CBuffer<uint8_t> entry;
    filter->save(entry, nullptr, 0);
    CaptureConsole console;
    CAudioParamApplyContext context;
    ASSERT_EQ(
        firstLine(filter->load(entry, nullptr, false, &context, CAudioParamChange::kSpecialGroup, 3, true)),
        "");
    EXPECT_TRUE(console.contains("Unexpected LoadElement 3 (expected 2). // proc.filter-type"))
        << console.lines.size();
    EXPECT_EQ(filter->values.defaultElementCount(), 2);
    // Element 2 arrives in order: the row grows by the loaded element.
    ASSERT_EQ(
        firstLine(filter->load(entry, nullptr, false, &context, CAudioParamChange::kSpecialGroup, 2, true)),
        "");
    EXPECT_EQ(filter->values.defaultElementCount(), 3);
}

TEST_F(ParamStore, LoadOfFewerGroupsEmptiesTheSurplusAndQueuesIt)
{
    CAudioParam* pan = param("pan");
    setGroup(pan, 0, {1});
    CBuffer<uint8_t> entry;
    pan->save(entry, nullptr, -1);
    setGroup(pan, 1, {2});
    setGroup(pan, 2, {3});
    chunk();
    CAudioParamApplyContext context;
    ASSERT_EQ(firstLine(pan->load(entry, nullptr, false, &context, -1, -1, true)), "");
    chunk();
    EXPECT_EQ(pan->values.groupCount(), 1);
    EXPECT_EQ(pan->audioValues.elementCount(1), 0);
    EXPECT_EQ(pan->audioValues.elementCount(2), 0);
    EXPECT_EQ(valuesOf(pan->audioValues, 0), (std::vector<double>{1}));
}

TEST_F(ParamStore, LoadOfADamagedEntryIsAnErrorAndChangesNothing)
{
    CAudioParam* pan = param("pan");
    setGroup(pan, 0, {5});
    CBuffer<uint8_t> entry;
    pan->save(entry, nullptr, -1);
    CBuffer<uint8_t> cut;
    cut.setCapacity(entry.capacity() - 3);
    std::memcpy(cut.data(), entry.data(), size_t(cut.capacity()));
    CAudioParamApplyContext context;
    EXPECT_NE(firstLine(pan->load(cut, nullptr, false, &context, 0, -1, true)), "");
    EXPECT_EQ(valuesOf(pan->values, 0), (std::vector<double>{5}));
}

TEST_F(ParamStore, ResetToDefaultTakesLoadedDefaultsPerGroup)
{
    CAudioParam* xy = param("xy"); // defaults: group 0 two elements, group 1 one element
    setGroup(xy, 0, {0.1, 0.2});
    setGroup(xy, 1, {0.3, 0.4, 0.5, 0.6});
    setGroup(xy, 2, {0.7, 0.8});
    CAudioParamApplyContext context;
    xy->resetToDefault(-1, -1, nullptr, &context, false);
    EXPECT_EQ(valuesOf(xy->values, 0), (std::vector<double>{0.5, 0, 0.25, -1}));
    EXPECT_EQ(valuesOf(xy->values, 1), (std::vector<double>{1, 1}));
    EXPECT_EQ(xy->values.elementCount(2), 0); // reads as the default row
}

// A listener that sets another element of the same parameter from inside its notification.
class NestingListener : public CUpdateListener
{
public:
    void onUpdate(CUpdateData* data) noexcept override
    {
        auto* update = static_cast<CAudioParamUpdateData*>(data);
        ++calls;
        if (update->change->first != 0)
            return;
        const double v = 9;
        CAudioParamChange change = *update->change;
        change.first = 1;
        change.count = 1;
        change.toEnd = 0;
        change.values = &v;
        update->param->applyChange(change, update->lock, update->context);
    }
    int calls = 0;
};

TEST_F(ParamStore, ListenerNestsOnTheDeliveredGuard)
{
    CAudioParam* pan = param("pan");
    NestingListener listener;
    listener.setNotifier(collector, int64_t(reinterpret_cast<intptr_t>(pan)));
    setGroup(pan, 0, {1});
    listener.setNotifier(nullptr, 0);
    EXPECT_EQ(listener.calls, 2);
    EXPECT_EQ(valuesOf(pan->values, 0), (std::vector<double>{1, 9}));
    chunk();
    EXPECT_EQ(valuesOf(pan->audioValues, 0), (std::vector<double>{1, 9}));
}

// --- collector

using Collector = LiveParamsFixture;

TEST_F(Collector, SameNameSameParameter)
{
    EXPECT_EQ(collector->acquireParam(CString("a.b")), collector->acquireParam(CString("a.b")));
    EXPECT_NE(collector->acquireParam(CString("a.b")), collector->acquireParam(CString("a.B")));
}

TEST_F(Collector, IdleEditsMergeProcessingEditsQueue)
{
    CAudioParam* pan = param("pan");
    chunk();
    for (int i = 0; i < 10; ++i)
        setGroup(pan, 0, {double(i)}, nullptr, 0, false);
    EXPECT_EQ(collector->queuedCount(), 1);
    chunk();
    setAudioEnvProcessing(*env, true);
    for (int i = 0; i < 10; ++i)
        setGroup(pan, 0, {double(i)}, nullptr, 0, false);
    EXPECT_EQ(collector->queuedCount(), 10);
    chunk();
    EXPECT_EQ(valuesOf(pan->audioValues, 0), (std::vector<double>{9}));
}

TEST_F(Collector, InitialMasksAndChunkStartFlags)
{
    CAudioParam* pan = param("pan");
    setGroup(pan, 1, {3});
    chunk();
    FakeProcess beyond, all;
    beyond.bind(pan, 2);
    all.bind(pan);
    EXPECT_EQ(beyond.groupMask, 0u);
    EXPECT_EQ(all.groupMask, 3u);
    all.clearChanges();
    setGroup(pan, 1, {4});
    EXPECT_EQ(all.updateFlag, 0); // not before the chunk start
    chunk();
    EXPECT_EQ(all.updateFlag, 1);
    EXPECT_EQ(all.groupMask, 2u);
    EXPECT_EQ(beyond.updateFlag, 0);
    EXPECT_EQ(valuesOf(*all.values, 1), (std::vector<double>{4}));
    beyond.unbind();
    all.unbind();
}

// A host whose reaction to one notification makes the plug-in queue another one.
class ReactingHost : public FakeHostBridge
{
public:
    void onExtParamChanged(uint32_t index, double value) noexcept override
    {
        FakeHostBridge::onExtParamChanged(index, value);
        if (index == 0)
            collector->queueNotification(this, 1, value);
    }
    CAudioParamCollector* collector = nullptr;
};

TEST_F(Collector, NotificationQueuedDuringDeliveryLeavesInTheSameEnd)
{
    ReactingHost host;
    host.collector = collector;
    collector->beginChange(1); // a registry operation
    {
        CAudioParam* pan = param("pan");
        CAudioParamLock guard(pan, nullptr);
        collector->queueNotification(&host, 0, 0.5);
    }
    EXPECT_TRUE(host.calls().empty()); // the registry level is still open
    collector->endChange(1);
    const auto calls = host.calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].index, 1u);
    EXPECT_EQ(collector->pendingCount(), 0);
}

TEST_F(Collector, NotificationsWaitForTheMainThread)
{
    FakeHostBridge host;
    collector->queueNotification(&host, 0, 0.25);
    std::thread other(
        [&]
        {
            collector->beginChange(0);
            collector->endChange(0);
        });
    other.join();
    EXPECT_TRUE(host.calls().empty());
    collector->replayAudioChanges();
    ASSERT_EQ(host.calls().size(), 1u);
    EXPECT_EQ(host.calls()[0].thread, std::this_thread::get_id());
}

// A listener that asks for its hook from inside the notification, as one that must read other parameters
// does; the hook records whether it ran inside that notification and whether another thread could take
// the changed parameter's mutex at that moment (a recursive mutex is always free to its own holder).
class DeferringListener : public CUpdateListener, public CAudioParamBatchHook
{
public:
    void onUpdate(CUpdateData*) noexcept override
    {
        insideNotification = true;
        if (CAudioParamCollector* c = collector())
            c->requestBatchEnd(this);
        insideNotification = false;
    }
    void onBatchEnd() noexcept override
    {
        ++runs;
        ranInsideNotification = ranInsideNotification || insideNotification;
        guardFreeEveryRun = guardFreeEveryRun && guardFreeToAnotherThread(watched);
    }
    CAudioParam* watched = nullptr;
    bool insideNotification = false;
    bool ranInsideNotification = false;
    bool guardFreeEveryRun = true;
    int runs = 0;
};

TEST_F(Collector, BatchHookRunsOnceAfterTheOutermostGuardOutsideEveryLock)
{
    CAudioParam* pan = param("pan");
    DeferringListener listener;
    listener.watched = pan;
    collector->addBatchHook(&listener);
    listener.setNotifier(collector, int64_t(reinterpret_cast<intptr_t>(pan)));
    {
        CAudioParamLock outer(pan, nullptr);
        setGroup(pan, 0, {1});
        setGroup(pan, 1, {2});
        EXPECT_EQ(listener.runs, 0); // the outermost guard is still held
    }
    EXPECT_EQ(listener.runs, 1);
    setGroup(pan, 0, {3}); // its own batch
    EXPECT_EQ(listener.runs, 2);
    collector->requestBatchEnd(&listener); // outside every batch: at once
    EXPECT_EQ(listener.runs, 3);
    EXPECT_FALSE(listener.ranInsideNotification);
    EXPECT_TRUE(listener.guardFreeEveryRun);

    std::thread other([&] { collector->requestBatchEnd(&listener); });
    other.join();
    EXPECT_EQ(listener.runs, 3); // hooks, like host notifications, wait for the main thread
    collector->replayAudioChanges();
    EXPECT_EQ(listener.runs, 4);

    collector->removeBatchHook(&listener);
    EXPECT_EQ(listener.collector(), nullptr);
    setGroup(pan, 0, {4});
    EXPECT_EQ(listener.runs, 4);
    listener.setNotifier(nullptr, 0);
}

TEST_F(Collector, AHookOutlivingItsCollectorIsLetGo)
{
    CAudioParamCollector* late = makeCollector("collector-late", makeEnv("env-late"));
    DeferringListener listener;
    late->addBatchHook(&listener);
    EXPECT_EQ(listener.collector(), late);
    late->release();
    EXPECT_EQ(listener.collector(), nullptr);
}

TEST_F(Collector, RemapsFollowChainsAndStopAtCycles)
{
    collector->addRemap(CString("p.a"), CString("p.b"));
    collector->addRemap(CString("p.b"), CString("p.c"));
    EXPECT_EQ(collector->acquireParamRemapped(CString("p.a")), collector->acquireParam(CString("p.c")));
    EXPECT_TRUE(collector->isParamRemapped(CString("p.a")));
    EXPECT_FALSE(collector->isParamRemapped(CString("p.c")));
    // Two processes enter the same pair: it stays until both removed it.
    collector->addRemap(CString("p.a"), CString("p.b"));
    collector->removeRemap(CString("p.a"));
    EXPECT_TRUE(collector->isParamRemapped(CString("p.a")));
    collector->removeRemap(CString("p.a"));
    EXPECT_FALSE(collector->isParamRemapped(CString("p.a")));

    CaptureConsole console;
    collector->addRemap(CString("q.a"), CString("q.b"));
    collector->addRemap(CString("q.b"), CString("q.a"));
    collector->addRemap(CString("q.self"), CString("q.self"));
    EXPECT_NE(collector->acquireParamRemapped(CString("q.a")), nullptr);
    EXPECT_EQ(collector->acquireParamRemapped(CString("q.self")), collector->acquireParam(CString("q.self")));
    EXPECT_TRUE(console.contains("cycle"));
}

// Two instances' collectors copy each other's values, one way and then the other (as a neighbour's values
// are taken over): a parameter the source lacks keeps its own values and the source gains none, and the
// collectors' map locks are never held together, in either order, nor around a parameter's guard
// (ThreadSanitizer reports any lock-order cycle).
TEST_F(Collector, CollectorsCopyEachOthersValuesWithoutNestingTheirLocks)
{
    CAudioParamCollector* other = makeCollector("collector-other", makeEnv("env-other"));
    ASSERT_NE(other, nullptr);
    CAudioParam* pan = param("pan");
    CAudioParam* otherPan = param("pan", nullptr, other);
    CAudioParam* mine = param("own-pan", "pan");
    setGroup(pan, 0, {3});
    setGroup(otherPan, 0, {5});
    setGroup(mine, 0, {2});
    collector->copyValuesFrom(*other);
    other->copyValuesFrom(*collector);
    EXPECT_EQ(valuesOf(mine->values, 0), (std::vector<double>{2}));
    EXPECT_EQ(other->findParam(CString("proc.own-pan")), nullptr);
    other->release();
}

} // namespace
} // namespace zek::test
