// Dynamic lists: sources of item texts that text views, buttons, popups and control arrays ask for on
// demand. A source groups its items into numbered lists (an item may open another list, a submenu); it says
// which item is current, which items cannot be chosen and which attributes go with a chosen item.
//
// CDynList is the interface with its item-info cache: per list id, per item index, the item's id
// (subListId) and disabled flag, as the source last wrote them while listing that list. CDynListObject is
// the object-tree node that carries it; each concrete list ("ui:dynlist-value-list", "ui:dynlist-whats-new",
// the preset lists ...) derives from it and overrides getListItems and whichever other operations it needs.
//
// Two item texts have a fixed meaning: separatorText ("[IMG=is.button#HR:Action]", a horizontal rule, never
// chosen) and notAvailablePrefix ("[N/A]": an item beginning with it is shown without it and cannot be
// chosen). Both are built once by the module's start-up with its other globals (initSharedTexts), and on
// first use in programs that do not start the module.
//
// Life cycle: the cache starts empty; fetchItems of a list id replaces that list's records; a cached lookup
// of a list without an entry asks the source once (refreshList); notifyListUpdated empties the whole cache
// before it fires "dynamic-list-updated". Records live until then or until the list goes.
//
// Failure: indices outside a list give the empty text, -1 or false; nothing is reported. Out of memory a
// record is not written and the lookup answers its default.
//
// Threads: the user interface's main thread only; no locks.
#pragma once

#include "CCheckedObject.h"
#include "CErrorRecord.h"
#include "CObject.h"
#include "CString.h"
#include "CStringList.h"
#include "CTreeMap.h"

#include <cstdint>

namespace zek
{

// The cached facts of one item.
struct CDynListItemInfo
{
    // The item's id: the value the item stands for when that is not its position, or the list it opens;
    // -1 for none (users then take the item's index).
    int32_t subListId = -1;
    // Shown but cannot be chosen.
    bool isDisabled = false;
};

// Name/value pairs sent with a chosen item.
using CDynListItemAttrs = CTreeMap<CString, CString>;

class CDynList : public CCheckedObject
{
public:
    // The separator item's text.
    static const CString& separatorText() noexcept;
    // The prefix of items that are shown but cannot be chosen.
    static const CString& notAvailablePrefix() noexcept;
    // Builds both texts (the module's start-up, once, before any list exists).
    static void initSharedTexts() noexcept;

    CDynList() noexcept = default;
    // Frees the item-info cache.
    virtual ~CDynList();
    CDynList(const CDynList&) = delete;
    CDynList& operator=(const CDynList&) = delete;

    // --- what a source answers (the defaults: one flat list with id 0, nothing current, no attributes)
    // The index of the list's current item, or -1.
    virtual int32_t getSelectedIndex(int32_t listId) noexcept;
    // Fills attrs (emptied first) with the pairs sent when the item is chosen.
    [[nodiscard]] virtual CErrorRecord* getItemAttributes(int32_t listId, int32_t index,
                                                          CDynListItemAttrs& attrs) noexcept;
    // The list that the item opens, or -1; for list -1 the root list's id whatever the index.
    virtual int32_t getChildListId(int32_t listId, int32_t index) noexcept;
    // Appends the list's item texts to out, in order; may write records of that list id for the items it
    // appends (keyed by the index each item gets in out). Empties neither out nor the cache entry.
    virtual void getListItems(int32_t listId, CStringList& out) noexcept = 0;
    // Makes the source write the list's records: by default a listing into a scratch list.
    virtual void refreshList(int32_t listId) noexcept;

    // --- what users call
    // Empties out and the list's cache entry (creating it when absent), then lists the items.
    void fetchItems(int32_t listId, CStringList& out) noexcept;
    // The item's text from a fresh listing, or the empty text outside the list. Records that listing writes
    // replace those of the same index; the others stay.
    CString getItemText(int32_t listId, int32_t index) noexcept;
    // The item's cached id (-1 by default), asking the source once when the list has no entry.
    int32_t getItemChildListId(int32_t listId, int32_t index) noexcept;
    // The index of the list's first item (in index order) whose cached id is id, or -1; asks the source once
    // when the list has no entry.
    int32_t findItemByChildListId(int32_t listId, int32_t id) noexcept;
    // The item's cached disabled flag (false by default), asking the source once when the list has no entry.
    bool isItemDisabled(int32_t listId, int32_t index) noexcept;

    // --- the cache as it stands (no source is asked)
    bool hasCachedList(int32_t listId) const noexcept { return m_itemInfo.find(listId) != nullptr; }
    int32_t cachedListCount() const noexcept { return int32_t(m_itemInfo.count()); }
    // The item's record, or null.
    const CDynListItemInfo* cachedItemInfo(int32_t listId, int32_t index) const noexcept;

protected:
    // The record of an item of a list (the entry and the record made when absent); null when memory is
    // short. For sources, while they list.
    CDynListItemInfo* writeItemInfo(int32_t listId, int32_t index) noexcept;
    // Empties the whole cache.
    void clearItemInfo() noexcept { m_itemInfo.clear(); }

private:
    using ItemMap = CTreeMap<int32_t, CDynListItemInfo>;
    // The list's records, asking the source once when it has no entry; null when it still has none.
    const ItemMap* lookupList(int32_t listId) noexcept;

    CTreeMap<int32_t, ItemMap> m_itemInfo;
};

// False for the separator item and for a text that begins with the not-available prefix; true otherwise
// (so "[N/A" and the empty text are selectable). Buttons step over items that are not; control arrays
// match titles with it.
bool isSelectableItemText(const CString& text) noexcept;

// The object-tree node of a dynamic list: a CObject with the CDynList interface and no attributes of its
// own. Fires "dynamic-list-updated" (no arguments) through notifyListUpdated when its items change; holders
// of a CTarget<CDynListObject*> listen to it.
class CDynListObject : public CObject, public CDynList
{
public:
    CDynListObject() noexcept = default;
    ~CDynListObject() override = default;

    // Empties the whole cache, then fires "dynamic-list-updated"; a handler's failure is returned wrapped
    // (the cache stays empty).
    [[nodiscard]] CErrorRecord* notifyListUpdated() noexcept;
};

} // namespace zek
