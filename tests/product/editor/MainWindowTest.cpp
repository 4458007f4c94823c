// The editor's main window as a host shows it (the harness on the product's data set): what the data set's
// load logs, the host's size and the first frame at each of the seven scales.
#include "CButton.h"
#include "CDynamicPalette.h"
#include "CKnob.h"
#include "CKnobLabels.h"
#include "CRounding.h"
#include "CSharedAttribute.h"
#include "CView.h"
#include "CWindowRenderer.h"
#include "EditorHarness.h"
#include "EventWait.h"
#include "HostParameters.h"
#include "ObjectTestSupport.h"
#include "RecordText.h"
#include "TestXTools.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace zek::test
{
namespace
{

using namespace Steinberg;

class MainWindowTest : public EditorHarness
{
protected:
    // The host's normalised value of every exported parameter, by title.
    static std::map<std::string, double> hostValues(HarnessEditor* e)
    {
        auto* controller = static_cast<Vst::IEditController*>(e->instance());
        std::map<std::string, double> values;
        for (const HostParameter& p : hostParameters(controller))
            values[p.title] = controller->getParamNormalized(p.id);
        return values;
    }
    // The titles whose values differ between before and after.
    static std::string changed(const std::map<std::string, double>& before,
                               const std::map<std::string, double>& after)
    {
        std::string out;
        for (const auto& [title, value] : after)
        {
            auto it = before.find(title);
            if (it == before.end() || it->second != value)
                out += (out.empty() ? "" : " ") + title;
        }
        return out;
    }
    // Moves the pointer over the centre of the view at path (from the view tree), true when it is there.
    bool pointAt(HarnessEditor* e, const std::string& path)
    {
        auto* v = dynamic_cast<CView*>(e->uiRoot()->findObject(CString(path.c_str())));
        if (!v || !v->area())
            return false;
        int x = 0;
        int y = 0;
        Window child = 0;
        XTranslateCoordinates(display, e->window(), DefaultRootWindow(display), 0, 0, &x, &y, &child);
        const CLayoutRect r = v->area()->totalRect();
        const double q = v->area()->scale().invPixel;
        x += roundToI32((r.x + r.w / 2) * q);
        y += roundToI32((r.y + r.h / 2) * q);
        const bool moved = xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y));
        runFor(60);
        return moved;
    }
    // The views under from that have a view state of that name, as the buttons of the data have "hover" and
    // "error".
    static void withState(CObject* from, const char* state, std::vector<CView*>& out)
    {
        for (int i = 0; i < from->childCount(); ++i)
        {
            CObject* c = from->childAt(i);
            if (c->tag() == CString("ui:view-state") && c->getAttrString("state-name") == CString(state))
                if (auto* v = dynamic_cast<CView*>(from))
                    out.push_back(v);
            withState(c, state, out);
        }
    }
    // Shown and enabled (a disabled view paints in the disabled colour whatever its look).
    static bool seen(CView* v) { return !v->isDisabled() && v->area() && v->area()->isShown(); }
    static void hoverables(CObject* from, std::vector<CView*>& out) { withState(from, "hover", out); }
    // The accent's lead of red over blue (or back).
    static int accentLead(const CColor* accent)
    {
        const uint8_t* a = accent->entry(255);
        return int(a[0]) - int(a[2]);
    }
    // The pixels of a button's face (inside r, 2 pixels in) tinted like the accent: the accent's lead by at
    // least 40 of it (the face's shading darkens the tint; a grey face has none).
    static int accentPixels(const TestImage& image, const CLayoutRect& r, int lead)
    {
        int n = 0;
        for (int y = int(r.y) + 2; y < int(r.y + r.h) - 2; ++y)
            for (int x = int(r.x) + 2; x < int(r.x + r.w) - 2; ++x)
            {
                const uint8_t* p = image.at(x, y);
                const int d = int(p[0]) - int(p[2]);
                n += (lead > 0 ? d > 40 : d < -40) ? 1 : 0;
            }
        return n;
    }
    // The mean of the three channels inside r.
    static double meanLevel(const TestImage& image, const CLayoutRect& r)
    {
        double sum = 0.0;
        int n = 0;
        for (int y = int(r.y); y < int(r.y + r.h); ++y)
            for (int x = int(r.x); x < int(r.x + r.w); ++x, ++n)
                sum += (image.at(x, y)[0] + image.at(x, y)[1] + image.at(x, y)[2]) / 3.0;
        return n ? sum / n : 0.0;
    }
    // The pixels inside r whose channels differ by more than least in one channel at least.
    static int changedPixels(const TestImage& a, const TestImage& b, const CLayoutRect& r, int least)
    {
        int n = 0;
        for (int y = int(r.y); y < int(r.y + r.h); ++y)
            for (int x = int(r.x); x < int(r.x + r.w); ++x)
                for (int c = 0; c < 3; ++c)
                    if (std::abs(int(a.at(x, y)[c]) - int(b.at(x, y)[c])) > least)
                    {
                        ++n;
                        break;
                    }
        return n;
    }
};

