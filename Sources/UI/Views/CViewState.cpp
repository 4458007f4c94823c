/*
 * Ties a state object to its parent view: initialisation checks the parent and the name before
 * registering, and detaching takes the registration back, so the view is not left holding a child
 * that has gone.
 */
#include "CViewState.h"

#include "CViewBaseState.h"

namespace zek
{

namespace
{
}

CErrorRecord* CViewState::initChilds() noexcept
{
    if (CErrorRecord* err = CObject::initChilds())
        return wrapError(err, ZEK_HERE, getFullName());
    auto* view = dynamic_cast<CViewBaseState*>(parent());
    if (!view)
        return makeError(nullptr, ZEK_HERE, getFullName(),
                         "@zekstr_CViewState_initChilds_InvalidParent Parent object is not a view.");
    m_stateName = getAttrString("state-name");
    if (m_stateName.isEmpty())
        return makeError(nullptr, ZEK_HERE, getFullName(),
                         "@zekstr_CViewState_initChilds_NoStateName State name is empty.");
    // Set before registering, so a detach after a failed registration still calls
    // unregisterViewState.
    m_view = view;
    if (CErrorRecord* err = view->registerViewState(m_stateName, this))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

void CViewState::detachFromParent() noexcept
{
    if (m_view)
        m_view->unregisterViewState(m_stateName, this);
    m_view = nullptr;
    CObject::detachFromParent();
}

} // namespace zek
