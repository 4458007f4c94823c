// The editable read-out bound through a real bridge to a real audio side (the parameter-binding fixture of
// tests/ui/Params): the value text of "Delay" in group L, a typed value committed as one change and one
// history step, a retyped value sending nothing, the element -1, an inactive binding, and the "paste" event
// committing at once (against a private X server, started by that test).
#include "CAttrMap.h"
#include "CBarePalette.h"
#include "CClipboard.h"
#include "CDynamicPalette.h"
#include "CReadOutAlt.h"
#include "EventWait.h"
#include "TestXServer.h"
#include "UIControlsCreators.h"
#include "UIStylesCreators.h"
#include "ViewsParamsTestSupport.h"

#include <algorithm>
#include <cstdlib>

namespace zek::test
{
namespace
{

using R = CReadOutAlt;

// The root view's window: counts "focus-lost" and takes what a root view tells its window.
class CFocusWindow : public CObject
{
public:
    static CObject* create() noexcept { return new CFocusWindow(); }
    static void initClassInfo(CClassInfo* info) noexcept
    {
        CObject::initClassInfo(info);
        info->addEvent("focus-lost", &eventThunk<CFocusWindow, &CFocusWindow::onFocusLost>);
        info->addEvent("content-ready", &eventThunk<CFocusWindow, &CFocusWindow::onIgnored>);
        info->addEvent("update-window-bounds", &eventThunk<CFocusWindow, &CFocusWindow::onIgnored>);
    }
    CErrorRecord* onFocusLost() noexcept
    {
        ++focusLost;
        return nullptr;
    }
    CErrorRecord* onIgnored() noexcept { return nullptr; }
    int focusLost = 0;
};

inline const CCreatorEntry kCreators[] = {
    {"test:empty-palette", &test::CBarePalette::create, &CDynamicPalette::initClassInfo},
    {"test:focus-window", &CFocusWindow::create, &CFocusWindow::initClassInfo},
    {nullptr, nullptr, nullptr},
};

class ReadOutAltParamTest : public UIParamsFixture
{
protected:
    void SetUp() override
    {
        // The clipboard waits for another client's answer as long as it takes on a loaded machine.
        CClipboard::setWaitsForTests(kEventWaitMs, 2 * kEventWaitMs);
        UIParamsFixture::SetUp();
        static std::once_flag once;
        std::call_once(once,
                       []
                       {
                           freeError(creators::registerTable(kCreators));
                           freeError(registerUIStylesCreators());
                           freeError(registerUIControlsCreators());
                       });
        registerViewsParamsCreators();
        add(ui, "window-shared-data", "test:fake-window-data");
        add(ui, "palette", "test:empty-palette");
        window = static_cast<CFocusWindow*>(add(ui, "window", "test:focus-window"));
        enterCodeTemplate(ui, "ui:ui-param", new CCodeTemplate("ui:ui-param"));
        top = build(ui, "root", "ui:view", {{"is-root-view", "true"}, {"window", "ui.window"}});
        bridge = addBridge("b", "plugin.delay");
        tick();
        audio->requests.clear();
    }
    CReadOutAlt* readOut(const char* name, std::initializer_list<std::pair<const char*, std::string>> attrs)
    {
        auto* r = dynamic_cast<CReadOutAlt*>(build(top, name, "ui:readout-alt", attrs));
        tick();
        return r;
    }
    CReadOutAlt* delayL(int element = 0)
    {
        return readOut("delay", {{"bridge", text(bridge->getFullName())},
                                 {"group-selector", "0"},
                                 {"ui-param-tag", "ui:ui-param"},
                                 {"default-value", "n/a"},
                                 {"element", std::to_string(element)}});
    }
    static void key(CReadOutAlt* r, int32_t code)
    {
        CAttrMap args;
        args.findOrInsertChars("keycode")->setInt(code);
        args.findOrInsertChars("is-ctrl")->setInt(0);
        args.findOrInsertChars("is-shift")->setInt(0);
        EXPECT_EQ(errText(r->runEvent(CString("key-press"), &args)), "");
    }
    // Tab brings the focus (everything selected), the text is typed, Return gives up the focus (the window
    // runs the blur).
    void enter(CReadOutAlt* r, const std::string& text)
    {
        CAttrMap focus;
        focus.findOrInsertChars("is-tab")->setInt(1);
        EXPECT_EQ(errText(r->runEvent(CString("focus"), &focus)), "");
        for (char c : text)
            key(r, int32_t(uint8_t(c)));
        const int before = window->focusLost;
        key(r, R::kKeyReturn);
        EXPECT_EQ(window->focusLost, before + 1);
        EXPECT_EQ(errText(r->runEventNoArgs(CString("blur"))), "");
    }
    std::string shownBy(CUIParam* p, int32_t element = 0)
    {
        CString text;
        p->getValueText(element, text, -1, -1, 0);
        return test::text(text);
    }

