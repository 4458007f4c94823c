// The input cycle on the X11 fixture, an editor embedded in a host window: a drop-down opens as an
// override-redirect window at its place holding the pointer; a click on the host closes it (through the
// closer) and gives the pointer back; the host moving closes it on the popup timer's next tick; a click
// focuses a field in the popup and typing reaches it while the X focus stays on the embedded surface; a
// drag's wrap moves the system pointer; a hidden pointer shows a blank cursor; the drop-down opens in front;
// a real drag hides the cursor and leaves the pointer at its press point; a view's pointer moves and
// positions agree with the server's pointer at pixel scales 1 and 2; a click's popup toggle opens a real
// window through the window opener, and so does a view's error box; a real drag's wrap is no movement; a
// drop-down another client unmaps or destroys, or one open at an X error of our connection, closes and leaves
// no grab and no window; releasing the tree leaves no grab and no window.
#include "CDragInfo.h"
#include "CX11Platform.h"
#include "EventWait.h"
#include "InputTestSupport.h"
#include "TestXServer.h"
#include "TestXTools.h"
#include "X11HostFixture.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>

using namespace zek;
using namespace zek::test;

namespace
{

CTestXServer g_server;

// Builds an object through its phases under parent; children() adds its own before its children's phase.
CObject* makeChild(CObject* parent, const char* tag, const char* name,
                   std::initializer_list<std::pair<const char*, const char*>> attrs,
                   const std::function<void(CObject*)>& children = {})
{
    CObject* child = nullptr;
    freeError(buildChild(parent, tag, name, attrs, child, {.beforeChildren = children}));
    return child;
}

// The template of a popup window the opener makes: a 120 x 60 root view with a renderer and its timers.
class CPopupTemplate : public CTemplateRecord
{
public:
    const CString& contentTag() const noexcept override { return m_tag; }
    CErrorRecord* applyAttributes(CObject* target) noexcept override
    {
        for (const auto& [attr, value] : {std::pair<const char*, const char*>{"is-root-view", "true"},
                                          {"is-popup-window", "true"},
                                          {"window-alignment", "bottom"},
                                          {"width", "120"},
                                          {"height", "60"},
                                          {"close-answer", "confirm"},
                                          {"test-closes", "true"}})
            if (CErrorRecord* err = target->setAttrFromText(attr, value, false))
                return err;
        return nullptr;
    }
    CErrorRecord* createChildren(CObject* target) noexcept override
    {
        CObject* renderer = makeChild(
            target, "ui:window-renderer", "window-renderer", {{"timer-tag", "ui:update-timer"}},
            [](CObject* wr)
            {
                makeChild(wr, "ui:update-timer", "render-timer", {{"fps", "40"}});
                makeChild(wr, "ui:interval-timer", "update-actual-pos-timer", {{"interval", "0.3"}});
                makeChild(wr, "ui:update-timer", "deactivate-timer", {{"fps", "40"}});
                makeChild(wr, "ui:update-timer", "auto-click-timer", {{"fps", "40"}});
            });
        return renderer ? nullptr
                        : makeError(nullptr, ZEK_HERE, CString(), "@zekstr_Test_popup No renderer.");
    }

private:
    CString m_tag{"test:event-view"};
};

class X11Input : public X11HostFixture<InputFixture>
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(g_server.start()) << "Xvfb could not be started"; }
    static void TearDownTestSuite() { g_server.stop(); }

    void SetUp() override
    {
        InputFixture::SetUp();
        openHost(g_server, 500, 400);
        parentWindowsToHost();
        build(data, "ui:window-closer", "window-closer");
        main =
            inputWindow(ui, "main", 0, 0, 400, 300, {}, [&](CView* r) { place(r, "opener", 10, 10, 80, 20); },
                        {{"is-main-window", "true"}, {"timer-tag", "ui:update-timer"}, {"fps", "40"}});
        ASSERT_TRUE(main->isOpened());
        ASSERT_TRUE(main->isEmbedded());
        XSync(display, False);
        loop.runFor(50);
    }
    void TearDown() override
    {
        if (CObject* m = ui->findObject(CString(".main")))
            m->release();
        drainPosts();
        X11HostFixture::TearDown();
    }
    // The drop-down below the opener ("window-x", "window-y" at its bottom-left corner, as its toggle sets).
    CWindowRenderer* dropDown(const char* y = "130")
    {
        // Made under its opener, as the window opener makes popups.
        return inputWindow(view("ui.main.opener"), "dd", 0, 0, 120, 80,
                           {{"is-popup-window", "true"},
                            {"opener", "ui.main.opener"},
                            {"window-alignment", "bottom"},
                            {"window-x", "110"},
                            {"window-y", y},
                            {"close-answer", "confirm"},
                            {"test-closes", "true"}},
                           [&](CView* r) {
                               place(r, "item", 0, 0, 120, 40, {{"is-focusable", "true"}});
                           },
                           {{"timer-tag", "ui:update-timer"}, {"fps", "40"}});
    }
    bool otherClientGrabs()
    {
        const int r = XGrabPointer(display, host, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None,
                                   None, CurrentTime);
        if (r == GrabSuccess)
            XUngrabPointer(display, CurrentTime);
        XSync(display, False);
        return r == GrabSuccess;
    }
    // The pixels of the cursor the server shows that are not transparent; -1 when it cannot say.
    int cursorPixels()
    {
        XSync(display, False);
        XFixesCursorImage* image = XFixesGetCursorImage(display);
        if (!image)
            return -1;
        int visible = 0;
        for (int i = 0; i < int(image->width) * int(image->height); ++i)
            visible += (image->pixels[i] >> 24) != 0 ? 1 : 0;
        XFree(image);
        return visible;
    }
    // Where the server has the pointer, in root coordinates.
    std::pair<int, int> pointer()
    {
        XSync(display, False);
        Window rootWindow = None, child = None;
        int rx = -1, ry = -1, wx = 0, wy = 0;
        unsigned int mask = 0;
        XQueryPointer(display, DefaultRootWindow(display), &rootWindow, &child, &rx, &ry, &wx, &wy, &mask);
        return {rx, ry};
    }
    // A top-level window of the server (a popup's parent is the root window).
    bool topLevelExists(Window w)
    {
        XSync(display, False);
        Window rootWindow = None, parent = None;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, DefaultRootWindow(display), &rootWindow, &parent, &children, &count))
            return false;
        const bool found = std::find(children, children + count, w) != children + count;
        XFree(children);
        return found;
    }
    bool dropDownGone()
    {
        return runUntil([&] { return ui->findObject(CString(".main.opener.dd")) == nullptr; }, kEventWaitMs);
    }

    CWindowRenderer* main = nullptr;
};

