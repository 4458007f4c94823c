// A view state ("ui:view-state"), a child of a view: describes the state named by its "state-name" through
// the attributes it lists in "state-attrs" (its own attributes, which the view takes over while the state
// is set), with "duration" for the value morphs and "morph-duration" for the look morph.
//
// Life cycle: registers with the view in initChilds (after its own children) and unregisters when it leaves
// the parent; a later view state of the same name replaces an earlier one. Removing a view state neither
// restores what it applied nor re-evaluates. Threads: the user interface's thread.
// Failure: initChilds fails when the parent is no view or the name is empty (nothing registered); the
// registration's errors are passed on.
#pragma once

#include "CObject.h"

namespace zek
{

class CViewBaseState;

class CViewState : public CObject
{
public:
    static CObject* create() noexcept { return new CViewState(); }

    [[nodiscard]] CErrorRecord* initChilds() noexcept override;
    void detachFromParent() noexcept override;

    const CString& stateName() const noexcept { return m_stateName; }
    CViewBaseState* view() const noexcept { return m_view; }

private:
    CString m_stateName;
    CViewBaseState* m_view = nullptr;
};

} // namespace zek
