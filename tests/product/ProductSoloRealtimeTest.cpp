// Group solo under the real-time counter: the blocks that take a solo or an unsolo made on the main thread,
// and re-order the main path around the group-solo stage, make no system allocation, free, mutex lock or
// write. Only the blocks are counted; the editor's changes between them are the main thread's.
#include "ProductSolo.h"
#include "RealtimeCounter.h"

#include <gtest/gtest.h>

namespace zek::test
{
namespace
{

TEST(ProductSoloRealtime, SoloAndUnsoloStayOffTheSystem)
{
    ASSERT_TRUE(realtimeCounterActive());
    startProductApplication();
    ProductInstance instance;
    ASSERT_TRUE(instance.ready());
    CAudioParam* solo = instance.param(kSoloParam);
    ASSERT_NE(solo, nullptr);
    const Channels input = soloInput();
    Channels out(2, std::vector<double>(kSoloFrames, 0.0));
    auto blocks = [&](int32_t from, int32_t to)
    {
        AudioThreadScope scope;
        instance.render(input, out, from, to - from, kSoloBlock);
    };
    // Warm-up: each group soloed once, and released.
    for (int32_t group : {0, 1})
    {
        blocks(0, kSoloPhase);
        solo->setValue(group, nullptr, nullptr, 1.0);
        blocks(kSoloPhase, 2 * kSoloPhase);
        solo->setValue(group, nullptr, nullptr, 0.0);
        blocks(2 * kSoloPhase, kSoloFrames);
    }
    resetRealtimeCounts();
    for (int cycle = 0; cycle < 4; ++cycle)
    {
        const int32_t group = cycle % 2;
        blocks(0, kSoloPhase);
        solo->setValue(group, nullptr, nullptr, 1.0);
        blocks(kSoloPhase, 2 * kSoloPhase);
        // Both groups soloed, then the first released: the stage stays in the path.
        solo->setValue(1 - group, nullptr, nullptr, 1.0);
        blocks(2 * kSoloPhase, 3 * kSoloPhase);
        solo->setValue(group, nullptr, nullptr, 0.0);
        solo->setValue(1 - group, nullptr, nullptr, 0.0);
        blocks(3 * kSoloPhase, kSoloFrames);
    }
    const RealtimeCounts counts = realtimeCounts();
    EXPECT_EQ(counts.allocs, 0u);
    EXPECT_EQ(counts.frees, 0u);
    EXPECT_EQ(counts.mutexLocks, 0u);
    EXPECT_EQ(counts.writes, 0u);
}

} // namespace
} // namespace zek::test
