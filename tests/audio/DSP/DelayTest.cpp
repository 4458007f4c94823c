// Delay module: the delay in samples per mode and budget, read off impulses on the engine; the reported
// latency; crossfades between read positions, changes held during a fade; the compensated input; set-ups
// that keep the user's delay; hostile parameters, attributes and rates.
#include "DelayTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>

namespace zek::test
{
namespace
{

using P = CModDelayModule::Param;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

const Attrs kShipped = {{"latency", "0.02"}, {"is-latency-seconds", "true"}, {"is-latency-positive", "true"}};
const Attrs kAdvancing = {
    {"latency", "0.02"}, {"is-latency-seconds", "true"}, {"is-latency-positive", "false"}};

// Pure arithmetic, including what a running module cannot reach in reasonable time.
TEST(Delay, DelaySamples)
{
    struct Case
    {
        double time;
        int32_t mode;
        double samples, rate;
        int32_t budget;
        bool positive;
        int32_t expected;
    } cases[] = {
        {0.0, 0, 0, 48000, 960, true, 960},
        {-0.02, 0, 0, 48000, 960, true, 0},
        {-0.03, 0, 0, 48000, 960, true, 0}, // 960 - 1440 clamps to 0
        {0.02, 0, 0, 48000, 960, true, 1920},
        {0.005, 0, 0, 48000, 960, false, 720},
        {-0.005, 0, 0, 48000, 960, false, 1200},
        {0.001, 1, 0, 48000, 0, true, 141},
        {0.001, 2, 0, 48000, 0, true, 43},
        {0.01, 0, 480, 48000, 0, true, 960},
        {-0.01, 0, 0, 48000, 0, true, 0},
        {0.0, 0, 479.5, 48000, 0, true, 480}, // the count is rounded half away from zero
        // At most 12 s before the budget, whatever the parts.
        {12.0, 0, 48000.0 * 12, 48000, 0, true, 576000},
        {5.0, 1, 0, 48000, 960, true, 576960},
        {kInf, 0, kInf, 48000, 0, true, 0},
        {kNaN, 0, kNaN, 48000, 0, true, 0},
        {1e9, 0, 1e9, 44100, 0, true, 529200},
        {-1e9, 0, 0, 44100, 960, true, 0},
        {-1e9, 0, 0, 44100, 960, false, 960 + 529200},
        {0.01, 0, 0, kNaN, 0, true, 0},
        {0.01, 0, 0, 0.0, 0, true, 0},
        {0.01, 0, 0, -48000, 0, true, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.time << " mode " << c.mode << " samples " << c.samples << " at "
                                        << c.rate << " budget " << c.budget);
        EXPECT_EQ(CModDelayModule::delaySamples(c.time, c.mode, c.samples, c.rate, c.budget, c.positive),
                  c.expected);
    }
}

// An impulse through the module leaves after the delay; the outputs report budget + input latency.
TEST(Delay, ImpulsesAndReportedLatency)
{
    const Attrs none = {};
    const Attrs samplesBudget = {{"latency", "480"}};
    struct Case
    {
        const char* what;
        const Attrs* attrs;
        double time;
        int32_t mode;
        double samples;
        int64_t delay;
        int32_t budget;
    } cases[] = {
        {"shipped, time 0", &kShipped, 0.0, 0, 0, 960, 960},
        {"shipped, -20 ms", &kShipped, -0.02, 0, 0, 0, 960},
        {"shipped, -30 ms", &kShipped, -0.03, 0, 0, 0, 960},
        {"shipped, +20 ms", &kShipped, 0.02, 0, 0, 1920, 960},
        {"advancing, +5 ms", &kAdvancing, 0.005, 0, 0, 720, 960},
        {"no budget, 1 m", &none, 0.001, 1, 0, 141, 0},
        {"no budget, 1 ft", &none, 0.001, 2, 0, 43, 0},
        {"no budget, 480 samples + 10 ms", &none, 0.01, 0, 480, 960, 0},
        {"no budget, negative", &none, -0.01, 0, 0, 0, 0},
        {"budget in samples", &samplesBudget, 0.001, 0, 0, 432, 480}, // not positive: 480 - 48
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        DelayRig d(false, *c.attrs, 48000, {{0, 0, 7}, {1, 0, 7}}, "modDelay");
        d.params[P::kTime].set(c.time);
        d.params[P::kTimeMode].set(c.mode);
        d.params[P::kSamples].set(c.samples);
        d.rig.source.signal = [](int32_t ch, int64_t i) { return i == 0 ? (ch ? -0.5 : 1.0) : 0.0; };
        const auto out = collect(d.rig, 3000, 256);
        EXPECT_EQ(impulseAt(out), c.delay);
        EXPECT_EQ(out[size_t(c.delay)], 1.0);
        EXPECT_EQ(d.module()->latencySamples(), c.budget);
        ASSERT_EQ(d.rig.sink().channels(), 2);
        EXPECT_EQ(d.rig.sink().desc(0).latency, c.budget + 7);
        EXPECT_EQ(d.rig.sink().desc(1).latency, c.budget + 7);
        EXPECT_EQ(d.rig.sink().subnormals + d.rig.sink().nonFinite, 0);
    }
}

// The budget attribute: seconds or samples, and what a damaged definition may hold.
TEST(Delay, LatencyBudgetAttribute)
{
    struct Case
    {
        Attrs attrs;
        int32_t budget;
    } cases[] = {
        {{{"latency", "-0.02"}, {"is-latency-seconds", "true"}}, 0},
        {{{"latency", "nan"}, {"is-latency-seconds", "true"}}, 0},
        {{{"latency", "inf"}, {"is-latency-seconds", "true"}}, 0}, // no number the attribute reader takes
        {{{"latency", "1e9"}, {"is-latency-seconds", "true"}}, 12 * 48000},
        {{{"latency", "x"}, {"is-latency-seconds", "true"}}, 0},
        {{{"latency", "-5"}}, 0},
        {{{"latency", "1000000000"}}, 12 * 48000},
        {{{"latency", "0.02"}}, 0}, // samples form: no integer
        {{}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.attrs.begin() == c.attrs.end() ? "none" : c.attrs.begin()->second);
        DelayRig d(false, c.attrs, 48000, {{0, 0, 3}});
        d.rig.block(64);
        EXPECT_EQ(d.module()->latencySamples(), c.budget);
        EXPECT_EQ(d.rig.sink().desc(0).latency, c.budget + 3);
        EXPECT_EQ(d.module()->line().delay(), c.budget > 0 ? c.budget : 0); // "time" 0 sits at the budget
    }
}

// Half scale: the fade's oscillator (a two-term cosine recurrence) drifts by up to about 1e-12 of full
// scale over a 480-sample fade.
double half(int64_t i)
{
    return 0.5 * noise(i);
}

struct FadeRig
{
    explicit FadeRig(Attrs attrs = {}) : d(false, attrs, 48000, {{0, 0, 0}})
    {
        d.params[P::kSamples].set(100);
        d.params[P::kTransTime].set(0.01); // 480 samples
        d.rig.source.signal = [](int32_t, int64_t i) { return half(i); };
    }
    void setSamples(double s) { d.params[P::kSamples].poke(0, 0, s); }
    DelayRig d;
};

// out = (0.5 + y) old tap + (0.5 - y) new tap with y = 0.5 cos(pi k / L) over L = round(trans-time x sr)
// samples, the first exactly the old tap; then the new tap alone.
TEST(Delay, CrossfadeBetweenTaps)
{
    for (int32_t block : {1, 37, 256, 4096})
    {
        SCOPED_TRACE(block);
        FadeRig f;
        const int64_t change = 8192;
        const auto out = collect(f.d.rig, 8192 + 2000, block,
                                 [&](int64_t at)
                                 {
                                     if (at <= change && change < at + block)
                                         f.setSamples(300);
                                 });
        const int64_t start = change / block * block; // the block the change arrived before
        const int32_t L = 480;
        for (int64_t i = 300; i < start; ++i)
            ASSERT_EQ(out[size_t(i)], half(i - 100)) << i;
        EXPECT_EQ(out[size_t(start)], half(start - 100));
        for (int32_t k = 0; k < L; ++k)
        {
            const double y = 0.5 * std::cos(std::numbers::pi * k / L);
            const double expected = (0.5 + y) * half(start + k - 100) + (0.5 - y) * half(start + k - 300);
            ASSERT_NEAR(out[size_t(start + k)], expected, 1e-12) << k;
        }
        for (int64_t i = start + L; i < int64_t(out.size()); ++i)
            ASSERT_EQ(out[size_t(i)], half(i - 300)) << i;
    }
}

// Changes during a fade: the fade runs to its end, then one more fade heads for the last change.
TEST(Delay, ChangesDuringAFadeHoldTheLast)
{
    FadeRig f;
    const int32_t L = 480;
    const auto out = collect(f.d.rig, 4096 + 3 * L, 64,
                             [&](int64_t at)
                             {
                                 if (at == 4096)
                                     f.setSamples(300);
                                 if (at == 4096 + 128)
                                     f.setSamples(200);
                                 if (at == 4096 + 256)
                                     f.setSamples(400);
                             });
    EXPECT_EQ(f.d.module()->line().delay(), 400);
    const int64_t second = 4096 + L;
    for (int32_t k = 0; k < L; ++k)
    {
        const double y = 0.5 * std::cos(std::numbers::pi * k / L);
        const double expected = (0.5 + y) * half(second + k - 300) + (0.5 - y) * half(second + k - 400);
        ASSERT_NEAR(out[size_t(second + k)], expected, 1e-12) << k;
    }
    for (int64_t i = second + L; i < int64_t(out.size()); ++i)
        ASSERT_EQ(out[size_t(i)], half(i - 400)) << i;
}

// The same delay again, or another spelling of it, starts no fade.
TEST(Delay, SameDelayStartsNoFade)
{
    FadeRig f;
    f.d.run(2048, 256);
    f.setSamples(100);
    f.d.rig.block(256);
    EXPECT_FALSE(f.d.module()->line().isFading());
    f.setSamples(100.4);
    f.d.params[P::kTime].set(0.0);
    f.d.rig.block(256);
    EXPECT_FALSE(f.d.module()->line().isFading());
    for (int32_t i = 0; i < 256; ++i)
        ASSERT_EQ(f.d.rig.sink().samples(0)[i], half(2048 + 256 + i - 100));
}

// A fresh line with "is-comp-input" holds the first input sample as its unseen history: a constant input
// has no step at the start. Without it the line starts from silence.
TEST(Delay, CompensatedInputPrimesTheLine)
{
    for (bool comp : {true, false})
    {
        SCOPED_TRACE(comp);
        DelayRig d(false, {{"is-comp-input", comp ? "true" : "false"}}, 48000, {{0, 0, 0}});
        d.params[P::kSamples].set(300);
        d.rig.source.signal = [](int32_t, int64_t) { return 0.75; };
        const auto out = collect(d.rig, 1024, 100);
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ(out[i], comp || i >= 300 ? 0.75 : 0.0) << i;
    }
}

// A new "trans-time" or "block-size" starts the line afresh (from silence) but keeps the user's delay;
// the fade length follows the new trans-time.
TEST(Delay, NewSetUpKeepsTheDelay)
{
    FadeRig f;
    f.d.run(4096, 256);
    f.d.params[P::kTransTime].poke(0, 0, 0.002);
    const auto out = collect(f.d.rig, 1024, 256);
    EXPECT_EQ(f.d.module()->line().delay(), 100);
    EXPECT_EQ(f.d.module()->line().crossfadeLength(), 96);
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], i < 100 ? 0.0 : half(4096 + int64_t(i) - 100)) << i;

