#include "UIPanelsCreators.h"

#include "CCalculatorDelayTime.h"
#include "CControlArray.h"
#include "CParamGroupController.h"
#include "CSampleRateMonitor.h"
#include "CValueListAudio.h"

namespace zek
{

const CCreatorEntry kUIPanelsCreators[] = {
    {"ui:value-list", &CValueListAudio::create, &CValueListAudio::initClassInfo},
    {"ui:sample-rate-monitor", &CSampleRateMonitor::create, &CSampleRateMonitor::initClassInfo},
    {"ui:calculator-delay-time", &CCalculatorDelayTime::create, &CCalculatorDelayTime::initClassInfo},
    {"ui:control-array", &CControlArray::create, &CControlArray::initClassInfo},
    {"ui:param-group-controller", &CParamGroupController::create, &CParamGroupController::initClassInfo},
    {nullptr, nullptr, nullptr},
};

CErrorRecord* registerUIPanelsCreators() noexcept
{
    return creators::registerTable(kUIPanelsCreators);
}

} // namespace zek
