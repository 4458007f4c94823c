/*
 * Answers which parameter group is current and announces a change of that answer once. A parameter
 * change, an attribute set or a changed list all lead to notifyGroupChange, which asks
 * getGroupIndex afresh and compares with the last announced group. The answer is computed on
 * demand, not cached, so a stored index may lie outside the active groups and count again when the
 * list changes. init must run first, since it registers the parameter and connects both
 * references.
 */
#include "CParamGroupSelector.h"

#include "CAttrMap.h"
#include "CClassInfo.h"
#include "CUIParam.h"
#include "UIConventions.h"

#include <limits>

namespace zek
{

namespace
{
const CString kUpdateGroupCount("update-group-count");
const CString kGroupValuesChanged("values-changed");
const CString kGroupChange("group-change");
const CString kGroupSelectorReady("group-selector-ready");
const CString kEntrySeparator(";");
} // namespace

void CParamGroupSelector::initClassInfo(CClassInfo* info) noexcept
{
    CObject::initClassInfo(info);
    using C = CParamGroupSelector;
    info->addAttribute("group-index", &attrThunk<C, &C::attrGroupIndex>);
    info->addEvent("update-group-count", &eventThunk<C, &C::onUpdateGroupCount>);
}

CErrorRecord* CParamGroupSelector::fail(CErrorRecord* err, int line) noexcept
{
    return wrapError(err, ZEK_FILE, line, getFullName());
}

CErrorRecord* CParamGroupSelector::init() noexcept
{
    if (CErrorRecord* err = CObject::init())
        return fail(err, __LINE__);
    // The selector is no view: nothing to disable.
    disableWhenAbsent = false;
    disableWhenInactive = false;
    m_paramId = registerUIParam(CString(".ui-param-group"), true);
    m_lastReported = -1;
    m_stored = -1;
    m_client.init(this, CString::empty, CString::empty, this, CString("interface-client"));
    m_client.reportMissing = 1;
    m_client.listen(kUpdateGroupCount, kUpdateGroupCount);
    m_activeGroups.init(this, CString::empty, kUpdateGroupCount, this, CString("active-groups-list"));
    // A change of the list's contents is routed to this object's own "update-group-count" handler,
    // the same path the interface client uses.
    m_activeGroups.listen(kGroupValuesChanged, kUpdateGroupCount);
    return nullptr;
}

CErrorRecord* CParamGroupSelector::initChilds() noexcept
{
    if (CErrorRecord* err = CObject::initChilds())
        return fail(err, __LINE__);
    m_activeGroups.resolve();
    if (CErrorRecord* err = fireEventNoArgs(kGroupSelectorReady))
        return fail(err, __LINE__);
    return nullptr;
}

CErrorRecord* CParamGroupSelector::attrGroupIndex(CAttrValue* value) noexcept
{
    int32_t index = 0;
    if (!value || !value->readInt(index))
        index = 0;
    if (CErrorRecord* err = setGroupIndex(index))
        return fail(err, __LINE__);
    return nullptr;
}

CErrorRecord* CParamGroupSelector::onUpdateGroupCount() noexcept
{
    if (CErrorRecord* err = notifyGroupChange())
        return fail(err, __LINE__);
    return nullptr;
}

CErrorRecord* CParamGroupSelector::onRegisteredUIParamUpdate(const CUIParamUpdate&) noexcept
{
    if (CErrorRecord* err = notifyGroupChange())
        return fail(err, __LINE__);
    return nullptr;
}

CUIParam* CParamGroupSelector::usableParam() noexcept
{
    if (!isIndexed() || !isUIParamSetActive())
        return nullptr;
    const CUIParamRegistration* r = registrations().findValue(m_paramId);
    return r ? r->param : nullptr;
}

int32_t CParamGroupSelector::getGroupIndex() noexcept
{
    int32_t index = 0;
    if (CUIParam* p = usableParam())
        index = roundToI32(p->getValues(0, -1).v[0]);
    else
    {
        index = m_stored;
        // A negative stored index is returned before the list is consulted, so the restriction
        // cannot turn it into a listed group.
        if (index < 0)
            return index;
    }
    CValueList* list = m_activeGroups.resolve();
    if (!list || list->values().isEmpty())
        return index;
    // With entries "A;3" and "B;5" the listed groups are 2 and 4: index 4 is kept, index 0 becomes
    // 2. If every entry parses below 0, the result is 0.
    int32_t first = -1;
    for (const CString* entry : list->values())
    {
        const int32_t g = parseGroupEntry(*entry);
        if (g < 0)
            continue;
        if (g == index)
            return index;
        if (first < 0)
            first = g;
    }
    return first >= 0 ? first : 0;
}

void CParamGroupSelector::getActiveGroupIndices(CArray<int32_t>& out) noexcept
{
    out.clear();
    CValueList* list = m_activeGroups.resolve();
    if (!list)
        return;
    for (const CString* entry : list->values())
    {
        const int32_t g = parseGroupEntry(*entry);
        if (g >= 0 && out.indexOf(g) < 0)
            out.add(g);
    }
}

CErrorRecord* CParamGroupSelector::setGroupIndex(int32_t index) noexcept
{
    if (CUIParam* p = usableParam())
    {
        // Only the parameter is written here: m_stored keeps its older value and applies again
        // once the parameter is no longer usable.
        CUIParamValues values;
        values.v[0] = index;
        p->setPlainValues(0, -1, values);
        return nullptr;
    }
    m_stored = index;
    if (CErrorRecord* err = notifyGroupChange())
        return fail(err, __LINE__);
    return nullptr;
}

CErrorRecord* CParamGroupSelector::notifyGroupChange() noexcept
{
    const int32_t g = getGroupIndex();
    if (g == m_lastReported)
        return nullptr;
    // Recorded before firing, so a handler that calls back in with the same group ends at the test
    // above instead of firing again; a failing handler leaves the group counted as announced.
    m_lastReported = g;
    CEventArgs args;
    if (CAttrValue* v = args.findOrInsertChars("index"))
        v->setInt(g);
    if (CErrorRecord* err = fireEvent(kGroupChange, &args))
        return fail(err, __LINE__);
    return nullptr;
}

int32_t CParamGroupSelector::parseGroupEntry(const CString& entry) noexcept
{
    CString head;
    CString tail;
    if (!splitAtLastSeparator(entry, kEntrySeparator, head, tail))
        return 0;
    const int32_t n = tail.toInt(0);
    // "Bass;3" gives 2 and "Bass;x" gives 0 - 1 = -1, which callers skip. The smallest integer is
    // returned as it is, because subtracting 1 from it would overflow.
    return n == std::numeric_limits<int32_t>::min() ? n : n - 1;
}

} // namespace zek
