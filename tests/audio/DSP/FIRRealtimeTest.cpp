// The FIR module on an audio thread: steady-state blocks of any length allocate, lock and print nothing; a
// rebuild takes no lock, makes no new FFT set-up for orders in use and takes its taps from the audio pool,
// not the system. Release builds only (the counter replaces malloc).
#include "CFFTSpecPool.h"
#include "CMemPool.h"
#include "FIRTestSupport.h"
#include "RealtimeCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace zek::test
{
namespace
{

class FIRRealtime : public FIRModuleTest
{
};

// Every block length once, twice: each size class of the buffer pool has been seen.
void warmUp(HilbRig& h)
{
    for (int pass = 0; pass < 2; ++pass)
        for (int32_t n = 512; n >= 1; --n)
            h.block(n);
}

TEST_F(FIRRealtime, SteadyStateBlocksAllocateAndLockNothing)
{
    ASSERT_TRUE(realtimeCounterActive());
    for (bool zeroLatency : {false, true})
    {
        HilbRig::Options o;
        o.zeroLatency = zeroLatency;
        HilbRig h(o);
        h.rig.source.signal = [](int32_t c, int64_t i) { return std::sin(0.01 * double(i) + c); };
        AudioThreadScope audioThread;
        warmUp(h);
        resetRealtimeCounts();
        std::mt19937 rng(11);
        std::uniform_int_distribution<int32_t> length(1, 512);
        for (int block = 0; block < 1000; ++block)
        {
            if (block == 500)
                h.rig.process()->reset();
            h.block(length(rng));
        }
        const RealtimeCounts counts = realtimeCounts();
        EXPECT_EQ(counts.allocs, 0u) << zeroLatency;
        EXPECT_EQ(counts.frees, 0u) << zeroLatency;
        EXPECT_EQ(counts.mutexLocks, 0u) << zeroLatency;
        EXPECT_EQ(counts.writes, 0u) << zeroLatency;
        EXPECT_EQ(counts.poolCalls, 0u) << zeroLatency;
        ASSERT_NE(h.module()->bank(1), nullptr);
    }
}

TEST_F(FIRRealtime, ARebuildTakesNoLockAndKeepsItsHolders)
{
    ASSERT_TRUE(realtimeCounterActive());
    HilbRig h;
    AudioThreadScope audioThread;
    warmUp(h);
    const int32_t holders = fftSpecHolderCount(8) + fftSpecHolderCount(10);
    resetRealtimeCounts();
    h.change(4);
    h.block(256);
    const RealtimeCounts counts = realtimeCounts();
    // Two channels of stages 128 x 3 and 512 x 4: each stage gives its holder back and takes one again,
    // under the set-up pool's spin lock.
    EXPECT_EQ(counts.mutexLocks, 0u);
    EXPECT_EQ(counts.writes, 0u);
    EXPECT_EQ(fftSpecHolderCount(8) + fftSpecHolderCount(10), holders);
    EXPECT_EQ(stagesOf(h.module()->bank(1)), (std::vector<std::pair<int32_t, int32_t>>{{128, 3}, {512, 4}}));
}

// A state or setting applied between blocks (the design's points sent again, as a state load sends every
// value) rebuilds the filter inside the next block: its taps come from the instance's audio pool, which the
// first design left a buffer of their size in, so that block takes nothing from the system and refills no
// pool, and the filter it builds is the one designed before.
TEST_F(FIRRealtime, ARebuildInABlockTakesItsTapsFromThePool)
{
    ASSERT_TRUE(realtimeCounterActive());
    for (bool zeroLatency : {false, true})
    {
        SCOPED_TRACE(zeroLatency ? "zero latency" : "block latency");
        HilbRig::Options o;
        o.zeroLatency = zeroLatency;
        HilbRig h(o);
        h.rig.source.signal = [](int32_t c, int64_t i) { return std::sin(0.01 * double(i) + c); };
        AudioThreadScope audioThread;
        CPoolRealtimeScope realtime;
        warmUp(h);
        const int32_t latency = h.module()->outputs[1].latency;
        const auto stages = stagesOf(h.module()->bank(1));
        ASSERT_GT(latency, 1000);
        for (int32_t allocation : {4, 2})
        {
            resetRealtimeCounts();
            h.change(allocation);
            h.block(64);
            const RealtimeCounts counts = realtimeCounts();
            EXPECT_EQ(counts.allocs, 0u) << allocation;
            EXPECT_EQ(counts.frees, 0u) << allocation;
            EXPECT_EQ(counts.poolRefills, 0u) << allocation;
            EXPECT_EQ(counts.mutexLocks, 0u) << allocation;
            EXPECT_EQ(h.module()->outputs[1].latency, latency) << allocation;
            EXPECT_EQ(stagesOf(h.module()->bank(1)), stages) << allocation;
        }
    }
}

} // namespace
} // namespace zek::test
