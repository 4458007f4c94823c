// Two instances' audio threads export meter records into their slots while a third thread requests them:
// after the first blocks, the audio threads make no system allocation, take no mutex and write nothing, and
// their pool calls are the records' and entries' blocks only.
#include "CAudioVizSlotManager.h"
#include "RealtimeCounter.h"

#include "CAudioVizData.h"
#include "CMemPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace zek;
using zek::test::AudioThreadScope;
using zek::test::RealtimeCounts;

namespace
{

constexpr int kWarmUpBlocks = 64;
constexpr int kBlocks = 2000;
constexpr double kBlockSeconds = 0.01;

// One instance's audio thread: per block a meter record of its own (made and dropped, as its queue would
// drop an old one), one exported record, a prune and a look at the pending listens.
RealtimeCounts runInstance(CAudioVizSlotManager* table, int32_t slot, int32_t instance,
                           std::atomic<int>& ready)
{
    AudioThreadScope audio;
    EXPECT_EQ(table->claimSlot(slot, instance), table->slot(slot));
    auto block = [&](int n)
    {
        const double now = n * kBlockSeconds;
        auto* own = new CAudioVizDataMeter();
        own->time = now;
        CAudioVizData::release(own);
        auto* exported = new CAudioVizDataMeter();
        exported->value1 = n;
        table->postData(slot, "level", exported, 2, now);
        table->pruneData(slot, now);
        if (CVizListenMap* changes = table->takePendingListens(slot))
        {
            changes->~CVizListenMap();
            poolFree(changes);
        }
    };
    for (int n = 0; n < kWarmUpBlocks; ++n)
        block(n);
    ++ready;
    while (ready < 2)
        ;
    zek::test::resetRealtimeCounts();
    for (int n = kWarmUpBlocks; n < kWarmUpBlocks + kBlocks; ++n)
        block(n);
    return zek::test::realtimeCounts();
}

} // namespace

TEST(VizRealtime, ExportingFromTwoAudioThreadsMakesNoSystemCallsAfterWarmUp)
{
    ASSERT_TRUE(zek::test::realtimeCounterActive());
    CAudioVizSlotManager* table = CAudioVizSlotManager::create();
    ASSERT_NE(table, nullptr);
    std::atomic<int> ready{0};
    std::atomic<bool> done{false};
    RealtimeCounts a, b;
    std::thread requests(
        [&]
        {
            // The user interfaces' requests: each instance takes the other's records.
            while (!done)
                for (int32_t slot : {0, 1})
                {
                    CArray<CVizCollectedRecord, 16> out;
                    table->collectData(slot, "level", 10 + slot, out);
                    for (const CVizCollectedRecord& taken : out)
                        table->releaseCollected(taken);
                }
        });
    std::thread ta([&] { a = runInstance(table, 0, 1, ready); });
    std::thread tb([&] { b = runInstance(table, 1, 2, ready); });
    ta.join();
    tb.join();
    done = true;
    requests.join();

    for (const RealtimeCounts& c : {a, b})
    {
        EXPECT_EQ(c.allocs, 0u);
        EXPECT_EQ(c.frees, 0u);
        EXPECT_EQ(c.mutexLocks, 0u);
        EXPECT_EQ(c.writes, 0u);
        // Per block: the own record's block and its return, the exported record's and its entry's blocks,
        // and at most as many returns of pruned ones over the run.
        EXPECT_LE(c.poolCalls, uint64_t(6 * kBlocks));
    }
    table->releaseSlot(0, 1);
    table->releaseSlot(1, 2);
    CAudioVizSlotManager::destroy(table);
}
