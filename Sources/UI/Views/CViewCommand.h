// A command of a view ("ui:view-command"), a child of the view it acts for: when the view's event named by
// its "on-event" happens, the view's command interpreter (CViewBaseState::runCommand) reads its action
// attributes ("run-event", "set-state", "set-attr", "toggle-attr", "reset-shared-attr" ...) and runs them.
// Its "ui:param-data" children (plain objects with "attr" and "value") are the arguments of its run-event.
//
// Life cycle: registers with the view in init (before the view evaluates its states) under its
// "on-event" as read then; unregisters when it leaves its parent. Threads: the user interface's thread.
// Failure: init fails when the parent is no view; the command is then not registered.
#pragma once

#include "CObject.h"

namespace zek
{

class CViewBaseState;

class CViewCommand : public CObject
{
public:
    static CObject* create() noexcept { return new CViewCommand(); }

    // The object's init, then the registration with the parent view.
    [[nodiscard]] CErrorRecord* init() noexcept override;
    // Unregisters under the current "on-event", then leaves the parent.
    void detachFromParent() noexcept override;

    CViewBaseState* view() const noexcept { return m_view; }

private:
    CViewBaseState* m_view = nullptr;
};

} // namespace zek
