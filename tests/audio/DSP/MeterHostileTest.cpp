// Whatever a host or a damaged preset puts into a meter's parameters or definition, and however it changes
// the rate, the block size and the layout, the meters post no NaN for finite input and keep their buffers
// balanced; the uniformer reports a latency for every rate.
#include "CLatencyDef.h"
#include "CModLatencyUniformer.h"
#include "CModMeter.h"
#include "CModMeterCorr.h"
#include "ConsoleCapture.h"
#include "MeterTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

namespace zek::test
{
namespace
{

const double kHostile[] = {
    std::numeric_limits<double>::quiet_NaN(), HUGE_VAL, -HUGE_VAL, 1e9, -1e9, 0.0, -0.0001, 1e-300,
    std::numeric_limits<double>::denorm_min()};

const int32_t kBlocks[] = {1, 2, 3, 5, 64, 127, 4096, 1, 7000, 33};
const double kRates[] = {44100, 96000, 48000, 22050, 192000, 384000};
const std::vector<CAudioChannelKey> kLayouts[] = {
    {{0, 0, 0}, {1, 0, 0}}, {}, {{0, 1, 0}}, {{0, 0, 3}, {1, 1, 3}, {5, 0, 3}}};

template<class TModule, int N>
void hammer(bool whole, Attrs attrs, double defaultValue)
{
    for (int which = 0; which < N; ++which)
        for (double v : kHostile)
        {
            SCOPED_TRACE(testing::Message() << "param " << which << " value " << v);
            MeterRig<TModule, N> m(whole, attrs, 44100, kLayouts[0]);
            for (int k = 0; k < N; ++k)
                m.params[k].set(k == which ? v : defaultValue);
            m.rig.source.signal = [](int32_t c, int64_t i) { return std::sin(0.05 * double(i) + c) * 0.9; };
            m.rig.addPort1().setChannels({{0, 0, 0}}, 44100);
            m.rig.port1->signal = [](int32_t, int64_t i) { return std::cos(0.07 * double(i)) * 0.5; };
            int r = 0;
            for (int32_t n : kBlocks)
            {
                const double rate = kRates[size_t(r) % std::size(kRates)];
                m.rig.source.setChannels(kLayouts[size_t(r++) % std::size(kLayouts)], rate);
                m.rig.port1->setChannels({{0, 0, 0}}, rate);
                m.rig.block(n);
                m.rig.block(n);
            }
            for (const auto& rec : m.records())
            {
                ASSERT_FALSE(std::isnan(rec.value1));
                ASSERT_FALSE(std::isnan(rec.value2));
                ASSERT_TRUE(std::isfinite(rec.time));
            }
            EXPECT_GE(m.rig.instance.freeBuffers(), 0);
            EXPECT_EQ(m.rig.sink().channels(), 0);
        }
}

TEST(MeterHostileValues, Correlation)
{
    hammer<CModMeterCorrModule, 1>(true, {}, 0.1);
    hammer<CModMeterCorrModule, 1>(false, {{"fps", "1e-300"}}, 0.1);
}

TEST(MeterHostileValues, LevelMeterKernels)
{
    constexpr int kN = CModMeterModule::kParamCount;
    hammer<CModMeterModule, kN>(false, {{"fps", "6"}}, 0.0);
    hammer<CModMeterModule, kN>(false, {{"fps", "6"}}, 1.0); // every switch on: loudness, bias, second times
    hammer<CModMeterModule, kN>(true, {{"fps", "nan"}, {"is-diff", "true"}}, 1.0);
    hammer<CModMeterModule, kN>(false, {{"fps", "-1"}, {"is-diff", "true"}}, 0.0);
    hammer<CModMeterModule, kN>(true, {{"fps", "1e9"}, {"is-compression", "true"}}, 1.0);
    hammer<CModMeterModule, kN>(true, {{"fps", "0"}, {"is-compression", "true"}}, 0.0);
}

// Unusable "fps" texts count as 30 frames per second; huge ones as the shortest frame.
TEST(MeterHostileValues, FpsTexts)
{
    struct Case
    {
        const char* text;
        int32_t period;
    } cases[] = {{"nan", 1600}, {"inf", 1600}, {"-1", 1600},       {"0", 1600},
                 {"abc", 1600}, {"1e9", 32},   {"1e-300", 1 << 30}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        MeterRig<CModMeterCorrModule, 1> m(true, {{"fps", c.text}}, 48000, {{0, 0, 0}});
        m.run(64);
        EXPECT_EQ(m.module()->period(), c.period);
    }
}

// The uniformer across hostile tables and rates: a latency for every layout, a console line at most per
// module and layout.
TEST(MeterHostileValues, Uniformer)
{
    const char* tables[] = {
        "44100=2114;48000=2289;88200=4099;96000=4450;176400=8069;192000=8771;352800=16009",
        "",
        ";;;",
        "2147483647=2147483647",
        "1=0;2=24;x=y",
        "-5=-5;0x7fffffff=0x7fffffff"};
    const double rates[] = {44100, 96000, 48000, 1.0, 1e9, 352800};
    for (const char* t : tables)
    {
        SCOPED_TRACE(t);
        ConsoleCapture console;
        LatencyUniformerRig rig(false, "modLatencyUniformer");
        rig.attr("latencies", t);
        int r = 0;
        for (int32_t n : kBlocks)
        {
            const double rate = rates[size_t(r) % std::size(rates)];
            rig.source.setChannels(kLayouts[size_t(r++) % std::size(kLayouts)], rate);
            rig.block(n);
            for (int32_t k = 0; k < rig.sink().channels(); ++k)
                EXPECT_GE(rig.sink().desc(k).latency, 0);
        }
        EXPECT_LE(console.lines().size(), std::size(kBlocks) * 3);
        EXPECT_GE(rig.instance.freeBuffers(), 0);
        EXPECT_EQ(rig.sink().nonFinite, 0);
    }
}

} // namespace
} // namespace zek::test
