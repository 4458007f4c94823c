// The window services of views on real views over the windows room's real renderer and shared data: the
// pointer in window pixels and its moves at pixel scales 1 and 2, the window lookups, popups (names,
// descriptions, toggles of shared and local popups, the closed popup's name, the spectrum editor's parent,
// results and their loops), the error box, and a drag of a real view that hides the pointer and puts it
// back at the press point.
#include "CDragInfo.h"
#include "CView.h"
#include "CViewWindow.h"
#include "DragScripts.h"
#include "ScriptTestSupport.h"
#include "UIStylesCreators.h"

#include <algorithm>

namespace zek::test
{
namespace
{

using Lines = std::vector<std::string>;
using dragscripts::kViewPointerScript;

std::string moveLine(double x, double y)
{
    char buf[96];
    std::snprintf(buf, sizeof buf, "move-mouse-cursor %g %g", x, y);
    return buf;
}

std::string rectText(const CLayoutRect& r)
{
    char buf[128];
    std::snprintf(buf, sizeof buf, "(%g %g %g %g)", r.x, r.y, r.w, r.h);
    return buf;
}

// A scroller bar that records the wheel steps it gets; "fail" makes it fail.
class CWheelBar : public CView
{
public:
    static CObject* create() noexcept { return new CWheelBar(); }
    CErrorRecord* onMouseWheel(CEventArgs* args) noexcept override
    {
        CAttrValue* steps = args ? args->findChars("steps") : nullptr;
        const CString* text = steps ? steps->readString() : nullptr;
        journal().push_back("wheel " + (text ? test::text(*text) : std::string()));
        if (getAttrBool("fail"))
            return makeError(nullptr, ZEK_HERE, getFullName(), "@zekstr_Test_fail Wheel failed.");
        return nullptr;
    }
};

inline const CCreatorEntry kWindowServicesCreators[] = {
    {"test:wheel-bar", &CWheelBar::create, &CView::initClassInfo},
    {nullptr, nullptr, nullptr},
};

class WindowServicesTest : public ScriptFixture
{
protected:
    void SetUp() override
    {
        static std::once_flag once;
        std::call_once(once,
                       []
                       {
                           freeError(registerUIStylesCreators());
                           freeError(creators::registerTable(kWindowServicesCreators));
                       });
        ScriptFixture::SetUp();
        // The window "ui.views" whose content is at (200, 100) on the screen.
        window = openWindow("views", 400, 300);
        ASSERT_NE(window, nullptr);
        root = window->rootView();
        // A window of its own: its surface is where the window's position puts it.
        window->setSurface(&surfaceOf(window), false);
        surfaceOf(window).rect = {200, 100, 400, 300};
        EXPECT_EQ(firstLine(window->updateActualPos(false)), "");
        window->setMouseInside(true);
        const std::string spacerH = std::to_string(int(kViewPointerScript.spacerH));
        const std::string viewW = std::to_string(int(kViewPointerScript.viewW));
        const std::string viewH = std::to_string(int(kViewPointerScript.viewH));
        makeView(root, "spacer", {{"placement", "top"}, {"width", "100%"}, {"height", spacerH.c_str()}});
        v = makeView(root, "v", {{"placement", "top"}, {"width", viewW.c_str()}, {"height", viewH.c_str()}});
        layout(1.0);
        window->calls.clear();
        windowData->calls.clear();
        journal().clear();
    }
    void addPalette() override { add(ui, "palette", "ui:dynamic-palette"); }

