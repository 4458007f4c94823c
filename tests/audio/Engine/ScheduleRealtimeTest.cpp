// The flat schedule on a marked audio thread: after warm-up, blocks that run aliases, rebuild the schedule
// (a routing switch, a bypass state) or fall back to the plain walk (a graph grown past the schedule's
// storage) allocate nothing, lock nothing and write nothing. A switch that only changes a pass plan makes no
// call of the pooled allocator either; a bypass state relinks the container, whose new environments come from
// the pools (as the product's path switches do), never from the system.
#include "RealtimeCounter.h"
#include "ScheduleSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

using namespace zek::test;

struct Toggle
{
    const char* name;
    const char* graph;
    const char* param;
    bool relinks;
};

class ScheduleRealtime : public ::testing::TestWithParam<Toggle>
{
protected:
    void TearDown() override { audioConsoleQueue().drain(); }

    EngineData data;
};

TEST_P(ScheduleRealtime, BlocksAllocateNothingAfterWarmUp)
{
    ASSERT_TRUE(realtimeCounterActive());
    ScheduledAndPlain runs(data.def(GetParam().graph));
    ASSERT_NE(runs.scheduled.main, nullptr);
    runs.scheduled.sink.record = false;
    const ScheduledAndPlain::Param param = runs.param(GetParam().param);
    const uint32_t sizes[] = {64, 1, 512, 37};
    // Every 20 blocks the switch flips; both of its values are seen in the warm-up.
    const CountedCalls calls =
        countAfterWarmUp(100, 2000,
                         [&](int k)
                         {
                             if (k % 20 == 0)
                                 ScheduledAndPlain::set(param, (k / 20) % 2 ? 1.0 : 0.0);
                             runs.scheduledBlock(sizes[k % 4]);
                             return true;
                         });
    EXPECT_EQ(calls.counts.allocs, 0u);
    EXPECT_EQ(calls.counts.frees, 0u);
    EXPECT_EQ(calls.counts.mutexLocks, 0u);
    EXPECT_EQ(calls.counts.writes, 0u);
    if (!GetParam().relinks)
    {
        EXPECT_EQ(calls.counts.poolCalls, 0u);
    }
    ASSERT_NE(runs.schedule(), nullptr);
    EXPECT_GT(runs.schedule()->aliasCount(), 0);
}

// The first swap of a destination's sources (both of M's links replaced in one block, never seen before)
// finds room for the new links beside the old ones in M's link records, made when the graph was built: it
// makes no more pool calls than the same swap later (the links' channel records only), and no system call.
TEST(ScheduleRealtimeLinks, AFirstSwapOfEverySourceGrowsNoLinkRecords)
{
    ASSERT_TRUE(realtimeCounterActive());
    EngineData data;
    ScheduledAndPlain runs(data.def("swapped"));
    ASSERT_NE(runs.scheduled.main, nullptr);
    runs.scheduled.sink.record = false;
    const ScheduledAndPlain::Param swap = runs.param("swap");
    ScheduledAndPlain::set(swap, 1.0);
    AudioThreadScope audioThread;
    for (int k = 0; k < 20; ++k)
        runs.scheduledBlock(64);
    const auto swapTo = [&](double value)
    {
        resetRealtimeCounts();
        ScheduledAndPlain::set(swap, value);
        for (int k = 0; k < 10; ++k)
            runs.scheduledBlock(64);
        return realtimeCounts();
    };
    const RealtimeCounts first = swapTo(0.0);
    (void)swapTo(1.0);
    const RealtimeCounts later = swapTo(0.0);
    EXPECT_EQ(first.allocs, 0u);
    EXPECT_EQ(first.frees, 0u);
    EXPECT_EQ(first.poolRefills, 0u);
    EXPECT_GT(later.poolCalls, 0u);
    EXPECT_EQ(first.poolCalls, later.poolCalls);
    audioConsoleQueue().drain();
}

INSTANTIATE_TEST_SUITE_P(Graphs, ScheduleRealtime,
                         ::testing::Values(Toggle{"BypassState", "forward", "i2-enable", true},
                                           Toggle{"RoutingSwap", "routing", "D.swap", false},
                                           Toggle{"ForcedMono", "routing", "F.force", false},
                                           Toggle{"Outgrown", "grow", "grow", true}),
                         [](const ::testing::TestParamInfo<Toggle>& info)
                         { return std::string(info.param.name); });

} // namespace
