// The input cycle on the X11 fixture, an editor embedded in a host window: a drop-down opens as an
// override-redirect window at its place holding the pointer; a click on the host closes it (through the
// closer) and gives the pointer back; the host moving closes it on the popup timer's next tick; a click
// focuses a field in the popup and typing reaches it while the X focus stays on the embedded surface; a
// drag's wrap moves the system pointer; a hidden pointer shows a blank cursor; the drop-down opens in front;
// a real drag hides the cursor and leaves the pointer at its press point; releasing the tree leaves no grab
// and no window.
#include "CDragInfo.h"
#include "CX11Platform.h"
#include "InputTestSupport.h"
#include "TestXServer.h"
#include "TestXTools.h"
#include "X11HostFixture.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>
#include <cstdint>
#include <memory>

using namespace zek;
using namespace zek::test;

namespace
{

CTestXServer g_server;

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
    bool dropDownGone()
    {
        return runUntil([&] { return ui->findObject(CString(".main.opener.dd")) == nullptr; }, 3000);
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
    ASSERT_TRUE(runUntil([&] { return str(data->keyFocusPath()) == "ui.main.opener.dd.item"; }, 3000));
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
        3000));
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
    ASSERT_EQ(takeFirstLine(main->runEventNoArgs(CString("wrap-around-mouse-cursor"))), "");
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
    ASSERT_TRUE(runUntil([&] { return data->getHIDInfo()->isButtonL; }, 3000));
    CDragInfo drag;
    ASSERT_EQ(takeFirstLine(drag.beginDrag(view("ui.main.opener"), nullptr, true, true, true)), "");
    for (int y : {130, 140, 150})
    {
        ASSERT_TRUE(xdotool("mousemove 150 " + std::to_string(y)));
        ASSERT_TRUE(runUntil([&] { return data->mouseY() == double(y); }, 3000));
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
