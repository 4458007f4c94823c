/*
 * Lists the exchange room's two classes by name with their creator and class-info functions, and
 * hands that null-terminated table to the creator registry.
 */
#include "UIExchangeCreators.h"

#include "CAudioInterfaceClient.h"
#include "CVizExchange.h"

namespace zek
{

const CCreatorEntry kUIExchangeCreatorTable[] = {
    {"audio:interface-client", &CAudioInterfaceClient::create, &CAudioInterfaceClient::initClassInfo},
    {"ui:viz-exchange", &CVizExchange::create, &CVizExchange::initClassInfo},
    {nullptr, nullptr, nullptr},
};

CErrorRecord* registerUIExchangeCreators() noexcept
{
    return creators::registerTable(kUIExchangeCreatorTable);
}

} // namespace zek
