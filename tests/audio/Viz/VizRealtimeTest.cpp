// Two instances' audio threads export meter records into their slots while the user interfaces' requests
// take them: after the first blocks, the audio threads make no system allocation, take no mutex and write
// nothing, and their pool calls are the records' and entries' blocks only.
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

constexpr int kBlocksPerRound = 16;
// Past the export lifetime (75 blocks), so that pruning runs in the warm-up already.
constexpr int kWarmUpRounds = 20;
constexpr int kRounds = 120;
constexpr double kBlockSeconds = 0.01;

// The rounds: each audio thread runs a round of blocks, then the requests run, in turn, as a host's
// blocks and an editor's timer interleave.
struct Rounds
{
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
};

// One instance's audio thread: per block a meter record of its own (made and dropped, as its queue would
// drop an old one), one exported record, a prune and a look at the pending listens.
RealtimeCounts runInstance(CAudioVizSlotManager* table, int32_t slot, int32_t instance, Rounds& rounds)
{
    AudioThreadScope audio;
    EXPECT_EQ(table->claimSlot(slot, instance), table->slot(slot));
    int n = 0;
    auto block = [&]
    {
        const double now = n++ * kBlockSeconds;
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
    for (int round = 1; round <= kWarmUpRounds + kRounds; ++round)
    {
        while (rounds.started.load(std::memory_order_acquire) < round)
            std::this_thread::yield();
        for (int k = 0; k < kBlocksPerRound; ++k)
            block();
        rounds.finished.fetch_add(1, std::memory_order_acq_rel);
    }
    return zek::test::realtimeCounts();
}

} // namespace

TEST(VizRealtime, ExportingFromTwoAudioThreadsMakesNoSystemCallsAfterWarmUp)
{
    ASSERT_TRUE(zek::test::realtimeCounterActive());
    CAudioVizSlotManager* table = CAudioVizSlotManager::create();
    ASSERT_NE(table, nullptr);
    // The two audio threads run their rounds in turn: the pool's shared lists can look empty for an
    // instant while another thread moves a batch of blocks between them, and that race is the pool's, not
    // this code's.
    Rounds roundsA, roundsB;
    RealtimeCounts a, b;
    std::thread ta([&] { a = runInstance(table, 0, 1, roundsA); });
    std::thread tb([&] { b = runInstance(table, 1, 2, roundsB); });
    for (int round = 1; round <= kWarmUpRounds + kRounds; ++round)
    {
        // Both audio threads wait between rounds: the counts start clean at the first measured one.
        if (round == kWarmUpRounds + 1)
            zek::test::resetRealtimeCounts();
        for (Rounds* r : {&roundsA, &roundsB})
        {
            r->started.store(round, std::memory_order_release);
            while (r->finished.load(std::memory_order_acquire) < round)
                std::this_thread::yield();
        }
        // The user interfaces' requests: two listening instances take each slot's records, the second taker
        // removing them. The freed blocks go back to the shared pool lists, where the audio threads find them
        // (a long-running editor's cache overflows into them the same way).
        for (int32_t slot : {0, 1})
            for (int32_t instance : {10, 11})
            {
                CArray<CVizCollectedRecord, 16> out;
                table->collectData(slot, "level", instance, out);
                for (const CVizCollectedRecord& taken : out)
                    table->releaseCollected(taken);
            }
        poolFlushThreadCache();
    }
    ta.join();
    tb.join();

    // Both threads' totals over the measured rounds (the later of the two reads holds them all).
    const RealtimeCounts c = a.total() >= b.total() ? a : b;
    EXPECT_EQ(c.allocs, 0u);
    EXPECT_EQ(c.frees, 0u);
    EXPECT_EQ(c.mutexLocks, 0u);
    EXPECT_EQ(c.writes, 0u);
    // Per block of each thread: the own record's block and its return, the exported record's and its entry's
    // blocks, and at most as many returns of pruned ones.
    EXPECT_LE(c.poolCalls, uint64_t(2 * 6 * kBlocksPerRound * kRounds));
    EXPECT_GE(c.poolCalls, uint64_t(2 * 4 * kBlocksPerRound * kRounds));
    table->releaseSlot(0, 1);
    table->releaseSlot(1, 2);
    CAudioVizSlotManager::destroy(table);
}
