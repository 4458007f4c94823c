// The parameter controller on real views, a real audio side and its undo history: shift, scale and absolute
// drags at drag precision 0.005 and pixel scale 1 (fine, invert, discrete snapping, the parameter's range,
// holding at the range's end, no sensitivity), wheel steps, axis values, element ranges, audio groups, a
// slave on its master's parameter, the update timer, the scale read-out and the bracket of every gesture.
#include "CValueList.h"
#include "ControllerTestSupport.h"

#include <gtest/gtest.h>

#include <limits>

namespace zek::test
{
namespace
{

class ParamControllerTest : public ControllerFixture
{
protected:
    void SetUp() override
    {
        ControllerFixture::SetUp();
        pointerAt(200, 150);
    }
    // Moves the pointer and lets the controller follow.
    void drag(CUIParamController* c, double dx, double dy, bool fine = false, bool invert = false,
              bool hold = false)
    {
        moveBy(dx, dy);
        c->updateDrag(fine, invert, hold);
    }
    // The values of elements first .. first + n - 1 as the audio side reported them.
    std::vector<double> values(CUIParamController* c, int32_t first, int32_t n, int32_t group = -1)
    {
        tick();
        std::vector<double> out;
        for (int32_t e = first; e < first + n; ++e)
            out.push_back(
                std::round((group < 0 ? c->getNormalizedValue(e) : normalized(c->uiParam(), e, group)) *
                           1e9) /
                1e9);
        return out;
    }
    int changeRequests()
    {
        int n = 0;
        for (const std::string& name : requestNames())
            n += name == "change-param";
        return n;
    }
};

using Values = std::vector<double>;

struct DragCase
{
    const char* name;
    const char* bridge;
    AttrList controllerAttrs;
    int32_t mode;
    int32_t first;
    int32_t count;
    std::vector<std::pair<double, double>> moves;
    bool fine;
    bool invert;
    bool hold;
    Values expected;
};

class ControllerDragTest : public ParamControllerTest, public ::testing::WithParamInterface<DragCase>
{
};

const DragCase kDragCases[] = {
    {"Up100", "delay-bridge", {}, 1, 0, 1, {{0, -100}}, false, false, false, {0.7}},
    {"UpClampedAtOne", "delay-bridge", {}, 1, 0, 1, {{0, -200}}, false, false, false, {1.0}},
    {"Right100", "delay-bridge", {{"is-vertical", "false"}}, 1, 0, 1, {{100, 0}}, false, false, false, {0.7}},
    {"Fine", "delay-bridge", {}, 1, 0, 1, {{0, -100}}, true, false, false, {0.25}},
    {"Invert", "gain-bridge", {}, 1, 0, 1, {{0, -100}}, false, true, false, {0.0}},
    {"InvertPart", "pair-bridge", {}, 1, 1, 1, {{0, -40}}, false, true, false, {0.4}},
    // Axis 0.4, offset -0.5: factor 1.5.
    {"Scale", "pair-bridge", {}, 0, 0, 2, {{0, -100}}, false, false, false, {0.1, 0.7}},
    {"ScaleWholeRange", "pair-bridge", {}, 0, -1, -1, {{0, 40}}, false, false, false, {0.24, 0.56}},
    {"AbsoluteIgnoresTheMouse", "pair-bridge", {}, 2, 0, 2, {{0, -100}}, false, false, false, {0.2, 0.6}},
    // 0.5 down to 0.37: the value 1.48 snaps to 1.
    {"DiscreteSnaps", "mode-bridge", {}, 1, 0, 1, {{0, 26}}, false, false, false, {0.25}},
    // Component 1 of "span", held within component 0's maximum 7.
    {"ParamMaximum",
     "span-bridge",
     {{"is-param-min-max-enabled", "true"}, {"is-vertical", "false"}},
     1,
     0,
     1,
     {{300, 0}},
     false,
     false,
     false,
     {0.7}},
    // Past the end (1.005): with hold the movement up stops counting and the way back counts at once;
    // without it the value stays at the end until the pointer is back under 1.
    {"HoldAtRange", "delay-bridge", {}, 1, 0, 1, {{0, -161}, {0, -50}, {0, 10}}, false, false, true, {0.955}},
    {"NoHoldAtRange",
     "delay-bridge",
     {},
     1,
     0,
     1,
     {{0, -161}, {0, -50}, {0, 10}},
     false,
     false,
     false,
     {1.0}},
    {"NoSensitivity",
     "delay-bridge",
     {{"sensitivity", ""}},
     1,
     0,
     1,
     {{0, -100}},
     false,
     false,
     false,
     {0.2}},
};

TEST_P(ControllerDragTest, IsOneStepOfTheWholeMovement)
{
    const DragCase& k = GetParam();
    AttrList param = {{"bridge", std::string("ui.") + k.bridge}, {"element", "0"}};
    CUIParamController* c = control("c", param, k.controllerAttrs);
    ASSERT_TRUE(c);
    tick();
    c->beginDrag(k.mode, k.first, k.count, nullptr, false, false);
    ASSERT_TRUE(c->isDragging());
    for (auto [dx, dy] : k.moves)
        drag(c, dx, dy, k.fine, k.invert, k.hold);
    c->endDrag();
    EXPECT_FALSE(c->isDragging());
    const int32_t first = k.first < 0 ? 0 : k.first;
    EXPECT_EQ(values(c, first, int32_t(k.expected.size())), k.expected);
    // A gesture that changed a value is one step; one that did not leaves none.
    const bool wrote = k.mode != 2 && std::string(k.name) != "NoSensitivity";
    EXPECT_EQ(steps().size(), wrote ? 1u : 0u);
    // The pointer was hidden during a mouse drag and is shown and back at its start.
    EXPECT_FALSE(cursorHidden());
    if (k.mode != 2)
    {
        EXPECT_EQ(window->calls.back(), "move-mouse-cursor 600 450");
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ControllerDragTest, ::testing::ValuesIn(kDragCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ParamControllerTest, AnAbsoluteDragSetsEveryElementAndOnlyInItsMode)
{
    CUIParamController* c = control("c", on(pairBridge));
    c->setDragValue(0.3); // no drag
    c->beginDrag(1, 0, 2, nullptr, false, false);
    c->setDragValue(0.3); // not mode 2
    c->endDrag();
    c->updateDrag(false, false, false); // no drag
    EXPECT_EQ(values(c, 0, 2), (Values{0.2, 0.6}));
    window->calls.clear();
    c->beginDrag(2, 0, 2, nullptr, false, false);
    EXPECT_FALSE(cursorHidden());
    c->setDragValue(0.3);
    c->endDrag();
    EXPECT_EQ(values(c, 0, 2), (Values{0.3, 0.3}));
    EXPECT_EQ(steps(), Lines{"Pair change"});
    // The pointer was neither hidden nor put back.
    EXPECT_EQ(std::count(window->calls.begin(), window->calls.end(), "move-mouse-cursor 600 450"), 0);
}

TEST_F(ParamControllerTest, TheScaleReadOutShowsThePercentage)
{
    CObject* holder = build(top, "holder", "ui:view", {{"is-hidden", "1"}});
    CObject* readout = add(holder, "readout");
    CUIParamController* c = control("c", on(pairBridge), {{"scale-readout", text(readout->getFullName())}});
    CEventArgs args;
    args.findOrInsertChars("element")->setInt(0);
    args.findOrInsertChars("element-count")->setInt(2);
    EXPECT_EQ(errText(c->runEvent(CString("start-scale"), &args)), "");
    EXPECT_EQ(text(readout->getAttrString("title")), "100%");
    EXPECT_FALSE(holder->getAttrBool("is-hidden"));
    EXPECT_EQ(c->mode(), 0);
    moveBy(0, -100);
    EXPECT_EQ(errText(c->runEvent(CString("advance-scale"), nullptr)), "");
    EXPECT_EQ(text(readout->getAttrString("title")), "150%");
    EXPECT_EQ(errText(c->runEventNoArgs(CString("finish-scale"))), "");
    EXPECT_TRUE(holder->getAttrBool("is-hidden"));
    EXPECT_EQ(values(c, 0, 2), (Values{0.1, 0.7}));
    EXPECT_EQ(steps(), Lines{"Pair change"});
}

TEST_F(ParamControllerTest, TheShiftEventsDriveADrag)
{
    CUIParamController* c = control("c", on(delayBridge));
    CEventArgs args;
    args.findOrInsertChars("element")->setInt(1);
    args.findOrInsertChars("element-count")->setInt(1);
    EXPECT_EQ(errText(c->runEvent(CString("start-shift"), &args)), "");
    moveBy(0, -100);
    CEventArgs fine;
    fine.findOrInsertChars("is-shift")->setInt(1);
    EXPECT_EQ(errText(c->runEvent(CString("advance-shift"), &fine)), "");
    EXPECT_EQ(errText(c->runEventNoArgs(CString("finish-shift"))), "");
    EXPECT_EQ(values(c, 0, 2), (Values{0.2, 0.35}));
    EXPECT_EQ(steps(), Lines{"Delay change (L)"});
}

TEST_F(ParamControllerTest, WheelSteps)
{
    CUIParamController* delay = control("delay", on(delayBridge));
    delay->addDelta(0, 1, false, 1.0);
    EXPECT_EQ(values(delay, 0, 1), Values{0.4});
    EXPECT_EQ(steps(), Lines{"Delay change (L)"});
    // The next notch of the same parameter joins that step (wheel steps are sent as merging).
    delay->addDelta(0, 1, true, -1.0); // 0.2 x 0.1
    EXPECT_EQ(values(delay, 0, 1), Values{0.38});
    EXPECT_EQ(steps(), Lines{"Delay change (L)"});

    // A discrete parameter moves a whole unit; a delta of 0.01 or less moves down.
    CUIParamController* mode = control("mode", on(modeBridge));
    const std::pair<double, double> discrete[] = {{1.0, 0.75}, {-1.0, 0.5}, {0.005, 0.25}};
    for (auto [delta, expected] : discrete)
    {
        mode->addDelta(0, 1, false, delta);
        EXPECT_EQ(values(mode, 0, 1), Values{expected}) << delta;
    }
    // Not a number: nothing.
    mode->addDelta(0, 1, false, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(values(mode, 0, 1), Values{0.25});
    EXPECT_EQ(steps(), (Lines{"Delay change (L)", "Mode change"}));
}

TEST_F(ParamControllerTest, TheWheelDuringADragCountsOnlyBeforeItsFirstWrite)
{
    CUIParamController* c = control("c", on(delayBridge));
    c->beginDrag(1, 0, 1, nullptr, false, false);
    c->addDelta(0, 1, false, 1.0); // before the first write: 0.4, and the drag goes on from there
    EXPECT_EQ(values(c, 0, 1), Values{0.4});
    drag(c, 0, -40);
    EXPECT_EQ(values(c, 0, 1), Values{0.6});
    EXPECT_TRUE(c->isChangeOpen());
    c->addDelta(0, 1, false, 1.0); // ignored
    c->endDrag();
    EXPECT_EQ(values(c, 0, 1), Values{0.6});
    EXPECT_EQ(steps(), (Lines{"Delay change (L)", "Delay change (L)"}));
}

TEST_F(ParamControllerTest, AxisValues)
{
    struct Case
    {
        const char* bridge;
        AttrList controllerAttrs;
        AttrList paramAttrs;
        double axis;
    };
    const Case cases[] = {
        {"gain-bridge", {{"is-axis-zero", "true"}}, {}, 0.5},
        {"level-bridge", {{"is-axis-zero", "true"}}, {}, 0.0},
        // The ui-param's own attribute decides.
        {"gain-bridge", {}, {{"is-axis-zero", "true"}}, 0.5},
        {"gain-bridge", {{"is-axis-zero", "true"}}, {{"is-axis-zero", "false"}}, 0.5},
        // The middle of the spread of every element.
        {"pair-bridge", {}, {}, 0.4},
        {"delay-bridge", {}, {}, 0.25},
        {"level-bridge", {{"is-axis-zero", "false"}}, {}, 0.4},
    };
    int n = 0;
    for (const Case& k : cases)
    {
        AttrList param = {{"bridge", std::string("ui.") + k.bridge}, {"element", "0"}};
        param.insert(param.end(), k.paramAttrs.begin(), k.paramAttrs.end());
        const std::string name = "c" + std::to_string(n++);
        CUIParamController* c = control(name.c_str(), param, k.controllerAttrs);
        ASSERT_TRUE(c->resolveUIParam());
        EXPECT_DOUBLE_EQ(c->getAxisValue(), k.axis) << name << " " << k.bridge;
    }
}

TEST_F(ParamControllerTest, ARangeOfMinusOneCountsByTheCountParamOrTheDefaultGroup)
{
    CUIParamController* plain = control("plain", on(delayBridge));
    plain->beginDrag(1, -1, 1, nullptr, false, false);
    EXPECT_EQ(plain->firstElement(), 0);
    EXPECT_EQ(plain->elementCount(), 2);
    plain->endDrag();
    CObject* holder = build(top, "count-holder", "test:control", {});
    build(holder, "ui-param", "ui:ui-param", {{"bridge", "ui.count-bridge"}, {"element", "0"}});
    // "count" holds 1.5: two elements.
    CUIParamController* counted =
        control("counted", on(pairBridge), {{"ui-param-count", "ui.root-view.count-holder.ui-param"}});
    counted->beginDrag(1, 1, -1, nullptr, false, false);
    EXPECT_EQ(counted->firstElement(), 0);
    EXPECT_EQ(counted->elementCount(), 2);
    drag(counted, 0, -20);
    counted->endDrag();
    EXPECT_EQ(values(counted, 0, 2), (Values{0.3, 0.7}));
}

TEST_F(ParamControllerTest, ActiveGroupsMoveByTheSameAmount)
{
    CObject* groups = build(top, "groups", "ui:value-list-manual", {});
    CStringList texts;
    for (const char* t : {"Side;2", "Back;3", "Lone", "A;B;C", "Zero;0"})
        texts.add(CString(t));
    ASSERT_EQ(errText(static_cast<CValueList*>(groups)->setValues(texts)), "");
    CUIParamController* c = control("c", on(trioBridge), {{"active-audio-groups", "ui.root-view.groups"}});
    CObject* display = build(top, "display", "test:multichange-display",
                             {{"ui-param-controller-path", text(c->getFullName())}});
    // Without the display shown the groups stay out.
    c->addDelta(0, 1, false, 0.5);
    EXPECT_EQ(values(c, 0, 1, 1), Values{0.3});
    EXPECT_EQ(errText(dynamic_cast<CMultiChangeDisplayLink*>(display)->setShown(true)), "");
    ASSERT_TRUE(c->isMultiGroup());
    c->beginDrag(1, 0, 1, nullptr, false, false);
    drag(c, 0, -20);
    c->endDrag();
    EXPECT_EQ((std::vector<uint32_t>(c->activeGroups().begin(), c->activeGroups().end())),
              (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(values(c, 0, 1, 0), Values{0.4});
    EXPECT_EQ(values(c, 0, 1, 1), Values{0.4});
    EXPECT_EQ(values(c, 0, 1, 2), Values{0.5});
    EXPECT_EQ(steps().size(), 2u);
}

TEST_F(ParamControllerTest, ASlaveOnItsMastersParameterOpensNoChangeAndStillWrites)
{
    CUIParamController* master = control("master", on(delayBridge));
    CUIParamController* slave = control("slave", on(delayBridge));
    master->beginDrag(1, 0, 1, nullptr, false, false);
    slave->beginDrag(1, 1, 1, master, false, false);
    moveBy(0, -20);
    master->updateDrag(false, false, false);
    slave->updateDrag(false, false, false);
    EXPECT_TRUE(master->isChangeOpen());
    EXPECT_FALSE(slave->isChangeOpen());
    slave->endDrag();
    master->endDrag();
    EXPECT_EQ(values(master, 0, 2), (Values{0.3, 0.4}));
    EXPECT_EQ(steps(), Lines{"Delay change (L)"});
}

TEST_F(ParamControllerTest, TheUpdateTimerPacesTheWrites)
{
    CUIParamController* c = control("c", on(delayBridge), {{"update-fps", "30"}});
    auto* timer = dynamic_cast<CHandTimer*>(c->updateTimer());
    ASSERT_TRUE(timer);
    EXPECT_EQ(timer->getAttrInt("fps"), 30);
    requestNames();
    c->beginDrag(1, 0, 2, nullptr, false, false);
    drag(c, 0, -20);
    drag(c, 0, -20);
    EXPECT_EQ(changeRequests(), 0);
    EXPECT_FALSE(c->isChangeOpen());
    timer->tick();
    EXPECT_TRUE(c->isChangeOpen());
    // One write per element, the last value.
    EXPECT_EQ(changeRequests(), 2);
    EXPECT_EQ(values(c, 0, 2), (Values{0.4, 0.5}));
    drag(c, 0, -20);
    c->endDrag(); // writes what waits
    EXPECT_EQ(values(c, 0, 2), (Values{0.5, 0.6}));
    EXPECT_EQ(c->pendingCount(), 0);
    EXPECT_EQ(steps(), Lines{"Delay change (L)"});
    EXPECT_EQ(errText(c->setAttrInt(CString("update-fps"), 60, true)), "");
    EXPECT_EQ(timer->getAttrInt("fps"), 60);
    // Removed mid-drag: what waits is written at once.
    c->beginDrag(1, 0, 1, nullptr, false, false);
    drag(c, 0, 20);
    EXPECT_EQ(errText(c->setAttrInt(CString("update-fps"), 0, true)), "");
    EXPECT_FALSE(c->updateTimer());
    EXPECT_EQ(c->pendingCount(), 0);
    c->endDrag();
    EXPECT_EQ(values(c, 0, 1), Values{0.4});
}

// The steps (and the host's edits) stay open until endDrag, the release of the press that reset.
TEST_F(ParamControllerTest, ResetsAreOneStepPerElement)
{
    CUIParamController* c = control("c", on(delayBridge));
    c->resetElements(0, 2);
    EXPECT_EQ(values(c, 0, 2), (Values{0.1, 0.1}));
    EXPECT_TRUE(c->holdsReset());
    EXPECT_TRUE(steps().empty());
    c->endDrag();
    EXPECT_FALSE(c->holdsReset());
    EXPECT_EQ(steps().size(), 2u);
}

TEST_F(ParamControllerTest, AScaleEventIsOneStep)
{
    CUIParamController* c = control("c", on(pairBridge));
    CEventArgs args;
    args.findOrInsertChars("scale")->setDouble(0.5);
    EXPECT_EQ(errText(c->runEvent(CString("scale"), &args)), "");
    EXPECT_EQ(values(c, 0, 2), (Values{0.3, 0.5}));
    EXPECT_EQ(steps(), Lines{"Pair change"});
}

TEST_F(ParamControllerTest, FaultsLeaveNothingOpen)
{
    CUIParamController* c = control("c", on(delayBridge), {{"update-fps", "30"}});
    // A second begin while a drag runs ends the first: its pending value written, one step, the pointer
    // shown again.
    c->beginDrag(1, 0, 1, nullptr, false, false);
    drag(c, 0, -20);
    EXPECT_TRUE(cursorHidden());
    c->beginDrag(1, 1, 1, nullptr, false, false);
    EXPECT_EQ(c->pendingCount(), 0);
    EXPECT_FALSE(cursorHidden());
    EXPECT_EQ(values(c, 0, 2), (Values{0.3, 0.3}));
    EXPECT_EQ(steps(), Lines{"Delay change (L)"});
    c->endDrag();
    EXPECT_EQ(c->uiParam()->bracketDepth(), 0u);
    requestNames();
    // A scale that is not finite and elements past the parameter's write nothing.
    for (double scale : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
    {
        CEventArgs args;
        args.findOrInsertChars("scale")->setDouble(scale);
        EXPECT_EQ(errText(c->runEvent(CString("scale"), &args)), "");
    }
    c->scaleElements(2, 3, 2.0);
    c->addDelta(5, 1, false, 1.0);
    c->beginDrag(1, 7, 2, nullptr, false, false);
    drag(c, 0, -20);
    c->endDrag();
    EXPECT_EQ(changeRequests(), 0);
    EXPECT_EQ(c->uiParam()->bracketDepth(), 0u);
    EXPECT_EQ(steps(), Lines{"Delay change (L)"});
}

TEST_F(ParamControllerTest, WithoutAUIParamNothingHappensUntilItIsFound)
{
    CObject* holder = build(top, "late", "test:control", {});
    CUIParamController* c = dynamic_cast<CUIParamController*>(
        make(holder, "ui-param-controller", "ui:ui-param-controller",
             {{"ui-param", "^ui-param"}, {"sensitivity", "1"}, {"is-vertical", "true"}}));
    c->beginDrag(1, 0, 1, nullptr, false, false);
    EXPECT_FALSE(c->isDragging());
    c->addDelta(0, 1, false, 1.0);
    build(holder, "ui-param", "ui:ui-param", {{"bridge", "ui.delay-bridge"}, {"element", "0"}});
    // Found late; without an interface client the ui-param brackets the change itself.
    c->beginDrag(1, 0, 1, nullptr, false, false);
    drag(c, 0, -20);
    c->endDrag();
    EXPECT_EQ(values(c, 0, 1), Values{0.3});
    EXPECT_EQ(steps(), Lines{"Delay change (L)"});
}

} // namespace
} // namespace zek::test
