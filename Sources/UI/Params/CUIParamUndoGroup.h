// One undo entry for a gesture that changes several ui-params, or several groups through one ui-param: the
// parameter controller and the control array each hold one.
//
// The group keeps one pending undo-data entry on the audio side at all times. The ui-params that take part
// are tied to it (their bridges send every change under the group's entry and open none of their own); at
// the end of the gesture the group names the entry from the parameters that really changed and submits it,
// or removes it when nothing changed, and opens a fresh one.
//
// Names: the first visual name of the first group name (in CString::compare order) + " change" (or the
// given text when it holds several names of that group), then " (" + group name + ")" for every group
// name, unless every member's parameter is single-group: "Delay change (L) (R)", "Delay change".
//
// The client is reached through its owner's reference at every request, so a released client is never
// used; the entry still pending when a user interface goes is withdrawn by the client's own stop. restart
// withdraws the fresh entry that its submit opened before it opens the merging one, so no entry is left
// pending on the audio side.
//
// Threads: the user interface's main thread only, like the ui-params and bridges it ties.
#pragma once

#include "CArray.h"
#include "CAudioInterfaceClient.h"
#include "CString.h"
#include "CStringList.h"
#include "CTarget.h"
#include "CTreeMap.h"

#include <cstdint>

namespace zek
{

class CUIParam;

class CUIParamUndoGroup
{
public:
    CUIParamUndoGroup() noexcept = default;
    ~CUIParamUndoGroup() = default;
    CUIParamUndoGroup(const CUIParamUndoGroup&) = delete;
    CUIParamUndoGroup& operator=(const CUIParamUndoGroup&) = delete;

    // Stores the owner's client reference (which must outlive the group) and opens the first entry.
    void init(CTarget<CAudioInterfaceClient*>* client) noexcept;
    // Adds and ties a member; nothing without a bridge, for a member already held, or while the bridge has
    // no information (its single-group flag is unknown then).
    void addParam(CUIParam* param) noexcept;
    // Names and submits the entry (removes it when no member changed anything), unties every member and
    // opens a fresh entry.
    void submit(const CString& text) noexcept;
    // submit with an empty text, then a merging entry (merge flag 1) in place of the fresh one.
    void restart() noexcept;
    // A new entry with that merge flag becomes the group's; returns its id (-1 when none was made).
    int32_t createEntry(uint8_t mergeFlag) noexcept;
    // Drops the pending entry without a name, unties and clears the members, opens a fresh entry.
    int32_t reset() noexcept;
    void clearParams() noexcept;
    void submitEntry(const CString& text) noexcept;
    CString composeName(const CString& text) const noexcept;

    int32_t undoDataId() const noexcept { return m_undoId; }
    int32_t memberCount() const noexcept { return m_members.count(); }

private:
    CAudioInterfaceClient* client() noexcept;

    CArray<CUIParam*> m_members;
    CTarget<CAudioInterfaceClient*>* m_client = nullptr;
    CTreeMap<CString, CStringList> m_names;
    bool m_allSingleGroup = true;
    int32_t m_undoId = -1;
};

} // namespace zek
