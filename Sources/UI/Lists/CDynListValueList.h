// The dynamic list over a value list ("ui:dynlist-value-list"): one flat list showing the value list's
// texts, each cut before its last separator, whose item ids are the whole numbers after that separator (the
// item's index when there is none or it is no number). "value-list" names the value list; each of its
// "values-changed" empties the cache and fires "dynamic-list-updated".
//
// bindList lets a control take either kind of list under one attribute: for a value list it puts such an
// adapter in between (a child of the control), for a dynamic list it points the control's reference at it.
//
// Failure: a missing value list is logged by the reference and lists nothing; a child that cannot be made
// fails bindList with the error wrapped in "UI/CDynListValueList".
//
// Threads: the user interface's main thread only.
#pragma once

#include "CDynList.h"
#include "CTarget.h"
#include "CValueList.h"

namespace zek
{

class CDynListValueList : public CDynListObject
{
public:
    static CObject* create() noexcept { return new CDynListValueList(); }
    static void initClassInfo(CClassInfo* info) noexcept;

    CDynListValueList() noexcept = default;
    ~CDynListValueList() override = default;

    // Points the reference at "value-list" (reporting a missing list) and follows its "values-changed".
    [[nodiscard]] CErrorRecord* init() noexcept override;
    // Handler of "values-changed": notifyListUpdated.
    [[nodiscard]] virtual CErrorRecord* onValuesChanged() noexcept;
    // Every list id gives the same items, and records their ids under that list id.
    void getListItems(int32_t listId, CStringList& out) noexcept override;

    // Binds the owner's target to the list that the owner's attribute listAttr names. A value list gets a
    // new child "dynlist-value-list" of the owner (creator tag from the owner's "dynlist-value-list-tag",
    // "value-list" = the list's full name) and the target names that child; anything else is taken as a
    // dynamic list named by the attribute. The owner is the target's listener and changeEvent its change
    // event; when changeEvent is not empty the owner's handler of that name also follows the list's
    // "dynamic-list-updated".
    [[nodiscard]] static CErrorRecord* bindList(CObject* owner, CTarget<CDynListObject*>& target,
                                                const CString& listAttr, const CString& changeEvent) noexcept;

    CTarget<CValueList*>& valueList() noexcept { return m_valueList; }

private:
    CTarget<CValueList*> m_valueList;
};

} // namespace zek
