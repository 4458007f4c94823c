// Proof in a real host: Ardour 7's VST3 scanner lists the test effect, and a headless Ardour session
// renders a known signal through it (polarity off and on) with exact, latency-compensated results.
// The hermetic home, the scan and the session runs are the shared Ardour scaffolding (tests/support/ardour).
#include "ArdourHost.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace
{

using namespace zek::test::ardour;

constexpr int kFrames = 20000;

// Checks that both channels are one contiguous window of the generator's signal, times sign, and
// returns the window's start (or -1 after reporting the first mismatch).
int checkWindow(const std::vector<float>& left, const std::vector<float>& right, float sign,
                const std::string& label)
{
    EXPECT_EQ(left.size(), static_cast<size_t>(kFrames)) << label;
    EXPECT_EQ(right.size(), left.size()) << label;
    if (left.empty() || right.size() != left.size())
    {
        return -1;
    }
    // The left channel's values are distinct over a period, so the first sample fixes the phase.
    const int phase = sawtoothPhase(sign * left[0]);
    for (size_t i = 0; i < left.size(); ++i)
    {
        const int m = static_cast<int>((phase + i) % kSawtoothPeriod);
        const float expectedLeft = sign * sawtoothSample(0, m);
        const float expectedRight = sign * sawtoothSample(1, m);
        if (left[i] != expectedLeft || right[i] != expectedRight)
        {
            ADD_FAILURE() << label << ": sample " << i << " is (" << left[i] << ", " << right[i]
                          << "), expected (" << expectedLeft << ", " << expectedRight << ")";
            return -1;
        }
    }
    return phase;
}

class ArdourEffect : public ::testing::Test
{
protected:
    ArdourHost host{ZEK_ARDOUR_WORK_DIR, ZEK_TEST_EFFECT_BUNDLE};
};

} // namespace

TEST_F(ArdourEffect, ScannerListsTheEffect)
{
    ASSERT_TRUE(installed()) << kNotInstalled;
    const RunResult result = host.scan();
    ASSERT_EQ(result.status, 0) << result.output;
    for (const char* expected : {
             "FactoryInfo: 'Zekoran'",
             "Class: 0 'ZekTestEffect' 'Audio Module Class'",
             "media: kAudio dir: kInput type: kMain n_busses: 1",
             "media: kAudio dir: kOutput type: kMain n_busses: 1",
             "- bus: 0 count: 2",
             "Found Plugin: ZekTestEffect",
             "uid=\"5A454B54455354454646454354303031\" name=\"ZekTestEffect\" vendor=\"Zekoran\"",
             "n_inputs=\"2\" n_outputs=\"2\" n_aux_inputs=\"0\" n_aux_outputs=\"0\"",
         })
    {
        EXPECT_NE(result.output.find(expected), std::string::npos) << expected << "\n" << result.output;
    }
}

TEST_F(ArdourEffect, RendersTheSignalThroughTheEffect)
{
    ASSERT_TRUE(installed()) << kNotInstalled;
    // Ardour loads VST3 plug-ins from its scan cache: scan first, as its own start-up scan would.
    const RunResult scanned = host.scan();
    ASSERT_EQ(scanned.status, 0) << scanned.output;

    const SessionRun run = host.runScript(ZEK_ARDOUR_SCRIPTS_DIR "/render_session.lua", kFrames);
    ASSERT_TRUE(run.done) << run.output;
    EXPECT_EQ(run.values.count("latency") ? run.values.at("latency") : "", "64")
        << "the latency Ardour sees for the effect";
    ASSERT_EQ(run.renders.size(), 3u) << run.output;

    for (const auto& [label, sign] :
         std::map<std::string, float>{{"dry", 1.0f}, {"inverted", -1.0f}, {"straight", 1.0f}})
    {
        std::string error;
        const StereoRender render = run.render(label, error);
        ASSERT_FALSE(render[0].empty()) << error;
        // A window from the very first sample on: the effect's 64 samples of latency were
        // compensated, and its switch acted as set for the whole render.
        EXPECT_GE(checkWindow(render[0], render[1], sign, label), 0) << label;
    }
}
