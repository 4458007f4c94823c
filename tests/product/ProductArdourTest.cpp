// Proof in a real host: Ardour 7's scanner lists LMN-226 by Zekoran as "Fx|Tools" with its stereo main buses
// and stereo sidechain, and Ardour's renders (after its latency compensation) show what each exported
// parameter does: the default program and the bypass pass the input unchanged, the delays shift one channel
// by whole samples, the polarity switches negate one, the phase rotation turns tones by a quarter period on
// one channel (both, with the "Hilbert Transformer" program), and the channel controls act as their matrices
// and gains. A session with the "Headphone Monitoring" program and values changed away from it is saved by
// one ardour7-lua process and read back by a second: the same values, program and render.
//
// A third process exports a session of its own in real time, with OGain, DelayL, SideMix, Pan, Bypass, FMono,
// PhInvL and PhaseL automated in Play mode, one step after the other: each change is heard at its step on the
// timeline (Ardour moves automation by the latency it compensates), although Ardour sends every automated
// value again at each cycle's start.
//
// Three Ardour processes in all (each costs seconds): the first renders every case from fixed inputs on a few
// tracks and saves, the second loads, the third exports. The expected outputs are computed here from the test
// signal's formulas. The hermetic home, the scan and the session runs are the shared Ardour scaffolding
// (tests/support/ardour).
#include "ArdourHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace
{

using namespace zek::test::ardour;

constexpr int kFrames = 20000;
// Tone renders: the level and phase are measured over the last kToneWindow samples (whole periods of every
// tone), once the phase rotation has settled.
constexpr int kToneFrames = 60000;
constexpr int kToneWindow = 48000;
constexpr double kRate = 48000.0;
constexpr double kToneAmplitude = 0.5;
// The automated steps of the export: the first inside the 19th cycle of 512 samples, the others kStepSpacing
// frames apart (each inside a cycle too), in an export of kExportFrames.
constexpr int kStepFrame = 9607;
constexpr int kStepSpacing = 2000;
constexpr int kExportFrames = 42000;
const int kTones[] = {100, 1000, 10000};

// Indices of the saw track's parameters in host order (Gfx/SharedData.xml's exported list).
enum Param
{
    kDelayL = 6,
    kPhInvR = 11,
    kSideMix = 12,
    kOGain = 14,
};

// The input of the saw track: the sawtooth from phase on for the render's length, silence around it (a bounce
// reads its range of the playlist only: a negative delay looks ahead into silence at the end).
struct SawInput
{
    int phase = 0;
    int length = 0;
    float at(int channel, int k) const
    {
        return k < 0 || k >= length ? 0.0f : sawtoothSample(channel, (phase + k) % kSawtoothPeriod);
    }
};

// The tone generator's sample k of a sine of f Hz (zek_test_signal.lua).
double toneSample(int frequency, long k)
{
    return kToneAmplitude *
           std::sin(2.0 * std::numbers::pi * double((frequency * (k % 48000)) % 48000) / kRate);
}

struct Tone
{
    double degrees;
    double dB;
};

// A render's phase (degrees) and level (dB) against the input tone sin(w (i + start)), by correlating with
// sin and cos over the last kToneWindow samples: a sine that leaves as a cosine is turned by +90 degrees.
Tone measureTone(const std::vector<float>& out, int frequency, int start)
{
    const double w = 2.0 * std::numbers::pi * frequency / kRate;
    double a = 0.0;
    double b = 0.0;
    for (int i = kToneFrames - kToneWindow; i < kToneFrames; ++i)
    {
        a += out[size_t(i)] * std::sin(w * (i + start));
        b += out[size_t(i)] * std::cos(w * (i + start));
    }
    a *= 2.0 / kToneWindow;
    b *= 2.0 / kToneWindow;
    return {std::atan2(b, a) * 180.0 / std::numbers::pi, 20.0 * std::log10(std::hypot(a, b))};
}

// Checks that both channels of render are expected(channel, i) within tolerance (0: sample-exactly, but for
// the anti-denormal noise on silence); reports the first mismatch of each channel.
void expectRender(const StereoRender& render, const std::function<double(int, int)>& expected,
                  double tolerance, const std::string& label)
{
    for (int channel = 0; channel < 2; ++channel)
    {
        ASSERT_EQ(render[size_t(channel)].size(), size_t(kFrames)) << label;
        for (int i = 0; i < kFrames; ++i)
        {
            const double want = expected(channel, i);
            const float got = render[size_t(channel)][size_t(i)];
            const bool same =
                tolerance == 0.0 ? sameSample(got, float(want)) : std::fabs(got - want) <= tolerance;
            if (!same)
            {
                ADD_FAILURE() << label << ": channel " << channel << " sample " << i << " is " << got
                              << ", expected " << want;
                break;
            }
        }
    }
}

// The frames of a stereo 32-bit float WAV file (an export), left and right; empty on any mismatch.
StereoRender readStereoFloatWav(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto u32 = [&](size_t at)
    {
        uint32_t v = 0;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    StereoRender out;
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0)
        return out;
    bool stereoFloat = false;
    for (size_t at = 12; at + 8 <= bytes.size();)
    {
        const size_t size = u32(at + 4);
        const size_t body = at + 8;
        if (body + size > bytes.size())
            return out;
        if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && size >= 16)
        {
            uint16_t format = 0, channels = 0, bits = 0;
            std::memcpy(&format, bytes.data() + body, 2);
            std::memcpy(&channels, bytes.data() + body + 2, 2);
            std::memcpy(&bits, bytes.data() + body + 14, 2);
            stereoFloat = format == 3 && channels == 2 && bits == 32;
        }
        if (std::memcmp(bytes.data() + at, "data", 4) == 0 && stereoFloat)
        {
            for (size_t i = 0; i + 8 <= size; i += 8)
                for (size_t channel = 0; channel < 2; ++channel)
                {
                    float v = 0.0f;
                    std::memcpy(&v, bytes.data() + body + i + 4 * channel, 4);
                    out[channel].push_back(v);
                }
            return out;
        }
        at = body + size + (size & 1);
    }
    return out;
}

