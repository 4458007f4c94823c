// Process stacks: groups, columns and levels built from the definition, rebuilt when the depth or the
// channels change, and the signal through the chains checked against the product of each level's gain.
#include "CAudioProcessStack.h"
#include "TerminalSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

using namespace zek::test;

// Deriving from both Test and WithParamInterface lets one fixture serve TEST_P and TEST_F. The
// TEST_P cases read their block size with GetParam(); the TEST_F cases have no parameter, so they
// must not call it and fix their own block sizes.
class Stack : public ::testing::Test, public ::testing::WithParamInterface<uint32_t>
{
protected:
    void TearDown() override { audioConsoleQueue().drain(); }
    // The cast gives null when the main process is not a stack. The tests use the result
    // unchecked, so the definition they name must have a stack as its main process.
    CAudioProcessStack* stack(TerminalRun& run) { return dynamic_cast<CAudioProcessStack*>(run.main); }
    // Per-level gains of group g: level L multiplies by gains[L].
    static void setGains(CAudioParam* p, int32_t group, const std::vector<double>& gains)
    {
        // The parameter's first index is the group and its second the level. Levels past the end
        // of the list keep the value they had, which lets a test change the depth later without
        // setting gains again.
        for (size_t e = 0; e < gains.size(); ++e)
            setAudioParamValue(p, group, int32_t(e), gains[e]);
    }
    // y = x scaled by each level's gain in turn, as the chain computes it.
    static void expectScaled(const std::vector<double>& y, int id, const std::vector<double>& gains,
                             int64_t from, int64_t to)
    {
        // An ASSERT in this helper returns from the helper only: the test that called it is marked
        // failed but goes on with its next line.
        ASSERT_GE(int64_t(y.size()), to);
        for (int64_t t = from; t < to; ++t)
        {
            // The product is built in level order because the comparison below is for exact
            // equality, and floating-point rounding can depend on the order of the factors. An
            // empty gain list leaves x itself, which is how the tests check that the input passes
            // through unchanged.
            double expected = GraphDriver::x(id, t);
            for (double k : gains)
                expected *= k;
            ASSERT_EQ(y[size_t(t)], expected) << "id " << id << " t " << t;
        }
    }
    TerminalData data;
    // The driver belongs to the fixture, so it outlives the TerminalRun that each test makes on
    // its own stack and that refers to it.
    GraphDriver g;
};

TEST_P(Stack, OneColumnPerGroupRunsTheLevelsInSeries)
{
    const uint32_t n = GetParam();
    TerminalRun run(data.def("stack"), g);
    // Depth and gains are set before the first block, so the signal can be checked from sample 0
    // on.
    setAudioParamValue(run.param("depth"), 0, 0, 3.0);
    setGains(run.param("gain"), 0, {2.0, 3.0, 5.0});
    // 1030 is a multiple of neither 64 nor 512, so the checks below take their end from g.time
    // instead of this number.
    run.run(1030, n);
    CAudioProcessStack* s = stack(run);
    ASSERT_EQ(s->groupCount(), 1);
    ASSERT_EQ(s->levelCount(0), 3);
    EXPECT_EQ(s->groupAt(0)->columnCount, 1u);
    EXPECT_EQ(s->sequenceCount(), 3);
    for (int level = 0; level < 3; ++level)
    {
        ASSERT_NE(s->instanceAt(0, level, 0), nullptr);
        // The instance's element is its level, the same index under which setGains stored that
        // level's gain.
        EXPECT_EQ(s->instanceAt(0, level, 0)->element(), level);
    }
    EXPECT_EQ(s->instanceAt(0, 0, 0)->findPort(0)->channelCount, 2u);
    EXPECT_EQ(s->delegateCount(), 1);
    // The group's output is delivered by the last level of its column, here level 2.
    EXPECT_EQ(s->delegateAt(0), s->instanceAt(0, 2, 0));
    expectScaled(run.out(0), 0, {2.0, 3.0, 5.0}, 0, g.time);
    expectScaled(run.out(1), 1, {2.0, 3.0, 5.0}, 0, g.time);
}

