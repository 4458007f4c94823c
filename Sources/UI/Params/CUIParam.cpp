/*
 * Binds one element of a parameter to the control that is its parent, through one of three
 * sources: a bridge to an audio parameter, a shared attribute, or a simple attribute holding its
 * own text and range. Changes from the source or the group selector reach the parent handler
 * through handleUIParam, and the handler reads values back with the getters, which first refresh
 * the activity state. Edits run the other way: beginChange records an undo request, the first
 * setter turns it into an open entry on the bridge, and endChange submits it. Attribute sources
 * have no undo entry here, and hold a single value as text.
 */
#include "CUIParam.h"

#include "CAttrMap.h"
#include "CAudioParamInfo.h"
#include "CClassInfo.h"
#include "CParamBridge.h"
#include "CRounding.h"
#include "CSharedAttribute.h"
#include "CUIParamGroupSource.h"
#include "CUIParamUpdateHandler.h"
#include "EventArgs.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zek
{

namespace
{
const CString kParamChange("param-change");
const CString kGroupChange("group-change");
const CString kBridge("bridge");
const CString kSharedAttributeValue("shared-attribute-value");
const CString kValueChanged("value-changed");
const CString kReady("ui-param-ready");

// The value text of an attribute: its text, with the booleans stored as "1" and "0".
CString valueTextOf(CAttrValue* value) noexcept
{
    CString text;
    // A boolean attribute is answered here. The textual spellings are mapped further down, so that
    // parsedValueText reads both forms as a number: "true" becomes "1" and then 1.0.
    if (value && value->kind() == CAttrValue::kBool)
    {
        bool b = false;
        value->readBool(b);
        return CString(b ? "1" : "0");
    }
    if (const CString* s = value ? value->readString() : nullptr)
        text = *s;
    if (text == CString("false"))
        return CString("0");
    if (text == CString("true"))
        return CString("1");
    return text;
}

// (v - min) / (max - min) in [0, 1]; 0 for an empty range.
double normalizeInto(double v, double min, double max) noexcept
{
    // Guards the division below. With min 20 and max 220, a value of 70 gives 50 / 200 = 0.25, and
    // 300 gives 1.4, which the clamp brings to 1.
    if (max == min)
        return 0.0;
    const double n = (v - min) / (max - min);
    // The clamp would pass a NaN through, so it is caught first and becomes 0.
    return std::isnan(n) ? 0.0 : std::clamp(n, 0.0, 1.0);
}
} // namespace

void CUIParam::initClassInfo(CClassInfo* info) noexcept
{
    CObject::initClassInfo(info);
    using C = CUIParam;
    info->addAttribute("bridge", &attrThunk<C, &C::attrBridge>);
    info->addAttribute("element", &attrThunk<C, &C::attrElement>);
    info->addAttribute("shared-attribute-value", &attrThunk<C, &C::attrSharedAttributeValue>);
    info->addEventWithArgs("group-change", &eventArgsThunk<C, &C::onGroupChange>);
    info->addEventWithArgs("param-change", &eventArgsThunk<C, &C::onParamChange>);
}

CErrorRecord* CUIParam::fail(CErrorRecord* err, int line) noexcept
{
    return wrapError(err, ZEK_FILE, line, getFullName());
}

int32_t CUIParam::elementAt(int32_t offset) const noexcept
{
    // The sum is taken in 64 bits so that it cannot overflow: element 2147483647 with offset 1
    // gives -1, not a wrapped number. A negative sum that fits is returned as it is, so callers
    // must still expect elements below zero.
    const int64_t e = int64_t(m_element) + offset;
    return e < std::numeric_limits<int32_t>::min() || e > std::numeric_limits<int32_t>::max() ? -1
                                                                                              : int32_t(e);
}

// --- initialisation

CErrorRecord* CUIParam::init() noexcept
{
    if (CErrorRecord* err = CObject::init())
        return fail(err, __LINE__);
    m_anyGroup = getAttrBool("is-update-on-any-group");
    m_simple = getAttrBool("is-simple-attr");
    if (m_simple)
    {
        m_min = getAttrDouble("simple-min-value");
        m_max = getAttrDouble("simple-max-value");
    }
    else
    {
        // Without the simple attribute the range is the normalized one, and the two range
        // attributes are not read.
        m_min = 0.0;
        m_max = 1.0;
    }
    if (CAttrValue* text = findAttr(kSharedAttributeValue))
        m_valueText = valueTextOf(text);
    // The parent has to implement the handler interface. Initialisation stops here otherwise, so
    // the registration further down can use the pointer unchecked.
    m_handler = dynamic_cast<CUIParamUpdateHandler*>(parent());
    if (!m_handler)
        return makeError(nullptr, ZEK_HERE, getFullName(),
                         "@zekstr_CUIParam_init_InvalidParent Parent object does not support ui-param.");

    // A shared attribute takes precedence: when its path is given, the bridge, element and group
    // selector are not looked up in this method.
    const CString sharedPath(getAttrString("shared-attribute"));
    if (!sharedPath.isEmpty())
    {
        m_shared = dynamic_cast<CSharedAttribute*>(findObject(sharedPath));
        if (!m_shared)
            return makeError(
                nullptr, ZEK_HERE, getFullName(),
                "@zekstr_CUIParam_init_NoSharedAttribute Invalid parameter shared attribute '%1'.",
                sharedPath);
        m_active = true;
    }
    else
    {
        if (CErrorRecord* err = findObjectByAttr(m_bridge, kBridge, false))
            return fail(err, __LINE__);
        m_element = getAttrInt("element");
        // Provisional. With a bridge it is computed again after registration, when the parameter's
        // information is considered too. A simple parameter without a bridge stays false here, so
        // its first checkActive sees the difference and reports the activation.
        m_active = m_bridge != nullptr;

        // The attribute holds either a fixed group number or the path of an object that chooses
        // the group. "2" selects group 2 for good, while a path makes the group follow that
        // object's events.
        const CString selector(getAttrString("group-selector"));
        bool isNumber = false;
        const int32_t number = selector.toInt(0, &isNumber);
        if (isNumber)
            m_group = number;
        else
        {
            if (CErrorRecord* err = findObjectByAttr(m_selector, CString("group-selector"), false))
                return fail(err, __LINE__);
            m_group = 0;
            if (m_selector)
            {
                // The current index is read directly because the event only tells of later
                // changes.
                m_group = m_selector->getGroupIndex();
                listenObject(findObjectFullName(selector), kGroupChange, kGroupChange);
            }
        }
    }

    // Registration comes before the activity notices below, so the handler already knows this
    // object when it is told of its state.
    if (CErrorRecord* err = m_handler->performRegisterUIParam(this))
        return fail(err, __LINE__);
    if (m_bridge)
    {
        m_active = computeActive();
        if (CErrorRecord* err = notifyActivity())
            return fail(err, __LINE__);
    }
    else if (m_shared)
    {
        if (CErrorRecord* err = m_handler->notifyUIParamActivated(this))
            return fail(err, __LINE__);
    }
    return nullptr;
}

CErrorRecord* CUIParam::initChilds() noexcept
{
    if (CErrorRecord* err = CObject::initChilds())
        return fail(err, __LINE__);
    // Listening starts only at this stage, which is why attrBridge does nothing until the children
    // are initialised: an earlier change of the attribute is picked up by the lookup in init.
    if (m_bridge)
        listenObject(m_bridge->getFullName(), kParamChange, kParamChange);
    if (m_handler)
    {
        // Gives the handler its first update. Offset 0 with count 0 is the form used throughout
        // for a general refresh, as opposed to a run of changed elements.
        if (CErrorRecord* err = m_handler->handleUIParam(this, 0, 0))
            return fail(err, __LINE__);
    }
    if (CErrorRecord* err = fireEventNoArgs(kReady))
        return fail(err, __LINE__);
    return nullptr;
}

void CUIParam::dropLinks() noexcept
{
    // The handler must be told while the pointer is still set. Once it is null, notifyActivity and
    // the event handlers skip their calls to it.
    if (m_handler)
        m_handler->forgetUIParam(this);
    m_handler = nullptr;
    m_bridge = nullptr;
    m_selector = nullptr;
    m_shared = nullptr;
    CObject::dropLinks();
}

// Reports m_active as it stands and does not compute it, so callers update the field first.
CErrorRecord* CUIParam::notifyActivity() noexcept
{
    if (!m_handler)
        return nullptr;
    return m_active ? m_handler->notifyUIParamActivated(this) : m_handler->notifyUIParamDeactivated(this);
}

// --- activity

bool CUIParam::computeActive() const noexcept
{
    // Attribute sources do not wait for the audio side. A bridge counts as active only once its
    // information has arrived and the element is not negative; the group plays no part.
    if (m_shared || m_simple)
        return true;
    return m_bridge && m_element >= 0 && m_bridge->hasInfo();
}

bool CUIParam::checkActive() noexcept
{
    const bool active = computeActive();
    if (active != m_active)
    {
        // Stored before the notice goes out, so a handler that calls a reader from within it finds
        // no difference and does not set off a second notice. The error is logged because the
        // readers that call this have no way to return one.
        m_active = active;
        logAndFreeError(notifyActivity());
    }
    return m_active;
}

// --- attribute setters and events

CErrorRecord* CUIParam::attrBridge(CAttrValue*) noexcept
{
    if (state() < kStateChildsInit)
        return nullptr;
    // Has to happen before the pointer is cleared, since the old bridge's full name is needed to
    // stop listening.
    if (m_bridge)
        unlistenObject(m_bridge->getFullName(), kParamChange);
    m_bridge = nullptr;
    // A failed lookup is kept, not returned at once, so that the handler first learns that the
    // bridge is gone and refreshes. If one of those calls fails too, its error is returned and
    // this one is freed.
    CErrorRecord* lookup = findObjectByAttr(m_bridge, kBridge, false);
    m_active = computeActive();
    // Sent even when the activity is the same as before, unlike in checkActive, because the bridge
    // behind it may be another one.
    if (CErrorRecord* err = notifyActivity())
    {
        freeError(lookup);
        return fail(err, __LINE__);
    }
    if (m_handler)
    {
        if (CErrorRecord* err = m_handler->handleUIParam(this, 0, 0))
        {
            freeError(lookup);
            return fail(err, __LINE__);
        }
    }
    if (m_bridge)
        listenObject(m_bridge->getFullName(), kParamChange, kParamChange);
    return lookup ? fail(lookup, __LINE__) : nullptr;
}

CErrorRecord* CUIParam::attrElement(CAttrValue* value) noexcept
{
    int32_t element = 0;
    // An unreadable value or the same element leaves everything as it is, without a refresh.
    if (!value || !value->readInt(element) || element == m_element)
        return nullptr;
    // The activity is not computed again here. A change to or from a negative element is noticed
    // by the next method that calls checkActive.
    m_element = element;
    if (m_handler)
    {
        if (CErrorRecord* err = m_handler->handleUIParam(this, 0, 0))
            return fail(err, __LINE__);
    }
    return nullptr;
}

CErrorRecord* CUIParam::attrSharedAttributeValue(CAttrValue* value) noexcept
{
    // This setter also runs for the object's own writes, through setAttrText, so an edit of a
    // simple attribute refreshes the handler by this path.
    m_valueText = valueTextOf(value);
    if (m_handler)
    {
        if (CErrorRecord* err = m_handler->handleUIParam(this, 0, 0))
            return fail(err, __LINE__);
    }
    return nullptr;
}

CErrorRecord* CUIParam::onGroupChange(CEventArgs* args) noexcept
{
    // An event without an index counts as group -1.
    const int32_t group = intArg(args, "index", -1);
    if (group == m_group)
        return nullptr;
    m_group = group;
    checkActive();
    if (m_handler)
    {
        if (CErrorRecord* err = m_handler->handleUIParam(this, 0, 0))
            return fail(err, __LINE__);
    }
    return nullptr;
}

CErrorRecord* CUIParam::onParamChange(CEventArgs* args) noexcept
{
    const int32_t group = intArg(args, "group", 0);
    // A change passes if it carries the special group, concerns the selected group, or comes while
    // updates for any group are wanted. A single-group parameter passes too, since its values
    // serve whichever group is selected here.
    if (group != CAudioParamChange::kSpecialGroup && group != m_group && !m_anyGroup &&
        !(m_bridge && m_bridge->isSingleGroup()))
        return nullptr;
    // Done before the update so that the handler hears of an activation or deactivation first.
    checkActive();
    const int32_t offset = intArg(args, "element-offset", 0);
    // A replacing change is handed on with count 0, since the run it names does not bound what
    // changed. With offset 4 and count 2 the handler gets (4, 2) for a plain change and (4, 0) for
    // a replacing one.
    const int32_t count = boolArg(args, "is-replacing") ? 0 : intArg(args, "element-count", 0);
    if (!m_handler)
        return nullptr;
    if (CErrorRecord* err = m_handler->handleUIParam(this, offset, count))
        return fail(err, __LINE__);
    return nullptr;
}

// --- readers

double CUIParam::parsedValueText() const noexcept
{
    if (m_valueText.isEmpty())
        return 0.0;
    bool ok = false;
    const CString narrow = m_valueText.toNarrow();
    const double v = parseDoubleNarrow(narrow.narrowText(), &ok);
    // Text that does not parse, or parses to an infinity or NaN, reads as 0, as an empty text
    // does.
    return ok && std::isfinite(v) ? v : 0.0;
}

CUIParamValues CUIParam::getValues(int32_t elementOffset, int32_t group) noexcept
{
    CUIParamValues out;
    if (!checkActive())
        return out;
    if (m_bridge)
        m_bridge->getElementValues(groupOf(group), elementAt(elementOffset), out.v, CUIParamValues::kCount);
    else
        out.v[0] = parsedValueText();
    return out;
}

CUIParamValues CUIParam::getNormalized(int32_t elementOffset, int32_t group) noexcept
{
    CUIParamValues out;
    if (!checkActive())
        return out;
    if (m_bridge)
        m_bridge->getNormalizedValues(groupOf(group), elementAt(elementOffset), out.v,
                                      CUIParamValues::kCount);
    else
    {
        const double v = parsedValueText();
        // Only a simple attribute has a range to scale by. A shared attribute's number is passed
        // on unscaled and unclamped.
        out.v[0] = m_simple ? normalizeInto(v, m_min, m_max) : v;
    }
    return out;
}

void CUIParam::getValueText(int32_t elementOffset, CString& out, int32_t textMode, int32_t group,
                            int32_t component) noexcept
{
    if (!checkActive())
    {
        out.assign(CString::empty);
        return;
    }
    // A negative text mode is taken as mode 0. An attribute returns its stored text whatever the
    // mode or component.
    if (m_bridge)
        m_bridge->getValueText(groupOf(group), elementAt(elementOffset), component, out,
                               textMode < 0 ? 0 : textMode);
    else
        out.assign(m_valueText);
}

const CBuffer<uint8_t>* CUIParam::getDataItem(int32_t elementOffset, int32_t component) noexcept
{
    if (!checkActive() || !m_bridge)
        return nullptr;
    const int32_t e = elementAt(elementOffset);
    // Null means there is no such element, or no bridge to ask. The bounds are checked here so
    // that a caller can tell this from an element whose block is empty.
    if (e < 0 || e >= m_bridge->getGroupElementCount(m_group))
        return nullptr;
    // Points at the buffer the bridge returns by reference. It is not a copy and the caller does
    // not own it.
    return &m_bridge->getDataItem(m_group, e, component);
}

double CUIParam::getDefaultValue(int32_t elementOffset, int32_t component) noexcept
{
    return m_bridge ? m_bridge->getDefaultValue(elementAt(elementOffset), component) : 0.0;
}

double CUIParam::getNormalizedDefault(int32_t elementOffset, int32_t component) noexcept
{
    return m_bridge ? m_bridge->getNormalizedDefault(elementAt(elementOffset), component) : 0.0;
}

CString CUIParam::getDefaultText(int32_t elementOffset, int32_t component, int32_t textMode) noexcept
{
    if (!m_bridge)
        return CString();
    // The default goes through its normalized position and back, so the text is made by the same
    // converter path as that of any other position.
    return m_bridge->normalizedToText(component, textMode,
                                      m_bridge->getNormalizedDefault(elementAt(elementOffset), component));
}

double CUIParam::getMinValue(int32_t component) noexcept
{
    if (m_simple)
        return 0.0;
    return m_bridge && checkActive() ? m_bridge->info()->minValue(component) : 0.0;
}

double CUIParam::getMaxValue(int32_t component) noexcept
{
    if (m_simple)
        return 1.0;
    return m_bridge && checkActive() ? m_bridge->info()->maxValue(component) : 0.0;
}

int32_t CUIParam::getElementCount() noexcept
{
    if (isAttrBinding())
        return 1;
    return m_bridge && checkActive() ? m_bridge->elementSize() : 0;
}

int32_t CUIParam::getGroupElementCount(int32_t group) noexcept
{
    if (isAttrBinding())
        return 1;
    return m_bridge && checkActive() ? m_bridge->getGroupElementCount(groupOf(group)) : 0;
}

double CUIParam::valueToNormalizedClamped(int32_t component, double value) noexcept
{
    return m_bridge ? m_bridge->valueToNormalizedClamped(component, value) : 0.0;
}

double CUIParam::normalizedToValueAlt(int32_t component, double normalized) noexcept
{
    return m_bridge ? m_bridge->normalizedToValueAlt(component, normalized) : 0.0;
}

// --- writers

void CUIParam::setValues(int32_t elementOffset, int32_t group, const CUIParamValues& normalized) noexcept
{
    // Must come before the write: the bridge sends each request under the undo entry open at that
    // moment, so an entry opened afterwards would miss this edit. The other setters start the same
    // way.
    consumePending();
    if (!checkActive())
        return;
    if (m_bridge)
        m_bridge->setNormalized(groupOf(group), elementAt(elementOffset), normalized.v,
                                CUIParamValues::kCount);
    else
        logAndFreeError(setAttrValue(normalized.v[0]));
}

void CUIParam::setPlainValues(int32_t elementOffset, int32_t group, const CUIParamValues& values) noexcept
{
    consumePending();
    if (!checkActive())
        return;
    if (m_bridge)
        m_bridge->setValues(groupOf(group), elementAt(elementOffset), values.v, CUIParamValues::kCount);
    else
        logAndFreeError(setAttrValue(values.v[0]));
}

void CUIParam::setNormalizedRange(int32_t elementOffset, int32_t count, const double* normalized, bool toEnd,
                                  int32_t group) noexcept
{
    consumePending();
    if (!checkActive())
        return;
    if (m_bridge)
        m_bridge->setNormalizedRange(groupOf(group), elementAt(elementOffset), count, normalized, toEnd);
    else if (count >= 1 && normalized)
        logAndFreeError(setAttrValue(normalized[0]));
}

void CUIParam::setValueText(int32_t elementOffset, const CString& text, int32_t component) noexcept
{
    consumePending();
    if (!checkActive())
        return;
    if (m_bridge)
        m_bridge->setValueText(m_group, elementAt(elementOffset), component, text);
    else
        logAndFreeError(setAttrText(text, false));
}

void CUIParam::setValueIndexed(int32_t elementOffset, int32_t component, CBuffer<uint8_t>& block) noexcept
{
    consumePending();
    // Raw blocks exist only on a bridge. For an attribute the call just uses up the pending
    // request.
    if (!checkActive() || !m_bridge)
        return;
    m_bridge->setRawData(m_group, elementAt(elementOffset), component, block);
}

void CUIParam::resetValue(int32_t elementOffset, bool doCreateUndo, bool useFirstElement, int32_t group,
                          int32_t undoId, CArray<int32_t>* held) noexcept
{
    // The pending request of a change bracket is not consumed here. The undo id and the flag
    // passed in decide how the bridge records the reset.
    if (m_bridge && checkActive())
    {
        m_bridge->resetWithUndo(groupOf(group), elementAt(elementOffset), undoId, doCreateUndo,
                                useFirstElement, held);
        return;
    }
    const double d = m_shared ? m_shared->getAttrDouble("def-value") : getAttrDouble("simple-def-value");
    // The simple default is in the attribute's own units, while setAttrValue expects a position.
    // With a range of 20 to 220, a default of 70 becomes 0.25 and is scaled back to 70; a default
    // outside the range ends at its nearer limit. An inactive bridge parameter also arrives here,
    // and setAttrText drops the write unless an attribute source is set.
    logAndFreeError(setAttrValue(m_simple ? normalizeInto(d, m_min, m_max) : d));
}

void CUIParam::submitHeldResets(CArray<int32_t>& held) noexcept
{
    // Also while inactive or detached from its values: a step left pending would keep the host's edit open.
    if (m_bridge)
        for (int32_t id : held)
            m_bridge->submitHeldReset(id);
    // Emptied so that a second call with the same list cannot submit a step again.
    held.clear();
}

CErrorRecord* CUIParam::setAttrValue(double value) noexcept
{
    // A clamp lets a NaN through: a value that is not a number writes nothing.
    if (!std::isfinite(value))
        return nullptr;
    double v = value;
    // For a simple attribute the argument is a position: 0.25 in a range of 20 to 220 is stored as
    // 70. A shared attribute gets the number as it came.
    if (m_simple)
        v = m_min + (m_max - m_min) * std::clamp(v, 0.0, 1.0);
    // Rounds to four decimals: 0.123456 becomes 1234.56, then 1235, which stands for 0.1235.
    const CString text = CString::fromFixedPoint(roundToI64(v * 10000.0), 4);
    if (CErrorRecord* err = setAttrText(text, false))
        return fail(err, __LINE__);
    return nullptr;
}

CErrorRecord* CUIParam::setAttrText(const CString& text, bool flag) noexcept
{
    if (m_shared)
    {
        if (CErrorRecord* err = m_shared->setValue(text))
            return fail(err, __LINE__);
        return nullptr;
    }
    // With neither attribute source there is nothing to write to, and the call succeeds without
    // effect.
    if (!m_simple)
        return nullptr;
    // The attribute's setter runs at once (it stores the text and tells the handler); the flag keeps the
    // text literal when set.
    CErrorRecord* err = flag ? setAttrFromLiteralText(kSharedAttributeValue, text, true)
                             : setAttrFromText(kSharedAttributeValue, text, true);
    if (err)
        return fail(err, __LINE__);
    m_valueText = text;
    // Fired for simple attributes only, and after the text is stored, so a listener that reads the
    // value gets the new one. The shared branch has returned by now.
    if (CErrorRecord* fired = fireEventNoArgs(kValueChanged))
        return fail(fired, __LINE__);
    return nullptr;
}

// --- the change bracket

void CUIParam::clearRequest() noexcept
{
    // Leaves m_depth and m_opened alone: consumePending calls this in the middle of a bracket, and
    // endChange still needs both to know when and whether to submit.
    m_pending = false;
    m_mergeFlag = 0;
    m_position = -1;
    m_tied = false;
    m_groups.clear();
}

void CUIParam::beginChange(uint8_t mergeFlag, int32_t position, const CArray<uint32_t>* groups,
                           bool tied) noexcept
{
    // Only the outermost bracket sets the request; the arguments of nested calls are ignored.
    // Nothing is opened on the bridge yet, so a bracket without a write leaves no undo entry.
    if (m_depth == 0)
    {
        clearRequest();
        m_pending = true;
        m_mergeFlag = mergeFlag;
        m_position = position;
        m_tied = tied;
        if (groups)
        {
            // Copied, because the request may be used long after the caller's list has gone.
            for (uint32_t g : *groups)
                m_groups.add(g);
        }
    }
    // Stops at the limit, since wrapping to 0 would make the next call look like an outermost one.
    if (m_depth < std::numeric_limits<uint32_t>::max())
        ++m_depth;
}

void CUIParam::consumePending() noexcept
{
    // Only the first write of a bracket gets past this. In begin, set, set, end, the first set
    // opens the entry, the second finds nothing pending, and the end submits once.
    if (!m_pending)
        return;
    if (m_bridge && checkActive())
    {
        m_bridge->openUndoData(m_group, m_mergeFlag, m_position, &m_groups, m_tied);
        m_opened = true;
    }
    // Follows the call above, which still reads m_groups. The request is also dropped when there
    // is no active bridge, so a later write in the same bracket will not open an entry.
    clearRequest();
}

void CUIParam::openPendingUndo() noexcept
{
    consumePending();
}

void CUIParam::endChange(bool skipSubmit) noexcept
{
    // An end without a begin is ignored, which keeps the unsigned depth from wrapping.
    if (m_depth == 0)
        return;
    if (--m_depth > 0)
        return;
    // Submits only an entry that this bracket opened itself. With skipSubmit the entry stays open
    // on the bridge, and it is then up to the caller to finish it there.
    if (m_opened && !skipSubmit && m_bridge && checkActive())
        m_bridge->submitUndoData();
    m_opened = false;
    // A request that no write consumed goes with its bracket.
    clearRequest();
}

void CUIParam::copyGroup(int32_t receiving, int32_t source) noexcept
{
    if (receiving == source || receiving < 0 || source < 0 || !m_bridge || !checkActive())
        return;
    // The copy is an undo step of its own, opened and submitted here without using the change
    // bracket.
    m_bridge->openUndoData(receiving, 0, -1, nullptr, false);
    const int32_t n = m_bridge->getGroupElementCount(source);
    CArray<double> values;
    if (n > 0 && values.setCount(n * CUIParamValues::kCount))
    {
        // The whole source group is read before anything is written. Each element takes kCount
        // places, the layout setNormalizedRange expects, so with four components element 2 starts
        // at index 8.
        for (int32_t e = 0; e < n; ++e)
            m_bridge->getNormalizedValues(source, e, values.data() + int64_t(e) * CUIParamValues::kCount,
                                          CUIParamValues::kCount);
        m_bridge->setNormalizedRange(receiving, 0, n, values.data(), true);
    }
    // Reached also when the source is empty or the array cannot be had, so the entry opened above
    // does not stay open.
    m_bridge->submitUndoData();
}

void CUIParam::copyGroupFrom(int32_t group) noexcept
{
    copyGroup(m_group, group);
}

void CUIParam::copyGroupTo(int32_t group) noexcept
{
    copyGroup(group, m_group);
}

} // namespace zek