TEST_F(X11Input, AClickOnTheHostClosesTheDropDownAndGivesThePointerBack)
{
    CWindowRenderer* dd = dropDown();
    ASSERT_TRUE(dd->isOpened());
    XWindowAttributes attrs{};
    ASSERT_TRUE(XGetWindowAttributes(display, Window(dd->surface()->windowId()), &attrs));
    EXPECT_TRUE(attrs.override_redirect);
    EXPECT_EQ(attrs.map_state, IsViewable);
    EXPECT_EQ(std::make_pair(attrs.x, attrs.y), std::make_pair(110, 130));
    EXPECT_FALSE(otherClientGrabs());
    takeJournal();
    ASSERT_TRUE(xdotool("mousemove 550 450 click 1")); // the host's window, outside the editor
    ASSERT_TRUE(dropDownGone());
    const std::vector<std::string> seen = takeJournal();
    EXPECT_NE(std::find(seen.begin(), seen.end(), "dd close-window"), seen.end());
    EXPECT_NE(std::find(seen.begin(), seen.end(), "opener popup-closed"), seen.end());
    EXPECT_EQ(data->getPopupWindow(), nullptr);
    EXPECT_EQ(platform->surfaceCount(), 1);
    EXPECT_TRUE(otherClientGrabs());
}

TEST_F(X11Input, TheHostMovingClosesTheDropDownOnTheNextTick)
{
    CWindowRenderer* dd = dropDown();
    ASSERT_TRUE(dd->isOpened());
    loop.runFor(100); // ticks while nothing moves
    ASSERT_NE(ui->findObject(CString(".main.opener.dd")), nullptr);
    ASSERT_TRUE(xdotool("windowmove " + std::to_string(host) + " 160 120"));
    EXPECT_TRUE(dropDownGone());
    EXPECT_TRUE(otherClientGrabs());
}

