// Meter framing (on the correlation meter, whose values are simplest): frame periods from fixed and
// environment rates, time stamps, frames across blocks, record header fields, and the correlation values.
#include "CModMeterCorr.h"
#include "MeterTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

namespace zek::test
{
namespace
{

using Corr = MeterRig<CModMeterCorrModule, 1>;

TEST(MeterFraming, PeriodFromRates)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        double rate, fps;
        int32_t period;
    } cases[] = {
        {48000, 6, 8000},        {44100, 30, 1470},        {44100, 2000, 32},
        {44100, 11, 4010}, // 4009.09 -> odd, made even
        {48000, 0, 1600},        {48000, -5, 1600},        {48000, nan, 1600},
        {48000, HUGE_VAL, 1600}, {48000, 1e-300, 1 << 30}, {1e300, 30, 1 << 30},
        {1.0, 30, 32},           {96000, 1e9, 32},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CModStatsModule::framePeriod(c.rate, c.fps), c.period) << c.rate << " / " << c.fps;
}

TEST(MeterFraming, FpsTexts)
{
    struct Case
    {
        const char* text;
        double fps;
    } cases[] = {{"6", 6}, {"12.5", 12.5}, {"x", 30}, {"0", 30}, {"-3", 30}, {"1e999", 30}, {"", 30}};
    for (const Case& c : cases)
        EXPECT_EQ(CModStatsModule::fpsFromText(CString(c.text)), c.fps) << c.text;
}

// "fps" 6 at 48 kHz: one record per 8000 samples, stamped at the middle of its frame, whatever the blocks.
TEST(MeterFraming, FixedRateRecordsAndStamps)
{
    Corr m(true, {{"fps", "6"}}, 48000, {{0, 0, 0}, {1, 0, 0}});
    m.rig.instance.env->time = 2.0;
    m.rig.source.signal = [](int32_t, int64_t i) { return sine(1000, 48000, i); };
    m.run(8000 * 3 + 100, 333);
    EXPECT_TRUE(m.module()->fixedFps());
    EXPECT_EQ(m.module()->period(), 8000);
    const auto r = m.records();
    ASSERT_EQ(r.size(), 3u);
    for (size_t k = 0; k < r.size(); ++k)
        EXPECT_NEAR(r[k].time, 2.0 + (8000.0 * double(k + 1) - 4000.0) / 48000.0, 1e-9);
}

// Without "fps" the environment's rate applies, taken over at each frame end.
TEST(MeterFraming, EnvironmentRate)
{
    Corr m(true, {}, 44100, {{0, 0, 0}, {1, 0, 0}});
    m.rig.source.signal = [](int32_t, int64_t i) { return sine(440, 44100, i); };
    m.run(1470 * 4, 512);
    EXPECT_FALSE(m.module()->fixedFps());
    EXPECT_EQ(m.module()->period(), 1470);
    EXPECT_EQ(m.records().size(), 4u);

    m.rig.instance.env->updateRate = 2000; // takes effect at the next frame end
    m.run(1470, 512);
    EXPECT_EQ(m.records().size(), 5u);
    EXPECT_EQ(m.module()->period(), 32);
    m.run(320, 100);
    EXPECT_EQ(m.records().size(), 15u);

    m.rig.instance.env->updateRate = std::numeric_limits<double>::quiet_NaN(); // no usable rate: 30
    m.run(32, 32);
    EXPECT_EQ(m.module()->period(), 1470);
}

// A 100-sample block with 30 samples left in the frame: segments of 30 and 70, one record after the first.
TEST(MeterFraming, FrameEndInsideBlock)
{
    Corr m(true, {{"fps", "6"}}, 48000, {{0, 0, 0}, {1, 0, 0}});
    m.rig.source.signal = [](int32_t, int64_t i) { return sine(100, 48000, i); };
    m.run(7970, 797);
    EXPECT_EQ(m.module()->countdown(), 30);
    EXPECT_TRUE(m.records().empty());
    m.rig.block(100);
    ASSERT_EQ(m.records().size(), 1u);
    EXPECT_NEAR(m.records()[0].time, 4000.0 / 48000.0, 1e-12);
    EXPECT_EQ(m.module()->countdown(), 8000 - 70);
}