// Ardour 7.3's real-time export of a route with latency now and then corrupts its own heap: glibc aborts
// (or the process faults) in the export's channel teardown, with or without this plug-in (a plain LV2 delay
// reporting the same latency does it too). That crash, after the automation was set up and before the
// script's end, runs the export again, as a skipped latency pre-roll does (below); any other failure, or the
// same fault on every attempt, still fails. Under a loaded machine (the test stage's other programs) about
// one export in three crashed so, and three in a row were seen once: five attempts.
constexpr int kExportAttempts = 5;
bool hostFaultInExport(const SessionRun& run)
{
    return !run.done && run.values.count("ramp-end") && !knownHostFault(run.output).empty();
}

// Ardour 7.3 now and then rolls a real-time export without its latency pre-roll: the plug-in's first cycle
// of the export is the range's start, fed the frames after the track's latency (the disk reads ahead by it),
// so that the export is silent for exactly that latency and follows the input from there on; the input's
// first frames never reach the plug-in (its trace shows no cycle before the range). Only that export, whole
// and otherwise right up to the automated change, runs again; any other wrong start still fails.
bool exportLacksLatencyPreroll(const SessionRun& run)
{
    if (!run.done || !run.values.count("latency") || !run.values.count("export"))
        return false;
    const int latency = std::atoi(run.values.at("latency").c_str());
    std::string error;
    const StereoRender in = run.render("in-saw", error);
    const StereoRender out = readStereoFloatWav(run.values.at("export"));
    if (latency <= 0 || latency >= kStepFrame || in[0].size() != size_t(kExportFrames) ||
        out[0].size() != size_t(kExportFrames) || in[1].size() != size_t(kExportFrames) ||
        out[1].size() != size_t(kExportFrames))
        return false;
    for (size_t channel = 0; channel < 2; ++channel)
        for (int i = 0; i < kStepFrame; ++i)
        {
            const float o = out[channel][size_t(i)];
            const float x = in[channel][size_t(i)];
            if (i < latency ? std::fabs(o) >= 1e-9f : std::fabs(o - x) > 1e-6f * std::max(1.0f, std::fabs(x)))
                return false;
        }
    return true;
}

