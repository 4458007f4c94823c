// The product's parameter filters, on an instance of its own data. Group solo through the product's graph:
// soloing a channel group clears "No group soloed", which lets
// the group-solo stage into the main path (bypass state 35), where the channels of the groups not soloed fall
// silent; unsoloing sets it again and the path is the unsoloed one. The stereo instance's two channels reach
// that stage as one group, group 0.
#include "ProductInstance.h"
#include "ProductSolo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace zek::test
{
namespace
{

// Four phases: no solo; group 1 soloed (the channels' group 0 is not: both fall silent); group 0 soloed alone
// (the stage passes its channels); no solo. Elsewhere than in silence the output is the unsoloed path's.
TEST(ProductFilters, SoloingAGroupMutesTheOthersAndUnsoloingRestoresThePath)
{
    startProductApplication();
    const Channels input = soloInput();
    Channels reference(2, std::vector<double>(kSoloFrames, 0.0));
    {
        ProductInstance plain;
        ASSERT_TRUE(plain.ready());
        plain.render(input, reference, 0, kSoloFrames, kSoloBlock);
    }

    ProductInstance instance;
    ASSERT_TRUE(instance.ready());
    CAudioParam* solo = instance.param(kSoloParam);
    CAudioParam* noSolo = instance.param(kNoSoloParam);
    ASSERT_NE(solo, nullptr);
    ASSERT_NE(noSolo, nullptr);
    Channels out(2, std::vector<double>(kSoloFrames, 0.0));
    EXPECT_EQ(mainValue(noSolo), 1.0);
    instance.render(input, out, 0, kSoloPhase, kSoloBlock);
    solo->setValue(1, nullptr, nullptr, 1.0);
    EXPECT_EQ(mainValue(noSolo), 0.0);
    instance.render(input, out, kSoloPhase, kSoloPhase, kSoloBlock);
    solo->setValue(0, nullptr, nullptr, 1.0);
    solo->setValue(1, nullptr, nullptr, 0.0);
    EXPECT_EQ(mainValue(noSolo), 0.0);
    instance.render(input, out, 2 * kSoloPhase, kSoloPhase, kSoloBlock);
    solo->setValue(0, nullptr, nullptr, 0.0);
    EXPECT_EQ(mainValue(noSolo), 1.0);
    instance.render(input, out, 3 * kSoloPhase, kSoloPhase, kSoloBlock);

    // Two instances differ only by their anti-denormal noise (seeded per instance), far below 1e-9; a muted
    // channel carries that noise alone.
    auto largestDifference = [&](int channel, int phase)
    {
        double most = 0.0;
        for (int32_t i = phase * kSoloPhase + (phase > 0 ? kSoloSettle : 0); i < (phase + 1) * kSoloPhase;
             ++i)
            most = std::max(most, std::fabs(out[channel][i] - reference[channel][i]));
        return most;
    };
    auto largest = [&](const Channels& c, int channel, int phase)
    {
        double most = 0.0;
        for (int32_t i = phase * kSoloPhase + kSoloSettle; i < (phase + 1) * kSoloPhase; ++i)
            most = std::max(most, std::fabs(c[channel][i]));
        return most;
    };
    struct Expect
    {
        int phase;
        bool mutedL;
        bool mutedR;
    };
    for (const Expect& e :
         {Expect{0, false, false}, Expect{1, true, true}, Expect{2, false, false}, Expect{3, false, false}})
        for (int channel : {0, 1})
        {
            const bool muted = channel == 0 ? e.mutedL : e.mutedR;
            EXPECT_GT(largest(reference, channel, e.phase), 0.1) << e.phase << " " << channel;
            if (muted)
                EXPECT_LT(largest(out, channel, e.phase), 1e-9) << e.phase << " " << channel;
            else
                EXPECT_LT(largestDifference(channel, e.phase), 1e-9) << e.phase << " " << channel;
        }
}

// The band filter keeps the correlation meter's band layout computed from its band setting: ten bands span 20
// Hz to 20 kHz; the setting 0 leaves the single band of the defaults.
TEST(ProductFilters, BandLayoutFollowsTheBandSetting)
{
    startProductApplication();
    ProductInstance instance;
    ASSERT_TRUE(instance.ready());
    CAudioParam* bands = instance.param("plugin.modMain.modLMN226.corr-bands");
    CAudioParam* count = instance.param("plugin.modMain.modLMN226.param-group-mb.band-count");
    CAudioParam* freqs = instance.param("plugin.modMain.modLMN226.param-group-mb.freqs");
    ASSERT_TRUE(bands && count && freqs);
    auto frequencies = [&]
    {
        CAudioParamLock guard(freqs, nullptr);
        std::vector<double> out;
        for (int32_t e = 0; e < freqs->values.elementCount(0); ++e)
            out.push_back(freqs->values.getValue(0, e, 0));
        return out;
    };
    EXPECT_EQ(mainValue(count), 1.0);
    bands->setValue(0, nullptr, nullptr, 10.0);
    EXPECT_EQ(mainValue(count), 10.0);
    const std::vector<double> ten = frequencies();
    ASSERT_EQ(ten.size(), 10u);
    EXPECT_NEAR(ten.front(), 20.0, 1e-9);
    EXPECT_NEAR(ten.back(), 20000.0, 1e-6);
    bands->setValue(0, nullptr, nullptr, 0.0);
    EXPECT_EQ(mainValue(count), 1.0);
    EXPECT_EQ(frequencies(), std::vector<double>{20.0});
}

} // namespace
} // namespace zek::test