// Opened and run for a while (meters ticking), then every view with an "error" look shown in it (as a list
// button without a value text is), the data set logs nothing that a missing object, an unknown tag, colour,
// range or font, or a refused format or value would log: the log holds only the timing lines.
TEST_F(MainWindowTest, TheDataSetLoadsWithoutComplaint)
{
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen()) << e->failure << consoleLog();
    runFor(600);
    // The error look is the palette's alarm colour: each such view paints red where it painted grey.
    std::vector<CView*> alarmed;
    withState(e->renderer()->rootView(), "error", alarmed);
    ASSERT_GE(alarmed.size(), 18u);
    const TestImage idle = capture(*e);
    for (CView* v : alarmed)
        ASSERT_EQ(firstLine(v->setState(CString("error"), true)), "") << text(v->getFullName());
    // The frame's left edge, half way down, where neither caption nor picture reaches.
    const auto probe = [](CView* v)
    {
        const CLayoutRect r = v->area()->totalRect();
        const double q = v->area()->scale().invPixel;
        return std::pair{roundToI32(r.x * q) + 2, roundToI32((r.y + r.h / 2) * q)};
    };
    const auto red = [](const uint8_t* pixel) { return int(pixel[0]) - int(pixel[2]) > 40; };
    // The looks morph into the alarm colour and reach the screen at the window's next paints.
    EXPECT_TRUE(runUntil(
        [&]
        {
            const TestImage now = capture(*e);
            for (CView* v : alarmed)
                if (seen(v) && (now.width != idle.width || !red(now.at(probe(v).first, probe(v).second))))
                    return false;
            return true;
        }));
    const TestImage shown = capture(*e);
    ASSERT_EQ(shown.width, idle.width);
    for (CView* v : alarmed)
    {
        if (!seen(v))
            continue;
        const auto [x, y] = probe(v);
        const uint8_t* before = idle.at(x, y);
        const uint8_t* after = shown.at(x, y);
        EXPECT_TRUE(red(after)) << text(v->getFullName());
        // A switch that is on shows the accent colour already.
        if (!v->getAttrBool("is-active"))
        {
            EXPECT_LT(std::abs(int(before[0]) - int(before[2])), 10) << text(v->getFullName());
        }
    }
    for (CView* v : alarmed)
        ASSERT_EQ(firstLine(v->unsetState(CString("error"), true)), "");
    runFor(100);
    const std::string log = consoleLog();
    for (const char* bad :
         {"Target object not found", "Creating CObject", "Color not found", "Range not found", "Font '",
          "Unable to find object", "Incompatible type of object", "Run-time template",
          "Object of invalid class", "Invalid", "invalid", "Unknown event", "not defined", "Error", "error"})
        EXPECT_EQ(log.find(bad), std::string::npos) << bad << "\n" << log;
    // Each line is a timing or start-up line.
    size_t start = 0;
    while (start < log.size())
    {
        const size_t end = log.find('\n', start);
        const std::string line =
            log.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? log.size() : end + 1;
        if (line.empty())
            continue;
        const bool timing = line.find(" time") != std::string::npos ||
                            line.rfind("Open window on:", 0) == 0 ||
                            line.rfind("Initializing application", 0) == 0;
        EXPECT_TRUE(timing) << line;
    }
}

