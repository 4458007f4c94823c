/*
 * Binds each scripting tag of the views to the functions that create its object and set up its
 * class information.
 */
#include "UIViewsCreators.h"

#include "CObject.h"
#include "CStateSwitch.h"
#include "CView.h"
#include "CViewColorSlot.h"
#include "CViewCommand.h"
#include "CViewState.h"

namespace zek
{

// The null row ends the table and must stay last, so a new tag goes above it.
const CCreatorEntry kUIViewsCreators[] = {
    {"ui:view", &CView::create, &CView::initClassInfo},
    {"ui:view-color-slot", &CViewColorSlot::create, &CObject::initClassInfo},
    {"ui:view-command", &CViewCommand::create, &CObject::initClassInfo},
    {"ui:view-state", &CViewState::create, &CObject::initClassInfo},
    {"ui:state-switch", &CStateSwitch::create, &CObject::initClassInfo},
    {nullptr, nullptr, nullptr},
};

CErrorRecord* registerUIViewsCreators() noexcept
{
    return creators::registerTable(kUIViewsCreators);
}

} // namespace zek
