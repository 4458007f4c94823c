// The parameter group controller ("ui:param-group-controller"): copies the values of another group into the
// current group ("copy-group-from", argument "text": the 1-based group number after its last ';', or the
// whole text) and resets the current group to its defaults ("reset-group"), each as one undo entry named
// after the groups and "title" ("Group 2 to 1 copy (UI color)", "UI color (2) reset", "Group 2 reset"). The
// current group is the one the selector of "group-selector" answers; the group names and the undo entry come
// from the interface client of "interface-client".
//
// The parameters are named by the children: one with a "bridge" (path of a CParamBridge) adds that bridge;
// one with an "object" naming another controller adds the bridges that controller holds at that moment. A
// bridge that does not resolve is skipped (the entry is still made).
//
// A command does nothing without a resolvable selector and client, and nothing while the selector answers -1
// (no group yet, which "reset-param" would take as every group). "group-change" is heard and ignored.
//
// Life cycle: the references are made in initChilds and go in dropLinks. Failure: a missing selector or
// client is logged by its reference; the commands report no error of their own.
// Threads: the user interface's main thread only; no locks.
#pragma once

#include "CArray.h"
#include "CAudioInterfaceClient.h"
#include "CObject.h"
#include "CParamBridge.h"
#include "CParamGroupSelector.h"
#include "CTarget.h"

namespace zek
{

class CParamGroupController : public CObject
{
public:
    static CObject* create() noexcept { return new CParamGroupController(); }
    // The object's entries, then "copy-group-from", "group-change" and "reset-group".
    static void initClassInfo(CClassInfo* info) noexcept;

    CParamGroupController() noexcept = default;
    // Destroys the bridge references.
    ~CParamGroupController() override;

    // The children first, then the two references and one bridge reference per bridge child.
    [[nodiscard]] CErrorRecord* initChilds() noexcept override;
    // Destroys the bridge references, last first.
    void dropLinks() noexcept override;

    // Handler of "copy-group-from".
    [[nodiscard]] virtual CErrorRecord* onCopyGroupFrom(CEventArgs* args) noexcept;
    // Handler of "group-change": nothing.
    [[nodiscard]] virtual CErrorRecord* onGroupChange(CEventArgs* args) noexcept;
    // Handler of "reset-group".
    [[nodiscard]] virtual CErrorRecord* onResetGroup() noexcept;

    int32_t bridgeCount() const noexcept { return m_bridges.count(); }
    CTarget<CParamBridge*>* bridgeAt(int32_t i) const noexcept { return m_bridges[i]; }

private:
    void dropBridges() noexcept;
    // The client and the current group; false when a command cannot run.
    bool commandContext(CAudioInterfaceClient*& client, int32_t& current) noexcept;

    CArray<CTarget<CParamBridge*>*> m_bridges;
    CTarget<CParamGroupSelector*> m_selector;
    CTarget<CAudioInterfaceClient*> m_client;
};

} // namespace zek