// At each scale the host gets round(558 s) x round(214 s) and the main window its golden.
TEST_F(MainWindowTest, EveryScaleHasItsSizeAndItsPicture)
{
    for (const char* stored : {"0.8", "0.9", "1.0", "1.1", "1.25", "1.5", "1.75"})
    {
        SCOPED_TRACE(stored);
        const double scale = std::stod(stored);
        setStoredScale(stored);
        HarnessEditor* e = open();
        ASSERT_TRUE(e->isOpen()) << e->failure;
        ViewRect rect;
        ASSERT_EQ(e->view()->getSize(&rect), kResultOk);
        EXPECT_EQ(rect.getWidth(), roundToI32(558 * scale));
        EXPECT_EQ(rect.getHeight(), roundToI32(214 * scale));
        EXPECT_TRUE(showsGolden(
            e->renderer(), [&] { return capture(*e); }, ZEK_EDITOR_GOLDENS,
            "main-" + std::to_string(roundToI32(scale * 100))));
        const TestImage shown = capture(*e);
        EXPECT_EQ(shown.width, roundToI32(558 * scale));
        EXPECT_EQ(shown.height, roundToI32(214 * scale));
        editors.clear();
    }
    setStoredScale("");
}

// A switch that is on shows the colour scheme's accent (the A/B button's colour) over its face, with the
// pointer away or resting on it: Force mono on and off differ by it, at 100 % and 175 %, each state against
// its golden. Under the pointer both looks take a lighter tint (the hover cue) and the on look keeps the
// accent.
TEST_F(MainWindowTest, ASwitchOnShowsTheAccentColourHoveredOrNot)
{
    for (const char* stored : {"1.0", "1.75"})
    {
        SCOPED_TRACE(stored);
        const double scale = std::stod(stored);
        setStoredScale(stored);
        HarnessEditor* e = open();
        ASSERT_TRUE(e->isOpen()) << e->failure;
        const std::string path = "ui.main-window.output.button-forcemono";
        auto* button = dynamic_cast<CButton*>(e->uiRoot()->findObject(CString(path.c_str())));
        ASSERT_NE(button, nullptr);
        auto* palette = dynamic_cast<CDynamicPalette*>(e->uiRoot()->findObject(CString("ui.palette")));
        ASSERT_NE(palette, nullptr);
        const CColor* accent = palette->findColor(CString("ButtonAB"), 1.0);
        ASSERT_NE(accent, nullptr);
        const int lead = accentLead(accent);
        ASSERT_GT(std::abs(lead), 80) << "the scheme's accent is a colour";
        const CLayoutRect r = button->area()->totalRect();
        const std::string suffix = std::to_string(roundToI32(scale * 100));
        // Each picture once the switch's look reached the screen (its morph runs on the window's ticks).
        const auto shown = [&](const std::string& name)
        {
            return restingPicture(
                e->renderer(), [&] { return capture(*e); }, ZEK_EDITOR_GOLDENS, name);
        };
        const auto setActive = [&](int on)
        { ASSERT_TRUE(button->setAttrInt(CString("is-active"), on, true) == nullptr); };
        ASSERT_TRUE(xdotool("mousemove 1430 890"));
        EXPECT_TRUE(runUntil([&] { return paintedAll(e->renderer()); }));
        const TestImage off = capture(*e);
        setActive(1);
        const TestImage on = shown("main-forcemono-" + suffix);
        ASSERT_TRUE(pointAt(e, path));
        ASSERT_TRUE(runUntil([&] { return button->hasState(CString("hover")); }));
        const TestImage hoveredOn = shown("main-forcemono-hover-on-" + suffix);
        setActive(0);
        const TestImage hoveredOff = shown("main-forcemono-hover-off-" + suffix);
        ASSERT_TRUE(xdotool("mousemove 1430 890"));

        EXPECT_EQ(accentPixels(off, r, lead), 0);
        EXPECT_GT(accentPixels(on, r, lead), int(r.w * r.h) / 3) << "the face is mostly the accent";
        EXPECT_EQ(accentPixels(hoveredOff, r, lead), 0);
        EXPECT_GT(accentPixels(hoveredOn, r, lead), int(r.w * r.h) / 3)
            << "hovered, the face keeps the accent";
        // The hover cue: lighter, on and off alike.
        EXPECT_GT(meanLevel(hoveredOff, r), meanLevel(off, r) + 3.0);
        EXPECT_GT(meanLevel(hoveredOn, r), meanLevel(on, r) + 3.0);
        EXPECT_TRUE(matchesGolden(on, ZEK_EDITOR_GOLDENS, "main-forcemono-" + suffix));
        EXPECT_TRUE(matchesGolden(hoveredOn, ZEK_EDITOR_GOLDENS, "main-forcemono-hover-on-" + suffix));
        EXPECT_TRUE(matchesGolden(hoveredOff, ZEK_EDITOR_GOLDENS, "main-forcemono-hover-off-" + suffix));
        editors.clear();
    }
    setStoredScale("");
}

