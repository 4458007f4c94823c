// The wrapper's audio thread while another thread holds the instance's environment lock for good: every
// block returns without waiting, and what needed the lock (the main side's queued changes, a layout change,
// the user interface's listen changes) happens at the first block after the lock is free.
#include "CAudioVizCollector.h"
#include "HeldLock.h"
#include "RealtimeCounter.h"
#include "WrapperTestSupport.h"

#include <thread>

namespace
{

using namespace zek::test;

TEST(WrapperHeldLock, BlocksGoOnAndWhatWaitedForTheLockFollowsItsRelease)
{
    ASSERT_TRUE(realtimeCounterActive());
    WrapperData data;
    TestWrapper w;
    startInstance(w, 2, 2, false);
    CAudioParam* p = w.param("plugin.modMain.some-value");
    HostBuffers io(2, 1024, false);
    // Warm-up with a queued change, so that the collector's records exist.
    g_probe.queueOnFirst = p;
    g_probe.queueValue = 0.75;
    w.processBlock(io.inPtr.data(), io.outPtr.data(), 256);
    g_probe.queueOnFirst = nullptr;
    w.processBlock(io.inPtr.data(), io.outPtr.data(), 256);
    ASSERT_EQ(audioValue(p), 0.75);

    // Queued on the main side before the lock is taken: applied at the first chunk start that finds it free.
    p->setValue(0, nullptr, nullptr, 0.25);
    ASSERT_EQ(w.collector()->queuedCount(), 1);
    RealtimeCounts counts;
    bool countsTaken = false;
    {
        HeldLock held(w.audioEnv()->lock);
        // On a thread of its own, as a host's audio thread: the applied records wait to go back too.
        bool returned = false;
        returned = returnsOnAThreadWhileHeld(held,
                                             [&]
                                             {
                                                 AudioThreadScope audio;
                                                 resetRealtimeCounts();
                                                 for (int k = 0; k < 8; ++k)
                                                 {
                                                     w.processBlock(io.inPtr.data(), io.outPtr.data(), 256);
                                                     countsTaken = !w.setChannelCounts(1, 0, 2);
                                                     w.applyPendingLayout();
                                                 }
                                                 counts = realtimeCounts();
                                             });
        EXPECT_TRUE(returned) << "a block waited for the held lock";
        EXPECT_EQ(counts.lockWaits, 0u);
        EXPECT_EQ(counts.mutexLocks, 0u);
        EXPECT_TRUE(countsTaken) << "the layout was refused while the lock was held";
        EXPECT_EQ(audioValue(p), 0.75) << "the queue waits while the lock is held";
        EXPECT_EQ(w.getInputChannelCount(), 2);
    }
    // Free again: the next block takes the queue, the glue's next offer of the counts is taken.
    w.processBlock(io.inPtr.data(), io.outPtr.data(), 256);
    EXPECT_EQ(audioValue(p), 0.25);
    EXPECT_EQ(w.collector()->queuedCount(), 0);
    EXPECT_TRUE(w.setChannelCounts(1, 0, 2));
    w.applyPendingLayout();
    EXPECT_EQ(w.getInputChannelCount(), 1);
}

// A layout change applied while another thread holds the editors' queues: the block returns, and the report
// of the new channel counts goes with the first block after they are free.
TEST(WrapperHeldLock, ALayoutReportWaitsForTheEditorsQueues)
{
    ASSERT_TRUE(realtimeCounterActive());
    WrapperData data;
    TestWrapper w;
    startInstance(w, 2, 2, false);
    CTestMessageConnector* messages = w.messages();
    ASSERT_TRUE(messages);
    HostBuffers io(2, 256, false);
    w.processBlock(io.inPtr.data(), io.outPtr.data(), 256);
    const int32_t reports = messages->count(CTestMessageConnector::kIoChannelCounts);
    RealtimeCounts counts;
    bool returned = false;
    {
        HeldLock held(messages->sendLock());
        returned = returnsOnAThreadWhileHeld(held,
                                             [&]
                                             {
                                                 AudioThreadScope audio;
                                                 resetRealtimeCounts();
                                                 for (int k = 0; k < 4; ++k)
                                                 {
                                                     (void)w.setChannelCounts(1, 0, 2);
                                                     w.applyPendingLayout();
                                                     w.processBlock(io.inPtr.data(), io.outPtr.data(), 256);
                                                 }
                                                 counts = realtimeCounts();
                                             });
    }
    EXPECT_TRUE(returned) << "a block waited for the editors' queues";
    EXPECT_EQ(counts.lockWaits, 0u);
    EXPECT_EQ(w.getInputChannelCount(), 1);
    EXPECT_EQ(messages->count(CTestMessageConnector::kIoChannelCounts), reports);
    w.processBlock(io.inPtr.data(), io.outPtr.data(), 256);
    EXPECT_EQ(messages->count(CTestMessageConnector::kIoChannelCounts), reports + 1);
    w.processBlock(io.inPtr.data(), io.outPtr.data(), 256);
    EXPECT_EQ(messages->count(CTestMessageConnector::kIoChannelCounts), reports + 1);
}

} // namespace
