#include "UIPanelsCreators.h"

#include "CCalculatorDelayTime.h"
#include "CSampleRateMonitor.h"
#include "CValueListAudio.h"

namespace zek
{

const CCreatorEntry kUIPanelsCreators[] = {
    {"ui:value-list", &CValueListAudio::create, &CValueListAudio::initClassInfo},
    {"ui:sample-rate-monitor", &CSampleRateMonitor::create, &CSampleRateMonitor::initClassInfo},
    {"ui:calculator-delay-time", &CCalculatorDelayTime::create, &CCalculatorDelayTime::initClassInfo},
    {nullptr, nullptr, nullptr},
};

CErrorRecord* registerUIPanelsCreators() noexcept
{
    return creators::registerTable(kUIPanelsCreators);
}

} // namespace zek
