// The LMN-226 bundle as a host sees it: its factory, buses, parameters and programs, what each control does
// to the sound, sample-exactly, and its state.
#include "ProductHost.h"

#include "Base/UString.h"
#include "EventWait.h"
#include "Vst/IUnitInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <utility>

namespace zek::test
{
namespace
{

using namespace Steinberg;
using namespace Steinberg::Vst;
using zek::test::vst3::MemoryStream;
using zek::test::vst3::ParameterChanges;

constexpr double kRate = 48000.0;
// The delay control spans -20..20 ms linearly.
double delayNormalized(double ms)
{
    return (ms + 20.0) / 40.0;
}

std::string textOf(IEditController* controller, ParamID id, double normalized)
{
    String128 text{};
    EXPECT_EQ(controller->getParamStringByValue(id, normalized, text), kResultOk);
    return narrow(text);
}

TEST(ProductHost, FactoryAndBusesDescribeTheProduct)
{
    ProductHost host;
    ASSERT_TRUE(host.ready());
    EXPECT_STREQ(host.module->factoryInfo().vendor, "Zekoran");
    ASSERT_EQ(host.module->classes().size(), 1u);
    const auto& effect = *host.module->findAudioEffect();
    EXPECT_EQ(effect.name, "LMN-226");
    EXPECT_EQ(effect.vendor, ""); // the factory's vendor stands for the class's
    EXPECT_EQ(effect.subCategories, "Fx|Tools");

    const auto inputs = host.plugin->buses(kAudio, kInput);
    const auto outputs = host.plugin->buses(kAudio, kOutput);
    ASSERT_EQ(inputs.size(), 2u);
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(inputs[0].channelCount, 2);
    EXPECT_EQ(inputs[0].busType, kMain);
    EXPECT_EQ(inputs[1].channelCount, 2);
    EXPECT_EQ(inputs[1].busType, kAux);
    EXPECT_EQ(outputs[0].channelCount, 2);
    EXPECT_EQ(outputs[0].busType, kMain);
}

TEST(ProductHost, ExportedParametersReadWellInAGenericEditor)
{
    ProductHost host;
    ASSERT_TRUE(host.ready());
    IEditController* controller = host.controller();
    const char* titles[] = {"Bypass", "FMono",  "PhEnab", "DlyEnab", "MonoMix", "LRSwap", "DelayL", "DelayR",
                            "PhaseL", "PhaseR", "PhInvL", "PhInvR",  "SideMix", "Pan",    "OGain"};
    int exported = 0;
    for (int32 i = 0; i < controller->getParameterCount(); ++i)
    {
        ParameterInfo info{};
        ASSERT_EQ(controller->getParameterInfo(i, info), kResultOk);
        if (info.flags & ParameterInfo::kIsProgramChange)
            continue;
        ASSERT_LT(exported, 15);
        EXPECT_EQ(narrow(info.title), titles[exported]) << i;
        // The switches step between their two states (a generic editor shows a switch, not a slider); the
        // rest are continuous. None is a list.
        const bool isSwitch = exported < 6 || std::string(titles[exported]).starts_with("PhInv");
        EXPECT_EQ(info.stepCount, isSwitch ? 1 : 0) << titles[exported];
        EXPECT_EQ(info.flags & ParameterInfo::kIsList, 0) << titles[exported];
        EXPECT_NE(info.flags & ParameterInfo::kCanAutomate, 0) << titles[exported];
        EXPECT_EQ(info.flags & ParameterInfo::kIsBypass, exported == 0 ? ParameterInfo::kIsBypass : 0);
        if (isSwitch)
            for (const double normalized : {0.0, 1.0})
            {
                // Each state reads as its name, the name reads back, and the plain value is the state.
                const char* name = normalized > 0.0 ? "On" : "Off";
                EXPECT_EQ(textOf(controller, info.id, normalized), name) << titles[exported];
                String128 wide{};
                utf8ToUtf16(wide, name, 128);
                ParamValue back = -1.0;
                EXPECT_EQ(controller->getParamValueByString(info.id, wide, back), kResultOk);
                EXPECT_EQ(back, normalized) << titles[exported];
                const ParamValue plain = controller->normalizedParamToPlain(info.id, normalized);
                EXPECT_EQ(plain, normalized * info.stepCount) << titles[exported];
                EXPECT_EQ(controller->plainParamToNormalized(info.id, plain), normalized) << titles[exported];
            }
        ++exported;
    }
    EXPECT_EQ(exported, 15);

    struct Case
    {
        const char* title;
        double normalized;
        const char* text;
        const char* units;
    };
    const Case cases[] = {
        {"Bypass", 0.0, "Off", ""},    {"Bypass", 1.0, "On", ""},          {"PhEnab", 1.0, "On", ""},
        {"DelayL", 0.5, "0.00", "ms"}, {"DelayR", 0.46875, "-1.25", "ms"}, {"PhaseL", 0.75, "45.0", "Deg"},
        {"SideMix", 0.5, "50.0", "%"}, {"OGain", 0.75, "6.0", "dB"},       {"OGain", 0.5, "0.0", "dB"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.title) + " " + std::to_string(c.normalized));
        const ParamID id = host.id(c.title);
        EXPECT_EQ(textOf(controller, id, c.normalized), c.text);
        ParameterInfo info{};
        for (int32 i = 0; i < controller->getParameterCount(); ++i)
            if (controller->getParameterInfo(i, info) == kResultOk && info.id == id)
                break;
        EXPECT_EQ(narrow(info.units), c.units);
        // The text reads back to the same value.
        String128 wide{};
        utf8ToUtf16(wide, c.text, 128);
        ParamValue back = -1.0;
        EXPECT_EQ(controller->getParamValueByString(id, wide, back), kResultOk);
        EXPECT_NEAR(back, c.normalized, 1e-6);
    }
}

TEST(ProductHost, ThreeProgramsByName)
{
    ProductHost host;
    ASSERT_TRUE(host.ready());
    auto units = host.plugin->query<IUnitInfo>();
    ASSERT_TRUE(units);
    ASSERT_GE(units->getProgramListCount(), 1);
    ProgramListInfo list{};
    ASSERT_EQ(units->getProgramListInfo(0, list), kResultOk);
    ASSERT_EQ(list.programCount, 3);
    const char* names[] = {"Default", "Headphone Monitoring", "Hilbert Transformer"};
    for (int32 i = 0; i < 3; ++i)
    {
        String128 name{};
        ASSERT_EQ(units->getProgramName(list.id, i, name), kResultOk);
        EXPECT_EQ(narrow(name), names[i]);
    }
}

// Text typed into a host's field: a number with an optional unit the parameter's converter knows, spaces
// around; anything else is refused (kResultFalse) and never reads as the default.
TEST(ProductHost, TypedTextReadsNumbersWithTheirUnitsAndRefusesTheRest)
{
    ProductHost host;
    ASSERT_TRUE(host.ready());
    IEditController* controller = host.controller();
    struct Case
    {
        const char* title;
        const char* text;
        double normalized; // < 0: refused
    };
    const Case cases[] = {
        {"OGain", "6", 0.75},     {"OGain", "6 dB", 0.75},         {"OGain", " 6dB ", 0.75},
        {"DelayL", "0", 0.5},     {"DelayL", "-1.25 ms", 0.46875}, {"SideMix", "50%", 0.5},
        {"SideMix", "50 %", 0.5}, {"OGain", "loud", -1.0},         {"OGain", "", -1.0},
        {"DelayL", "1,5", -1.0},  {"SideMix", "50 parsecs", -1.0}, {"OGain", "6 dB extra", -1.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.title) + " '" + c.text + "'");
        String128 wide{};
        utf8ToUtf16(wide, c.text, 128);
        ParamValue back = -1.0;
        const tresult result = controller->getParamValueByString(host.id(c.title), wide, back);
        if (c.normalized < 0.0)
            EXPECT_EQ(result, kResultFalse);
        else
        {
            EXPECT_EQ(result, kResultOk);
            EXPECT_NEAR(back, c.normalized, 1e-6);
        }
    }
}

