// The path switches under the real-time counter on a fresh instance, its pools sized as a host's activation
// sizes them: after one block, every switch that changes the graph's shape (delay, phase shift, the two
// polarities, mono mix, L/R swap, forced mono, the plug-in bypass, the correlation meter) is walked through
// every combination and from each through every switch and back, with the correlation meter running; no block
// makes a system allocation, free, mutex lock or write. A host may switch any path at any time, so no shape
// may be the first to need memory. The sizing walks fewer shapes than this: each rate's fades are new
// lengths.
#include "CAudioParamInfo.h"
#include "ProductInstance.h"
#include "RealtimeCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

namespace zek::test
{
namespace
{

constexpr int32_t kBlock = 512;
// The longest a shape is held: longer than a stage's cross-fade (720 frames at 48000 Hz), so that the graph
// settles in it before the next switch.
constexpr int32_t kSettled = 4 * kBlock;

struct Switch
{
    const char* name;
    int32_t group;
};
constexpr Switch kSwitches[] = {
    {"plugin.modMain.modLMN226.delay-enable", 0},   {"plugin.modMain.modLMN226.shift-enable", 0},
    {"plugin.modMain.modLMN226.phaseinv", 0},       {"plugin.modMain.modLMN226.phaseinv", 1},
    {"plugin.modMain.modLMN226.monomix", 0},        {"plugin.modMain.modLMN226.lrswap", 0},
    {"plugin.modMain.modLMN226.forcemono", 0},      {"plugin.modMain.bypass-enable", 0},
    {"plugin.modMain.modLMN226.modCorr-enable", 0},
};
constexpr int kSwitchCount = int(std::size(kSwitches));

double switchValue(CAudioParam* p, int32_t group)
{
    CAudioParamLock guard(p, nullptr);
    return p->values.getValue(group, 0, 0);
}

// On a fresh instance, after its first block: a reflected Gray code over the switches passes every
// combination, and in each one every switch is flipped and flipped back, so that every transition a host can
// make is played (each new shape cross-fading from the last); each shape is held for `hold` frames. The
// counts of the walk; firstCostly names the first flip that allocated. With offsets, the delays (stored in
// seconds, within their range of -20 to 20 ms) and the phase shifts (degrees) are set first, as a user sets
// them.
struct Offsets
{
    double delayL;
    double delayR;
};
RealtimeCounts walkSwitches(double rate, int32_t hold, const Offsets* offsets, std::string& firstCostly)
{
    ProductInstance instance(rate);
    EXPECT_TRUE(instance.ready());
    std::vector<CAudioParam*> switches;
    for (const Switch& s : kSwitches)
    {
        switches.push_back(instance.param(s.name));
        if (!switches.back())
        {
            ADD_FAILURE() << s.name;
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
    firstCostly.clear();
    if (offsets)
        for (const auto& [name, group, value] :
             {std::tuple{"plugin.modMain.modLMN226.delay", 0, offsets->delayL},
              std::tuple{"plugin.modMain.modLMN226.delay", 1, offsets->delayR},
              std::tuple{"plugin.modMain.modLMN226.phase", 0, -20.0},
              std::tuple{"plugin.modMain.modLMN226.phase", 1, 35.0}})
        {
            CAudioParam* p = instance.param(name);
            const CAudioParamInfo* info = p ? p->info() : nullptr;
            if (!info)
            {
                ADD_FAILURE() << name;
                return {};
            }
            // setValue stores what it is given: a value outside the range is one no host can send.
            EXPECT_GE(value, std::min(info->minValue(0), info->maxValue(0))) << name << " " << group;
            EXPECT_LE(value, std::max(info->minValue(0), info->maxValue(0))) << name << " " << group;
            p->setValue(group, nullptr, nullptr, value);
        }
    unsigned state = 0;
    auto flip = [&](int k)
    {
        CAudioParam* p = switches[size_t(k)];
        const int32_t group = kSwitches[k].group;
        p->setValue(group, nullptr, nullptr, switchValue(p, group) != 0.0 ? 0.0 : 1.0);
        state ^= 1u << k;
        {
            AudioThreadScope scope;
            instance.render(input, out, 0, hold, kBlock);
        }
        if (firstCostly.empty() && realtimeCounts().allocs > 0)
            firstCostly = std::string(kSwitches[k].name) + " " + std::to_string(kSwitches[k].group) +
                          " into state " + std::to_string(state);
    };
    for (unsigned step = 1; step <= 1u << kSwitchCount; ++step)
    {
        for (int k = 0; k < kSwitchCount; ++k)
        {
            flip(k);
            flip(k);
        }
        flip(__builtin_ctz(step) % kSwitchCount);
    }
    return realtimeCounts();
}

TEST(ProductSwitchesRealtime, EveryTransitionOfAFreshInstanceStaysOffTheSystem)
{
    ASSERT_TRUE(realtimeCounterActive());
    startProductApplication();
    // Settled shapes, and a switch in every block (each next switch inside the last one's fades), at rates
    // whose fades and rings differ in length.
    for (const double rate : {48000.0, 44100.0, 96000.0})
        for (const int32_t hold : {kSettled, kBlock})
        {
            std::string firstCostly;
            const RealtimeCounts counts = walkSwitches(rate, hold, nullptr, firstCostly);
            EXPECT_EQ(counts.allocs, 0u) << rate << " Hz, hold " << hold << ": first at " << firstCostly;
            EXPECT_EQ(counts.frees, 0u) << rate << " Hz, hold " << hold;
            EXPECT_EQ(counts.mutexLocks, 0u) << rate << " Hz, hold " << hold;
            EXPECT_EQ(counts.writes, 0u) << rate << " Hz, hold " << hold;
        }
}

// With the delays and phase shifts set, the meter and every other switch still stay off the system: a user's
// settings, and both delays at the end of their range (the longest rings of the delay lines, at a rate where
// they span several ring blocks). At 44100 Hz, the rate an instance is built at before the host's, the
// graph's filters are not built again at activation, so the pools hold nothing of another rate's filters:
// there the delays go to opposite ends, one line at its longest ring and the other at its shortest, each way
// round.
TEST(ProductSwitchesRealtime, EveryTransitionWithDelaysSetStaysOffTheSystem)
{
    ASSERT_TRUE(realtimeCounterActive());
    startProductApplication();
    const struct
    {
        double rate;
        Offsets offsets;
    } cases[] = {{48000.0, {0.003, -0.004}},
                 {44100.0, {0.02, -0.02}},
                 {44100.0, {-0.02, 0.02}},
                 {192000.0, {0.02, 0.02}}};
    for (const auto& c : cases)
    {
        std::string firstCostly;
        const RealtimeCounts counts = walkSwitches(c.rate, kSettled, &c.offsets, firstCostly);
        const std::string at = std::to_string(c.rate) + " Hz, delays " + std::to_string(c.offsets.delayL) +
                               " s and " + std::to_string(c.offsets.delayR) + " s";
        EXPECT_EQ(counts.allocs, 0u) << at << ": first at " << firstCostly;
        EXPECT_EQ(counts.frees, 0u) << at;
        EXPECT_EQ(counts.mutexLocks, 0u) << at;
        EXPECT_EQ(counts.writes, 0u) << at;
    }
}

} // namespace
} // namespace zek::test
