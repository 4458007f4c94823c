/*
 * Answers questions about the items of numbered lists from a two-level cache, list id and then
 * item index, which the source fills as a side effect of getListItems. Flag and id lookups go
 * through lookupList, which asks the source when the id has no entry; texts are not cached and
 * need a fresh listing each time. A change notification empties the cache before the event goes
 * out, so the next lookup asks the source again.
 */
#include "CDynList.h"

#include "UIConventions.h"

namespace zek
{

namespace
{
const CString kUpdated("dynamic-list-updated");
} // namespace

CDynList::~CDynList() = default;

int32_t CDynList::getSelectedIndex(int32_t) noexcept
{
    return -1;
}

CErrorRecord* CDynList::getItemAttributes(int32_t, int32_t, CDynListItemAttrs& attrs) noexcept
{
    attrs.clear();
    return nullptr;
}

int32_t CDynList::getChildListId(int32_t listId, int32_t) noexcept
{
    return listId == -1 ? 0 : -1;
}

void CDynList::refreshList(int32_t listId) noexcept
{
    // Only the records written during the listing matter; the texts are dropped.
    CStringList scratch;
    getListItems(listId, scratch);
}

void CDynList::fetchItems(int32_t listId, CStringList& out) noexcept
{
    out.clear();
    // Clearing first drops records of items the list no longer has, and the entry made here keeps
    // later lookups from listing again even if the source writes no record.
    if (auto* node = m_itemInfo.findOrInsert(listId))
        node->value.clear();
    getListItems(listId, out);
}

CString CDynList::getItemText(int32_t listId, int32_t index) noexcept
{
    CStringList scratch;
    getListItems(listId, scratch);
    if (index < 0 || index >= scratch.count())
        return CString();
    return scratch[index];
}

const CDynList::ItemMap* CDynList::lookupList(int32_t listId) noexcept
{
    if (const ItemMap* items = m_itemInfo.findValue(listId))
        return items;
    refreshList(listId);
    // Still null when the source wrote no record, so the next lookup lists again.
    return m_itemInfo.findValue(listId);
}

int32_t CDynList::getItemChildListId(int32_t listId, int32_t index) noexcept
{
    const ItemMap* items = lookupList(listId);
    const CDynListItemInfo* info = items ? items->findValue(index) : nullptr;
    return info ? info->subListId : -1;
}

int32_t CDynList::findItemByChildListId(int32_t listId, int32_t id) noexcept
{
    const ItemMap* items = lookupList(listId);
    for (auto* node = items ? items->first() : nullptr; node; node = items->next(node))
    {
        if (node->value.subListId == id)
            return node->key;
    }
    return -1;
}

bool CDynList::isItemDisabled(int32_t listId, int32_t index) noexcept
{
    const ItemMap* items = lookupList(listId);
    const CDynListItemInfo* info = items ? items->findValue(index) : nullptr;
    return info ? info->isDisabled : false;
}

const CDynListItemInfo* CDynList::cachedItemInfo(int32_t listId, int32_t index) const noexcept
{
    const ItemMap* items = m_itemInfo.findValue(listId);
    return items ? items->findValue(index) : nullptr;
}

CDynListItemInfo* CDynList::writeItemInfo(int32_t listId, int32_t index) noexcept
{
    auto* list = m_itemInfo.findOrInsert(listId);
    auto* item = list ? list->value.findOrInsert(index) : nullptr;
    return item ? &item->value : nullptr;
}

bool isSelectableItemText(const CString& text) noexcept
{
    if (sameText(text, CDynList::separatorText()))
        return false;
    const CString& prefix = CDynList::notAvailablePrefix();
    if (text.length() < prefix.length())
        return true;
    for (int i = 0; i < prefix.length(); ++i)
    {
        if (text.charAt(i) != prefix.charAt(i))
            return true;
    }
    return false;
}

CErrorRecord* CDynListObject::notifyListUpdated() noexcept
{
    // Must come before the event: a handler that looks up items would otherwise read the old
    // records.
    clearItemInfo();
    if (CErrorRecord* err = fireEventNoArgs(kUpdated))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

} // namespace zek
