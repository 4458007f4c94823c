// Level meter: window and hold sizes, RMS and peak of a sine, the held extreme against a brute-force
// maximum (minimum) of the last N window extremes, the difference meter, the K-weighting filters and the
// loudness reading, inverted readings and non-finite input.
#include "CModMeter.h"
#include "MeterTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <deque>
#include <limits>
#include <random>

namespace zek::test
{
namespace
{

using P = CModMeterModule::Param;
using Level = MeterRig<CModMeterModule, CModMeterModule::kParamCount>;

TEST(LevelMeter, WindowAndHoldSizes)
{
    Level m(false, {{"fps", "6"}}, 44100, {{0, 0, 0}});
    m.params[P::kPeakTime].set(1.0);
    m.run(64);
    EXPECT_EQ(m.module()->windowLength(), 1103);
    EXPECT_EQ(m.module()->holdWindows(), 40);
    EXPECT_EQ(m.module()->kernel(), CModMeterModule::Kernel::P);
    EXPECT_EQ(m.module()->period(), 7350);
}

// A unit sine with the default settings: level sqrt(0.5), peak 1; gain and peak gain scale them.
TEST(LevelMeter, SineLevelAndPeak)
{
    Level m(false, {{"fps", "6"}}, 48000, {{0, 0, 0}});
    m.rig.source.signal = [](int32_t, int64_t i)
    { return std::sin(2.0 * std::numbers::pi * double(i) / 48.0); };
    m.run(96000);
    auto r = m.records().back();
    EXPECT_NEAR(r.value1, std::sqrt(0.5), 0.01 * std::sqrt(0.5));
    EXPECT_NEAR(r.value2, 1.0, 1e-12);

    m.params[P::kGain].set(2.0);
    m.params[P::kPeakGain].set(0.5);
    m.run(8000);
    r = m.records().back();
    EXPECT_NEAR(r.value1, 2.0 * std::sqrt(0.5), 0.02 * std::sqrt(0.5)); // no reset: the level carries on
    EXPECT_NEAR(r.value2, 1.0, 1e-12);
}

// With no smoothing (rms-time and release 0) a window's extreme is the extreme of its squared samples and of
// the last squared sample of the window before (the start value before the first). The held value must be
// the extreme of the last N window extremes at every point, over random signals and block sizes.
struct HoldCase
{
    const char* name;
    Attrs attrs;
    bool useBias;
    bool max;
    double start;
};

TEST(LevelMeter, HeldExtremeMatchesBruteForce)
{
    const HoldCase cases[] = {
        {"plain (maximum)", {{"fps", "6"}}, false, true, 0.0},
        {"compression (minimum)", {{"fps", "6"}, {"is-compression", "true"}}, false, false, 1.0},
        {"difference with bias (minimum)", {{"fps", "6"}, {"is-diff", "true"}}, true, false, 1.0},
    };
    for (const HoldCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const bool diff = std::string(c.name).starts_with("difference");
        Level m(true, c.attrs, 8000, {{0, 0, 0}, {1, 0, 0}});
        m.params[P::kPeakTime].set(0.2); // W = 200, N = 8
        m.params[P::kRmsTime].set(0.0);
        m.params[P::kRelease].set(0.0);
        m.params[P::kBiasTime].set(0.05);
        m.params[P::kUseBias].set(c.useBias ? 1.0 : 0.0);
        // Random levels per stretch, so that the extremes leave and re-enter the hold.
        std::vector<double> a(40000), b(40000);
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> u(-1.0, 1.0), level(0.0, 1.0);
        double la = 0.5, lb = 0.5;
        for (size_t i = 0; i < a.size(); ++i)
        {
            if (i % 137 == 0)
                la = level(rng), lb = level(rng) + 0.05;
            a[i] = la * u(rng);
            b[i] = lb * u(rng);
        }
        m.rig.source.signal = [&](int32_t ch, int64_t i) { return (ch == 0 ? a : b)[size_t(i)]; };

        const int32_t W = 200, N = 8;
        const double cB = CModMeterModule::smoothing(0.05, 8000);
        std::deque<double> extremes(N, c.start);
        // The kernels' own arithmetic with coefficients of 1 (rms-time and release 0), so the model's window
        // extremes are the module's to the last bit.
        double we = c.start, A1 = c.start, A2 = c.start, A3 = c.start, A4 = c.start;
        auto better = [&](double x, double y) { return c.max ? std::max(x, y) : std::min(x, y); };
        std::uniform_int_distribution<int32_t> blockSize(1, 700);
        int64_t pos = 0;
        while (pos + 700 < int64_t(a.size()))
        {
            const int32_t n = blockSize(rng);
            m.rig.block(n);
            for (int32_t i = 0; i < n; ++i, ++pos)
            {
                const double x = a[size_t(pos)], y = b[size_t(pos)];
                const double q = x * x;
                if (diff)
                {
                    A1 += (q - A1) * 1.0;
                    A2 += (y * y - A2) * 1.0;
                    const double r = (A1 + 1e-15) / (A2 + 1e-15);
                    A4 += (r - A4) * cB;
                    A3 = r / A4;
                    we = better(we, A3);
                }
                else if (c.max)
                {
                    we = better(we, q);
                    A1 += (q - A1) * 1.0;
                    A3 = A1 > A3 ? A1 : A3 + (A1 - A3) * 1.0;
                    we = better(we, A3);
                }
                else
                {
                    we = better(we, q);
                    A1 += (q - A1) * 1.0;
                    A3 = A1 >= A3 ? A3 + (A1 - A3) * 1.0 : A1;
                    we = better(we, A3);
                }
                if ((pos + 1) % W == 0)
                {
                    extremes.push_back(we);
                    extremes.pop_front();
                    we = A3;
                }
            }
            const double brute = c.max ? *std::max_element(extremes.begin(), extremes.end())
                                       : *std::min_element(extremes.begin(), extremes.end());
            ASSERT_EQ(m.module()->held(), brute) << "at sample " << pos;
        }
    }
}

// Difference meter without bias: sqrt(Pa / Pb) x gain, the peak that times the peak gain; inverted, their
// reciprocals.
TEST(LevelMeter, DifferenceReading)
{
    for (bool inverted : {false, true})
    {
        SCOPED_TRACE(inverted);
        Level m(true, {{"fps", "6"}, {"is-diff", "true"}, {"is-inverted", inverted ? "true" : "false"}},
                48000, {{0, 0, 0}, {1, 0, 0}});
        m.params[P::kPeakGain].set(2.0);
        m.rig.source.signal = [](int32_t ch, int64_t i) { return sine(300, 48000, i, ch == 0 ? 0.5 : 0.25); };
        m.run(48000);
        const auto r = m.records().back();
        EXPECT_EQ(m.module()->kernel(), CModMeterModule::Kernel::D);
        EXPECT_NEAR(r.value1, inverted ? 0.5 : 2.0, 1e-9);
        EXPECT_NEAR(r.value2, inverted ? 0.25 : 4.0, 1e-9);
    }
}

// A second channel on port 1 with the same id and group is the difference meter's reference.
TEST(LevelMeter, DifferenceAgainstPort1)
{
    Level m(false, {{"fps", "6"}, {"is-diff", "true"}}, 48000, {{0, 0, 0}});
    m.rig.addPort1().setChannels({{0, 0, 0}}, 48000);
    m.rig.source.signal = [](int32_t, int64_t i) { return sine(300, 48000, i, 0.5); };
    m.rig.port1->signal = [](int32_t, int64_t i) { return sine(300, 48000, i, 0.125); };
    m.run(48000);
    EXPECT_NEAR(m.records().back().value1, 4.0, 1e-9);
}

double magnitudeDb(const CModMeterModule::Biquad& f, double freq, double rate)
{
    const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * freq / rate);
    const std::complex<double> h = (f.b0 + f.b1 * z1 + f.b2 * z1 * z1) / (1.0 - f.na1 * z1 - f.na2 * z1 * z1);
    return 20.0 * std::log10(std::abs(h));
}

// The K-weighting at 48 kHz: the high-pass and the shelf together, by their transfer function and by a sine
// run through them.
TEST(LevelMeter, KWeighting)
{
    const auto shelf = CModMeterModule::shelfFilter(48000);
    const auto hp = CModMeterModule::highPassFilter(48000);
    struct Case
    {
        double freq, db;
    } cases[] = {{10, -23.83}, {38.1, -6.02}, {1000, 0.65}, {1500.8, 1.99}, {10000, 4.00}};
    for (const Case& c : cases)
        EXPECT_NEAR(magnitudeDb(shelf, c.freq, 48000) + magnitudeDb(hp, c.freq, 48000), c.db, 0.01) << c.freq;

    // 1 kHz has 48 samples per period: the RMS over whole periods after settling is exact.
    auto s = shelf, h = hp;
    double in = 0, out = 0;
    for (int i = 0; i < 48000; ++i)
    {
        const double x = sine(1000, 48000, i);
        const double y = s.run(h.run(x));
        if (i >= 48000 - 4800)
            in += x * x, out += y * y;
    }
    EXPECT_NEAR(10.0 * std::log10(out / in), 0.65, 0.01);
    EXPECT_NEAR(CModMeterModule::kLoudnessScale,
                std::pow(10.0, -magnitudeDb(shelf, 1000, 48000) / 20.0 - magnitudeDb(hp, 1000, 48000) / 20.0),
                1e-6);
}

// Loudness mode: a full-scale 1 kHz sine reads sqrt(0.5) once the window is full; the peak is the largest
// absolute sample (no square root).
TEST(LevelMeter, LoudnessReading)
{
    Level m(false, {{"fps", "6"}}, 48000, {{0, 0, 0}});
    m.params[P::kUseEbu128].set(1.0);
    m.params[P::kRmsTime].set(0.4);
    m.rig.source.signal = [](int32_t, int64_t i)
    { return std::sin(2.0 * std::numbers::pi * double(i) / 48.0); };
    m.run(48000 * 2);
    EXPECT_EQ(m.module()->kernel(), CModMeterModule::Kernel::E);
    EXPECT_EQ(m.module()->loudnessLength(), 19200);
    const auto r = m.records().back();
    EXPECT_NEAR(r.value1, std::sqrt(0.5), 1e-4);
    EXPECT_NEAR(r.value2, 1.0, 1e-12);

    m.rig.source.signal = [](int32_t, int64_t i)
    { return 0.25 * std::sin(2.0 * std::numbers::pi * double(i) / 48.0); };
    m.run(48000 * 2);
    EXPECT_NEAR(m.records().back().value1, 0.25 * std::sqrt(0.5), 1e-4);
    EXPECT_NEAR(m.records().back().value2, 0.25, 1e-12);

    // "rms-time" 0 in loudness mode still leaves a one-sample window (nothing divides by zero).
    m.params[P::kRmsTime].set(0.0);
    m.run(48000);
    EXPECT_EQ(m.module()->loudnessLength(), 1);
    EXPECT_TRUE(std::isfinite(m.records().back().value1));
}

// Inverted with silence: 1/0, as the reading says. Bias time 0 (below every usable time) keeps the
// difference meter finite.
TEST(LevelMeter, EdgesOfTheReadings)
{
    {
        Level m(false, {{"fps", "6"}, {"is-inverted", "true"}}, 48000, {{0, 0, 0}});
        m.run(8000);
        ASSERT_EQ(m.records().size(), 1u);
        EXPECT_EQ(m.records()[0].value1, HUGE_VAL);
        EXPECT_EQ(m.records()[0].value2, HUGE_VAL);
    }
    {
        Level m(true, {{"fps", "6"}, {"is-diff", "true"}}, 48000, {{0, 0, 0}, {1, 0, 0}});
        m.params[P::kUseBias].set(1.0);
        m.params[P::kBiasTime].set(0.0);
        m.rig.source.signal = [](int32_t ch, int64_t i) { return sine(300, 48000, i, ch == 0 ? 0.5 : 0.25); };
        m.run(48000);
        for (const auto& r : m.records())
        {
            EXPECT_TRUE(std::isfinite(r.value1));
            EXPECT_TRUE(std::isfinite(r.value2));
        }
    }
}

// One NaN or infinite sample spoils at most the frame it falls in; every kernel starts afresh at its end.
TEST(LevelMeter, NonFiniteSampleStartsAfresh)
{
    const Attrs kinds[] = {
        {{"fps", "6"}}, {{"fps", "6"}, {"is-diff", "true"}}, {{"fps", "6"}, {"is-compression", "true"}}};
    for (double bad : {std::nan(""), HUGE_VAL, -1e300})
        for (int k = 0; k < 4; ++k)
        {
            SCOPED_TRACE(testing::Message() << bad << " kernel " << k);
            Level m(true, kinds[k < 3 ? k : 0], 48000, {{0, 0, 0}, {1, 0, 0}});
            m.params[P::kUseEbu128].set(k == 3 ? 1.0 : 0.0);
            m.params[P::kUseBias].set(1.0);
            m.rig.source.signal = [bad](int32_t, int64_t i)
            { return i == 3000 ? bad : sine(440, 48000, i, 0.5); };
            m.run(48000);
            const auto r = m.records();
            ASSERT_EQ(r.size(), 6u);
            for (size_t j = 0; j < r.size(); ++j)
                EXPECT_TRUE(std::isfinite(r[j].value1) && std::isfinite(r[j].value2)) << j;
        }
}

} // namespace
} // namespace zek::test