TEST_P(Stack, ChannelStackGivesEachChannelItsColumn)
{
    const uint32_t n = GetParam();
    TerminalRun run(data.def("channelStack"), g);
    setAudioParamValue(run.param("depth"), 0, 0, 3.0);
    setGains(run.param("gain"), 0, {2.0, 3.0, 5.0});
    run.run(700, n);
    CAudioProcessStack* s = stack(run);
    ASSERT_EQ(s->levelCount(0), 3);
    EXPECT_EQ(s->groupAt(0)->columnCount, 2u);
    // One sequence per column and level: 2 columns x 3 levels = 6.
    EXPECT_EQ(s->sequenceCount(), 6);
    for (int column = 0; column < 2; ++column)
    {
        CAudioProcessPort* p = s->instanceAt(0, 0, column)->findPort(0);
        ASSERT_EQ(p->channelCount, 1u);
        EXPECT_EQ(p->channels[0].channel, uint32_t(column));
    }
    expectScaled(run.out(0), 0, {2.0, 3.0, 5.0}, 0, g.time);
    expectScaled(run.out(1), 1, {2.0, 3.0, 5.0}, 0, g.time);
}

TEST_P(Stack, EachGroupHasItsOwnDepth)
{
    const uint32_t n = GetParam();
    TerminalRun run(data.def("stack"), g);
    layoutIds(g, {0, 1}, {0, 1});
    CAudioParam* depth = run.param("depth");
    setAudioParamValue(depth, 0, 0, 2.0);
    setAudioParamValue(depth, 1, 0, 4.0);
    setGains(run.param("gain"), 0, {2.0, 2.0, 2.0, 2.0});
    setGains(run.param("gain"), 1, {2.0, 2.0, 2.0, 2.0});
    // The loop stops at the first block end at or past 600: 600 samples for n = 1, 640 for n = 64,
    // 1024 for n = 512.
    for (int64_t done = 0; done < 600; done += n)
    {
        feedIds(g, {0, 1}, n);
        run.main->process();
        run.sinks[0].process();
    }
    CAudioProcessStack* s = stack(run);
    ASSERT_EQ(s->groupCount(), 2);
    EXPECT_EQ(s->levelCount(0), 2);
    EXPECT_EQ(s->levelCount(1), 4);
    // The groups' levels add up: 2 in group 0 and 4 in group 1.
    EXPECT_EQ(s->sequenceCount(), 6);
    expectScaled(run.out(0), 0, {2.0, 2.0}, 0, g.time);
    expectScaled(run.out(1), 1, {2.0, 2.0, 2.0, 2.0}, 0, g.time);
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, Stack, ::testing::Values(1u, 64u, 512u));

TEST_F(Stack, LoweringTheDepthLeavesTheFirstLevelAsDelegates)
{
    TerminalRun run(data.def("stack"), g);
    CAudioParam* depth = run.param("depth");
    setAudioParamValue(depth, 0, 0, 3.0);
    setGains(run.param("gain"), 0, {2.0, 3.0, 5.0});
    run.run(128, 64);
    CAudioProcessStack* s = stack(run);
    CAudioProcessBase* first = s->instanceAt(0, 0, 0);
    // The version is taken once the stack is built. It must hold through the next two blocks, as
    // nothing changes in them, and rise only when the depth does.
    const uint32_t steady = g.context.graphVersion;
    run.run(128, 64);
    EXPECT_EQ(g.context.graphVersion, steady);
    setAudioParamValue(depth, 0, 0, 1.0);
    run.run(128, 64);
    EXPECT_GT(g.context.graphVersion, steady); // columns and feeds were rebuilt
    ASSERT_EQ(s->levelCount(0), 1);
    EXPECT_EQ(s->instanceAt(0, 0, 0), first);
    EXPECT_EQ(s->delegateCount(), 1);
    EXPECT_EQ(s->delegateAt(0), first);
    // The depth changed at sample 256 (two runs of 128). The output switches on exactly that
    // sample, from x * 30 to x * 2, with no transition between.
    expectScaled(run.out(0), 0, {2.0, 3.0, 5.0}, 0, 256);
    expectScaled(run.out(0), 0, {2.0}, 256, 384);
    // Negative depths count as 0: the group has no instance and the input passes straight through.
    setAudioParamValue(depth, 0, 0, -4.0);
    run.run(64, 64);
    EXPECT_EQ(s->levelCount(0), 0);
    EXPECT_EQ(s->delegateCount(), 0);
    expectScaled(run.out(1), 1, {}, 384, 448);
    setAudioParamValue(depth, 0, 0, 2.0);
    run.run(64, 64);
    // The gains were set only once, at the start; levels 0 and 1 still find 2 and 3 there after
    // the depth went through 0.
    expectScaled(run.out(1), 1, {2.0, 3.0}, 448, 512);
}

