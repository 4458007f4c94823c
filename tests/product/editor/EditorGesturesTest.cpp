// Gestures on the main window's controls, from the pointer and keys to the host and the rendered audio: each
// gesture a control takes (a knob's drag, wheel notch, double-click reset and typed value, a button's click)
// gives one balanced edit (beginEdit, performEdit..., endEdit) of the control's exported parameter and of no
// other, the value the gesture names, and, after the control's cross-fade, the render of a second instance
// that got that value from its first block. A host that echoes every edit back changes nothing.
#include "CUIInputRules.h"
#include "CWindowRenderer.h"
#include "EventWait.h"
#include "MainWindowDriver.h"
#include "RenderCheck.h"

#include "Base/UString.h"

#include <algorithm>
#include <chrono>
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

using namespace render;

// From the block that carried a change, how long the output may take to settle on it: a change reaches the
// output within the delay stage's 20 ms, then cross-fades (15 ms; a delay glides for 10 ms); a path switch
// has no fade but the stage it takes in or out joins once its history (the latency) has passed.
int settleOf(const std::string& title)
{
    constexpr int kReach = kLongestDelay + 2;
    for (const char* pathSwitch : {"MonoMix", "PhEnab", "DlyEnab", "LRSwap", "FMono"})
        if (title == pathSwitch)
            return kReach + kLatency;
    return kReach + (title.starts_with("Delay") ? 480 : kFade);
}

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

double defaultOf(IEditController* controller, ParamID id)
{
    for (int32 i = 0; i < controller->getParameterCount(); ++i)
    {
        ParameterInfo info{};
        if (controller->getParameterInfo(i, info) == kResultOk && info.id == id)
            return info.defaultNormalizedValue;
    }
    ADD_FAILURE() << "no parameter " << id;
    return -1.0;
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

enum class Gesture
{
    kDrag,
    kWheel,
    kTyped,
    kClick,
    kReset, // a double-click on the knob, after the host set its parameter to 1.0
};

struct Case
{
    const char* title; // the exported parameter
    Gesture gesture;
    const char* frame;  // where the control is: a knob (index) or a button (name) under this frame
    int knob;           // -1: a button
    const char* name;   // the button's name, or the typed text
    const char* before; // a control the host sets to 1.0 first, so that the edit is heard
};

std::string gestureName(Gesture g)
{
    switch (g)
    {
        case Gesture::kDrag:
            return "drag";
        case Gesture::kWheel:
            return "wheel";
        case Gesture::kTyped:
            return "typed";
        case Gesture::kReset:
            return "reset";
        default:
            return "click";
    }
}

class EditorGestures : public MainWindowDriver
{
protected:
    void prove(const Case& c, bool echo);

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
            kEventWaitMs);
        return frame;
    }

    // The live render from `settle` frames after the block that carried the edit (frame `edited`) against a
    // reference instance that played the same tone with every value of values from its first block.
    void expectRenderOf(HarnessEditor* e, int64_t edited, int settle,
                        const std::vector<std::pair<ParamID, double>>& values)
    {
        expectMatchesReference(
            e, host, edited + settle, values,
            [this](const std::function<bool()>& done, int ms) { return runUntil(done, ms); }, kEventWaitMs);
    }
};