    CView* makeView(CObject* parent, const char* name, ScriptAttrs attrs = {},
                    const std::function<void(CObject*)>& children = {})
    {
        return static_cast<CView*>(build(parent, "ui:view", name, attrs, children));
    }
    // The window's pixel scale (the visual scale stays 1) and the layout at it.
    void layout(double pixelScale)
    {
        root->area()->setScales(pixelScale, pixelScale);
        EXPECT_EQ(firstLine(root->updateViewArea()), "");
    }
    // A popup window: a root view of that name in the parent view with its renderer.
    CNotingRenderer* popupWindow(const char* name, CObject* parent)
    {
        CNotingRenderer* popup = openWindowIn(parent, name, 100, 50);
        if (popup)
            popup->calls.clear();
        return popup;
    }
    static std::string pathOf(CObject* o) { return text(o->getFullName()); }
    std::string popupCalls()
    {
        std::string out;
        for (const std::string& c : windowData->calls)
            if (c.rfind("open-popup", 0) == 0)
                out += (out.empty() ? "" : "|") + c;
        windowData->calls.clear();
        return out;
    }
    double describedDouble(const char* name)
    {
        double d = -999.0;
        CAttrValue* value = windowData->lastDescription.findChars(name);
        if (!value || !value->readDouble(d))
            return -999.0;
        return d;
    }
    std::string describedText(const char* name)
    {
        CAttrValue* value = windowData->lastDescription.findChars(name);
        const CString* s = value ? value->readString() : nullptr;
        return s ? text(*s) : "<absent>";
    }
    int loopLines()
    {
        const Lines lines = logLines();
        return int(std::count_if(lines.begin(), lines.end(),
                                 [](const std::string& l)
                                 { return l.find("Infinite loop caused by popup-result-target") == 0; }));
    }