TEST_F(Stack, WithoutDepthParameterEachGroupGetsOneInstance)
{
    TerminalRun run(data.def("nodeStack"), g);
    run.run(64, 64);
    CAudioProcessStack* s = stack(run);
    ASSERT_EQ(s->groupCount(), 1);
    EXPECT_EQ(s->levelCount(0), 1);
    expectScaled(run.out(0), 0, {}, 0, 64);
}

// A group that comes back gets its instance back reset, as a newly made one would start (a delay or filter
// in it plays out nothing it held when the group went); the group that stayed is left alone.
TEST_F(Stack, ReturningGroupIsReset)
{
    TerminalRun run(data.def("nodeStack"), g);
    CAudioProcessStack* s = stack(run);
    const std::vector<int> ids = {0, 1};
    auto blockWith = [&](const std::vector<int>& groups)
    {
        // The layout comes before the feed, so the block's samples arrive under the groups they
        // are meant for.
        layoutIds(g, ids, groups);
        feedIds(g, ids, 64);
        run.main->process();
        run.sinks[0].process();
    };
    auto resets = [&](int group) { return dynamic_cast<CTestNode*>(s->instanceAt(group, 0, 0))->resets; };
    blockWith({0, 1});
    ASSERT_EQ(s->groupCount(), 2);
    EXPECT_EQ(resets(0), 0);
    EXPECT_EQ(resets(1), 0); // made, not returning
    // Both channels in group 0 leave group 1 without a channel, so it goes away; the next call
    // brings it back.
    blockWith({0, 0});
    blockWith({0, 1});
    EXPECT_EQ(resets(1), 1);
    EXPECT_EQ(resets(0), 0);
    // A further block with the same groups must not reset again: only the return itself counts.
    blockWith({0, 1});
    EXPECT_EQ(resets(1), 1);
}

TEST_F(Stack, SecondInputPortFeedsTheFirstLevel)
{
    TerminalRun run(data.def("nodeStack"), g);
    // A side input on port 1 with channel 0 of group 0.
    CAudioChannelEnv* side = run.main->createInputEnv(1, 0);
    CAudioLayoutEntry entry = {};
    side->setLayout(&entry, 1, g.rate);
    for (int b = 0; b < 3; ++b)
    {
        double* buf = g.pool()->allocate(64 * int32_t(sizeof(double)));
        // Each side sample carries its absolute time, so a shifted or stale block would show. At t
        // = 64 the expected output is x(0, 64) + 1064.
        for (int i = 0; i < 64; ++i)
            buf[i] = 1000.0 + double(g.time + i);
        side->publish(0, buf);
        side->blockLength = 64;
        run.block(64);
    }
    CAudioProcessStack* s = stack(run);
    CAudioProcessPort* p1 = s->instanceAt(0, 0, 0)->findPort(1);
    ASSERT_NE(p1, nullptr);
    EXPECT_EQ(p1->channelCount, 1u);
    for (int64_t t = 64; t < g.time; ++t)
        ASSERT_EQ(run.out(0)[size_t(t)], GraphDriver::x(0, t) + (1000.0 + double(t))) << t;
    // Channel 1 has no partner on port 1.
    expectScaled(run.out(1), 1, {}, 0, g.time);
}

