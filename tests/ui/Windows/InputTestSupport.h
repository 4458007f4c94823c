// Views that note the input, focus, popup and close events they get in the shared journal ("<name> <event>"
// with the arguments that matter), optionally run a test's action on an event or fail it, and answer a
// window closer as their "close-answer" says ("confirm", "deny", "error", anything else: later). A view with
// "test-text-view" counts as a text view. A window stand-in notes "perform-close-window" and
// "popup-changed"; a timer stand-in fires "tick" when the test says.
#pragma once

#include "CSectorMap.h"
#include "CUIRecordingPlatform.h"
#include "WindowsTestSupport.h"

#include <cstdio>
#include <map>
#include <memory>

namespace zek::test
{

class CEventView : public CView
{
public:
    static CObject* create() noexcept { return new CEventView(); }
    // The view's entries and "auto-click" (a text view's event).
    static void initClassInfo(CClassInfo* info) noexcept
    {
        CView::initClassInfo(info);
        // The handlers marked override below add no entry here; onAutoClick is a new virtual, so
        // its event is tied to it through the thunk.
        info->addEventWithArgs("auto-click", &eventArgsThunk<CEventView, &CEventView::onAutoClick>);
    }
    [[nodiscard]] virtual CErrorRecord* onAutoClick(CEventArgs* a) noexcept
    {
        return note("auto-click", a, {"x", "y"});
    }
    CErrorRecord* onDropFiles(CEventArgs* a) noexcept override { return note("drop-files", a, {"files"}); }

    // What a test runs when the named event arrives (after it is noted); its error is the handler's.
    static std::map<std::string, std::function<CErrorRecord*(CEventView*)>>& actions()
    {
        // One map serves all views and outlives a single test, so the fixture has to empty it.
        // Views with the same short name share their entries.
        static std::map<std::string, std::function<CErrorRecord*(CEventView*)>> a;
        return a;
    }

    CErrorRecord* init() noexcept override
    {
        if (CErrorRecord* err = CView::init())
            return err;
        // Read once, after the base class has set itself up: changing the attribute later does not
        // change what isTextView() answers.
        m_text = getAttrBool("test-text-view");
        return nullptr;
    }
    bool isTextView() const noexcept override { return m_text; }

    CErrorRecord* onBlur() noexcept override { return note("blur"); }
    // Noted only, unless "test-closes" asks for the view's own close (its window's "close-window").
    CErrorRecord* onCloseWindow() noexcept override
    {
        // An action's error ends the event here, before CView's own close can run.
        if (CErrorRecord* err = note("close-window"))
            return err;
        return getAttrBool("test-closes") ? CView::onCloseWindow() : nullptr;
    }
    CErrorRecord* onPopupClosed() noexcept override { return note("popup-closed"); }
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
    // Noted, then recorded as every view records its popup (a second toggle closes it).
    CErrorRecord* onPopupCreated(CEventArgs* a) noexcept override
    {
        // If the action fails, CView does not get the event and the popup is not recorded.
        if (CErrorRecord* err = note("popup-created", a, {"is-local-popup", "window", "window-tag"}))
            return err;
        return CView::onPopupCreated(a);
    }
    CErrorRecord* onPreCloseWindow(CEventArgs* a) noexcept override
    {
        // The action's error wins over "close-answer", which is read anew at each event, so a test
        // can change the answer between two close attempts.
        if (CErrorRecord* err = note("pre-close-window", a, {"queue-id"}))
            return err;
        const CString& answer = getAttrString("close-answer");
        if (answer.equalsChars("error"))
            return makeError(nullptr, ZEK_HERE, getFullName(), "@zekstr_Test_preClose_Fail Refused.");
        if (answer.equalsChars("confirm") || answer.equalsChars("deny"))
            return answerCloseWindow(a, answer.equalsChars("confirm"), false);
        // Success without an answer: the closer is left waiting until the test answers it.
        return nullptr;
    }

private:
    // Builds "<name> <event>" and adds " key=value" for each listed key in the order given, for
    // example "f1 focus is-tab=1". The result is the action's error, or null when no action is
    // stored for the event.
    CErrorRecord* note(const char* event, CEventArgs* args = nullptr,
                       std::initializer_list<const char*> keys = {}) noexcept
    {
        std::string line = text(getShortName()) + " " + event;
        for (const char* key : keys)
        {
            // With no arguments, or without this key, v is null and the line gets "key=-", so a
            // missing argument shows up in the comparison.
            CAttrValue* v = args ? args->findChars(key) : nullptr;
            double d = 0.0;
            if (v && v->kind() == CAttrValue::kDouble && v->readDouble(d))
            {
                char text[32];
                // %g drops trailing zeros, so 1.0 is noted as "1" and 12.5 as "12.5"; expected
                // lines must use that form.
                std::snprintf(text, sizeof text, "%g", d);
                line += std::string(" ") + key + "=" + text;
                continue;
            }
            const CString* s = v ? v->readString() : nullptr;
            line += std::string(" ") + key + "=" + (s ? test::text(*s) : std::string("-"));
        }
        // Noted before the action runs, so events that the action itself sets off come later in
        // the journal.
        journal().push_back(line);
        // The lookup key leaves out the arguments: an action under "f1 focus" runs whether is-tab
        // is 0 or 1.
        auto it = actions().find(test::text(getShortName()) + " " + event);
        // The function is called in place in the map, so an action must not remove or replace its
        // own entry while it runs.
        return it != actions().end() ? it->second(this) : nullptr;
    }

