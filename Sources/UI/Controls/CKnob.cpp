// The knob's binding, disabled rule, value refresh, hover and hover fade, knob labels, read-out coupling,
// label titles, linked knobs, value sets and "adjust-value".
#include "CKnob.h"

#include "CAttrMap.h"
#include "CColorSwatch.h"
#include "CGlobalSettings.h"
#include "CKnobLabels.h"
#include "CParamBridge.h"
#include "CParamGroupSelector.h"
#include "CRounding.h"
#include "CUIParam.h"
#include "CUIParamController.h"
#include "CValueList.h"
#include "CViewArea.h"
#include "CViewColorSlots.h"
#include "EventArgs.h"

#include <cmath>

namespace zek
{

namespace
{
// The window's event and the knob's own event it is relayed to. Both the listen and unlisten calls
// use kRender, so the pair must stay in step.
const CString kRender("render");
const CString kWindowRender("window-render");
} // namespace

// Ties names to handlers. Setting "element" goes through attrElement, while
// "knob-label-values-change" and "window-render" are the names this class passes when it listens
// to the label values and to the window.
void CKnob::initClassInfo(CClassInfo* info) noexcept
{
    using C = CKnob;
    CView::initClassInfo(info);
    info->addAttribute("element", &attrThunk<C, &C::attrElement>);
    info->addEventWithArgs("adjust-value", &eventArgsThunk<C, &C::onAdjustValue>);
    info->addEvent("knob-label-values-change", &eventThunk<C, &C::onKnobLabelValuesChange>);
    info->addEvent("readout-enter", &eventThunk<C, &C::onReadoutEnter>);
    info->addEvent("readout-exit", &eventThunk<C, &C::onReadoutExit>);
    info->addEvent("window-render", &eventThunk<C, &C::onWindowRender>);
}

CKnob::~CKnob()
{
    // The window would otherwise keep a relay to a knob that is gone. The link targets are
    // allocated one by one in resolveLinkedKnobs and belong to this knob.
    if (m_isRenderListening)
        unlistenObject(m_renderWindow, kRender);
    for (CTarget<CKnob*>* t : m_linkedKnobs)
        delete t;
}

// --- phases

CErrorRecord* CKnob::init() noexcept
{
    if (CErrorRecord* err = CView::init())
        return wrapError(err, ZEK_HERE, getFullName());
    m_colorSwatch.init(this, CString(), CString(), nullptr, CString("color-swatch"));
    m_colorSwatch.reportMissing = 1;
    m_isReadoutActive = false;
    m_isLinkFollowing = false;
    m_isLinkInversed = getAttrBool("is-link-inversed");
    m_isKnobLabels = getAttrBool("is-knob-labels");
    m_centerX = getAttrDouble("center-x");
    m_centerY = getAttrDouble("center-y");
    m_zoneStart = getAttrDouble("zone-start");
    m_zoneEnd = getAttrDouble("zone-end");
    m_innerRadius = getAttrDouble("inner-radius");
    m_outerRadius = getAttrDouble("outer-radius");
    m_colorIndex = getAttrInt("color-index");
    // Read straight into the field, without the refresh that attrElement does; the disabled state
    // follows in initChilds.
    m_element = getAttrInt("element");
    m_labelMinView.init(this, CString(), CString(), nullptr, CString("knob-path-label-min"));
    m_labelMaxView.init(this, CString(), CString(), nullptr, CString("knob-path-label-max"));
    m_labelValues.init(this, CString(), CString(), nullptr, CString("knob-path-label-values"));
    m_labelValues.listen(CString("values-changed"), CString("knob-label-values-change"));
    // Run once by hand, because values already in the list send no change event to a knob that
    // starts listening now.
    if (CErrorRecord* err = onKnobLabelValuesChange())
        return wrapError(err, ZEK_HERE, getFullName());
    m_isUseKnobPointerColor = getAttrBool("is-use-knob-pointer-color");

    nameSlot(0, CString());
    nameSlot(1, CString("Indicator"));
    // With the pointer's own colour in use, slot 2 is not named here.
    if (m_isUseKnobPointerColor)
        m_pointerColorStamp = 0xffffffffu;
    else
    {
        // Without a swatch entry the slot names "/" alone.
        CString name("/");
        CColorSwatch* swatch = m_colorSwatch.resolve();
        if (const CString* c = swatch ? swatch->colorName(m_colorIndex) : nullptr)
            name.append(*c);
        nameSlot(2, name);
    }
    nameSlot(3, CString("/RulerLabelText"));
    nameSlot(4, CString("/KnobHoverGlow"));
    return nullptr;
}

CErrorRecord* CKnob::initChilds() noexcept
{
    if (CErrorRecord* err = CView::initChilds())
        return wrapError(err, ZEK_HERE, getFullName());
    if (CErrorRecord* err =
            findObjectChecked<CUIParamController>(m_controller, CString(".ui-param-controller")))
        return wrapError(err, ZEK_HERE, getFullName());
    m_multiChangeDisplay.init(this, CString(), CString(), nullptr, CString("multichange-display"));
    // A negative element or an inactive parameter must disable the knob from the start, not only
    // at the next change.
    if (CErrorRecord* err = updateDisabled())
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

// Names a colour slot of this knob. Shared slots are left alone, and a slot that already has the
// name is not set again.
void CKnob::nameSlot(int32_t i, const CString& name) noexcept
{
    CViewColorSlots* slots = colorSlots();
    if (!slots || sharesColorSlots())
        return;
    if (i < slots->slotNames().count() && slots->slotNames()[i] == name)
        return;
    slots->setSlotName(i, name);
}

// --- disabled rule and binding

bool CKnob::isKnobDisabled() noexcept
{
    // One disabled view anywhere up the parent chain is enough, whereas updateDisabled sets only
    // the knob's own flag.
    for (CView* v = this; v; v = v->parentAsView())
        if (v->isDisabled())
            return true;
    return false;
}

// False without a parameter, unlike updateDisabled, which leaves an unbound knob enabled if its
// element is not negative. Code that writes values therefore has to check both.
bool CKnob::isParamActive() noexcept
{
    return m_uiParam && m_uiParam->checkActive();
}

CErrorRecord* CKnob::updateDisabled() noexcept
{
    const bool disabled = m_element < 0 || (m_uiParam && !m_uiParam->checkActive());
    if (CErrorRecord* err = setDisabled(disabled))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

void CKnob::onRegisterUIParam(CUIParam* param) noexcept
{
    // Parameters registered under other short names are ignored; a later "ui-param" replaces the
    // earlier one.
    if (param && param->getShortName().equalsChars("ui-param"))
        m_uiParam = param;
}

void CKnob::onUIParamActivated(CUIParam* param) noexcept
{
    // This callback cannot return an error, so it is logged and freed here.
    if (param && param == m_uiParam)
        if (CErrorRecord* err = updateDisabled())
        {
            CErrorRecord::log(err);
            freeError(err);
        }
}

void CKnob::onUIParamDeactivated(CUIParam* param) noexcept
{
    // Same work in both directions, because updateDisabled asks the parameter for its present
    // state.
    onUIParamActivated(param);
}

CErrorRecord* CKnob::onUIParamUpdate(CUIParam* param, int32_t first, int32_t count) noexcept
{
    if (m_element < 0 || !param || param != m_uiParam)
        return nullptr;
    // A count of 0 or less means all elements. Otherwise first 4 and count 3 cover elements 4 to
    // 6. The 64-bit sum keeps first + count from overflowing near the top of the int32_t range.
    if (count > 0 && (int64_t(m_element) < first || int64_t(m_element) > int64_t(first) + count - 1))
        return nullptr;
    const double v = param->getNormalized(m_element, -1).v[0];
    // Repaints only for a visible difference, so repeated updates with the same value cost no
    // drawing.
    if (!nearlyEqual(v, m_value))
    {
        m_value = v;
        invalidate();
    }
    return nullptr;
}

CErrorRecord* CKnob::attrElement(CAttrValue* value) noexcept
{
    // A null value, like a text that leaves the variable untouched, selects element 0.
    int32_t element = 0;
    if (value)
        value->readInt(element);
    if (element == m_element)
        return nullptr;
    m_element = element;
    if (CErrorRecord* err = updateDisabled())
        return wrapError(err, ZEK_HERE, getFullName());
    // The range 0, 0 forces a refresh from the new element, whatever its index. With no parameter
    // bound, or a negative element, the call returns at once and m_value keeps its last value.
    if (CErrorRecord* err = onUIParamUpdate(m_uiParam, 0, 0))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

// --- hover, fade, labels

CErrorRecord* CKnob::updateHover(CEventArgs* args) noexcept
{
    const double x = doubleArg(args, "x"), y = doubleArg(args, "y");
    const bool fromMeter = boolArg(args, "is-from-level-meter");
    const double dx = x - m_centerPxX, dy = y - m_centerPxY;
    // A drag or a level meter event keeps the knob hovered wherever the pointer is. Otherwise the
    // test is a circle without its rim: with radius 20, an offset of (12, 16) gives 400 < 400 and
    // does not count.
    const bool hovered =
        m_dragMode != kDragNone || fromMeter || dx * dx + dy * dy < m_outerRadiusPx * m_outerRadiusPx;
    if (hovered == m_isHovered)
        return nullptr;
    m_isHovered = hovered;
    invalidate();
    updateHoverFade();
    if (CErrorRecord* err = updateKnobLabels())
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CKnob::onMouseEnter() noexcept
{
    if (!isKnobDisabled())
    {
        // Entering an enabled knob does not mark it hovered, since the pointer may be in a corner
        // outside the circle; updateHover decides that.
        resolveLinkedKnobs();
        return nullptr;
    }
    // A knob disabled while hovered would otherwise keep its glow and labels.
    if (m_isHovered)
    {
        m_isHovered = false;
        updateHoverFade();
        if (CErrorRecord* err = updateKnobLabels())
            return wrapError(err, ZEK_HERE, getFullName());
    }
    return nullptr;
}

CErrorRecord* CKnob::onMouseExit() noexcept
{
    if (m_isHovered)
    {
        m_isHovered = false;
        updateHoverFade();
    }
    if (CErrorRecord* err = updateKnobLabels())
        return wrapError(err, ZEK_HERE, getFullName());
    if (!isKnobDisabled())
        resolveLinkedKnobs();
    return nullptr;
}

void CKnob::updateHoverFade() noexcept
{
    const double now = getTime();
    // An active read-out fades the glow out even while the pointer is on the knob.
    const bool target = m_isHovered && !m_isReadoutActive;
    const double level = target ? 1.0 : 0.0;
    if (target != m_fadeTarget || m_fadeStartTime < 0.0)
    {
        m_fadeTarget = target;
        // The start is moved back so that a reversed fade goes on from the present level without a
        // jump. Turning to fade out at level 0.25 puts the start 0.75 of kFadeSeconds in the past,
        // so p is 0.75 and the level is again 1 - 0.75 = 0.25.
        m_fadeStartTime = now - (1.0 - std::fabs(level - m_hoverLevel)) * kFadeSeconds;
    }
    double p = (now - m_fadeStartTime) / kFadeSeconds;
    // The clamp lets a late frame land on exactly 1, which ends the fade below.
    p = p > 0.0 ? (p < 1.0 ? p : 1.0) : 0.0;
    m_hoverLevel = target ? p : 1.0 - p;
    invalidate();
    m_isFadeRunning = !nearlyEqual(p, 1.0);
    // Must follow the update of m_isFadeRunning, which decides whether the next window render is
    // still wanted.
    updateRenderListening();
}

// Listens to the window's render event only while a fade runs, so an idle knob costs nothing per
// frame. onWindowRender then calls updateHoverFade, whose last step brings control back here to
// stop listening.
void CKnob::updateRenderListening() noexcept
{
    if (m_isFadeRunning && !m_isRenderListening)
    {
        CView* rootView = rootAsView();
        const CString& window = rootView ? rootView->getAttrString("window") : CString::empty;
        // Without a window name the flag stays false, so the next call during the fade tries
        // again.
        if (window.isEmpty())
            return;
        // The root view names its window relative to itself.
        m_renderWindow = rootView->resolvePath(window);
        listenObject(m_renderWindow, kRender, kWindowRender);
        m_isRenderListening = true;
    }
    else if (!m_isFadeRunning && m_isRenderListening)
    {
        unlistenObject(m_renderWindow, kRender);
        m_isRenderListening = false;
    }
}

CErrorRecord* CKnob::onWindowRender() noexcept
{
    if (m_isFadeRunning)
        updateHoverFade();
    return nullptr;
}

CErrorRecord* CKnob::onReadoutEnter() noexcept
{
    // The read-out has opposite effects on the two calls below: it suppresses the glow but counts
    // as a reason to show the knob labels.
    m_isReadoutActive = true;
    updateHoverFade();
    if (CErrorRecord* err = updateKnobLabels())
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CKnob::onReadoutExit() noexcept
{
    m_isReadoutActive = false;
    updateHoverFade();
    if (CErrorRecord* err = updateKnobLabels())
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

// Brings the labels in line with hover, read-out and disabled state. They are created on first
// need and let go when hidden, so the next showing builds new ones.
CErrorRecord* CKnob::updateKnobLabels() noexcept
{
    if ((!m_isHovered && !m_isReadoutActive) || isKnobDisabled())
    {
        if (m_knobLabels)
        {
            m_knobLabels->releaseBridged();
            m_knobLabels = nullptr;
        }
        return setKnobLabelsShown(false);
    }
    // Labels already shown are left as they are; position and scale values are set only at the
    // moment of showing.
    if (!m_isKnobLabels || m_isKnobLabelsShown || !CGlobalSettings::settingsOf(this).showKnobLabels)
        return nullptr;
    if (!m_knobLabels)
    {
        // The new child gets the knob's own bridge, group selector and label count, so both work
        // on the same parameter.
        CAttrMap map;
        map.findOrInsertChars("bridge")->setFromText(getAttrString("bridge"));
        map.findOrInsertChars("group-selector")->setFromText(getAttrString("group-selector"));
        map.findOrInsertChars("knob-label-count")->setInt(getAttrInt("knob-label-count"));
        if (CErrorRecord* err = createChild<CKnobLabels>(m_knobLabels, getAttrString("knob-labels-tag"),
                                                         CString("knob-labels"), true, &map))
            return wrapError(err, ZEK_HERE, getFullName());
        // The child needs a layout pass first, because centring it reads its width and height
        // below.
        if (CErrorRecord* err = updateViewArea())
            return wrapError(err, ZEK_HERE, getFullName());
    }
    const CLayoutRect& k = lastTotalRect();
    const CLayoutRect& l = m_knobLabels->lastTotalRect();
    if (CViewArea* a = m_knobLabels->area())
    {
        // Centres the labels on the knob at a whole coordinate, relative to the knob's left edge.
        // Rounding to 1/128 first removes floating-point noise near a half. With k.x 10, k.w 41
        // and l.w 60 the centred position is 0.5, which rounds to 1, so left is -9.
        const double left = roundHalfAway(roundHalfAway(128.0 * (k.x + k.w / 2.0 - l.w / 2.0)) / 128.0) - k.x;
        const double top = roundHalfAway(roundHalfAway(128.0 * (k.y + k.h / 2.0 - l.h / 2.0)) / 128.0) - k.y;
        a->setOuterBorderLeft(left);
        a->setOuterBorderTop(top);
    }
    if (CErrorRecord* err = m_knobLabels->setState(CString("show"), true))
        return wrapError(err, ZEK_HERE, getFullName());
    if (CErrorRecord* err = m_knobLabels->onScaleValuesChange())
        return wrapError(err, ZEK_HERE, getFullName());
    // Reached only when both calls succeed. After a failure the flag stays false, and the next
    // update tries again with the child already made.
    return setKnobLabelsShown(true);
}

CErrorRecord* CKnob::setKnobLabelsShown(bool shown) noexcept
{
    // The attribute is written only on a real change, so those who watch it get no repeats.
    if (shown == m_isKnobLabelsShown)
        return nullptr;
    m_isKnobLabelsShown = shown;
    if (CErrorRecord* err = setAttrInt(CString("is-knob-labels-shown"), shown ? 1 : 0, true))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CKnob::onKnobLabelValuesChange() noexcept
{
    CValueList* list = m_labelValues.resolve();
    CView* minView = m_labelMinView.resolve();
    CView* maxView = m_labelMaxView.resolve();
    // Anything but exactly two values, or a view that does not resolve, leaves the titles as they
    // are and is not an error. The first value goes to the minimum label, the second to the
    // maximum.
    if (!list || !minView || !maxView || list->values().count() != 2)
        return nullptr;
    if (CErrorRecord* err = minView->setAttrFromLiteralText(CString("title"), list->values()[0], true))
        return wrapError(err, ZEK_HERE, getFullName());
    if (CErrorRecord* err = maxView->setAttrFromLiteralText(CString("title"), list->values()[1], true))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

// --- linked knobs and value sets

void CKnob::resolveLinkedKnobs() noexcept
{
    // Filled once, on the first enter or exit of an enabled knob, and kept until the destructor
    // runs.
    if (!m_linkedKnobs.isEmpty() || !parent())
        return;
    CStringList pieces;
    getAttrString("linked-knob").split(pieces, U' ', false, true);
    for (int32_t i = 0; i < pieces.count(); ++i)
    {
        CString path(pieces[i]);
        path.append(CString(".knob-base"));
        const CString name = parent()->resolvePath(path);
        // A knob named in its own list is skipped, so it cannot become linked to itself.
        if (name == getFullName())
            continue;
        auto* target = new CTarget<CKnob*>();
        if (!target)
            return;
        if (!m_linkedKnobs.add(target))
        {
            // The list did not take the pointer, so the destructor would never free it.
            delete target;
            return;
        }
        target->init(this, name, CString(), nullptr, CString());
        target->reportMissing = 1;
    }
}

// Fills the set with the present values in the parameter's own units. groups and values run in
// parallel, index by index; undoGroups is filled only when all channels take part. Without an
// active parameter, an element or a group selector the set comes back empty, and applyValues then
// changes nothing.
void CKnob::collectValues(CKnobValueSet& set, bool singleGroup) noexcept
{
    set.undoGroups.clear();
    set.groups.clear();
    set.values.clear();
    auto* selector = m_uiParam ? dynamic_cast<CParamGroupSelector*>(m_uiParam->groupSource()) : nullptr;
    if (!m_uiParam || m_element < 0 || !selector || !m_uiParam->checkActive())
        return;
    if (!singleGroup)
    {
        CParamBridge* all = nullptr;
        if (CErrorRecord* err =
                findObjectByAttr<CParamBridge>(all, CString("show-all-channels-bridge"), false))
        {
            // A failed lookup is not fatal: the code goes on with the selected group alone.
            CErrorRecord::log(err);
            freeError(err);
            all = nullptr;
        }
        double first = 0.0;
        // A switch read as a number: 0.5 and above means that all active groups take part.
        if (all && all->getElementValues(0, 0, &first, 1) > 0 && first >= 0.5)
        {
            CArray<int32_t> active;
            selector->getActiveGroupIndices(active);
            for (int32_t g : active)
            {
                const double n = m_uiParam->getNormalized(m_element, g).v[0];
                // The sign test comes before the cast, since -1 would turn into 4294967295. Each
                // group is entered once.
                if (g >= 0 && set.undoGroups.indexOf(uint32_t(g)) < 0)
                    set.undoGroups.add(uint32_t(g));
                set.groups.add(g);
                set.values.add(m_uiParam->normalizedToValueAlt(0, n));
            }
            return;
        }
    }
    const int32_t g = selector->getGroupIndex();
    // Reads with group -1, as onUIParamUpdate does for the shown value, but records the selector's
    // index, so that applyValues writes to that group by number.
    const double n = m_uiParam->getNormalized(m_element, -1).v[0];
    set.groups.add(g);
    set.values.add(m_uiParam->normalizedToValueAlt(0, n));
}

// Writes a set back, turning each value into a clamped normalized one. noBracket is for callers
// that have a change open already; otherwise the writes lie between one beginChange and one
// endChange, and a return added between the two would leave the change open.
void CKnob::applyValues(const CKnobValueSet& set, bool noBracket) noexcept
{
    if (!m_uiParam || m_element < 0 || !m_uiParam->checkActive())
        return;
    if (!noBracket)
        m_uiParam->beginChange(0, -1, set.undoGroups.isEmpty() ? nullptr : &set.undoGroups, false);
    // The shorter of the two arrays sets the limit, so an uneven set is never read past its end.
    for (int32_t i = 0; i < set.values.count() && i < set.groups.count(); ++i)
    {
        CUIParamValues v;
        v.v[0] = m_uiParam->valueToNormalizedClamped(0, set.values[i]);
        m_uiParam->setValues(m_element, set.groups[i], v);
    }
    if (!noBracket)
        m_uiParam->endChange(false);
}

// Shifts every group from its value in m_dragSnapshot, not from its present one, so calls with a
// growing total do not add up. From 10, deltas of 2 and then 3 give 12 and then 13. It opens no
// bracket itself.
void CKnob::applyDelta(double delta) noexcept
{
    if (!m_uiParam || m_element < 0 || !m_uiParam->checkActive())
        return;
    CKnobValueSet shifted;
    for (int32_t i = 0; i < m_dragSnapshot.values.count() && i < m_dragSnapshot.groups.count(); ++i)
    {
        shifted.groups.add(m_dragSnapshot.groups[i]);
        shifted.values.add(m_dragSnapshot.values[i] + delta);
    }
    applyValues(shifted, true);
}

// Tells how far the selected group has moved since the drag snapshot. The result is 0 when the
// group is absent from either set, for example after the selection has changed to a group the
// snapshot does not hold.
double CKnob::getGroupDelta() noexcept
{
    auto* selector = m_uiParam ? dynamic_cast<CParamGroupSelector*>(m_uiParam->groupSource()) : nullptr;
    if (!selector || !m_uiParam->checkActive())
        return 0.0;
    CKnobValueSet fresh;
    collectValues(fresh, false);
    const int32_t g = selector->getGroupIndex();
    const int32_t i = m_dragSnapshot.groups.indexOf(g);
    const int32_t j = fresh.groups.indexOf(g);
    if (i < 0 || j < 0 || i >= m_dragSnapshot.values.count() || j >= fresh.values.count())
        return 0.0;
    return fresh.values[j] - m_dragSnapshot.values[i];
}

CErrorRecord* CKnob::onAdjustValue(CEventArgs* args) noexcept
{
    // Both checks are needed: an unbound knob may be enabled yet has no parameter to write to.
    if (isKnobDisabled() || !isParamActive())
        return nullptr;
    const CString* text = stringArg(args, "delta");
    if (!text)
        return nullptr;
    bool ok = false;
    const double delta = parseDouble(*text, &ok);
    // Drops a delta of zero, and an infinite one, for which both sides are equal as well.
    if (!ok || std::fabs(delta) * kNearlyEqualEpsilon >= std::fabs(delta))
        return nullptr;
    CKnobValueSet set;
    collectValues(set, false);
    // The delta is subtracted, the opposite of applyDelta: 10 with a delta of 2 becomes 8.
    for (double& v : set.values)
        v -= delta;
    applyValues(set, false);
    return nullptr;
}

// Turns a point into a position from 0 to 1 along the knob's arc. t is the angle as a fraction of
// a turn: 0.25 towards smaller y, 0.5 towards larger x, 0.75 towards larger y. The arc runs from
// zone-start up through 1, wraps to 0 and ends at zone-end.
double CKnob::radialValue(double x, double y) const noexcept
{
    constexpr double kTwoPi = 6.283185307179586;
    const double t = std::atan2(y - m_centerPxY, x - m_centerPxX) / kTwoPi + 0.5;
    const double zs = m_zoneStart, ze = m_zoneEnd;
    const double span = ze + 1.0 - zs;
    // Points in the gap between the ends snap to the nearer one. With start 0.875 and end 0.625
    // the middle is 0.75, so 0.8 gives 0 and 0.7 gives 1.
    if (zs > t && t > ze)
        return t > (zs + ze) / 2.0 ? 0.0 : 1.0;
    // Past the wrap a full turn is added back. With the same zone the span is 0.75, and t = 0.25
    // gives (1.25 - 0.875) / 0.75 = 0.5.
    if (t <= ze)
        return (t + 1.0 - zs) / span;
    return (t - zs) / span;
}

} // namespace zek