const Case kCases[] = {
    {"DelayL", Gesture::kDrag, "delay", 0, nullptr, nullptr},
    {"DelayL", Gesture::kWheel, "delay", 0, nullptr, nullptr},
    {"DelayL", Gesture::kTyped, "delay", 0, "5", nullptr},
    {"DelayR", Gesture::kTyped, "delay", 1, "-3.5", nullptr},
    {"PhaseL", Gesture::kDrag, "phase", 0, nullptr, nullptr},
    {"PhaseL", Gesture::kWheel, "phase", 0, nullptr, nullptr},
    {"PhaseL", Gesture::kTyped, "phase", 0, "30", nullptr},
    {"PhaseR", Gesture::kTyped, "phase", 1, "-45", nullptr},
    {"SideMix", Gesture::kDrag, "sidemix", 0, nullptr, nullptr},
    {"SideMix", Gesture::kWheel, "sidemix", 0, nullptr, nullptr},
    {"SideMix", Gesture::kTyped, "sidemix", 0, "30", nullptr},
    {"Pan", Gesture::kDrag, "pan", 0, nullptr, nullptr},
    {"Pan", Gesture::kWheel, "pan", 0, nullptr, nullptr},
    {"Pan", Gesture::kTyped, "pan", 0, "-40", nullptr},
    {"OGain", Gesture::kDrag, "gain", 0, nullptr, nullptr},
    {"OGain", Gesture::kWheel, "gain", 0, nullptr, nullptr},
    {"OGain", Gesture::kTyped, "gain", 0, "-6", nullptr},
    {"DelayL", Gesture::kReset, "delay", 0, nullptr, "DelayL"},
    {"PhaseR", Gesture::kReset, "phase", 1, nullptr, "PhaseR"},
    {"OGain", Gesture::kReset, "gain", 0, nullptr, "OGain"},
    {"DlyEnab", Gesture::kClick, "delay", -1, "button-enable", "DelayL"},
    {"PhEnab", Gesture::kClick, "phase", -1, "button-enable", "PhaseL"},
    {"PhInvL", Gesture::kClick, "phase", -1, "button-phaseinv-l", nullptr},
    {"PhInvR", Gesture::kClick, "phase", -1, "button-phaseinv-r", nullptr},
    {"MonoMix", Gesture::kClick, "output", -1, "button-monomix", nullptr},
    {"LRSwap", Gesture::kClick, "output", -1, "button-lrswap", nullptr},
    {"FMono", Gesture::kClick, "output", -1, "button-forcemono", nullptr},
    {"Bypass", Gesture::kClick, "output", -1, "button-bypass", "OGain"},
};

// One gesture on one control, proven: its edits, its value, its render.
void EditorGestures::prove(const Case& c, bool echo)
{
    SCOPED_TRACE(std::string(c.title) + " " + gestureName(c.gesture) + (echo ? " echoed" : ""));
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen());
    IEditController* controller = e->controller();
    const ParamID id = idOf(controller, c.title);
    std::vector<std::pair<ParamID, double>> values;
    if (c.before)
    {
        values.emplace_back(idOf(controller, c.before), 1.0);
        ASSERT_EQ(controller->setParamNormalized(values[0].first, 1.0), kResultOk);
        e->prepareAudio().send(values[0].first, 1.0);
    }
    ASSERT_TRUE(e->startAudio(kTone));
    ASSERT_TRUE(runUntil([&] { return e->audio()->framesRendered() >= kSettle; }, kEventWaitMs));
    const double before = controller->getParamNormalized(id);
    double wanted = -1.0;
    if (c.gesture == Gesture::kTyped)
    {
        String128 wide{};
        utf8ToUtf16(wide, c.name, 128);
        ASSERT_EQ(controller->getParamValueByString(id, wide, wanted), kResultOk);
        ASSERT_NE(wanted, before) << "the case changes nothing";
    }
    else if (c.gesture == Gesture::kClick)
        wanted = before > 0.5 ? 0.0 : 1.0;
    else if (c.gesture == Gesture::kReset)
        wanted = defaultOf(controller, id);

    e->handler().echo = echo;
    e->handler().calls.clear();
    CKnob* k = c.knob >= 0 ? knob(e, c.frame, c.knob) : nullptr;
    CView* target = c.knob >= 0 ? static_cast<CView*>(k) : button(e, c.frame, c.name);
    ASSERT_NE(target, nullptr);
    switch (c.gesture)
    {
        case Gesture::kDrag:
            ASSERT_TRUE(drag(e, k)) << describe(controller, e->handler().calls);
            break;
        case Gesture::kWheel:
            ASSERT_TRUE(wheel(e, k)) << describe(controller, e->handler().calls);
            break;
        case Gesture::kTyped:
            ASSERT_NE(readOut(k), nullptr);
            ASSERT_TRUE(type(e, readOut(k), c.name)) << describe(controller, e->handler().calls);
            break;
        case Gesture::kClick:
            ASSERT_TRUE(click(e, target)) << describe(controller, e->handler().calls);
            break;
        case Gesture::kReset:
            ASSERT_TRUE(reset(e, k)) << describe(controller, e->handler().calls);
            break;
    }
    const double value = expectOneEdit(controller, e->handler().calls, id);
    if (wanted >= 0.0)
        EXPECT_NEAR(value, wanted, 1e-6);
    else
        EXPECT_GT(value, before + 1e-6) << "a drag up or a notch up raises the value";
    EXPECT_NEAR(controller->getParamNormalized(id), value, 1e-9);
    EXPECT_EQ(e->handler().echoed > 0, echo);

    const int64_t at = forwardedAt(e, id, value);
    ASSERT_GE(at, 0) << "the edit never reached the audio thread";
    values.emplace_back(id, value);
    expectRenderOf(e, at, settleOf(c.title), values);
    EXPECT_EQ(e->audio()->failedCalls(), 0);
    editors.clear();
}

