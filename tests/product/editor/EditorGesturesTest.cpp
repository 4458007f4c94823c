// Gestures on the main window's controls, from the pointer and keys to the host and the rendered audio: each
// gesture gives one balanced edit (beginEdit, performEdit..., endEdit) of the control's exported parameter
// and of no other, the value the gesture names, and, after the control's cross-fade, the render of a second
// instance that got that value from its first block. A host that echoes every edit back changes nothing.
#include "CReadOutAlt.h"
#include "CRounding.h"
#include "CView.h"
#include "CWindowRenderer.h"
#include "EditorHarness.h"
#include "TestXTools.h"

#include "Base/UString.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace zek::test
{
namespace
{

using namespace Steinberg;
using namespace Steinberg::Vst;
using Call = zek::test::vst3::ComponentHandler::Call;

constexpr int kLatency = 2289;     // the product's latency at 48 kHz
constexpr int kLongestDelay = 960; // 20 ms
constexpr int kFade = 720;         // 15 ms: the longest cross-fade
constexpr int kPeriod = 128;       // the test tone's period (375 Hz)
constexpr int kSettle = kLatency + kLongestDelay + kFade + 2048;
constexpr int kWindow = 4096;

const TestSignal kTone{TestSignal::Kind::kQuadrature, 48000.0 / kPeriod, 0.5};

std::string title(IEditController* controller, ParamID id)
{
    for (int32 i = 0; i < controller->getParameterCount(); ++i)
    {
        ParameterInfo info{};
        if (controller->getParameterInfo(i, info) == kResultOk && info.id == id)
        {
            char8 text[256];
            utf16ToUtf8(text, info.title, sizeof text);
            return text;
        }
    }
    return "?";
}

ParamID idOf(IEditController* controller, const std::string& wanted)
{
    for (int32 i = 0; i < controller->getParameterCount(); ++i)
    {
        ParameterInfo info{};
        if (controller->getParameterInfo(i, info) == kResultOk && title(controller, info.id) == wanted)
            return info.id;
    }
    ADD_FAILURE() << "no parameter " << wanted;
    return 0x7fffffff;
}

// The calls as one line each ("performEdit DelayL 0.625"), for messages.
std::string describe(IEditController* controller, const std::vector<Call>& calls)
{
    std::string text;
    for (const Call& c : calls)
        text += c.name + " " + title(controller, ParamID(c.id)) + " " + std::to_string(c.value) + "\n";
    return text;
}

// One gesture's calls: exactly one beginEdit, at least one performEdit and one endEdit, all of id, in that
// order, and nothing else. The last performed value.
double expectOneEdit(IEditController* controller, const std::vector<Call>& calls, ParamID id)
{
    const std::string all = describe(controller, calls);
    EXPECT_GE(calls.size(), 3u) << all;
    if (calls.size() < 3)
        return -1.0;
    EXPECT_EQ(calls.front().name, "beginEdit") << all;
    EXPECT_EQ(calls.back().name, "endEdit") << all;
    for (size_t i = 1; i + 1 < calls.size(); ++i)
        EXPECT_EQ(calls[i].name, "performEdit") << all;
    for (const Call& c : calls)
        EXPECT_EQ(ParamID(c.id), id) << all;
    return calls[calls.size() - 2].value;
}

class EditorGestures : public EditorHarness
{
protected:
    void TearDown() override { EditorHarness::TearDown(); }

    // The screen position of a view's centre.
    void viewCentre(HarnessEditor* e, CView* v, int& x, int& y)
    {
        Window child = 0;
        XTranslateCoordinates(display, e->window(), DefaultRootWindow(display), 0, 0, &x, &y, &child);
        const CLayoutRect r = v->area()->totalRect();
        const double q = v->area()->scale().invPixel;
        x += int((r.x + r.w / 2) * q);
        y += int((r.y + r.h / 2) * q);
    }
    bool click(HarnessEditor* e, CView* v)
    {
        int x = 0;
        int y = 0;
        viewCentre(e, v, x, y);
        if (!xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y)))
            return false;
        runFor(30);
        return xdotool("click 1");
    }
    // Types text into a read-out as a user does: a click into it, everything selected, the text, Return.
    void typeInto(HarnessEditor* e, CReadOutAlt* r, const std::string& text)
    {
        ASSERT_TRUE(click(e, r));
        ASSERT_TRUE(runUntil([&] { return r->isFocused(); }, 2000)) << "the click gave no focus";
        ASSERT_TRUE(xdotool("key --clearmodifiers ctrl+a"));
        runFor(30);
        ASSERT_TRUE(xdotool("type --delay 20 -- '" + text + "'"));
        ASSERT_TRUE(xdotool("key --clearmodifiers Return"));
        runFor(100);
    }

    // Waits until the audio thread has handed value of id to a process call; the frame of its block.
    int64_t forwardedAt(HarnessEditor* e, ParamID id, double value)
    {
        int64_t frame = -1;
        runUntil(
            [&]
            {
                for (const HarnessAudio::Point& p : e->audio()->points())
                    if (p.id == id && p.value == value)
                        frame = p.frame;
                return frame >= 0;
            },
            3000);
        return frame;
    }

    // The live render, once settled after the edit forwarded at frame `edited`, against a reference instance
    // that played the same tone with every value of values from its first block.
    void expectRenderOf(HarnessEditor* e, int64_t edited,
                        const std::vector<std::pair<ParamID, double>>& values)
    {
        const int64_t from = edited + kSettle;
        ASSERT_TRUE(runUntil([&] { return e->audio()->framesRendered() >= from + kWindow; }, 5000));
        HarnessAudio::Stereo live;
        ASSERT_TRUE(e->audio()->output(from, kWindow, live));

        HarnessEditor reference(host);
        ASSERT_TRUE(reference.failure.empty()) << reference.failure;
        // The reference's window: as far into its run as the live one is into its period.
        const int64_t start = kSettle + (from - kSettle) % kPeriod;
        for (const auto& [id, value] : values)
            reference.prepareAudio().send(id, value);
        ASSERT_TRUE(reference.startAudio(kTone, nullptr, false));
        ASSERT_TRUE(runUntil([&] { return reference.audio()->framesRendered() >= start + kWindow; }, 20000));
        reference.stopAudio();
        HarnessAudio::Stereo expected;
        ASSERT_TRUE(reference.audio()->output(start, kWindow, expected));

        double worst = 0.0;
        double level = 0.0;
        for (int i = 0; i < kWindow; ++i)
        {
            worst = std::max({worst, std::abs(live.left[size_t(i)] - expected.left[size_t(i)]),
                              std::abs(live.right[size_t(i)] - expected.right[size_t(i)])});
            level =
                std::max({level, std::abs(expected.left[size_t(i)]), std::abs(expected.right[size_t(i)])});
        }
        EXPECT_LE(worst, 1e-4) << "live against reference";
        EXPECT_GT(level, 0.01) << "the reference is silent";
    }
};