class ProductArdour : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        host = std::make_unique<ArdourHost>(ZEK_PRODUCT_ARDOUR_WORK_DIR, ZEK_PRODUCT_BUNDLE);
        if (!installed())
        {
            return;
        }
        // Ardour loads VST3 plug-ins from its scan cache: scan first, as its own start-up scan would.
        scanned = host->scan();
        if (scanned.status != 0)
        {
            return;
        }
        const Environment tones = {{"ZEK_TONE_FRAMES", std::to_string(kToneFrames)}};
        saved =
            host->runScript(fs::path(ZEK_PRODUCT_ARDOUR_SCRIPTS_DIR) / "render_product.lua", kFrames, tones);
        if (saved.done)
        {
            sessionXml = host->sessionFile("zekproduct.ardour");
            loaded = host->runScript(fs::path(ZEK_PRODUCT_ARDOUR_SCRIPTS_DIR) / "load_product.lua", kFrames);
        }
        const fs::path exportDir = host->sessionDir().parent_path() / "export";
        const Environment exportRun = {{"ZEK_SESSION_DIR", exportDir.string()},
                                       {"ZEK_STEP_FRAME", std::to_string(kStepFrame)},
                                       {"ZEK_STEP_SPACING", std::to_string(kStepSpacing)}};
        for (int attempt = 1; attempt <= kExportAttempts; ++attempt)
        {
            fs::remove_all(exportDir); // a new session each time
            exported = host->runScript(fs::path(ZEK_PRODUCT_ARDOUR_SCRIPTS_DIR) / "export_product.lua",
                                       kExportFrames, exportRun);
            if (exportLacksLatencyPreroll(exported))
            {
                std::printf("Ardour's real-time export skipped its latency pre-roll (attempt %d of %d)\n",
                            attempt, kExportAttempts);
                continue;
            }
            if (!hostFaultInExport(exported))
                break;
            std::printf("Ardour's real-time export crashed the host (attempt %d of %d):\n%s\n", attempt,
                        kExportAttempts, exported.output.c_str());
        }
    }

    static void TearDownTestSuite() { host.reset(); }

    void SetUp() override
    {
        ASSERT_TRUE(installed()) << kNotInstalled;
        ASSERT_EQ(scanned.status, 0) << scanned.output;
    }

    // The first process ran to its end; the sawtooth input, checked against its formula.
    static void sawInput(SawInput& input)
    {
        ASSERT_TRUE(saved.done) << saved.output;
        std::string error;
        const StereoRender in = saved.render("in-saw", error);
        ASSERT_EQ(in[0].size(), size_t(kFrames)) << error;
        input = {sawtoothPhase(in[0][0]), int(in[0].size())};
        for (int channel = 0; channel < 2; ++channel)
            for (int k = 0; k < input.length; ++k)
                ASSERT_EQ(in[size_t(channel)][size_t(k)], input.at(channel, k)) << channel << " " << k;
    }

    static StereoRender render(const SessionRun& run, const std::string& label)
    {
        std::string error;
        StereoRender channels = run.render(label, error);
        EXPECT_FALSE(channels[0].empty()) << error;
        return channels;
    }

    static std::unique_ptr<ArdourHost> host;
    static RunResult scanned;
    static SessionRun saved;
    static SessionRun loaded;
    static SessionRun exported;
    static std::string sessionXml;
};

std::unique_ptr<ArdourHost> ProductArdour::host;
RunResult ProductArdour::scanned;
SessionRun ProductArdour::saved;
SessionRun ProductArdour::loaded;
SessionRun ProductArdour::exported;
std::string ProductArdour::sessionXml;

} // namespace

TEST_F(ProductArdour, ScannerListsTheProductWithItsBuses)
{
    for (const char* expected : {
             "FactoryInfo: 'Zekoran' 'https://www.zekoran.com' 'support@zekoran.com'",
             "Class: 0 'LMN-226' 'Audio Module Class'",
             "media: kAudio dir: kInput type: kMain n_busses: 2",
             "media: kAudio dir: kInput type: kAux n_busses: 2",
             "media: kAudio dir: kOutput type: kMain n_busses: 1",
             "Found Plugin: LMN-226",
             "uid=\"5C5B92D6170E48C595A1CC14FCC4AC70\" name=\"LMN-226\" vendor=\"Zekoran\"",
             "category=\"Fx|Tools\"",
             "n_inputs=\"2\" n_outputs=\"2\" n_aux_inputs=\"2\" n_aux_outputs=\"0\"",
         })
    {
        EXPECT_NE(scanned.output.find(expected), std::string::npos) << expected << "\n" << scanned.output;
    }
}

