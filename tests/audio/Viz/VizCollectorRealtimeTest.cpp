// Two instances, each with its collector and audio thread: each block posts meter records that its own user
// interface and the other instance's listen to, and runs updateListening; between rounds the requests take
// the replies and the own user interfaces listen and unlisten. After warm-up the audio threads make no
// system allocation, take no mutex and write nothing; their pool calls are records' and entries' blocks.
#include "CAudioVizCollector.h"
#include "HeldLock.h"
#include "RealtimeCounter.h"
#include "VizCollectorLinksFake.h"

#include "CErrorRecord.h"
#include "CMemPool.h"
#include "CWriteSeqBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace zek;
using zek::test::AudioThreadScope;
using zek::test::RealtimeCounts;

namespace
{

constexpr int kBlocksPerRound = 16;
constexpr int kWarmUpRounds = 20;
constexpr int kRounds = 100;
constexpr double kBlockSeconds = 0.01;

// The enable switch without the fake's log (which allocates): a count.
struct QuietLinks : viz_test::FakeVizLinks
{
    void* prepareSource(const CString&) noexcept override { return this; }
    void setSourceEnabled(void*, const CString&, bool) noexcept override { ++switches; }
    std::atomic<int> switches{0};
};

struct Instance
{
    explicit Instance(double slotValue) : collector(links, true)
    {
        links.slotValues[0] = slotValue;
        collector.exportSlotsChanged();
    }
    ~Instance() { collector.dropLinks(); }
    QuietLinks links;
    CAudioVizCollector collector;
    CVizSource* level = nullptr;
    CVizSource* corr = nullptr;
};

struct Rounds
{
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
};

void runAudio(Instance& in, Rounds& rounds, RealtimeCounts& counts)
{
    AudioThreadScope audio;
    int n = 0;
    for (int round = 1; round <= kWarmUpRounds + kRounds; ++round)
    {
        while (rounds.started.load(std::memory_order_acquire) < round)
            std::this_thread::yield();
        for (int k = 0; k < kBlocksPerRound; ++k)
        {
            in.links.time = n++ * kBlockSeconds;
            in.collector.updateListening();
            CAudioVizMeterValues v;
            v.time = in.links.time;
            v.value1 = n;
            in.collector.postMeter(in.level, v);
            in.collector.postMeter(in.corr, v);
        }
        rounds.finished.fetch_add(1, std::memory_order_acq_rel);
    }
    counts = zek::test::realtimeCounts();
}

} // namespace

TEST(VizCollectorRealtime, PostingAndListeningOnTwoAudioThreadsMakeNoSystemCalls)
{
    ASSERT_TRUE(zek::test::realtimeCounterActive());
    {
        Instance a(1), b(2);
        for (Instance* in : {&a, &b})
        {
            in->level = in->collector.getVizSource("level");
            in->corr = in->collector.getVizSource("corr");
            in->collector.listenSource(in->level);
        }
        // Each listens to the other's export of "level".
        a.collector.listenExport(1, "level");
        b.collector.listenExport(0, "level");
        // The two audio threads run their rounds at the same time, sharing the pool's lists.
        Rounds roundsA, roundsB;
        RealtimeCounts ca, cb;
        std::thread ta([&] { runAudio(a, roundsA, ca); });
        std::thread tb([&] { runAudio(b, roundsB, cb); });
        CWriteSeqBuffer reply;
        for (int round = 1; round <= kWarmUpRounds + kRounds; ++round)
        {
            if (round == kWarmUpRounds + 1)
                zek::test::resetRealtimeCounts();
            for (Rounds* r : {&roundsA, &roundsB})
                r->started.store(round, std::memory_order_release);
            for (Rounds* r : {&roundsA, &roundsB})
                while (r->finished.load(std::memory_order_acquire) < round)
                    std::this_thread::yield();
            for (Instance* in : {&a, &b})
            {
                reply.reset();
                freeError(in->collector.writeVizData(reply, 30));
                // The own "corr" listener comes and goes: the audio threads switch it on and off.
                if (round % 2)
                    in->collector.listenSource(in->corr);
                else
                    in->collector.unlistenSource(in->corr);
            }
            poolFlushThreadCache();
        }
        ta.join();
        tb.join();
        const RealtimeCounts c = ca.total() >= cb.total() ? ca : cb;
        EXPECT_EQ(c.allocs, 0u);
        EXPECT_EQ(c.frees, 0u);
        EXPECT_EQ(c.mutexLocks, 0u);
        EXPECT_EQ(c.writes, 0u);
        // Per block of each thread at most: two own records and their copies to the slot, one export entry,
        // and as many returns.
        EXPECT_LE(c.poolCalls, uint64_t(2 * 8 * kBlocksPerRound * kRounds));
        EXPECT_GE(a.links.switches + b.links.switches, 2 * kRounds);
    }
    CAudioVizSlotManager::destroyGlobal();
}