    CFocusWindow* window = nullptr;
    CObject* top = nullptr;
    CParamBridge* bridge = nullptr;
};

TEST_F(ReadOutAltParamTest, ShowsTheConvertersTextOfDelayInGroupL)
{
    CReadOutAlt* r = delayL();
    ASSERT_TRUE(r->uiParam());
    EXPECT_FALSE(r->isDisabled());
    const std::string shown = shownBy(r->uiParam());
    EXPECT_FALSE(shown.empty());
    EXPECT_EQ(test::text(r->editText()), shown);
    EXPECT_NE(test::text(r->editText()), shownBy(r->uiParam(), 1)) << "element 1 of L holds another value";
    ASSERT_EQ(errText(r->setAttrFromText(CString("element"), CString("1"), true)), "");
    EXPECT_EQ(test::text(r->editText()), shownBy(r->uiParam(), 1));
}

TEST_F(ReadOutAltParamTest, ATypedValueIsOneChangeAndOneHistoryStep)
{
    CReadOutAlt* r = delayL();
    enter(r, "1.5");
    EXPECT_EQ(audio->takeNames(),
              (std::vector<std::string>{"create-undo-data", "change-param", "submit-undo-data"}));
    EXPECT_EQ(history(), (std::vector<std::string>{"Undo history start", "Delay change (L)"}));
    EXPECT_EQ(delay->values.getValue(0, 0, 0), 1.5);
    EXPECT_EQ(delay->values.getValue(1, 0, 0), 4.0) << "group R untouched";
    tick();
    EXPECT_EQ(text(r->editText()), shownBy(r->uiParam())) << "the converter's text comes back";
}

// The read-out reads a typed value as the host's text field does: spaces around are taken, a decimal comma
// or anything but a number is refused and changes nothing.
TEST_F(ReadOutAltParamTest, TypedValuesAreReadAsTheHostsFieldReadsThem)
{
    CReadOutAlt* r = delayL();
    enter(r, " 3 ");
    EXPECT_EQ(delay->values.getValue(0, 0, 0), 3.0);
    for (const char* refused : {"1,5", "2,25", "abc", "3 parsecs"})
    {
        audio->takeNames();
        enter(r, refused);
        const std::vector<std::string> names = audio->takeNames();
        EXPECT_EQ(std::count(names.begin(), names.end(), "change-param"), 0) << refused;
        EXPECT_EQ(delay->values.getValue(0, 0, 0), 3.0) << refused;
    }
}

TEST_F(ReadOutAltParamTest, RetypingTheShownTextSendsNothing)
{
    CReadOutAlt* r = delayL();
    enter(r, text(r->editText()));
    EXPECT_TRUE(audio->takeNames().empty());
    EXPECT_EQ(history(), (std::vector<std::string>{"Undo history start"}));
}

// Element -1 names no element: the field shows "default-value", stays enabled, and sends nothing.
TEST_F(ReadOutAltParamTest, ElementMinusOneSendsNothing)
{
    CReadOutAlt* r = delayL(-1);
    EXPECT_EQ(text(r->editText()), "n/a");
    EXPECT_FALSE(r->isDisabled());
    enter(r, "3");
    EXPECT_EQ(text(r->editText()), "3");
    EXPECT_TRUE(audio->takeNames().empty());
    EXPECT_EQ(history(), (std::vector<std::string>{"Undo history start"}));
}

TEST_F(ReadOutAltParamTest, AnInactiveBindingDisablesAndShowsTheDefault)
{
    CParamBridge* none = addBridge("none", "plugin.none");
    CReadOutAlt* r = readOut(
        "dead",
        {{"bridge", text(none->getFullName())}, {"ui-param-tag", "ui:ui-param"}, {"default-value", "-"}});
    EXPECT_TRUE(r->isDisabled());
    EXPECT_EQ(text(r->editText()), "-");
}

// The "paste" event takes the clipboard's text and commits it at once, as one change.
TEST_F(ReadOutAltParamTest, APasteEventCommitsAtOnce)
{
    static CTestXServer server;
    unsetenv("DISPLAY");
    ASSERT_TRUE(server.start()) << "Xvfb could not be started";
    CReadOutAlt* r = delayL();
    CClipboard::setText(CString("2.5"));
    EXPECT_EQ(errText(r->runEventNoArgs(CString("paste"))), "");
    EXPECT_EQ(audio->takeNames(),
              (std::vector<std::string>{"create-undo-data", "change-param", "submit-undo-data"}));
    EXPECT_EQ(delay->values.getValue(0, 0, 0), 2.5);
    CClipboard::shutdown();
    server.stop();
}

} // namespace
} // namespace zek::test