TEST_F(X11Input, TypingReachesAFocusedFieldInThePopup)
{
    CWindowRenderer* dd = dropDown();
    ASSERT_TRUE(dd->isOpened());
    ASSERT_TRUE(xdotool("mousemove 150 150 click 1")); // the item
    ASSERT_TRUE(
        runUntil([&] { return text(data->keyFocusPath()) == "ui.main.opener.dd.item"; }, kEventWaitMs));
    takeJournal();
    ASSERT_TRUE(xdotool("type a"));
    ASSERT_TRUE(runUntil(
        [&]
        {
            for (const std::string& l : journal())
                if (l.rfind("item key-press keycode=97", 0) == 0)
                    return true;
            return false;
        },
        kEventWaitMs));
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    EXPECT_EQ(uint64_t(focus), main->surface()->windowId());
}

// A drag's wrap request moves the system pointer 70 points inside the opposite edge of its screen, and
// the record follows.
TEST_F(X11Input, TheWrapMovesTheSystemPointer)
{
    CUIRect screen;
    ASSERT_TRUE(platform->monitorWorkAreaAt(200, 200, screen));
    const double edgeX = screen.x + screen.width - 10;
    ASSERT_TRUE(xdotool("mousemove " + std::to_string(int(edgeX)) + " 300"));
    data->setMousePosition(edgeX, 300);
    ASSERT_EQ(firstLine(main->runEventNoArgs(CString("wrap-around-mouse-cursor"))), "");
    XSync(display, False);
    Window rootWindow = None, child = None;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    ASSERT_TRUE(
        XQueryPointer(display, DefaultRootWindow(display), &rootWindow, &child, &rx, &ry, &wx, &wy, &mask));
    const double expectedX = edgeX - (screen.width - 140);
    EXPECT_EQ(rx, int(expectedX));
    EXPECT_EQ(ry, 300);
    EXPECT_EQ(data->mouseX(), expectedX);
}

// Near the screen's bottom the drop-down opens above its opener.
TEST_F(X11Input, NearTheScreensBottomTheDropDownOpensAboveItsOpener)
{
    CUIRect screen;
    ASSERT_TRUE(platform->monitorWorkAreaAt(200, 200, screen));
    const int hostY = screen.y + screen.height - 60;
    XMoveWindow(display, host, 100, hostY);
    XSync(display, False);
    loop.runFor(50);
    const std::string below = std::to_string(hostY + 30); // the opener's bottom-left corner
    CWindowRenderer* dd = dropDown(below.c_str());
    ASSERT_TRUE(dd->isOpened());
    XWindowAttributes attrs{};
    ASSERT_TRUE(XGetWindowAttributes(display, Window(dd->surface()->windowId()), &attrs));
    EXPECT_LE(attrs.y + attrs.height, hostY + 10) << "the opener's top is at " << hostY + 10;
    EXPECT_EQ(attrs.x, 110);
}

// The drop-down is mapped and raised as it opens: the topmost child of the root, above the host window.
TEST_F(X11Input, TheDropDownOpensInFrontOfEverything)
{
    CWindowRenderer* dd = dropDown();
    ASSERT_TRUE(dd->isOpened());
    XSync(display, False);
    Window rootWindow = None, parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    ASSERT_TRUE(XQueryTree(display, DefaultRootWindow(display), &rootWindow, &parent, &children, &count));
    std::vector<Window> order(children, children + count); // bottom to top
    XFree(children);
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(order.back(), Window(dd->surface()->windowId()));
    const auto hostAt = std::find(order.begin(), order.end(), host);
    ASSERT_NE(hostAt, order.end());
}

// While a drag hides the pointer the server shows a blank cursor over our surface; shown again, the cursor
// has pixels once more.
TEST_F(X11Input, AHiddenPointerShowsNoCursorOverTheSurface)
{
    int eventBase = 0, errorBase = 0;
    ASSERT_TRUE(XFixesQueryExtension(display, &eventBase, &errorBase));
    // The cursor image names the cursor the pointer is over: the editor's surface at (100, 100).
    ASSERT_TRUE(xdotool("mousemove 200 200"));
    loop.runFor(50);
    ASSERT_GT(cursorPixels(), 0);
    CView* opener = view("ui.main.opener");
    opener->showCursor(false); // as a drag does at its first movement
    EXPECT_TRUE(data->isCursorHidden());
    EXPECT_EQ(cursorPixels(), 0);
    opener->showCursor(true);
    EXPECT_FALSE(data->isCursorHidden());
    EXPECT_GT(cursorPixels(), 0);
}

