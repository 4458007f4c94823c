// Terminals, stacks and multiband splits on a marked audio thread: after warm-up, steady blocks and a
// thousand smooth changes (fades, changes during fades) allocate nothing, lock nothing, write nothing and
// create no module. Rebuilds may allocate: their time is printed.
#include "CAudioProcessMB.h"
#include "CAudioProcessStack.h"
#include "RealtimeCounter.h"
#include "TerminalSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>

namespace
{

using namespace zek::test;

struct Graph
{
    Graph(TerminalData& data, const char* def, int channels)
    {
        g.channels = channels;
        g.rate = 48000.0;
        run = std::make_unique<TerminalRun>(data.def(def), g);
        for (CTestSink& s : run->sinks)
            s.record = false;
    }
    GraphDriver g;
    std::unique_ptr<TerminalRun> run;
};

TEST(TerminalRealtime, SteadyBlocksAndSmoothChangesAllocateNothing)
{
    ASSERT_TRUE(zek::test::realtimeCounterActive());
    TerminalData data;
    Graph perChannel(data, "gain", 2);
    Graph whole(data, "sum", 3);
    Graph stack(data, "stack", 2);
    Graph split(data, "mb", 2);
    setAudioParamValue(stack.run->param("depth"), 0, 0, 3.0);
    setAudioParamValue(split.run->param("band-count"), 0, 0, 3.0);
    setAudioParamValue(split.run->param("freqs"), 0, 0, 100.0);
    setAudioParamValue(split.run->param("freqs"), 0, 1, 1000.0);
    Graph* graphs[] = {&perChannel, &whole, &stack, &split};
    CAudioParam* gain = perChannel.run->param("gain");
    CAudioParam* sumGain = whole.run->param("gain");
    const uint32_t sizes[] = {32, 64, 100, 512, 1, 257};

    zek::test::RealtimeCounts steady, smooth, warmUp;
    int32_t createdBefore = 0;
    int fadingBlocks = 0;
    {
        zek::test::AudioThreadScope scope;
        int k = 0;
        auto blocks = [&](int count, bool change)
        {
            for (int b = 0; b < count; ++b, ++k)
            {
                // A change every third block: some land in a running fade and wait for its end.
                if (change && k % 3 == 0)
                {
                    setAudioParamValue(gain, 0, 0, 1.0 + double(k % 5));
                    setAudioParamValue(sumGain, 0, 0, 1.0 + double(k % 4));
                }
                for (Graph* gr : graphs)
                    gr->run->block(sizes[k % 6]);
                fadingBlocks += perChannel.run->t()->fadingCount() > 0;
            }
        };
        zek::test::resetRealtimeCounts();
        blocks(200, false);
        blocks(200, true); // every position has had its spare
        warmUp = zek::test::realtimeCounts();
        zek::test::resetRealtimeCounts();
        blocks(2000, false);
        steady = zek::test::realtimeCounts();
        createdBefore = perChannel.run->t()->modulesCreated() + whole.run->t()->modulesCreated();
        zek::test::resetRealtimeCounts();
        blocks(3000, true); // 1000 changes
        smooth = zek::test::realtimeCounts();
    }
    EXPECT_GT(warmUp.poolCalls, 0u);
    EXPECT_GT(fadingBlocks, 1000); // the changes did fade (and often arrived during a fade)
    for (const auto& counts : {steady, smooth})
    {
        EXPECT_EQ(counts.allocs, 0u);
        EXPECT_EQ(counts.frees, 0u);
        EXPECT_EQ(counts.mutexLocks, 0u);
        EXPECT_EQ(counts.writes, 0u);
        EXPECT_EQ(counts.poolCalls, 0u);
    }
    EXPECT_EQ(perChannel.run->t()->modulesCreated() + whole.run->t()->modulesCreated(), createdBefore);
    EXPECT_EQ(dynamic_cast<CAudioProcessStack*>(stack.run->main)->levelCount(0), 3);
    EXPECT_EQ(dynamic_cast<CAudioProcessMB*>(split.run->main)->bandCount(), 3);

    // Rebuilds: a channel added, the depth and the band count changed.
    auto timed = [](const char* what, auto&& step)
    {
        const auto t0 = std::chrono::steady_clock::now();
        step();
        const double us =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
        std::printf("rebuild %-28s %9.1f us\n", what, us);
    };
    timed("channel added (terminal)",
          [&]
          {
              perChannel.g.channels = 3;
              perChannel.g.layout();
              perChannel.run->block(64);
          });
    timed("stack depth 3 -> 5",
          [&]
          {
              setAudioParamValue(stack.run->param("depth"), 0, 0, 5.0);
              stack.run->block(64);
          });
    timed("bands 3 -> 2",
          [&]
          {
              setAudioParamValue(split.run->param("band-count"), 0, 0, 2.0);
              split.run->block(64);
          });
    EXPECT_EQ(perChannel.run->t()->holderCount(), 3);
}

} // namespace
