/*
 * Turns drags, wheel steps, resets and scale gestures into changes of one ui-param's normalized
 * values over a run of elements. A drag starts by taking a snapshot of the values, and its later
 * moves are computed from that snapshot, so rounding and limits do not add up from move to move.
 * Drag values are written at once or, while an update timer exists, parked until its tick or the
 * end of the drag. Drags, wheel steps and scaling meet in one write routine, which drops writes
 * without effect and carries the movement over to the other active groups. The change bracket
 * opens with the first drag write and must be closed by ending the drag.
 */
#include "CUIParamController.h"

#include "CAttrMap.h"
#include "CAudioParamConverter.h"
#include "CAudioParamInfo.h"
#include "CControlSurfaceExtern.h"
#include "CGlobalSettings.h"
#include "CParamBridge.h"
#include "CRounding.h"
#include "CStringList.h"
#include "CUIParam.h"
#include "CValueList.h"
#include "EventArgs.h"

#include <cmath>
#include <new>

namespace zek
{

namespace
{
// A value past the range by more than this holds the drag's movement (with holdAtRange).
constexpr double kRangeSlack = 0.0001;
// A wheel delta above this is a step up on a discrete parameter.
constexpr double kWheelUpThreshold = 0.01;

double controllerClamp01(double v) noexcept
{
    // NaN fails both comparisons and comes back unchanged; setElementValue rejects it afterwards.
    return v < 0.0 ? 0.0 : (v > 1.0 ? 1.0 : v);
}
} // namespace

CObject* CUIParamController::create() noexcept
{
    return new CUIParamController();
}

void CUIParamController::initClassInfo(CClassInfo* info) noexcept
{
    using C = CUIParamController;
    CView::initClassInfo(info);
    info->addAttribute("update-fps", &attrThunk<C, &C::attrUpdateFps>);
    info->addEventWithArgs("advance-scale", &eventArgsThunk<C, &C::onAdvanceScale>);
    info->addEventWithArgs("advance-shift", &eventArgsThunk<C, &C::onAdvanceShift>);
    info->addEvent("finish-scale", &eventThunk<C, &C::onFinishScale>);
    info->addEvent("finish-shift", &eventThunk<C, &C::onFinishShift>);
    info->addEventWithArgs("scale", &eventArgsThunk<C, &C::onScale>);
    info->addEventWithArgs("start-scale", &eventArgsThunk<C, &C::onStartScale>);
    info->addEventWithArgs("start-shift", &eventArgsThunk<C, &C::onStartShift>);
    // The timer's "tick" is routed to this event name by setUpdateFps, so renaming it here alone
    // would leave parked values waiting until the drag ends.
    info->addEvent("update-timer", &eventThunk<C, &C::onUpdateTimer>);
}

CUIParamController::CUIParamController() noexcept = default;

CErrorRecord* CUIParamController::init() noexcept
{
    if (CErrorRecord* err = CView::init())
        return wrapError(err, ZEK_HERE, getFullName());
    m_isAxisZero = getAttrBool("is-axis-zero");
    m_isParamMinMaxEnabled = getAttrBool("is-param-min-max-enabled");
    m_useFirstElementReset = getAttrBool("use-first-element-reset");
    m_isVertical = getAttrBool("is-vertical");
    m_sensitivity = getAttrDouble("sensitivity");
    m_forcedMaster.init(this, CString(), CString(), this, CString("forced-master-controller"));
    m_interfaceClient.init(this, CString(), CString(), this, CString("interface-client"));
    // The undo group is set up now only if the client can already be resolved; otherwise
    // openChange tries again when a change opens.
    if (!getAttrString("interface-client").isEmpty() && m_interfaceClient.resolve())
    {
        m_undoGroup.init(&m_interfaceClient);
        m_hasUndoGroup = true;
    }
    return nullptr;
}

// --- attribute and events

CErrorRecord* CUIParamController::attrUpdateFps(CAttrValue*) noexcept
{
    // Once a control surface has been found, its rate governs the timer and the controller's own
    // attribute is ignored.
    if (m_controlSurface)
        return nullptr;
    if (CErrorRecord* err = setUpdateFps(getAttrInt("update-fps")))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CUIParamController::onAdvanceScale(CEventArgs* args) noexcept
{
    // Scaling and shifting share this call; the mode stored by beginDrag decides which formula is
    // applied.
    updateDrag(boolArg(args, "is-shift"), false, false);
    return nullptr;
}

CErrorRecord* CUIParamController::onAdvanceShift(CEventArgs* args) noexcept
{
    updateDrag(boolArg(args, "is-shift"), false, false);
    return nullptr;
}

CErrorRecord* CUIParamController::onFinishScale() noexcept
{
    // The drag ends before the readout is hidden, so an error from hiding cannot leave the change
    // open.
    endDrag();
    CObject* holder = m_scaleReadout ? m_scaleReadout->parent() : nullptr;
    if (holder)
        if (CErrorRecord* err = holder->setAttrInt(CString("is-hidden"), 1, true))
            return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CUIParamController::onFinishShift() noexcept
{
    endDrag();
    return nullptr;
}

CErrorRecord* CUIParamController::onScale(CEventArgs* args) noexcept
{
    // A missing "element" or "element-count" arrives as -1, which rangeOf takes as the whole
    // default range.
    scaleElements(intArg(args, "element", -1), intArg(args, "element-count", -1), doubleArg(args, "scale"));
    return nullptr;
}

CErrorRecord* CUIParamController::onStartScale(CEventArgs* args) noexcept
{
    // The readout is looked up until it is found and then reused. A failed lookup is only logged
    // and the drag still starts, whereas a failure to set its title or show its holder returns
    // before beginDrag.
    if (!m_scaleReadout && !getAttrString("scale-readout").isEmpty())
    {
        CObject* readout = nullptr;
        if (CErrorRecord* err = findObjectByAttr(readout, CString("scale-readout"), false))
            logAndFreeError(err);
        m_scaleReadout = readout;
    }
    if (m_scaleReadout)
    {
        if (CErrorRecord* err = m_scaleReadout->setAttrFromText(CString("title"), CString("100%"), true))
            return wrapError(err, ZEK_HERE, getFullName());
        if (CObject* holder = m_scaleReadout->parent())
            if (CErrorRecord* err = holder->setAttrInt(CString("is-hidden"), 0, true))
                return wrapError(err, ZEK_HERE, getFullName());
    }
    beginDrag(kModeScale, intArg(args, "element", -1), intArg(args, "element-count", -1), nullptr, false,
              false);
    return nullptr;
}

CErrorRecord* CUIParamController::onStartShift(CEventArgs* args) noexcept
{
    beginDrag(kModeShift, intArg(args, "element", -1), intArg(args, "element-count", -1), nullptr, false,
              false);
    return nullptr;
}

CErrorRecord* CUIParamController::onUpdateTimer() noexcept
{
    flushPending();
    return nullptr;
}

// --- finding the objects

void CUIParamController::resolveTargets() noexcept
{
    // Each lookup is repeated only while its pointer is null, so gestures can call this freely and
    // an object that appears later is still picked up. The surface's rate is applied once, when
    // the surface is found.
    if (!m_controlSurface && !getAttrString("control-surface").isEmpty())
    {
        if (CErrorRecord* err = findObjectByAttr(m_controlSurface, CString("control-surface"), false))
            logAndFreeError(err);
        if (m_controlSurface)
            if (CErrorRecord* err = setUpdateFps(m_controlSurface->getAttrInt("update-fps")))
                logAndFreeError(err);
    }
    if (!m_uiParam && !getAttrString("ui-param").isEmpty())
        if (CErrorRecord* err = findObjectByAttr(m_uiParam, CString("ui-param"), false))
            logAndFreeError(err);
    if (m_uiParam)
        m_useSecondValue = m_uiParam->getElementCount() == 2;
    if (!m_elementCountParam && !getAttrString("ui-param-count").isEmpty())
        if (CErrorRecord* err = findObjectByAttr(m_elementCountParam, CString("ui-param-count"), false))
            logAndFreeError(err);
}

CUIParam* CUIParamController::resolveUIParam() noexcept
{
    resolveTargets();
    return m_uiParam;
}

void CUIParamController::rangeOf(int32_t element, int32_t count, int32_t& first, int32_t& n) noexcept
{
    // Both numbers are needed for an explicit range. Element 3 with count -1 does not mean "from 3
    // on": it yields first = 0 and the default count.
    if (element != -1 && count != -1)
    {
        first = element;
        n = count;
        return;
    }
    first = 0;
    n = getDefaultElementCount();
}

int32_t CUIParamController::getDefaultElementCount() noexcept
{
    // The count parameter takes precedence over the ui-param's own element count, and its first
    // value is rounded to a whole number.
    if (m_elementCountParam)
        return roundToI32(m_elementCountParam->getValues(0, -1).v[0], 0);
    return m_uiParam ? m_uiParam->getGroupElementCount(-1) : 0;
}

bool CUIParamController::isDiscrete() const noexcept
{
    // A missing bridge, info or converter makes the parameter count as continuous. Only the
    // converter of component 0 is asked.
    const CParamBridge* bridge = m_uiParam ? m_uiParam->bridge() : nullptr;
    const CAudioParamInfo* info = bridge ? bridge->info() : nullptr;
    const CAudioParamConverter* converter = info ? info->converter(0) : nullptr;
    return converter && converter->isDiscrete();
}

double CUIParamController::dragPrecision() noexcept
{
    return CGlobalSettings::settingsOf(this).dragFactor;
}

double CUIParamController::wheelPrecision() noexcept
{
    return CGlobalSettings::settingsOf(this).mouseWheelFactor;
}

double CUIParamController::shiftKeyPrecision() noexcept
{
    return CGlobalSettings::settingsOf(this).shiftKeyFactor;
}

// --- readers

double CUIParamController::getNormalizedValue(int32_t element) noexcept
{
    return m_uiParam ? m_uiParam->getNormalized(element, -1).v[workingIndex()] : 0.0;
}

double CUIParamController::getValue(int32_t element) noexcept
{
    return m_uiParam ? m_uiParam->getValues(element, -1).v[workingIndex()] : 0.0;
}

// Returns the normalized position that scaling leaves in place. The ui-param's own "is-axis-zero",
// if present, overrides the controller's. A zero axis is where the plain value 0 lies, for example
// 0.5 on a linear range of -12 to 12. Otherwise it is the middle between the lowest and highest
// element, not their mean: 0.2, 0.3 and 0.8 give 0.5. Without bridge info or without elements the
// answer is 0.5.
double CUIParamController::getAxisValue() noexcept
{
    bool zero = m_isAxisZero;
    if (m_uiParam && m_uiParam->findAttrChars("is-axis-zero"))
        zero = m_uiParam->getAttrBool("is-axis-zero");
    if (zero)
    {
        const CParamBridge* bridge = m_uiParam ? m_uiParam->bridge() : nullptr;
        if (!bridge || !bridge->hasInfo())
            return 0.5;
        return bridge->valueToNormalizedClamped(bridge->elementSize() >= 2 ? 1 : 0, 0.0);
    }
    const int32_t n = getDefaultElementCount();
    if (n <= 0)
        return 0.5;
    double lo = getNormalizedValue(0);
    double hi = lo;
    for (int32_t e = 1; e < n; ++e)
    {
        const double v = getNormalizedValue(e);
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
    }
    return (lo + hi) / 2.0;
}

// --- gestures

void CUIParamController::beginDrag(int32_t mode, int32_t element, int32_t count, CUIParamController* master,
                                   bool hasAxis, bool axisIsVertical) noexcept
{
    resolveTargets();
    if (!m_uiParam)
        return;
    // A drag or a reset still running is ended first, so that no change, pending value, open host edit or
    // hidden pointer is left.
    if (m_isDragging || m_isChangeOpen || !m_heldResets.isEmpty())
        endDrag();
    m_mode = mode;
    int32_t first = 0;
    int32_t n = 0;
    rangeOf(element, count, first, n);
    m_firstElement = first;
    m_elementCount = n > 0 ? n : 0;
    // If the snapshot cannot be allocated the drag still starts, but with no elements, so moves
    // write nothing and endDrag works as usual.
    if (!m_snapshot.setCount(m_elementCount))
        m_elementCount = 0;
    for (int32_t i = 0; i < m_elementCount; ++i)
        m_snapshot[i] = getNormalizedValue(m_firstElement + i);
    // The axis is fixed for the whole drag. Taken anew at each move, it could wander with the
    // elements being scaled.
    m_axisValue = getAxisValue();
    m_isMouseDrag = mode != kModeAbsolute;
    m_master = master;
    // A master passed by the caller wins over the forced one. A controller that resolves to itself
    // gets no master, so its drag info is not linked to itself.
    if (!m_master)
        m_master = m_forcedMaster.resolve();
    if (m_master == this)
        m_master = nullptr;
    CDragOwner* owner = parentAsView() ? static_cast<CDragOwner*>(parentAsView()) : this;
    if (CErrorRecord* err =
            m_dragInfo.beginDrag(owner, m_master ? &m_master->m_dragInfo : nullptr,
                                 hasAxis ? axisIsVertical : m_isVertical, m_isMouseDrag, m_isMouseDrag))
        logAndFreeError(err);
    m_isChangeOpen = false;
    m_isDragging = true;
    double pixelScale = owner->getPixelScale();
    if (!(pixelScale > 0.0) || !std::isfinite(pixelScale))
        pixelScale = 1.0;
    // Only a master passed in lends its sensitivity; one found through "forced-master-controller"
    // does not. With a drag factor of 0.005, pixel scale 2 and sensitivity 1, the gain is 0.0025
    // per unit of drag position.
    const double sensitivity = master ? master->m_sensitivity : m_sensitivity;
    m_dragGain = dragPrecision() / pixelScale * sensitivity;
}

void CUIParamController::updateDrag(bool fine, bool invert, bool holdAtRange) noexcept
{
    // Absolute drags take their values from setDragValue, so pointer movement is ignored for them.
    if (!m_isDragging || m_mode == kModeAbsolute)
        return;
    resolveTargets();
    if (!m_uiParam)
        return;
    m_dragInfo.update(fine, true);
    if (m_isMouseDrag && !m_master)
        m_dragInfo.wrapMouse();
    const CDragTarget& target = m_dragInfo.target();
    // The offset is subtracted from the value, so a growing vertical position lowers it, and the
    // sign is turned for horizontal controllers so that a growing position raises it. With gain
    // 0.005 and a movement of 20, a snapshot of 0.4 becomes 0.3 vertically and 0.5 horizontally.
    double offset = m_dragGain * (m_dragInfo.isVertical() ? target.positionY : target.positionX);
    if (!m_isVertical)
        offset = -offset;
    if (invert)
        offset = -offset;
    if (m_elementCount <= 0 || !std::isfinite(offset))
        return;
    // An offset of -0.1 gives factor 1.1: with the axis at 0.5, a snapshot of 0.7 becomes 0.72 and
    // one of 0.3 becomes 0.28, and the readout shows "110%".
    const double factor = 1.0 - offset;
    bool titleDue = false;
    for (int32_t i = 0; i < m_elementCount; ++i)
    {
        const int32_t e = m_firstElement + i;
        double v = 0.0;
        if (m_mode == kModeScale)
        {
            // The control surface can exclude elements from scaling, and those keep their values.
            // Shifting does not ask it.
            if (m_controlSurface && !m_controlSurface->acceptsElement(m_uiParam, e))
                continue;
            v = (m_snapshot[i] - m_axisValue) * factor + m_axisValue;
            titleDue = true;
        }
        else
            v = m_snapshot[i] - offset;
        // One element outside the range is enough to set the limit. The value is written all the
        // same.
        if (holdAtRange && (v < -kRangeSlack || v > 1.0 + kRangeSlack))
            m_dragInfo.setLimitFromValue();
        writeDragValue(e, v);
    }
    if (titleDue && m_scaleReadout)
    {
        CString title = CString::fromInt(roundToI32(factor * 100.0, 0), 0, 10);
        title.append(CString("%"));
        if (CErrorRecord* err = m_scaleReadout->setAttrFromText(CString("title"), title, true))
            logAndFreeError(err);
    }
}

void CUIParamController::writeDragValue(int32_t element, double value) noexcept
{
    // While the timer exists only the newest value per element is kept, so several moves between
    // two ticks cost one write per element.
    if (m_updateTimer)
    {
        if (auto* node = m_pendingValues.findOrInsert(element))
            node->value = value;
        return;
    }
    openChange();
    double v = value;
    const int32_t w = workingIndex();
    CParamBridge* bridge = m_uiParam->bridge();
    // A discrete parameter is rounded in plain units, then turned back into a position. On a
    // linear range of 0 to 4, 0.6 means 2.4, is rounded to 2 and becomes 0.5.
    if (bridge && bridge->hasInfo() && isDiscrete())
        v = bridge->valueToNormalized(w, double(roundToI64(bridge->normalizedToValue(w, v), 0)));
    if (m_isParamMinMaxEnabled)
    {
        const int32_t c = (m_uiParam->getElementCount() >= 2 && m_isVertical) ? 1 : 0;
        double lo = m_uiParam->getMinValue(c);
        double hi = m_uiParam->getMaxValue(c);
        // As positions of the component being changed.
        if (bridge && bridge->hasInfo())
        {
            lo = bridge->valueToNormalized(w, lo);
            hi = bridge->valueToNormalized(w, hi);
        }
        // The upper limit is applied last, so it wins if the two limits are crossed.
        v = v < lo ? lo : v;
        v = v > hi ? hi : v;
    }
    setElementValue(element, v);
}

// Also ends a reset that ran without a drag, which is why each part of the state is tested on its
// own. Parked values must go first: writing them may open the change that is closed next.
void CUIParamController::endDrag() noexcept
{
    if (m_pendingValues.count() > 0)
        flushPending();
    if (m_isChangeOpen)
    {
        // The flag given to endChange matches the one given to beginChange in openChange. A tied
        // change is closed first and its undo group submitted after that.
        if (m_isChangeOwnBracket)
            m_uiParam->endChange(false);
        else
        {
            m_uiParam->endChange(true);
            m_undoGroup.submit(CString());
        }
        m_isChangeOpen = false;
    }
    if (!m_heldResets.isEmpty() && m_uiParam)
        m_uiParam->submitHeldResets(m_heldResets);
    m_heldResets.clear();
    if (m_isDragging)
        m_dragInfo.endDrag();
    m_elementCount = 0;
    m_isDragging = false;
    m_master = nullptr;
}

void CUIParamController::addDelta(int32_t first, int32_t count, bool fine, double delta) noexcept
{
    // Steps are ignored while a drag's change is open, so a wheel turn cannot open a second
    // bracket inside it.
    if (m_isChangeOpen)
        return;
    resolveTargets();
    if (!m_uiParam || count <= 0 || !std::isfinite(delta))
        return;
    const int32_t w = workingIndex();
    double step = 0.0;
    CParamBridge* bridge = m_uiParam->bridge();
    // For a discrete parameter delta gives only the direction and the step is one plain unit, 0.25
    // on a linear range of 0 to 4; fine has no effect. Otherwise the step is proportional to
    // delta, and fine multiplies it by the shift key factor.
    if (bridge && bridge->hasInfo() && isDiscrete())
        step = bridge->valueToNormalized(w, delta > kWheelUpThreshold ? 1.0 : -1.0) -
               bridge->valueToNormalized(w, 0.0);
    else
        step = delta * wheelPrecision() * (fine ? shiftKeyPrecision() : 1.0);
    collectActiveGroups();
    m_uiParam->beginChange(1, count == 1 ? first : -1, &m_activeGroups, false);
    for (int32_t i = 0; i < count; ++i)
        setElementValue(first + i, controllerClamp01(getNormalizedValue(first + i) + step));
    m_uiParam->endChange(false);
    // A drag that has not written yet goes on from the stepped values.
    for (int32_t i = 0; i < m_elementCount; ++i)
    {
        // Computed in 64 bits so that adding an index or a count to the first element cannot
        // overflow.
        const int64_t e = int64_t(m_firstElement) + i;
        if (e >= first && e < int64_t(first) + count)
            m_snapshot[i] += step;
    }
}

// Gives one normalized value to all elements of an absolute drag, parked or written in the same
// way as pointer drags. Calling openChange in the loop is harmless, since it returns at once when
// the change is already open.
void CUIParamController::setDragValue(double value) noexcept
{
    resolveTargets();
    if (!m_uiParam || !m_isDragging || m_mode != kModeAbsolute || m_elementCount < 1)
        return;
    for (int32_t i = 0; i < m_elementCount; ++i)
    {
        const int32_t e = m_firstElement + i;
        if (m_updateTimer)
        {
            if (auto* node = m_pendingValues.findOrInsert(e))
                node->value = value;
        }
        else
        {
            openChange();
            setElementValue(e, value);
        }
    }
}

// The resets are gathered in m_heldResets and submitted by endDrag, so a caller has to end the
// gesture; a following beginDrag does so itself. With active groups, each element is reset once
// per group.
void CUIParamController::resetElements(int32_t element, int32_t count) noexcept
{
    resolveTargets();
    if (!m_uiParam)
        return;
    int32_t first = 0;
    int32_t n = 0;
    rangeOf(element, count, first, n);
    for (int32_t i = 0; i < n; ++i)
    {
        if (m_activeGroups.count() == 0)
            m_uiParam->resetValue(first + i, true, m_useFirstElementReset, -1, -1, &m_heldResets);
        else
            for (uint32_t g : m_activeGroups)
                m_uiParam->resetValue(first + i, true, m_useFirstElementReset, int32_t(g), -1, &m_heldResets);
    }
}

void CUIParamController::scaleElements(int32_t element, int32_t count, double scale) noexcept
{
    resolveTargets();
    if (!m_uiParam || !std::isfinite(scale))
        return;
    // The axis is taken before the first write, because it may depend on the values about to
    // change. Elements at 0.2 and 0.6 have axis 0.4, so scale 0.5 brings them to 0.3 and 0.5.
    const double axis = getAxisValue();
    int32_t first = 0;
    int32_t n = 0;
    rangeOf(element, count, first, n);
    if (n <= 0)
        return;
    collectActiveGroups();
    m_uiParam->beginChange(0, -1, &m_activeGroups, false);
    for (int32_t i = 0; i < n; ++i)
        setElementValue(first + i, (getNormalizedValue(first + i) - axis) * scale + axis);
    m_uiParam->endChange(false);
}

void CUIParamController::addUndoParam(CUIParam* param) noexcept
{
    // Another parameter can join only while a change tied to the undo group is open; at other
    // times the call does nothing.
    if (m_isChangeOpen && !m_isChangeOwnBracket && param)
        m_undoGroup.addParam(param);
}

// --- writing

void CUIParamController::openChange() noexcept
{
    // Runs before each drag write but opens the bracket once. Opening it here and not in beginDrag
    // means that a drag without writes opens no change.
    if (m_isChangeOpen)
        return;
    // The groups are collected when the change opens and stay fixed while it is open. If the
    // master covers the change, the return below leaves m_isChangeOpen false, so endDrag has no
    // bracket of its own to close.
    collectActiveGroups();
    // The master's change already covers a parameter on the same bridge.
    if (m_activeGroups.count() == 0 && m_master && m_master->m_uiParam &&
        m_master->m_uiParam->bridge() == m_uiParam->bridge() && m_uiParam->bridge())
        return;
    if (!m_hasUndoGroup && !getAttrString("interface-client").isEmpty() && m_interfaceClient.resolve())
    {
        m_undoGroup.init(&m_interfaceClient);
        m_hasUndoGroup = true;
    }
    bool tied = false;
    if (m_hasUndoGroup)
    {
        m_undoGroup.addParam(m_uiParam);
        // The change is tied only if the undo group really has a member after the call; otherwise
        // the ui-param keeps its own bracket.
        tied = m_undoGroup.memberCount() > 0;
    }
    // Without an undo group the ui-param brackets the change itself: still one step, named by its bridge.
    m_uiParam->beginChange(0, -1, &m_activeGroups, tied);
    m_isChangeOwnBracket = !tied;
    m_isChangeOpen = true;
}

bool CUIParamController::hasElement(int32_t element, int32_t group) noexcept
{
    // The index is relative to the ui-param's own first element: with element() = 4, index 2 is
    // element 6, which must lie below the group's count. The 64-bit sum cannot overflow.
    const int64_t e = int64_t(m_uiParam->element()) + element;
    return e >= 0 && e < m_uiParam->getGroupElementCount(group);
}

void CUIParamController::setElementValue(int32_t element, double value) noexcept
{
    // Nothing is sent for a value that is not a number, an element the parameter does not have, or a value
    // that would not change (a press and release without movement leaves no undo step).
    if (!std::isfinite(value) || !hasElement(element, -1))
        return;
    const int32_t w = workingIndex();
    CUIParamValues values = m_uiParam->getNormalized(element, -1);
    const double old = values.v[w];
    // The clamped value is compared, so asking for 1.3 when the element already stands at 1.0
    // sends nothing.
    if (!nearlyEqual(controllerClamp01(value), old))
    {
        values.v[w] = value;
        m_uiParam->setValues(element, -1, values);
    }
    if (m_activeGroups.count() == 0)
        return;
    // Other groups move by the same amount and do not take over the value, which keeps their
    // distance: a change from 0.4 to 0.5 moves a group at 0.7 to 0.8. The ui-param's own group is
    // skipped below because it was written above.
    const double d = value - old;
    for (uint32_t g : m_activeGroups)
    {
        const int32_t group = int32_t(g);
        if (group == m_uiParam->group() || !hasElement(element, group))
            continue;
        CUIParamValues other = m_uiParam->getNormalized(element, group);
        if (nearlyEqual(controllerClamp01(other.v[w] + d), other.v[w]))
            continue;
        other.v[w] += d;
        m_uiParam->setValues(element, group, other);
    }
}

void CUIParamController::collectActiveGroups() noexcept
{
    // Clearing first means that a controller without multi-group mode, or whose list cannot be
    // found, changes only the ui-param's own group.
    m_activeGroups.clear();
    if (!m_isMultiGroup || getAttrString("active-audio-groups").isEmpty())
        return;
    CValueList* list = nullptr;
    if (CErrorRecord* err = findObjectByAttr(list, CString("active-audio-groups"), false))
        logAndFreeError(err);
    if (!list)
        return;
    const CStringList& texts = list->values();
    for (int32_t i = 0; i < texts.count(); ++i)
    {
        CStringList pieces;
        // Only texts of exactly two pieces count, and the first is not used: "a;3" adds group 2.
        texts[i].split(pieces, ';', true, true);
        if (pieces.count() != 2)
            continue;
        // Groups count from 1 in the list; a piece that is no number or names no group is left out.
        const int32_t group = pieces[1].toInt(0) - 1;
        if (group >= 0)
            m_activeGroups.add(uint32_t(group));
    }
}

void CUIParamController::flushPending() noexcept
{
    // Without a parameter there is nowhere to write, so the parked values are dropped and do not
    // pile up.
    if (!m_uiParam)
    {
        m_pendingValues.clear();
        return;
    }
    for (auto& node : m_pendingValues)
    {
        // Opening inside the loop keeps an idle tick, with nothing parked, from starting a change.
        openChange();
        setElementValue(node.key, node.value);
    }
    m_pendingValues.clear();
}

// A rate below 1 removes the timer and makes drags write directly, a new rate is set on the
// existing timer, and otherwise a timer is created. Calling it again with the same rate is
// harmless.
CErrorRecord* CUIParamController::setUpdateFps(int32_t fps) noexcept
{
    if (fps < 1)
    {
        if (m_updateTimer)
        {
            // Listening stops before the release, since the timer's name is needed for it.
            unlistenObject(m_updateTimer->getFullName(), CString("tick"));
            m_updateTimer->release();
            m_updateTimer = nullptr;
            // Values waiting for a tick that will not come are written now.
            flushPending();
        }
        return nullptr;
    }
    if (m_updateTimer)
    {
        if (CErrorRecord* err = m_updateTimer->setAttrInt(CString("fps"), fps, true))
            return wrapError(err, ZEK_HERE, getFullName());
        return nullptr;
    }
    // The rate is handed over at creation, so the timer has it from the start. The pointer is
    // stored only after createChild succeeds, so a failure leaves drags writing directly.
    CAttrMap attrs;
    if (CAttrValue* v = attrs.findOrInsertChars("fps"))
        v->setInt(fps);
    CObject* timer = nullptr;
    if (CErrorRecord* err =
            createChild(timer, getAttrString("timer-tag"), CString("update-timer"), true, &attrs))
        return wrapError(err, ZEK_HERE, getFullName());
    m_updateTimer = timer;
    listenObject(m_updateTimer->getFullName(), CString("tick"), CString("update-timer"));
    return nullptr;
}
} // namespace zek