// The default program and the bypass both pass the input through unchanged after the reported latency, the
// fixed figure of the sample rate.
TEST(ProductHost, DefaultAndBypassRenderTheInputAfterTheLatency)
{
    struct Rate
    {
        double rate;
        uint32 latency;
    };
    for (const Rate r : {Rate{44100.0, 2114}, Rate{48000.0, 2289}, Rate{96000.0, 4450}})
        for (const bool bypass : {false, true})
            for (const bool is64 : {false, true})
            {
                SCOPED_TRACE(std::to_string(r.rate) + (bypass ? " bypass" : " default") +
                             (is64 ? " 64" : " 32"));
                ProductHost host;
                ASSERT_TRUE(host.ready());
                if (bypass)
                    host.set("Bypass", 1.0);
                const Stereo in = noise(2, 16384, 7);
                const Stereo out = host.render(in, r.rate, {512}, is64);
                const int latency = int(host.reportedLatency());
                EXPECT_EQ(host.reportedLatency(), r.latency);
                for (int c = 0; c < 2; ++c)
                    EXPECT_LE(shiftedDifference(in[size_t(c)], out[size_t(c)], latency), 1e-7) << c;
            }
}

// A host's export start: the instance idles on silence, is switched off and on (a flush) and plays in
// uneven blocks, every block carrying the automated values. The input comes out after the latency from its
// very first frame: nothing the instance prepares makes it drop the start, and before it only silence.
TEST(ProductHost, APlayAfterIdlingAndAFlushStartsOnItsFirstFrame)
{
    ProductHost host;
    ASSERT_TRUE(host.ready());
    host.sendCurrentValuesEachBlock(true);
    (void)host.render(Stereo(2, std::vector<double>(48000, 0.0)), 48000.0, {512});
    const Stereo in = noise(2, 12000, 11);
    const Stereo out = host.render(in, 48000.0, {271, 241, 512});
    const int latency = int(host.reportedLatency());
    ASSERT_EQ(latency, 2289);
    for (int c = 0; c < 2; ++c)
    {
        EXPECT_LE(shiftedDifference(in[size_t(c)], out[size_t(c)], latency), 1e-7) << c;
        double lead = 0.0;
        for (int i = 0; i < latency; ++i)
            lead = std::max(lead, std::abs(out[size_t(c)][size_t(i)]));
        EXPECT_LT(lead, 1e-9) << c;
    }
}

// One control set before playback on a fresh instance: the render of the input (blocks of 256 at kRate), the
// latency reported meanwhile, and the first output frame at which the control's transitions have settled.
struct ControlRender
{
    Stereo out;
    int latency = 0;
    int settled = 0;
};
void renderWithControl(const Stereo& in, const char* title, double normalized, ControlRender& result)
{
    ProductHost host;
    ASSERT_TRUE(host.ready());
    host.set(title, normalized);
    result.out = host.render(in, kRate, {256});
    result.latency = int(host.reportedLatency());
    result.settled = result.latency + 4096;
}

// The delay shifts one channel by whole samples (1 ms is 48 samples at 48 kHz, either sign) and the polarity
// switch negates one channel; the other channel passes unchanged. Measured once the transitions have settled.
TEST(ProductHost, DelayAndPolarityActOnOneChannel)
{
    struct Case
    {
        const char* title;
        double normalized;
        size_t channel;
        int shift;
        double sign;
    };
    const Case cases[] = {
        {"DelayL", delayNormalized(1.5), 0, 72, 1.0},
        {"DelayR", delayNormalized(-4.0), 1, -192, 1.0},
        {"DelayL", delayNormalized(20.0), 0, 960, 1.0},
        {"DelayR", delayNormalized(0.0625), 1, 3, 1.0},
        {"PhInvL", 1.0, 0, 0, -1.0},
        {"PhInvR", 1.0, 1, 0, -1.0},
    };
    const Stereo in = noise(2, 16384, 13);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.title) + " " + std::to_string(c.normalized));
        ControlRender r;
        ASSERT_NO_FATAL_FAILURE(renderWithControl(in, c.title, c.normalized, r));
        for (size_t ch = 0; ch < 2; ++ch)
        {
            const int delay = r.latency + (ch == c.channel ? c.shift : 0);
            const double sign = ch == c.channel ? c.sign : 1.0;
            double worst = 0.0;
            for (int i = r.settled; i < int(r.out[ch].size()); ++i)
                worst = std::max(worst, std::abs(r.out[ch][size_t(i)] - sign * in[ch][size_t(i - delay)]));
            EXPECT_LE(worst, 1e-6) << ch;
        }
    }
}

// A sine's phase (degrees) and level (dB) in out against sin(w (i - delay)), measured by correlating with sin
// and cos over whole periods after the filter has settled.
struct Tone
{
    double degrees;
    double dB;
};
Tone measureTone(const std::vector<double>& out, double frequency, int delay, int from, int count)
{
    const double w = 2.0 * std::numbers::pi * frequency / kRate;
    double a = 0.0;
    double b = 0.0;
    for (int i = from; i < from + count; ++i)
    {
        a += out[size_t(i)] * std::sin(w * (i - delay));
        b += out[size_t(i)] * std::cos(w * (i - delay));
    }
    a *= 2.0 / count;
    b *= 2.0 / count;
    return {std::atan2(b, a) * 180.0 / std::numbers::pi, 20.0 * std::log10(std::hypot(a, b))};
}

// PhaseL at 90 degrees turns the left channel's tones by a quarter period at unchanged level, over the band;
// the right channel passes unchanged. The "Hilbert Transformer" program turns both.
TEST(ProductHost, PhaseRotationTurnsTonesByAQuarterPeriod)
{
    const int frames = 60000;
    const int window = 48000; // whole periods of every tone below
    for (const bool program : {false, true})
        for (const double frequency : {100.0, 1000.0, 10000.0})
        {
            SCOPED_TRACE(std::string(program ? "program " : "PhaseL ") + std::to_string(frequency));
            ProductHost host;
            ASSERT_TRUE(host.ready());
            if (program)
                host.setProgram(2);
            else
            {
                host.set("PhEnab", 1.0);
                host.set("PhaseL", 1.0);
            }
            Stereo in(2, std::vector<double>(frames));
            for (int i = 0; i < frames; ++i)
                in[0][size_t(i)] = in[1][size_t(i)] =
                    0.5 * std::sin(2.0 * std::numbers::pi * frequency * i / kRate);
            const Stereo out = host.render(in, kRate, {512});
            const int latency = int(host.reportedLatency());
            for (size_t ch = 0; ch < 2; ++ch)
            {
                const Tone tone = measureTone(out[ch], frequency, latency, frames - window, window);
                const bool turned = program || ch == 0;
                EXPECT_NEAR(tone.degrees, turned ? 90.0 : 0.0, 1.0) << ch;
                EXPECT_NEAR(tone.dB, 20.0 * std::log10(0.5), 0.1) << ch;
            }
        }
}

