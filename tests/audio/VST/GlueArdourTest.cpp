// Proof in a real host: Ardour 7's scanner lists the glue test bundle with its three audio buses, and a
// headless session with the polarity on and the delay set is saved by one ardour7-lua process and loaded and
// rendered by a second: the parameters read back equal, and both renders are the generator's signal inverted
// and delayed by exactly the set number of samples (the same samples, up to where the free-running generator
// happened to be when each render began); a constant signal through the same settings renders the same
// samples before saving and after loading.
//
// The hermetic home, the scan and the session runs are the shared Ardour scaffolding (tests/support/ardour).
#include "ArdourHost.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace
{

using namespace zek::test::ardour;

constexpr int kFrames = 20000;
// The delay set in the session: a quarter of the test module's 480 samples.
constexpr int kDelay = 120;

// A render through the glue: kDelay samples of silence (the delay line starts empty), then both channels
// one contiguous window of the generator's signal, inverted. Returns the window's phase, or -1 after
// reporting the first mismatch.
int checkRender(const std::vector<float>& left, const std::vector<float>& right, const std::string& label)
{
    EXPECT_EQ(left.size(), static_cast<size_t>(kFrames)) << label;
    EXPECT_EQ(right.size(), left.size()) << label;
    if (left.size() != static_cast<size_t>(kFrames) || right.size() != left.size())
    {
        return -1;
    }
    for (int i = 0; i < kDelay; ++i)
    {
        if (left[size_t(i)] != 0.0f || right[size_t(i)] != 0.0f)
        {
            ADD_FAILURE() << label << ": sample " << i << " of the delay is not silent";
            return -1;
        }
    }
    // The left channel's values are distinct over a period, so its first delayed sample fixes the phase.
    const int phase = sawtoothPhase(-left[kDelay]);
    for (size_t i = kDelay; i < left.size(); ++i)
    {
        const int m = static_cast<int>((phase + i - kDelay) % kSawtoothPeriod);
        const float expectedLeft = -sawtoothSample(0, m);
        const float expectedRight = -sawtoothSample(1, m);
        if (!sameSample(left[i], expectedLeft) || !sameSample(right[i], expectedRight))
        {
            ADD_FAILURE() << label << ": sample " << i << " is (" << left[i] << ", " << right[i]
                          << "), expected (" << expectedLeft << ", " << expectedRight << ")";
            return -1;
        }
    }
    return phase;
}

class GlueArdour : public ::testing::Test
{
protected:
    ArdourHost host{ZEK_GLUE_ARDOUR_WORK_DIR,
                    ZEK_GLUE_BUNDLE,
                    {fs::path(ZEK_GLUE_ARDOUR_SCRIPTS_DIR) / "zek_glue_constant.lua"}};

    SessionRun session(const char* script) const
    {
        return host.runScript(fs::path(ZEK_GLUE_ARDOUR_SCRIPTS_DIR) / script, kFrames);
    }
};

} // namespace

TEST_F(GlueArdour, ScannerListsTheBundleWithItsThreeAudioBuses)
{
    ASSERT_TRUE(installed()) << kNotInstalled;
    const RunResult result = host.scan();
    ASSERT_EQ(result.status, 0) << result.output;
    for (const char* expected : {
             "FactoryInfo: 'Zekoran' 'https://www.zekoran.com' 'support@zekoran.com'",
             "Class: 0 'LMN-226' 'Audio Module Class'",
             "media: kAudio dir: kInput type: kMain n_busses: 2",
             "media: kAudio dir: kInput type: kAux n_busses: 2",
             "media: kAudio dir: kOutput type: kMain n_busses: 1",
             "Found Plugin: LMN-226",
             "uid=\"7A3E51C29B044F6DA1E82C5D90B3F417\" name=\"LMN-226\" vendor=\"Zekoran\"",
             "category=\"Fx|Tools\"",
             "version=\"2.13\" sdk-version=\"VST 3.6.5\"",
             "n_inputs=\"2\" n_outputs=\"2\" n_aux_inputs=\"2\" n_aux_outputs=\"0\"",
         })
    {
        EXPECT_NE(result.output.find(expected), std::string::npos) << expected << "\n" << result.output;
    }
}

TEST_F(GlueArdour, SavedSessionReloadsInANewProcessWithTheSameSoundAndValues)
{
    ASSERT_TRUE(installed()) << kNotInstalled;
    // Ardour loads VST3 plug-ins from its scan cache: scan first, as its own start-up scan would.
    const RunResult scanned = host.scan();
    ASSERT_EQ(scanned.status, 0) << scanned.output;

    const SessionRun saved = session("save_session.lua");
    ASSERT_TRUE(saved.done) << saved.output;
    const SessionRun loaded = session("load_session.lua");
    ASSERT_TRUE(loaded.done) << loaded.output;

    // The session file carries the glue's state chunk ("aprs" behind Ardour's own header, base64).
    EXPECT_NE(host.sessionFile("zekglue.ardour").find("YXByc"), std::string::npos);

    ASSERT_EQ(saved.params.size(), 4u) << saved.output;
    EXPECT_EQ(saved.params.at(1), "1.0");
    EXPECT_EQ(saved.params.at(2), "0.25");
    EXPECT_EQ(loaded.params, saved.params);

    std::map<std::string, int> phases;
    for (const auto& [label, run] :
         {std::pair<std::string, const SessionRun*>{"before", &saved}, {"after", &loaded}})
    {
        std::string error;
        const StereoRender render = run->render(label, error);
        ASSERT_FALSE(render[0].empty()) << error;
        phases[label] = checkRender(render[0], render[1], label);
        EXPECT_GE(phases[label], 0) << label;
    }
    // The generator runs with the engine from its start, so each render catches its signal at another phase
    // (a multiple of the engine's period); past that phase both are the same exact samples. The constant
    // track's renders do not depend on when they start: from the delay on they are equal sample for sample,
    // the inverted constant.
    std::array<std::vector<float>, 2> constant[2];
    for (int run = 0; run < 2; ++run)
    {
        const SessionRun& from = run == 0 ? saved : loaded;
        const std::string label = run == 0 ? "constant-before" : "constant-after";
        std::string error;
        constant[run] = from.render(label, error);
        for (size_t channel = 0; channel < 2; ++channel)
        {
            ASSERT_EQ(constant[run][channel].size(), static_cast<size_t>(kFrames)) << label << " " << error;
        }
    }
    // Before the delay has passed, a render shows what the delay line held from the engine's earlier cycles.
    const float level[2] = {-0.375f, 0.1875f};
    for (size_t channel = 0; channel < 2; ++channel)
    {
        for (int i = kDelay; i < kFrames; ++i)
        {
            ASSERT_EQ(constant[0][channel][size_t(i)], level[channel])
                << "channel " << channel << " sample " << i;
            ASSERT_EQ(constant[1][channel][size_t(i)], constant[0][channel][size_t(i)])
                << "channel " << channel << " sample " << i;
        }
    }
}
