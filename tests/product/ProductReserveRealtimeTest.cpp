// The polarity stage brought into the path on the audio thread for the first time (the phase path switched
// off, as a state load or the editor does it) after the main thread took every free block of the framework's
// pools, its module's and its holder's classes among them: its terminals' rebuild and their fades take the
// modules the pools' sizing set aside in them, so the blocks make no refill and no allocation, and the stage
// is heard.
#include "CAudioProcessTerminal.h"
#include "CMemPool.h"
#include "CModPhaseInv.h"
#include "ProductSolo.h"
#include "RealtimeCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace zek::test
{
namespace
{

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

} // namespace
} // namespace zek::test