// The user interface stops taking records (a stalled window) while the audio thread goes on posting: the
// queue fills up to its limit and then drops its oldest, and the records all along come from blocks the pool
// kept free for the queue, never from the system allocator.
TEST(VizCollectorRealtime, AQueueFillingUpUntakenMakesNoSystemCalls)
{
    ASSERT_TRUE(zek::test::realtimeCounterActive());
    {
        QuietLinks links;
        CAudioVizCollector collector(links, false);
        CVizSource* level = collector.getVizSource("level");
        ASSERT_TRUE(level);
        collector.listenSource(level);
        RealtimeCounts counts;
        std::thread audio(
            [&]
            {
                AudioThreadScope scope;
                collector.updateListening();
                zek::test::resetRealtimeCounts();
                CAudioVizMeterValues v;
                for (int n = 0; n < CAudioVizCollector::kQueueLimit + 100; ++n)
                {
                    v.time = n * kBlockSeconds;
                    v.value1 = n;
                    EXPECT_TRUE(collector.postMeter(level, v));
                }
                counts = zek::test::realtimeCounts();
            });
        audio.join();
        EXPECT_EQ(counts.allocs, 0u);
        EXPECT_EQ(counts.frees, 0u);
        EXPECT_EQ(counts.mutexLocks, 0u);
        EXPECT_EQ(counts.writes, 0u);
        collector.dropLinks();
    }
}

// Each lock the audio thread takes, held for good by another thread: the audio calls return without
// waiting, and what they could not do happens once the lock is free (the listen changes at the next block,
// a record with the next frame).
TEST(VizCollectorRealtime, AudioCallsGoOnPastEachHeldLock)
{
    ASSERT_TRUE(zek::test::realtimeCounterActive());
    {
        Instance a(1), b(0);
        a.level = a.collector.getVizSource("level");
        b.level = b.collector.getVizSource("level");
        b.collector.listenExport(0, "level");
        CAudioVizSlotManager* table = a.collector.slotTable();
        ASSERT_TRUE(table);
        CAudioVizExportSlot* slot = table->slot(0);
        CAudioVizMeterValues v;
        auto post = [&]
        {
            v.time += kBlockSeconds;
            a.links.time = v.time;
            EXPECT_TRUE(a.collector.postMeter(a.level, v));
        };
        // Runs the block on a marked thread of its own while held holds its lock.
        auto blockWhileHeld = [&](CSpinLock& lock, auto&& block)
        {
            zek::test::HeldLock held(lock);
            RealtimeCounts counts;
            bool returned = false;
            std::thread audio(
                [&]
                {
                    returned = zek::test::returnsWhileHeld(held,
                                                           [&]
                                                           {
                                                               AudioThreadScope scope;
                                                               zek::test::resetRealtimeCounts();
                                                               block();
                                                               counts = zek::test::realtimeCounts();
                                                           });
                });
            audio.join();
            EXPECT_TRUE(returned) << "an audio call waited for the held lock";
            EXPECT_EQ(counts.lockWaits, 0u);
            EXPECT_EQ(counts.mutexLocks, 0u);
        };

        // The environment's lock: the claim of the chosen slot and the own listen change wait.
        a.collector.listenSource(a.level);
        blockWhileHeld(a.links.lock, [&] { a.collector.updateListening(); });
        EXPECT_EQ(a.collector.groupSlot(0), -1);
        EXPECT_EQ(a.links.switches.load(), 0);
        a.collector.updateListening();
        EXPECT_EQ(a.collector.groupSlot(0), 0);
        EXPECT_EQ(a.links.switches.load(), 1);

        // The slot's listen list: the other instance's listen waits in it.
        b.collector.listenExport(0, "level");
        ASSERT_NE(slot->pendingListens, nullptr);
        blockWhileHeld(slot->listenLock, [&] { a.collector.updateListening(); });
        EXPECT_NE(slot->pendingListens, nullptr);
        a.collector.updateListening();
        EXPECT_EQ(slot->pendingListens, nullptr);

        // The own queue's lock: the frame's record is not queued; the next frame's is.
        const int32_t queued = a.collector.queuedRecords(a.level);
        blockWhileHeld(a.collector.queueLock(), post);
        EXPECT_EQ(a.collector.queuedRecords(a.level), queued);
        post();
        EXPECT_EQ(a.collector.queuedRecords(a.level), queued + 1);

        // The slot's data: the frame's record is not exported, nor is the slot pruned; the next frame's is.
        auto exported = [&]
        {
            CVizDataMap* data = table->takeData(0);
            int32_t n = 0;
            if (data)
                if (auto* node = data->find(CString("level")))
                    for (CAudioVizExportEntry* e = node->value.head; e; e = e->next)
                        ++n;
            table->releaseData(0, data);
            return n;
        };
        (void)exported(); // what the frames above exported
        blockWhileHeld(slot->dataLock,
                       [&]
                       {
                           a.collector.updateListening();
                           post();
                       });
        EXPECT_EQ(exported(), 0);
        post();
        EXPECT_EQ(exported(), 1);

        // A new slot chosen while the slot's lock is held: released and claimed at the first block after.
        a.links.slotValues[0] = 2;
        a.collector.exportSlotsChanged();
        blockWhileHeld(slot->dataLock, [&] { a.collector.updateListening(); });
        EXPECT_EQ(a.collector.groupSlot(0), 0);
        EXPECT_EQ(slot->ownerInstance, a.collector.instanceNumber());
        a.collector.updateListening();
        EXPECT_EQ(a.collector.groupSlot(0), 1);
        EXPECT_EQ(slot->ownerInstance, -1);
        EXPECT_EQ(table->slot(1)->ownerInstance, a.collector.instanceNumber());

        // The names' lock: the release does not wait to remove the instance's name (its choice of names
        // was set again with the new slot).
        a.links.slotValues[0] = 3;
        a.collector.exportSlotsChanged();
        blockWhileHeld(table->tableLock(), [&] { a.collector.updateListening(); });
        EXPECT_EQ(a.collector.groupSlot(0), 2);
        EXPECT_EQ(table->slot(1)->ownerInstance, -1);
    }
    CAudioVizSlotManager::destroyGlobal();
}