    static constexpr double originX = 200.0;
    static constexpr double originY = 100.0;
    CView* root = nullptr;
    CView* v = nullptr;
};

TEST_F(WindowServicesTest, MousePositionInWindowPixelsAtPixelScales1And2)
{
    const auto& script = kViewPointerScript;
    for (double scale : script.pixelScales)
    {
        layout(scale);
        const CLayoutRect total = v->area()->totalRect();
        EXPECT_EQ(rectText({0.0, total.y, total.w, total.h}),
                  rectText({0.0, script.spacerH * scale, script.viewW * scale, script.viewH * scale}));
        CHIDInfo& hid = windowData->hid();
        // The pointer on the view's right edge, one pixel below its top.
        hid.x = originX + (total.x + total.w) / scale;
        hid.y = originY + (total.y + 1.0) / scale;
        double x = 0.0;
        double y = 0.0;
        EXPECT_TRUE(v->getMousePosition(x, y, false, true)) << scale;
        EXPECT_DOUBLE_EQ(x, total.w);
        EXPECT_DOUBLE_EQ(y, 1.0);
        hid.x += 0.02 / scale;
        EXPECT_FALSE(v->getMousePosition(x, y, true, true)) << scale;
        EXPECT_NEAR(x, total.w + 0.02, 1e-9);
        // Not relative: window pixels, and whether the pointer is over the window.
        window->setMouseInside(false);
        EXPECT_FALSE(v->getMousePosition(x, y, false, false));
        EXPECT_NEAR(x, total.x + total.w + 0.02, 1e-9);
        EXPECT_DOUBLE_EQ(y, total.y + 1.0);
        window->setMouseInside(true);
        EXPECT_TRUE(v->getMousePosition(x, y, false, false));
        EXPECT_TRUE(v->isMouseOverWindow());
    }
    // No open window: (-1, -1), false; the position services give zeros and 1.0.
    surfaceOf(window).alive = false;
    window->deltaScale = 3.0;
    double x = 0.0;
    double y = 0.0;
    EXPECT_FALSE(v->getMousePosition(x, y, false, false));
    EXPECT_EQ(x, -1.0);
    EXPECT_EQ(y, -1.0);
    v->getWindowActualPos(x, y);
    EXPECT_EQ(x, 0.0);
    EXPECT_EQ(v->getMouseDeltaScale(), 1.0);
    surfaceOf(window).alive = true;
    EXPECT_EQ(v->getMouseDeltaScale(), 3.0);
    v->getWindowActualPos(x, y);
    EXPECT_EQ(x, 200.0);
    EXPECT_EQ(y, 100.0);
}

TEST_F(WindowServicesTest, MovingThePointerRefreshesTheOriginThenMovesAtActualPlusPixelsOverScale)
{
    const auto& script = kViewPointerScript;
    for (double scale : script.pixelScales)
    {
        layout(scale);
        window->calls.clear();
        surfaceOf(window).rect.x = int32_t(script.movedX); // the window moved since its attributes were set
        v->moveMouseCursor(script.moveX, script.moveY);
        v->moveMouseCursorLocal(script.localX, script.localY); // from the total rectangle's origin
        const CLayoutRect total = v->area()->totalRect();
        EXPECT_EQ(window->calls,
                  (Lines{"update-window-origin",
                         moveLine(script.movedX + script.moveX / scale, originY + script.moveY / scale),
                         "update-window-origin",
                         moveLine(script.movedX + (total.x + script.localX) / scale,
                                  originY + (total.y + script.localY) / scale)}))
            << scale;
        EXPECT_EQ(window->getAttrDouble("actual-x"), script.movedX);
        // The window's move sets the record.
        EXPECT_DOUBLE_EQ(windowData->hid().lastX, script.movedX + (total.x + script.localX) / scale);
    }
    window->calls.clear();
    v->moveMouseCursorRaw(7.0, 8.0);
    EXPECT_EQ(window->calls, Lines{"move-mouse-cursor 7 8"});
    v->showCursor(false);
    v->showCursor(true);
    EXPECT_EQ(windowData->calls, (Lines{"hide-cursor", "show-cursor"}));

    // A view whose root names no window: nothing happens and nothing fails.
    CView* lone = makeView(ui, "lone", {{"is-root-view", "true"}});
    window->calls.clear();
    lone->moveMouseCursor(1.0, 1.0);
    lone->moveMouseCursorRaw(1.0, 1.0);
    double x = 0.0;
    double y = 0.0;
    EXPECT_FALSE(lone->getMousePosition(x, y, false, true));
    EXPECT_EQ(lone->getWindow(), nullptr);
    EXPECT_EQ(lone->getNativeWindow(), 0u);
    EXPECT_EQ(lone->getNativeWindowRef(), nullptr);
    EXPECT_EQ(lone->getTopWindowRootView(), nullptr);
    EXPECT_EQ(run(lone, "popup-toggle", {{"popup-tag", "ui:menu"}}), "");
    EXPECT_TRUE(window->calls.empty());
    EXPECT_EQ(popupCalls(), "");
}

TEST_F(WindowServicesTest, TheWindowIsFoundByNameEachTimeAndPopupsReachTheirTopWindow)
{
    EXPECT_EQ(v->getWindow(), static_cast<CViewWindow*>(window));
    surfaceOf(window).id = 0x2a00001;
    window->setSurface(&surfaceOf(window), true);
    EXPECT_EQ(v->getNativeWindow(), 0x2a00001u);
    EXPECT_EQ(v->getNativeWindowRef(), window->nativeWindowRef());
    EXPECT_EQ(v->getHIDInfo(), &windowData->hid());
    // A popup window whose root view lies in a view of the window: its views reach the top window's root
    // view.
    CWindowRenderer* popup = popupWindow("popup-views", v);
    CView* popupRoot = popup->rootView();
    EXPECT_EQ(popupRoot->getWindow(), static_cast<CViewWindow*>(popup));
    EXPECT_EQ(popupRoot->getTopWindowRootView(), root);
    // A name that resolves to an object that is no window is no window.
    CView* odd = makeView(ui, "odd", {{"is-root-view", "true"}});
    EXPECT_EQ(set(odd, "window", "ui.sink"), "");
    EXPECT_EQ(odd->getWindow(), nullptr);
    EXPECT_FALSE(odd->isMouseOverWindow());
    // listenWindowEvent: the window's "render" reaches the handler.
    v->listenWindowEvent(CString("gradient-timer"));
    EXPECT_TRUE(v->isListening(window->getFullName(), CString("render")));
}

TEST_F(WindowServicesTest, TheWheelGoesToTheScrollerBarOfAScrollableView)
{
    CView* scrolled =
        makeView(root, "scrolled", {{"placement", "top"}, {"height", "50"}, {"is-scrollable", "true"}},
                 [&](CObject* o)
                 {
                     CView* scroller = makeView(o, "scroller-v", {{"placement", "right"}});
                     build(scroller, "test:wheel-bar", "bar", {{"placement", "top"}});
                 });
    ASSERT_TRUE(scrolled->isScrollable());
    CView* bar = scrolled->getScrollerBarV();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(text(bar->getFullName()), "ui.views.scrolled.scroller-v.bar");
    CEventArgs wheel;
    wheel.findOrInsertChars("steps")->setInt(-2);
    EXPECT_EQ(firstLine(scrolled->passMouseWheelToScroller(&wheel)), "");
    EXPECT_EQ(takeJournal(), Lines{"wheel -2"});
    EXPECT_EQ(set(bar, "fail", "true"), "");
    CErrorRecord* err = scrolled->passMouseWheelToScroller(&wheel);
    EXPECT_NE(errText(err).find("Sources/UI/Views/CViewWindowServices.cpp( "), std::string::npos)
        << errText(err); // wrapped with the view's place
    EXPECT_EQ(firstLine(err), "Wheel failed.");
    // Not scrollable: no bar, and the wheel goes nowhere without an error.
    EXPECT_EQ(v->getScrollerBarV(), nullptr);
    EXPECT_EQ(firstLine(v->passMouseWheelToScroller(&wheel)), "");
}

TEST_F(WindowServicesTest, TogglesNamePopupsAndDescribeWhereAndHowWideToOpenThem)
{
    EXPECT_EQ(run(window, "update-window-origin"), "");
    EXPECT_EQ(run(v, "popup-toggle", {{"popup-tag", "ui:menu"}, {"do-showerror", "1"}}), "");
    EXPECT_EQ(run(v, "popup-toggle", {{"popup-tag", "ui:list"}}), "");
    EXPECT_EQ(run(v, "popup-toggle", {{"popup-tag", "ui:other"}}), "");
    EXPECT_EQ(popupCalls(), "open-popup ui.views.v ui:menu popup-1 show-errors|"
                            "open-popup ui.views.v ui:list popup-2|open-popup ui.views.v ui:other popup-3");
    EXPECT_EQ(windowData->getPopupCounter(), 3u);
    // An empty tag opens nothing.
    EXPECT_EQ(run(v, "popup-toggle", {}), "");
    EXPECT_EQ(popupCalls(), "");

    // Below the view plus the shifts (scaled), in screen points; "compact" width; the toggle's own
    // arguments are not handed on, the others are.
    layout(2.0);
    EXPECT_EQ(
        run(v, "popup-toggle",
            {{"popup-tag", "ui:menu"}, {"shift-x", "5"}, {"shift-y", "3"}, {"tag", "t"}, {"custom", "abc"}}),
        "");
    const CLayoutRect total = v->area()->totalRect();
    EXPECT_EQ(describedDouble("window-x"), 200.0 + (total.x + 5 * 2) / 2);
    EXPECT_EQ(describedDouble("window-y"), 100.0 + (40.0 + 80.0 + 3 * 2) / 2);
    EXPECT_EQ(describedText("popup-width"), "compact");
    EXPECT_EQ(describedText("opener"), "ui.views.v");
    EXPECT_EQ(describedText("window-tag"), "ui:menu");
    EXPECT_EQ(describedText("custom"), "abc");
    for (const char* gone : {"shift-x", "shift-y", "tag", "is-manual-coords", "do-showerror"})
        EXPECT_EQ(describedText(gone), "<absent>") << gone;

    // Manual coordinates are the position itself.
    EXPECT_EQ(
        run(v, "popup-toggle",
            {{"popup-tag", "ui:menu2"}, {"is-manual-coords", "true"}, {"shift-x", "30"}, {"shift-y", "40"}}),
        "");
    EXPECT_EQ(describedDouble("window-x"), 200.0 + 30.0);
    EXPECT_EQ(describedDouble("window-y"), 100.0 + 40.0);
    EXPECT_EQ(windowData->lastDescription.findChars("is-manual-coords")->kind(), CAttrValue::kInt);

    // The view's width plus "width-modif", unscaled: 300-pixel view at scale 2 and 10 -> 160.
    CView* wide = makeView(root, "wide", {{"placement", "top"}, {"width", "150"}, {"height", "10"}});
    EXPECT_EQ(firstLine(root->updateViewArea()), "");
    ASSERT_EQ(wide->area()->totalRect().w, 300.0);
    EXPECT_EQ(
        run(wide, "popup-toggle", {{"popup-tag", "ui:combo"}, {"is-same-width", "1"}, {"width-modif", "10"}}),
        "");
    EXPECT_EQ(describedDouble("popup-width"), 160.0);
}

TEST_F(WindowServicesTest, ASharedPopupOpensThenClosesAndAlwaysCreateReopensNamingTheClosedOne)
{
    EXPECT_EQ(run(v, "popup-toggle", {{"popup-tag", "ui:menu"}}), "");
    EXPECT_EQ(popupCalls(), "open-popup ui.views.v ui:menu popup-1");
    // The opener made it; it tells the view, which files it in the top-level root view's map.
    CNotingRenderer* menu = popupWindow("menu", v);
    const std::string menuPath = pathOf(menu);
    EXPECT_EQ(run(v, "popup-created", {{"window-tag", "ui:menu"}, {"window", menuPath.c_str()}}), "");
    ASSERT_NE(root->popupWindowOf(CString("ui:menu")), nullptr);
    EXPECT_EQ(text(*root->popupWindowOf(CString("ui:menu"))), menuPath);
    EXPECT_EQ(run(v, "popup-toggle", {{"popup-tag", "ui:menu"}}), "");
    EXPECT_EQ(menu->calls, Lines{"close-window"});
    EXPECT_EQ(popupCalls(), "");
    EXPECT_EQ(run(v, "popup-toggle", {{"popup-tag", "ui:menu"}, {"is-popup-toggle-always-create", "1"}}), "");
    EXPECT_EQ(menu->calls, (Lines{"close-window", "close-window"}));
    EXPECT_EQ(popupCalls(), "open-popup ui.views.v ui:menu popup-2 closed=" + menuPath);
    // Once the window went away the tag opens again.
    menu->rootView()->release();
    EXPECT_EQ(run(v, "popup-toggle", {{"popup-tag", "ui:menu"}}), "");
    EXPECT_EQ(popupCalls(), "open-popup ui.views.v ui:menu popup-3");

    // The spectrum editor's parent is the top-level window's root view, also from a popup's view.
    CView* popupRoot = popupWindow("popup-views", v)->rootView();
    EXPECT_EQ(run(popupRoot, "popup-toggle", {{"popup-tag", "ui:spectrum-editor"}}), "");
    EXPECT_EQ(popupCalls(), "open-popup ui.views ui:spectrum-editor popup-4"); // one counter per window tree
    // Its created popup lands in the top-level root view's map.
    EXPECT_EQ(run(popupRoot, "popup-created", {{"window-tag", "ui:spectrum-editor"}, {"window", "ui.spec"}}),
              "");
    EXPECT_NE(root->popupWindowOf(CString("ui:spectrum-editor")), nullptr);
    EXPECT_EQ(popupRoot->popupWindowOf(CString("ui:spectrum-editor")), nullptr);
}

TEST_F(WindowServicesTest, ALocalPopupClosesOrIsForgottenWhenItWentAway)
{
    const ScriptAttrs toggle = {{"popup-tag", "ui:editor"}};
    auto created = [&](const char* name)
    {
        CNotingRenderer* popup = popupWindow(name, v);
        EXPECT_EQ(run(v, "popup-created", {{"is-local-popup", "1"}, {"window", pathOf(popup).c_str()}}), "");
        return popup;
    };
    EXPECT_EQ(run(v, "popup-toggle", toggle), "");
    EXPECT_EQ(popupCalls(), "open-popup ui.views.v ui:editor popup-1");
    CNotingRenderer* local1 = created("local-1");
    EXPECT_TRUE(v->isPopupOpen());
    ASSERT_NE(v->localPopupWindow(), nullptr);
    EXPECT_EQ(text(*v->localPopupWindow()), pathOf(local1));

    // Open: the toggle closes it and forgets it.
    EXPECT_EQ(run(v, "popup-toggle", toggle), "");
    EXPECT_EQ(local1->calls, Lines{"close-window"});
    EXPECT_FALSE(v->isPopupOpen());
    EXPECT_EQ(v->localPopupWindow(), nullptr);
    EXPECT_EQ(popupCalls(), "");

    // Gone meanwhile (closed by the user): forgotten, and a new one opens.
    created("local-2")->rootView()->release();
    EXPECT_EQ(run(v, "popup-toggle", toggle), "");
    EXPECT_EQ(v->localPopupWindow(), nullptr);
    EXPECT_EQ(popupCalls(), "open-popup ui.views.v ui:editor popup-2");
    // ... unless the toggle only closes.
    created("local-3")->rootView()->release();
    EXPECT_EQ(run(v, "popup-toggle", {{"popup-tag", "ui:editor"}, {"is-popup-toggle-always-close", "1"}}),
              "");
    EXPECT_FALSE(v->isPopupOpen());
    EXPECT_EQ(popupCalls(), "");

    // Always-create closes the open one and opens a new one naming it.
    const std::string local4 = pathOf(created("local-4"));
    EXPECT_EQ(run(v, "popup-toggle", {{"popup-tag", "ui:editor"}, {"is-popup-toggle-always-create", "1"}}),
              "");
    EXPECT_EQ(popupCalls(), "open-popup ui.views.v ui:editor popup-3 closed=" + local4);
    // An empty window name leaves the view without a local popup.
    EXPECT_EQ(run(v, "popup-created", {{"is-local-popup", "1"}, {"window", ""}}), "");
    EXPECT_EQ(v->localPopupWindow(), nullptr);
}

TEST_F(WindowServicesTest, AResultRunsTheCommandsForwardsItAndClosesThePopup)
{
    CView* r = makeView(root, "r", {{"placement", "top"}},
                        [&](CObject* o)
                        {
                            command(o, "c",
                                    {{"on-event", "popup-result"},
                                     {"run-event", "take"},
                                     {"run-event-target", "ui.sink"},
                                     {"run-event-forward-params", "value"}});
                        });
    journal().clear();
    EXPECT_EQ(run(r, "popup-result", {{"value", "7"}}), "");
    EXPECT_EQ(takeJournal().size(), 1u); // its own commands once; sent to itself, the result stops
    EXPECT_EQ(loopLines(), 1);
    EXPECT_EQ(logLines().back(), "Infinite loop caused by popup-result-target // ui.views.r");
    EXPECT_EQ(window->calls, Lines{"popup-close"});

    // A target elsewhere gets the result with "source".
    CView* t = makeView(root, "t", {{"placement", "top"}},
                        [&](CObject* o)
                        {
                            command(o, "c",
                                    {{"on-event", "popup-result"},
                                     {"run-event", "take"},
                                     {"run-event-target", "ui.sink"},
                                     {"run-event-forward-params", "source"}});
                        });
    EXPECT_EQ(set(r, "popup-result-target", "ui.views.t"), "");
    journal().clear();
    window->calls.clear();
    EXPECT_EQ(run(r, "popup-result", {{"value", "8"}}), "");
    const Lines got = takeJournal();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_NE(got[1].find("source=string:ui.views.r"), std::string::npos) << got[1];
    EXPECT_EQ(window->calls, (Lines{"popup-close", "popup-close"}));
    (void)t;

    // A command that releases the view (with its holder) ends the handling there.
    CView* holder = makeView(root, "holder", {{"placement", "top"}});
    makeView(holder, "gone", {{"placement", "top"}},
             [&](CObject* o) {
                 command(
                     o, "c",
                     {{"on-event", "popup-result"}, {"run-event", "hook"}, {"run-event-target", "ui.sink"}});
             });
    sink->hook = [&](CEventArgs*) -> CErrorRecord*
    {
        holder->release();
        return nullptr;
    };
    window->calls.clear();
    EXPECT_EQ(run(root->findObject(CString("ui.views.holder.gone")), "popup-result"), "");
    EXPECT_EQ(root->findObject(CString("ui.views.holder")), nullptr);
    EXPECT_TRUE(window->calls.empty());
}

TEST_F(WindowServicesTest, ViewsNamingEachOtherAsResultTargetsStopAfterSixteenForwards)
{
    auto commanded = [&](const char* name, const char* target)
    {
        CView* view = makeView(root, name, {{"placement", "top"}, {"popup-result-target", target}},
                               [&](CObject* o) {
                                   command(o, "c",
                                           {{"on-event", "popup-result"},
                                            {"run-event", "take"},
                                            {"run-event-target", "ui.sink"}});
                               });
        return view;
    };
    CView* a = commanded("a", "ui.views.b");
    commanded("b", "ui.views.a");
    journal().clear();
    window->calls.clear();
    EXPECT_EQ(run(a, "popup-result", {{"value", "1"}}), "");
    EXPECT_EQ(takeJournal().size(), size_t(CView::kPopupResultHopLimit)); // hops 0 .. 15 ran the commands
    EXPECT_EQ(loopLines(), 1);
    EXPECT_EQ(logLines().back(), "Infinite loop caused by popup-result-target // ui.views.a");
    EXPECT_EQ(window->calls.size(), size_t(CView::kPopupResultHopLimit));
}

TEST_F(WindowServicesTest, TheErrorBoxTogglesItsTagWithTheTrimmedTitleAndMessage)
{
    EXPECT_EQ(set(v, "win-error-message-tag", "ui:error-box"), "");
    EXPECT_FALSE(v->showErrorMessage(nullptr, CString("Title"), true));
    EXPECT_EQ(popupCalls(), "");
    CErrorRecord* err =
        makeError(nullptr, "Test/Path", 3, CString(), "@zekstr_Test_box   Disk {ui.sink} full  ");
    EXPECT_TRUE(v->showErrorMessage(err, CString("  Saving failed "), false));
    EXPECT_EQ(popupCalls(), "open-popup ui.views.v ui:error-box popup-1");
    EXPECT_EQ(describedText("title"), "Saving failed");
    EXPECT_EQ(describedText("title-message"), "Disk {ui.sink} full"); // as it was: no references read
    EXPECT_EQ(describedText("is-copy-to-clipboard-hidden"), "1");
    EXPECT_EQ(describedText("owner-window"), "ui.views");
    EXPECT_EQ(describedText("is-popup-toggle-always-create"), "1");
    EXPECT_EQ(describedText("popup-tag"), "ui:error-box");
    // Copy allowed and no title: no "title".
    v->openErrorMessage(CString("Plain"), CString(), true);
    EXPECT_EQ(describedText("is-copy-to-clipboard-hidden"), "0");
    EXPECT_EQ(describedText("title"), "<absent>");
    EXPECT_EQ(popupCalls(), "open-popup ui.views.v ui:error-box popup-2");
}

TEST_F(WindowServicesTest, ADragOfAViewHidesThePointerAndLeavesItAtThePressPoint)
{
    layout(2.0);
    CHIDInfo& hid = windowData->hid();
    CEventArgs press;
    press.findOrInsertChars("x")->setDouble(260.0);
    press.findOrInsertChars("y")->setDouble(130.0);
    press.findOrInsertChars("is-button-l")->setInt(1);
    hid.updateFromEventArgs(&press, false);
    CDragInfo drag;
    ASSERT_EQ(firstLine(drag.beginDrag(v, nullptr, true, true, true)), "");
    EXPECT_DOUBLE_EQ(drag.startX(), 120.0); // (260 - 200) x 2
    EXPECT_DOUBLE_EQ(drag.startY(), 60.0);
    for (int i = 0; i < 3; ++i)
    {
        hid.y += 5.0;
        drag.update(false, true);
        EXPECT_DOUBLE_EQ(drag.target().deltaY, 10.0);
    }
    EXPECT_EQ(windowData->calls, Lines{"hide-cursor"});
    window->calls.clear();
    drag.endDrag();
    EXPECT_EQ(window->calls, (Lines{"update-window-origin", "move-mouse-cursor 260 130"}));
    EXPECT_EQ(hid.x, 260.0);
    EXPECT_EQ(hid.y, 130.0);
    EXPECT_EQ(windowData->calls, (Lines{"hide-cursor", "show-cursor"}));
    EXPECT_EQ(hid.listenerCount(), 0);
}

} // namespace
} // namespace zek::test
