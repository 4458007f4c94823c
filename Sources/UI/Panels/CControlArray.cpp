/*
 * Builds and maintains a row of like child views whose number, titles and values come from lists,
 * ui-params or attributes. init reads the settings once; initChilds creates the first objects
 * through setObjectCount, and later changes of count, titles, values or disabled state go through
 * setObjectCount or updateObjects. Both read values through getObjectValue, whose mapping
 * onPopupResult runs backwards when the user picks an item. The value list is bound on demand by
 * bindValueList, and binding can call back into updateObjects, which m_isInitDone and m_isBinding
 * keep in bounds.
 */
#include "CControlArray.h"

#include "CAttrMap.h"
#include "CClassInfo.h"
#include "CDynListValueList.h"
#include "CUIParam.h"
#include "EventArgs.h"
#include "UIConventions.h"

namespace zek
{

namespace
{
const CString kError("error");
const CString kObjectValue("object-value");
const CString kPopupResult("popup-result");

void putInt(CAttrMap& map, const char* name, int32_t value) noexcept
{
    if (CAttrValue* v = map.findOrInsertChars(name))
        v->setInt(value);
}

void putText(CAttrMap& map, const char* name, const CString& value) noexcept
{
    if (CAttrValue* v = map.findOrInsertChars(name))
        v->setString(value);
}

// An index-like value: half away from zero, 0 for NaN.
int32_t rounded(double v) noexcept
{
    return roundToI32(v);
}

// Callers add or subtract in 64 bits and saturate here: a value of 2147483647 with a minimum of -1
// gives 2147483648, which becomes 2147483647 instead of wrapping to a negative index.
int32_t clampToI32(int64_t v) noexcept
{
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v);
}
} // namespace

void CControlArray::initClassInfo(CClassInfo* info) noexcept
{
    CView::initClassInfo(info);
    using C = CControlArray;
    info->addAttribute("element", &attrThunk<C, &C::attrElement>);
    info->addAttribute("selected-object", &attrThunk<C, &C::attrSelectedObject>);
    info->addEvent("object-title-list-update", &eventThunk<C, &C::onObjectTitleListUpdate>);
    info->addEvent("object-value-list-update", &eventThunk<C, &C::onObjectValueListUpdate>);
    info->addEventWithArgs("set-object-value-by-string", &eventArgsThunk<C, &C::onSetObjectValueByString>);
    info->addEventWithArgs("toggle-default-value", &eventArgsThunk<C, &C::onToggleDefaultValue>);
}

CErrorRecord* CControlArray::fail(CErrorRecord* err, const CString& file, int line) noexcept
{
    return wrapError(err, file, line, getFullName());
}

CErrorRecord* CControlArray::init() noexcept
{
    if (CErrorRecord* err = CView::init())
        return fail(err, ZEK_HERE);
    m_client.init(this, CString::empty, CString::empty, this, CString("interface-client"));
    // The undo group is set up only if the client resolves now. A client that appears later leaves
    // m_hasUndoGroup false, and onPopupResult then uses plain change brackets.
    if (m_client.resolve())
    {
        m_undoGroup.init(&m_client);
        m_hasUndoGroup = true;
    }
    m_isAttrMode = getAttrBool("is-attr-mode");
    m_isCallPopupResult = getAttrBool("is-call-popup-result");
    m_isDisableValuesUpdate = getAttrBool("is-disable-values-update");
    m_isIgnoreInactiveValues = getAttrBool("is-ignore-inactive-values");
    m_isUniqueValuesOnly = getAttrBool("is-unique-values-only");
    m_placeholder.assign(getAttrString("unknown-value-char"));
    m_valueSeparator.assign(getAttrString("value-separator-char"));
    m_objectTag.assign(getAttrString("object-tag"));
    if (m_objectTag.isEmpty())
        return makeError(nullptr, ZEK_HERE, getFullName(),
                         CString("@zekstr_CControlArray_init_NoTag Object tag not defined."));
    return nullptr;
}

