// The wrapper's audio thread while another thread holds the instance's environment lock for good: every
// block returns without waiting, and what needed the lock (the main side's queued changes, a layout change,
// the user interface's listen changes) happens at the first block after the lock is free.
#include "CAudioVizCollector.h"
#include "CMemPool.h"
#include "HeldLock.h"
#include "RealtimeCounter.h"
#include "WrapperTestSupport.h"

#include <functional>
#include <thread>
#include <vector>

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

// The processing state's messages and a layout change's report, on a host's audio thread (off the main
// thread) while another thread holds what they need: the editors' send lock, or the packet records' pool
// emptied with its refill lock held, as while another thread refills it. Each call returns without waiting
// (a message the send lock kept back goes with the first block after the hold ends; a dry pool's sends take
// the records kept aside for them); the activation's part that runs there returns too: after the set-up on
// the main thread (a host sets up before it activates) it makes nothing.
TEST(WrapperHeldLock, ProcessingAndLayoutMessagesGoWithTheNextBlockWhenTheQueuesOrPoolsAreHeld)
{
    ASSERT_TRUE(realtimeCounterActive());
    using M = CTestMessageConnector;
    struct Case
    {
        const char* name;
        M::Message message; // what the call sends (kMessageKinds: nothing)
        std::function<void(TestWrapper&, HostBuffers&)> before, call;
    };
    const Case cases[] = {
        // The test data's visualisation is always active: a stop clears the editors instead of stopping it.
        {"setProcessing off", M::kClearClient, [](TestWrapper&, HostBuffers&) {},
         [](TestWrapper& w, HostBuffers&) { w.stopProcessing(); }},
        {"setProcessing on", M::kStartViz, [](TestWrapper& w, HostBuffers&) { w.stopProcessing(); },
         [](TestWrapper& w, HostBuffers&) { w.startProcessing(); }},
        {"layout-changing process", M::kIoChannelCounts, [](TestWrapper&, HostBuffers&) {},
         [](TestWrapper& w, HostBuffers& io)
         {
             (void)w.setChannelCounts(1, 0, 2);
             w.applyPendingLayout();
             w.processBlock(io.inPtr.data(), io.outPtr.data(), 64);
         }},
        {"setActive", M::kMessageKinds, [](TestWrapper& w, HostBuffers&) { w.sizePools(); },
         [](TestWrapper& w, HostBuffers&) { w.sizePools(); }},
    };
    const unsigned recordClass = unsigned(poolClassOf(sizeof(CParamInterfacePacket)));
    for (const Case& c : cases)
        for (const bool poolHeld : {false, true})
        {
            SCOPED_TRACE(std::string(c.name) + (poolHeld ? ", pool refill held" : ", send lock held"));
            WrapperData data;
            TestWrapper w;
            startInstance(w, 2, 2, false);
            M* messages = w.messages();
            ASSERT_TRUE(messages);
            // A registered editor, so that each message needs a packet record.
            const int32_t client = messages->registerClient(nullptr);
            ASSERT_GE(client, 0);
            HostBuffers io(2, 64, false);
            w.processBlock(io.inPtr.data(), io.outPtr.data(), 64);
            c.before(w, io);
            const int32_t sent = c.message < M::kMessageKinds ? messages->count(c.message) : 0;
            std::vector<void*> drained;
            if (poolHeld)
                while (void* block = g_memPools[recordClass].tryAlloc())
                    drained.push_back(block);
            RealtimeCounts counts;
            bool returned = false;
            {
                HeldLock held(poolHeld ? g_memPools[recordClass].refillLock() : messages->sendLock());
                returned = returnsOnAThreadWhileHeld(held,
                                                     [&]
                                                     {
                                                         AudioThreadScope audio;
                                                         resetRealtimeCounts();
                                                         c.call(w, io);
                                                         counts = realtimeCounts();
                                                     });
            }
            EXPECT_TRUE(returned) << "the call waited";
            EXPECT_EQ(counts.lockWaits, 0u);
            EXPECT_EQ(counts.poolRefills, 0u);
            EXPECT_EQ(counts.allocs, 0u);
            for (void* block : drained)
                g_memPools[recordClass].free(block);
            if (c.message == M::kMessageKinds)
                continue;
            // Without the send lock nothing goes; a dry pool leaves the records kept aside for these sends.
            if (!poolHeld)
            {
                EXPECT_EQ(messages->count(c.message), sent) << "delivered while held";
            }
            // The hold is over: by the next block it has gone, once.
            w.processBlock(io.inPtr.data(), io.outPtr.data(), 64);
            EXPECT_EQ(messages->count(c.message), sent + 1);
            w.processBlock(io.inPtr.data(), io.outPtr.data(), 64);
            EXPECT_EQ(messages->count(c.message), sent + 1);
            messages->unregisterClient(client);
        }
}

} // namespace