    bool m_text = false;
};

// A window stand-in for the closer and the opener.
class CNotingWindow : public CObject
{
public:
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
    // Accepted without a journal line, so tests need not expect it.
    [[nodiscard]] virtual CErrorRecord* onContentReady() noexcept { return nullptr; }
    [[nodiscard]] virtual CErrorRecord* onPerformCloseWindow() noexcept
    {
        journal().push_back(text(getShortName()) + " perform-close-window");
        return nullptr;
    }
    [[nodiscard]] virtual CErrorRecord* onPopupChanged(CEventArgs* a) noexcept
    {
        journal().push_back(text(getShortName()) +
                            " popup-changed opener=" + text(*a->findChars("opener")->readString()) +
                            " popup=" + text(*a->findChars("popup")->readString()));
        return nullptr;
    }
};

// A timer whose ticks the test fires.
class CTickTimer : public CObject
{
public:
    static CObject* create() noexcept { return new CTickTimer(); }
    // The class has no clock of its own: time moves only when a test calls this, and the event's
    // error goes back to the test.
    CErrorRecord* tick() noexcept { return fireEventNoArgs(CString("tick")); }
};

// The names are what the build calls pass as the class to create. The row of nulls ends the table.
inline const CCreatorEntry kInputTestCreators[] = {
    {"test:event-view", &CEventView::create, &CEventView::initClassInfo},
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
        // SetUp() runs for every test, but the table is registered only once per process.
        static std::once_flag once;
        std::call_once(once, [] { freeError(creators::registerTable(kInputTestCreators)); });
        CEventView::actions().clear();
    }
    void TearDown() override
    {
        // Emptied before the windows are torn down: actions often capture locals of the test body,
        // which are gone by now, and events sent during teardown must not reach them.
        CEventView::actions().clear();
        WindowsFixture::TearDown();
    }