    f.d.params[P::kBlockSize].set(100000); // beyond the range: 32768
    f.d.rig.block(64);
    EXPECT_EQ(f.d.module()->line().delay(), 100);
    EXPECT_EQ(f.d.module()->line().ringLength() % 32768, 0);
}

// A shorter delay that needs fewer ring blocks (20 ms at 96 kHz in blocks of 2048, then 2 ms less): once the
// fade has ended the ring shrinks, and the samples the new delay still reads a lap back in the write block
// come from the block that goes; the output is the input 1728 samples late from the fade's end on, in any
// block length and at any ring position.
TEST(Delay, AShorterDelayKeepsItsHistoryWhenTheRingShrinks)
{
    for (const int64_t change : {12345, 16794})
        for (const int32_t block : {32, 512})
        {
            SCOPED_TRACE(std::to_string(change) + " in blocks of " + std::to_string(block));
            DelayRig d(false, kShipped, 96000, {{0, 0, 0}});
            d.params[P::kBlockSize].set(2048);
            d.params[P::kTransTime].set(0.01); // 960 samples
            d.rig.source.signal = [](int32_t, int64_t i) { return noise(i); };
            const auto out = collect(d.rig, change + 6000, block,
                                     [&](int64_t at)
                                     {
                                         if (at <= change && change < at + block)
                                             d.params[P::kTime].poke(0, 0, -0.002);
                                     });
            const int64_t start = change / block * block; // the block the change arrived before
            for (int64_t i = start + 960; i < int64_t(out.size()); ++i)
                ASSERT_EQ(out[size_t(i)], noise(i - 1728)) << i;
        }
}

