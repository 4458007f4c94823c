// The flat schedule against the plain walk, graph by graph: a forwarding container (and one inside it),
// routing processes with pass plans (a buffer passed to two readers, an input passed to nobody, one input
// passed twice), nodes and containers with a change pending (a routing switch, a bypass state, a new input
// layout), and a graph that outgrows what its schedule reserved. Each case runs the same blocks and changes
// through a scheduled and a plain main container; after every block the slots, reference counts, block
// lengths, free buffers and samples must be the same, and the scheduled run must have run aliases in its
// steady blocks (consecutive ones as one program).
#include "ScheduleSupport.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace
{

using namespace zek::test;

// Before block `before`: a parameter change (param set) or a new input layout (channels > 0).
struct Change
{
    int before;
    const char* param;
    double value;
    int channels;
};

struct Case
{
    const char* name;
    const char* graph;
    std::vector<uint32_t> blocks;
    std::vector<Change> changes;
    // The aliases the schedule holds after the last block.
    int32_t aliasesAtEnd;
    // Whether a steady block ran with a walk larger than the schedule's storage.
    bool outgrows = false;
    // The runs of consecutive aliases laid out as one program after the last block.
    int32_t chainsAtEnd = 0;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

const std::vector<uint32_t> kBlocks = {64, 64, 1, 37, 512, 64, 64, 200, 64, 64, 3, 64, 64, 64};

const Case kCases[] = {
    // The main container and "inner" forward their inputs; nothing else changes.
    {"forwarding containers", "forward", kBlocks, {}, 2},
    // "inner" has a change pending (a bypass state) and runs its whole chain itself; its chain then grows.
    {"a pending container", "forward", kBlocks, {{3, "i2-enable", 1.0, 0}, {8, "i2-enable", 0.0, 0}}, 2},
    // A new input layout: every node has an input change pending, the root a mono input for a while.
    {"a new input layout", "forward", kBlocks, {{4, nullptr, 0.0, 1}, {9, nullptr, 0.0, 2}}, 2},
    // Passes to two readers each; F then passes one input and drops the other (a release to nobody), D passes
    // its single input twice.
    // The passes follow each other: they run as one program while none is pending.
    {"routing with pass plans",
     "routing",
     kBlocks,
     {{4, "F.force", 1.0, 0}, {9, "F.force", 0.0, 0}},
     3,
     false,
     1},
    // D's switch is pending for a block (its own processing), then its new plan holds (a stale schedule).
    {"a pending routing switch",
     "routing",
     kBlocks,
     {{3, "D.swap", 1.0, 0}, {5, "F.force", 1.0, 0}, {6, "D.swap", 0.0, 0}, {10, "F.force", 0.0, 0}},
     3,
     false,
     1},
    // The stack's feeds follow the main container's forward as one program; a mono input for a while.
    {"a stack fed from the input",
     "stacked",
     kBlocks,
     {{4, nullptr, 0.0, 1}, {9, nullptr, 0.0, 2}},
     2,
     false,
     1},
    // Sixty more nodes than the first shape: the plain walk runs while they are in, the schedule again after.
    {"a graph that outgrows its reservation",
     "grow",
     kBlocks,
     {{3, "grow", 1.0, 0}, {9, "grow", 0.0, 0}},
     1,
     true},
};

class Schedule : public ::testing::TestWithParam<Case>
{
protected:
    void TearDown() override { audioConsoleQueue().drain(); }

    EngineData data;
};

TEST_P(Schedule, LeavesWhatThePlainWalkLeaves)
{
    const Case& c = GetParam();
    ScheduledAndPlain runs(data.def(c.graph));
    ASSERT_NE(runs.scheduled.main, nullptr);
    ASSERT_NE(runs.plain.main, nullptr);
    int steadyBlocksNotLaidOut = 0;
    for (int b = 0; b < int(c.blocks.size()); ++b)
    {
        for (const Change& change : c.changes)
        {
            if (change.before != b)
                continue;
            if (change.param)
                runs.set(change.param, change.value);
            else
                runs.layout(change.channels);
        }
        const uint32_t graphVersion = runs.gs.context.graphVersion;
        std::string scheduled, plain;
        runs.block(c.blocks[size_t(b)], scheduled, plain);
        ASSERT_EQ(scheduled, plain) << c.name << ", block " << b;
        const CAudioSchedule* schedule = runs.schedule();
        ASSERT_NE(schedule, nullptr) << "block " << b;
        // A steady block runs the schedule laid out for its graph, unless the walk is larger than the
        // storage.
        if (runs.gs.context.graphVersion == graphVersion)
            steadyBlocksNotLaidOut += schedule->stepCount() != runs.walkSize();
    }
    const CAudioSchedule* schedule = runs.schedule();
    EXPECT_EQ(schedule->stepCount(), runs.walkSize());
    EXPECT_EQ(schedule->aliasCount(), c.aliasesAtEnd);
    EXPECT_EQ(schedule->chainCount(), c.chainsAtEnd);
    EXPECT_EQ(schedule->chainRuns() > 0, c.chainsAtEnd > 0);
    EXPECT_EQ(steadyBlocksNotLaidOut > 0, c.outgrows);
}

INSTANTIATE_TEST_SUITE_P(Graphs, Schedule, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info)
                         {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') ? *p : '_';
                             return name;
                         });

} // namespace