// The channel controls as matrices on the two channels, measured once the cross-fades have settled:
// out[c] = a[c] L + b[c] R.
TEST(ProductHost, ChannelControlsActAsMatrices)
{
    struct Case
    {
        const char* title;
        double normalized;
        double a[2];
        double b[2];
    };
    const double plus6 = std::pow(10.0, 6.0 / 20.0);
    const double minus12 = std::pow(10.0, -12.0 / 20.0);
    const double quarterMid = 0.75 * (1.0 + std::cos(std::numbers::pi / 4));
    const double quarterSide = 1.0 - std::cos(std::numbers::pi / 4);
    const Case cases[] = {
        {"MonoMix", 1.0, {0.5, 0.5}, {0.5, 0.5}},
        {"OGain", 0.75, {plus6, 0.0}, {0.0, plus6}},
        {"OGain", 0.0, {minus12, 0.0}, {0.0, minus12}},
        {"LRSwap", 1.0, {0.0, 1.0}, {1.0, 0.0}},
        {"FMono", 1.0, {1.0, 1.0}, {0.0, 0.0}},
        // Side mix x, inline: mid weight m = (x + 0.5)(1 + cos pi x), side weight s = 1 - cos pi x.
        {"SideMix", 0.0, {0.5, 0.5}, {0.5, 0.5}},
        {"SideMix", 1.0, {1.0, -1.0}, {-1.0, 1.0}},
        {"SideMix",
         0.25,
         {(quarterMid + quarterSide) / 2, (quarterMid - quarterSide) / 2},
         {(quarterMid - quarterSide) / 2, (quarterMid + quarterSide) / 2}},
        // A pan p weakens one output by cos^2(pi p / 2): right of centre the left one.
        {"Pan", 0.75, {0.5, 0.0}, {0.0, 1.0}},
        {"Pan", 0.0, {1.0, 0.0}, {0.0, 0.0}},
        {"Pan", 1.0, {0.0, 0.0}, {0.0, 1.0}},
    };
    const Stereo in = noise(2, 16384, 11);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.title) + " " + std::to_string(c.normalized));
        ControlRender r;
        ASSERT_NO_FATAL_FAILURE(renderWithControl(in, c.title, c.normalized, r));
        const size_t latency = size_t(r.latency);
        double worst = 0.0;
        for (size_t i = size_t(r.settled); i < r.out[0].size(); ++i)
            for (size_t ch = 0; ch < 2; ++ch)
                worst = std::max(worst, std::abs(r.out[ch][i] - c.a[ch] * in[0][i - latency] -
                                                 c.b[ch] * in[1][i - latency]));
        EXPECT_LE(worst, 1e-6);
    }
}

// Blocks of any length, changing from call to call, and both sample sizes give the same output (the output
// gain's cross-fade steps from each block's start, which leaves rounding differences far below 1e-12).
TEST(ProductHost, BlockLengthsDoNotChangeTheOutput)
{
    const Stereo in = noise(2, 20000, 3);
    auto renderWith = [&](const std::vector<int>& blocks, bool is64)
    {
        ProductHost host;
        EXPECT_TRUE(host.ready());
        host.set("OGain", 0.6);
        host.set("MonoMix", 1.0);
        return host.render(in, kRate, blocks, is64);
    };
    const Stereo reference = renderWith({1024}, true);
    for (const std::vector<int>& blocks :
         std::vector<std::vector<int>>{{1}, {7}, {64}, {8192}, {1, 7, 64, 1024, 8192, 13, 500}})
    {
        SCOPED_TRACE(blocks.size() == 1 ? std::to_string(blocks[0]) : std::string("changing"));
        const Stereo other = renderWith(blocks, true);
        for (int c = 0; c < 2; ++c)
            EXPECT_LE(shiftedDifference(reference[size_t(c)], other[size_t(c)], 0), 1e-12) << c;
        const Stereo single = renderWith(blocks, false);
        for (int c = 0; c < 2; ++c)
            EXPECT_LE(shiftedDifference(reference[size_t(c)], single[size_t(c)], 0), 1e-7);
    }
}

using Settings = std::vector<std::pair<const char*, double>>;
// A control's move from one value to another, after the other controls' settings; span: frames of the change
// (a cross-fade's length, or how long a history takes to pass).
struct Move
{
    const char* title;
    double from;
    double to;
    Settings setup;
    int span;
};
// Renders of a move: the control at its old value, at its new one, and moved from the one to the other at a
// frame; the first frame that leaves the old setting's output and the last that differs from the new one's.
struct MovedControl
{
    Stereo before;
    Stereo after;
    Stereo moved;
    int first = 0;
    int last = -1;
};
MovedControl renderMoved(const Stereo& in, const Move& move, int frame)
{
    auto renderWith = [&](double value, bool moved)
    {
        ProductHost host;
        EXPECT_TRUE(host.ready());
        for (const auto& [control, v] : move.setup)
            host.set(control, v);
        host.set(move.title, value);
        if (moved)
            host.setAt(move.title, move.to, frame);
        return host.render(in, kRate, {256}, true);
    };
    MovedControl r{renderWith(move.from, false), renderWith(move.to, false), renderWith(move.from, true)};
    const int frames = int(in[0].size());
    r.first = frames;
    for (int i = 0; i < frames; ++i)
        for (size_t ch = 0; ch < 2; ++ch)
        {
            if (std::abs(r.moved[ch][size_t(i)] - r.before[ch][size_t(i)]) > 1e-9)
                r.first = std::min(r.first, i);
            if (std::abs(r.moved[ch][size_t(i)] - r.after[ch][size_t(i)]) > 1e-9)
                r.last = i;
        }
    return r;
}