// With the pointer resting on it, each switch of the window shows a click's change of state at once: the
// parameter switches the accent over their face (on) or none (off), the A/B button its other picture.
TEST_F(MainWindowTest, EachSwitchShowsItsStateUnderThePointer)
{
    const std::string w = "ui.main-window.";
    const char* const switches[] = {
        "delay.button-enable",   "phase.button-enable",  "phase.button-phaseinv-l", "phase.button-phaseinv-r",
        "output.button-monomix", "output.button-lrswap", "output.button-forcemono", "output.button-bypass"};
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen()) << e->failure;
    auto* palette = dynamic_cast<CDynamicPalette*>(e->uiRoot()->findObject(CString("ui.palette")));
    ASSERT_NE(palette, nullptr);
    const int lead = accentLead(palette->findColor(CString("ButtonAB"), 1.0));
    for (const char* name : switches)
    {
        SCOPED_TRACE(name);
        const std::string path = w + name;
        auto* button = dynamic_cast<CButton*>(e->uiRoot()->findObject(CString(path.c_str())));
        ASSERT_NE(button, nullptr);
        const CLayoutRect r = button->area()->totalRect();
        ASSERT_TRUE(pointAt(e, path));
        for (int click = 0; click < 2; ++click)
        {
            const bool wasActive = button->isActive();
            const TestImage before = capture(*e);
            ASSERT_TRUE(newClickSequence()); // two clicks, not a double-click
            ASSERT_TRUE(xdotool("click 1"));
            ASSERT_TRUE(runUntil([&] { return button->isActive() != wasActive; }));
            // The new look reaches the screen at the window's next paints.
            const auto showsState = [&](const TestImage& image)
            {
                const int accent = accentPixels(image, r, lead);
                return wasActive ? accent == 0 : accent > int(r.w * r.h) / 3;
            };
            EXPECT_TRUE(runUntil([&] { return showsState(capture(*e)); })) << "click " << click;
            const TestImage after = capture(*e);
            const TestImage& shownOn = wasActive ? before : after;
            const TestImage& shownOff = wasActive ? after : before;
            EXPECT_GT(accentPixels(shownOn, r, lead), int(r.w * r.h) / 3) << "click " << click;
            EXPECT_EQ(accentPixels(shownOff, r, lead), 0) << "click " << click;
        }
    }
    auto* ab = dynamic_cast<CButton*>(e->uiRoot()->findObject(CString((w + "button-row.ab").c_str())));
    ASSERT_NE(ab, nullptr);
    const CLayoutRect r = ab->area()->totalRect();
    ASSERT_TRUE(pointAt(e, w + "button-row.ab"));
    const bool wasB = ab->hasState(CString("b-state"));
    const TestImage before = capture(*e);
    ASSERT_TRUE(xdotool("click 1"));
    ASSERT_TRUE(runUntil([&] { return ab->hasState(CString("b-state")) != wasB; }));
    EXPECT_TRUE(runUntil([&] { return changedPixels(before, capture(*e), r, 40) > int(r.w * r.h) / 10; }));
    const TestImage after = capture(*e);
    EXPECT_GT(changedPixels(before, after, r, 40), int(r.w * r.h) / 10);
    ASSERT_TRUE(newClickSequence());
    ASSERT_TRUE(xdotool("click 1"));
    ASSERT_TRUE(runUntil([&] { return ab->hasState(CString("b-state")) == wasB; }));
    ASSERT_TRUE(xdotool("mousemove 1430 890"));
    runFor(100);
}