CErrorRecord* CControlArray::initChilds() noexcept
{
    if (CErrorRecord* err = CView::initChilds())
        return fail(err, ZEK_HERE);
    m_titleList.init(this, CString::empty, CString::empty, this, CString("object-title-list"));
    m_titleList.listen(CString("values-changed"), CString("object-title-list-update"));
    // The count comes from the title list, else from a registered count ui-param, whose updates
    // call setObjectCount, else from "object-count" unless that is -1. With none of them the array
    // starts empty.
    if (CValueList* titles = m_titleList.resolve())
    {
        if (CErrorRecord* err = setObjectCount(titles->values().count()))
            return fail(err, ZEK_HERE);
    }
    else if (!m_countParam && getAttrInt("object-count") != -1)
    {
        if (CErrorRecord* err = setObjectCount(getAttrInt("object-count")))
            return fail(err, ZEK_HERE);
    }
    // Set only after the first objects exist: until then updateObjects returns at once, so a value
    // list bound inside setObjectCount cannot refresh a half-built row.
    m_isInitDone = true;
    if (CErrorRecord* err = fireEventNoArgs(CString("control-array-ready")))
        return fail(err, ZEK_HERE);
    return nullptr;
}

bool CControlArray::isDisabledHere() const noexcept
{
    for (const CViewBasePlacement* v = this; v; v = v->parentView())
    {
        if (v->isDisabled())
            return true;
    }
    return false;
}

// A path that is empty, names nothing or names something other than a view falls back to the
// object. The result is null when the object is no view either, so callers test it.
CView* CControlArray::stateViewOf(CObject* object) noexcept
{
    const CString& path = object->getAttrString("object-state-path");
    if (!path.isEmpty())
    {
        if (auto* view = dynamic_cast<CView*>(object->findObject(path)))
            return view;
    }
    return dynamic_cast<CView*>(object);
}

double CControlArray::firstValue(int32_t element) noexcept
{
    return m_valuesParam ? m_valuesParam->getValues(element, -1).v[0] : 0.0;
}

// Needs m_valuesParam: unlike firstValue it does not test the pointer, so callers must have done
// so.
void CControlArray::setElement(int32_t element, double value) noexcept
{
    CUIParamValues values;
    values.v[0] = value;
    m_valuesParam->setPlainValues(element, -1, values);
}

// An unchanged count returns before any work, so a caller that also needs fresh titles or values
// for the existing objects has to update them itself, as onObjectTitleListUpdate does.
CErrorRecord* CControlArray::setObjectCount(int32_t count) noexcept
{
    const int32_t n = count < 0 ? 0 : count;
    if (n == m_objects.count())
        return nullptr;
    const CString isHidden("is-hidden");
    if (n < m_objects.count())
    {
        // All surplus objects are hidden before the first is released, so an error while hiding
        // leaves m_objects complete.
        for (int32_t i = n; i < m_objects.count(); ++i)
        {
            if (CErrorRecord* err = m_objects[i]->setAttrInt(isHidden, 1, true))
                return fail(err, ZEK_HERE);
        }
        // Going down from the last index keeps the remaining indexes valid during removal:
        // shrinking from 5 to 3 objects releases 4, then 3.
        for (int32_t i = m_objects.count() - 1; i >= n; --i)
        {
            m_objects[i]->releaseBridged();
            m_objects.removeAt(i);
        }
    }
    else
    {
        CStringList titles;
        if (CValueList* list = m_titleList.resolve())
            titles = list->values();
        if (CErrorRecord* err = bindValueList())
            return fail(err, ZEK_HERE);
        CStringList texts;
        CDynListObject* valueList = m_valueList.resolve();
        if (valueList)
            valueList->fetchItems(0, texts);
        const bool disabled = isDisabledHere();
        for (int32_t i = m_objects.count(); i < n; ++i)
        {
            CAttrMap attrs;
            putInt(attrs, "object-index", i);
            putInt(attrs, "object-index-incr", i + 1);
            putText(attrs, "object-title", i < titles.count() ? titles[i] : m_placeholder);
            const int32_t v = getObjectValue(i);
            putInt(attrs, "object-value", v);
            // A value outside the fetched texts, including the -1 of an array without a values
            // ui-param, counts as missing. With no value list, texts is empty and no value can
            // have a text. A disabled array marks no error.
            const bool noValue = !disabled && (v < 0 || v >= texts.count());
            // The test of disabled has to come first: v may be out of range then while noValue is
            // false, and texts[v] must not be reached.
            putText(attrs, "object-value-title", disabled ? CString() : noValue ? m_placeholder : texts[v]);
            if (valueList)
                putText(attrs, "object-value-list", valueList->getFullName());
            CString name("object");
            name.append(CString::fromInt(i));
            CView* object = nullptr;
            if (CErrorRecord* err = createChild(object, m_objectTag, name, true, &attrs))
                return fail(err, ZEK_HERE);
            if (!m_objects.add(object))
                return makeError(nullptr, ZEK_HERE, getFullName(), CString("Out of memory."));
            if (noValue)
            {
                if (CView* view = stateViewOf(object))
                {
                    if (CErrorRecord* err = view->setState(kError, true))
                        return fail(err, ZEK_HERE);
                }
            }
        }
    }
    if (CViewArea* a = area())
        a->requestForcedUpdate();
    return nullptr;
}

