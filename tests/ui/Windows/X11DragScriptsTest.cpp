// The views' drag and pointer scripts (DragScripts.h, run over window stand-ins by the views' tests) on a
// real window of the X11 fixture: an editor embedded in a host window, the pointer moved by xdotool with
// the left button held as in a real drag. Gains at pixel scales 1 and 2 and the limits give the expected
// delta and position at each step; a drag that hides the pointer blanks the cursor at its first update
// only and at its end shows it again at the press point; a wrap at the screen's left edge moves the
// pointer to the right edge and is no movement; a view's pointer moves land where the server then has the
// pointer and its positions read back in the view's pixels at pixel scales 1 and 2; the pointer record
// reads the server's pointer and modifiers, and the window's own move tells its listeners once.
#include "CDragInfo.h"
#include "CX11Platform.h"
#include "DragScripts.h"
#include "EventWait.h"
#include "InputTestSupport.h"
#include "TestXServer.h"
#include "TestXTools.h"
#include "X11HostFixture.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

using namespace zek;
using namespace zek::test;
using namespace zek::test::dragscripts;

namespace
{

CTestXServer g_server;

class X11DragScripts : public X11HostFixture<InputFixture>
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(g_server.start()) << "Xvfb could not be started"; }
    static void TearDownTestSuite() { g_server.stop(); }

    // The editor's content at (100, 100) on the screen (the host's origin) with the view "v" below a strip
    // of the script's spacer height.
    void SetUp() override
    {
        InputFixture::SetUp();
        openHost(g_server, 500, 400);
        parentWindowsToHost();
        const ViewPointerScript& s = kViewPointerScript;
        main = inputWindow(ui, "main", 0, 0, 400, 300, {},
                           [&](CView* r) { place(r, "v", 0, s.spacerH, s.viewW, s.viewH); },
                           {{"is-main-window", "true"}, {"timer-tag", "ui:update-timer"}, {"fps", "40"}});
        ASSERT_TRUE(main->isOpened());
        ASSERT_TRUE(main->isEmbedded());
        v = view("ui.main.v");
        ASSERT_NE(v, nullptr);
        XSync(display, False);
        loop.runFor(50);
    }
    void TearDown() override
    {
        (void)xdotool("mouseup 1 keyup shift");
        if (CObject* m = ui->findObject(CString(".main")))
            m->release();
        drainPosts();
        X11HostFixture::TearDown();
    }

    // The window's pixel scale (retina mode) and its layout at it.
    void setPixelScale(double scale)
    {
        ASSERT_EQ(firstLine(main->setAttrInt(CString("is-retina-mode"), scale > 1.0 ? 1 : 0, true)), "");
        ASSERT_EQ(firstLine(main->rootView()->updateViewArea()), "");
        ASSERT_DOUBLE_EQ(v->getPixelScale(), scale);
    }
    // Moves the pointer to screen point (x, y) and waits until the window's record has it.
    void moveTo(int x, int y)
    {
        ASSERT_TRUE(xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y)));
        ASSERT_TRUE(runUntil([&] { return data->mouseX() == double(x) && data->mouseY() == double(y); },
                             kEventWaitMs))
            << "the pointer at " << x << ", " << y;
        px = x;
        py = y;
    }
    // Presses the left button at screen point (x, y), as a drag starts.
    void pressAt(int x, int y)
    {
        moveTo(x, y);
        ASSERT_TRUE(xdotool("mousedown 1"));
        ASSERT_TRUE(runUntil([&] { return data->getHIDInfo()->isButtonL; }, kEventWaitMs));
    }
    void releaseButton()
    {
        ASSERT_TRUE(xdotool("mouseup 1"));
        ASSERT_TRUE(runUntil([&] { return !data->getHIDInfo()->isButtonL; }, kEventWaitMs));
    }
    // Runs the steps: each moves the pointer along the main axis (scale 1: pixels are screen points) and
    // updates the drag, whose first target then has the step's delta and position.
    void runSteps(CDragInfo& drag, bool vertical, const std::vector<DragStep>& steps)
    {
        int i = 0;
        for (const DragStep& s : steps)
        {
            const int move = int(s.move);
            moveTo(px + (vertical ? 0 : move), py + (vertical ? move : 0));
            drag.update(false, true);
            const CDragTarget& t = drag.target();
            EXPECT_DOUBLE_EQ(vertical ? t.deltaY : t.deltaX, s.delta) << "step " << i;
            EXPECT_DOUBLE_EQ(vertical ? t.positionY : t.positionX, s.position) << "step " << i;
            ++i;
        }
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
    // The pointer once the server has it at expected (our connection's requests and the test's reach the
    // server apart), or where it is after a wait.
    std::pair<int, int> pointerAt(std::pair<int, int> expected)
    {
        std::pair<int, int> at;
        runUntil(
            [&]
            {
                at = pointer();
                return at == expected;
            },
            kEventWaitMs);
        return at;
    }
    // The cursor's visible pixels once the server shows a blank (blank) or a visible one.
    int cursorPixelsWhen(bool blank)
    {
        int pixels = -1;
        runUntil(
            [&]
            {
                pixels = cursorPixels();
                return blank ? pixels == 0 : pixels > 0;
            },
            kEventWaitMs);
        return pixels;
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

    static constexpr int kOriginX = 100; // the editor's content on the screen
    static constexpr int kOriginY = 100;
    CWindowRenderer* main = nullptr;
    CView* v = nullptr;
    int px = 0; // the pointer as the last move left it
    int py = 0;
};

TEST_F(X11DragScripts, MovementTimesGainsAtPixelScales1And2)
{
    for (const DragGainCase& c : kDragGainCases)
    {
        SCOPED_TRACE(c.pixelScale);
        setPixelScale(c.pixelScale);
        pressAt(kOriginX + 40, kOriginY + 40);
        CDragInfo drag;
        ASSERT_EQ(firstLine(drag.beginDrag(v, nullptr, false, false, false)), "");
        EXPECT_DOUBLE_EQ(drag.startX(), 40.0 * c.pixelScale);
        drag.target().gainX = c.gainX;
        drag.target().gainY = c.gainY;
        CDragTarget* second = drag.addTarget();
        ASSERT_NE(second, nullptr);
        second->gainX = c.secondGainX;
        moveTo(px + int(c.moveX), py + int(c.moveY));
        drag.update(false, true);
        EXPECT_DOUBLE_EQ(drag.target().deltaX, c.deltaX);
        EXPECT_DOUBLE_EQ(drag.target().deltaY, c.deltaY);
        EXPECT_DOUBLE_EQ(second->deltaX, c.secondDeltaX);
        EXPECT_DOUBLE_EQ(second->positionY, c.moveY * c.pixelScale);
        EXPECT_DOUBLE_EQ(drag.getDistance(), std::hypot(c.moveX, c.moveY) * c.pixelScale);
        drag.endDrag();
        releaseButton();
    }
}

TEST_F(X11DragScripts, LimitsOnBothSidesOrOneSide)
{
    for (const DragLimitScript& script : kDragLimitScripts)
    {
        SCOPED_TRACE(script.name);
        pressAt(kOriginX + 150, kOriginY + 150);
        CDragInfo drag;
        ASSERT_EQ(firstLine(drag.beginDrag(v, nullptr, script.vertical, false, false)), "");
        runSteps(drag, script.vertical, script.before);
        if (script.limit == DragLimit::kAxis)
            drag.setAxisLimits(script.low, script.high);
        else
            drag.setLimitFromValue();
        runSteps(drag, script.vertical, script.after);
        drag.endDrag();
        releaseButton();
    }
}

// Hidden at the first update, not before; at the end one show makes the cursor visible again (so it was
// hidden once), at the press point.
TEST_F(X11DragScripts, ThePointerIsHiddenOnceAndPutBackAtThePressPoint)
{
    int eventBase = 0, errorBase = 0;
    ASSERT_TRUE(XFixesQueryExtension(display, &eventBase, &errorBase));
    const DragHideScript& script = kDragHideScript;
    const int pressX = kOriginX + int(script.pressX);
    const int pressY = kOriginY + int(script.pressY);
    pressAt(pressX, pressY);
    CDragInfo drag;
    ASSERT_EQ(firstLine(drag.beginDrag(v, nullptr, true, true, true)), "");
    EXPECT_FALSE(data->isCursorHidden());
    EXPECT_GT(cursorPixels(), 0) << "not hidden before the first update";
    for (int i = 0; i < script.moveCount; ++i)
    {
        moveTo(px, py + int(script.moveY));
        drag.update(false, true);
        EXPECT_DOUBLE_EQ(drag.target().deltaY, script.moveY) << i;
        EXPECT_TRUE(data->isCursorHidden()) << i;
        EXPECT_EQ(cursorPixelsWhen(true), 0) << i;
    }
    drag.endDrag();
    EXPECT_FALSE(data->isCursorHidden());
    EXPECT_GT(cursorPixelsWhen(false), 0);
    EXPECT_EQ(pointerAt({pressX, pressY}), std::make_pair(pressX, pressY));
    EXPECT_EQ(data->mouseX(), double(pressX));
    EXPECT_EQ(data->mouseY(), double(pressY));
    EXPECT_EQ(data->getHIDInfo()->listenerCount(), 0);
    releaseButton();
}

// The editor's content at the screen's left edge. The shared data's "window" names the window the drag
// wraps through; the fixture sets it.
TEST_F(X11DragScripts, AWrapMovesTheReferenceSoTheJumpIsNoMovement)
{
    CUIRect screen;
    ASSERT_TRUE(platform->monitorWorkAreaAt(200, 200, screen));
    ASSERT_EQ(screen, (CUIRect{0, 0, int32_t(kScreenWidth), int32_t(kScreenHeight)}));
    XMoveWindow(display, host, 0, 50);
    XSync(display, False);
    loop.runFor(50);
    ASSERT_EQ(firstLine(data->setAttrFromText(CString("window"), main->getFullName(), true)), "");
    const DragWrapScript& script = kDragWrapScript;
    pressAt(int(script.startX), 150);
    CDragInfo drag;
    ASSERT_EQ(firstLine(drag.beginDrag(v, nullptr, false, false, false)), "");
    moveTo(px + int(script.firstMove), py); // within 70 of the left edge
    drag.update(false, true);
    EXPECT_DOUBLE_EQ(drag.target().positionX, script.firstMove);
    drag.wrapMouse();
    const std::pair<int, int> wrapped{int(script.wrappedX), 150};
    EXPECT_EQ(pointerAt(wrapped), wrapped);
    EXPECT_EQ(data->mouseX(), script.wrappedX);
    loop.runFor(100); // the warp's motion arrives
    EXPECT_EQ(data->mouseX(), script.wrappedX);
    drag.update(false, true);
    EXPECT_DOUBLE_EQ(drag.target().deltaX, 0.0);
    EXPECT_DOUBLE_EQ(drag.target().positionX, script.firstMove);
    px = int(script.wrappedX);
    moveTo(px + int(script.afterMove), py);
    drag.update(false, true);
    EXPECT_DOUBLE_EQ(drag.target().positionX, script.firstMove + script.afterMove);
    drag.endDrag();
    releaseButton();
}

// A window moved since its position was read: a view's move refreshes the origin first and lands at the
// origin plus the view's pixels over the scale; the pointer on the view's right edge one point below its
// top reads back in the view's pixels, inside; one point further right, outside; not relative, whether the
// pointer is over the window.
TEST_F(X11DragScripts, AViewsPointerMovesAndPositionsAtPixelScales1And2)
{
    const ViewPointerScript& script = kViewPointerScript;
    for (const double scale : script.pixelScales)
    {
        SCOPED_TRACE(scale);
        XMoveWindow(display, host, kOriginX, kOriginY);
        XSync(display, False);
        ASSERT_EQ(firstLine(main->runEventNoArgs(CString("update-window-origin"))), ""); // heard of
        drainPosts();
        ASSERT_EQ(main->getAttrDouble("actual-x"), double(kOriginX));
        setPixelScale(scale);
        const CLayoutRect total = v->area()->totalRect();
        EXPECT_DOUBLE_EQ(total.y, script.spacerH * scale);
        EXPECT_DOUBLE_EQ(total.w, script.viewW * scale);
        EXPECT_DOUBLE_EQ(total.h, script.viewH * scale);

        XMoveWindow(display, host, int(script.movedX), kOriginY); // not yet heard of
        XSync(display, False);
        v->moveMouseCursor(script.moveX, script.moveY);
        const std::pair<int, int> moved(int(script.movedX + script.moveX / scale),
                                        int(kOriginY + script.moveY / scale));
        EXPECT_EQ(pointerAt(moved), moved);
        EXPECT_EQ(main->getAttrDouble("actual-x"), script.movedX);
        v->moveMouseCursorLocal(script.localX, script.localY);
        const double localX = script.movedX + (total.x + script.localX) / scale;
        const double localY = kOriginY + (total.y + script.localY) / scale;
        const std::pair<int, int> local{int(localX), int(localY)};
        EXPECT_EQ(pointerAt(local), local);
        EXPECT_DOUBLE_EQ(data->getHIDInfo()->lastX, localX);

        const int edgeX = int(script.movedX + (total.x + total.w) / scale);
        moveTo(edgeX, int(kOriginY + total.y / scale) + 1);
        double x = 0.0;
        double y = 0.0;
        EXPECT_TRUE(v->getMousePosition(x, y, false, true));
        EXPECT_DOUBLE_EQ(x, total.w);
        EXPECT_DOUBLE_EQ(y, scale);
        moveTo(edgeX + 1, py);
        EXPECT_FALSE(v->getMousePosition(x, y, true, true));
        EXPECT_DOUBLE_EQ(x, total.w + scale);
        EXPECT_TRUE(v->getMousePosition(x, y, false, false)); // over the window
        EXPECT_DOUBLE_EQ(x, total.x + total.w + scale);
        EXPECT_DOUBLE_EQ(y, total.y + scale);
        ASSERT_TRUE(xdotool("mousemove 1000 700")); // off the editor
        ASSERT_TRUE(runUntil([&] { return !main->isMouseOver(); }, kEventWaitMs));
        EXPECT_FALSE(v->getMousePosition(x, y, false, false));
    }
}

class CCountingListener : public CHIDInfoUpdateHandler
{
public:
    void handleHIDInfoUpdate() noexcept override { ++calls; }
    int calls = 0;
};

// The record's system query reads the server: the modifiers always, the pointer when asked; the window's
// own move of the pointer sets both positions and tells each listener once.
TEST_F(X11DragScripts, ThePointerRecordReadsTheServerAndTheWindowsMoveTellsItsListeners)
{
    CHIDInfo* hid = data->getHIDInfo();
    ASSERT_TRUE(xdotool("mousemove 1000 700 keydown shift")); // off our windows: no event of ours
    const double x = hid->x;
    hid->updateFromSystem(false, false);
    EXPECT_TRUE(hid->isShift);
    EXPECT_EQ(hid->x, x);
    hid->updateFromSystem(true, true);
    EXPECT_EQ(hid->x, 1000.0);
    EXPECT_EQ(hid->y, 700.0);
    EXPECT_EQ(hid->lastX, 1000.0);
    ASSERT_TRUE(xdotool("keyup shift"));
    hid->updateFromSystem(false, false);
    EXPECT_FALSE(hid->isShift);

    CCountingListener a;
    CCountingListener b;
    hid->addListener(&a);
    hid->addListener(&b);
    v->moveMouseCursor(10.0, 20.0);
    const std::pair<int, int> moved(kOriginX + 10, kOriginY + 20);
    EXPECT_EQ(pointerAt(moved), moved);
    EXPECT_EQ(hid->x, double(kOriginX + 10));
    EXPECT_EQ(hid->lastY, double(kOriginY + 20));
    EXPECT_EQ(a.calls, 1);
    EXPECT_EQ(b.calls, 1);
    hid->removeListener(&a);
    hid->removeListener(&b);
}

} // namespace
