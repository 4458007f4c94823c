// The knob on the parameter-binding fixture (a real audio side and interface client; "plugin.delay": 0..10,
// group L element 0 at 2, group R at 4) with the real parameter controller and group selectors: a pair of
// knobs "knob" (group L) and "knob#1" (group R) linked "^knob#1" / "^knob", 100 x 100, inner radius 0.2,
// outer 0.45, zones 0.89 / 0.60. Radial values, press zones, double-click resets, the following of the
// linked knob, the hover fade, the knob labels, value refresh, "element" and "adjust-value", and the undo
// steps each gesture leaves.
#include "CGlobalSettings.h"
#include "CKnob.h"
#include "CKnobLabels.h"
#include "CParamGroupSelector.h"
#include "CUIParamController.h"
#include "CValueList.h"
#include "UIControlsCreators.h"
#include "UIStylesCreators.h"
#include "UITextCreators.h"
#include "ViewsParamsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zek::test
{
namespace
{

using Args = std::initializer_list<std::pair<const char*, const char*>>;
using Pair = std::pair<std::string, std::string>;

// Drives a real knob with synthetic mouse events and checks three results: the parameter value
// read back through the bridge, the knob's own state, and the undo steps left behind. SetUp builds
// the shared objects first and then two knobs on the same parameter, one per channel group, that
// name each other as linked. A test sends events through mouse() or run(), usually calls tick() so
// that the change can come back to the knob, and then reads plainOf(), value() or steps(). The
// tests share the start values 2 and 4 on a 0..10 range, so a normalized 0.2 on the left knob
// means a plain 2.
class KnobDragTest : public UIParamsFixture
{
protected:
    // Objects are built before those that name them: the list before the selectors, and the
    // selectors and the bridge before the knobs. The closing tick and the cleared requests leave
    // the set-up's own traffic behind before a test starts.
    void SetUp() override
    {
        UIParamsFixture::SetUp();
        static std::once_flag once;
        // SetUp runs again for each test, while these creator tables need to be registered only
        // once in the process; the static flag outlives the fixture object.
        std::call_once(once,
                       []
                       {
                           freeError(registerUITextCreators());
                           freeError(registerUIControlsCreators());
                           freeError(registerUIStylesCreators());
                       });
        registerViewsParamsCreators();
        windowData = static_cast<CWindowDataFake*>(add(ui, "window-shared-data", "test:fake-window-data"));
        // The palette's color-list attribute names the palette's own child, so the child has to be
        // made in the beforeInit hook; after buildChecked returns, the palette would already have
        // been initialised without it.
        buildChecked(ui, "ui:dynamic-palette", "palette", {{"color-list", "ui.palette.color-list"}},
                     {.beforeInit = [&](CObject* palette)
                      { build(palette, "color-list", "ui:value-list-manual", {}); }});
        // These are setting positions, not factors: the wheel test turns 0.5 into its real step
        // with mouseWheelFactorOf. Changing a number here changes how far a drag or a notch moves
        // the value, though the tests compare movements and don't expect fixed drag results.
        settings = build(ui, "global-settings", "ui:global-settings",
                         {{"show-knob-labels", "true"},
                          {"drag-precision", "0.8"},
                          {"mouse-wheel-precision", "0.5"},
                          {"shift-key-precision", "0.5"}});
        auto* active = static_cast<CValueList*>(build(ui, "active", "ui:value-list-manual", {}));
        CStringList groups;
        groups.addChars("L;1"); // group entries count from 1
        groups.addChars("R;2");
        ASSERT_EQ(errText(active->setValues(groups)), "");
        build(ui, "sel-l", "ui:param-group-selector",
              {{"group-index", "0"}, {"active-groups-list", "ui.active"}});
        build(ui, "sel-r", "ui:param-group-selector",
              {{"group-index", "1"}, {"active-groups-list", "ui.active"}});
        bridge = addBridge("delay-bridge", "plugin.delay");
        allOn = addBridge("all-on", "plugin.mono");          // first value 2: all channels
        allOff = addBridge("all-off", "plugin.group-names"); // first value 0
        top = build(ui, "root-view", "ui:view", {{"is-root-view", "true"}, {"window", "ui.window"}});
        enterCodeTemplate(ui, "test:knob-labels",
                          new CCodeTemplate("ui:knob-labels", {{"label-tag", "ui:caption"}}));
        // Both holders ask for the name "knob", and the second one becomes "knob#1". The left knob
        // therefore names a holder that does not exist yet while it is being built, so the order
        // of these two lines decides which knob each link means.
        left = knob("knob", "sel-l", "^knob#1");
        right = knob("knob", "sel-r", "^knob");
        tick();
        audio->requests.clear();
    }
    // Builds a knob inside a holder view of its own; the links name the holder, since each knob
    // itself is called "knob-base". Entries in extra come after the defaults and win over them,
    // which is how a test empties the zones or adds an attribute.
    CKnob* knob(const char* holder, const char* selector, const char* linked, std::vector<Pair> extra = {})
    {
        CObject* h = build(top, holder, "ui:view", {});
        std::vector<Pair> attrs{
            {"center-x", "0.5"},      {"center-y", "0.5"},        {"inner-radius", "0.2"},
            {"outer-radius", "0.45"}, {"zone-start", "0.89"},     {"zone-end", "0.60"},
            {"linked-knob", linked},  {"is-knob-labels", "true"}, {"knob-labels-tag", "test:knob-labels"}};
        attrs.insert(attrs.end(), extra.begin(), extra.end());
        auto addParam = [&](CObject* k)
        {
            // The ui-param comes before the controller because the controller refers to it as its
            // sibling "^ui-param".
            build(k, "ui-param", "ui:ui-param",
                  {{"bridge", "ui.delay-bridge"},
                   {"element", "0"},
                   {"group-selector", std::string("ui.") + selector}});
            build(k, "ui-param-controller", "ui:ui-param-controller",
                  {{"ui-param", "^ui-param"},
                   {"sensitivity", "1.0"},
                   {"is-vertical", "true"},
                   {"interface-client", "ui.interface-client"}});
        };
        // The parameter and controller are added in the beforeChildren hook, so they are already
        // in place when the knob initialises its children.
        CObject* k = buildChecked(h, "ui:knob", "knob-base", attrs, {.beforeChildren = addParam});
        auto* knob = dynamic_cast<CKnob*>(k);
        // The area is handed over directly, with no layout pass. At 100 x 100 the relative
        // attributes become pixels: centre (50, 50), inner radius 20, outer radius 45. Every
        // coordinate in the tests relies on this.
        EXPECT_EQ(errText(knob->handleViewAreaUpdate({0, 0, 100, 100}, {0, 0, 100, 100})), "");
        return knob;
    }
    // Sends an event that needs no pointer position. Returns the first line of the error text, so
    // an empty string means success.
    static std::string run(CObject* o, const char* event, Args args = {})
    {
        CEventArgs a;
        for (const auto& [name, value] : args)
            a.findOrInsertChars(name)->setFromText(CString(value));
        return firstLine(o->runEvent(CString(event), &a));
    }
    // The pointer at window pixel (x, y), then the event with "x", "y" and the flags.
    std::string mouse(CKnob* k, const char* event, double x, double y, Args flags = {})
    {
        // The point goes both into the shared pointer record and into the event arguments, so that
        // a reader of either sees the same position. A test that fills in an event by hand must
        // keep the two in step as well.
        windowData->getHIDInfo()->x = x;
        windowData->getHIDInfo()->y = y;
        CEventArgs a;
        a.findOrInsertChars("x")->setDouble(x);
        a.findOrInsertChars("y")->setDouble(y);
        for (const auto& [name, value] : flags)
            a.findOrInsertChars(name)->setFromText(CString(value));
        return firstLine(k->runEvent(CString(event), &a));
    }
    // Reads element 0 of a group from the bridge in plain units, 0..10 here, not from the knob. A
    // test can thus tell a value that was really changed from one that is merely shown.
    double plainOf(int32_t group)
    {
        double v = 0.0;
        bridge->getElementValues(group, 0, &v, 1);
        return v;
    }
    // Drops the entry that marks the start of the history, and only when it is there, so an empty
    // result means that no gesture has finished a step yet.
    std::vector<std::string> steps()
    {
        std::vector<std::string> out = history();
        if (!out.empty() && out.front() == "Undo history start")
            out.erase(out.begin());
        return out;
    }
    // Tests write frameTime and the pointer here by hand, which keeps fades and drags independent
    // of the real clock and mouse.
    CWindowDataFake* windowData = nullptr;
    CObject* settings = nullptr;
    CObject* top = nullptr;
    CParamBridge* bridge = nullptr;
    CParamBridge* allOn = nullptr;
    CParamBridge* allOff = nullptr;
    CKnob* left = nullptr;
    CKnob* right = nullptr;
};

// The live arc runs clockwise from 0.89 through the wrap at 1.0 to 0.60, a length of 0.11 + 0.60 =
// 0.71. A value is the distance from the zone start divided by that length: for t = 0.25 it is
// (0.25 + 1 - 0.89) / 0.71 = 0.36 / 0.71. Points in the gap snap to the nearer end.
TEST_F(KnobDragTest, RadialValues)
{
    // Centre (50, 50); t = atan2(dy, dx) / 2 pi + 0.5 grows clockwise from 9 o'clock.
    auto at = [](double t) {
        // Inverse of the turn formula, on a circle of 30 pixels, which lies between the inner and
        // outer radius. For t = 0.25 it gives (50, 20), straight above the centre.
        return std::pair<double, double>{50 - 30 * std::cos(2 * M_PI * t), 50 - 30 * std::sin(2 * M_PI * t)};
    };
    const struct
    {
        double t, value;
    } cases[] = {
        {0.25, 0.36 / 0.71}, // straight up
        {0.60, 1.0},         // zone end
        {0.70, 1.0},         // dead zone, nearer the end
        {0.80, 0.0},         // dead zone, nearer the start
        {0.745, 1.0},        // the dead zone's middle
        {0.95, 0.06 / 0.71},
    };
    for (const auto& c : cases)
    {
        const auto [x, y] = at(c.t);
        EXPECT_NEAR(left->radialValue(x, y), c.value, 1e-9) << c.t;
    }
    CKnob* plain = knob("plain", "sel-l", "", {{"zone-start", ""}, {"zone-end", ""}});
    const auto [x, y] = at(0.3);
    EXPECT_NEAR(plain->radialValue(x, y), 0.3, 1e-9) << "no zones: the turn fraction";
}

// The distance from the centre chooses the drag. (55, 50) is 5 pixels out, inside the inner
// radius, and always drags linearly. (50, 15) is 35 pixels out, in the ring, and drags radially
// only in radial mode. (98, 98) is about 68 pixels out, past the outer radius, and starts nothing
// unless the press comes from the level meter.
TEST_F(KnobDragTest, PressZones)
{
    const struct
    {
        double x, y;
        bool radialMode, fromMeter;
        int32_t mode;
    } cases[] = {
        {55, 50, false, false, CKnob::kDragLinear}, {55, 50, true, false, CKnob::kDragLinear},
        {50, 15, false, false, CKnob::kDragLinear}, {50, 15, true, false, CKnob::kDragRadial},
        {98, 98, true, false, CKnob::kDragNone},    {98, 98, false, true, CKnob::kDragLinear},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message()
                     << c.x << "," << c.y << " radial " << c.radialMode << " meter " << c.fromMeter);
        // The mode is switched on the live settings object, so the existing knob has to pick it up
        // at its next press.
        ASSERT_EQ(
            errText(settings->setAttrFromText("radial-knob-mode", c.radialMode ? "true" : "false", true)),
            "");
        ASSERT_EQ(
            mouse(left, "mouse-press", c.x, c.y, {{"is-from-level-meter", c.fromMeter ? "true" : "false"}}),
            "");
        EXPECT_EQ(left->dragMode(), c.mode);
        EXPECT_EQ(left->controller()->isDragging(), c.mode != CKnob::kDragNone);
        if (c.fromMeter)
        {
            // (98, 90) is still outside the outer radius, where an ordinary move would end the
            // hover.
            ASSERT_EQ(mouse(left, "mouse-move", 98, 90, {{"is-from-level-meter", "true"}, {"button", "76"}}),
                      "");
            EXPECT_TRUE(left->isHovered()) << "a level-meter drag keeps the knob hovered";
        }
        // Releasing in every case, even where no drag began, returns the knob to kDragNone so that
        // one case can't leak into the next. The release carries no level-meter flag and must
        // still end a drag that began with one.
        ASSERT_EQ(mouse(left, "mouse-release", c.x, c.y), "");
        EXPECT_EQ(left->dragMode(), CKnob::kDragNone);
    }
    // A radial press jumps to the point pressed: straight up is 0.36 / 0.71 of the range.
    ASSERT_EQ(errText(settings->setAttrFromText("radial-knob-mode", "true", true)), "");
    ASSERT_EQ(mouse(left, "mouse-press", 50, 15), "");
    ASSERT_EQ(mouse(left, "mouse-release", 50, 15), "");
    // 10 * 0.36 / 0.71 is about 5.07, reached with no move between press and release. Only the
    // last history step is checked, because the cases above have already pressed the same knob.
    EXPECT_NEAR(plainOf(0), 10 * 0.36 / 0.71, 1e-6);
    EXPECT_EQ(steps().back(), "Delay change (L)");
}

// Two moves between one press and release must merge into a single undo step. The double-click
// then splits a reset in two: the value changes on the press, but the step is recorded only on the
// release.
TEST_F(KnobDragTest, ALinearDragIsOneStepAndADoubleClickResets)
{
    ASSERT_EQ(mouse(left, "mouse-press", 50, 50), "");
    ASSERT_EQ(mouse(left, "mouse-move", 50, 30, {{"button", "76"}, {"is-button-l", "true"}}), "");
    ASSERT_EQ(mouse(left, "mouse-move", 50, 10, {{"button", "76"}, {"is-button-l", "true"}}), "");
    ASSERT_EQ(mouse(left, "mouse-release", 50, 10), "");
    tick();
    EXPECT_GT(plainOf(0), 2.0) << "a drag up raises the value";
    EXPECT_DOUBLE_EQ(plainOf(1), 4.0) << "the other group stays";
    EXPECT_NEAR(left->value(), plainOf(0) / 10, 1e-9) << "the knob shows the value that came back";
    EXPECT_EQ(steps(), (std::vector<std::string>{"Delay change (L)"}));

    ASSERT_EQ(mouse(left, "mouse-press", 50, 50, {{"is-double-click", "true"}}), "");
    EXPECT_EQ(left->dragMode(), CKnob::kDragNone) << "a reset starts no drag";
    tick();
    EXPECT_DOUBLE_EQ(plainOf(0), 1.0) << "the press resets to the default";
    EXPECT_EQ(steps(), (std::vector<std::string>{"Delay change (L)"}))
        << "the reset's step (its host edit) stays open while the button is held";
    ASSERT_EQ(mouse(left, "mouse-release", 50, 50), "");
    tick();
    EXPECT_DOUBLE_EQ(plainOf(0), 1.0);
    EXPECT_DOUBLE_EQ(plainOf(1), 4.0);
    EXPECT_EQ(steps(), (std::vector<std::string>{"Delay change (L)", "Delay reset (L)"}));

    // With Ctrl the linked knob resets too.
    ASSERT_EQ(mouse(left, "mouse-press", 50, 50, {{"is-double-click", "true"}, {"is-ctrl", "true"}}), "");
    ASSERT_EQ(mouse(left, "mouse-release", 50, 50), "");
    tick();
    // The right knob goes from 4 to the default 1, although only the left knob received events.
    EXPECT_DOUBLE_EQ(plainOf(1), 1.0);
}

// Following works from snapshots of both knobs taken when Ctrl goes down: the linked knob gets its
// own start value plus the change of the dragged one. The phases are 50 to 20 with Ctrl, 20 to 10
// without it, and 10 to 0 with it again, all under one press.
TEST_F(KnobDragTest, CtrlDragMakesTheLinkedKnobFollow)
{
    const double r0 = plainOf(1);
    ASSERT_EQ(mouse(left, "mouse-press", 50, 50, {{"is-ctrl", "true"}}), "");
    EXPECT_TRUE(left->isLinkFollowing());
    ASSERT_EQ(mouse(left, "mouse-move", 50, 20, {{"button", "76"}, {"is-ctrl", "true"}}), "");
    tick();
    const double moved = plainOf(0) - 2.0;
    EXPECT_GT(moved, 0.0);
    EXPECT_NEAR(plainOf(1) - r0, moved, 1e-9) << "the same display change";
    // Ctrl released: the following ends; pressed again it starts from fresh snapshots.
    ASSERT_EQ(mouse(left, "mouse-move", 50, 10, {{"button", "76"}}), "");
    EXPECT_FALSE(left->isLinkFollowing());
    tick();
    const double rightAfterRelease = plainOf(1), leftAtRebase = plainOf(0);
    EXPECT_NEAR(rightAfterRelease - r0, moved, 1e-9) << "the linked knob stays";
    // This move stays at y = 10 and only brings Ctrl back, so new snapshots are taken before the
    // pointer goes on. With the old ones, the right knob would also jump by what the left knob
    // moved from 20 to 10 on its own.
    ASSERT_EQ(mouse(left, "mouse-move", 50, 10, {{"button", "76"}, {"is-ctrl", "true"}}), "");
    ASSERT_EQ(mouse(left, "mouse-move", 50, 0, {{"button", "76"}, {"is-ctrl", "true"}}), "");
    ASSERT_EQ(mouse(left, "mouse-release", 50, 0), "");
    tick();
    // Re-based: the linked knob follows only what the left knob moved since Ctrl came back.
    const double leftLast = plainOf(0) - leftAtRebase;
    EXPECT_GT(leftLast, 0.0);
    EXPECT_NEAR(plainOf(1) - rightAfterRelease, leftLast, 1e-9);
    // The whole gesture is one step naming both groups, even though the following stopped and
    // restarted within it.
    EXPECT_EQ(steps(), (std::vector<std::string>{"Delay change (L) (R)"}));
}

// A right-button drag follows even without Ctrl. With is-link-inversed the linked knob moves by
// the opposite amount, and Ctrl turns that back into the same direction, so the sign depends on
// exactly one of the two being set.
TEST_F(KnobDragTest, ARightDragFollowsInvertedWithIsLinkInversedAndCtrlFlipsIt)
{
    for (bool ctrl : {false, true})
    {
        SCOPED_TRACE(ctrl);
        CKnob* a = knob("inv", "sel-l", "^knob#1", {{"is-link-inversed", "true"}});
        // Start values are read afresh on each turn, since the second turn begins where the first
        // one left both groups.
        const double l0 = plainOf(0), r0 = plainOf(1);
        ASSERT_EQ(mouse(a, "mouse-press-r", 50, 50, {{"is-ctrl", ctrl ? "true" : "false"}}), "");
        ASSERT_EQ(mouse(a, "mouse-move", 50, 30, {{"button", "82"}, {"is-button-r", "true"}}), "");
        ASSERT_EQ(mouse(a, "mouse-release-r", 50, 30), "");
        tick();
        const double dl = plainOf(0) - l0, dr = plainOf(1) - r0;
        EXPECT_GT(dl, 0.0);
        EXPECT_NEAR(dr, ctrl ? dl : -dl, 1e-9);
        // The knob's holder is released too, so each turn works with a knob of its own.
        a->parent()->release();
    }
}

// The same 10-pixel drag is made three times: plain, with Shift, and with the right button held
// during a left drag. The last two must still move the value, but by less than the plain one.
TEST_F(KnobDragTest, NoHoldAtTheRangeEndsWhileFollowingAndFineSteps)
{
    // Shift: fine steps, a smaller change for the same movement.
    ASSERT_EQ(mouse(left, "mouse-press", 50, 50), "");
    ASSERT_EQ(mouse(left, "mouse-move", 50, 40, {{"button", "76"}}), "");
    ASSERT_EQ(mouse(left, "mouse-release", 50, 40), "");
    tick();
    const double coarse = plainOf(0) - 2.0;
    for (Args fine : {Args{{"is-shift", "true"}}, Args{{"is-button-r", "true"}}})
    {
        // Each pass starts from where the previous one ended, so the change is measured from a
        // fresh reading.
        const double before = plainOf(0);
        ASSERT_EQ(mouse(left, "mouse-press", 50, 50), "");
        std::vector<std::pair<const char*, const char*>> flags{{"button", "76"}};
        flags.insert(flags.end(), fine.begin(), fine.end());
        // The event is filled in by hand because mouse() takes an initializer list, which can't be
        // made from flags joined at run time. Only y is written to the pointer record, as the
        // press has just set x to 50.
        CEventArgs a;
        windowData->getHIDInfo()->y = 40;
        a.findOrInsertChars("x")->setDouble(50);
        a.findOrInsertChars("y")->setDouble(40);
        for (const auto& [n, v] : flags)
            a.findOrInsertChars(n)->setFromText(CString(v));
        ASSERT_EQ(errText(left->runEvent(CString("mouse-move"), &a)), "");
        ASSERT_EQ(mouse(left, "mouse-release", 50, 40), "");
        tick();
        EXPECT_GT(plainOf(0) - before, 0.0);
        EXPECT_LT(plainOf(0) - before, coarse) << "fine steps";
    }
}

// A full fade takes 0.15 s and runs on the window's frame time. In: 0.09 / 0.15 = 0.6. Out from
// there: 0.03 / 0.15 = 0.2 less, so 0.4. In again: the missing 0.6 takes 0.09 s, which ends
// exactly at 10.21. A fade that turns round goes on from its present level, without a jump.
TEST_F(KnobDragTest, HoverFade)
{
    windowData->frameTime = 10.0;
    ASSERT_EQ(mouse(left, "mouse-move", 50, 50), "");
    EXPECT_TRUE(left->isHovered());
    EXPECT_TRUE(left->isRenderListening());
    windowData->frameTime = 10.09;
    ASSERT_EQ(errText(left->onWindowRender()), "");
    EXPECT_NEAR(left->hoverLevel(), 0.6, 1e-9);
    // Out from 0.6: 0 after 0.09 s.
    ASSERT_EQ(mouse(left, "mouse-move", 99, 99), "");
    EXPECT_FALSE(left->isHovered());
    windowData->frameTime = 10.12;
    ASSERT_EQ(errText(left->onWindowRender()), "");
    EXPECT_NEAR(left->hoverLevel(), 0.4, 1e-9);
    // Back after 0.03 s: from 0.4.
    ASSERT_EQ(mouse(left, "mouse-move", 50, 50), "");
    EXPECT_NEAR(left->hoverLevel(), 0.4, 1e-9);
    windowData->frameTime = 10.21;
    ASSERT_EQ(errText(left->onWindowRender()), "");
    EXPECT_NEAR(left->hoverLevel(), 1.0, 1e-9);
    EXPECT_FALSE(left->isFadeRunning());
    EXPECT_FALSE(left->isRenderListening()) << "render heard only while fading";
    ASSERT_EQ(mouse(left, "mouse-move", 99, 99), "");
    windowData->frameTime = 10.30;
    ASSERT_EQ(errText(left->onWindowRender()), "");
    EXPECT_NEAR(left->hoverLevel(), 0.4, 1e-9) << "from 1 the fade takes the whole 0.15 s";
    // 0.19 s have passed since the fade began at 10.21, more than the 0.15 s it needs, so the
    // level must stop at exactly 0 and not run below it.
    windowData->frameTime = 10.40;
    ASSERT_EQ(errText(left->onWindowRender()), "");
    EXPECT_EQ(left->hoverLevel(), 0.0);
}

// The labels live as long as the pointer is over the knob or over the read-out. Entering the
// read-out before leaving the knob keeps the same object alive, and only leaving the second of the
// two releases it.
TEST_F(KnobDragTest, KnobLabelsOnHoverKeptOverTheReadOut)
{
    ASSERT_EQ(mouse(left, "mouse-move", 50, 50), "");
    ASSERT_TRUE(left->knobLabels());
    EXPECT_TRUE(left->isKnobLabelsShown());
    CKnobLabels* labels = left->knobLabels();
    ASSERT_EQ(mouse(left, "mouse-move", 52, 50), "");
    EXPECT_EQ(left->knobLabels(), labels) << "created once";
    ASSERT_EQ(run(left, "readout-enter"), "");
    ASSERT_EQ(mouse(left, "mouse-move", 99, 99), "");
    EXPECT_EQ(left->knobLabels(), labels) << "kept over the read-out";
    ASSERT_EQ(run(left, "readout-exit"), "");
    EXPECT_EQ(left->knobLabels(), nullptr) << "released on leaving both";
    poster.drain();
    // The setting is turned off after the labels have gone, so this checks that a new hover
    // creates none, not that existing ones are removed.
    ASSERT_EQ(errText(settings->setAttrFromText("show-knob-labels", "false", true)), "");
    ASSERT_EQ(mouse(left, "mouse-move", 50, 50), "");
    EXPECT_EQ(left->knobLabels(), nullptr) << "never with show-knob-labels off";
}

TEST_F(KnobDragTest, RefreshElementAndAdjustValue)
{
    EXPECT_NEAR(left->value(), 0.2, 1e-12);
    // An update of elements 2..3 leaves an element-0 knob; count 0 refreshes.
    // The knob's ui-param stops hearing the bridge, so that only these calls refresh the knob.
    left->uiParam()->unlistenObject(bridge->getFullName(), CString("param-change"));
    const double seven = 7.0;
    // Group 0, element 0 becomes 7 behind the knob's back; the knob goes on showing 0.2 until one
    // of the direct calls below concerns its element.
    bridge->setValues(0, 0, &seven, 1);
    tick();
    ASSERT_EQ(errText(left->onUIParamUpdate(left->uiParam(), 2, 2)), "");
    EXPECT_NEAR(left->value(), 0.2, 1e-12);
    ASSERT_EQ(errText(left->onUIParamUpdate(left->uiParam(), 0, 0)), "");
    EXPECT_NEAR(left->value(), 0.7, 1e-12);

    // A negative element disables the knob. A press on it then succeeds without an error but
    // starts no drag, and a valid element brings the knob back.
    ASSERT_EQ(errText(left->setAttrFromText("element", "-1", true)), "");
    EXPECT_TRUE(left->isDisabled());
    ASSERT_EQ(mouse(left, "mouse-press", 50, 50), "");
    EXPECT_EQ(left->dragMode(), CKnob::kDragNone);
    ASSERT_EQ(errText(left->setAttrFromText("element", "0", true)), "");
    EXPECT_FALSE(left->isDisabled());

    // Text that is not a number acts like a delta of zero: no error and no change.
    for (const char* nothing : {"0", "abc"})
    {
        ASSERT_EQ(run(left, "adjust-value", {{"delta", nothing}}), "");
        tick();
        EXPECT_DOUBLE_EQ(plainOf(0), 7.0) << nothing;
    }
    // The delta is in plain units and is subtracted: 7 - 0.5 = 6.5. Only the knob's own group
    // changes.
    ASSERT_EQ(run(left, "adjust-value", {{"delta", "0.5"}}), "");
    tick();
    EXPECT_DOUBLE_EQ(plainOf(0), 6.5);
    EXPECT_DOUBLE_EQ(plainOf(1), 4.0);
    EXPECT_EQ(steps().back(), "Delay change (L)");

    // With the all-channels bridge on: every active group, one step.
    ASSERT_EQ(errText(left->setAttrFromText("show-all-channels-bridge", "ui.all-on", false)), "");
    // Both L and R are in the active list, so both drop by 0.5: 6.5 to 6 and 4 to 3.5. The step
    // reads "(L, R)", unlike the "(L) (R)" of a linked drag.
    ASSERT_EQ(run(left, "adjust-value", {{"delta", "0.5"}}), "");
    tick();
    EXPECT_DOUBLE_EQ(plainOf(0), 6.0);
    EXPECT_DOUBLE_EQ(plainOf(1), 3.5);
    EXPECT_EQ(steps().back(), "Delay change (L, R)");
}

// No release is sent here. Disabling the knob must itself end the drag and close the open change,
// and the movement made so far stays in the history as a finished step.
TEST_F(KnobDragTest, DisabledMidDragEndsTheDrag)
{
    ASSERT_EQ(mouse(left, "mouse-press", 50, 50), "");
    ASSERT_TRUE(left->controller()->isDragging());
    ASSERT_EQ(mouse(left, "mouse-move", 50, 30, {{"button", "76"}}), "");
    ASSERT_EQ(errText(left->setAttrFromText("element", "-1", true)), "");
    EXPECT_EQ(left->dragMode(), CKnob::kDragNone);
    EXPECT_FALSE(left->controller()->isDragging());
    EXPECT_FALSE(left->controller()->isChangeOpen());
    EXPECT_EQ(steps(), (std::vector<std::string>{"Delay change (L)"}));
}

// A reset held by its press is not a drag, since dragMode() is already kDragNone, so ending drags
// is not enough when the knob is disabled. The controller's held reset has to be closed as well
// for its step to appear.
TEST_F(KnobDragTest, DisabledWhileAResetsPressIsHeldEndsItsStep)
{
    ASSERT_EQ(mouse(left, "mouse-press", 50, 50, {{"is-double-click", "true"}}), "");
    tick();
    EXPECT_TRUE(steps().empty());
    ASSERT_EQ(errText(left->setAttrFromText("element", "-1", true)), "");
    tick();
    EXPECT_FALSE(left->controller()->holdsReset());
    EXPECT_EQ(steps(), (std::vector<std::string>{"Delay reset (L)"}));
}

// Two notches are sent, the second with Ctrl. The left knob therefore ends two steps up and the
// right knob one, which shows that the first notch did not reach the linked knob.
TEST_F(KnobDragTest, WheelStepsAndTheLinkedKnobsWithCtrl)
{
    ASSERT_EQ(mouse(left, "mouse-wheel", 50, 50, {{"delta", "1"}}), "");
    tick();
    const double step = plainOf(0) - 2.0;
    EXPECT_NEAR(step, 10 * CGlobalSettings::mouseWheelFactorOf(0.5), 1e-9)
        << "one notch: the wheel precision";
    EXPECT_DOUBLE_EQ(plainOf(1), 4.0);
    ASSERT_EQ(mouse(left, "mouse-wheel", 50, 50, {{"delta", "1"}, {"is-ctrl", "true"}}), "");
    tick();
    EXPECT_NEAR(plainOf(0) - 2.0, 2 * step, 1e-9);
    EXPECT_NEAR(plainOf(1) - 4.0, step, 1e-9) << "the linked knob by the same delta";
    EXPECT_EQ(steps().back(), "Delay change (R)") << "the linked knob's own step";
}

// The knob is bound to a selector, not to a fixed group. Moving the selector to index 1 makes the
// left knob show 4 / 10 = 0.4 at once, and the drag that follows changes and names group R while
// group L keeps its 2.
TEST_F(KnobDragTest, AKnobFollowsItsSelectorsGroup)
{
    EXPECT_NEAR(left->value(), 0.2, 1e-12);
    auto* selector = dynamic_cast<CParamGroupSelector*>(ui->findObject(CString("ui.sel-l")));
    ASSERT_EQ(errText(selector->setGroupIndex(1)), "");
    EXPECT_NEAR(left->value(), 0.4, 1e-12);
    ASSERT_EQ(mouse(left, "mouse-press", 50, 50), "");
    ASSERT_EQ(mouse(left, "mouse-move", 50, 30, {{"button", "76"}}), "");
    ASSERT_EQ(mouse(left, "mouse-release", 50, 30), "");
    tick();
    EXPECT_DOUBLE_EQ(plainOf(0), 2.0);
    EXPECT_GT(plainOf(1), 4.0);
    EXPECT_EQ(steps(), (std::vector<std::string>{"Delay change (R)"}));
}

// The two label titles come from a list that must hold exactly two entries, minimum first. The
// second half checks that a knob never links to itself.
TEST_F(KnobDragTest, LinkedNamesAndLabelTitles)
{
    CObject* minView = build(top, "min", "ui:caption", {});
    CObject* maxView = build(top, "max", "ui:caption", {});
    auto* values = static_cast<CValueList*>(build(top, "label-values", "ui:value-list-manual", {}));
    CStringList two;
    two.addChars("-10 {ms}");
    two.addChars("+10");
    ASSERT_EQ(errText(values->setValues(two)), "");
    CKnob* self = knob("solo", "sel-l", "^solo ",
                       {{"knob-path-label-min", "ui.root-view.min"},
                        {"knob-path-label-max", "ui.root-view.max"},
                        {"knob-path-label-values", "ui.root-view.label-values"}});
    EXPECT_EQ(text(minView->getAttrString("title")), "-10 {ms}") << "taken literally";
    EXPECT_EQ(text(maxView->getAttrString("title")), "+10");
    ASSERT_EQ(run(self, "mouse-enter"), "");
    // "^solo" and the empty piece both name this knob: skipped.
    EXPECT_EQ(self->linkedKnobCount(), 0);
    // Lists of one and of three entries are ignored as a whole: the earlier title stays and no
    // error is raised. The knob hears the change of the list, as setValues is called directly on
    // it.
    for (const std::vector<const char*>& texts :
         {std::vector<const char*>{"a"}, std::vector<const char*>{"a", "b", "c"}})
    {
        CStringList list;
        for (const char* t : texts)
            list.addChars(t);
        ASSERT_EQ(errText(values->setValues(list)), "");
        EXPECT_EQ(text(minView->getAttrString("title")), "-10 {ms}") << texts.size();
    }
    CKnob* none = knob("none", "sel-l", "");
    ASSERT_EQ(run(none, "mouse-enter"), "");
    EXPECT_EQ(none->linkedKnobCount(), 0) << "an empty linked-knob links nothing";
}

} // namespace
} // namespace zek::test