// While nobody listens to the source the meter measures nothing (its records would be dropped unread); the
// first block someone listens to starts it afresh: a full frame from there, stamped from there.
TEST(MeterFraming, NothingMeasuredWhileNobodyListens)
{
    Corr m(true, {{"fps", "6"}}, 48000, {{0, 0, 0}, {1, 0, 0}});
    m.rig.source.signal = [](int32_t, int64_t i) { return sine(1000, 48000, i); };
    m.run(3000, 500); // part of a frame heard
    EXPECT_EQ(m.module()->countdown(), 5000);
    EXPECT_TRUE(m.module()->readsInput(0));
    CVizSource* source = m.rig.instance.viz->getVizSource(CString("meter"));
    m.rig.instance.viz->unlistenSource(source);
    m.rig.instance.beginBlock();
    EXPECT_FALSE(m.module()->readsInput(0)); // what feeds it may leave its input out
    m.run(8000 * 2, 500);
    EXPECT_EQ(m.module()->countdown(), 5000); // untouched
    EXPECT_TRUE(m.records().empty());

    const double heardFrom = m.rig.instance.env->time;
    m.rig.instance.viz->listenSource(source);
    m.rig.instance.beginBlock();
    EXPECT_TRUE(m.module()->readsInput(0));
    m.run(7999, 500);
    EXPECT_TRUE(m.records().empty());
    m.run(1, 1);
    const auto r = m.records();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_NEAR(r[0].time, heardFrom + 4000.0 / 48000.0, 1e-9);
    EXPECT_NEAR(r[0].value1, 1.0, 1e-9); // the correlation of the first full frame: both channels alike
}

// Header fields: channel id (0 for a whole-mode module), group, element.
TEST(MeterFraming, RecordHeader)
{
    {
        Corr m(true, {{"fps", "1000"}}, 48000, {{0, 2, 0}, {1, 2, 0}});
        m.rig.group = 2;
        m.rig.element = 5;
        m.run(48);
        ASSERT_FALSE(m.records().empty());
        EXPECT_EQ(m.records()[0].channel, 0);
        EXPECT_EQ(m.records()[0].groupIndex, 2);
        EXPECT_EQ(m.records()[0].subIndex, 5);
    }
    {
        Corr m(false, {{"fps", "1000"}}, 48000, {{0, 0, 0}, {3, 1, 0}});
        m.run(48);
        const auto r = m.records();
        ASSERT_EQ(r.size(), 2u);
        EXPECT_EQ(r[0].channel, 0);
        EXPECT_EQ(r[0].groupIndex, 0);
        EXPECT_EQ(r[1].channel, 3);
        EXPECT_EQ(r[1].groupIndex, 1);
        EXPECT_EQ(m.rig.sink().channels(), 0); // meters publish no audio
    }
}

struct CorrCase
{
    const char* name;
    double (*a)(int64_t);
    double (*b)(int64_t);
    double expected;
    double tolerance;
};

double tone(int64_t i)
{
    return sine(997, 48000, i, 0.8);
}
double toneNeg(int64_t i)
{
    return -tone(i);
}
double silence(int64_t)
{
    return 0.0;
}
double cosTone(int64_t i)
{
    return 0.8 * std::cos(2.0 * std::numbers::pi * 997 * double(i) / 48000);
}

