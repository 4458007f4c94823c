// Terminals, stacks and multiband splits on a marked audio thread: after warm-up, steady blocks and a
// thousand smooth changes (fades, changes during fades) allocate nothing, lock nothing, write nothing and
// create no module. Rebuilds may allocate: their time is printed.
#include "CAudioProcessMB.h"
#include "CAudioProcessStack.h"
#include "CMemPool.h"
#include "RealtimeCounter.h"
#include "TerminalSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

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

// A stack of depth 3 whose depth and input channel groups go back and forth: once every configuration has
// been seen, a change only re-links the instances made for it, and the signal still runs through the chain.
TEST(TerminalRealtime, StackDepthAndGroupChangesReuseTheirInstances)
{
    ASSERT_TRUE(zek::test::realtimeCounterActive());
    TerminalData data;
    Graph stack(data, "stack", 2);
    CAudioParam* depth = stack.run->param("depth");
    CAudioParam* gain = stack.run->param("gain");
    for (int32_t group = 0; group < 2; ++group)
    {
        setAudioParamValue(depth, group, 0, 3.0);
        for (int32_t e = 0; e < 3; ++e)
            setAudioParamValue(gain, group, e, 2.0);
    }
    auto* s = dynamic_cast<CAudioProcessStack*>(stack.run->main);
    // The test's own lists are made here: only the graph's side is counted.
    const std::vector<int> ids = {0, 1};
    const std::vector<int> oneGroup = {0, 0};
    const std::vector<int> twoGroups = {0, 1};
    // Step k of a cycle of 12: stereo in group 0 or one channel in each of groups 0 and 1; depths 3, 1, 0, 2.
    auto step = [&](int k)
    {
        const double depths[] = {3.0, 1.0, 3.0, 0.0, 2.0, 3.0};
        setAudioParamValue(depth, 0, 0, depths[k % 6]);
        setAudioParamValue(depth, 1, 0, depths[(k + 2) % 6]);
        layoutIds(stack.g, ids, k % 4 < 2 ? oneGroup : twoGroups);
        feedIds(stack.g, ids, 64);
        stack.run->main->process();
        for (CTestSink& sink : stack.run->sinks)
            sink.process();
    };
    zek::test::RealtimeCounts counts;
    {
        zek::test::AudioThreadScope scope;
        for (int k = 0; k < 24; ++k)
            step(k);
        zek::test::resetRealtimeCounts();
        for (int k = 0; k < 1200; ++k)
            step(k);
        counts = zek::test::realtimeCounts();
    }
    EXPECT_EQ(counts.allocs, 0u);
    EXPECT_EQ(counts.frees, 0u);
    EXPECT_EQ(counts.mutexLocks, 0u);
    EXPECT_EQ(counts.writes, 0u);

    // Back to stereo in group 0 at depth 3: three levels of one column, the last one delivering.
    setAudioParamValue(depth, 0, 0, 3.0);
    stack.g.layout();
    for (CTestSink& sink : stack.run->sinks)
        sink.record = true;
    stack.run->run(256, 64);
    ASSERT_EQ(s->groupCount(), 1);
    ASSERT_EQ(s->levelCount(0), 3);
    EXPECT_EQ(s->delegateCount(), 1);
    EXPECT_EQ(s->delegateAt(0), s->instanceAt(0, 2, 0));
    const std::vector<double>& y = stack.run->out(0);
    ASSERT_GE(y.size(), 256u);
    // Fully settled after one block of the new layout.
    for (size_t t = 64; t < y.size(); ++t)
        ASSERT_EQ(y[t], GraphDriver::x(0, stack.g.time - int64_t(y.size()) + int64_t(t)) * 8.0) << t;
}

// A per-channel terminal of two channels, run on a marked audio thread.
class TerminalRealtimePerChannel : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(zek::test::realtimeCounterActive()); }

    TerminalData data;
    Graph perChannel{data, "gain", 2};
    CAudioProcessTerminalBase* t = perChannel.run->t();
    zek::test::AudioThreadScope scope;
};

