// The real-time check of the hand-off: after warm-up the audio thread makes no system allocation, takes no
// mutex and writes nothing while it applies host points, the queue of main edits, change lists and 16 KB
// raw changes, and hands the applied records back.
#include "AudioParamTestAccess.h"
#include "HeldLock.h"
#include "LiveHarness.h"
#include "RealtimeCounter.h"
#include "fakes/FakeProcess.h"

#include <memory>
#include <thread>

namespace zek::test
{
namespace
{

thread_local std::unique_ptr<zek::test::AudioThreadScope> audioScope;

TEST_F(LiveHarness, AudioThreadStaysRealtimeAfterWarmUp)
{
    ASSERT_TRUE(zek::test::realtimeCounterActive());
    CAudioParam* pan = param("pan");
    CAudioParam* filter = param("filter-type");
    CAudioParam* palette = param("palette"); // raw
    exportParam("Pan", "pan", 0, 0);
    exportParam("Type", "filter-type", 1, 1);
    startAudio([] { audioScope = std::make_unique<zek::test::AudioThreadScope>(); });

    std::vector<HarnessBlock> blocks;
    for (int32_t samples : {1, 64, 511, 512, 513, 1500})
        blocks.push_back({samples, {{0, 0, 0.2}, {samples / 2, 1, 0.6}, {samples - 1, 0, 0.9}}});
    auto round = [&](int i)
    {
        setGroup(pan, i % 2, {double(i % 7) / 10.0});
        setGroup(filter, 1, {double(i % 5)}, nullptr, 0, false);
        // A raw value takes the caller's bytes over: one block per change.
        auto raw16k = [i]
        {
            CBuffer<uint8_t> raw;
            raw.setCapacity(16384);
            for (int k = 0; k < raw.capacity(); ++k)
                raw[k] = uint8_t(k + i);
            return raw;
        };
        CAudioParamApplyContext context;
        CBuffer<uint8_t> first = raw16k();
        palette->setValueRaw(0, 0, first, nullptr, nullptr, &context);
        CAudioParamChangeList list;
        context.changeList = &list;
        CBuffer<uint8_t> second = raw16k();
        palette->setValueRaw(1, 0, second, nullptr, nullptr, &context);
        collector->queueChangeList(list);
        for (const HarnessBlock& block : blocks)
            audio->step(block);
        mainLoop.runOnce(0);
        collector->replayAudioChanges();
    };
    for (int i = 0; i < 20; ++i)
        round(i);
    zek::test::resetRealtimeCounts();
    for (int i = 0; i < 200; ++i)
        round(i);
    const zek::test::RealtimeCounts counts = zek::test::realtimeCounts();
    audio->stop();
    EXPECT_EQ(counts.allocs, 0u);
    EXPECT_EQ(counts.frees, 0u);
    EXPECT_EQ(counts.mutexLocks, 0u);
    EXPECT_EQ(counts.writes, 0u);
    RecordProperty("poolCalls", std::to_string(counts.poolCalls));
    // The raw items arrived whole, and the audio copy equals the main side.
    EXPECT_EQ(
        palette->audioValues.items().findRaw(itemIdOf(palette->audioValues.getValue(1, 0, 0))).capacity(),
        16384);
    chunk();
    EXPECT_EQ(pan->values.getValue(0, 0, 0), pan->audioValues.getValue(0, 0, 0));
}

// A path switch on the audio thread binds and unbinds processes while another thread holds the collector's
// allocation lock for good: the calls return without waiting, the bindings join and leave the parameter's
// list at the first chunk start that finds the lock free, and a process bound meanwhile reads its groups
// again there (a change it missed is not lost).
TEST_F(LiveHarness, BindingsWaitForTheAllocationLockWithoutTheAudioThreadWaiting)
{
    ASSERT_TRUE(zek::test::realtimeCounterActive());
    CAudioParam* pan = param("pan");
    setGroup(pan, 1, {0.5});
    TestChunkLoop loop(*collector, {});
    loop.processBlock(64, nullptr, 0); // the audio copy takes the definition's layout and two groups
    ASSERT_GE(pan->audioValues.groupCount(), 2);
    FakeProcess kept;    // bound before, stays
    FakeProcess leaving; // bound before, unbound while the lock is held
    kept.bind(pan);
    leaving.bind(pan);
    ASSERT_EQ(audioParamAllocationCount(pan), 2);
    FakeProcess joining;  // bound while the lock is held, stays
    FakeProcess brief;    // bound and unbound while the lock is held
    FakeProcess lateJoin; // bound in the first block after the release
    zek::test::RealtimeCounts counts;
    int32_t waitingWhileHeld = 0;
    int32_t listedWhileHeld = 0;
    bool returned = false;
    {
        HeldLock held(collector->allocLock());
        returned = returnsOnAThreadWhileHeld(held,
                                             [&]
                                             {
                                                 AudioThreadScope audio;
                                                 resetRealtimeCounts();
                                                 joining.bind(pan, 1);
                                                 brief.bind(pan);
                                                 brief.unbind();
                                                 leaving.unbind();
                                                 kept.clearChanges();
                                                 setAudioParamValue(pan, 1, 0, 0.25);
                                                 loop.processBlock(64, nullptr, 0);
                                                 waitingWhileHeld = collector->deferredBindingCount();
                                                 listedWhileHeld = audioParamAllocationCount(pan);
                                                 counts = realtimeCounts();
                                             });
    }
    EXPECT_TRUE(returned) << "a binding waited for the held lock";
    EXPECT_EQ(counts.lockWaits, 0u);
    EXPECT_EQ(counts.mutexLocks, 0u);
    EXPECT_EQ(waitingWhileHeld, 2) << "the new binding and the dropped one wait";
    EXPECT_EQ(listedWhileHeld, 2) << "the list is unchanged while the lock is held";
    EXPECT_NE(joining.allocation, nullptr);
    EXPECT_EQ(joining.values, &pan->audioValues);
    EXPECT_EQ(joining.groupMask, 2u) << "the mask starts as for a binding made at once";
    EXPECT_EQ(kept.updateFlag, 1) << "a binding already listed hears the change";
    EXPECT_EQ(leaving.updateFlag, 0) << "a dropped binding hears nothing";

    std::thread audioThread(
        [&]
        {
            AudioThreadScope audio;
            joining.clearChanges();
            loop.processBlock(64, nullptr, 0);
            lateJoin.bind(pan, 0);
        });
    audioThread.join();
    EXPECT_EQ(collector->deferredBindingCount(), 0);
    EXPECT_EQ(audioParamAllocationCount(pan), 3) << "kept, joining, lateJoin";
    EXPECT_EQ(joining.updateFlag, 1) << "the joined process reads its groups again";
    EXPECT_EQ(joining.groupMask, 2u);
    EXPECT_EQ(leaving.allocation, nullptr);
    joining.clearChanges();
    lateJoin.clearChanges();
    setAudioParamValue(pan, 1, 0, 0.5);
    EXPECT_EQ(joining.updateFlag, 1);
    EXPECT_EQ(joining.groupMask, 2u);
    EXPECT_EQ(lateJoin.updateFlag, 0) << "group 1's change does not concern group 0";
    joining.unbind();
    kept.unbind();
    lateJoin.unbind();
    EXPECT_EQ(audioParamAllocationCount(pan), 0);
}

} // namespace
} // namespace zek::test
