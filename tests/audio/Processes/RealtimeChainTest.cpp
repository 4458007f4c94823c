// A chain like the shipped path runs 1000 blocks after warm-up with every switch toggled: no system
// allocation, no mutex, no write on the audio thread; the caller's MXCSR survives every block; every pool
// buffer comes back. Forced mono changes the channel count downstream, a rebuild of the terminals after
// it, which may take blocks from the pooled allocator; every other switch takes none.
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
                    chain->block(n);
                }
        resetRealtimeCounts();
        const unsigned int csr = _mm_getcsr();
        bool csrKept = true;
        for (int b = 0; b < 1000; ++b)
        {
            chain->toggle(b);
            chain->block(sizes[b % 5]);
            csrKept = csrKept && _mm_getcsr() == csr;
        }
        const RealtimeCounts c = realtimeCounts();
        EXPECT_TRUE(csrKept);
        EXPECT_EQ(c.allocs, 0u);
        EXPECT_EQ(c.frees, 0u);
        EXPECT_EQ(c.mutexLocks, 0u);
        EXPECT_EQ(c.writes, 0u);

        // Without the layout change, not even the pooled allocator.
        resetRealtimeCounts();
        for (int b = 0; b < 1000; ++b)
        {
            if (b % Chain::kToggles != Chain::kForceMonoToggle)
                chain->toggle(b);
            chain->block(sizes[b % 5]);
        }
        EXPECT_EQ(realtimeCounts().total(), 0u);
    }
    EXPECT_EQ(chain->out().nonFinite, 0);
    EXPECT_EQ(chain->out().subnormals, 0);
    EXPECT_TRUE(chain->rig.balancedOver(256));
    chain.reset();
}

} // namespace
} // namespace zek::test