// Identical signals read +1 and opposite ones -1 from the first record, a signal against silence exactly 0, a
// sine against its cosine 0 once five averaging times have passed.
TEST(Correlation, Values)
{
    const CorrCase cases[] = {
        {"identical", tone, tone, 1.0, 1e-9},
        {"opposite", tone, toneNeg, -1.0, 1e-9},
        {"against silence", tone, silence, 0.0, 0.0},
        {"both silent", silence, silence, 0.0, 0.0},
    };
    for (const CorrCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Corr m(true, {}, 48000, {{0, 0, 0}, {1, 0, 0}});
        m.params[0].set(0.1);
        m.rig.source.signal = [&c](int32_t ch, int64_t i) { return ch == 0 ? c.a(i) : c.b(i); };
        m.run(48000);
        const auto r = m.records();
        ASSERT_EQ(r.size(), 30u);
        for (const auto& rec : r)
        {
            EXPECT_NEAR(rec.value1, c.expected, c.tolerance);
            EXPECT_EQ(rec.value1, rec.value2);
        }
    }
    Corr m(true, {}, 48000, {{0, 0, 0}, {1, 0, 0}});
    m.params[0].set(0.1);
    m.rig.source.signal = [](int32_t ch, int64_t i) { return ch == 0 ? tone(i) : cosTone(i); };
    m.run(24000);
    EXPECT_NEAR(m.records().back().value1, 0.0, 0.01);
}

// One input channel compares it with itself; "avg-time" changes the coefficient and keeps the state.
TEST(Correlation, SecondChannelAndAveragingChange)
{
    Corr m(true, {}, 48000, {{0, 0, 0}});
    m.params[0].set(0.1);
    m.rig.source.signal = [](int32_t, int64_t i) { return tone(i); };
    m.run(4800);
    EXPECT_NEAR(m.records().back().value1, 1.0, 1e-9);
    EXPECT_DOUBLE_EQ(m.module()->coefficient(), CModMeterCorrModule::smoothing(0.1, 48000));
    const double c = std::cos(2.0 * std::numbers::pi * 10.0 / 48000);
    EXPECT_DOUBLE_EQ(m.module()->coefficient(), c - 1.0 + std::sqrt((2.0 - c) * (2.0 - c) - 1.0));

    const size_t before = m.records().size();
    m.params[0].set(2.0);
    m.run(32);
    EXPECT_DOUBLE_EQ(m.module()->coefficient(), CModMeterCorrModule::smoothing(2.0, 48000));
    EXPECT_NEAR(m.module()->correlation(), 1.0, 1e-9); // not started afresh
    EXPECT_EQ(m.module()->countdown(), 1600 - (4800 + 32) % 1600);
    EXPECT_EQ(m.records().size(), before);

    // Out-of-range times land on the shipped range; no layout gives 0.15 s.
    struct Case
    {
        double value, time;
    } cases[] = {{0.0, 0.001}, {-1e9, 0.001}, {1e9, 5.0}, {HUGE_VAL, 5.0}, {std::nan(""), 0.15}};
    for (const Case& k : cases)
    {
        m.params[0].set(k.value);
        m.run(32);
        EXPECT_DOUBLE_EQ(m.module()->coefficient(), CModMeterCorrModule::smoothing(k.time, 48000)) << k.value;
    }
}

// A NaN or infinite sample spoils one frame's statistics at most: the next frame end starts them afresh.
TEST(Correlation, NonFiniteSampleStartsAfresh)
{
    for (double bad : {std::nan(""), HUGE_VAL, 1e300})
    {
        SCOPED_TRACE(bad);
        Corr m(true, {}, 48000, {{0, 0, 0}, {1, 0, 0}});
        m.params[0].set(0.01);
        m.rig.source.signal = [bad](int32_t, int64_t i) { return i == 1000 ? bad : tone(i); };
        m.run(9600);
        const auto r = m.records();
        ASSERT_EQ(r.size(), 6u);
        for (const auto& rec : r)
            EXPECT_TRUE(std::isfinite(rec.value1));
        EXPECT_NEAR(r.back().value1, 1.0, 1e-9);
    }
}

// An empty layout: nothing measured, nothing posted, nothing read.
TEST(Correlation, NoChannels)
{
    Corr m(true, {}, 48000, {});
    m.run(4000);
    EXPECT_TRUE(m.records().empty());
    m.rig.source.setChannels({{0, 0, 0}}, 48000);
    m.rig.source.signal = [](int32_t, int64_t i) { return tone(i); };
    m.run(1600);
    EXPECT_EQ(m.records().size(), 1u);
}

} // namespace
} // namespace zek::test