TEST_F(ProductArdour, ArdourSeesTheExportedParametersInOrder)
{
    ASSERT_TRUE(saved.done) << saved.output;
    const char* names[] = {"Bypass", "FMono",  "PhEnab", "DlyEnab", "MonoMix", "LRSwap", "DelayL", "DelayR",
                           "PhaseL", "PhaseR", "PhInvL", "PhInvR",  "SideMix", "Pan",    "OGain"};
    for (int i = 0; i < 15; ++i)
    {
        const std::string key = "name-" + std::to_string(i);
        EXPECT_EQ(saved.values.count(key) ? saved.values.at(key) : "", names[i]) << i;
    }
}

// The default program and the bypass pass the input through sample for sample: Ardour compensated the
// reported latency.
TEST_F(ProductArdour, DefaultAndBypassRenderTheInputUnchanged)
{
    SawInput in;
    ASSERT_NO_FATAL_FAILURE(sawInput(in));
    for (const char* label : {"default", "bypass"})
    {
        expectRender(
            render(saved, label), [&](int channel, int i) { return in.at(channel, i); }, 0.0, label);
    }
}

// DelayL +5 ms (240 samples) with PhInvR, then DelayR -2.5 ms (120 samples earlier) with PhInvL: each acts on
// its own channel only, by whole samples, with silence where a delay reaches before the input.
TEST_F(ProductArdour, DelayAndPolarityActOnOneChannelEach)
{
    SawInput in;
    ASSERT_NO_FATAL_FAILURE(sawInput(in));
    expectRender(
        render(saved, "delayl-phinvr"),
        [&](int channel, int i) { return channel == 0 ? in.at(0, i - 240) : -in.at(1, i); }, 0.0,
        "delayl-phinvr");
    expectRender(
        render(saved, "delayr-phinvl"),
        [&](int channel, int i) { return channel == 0 ? -in.at(0, i) : in.at(1, i + 120); }, 0.0,
        "delayr-phinvl");
}

// The channel controls as matrices on the two channels, each from the defaults: out[c] = a[c] L + b[c] R.
TEST_F(ProductArdour, ChannelControlsActAsMatrices)
{
    SawInput in;
    ASSERT_NO_FATAL_FAILURE(sawInput(in));
    struct Case
    {
        const char* label;
        double a[2];
        double b[2];
    };
    // Side mix x: mid weight m = (x + 0.5)(1 + cos pi x), side weight s = 1 - cos pi x, out = (m +- s)/2
    // mixes.
    const auto sideMix = [](const char* label, double x)
    {
        const double m = (x + 0.5) * (1.0 + std::cos(std::numbers::pi * x));
        const double s = 1.0 - std::cos(std::numbers::pi * x);
        return Case{label, {(m + s) / 2, (m - s) / 2}, {(m - s) / 2, (m + s) / 2}};
    };
    const double plus6 = std::pow(10.0, 6.0 / 20.0);
    const double minus12 = std::pow(10.0, -12.0 / 20.0);
    const Case cases[] = {
        {"matrix-MonoMix-1", {0.5, 0.5}, {0.5, 0.5}},
        {"matrix-OGain-0.75", {plus6, 0.0}, {0.0, plus6}},
        {"matrix-OGain-0", {minus12, 0.0}, {0.0, minus12}},
        {"matrix-LRSwap-1", {0.0, 1.0}, {1.0, 0.0}},
        {"matrix-FMono-1", {1.0, 1.0}, {0.0, 0.0}},
        sideMix("matrix-SideMix-0", 0.0),
        sideMix("matrix-SideMix-1", 1.0),
        sideMix("matrix-SideMix-0.25", 0.25),
        // A pan p weakens one output by cos^2 of a quarter turn times its distance from the centre (2p - 1):
        // right of centre the left one.
        {"matrix-Pan-0.75", {0.5, 0.0}, {0.0, 1.0}},
        {"matrix-Pan-0", {1.0, 0.0}, {0.0, 0.0}},
        {"matrix-Pan-1", {0.0, 0.0}, {0.0, 1.0}},
    };
    for (const Case& c : cases)
    {
        expectRender(
            render(saved, c.label),
            [&](int channel, int i) { return c.a[channel] * in.at(0, i) + c.b[channel] * in.at(1, i); }, 1e-6,
            c.label);
    }
}

