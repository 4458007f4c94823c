/*
 * Ties a command object to its parent view: init lists it under its "on-event", and
 * detachFromParent takes it off again before the base class lets go of the parent.
 */
#include "CViewCommand.h"

#include "CViewBaseState.h"

namespace zek
{

namespace
{
}

CErrorRecord* CViewCommand::init() noexcept
{
    if (CErrorRecord* err = CObject::init())
        return wrapError(err, ZEK_HERE, getFullName());
    m_view = dynamic_cast<CViewBaseState*>(parent());
    if (!m_view)
        return makeError(nullptr, ZEK_HERE, getFullName(),
                         "@zekstr_CViewCommand_init_InvalidParent Parent object is not a view.");
    m_view->addCommand(CString(getAttrString("on-event")), this);
    return nullptr;
}

void CViewCommand::detachFromParent() noexcept
{
    // Null when init failed or a detach has already happened; there is then no listing to remove.
    if (m_view)
        m_view->removeCommand(CString(getAttrString("on-event")), this);
    m_view = nullptr;
    CObject::detachFromParent();
}

} // namespace zek
