// The knob's mouse and wheel handling: presses in the inner disc (linear) or the ring (radial with
// "radial-knob-mode"), moves, releases, double-click resets, wheel steps, the following of linked knobs and
// the multi-change display calls.
#include "CAttrMap.h"
#include "CControlLinks.h"
#include "CGlobalSettings.h"
#include "CKnob.h"
#include "CParamBridge.h"
#include "CUIParam.h"
#include "CUIParamController.h"
#include "EventArgs.h"

namespace zek
{

namespace
{
// These two are compared with the "button" argument of a move, which tells which button holds the
// drag.
constexpr int32_t kButtonLeft = 76;
constexpr int32_t kButtonRight = 82;

// Takes ownership of the record: it is logged, then freed. Used where a void function has no way
// to return the error.
void logError(CErrorRecord* err) noexcept
{
    if (err)
    {
        CErrorRecord::log(err);
        freeError(err);
    }
}
} // namespace

CMultiChangeDisplayLink* CKnob::multiChangeDisplay() noexcept
{
    // A target that does not resolve, or resolves to another type, gives null, which callers treat
    // as having no display.
    return dynamic_cast<CMultiChangeDisplayLink*>(m_multiChangeDisplay.resolve());
}

void CKnob::setRadialValue(double x, double y) noexcept
{
    if (m_controller)
        m_controller->setDragValue(radialValue(x, y));
}

CErrorRecord* CKnob::onMousePress(CEventArgs* args) noexcept
{
    return onPress(args, false);
}

CErrorRecord* CKnob::onMousePressR(CEventArgs* args) noexcept
{
    return onPress(args, true);
}

CErrorRecord* CKnob::onPress(CEventArgs* args, bool rightButton) noexcept
{
    if (isKnobDisabled())
        return nullptr;
    const double x = doubleArg(args, "x"), y = doubleArg(args, "y");
    const bool doubleClick = boolArg(args, "is-double-click");
    const bool fromMeter = boolArg(args, "is-from-level-meter");
    const bool meterVertical = boolArg(args, "is-level-meter-vertical");
    const bool ctrl = boolArg(args, "is-ctrl");
    // Kept for the whole drag, because the moves combine it with the link's inversion even after
    // Ctrl is let go.
    m_isCtrlAtPress = ctrl;
    bool allChannels = boolArg(args, "is-alt");
    // A bridge limited to a single group overrides Alt, so the press then changes the current
    // group only.
    if (m_uiParam && m_uiParam->bridge() && m_uiParam->checkActive() && m_uiParam->bridge()->isSingleGroup())
        allChannels = false;
    const double dx = x - m_centerPxX, dy = y - m_centerPxY, d2 = dx * dx + dy * dy;
    bool started = true;
    // Squared distances avoid a root, and both limits are exclusive. With radii 20 and 30, a press
    // at offset (12, 16) gives 400, which is not below 400, so it falls to the ring. A press
    // forwarded by a level meter is linear wherever it lands.
    if (d2 < m_innerRadiusPx * m_innerRadiusPx || fromMeter)
        startDrag(true, doubleClick, allChannels, nullptr, fromMeter, meterVertical, x, y);
    else if (d2 < m_outerRadiusPx * m_outerRadiusPx)
        startDrag(false, doubleClick, allChannels, nullptr, false, meterVertical, x, y);
    else
        started = false;
    // Must come after startDrag, which clears the following flag and resolves the linked knobs;
    // the partners also take their linear or radial choice from the drag mode set there.
    if (started)
        setLinkFollowing(rightButton ? true : ctrl, doubleClick, allChannels, x, y);
    if (CErrorRecord* err = showMultiChange(allChannels))
        return wrapError(err, ZEK_HERE, getFullName());
    if (CErrorRecord* err = updateMultiChange())
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

void CKnob::startDrag(bool linear, bool reset, bool allChannels, CKnob* master, bool fromMeter,
                      bool meterVertical, double x, double y) noexcept
{
    // A master lets a disabled knob follow, but even a follower needs a valid element and a
    // controller.
    if ((!master && isKnobDisabled()) || m_element < 0 || !m_controller)
        return;
    // A reset leaves the drag mode at none, so later moves only update the hover until the release
    // closes the change.
    if (reset)
        m_controller->resetElements(m_element, 1);
    else
    {
        collectValues(m_dragSnapshot, !allChannels);
        if (!linear && CGlobalSettings::settingsOf(this).radialKnobMode)
        {
            m_dragMode = kDragRadial;
            m_controller->beginDrag(CUIParamController::kModeAbsolute, m_element, 1, nullptr, fromMeter,
                                    meterVertical);
            // The value goes to the pointer's angle at the press itself, without waiting for a
            // first move.
            setRadialValue(x, y);
        }
        else
        {
            m_dragMode = kDragLinear;
            // Remembered so that endDrag can tell how far the view has moved meanwhile: from x 100
            // to 130 gives a shift of 30.
            m_dragStartViewX = lastTotalRect().x;
            m_dragStartViewY = lastTotalRect().y;
            m_controller->beginDrag(CUIParamController::kModeShift, m_element, 1,
                                    master ? master->m_controller : nullptr, fromMeter, meterVertical);
        }
    }
    m_isLinkFollowing = false;
    m_meterInvertFlag = false;
    resolveLinkedKnobs();
}

CErrorRecord* CKnob::onMouseMove(CEventArgs* args) noexcept
{
    if (isKnobDisabled())
        return nullptr;
    const double x = doubleArg(args, "x"), y = doubleArg(args, "y");
    const bool fromMeter = boolArg(args, "is-from-level-meter");
    const bool meterInverse = boolArg(args, "is-level-meter-inverse");
    const bool meterVertical = boolArg(args, "is-level-meter-vertical");
    // Runs before the drag check, so the hover is also tracked when nothing is dragged.
    if (CErrorRecord* err = updateHover(args))
        return wrapError(err, ZEK_HERE, getFullName());
    if (m_dragMode == kDragNone || !m_controller)
        return nullptr;
    const int32_t button = intArg(args, "button");
    const bool buttonL = boolArg(args, "is-button-l"), buttonR = boolArg(args, "is-button-r");
    const bool shift = boolArg(args, "is-shift");
    const bool follow = button == kButtonRight ? true : boolArg(args, "is-ctrl");
    const bool multi = m_controller->isMultiGroup();
    // Inverts only when exactly one of the link's inversion and Ctrl at the press holds; both
    // together cancel out. A left drag never inverts.
    const bool linkInvert = button == kButtonRight && m_isLinkInversed != m_isCtrlAtPress;

    // True for an inverse vertical meter or a non-inverse horizontal one, and false for the knob's
    // own drags.
    const bool o = fromMeter && (meterVertical ? meterInverse : !meterInverse);
    // When the meter's direction flips, the partners' drags end and start again from fresh
    // snapshots, so their change is not counted from before the flip.
    if (o != m_meterInvertFlag)
    {
        if (m_isLinkFollowing)
        {
            forEachLinked([](CKnob* k) { k->endDrag(); });
            m_isLinkFollowing = false;
        }
        setLinkFollowing(true, false, multi, x, y);
        m_meterInvertFlag = o;
    }
    // Lets following be switched in mid-drag: pressing Ctrl starts the partners and letting go
    // ends their drags. It does nothing while the state stays the same.
    setLinkFollowing(follow, false, multi, x, y);
    // This knob's display is shown exactly while its controller's change is multi-group.
    if (multiChangeDisplay())
    {
        CErrorRecord* first = nullptr;
        forEachLinked(
            [&](CKnob* k)
            {
                CErrorRecord* err = k->showMultiChange(multi && m_isLinkFollowing);
                if (err && !first)
                    first = err;
                else
                    freeError(err);
            });
        if (first)
            return wrapError(first, ZEK_HERE, getFullName());
    }
    if (m_dragMode == kDragLinear)
    {
        // Besides Shift, holding the second mouse button along with the dragging one gives fine
        // steps.
        const bool fine = shift || (button == kButtonLeft && buttonR) || (button == kButtonRight && buttonL);
        m_controller->updateDrag(fine, o, !m_isLinkFollowing);
    }
    else
        setRadialValue(x, y);

    // Read after the controller has moved the value. It is the change since the snapshot, not
    // since the last move, so repeated moves do not add up errors. If this knob went from 10 to
    // 13, a partner whose snapshot is 5 is sent 8, or 2 when inverted.
    double d = getGroupDelta();
    if (multi)
        applyDelta(getGroupDelta());
    if (m_isLinkFollowing && !m_linkedKnobs.isEmpty())
    {
        if (linkInvert)
            d = -d;
        forEachLinked(
            [&](CKnob* k)
            {
                // The partner's parameter joins this controller's undo before its values are
                // written.
                m_controller->addUndoParam(k->m_uiParam);
                k->applyDelta(d);
            });
    }
    // Refreshed last, once this knob and its partners have their new values. The first error is
    // returned and later ones are freed, so one failing partner does not stop the others.
    CErrorRecord* first = updateMultiChange();
    forEachLinked(
        [&](CKnob* k)
        {
            CErrorRecord* err = k->updateMultiChange();
            if (err && !first)
                first = err;
            else
                freeError(err);
        });
    if (first)
        return wrapError(first, ZEK_HERE, getFullName());
    return nullptr;
}

void CKnob::setLinkFollowing(bool on, bool reset, bool allChannels, double x, double y) noexcept
{
    if (on && !m_isLinkFollowing)
    {
        m_isLinkFollowing = true;
        // The snapshot is taken anew when following begins, so partners do not jump. If the value
        // had already gone from 10 to 14, they count from 14.
        collectValues(m_dragSnapshot, !allChannels);
        const bool linear = m_dragMode == kDragLinear;
        // Passing this knob as master lets disabled partners start as well.
        forEachLinked([&](CKnob* k) { k->startDrag(linear, reset, allChannels, this, false, false, x, y); });
    }
    else if (!on && m_isLinkFollowing)
    {
        forEachLinked([](CKnob* k) { k->endDrag(); });
        m_isLinkFollowing = false;
    }
}

void CKnob::endDrag() noexcept
{
    m_dragMode = kDragNone;
    if (m_controller)
    {
        m_controller->dragInfo().moveStart(lastTotalRect().x - m_dragStartViewX,
                                           lastTotalRect().y - m_dragStartViewY);
        m_controller->endDrag();
    }
    // Reads the value back from the parameter once the change is closed.
    logError(onUIParamUpdate(m_uiParam, 0, 0));
    // startDrag leaves a partner's own flag false, so two knobs linked to each other do not end
    // each other endlessly.
    if (m_isLinkFollowing)
    {
        forEachLinked([](CKnob* k) { k->endDrag(); });
        m_isLinkFollowing = false;
        m_meterInvertFlag = false;
    }
}

CErrorRecord* CKnob::onMouseRelease(CEventArgs*) noexcept
{
    if (isKnobDisabled())
        return nullptr;
    // Called whatever the drag mode, since a reset has none but its change must still be closed.
    endDrag();
    CErrorRecord* first = showMultiChange(false);
    forEachLinked(
        [&](CKnob* k)
        {
            CErrorRecord* err = k->showMultiChange(false);
            if (err && !first)
                first = err;
            else
                freeError(err);
        });
    return first ? wrapError(first, ZEK_HERE, getFullName()) : nullptr;
}

CErrorRecord* CKnob::onMouseReleaseR(CEventArgs* args) noexcept
{
    if (CErrorRecord* err = onMouseRelease(args))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CKnob::onMouseWheel(CEventArgs* args) noexcept
{
    if (isKnobDisabled() || m_element < 0 || !m_controller)
        return nullptr;
    const bool fine = boolArg(args, "is-shift");
    const double delta = doubleArg(args, "delta");
    m_controller->addDelta(m_element, 1, fine, delta);
    // A wheel step may come before any press, so the links are resolved here too.
    resolveLinkedKnobs();
    if (boolArg(args, "is-ctrl"))
        forEachLinked(
            [&](CKnob* k)
            {
                // Partners get this knob's element number and the same signed step; the link's
                // inversion is not applied to the wheel.
                if (k->m_controller)
                    k->m_controller->addDelta(m_element, 1, fine, delta);
            });
    return nullptr;
}

CErrorRecord* CKnob::onDisabledChanged() noexcept
{
    if (CErrorRecord* err = CView::onDisabledChanged())
        return wrapError(err, ZEK_HERE, getFullName());
    // No release reaches a disabled knob: its drag, or the edit of a reset whose press is held, ends now.
    if ((m_dragMode != kDragNone || (m_controller && m_controller->holdsReset())) && isKnobDisabled())
        endDrag();
    return nullptr;
}

CErrorRecord* CKnob::showMultiChange(bool show) noexcept
{
    CMultiChangeDisplayLink* display = multiChangeDisplay();
    if (!display)
        return nullptr;
    if (show)
    {
        // Set before showing, so the display appears in its place; it sits 12 units higher when
        // knob labels are switched on.
        const int32_t offset = CGlobalSettings::settingsOf(this).showKnobLabels ? -62 : -50;
        if (CErrorRecord* err = m_multiChangeDisplay.resolve()->setAttrInt(CString("offset-y"), offset, true))
            return wrapError(err, ZEK_HERE, getFullName());
    }
    if (CErrorRecord* err = display->setShown(show))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CKnob::updateMultiChange() noexcept
{
    CMultiChangeDisplayLink* display = multiChangeDisplay();
    if (!display)
        return nullptr;
    if (CErrorRecord* err = display->updateItems())
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

} // namespace zek
