// Real time: eight band filters of two channels each, as the multiband meter runs them, retuned every 20
// blocks, make no system allocation or pool call, take no mutex and write nothing on the audio thread once
// warmed up.
#include "FilterIIRTestSupport.h"
#include "RealtimeCounter.h"

#include <memory>

namespace zek::test
{
namespace
{

constexpr int kBands = 8;

TEST(FilterIIRRealtime, EightBandsRetunedEveryTwentyBlocks)
{
    ASSERT_TRUE(realtimeCounterActive());
    SharedTree tree;
    ASSERT_EQ(tree.loadError, "");
    std::vector<std::unique_ptr<IIRRig>> bands;
    for (int b = 0; b < kBands; ++b)
    {
        bands.push_back(std::make_unique<IIRRig>(tree.bandDefinition(), 48000.0, 2));
        bands.back()->index.set(b % 5);
        bands.back()->freq.set(100.0 * (b + 1));
        bands.back()->rig.build();
    }
    auto runBlock = [&](int block)
    {
        for (int b = 0; b < kBands; ++b)
        {
            IIRRig& r = *bands[size_t(b)];
            if (block % 20 == 0)
                r.set(r.freq, 1, (block / 20) % 2 ? 150.0 * (b + 1) : 100.0 * (b + 1));
            r.rig.block(256);
        }
    };
    RealtimeCounts counts;
    {
        AudioThreadScope audio;
        for (int block = 0; block < 60; ++block) // warm-up: layouts, first designs, a few retunes
            runBlock(block);
        resetRealtimeCounts();
        for (int block = 60; block < 1060; ++block)
            runBlock(block);
        counts = realtimeCounts();
    }
    EXPECT_EQ(counts.allocs, 0u);
    EXPECT_EQ(counts.frees, 0u);
    EXPECT_EQ(counts.mutexLocks, 0u);
    EXPECT_EQ(counts.writes, 0u);
    // Each retune designs its section again in the memory of the one it replaces: nothing touches the pool,
    // so a main thread that empties its shared lists meanwhile cannot send a retune to the system.
    EXPECT_EQ(counts.poolCalls, 0u);
    for (const auto& r : bands)
    {
        EXPECT_EQ(r->rig.sink().nonFinite, 0);
        EXPECT_EQ(r->module(0)->generations(), 1 + 1059 / 20); // block 0 sets the first value again
    }
}

} // namespace
} // namespace zek::test
