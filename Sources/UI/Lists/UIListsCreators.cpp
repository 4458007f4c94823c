/*
 * Holds the table that ties "ui:" names to creator and class-info functions and hands it to the
 * creator registry in one call.
 */
#include "UIListsCreators.h"

#include "CDynListValueList.h"
#include "CDynListWhatsNew.h"
#include "CMinMax.h"
#include "CParamGroupSelector.h"
#include "CValueList.h"

namespace zek
{

// The registry receives a bare pointer without a count, so the all-null row must stay last.
const CCreatorEntry kUIListsCreators[] = {
    {"ui:value-list-manual", &CValueList::create, &CValueList::initClassInfo},
    {"ui:dynlist-value-list", &CDynListValueList::create, &CDynListValueList::initClassInfo},
    {"ui:dynlist-whats-new", &CDynListWhatsNew::create, &CObject::initClassInfo},
    {"ui:param-group-selector", &CParamGroupSelector::create, &CParamGroupSelector::initClassInfo},
    {"ui:min-max", &CMinMax::create, &CMinMax::initClassInfo},
    {nullptr, nullptr, nullptr},
};

CErrorRecord* registerUIListsCreators() noexcept
{
    return creators::registerTable(kUIListsCreators);
}

} // namespace zek