// Each switch and knob of the window moves its own exported parameter and no other: a click flips a switch
// (and shows it on), a wheel notch moves a knob; the left and right controls reach their own channel. The
// instance plays (silence), as a host runs it: its channel groups are laid out then.
TEST_F(MainWindowTest, EachControlMovesItsOwnParameter)
{
    const std::string w = "ui.main-window.";
    struct Case
    {
        std::string path;
        const char* parameter;
        bool isSwitch;
    } cases[] = {
        {w + "output.button-bypass", "Bypass", true},
        {w + "output.button-forcemono", "FMono", true},
        {w + "phase.button-enable", "PhEnab", true},
        {w + "delay.button-enable", "DlyEnab", true},
        {w + "output.button-monomix", "MonoMix", true},
        {w + "output.button-lrswap", "LRSwap", true},
        {w + "phase.button-phaseinv-l", "PhInvL", true},
        {w + "phase.button-phaseinv-r", "PhInvR", true},
        {w + "delay.knob.knob-base", "DelayL", false},
        {w + "delay.knob#1.knob-base", "DelayR", false},
        {w + "phase.knob.knob-base", "PhaseL", false},
        {w + "phase.knob#1.knob-base", "PhaseR", false},
        {w + "output.sidemix.knob.knob-base", "SideMix", false},
        {w + "output.pan.knob.knob-base", "Pan", false},
        {w + "output.gain.knob.knob-base", "OGain", false},
    };
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen()) << e->failure;
    ASSERT_TRUE(e->startAudio(TestSignal{TestSignal::Kind::kSilence, 1000.0, 0.0}));
    runFor(100);
    const size_t logged = consoleLog().size();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        const auto before = hostValues(e);
        ASSERT_TRUE(before.count(c.parameter));
        ASSERT_TRUE(pointAt(e, c.path));
        ASSERT_TRUE(xdotool(c.isSwitch ? "click 1" : "click 4"));
        EXPECT_TRUE(runUntil([&] { return hostValues(e).at(c.parameter) != before.at(c.parameter); }));
        runFor(50);
        const auto after = hostValues(e);
        EXPECT_EQ(changed(before, after), c.parameter);
        if (c.isSwitch)
        {
            auto* b = dynamic_cast<CButton*>(e->uiRoot()->findObject(CString(c.path.c_str())));
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->isActive(), after.at(c.parameter) > 0.5);
        }
    }
    // Hovering, pressing and releasing found every colour and object they name.
    EXPECT_EQ(consoleLog().find("not found", logged), std::string::npos) << consoleLog();
}

// Each opener of the button row opens its window under it, painted: the change log and the quick presets
// (popup lists), the preset manager, the settings and the correlation meter; a second click closes it.
TEST_F(MainWindowTest, TheButtonRowOpensItsWindows)
{
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen()) << e->failure;
    for (const char* name : {"history.button-select", "button-popup-presets-quick", "button-preset-manager",
                             "button-settings", "button-meter"})
    {
        SCOPED_TRACE(name);
        const std::string path = std::string("ui.main-window.button-row.") + name;
        CObject* opener = e->uiRoot()->findObject(CString(path.c_str()));
        ASSERT_NE(opener, nullptr);
        auto popup = [&]() -> CView*
        {
            for (int i = opener->childCount() - 1; i >= 0; --i)
                if (auto* v = dynamic_cast<CView*>(opener->childAt(i)); v && v->getAttrBool("is-root-view"))
                    return v;
            return nullptr;
        };
        ASSERT_TRUE(pointAt(e, path));
        ASSERT_TRUE(xdotool("click 1"));
        EXPECT_TRUE(runUntil(
            [&]
            {
                CView* v = popup();
                auto* r =
                    v ? dynamic_cast<CWindowRenderer*>(v->findObject(CString(".window-renderer"))) : nullptr;
                return r && r->isOpen() && r->paintCount() > 0 && isSettled(Window(r->nativeWindow()));
            }))
            << consoleLog();
        runFor(100);
        ASSERT_TRUE(pointAt(e, path));
        ASSERT_TRUE(newClickSequence()); // a second click, not a double-click
        ASSERT_TRUE(xdotool("click 1"));
        EXPECT_TRUE(runUntil(
            [&]
            {
                CView* v = popup();
                auto* r =
                    v ? dynamic_cast<CWindowRenderer*>(v->findObject(CString(".window-renderer"))) : nullptr;
                return !r || !r->isOpen();
            }));
        runFor(100);
    }
    EXPECT_EQ(consoleLog().find("Invalid"), std::string::npos) << consoleLog();
    EXPECT_EQ(consoleLog().find("does not exist"), std::string::npos) << consoleLog();
}