// PhaseL at 90 degrees turns the left channel's tones by a quarter period (a sine leaves as a cosine) at
// unchanged level over the band, the right channel passes unchanged; the "Hilbert Transformer" program turns
// both channels.
TEST_F(ProductArdour, PhaseRotationTurnsTonesByAQuarterPeriod)
{
    ASSERT_TRUE(saved.done) << saved.output;
    for (const int frequency : kTones)
    {
        const std::string name = std::to_string(frequency);
        SCOPED_TRACE(name + " Hz");
        // The input tone, checked against its formula: the generator's count at its first sample.
        const StereoRender in = render(saved, "in-tone-" + name);
        ASSERT_EQ(in[0].size(), size_t(kToneFrames));
        int start = -1;
        for (int k = 0; k < 48000 && start < 0; ++k)
        {
            bool match = true;
            for (int i = 0; i < 8 && match; ++i)
                match = std::fabs(in[0][size_t(i)] - toneSample(frequency, k + i)) < 1e-7;
            start = match ? k : -1;
        }
        ASSERT_GE(start, 0);
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < kToneFrames; ++i)
                ASSERT_NEAR(in[size_t(channel)][size_t(i)], toneSample(frequency, start + i), 1e-7) << i;

        for (const bool program : {false, true})
        {
            const std::string label = (program ? "hilbert-" : "phase-") + name;
            const StereoRender out = render(saved, label);
            for (int channel = 0; channel < 2; ++channel)
            {
                ASSERT_EQ(out[size_t(channel)].size(), size_t(kToneFrames)) << label;
                const Tone tone = measureTone(out[size_t(channel)], frequency, start);
                const bool turned = program || channel == 0;
                EXPECT_NEAR(tone.degrees, turned ? 90.0 : 0.0, 1.0) << label << " channel " << channel;
                EXPECT_NEAR(tone.dB, 20.0 * std::log10(kToneAmplitude), 0.1)
                    << label << " channel " << channel;
            }
        }
    }
}

namespace
{

// The parameters a run printed for a track ("ZEK_VALUE TRACK-I VALUE"), by index.
std::map<int, std::string> paramsOf(const SessionRun& run, const std::string& track)
{
    std::map<int, std::string> params;
    for (int i = 0; i < 64; ++i)
        if (const auto found = run.values.find(track + "-" + std::to_string(i)); found != run.values.end())
            params[i] = found->second;
    return params;
}

// A saved track: the "Headphone Monitoring" program, then DelayL +1 ms, PhInvR on and OGain +6 dB. The second
// process reads back the same values and program, and renders the same samples.
void expectReloaded(const SessionRun& saved, const SessionRun& loaded, const std::string& track)
{
    const auto program = [&](const SessionRun& run)
    {
        const auto found = run.values.find("program-" + track);
        return found == run.values.end() ? std::string() : found->second;
    };
    EXPECT_EQ(program(saved), "Headphone Monitoring");
    EXPECT_EQ(program(loaded), "Headphone Monitoring");
    const std::map<int, std::string> before = paramsOf(saved, track);
    ASSERT_EQ(before.size(), 15u) << saved.output;
    // Ardour keeps the values as 32-bit floats. The program's side mix (45 %) reached Ardour's controls.
    EXPECT_NEAR(std::stod(before.at(kDelayL)), 0.525, 1e-6);
    EXPECT_NEAR(std::stod(before.at(kPhInvR)), 1.0, 1e-6);
    EXPECT_NEAR(std::stod(before.at(kOGain)), 0.75, 1e-6);
    EXPECT_NEAR(std::stod(before.at(kSideMix)), 0.45, 1e-6);
    EXPECT_EQ(paramsOf(loaded, track), before);

    std::string error;
    const StereoRender rendered = saved.render("saved-" + track, error);
    const StereoRender reloaded = loaded.render("loaded-" + track, error);
    for (size_t channel = 0; channel < 2; ++channel)
    {
        ASSERT_EQ(rendered[channel].size(), size_t(kFrames)) << error;
        ASSERT_EQ(reloaded[channel].size(), size_t(kFrames)) << error;
        // The same samples up to float rounding: the smoothed gains approach their targets from the program's
        // values in one process and from the loaded state in the other.
        for (size_t i = 0; i < size_t(kFrames); ++i)
            ASSERT_NEAR(reloaded[channel][i], rendered[channel][i], 1e-6)
                << "channel " << channel << " sample " << i;
    }
}

} // namespace

