// The read-out on the parameter-binding fixture (a real audio side and interface client): the value text of
// its element, "default-value" for element -1 or an empty commit, typed texts committed as one undo step,
// literal texts, and the drag and wheel through its parameter controller.
#include "CGlobalSettings.h"
#include "CReadOut.h"
#include "CUIParamController.h"
#include "UIControlsCreators.h"
#include "UIStylesCreators.h"
#include "UITextCreators.h"
#include "ViewsParamsTestSupport.h"

#include <gtest/gtest.h>

namespace zek::test
{
namespace
{

class ReadOutTest : public UIParamsFixture
{
protected:
    void SetUp() override
    {
        UIParamsFixture::SetUp();
        static std::once_flag once;
        std::call_once(once,
                       []
                       {
                           freeError(registerUITextCreators());
                           freeError(registerUIControlsCreators());
                           freeError(registerUIStylesCreators());
                       });
        registerViewsParamsCreators();
        add(ui, "window-shared-data", "test:fake-window-data");
        buildChecked(ui, "ui:dynamic-palette", "palette", {{"color-list", "ui.palette.color-list"}},
                     {.beforeInit = [&](CObject* palette)
                      { build(palette, "color-list", "ui:value-list-manual", {}); }});
        top = build(ui, "root-view", "ui:view", {{"is-root-view", "true"}});
        enterCodeTemplate(ui, "readout-param", new CCodeTemplate("ui:ui-param"));
        enterCodeTemplate(
            ui, "readout-controller",
            new CCodeTemplate("ui:ui-param-controller", {{"timer-tag", CHandUpdateTimer::kTag},
                                                         {"interface-client", "ui.interface-client"},
                                                         {"sensitivity", "{?1.0}"},
                                                         {"is-click-through", "true"}}));
        bridge = addBridge("delay-bridge", "plugin.delay");
    }
    CReadOut* readOut(const char* name, std::initializer_list<std::pair<const char*, std::string>> attrs)
    {
        std::string error;
        CObject* o = build(top, name, "ui:readout", attrs, &error);
        EXPECT_EQ(error, "") << name;
        return dynamic_cast<CReadOut*>(o);
    }
    // The user typed text into the field and left it.
    static std::string type(CReadOut* r, const char* text)
    {
        r->wrapper()->setParagraphText(0, CString(text));
        return errText(r->notifyTextChanged());
    }
    static std::string title(CReadOut* r) { return test::text(r->getAttrString("title")); }
    // The undo history's steps after its start.
    std::vector<std::string> steps()
    {
        std::vector<std::string> out = history();
        if (!out.empty() && out.front() == "Undo history start")
            out.erase(out.begin());
        return out;
    }
    CObject* top = nullptr;
    CParamBridge* bridge = nullptr;
};

TEST_F(ReadOutTest, WithoutABridgeTheTypedTextStays)
{
    CReadOut* r = readOut("r", {{"title", "x"}, {"element", "3"}});
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->uiParam());
    EXPECT_FALSE(r->isDisabled());
    EXPECT_EQ(type(r, "{typed}"), "");
    EXPECT_EQ(title(r), "{typed}");
}

TEST_F(ReadOutTest, ShowsTheValueTextAndCommitsATypedTextAsOneStep)
{
    CReadOut* r = readOut(
        "r", {{"bridge", text(bridge->getFullName())}, {"ui-param-tag", "readout-param"}, {"element", "0"}});
    ASSERT_TRUE(r && r->uiParam());
    tick();
    EXPECT_FALSE(r->isDisabled());
    const std::string shown = title(r);
    EXPECT_FALSE(shown.empty());
    // The same text sends nothing.
    EXPECT_EQ(type(r, shown.c_str()), "");
    EXPECT_TRUE(steps().empty());
    EXPECT_EQ(type(r, "1.5"), "");
    EXPECT_EQ(steps(), std::vector<std::string>{"Delay change (L)"});
    tick();
    tick();
    // The delay shows whole numbers.
    EXPECT_EQ(title(r), "2") << text(r->valueText());
    EXPECT_EQ(type(r, "7"), "");
    tick();
    EXPECT_EQ(title(r), "7");
}

TEST_F(ReadOutTest, ElementMinusOneShowsTheDefaultAndSendsNothing)
{
    CReadOut* r = readOut("r", {{"bridge", text(bridge->getFullName())},
                                {"ui-param-tag", "readout-param"},
                                {"element", "-1"},
                                {"default-value", "--"}});
    tick();
    ASSERT_EQ(errText(r->onUIParamUpdate(r->uiParam(), 0, 0)), "");
    EXPECT_EQ(title(r), "--");
    EXPECT_TRUE(r->isDisabled());
    audio->requests.clear();
    EXPECT_EQ(type(r, "2"), "");
    EXPECT_TRUE(steps().empty());
    EXPECT_EQ(title(r), "--");
}

// The value text is data: one that reads like a reference is shown as it is, never expanded.
TEST_F(ReadOutTest, AValueTextLikeAReferenceIsShownAsIs)
{
    CReadOut* r = readOut(
        "r", {{"bridge", text(bridge->getFullName())}, {"ui-param-tag", "readout-param"}, {"element", "-1"}});
    ASSERT_TRUE(r);
    tick();
    // The text the element shows when it has none of its own, given as data (as a parameter's text is).
    ASSERT_EQ(errText(r->setAttrFromLiteralText(CString("default-value"), CString("{/shared::x}"), true)),
              "");
    ASSERT_EQ(errText(r->onUIParamUpdate(r->uiParam(), 0, 0)), "");
    EXPECT_EQ(text(r->valueText()), "{/shared::x}");
    EXPECT_EQ(title(r), "{/shared::x}");
}

TEST_F(ReadOutTest, AnEmptyCommitSendsTheDefaultValue)
{
    CReadOut* r = readOut("r", {{"bridge", text(bridge->getFullName())},
                                {"ui-param-tag", "readout-param"},
                                {"element", "0"},
                                {"default-value", "3"}});
    tick();
    EXPECT_EQ(type(r, ""), "");
    EXPECT_EQ(steps(), std::vector<std::string>{"Delay change (L)"});
}

TEST_F(ReadOutTest, TheWheelWorksWithDragDisabled)
{
    // No global settings in this tree: the data's defaults.
    const CGlobalSettingsValues& defaults = CGlobalSettings::dataDefaults();
    double expected = 0.3;
    for (const char* disabled : {"false", "true"})
    {
        const std::string name = std::string("r") + disabled;
        CReadOut* r = readOut(name.c_str(), {{"bridge", text(bridge->getFullName())},
                                             {"ui-param-tag", "readout-param"},
                                             {"needs-ui-param-controller", "true"},
                                             {"ui-param-controller-tag", "readout-controller"},
                                             {"is-ui-param-controller-drag-disabled", disabled},
                                             {"element", "1"}});
        CUIParamController* c = r->controller();
        ASSERT_TRUE(c);
        tick();
        CEventArgs args;
        args.findOrInsertChars("is-shift")->setInt(1);
        args.findOrInsertChars("delta")->setDouble(2.5);
        EXPECT_EQ(errText(r->onMousePress(&args)), "");
        EXPECT_EQ(c->isDragging(), disabled[0] == 'f');
        EXPECT_EQ(errText(r->onMouseMove(&args)), "");
        EXPECT_EQ(errText(r->onMouseRelease(&args)), "");
        EXPECT_FALSE(c->isDragging());
        EXPECT_EQ(r->uiParam()->bracketDepth(), 0u);
        if (disabled[0] == 'f')
        {
            // A press and release without movement leave no step.
            EXPECT_TRUE(steps().empty());
        }
        EXPECT_EQ(errText(r->onMouseWheel(&args)), "");
        tick();
        expected += 2.5 * defaults.mouseWheelFactor * defaults.shiftKeyFactor;
        EXPECT_NEAR(r->uiParam()->getNormalized(1, -1).v[0], expected, 1e-12) << disabled;
        // The second read-out's notch joins the first one's step (wheel steps merge).
        EXPECT_EQ(steps(), std::vector<std::string>{"Delay change (L)"}) << disabled;
    }
}

TEST_F(ReadOutTest, AMissingTemplateFails)
{
    std::string error;
    build(top, "r", "ui:readout", {{"bridge", text(bridge->getFullName())}, {"ui-param-tag", "nothing"}},
          &error);
    EXPECT_NE(error.find("nothing"), std::string::npos) << error;
}

} // namespace
} // namespace zek::test