TEST_F(Stack, InstanceThatFailsIsLeftOutAndTheInputPassesThrough)
{
    TerminalRun run(data.def("failingStack"), g);
    run.run(128, 64);
    CAudioProcessStack* s = stack(run);
    // The level still counts although its instance is missing; only the instance, the delegates
    // and the sequences show the failure.
    ASSERT_EQ(s->levelCount(0), 1);
    EXPECT_EQ(s->instanceAt(0, 0, 0), nullptr);
    EXPECT_EQ(s->delegateCount(), 0);
    EXPECT_EQ(s->sequenceCount(), 0);
    expectScaled(run.out(0), 0, {}, 0, 128);
}

// Levels and groups that go away are parked and come back as the same instances, linked again: the signal
// runs through the whole chain once more.
TEST_F(Stack, ReturningLevelsAndGroupsReuseTheirInstances)
{
    TerminalRun run(data.def("stack"), g);
    CAudioParam* depth = run.param("depth");
    setAudioParamValue(depth, 0, 0, 3.0);
    // Group 1 does not exist yet; its depth and gains are set ahead and apply once a channel moves
    // there.
    setAudioParamValue(depth, 1, 0, 2.0);
    setGains(run.param("gain"), 0, {2.0, 3.0, 5.0});
    setGains(run.param("gain"), 1, {7.0, 11.0});
    run.run(64, 64);
    CAudioProcessStack* s = stack(run);
    CAudioProcessBase* made[3] = {};
    for (int level = 0; level < 3; ++level)
        made[level] = s->instanceAt(0, level, 0);

    // Depth 3 -> 1 -> 3.
    setAudioParamValue(depth, 0, 0, 1.0);
    run.run(64, 64);
    // The built count stays at 3 while the depth is 1: levels 1 and 2 are parked, not destroyed.
    EXPECT_EQ(s->builtLevelCount(0), 3);
    setAudioParamValue(depth, 0, 0, 3.0);
    run.run(128, 64);
    for (int level = 0; level < 3; ++level)
        EXPECT_EQ(s->instanceAt(0, level, 0), made[level]) << level;
    EXPECT_EQ(s->delegateAt(0), made[2]);
    expectScaled(run.out(0), 0, {2.0}, 64, 128);
    expectScaled(run.out(0), 0, {2.0, 3.0, 5.0}, 128, 256);

    // Channel 1 moves to group 1 and back: group 0 keeps its column, group 1's record is parked.
    const std::vector<int> ids = {0, 1};
    // The first pass creates group 1 and the second parks it, so both rounds below start from a
    // parked record.
    for (const std::vector<int>& groups : {std::vector<int>{0, 1}, std::vector<int>{0, 0}})
    {
        layoutIds(g, ids, groups);
        for (int b = 0; b < 2; ++b)
        {
            feedIds(g, ids, 64);
            run.main->process();
            run.sinks[0].process();
        }
    }
    CAudioProcessBase* group1 = nullptr;
    for (int round = 0; round < 2; ++round)
    {
        layoutIds(g, ids, {0, 1});
        feedIds(g, ids, 64);
        run.main->process();
        run.sinks[0].process();
        ASSERT_EQ(s->groupCount(), 2);
        // Round 0 stores the pointer; round 1 then shows that the same instance returned after
        // being parked in between.
        if (!group1)
            group1 = s->instanceAt(1, 0, 0);
        EXPECT_EQ(s->instanceAt(1, 0, 0), group1);
        // Only the block just run is checked, since channel 1 changes chains with every block
        // here: x * 77 in group 1, then x * 30 in group 0.
        const int64_t at = g.time - 64;
        expectScaled(run.out(1), 1, {7.0, 11.0}, at, g.time);
        layoutIds(g, ids, {0, 0});
        feedIds(g, ids, 64);
        run.main->process();
        run.sinks[0].process();
        ASSERT_EQ(s->groupCount(), 1);
        EXPECT_EQ(s->instanceAt(0, 0, 0), made[0]);
        EXPECT_EQ(s->delegateCount(), 1);
        expectScaled(run.out(1), 1, {2.0, 3.0, 5.0}, g.time - 64, g.time);
    }
}

} // namespace