const Case kRightKnobs[] = {
    {"DelayR", Gesture::kDrag, "delay", 1, nullptr, nullptr},
    {"DelayR", Gesture::kWheel, "delay", 1, nullptr, nullptr},
    {"PhaseR", Gesture::kDrag, "phase", 1, nullptr, nullptr},
    {"PhaseR", Gesture::kWheel, "phase", 1, nullptr, nullptr},
};

// Every control of the main window that edits an exported parameter, by each gesture it takes, with and
// without a host that echoes the edits back.
TEST_F(EditorGestures, EachGestureIsOneEditOfItsParameterAndItsSound)
{
    for (const bool echo : {false, true})
        for (const Case& c : kCases)
        {
            prove(c, echo);
            if (HasFatalFailure())
                return;
        }
}

// The controls that edit no exported parameter (the window buttons, opening their popups and closing them
// again, and the captions and frames between the controls) give the host no edit, and the render stays the
// default instance's.
TEST_F(EditorGestures, ControlsOfNoParameterGiveTheHostNoEdit)
{
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen());
    ASSERT_TRUE(e->startAudio(kTone));
    // The comparison starts once the tone has come through the latency and settled, however slowly the
    // harness's audio thread runs.
    ASSERT_TRUE(runUntil([&] { return e->audio()->framesRendered() >= kSettle; }, kEventWaitMs));
    e->handler().calls.clear();
    const int64_t start = e->audio()->framesRendered();
    for (const char* name : {"button-settings", "button-meter", "button-preset-manager", "caption-l", "unit",
                             "caption-sidemix", "title"})
    {
        SCOPED_TRACE(name);
        auto* v = dynamic_cast<CView*>(byName(mainWindow(e), name));
        ASSERT_NE(v, nullptr);
        ASSERT_TRUE(pointAt(e, v));
        ASSERT_TRUE(newClickSequence());
        ASSERT_TRUE(xdotool("click 1"));
        if (std::string(name).starts_with("button-"))
        {
            // The popup opened and painted; a second click (not a double-click) closes it again.
            const auto popupOpen = [&]
            {
                for (int i = v->childCount() - 1; i >= 0; --i)
                    if (auto* p = dynamic_cast<CView*>(v->childAt(i)); p && p->getAttrBool("is-root-view"))
                        if (auto* r =
                                dynamic_cast<CWindowRenderer*>(p->findObject(CString(".window-renderer"))))
                            return r->isOpen() && r->paintCount() > 0 && isSettled(Window(r->nativeWindow()));
                return false;
            };
            ASSERT_TRUE(runUntil(popupOpen)) << "the popup never opened";
            ASSERT_TRUE(newClickSequence());
            ASSERT_TRUE(xdotool("click 1"));
            ASSERT_TRUE(runUntil([&] { return !popupOpen(); })) << "the popup never closed";
        }
        runFor(300); // a control of no parameter: the host hears nothing of it meanwhile
    }
    for (const Call& c : e->handler().calls)
        EXPECT_TRUE(c.name != "beginEdit" && c.name != "performEdit" && c.name != "endEdit")
            << describe(e->controller(), e->handler().calls);
    EXPECT_TRUE(e->audio()->points().empty());
    expectRenderOf(e, start, 0, {});
}

// The right channel's knobs take drags and wheel notches on a fresh instance, whose audio side holds only the
// left channel's group: the right group reads as its defaults until a value reaches it, and a gesture on its
// knobs is one edit of the right channel's parameter, like the left ones.
TEST_F(EditorGestures, TheRightKnobsTakeDragsAndWheelNotches)
{
    for (const Case& c : kRightKnobs)
        prove(c, false);
}