// A user preset that Ardour saved as a .vstpreset and loaded back after a reset (under its process lock,
// where a restart would deadlock it): Ardour holds the preset's values, and the render is theirs.
TEST_F(ProductArdour, AUserPresetLoadsBackWithItsValues)
{
    SawInput in;
    ASSERT_NO_FATAL_FAILURE(sawInput(in));
    const std::map<int, std::string> params = paramsOf(saved, "UserPreset");
    ASSERT_EQ(params.size(), 15u) << saved.output;
    EXPECT_NEAR(std::stod(params.at(kDelayL)), 0.625, 1e-6);
    EXPECT_NEAR(std::stod(params.at(kPhInvR)), 1.0, 1e-6);
    EXPECT_NEAR(std::stod(params.at(kOGain)), 0.5, 1e-6);
    expectRender(
        render(saved, "user-preset"),
        [&](int channel, int i) { return channel == 0 ? in.at(0, i - 240) : -in.at(1, i); }, 0.0,
        "user-preset");
}

// The "Saved" track: the "Headphone Monitoring" program, then DelayL +1 ms, PhInvR on and OGain +6 dB. A
// second process reads back the same values and program, and renders the same samples.
TEST_F(ProductArdour, SavedProgramAndValuesReloadInANewProcess)
{
    ASSERT_TRUE(saved.done) << saved.output;
    ASSERT_TRUE(loaded.done) << loaded.output;
    // The session carries the module's state chunk: "aprs" behind Ardour's own 48-byte header, base64. Its
    // sixth character holds the state's size as well, so only the first five are fixed.
    EXPECT_NE(sessionXml.find("YXByc"), std::string::npos);
    expectReloaded(saved, loaded, "Saved");

    const StereoRender before = render(saved, "saved-Saved");
    SawInput in;
    ASSERT_NO_FATAL_FAILURE(sawInput(in));
    // The render is the changed program's, not the input.
    for (int channel = 0; channel < 2; ++channel)
    {
        float difference = 0.0f;
        for (int i = 0; i < kFrames; ++i)
            difference =
                std::max(difference, std::fabs(before[size_t(channel)][size_t(i)] - in.at(channel, i)));
        EXPECT_GT(difference, 0.1) << channel;
    }
}

// The same, when the engine has processed the new values before the controller learns them from the host (as
// when Ardour's view updates later): the state the session saves must hold them although no main-loop timer
// of the instance ran in between.
TEST_F(ProductArdour, ValuesProcessedBeforeTheControllerSeesThemReloadInANewProcess)
{
    ASSERT_TRUE(saved.done) << saved.output;
    ASSERT_TRUE(loaded.done) << loaded.output;
    expectReloaded(saved, loaded, "SavedLate");
}

namespace
{

// One automated step of the export, as the script read it back from its list: the first frame that leaves the
// old value and the first that holds the new one.
struct ExportStep
{
    int start = -1;
    int end = -1;
};
ExportStep exportStep(SessionRun& run, const std::string& name)
{
    const std::string key = "step-" + name;
    if (!run.values.count(key + "-start") || !run.values.count(key + "-end"))
        return {};
    return {std::stoi(run.values[key + "-start"]), std::stoi(run.values[key + "-end"])};
}

constexpr int kTick = 13; // Ardour's automation tick, some 12.5 samples

// The first frame from `from` on where a channel of mask (bit c: channel c) leaves the setting `before`
// (relative tolerance); -1 when none does.
int firstChange(const StereoRender& out, int from, int mask, const std::function<double(int, int)>& before)
{
    for (int i = std::max(from, 0); i < int(out[0].size()); ++i)
        for (int c = 0; c < 2; ++c)
        {
            const double want = before(c, i);
            if ((mask >> c & 1) &&
                std::fabs(out[size_t(c)][size_t(i)] - want) > 1e-6 * std::max(1.0, std::fabs(want)))
                return i;
        }
    return -1;
}

// The worst difference over a fade of `fade` frames from setting a to setting b whose first sample (still
// a's) is at start, and 200 frames of b after it.
double fadeError(const StereoRender& out, int start, int fade, const std::function<double(int, int)>& a,
                 const std::function<double(int, int)>& b)
{
    double worst = 0.0;
    for (int j = 0; j < fade + 200 && start + j < int(out[0].size()); ++j)
        for (int c = 0; c < 2; ++c)
        {
            const int i = start + j;
            const double w = j < fade ? 0.5 + 0.5 * std::cos(std::numbers::pi * j / fade) : 0.0;
            const double want = w * a(c, i) + (1.0 - w) * b(c, i);
            worst = std::max(worst, std::fabs(out[size_t(c)][size_t(i)] - want));
        }
    return worst;
}

} // namespace

