// The A/B button on the parameter-binding fixture: a click writes the A/B parameter, asks the plug-in control
// for the swap (a recording stand-in: "on-ab") and shows the state
// on itself, its labels and the copy button; updates of the parameter only show it; the labels move while
// held; the copy button made later catches up; the missing plug-in control fails init; the button waits for
// the parameter's information before it is enabled.
#include "ButtonTestSupport.h"
#include "CRecordingPluginControl.h"
#include "CUIParam.h"

#include <algorithm>
#include <mutex>

namespace zek::test
{
namespace
{

class ButtonAB : public ButtonFixture
{
protected:
    void SetUp() override
    {
        ButtonFixture::SetUp();
        static std::once_flag once;
        std::call_once(once, [] { freeError(creators::registerTable(kPluginControlFakeCreators)); });
        control =
            static_cast<CRecordingPluginControl*>(build(ui, "plugin-control", "test:plugin-control", {}));
        // The A/B parameter: "plugin.mono" (0 to 10), set to 0 (A) first.
        ab = addBridge("ab-state-bridge", "plugin.mono");
        other = bound(ab, "other", -1);
        write(0.0);
    }
    void write(double v)
    {
        other->beginChange(0, -1, nullptr, false);
        other->setPlainValues(0, -1, plain(v));
        other->endChange(false);
        tick();
        audio->requests.clear();
    }
    // The A/B button with its labels and, when bound, its ui-param on the A/B parameter.
    // Label b is placed by the border borderB when one is given.
    CButtonAB* abButton(bool bound, const char* copyPath = "^ab-copy", std::string* failure = nullptr,
                        const char* borderB = nullptr)
    {
        return dynamic_cast<CButtonAB*>(make(
            "ab", "ui:button-ab", {{"copy-button-path", copyPath}, {"has-view-states", "true"}},
            [&](CObject* b)
            {
                CObject* labels = build(b, "labels", "ui:view", {});
                build(labels, "a", "ui:view", {{"color", "Selection"}});
                if (borderB)
                    build(labels, "b", "ui:view", {{"color", "ButtonAB"}, {"outer-border", borderB}});
                else
                    build(labels, "b", "ui:view", {{"color", "ButtonAB"}});
                if (bound)
                    addUIParam(b, "ui-param-ab-state",
                               {{"bridge", text(ab->getFullName())}, {"element", "0"}});
            },
            failure));
    }
    CObject* copyButton() { return make("ab-copy", "ui:button-base", {{"has-view-states", "true"}}); }
    static std::string color(CButtonAB* b, const char* label)
    {
        return text(
            b->findObject(CString((std::string(".labels.") + label).c_str()))->getAttrString("color"));
    }
    // The parameter changes sent to the audio side, then the calls of the plug-in control.
    std::vector<std::string> sent()
    {
        std::vector<std::string> out;
        for (const std::string& r : audio->takeNames())
            if (r == "change-param")
                out.push_back(r);
        for (const std::string& c : control->take())
            out.push_back(c);
        return out;
    }
    CRecordingPluginControl* control = nullptr;
    CParamBridge* ab = nullptr;
    CUIParam* other = nullptr;
};

TEST_F(ButtonAB, AClickSwapsAndShowsTheState)
{
    CObject* copy = copyButton();
    CButtonAB* b = abButton(true);
    ASSERT_TRUE(b);
    tick();
    audio->requests.clear();
    ASSERT_TRUE(b->isStateA());
    EXPECT_EQ(color(b, "a"), "Selection");
    EXPECT_EQ(color(b, "b"), "ButtonAB");

    ASSERT_EQ(errText(b->onMousePress(nullptr)), "");
    ASSERT_EQ(errText(b->onMouseRelease(nullptr)), "");
    EXPECT_FALSE(b->isStateA());
    EXPECT_EQ(sent(), (std::vector<std::string>{"change-param", "on-ab"}));
    EXPECT_EQ(other->getValues(0, -1).v[0], 1.0);
    EXPECT_TRUE(b->hasState(CString("b-state")));
    EXPECT_TRUE(static_cast<CViewBaseState*>(dynamic_cast<CView*>(copy))->hasState(CString("b-state")));
    EXPECT_EQ(color(b, "a"), "ButtonAB");
    EXPECT_EQ(color(b, "b"), "Selection");
    // The echo shows the same state and sends nothing.
    tick();
    EXPECT_TRUE(sent().empty());
    EXPECT_FALSE(b->isStateA());

    ASSERT_EQ(errText(b->onMouseRelease(nullptr)), "");
    EXPECT_TRUE(b->isStateA());
    EXPECT_EQ(sent(), (std::vector<std::string>{"change-param", "on-ab"}));
    EXPECT_EQ(other->getValues(0, -1).v[0], 0.0);
    EXPECT_FALSE(b->hasState(CString("b-state")));
    EXPECT_FALSE(dynamic_cast<CView*>(copy)->hasState(CString("b-state")));
    EXPECT_EQ(color(b, "a"), "Selection");
    // A right click leaves the state.
    ASSERT_EQ(errText(b->onMousePressR(nullptr)), "");
    ASSERT_EQ(errText(b->onMouseReleaseR(nullptr)), "");
    EXPECT_TRUE(b->isStateA());
}

TEST_F(ButtonAB, UpdatesOnlyShowTheState)
{
    CButtonAB* b = abButton(true);
    tick();
    const std::pair<double, bool> updates[] = {
        {0.4, true}, {0.5, false}, {1.0, false}, {0.49, true}, {0.0, true}};
    for (const auto& [value, isA] : updates)
    {
        SCOPED_TRACE(value);
        write(value);
        EXPECT_EQ(b->isStateA(), isA);
        EXPECT_EQ(b->hasState(CString("b-state")), !isA);
        EXPECT_EQ(color(b, "b"), isA ? "ButtonAB" : "Selection");
    }
    EXPECT_TRUE(sent().empty()) << "never \"on-ab\"";
}

TEST_F(ButtonAB, UnboundAClickStillSwapsButWritesNothing)
{
    CButtonAB* b = abButton(false);
    EXPECT_FALSE(b->isDisabled()) << "an unbound A/B ui-param does not disable";
    ASSERT_EQ(errText(b->onMouseRelease(nullptr)), "");
    EXPECT_FALSE(b->isStateA());
    EXPECT_EQ(sent(), (std::vector<std::string>{"on-ab"}));
    EXPECT_EQ(other->getValues(0, -1).v[0], 0.0);
}

TEST_F(ButtonAB, ALaterCopyButtonCatchesUpAtViewReady)
{
    CButtonAB* b = abButton(false);
    ASSERT_EQ(errText(b->onMouseRelease(nullptr)), "");
    ASSERT_FALSE(b->isStateA());
    CObject* copy = copyButton();
    EXPECT_TRUE(dynamic_cast<CView*>(copy)->hasState(CString("b-state")));
}

TEST_F(ButtonAB, TheLabelsMoveWhileHeld)
{
    CButtonAB* b = abButton(true);
    auto border = [&](const char* label)
    {
        return text(
            b->findObject(CString((std::string(".labels.") + label).c_str()))->getAttrString("outer-border"));
    };
    ASSERT_EQ(errText(b->onMousePress(nullptr)), "");
    EXPECT_EQ(border("a"), "LT1 BR-1");
    EXPECT_EQ(border("b"), "LT1 BR-1");
    ASSERT_EQ(errText(b->onMouseExitTop()), "");
    EXPECT_EQ(border("a"), "");
    ASSERT_EQ(errText(b->onMouseEnterTop()), "");
    EXPECT_EQ(border("b"), "LT1 BR-1");
    ASSERT_EQ(errText(b->onMouseCancel()), "");
    EXPECT_EQ(border("a"), "");
    EXPECT_EQ(border("b"), "");
}

// A label placed by a border of its own moves one unit right and down from there while held, and goes back
// to it at the release (an empty border would put it at the labels' left edge, over the other letter).
TEST_F(ButtonAB, ALabelPlacedByItsOwnBorderKeepsItWhenReleased)
{
    CButtonAB* b = abButton(true, "^ab-copy", nullptr, "L19 T2");
    CView* labelB = dynamic_cast<CView*>(b->findObject(CString(".labels.b")));
    ASSERT_TRUE(labelB);
    ASSERT_EQ(errText(b->onMousePress(nullptr)), "");
    EXPECT_EQ(text(labelB->getAttrString("outer-border")), "L20 T3 R-1 B-1");
    EXPECT_EQ(text(b->findObject(CString(".labels.a"))->getAttrString("outer-border")), "LT1 BR-1");
    ASSERT_EQ(errText(b->onMouseRelease(nullptr)), "");
    EXPECT_EQ(text(labelB->getAttrString("outer-border")), "L19 T2");
    EXPECT_EQ(text(b->findObject(CString(".labels.a"))->getAttrString("outer-border")), "");
}

TEST_F(ButtonAB, InitFailsWithoutThePluginControlAndInitChildsWithoutTheLabels)
{
    control->release();
    std::string failure;
    abButton(true, "", &failure);
    EXPECT_NE(failure.find("Unable to find object"), std::string::npos) << failure;
    EXPECT_NE(failure.find("ui.plugin-control"), std::string::npos) << failure;
    build(ui, "plugin-control", "core:object", {});
    abButton(true, "", &failure);
    EXPECT_NE(failure.find("Incompatible type of object"), std::string::npos) << failure;
}

TEST_F(ButtonAB, DisabledUntilTheParameterIsKnownThenFollowingIsDisabled)
{
    CParamBridge* fresh = addBridgeUnticked("late-bridge", "plugin.width");
    CButtonAB* b = dynamic_cast<CButtonAB*>(make(
        "ab", "ui:button-ab", {{"has-view-states", "true"}},
        [&](CObject* o)
        {
            CObject* labels = build(o, "labels", "ui:view", {});
            build(labels, "a", "ui:view", {});
            build(labels, "b", "ui:view", {});
            addUIParam(o, "ui-param-ab-state", {{"bridge", text(fresh->getFullName())}, {"element", "0"}});
        }));
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->isDisabled()) << "bound, before \"update-param-info\"";
    tick();
    EXPECT_FALSE(b->isDisabled());
    ASSERT_EQ(errText(b->setAttrFromText(CString("is-disabled"), CString("true"), true)), "");
    EXPECT_TRUE(b->isDisabled());
}

// The A/B value on a ui-param of its own number (-1 to 1): rounded half away from zero, 0 is A.
TEST_F(ButtonAB, TheStateRoundsHalfAwayFromZero)
{
    CButtonAB* b = dynamic_cast<CButtonAB*>(make(
        "ab", "ui:button-ab", {{"has-view-states", "true"}},
        [&](CObject* o)
        {
            CObject* labels = build(o, "labels", "ui:view", {});
            build(labels, "a", "ui:view", {});
            build(labels, "b", "ui:view", {});
            addUIParam(o, "ui-param-ab-state",
                       {{"is-simple-attr", "true"}, {"simple-min-value", "-1"}, {"simple-max-value", "1"}});
        }));
    ASSERT_TRUE(b);
    CObject* p = b->findObject(CString(".ui-param-ab-state"));
    const std::pair<const char*, bool> values[] = {
        {"0.4", true}, {"0.5", false}, {"0", true}, {"-0.6", false}};
    for (const auto& [value, isA] : values)
    {
        SCOPED_TRACE(value);
        ASSERT_EQ(set(p, "shared-attribute-value", value), "");
        EXPECT_EQ(b->isStateA(), isA);
    }
    EXPECT_TRUE(sent().empty());
}

} // namespace
} // namespace zek::test
