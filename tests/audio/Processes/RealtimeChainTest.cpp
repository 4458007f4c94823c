// A chain like the shipped path runs 1000 blocks after warm-up with every switch toggled: no system
// allocation, no mutex, no write on the audio thread; the caller's MXCSR survives every block; every pool
// buffer comes back.
#include "RealtimeCounter.h"
#include "ShippedChain.h"

#include <gtest/gtest.h>

#include <memory>
#include <xmmintrin.h>

namespace zek::test
{
namespace
{

TEST(RealtimeChain, ThousandBlocksWithEverySwitchToggled)
{
    ASSERT_TRUE(realtimeCounterActive());
    auto chain = std::make_unique<Chain>();
    const int32_t sizes[] = {256, 1, 4096, 3, 512};
    {
        AudioThreadScope audio;
        // Warm-up: every toggle state at every block size, so that every module, spare and pool class
        // exists before counting.
        for (int round = 0; round < 4; ++round)
            for (int t = 0; t < 2 * Chain::kToggles; ++t)
                for (int32_t n : sizes)
                {
                    chain->toggle(t);
                    runBlock(chain->source, chain->chain, n);
                }
        resetRealtimeCounts();
        const unsigned int csr = _mm_getcsr();
        bool csrKept = true;
        for (int b = 0; b < 1000; ++b)
        {
            chain->toggle(b);
            runBlock(chain->source, chain->chain, sizes[b % 5]);
            csrKept = csrKept && _mm_getcsr() == csr;
        }
        const RealtimeCounts c = realtimeCounts();
        EXPECT_TRUE(csrKept);
        EXPECT_EQ(c.allocs, 0u);
        EXPECT_EQ(c.frees, 0u);
        EXPECT_EQ(c.mutexLocks, 0u);
        EXPECT_EQ(c.writes, 0u);
        EXPECT_EQ(c.poolCalls, 0u);
    }
    EXPECT_EQ(chain->output.nonFinite, 0);
    EXPECT_EQ(chain->output.subnormals, 0);
    EXPECT_EQ(chain->pool.liveBuffers(), 0);
    EXPECT_EQ(chain->pool.badReleases(), 0);
    for (CAudioProcessBase* p : chain->chain)
        EXPECT_EQ(p->overwrites(), 0) << p->name.narrowText();
    chain.reset();
}

} // namespace
} // namespace zek::test