// A control moved during playback, at a frame inside a block: the output follows the old setting until the
// change reaches it (at once, or after the latency of the stages behind the control), crosses to the new one
// over the cross-fade length (15 ms, 720 samples at 48 kHz; the delay's own transition time of 10 ms for the
// delays), and follows the new setting after. No step of the crossing exceeds what a cross-fade between the
// two settings allows: the larger of their own steps plus the raised cosine's steepest slope (pi / 2N a
// sample) times their largest difference. A control that switched at once would step by that whole
// difference. The switches that change the path itself (MonoMix, LRSwap, FMono, PhEnab, DlyEnab) relink the
// graph at the change without a cross-fade, and are not in the table.
TEST(ProductHost, ControlsMovedDuringPlaybackCrossFade)
{
    constexpr int kFade = 720;
    constexpr int kDelayTransition = 480;
    const Move cases[] = {
        {"OGain", 0.5, 1.0, {}, kFade},
        {"OGain", 0.5, 0.0, {}, kFade},
        {"Pan", 0.5, 0.0, {}, kFade},
        {"Pan", 0.5, 0.8, {}, kFade},
        {"SideMix", 0.5, 1.0, {}, kFade},
        {"SideMix", 0.5, 0.1, {}, kFade},
        {"SideMix", 0.3, 0.5, {{"Pan", 0.3}}, kFade},
        {"PhInvL", 0.0, 1.0, {}, kFade},
        {"PhInvR", 1.0, 0.0, {}, kFade},
        {"PhInvL", 0.0, 1.0, {{"PhEnab", 1.0}}, kFade},
        {"PhaseL", 0.5, 1.0, {{"PhEnab", 1.0}}, kFade},
        {"PhaseR", 0.5, 0.0, {{"PhEnab", 1.0}}, kFade},
        // Back to no rotation: the Hilbert transform is read until the fade has ended (and skipped after).
        {"PhaseL", 1.0, 0.5, {{"PhEnab", 1.0}}, kFade},
        {"DelayL", delayNormalized(0.0), delayNormalized(1.0), {}, kDelayTransition},
        {"DelayR", delayNormalized(2.0), delayNormalized(-3.0), {}, kDelayTransition},
        {"Bypass", 0.0, 1.0, {{"OGain", 1.0}}, kFade},
        {"Bypass", 1.0, 0.0, {{"PhInvL", 1.0}}, kFade},
    };
    constexpr int kFrames = 16384;
    constexpr int kChange = 31 * 256 + 77; // inside the 32nd block
    const double w = 2.0 * std::numbers::pi * 100.0 / kRate;
    Stereo in(2, std::vector<double>(kFrames));
    for (int i = 0; i < kFrames; ++i)
    {
        in[0][size_t(i)] = 0.5 * std::sin(w * i);
        in[1][size_t(i)] = 0.35 * std::sin(w * i + 1.3);
    }
    for (const Move& c : cases)
    {
        SCOPED_TRACE(std::string(c.title) + " " + std::to_string(c.from) + " to " + std::to_string(c.to));
        const MovedControl r = renderMoved(in, c, kChange);
        const Stereo& before = r.before;
        const Stereo& after = r.after;
        const Stereo& moved = r.moved;
        const int first = r.first;
        const int last = r.last;
        // Never before the change, at most the delay stage's 20 ms of latency after it.
        EXPECT_GE(first, kChange);
        EXPECT_LE(first, kChange + 962);
        // The crossing's first and last samples lie within 1e-9 of either setting where the two nearly agree.
        EXPECT_GE(last - first + 1, c.span - 3);
        EXPECT_LE(last - first + 1, c.span);
        double own = 0.0;
        double difference = 0.0;
        double step = 0.0;
        for (int i = std::max(first - 1, 1); i <= std::min(last + 1, kFrames - 1); ++i)
            for (size_t ch = 0; ch < 2; ++ch)
            {
                const size_t k = size_t(i);
                own = std::max({own, std::abs(before[ch][k] - before[ch][k - 1]),
                                std::abs(after[ch][k] - after[ch][k - 1])});
                difference = std::max(difference, std::abs(after[ch][k] - before[ch][k]));
                step = std::max(step, std::abs(moved[ch][k] - moved[ch][k - 1]));
            }
        EXPECT_GT(difference, 0.1); // the setting changes the sound
        EXPECT_LE(step, own + std::numbers::pi / (2 * c.span) * difference + 1e-9);
    }
}

// Automation as most hosts play it: every block carries each exported parameter's current value at offset 0,
// and a moving one its points after that (here an unchanged point 12 frames before the change, as Ardour's
// automation gives). The unchanged points change nothing: the render is the one of the change sent alone,
// sample for sample, in blocks of 256 and of 512 (each instance draws its own anti-denormal noise, some
// 1e-13, which the comparison allows for: a cross-fade that starts a block early differs by far more).
TEST(ProductHost, UnchangedHostPointsLeaveAChangeOnItsFrame)
{
    constexpr double kNoise = 1e-10;
    struct Case
    {
        const char* title;
        double from;
        double to;
        Settings setup;
    };
    const Case cases[] = {
        {"OGain", 0.5, 0.25, {}},
        {"SideMix", 0.5, 0.0, {}},
        {"Pan", 0.5, 0.75, {}},
        {"PhaseL", 0.5, 1.0, {{"PhEnab", 1.0}}},
        {"DelayL", delayNormalized(0.0), delayNormalized(1.0), {}},
    };
    constexpr int kFrames = 16384;
    constexpr int kChange = 31 * 256 + 77; // inside a block of either length
    const Stereo in = noise(2, kFrames, 37);
    for (const int block : {256, 512})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(c.title) + " in blocks of " + std::to_string(block));
            auto renderWith = [&](bool moved, bool traffic)
            {
                ProductHost host;
                EXPECT_TRUE(host.ready());
                for (const auto& [control, v] : c.setup)
                    host.set(control, v);
                host.set(c.title, c.from);
                host.sendCurrentValuesEachBlock(traffic);
                if (traffic)
                    host.setAt(c.title, c.from, kChange - 12);
                if (moved)
                    host.setAt(c.title, c.to, kChange);
                return host.render(in, kRate, {block}, true);
            };
            const Stereo steady = renderWith(false, true);
            const Stereo alone = renderWith(true, false);
            const Stereo played = renderWith(true, true);
            int first = kFrames;
            int differs = -1;
            for (size_t ch = 0; ch < 2; ++ch)
                for (int i = 0; i < kFrames; ++i)
                {
                    if (std::abs(alone[ch][size_t(i)] - steady[ch][size_t(i)]) > kNoise)
                        first = std::min(first, i);
                    if (std::abs(played[ch][size_t(i)] - alone[ch][size_t(i)]) > kNoise && differs < 0)
                        differs = i;
                }
            // The change itself starts at its frame (behind the stages' latency at most).
            EXPECT_GE(first, kChange);
            EXPECT_LE(first, kChange + 962);
            EXPECT_EQ(differs, -1) << "first differing frame " << differs << ", the change is at " << kChange;
        }
}