// A real drag of a view under the pointer xdotool moves: the cursor goes blank as the drag moves, and at its
// end it shows again at the press point.
TEST_F(X11Input, ADragHidesTheCursorAndPutsThePointerBackAtThePressPoint)
{
    ASSERT_TRUE(xdotool("mousemove 150 120 mousedown 1")); // the opener, at (10, 10) in the editor
    ASSERT_TRUE(runUntil([&] { return data->getHIDInfo()->isButtonL; }, kEventWaitMs));
    CDragInfo drag;
    ASSERT_EQ(firstLine(drag.beginDrag(view("ui.main.opener"), nullptr, true, true, true)), "");
    for (int y : {130, 140, 150})
    {
        ASSERT_TRUE(xdotool("mousemove 150 " + std::to_string(y)));
        ASSERT_TRUE(runUntil([&] { return data->mouseY() == double(y); }, kEventWaitMs));
        drag.update(false, true);
    }
    EXPECT_GT(drag.target().deltaY, 0.0);
    EXPECT_TRUE(data->isCursorHidden());
    EXPECT_EQ(cursorPixels(), 0);
    drag.endDrag();
    ASSERT_TRUE(xdotool("mouseup 1"));
    EXPECT_FALSE(data->isCursorHidden());
    EXPECT_GT(cursorPixels(), 0);
    Window rootWindow = None, child = None;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    ASSERT_TRUE(
        XQueryPointer(display, DefaultRootWindow(display), &rootWindow, &child, &rx, &ry, &wx, &wy, &mask));
    EXPECT_EQ(std::make_pair(rx, ry), std::make_pair(150, 120));
}

// A real drag's wrap: with the button held on the opener, the pointer reaches the screen's right edge; the
// wrap puts it 70 points inside the left edge, and the jump is no movement of the drag, while a move after
// it counts as usual.
TEST_F(X11Input, ARealDragsWrapIsNoMovement)
{
    CUIRect screen;
    ASSERT_TRUE(platform->monitorWorkAreaAt(200, 200, screen));
    ASSERT_TRUE(xdotool("mousemove 150 120 mousedown 1")); // the opener
    ASSERT_TRUE(runUntil([&] { return data->getHIDInfo()->isButtonL; }, kEventWaitMs));
    // The window the drag wraps through, as the shared data names it.
    ASSERT_EQ(firstLine(data->setAttrFromText(CString("window"), main->getFullName(), true)), "");
    CDragInfo drag;
    ASSERT_EQ(firstLine(drag.beginDrag(view("ui.main.opener"), nullptr, false, false, false)), "");
    const int edgeX = screen.x + screen.width - 10;
    ASSERT_TRUE(xdotool("mousemove " + std::to_string(edgeX) + " 120"));
    ASSERT_TRUE(runUntil([&] { return data->mouseX() == double(edgeX); }, kEventWaitMs));
    drag.update(false, true);
    const double before = drag.target().positionX;
    EXPECT_DOUBLE_EQ(before, double(edgeX - 150));
    drag.wrapMouse();
    const int wrappedX = edgeX - (screen.width - 140);
    EXPECT_EQ(pointer(), std::make_pair(wrappedX, 120));
    loop.runFor(100); // the warp's motion arrives
    EXPECT_EQ(data->mouseX(), double(wrappedX));
    drag.update(false, true);
    EXPECT_DOUBLE_EQ(drag.target().deltaX, 0.0);
    EXPECT_DOUBLE_EQ(drag.target().positionX, before);
    ASSERT_TRUE(xdotool("mousemove " + std::to_string(wrappedX - 5) + " 120"));
    ASSERT_TRUE(runUntil([&] { return data->mouseX() == double(wrappedX - 5); }, kEventWaitMs));
    drag.update(false, true);
    EXPECT_DOUBLE_EQ(drag.target().positionX, before - 5.0);
    drag.endDrag();
    ASSERT_TRUE(xdotool("mouseup 1"));
}

