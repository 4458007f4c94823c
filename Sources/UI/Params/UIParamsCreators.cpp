/*
 * Hands the creator registry a table that ties two type names to their create and class-info
 * functions. The table is passed without a length, so its all-null row must stay last.
 */
#include "UIParamsCreators.h"

#include "CParamBridge.h"
#include "CUIParam.h"

namespace zek
{

const CCreatorEntry kUIParamsCreators[] = {
    {"ui:ui-param", &CUIParam::create, &CUIParam::initClassInfo},
    {"ui:param-bridge", &CParamBridge::create, &CParamBridge::initClassInfo},
    {nullptr, nullptr, nullptr},
};

CErrorRecord* registerUIParamsCreators() noexcept
{
    return creators::registerTable(kUIParamsCreators);
}

} // namespace zek