// The switches that change the path itself take effect at once, at the frame of their change (the one-sample
// padding behind them aside): the output follows the old setting up to there and the new one from there. The
// routing switches keep every stage that stays in the path as it is, so the output joins the new setting's at
// once; a switch that takes a stage with a history in or out of the path (a channel group's chain, the phase
// rotation, the delay) joins it once the history has passed: at most the latency (2289 samples) and the phase
// filter's length (50 ms).
TEST(ProductHost, PathSwitchesTakeEffectAtTheirFrame)
{
    constexpr int kHistory = 2289 + 2400;
    const Move cases[] = {
        {"MonoMix", 0.0, 1.0, {}, 0},
        {"MonoMix", 1.0, 0.0, {}, 0},
        {"LRSwap", 0.0, 1.0, {}, 0},
        {"LRSwap", 1.0, 0.0, {{"DelayL", delayNormalized(1.0)}}, 0},
        {"FMono", 0.0, 1.0, {{"PhInvR", 1.0}}, 0},
        {"FMono", 1.0, 0.0, {}, kHistory},
        {"PhEnab", 0.0, 1.0, {{"PhaseL", 1.0}}, kHistory},
        {"PhEnab", 1.0, 0.0, {{"PhaseR", 0.0}}, kHistory},
        {"DlyEnab", 1.0, 0.0, {{"DelayL", delayNormalized(3.0)}}, kHistory},
        {"DlyEnab", 0.0, 1.0, {{"DelayR", delayNormalized(-2.0)}}, kHistory},
    };
    constexpr int kFrames = 16384;
    constexpr int kChange = 31 * 256 + 77; // inside the 32nd block
    const Stereo in = noise(2, kFrames, 13);
    for (const Move& c : cases)
    {
        SCOPED_TRACE(std::string(c.title) + " " + std::to_string(c.from) + " to " + std::to_string(c.to));
        const MovedControl r = renderMoved(in, c, kChange);
        const int first = r.first;
        const int last = r.last;
        EXPECT_GE(first, kChange);
        EXPECT_LE(first, kChange + 1);
        EXPECT_LE(last, first + c.span - 1);
    }
}

// A stage that comes back into the path (a channel group's chain with forced mono off again, the delay, the
// phase rotation) sounds as a newly made one: it plays out nothing of the signal it held when it left, and it
// follows the settings that changed while it was out.
TEST(ProductHost, StagesComingBackStartClean)
{
    struct Case
    {
        const char* title;
        double in;
        double out;
        const char* control;
        double value;
    };
    const Case cases[] = {
        {"FMono", 0.0, 1.0, "DelayR", delayNormalized(3.0)},
        {"FMono", 0.0, 1.0, "PhInvR", 1.0},
        {"DlyEnab", 1.0, 0.0, "DelayL", delayNormalized(3.0)},
        {"PhEnab", 1.0, 0.0, "PhaseL", 1.0},
    };
    constexpr int kFrames = 32768;
    constexpr int kLeave = 3000;
    constexpr int kBack = 12000;
    const Stereo in = noise(2, kFrames, 17);
    Stereo silenced = in; // silent from a little after the stage left
    for (auto& channel : silenced)
        std::fill(channel.begin() + 4000, channel.end(), 0.0);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.title) + " " + c.control);
        auto renderWith = [&](const Stereo& input, bool leaves)
        {
            ProductHost host;
            EXPECT_TRUE(host.ready());
            host.set(c.title, c.in);
            if (!leaves)
                host.set(c.control, c.value);
            else
            {
                host.setAt(c.title, c.out, kLeave);
                host.setAt(c.control, c.value, kLeave + 3000);
                host.setAt(c.title, c.in, kBack);
            }
            return host.render(input, kRate, {256}, true);
        };
        // Silence in after the stage left: silence out after it came back, not the signal it held.
        const Stereo quiet = renderWith(silenced, true);
        double held = 0.0;
        for (size_t ch = 0; ch < 2; ++ch)
            for (int i = kBack; i < kFrames; ++i)
                held = std::max(held, std::abs(quiet[ch][size_t(i)]));
        EXPECT_LE(held, 1e-9);
        // Once its history has passed, it renders what it renders with the new setting from the start.
        const Stereo back = renderWith(in, true);
        const Stereo reference = renderWith(in, false);
        double worst = 0.0;
        for (size_t ch = 0; ch < 2; ++ch)
            for (int i = kBack + 2289 + 2400; i < kFrames; ++i)
                worst = std::max(worst, std::abs(back[ch][size_t(i)] - reference[ch][size_t(i)]));
        EXPECT_LE(worst, 1e-9);
    }
}

// Rates the instance cannot run at are refused; blocks longer than the announced largest are played in full.
TEST(ProductHost, RatesOutOfRangeAreRefusedAndLongBlocksPlay)
{
    {
        ProductHost host;
        ASSERT_TRUE(host.ready());
        for (const double rate : {4000.0, 7999.0, 1536001.0, 1e12})
            EXPECT_EQ(host.plugin->setupProcessing(rate, 1024, kSample32), kInvalidArgument) << rate;
    }
    ProductHost host;
    ASSERT_TRUE(host.ready());
    const Stereo in = noise(2, 20000, 9);
    const Stereo out = host.render(in, 48000.0, {4096, 3000, 5000}, false, 64);
    const int latency = int(host.reportedLatency());
    EXPECT_EQ(latency, 2289);
    for (int c = 0; c < 2; ++c)
        EXPECT_LE(shiftedDifference(in[size_t(c)], out[size_t(c)], latency), 1e-7) << c;
}

// A host that sets up the instance while it is active, its audio thread running blocks (against the
// interface's order): every set-up is taken, the graph is never run by a set-up and a block at once (the
// sanitizers' builds see no race), every block's output stays finite, and the next render at the rate the
// instance ran at is the render before.
TEST(ProductHost, SetupWhileBlocksRunIsTakenAndNeverRunsBesideThem)
{
    using zek::test::vst3::BusAudio;
    ProductHost host;
    ASSERT_TRUE(host.ready());
    host.set("PhEnab", 1.0);
    host.set("PhaseL", 1.0);
    const Stereo in = noise(2, 16384, 3);
    (void)host.render(in, 176400.0, {512});
    const Stereo before = host.render(in, 176400.0, {512});
    const int latency = int(host.reportedLatency());
    EXPECT_GT(shiftedDifference(in[0], before[0], latency), 0.1); // rotated, not passed through

    ASSERT_EQ(host.plugin->setupProcessing(176400.0, 512, kSample32), kResultOk);
    ASSERT_EQ(host.plugin->setActive(true), kResultOk);
    ASSERT_EQ(host.plugin->setProcessing(true), kResultOk);
    std::atomic<bool> done{false};
    std::atomic<int> blocks{0};
    std::thread audio(
        [&]
        {
            std::vector<BusAudio<float>> ins{BusAudio<float>::make(2, 512, 0.25f),
                                             BusAudio<float>::make(2, 512)};
            std::vector<BusAudio<float>> outs{BusAudio<float>::make(2, 512)};
            while (!done.load())
            {
                EXPECT_EQ(host.plugin->process32(ins, outs), kResultOk);
                for (const auto& channel : outs[0].channels)
                    for (const float v : channel)
                        ASSERT_TRUE(std::isfinite(v));
                blocks.fetch_add(1);
            }
        });
    for (int k = 0; k < 40; ++k)
    {
        // Each set-up comes while blocks run: one block at least between two.
        const int seen = blocks.load();
        EXPECT_TRUE(waitFor([&] { return blocks.load() > seen; }));
        EXPECT_EQ(host.plugin->setupProcessing(k % 2 ? 176400.0 : 192000.0, 512, kSample32), kResultOk) << k;
    }
    done.store(true);
    audio.join();
    // A set-up that met a block is made by the instance's own thread once the graph is free; a block that
    // meets it comes out flagged silent. The last one made, blocks play on unsilenced at its rate.
    {
        std::vector<BusAudio<float>> ins{BusAudio<float>::make(2, 512), BusAudio<float>::make(2, 512)};
        std::vector<BusAudio<float>> outs{BusAudio<float>::make(2, 512)};
        int unsilenced = 0;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (unsilenced < 50 && std::chrono::steady_clock::now() < end)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ASSERT_EQ(host.plugin->process32(ins, outs), kResultOk);
            const bool settled =
                outs[0].silenceFlags == 0 && int(host.plugin->processor()->getLatencySamples()) == latency;
            unsilenced = settled ? unsilenced + 1 : 0;
        }
        EXPECT_EQ(unsilenced, 50);
    }
    EXPECT_EQ(host.plugin->setProcessing(false), kResultOk);
    EXPECT_EQ(host.plugin->setActive(false), kResultOk);
    const Stereo after = host.render(in, 176400.0, {512});
    EXPECT_EQ(int(host.reportedLatency()), latency);
    double worst = 0.0;
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < after[c].size(); ++i)
            worst = std::max(worst, std::abs(after[c][i] - before[c][i]));
    EXPECT_LE(worst, 1e-7); // the 32-bit output's rounding
}