// A view's pointer services on the real window at pixel scales 1 and 2 (retina mode): a move asked in the
// view's pixels lands where the server then has the pointer, and a pointer xdotool moves reads back in the
// view's pixels. The editor sits at (100, 100) on the screen, the opener at (10, 10) points in it.
TEST_F(X11Input, PointerMovesAndPositionsOfAViewAtPixelScales1And2)
{
    CView* opener = view("ui.main.opener");
    for (const double scale : {1.0, 2.0})
    {
        ASSERT_EQ(firstLine(main->setAttrInt(CString("is-retina-mode"), scale > 1.0 ? 1 : 0, true)), "");
        ASSERT_EQ(firstLine(main->rootView()->updateViewArea()), "");
        ASSERT_DOUBLE_EQ(opener->getPixelScale(), scale);
        const CLayoutRect total = opener->area()->totalRect();
        ASSERT_DOUBLE_EQ(total.x, 10.0 * scale);
        opener->moveMouseCursorLocal(4.0 * scale, 6.0 * scale);
        EXPECT_EQ(pointer(), std::make_pair(114, 116)) << scale;
        opener->moveMouseCursor(100.0 * scale, 50.0 * scale);
        EXPECT_EQ(pointer(), std::make_pair(200, 150)) << scale;

        ASSERT_TRUE(xdotool("mousemove 130 125"));
        ASSERT_TRUE(
            runUntil([&] { return data->mouseX() == 130.0 && data->mouseY() == 125.0; }, kEventWaitMs));
        double x = 0.0;
        double y = 0.0;
        EXPECT_TRUE(opener->getMousePosition(x, y, false, true)) << scale;
        EXPECT_DOUBLE_EQ(x, 20.0 * scale);
        EXPECT_DOUBLE_EQ(y, 15.0 * scale);
        EXPECT_TRUE(opener->getMousePosition(x, y, false, false)) << scale; // over the window
        EXPECT_DOUBLE_EQ(x, 30.0 * scale);
        ASSERT_TRUE(xdotool("mousemove 130 145")); // below the opener, still over the window
        ASSERT_TRUE(runUntil([&] { return data->mouseY() == 145.0; }, kEventWaitMs));
        EXPECT_FALSE(opener->getMousePosition(x, y, false, true)) << scale;
        EXPECT_DOUBLE_EQ(y, 35.0 * scale);
    }
}

// A click on a view toggles its popup through the window opener: it opens as a real window of the server;
// a click elsewhere in the editor closes it (through the closer) and its window goes away; the next click on
// the view opens it again, and a click on the view while it is open closes it and leaves it closed (the
// outside press closes it, then the same press reaches the view, whose toggle finds its popup still there
// and closes it instead of opening another).
TEST_F(X11Input, ClicksOnAViewToggleARealPopup)
{
    enterTemplate(ui, "test:x11-popup", new CPopupTemplate());
    build(
        data, "ui:window-opener", "window-opener",
        {{"wait-timeout", "1.0"}, {"update-interval", "0.05"}, {"interval-timer-tag", "ui:interval-timer"}});
    CEventView::actions()["opener mouse-press"] = [](CEventView* v)
    {
        CEventArgs args;
        args.findOrInsertChars("popup-tag")->setString(CString("test:x11-popup"));
        return v->runEvent(CString("popup-toggle"), &args);
    };
    CView* opener = view("ui.main.opener");
    const auto popupWindow = [&]() -> CWindowRenderer*
    {
        for (int32_t i = 0; i < opener->childCount(); ++i)
            if (CObject* r = opener->childAt(i)->findChild(CString("window-renderer")))
                return dynamic_cast<CWindowRenderer*>(r);
        return nullptr;
    };
    // A top-level window of the server (the popup's parent is the root window).
    const auto onScreen = [&](uint64_t id)
    {
        XSync(display, False);
        Window rootWindow = None, parent = None;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, DefaultRootWindow(display), &rootWindow, &parent, &children, &count))
            return false;
        const bool found = std::find(children, children + count, Window(id)) != children + count;
        XFree(children);
        return found;
    };
    const auto mapped = [&](uint64_t id)
    {
        XSync(display, False);
        XWindowAttributes attrs{};
        return XGetWindowAttributes(display, Window(id), &attrs) && attrs.map_state == IsViewable;
    };
    for (int round = 0; round < 2; ++round)
    {
        ASSERT_TRUE(xdotool("mousemove 150 120 click 1")) << round;
        ASSERT_TRUE(runUntil([&] { return popupWindow() && popupWindow()->isOpened(); }, kEventWaitMs))
            << round;
        const uint64_t id = popupWindow()->surface()->windowId();
        EXPECT_TRUE(onScreen(id)) << round;
        EXPECT_TRUE(mapped(id)) << round;
        EXPECT_EQ(platform->surfaceCount(), 2);
        takeJournal();
        // Round 0: the editor, outside the popup; round 1: the opener again, a second click (not a
        // double-click: a new click sequence).
        if (round == 1)
            waitOutServerInterval(display, CUIClickCounter::kIntervalMs, [&](int ms) { loop.runFor(ms); });
        ASSERT_TRUE(xdotool(round == 0 ? "mousemove 300 250 click 1" : "mousemove 150 120 click 1")) << round;
        ASSERT_TRUE(runUntil([&] { return popupWindow() == nullptr; }, kEventWaitMs)) << round;
        EXPECT_FALSE(onScreen(id)) << round;
        loop.runFor(300);
        EXPECT_EQ(popupWindow(), nullptr) << round << ": the press that closed it opened no other";
        EXPECT_EQ(platform->surfaceCount(), 1);
    }
}

