// The graph version of a context and the state version of a node: every structural change raises the graph
// version, every update pass and reset the node's state version, and a steady block raises neither, so that
// what is worked out from the graph may be kept while both hold.
#include "ContainerSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{

using namespace zek::test;

// Passes its input on without producing outputs (as a container does).
class CPassNode : public CAudioProcessBase
{
public:
    CPassNode() noexcept { setOwnsOutputs(false); }
    void process() noexcept override
    {
        preProcess();
        releaseBuffers();
    }
};

class GraphVersion : public ::testing::Test
{
protected:
    void TearDown() override { audioConsoleQueue().drain(); }
    uint32_t version() const { return g.context.graphVersion; }

    EngineData data;
    GraphDriver g;
};

TEST_F(GraphVersion, EachStructuralChangeRaisesItAndARepeatedLayoutDoesNot)
{
    const CString names[4] = {CString("plugin.a"), CString("plugin.f"), CString("plugin.s1"),
                              CString("plugin.s2")};
    CTestNode a;
    CPassNode f;
    CTestSink s1, s2;
    a.setup(&names[0], nullptr, &g.context, 0, 0, g.pool());
    f.setup(&names[1], nullptr, &g.context, 0, 0, g.pool());
    s1.setup(&names[2], nullptr, &g.context, 0, 0, g.pool());
    s2.setup(&names[3], nullptr, &g.context, 0, 0, g.pool());
    CAudioLayoutEntry stereo[2] = {};
    stereo[1].id = 1;
    CAudioLayoutEntry delayed[2] = {};
    delayed[1].id = 1;
    delayed[0].latency = delayed[1].latency = 5;

    struct Step
    {
        const char* what;
        std::function<void()> change;
        bool raises;
    };
    const std::vector<Step> steps = {
        {"input environment", [&] { g.attach(&a); }, true},
        {"output link", [&] { a.addOutputLink(&s1, 0, 0); }, true},
        {"second output link", [&] { a.addOutputLink(&s2, 0, 0); }, true},
        {"output layout", [&] { a.setOutputLayout(stereo, 2, g.rate); }, true},
        {"the same output layout", [&] { a.setOutputLayout(stereo, 2, g.rate); }, false},
        {"an output's latency", [&] { a.setOutputLayout(delayed, 2, g.rate); }, true},
        {"environment layout", [&] { a.outputEnvAt(0)->setLayout(stereo, 1, g.rate); }, true},
        {"the same environment layout", [&] { a.outputEnvAt(0)->setLayout(stereo, 1, g.rate); }, false},
        {"forward", [&] { f.forwardPort(0, &s2, 1); }, true},
        {"unforward", [&] { f.unforwardPort(0, &s2, 1); }, true},
        {"unforward of nothing", [&] { f.unforwardPort(0, &s2, 1); }, false},
        {"removed output link", [&] { a.removeOutputLink(&s2, 0, 0); }, true},
        {"removal of a missing link", [&] { a.removeOutputLink(&s2, 0, 0); }, false},
        {"input reconfiguration",
         [&]
         {
             g.feed(16);
             a.process();
         },
         true},
        {"steady block",
         [&]
         {
             g.feed(16);
             a.process();
         },
         false},
        {"reset", [&] { a.reset(); }, true},
    };
    for (const Step& step : steps)
    {
        const uint32_t before = version();
        step.change();
        if (step.raises)
            EXPECT_GT(version(), before) << step.what;
        else
            EXPECT_EQ(version(), before) << step.what;
    }
    a.connectLinks();
    f.connectLinks();
}

TEST_F(GraphVersion, StateVersionFollowsUpdatesAndResetsOnly)
{
    const CString names[2] = {CString("plugin.a"), CString("plugin.s")};
    CTestNode a;
    CTestSink s;
    a.setup(&names[0], nullptr, &g.context, 0, 0, g.pool());
    s.setup(&names[1], nullptr, &g.context, 0, 0, g.pool());
    g.attach(&a);
    a.addOutputLink(&s, 0, 0);
    g.feed(16);
    a.process();
    s.process();
    const uint32_t afterUpdate = a.stateVersion();
    EXPECT_EQ(a.updates, 1);
    EXPECT_GT(afterUpdate, 0u);
    for (uint32_t n : {16u, 1u, 300u})
    {
        g.feed(n);
        a.process();
        s.process();
    }
    EXPECT_EQ(a.stateVersion(), afterUpdate);
    a.reset();
    EXPECT_GT(a.stateVersion(), afterUpdate);
    a.connectLinks();
}

// A container with a bypassable child: blocks of any length leave both versions; bringing the child back
// rebuilds the sequence (graph version) in the container's update (its state version); a new input layout
// reconfigures.
TEST_F(GraphVersion, SteadyBlocksLeaveItAndRebuildsRaiseIt)
{
    ContainerRun run(data.def("chain"), g);
    run.block(64);
    run.block(64);
    uint32_t v = version();
    const uint32_t state = run.main->stateVersion();
    for (uint32_t n : {1u, 64u, 37u, 512u})
        run.block(n);
    EXPECT_EQ(version(), v);
    EXPECT_EQ(run.main->stateVersion(), state);

    CAudioParam* enable = g.collector.findParam(CString("plugin.main.b-enable"));
    ASSERT_NE(enable, nullptr);
    setAudioParamValue(enable, 0, 0, 1.0);
    run.block(64);
    EXPECT_TRUE(run.runs("B"));
    EXPECT_GT(version(), v);
    EXPECT_GT(run.main->stateVersion(), state);
    v = version();
    run.block(64);
    EXPECT_EQ(version(), v);

    g.layout(7);
    EXPECT_GT(version(), v);
    v = version();
    run.block(64);
    EXPECT_GT(version(), v); // the reconfiguration down the chain
    v = version();
    run.block(64);
    EXPECT_EQ(version(), v);
    EXPECT_EQ(run.sink.latencySeen, 7);
}

} // namespace