// A real-time export (512-sample cycles) with OGain automated in Play mode from 0 dB down to -6 dB on a short
// ramp inside a cycle: Ardour sends every automated value again at each cycle's start and end, and the
// ramp's two ends as points inside the cycle. Ardour hands the plug-in each automated point already moved by
// the latency it compensates, so a point applied at its own frame lands on the timeline where the user put
// it. The output follows the input unchanged up to the ramp, then cross-fades to -6 dB over the fade's 720
// samples from the ramp's end (Ardour keeps automation in ticks of some 12.5 samples, so its last point may
// fall up to a tick after the frame the list reports). Unchanged points once held the change back by one or
// two fades.
TEST_F(ProductArdour, AutomatedChangeInARealTimeExportStartsAtItsFrame)
{
    ASSERT_TRUE(exported.done) << exported.output;
    EXPECT_EQ(exported.values["cycle"], "512");
    const int rampStart = std::stoi(exported.values["ramp-start"]);
    const int rampEnd = std::stoi(exported.values["ramp-end"]);
    EXPECT_EQ(std::stoi(exported.values["latency"]), 2289);
    EXPECT_GE(rampStart, kStepFrame);
    EXPECT_LE(rampEnd, kStepFrame + 50);
    EXPECT_NE(rampStart / 512, (rampEnd + 13) / 512 + 1); // not at a cycle boundary
    std::string error;
    const StereoRender in = exported.render("in-saw", error);
    ASSERT_EQ(in[0].size(), size_t(kExportFrames)) << error;
    const StereoRender out = readStereoFloatWav(exported.values["export"]);
    ASSERT_EQ(out[0].size(), size_t(kExportFrames)) << exported.values["export"];
    // The gain of each frame up to the next step: the output over the input, where the input is large
    // enough to tell.
    const double minus6 = std::pow(10.0, -6.0 / 20.0);
    int start = -1;
    int settled = -1;
    for (int i = 0; i < kStepFrame + kStepSpacing; ++i)
        for (size_t channel = 0; channel < 2; ++channel)
        {
            const double x = in[channel][size_t(i)];
            if (std::fabs(x) < 0.05)
                continue;
            const double gain = out[channel][size_t(i)] / x;
            if (start < 0 && std::fabs(gain - 1.0) > 1e-6)
                start = i;
            if (std::fabs(gain - minus6) > 1e-6)
                settled = i;
        }
    // The export's silent lead, told beside the track's latency when the start is wrong: an export silent for
    // exactly that latency and following the input from there on lacks the pre-roll that fills the plug-in
    // before the range.
    int silent = 0;
    while (silent < kExportFrames && std::fabs(out[0][size_t(silent)]) < 1e-9f &&
           std::fabs(out[1][size_t(silent)]) < 1e-9f)
        ++silent;
    EXPECT_GE(start, rampStart) << "the export is silent for its first " << silent
                                << " frames; the track's latency is " << exported.values["latency"];
    EXPECT_LE(start, rampEnd + 16);
    EXPECT_LE(settled, start + 720);
    EXPECT_GE(settled, start + 700);
}

