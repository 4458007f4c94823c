/*
 * Turns pointer positions into movement for a set of targets. Between beginDrag and endDrag,
 * update measures the pointer against a reference point, scales the difference into each target's
 * delta and passes the target to applyToTarget, which handles limits and locks. The start point
 * stays apart from the reference point: the first serves distance and putting the pointer back,
 * the second moves on with every unlinked update. Code that makes the pointer jump re-reads one of
 * them afterwards, so that the jump is not taken for dragging.
 */
#include "CDragInfo.h"

#include "CGlobalSettings.h"
#include "CMemPool.h"
#include "CObject.h"
#include "CViewWindowData.h"

#include <algorithm>
#include <cmath>

namespace zek
{

// Being noexcept, a null from the pool makes the new expression yield null without running the
// constructor; addTarget tests for that.
void* CDragTarget::operator new(size_t size) noexcept
{
    return poolAlloc(size);
}

void CDragTarget::operator delete(void* block) noexcept
{
    poolFree(block);
}

CDragInfo::CDragInfo() noexcept
{
    resetTargets();
}

// endDrag still leaves one target in the array, and does nothing on an idle drag, so the remaining
// targets are deleted here.
CDragInfo::~CDragInfo()
{
    endDrag();
    for (CDragTarget* t : m_targets)
        delete t;
}

CDragTarget* CDragInfo::addTarget() noexcept
{
    CDragTarget* t = new CDragTarget();
    if (t && !m_targets.add(t))
    {
        delete t;
        return nullptr;
    }
    return t;
}

void CDragInfo::resetTargets() noexcept
{
    // The first target is kept (and made fresh) so that one always exists, also when memory runs out.
    for (int i = 1; i < m_targets.count(); ++i)
        delete m_targets[i];
    if (m_targets.isEmpty())
        addTarget();
    else
    {
        // Entries past the first are already deleted, so the count must drop to 1 before anything
        // walks the array again. The assignment also puts the gains back to 1.0.
        m_targets.setCount(1);
        *m_targets[0] = CDragTarget();
    }
}

// Leaves m_twoSided alone; callers set the kind of limit themselves.
void CDragInfo::clearLimits() noexcept
{
    for (int i = 0; i < 4; ++i)
    {
        m_limitOn[i] = false;
        m_limit[i] = 0.0;
    }
}

bool CDragInfo::tabletMode() noexcept
{
    CObject* from = m_owner ? m_owner->dragObject() : nullptr;
    const CGlobalSettingsValues& s =
        from ? CGlobalSettings::settingsOf(from) : CGlobalSettings::dataDefaults();
    return s.tabletMode;
}

double CDragInfo::shiftKeyFactor() noexcept
{
    CObject* from = m_owner ? m_owner->dragObject() : nullptr;
    const CGlobalSettingsValues& s =
        from ? CGlobalSettings::settingsOf(from) : CGlobalSettings::dataDefaults();
    return s.shiftKeyFactor;
}

// With the pointer at 500, the window at 300 and a pixel scale of 2, x becomes 400. Without an
// owner or a record the result stays (0, 0).
void CDragInfo::getPosition(double& x, double& y) noexcept
{
    x = 0.0;
    y = 0.0;
    CHIDInfo* hid = m_owner ? m_owner->getHIDInfo() : nullptr;
    if (!hid)
        return;
    double ax = 0.0;
    double ay = 0.0;
    m_owner->getWindowActualPos(ax, ay);
    const double scale = m_owner->getPixelScale();
    x = (hid->x - ax) * scale;
    y = (hid->y - ay) * scale;
}

double CDragInfo::getDistance() noexcept
{
    if (!m_owner)
        return 0.0;
    double x = 0.0;
    double y = 0.0;
    getPosition(x, y);
    return std::hypot(x - m_startX, y - m_startY);
}

CErrorRecord* CDragInfo::beginDrag(CDragOwner* view, CDragInfo* linked, bool vertical, bool hideCursor,
                                   bool restorePosition) noexcept
{
    clearLimits();
    m_twoSided = false;
    lockX = false;
    lockY = false;
    m_cursorHidden = false;
    // Must be set before getPosition below, which reads the pointer through m_owner.
    m_owner = view;
    factor = 1.0;
    m_restorePosition = restorePosition;
    m_vertical = vertical;
    m_linked = linked;
    m_hideCursor = hideCursor;
    resetTargets();

    if (linked)
    {
        m_startX = linked->m_startX;
        m_startY = linked->m_startY;
    }
    else
        getPosition(m_startX, m_startY);

    // A drag begun again for another window leaves the record it listened to.
    CHIDInfo* hid = view ? view->getHIDInfo() : nullptr;
    if (m_listeningTo && m_listeningTo != hid)
        m_listeningTo->removeListener(this);
    if (hid)
        hid->addListener(this);
    m_listeningTo = hid;
    m_refX = m_startX;
    m_refY = m_startY;
    m_active = true;
    return nullptr;
}

void CDragInfo::update(bool fine, bool useWindowScale) noexcept
{
    if (!m_active)
        return;
    // A linked drag takes the other drag's deltas as that drag's limits and locks left them,
    // without applying its own gain or fine factor. The other drag has to be updated first, or its
    // previous movement is copied.
    if (m_linked)
    {
        CDragTarget& first = target(0);
        first.deltaX = m_linked->target(0).deltaX;
        first.deltaY = m_linked->target(0).deltaY;
        m_refX = m_linked->m_refX;
        m_refY = m_linked->m_refY;
    }
    else
    {
        double k = fine ? shiftKeyFactor() : 1.0;
        if (useWindowScale && m_owner)
            k *= m_owner->getMouseDeltaScale();
        double x = 0.0;
        double y = 0.0;
        getPosition(x, y);
        const double moveX = x - m_refX;
        const double moveY = y - m_refY;
        // A movement of 10 with a fine factor of 0.1 and a gain of 2 gives a delta of 2.
        for (CDragTarget* t : m_targets)
        {
            t->deltaX = moveX * k * t->gainX;
            t->deltaY = moveY * k * t->gainY;
        }
        m_refX = x;
        m_refY = y;
    }
    for (CDragTarget* t : m_targets)
        applyToTarget(*t);
    if (m_hideCursor && !m_cursorHidden && !tabletMode())
        hideOnce();
}

void CDragInfo::applyToTarget(CDragTarget& t) noexcept
{
    t.rawX += t.deltaX;
    t.rawY += t.deltaY;
    t.totalX += t.deltaX;
    t.totalY += t.deltaY;

    // Two-sided: at a limit the delta is what is left up to it and the position ends on the limit (it is
    // not moved by that delta again).
    bool heldX = false;
    bool heldY = false;
    // The raw position decides whether a limit holds, so overshoot has to be undone before
    // movement resumes. With a right limit of 10 and raw and position both at 8, a delta of 5
    // makes raw 13: the delta shrinks to 2 and the position becomes 10. Another 5 makes raw 18 and
    // the delta 0.
    if (m_twoSided)
    {
        if (m_limitOn[kRight] && t.rawX > m_limit[kRight])
        {
            t.deltaX = std::max(0.0, m_limit[kRight] - t.positionX);
            t.positionX = m_limit[kRight];
            heldX = true;
        }
        if (m_limitOn[kBottom] && t.rawY > m_limit[kBottom])
        {
            t.deltaY = std::max(0.0, m_limit[kBottom] - t.positionY);
            t.positionY = m_limit[kBottom];
            heldY = true;
        }
        if (m_limitOn[kLeft] && m_limit[kLeft] > t.rawX)
        {
            t.deltaX = std::min(0.0, m_limit[kLeft] - t.positionX);
            t.positionX = m_limit[kLeft];
            heldX = true;
        }
        if (m_limitOn[kTop] && m_limit[kTop] > t.rawY)
        {
            t.deltaY = std::min(0.0, m_limit[kTop] - t.positionY);
            t.positionY = m_limit[kTop];
            heldY = true;
        }
    }
    // Locks come after the limits and override them: the delta is zeroed and position and total
    // return to the stored lock values. Raw keeps accumulating.
    if (lockX)
    {
        t.deltaX = 0.0;
        t.positionX = t.lockPositionX;
        t.totalX = t.lockTotalX;
    }
    if (lockY)
    {
        t.deltaY = 0.0;
        t.positionY = t.lockPositionY;
        t.totalY = t.lockTotalY;
    }
    if (!heldX)
        t.positionX += t.deltaX;
    if (!heldY)
        t.positionY += t.deltaY;
    // Only the position is clamped, so it turns back at once: at a right limit of 10, a delta of
    // -3 gives 7 however far raw has overshot. The upper limits are applied last and win if the
    // limits cross.
    if (!m_twoSided)
    {
        if (m_limitOn[kLeft])
            t.positionX = std::max(t.positionX, m_limit[kLeft]);
        if (m_limitOn[kTop])
            t.positionY = std::max(t.positionY, m_limit[kTop]);
        if (m_limitOn[kRight])
            t.positionX = std::min(t.positionX, m_limit[kRight]);
        if (m_limitOn[kBottom])
            t.positionY = std::min(t.positionY, m_limit[kBottom]);
    }
}

void CDragInfo::endDrag() noexcept
{
    if (!m_active)
        return;
    // Unregistering comes before the pointer is moved back, so that move no longer reaches
    // handleHIDInfoUpdate through this record.
    if (m_listeningTo)
        m_listeningTo->removeListener(this);
    m_listeningTo = nullptr;
    m_linked = nullptr;
    resetTargets();
    if (m_restorePosition && m_owner && !tabletMode())
    {
        if (m_hideCursor && !m_cursorHidden)
            hideOnce();
        m_owner->moveMouseCursor(m_startX, m_startY);
    }
    // Shown only after the move back, so the jump happens while the pointer is hidden.
    if (m_cursorHidden && m_owner)
        m_owner->showCursor(true);
    m_cursorHidden = false;
    m_active = false;
}

void CDragInfo::setAxisLimits(double low, double high) noexcept
{
    m_twoSided = true;
    clearLimits();
    const Side lower = m_vertical ? kTop : kLeft;
    const Side upper = m_vertical ? kBottom : kRight;
    m_limit[lower] = low;
    m_limit[upper] = high;
    m_limitOn[lower] = true;
    m_limitOn[upper] = true;
}

void CDragInfo::setLimitFromValue() noexcept
{
    m_twoSided = false;
    clearLimits();
    const double v = m_vertical ? target(0).positionY : target(0).positionX;
    // A horizontal position of 30 sets a right limit of 30, and -20 a left limit of -20. Zero
    // counts as the lower side.
    const Side side = v > 0.0 ? (m_vertical ? kBottom : kRight) : (m_vertical ? kTop : kLeft);
    m_limit[side] = v;
    m_limitOn[side] = true;
}

void CDragInfo::setLimitsFromRects(const CLayoutRect& a, const CLayoutRect& b) noexcept
{
    m_twoSided = false;
    // With a at x 100 and width 50, and b at x 20 and width 10, the range is 70 to 130: b then
    // ends at 100 or begins at 150, the two edges of a.
    m_limit[kLeft] = a.x - b.x - b.w;
    m_limit[kTop] = a.y - b.y - b.h;
    m_limit[kRight] = a.x + a.w - b.x;
    m_limit[kBottom] = a.y + a.h - b.y;
    for (bool& on : m_limitOn)
        on = true;
}

// Since hiding nests, the flag pairs one hide with the single show in endDrag.
void CDragInfo::hideOnce() noexcept
{
    if (!m_owner || m_cursorHidden)
        return;
    m_owner->showCursor(false);
    m_cursorHidden = true;
}

void CDragInfo::warpToStart() noexcept
{
    if (!m_active || !m_owner || tabletMode())
        return;
    if (m_hideCursor)
        hideOnce();
    m_owner->moveMouseCursor(m_startX, m_startY);
}

void CDragInfo::centerMouseInRect(const CLayoutRect& rect) noexcept
{
    if (!m_owner || tabletMode())
        return;
    m_owner->moveMouseCursorLocal(rect.x + 0.5 * rect.w, rect.y + 0.5 * rect.h);
    // Read back rather than computed, because the rectangle is in view coordinates and the start
    // point in window pixels.
    getPosition(m_startX, m_startY);
}

void CDragInfo::wrapMouse() noexcept
{
    if (!m_active || !m_owner || tabletMode())
        return;
    // A null window data pointer casts to null, so the check below covers it as well as data that
    // is not a CObject.
    auto* data = dynamic_cast<CObject*>(m_owner->getWindowData());
    CObject* from = m_owner->dragObject();
    if (!data || !from || data->getAttrString("window").isEmpty())
        return;
    CObject* window = from->findObject(data->getAttrString("window"));
    if (!window)
        return;
    logAndFreeError(window->runEventNoArgs(CString("wrap-around-mouse-cursor")));
    // Taking the position after the event as the new reference makes the next update measure from
    // where the pointer landed.
    getPosition(m_refX, m_refY);
}

void CDragInfo::handleHIDInfoUpdate() noexcept
{
    getPosition(m_refX, m_refY);
}

} // namespace zek