// The hidden level views feed the output panel's head: silence leaves "-inf" everywhere; a tone in both
// channels, the right one inverted, gives both output levels and the difference a level in decibels.
TEST_F(MainWindowTest, TheOutputAndDifferenceLevelsFollowWhatPlays)
{
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen()) << e->failure;
    const std::string head = "ui.main-window.output.";
    auto title = [&](const std::string& path)
    {
        CObject* o = e->uiRoot()->findObject(CString((head + path).c_str()));
        return o ? text(o->getAttrString("title")) : std::string("(none)");
    };
    EXPECT_EQ(title("control-array.object0.caption"), "-inf");
    EXPECT_EQ(title("control-array.object1.caption"), "-inf");
    EXPECT_EQ(title("rldiff"), "-inf");
    ASSERT_TRUE(e->startAudio(TestSignal{TestSignal::Kind::kOpposite, 1000.0, 0.5}));
    auto isLevel = [](const std::string& t) { return !t.empty() && t != "-inf" && t != "(none)"; };
    EXPECT_TRUE(runUntil(
        [&]
        {
            return isLevel(title("control-array.object0.caption")) &&
                   isLevel(title("control-array.object1.caption")) && isLevel(title("rldiff"));
        },
        kEventWaitMs))
        << title("control-array.object0.caption") << " " << title("control-array.object1.caption") << " "
        << title("rldiff");
}

// Two silent channels played: the output levels stay "-inf", and the difference, the ratio of two equal
// powers, reads 0 dB ("0.0"); before any audio it reads "-inf" (no data).
TEST_F(MainWindowTest, TwoSilentChannelsDifferByNothing)
{
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen()) << e->failure;
    const std::string head = "ui.main-window.output.";
    auto title = [&](const std::string& path)
    {
        CObject* o = e->uiRoot()->findObject(CString((head + path).c_str()));
        return o ? text(o->getAttrString("title")) : std::string("(none)");
    };
    EXPECT_EQ(title("rldiff"), "-inf");
    ASSERT_TRUE(e->startAudio(TestSignal{TestSignal::Kind::kSilence, 1000.0, 0.0}));
    EXPECT_TRUE(runUntil([&] { return title("rldiff") == "0.0"; }, kEventWaitMs)) << title("rldiff");
    runFor(500);
    EXPECT_EQ(title("rldiff"), "0.0");
    EXPECT_EQ(title("control-array.object0.caption"), "-inf");
    EXPECT_EQ(title("control-array.object1.caption"), "-inf");
}

