/*
 * Presents a value list as a dynamic list, splitting each entry into a text to show and an id.
 * When the values change, the event handler empties the item cache and passes the news on as a
 * dynamic-list update. Owners start at bindList, which wraps a value list in such an adapter child
 * or points their target at the attribute itself.
 */
#include "CDynListValueList.h"

#include "CAttrMap.h"
#include "CClassInfo.h"
#include "UIConventions.h"

namespace zek
{

namespace
{
const CString kDynListValuesChanged("values-changed");
const CString kValueList("value-list");
const CString kChildName("dynlist-value-list");
const CString kDynListUpdated("dynamic-list-updated");
} // namespace

void CDynListValueList::initClassInfo(CClassInfo* info) noexcept
{
    CObject::initClassInfo(info);
    using C = CDynListValueList;
    // Has to be the same name as kDynListValuesChanged, which init gives to the target as the
    // event to raise here.
    info->addEvent("values-changed", &eventThunk<C, &C::onValuesChanged>);
}

CErrorRecord* CDynListValueList::init() noexcept
{
    if (CErrorRecord* err = CObject::init())
        return wrapError(err, ZEK_HERE, getFullName());
    m_valueList.init(this, CString::empty, kDynListValuesChanged, this, kValueList);
    m_valueList.reportMissing = 1;
    m_valueList.listen(kDynListValuesChanged, kDynListValuesChanged);
    return nullptr;
}

CErrorRecord* CDynListValueList::onValuesChanged() noexcept
{
    if (CErrorRecord* err = notifyListUpdated())
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

void CDynListValueList::getListItems(int32_t listId, CStringList& out) noexcept
{
    CValueList* list = m_valueList.resolve();
    if (!list)
        return;
    const CStringList& full = list->fullValues();
    CString text;
    CString tail;
    for (int i = 0; i < full.count(); ++i)
    {
        // The id comes from the part after the last separator; an entry without a separator takes
        // its position, so the third entry gets id 2.
        const int32_t id = splitAtLastSeparator(full[i], list->separator(), text, tail) ? tail.toInt(i) : i;
        if (CDynListItemInfo* info = writeItemInfo(listId, i))
            info->subListId = id;
        out.add(text);
    }
}

CErrorRecord* CDynListValueList::bindList(CObject* owner, CTarget<CDynListObject*>& target,
                                          const CString& listAttr, const CString& changeEvent) noexcept
{
    // Null both when nothing is found and when the object is not a value list; either way the
    // attribute is left to the target.
    CValueList* valueList = dynamic_cast<CValueList*>(owner->findObject(owner->attrText(listAttr)));
    if (valueList)
    {
        CAttrMap attrs;
        if (CAttrValue* v = attrs.findOrInsertValue(kValueList))
            v->setString(valueList->getFullName());
        CDynListObject* adapter = nullptr;
        const CString tag(owner->getAttrString("dynlist-value-list-tag"));
        if (CErrorRecord* err = owner->createChild(adapter, tag, kChildName, false, &attrs))
            return wrapError(err, ZEK_HERE, owner->getFullName());
        target.init(owner, adapter->getFullName(), changeEvent, owner, CString::empty);
    }
    else
        target.init(owner, CString::empty, changeEvent, owner, listAttr);
    // With an empty event name the target is not set to listen for updates.
    if (!changeEvent.isEmpty())
        target.listen(kDynListUpdated, changeEvent);
    return nullptr;
}

} // namespace zek
