// Views that note the input, focus, popup and close events they get in the shared journal ("<name> <event>"
// with the arguments that matter), optionally run a test's action on an event or fail it, and answer a
// window closer as their "close-answer" says ("confirm", "deny", "error", anything else: later). A view with
// "test-text-view" counts as a text view. A window stand-in notes "perform-close-window" and
// "popup-changed"; a timer stand-in fires "tick" when the test says.
#pragma once

#include "WindowsTestSupport.h"

#include <map>

namespace zek::test
{

class CEventView : public CView
{
public:
    static constexpr const char* kHeaderPath = "tests/ui/CEventView";
    static CObject* create() noexcept { return new CEventView(); }

    // What a test runs when the named event arrives (after it is noted); its error is the handler's.
    static std::map<std::string, std::function<CErrorRecord*(CEventView*)>>& actions()
    {
        static std::map<std::string, std::function<CErrorRecord*(CEventView*)>> a;
        return a;
    }

    CErrorRecord* init() noexcept override
    {
        if (CErrorRecord* err = CView::init())
            return err;
        m_text = getAttrBool("test-text-view");
        return nullptr;
    }
    bool isTextView() const noexcept override { return m_text; }

    CErrorRecord* onBlur() noexcept override { return note("blur"); }
    CErrorRecord* onFocus(CEventArgs* a) noexcept override { return note("focus", a, {"is-tab"}); }
    CErrorRecord* onKeyPress(CEventArgs* a) noexcept override
    {
        return note("key-press", a, {"keycode", "is-ctrl", "is-shift"});
    }
    CErrorRecord* onKeyRelease(CEventArgs* a) noexcept override
    {
        return note("key-release", a, {"keycode"});
    }
    CErrorRecord* onMouseCancel() noexcept override { return note("mouse-cancel"); }
    CErrorRecord* onMouseCancelR() noexcept override { return note("mouse-cancel-r"); }
    CErrorRecord* onMouseEnter() noexcept override { return note("mouse-enter"); }
    CErrorRecord* onMouseEnterTop() noexcept override { return note("mouse-enter-top"); }
    CErrorRecord* onMouseExit() noexcept override { return note("mouse-exit"); }
    CErrorRecord* onMouseExitTop() noexcept override { return note("mouse-exit-top"); }
    CErrorRecord* onMouseTopExit() noexcept override { return note("mouse-top-exit"); }
    CErrorRecord* onMouseMove(CEventArgs* a) noexcept override { return note("mouse-move", a, {"x", "y"}); }
    CErrorRecord* onMousePress(CEventArgs* a) noexcept override { return note("mouse-press", a, {"x", "y"}); }
    CErrorRecord* onMousePressR(CEventArgs* a) noexcept override { return note("mouse-press-r", a, {}); }
    CErrorRecord* onMouseRelease(CEventArgs* a) noexcept override { return note("mouse-release", a, {}); }
    CErrorRecord* onMouseReleaseR(CEventArgs* a) noexcept override { return note("mouse-release-r", a, {}); }
    CErrorRecord* onMouseWheel(CEventArgs* a) noexcept override { return note("mouse-wheel", a, {"delta"}); }
    CErrorRecord* onMouseXbuttonPress(CEventArgs* a) noexcept override
    {
        return note("mouse-xbutton-press", a, {"xbutton"});
    }
    CErrorRecord* onMouseXbuttonRelease(CEventArgs* a) noexcept override
    {
        return note("mouse-xbutton-release", a, {"xbutton"});
    }
    CErrorRecord* onPopupCreated(CEventArgs* a) noexcept override
    {
        return note("popup-created", a, {"is-local-popup", "window", "window-tag"});
    }
    CErrorRecord* onPreCloseWindow(CEventArgs* a) noexcept override
    {
        if (CErrorRecord* err = note("pre-close-window", a, {"queue-id"}))
            return err;
        const CString& answer = getAttrString("close-answer");
        if (answer.equalsChars("error"))
            return makeError(nullptr, ZEK_HERE, getFullName(), "@zekstr_Test_preClose_Fail Refused.");
        if (answer.equalsChars("confirm") || answer.equalsChars("deny"))
            return answerCloseWindow(a, answer.equalsChars("confirm"), false);
        return nullptr;
    }

private:
    CErrorRecord* note(const char* event, CEventArgs* args = nullptr,
                       std::initializer_list<const char*> keys = {}) noexcept
    {
        std::string line = str(getShortName()) + " " + event;
        for (const char* key : keys)
        {
            CAttrValue* v = args ? args->findChars(key) : nullptr;
            const CString* s = v ? v->readString() : nullptr;
            line += std::string(" ") + key + "=" + (s ? str(*s) : std::string("-"));
        }
        journal().push_back(line);
        auto it = actions().find(str(getShortName()) + " " + event);
        return it != actions().end() ? it->second(this) : nullptr;
    }

    bool m_text = false;
};

// A window stand-in for the closer and the opener.
class CNotingWindow : public CObject
{
public:
    static constexpr const char* kHeaderPath = "tests/ui/CNotingWindow";
    static CObject* create() noexcept { return new CNotingWindow(); }
    static void initClassInfo(CClassInfo* info) noexcept
    {
        CObject::initClassInfo(info);
        info->addEvent("perform-close-window",
                       &eventThunk<CNotingWindow, &CNotingWindow::onPerformCloseWindow>);
        info->addEventWithArgs("popup-changed",
                               &eventArgsThunk<CNotingWindow, &CNotingWindow::onPopupChanged>);
        info->addEvent("content-ready", &eventThunk<CNotingWindow, &CNotingWindow::onContentReady>);
    }
    [[nodiscard]] virtual CErrorRecord* onContentReady() noexcept { return nullptr; }
    [[nodiscard]] virtual CErrorRecord* onPerformCloseWindow() noexcept
    {
        journal().push_back(str(getShortName()) + " perform-close-window");
        return nullptr;
    }
    [[nodiscard]] virtual CErrorRecord* onPopupChanged(CEventArgs* a) noexcept
    {
        journal().push_back(str(getShortName()) +
                            " popup-changed opener=" + str(*a->findChars("opener")->readString()) +
                            " popup=" + str(*a->findChars("popup")->readString()));
        return nullptr;
    }
};

// A timer whose ticks the test fires.
class CTickTimer : public CObject
{
public:
    static CObject* create() noexcept { return new CTickTimer(); }
    CErrorRecord* tick() noexcept { return fireEventNoArgs(CString("tick")); }
};

inline const CCreatorEntry kInputTestCreators[] = {
    {"test:event-view", &CEventView::create, &CView::initClassInfo},
    {"test:noting-window", &CNotingWindow::create, &CNotingWindow::initClassInfo},
    {"test:tick-timer", &CTickTimer::create, &CObject::initClassInfo},
    {nullptr, nullptr, nullptr},
};

class InputFixture : public WindowsFixture
{
protected:
    void SetUp() override
    {
        WindowsFixture::SetUp();
        static std::once_flag once;
        std::call_once(once, [] { freeError(creators::registerTable(kInputTestCreators)); });
        CEventView::actions().clear();
    }
    void TearDown() override
    {
        CEventView::actions().clear();
        WindowsFixture::TearDown();
    }
};

} // namespace zek::test
