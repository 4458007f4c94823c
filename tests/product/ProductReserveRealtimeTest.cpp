// The polarity stage brought into the path on the audio thread for the first time (the phase path switched
// off, as a state load or the editor does it) after the main thread took every free block of the framework's
// pools, its module's and its holder's classes among them: its terminals' rebuild and their fades take the
// modules the set-up set aside in them, so the blocks make no refill and no allocation, and the stage
// is heard. And an editor's meters opened after such a drain: the meter records and the enable reports
// come from the reserves set aside for the audio thread, which the main thread cannot take.
#include "CAudioProcessContext.h"
#include "CAudioProcessTerminal.h"
#include "CAudioVizCollector.h"
#include "CMemPool.h"
#include "CModPhaseInv.h"
#include "CWriteSeqBuffer.h"
#include "ProductSolo.h"
#include "RealtimeCounter.h"
#include "RecordText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

namespace zek::test
{
namespace
{

// Every free block of every class of the framework's pools, taken on another thread (as a main thread's
// editor and state loads take them) and kept until the end.
struct DrainedPools
{
    DrainedPools()
    {
        std::thread drain(
            [this]
            {
                for (int k = 0; k < kPoolClassCount; ++k)
                {
                    CMemPool& pool = g_memPools[k];
                    while (pool.hasFreeBlocks())
                        taken.push_back(poolAlloc(kPoolClassStep * size_t(k + 1)));
                }
            });
        drain.join();
    }
    ~DrainedPools()
    {
        for (void* block : taken)
            poolFree(block);
    }
    std::vector<void*> taken;
};

TEST(ProductReserveRealtime, ThePolarityStageComingInAfterTheMainThreadDrainedThePoolsTakesItsSetAsideModules)
{
    ASSERT_TRUE(realtimeCounterActive());
    startProductApplication();
    ProductInstance instance;
    ASSERT_TRUE(instance.ready());
    CAudioParam* phasePath = instance.param("plugin.modMain.modLMN226.shift-enable");
    CAudioParam* invert = instance.param("plugin.modMain.modLMN226.phaseinv");
    ASSERT_NE(phasePath, nullptr);
    ASSERT_NE(invert, nullptr);
    const Channels input = soloInput();
    Channels out(2, std::vector<double>(kSoloFrames, 0.0));
    auto blocks = [&](int32_t from, int32_t to)
    {
        AudioThreadScope scope;
        CPoolRealtimeScope realtime; // as the host's process call marks its thread
        instance.render(input, out, from, to - from, kSoloBlock);
    };
    // The phase path is on by default: the polarity stage stays out of the path, its terminals empty.
    blocks(0, kSoloPhase);

    // Every free block of every class taken, as a main thread's editor and state loads take them (the
    // polarity module's and its holder's classes among them).
    std::vector<void*> taken;
    static_assert(sizeof(CModPhaseInvModule) <= kPoolMaxBlockSize &&
                  sizeof(CAudioModuleHolder) <= kPoolMaxBlockSize);
    for (int k = 0; k < kPoolClassCount; ++k)
    {
        CMemPool& pool = g_memPools[k];
        while (pool.hasFreeBlocks())
            taken.push_back(poolAlloc(kPoolClassStep * size_t(k + 1)));
    }
    resetRealtimeCounts();
    phasePath->setValue(0, nullptr, nullptr, 0.0);
    invert->setValue(0, nullptr, nullptr, 1.0); // the left channel's polarity inverted
    blocks(kSoloPhase, kSoloFrames);
    const RealtimeCounts counts = realtimeCounts();
    EXPECT_EQ(counts.poolRefills, 0u);
    EXPECT_EQ(counts.allocs, 0u);
    EXPECT_EQ(counts.lockWaits, 0u);
    for (void* block : taken)
        poolFree(block);

    // Settled, the left channel is its input inverted and delayed by the latency, the right one its input.
    const int32_t latency = instance.publishedLatency();
    ASSERT_GT(latency, 0);
    double left = 0.0;
    double right = 0.0;
    for (int32_t t = kSoloFrames - kSoloPhase + kSoloSettle; t < kSoloFrames; ++t)
    {
        left = std::max(left, std::abs(out[0][size_t(t)] + input[0][size_t(t - latency)]));
        right = std::max(right, std::abs(out[1][size_t(t)] - input[1][size_t(t - latency)]));
    }
    EXPECT_LE(left, 1e-9);
    EXPECT_LE(right, 1e-9);
}

// A path switch flipped off and on again after another thread took every shared free block: the links it
// brings back in take their channel records from the reserve set aside for the audio thread, and their
// sources' output-link arrays have the room the sizing made for them (the mono mix's switch grew one before).
TEST(ProductReserveRealtime, PathSwitchesFlippedAfterTheMainThreadDrainedThePoolsTakeTheSetAsideLinks)
{
    ASSERT_TRUE(realtimeCounterActive());
    startProductApplication();
    for (const char* name : {"plugin.modMain.modLMN226.shift-enable", "plugin.modMain.modLMN226.delay-enable",
                             "plugin.modMain.modLMN226.monomix"})
    {
        SCOPED_TRACE(name);
        ProductInstance instance;
        ASSERT_TRUE(instance.ready());
        CAudioParam* path = instance.param(name);
        ASSERT_NE(path, nullptr);
        const double value = mainValue(path);
        const Channels input = soloInput();
        Channels out(2, std::vector<double>(kSoloFrames, 0.0));
        instance.render(input, out, 0, 4 * kSoloBlock, kSoloBlock);
        DrainedPools drained;
        resetRealtimeCounts();
        for (int t = 0; t < 4; ++t)
        {
            path->setValue(0, nullptr, nullptr, t % 2 == 0 ? 1.0 - value : value);
            AudioThreadScope scope;
            CPoolRealtimeScope realtime;
            instance.render(input, out, (4 + 8 * t) * kSoloBlock, 8 * kSoloBlock, kSoloBlock);
        }
        const RealtimeCounts counts = realtimeCounts();
        EXPECT_EQ(counts.poolRefills, 0u);
        EXPECT_EQ(counts.allocs, 0u);
        EXPECT_EQ(counts.lockWaits, 0u);
    }
}

// Every switch of the product flipped together, several at a time and faster than their fades end, after
// another thread took every shared free block: the buffers, fades, compensation copies and delay rings of
// every combination come from what the set-up made in the instance's own pools, which make no block after it,
// from the first block on.
TEST(ProductReserveRealtime, EverySwitchCombinationRunsOnTheBlocksTheSetUpMade)
{
    ASSERT_TRUE(realtimeCounterActive());
    startProductApplication();
    ProductInstance instance;
    ASSERT_TRUE(instance.ready());
    std::vector<std::pair<CAudioParam*, double>> switches;
    for (const char* name : {"plugin.modMain.modLMN226.shift-enable", "plugin.modMain.modLMN226.delay-enable",
                             "plugin.modMain.modLMN226.phaseinv", "plugin.modMain.modLMN226.forcemono",
                             "plugin.modMain.modLMN226.monomix", "plugin.modMain.modLMN226.lrswap",
                             "plugin.modMain.bypass-enable"})
    {
        CAudioParam* p = instance.param(name);
        ASSERT_NE(p, nullptr) << name;
        switches.emplace_back(p, mainValue(p));
    }
    const CAudioProcessContext& context = instance.processContext();
    ASSERT_NE(context.pool0, nullptr);
    ASSERT_NE(context.ringPool, nullptr);
    auto made = [](const CAudioBufferPool* pool)
    {
        std::vector<int32_t> counts;
        for (int c = 0; c < CAudioBufferPool::kClassCount; ++c)
            counts.push_back(pool->madeBlocks(c));
        return counts;
    };
    const std::vector<int32_t> buffers = made(context.pool0);
    const std::vector<int32_t> rings = made(context.ringPool);
    const Channels input = soloInput();
    Channels out(2, std::vector<double>(kSoloFrames, 0.0));
    {
        AudioThreadScope scope;
        CPoolRealtimeScope realtime;
        instance.render(input, out, 0, 4 * kSoloBlock, kSoloBlock);
    }
    DrainedPools drained;
    resetRealtimeCounts();
    // Every combination once, in an order (t x 37 mod 2^n) that flips several switches in one block, each
    // block shorter than a fade.
    const int32_t combinations = 1 << switches.size();
    constexpr int32_t kStep = kSoloBlock / 2;
    ASSERT_LE(4 * kSoloBlock + combinations * kStep, kSoloFrames);
    for (int32_t t = 1; t <= combinations; ++t)
    {
        const int32_t code = (t * 37) & (combinations - 1);
        for (size_t i = 0; i < switches.size(); ++i)
        {
            const auto& [p, value] = switches[i];
            p->setValue(0, nullptr, nullptr, (code >> i) & 1 ? 1.0 - value : value);
        }
        AudioThreadScope scope;
        CPoolRealtimeScope realtime;
        instance.render(input, out, 4 * kSoloBlock + (t - 1) * kStep, kStep, kStep);
    }
    const RealtimeCounts counts = realtimeCounts();
    EXPECT_EQ(counts.poolRefills, 0u);
    EXPECT_EQ(counts.allocs, 0u);
    EXPECT_EQ(counts.lockWaits, 0u);
    EXPECT_EQ(made(context.pool0), buffers);
    EXPECT_EQ(made(context.ringPool), rings);
}

// Delay edits on a running instance after another thread took every shared free block: each channel's delay
// line holds, from the set-up on, the blocks of the longest delay the parameter allows, made in the
// instance's ring pool by the set-up, also by one whose idle pass runs as on a host's audio thread (no
// design there) after a rate change. A longer delay (either channel, to the range's ends, faster than the
// crossfades end) then takes no block on the audio thread, from the system, the shared pools or the
// instance's pools, from the first block on, and the line is heard at its new delay.
TEST(ProductReserveRealtime, DelayEditsAfterTheMainThreadDrainedThePoolsTakeTheLinesSetUpBlocks)
{
    ASSERT_TRUE(realtimeCounterActive());
    startProductApplication();
    struct Case
    {
        double rate;
        bool again;       // set up again at the rate after a first set-up at 48 kHz, on another thread
        bool designsHere; // that set-up's idle pass as the set-up's own (else as on a host's audio thread)
    };
    for (const Case& c : {Case{48000.0, false, true}, Case{192000.0, false, true}, Case{176400.0, true, true},
                          Case{192000.0, true, false}})
    {
        SCOPED_TRACE(testing::Message()
                     << c.rate << (c.again ? " again" : "") << (c.designsHere ? "" : " idle"));
        const double rate = c.rate;
        ProductInstance instance(c.again ? 48000.0 : rate);
        ASSERT_TRUE(instance.ready());
        if (c.again)
        {
            instance.stopProcessing();
            instance.setSampleRate(rate);
            std::thread(
                [&]
                {
                    instance.sizePools();
                    instance.startProcessing(c.designsHere);
                })
                .join();
        }
        CAudioParam* delay = instance.param("plugin.modMain.modLMN226.delay");
        CAudioParam* rotation = instance.param("plugin.modMain.modLMN226.shift-enable");
        ASSERT_NE(delay, nullptr);
        ASSERT_NE(rotation, nullptr);
        rotation->setValue(0, nullptr, nullptr, 0.0); // the plain path: the output is the input, delayed
        const CAudioProcessContext& context = instance.processContext();
        ASSERT_NE(context.ringPool, nullptr);
        auto made = [](const CAudioBufferPool* pool)
        {
            std::vector<int32_t> counts;
            for (int k = 0; k < CAudioBufferPool::kClassCount; ++k)
                counts.push_back(pool->madeBlocks(k));
            return counts;
        };
        const std::vector<int32_t> rings = made(context.ringPool);
        const Channels input = soloInput();
        Channels out(2, std::vector<double>(kSoloFrames, 0.0));
        instance.render(input, out, 0, 4 * kSoloBlock, kSoloBlock);
        DrainedPools drained;
        resetRealtimeCounts();
        // {group, seconds}: the right channel first, then both to the range's ends.
        const std::pair<int32_t, double> edits[] = {
            {1, 0.005}, {1, 0.020}, {0, 0.020}, {1, -0.020}, {0, 0.013}};
        int32_t at = 4 * kSoloBlock;
        for (const auto& [group, seconds] : edits)
        {
            delay->setValue(group, nullptr, nullptr, seconds);
            AudioThreadScope scope;
            CPoolRealtimeScope realtime;
            instance.render(input, out, at, 2 * kSoloBlock, kSoloBlock);
            at += 2 * kSoloBlock;
        }
        {
            AudioThreadScope scope;
            CPoolRealtimeScope realtime;
            instance.render(input, out, at, kSoloFrames - at, kSoloBlock);
        }
        const RealtimeCounts counts = realtimeCounts();
        EXPECT_EQ(counts.poolRefills, 0u);
        EXPECT_EQ(counts.allocs, 0u);
        EXPECT_EQ(counts.lockWaits, 0u);
        EXPECT_EQ(made(context.ringPool), rings);
        // Settled, the left channel is its input delayed by the latency and 13 ms more, the right one by the
        // latency less 20 ms (the stage's budget moves the line, not the reported latency).
        const int32_t latency = instance.publishedLatency();
        const int32_t left = latency + int32_t(std::lround(0.013 * rate));
        const int32_t right = latency - int32_t(std::lround(0.020 * rate));
        ASSERT_GT(right, 0);
        double worst = 0.0;
        for (int32_t t = kSoloFrames - kSoloPhase; t < kSoloFrames; ++t)
        {
            worst = std::max(worst, std::abs(out[0][size_t(t)] - input[0][size_t(t - left)]));
            worst = std::max(worst, std::abs(out[1][size_t(t)] - input[1][size_t(t - right)]));
        }
        EXPECT_LE(worst, 1e-9);
    }
}

// At 192 kHz the phase rotation's latency (8,771 samples) needs compensation lines longer than their rings'
// inline room. Set up again at 192 kHz with the rotation off, then the rotation switched on after another
// thread took every shared free block: the lines lengthen in the room the set-up made for the rate's longest
// latency, and the rotation's filter bank plans its stages without memory, so the blocks make no refill and
// no allocation, and the plug-in reports the rate's latency.
TEST(ProductReserveRealtime,
     TheRotationSwitchedOnAtAHighRateAfterTheMainThreadDrainedThePoolsFindsItsLinesRoom)
{
    ASSERT_TRUE(realtimeCounterActive());
    startProductApplication();
    ProductInstance instance;
    ASSERT_TRUE(instance.ready());
    CAudioParam* rotation = instance.param("plugin.modMain.modLMN226.shift-enable");
    ASSERT_NE(rotation, nullptr);
    rotation->setValue(0, nullptr, nullptr, 0.0);
    const Channels input = soloInput();
    Channels out(2, std::vector<double>(kSoloFrames, 0.0));
    instance.render(input, out, 0, kSoloBlock, kSoloBlock);
    // Set up again at 192 kHz with the rotation off, as a host changes its rate.
    instance.stopProcessing();
    instance.setSampleRate(192000.0);
    instance.sizePools();
    instance.startProcessing();
    instance.render(input, out, kSoloBlock, kSoloPhase - kSoloBlock, kSoloBlock);
    DrainedPools drained;
    resetRealtimeCounts();
    rotation->setValue(0, nullptr, nullptr, 1.0);
    {
        AudioThreadScope scope;
        CPoolRealtimeScope realtime;
        instance.render(input, out, kSoloPhase, kSoloFrames - kSoloPhase, kSoloBlock);
    }
    const RealtimeCounts counts = realtimeCounts();
    EXPECT_EQ(counts.poolRefills, 0u);
    EXPECT_EQ(counts.allocs, 0u);
    EXPECT_EQ(counts.lockWaits, 0u);
    EXPECT_GT(instance.publishedLatency(), 8192);
}

// A set-up made on another thread than the main one at 192 kHz (as a host's audio thread sets up), with a
// stage out of the path, then that stage brought in after another thread took every shared free block: the
// set-up made the lines' blocks of every position (the delay stage's spare modules hold their lines' blocks
// at the rate, the compensation ring pool holds every line that can delay), so the blocks make no refill and
// no allocation.
TEST(ProductReserveRealtime, AStageBroughtInAfterASetUpOffTheMainThreadAtAHigherRateTakesNothing)
{
    ASSERT_TRUE(realtimeCounterActive());
    startProductApplication();
    for (const char* stage :
         {"plugin.modMain.modLMN226.delay-enable", "plugin.modMain.modLMN226.shift-enable"})
    {
        SCOPED_TRACE(stage);
        ProductInstance instance;
        ASSERT_TRUE(instance.ready());
        CAudioParam* path = instance.param(stage);
        ASSERT_NE(path, nullptr);
        path->setValue(0, nullptr, nullptr, 0.0);
        const Channels input = soloInput();
        Channels out(2, std::vector<double>(kSoloFrames, 0.0));
        instance.render(input, out, 0, kSoloBlock, kSoloBlock);
        instance.stopProcessing();
        instance.setSampleRate(192000.0);
        std::thread(
            [&]
            {
                instance.sizePools();
                instance.startProcessing(true);
            })
            .join();
        instance.render(input, out, kSoloBlock, kSoloPhase - kSoloBlock, kSoloBlock);
        DrainedPools drained;
        resetRealtimeCounts();
        for (int t = 0; t < 4; ++t)
        {
            path->setValue(0, nullptr, nullptr, t % 2 == 0 ? 1.0 : 0.0);
            AudioThreadScope scope;
            CPoolRealtimeScope realtime;
            instance.render(input, out, kSoloPhase + 8 * t * kSoloBlock, 8 * kSoloBlock, kSoloBlock);
        }
        const RealtimeCounts counts = realtimeCounts();
        EXPECT_EQ(counts.poolRefills, 0u);
        EXPECT_EQ(counts.allocs, 0u);
        EXPECT_EQ(counts.lockWaits, 0u);
    }
}

// The editor's meters, opened after another thread took every shared free block: their listens switch the
// meters' enable parameters from the audio thread (report records) and every statistics window posts a meter
// record, while the editor takes the records and frees them on its own thread (which keeps them in its
// cache) and the main thread's timer ticks. The audio thread's records all come from the reserves set aside
// for it, so its blocks make no refill and no allocation, and the editor gets its meters.
TEST(ProductReserveRealtime, AnEditorsMetersAfterTheMainThreadDrainedThePoolsTakeTheSetAsideRecords)
{
    ASSERT_TRUE(realtimeCounterActive());
    startProductApplication();
    ProductInstance instance;
    ASSERT_TRUE(instance.ready());
    CAudioVizCollector* viz = instance.processContext().vizCollector;
    ASSERT_NE(viz, nullptr);
    const Channels input = soloInput();
    Channels out(2, std::vector<double>(kSoloFrames, 0.0));
    instance.render(input, out, 0, kSoloBlock, kSoloBlock);

    DrainedPools drained;
    std::vector<CVizSource*> sources;
    for (const char* name : {"plugin.modMain.modLMN226.modCorr.mod", "plugin.modMain.modLMN226.modMeterOut",
                             "plugin.modMain.modLMN226.modMeterRLDiff"})
    {
        CVizSource* source = viz->getVizSource(CString(name));
        ASSERT_NE(source, nullptr) << name;
        viz->listenSource(source);
        sources.push_back(source);
    }
    resetRealtimeCounts(); // only the marked audio thread counts from here
    uint64_t replyBytes = 0;
    for (int32_t at = kSoloBlock; at < kSoloFrames; at += kSoloBlock)
    {
        {
            AudioThreadScope scope;
            CPoolRealtimeScope realtime; // as the host's process call marks its thread
            instance.render(input, out, at, kSoloBlock, kSoloBlock);
        }
        if ((at / kSoloBlock) % 3 == 0)
        {
            // The editor's request, on a thread of its own whose cache keeps the records it frees.
            std::thread request(
                [&]
                {
                    CWriteSeqBuffer reply;
                    EXPECT_EQ(firstLine(viz->writeVizData(reply, 30.0)), "");
                    replyBytes += uint64_t(reply.getSize());
                });
            request.join();
            instance.onReplayTick();
        }
    }
    const RealtimeCounts counts = realtimeCounts();
    EXPECT_EQ(counts.poolRefills, 0u);
    EXPECT_EQ(counts.allocs, 0u);
    EXPECT_EQ(counts.lockWaits, 0u);
    EXPECT_GT(replyBytes, 0u);
    for (CVizSource* source : sources)
        viz->unlistenSource(source);
    instance.render(input, out, 0, kSoloBlock, kSoloBlock);
}

} // namespace
} // namespace zek::test