// The instance's preset selector in the title bar shows while the global setting "show-preset-selector" is
// on, with the current program's name, and hides again when it goes off.
TEST_F(MainWindowTest, ThePresetSelectorFollowsItsSetting)
{
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen()) << e->failure;
    auto* selector =
        dynamic_cast<CView*>(e->uiRoot()->findObject(CString("ui.main-window.title-bar.preset-selector")));
    auto* name =
        e->uiRoot()->findObject(CString("ui.main-window.title-bar.preset-selector.preset-name.readout"));
    auto* setting = dynamic_cast<CSharedAttribute*>(
        e->uiRoot()->findObject(CString("ui.global-data.show-preset-selector")));
    ASSERT_TRUE(selector && name && setting);
    EXPECT_TRUE(selector->getAttrBool("is-hidden"));
    // What the server shows where the selector sits.
    auto shown = [&]
    {
        XSync(display, False);
        const CLayoutRect r = selector->area()->totalRect();
        const double q = selector->area()->scale().invPixel;
        return captureWindow(display, e->window(), roundToI32(r.x * q), roundToI32(r.y * q),
                             roundToI32(r.w * q), roundToI32(r.h * q));
    };
    runFor(100);
    const TestImage empty = shown();
    ASSERT_EQ(firstLine(setting->setValue(CString("true"))), "");
    EXPECT_TRUE(runUntil([&] { return !selector->getAttrBool("is-hidden"); }));
    EXPECT_TRUE(runUntil([&] { return text(name->getAttrString("title")) == "Default"; }))
        << text(name->getAttrString("title"));
    EXPECT_TRUE(runUntil([&] { return shown() != empty; })) << "the selector never appeared on screen";
    ASSERT_EQ(firstLine(setting->setValue(CString("false"))), "");
    EXPECT_TRUE(runUntil([&] { return selector->getAttrBool("is-hidden"); }));
}

// Hovering a knob shows its ring of five labels; leaving it takes them away.
TEST_F(MainWindowTest, AHoveredKnobShowsItsLabels)
{
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen()) << e->failure;
    const size_t logged = consoleLog().size();
    const std::string path = "ui.main-window.delay.knob.knob-base";
    auto* knob = dynamic_cast<CKnob*>(e->uiRoot()->findObject(CString(path.c_str())));
    ASSERT_NE(knob, nullptr);
    ASSERT_TRUE(pointAt(e, path));
    CKnobLabels* labels = nullptr;
    EXPECT_TRUE(runUntil(
        [&]
        {
            labels = dynamic_cast<CKnobLabels*>(knob->findObject(CString(".knob-labels")));
            int shown = 0;
            for (int i = 0; labels && i < labels->labels().count(); ++i)
                shown += labels->labels()[i] != nullptr;
            return shown == 5;
        }));
    // The screen shows what a full repaint of the window paints: the paint that rendered the labels was asked
    // for a smaller rectangle (the knob's hover) and still put all it rendered, the ring's outer labels
    // whole.
    EXPECT_TRUE(runUntil(
        [&] { return knob->hoverLevel() == 1.0 && !knob->isFadeRunning() && paintedAll(e->renderer()); }));
    const TestImage hovered = capture(*e);
    e->renderer()->rootView()->invalidate();
    e->renderer()->rootView()->invalidateTree();
    EXPECT_TRUE(runUntilRepainted(e->renderer()));
    const TestImage repainted = capture(*e);
    EXPECT_TRUE(imagesMatch(repainted, hovered, 0));
    ASSERT_TRUE(pointAt(e, "ui.main-window.title-bar.title"));
    EXPECT_TRUE(runUntil([&] { return knob->findObject(CString(".knob-labels")) == nullptr; }));
    EXPECT_EQ(consoleLog().find("not found", logged), std::string::npos) << consoleLog();
}

// The pointer over each view that has a hover look (every button) logs nothing: a colour without a hover
// variant keeps its own colour.
TEST_F(MainWindowTest, HoversLogNothing)
{
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen()) << e->failure << consoleLog();
    std::vector<CView*> views;
    hoverables(e->renderer()->rootView(), views);
    ASSERT_GE(views.size(), 5u);
    const size_t before = consoleLog().size();
    for (CView* v : views)
    {
        const CLayoutRect r = v->area()->totalRect();
        const double q = v->area()->scale().invPixel;
        ASSERT_TRUE(xdotool("mousemove --window " + std::to_string(e->window()) + " " +
                            std::to_string(int((r.x + r.w / 2) * q)) + " " +
                            std::to_string(int((r.y + r.h / 2) * q))));
        runFor(80);
    }
    ASSERT_TRUE(xdotool("mousemove 1400 880"));
    runFor(100);
    EXPECT_EQ(consoleLog().substr(before), "");
}

} // namespace
} // namespace zek::test