    // A window whose root view ("test:event-view", w x h pixels at scale 1) is the child name of parent,
    // with its renderer and timers; children() places its views. Its surface sits at (x, y) on the screen.
    CWindowRenderer* inputWindow(CObject* parent, const char* name, double x, double y, double w, double h,
                                 Attrs rootAttrs = {}, const std::function<void(CView*)>& children = {},
                                 Attrs rendererAttrs = {})
    {
        std::vector<std::pair<const char*, const char*>> attrs = {{"is-root-view", "true"},
                                                                  {"window-alignment", "center"}};
        // attrs holds bare char pointers, so these strings must live until buildWith() has
        // returned. Sizes are cut to whole pixels: 400.0 becomes "400".
        const std::string ws = std::to_string(int(w)), hs = std::to_string(int(h));
        attrs.reserve(attrs.size() + 2 + rootAttrs.size());
        attrs.push_back({"width", ws.c_str()});
        attrs.push_back({"height", hs.c_str()});
        attrs.insert(attrs.end(), rootAttrs.begin(), rootAttrs.end());
        CWindowRenderer* renderer = nullptr;
        CObject* root = buildWith(
            parent, "test:event-view", name, attrs, nullptr,
            [&](CObject* r)
            {
                // Built before the root's children and kept in the outer variable, because
                // buildWith() itself returns the root view.
                renderer = static_cast<CWindowRenderer*>(build(
                    r, "ui:window-renderer", "window-renderer", rendererAttrs, nullptr,
                    [&](CObject* wr)
                    {
                        build(wr, "ui:update-timer", "render-timer", {{"fps", "40"}});
                        build(wr, "ui:interval-timer", "update-actual-pos-timer", {{"interval", "0.3"}});
                        build(wr, "ui:update-timer", "deactivate-timer", {{"fps", "40"}});
                        build(wr, "ui:update-timer", "auto-click-timer", {{"fps", "40"}});
                    }));
                if (children)
                    children(static_cast<CView*>(r));
            });
        auto* view = static_cast<CView*>(root);
        // The flag is read on each call, so a test must clear it before building the window.
        // Layout, sector map and position are then skipped as well.
        if (!attachSurfaces)
            return renderer;
        EXPECT_EQ(firstLine(view->updateViewArea()), "");
        renderer->sectorMap()->init(view, w, h, 1.0);
        auto surface = std::make_unique<CUIRecordingSurface>();
        // The position must be set before updateActualPos() below. With a window at (100, 50) and
        // a view at (10, 10) inside it, the view starts at screen point (110, 60).
        surface->rect = {int32_t(x), int32_t(y), int32_t(w), int32_t(h)};
        renderer->setSurface(surface.get(), false);
        EXPECT_EQ(firstLine(renderer->updateActualPos(true)), "");
        // Only the owning pointer moves; the surface keeps its address, so the pointer given to
        // the renderer stays valid even when the vector grows.
        surfaces.push_back(std::move(surface));
        return renderer;
    }
    // A view of w x h at (x, y) inside its parent.
    CView* place(CObject* parent, const char* name, double x, double y, double w, double h, Attrs extra = {})
    {
        // Owns the text of the values. std::to_string writes six decimals, so x = 10 and y = 0
        // give "L10.000000 T0.000000".
        std::vector<std::pair<std::string, std::string>> attrs = {
            {"placement", "overlay"},
            {"alignment-h", "left"},
            {"alignment-v", "top"},
            {"outer-border", "L" + std::to_string(x) + " T" + std::to_string(y)},
            {"width", std::to_string(w)},
            {"height", std::to_string(h)}};
        for (const auto& [k, v] : extra)
            attrs.emplace_back(k, v);
        // The pointers are taken only after the last value is added: a growing vector moves its
        // strings, and a short string keeps its characters inside itself, so earlier pointers
        // would dangle.
        std::vector<std::pair<const char*, const char*>> list;
        for (const auto& [k, v] : attrs)
            list.push_back({k.c_str(), v.c_str()});
        return static_cast<CView*>(
            buildWith(parent, "test:event-view", name, list, nullptr, [](CObject*) {}));
    }
    // Paths start below ui, as in "ui.main.p.a" without a separate root. An object that is not a
    // view gives null.
    CView* view(const char* path) { return dynamic_cast<CView*>(ui->findObject(CString(path))); }
    // Null becomes "none", so a test can compare a miss as plain text.
    static std::string name(CObject* o) { return o ? text(o->getShortName()) : std::string("none"); }

    // Owns the surfaces the renderers point to. As a member it is destroyed with the fixture,
    // after TearDown() has run.
    std::vector<std::unique_ptr<CUIRecordingSurface>> surfaces;
    // Off: the windows keep the surfaces their content-ready opened through the platform.
    bool attachSurfaces = true;
};

} // namespace zek::test
