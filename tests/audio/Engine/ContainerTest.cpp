#include "ContainerSupport.h"

#include <gtest/gtest.h>

namespace
{

using namespace zek::test;

class Container : public ::testing::Test
{
protected:
    void SetUp() override
    {
        audioConsoleQueue().drain();
        CConsole::registerConsole(&console);
    }
    void TearDown() override
    {
        audioConsoleQueue().drain();
        CConsole::registerConsole(nullptr);
    }
    int printed(const std::string& line)
    {
        audioConsoleQueue().drain();
        return console.count(line);
    }

    CCaptureConsole console;
    EngineData data;
    GraphDriver g;
};

TEST_F(Container, BypassedChildLeavesTheChainAndComesBack)
{
    ContainerRun run(data.def("chain"), g);
    run.block(64);
    EXPECT_TRUE(run.runs("A"));
    // Bypassed: built with the container (the audio thread never creates it) but not run.
    ASSERT_TRUE(run.exists("B"));
    EXPECT_FALSE(run.runs("B"));
    const CAudioProcessBase* b = run.container()->findEntry(CString("B"))->process;
    EXPECT_TRUE(run.runs("C"));
    EXPECT_EQ(run.container()->findEntry(CString("P")), nullptr); // a prototype has no entry
    EXPECT_FALSE(run.runs("O"));                                  // out of order: not in the chain
    CAudioParam* enable = g.collector.findParam(CString("plugin.main.b-enable"));
    ASSERT_NE(enable, nullptr);
    setAudioParamValue(enable, 0, 0, 1.0);
    run.block(64); // B is back at the next block
    EXPECT_TRUE(run.runs("B"));
    EXPECT_EQ(run.container()->sequenceCount(), 3);
    EXPECT_EQ(run.container()->sequenceAt(1), b); // the same instance, linked again
    // Reset as it comes back, as a newly made one would start; the children that stayed are not.
    auto resets = [&](const char* child)
    { return static_cast<const CTestNode*>(run.container()->findEntry(CString(child))->process)->resets; };
    EXPECT_EQ(resets("B"), 1);
    EXPECT_EQ(resets("A"), 0);
    EXPECT_EQ(resets("C"), 0);
    setAudioParamValue(enable, 0, 0, 0.0);
    run.block(64);
    EXPECT_FALSE(run.runs("B"));
    EXPECT_EQ(run.container()->findEntry(CString("B"))->process, b);
    EXPECT_EQ(resets("B"), 1); // leaving resets nothing
    run.block(32);
    run.expectScaled(10.0, 0, 64);
    run.expectScaled(30.0, 64, 128, 1);
    run.expectScaled(10.0, 128, 224);
    EXPECT_EQ(audioParamAllocationCount(enable), 1);
}

TEST_F(Container, NodesDissolveIntoDirectLinks)
{
    ContainerRun run(data.def("nodes"), g);
    run.block(50);
    run.block(50);
    EXPECT_FALSE(run.exists("N"));
    EXPECT_TRUE(run.runs("A"));
    EXPECT_TRUE(run.runs("C"));
    // C reads A (from port 0, although the link to the node named port 1) and the input, summed.
    run.expectScaled(15.0, 0, 100);
    run.expectScaled(15.0, 0, 100, 1);
    const CAudioProcessEntry* c = run.container()->findEntry(CString("C"));
    ASSERT_EQ(c->links.count(), 2);
    for (const CAudioProcessLinkRec& r : c->links)
        EXPECT_EQ(r.sourcePort, 0u);
}

TEST_F(Container, ChildrenWithoutAPortZeroFeedNeverRun)
{
    ContainerRun run(data.def("ports"), g);
    run.block(40);
    EXPECT_TRUE(run.runs("A"));
    EXPECT_FALSE(run.runs("D"));
    EXPECT_FALSE(run.runs("E"));
    run.expectScaled(2.0, 0, 40);
    EXPECT_EQ(printed("process seq err // plugin.main"), 0);
}

TEST_F(Container, CycleIsReportedOncePerRebuildAndTheRestRuns)
{
    ContainerRun run(data.def("cycle"), g);
    for (int b = 0; b < 5; ++b)
        run.block(32);
    EXPECT_EQ(printed("process seq err // plugin.main"), 1);
    EXPECT_TRUE(run.runs("A"));
    EXPECT_TRUE(run.exists("X"));
    EXPECT_FALSE(run.runs("X"));
    EXPECT_FALSE(run.runs("Y"));
    run.expectScaled(2.0, 0, 160);
    run.container()->buildSequence();
    EXPECT_EQ(printed("process seq err // plugin.main"), 2);
}

TEST_F(Container, RingsEndWithoutHanging)
{
    ContainerRun run(data.def("rings"), g);
    run.block(32);
    run.block(32);
    EXPECT_TRUE(run.runs("A"));
    for (const char* child : {"N1", "N2", "R", "P", "Q"})
        EXPECT_FALSE(run.runs(child)) << child;
    run.expectScaled(2.0, 0, 64);
}

TEST_F(Container, FailedChildrenAreNeverConnectedOrRun)
{
    ContainerRun run(data.def("failing"), g);
    run.block(32);
    run.block(32);
    EXPECT_TRUE(run.runs("A"));
    for (const char* child : {"F", "M"})
        EXPECT_FALSE(run.exists(child)) << child;
    EXPECT_EQ(printed("Test node init failed."), 1);
    EXPECT_EQ(printed("process seq err // plugin.main"), 0);
}

TEST_F(Container, NestedContainerWithMergeAndCompensation)
{
    ContainerRun run(data.def("rt"), g);
    for (int b = 0; b < 8; ++b)
        run.block(b % 2 ? 100 : 28);
    EXPECT_EQ(run.sink.latencySeen, 64);
    for (int c = 0; c < 2; ++c)
    {
        for (int64_t t = 0; t < g.time; ++t)
        {
            const double a = t >= 64 ? 0.5 * GraphDriver::x(c, t - 64) : 0.0;
            ASSERT_NEAR(run.sink.channels[size_t(c)][size_t(t)], 0.5 * (a + GraphDriver::x(c, t)), 1e-12)
                << t;
        }
    }
    // Reset clears the history of every compensation delay of the graph.
    run.main->reset();
}

TEST_F(Container, ManyRebuildsAndFadesSettleToTheExactSignal)
{
    ContainerRun run(data.def("rt"), g);
    run.block(64);
    CAudioParam* enable = g.collector.findParam(CString("plugin.main.i2-enable"));
    ASSERT_NE(enable, nullptr);
    auto* latencyNode = static_cast<CTestNode*>(run.container()->findEntry(CString("L"))->process);
    auto setLatency = [&](int32_t latency)
    {
        CAudioLayoutEntry layout[2] = {};
        for (int c = 0; c < 2; ++c)
        {
            layout[c].id = c;
            layout[c].latency = latency;
        }
        latencyNode->setOutputLayout(layout, 2, g.rate);
    };
    for (int b = 1; b < 400; ++b)
    {
        if (b % 20 == 0)
            setLatency(b % 40 ? 16 * (b % 7) : 64);
        if (b % 30 == 0)
            setAudioParamValue(enable, 0, 0, (b / 30) % 2 ? 1.0 : 0.0);
        run.block(uint32_t(1 + (b * 37) % 300));
    }
    setLatency(64);
    setAudioParamValue(enable, 0, 0, 0.0);
    for (int b = 0; b < 40; ++b)
        run.block(100);
    for (int c = 0; c < 2; ++c)
    {
        for (int64_t t = g.time - 1000; t < g.time; ++t)
        {
            const double expected = 0.5 * (0.5 * GraphDriver::x(c, t - 64) + GraphDriver::x(c, t));
            ASSERT_NEAR(run.sink.channels[size_t(c)][size_t(t)], expected, 1e-12) << t;
        }
    }
}

TEST_F(Container, DisabledChildIsRemovedAtTheNextRebuild)
{
    ContainerRun run(data.def("chain"), g);
    run.block(16);
    run.container()->disableProcess(CString("A"));
    EXPECT_TRUE(run.runs("A")); // until the next rebuild
    run.container()->buildSequence();
    EXPECT_EQ(run.container()->findEntry(CString("A")), nullptr);
    run.block(16);
    run.expectScaled(5.0, 16, 32); // C alone, fed by the input
}

// The set-up makes as many buffers as the root's channels and blockBuffersAtMost: every switch position runs
// on them. The bound counts a child's outputs until its last possible reader ran (in the chain, C reads A
// while B is left out; in the fan, five children's outputs wait for their readers); a graph with a link
// against the definition's order (the cycle, the rings) takes the plain sum.
TEST_F(Container, EverySwitchPositionRunsOnTheBuffersTheBoundMakes)
{
    struct Case
    {
        const char* graph;
        const char* param;
    };
    for (const Case& c :
         {Case{"chain", "plugin.main.b-enable"}, Case{"nodes", nullptr}, Case{"fan", nullptr},
          Case{"rt", "plugin.main.i2-enable"}, Case{"cycle", nullptr}, Case{"rings", nullptr}})
    {
        GraphDriver driver;
        ContainerRun run(data.def(c.graph), driver);
        constexpr uint32_t kBlock = 64;
        const int sizeClass = CAudioBufferPool::classOf(int32_t(kBlock));
        const int32_t bound = driver.channels + run.main->blockBuffersAtMost(driver.channels);
        ASSERT_TRUE(driver.pool()->makeUpTo(sizeClass, bound)) << c.graph;
        CAudioParam* position = c.param ? driver.collector.findParam(CString(c.param)) : nullptr;
        for (int b = 0; b < 8; ++b)
        {
            if (position)
                setAudioParamValue(position, 0, 0, double(b / 2 % 2));
            run.block(kBlock);
        }
        EXPECT_EQ(driver.pool()->madeBlocks(sizeClass), bound) << c.graph;
    }
    audioConsoleQueue().drain();
}

TEST_F(Container, EmptyContainerPassesItsInputThrough)
{
    CAudioProcessDef* empty = nullptr;
    ASSERT_EQ(data.trees.add(data.trees.shared, "audio:process-def", "empty", {}, &empty), "");
    ContainerRun run(empty, g);
    run.block(16);
    EXPECT_EQ(run.container()->sequenceCount(), 0);
    run.expectScaled(1.0, 0, 16);
}

} // namespace
