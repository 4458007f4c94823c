// Drags as scripts of pointer moves with the expected delta and position after each: gains and the pixel
// scale, fine mode at the default shift-key setting, two-sided and one-sided limits, axis locks, linked
// drags; the pointer hidden once, put back at the start and shown; nothing of that in tablet mode; the
// window's wrap that does not count as movement; idle ends, repeated begins and the destructor. The owner
// is a test view's window services over the windows room's real renderer (on the recording platform, one
// 1440 x 900 screen) and shared data.
#include "CDragInfo.h"
#include "CGlobalSettings.h"
#include "DragScripts.h"
#include "ScriptTestSupport.h"

#include <cmath>
#include <memory>

namespace zek::test
{
namespace
{

using Lines = std::vector<std::string>;
using namespace dragscripts;

// The window services a drag uses, as the view class gives them, over the real renderer: positions through
// the shared data's record, the window's origin on the screen and the pixel scale.
class CTestDragOwner : public CDragOwner
{
public:
    CTestDragOwner(CObject* view, CTestClockSharedData* data, CWindowRenderer* window)
        : m_view(view), m_data(data), m_window(window)
    {
    }
    CObject* dragObject() noexcept override { return m_view; }
    CViewWindowData* getWindowData() noexcept override { return m_data; }
    CHIDInfo* getHIDInfo() noexcept override { return &m_data->hid(); }
    void getWindowActualPos(double& x, double& y) noexcept override
    {
        freeError(m_window->updateActualPos(true));
        x = m_window->actualX();
        y = m_window->actualY();
    }
    double getPixelScale() noexcept override { return pixelScale; }
    double getMouseDeltaScale() noexcept override { return m_window->getMouseDeltaScale(); }
    void showCursor(bool show) noexcept override { m_data->showCursor(show); }
    void moveMouseCursor(double x, double y) noexcept override
    {
        freeError(m_window->updateActualPos(true));
        CEventArgs args;
        args.findOrInsertChars("x")->setDouble(m_window->actualX() + x / pixelScale);
        args.findOrInsertChars("y")->setDouble(m_window->actualY() + y / pixelScale);
        freeError(m_window->runEvent(CString("move-mouse-cursor"), &args));
    }
    void moveMouseCursorLocal(double x, double y) noexcept override
    {
        moveMouseCursor(localX + x, localY + y);
    }

    double pixelScale = 1.0;
    double localX = 0.0; // the view's total rectangle's origin
    double localY = 0.0;

private:
    CObject* m_view;
    CTestClockSharedData* m_data;
    CWindowRenderer* m_window;
};

inline const CCreatorEntry kDragTestCreators[] = {
    {"test:drag-settings", &CGlobalSettings::create, &CGlobalSettings::initClassInfo},
    {nullptr, nullptr, nullptr},
};

class DragInfoTest : public ScriptFixture
{
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        static std::once_flag once;
        std::call_once(once, [] { freeError(creators::registerTable(kDragTestCreators)); });
        platform.screens.root = {0, 0, 1440, 900};
        platform.screens.monitors.add({{0, 0, 1440, 900}, true});
        windowData->setPlatform(&platform);
        // The window's content at (100, 50) on the screen.
        window->setSurface(&surfaceOf(window), false);
        surfaceOf(window).rect = {100, 50, 400, 300};
        freeError(window->updateActualPos(false));
        freeError(windowData->setAttrFromText(CString("window"), window->getFullName(), true));
        control = add(ui, "control");
        owner = std::make_unique<CTestDragOwner>(control, windowData, window);
        pointerAt(0.0, 0.0);
    }

    // Settings of the tree (tablet mode, shift-key precision).
    CGlobalSettings* addSettings(const char* tablet)
    {
        auto* s = static_cast<CGlobalSettings*>(add(ui, "global-settings", "test:drag-settings"));
        EXPECT_EQ(set(s, "tablet-mode", tablet), "");
        EXPECT_EQ(set(s, "shift-key-precision", "0.5"), "");
        return s;
    }

