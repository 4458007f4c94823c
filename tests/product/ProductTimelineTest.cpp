// Every control on its frame: a host point at frame f of a block applies at frame f, at the stage that acts
// on it, and is heard from output frame f + the latency that follows that stage on (a host that compensates
// the reported latency has already moved its points by it). The channel controls, the output gain and the
// bypass are followed by the one-sample padding only; the phase rotation's mix, and the polarity while the
// rotation runs, sit before the delay stage's fixed centre (20 ms) and are heard that much later; the
// polarity without the rotation is the input's own stage, followed by the whole latency; the path switches
// PhEnab and DlyEnab relink the graph, heard at once. Each case moves one exported parameter inside a block
// and compares the whole render, sample by sample, with a model computed from the input's formula, the step's
// frame and the control's law: the old setting up to where the step is heard, then the raised-cosine fade of
// the stage (its first sample still the old setting's), or the switch at once, then the new setting. At 44.1,
// 48 and 96 kHz, in blocks of 32, 512 and 1000 samples.
#include "ProductHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace zek::test
{
namespace
{

// The input: two tones a channel, well inside the phase rotation's band.
struct Tone
{
    int channel;
    double hz;
    double amplitude;
    double phase;
};
const Tone kTones[] = {
    {0, 500.0, 0.4, 0.0},
    {0, 3000.0, 0.25, 0.3},
    {1, 700.0, 0.35, 1.0},
    {1, 2200.0, 0.2, 0.0},
};

// Channel ch of the input at frame k, each tone turned by rotation radians; silence before frame 0.
double inputAt(int ch, long k, double rate, double rotation = 0.0)
{
    if (k < 0)
        return 0.0;
    double sum = 0.0;
    for (const Tone& t : kTones)
        if (t.channel == ch)
            sum +=
                t.amplitude * std::sin(2.0 * std::numbers::pi * t.hz * double(k) / rate + t.phase + rotation);
    return sum;
}

// A setting's output, channel ch at output frame n, for an input delayed by the reported latency: x(c, k) is
// the input of channel c at frame k (the latency already taken off), rate the sample rate.
using Input = std::function<double(int, long)>;
using Law = std::function<double(const Input& x, int ch, long n, double rate)>;

double same(const Input& x, int ch, long n, double)
{
    return x(ch, n);
}
// The output gain at normalized v: -12..+12 dB.
Law gainLaw(double v)
{
    return [v](const Input& x, int ch, long n, double)
    { return std::pow(10.0, (24.0 * v - 12.0) / 20.0) * x(ch, n); };
}
// The pan at normalized p weakens the far output by cos^2 of a quarter turn times its distance from centre.
Law panLaw(double p)
{
    return [p](const Input& x, int ch, long n, double)
    {
        const double d = 2.0 * p - 1.0;
        const double weak = std::pow(std::cos(std::numbers::pi / 2.0 * std::abs(d)), 2.0);
        const bool weakened = ch == 0 ? d > 0.0 : d < 0.0;
        return (weakened ? weak : 1.0) * x(ch, n);
    };
}
// The side mix at normalized s: mid weight m = (s + 0.5)(1 + cos pi s), side weight 1 - cos pi s.
Law sideMixLaw(double s)
{
    return [s](const Input& x, int ch, long n, double)
    {
        const double m = (s + 0.5) * (1.0 + std::cos(std::numbers::pi * s));
        const double side = 1.0 - std::cos(std::numbers::pi * s);
        return (m + side) / 2.0 * x(ch, n) + (m - side) / 2.0 * x(1 - ch, n);
    };
}
double monoMix(const Input& x, int, long n, double)
{
    return 0.5 * (x(0, n) + x(1, n));
}
double swapped(const Input& x, int ch, long n, double)
{
    return x(1 - ch, n);
}
double forcedMono(const Input& x, int, long n, double)
{
    return x(0, n);
}
// One channel delayed by ms milliseconds (whole samples).
Law delayLaw(int channel, double ms)
{
    return [channel, ms](const Input& x, int ch, long n, double rate)
    { return x(ch, ch == channel ? n - std::lround(ms * rate / 1000.0) : n); };
}
Law invertLaw(int channel)
{
    return [channel](const Input& x, int ch, long n, double) { return ch == channel ? -x(ch, n) : x(ch, n); };
}
// The normalized control values.
double delayNormalized(double ms)
{
    return (ms + 20.0) / 40.0;
}
double phaseNormalized(double degrees)
{
    return (degrees + 90.0) / 180.0;
}

enum class Kind
{
    Fade,        // the stage's raised cosine over its fade length, 15 ms
    DelayFade,   // the delay line's own raised cosine over its transition time, 10 ms
    Switch,      // relinks at once: the new setting's output from the step on
    SwitchLater, // relinks at once, but a stage with a history comes or goes: the new setting's output once
                 // the latency and the phase filter's length have passed
};

// Where a control acts, which sets the latency between its point and the output.
enum class Stage
{
    Output,   // near the output: the one-sample padding follows
    Rotation, // the phase rotation's mix: the delay stage's centre and the padding follow
    Input,    // the input's own stage: the whole reported latency follows
    Path,     // relinks the graph: heard at once
};

// The frames between a point and the first output frame it reaches (a fade's first sample).
int heardAfter(Stage stage, double rate, int latency)
{
    constexpr int kPadding = 1;
    switch (stage)
    {
        case Stage::Output:
            return kPadding;
        case Stage::Rotation:
            return int(std::lround(0.020 * rate)) + kPadding;
        case Stage::Input:
            return latency;
        case Stage::Path:
            return 0;
    }
    return 0;
}

struct Step
{
    const char* title;
    Stage stage;
    double from;
    double to;
    std::vector<std::pair<const char*, double>> setup;
    Law before;
    Law after;
    Kind kind;
    double rotationBefore = 0.0; // degrees the left channel's tones are turned by, before and after
    double rotationAfter = 0.0;
    int rotatedChannel = 0;
};

std::vector<Step> steps()
{
    const Law identity = same;
    return {
        {"OGain", Stage::Output, 0.5, 0.25, {}, identity, gainLaw(0.25), Kind::Fade},
        {"Pan", Stage::Output, 0.5, 0.75, {}, identity, panLaw(0.75), Kind::Fade},
        {"SideMix", Stage::Output, 0.5, 1.0, {}, identity, sideMixLaw(1.0), Kind::Fade},
        {"DelayL",
         Stage::Output,
         delayNormalized(0.0),
         delayNormalized(1.0),
         {},
         identity,
         delayLaw(0, 1.0),
         Kind::DelayFade},
        {"DelayR",
         Stage::Output,
         delayNormalized(0.0),
         delayNormalized(2.0),
         {},
         identity,
         delayLaw(1, 2.0),
         Kind::DelayFade},
        // Two ms shorter: at 96 kHz the delay line's ring shrinks by a block after the fade.
        {"DelayR",
         Stage::Output,
         delayNormalized(0.0),
         delayNormalized(-2.0),
         {},
         identity,
         delayLaw(1, -2.0),
         Kind::DelayFade},
        {"DelayL",
         Stage::Output,
         delayNormalized(1.0),
         delayNormalized(-0.5),
         {},
         delayLaw(0, 1.0),
         delayLaw(0, -0.5),
         Kind::DelayFade},
        {"PhaseL",
         Stage::Rotation,
         0.5,
         phaseNormalized(45.0),
         {},
         identity,
         identity,
         Kind::Fade,
         0.0,
         45.0,
         0},
        {"PhaseR",
         Stage::Rotation,
         0.5,
         phaseNormalized(-60.0),
         {},
         identity,
         identity,
         Kind::Fade,
         0.0,
         -60.0,
         1},
        {"PhInvL", Stage::Rotation, 0.0, 1.0, {}, identity, invertLaw(0), Kind::Fade},
        {"PhInvL", Stage::Rotation, 1.0, 0.0, {}, invertLaw(0), identity, Kind::Fade},
        {"PhInvR", Stage::Rotation, 0.0, 1.0, {}, identity, invertLaw(1), Kind::Fade},
        {"PhInvR", Stage::Rotation, 1.0, 0.0, {}, invertLaw(1), identity, Kind::Fade},
        // The polarity without the phase rotation is a stage of its own at the input.
        {"PhInvL", Stage::Input, 0.0, 1.0, {{"PhEnab", 0.0}}, identity, invertLaw(0), Kind::Fade},
        {"Bypass", Stage::Output, 0.0, 1.0, {{"OGain", 0.75}}, gainLaw(0.75), identity, Kind::Fade},
        {"Bypass", Stage::Output, 1.0, 0.0, {{"OGain", 0.75}}, identity, gainLaw(0.75), Kind::Fade},
        {"MonoMix", Stage::Output, 0.0, 1.0, {}, identity, monoMix, Kind::Switch},
        {"MonoMix", Stage::Output, 1.0, 0.0, {}, monoMix, identity, Kind::Switch},
        {"LRSwap", Stage::Output, 0.0, 1.0, {}, identity, swapped, Kind::Switch},
        {"LRSwap", Stage::Output, 1.0, 0.0, {}, swapped, identity, Kind::Switch},
        {"FMono", Stage::Output, 0.0, 1.0, {}, identity, forcedMono, Kind::Switch},
        {"FMono", Stage::Output, 1.0, 0.0, {}, forcedMono, identity, Kind::SwitchLater},
        {"PhEnab",
         Stage::Path,
         1.0,
         0.0,
         {{"PhaseL", phaseNormalized(45.0)}},
         identity,
         identity,
         Kind::SwitchLater,
         45.0,
         0.0,
         0},
        {"PhEnab",
         Stage::Path,
         0.0,
         1.0,
         {{"PhaseL", phaseNormalized(45.0)}},
         identity,
         identity,
         Kind::SwitchLater,
         0.0,
         45.0,
         0},
        {"DlyEnab",
         Stage::Path,
         1.0,
         0.0,
         {{"DelayL", delayNormalized(3.0)}},
         delayLaw(0, 3.0),
         identity,
         Kind::SwitchLater},
        {"DlyEnab",
         Stage::Path,
         0.0,
         1.0,
         {{"DelayL", delayNormalized(3.0)}},
         identity,
         delayLaw(0, 3.0),
         Kind::SwitchLater},
    };
}

// The anti-denormal noise and rounding of exact stages; the phase rotation's filter ripple over the tones.
constexpr double kExact = 1e-9;
constexpr double kRotation = 2e-3;
// The step: inside a block of every length.
constexpr int kStep = 12345;

struct Model
{
    double rate;
    int latency;
    const Step& step;

    // The setting's output at frame n of the render: the law on the input behind the latency, the rotated
    // channel's tones turned by degrees.
    double setting(const Law& law, double degrees, int ch, long n) const
    {
        const Input x = [&](int c, long k)
        {
            const double turn = c == step.rotatedChannel ? degrees * std::numbers::pi / 180.0 : 0.0;
            return inputAt(c, k - latency, rate, turn);
        };
        return law(x, ch, n, rate);
    }
    double before(int ch, long n) const { return setting(step.before, step.rotationBefore, ch, n); }
    double after(int ch, long n) const { return setting(step.after, step.rotationAfter, ch, n); }
    // The output from the change on: start is the fade's first sample (or the switch's frame).
    double changed(int ch, long n, long start) const
    {
        const int fade = step.kind == Kind::Fade        ? int(std::lround(0.015 * rate))
                         : step.kind == Kind::DelayFade ? int(std::lround(0.010 * rate))
                                                        : 0;
        const long j = n - start;
        if (j >= fade)
            return after(ch, n);
        const double a = 0.5 + 0.5 * std::cos(std::numbers::pi * double(j) / double(fade));
        return a * before(ch, n) + (1.0 - a) * after(ch, n);
    }
};

std::string describe(const Step& s, double rate, int block)
{
    return std::string(s.title) + " " + std::to_string(s.from) + " to " + std::to_string(s.to) + " at " +
           std::to_string(int(rate)) + " Hz in blocks of " + std::to_string(block);
}

} // namespace

TEST(ProductTimeline, EveryControlIsHeardTheLatencyAfterItsStageFromItsFrame)
{
    for (const double rate : {44100.0, 48000.0, 96000.0})
        for (const int block : {32, 512, 1000})
            for (const Step& s : steps())
            {
                SCOPED_TRACE(describe(s, rate, block));
                const int history = int(std::lround(0.05 * rate)); // the phase filter's length
                ProductHost host;
                ASSERT_TRUE(host.ready());
                // Long enough for the latency (4450 at 96 kHz), the history and a stretch of the new setting.
                const long total = kStep + 3 * 4450 + 4 * history;
                Stereo in(2, std::vector<double>(size_t(total)));
                for (int ch = 0; ch < 2; ++ch)
                    for (long k = 0; k < total; ++k)
                        in[size_t(ch)][size_t(k)] = inputAt(ch, k, rate);
                for (const auto& [title, value] : s.setup)
                    host.set(title, value);
                host.set(s.title, s.from);
                host.setAt(s.title, s.to, kStep);
                const Stereo out = host.render(in, rate, {block}, true);
                const int latency = int(host.reportedLatency());
                ASSERT_GT(latency, 0);
                const Model model{rate, latency, s};
                const bool rotated = s.rotationBefore != 0.0 || s.rotationAfter != 0.0;
                const double tolerance = rotated ? kRotation : kExact;
                const long heard = long(kStep) + heardAfter(s.stage, rate, latency);

                // The old setting up to the step (a rotation from once its filter has filled), exactly where
                // nothing is turned yet.
                const long from = latency + (s.rotationBefore != 0.0 ? history : 0);
                const double untouched = s.rotationBefore != 0.0 ? kRotation : kExact;
                long first = -1;
                for (long n = from; n < long(total) && first < 0; ++n)
                    for (int ch = 0; ch < 2; ++ch)
                        if (std::abs(out[size_t(ch)][size_t(n)] - model.before(ch, n)) > untouched)
                        {
                            first = n;
                            break;
                        }
                // The change is first heard the latency after its stage past its frame; a fade's first sample
                // is still the old setting's.
                EXPECT_GE(first, heard)
                    << "first changed output frame " << first << ", the step is heard at " << heard;
                EXPECT_LE(first, heard + 1)
                    << "first changed output frame " << first << ", the step is heard at " << heard;

                // Then the fade from there, the switch, or the new setting once the history has passed.
                const long start = s.kind == Kind::Switch ? first : heard;
                const long check = s.kind == Kind::SwitchLater ? heard + latency + history : start;
                for (long n = std::max(check, 0L); n < long(total); ++n)
                {
                    bool ok = true;
                    for (int ch = 0; ch < 2 && ok; ++ch)
                    {
                        const double want = model.changed(ch, n, start);
                        ok = std::abs(out[size_t(ch)][size_t(n)] - want) <= tolerance;
                        if (!ok)
                            ADD_FAILURE() << "channel " << ch << " frame " << n << " (" << n - heard
                                          << " after the step is heard) is " << out[size_t(ch)][size_t(n)]
                                          << ", the model " << want;
                    }
                    if (!ok)
                        break;
                }
            }
}

// A host that moves a control inside a block and brings it back with a point at the next block's start, while
// the output has not yet finished the fade to the new value: the return is a change of its own, so the
// control ends where the host left it (the output's old setting), after passing through the new one.
TEST(ProductTimeline, AReturnWhileAChangeWaitsIsKept)
{
    const double rate = 48000.0;
    const int block = 512;
    const long total = kStep + 4 * 2289 + 6000;
    Stereo in(2, std::vector<double>(size_t(total)));
    for (int ch = 0; ch < 2; ++ch)
        for (long k = 0; k < total; ++k)
            in[size_t(ch)][size_t(k)] = inputAt(ch, k, rate);
    ProductHost host;
    ASSERT_TRUE(host.ready());
    host.set("OGain", 0.5);
    host.setAt("OGain", 0.25, kStep);
    host.setAt("OGain", 0.5, (kStep / block + 1) * block);
    const Stereo out = host.render(in, rate, {block}, true);
    const int latency = int(host.reportedLatency());
    // Through the new setting first; back on the old one over the last 2000 frames.
    double moved = 0.0;
    double left = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (long n = latency; n < total; ++n)
        {
            const double d = std::abs(out[size_t(ch)][size_t(n)] - inputAt(ch, n - latency, rate));
            double& worst = n < total - 2000 ? moved : left;
            worst = std::max(worst, d);
        }
    EXPECT_GT(moved, 0.01);
    EXPECT_LE(left, kExact);
}

} // namespace zek::test