// The rebuild takes the memory of the modules fades may make before the next one (a module per holder less
// the spares): the first smooth change, which finds no spare, makes its fading modules there and sends the
// audio thread to no allocator for them; the next change takes the spares.
TEST_F(TerminalRealtimePerChannel, TheFirstFadeMakesItsModulesInMemoryTakenAtTheRebuild)
{
    for (int b = 0; b < 4; ++b)
        perChannel.run->block(64);
    ASSERT_EQ(t->holderCount(), 2);
    EXPECT_EQ(t->spareCount(), 0);
    EXPECT_EQ(t->moduleBlockCount(), 2);
    const int32_t created = t->modulesCreated();
    setAudioParamValue(perChannel.run->param("gain"), 0, 0, 2.0);
    zek::test::resetRealtimeCounts();
    perChannel.run->block(64);
    EXPECT_EQ(zek::test::realtimeCounts().allocs, 0u);
    EXPECT_EQ(t->fadingCount(), 2);
    EXPECT_EQ(t->modulesCreated(), created + 2);
    EXPECT_EQ(t->moduleBlockCount(), 0);
    for (int b = 0; b < 40 && t->fadingCount() > 0; ++b)
        perChannel.run->block(64);
    EXPECT_EQ(t->spareCount(), 2);
    setAudioParamValue(perChannel.run->param("gain"), 0, 0, 3.0);
    perChannel.run->block(64);
    EXPECT_EQ(t->modulesCreated(), created + 2);
}

// A channel that joins and leaves every two blocks (a host's sidechain): once it has come and gone, the
// per-channel rebuild takes its holder and module back from the terminal's spares and leaves its own there,
// so its blocks ask the framework's pools for nothing (where another thread may have left a class dry and
// the audio thread would refill it from the system).
TEST_F(TerminalRealtimePerChannel, AChannelThatComesAndGoesTakesItsHolderAndModuleFromTheSpares)
{
    CPoolRealtimeScope realtime;
    auto cycle = [&]()
    {
        for (int32_t channels : {3, 3, 2, 2})
        {
            if (perChannel.g.channels != channels)
            {
                perChannel.g.channels = channels;
                perChannel.g.layout();
            }
            perChannel.run->block(64);
        }
    };
    cycle();
    const int32_t created = t->modulesCreated();
    zek::test::resetRealtimeCounts();
    for (int k = 0; k < 100; ++k)
        cycle();
    const zek::test::RealtimeCounts counts = zek::test::realtimeCounts();
    EXPECT_EQ(counts.poolCalls, 0u);
    EXPECT_EQ(counts.poolRefills, 0u);
    EXPECT_EQ(counts.allocs, 0u);
    EXPECT_EQ(counts.frees, 0u);
    EXPECT_EQ(t->modulesCreated(), created);
    EXPECT_EQ(t->holderCount(), 2);
    EXPECT_EQ(t->spareHolderCount(), 1);
}

// The set-up sets aside, in the terminal, the modules a layout of the sized channels makes on the
// audio thread: after a main thread took every free block of the module's class and of the holder's from the
// framework's pools (an editor opening, a state loading), two channels joining for the first time and then a
// fade on all four make their modules and holders without a refill or an allocation on the audio thread.
// The input mirror's room for four, made by the set-up while two are mirrored, is taken by that layout.
TEST_F(TerminalRealtimePerChannel, ChannelsJoiningAfterTheMainThreadDrainedThePoolsTakeTheSetAsideModules)
{
    for (int b = 0; b < 4; ++b)
        perChannel.run->block(64);
    t->reserveForChannels(4);
    perChannel.g.channels = 4; // the driver's own records for four channels, made before the count
    perChannel.g.layout();
    perChannel.g.channels = 2;
    perChannel.g.layout();
    perChannel.run->block(64);
    ASSERT_EQ(t->holderCount(), 2);
    EXPECT_EQ(t->mirrorRoom(), 2); // read by the modules until the next layout
    const int32_t created = t->modulesCreated();

    std::vector<void*> taken;
    std::thread drain(
        [&]
        {
            for (const size_t size : {t->moduleSize(), sizeof(CAudioModuleHolder)})
            {
                CMemPool& pool = g_memPools[poolClassOf(size)];
                while (pool.hasFreeBlocks())
                    taken.push_back(poolAlloc(size));
            }
        });
    drain.join();

    zek::test::RealtimeCounts counts;
    {
        CPoolRealtimeScope realtime;
        zek::test::resetRealtimeCounts();
        perChannel.g.channels = 4;
        perChannel.g.layout();
        perChannel.run->block(64);
        EXPECT_EQ(t->holderCount(), 4);
        EXPECT_EQ(t->mirrorRoom(), 4);
        setAudioParamValue(perChannel.run->param("gain"), 0, 0, 2.0);
        perChannel.run->block(64);
        EXPECT_EQ(t->fadingCount(), 4);
        counts = zek::test::realtimeCounts();
    }
    EXPECT_EQ(counts.poolRefills, 0u);
    EXPECT_EQ(counts.allocs, 0u);
    EXPECT_EQ(counts.lockWaits, 0u);
    EXPECT_EQ(t->modulesCreated(), created + 2 + 4);
    for (void* block : taken)
        poolFree(block);
}
} // namespace
