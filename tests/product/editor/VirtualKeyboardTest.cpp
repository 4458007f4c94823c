// The on-screen keyboards of the editor's data on a knob's read-out: with the global setting
// "show-virtual-keyboard" off a focus opens none; on, it opens the digit keyboard
// ("ui:virtual-keyboard-digital") under the read-out, whose keys type into it and whose "OK" sets the
// parameter (one edit for the host) and closes the keyboard. The full keyboard ("ui:virtual-keyboard") opens
// for a read-out that names it; its caps key stays on after a press and "Cancel" leaves the parameter alone.
#include "CAppData.h"
#include "CButton.h"
#include "CHIDInfo.h"
#include "CWindowRenderer.h"
#include "CWindowSharedData.h"
#include "EventWait.h"
#include "MainWindowDriver.h"
#include "ObjectTestSupport.h"
#include "TestImage.h"

#include "Base/UString.h"

#include <gtest/gtest.h>

namespace zek::test
{
namespace
{

using namespace Steinberg;
using namespace Steinberg::Vst;

ParamID idOf(IEditController* controller, const std::string& wanted)
{
    for (int32 i = 0; i < controller->getParameterCount(); ++i)
    {
        ParameterInfo info{};
        if (controller->getParameterInfo(i, info) != kResultOk)
            continue;
        char8 text[256];
        utf16ToUtf8(text, info.title, sizeof text);
        if (wanted == text)
            return info.id;
    }
    ADD_FAILURE() << "no parameter " << wanted;
    return 0x7fffffff;
}

class VirtualKeyboardTest : public MainWindowDriver
{
protected:
    void TearDown() override
    {
        setShowKeyboard(false);
        MainWindowDriver::TearDown();
    }
    // The global setting as the settings window stores it; the editor's settings follow the store.
    void setShowKeyboard(bool on)
    {
        CAppData::setString(appDataGlobal(), CString("show-virtual-keyboard"), CString(on ? "true" : ""),
                            nullptr);
    }
    // A click into the read-out until it has the focus (a second, double click when the knob took the first).
    bool focus(HarnessEditor* e, CReadOutAlt* r)
    {
        if (!pointAt(e, r) || !newClickSequence() || !xdotool("click 1"))
            return false;
        if (runUntil([&] { return r->isFocused(); }, 500))
            return true;
        return doubleClick() && runUntil([&] { return r->isFocused(); }, kEventWaitMs);
    }
    // The keyboard window that the read-out opened (a root view among its children), once it is open.
    static CWindowRenderer* keyboardWindowOf(CReadOutAlt* r)
    {
        for (int i = r->childCount() - 1; i >= 0; --i)
            if (auto* w =
                    dynamic_cast<CWindowRenderer*>(r->childAt(i)->findObject(CString(".window-renderer"))))
                if (w->isOpen())
                    return w;
        return nullptr;
    }
    // The keyboard window once it has painted.
    static CWindowRenderer* keyboardOf(CReadOutAlt* r)
    {
        CWindowRenderer* w = keyboardWindowOf(r);
        return w && w->paintCount() > 0 ? w : nullptr;
    }
    static CView* key(CWindowRenderer* w, const char* name)
    {
        return dynamic_cast<CView*>(
            w->rootView()->findObject(CString((std::string(".panel.") + name).c_str())));
    }
    // A click on the key v of the keyboard window w, run until the window took its press and its release:
    // the window reads the pointer where it is when it takes a button, so a click taken late would be read
    // on the next key.
    bool press(CWindowRenderer* w, CView* v)
    {
        if (!v)
            return false;
        const CLayoutRect& r = v->lastTotalRect();
        const CHIDInfo* hid = w->sharedData()->getHIDInfo();
        return xdotool("mousemove --window " + std::to_string(w->nativeWindow()) + " " +
                       std::to_string(int(r.x + r.w / 2)) + " " + std::to_string(int(r.y + r.h / 2)) +
                       " mousedown 1") &&
               runUntil([&] { return hid->isButtonL; }) && xdotool("mouseup 1") &&
               runUntil([&] { return !hid->isButtonL; });
    }
    // The keyboard window painted whole and shot, with the pointer away from it.
    TestImage picture(CWindowRenderer* w)
    {
        CAttrMap area;
        area.findOrInsertChars("width")->setDouble(10000);
        area.findOrInsertChars("height")->setDouble(10000);
        EXPECT_EQ(errText(w->runEvent(CString("paint"), &area)), "");
        XSync(display, False);
        const CLayoutRect& r = w->rootView()->lastTotalRect();
        return captureWindow(display, Window(w->nativeWindow()), 0, 0, int(r.w), int(r.h));
    }
    // The keyboard window against its golden once it is at rest with the pointer away from it (a key's
    // hover the window takes the move late to end).
    testing::AssertionResult showsKeyboard(CWindowRenderer* w, const std::string& name)
    {
        if (!xdotool("mousemove 0 0"))
            return testing::AssertionFailure() << "xdotool";
        return showsGolden(
            w, [&] { return picture(w); }, ZEK_EDITOR_GOLDENS, name);
    }
    CObject* globalSettings(HarnessEditor* e)
    {
        return e->uiRoot()->findObject(CString("ui.global-settings"));
    }
};

TEST_F(VirtualKeyboardTest, TheDigitKeyboardTypesAValueIntoAKnobsReadOut)
{
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen()) << e->failure;
    CReadOutAlt* r = readOut(knob(e, "delay", 0));
    ASSERT_NE(r, nullptr);

