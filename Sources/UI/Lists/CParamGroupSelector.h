// The current parameter group of the editor ("ui:param-group-selector"): views, ui-params, meters, value
// lists and the group controller name it (usually by "group-selector") and follow its "group-change"
// (argument "index", the new group, 0-based).
//
// The group comes from the child ui-param "ui-param-group" (its first raw value, rounded half away from
// zero) while that ui-param is bound and active, else from the attribute "group-index". A value list named
// by "active-groups-list" may restrict it: each entry carries a 1-based group number after its last ';'
// (an entry without ';' stands for group 0); a group not listed becomes the first listed one. "-1" before
// any "group-index" and without a usable ui-param.
//
// Events fired: "group-change" ("index") whenever the answer differs from the last one announced, at a
// "group-index" set, a change of the ui-param or an "update-group-count" (from the interface client named by
// "interface-client", from the active groups list, or when that attribute names another list);
// "group-selector-ready" at the end of initChilds.
//
// Failure: errors of the fired events go up wrapped with "UI/CParamGroupSelector" and the selector's full
// name; a missing interface client is logged by its reference and the selector works without it.
//
// Threads: the user interface's main thread only; no locks.
#pragma once

#include "CArray.h"
#include "CAudioInterfaceClient.h"
#include "CObject.h"
#include "CTarget.h"
#include "CUIParamGroupSource.h"
#include "CUIParamUpdateHandler.h"
#include "CValueList.h"

#include <cstdint>

namespace zek
{

class CParamGroupSelector : public CObject, public CUIParamUpdateHandler, public CUIParamGroupSource
{
public:
    static CObject* create() noexcept { return new CParamGroupSelector(); }
    static void initClassInfo(CClassInfo* info) noexcept;

    CParamGroupSelector() noexcept = default;
    ~CParamGroupSelector() override = default;

    // Registers ".ui-param-group" (required) and points both references at their attributes.
    [[nodiscard]] CErrorRecord* init() noexcept override;
    // Resolves the active groups reference, then fires "group-selector-ready".
    [[nodiscard]] CErrorRecord* initChilds() noexcept override;

    // Setter of "group-index" (not an integer: 0): setGroupIndex.
    [[nodiscard]] virtual CErrorRecord* attrGroupIndex(CAttrValue* value) noexcept;
    // Handler of "update-group-count": notifyGroupChange.
    [[nodiscard]] virtual CErrorRecord* onUpdateGroupCount() noexcept;
    // The ui-param's value changed: notifyGroupChange.
    [[nodiscard]] CErrorRecord* onRegisteredUIParamUpdate(const CUIParamUpdate& update) noexcept override;

    // The current group: the ui-param's value or the stored index, restricted to the active groups.
    int32_t getGroupIndex() noexcept override;
    // The active groups in list order, each once; empty when "active-groups-list" names no value list.
    void getActiveGroupIndices(CArray<int32_t>& out) noexcept;
    // Makes index current: written to the usable ui-param (whose update then announces it), else stored and
    // announced.
    [[nodiscard]] CErrorRecord* setGroupIndex(int32_t index) noexcept;
    // Fires "group-change" when the current group differs from the last one announced.
    [[nodiscard]] CErrorRecord* notifyGroupChange() noexcept;
    // The 0-based group of an entry: the integer after its last ';' minus 1 (-1 when it is no integer); 0
    // without ';'.
    static int32_t parseGroupEntry(const CString& entry) noexcept;

    int32_t storedIndex() const noexcept { return m_stored; }

private:
    [[nodiscard]] CErrorRecord* fail(CErrorRecord* err, int line) noexcept;
    // The ".ui-param-group" ui-param when it is bound and the handler reports it active; null otherwise.
    CUIParam* usableParam() noexcept;

    CTarget<CValueList*> m_activeGroups;
    CTarget<CAudioInterfaceClient*> m_client;
    int32_t m_lastReported = -1;
    int32_t m_stored = -1;
    int32_t m_paramId = -1;
};

} // namespace zek
