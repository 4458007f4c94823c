// The engine on a marked audio thread: after warm-up, blocks of a graph with merges, latency compensation
// (with fades) and a nested container allocate nothing, lock nothing and write nothing.
#include "CMemPool.h"
#include "ContainerSupport.h"
#include "RealtimeCounter.h"

#include <gtest/gtest.h>

namespace
{

using namespace zek::test;

TEST(EngineRealtime, BlocksAllocateNothingAfterWarmUp)
{
    ASSERT_TRUE(zek::test::realtimeCounterActive());
    EngineData data;
    GraphDriver g;
    ContainerRun run(data.def("rt"), g);
    run.sink.record = false;
    const uint32_t sizes[] = {32, 64, 100, 512, 1, 257};
    auto* latencyNode = static_cast<CTestNode*>(nullptr);
    int fadesSeen = 0;
    zek::test::RealtimeCounts counts;
    zek::test::RealtimeCounts warmUp;
    {
        zek::test::AudioThreadScope scope;
        auto blocks = [&](int count, int& k)
        {
            for (int b = 0; b < count; ++b, ++k)
            {
                run.block(sizes[k % 6]);
                if (k % 50 == 0 && k > 0)
                {
                    CAudioLinkCompensation* const* list =
                        run.container()->findEntry(CString("M"))->process->compensationList();
                    fadesSeen += list[0] && list[0]->delay.isFading();
                }
                if (!latencyNode)
                    latencyNode = static_cast<CTestNode*>(run.container()->findEntry(CString("L"))->process);
                // Every 50 blocks the second branch changes its latency: the compensation delay fades.
                if (k % 50 == 49)
                {
                    CAudioLayoutEntry layout[2] = {};
                    for (int c = 0; c < 2; ++c)
                    {
                        layout[c].id = c;
                        layout[c].latency = (k / 50) % 2 ? 64 : 32;
                    }
                    latencyNode->setOutputLayout(layout, 2, g.rate);
                }
            }
        };
        int k = 0;
        zek::test::resetRealtimeCounts();
        blocks(300, k);
        warmUp = zek::test::realtimeCounts();
        zek::test::resetRealtimeCounts();
        blocks(10000, k);
        counts = zek::test::realtimeCounts();
    }
    EXPECT_GT(warmUp.poolCalls, 0u); // building the graph is seen: the counting works here
    EXPECT_GT(fadesSeen, 100);       // the compensation delay was fading after each latency change
    EXPECT_EQ(counts.allocs, 0u);
    EXPECT_EQ(counts.frees, 0u);
    EXPECT_EQ(counts.mutexLocks, 0u);
    EXPECT_EQ(counts.writes, 0u);
    EXPECT_EQ(counts.poolCalls, 0u);
    EXPECT_TRUE(run.runs("M"));
}

// A latency that comes in after the set-up (a stage switched in) and goes again: the merging node delays the
// other branch with compensation records the set-up made for it (reserveForChannels), never the framework's
// pools, and keeps them when the latencies agree again.
TEST(EngineRealtime, LatencySwitchedInTakesTheSetUpsRecords)
{
    ASSERT_TRUE(zek::test::realtimeCounterActive());
    EngineData data;
    GraphDriver g;
    ContainerRun run(data.def("rt"), g);
    run.sink.record = false;
    auto setLatency = [&](int32_t latency)
    {
        auto* node = static_cast<CTestNode*>(run.container()->findEntry(CString("L"))->process);
        CAudioLayoutEntry layout[2] = {};
        for (int c = 0; c < 2; ++c)
        {
            layout[c].id = c;
            layout[c].latency = latency;
        }
        node->setOutputLayout(layout, 2, g.rate);
    };
    CAudioProcessBase* merge = run.container()->findEntry(CString("M"))->process;
    zek::test::RealtimeCounts counts;
    {
        zek::test::AudioThreadScope scope;
        run.block(64); // the graph built, L's own latency published
        setLatency(0);
        for (int b = 0; b < 8; ++b)
            run.block(64);
        ASSERT_EQ(merge->compensationList()[0], nullptr); // the branches agree: nothing delayed
        // The set-up, off the audio thread in the product; a block once more, so that the pools' free
        // buffers the blocks take are there as before.
        run.container()->reserveForChannels(2);
        ASSERT_GE(merge->spareCompensationCount(), 2);
        run.block(64);
        zek::test::resetRealtimeCounts();
        for (int k = 0; k < 40; ++k)
        {
            // Switched in and out: the line's ring, within one block, is the buffer pool's.
            setLatency(k % 2 ? 0 : 32);
            for (int b = 0; b < 3; ++b)
                run.block(64);
            EXPECT_EQ(merge->compensationList()[0] != nullptr, k % 2 == 0) << k;
        }
        counts = zek::test::realtimeCounts();
    }
    EXPECT_EQ(counts.poolCalls, 0u);
    EXPECT_EQ(counts.poolRefills, 0u);
    EXPECT_EQ(counts.allocs, 0u);
    EXPECT_EQ(counts.frees, 0u);
}

// Passes its input on without producing outputs (a split forwarding to what it runs).
class CWiringForwarder : public CAudioProcessBase
{
public:
    CWiringForwarder() noexcept { setOwnsOutputs(false); }
    void process() noexcept override
    {
        preProcess();
        releaseBuffers();
    }
};

// Nodes wired in and out on the audio thread (a band joining and leaving a split): with the links' records
// made ahead on the main thread, each link takes a record the node keeps and gives it back when it goes,
// so that the wiring makes no pool call; without them it takes from the pool. The recycled records carry
// the signal as new ones do.
TEST(EngineRealtime, LinksMadeAheadAreWiredInAndOutWithoutAPoolCall)
{
    ASSERT_TRUE(zek::test::realtimeCounterActive());
    for (const bool ahead : {true, false})
    {
        SCOPED_TRACE(ahead ? "made ahead" : "not made ahead");
        GraphDriver g;
        CWiringForwarder f;
        CTestNode a;
        CTestSink sink;
        const CString nf("plugin.f"), na("plugin.a"), ns("plugin.s");
        f.setup(&nf, nullptr, &g.context, 0, 0, g.pool());
        a.setup(&na, nullptr, &g.context, 0, 0, g.pool());
        sink.setup(&ns, nullptr, &g.context, 0, 0, g.pool());
        g.attach(&f);
        if (ahead)
        {
            f.reserveForwards(0, 1);
            a.reserveInputLinks(0, 1);
            a.reserveOutputLinks(1);
            sink.reserveInputLinks(0, 1);
            EXPECT_EQ(a.spareEnvCount(), 1);
        }
        zek::test::RealtimeCounts counts;
        {
            zek::test::AudioThreadScope scope;
            CPoolRealtimeScope realtime;
            zek::test::resetRealtimeCounts();
            for (int k = 0; k < 3; ++k)
            {
                f.forwardPort(0, &a, 0);
                a.addOutputLink(&sink, 0, 0);
                a.removeOutputLink(&sink, 0, 0);
                f.unforwardPort(0, &a, 0);
            }
            f.forwardPort(0, &a, 0);
            a.addOutputLink(&sink, 0, 0);
            counts = zek::test::realtimeCounts();
        }
        if (ahead)
        {
            EXPECT_EQ(counts.poolCalls, 0u);
            EXPECT_EQ(a.spareEnvCount(), 0);
        }
        else
            EXPECT_GT(counts.poolCalls, 0u);
        EXPECT_EQ(counts.allocs, 0u);
        for (int b = 0; b < 3; ++b)
        {
            g.feed(16);
            f.process();
            a.process();
            sink.process();
        }
        ASSERT_EQ(sink.channels.size(), 2u);
        ASSERT_EQ(sink.channels[1].size(), 48u);
        for (int64_t t = 0; t < 48; ++t)
            EXPECT_EQ(sink.channels[1][size_t(t)], GraphDriver::x(1, t)) << t;
        a.connectLinks();
        f.connectLinks();
    }
}

} // namespace
