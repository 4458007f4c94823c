// What an instance renders after a change, against a second instance that played the same tone with the new
// values from its first block: the product's timing at 48 kHz that the proofs wait on, the tone, and the
// comparison. Used by the proofs that drive the editor with the harness's audio thread playing.
#pragma once

#include "EditorHarness.h"
#include "EventWait.h"
#include "HarnessAudio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace zek::test::render
{

constexpr int kLatency = 2289;     // the product's latency at 48 kHz
constexpr int kLongestDelay = 960; // 20 ms
constexpr int kFade = 720;         // 15 ms: the longest cross-fade
constexpr int kPeriod = 128;       // the test tone's period (375 Hz)
constexpr int kSettle = kLatency + kLongestDelay + kFade + 2048;
constexpr int kWindow = 4096;
inline const TestSignal kTone{TestSignal::Kind::kQuadrature, 48000.0 / kPeriod, 0.5};

using Values = std::vector<std::pair<Steinberg::Vst::ParamID, double>>;
// The fixture's runUntil: runs the host's loop until the condition holds or the milliseconds have passed.
using RunUntil = std::function<bool(const std::function<bool()>&, int)>;

// e's render of kWindow frames from frame `from` on equals (within 1e-4) that of a new instance in host's
// window that played kTone with values from its first block, over the same part of the tone's period; the
// reference is not silent. liveWaitMs bounds the wait for e's frames.
inline void expectMatchesReference(HarnessEditor* e, Window host, int64_t from, const Values& values,
                                   const RunUntil& runUntil, int liveWaitMs)
{
    ASSERT_GE(from, kSettle) << "the live window starts before the tone has settled";
    ASSERT_TRUE(runUntil([&] { return e->audio()->framesRendered() >= from + kWindow; }, liveWaitMs));
    HarnessAudio::Stereo live;
    ASSERT_TRUE(e->audio()->output(from, kWindow, live));

    HarnessEditor reference(host);
    ASSERT_TRUE(reference.failure.empty()) << reference.failure;
    for (const auto& [id, value] : values)
        reference.prepareAudio().send(id, value);
    // The reference's window: as far into its run as the live one is into its period.
    const int64_t start = kSettle + (from - kSettle) % kPeriod;
    ASSERT_TRUE(reference.startAudio(kTone, nullptr, false));
    ASSERT_TRUE(
        runUntil([&] { return reference.audio()->framesRendered() >= start + kWindow; }, kEventWaitMs));
    reference.stopAudio();
    HarnessAudio::Stereo expected;
    ASSERT_TRUE(reference.audio()->output(start, kWindow, expected));

    double worst = 0.0;
    double level = 0.0;
    for (size_t i = 0; i < size_t(kWindow); ++i)
    {
        worst = std::max(
            {worst, std::abs(live.left[i] - expected.left[i]), std::abs(live.right[i] - expected.right[i])});
        level = std::max({level, std::abs(expected.left[i]), std::abs(expected.right[i])});
    }
    EXPECT_LE(worst, 1e-4) << "live against reference";
    EXPECT_GT(level, 0.01) << "the reference is silent";
}

} // namespace zek::test::render