// A double-click's reset is an edit that lasts as long as its second press, as a drag's lasts as long as
// the drag: the host hears it begin and take the default at the press and end at the release. A host that
// writes automation in touch mode samples the controls being touched, so an edit that began and ended at the
// press would write nothing there.
TEST_F(EditorGestures, AResetsEditEndsWhenItsSecondPressIsReleased)
{
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen());
    IEditController* controller = e->controller();
    const ParamID id = idOf(controller, "DelayL");
    const double wanted = defaultOf(controller, id);
    ASSERT_EQ(controller->setParamNormalized(id, 1.0), kResultOk);
    CKnob* k = knob(e, "delay", 0);
    ASSERT_NE(k, nullptr);
    ASSERT_TRUE(pointAt(e, k));
    const auto& calls = e->handler().calls;
    const auto performed = [&]
    {
        for (const Call& c : calls)
            if (c.name == "performEdit" && ParamID(c.id) == id && std::abs(c.value - wanted) < 1e-9)
                return true;
        return false;
    };
    // A click, then a press held: a double-click when the server took both presses within the interval (a
    // loaded machine may spread them further: the held press is then a drag's, which without a move sends
    // nothing, and the pair is sent again).
    bool reset = false;
    const auto start = std::chrono::steady_clock::now();
    while (!reset && std::chrono::steady_clock::now() - start < std::chrono::milliseconds(kEventWaitMs))
    {
        ASSERT_TRUE(newClickSequence());
        e->handler().calls.clear();
        unsigned long from = 0, to = 0;
        ASSERT_TRUE(xdotoolTimed(display, "click 1 mousedown 1", from, to));
        if (((to - from) & 0xffffffffUL) <= static_cast<unsigned long>(CUIClickCounter::kIntervalMs))
            reset = runUntil(performed);
        else
        {
            ASSERT_TRUE(xdotool("mouseup 1"));
            ASSERT_TRUE(runUntil([&] { return !k->controller()->isDragging(); }));
        }
    }
    ASSERT_TRUE(reset) << describe(controller, calls);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front().name, "beginEdit") << describe(controller, calls);
    for (const Call& c : calls)
        EXPECT_NE(c.name, "endEdit") << "the edit ended while the button is held\n"
                                     << describe(controller, calls);
    ASSERT_TRUE(xdotool("mouseup 1") && editEnded(e, 0)) << describe(controller, calls);
    EXPECT_NEAR(expectOneEdit(controller, calls, id), wanted, 1e-9);
    EXPECT_NEAR(controller->getParamNormalized(id), wanted, 1e-9);
}

// A knob drag that runs the pointer into the screen's top edge: within 70 points of it the pointer reappears
// as far inside the bottom edge, the value goes on changing by the drag's gain for every pixel moved, the
// jump not counted, the gesture stays one edit, and at the release the pointer is back at the press.
TEST_F(EditorGestures, AKnobDragWrapsThePointerAtTheScreensEdge)
{
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen());
    IEditController* controller = e->controller();
    const ParamID id = idOf(controller, "DelayL");
    // From the range's low end, so that the whole drag stays inside it.
    ASSERT_EQ(controller->setParamNormalized(id, 0.0), kResultOk);
    runFor(200);
    CKnob* k = knob(e, "delay", 0);
    ASSERT_NE(k, nullptr);
    CUIParamController* ctl = k->controller();
    const auto pointer = [&]
    {
        Window rootWindow = None;
        Window child = None;
        int x = 0, y = 0, wx = 0, wy = 0;
        unsigned int mask = 0;
        XQueryPointer(display, DefaultRootWindow(display), &rootWindow, &child, &x, &y, &wx, &wy, &mask);
        return std::make_pair(x, y);
    };
    const int screenHeight = DisplayHeight(display, DefaultScreen(display));

    e->handler().calls.clear();
    ASSERT_TRUE(pointAt(e, k));
    const auto press = pointer();
    ASSERT_TRUE(xdotool("mousedown 1"));
    ASSERT_TRUE(runUntil([&] { return ctl->isDragging(); }, kEventWaitMs)) << "the press started no drag";
    const double start = ctl->getNormalizedValue(ctl->firstElement());
    // The value's change per screen point moved.
    const double perPoint = ctl->dragGain() * k->getPixelScale();
    ASSERT_GT(perPoint, 0.0);
    int moved = 0;
    int wrappedAt = -1;
    for (int y = press.second; wrappedAt < 0 || moved < wrappedAt + 20;)
    {
        ASSERT_TRUE(xdotool("mousemove_relative -- 0 -5"));
        moved += 5;
        const double wanted = start + perPoint * moved;
        ASSERT_LT(wanted, 1.0) << "the knob sits too low for the drag to reach the edge inside its range";
        const auto value = [&] { return ctl->getNormalizedValue(ctl->firstElement()); };
        EXPECT_TRUE(runUntil([&] { return std::abs(value() - wanted) < perPoint; }, kEventWaitMs))
            << "after " << moved << " points: " << value() << ", wanted " << wanted;
        // The product's warp reaches the server as a loaded machine gets to it.
        const int expected = y - 5 < 70 ? y - 5 + screenHeight - 140 : y - 5;
        (void)runUntil([&] { return pointer().second == expected; });
        const int now = pointer().second;
        if (y - 5 < 70)
        {
            EXPECT_EQ(now, y - 5 + screenHeight - 140) << "the pointer did not wrap";
            wrappedAt = moved;
        }
        else
            EXPECT_EQ(now, y - 5);
        y = now;
        if (HasFailure() || moved > screenHeight)
            break;
    }
    EXPECT_GE(wrappedAt, 0);
    ASSERT_TRUE(xdotool("mouseup 1"));
    ASSERT_TRUE(runUntil([&] { return !ctl->isDragging(); }, kEventWaitMs));
    (void)runUntil([&] { return pointer() == press; });
    EXPECT_EQ(pointer(), press) << "the pointer is not back at the press";
    const double last = expectOneEdit(controller, e->handler().calls, id);
    EXPECT_NEAR(last, controller->getParamNormalized(id), 1e-9);
    EXPECT_GT(last, 0.0);
}