// The other steps of the export, each against the model of the setting before it: DelayL to 7 ms and back
// (the delay line's own 10 ms fade), SideMix to 0 % and back, Pan to 50 % and back, Bypass on and off (the
// stages' 15 ms fades), FMono on (a switch) and off, PhInvL on while the phase rotation runs, and PhaseL
// turned on a short ramp. Ardour has already moved each point by the latency it compensates, so each change
// is first heard at its step, give or take one of Ardour's automation ticks (a switch's step may reach the
// plug-in up to a tick before the frame its list reports, a ramp's end up to one after): within 16 samples
// for the stages near the output, and within the delay stage's centre (20 ms) and 16 samples for the phase
// controls, which act before it. Fades follow the raised cosine sample by sample from there, a switch the
// new setting at once (the rotation's shape is the rotation filter's, proven by the renders above, and
// FMono's return brings stages back with their history: only their first change is checked).
TEST_F(ProductArdour, EveryAutomatedControlOfTheExportIsHeardAtItsStep)
{
    ASSERT_TRUE(exported.done) << exported.output;
    std::string error;
    const StereoRender in = exported.render("in-saw", error);
    ASSERT_EQ(in[0].size(), size_t(kExportFrames)) << error;
    const StereoRender out = readStereoFloatWav(exported.values["export"]);
    ASSERT_EQ(out[0].size(), size_t(kExportFrames)) << exported.values["export"];
    const double g = std::pow(10.0, -6.0 / 20.0);
    using Setting = std::function<double(int, int)>;
    const Setting input = [&](int c, int i) { return i >= 0 ? double(in[size_t(c)][size_t(i)]) : 0.0; };
    const Setting quieter = [&](int c, int i) { return g * input(c, i); };
    // DelayL at 7 ms: 336 samples.
    const Setting delayed = [&](int c, int i) { return quieter(c, c == 0 ? i - 336 : i); };
    // SideMix at 0 %: the mid alone on both channels.
    const Setting mid = [&](int, int i) { return 0.5 * (quieter(0, i) + quieter(1, i)); };
    // Pan at 50 %: the left channel weakened by cos^2 of an eighth turn.
    const Setting panned = [&](int c, int i) { return (c == 0 ? 0.5 : 1.0) * quieter(c, i); };
    const Setting mono = [&](int, int i) { return quieter(0, i); };
    const Setting inverted = [&](int c, int i) { return (c == 0 ? -1.0 : 1.0) * quieter(c, i); };
    constexpr int kNear = 16;
    constexpr int kPhase = 960 + 16; // the delay stage's centre at 48 kHz, and the same 16
    struct Case
    {
        const char* name;
        Setting before;
        Setting after; // empty: not modelled here
        int mask;      // the channels the change reaches
        int fade;      // frames; 0 for a switch
        int late;      // how far after its step the change may first be heard
    };
    const Case cases[] = {
        {"delayl-on", quieter, delayed, 1, 480, kNear}, {"delayl-off", delayed, quieter, 1, 480, kNear},
        {"sidemix-on", quieter, mid, 3, 720, kNear},    {"sidemix-off", mid, quieter, 3, 720, kNear},
        {"pan-on", quieter, panned, 1, 720, kNear},     {"pan-off", panned, quieter, 1, 720, kNear},
        {"bypass-on", quieter, input, 3, 720, kNear},   {"bypass-off", input, quieter, 3, 720, kNear},
        {"fmono-on", quieter, mono, 2, 0, kNear},       {"fmono-off", mono, {}, 2, 0, kNear},
        {"phinvl", quieter, inverted, 1, 720, kPhase},  {"phasel", inverted, {}, 1, 0, kPhase},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const ExportStep step = exportStep(exported, c.name);
        ASSERT_GE(step.start, 0) << exported.output;
        EXPECT_NE(step.start % 512, 0);
        const int first = firstChange(out, step.start - 400, c.mask, c.before);
        EXPECT_GE(first, step.start - kTick);
        EXPECT_LE(first, step.end + c.late);
        if (!c.after)
            continue;
        if (c.fade == 0)
        {
            // A switch: the new setting from its first changed frame on.
            EXPECT_LE(fadeError(out, first, 0, c.after, c.after), 2e-6);
            continue;
        }
        // The fade's first sample (still the old setting's) where the model fits best; it lies on the
        // frames the change may be heard from.
        int best = -1;
        double bestError = 1e9;
        for (int at = step.start - kTick - 1; at <= step.end + c.late; ++at)
            if (const double e = fadeError(out, at, c.fade, c.before, c.after); e < bestError)
            {
                best = at;
                bestError = e;
            }
        EXPECT_LE(bestError, 2e-6) << "best fit from frame " << best;
        // The fade's first sample is still the old setting's, and its next ones differ from it by less than a
        // float export tells apart.
        EXPECT_GE(best, first - 3);
        EXPECT_LE(best, first - 1);
    }
}