// A view's error box opens as a real window of the server through the window opener, with the trimmed
// title and message.
TEST_F(X11Input, TheErrorBoxOpensAsARealWindow)
{
    enterTemplate(ui, "test:x11-error-box", new CPopupTemplate());
    build(
        data, "ui:window-opener", "window-opener",
        {{"wait-timeout", "1.0"}, {"update-interval", "0.05"}, {"interval-timer-tag", "ui:interval-timer"}});
    CView* opener = view("ui.main.opener");
    ASSERT_EQ(firstLine(opener->setAttrFromText(CString("win-error-message-tag"),
                                                CString("test:x11-error-box"), true)),
              "");
    CErrorRecord* err = makeError(nullptr, "Test/Path", 3, CString(), "@zekstr_Test_box   Disk full  ");
    EXPECT_TRUE(opener->showErrorMessage(err, CString("  Saving failed "), false));
    CObject* box = nullptr;
    ASSERT_TRUE(runUntil(
        [&]
        {
            box = opener->childCount() > 0 ? opener->childAt(opener->childCount() - 1) : nullptr;
            auto* renderer =
                box ? dynamic_cast<CWindowRenderer*>(box->findChild(CString("window-renderer"))) : nullptr;
            return renderer && renderer->isOpened();
        },
        kEventWaitMs));
    EXPECT_EQ(text(box->getAttrString("title")), "Saving failed");
    EXPECT_EQ(text(box->getAttrString("title-message")), "Disk full");
    auto* renderer = static_cast<CWindowRenderer*>(box->findChild(CString("window-renderer")));
    XSync(display, False);
    XWindowAttributes attrs{};
    ASSERT_TRUE(XGetWindowAttributes(display, Window(renderer->surface()->windowId()), &attrs));
    EXPECT_EQ(attrs.map_state, IsViewable);
    EXPECT_EQ(platform->surfaceCount(), 2);
}