    // Off (the default): the focus opens no keyboard. A keyboard opens when the focused read-out is laid
    // out, so none is open, painted or not, once nothing of the window waits for a paint.
    ASSERT_TRUE(focus(e, r));
    ASSERT_TRUE(runUntil([&] { return paintedAll(e->renderer()); }));
    EXPECT_EQ(keyboardWindowOf(r), nullptr);
    ASSERT_TRUE(xdotool("key --clearmodifiers Escape"));
    ASSERT_TRUE(runUntil([&] { return !r->isFocused(); })) << "Escape ends the edit";

    setShowKeyboard(true);
    ASSERT_TRUE(runUntil([&] { return globalSettings(e)->readAttrBool("show-virtual-keyboard"); }));
    IEditController* controller = e->controller();
    const ParamID id = idOf(controller, "DelayL");
    String128 wide{};
    utf8ToUtf16(wide, "-1.5", 128);
    double wanted = 0.0;
    ASSERT_EQ(controller->getParamValueByString(id, wide, wanted), kResultOk);
    e->handler().calls.clear();

    ASSERT_TRUE(focus(e, r));
    CWindowRenderer* keyboard = nullptr;
    ASSERT_TRUE(runUntil([&] { return (keyboard = keyboardOf(r)) != nullptr; }, kEventWaitMs))
        << consoleLog();
    EXPECT_EQ(text(keyboard->rootView()->tag()), "ui:view");
    EXPECT_TRUE(showsKeyboard(keyboard, "virtual-keyboard-digital-100"));

    ASSERT_TRUE(xdotool("key --clearmodifiers ctrl+a"));
    for (const char* name : {"key-minus", "key-1", "key-dot", "key-5"})
        ASSERT_TRUE(press(keyboard, key(keyboard, name))) << name;
    EXPECT_TRUE(r->isFocused()) << "a key of the keyboard leaves the focus on the read-out";
    const size_t before = e->handler().calls.size();
    ASSERT_TRUE(press(keyboard, key(keyboard, "key-ok")));
    ASSERT_TRUE(editEnded(e, before)) << "OK sends the typed value";
    EXPECT_NEAR(controller->getParamNormalized(id), wanted, 1e-9);
    EXPECT_TRUE(runUntil([&] { return keyboardOf(r) == nullptr; }, kEventWaitMs))
        << "the blur closes the keyboard";
}

TEST_F(VirtualKeyboardTest, TheFullKeyboardKeepsItsCapsKeyAndCancels)
{
    setShowKeyboard(true);
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen()) << e->failure;
    ASSERT_TRUE(runUntil([&] { return globalSettings(e)->readAttrBool("show-virtual-keyboard"); }));
    CReadOutAlt* r = readOut(knob(e, "phase", 1));
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(
        errText(r->setAttrFromText(CString("virtual-keyboard-tag"), CString("ui:virtual-keyboard"), true)),
        "");
    IEditController* controller = e->controller();
    const double before = controller->getParamNormalized(idOf(controller, "PhaseR"));

    ASSERT_TRUE(focus(e, r));
    CWindowRenderer* keyboard = nullptr;
    ASSERT_TRUE(runUntil([&] { return (keyboard = keyboardOf(r)) != nullptr; }, kEventWaitMs))
        << consoleLog();
    EXPECT_TRUE(showsKeyboard(keyboard, "virtual-keyboard-100"));
    auto* caps = dynamic_cast<CButton*>(key(keyboard, "caps"));
    ASSERT_NE(caps, nullptr);
    EXPECT_FALSE(caps->isActive());
    ASSERT_TRUE(press(keyboard, caps));
    EXPECT_TRUE(runUntil([&] { return caps->isActive(); }, kEventWaitMs)) << "Caps turns the caps key on";
    ASSERT_TRUE(press(keyboard, key(keyboard, "key-7")));
    ASSERT_TRUE(press(keyboard, key(keyboard, "key-cancel")));
    EXPECT_TRUE(runUntil([&] { return !r->isFocused() && keyboardOf(r) == nullptr; }, kEventWaitMs));
    runFor(200);
    EXPECT_EQ(controller->getParamNormalized(idOf(controller, "PhaseR")), before);
}

} // namespace
} // namespace zek::test