// Typed values into the main window's read-outs: each control in turn, with and without a host that echoes
// the edits back.
TEST_F(EditorGestures, TypedValuesEditTheirParameterAndTheRender)
{
    struct Case
    {
        const char* title;
        const char* typed;
        const char* before; // a control the host sets to 1.0 first, so that the edit is heard
    } cases[] = {
        {"DelayL", "5", nullptr},   {"DelayR", "-3.5", nullptr}, {"PhaseL", "30", nullptr},
        {"PhaseR", "-45", nullptr}, {"OGain", "-6", nullptr},    {"SideMix", "30", nullptr},
        {"Pan", "-40", nullptr},    {"PhInvL", "On", nullptr},   {"PhInvR", "On", nullptr},
        {"Bypass", "On", "OGain"},  {"FMono", "On", nullptr},    {"LRSwap", "On", nullptr},
        {"MonoMix", "On", nullptr}, {"PhEnab", "Off", "PhaseL"}, {"DlyEnab", "Off", "DelayL"},
    };
    for (const bool echo : {false, true})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(c.title) + " '" + c.typed + "'" + (echo ? " echoed" : ""));
            HarnessEditor* e = open();
            ASSERT_TRUE(e->isOpen());
            IEditController* controller = e->controller();
            const ParamID id = idOf(controller, c.title);
            String128 wide{};
            utf8ToUtf16(wide, c.typed, 128);
            ParamValue wanted = -1.0;
            ASSERT_EQ(controller->getParamValueByString(id, wide, wanted), kResultOk);
            ASSERT_NE(wanted, controller->getParamNormalized(id)) << "the case changes nothing";

            std::vector<std::pair<ParamID, double>> values;
            if (c.before)
            {
                values.emplace_back(idOf(controller, c.before), 1.0);
                ASSERT_EQ(controller->setParamNormalized(values[0].first, 1.0), kResultOk);
                e->prepareAudio().send(values[0].first, 1.0);
            }
            ASSERT_TRUE(e->startAudio(kTone));
            e->handler().echo = echo;
            e->handler().calls.clear();
            auto* r = dynamic_cast<CReadOutAlt*>(
                e->uiRoot()->findObject(CString((std::string("ui.main-window.readout-") + c.title).c_str())));
            ASSERT_NE(r, nullptr);
            ASSERT_NO_FATAL_FAILURE(typeInto(e, r, c.typed));
            ASSERT_TRUE(runUntil(
                [&] { return !e->handler().calls.empty() && e->handler().calls.back().name == "endEdit"; }))
                << describe(controller, e->handler().calls);
            runFor(100);
            const double value = expectOneEdit(controller, e->handler().calls, id);
            EXPECT_NEAR(value, wanted, 1e-6);
            EXPECT_NEAR(controller->getParamNormalized(id), wanted, 1e-6);
            EXPECT_EQ(e->handler().echoed > 0, echo);

            const int64_t at = forwardedAt(e, id, value);
            ASSERT_GE(at, 0) << "the edit never reached the audio thread";
            values.emplace_back(id, value);
            expectRenderOf(e, at, values);
            EXPECT_EQ(e->audio()->failedCalls(), 0);
            editors.clear();
        }
}

} // namespace
} // namespace zek::test