// A drop-down's pointer grab ends whichever way its window leaves play: another client unmaps or destroys it,
// or our connection meets an X error (a window of ours that another client destroyed, moved before we heard
// of it). Each time the drop-down closes through the closer ("close-window" once) and leaves no window of
// the server, and another client can grab the pointer.
TEST_F(X11Input, ADropDownOutOfPlayLeavesNoGrabAndNoWindow)
{
    class CIgnoring : public CUISurfaceListener
    {
    public:
        void handleSurfaceEvent(const char*, CEventArgs*) noexcept override {}
    } ignoring;
    struct Case
    {
        const char* name;
        std::function<void(Window popup)> act;
    };
    const Case cases[] = {
        {"unmapped", [&](Window popup) { XUnmapWindow(display, popup); }},
        {"destroyed", [&](Window popup) { XDestroyWindow(display, popup); }},
        {"an X error",
         [&](Window)
         {
             CUISurfaceRequest request;
             request.kind = CUISurfaceKind::kOwn;
             request.rect = {300, 300, 50, 50};
             request.listener = &ignoring;
             CUISurface* victim = nullptr;
             ASSERT_EQ(errText(platform->openSurface(request, victim)), "");
             XDestroyWindow(display, Window(victim->windowId()));
             XSync(display, False);
             victim->setRect({310, 300, 50, 50}); // BadWindow on our connection
             loop.runFor(50);
             platform->closeSurface(victim);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CWindowRenderer* dd = dropDown();
        ASSERT_TRUE(dd->isOpened());
        const Window popup = Window(dd->surface()->windowId());
        ASSERT_TRUE(topLevelExists(popup));
        ASSERT_FALSE(otherClientGrabs());
        takeJournal();
        c.act(popup);
        XSync(display, False);
        EXPECT_TRUE(runUntil([&] { return otherClientGrabs(); }, kEventWaitMs));
        EXPECT_TRUE(dropDownGone());
        loop.runFor(100); // a second request to close would arrive meanwhile
        const std::vector<std::string> seen = takeJournal();
        // Once through the closer, which asks the drop-down first.
        EXPECT_EQ(std::count_if(seen.begin(), seen.end(),
                                [](const std::string& l) { return l.rfind("dd pre-close-window", 0) == 0; }),
                  1);
        EXPECT_EQ(data->getPopupWindow(), nullptr);
        EXPECT_EQ(platform->surfaceCount(), 1);
        EXPECT_FALSE(topLevelExists(popup));
        EXPECT_TRUE(otherClientGrabs());
    }
}

// An X error before a drop-down opens leaves it open: only the drop-downs open at the error are in doubt.
TEST_F(X11Input, AnXErrorBeforeTheDropDownOpensLeavesItOpen)
{
    class CIgnoring : public CUISurfaceListener
    {
    public:
        void handleSurfaceEvent(const char*, CEventArgs*) noexcept override {}
    } ignoring;
    CUISurfaceRequest request;
    request.kind = CUISurfaceKind::kOwn;
    request.rect = {300, 300, 50, 50};
    request.listener = &ignoring;
    CUISurface* victim = nullptr;
    ASSERT_EQ(errText(platform->openSurface(request, victim)), "");
    XDestroyWindow(display, Window(victim->windowId()));
    XSync(display, False);
    victim->setRect({310, 300, 50, 50}); // BadWindow, not yet seen by the event pass
    platform->closeSurface(victim);
    CWindowRenderer* dd = dropDown();
    ASSERT_TRUE(dd->isOpened());
    loop.runFor(200);
    EXPECT_NE(ui->findObject(CString(".main.opener.dd")), nullptr);
    EXPECT_TRUE(topLevelExists(Window(dd->surface()->windowId())));
    EXPECT_FALSE(otherClientGrabs());
}

// Releasing the whole tree with a drop-down open leaves no pointer grab and none of our windows.
TEST_F(X11Input, ReleasingTheTreeLeavesNoGrabAndNoWindow)
{
    CWindowRenderer* dd = dropDown();
    ASSERT_TRUE(dd->isOpened());
    const Window popup = Window(dd->surface()->windowId());
    const Window embedded = Window(main->surface()->windowId());
    ASSERT_FALSE(otherClientGrabs());
    ui->findObject(CString(".main"))->release();
    drainPosts();
    loop.runFor(50);
    XSync(display, False);
    EXPECT_TRUE(otherClientGrabs());
    EXPECT_EQ(platform->surfaceCount(), 0);
    // Neither window exists any more on the server.
    const auto exists = [&](Window w)
    {
        Window rootWindow = None, parent = None;
        Window* children = nullptr;
        unsigned int count = 0;
        bool found = false;
        for (Window top : {DefaultRootWindow(display), host})
        {
            if (!XQueryTree(display, top, &rootWindow, &parent, &children, &count))
                continue;
            found = found || std::find(children, children + count, w) != children + count;
            XFree(children);
        }
        return found;
    };
    EXPECT_FALSE(exists(popup));
    EXPECT_FALSE(exists(embedded));
}

} // namespace