int32_t CControlArray::getObjectValue(int32_t index) noexcept
{
    // In attribute mode the array has one value for all objects, so index is not used.
    if (m_isAttrMode)
        return getAttrInt("object-value");
    if (!m_valuesParam)
        return -1;
    // The position counts from the minimum: an element of 4 with a minimum of 1 gives 3. With a
    // list bound, 3 is then looked up as a child list id in list 0 and the item's index is
    // returned.
    const int64_t distance = int64_t(rounded(firstValue(index))) - rounded(m_valuesParam->getMinValue(0));
    const int32_t v = clampToI32(distance);
    if (CDynListObject* list = m_valueList.resolve())
        return list->findItemByChildListId(0, v);
    return v;
}

CErrorRecord* CControlArray::updateObjects() noexcept
{
    if (!m_isInitDone)
        return nullptr;
    if (CErrorRecord* err = bindValueList())
        return fail(err, ZEK_HERE);
    // With this flag an inactive or absent values ui-param leaves the objects with the values and
    // texts they last had.
    if (m_isIgnoreInactiveValues && (!m_valuesParam || !m_valuesParam->checkActive()))
        return nullptr;
    if (m_objects.isEmpty())
        return nullptr;
    CStringList items;
    CDynListObject* list = m_valueList.resolve();
    if (list)
        list->fetchItems(0, items);
    const bool disabled = isDisabledHere();
    const int prefixLength = CDynList::notAvailablePrefix().length();
    for (int32_t i = 0; i < m_objects.count(); ++i)
    {
        CObject* object = m_objects[i];
        const int32_t v = getObjectValue(i);
        if (CErrorRecord* err = object->setAttrInt(kObjectValue, v, true))
            return fail(err, ZEK_HERE);
        CString text = m_placeholder;
        if (list && v >= 0 && v < items.count())
        {
            // An item that is not selectable loses as many leading characters as the not-available
            // prefix has. The cut at the separator follows: with "/" as separator, "A/B/C" is
            // shown as "A/B".
            text = isSelectableItemText(items[v]) ? items[v] : items[v].substr(prefixLength);
            CString head;
            CString tail;
            if (splitAtLastSeparator(text, m_valueSeparator, head, tail))
                text = head;
        }
        // Being disabled empties only the text; the "error" state stays as it was until the next
        // enabled update sets or clears it.
        if (disabled)
            text = CString();
        else if (CView* view = stateViewOf(object))
        {
            CErrorRecord* err = sameText(text, m_placeholder) ? view->setState(kError, false)
                                                              : view->unsetState(kError, false);
            if (err)
                return fail(err, ZEK_HERE);
        }
        if (CErrorRecord* err = object->setAttrFromLiteralText(CString("object-value-title"), text, true))
            return fail(err, ZEK_HERE);
    }
    return nullptr;
}

CErrorRecord* CControlArray::updateDisabled(bool disabled) noexcept
{
    // One ui-param decides: that of the count if registered, else that of the selected object,
    // else that of the values. With none registered the disabled argument alone counts.
    bool inactive = false;
    if (m_countParam)
        inactive = !m_countParam->checkActive();
    else if (m_selectedParam)
        inactive = !m_selectedParam->checkActive();
    else if (m_valuesParam)
        inactive = !m_valuesParam->checkActive();
    if (CErrorRecord* err = setDisabled(disabled || inactive))
        return fail(err, ZEK_HERE);
    return nullptr;
}

CErrorRecord* CControlArray::attrIsDisabled(CAttrValue* value) noexcept
{
    bool on = false;
    if (!value || !value->readBool(on))
        on = false;
    return updateDisabled(on);
}

// The base applies the new state first, because updateObjects reads it back through
// isDisabledHere.
CErrorRecord* CControlArray::setDisabled(bool disabled) noexcept
{
    if (CErrorRecord* err = CView::setDisabled(disabled))
        return fail(err, ZEK_HERE);
    return updateObjects();
}