    // Where the window's content is on the screen.
    double originX() { return surfaceOf(window).rect.x; }
    double originY() { return surfaceOf(window).rect.y; }
    // The window's mouse event with the pointer at window point (x, y) (scale 1: screen = origin + p).
    void pointerAt(double x, double y)
    {
        CEventArgs args;
        args.findOrInsertChars("x")->setDouble(originX() + x / owner->pixelScale);
        args.findOrInsertChars("y")->setDouble(originY() + y / owner->pixelScale);
        windowData->hid().updateFromEventArgs(&args, false);
    }
    void moveBy(CDragInfo& drag, double dx, double dy, bool fine = false)
    {
        const CHIDInfo& hid = windowData->hid();
        pointerAt((hid.x - originX()) * owner->pixelScale + dx, (hid.y - originY()) * owner->pixelScale + dy);
        drag.update(fine, true);
    }

    void runSteps(CDragInfo& drag, bool vertical, const std::vector<DragStep>& steps)
    {
        int i = 0;
        for (const DragStep& s : steps)
        {
            moveBy(drag, vertical ? 0.0 : s.move, vertical ? s.move : 0.0);
            const CDragTarget& t = drag.target();
            EXPECT_DOUBLE_EQ(vertical ? t.deltaY : t.deltaX, s.delta) << "step " << i;
            EXPECT_DOUBLE_EQ(vertical ? t.positionY : t.positionX, s.position) << "step " << i;
            ++i;
        }
    }