// The whole rate change (processing off, inactive, set-up at the new rate, active, processing on, the
// blocks) made on a thread other than the main thread: the new rate's filters are designed there, so the
// phase rotation is heard from the first block, as an instance that only ever ran at the new rate plays it
// (the upward changes the host found refused, and one down).
TEST(ProductHost, ARateChangeOffTheMainThreadKeepsThePhaseRotation)
{
    const Stereo in = noise(2, 16384, 7);
    auto rotated = [](ProductHost& host)
    {
        host.set("PhEnab", 1.0);
        host.set("PhaseL", 0.75);
        host.set("PhaseR", 1.0);
    };
    const std::pair<double, double> changes[] = {{96000.0, 192000.0},
                                                 {88200.0, 176400.0},
                                                 {96000.0, 176400.0},
                                                 {48000.0, 192000.0},
                                                 {192000.0, 44100.0}};
    for (const auto& change : changes)
    {
        const double from = change.first;
        const double to = change.second;
        SCOPED_TRACE(std::to_string(from) + " -> " + std::to_string(to));
        ProductHost fresh;
        ASSERT_TRUE(fresh.ready());
        rotated(fresh);
        (void)fresh.render(in, to, {512});
        const Stereo reference = fresh.render(in, to, {512});
        const int latency = int(fresh.reportedLatency());

        ProductHost host;
        ASSERT_TRUE(host.ready());
        rotated(host);
        (void)host.render(in, from, {512});
        Stereo played;
        std::thread([&] { played = host.render(in, to, {512}); }).join();
        EXPECT_EQ(int(host.reportedLatency()), latency);
        EXPECT_GT(shiftedDifference(in[0], played[0], latency), 0.1); // rotated, not passed through
        double worst = 0.0;
        for (size_t c = 0; c < 2; ++c)
            for (size_t i = 0; i < played[c].size(); ++i)
                worst = std::max(worst, std::abs(played[c][i] - reference[c][i]));
        EXPECT_LE(worst, 1e-7); // the 32-bit output's rounding
    }
}

TEST(ProductHost, EveryRateFromLowToHighPassesTheInputThrough)
{
    for (const double rate : {22050.0, 32000.0, 88200.0, 176400.0, 192000.0, 384000.0})
    {
        SCOPED_TRACE(rate);
        ProductHost host;
        ASSERT_TRUE(host.ready());
        const Stereo in = noise(2, 40000, 5);
        const Stereo out = host.render(in, rate, {1024});
        const uint32 latency = host.reportedLatency();
        EXPECT_LT(latency, 20000u);
        for (int c = 0; c < 2; ++c)
            EXPECT_LE(shiftedDifference(in[size_t(c)], out[size_t(c)], int(latency)), 1e-7) << c;
    }
}

// NaN, infinities, out-of-range values and offsets, on every parameter, keep the output finite.
TEST(ProductHost, AutomationStormKeepsTheOutputFinite)
{
    ProductHost host;
    ASSERT_TRUE(host.ready());
    IAudioProcessor* processor = host.plugin->processor();
    ASSERT_TRUE(host.plugin->activateAllBuses(true));
    ASSERT_EQ(host.plugin->setupProcessing(kRate, 1024, kSample32), kResultOk);
    ASSERT_EQ(host.plugin->setActive(true), kResultOk);
    ASSERT_EQ(host.plugin->setProcessing(true), kResultOk);
    std::mt19937 rng(226);
    const double values[] = {std::nan(""), INFINITY, -INFINITY, -1.0, 2.0, 0.0, 1.0, 0.5, 0.3, 0.97};
    const int32 offsets[] = {-5, 0, 3, 1023, 1024, 99999, std::numeric_limits<int32>::min()};
    const Stereo in = noise(2, 1024, 9);
    for (int round = 0; round < 300; ++round)
    {
        auto changes = owned(new ParameterChanges());
        for (int k = 0; k < 20; ++k)
        {
            const ParamID id = rng() % 5 == 0 ? host.programId() : ParamID(rng() % 17);
            changes->add(id, offsets[rng() % 7], values[rng() % 10]);
        }
        std::vector<zek::test::vst3::BusAudio<float>> ins{zek::test::vst3::BusAudio<float>::make(2, 1024),
                                                          zek::test::vst3::BusAudio<float>::make(2, 1024)};
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 1024; ++i)
                ins[0].channels[size_t(c)][size_t(i)] = float(in[size_t(c)][size_t(i)]);
        std::vector<zek::test::vst3::BusAudio<float>> outs{zek::test::vst3::BusAudio<float>::make(2, 1024)};
        const int32 frames = 1 + int32(rng() % 1024);
        ASSERT_EQ(host.plugin->process32(ins, outs, changes, nullptr, frames), kResultOk);
        for (const auto& channel : outs[0].channels)
            for (float v : channel)
                ASSERT_TRUE(std::isfinite(v)) << round;
    }
    EXPECT_EQ(processor->setProcessing(false), kResultOk);
    EXPECT_EQ(host.plugin->setActive(false), kResultOk);
}

