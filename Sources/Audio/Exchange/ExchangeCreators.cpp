/*
 * Ties each exchange class name to its create function and class-info initialiser, and hands the
 * whole list to the creator registry in one call.
 */
#include "ExchangeCreators.h"

#include "CAudioInterfaceBase.h"
#include "CAudioVizCollectorObject.h"
#include "CParamInterfaceBaseConnectorUni.h"
#include "CParamInterfaceClientConnectorUni.h"

namespace zek
{

// The base connector and the viz collector use CObject's class-info initialiser; the other two
// rows bring their own. The all-null row closes the table.
const CCreatorEntry kExchangeCreatorTable[] = {
    {"other:param-interface-base-connector-uni", &CParamInterfaceBaseConnectorUni::create,
     &CObject::initClassInfo},
    {"other:param-interface-client-connector-uni", &CParamInterfaceClientConnectorUni::create,
     &CParamInterfaceClientConnectorUni::initClassInfo},
    {"audio:viz-collector", &CAudioVizCollectorObject::create, &CObject::initClassInfo},
    {"audio:interface-base", &CAudioInterfaceBase::create, &CAudioInterfaceBase::initClassInfo},
    {nullptr, nullptr, nullptr},
};

CErrorRecord* registerExchangeCreators() noexcept
{
    return creators::registerTable(kExchangeCreatorTable);
}

} // namespace zek