    CUIRecordingPlatform platform;
    CObject* control = nullptr;
    std::unique_ptr<CTestDragOwner> owner;
};

TEST_F(DragInfoTest, MovementTimesGainsPixelScaleAndDeltaScale)
{
    CDragInfo drag;
    for (const DragGainCase& c : kDragGainCases)
    {
        SCOPED_TRACE(c.pixelScale);
        owner->pixelScale = c.pixelScale;
        pointerAt(40.0, 40.0);
        ASSERT_EQ(firstLine(drag.beginDrag(owner.get(), nullptr, false, false, false)), "");
        EXPECT_DOUBLE_EQ(drag.startX(), 40.0);
        drag.target().gainX = c.gainX;
        drag.target().gainY = c.gainY;
        CDragTarget* second = drag.addTarget();
        ASSERT_NE(second, nullptr);
        second->gainX = c.secondGainX;
        windowData->hid().x += c.moveX;
        windowData->hid().y += c.moveY;
        drag.update(false, true);
        EXPECT_DOUBLE_EQ(drag.target().deltaX, c.deltaX);
        EXPECT_DOUBLE_EQ(drag.target().deltaY, c.deltaY);
        EXPECT_DOUBLE_EQ(second->deltaX, c.secondDeltaX);
        EXPECT_DOUBLE_EQ(second->positionY, c.moveY * c.pixelScale);
        EXPECT_DOUBLE_EQ(drag.referenceX(), 40.0 + c.moveX * c.pixelScale);
        EXPECT_DOUBLE_EQ(drag.getDistance(), std::hypot(c.moveX, c.moveY) * c.pixelScale);
        drag.endDrag();
    }
    // The window's delta scale counts only with useWindowScale (pixel scale 2).
    owner->pixelScale = 2.0;
    ASSERT_EQ(firstLine(drag.beginDrag(owner.get(), nullptr, false, false, false)), "");
    drag.target().gainX = 2.0;
    window->deltaScale = 3.0;
    windowData->hid().x += 1.0;
    drag.update(false, true);
    EXPECT_DOUBLE_EQ(drag.target().deltaX, 12.0);
    windowData->hid().x += 1.0;
    drag.update(false, false);
    EXPECT_DOUBLE_EQ(drag.target().deltaX, 4.0);
    EXPECT_DOUBLE_EQ(drag.target().totalX, 16.0);
    // endDrag leaves one fresh target.
    drag.endDrag();
    EXPECT_EQ(drag.targetCount(), 1);
    EXPECT_DOUBLE_EQ(drag.target().positionX, 0.0);
    EXPECT_DOUBLE_EQ(drag.target().gainX, 1.0);
}

TEST_F(DragInfoTest, FineModeAtTheDefaultShiftSettingScalesByAbout0_258)
{
    CDragInfo drag;
    ASSERT_EQ(firstLine(drag.beginDrag(owner.get(), nullptr, false, false, false)), "");
    moveBy(drag, 100.0, 0.0, true);
    EXPECT_NEAR(drag.target().deltaX, 25.8, 0.05); // no "ui.global-settings": the data's defaults
    EXPECT_DOUBLE_EQ(drag.target().deltaX / 100.0, CGlobalSettings::dataDefaults().shiftKeyFactor);
    addSettings("false");
    moveBy(drag, 100.0, 0.0, true);
    EXPECT_NEAR(drag.target().deltaX, 25.8, 0.05); // the setting 0.5
    moveBy(drag, 100.0, 0.0, false);
    EXPECT_DOUBLE_EQ(drag.target().deltaX, 100.0);
}

// Two-sided limits stop the delta and hold the position on the limit; one-sided limits (from the position
// reached: above 0 the upper, else the lower) clamp the position and keep the delta.
TEST_F(DragInfoTest, LimitsOnBothSidesOrOneSide)
{
    for (const DragLimitScript& script : kDragLimitScripts)
    {
        SCOPED_TRACE(script.name);
        CDragInfo drag;
        ASSERT_EQ(firstLine(drag.beginDrag(owner.get(), nullptr, script.vertical, false, false)), "");
        runSteps(drag, script.vertical, script.before);
        const CDragInfo::Side lower = script.vertical ? CDragInfo::kTop : CDragInfo::kLeft;
        const CDragInfo::Side upper = script.vertical ? CDragInfo::kBottom : CDragInfo::kRight;
        const CDragInfo::Side otherLow = script.vertical ? CDragInfo::kLeft : CDragInfo::kTop;
        const CDragInfo::Side otherHigh = script.vertical ? CDragInfo::kRight : CDragInfo::kBottom;
        if (script.limit == DragLimit::kAxis)
        {
            drag.setAxisLimits(script.low, script.high);
            EXPECT_TRUE(drag.isTwoSided());
            EXPECT_TRUE(drag.hasLimit(lower) && drag.hasLimit(upper));
        }
        else
        {
            drag.setLimitFromValue();
            EXPECT_FALSE(drag.isTwoSided());
            const double reached = script.before.back().position;
            const CDragInfo::Side side = reached > 0.0 ? upper : lower;
            EXPECT_TRUE(drag.hasLimit(side));
            EXPECT_FALSE(drag.hasLimit(side == upper ? lower : upper));
            EXPECT_DOUBLE_EQ(drag.limit(side), reached);
        }
        EXPECT_FALSE(drag.hasLimit(otherLow) || drag.hasLimit(otherHigh));
        runSteps(drag, script.vertical, script.after);
    }
}

TEST_F(DragInfoTest, LimitsFromTwoRectangles)
{
    // Rectangle b moved by the position keeps touching rectangle a.
    CDragInfo rects;
    ASSERT_EQ(firstLine(rects.beginDrag(owner.get(), nullptr, false, false, false)), "");
    rects.setLimitsFromRects({0.0, 0.0, 100.0, 50.0}, {10.0, 10.0, 20.0, 20.0});
    EXPECT_DOUBLE_EQ(rects.limit(CDragInfo::kLeft), -30.0);
    EXPECT_DOUBLE_EQ(rects.limit(CDragInfo::kTop), -30.0);
    EXPECT_DOUBLE_EQ(rects.limit(CDragInfo::kRight), 90.0);
    EXPECT_DOUBLE_EQ(rects.limit(CDragInfo::kBottom), 40.0);
    moveBy(rects, 200.0, -200.0);
    EXPECT_DOUBLE_EQ(rects.target().positionX, 90.0);
    EXPECT_DOUBLE_EQ(rects.target().positionY, -30.0);
    EXPECT_DOUBLE_EQ(rects.target().deltaX, 200.0);
}

TEST_F(DragInfoTest, AnAxisLockHoldsItsLockedValues)
{
    CDragInfo drag;
    ASSERT_EQ(firstLine(drag.beginDrag(owner.get(), nullptr, false, false, false)), "");
    drag.target().lockPositionX = 4.0;
    drag.target().lockTotalX = 1.0;
    drag.lockX = true;
    moveBy(drag, 7.0, 5.0);
    EXPECT_DOUBLE_EQ(drag.target().deltaX, 0.0);
    EXPECT_DOUBLE_EQ(drag.target().positionX, 4.0);
    EXPECT_DOUBLE_EQ(drag.target().totalX, 1.0);
    EXPECT_DOUBLE_EQ(drag.target().rawX, 7.0);
    EXPECT_DOUBLE_EQ(drag.target().positionY, 5.0);
    drag.lockX = false;
    drag.lockY = true;
    moveBy(drag, 1.0, 5.0);
    EXPECT_DOUBLE_EQ(drag.target().positionX, 5.0);
    EXPECT_DOUBLE_EQ(drag.target().positionY, 0.0);
    // beginDrag unlocks.
    ASSERT_EQ(firstLine(drag.beginDrag(owner.get(), nullptr, false, false, false)), "");
    EXPECT_FALSE(drag.lockX || drag.lockY);
}

TEST_F(DragInfoTest, ALinkedDragCopiesTheStartAndTheMovement)
{
    CDragInfo lead;
    CDragInfo follower;
    pointerAt(20.0, 30.0);
    ASSERT_EQ(firstLine(lead.beginDrag(owner.get(), nullptr, false, false, false)), "");
    pointerAt(70.0, 80.0);
    ASSERT_EQ(firstLine(follower.beginDrag(owner.get(), &lead, false, false, false)), "");
    EXPECT_DOUBLE_EQ(follower.startX(), 20.0);
    EXPECT_DOUBLE_EQ(follower.startY(), 30.0);
    follower.target().gainX = 10.0; // the lead's delta is copied, not recomputed
    moveBy(lead, 4.0, -2.0);
    follower.update(false, true);
    EXPECT_DOUBLE_EQ(lead.target().deltaX, 54.0); // from the lead's start
    EXPECT_DOUBLE_EQ(follower.target().deltaX, 54.0);
    EXPECT_DOUBLE_EQ(follower.target().deltaY, 48.0);
    EXPECT_DOUBLE_EQ(follower.target().positionX, 54.0);
    EXPECT_DOUBLE_EQ(follower.referenceX(), lead.referenceX());
    follower.endDrag();
    EXPECT_EQ(follower.linkedDrag(), nullptr);
}

TEST_F(DragInfoTest, ThePointerIsHiddenOnceAndPutBackAtTheStartWhenTheDragEnds)
{
    const DragHideScript& script = kDragHideScript;
    CDragInfo drag;
    pointerAt(script.pressX, script.pressY);
    ASSERT_EQ(firstLine(drag.beginDrag(owner.get(), nullptr, true, true, true)), "");
    EXPECT_EQ(windowData->hid().listenerCount(), 1);
    EXPECT_TRUE(windowData->calls.empty()); // not hidden before the first update
    for (int i = 0; i < script.moveCount; ++i)
    {
        moveBy(drag, 0.0, script.moveY);
        EXPECT_EQ(windowData->calls, Lines{"hide-cursor"}) << i;
    }
    EXPECT_TRUE(windowData->hid().cursorHidden);
    drag.endDrag();
    EXPECT_EQ(windowData->calls, (Lines{"hide-cursor", "show-cursor"}));
    // The press point on the screen.
    EXPECT_EQ(window->calls, Lines{"move-mouse-cursor 130 70"});
    EXPECT_EQ(windowData->hid().x, originX() + script.pressX);
    EXPECT_FALSE(windowData->hid().cursorHidden);
    EXPECT_EQ(windowData->hid().listenerCount(), 0);

    // Restoring without a first update still hides once, then shows.
    windowData->calls.clear();
    ASSERT_EQ(firstLine(drag.beginDrag(owner.get(), nullptr, true, true, true)), "");
    drag.endDrag();
    EXPECT_EQ(windowData->calls, (Lines{"hide-cursor", "show-cursor"}));

    // A warp to the start while active: the pointer moves and the reference follows (no movement).
    ASSERT_EQ(firstLine(drag.beginDrag(owner.get(), nullptr, false, false, false)), "");
    moveBy(drag, 9.0, 9.0);
    drag.warpToStart();
    drag.update(false, true);
    EXPECT_DOUBLE_EQ(drag.target().deltaX, 0.0);
    EXPECT_DOUBLE_EQ(drag.target().positionX, 9.0);
    // Centring moves the pointer to the rectangle's middle (view coordinates) and makes it the start.
    owner->localX = 10.0;
    owner->localY = 5.0;
    drag.centerMouseInRect({0.0, 0.0, 40.0, 20.0});
    EXPECT_DOUBLE_EQ(drag.startX(), 30.0);
    EXPECT_DOUBLE_EQ(drag.startY(), 15.0);
    EXPECT_EQ(window->calls.back(), "move-mouse-cursor 130 65");
}

TEST_F(DragInfoTest, InTabletModeThePointerIsLeftAloneButDeltasFollow)
{
    addSettings("true");
    CDragInfo drag;
    ASSERT_EQ(firstLine(drag.beginDrag(owner.get(), nullptr, false, true, true)), "");
    window->calls.clear();
    pointerAt(10.0, 10.0);
    drag.update(false, true);
    EXPECT_DOUBLE_EQ(drag.target().deltaX, 10.0);
    drag.warpToStart();
    drag.centerMouseInRect({0.0, 0.0, 40.0, 20.0});
    windowData->hid().x = originX() + 5.0; // near the display's left edge
    drag.wrapMouse();
    drag.endDrag();
    EXPECT_TRUE(windowData->calls.empty());
    EXPECT_TRUE(window->calls.empty());
}

TEST_F(DragInfoTest, AWrapMovesTheReferenceSoTheJumpIsNoMovement)
{
    const DragWrapScript& script = kDragWrapScript;
    CDragInfo drag;
    surfaceOf(window).rect.x = 0;
    pointerAt(script.startX, 300.0);
    ASSERT_EQ(firstLine(drag.beginDrag(owner.get(), nullptr, false, false, false)), "");
    moveBy(drag, script.firstMove, 0.0); // x 40: within 70 of the left edge
    window->calls.clear();
    drag.wrapMouse();
    EXPECT_EQ(window->calls, (Lines{"wrap-around-mouse-cursor", "move-mouse-cursor 1340 350 wrap"}));
    EXPECT_DOUBLE_EQ(windowData->hid().x, script.wrappedX);
    drag.update(false, true);
    EXPECT_DOUBLE_EQ(drag.target().deltaX, 0.0);
    EXPECT_DOUBLE_EQ(drag.target().positionX, script.firstMove);
    moveBy(drag, script.afterMove, 0.0);
    EXPECT_DOUBLE_EQ(drag.target().positionX, script.firstMove + script.afterMove);
    // Without a window named by the shared data: nothing.
    freeError(windowData->setAttrFromText(CString("window"), CString("ui.nowhere"), true));
    window->calls.clear();
    drag.wrapMouse();
    EXPECT_TRUE(window->calls.empty());
}

TEST_F(DragInfoTest, IdleEndsRepeatedBeginsAndTheDestructor)
{
    auto drag = std::make_unique<CDragInfo>();
    drag->endDrag(); // idle: nothing
    EXPECT_FALSE(drag->isActive());
    EXPECT_DOUBLE_EQ(drag->getDistance(), 0.0);
    ASSERT_EQ(firstLine(drag->beginDrag(owner.get(), nullptr, false, true, true)), "");
    ASSERT_EQ(firstLine(drag->beginDrag(owner.get(), nullptr, false, true, false)), "");
    EXPECT_EQ(windowData->hid().listenerCount(), 1);
    EXPECT_TRUE(windowData->hid().hasListener(drag.get()));
    moveBy(*drag, 1.0, 0.0);
    EXPECT_EQ(windowData->calls, Lines{"hide-cursor"});
    // The window moving the pointer itself resets the reference.
    windowData->hid().pointerMovedByWindow(originX() + 50.0, originY());
    EXPECT_DOUBLE_EQ(drag->referenceX(), 50.0);
    drag.reset(); // ends the drag: no longer listening, the pointer shown, not moved (no restore)
    EXPECT_EQ(windowData->hid().listenerCount(), 0);
    EXPECT_EQ(windowData->calls, (Lines{"hide-cursor", "show-cursor"}));
    EXPECT_TRUE(window->calls.empty());
}

} // namespace
} // namespace zek::test