CErrorRecord* CControlArray::onDisabledChanged() noexcept
{
    if (CErrorRecord* err = CView::onDisabledChanged())
        return fail(err, ZEK_HERE);
    return updateObjects();
}

void CControlArray::onRegisterUIParam(CUIParam* param) noexcept
{
    const CString name = param ? param->getShortName() : CString();
    if (name.equalsChars("ui-param-count"))
        m_countParam = param;
    else if (name.equalsChars("ui-param-selected-object"))
        m_selectedParam = param;
    else if (name.equalsChars("ui-param-values"))
        m_valuesParam = param;
}

void CControlArray::onUIParamActivated(CUIParam*) noexcept
{
    // The attribute is read again so that a ui-param turning active does not enable an array that
    // "is-disabled" keeps disabled. This notice has no return value, so an error ends in the log.
    logAndFreeError(updateDisabled(getAttrBool("is-disabled")));
}

void CControlArray::onUIParamDeactivated(CUIParam*) noexcept
{
    logAndFreeError(updateDisabled(getAttrBool("is-disabled")));
}

CErrorRecord* CControlArray::onUIParamUpdate(CUIParam* param, int32_t, int32_t) noexcept
{
    if (!param)
        return nullptr;
    if (param == m_countParam)
        return setObjectCount(rounded(param->getValues(0, -1).v[0]));
    if (param == m_selectedParam)
        m_selectedObject = rounded(param->getValues(0, -1).v[0]);
    else if (param == m_valuesParam)
        return updateObjects();
    return nullptr;
}

CErrorRecord* CControlArray::attrElement(CAttrValue* value) noexcept
{
    int32_t e = 0;
    if (!value || !value->readInt(e))
        e = 0;
    m_element = e;
    return nullptr;
}

CErrorRecord* CControlArray::attrSelectedObject(CAttrValue* value) noexcept
{
    // A registered ui-param owns the selection, so the attribute is ignored then.
    if (m_selectedParam)
        return nullptr;
    int32_t s = 0;
    if (!value || !value->readInt(s))
        s = 0;
    m_selectedObject = s;
    return nullptr;
}

CErrorRecord* CControlArray::onObjectTitleListUpdate() noexcept
{
    CValueList* list = m_titleList.resolve();
    if (!list)
        return nullptr;
    // The count comes first so that the loop below finds one object per title. The loop also
    // rewrites the titles of objects that were already there, which setObjectCount leaves alone.
    if (CErrorRecord* err = setObjectCount(list->values().count()))
        return fail(err, ZEK_HERE);
    const CString title("object-title");
    for (int32_t i = 0; i < m_objects.count(); ++i)
    {
        const CString& text = i < list->values().count() ? list->values()[i] : m_placeholder;
        if (CErrorRecord* err = m_objects[i]->setAttrFromLiteralText(title, text, true))
            return fail(err, ZEK_HERE);
    }
    return nullptr;
}

CErrorRecord* CControlArray::onObjectValueListUpdate() noexcept
{
    if (m_isAttrMode)
        return updateObjects();
    if (m_valuesParam)
        return onUIParamUpdate(m_valuesParam, 0, 0);
    return nullptr;
}

CErrorRecord* CControlArray::bindValueList() noexcept
{
    // Binding runs "object-value-list-update", which updates the objects and asks to bind again: while a
    // list that names nothing stays unbound that would never end.
    if (m_isBinding || m_valueList.resolve())
        return nullptr;
    m_isBinding = true;
    CErrorRecord* err = CDynListValueList::bindList(this, m_valueList, CString("object-value-list"),
                                                    CString("object-value-list-update"));
    // The error is held until the flag is cleared; returning earlier would block later attempts to
    // bind.
    m_isBinding = false;
    return err ? fail(err, ZEK_HERE) : nullptr;
}

// Stores the index of the first item with this text in the array's own "object-value", which the
// objects display in attribute mode only. Without a match the attribute keeps its value and the
// objects are still refreshed.
CErrorRecord* CControlArray::onSetObjectValueByString(CEventArgs* args) noexcept
{
    const CString s = textArg(args, "string");
    CDynListObject* list = m_valueList.resolve();
    if (!list)
    {
        if (CErrorRecord* err = bindValueList())
            return err;
        list = m_valueList.resolve();
        if (!list)
            return nullptr;
    }
    CStringList items;
    list->fetchItems(0, items);
    for (int32_t i = 0; i < items.count(); ++i)
    {
        if (!sameText(items[i], s))
            continue;
        if (CErrorRecord* err = setAttrInt(kObjectValue, i, true))
            return fail(err, ZEK_HERE);
        break;
    }
    return updateObjects();
}

