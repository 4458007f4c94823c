#include "ExchangeCreators.h"

#include "CParamInterfaceBaseConnectorUni.h"
#include "CParamInterfaceClientConnectorUni.h"

namespace zek
{

const CCreatorEntry kExchangeCreatorTable[] = {
    {"other:param-interface-base-connector-uni", &CParamInterfaceBaseConnectorUni::create,
     &CObject::initClassInfo},
    {"other:param-interface-client-connector-uni", &CParamInterfaceClientConnectorUni::create,
     &CParamInterfaceClientConnectorUni::initClassInfo},
    {nullptr, nullptr, nullptr},
};

CErrorRecord* registerExchangeCreators() noexcept
{
    return creators::registerTable(kExchangeCreatorTable);
}

} // namespace zek