// A text that names no value ("0.2.500" typed over the delay's "0.00" and Return) changes nothing: the host
// hears no edit, and the read-out shows the parameter's value text again, drawn as before the edit.
TEST_F(EditorGestures, AnUnreadableEntryGivesTheReadOutTheValueBack)
{
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen());
    CKnob* k = knob(e, "delay", 0);
    CReadOutAlt* r = readOut(k);
    ASSERT_NE(r, nullptr);
    const std::string shown = text(r->getAttrString("title"));
    ASSERT_FALSE(shown.empty());
    const CLayoutRect area = r->area()->totalRect();
    const double q = r->area()->scale().invPixel;
    const auto inkOfReadOut = [&]
    {
        return inkIn(capture(*e), int32_t(area.x * q), int32_t(area.y * q), int32_t(area.w * q),
                     int32_t(area.h * q));
    };
    // The read-out is compared once its knob is at rest (no hover fade running).
    const auto atRest = [&] { return !k->isFadeRunning(); };
    ASSERT_TRUE(pointAt(e, r));
    ASSERT_TRUE(runUntil(atRest));
    runFor(200);
    const Ink before = inkOfReadOut();
    ASSERT_GT(before.count, 0);

    e->handler().calls.clear();
    ASSERT_TRUE(newClickSequence() && xdotool("click 1"));
    if (!runUntil([&] { return r->isFocused(); }, 500))
    {
        ASSERT_TRUE(doubleClick() && runUntil([&] { return r->isFocused(); }, kEventWaitMs))
            << "the read-out takes no focus";
    }
    ASSERT_TRUE(xdotool("key --clearmodifiers ctrl+a") && xdotool("type --delay 20 -- '0.2.500'"));
    ASSERT_TRUE(runUntil([&] { return text(r->getAttrString("title")) == "0.2.500"; }, kEventWaitMs));
    ASSERT_TRUE(xdotool("key --clearmodifiers Return"));
    ASSERT_TRUE(runUntil([&] { return !r->isFocused(); }, kEventWaitMs));
    EXPECT_EQ(text(r->getAttrString("title")), shown);
    ASSERT_TRUE(runUntil(atRest));
    (void)runUntil([&] { return inkDistance(inkOfReadOut(), before, 0) == 0; });
    EXPECT_EQ(inkDistance(inkOfReadOut(), before, 0), 0) << "the read-out is not drawn as before the edit";
    runFor(200);
    for (const Call& c : e->handler().calls)
        EXPECT_TRUE(c.name != "beginEdit" && c.name != "performEdit" && c.name != "endEdit")
            << describe(e->controller(), e->handler().calls);
}

} // namespace
} // namespace zek::test