// A host that sends NaN every third input sample while it moves every control: the non-finite samples are
// silence at the input, and no stage keeps anything of them, so every output sample is finite and within
// what the controls can give (12 dB of gain on both channels summed, through the phase filters' overshoot).
template<class Sample>
double nanEveryThirdPeak(double rate, unsigned seed)
{
    ProductHost host;
    EXPECT_TRUE(host.ready());
    IAudioProcessor* processor = host.plugin->processor();
    EXPECT_TRUE(host.plugin->activateAllBuses(true));
    const bool is64 = sizeof(Sample) == 8;
    EXPECT_EQ(host.plugin->setupProcessing(rate, 1024, is64 ? kSample64 : kSample32), kResultOk);
    EXPECT_EQ(host.plugin->setActive(true), kResultOk);
    EXPECT_EQ(host.plugin->setProcessing(true), kResultOk);
    std::mt19937 rng(seed);
    const double values[] = {0.0, 1.0, 0.5, 0.3, 0.97, 0.03, 0.75, 0.123, 0.876};
    const Stereo in = noise(2, 1024, seed);
    double peak = 0.0;
    int64_t index = 0;
    for (int round = 0; round < 600; ++round)
    {
        auto changes = owned(new ParameterChanges());
        for (int k = 0; k < 3; ++k)
            changes->add(ParamID(rng() % 17), int32(rng() % 1024), values[rng() % 9]);

        std::vector<zek::test::vst3::BusAudio<Sample>> ins{zek::test::vst3::BusAudio<Sample>::make(2, 1024),
                                                           zek::test::vst3::BusAudio<Sample>::make(2, 1024)};
        const int32 frames = 1 + int32(rng() % 1024);
        for (int i = 0; i < frames; ++i, ++index)
            for (int b = 0; b < 2; ++b)
                for (int c = 0; c < 2; ++c)
                    ins[size_t(b)].channels[size_t(c)][size_t(i)] =
                        index % 3 == 2 ? std::numeric_limits<Sample>::quiet_NaN()
                                       : Sample(in[size_t(c)][size_t(i)]);
        std::vector<zek::test::vst3::BusAudio<Sample>> outs{zek::test::vst3::BusAudio<Sample>::make(2, 1024)};
        tresult result = kResultFalse;
        if constexpr (sizeof(Sample) == 8)
            result = host.plugin->process64(ins, outs, changes, nullptr, frames);
        else
            result = host.plugin->process32(ins, outs, changes, nullptr, frames);
        EXPECT_EQ(result, kResultOk);
        for (const auto& channel : outs[0].channels)
            for (int i = 0; i < frames; ++i)
            {
                if (!std::isfinite(channel[size_t(i)]))
                    return INFINITY;
                peak = std::max(peak, double(std::fabs(channel[size_t(i)])));
            }
    }
    EXPECT_EQ(processor->setProcessing(false), kResultOk);
    EXPECT_EQ(host.plugin->setActive(false), kResultOk);
    return peak;
}

// A host that sends NaN every third input sample while it moves every control: the non-finite samples are
// silence at the input, and no stage keeps anything of them, so every output sample is finite and within
// what the controls can give (12 dB of gain on both channels summed, through the phase filters' overshoot).
TEST(ProductHost, NaNEveryThirdInputSampleLeavesNoStagePoisoned)
{
    for (const double rate : {44100.0, 96000.0})
    {
        EXPECT_LE(nanEveryThirdPeak<float>(rate, 79), 40.0) << rate;
        EXPECT_LE(nanEveryThirdPeak<double>(rate, 80), 40.0) << rate;
    }
}

// Hostile input samples on the host's buses while the phase rotation, the delays and the mono sum switch on
// and off: each row's value every third sample for a while, then clean noise. A non-finite sample is silence
// at the input and a finite one is held to the input limit (65536), so every output sample stays finite and
// within what the controls give that input (12 dB of gain on both channels summed, through the phase
// filters' overshoot), and once the hostile stretch has passed through, no stage gives more than the noise.
enum class HostileLayout
{
    fixed,
    sidechainSilenceFlags, // the sidechain's silence flags change from block to block
    sidechainComesAndGoes, // the sidechain bus missing, mono, without channels or stereo, block by block
    mainTurnsMono,         // some blocks bring one main channel
};

struct HostileInput
{
    const char* name;
    double value;
    bool main;      // on the main bus
    bool sidechain; // on the sidechain bus
    bool leftOnly;  // on the first channel only
    bool sidechainActive;
    HostileLayout layout;
};

template<class Sample>
void hostileRun(const HostileInput& row, double& hostilePeak, double& afterPeak)
{
    ProductHost host;
    ASSERT_TRUE(host.ready());
    ASSERT_TRUE(host.plugin->activateAllBuses(true));
    if (!row.sidechainActive)
    {
        ASSERT_EQ(host.plugin->component()->activateBus(kAudio, kInput, 1, false), kResultOk);
    }
    const bool is64 = sizeof(Sample) == 8;
    ASSERT_EQ(host.plugin->setupProcessing(48000.0, 1024, is64 ? kSample64 : kSample32), kResultOk);
    ASSERT_EQ(host.plugin->setActive(true), kResultOk);
    ASSERT_EQ(host.plugin->setProcessing(true), kResultOk);
    std::mt19937 rng(7);
    const Stereo in = noise(2, 1024, 7);
    const std::pair<const char*, double> start[] = {{"PhEnab", 1.0},
                                                    {"DlyEnab", 1.0},
                                                    {"PhaseL", 0.9},
                                                    {"PhaseR", 0.15},
                                                    {"DelayL", delayNormalized(3.0)},
                                                    {"DelayR", delayNormalized(-7.5)},
                                                    {"OGain", 1.0}};
    const char* switches[] = {"PhEnab", "DlyEnab", "MonoMix", "PhaseL", "DelayR"};
    const Sample hostile = Sample(row.value);
    hostilePeak = 0.0;
    afterPeak = 0.0;
    double settling = 0.0; // the hostile stretch's tail through the filters and delays
    int64_t index = 0;
    for (int round = 0; round < 300; ++round)
    {
        const bool inHostile = round < 150;
        auto changes = owned(new ParameterChanges());
        if (round == 0)
            for (const auto& [title, value] : start)
                changes->add(host.id(title), 0, value);
        else if (round % 7 == 0 && round < 200)
            changes->add(host.id(switches[rng() % 5]), int32(rng() % 256), double(rng() % 2));
        std::vector<zek::test::vst3::BusAudio<Sample>> ins{zek::test::vst3::BusAudio<Sample>::make(2, 1024),
                                                           zek::test::vst3::BusAudio<Sample>::make(2, 1024)};
        const int32 frames = 1 + int32(rng() % 1024);
        for (int i = 0; i < frames; ++i, ++index)
            for (int b = 0; b < 2; ++b)
                for (int c = 0; c < 2; ++c)
                {
                    const bool hit = inHostile && index % 3 == 2 && (b == 0 ? row.main : row.sidechain) &&
                                     (c == 0 || !row.leftOnly);
                    ins[size_t(b)].channels[size_t(c)][size_t(i)] =
                        hit ? hostile : Sample(in[size_t(c)][size_t(i)]);
                }
        if (row.layout == HostileLayout::sidechainSilenceFlags)
            ins[1].silenceFlags = rng() % 4;
        if (row.layout == HostileLayout::sidechainComesAndGoes)
        {
            const unsigned k = rng() % 4;
            if (k == 0)
                ins.pop_back();
            else if (k == 1)
                ins[1].channels.pop_back();
            else if (k == 2)
                ins[1].channels.clear();
        }
        if (row.layout == HostileLayout::mainTurnsMono && rng() % 3 == 0)
            ins[0].channels.pop_back();
        std::vector<zek::test::vst3::BusAudio<Sample>> outs{zek::test::vst3::BusAudio<Sample>::make(2, 1024)};
        tresult result = kResultFalse;
        if constexpr (sizeof(Sample) == 8)
            result = host.plugin->process64(ins, outs, changes, nullptr, frames);
        else
            result = host.plugin->process32(ins, outs, changes, nullptr, frames);
        ASSERT_EQ(result, kResultOk);
        double& peak = inHostile ? hostilePeak : (round >= 200 ? afterPeak : settling);
        for (const auto& channel : outs[0].channels)
            for (int i = 0; i < frames; ++i)
            {
                const double v = double(channel[size_t(i)]);
                peak = std::isfinite(v) ? std::max(peak, std::fabs(v)) : INFINITY;
                settling = std::isfinite(v) ? settling : INFINITY;
            }
    }
    EXPECT_LT(settling, INFINITY);
    EXPECT_EQ(host.plugin->processor()->setProcessing(false), kResultOk);
    EXPECT_EQ(host.plugin->setActive(false), kResultOk);
}

