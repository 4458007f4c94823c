// The scroll bar's input: zone drags, hover, the track's page scroll, the arrows' step scroll on the
// scroll timer, the wheel and the snapshot double-click.
#include "CAttrMap.h"
#include "CHIDInfo.h"
#include "CRounding.h"
#include "CScrollerBar.h"
#include "CViewWindowData.h"
#include "EventArgs.h"

#include <cmath>

namespace zek
{

namespace
{
// The button codes of a move: the held button's letter.
constexpr int32_t kButtonL = 76;
// These codes are compared with the "button" argument in onMouseMove, which is how a right drag of
// the body is told from a left one.
constexpr int32_t kButtonR = 82;
// The step scroll repeats on every tick.
constexpr double kEveryTick = 9999.0;
} // namespace

// Zones are tried in the order body, end, start, and the loop runs on after a hit, so where zones
// overlap the later one wins. A pan takes the body wherever the pointer is. The zone already being
// dragged is skipped, so calling this again during a drag does not restart it.
CErrorRecord* CScrollerBar::startZoneDrag(bool right, bool pan, bool allowPage, double x, double y) noexcept
{
    const double l = length();
    for (int32_t k = 0; k < 3; ++k)
    {
        const bool hit = pan ? k == 0 : inZone(k, x, y);
        if (!hit || k == m_activeZone)
            continue;
        m_activeZone = k;
        // A left drag of the body keeps the cursor visible unless the thumb is longer than the
        // ratio it stands for. On a bar of 200 pixels at scale 1 the thumb is at least 0.2 long,
        // so with a ratio of 0.05 the cursor is hidden. A hover drag does not hide it.
        const bool hide = k != 0 || right || pan || m_thumbSize > m_ratio;
        m_hideCursorOnDrag = hide && !m_isHoverDrag;
        if (CErrorRecord* err = m_drag.beginDrag(this, nullptr, m_isVertical, m_hideCursorOnDrag, false))
            return wrapError(err, ZEK_HERE, getFullName());
        // The limits are pixels relative to the start of the drag. With l 200, offset 0.25 and
        // ratio 0.5 they are -50 and 50, which lets the offset run from 0 to 0.5.
        if (!m_isResizeable)
            m_drag.setAxisLimits(-m_offset * l, (1.0 - m_ratio) * l - m_offset * l);
    }
    // Without an active zone the press hit the track. The length is tested because the target
    // below divides by it.
    if (allowPage && m_activeZone == -1 && !right && l > 0.0)
    {
        const double c = m_isVertical ? y : x;
        const double zoneStart = m_isVertical ? m_zoneRects[0].y : m_zoneRects[0].x;
        // The target is the pressed point as a fraction of the bar, 0.75 for pixel 150 of 200. The
        // direction is back when the body starts after the point, otherwise forward.
        if (CErrorRecord* err = startAutoScroll(true, zoneStart > c ? -1.0 : 1.0, c / l))
            return wrapError(err, ZEK_HERE, getFullName());
    }
    return nullptr;
}

// Makes the first step at once, then leaves the step, target and earliest next time for
// onScrollTimer to repeat from. Without a timer not even the first step is made.
CErrorRecord* CScrollerBar::startAutoScroll(bool page, double direction, double target) noexcept
{
    CObject* timer = m_scrollTimer.resolve();
    const double s = m_scrollStepSize;
    // The steps are whole multiples of the step size: without a positive one there is nothing to count.
    if (!timer || !(s > 0.0) || !std::isfinite(s))
        return nullptr;
    // Amounts are in visible windows. A page moves by the frame size; an arrow moves by what its
    // speed covers in one tick, so 40 ms at 2 screens per second gives 0.08.
    const double amount =
        page ? m_scrollFrameSize : timerIntervalMs(timer) * 0.001 * m_scrollScreensPerSecond;
    const double first = page ? m_scrollFrameSize : s;
    // The distance is rounded to whole steps and then scaled by the ratio. A frame of 0.9 with
    // step 0.1 and ratio 0.2 makes 9 steps, 0.18 of the content.
    if (CErrorRecord* err =
            setOffset(true, true, m_offset + double(roundToI64(first / s)) * s * m_ratio * direction))
        return wrapError(err, ZEK_HERE, getFullName());
    m_autoScrollFps = page ? m_scrollFastFps : kEveryTick;
    // The step is fixed here with the present ratio and its sign gives the direction. An arrow's
    // amount of 0.08 with step 0.1 rounds to one whole step.
    m_autoScrollStep = direction * m_ratio * s * double(roundToI64(amount / s));
    m_autoScrollNextTime = getTime() + m_scrollHoldTime;
    m_autoScrollTarget = target;
    m_isAutoScrolling = true;
    return nullptr;
}

// A positive, finite "interval" wins: 0.05 gives 50 ms. Otherwise "fps" 30 gives 33 ms, and an fps
// of 0 is raised to 0.001 so that the division stays finite. The result is never below 1 ms.
double CScrollerBar::timerIntervalMs(CObject* timer) noexcept
{
    const double seconds = timer->getAttrDouble("interval");
    if (seconds > 0.0 && std::isfinite(seconds))
        return std::max(1.0, double(roundToI64(seconds * 1000.0)));
    double fps = timer->getAttrDouble("fps");
    fps = std::isfinite(fps) ? std::clamp(fps, 0.001, 1000.0) : 1000.0;
    return std::max(1.0, double(roundToI64(1000.0 / fps)));
}

CErrorRecord* CScrollerBar::onScrollStart(CEventArgs* args) noexcept
{
    // The target -1 lies below every offset, so the test in onScrollTimer does not end the scroll
    // on reaching a point. A delta of 0 counts as backwards.
    if (CErrorRecord* err = startAutoScroll(false, doubleArg(args, "delta") > 0.0 ? 1.0 : -1.0, -1.0))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CScrollerBar::onScrollStop() noexcept
{
    m_isAutoScrolling = false;
    return nullptr;
}

CErrorRecord* CScrollerBar::onScrollTimer() noexcept
{
    if (!m_isAutoScrolling || !(getTime() > m_autoScrollNextTime))
        return nullptr;
    // The window runs from offset to offset + ratio. With ratio 0.2 and target 0.75 it moves on
    // until the offset reaches 0.55. The scroll then rests but stays switched on, so it resumes
    // when onMouseMove puts the target outside the window again.
    if (m_offset > m_autoScrollTarget || m_autoScrollTarget > m_offset + m_ratio)
    {
        if (CErrorRecord* err = setOffset(true, true, m_offset + m_autoScrollStep))
            return wrapError(err, ZEK_HERE, getFullName());
        // At the every-tick rate this adds about 0.0001 s, so the next tick is already due; a page
        // scroll at 10 fps waits 0.1 s.
        m_autoScrollNextTime = getTime() + 1.0 / m_autoScrollFps;
    }
    return nullptr;
}

// Ends a drag that began without a press on the bar. Both a real press and the pointer's exit come
// here, since no release is waited for.
void CScrollerBar::endHoverDrag() noexcept
{
    m_drag.endDrag();
    m_activeZone = -1;
    if (CView* view = m_scrolledView.resolve())
        view->invalidate();
    m_isHoverDrag = false;
}

CErrorRecord* CScrollerBar::onMousePress(CEventArgs* args) noexcept
{
    if (CErrorRecord* err = runCommand(CString("mouse-press"), args))
        return wrapError(err, ZEK_HERE, getFullName());
    // This must come before startZoneDrag, which would skip the zone still active from the hover
    // drag and would also keep the cursor visible.
    if (m_isHoverDrag)
        endHoverDrag();
    // Tells onMouseMove that the left button went down on this bar, so its moves are not taken for
    // a hover drag. It is set before the early returns below for that reason.
    m_isPressed = true;
    if (!m_scrolledView.resolve())
        return nullptr;
    const bool pan = boolArg(args, "is-pan");
    // A double-click ends here, so it starts neither a drag nor a page scroll.
    if (boolArg(args, "is-double-click") && !pan && m_isSnapshotsEnabled)
    {
        if (CErrorRecord* err = switchSnapshot())
            return wrapError(err, ZEK_HERE, getFullName());
        return nullptr;
    }
    if (CErrorRecord* err = startZoneDrag(false, pan, true, doubleArg(args, "x"), doubleArg(args, "y")))
        return wrapError(err, ZEK_HERE, getFullName());
    if (pan)
    {
        m_hoverZone = 0;
        invalidate();
    }
    return nullptr;
}

CErrorRecord* CScrollerBar::onMousePressR(CEventArgs* args) noexcept
{
    if (CErrorRecord* err = runCommand(CString("mouse-press-r"), args))
        return wrapError(err, ZEK_HERE, getFullName());
    const bool pan = boolArg(args, "is-pan");
    // Paging is allowed in the call but has no effect for the right button: startZoneDrag pages on
    // a left press only.
    if (CErrorRecord* err = startZoneDrag(true, pan, true, doubleArg(args, "x"), doubleArg(args, "y")))
        return wrapError(err, ZEK_HERE, getFullName());
    if (pan)
    {
        m_hoverZone = 0;
        invalidate();
    }
    return nullptr;
}

CErrorRecord* CScrollerBar::onMouseMove(CEventArgs* args) noexcept
{
    if (CErrorRecord* err = runCommand(CString("mouse-move"), args))
        return wrapError(err, ZEK_HERE, getFullName());
    const double l = length();
    // Pixel distances are divided by the length below, so a bar without a usable length, or with
    // one that is not a number, stops here.
    if (!(l >= 0.1))
        return nullptr;
    const double x = doubleArg(args, "x");
    const double y = doubleArg(args, "y");
    const bool pan = boolArg(args, "is-pan");
    const int32_t button = intArg(args, "button");
    CView* root = rootAsView();
    if (button == kButtonL && !m_isPressed && root && root->getAttrBool("is-popup-window"))
    {
        // The left button went down outside the bar: a drag that ends when the pointer leaves.
        m_isHoverDrag = true;
        // Paging is off, so a pointer that crosses the track with the button held does not scroll
        // by pages.
        if (CErrorRecord* err = startZoneDrag(false, pan, false, x, y))
            return wrapError(err, ZEK_HERE, getFullName());
    }
    bool repaint = false;
    bool hovering = false;
    const double c = m_isVertical ? y : x;
    for (int32_t k = 0; k < 3; ++k)
    {
        if (m_activeZone == -1)
        {
            if (inZone(k, x, y) && !pan)
            {
                hovering = true;
                if (m_hoverZone != k)
                {
                    m_hoverZone = k;
                    repaint = true;
                }
            }
            continue;
        }
        if (k != m_activeZone)
            continue;
        m_drag.update(boolArg(args, "is-shift"), false);
        // A hidden cursor is put back at the drag's start: in a pan on every tenth move, otherwise
        // once it passes either end of the bar.
        if (m_hideCursorOnDrag)
        {
            if (pan)
            {
                if (++m_panWarpCounter % 10 == 0)
                    m_drag.warpToStart();
            }
            else if (c < 0.0 || c > l)
                m_drag.warpToStart();
        }
        const CDragTarget& t = m_drag.target(0);
        // Pixels become a fraction of the bar: 10 of 200 is 0.05. Moving the start handle that far
        // takes a ratio of 0.4 to 0.35 with the window's end fixed; the end handle would make it
        // 0.45 with the start fixed.
        const double delta = (m_isVertical ? t.deltaY : t.deltaX) / l;
        CErrorRecord* err = nullptr;
        if (k == 2)
            err = setRatio(1, true, m_ratio - delta);
        else if (k == 1)
            err = setRatio(-1, true, m_ratio + delta);
        else if (m_isResizeable && button == kButtonR)
            err = setRatio(0, true, m_isVertical ? m_ratio - delta : m_ratio + delta);
        else
            err = setOffset(true, true, m_offset + delta);
        if (err)
            return wrapError(err, ZEK_HERE, getFullName());
    }
    if (m_activeZone == -1 && !hovering && m_hoverZone != -1)
    {
        m_hoverZone = -1;
        repaint = true;
    }
    if (m_isAutoScrolling)
    {
        // A page scroll follows the pointer.
        const double zoneStart = m_isVertical ? zoneRect(0).y : zoneRect(0).x;
        // Only the sign changes, to point at the pointer's side of the thumb; the step keeps the
        // size startAutoScroll gave it.
        m_autoScrollStep = c < zoneStart ? -std::fabs(m_autoScrollStep) : std::fabs(m_autoScrollStep);
        m_autoScrollTarget = c / l;
    }
    if (repaint)
        invalidate();
    return nullptr;
}

CErrorRecord* CScrollerBar::endLeftButton(bool pan) noexcept
{
    m_isPressed = false;
    CViewWindowData* data = windowData();
    CHIDInfo* hid = data ? data->getHIDInfo() : nullptr;
    // The mouse is placed before the zone is cleared, because the zone is the index of the
    // rectangle.
    if (hid && hid->cursorHidden && m_activeZone >= 0)
        m_drag.centerMouseInRect(m_zoneRects[m_activeZone]);
    m_activeZone = -1;
    if (pan)
    {
        m_hoverZone = -1;
        invalidate();
    }
    m_drag.endDrag();
    m_isAutoScrolling = false;
    return nullptr;
}

CErrorRecord* CScrollerBar::onMouseRelease(CEventArgs* args) noexcept
{
    if (CErrorRecord* err = runCommand(CString("mouse-release"), args))
        return wrapError(err, ZEK_HERE, getFullName());
    return endLeftButton(boolArg(args, "is-pan"));
}

CErrorRecord* CScrollerBar::onMouseCancel() noexcept
{
    if (CErrorRecord* err = CView::onMouseCancel())
        return wrapError(err, ZEK_HERE, getFullName());
    return endLeftButton(false);
}

// Ends the zone and the drag only. The pressed flag and the auto-scroll belong to the left button
// and stay as they are.
CErrorRecord* CScrollerBar::onMouseReleaseR(CEventArgs* args) noexcept
{
    if (CErrorRecord* err = runCommand(CString("mouse-release-r"), args))
        return wrapError(err, ZEK_HERE, getFullName());
    if (m_activeZone >= 0)
    {
        if (boolArg(args, "is-pan"))
        {
            m_hoverZone = -1;
            invalidate();
        }
        else
            m_drag.centerMouseInRect(m_zoneRects[m_activeZone]);
        m_activeZone = -1;
    }
    m_drag.endDrag();
    return nullptr;
}

CErrorRecord* CScrollerBar::onMouseExit() noexcept
{
    if (m_hoverZone >= 0)
    {
        m_hoverZone = -1;
        invalidate();
    }
    // An ordinary drag outlives the exit and ends with its button; only a hover drag stops here.
    if (m_isHoverDrag)
        endHoverDrag();
    return nullptr;
}

CErrorRecord* CScrollerBar::onMouseWheel(CEventArgs* args) noexcept
{
    if (m_activeZone >= 0)
        return nullptr;
    if (m_hoverZone >= 0)
    {
        m_hoverZone = -1;
        invalidate();
    }
    const double delta = doubleArg(args, "delta");
    CErrorRecord* err = nullptr;
    // One notch changes the ratio by 0.1 about the window's centre, for example from 0.5 to 0.6.
    if (m_isResizeable)
        err = setRatio(0, true, m_ratio + 0.1 * delta);
    else if (CView* view = m_scrolledView.resolve(); view && view->area())
    {
        // Half a visible height per notch; a view of no height has nothing to scroll.
        const double visible = view->area()->clipRect().h;
        const double whole = view->area()->totalRect().h;
        // With 300 of 1200 pixels visible, a delta of 1 moves the offset back by 0.125.
        if (whole > 0.0 && std::isfinite(whole))
            err = setOffset(true, true, m_offset - 0.5 * delta * visible / whole);
    }
    if (err)
        return wrapError(err, ZEK_HERE, getFullName());
    // The thumb may have moved under a resting pointer, so the hover zone cleared above is worked
    // out again from the same arguments.
    if (CErrorRecord* moveErr = onMouseMove(args))
        return wrapError(moveErr, ZEK_HERE, getFullName());
    return nullptr;
}
} // namespace zek