CErrorRecord* CControlArray::onToggleDefaultValue(CEventArgs* args) noexcept
{
    const int32_t i = intArg(args, "object-index", 0);
    // Only the array's own objects toggle: an index from elsewhere would grow the saved values without bound.
    if (!m_valuesParam || i < 0 || i >= m_objects.count())
        return nullptr;
    const double current = firstValue(i);
    // The keys of the map run from 0 without gaps, so its count is the first missing one. Elements
    // not kept before are filled with their defaults: toggling index 2 first stores 0, 1 and 2.
    CTreeMap<int32_t, double>* saved = &m_saved.findOrInsert(m_element)->value;
    for (int32_t j = int32_t(saved->count()); j <= i; ++j)
        saved->findOrInsert(j)->value = m_valuesParam->getDefaultValue(j, 0);
    const double defaultValue = m_valuesParam->getDefaultValue(i, 0);
    double* kept = saved->findValue(i);
    if (!kept)
        return nullptr;
    // With a default of 0 and a current 5, the first toggle keeps 5 and writes 0; the next finds 0
    // and writes 5 back. An element at its default with no other value kept gets the default
    // again.
    if (nearlyEqual(current, defaultValue))
        setElement(i, *kept);
    else
    {
        *kept = current;
        setElement(i, defaultValue);
    }
    return nullptr;
}

CErrorRecord* CControlArray::onPopupResult(CEventArgs* args) noexcept
{
    const bool combine = boolArg(args, "combine-changes");
    const CString* source = stringArg(args, "source");
    CObject* object = source ? findObject(*source) : nullptr;
    const int32_t idx = object ? object->getAttrInt("object-index") : 0;
    if (idx < 0)
        return nullptr;
    const int32_t index = intArg(args, "index", 0);
    // The chosen item's id needs the value list; a result without one is ignored.
    CDynListObject* list = m_valueList.resolve();
    if (!list)
    {
        if (CErrorRecord* err = bindValueList())
            return err;
        if (!(list = m_valueList.resolve()))
            return nullptr;
    }
    // This reverses getObjectValue: an item with child list id 3 and a minimum of 1 writes 4. An
    // item without an id (-1) uses its index.
    int32_t value = list->getItemChildListId(0, index);
    if (value == -1)
        value = index;
    if (m_isAttrMode)
    {
        if (CErrorRecord* err = setAttrInt(kObjectValue, value, true))
            return fail(err, ZEK_HERE);
        if (CErrorRecord* err = updateObjects())
            return err;
        // The result is added to args before the command runs, so its handler finds the chosen
        // value and text there.
        if (args)
        {
            putInt(*args, "object-value", value);
            putText(*args, "object-value-string", list->getItemText(0, value));
        }
        if (CErrorRecord* err = runCommand(kPopupResult, args))
            return fail(err, ZEK_HERE);
    }
    if (m_valuesParam && !m_isDisableValuesUpdate)
    {
        const int64_t sum = int64_t(value) + rounded(m_valuesParam->getMinValue(0));
        const double raw = double(clampToI32(sum));
        // Combined changes merge into the previous combined step through the client's undo group; without a
        // client they are one plain step each.
        const bool grouped = combine && m_hasUndoGroup && m_client.resolve();
        // The choice is made once, before the change, so the bracket is closed by the same
        // mechanism that opened it.
        if (grouped)
        {
            m_undoGroup.restart();
            m_undoGroup.addParam(m_valuesParam);
        }
        else
            m_valuesParam->beginChange(0, -1, nullptr, false);
        setElement(idx, raw);
        // These writes stay inside the open bracket, so they belong to the same undo step as the
        // choice. If object 2 gets 4 while object 5 holds 4, object 5 becomes 0.
        if (m_isUniqueValuesOnly)
        {
            for (int32_t j = 0; j < m_objects.count(); ++j)
            {
                if (j != idx && nearlyEqual(firstValue(j), raw))
                    setElement(j, 0.0);
            }
        }
        if (grouped)
            m_undoGroup.submit(CString());
        else
            m_valuesParam->endChange(false);
    }
    if (m_isCallPopupResult)
    {
        if (CErrorRecord* err = runCommand(kPopupResult, args))
            return fail(err, ZEK_HERE);
    }
    return nullptr;
}
} // namespace zek