// Hostile parameter values, rates changed between blocks, odd blocks: the line's delay stays within its
// bounds, finite input gives finite output, and every buffer goes back to the pool.
TEST(Delay, HostileValues)
{
    const double values[] = {kNaN, kInf, -kInf, 1e9, -1e9, 1e300, -1.0, 0.0, 5.0, 2.5};
    DelayRig d(false, kShipped, 44100, {{0, 0, 0}, {1, 0, 0}}, "modDelay");
    for (auto& p : d.params)
        p.set(0.0);
    d.rig.source.signal = [](int32_t c, int64_t i) { return noise(i + c); };
    const double rates[] = {44100, 96000, 48000};
    const int32_t blocks[] = {1, 0, 333, 4096, 17};
    int step = 0;
    for (int32_t param = 0; param < CModDelayModule::kParamCount; ++param)
        for (double v : values)
        {
            SCOPED_TRACE(testing::Message() << "param " << param << " = " << v);
            d.params[param].poke(0, 0, v);
            if (++step % 7 == 0)
                d.rig.source.setChannels({{0, 0, 0}, {1, 0, 0}}, rates[(step / 7) % 3]);
            d.rig.block(blocks[step % 5]);
            d.rig.block(257);
            const CDSPModDelay& line = d.module()->line();
            EXPECT_GE(line.delay(), 0);
            EXPECT_LE(line.delay(), 24 * 96000 + 1);
            EXPECT_GE(line.crossfadeLength(), 1);
            EXPECT_EQ(d.rig.sink().nonFinite, 0);
            d.params[param].poke(0, 0, 0.0);
        }
    // The last layout is at 48 kHz again: the budget follows the rate.
    EXPECT_EQ(d.module()->latencySamples(), int32_t(std::lround(0.02 * d.module()->sampleRate)));
    EXPECT_GE(d.rig.instance.freeBuffers(), 0);
}

// No input channel: nothing to run, nothing published. An exhausted pool: the input passes undelayed.
TEST(Delay, NoChannelsAndExhaustedPool)
{
    {
        DelayRig d(false, kShipped, 48000, {});
        d.run(1024, 256);
        EXPECT_EQ(d.rig.sink().channels(), 0);
    }
    DelayRig d(false, {}, 48000, {{0, 0, 0}});
    d.params[P::kSamples].set(10);
    d.rig.source.signal = [](int32_t, int64_t i) { return noise(i); };
    d.run(512, 64);
    failModuleAllocationsAfter(0); // the module's requests fail; the source's buffer comes
    d.rig.block(64);
    failModuleAllocationsAfter(-1);
    for (int32_t i = 0; i < 64; ++i)
        ASSERT_EQ(d.rig.sink().samples(0)[i], noise(512 + i));
    d.rig.block(64);
    EXPECT_GE(d.rig.instance.freeBuffers(), 0);
}

} // namespace
} // namespace zek::test