TEST(ProductHost, HostileInputSamplesLeaveNoStagePoisoned)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    using L = HostileLayout;
    const HostileInput rows[] = {
        {"NaN on both buses", nan, true, true, false, true, L::fixed},
        {"+Inf on the main bus", inf, true, false, false, true, L::fixed},
        {"-Inf on the sidechain only", -inf, false, true, false, true, L::fixed},
        {"denormals on both buses", 1e-40, true, true, false, true, L::fixed},
        {"3.4e38 on both buses", 3.4e38, true, true, false, true, L::fixed},
        {"-3.4e38 on the left channel only", -3.4e38, true, false, true, true, L::fixed},
        {"1e38 with the sidechain bus inactive", 1e38, true, true, false, false, L::fixed},
        {"1e300 on both buses", 1e300, true, true, false, true, L::fixed},
        {"-1.7e308 on the main bus", -1.7e308, true, false, false, true, L::fixed},
        {"NaN while the sidechain's silence flags change", nan, true, true, false, true,
         L::sidechainSilenceFlags},
        {"3.4e38 while the sidechain comes and goes", 3.4e38, true, true, false, true,
         L::sidechainComesAndGoes},
        {"NaN while the main bus turns mono", nan, true, true, false, true, L::mainTurnsMono},
        {"-1e38 while the main bus turns mono", -1e38, true, false, false, true, L::mainTurnsMono},
    };
    constexpr double noiseBound = 40.0; // the noise's peak of 0.5 through the largest gain
    constexpr double hostileBound = noiseBound / 0.5 * 65536.0;
    for (const HostileInput& row : rows)
    {
        const double bound =
            std::isfinite(row.value) && std::fabs(row.value) > 1.0 ? hostileBound : noiseBound;
        double during = 0.0;
        double after = 0.0;
        hostileRun<double>(row, during, after);
        EXPECT_LE(during, bound) << row.name << " (64-bit)";
        EXPECT_LE(after, noiseBound) << row.name << " (64-bit)";
        if (std::fabs(row.value) > double(std::numeric_limits<float>::max()))
            continue;
        hostileRun<float>(row, during, after);
        EXPECT_LE(during, bound) << row.name << " (32-bit)";
        EXPECT_LE(after, noiseBound) << row.name << " (32-bit)";
    }
}

// The exported values (the program parameter shows the host's last choice, not the state's contents).
std::vector<double> values(ProductHost& host)
{
    std::vector<double> out;
    for (int32 i = 0; i < host.controller()->getParameterCount(); ++i)
    {
        ParameterInfo info{};
        EXPECT_EQ(host.controller()->getParameterInfo(i, info), kResultOk);
        if (!(info.flags & ParameterInfo::kIsProgramChange))
            out.push_back(host.controller()->getParamNormalized(info.id));
    }
    return out;
}

TEST(ProductHost, StateRoundTripRestoresEveryValue)
{
    ProductHost host;
    ASSERT_TRUE(host.ready());
    host.setProgram(2);
    host.set("DelayL", delayNormalized(1.5));
    host.set("PhInvR", 1.0);
    host.set("OGain", 0.25);
    host.set("Pan", 0.8);
    std::vector<uint8> state;
    ASSERT_EQ(host.plugin->getState(state), kResultOk);
    ASSERT_GT(state.size(), 4u);
    EXPECT_EQ(std::string(state.begin(), state.begin() + 4), "aprs");
    const std::vector<double> saved = values(host);

    ProductHost restored;
    ASSERT_TRUE(restored.ready());
    // A host may send the program parameter before the state: the state's own values win.
    restored.setProgram(1);
    ASSERT_EQ(restored.plugin->setState(state), kResultOk);
    const std::vector<double> back = values(restored);
    ASSERT_EQ(back.size(), saved.size());
    for (size_t i = 0; i < saved.size(); ++i)
        EXPECT_NEAR(back[i], saved[i], 1e-12) << i;
    // What the product writes it reads back whole: the restored instance writes the very same state.
    std::vector<uint8> again;
    ASSERT_EQ(restored.plugin->getState(again), kResultOk);
    EXPECT_EQ(again, state);
}

TEST(ProductHost, BadStatesAreRefusedAndChangeNothing)
{
    ProductHost host;
    ASSERT_TRUE(host.ready());
    host.set("DelayR", delayNormalized(-4.0));
    std::vector<uint8> good;
    ASSERT_EQ(host.plugin->getState(good), kResultOk);
    const std::vector<double> before = values(host);

    std::mt19937 rng(5);
    std::vector<std::vector<uint8>> bad;
    bad.push_back({});
    for (size_t cut : {size_t(1), size_t(4), good.size() / 2, good.size() - 1})
        bad.emplace_back(good.begin(), good.begin() + long(cut));
    std::vector<uint8> garbage(300);
    for (auto& b : garbage)
        b = uint8(rng());
    bad.push_back(garbage);
    std::memcpy(garbage.data(), "aprs", 4);
    bad.push_back(garbage);
    std::vector<uint8> flipped = good;
    flipped[flipped.size() / 2] ^= 0x5a;
    bad.push_back(flipped);
    const char foreign[] = "VstW\0\0\0\x08\0\0\0\x01\0\0\0\0CcnK";
    bad.emplace_back(foreign, foreign + sizeof foreign);
    // A head that claims 255 MiB of raw bytes (its checksum right): refused before anything inflates.
    std::vector<uint8> huge = good;
    const uint32_t claimed = 255u << 20;
    std::memcpy(huge.data() + 4, &claimed, 4);
    uint32_t a = 1;
    uint32_t b = 0;
    for (int i = 4; i < 8; ++i)
    {
        a = (a + huge[size_t(i)]) % 65521;
        b = (b + a) % 65521;
    }
    const uint32_t sum = (b << 16) | a;
    std::memcpy(huge.data() + 8, &sum, 4);
    bad.push_back(huge);
    for (size_t i = 0; i < bad.size(); ++i)
    {
        SCOPED_TRACE(i);
        auto stream = owned(new MemoryStream(bad[i]));
        EXPECT_NE(host.plugin->component()->setState(stream), kResultOk);
        EXPECT_EQ(values(host), before);
    }
}

// Loading, instantiating and unloading the module again and again starts clean each time (the sanitizer build
// checks the leaks at exit).
TEST(ProductHost, LoadingAndUnloadingRepeatedlyStartsCleanEachTime)
{
    for (int i = 0; i < 100; ++i)
    {
        SCOPED_TRACE(i);
        ProductHost host;
        ASSERT_TRUE(host.ready());
        ASSERT_EQ(host.controller()->getParameterCount(), 16);
    }
}

} // namespace
} // namespace zek::test
