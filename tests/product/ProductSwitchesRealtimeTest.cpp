// The path switches under the real-time counter on a fresh instance: after one block, every switch that
// changes the graph's shape (delay, phase shift, mono mix, L/R swap, forced mono, the plug-in bypass, the
// correlation meter) is walked through every combination, one switch at a time, with the correlation meter
// running; no block makes a system allocation, free, mutex lock or write. A host may switch any path at any
// time, so no shape may be the first to need memory.
#include "ProductInstance.h"
#include "RealtimeCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace zek::test
{
namespace
{

constexpr int32_t kBlock = 512;
// The longest a shape is held: longer than a stage's cross-fade (720 frames at 48000 Hz), so that the graph
// settles in it before the next switch.
constexpr int32_t kSettled = 4 * kBlock;

constexpr const char* kSwitches[] = {
    "plugin.modMain.modLMN226.delay-enable",   "plugin.modMain.modLMN226.shift-enable",
    "plugin.modMain.modLMN226.monomix",        "plugin.modMain.modLMN226.lrswap",
    "plugin.modMain.modLMN226.forcemono",      "plugin.modMain.bypass-enable",
    "plugin.modMain.modLMN226.modCorr-enable",
};
constexpr int kSwitchCount = int(std::size(kSwitches));

double switchValue(CAudioParam* p)
{
    CAudioParamLock guard(p, nullptr);
    return p->values.getValue(0, 0, 0);
}

// On a fresh instance, after its first block: a reflected Gray code over the switches (each step flips one,
// and the walk passes every combination twice, so that each is also reached from the other side), each
// shape held for `hold` frames. The counts of the walk; firstCostly the first step that allocated.
RealtimeCounts walkSwitches(int32_t hold, int& firstCostly)
{
    ProductInstance instance;
    EXPECT_TRUE(instance.ready());
    std::vector<CAudioParam*> switches;
    for (const char* name : kSwitches)
    {
        switches.push_back(instance.param(name));
        if (!switches.back())
        {
            ADD_FAILURE() << name;
            return {};
        }
    }
    // A sine pair a quarter turn apart, so that every path carries signal.
    Channels input(2, std::vector<double>(size_t(hold)));
    for (int32_t i = 0; i < hold; ++i)
    {
        input[0][size_t(i)] = 0.5 * std::sin(0.05 * i);
        input[1][size_t(i)] = 0.5 * std::cos(0.05 * i);
    }
    Channels out(2, std::vector<double>(size_t(hold), 0.0));
    instance.render(input, out, 0, std::min(hold, kBlock), kBlock);

    resetRealtimeCounts();
    firstCostly = 0;
    for (int step = 1; step <= 2 << kSwitchCount; ++step)
    {
        CAudioParam* p = switches[size_t(__builtin_ctz(unsigned(step)) % kSwitchCount)];
        p->setValue(0, nullptr, nullptr, switchValue(p) != 0.0 ? 0.0 : 1.0);
        {
            AudioThreadScope scope;
            instance.render(input, out, 0, hold, kBlock);
        }
        if (!firstCostly && realtimeCounts().allocs > 0)
            firstCostly = step;
    }
    return realtimeCounts();
}

TEST(ProductSwitchesRealtime, EveryShapeOfAFreshInstanceStaysOffTheSystem)
{
    ASSERT_TRUE(realtimeCounterActive());
    startProductApplication();
    // Settled shapes, and a switch in every block (each next switch inside the last one's fades).
    for (const int32_t hold : {kSettled, kBlock})
    {
        int firstCostly = 0;
        const RealtimeCounts counts = walkSwitches(hold, firstCostly);
        EXPECT_EQ(counts.allocs, 0u)
            << "hold " << hold << ": first at step " << firstCostly << ", "
            << kSwitches[__builtin_ctz(unsigned(std::max(firstCostly, 1))) % kSwitchCount];
        EXPECT_EQ(counts.frees, 0u) << hold;
        EXPECT_EQ(counts.mutexLocks, 0u) << hold;
        EXPECT_EQ(counts.writes, 0u) << hold;
    }
}

} // namespace
} // namespace zek::test
