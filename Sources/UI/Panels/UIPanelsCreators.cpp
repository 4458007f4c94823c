/*
 * Ties the names of the UI panel types, such as "ui:history", to the functions that create them
 * and fill in their class info, and hands that table to the shared creator registry in one call.
 */
#include "UIPanelsCreators.h"

#include "CCalculatorDelayTime.h"
#include "CControlArray.h"
#include "CDynListPresets.h"
#include "CHistory.h"
#include "CInstancePresetSelector.h"
#include "CParamGroupController.h"
#include "CPluginControl.h"
#include "CPresetManager.h"
#include "CQuickPresetSelector.h"
#include "CSampleRateMonitor.h"
#include "CValueListAudio.h"

namespace zek
{

// Each row takes both functions from the same class. A new panel type needs its row above the null
// row: registerTable is given no count, so the null row marks the end.
const CCreatorEntry kUIPanelsCreators[] = {
    {"ui:value-list", &CValueListAudio::create, &CValueListAudio::initClassInfo},
    {"ui:sample-rate-monitor", &CSampleRateMonitor::create, &CSampleRateMonitor::initClassInfo},
    {"ui:calculator-delay-time", &CCalculatorDelayTime::create, &CCalculatorDelayTime::initClassInfo},
    {"ui:control-array", &CControlArray::create, &CControlArray::initClassInfo},
    {"ui:param-group-controller", &CParamGroupController::create, &CParamGroupController::initClassInfo},
    {"ui:dynlist-presets", &CDynListPresets::create, &CDynListPresets::initClassInfo},
    {"ui:history", &CHistory::create, &CHistory::initClassInfo},
    {"ui:instance-preset-selector", &CInstancePresetSelector::create,
     &CInstancePresetSelector::initClassInfo},
    {"ui:plugin-control", &CPluginControl::create, &CPluginControl::initClassInfo},
    {"ui:preset-manager", &CPresetManager::create, &CPresetManager::initClassInfo},
    {"ui:quick-preset-selector", &CQuickPresetSelector::create, &CQuickPresetSelector::initClassInfo},
    {nullptr, nullptr, nullptr},
};

CErrorRecord* registerUIPanelsCreators() noexcept
{
    // An error from the registry goes to the caller unchanged.
    return creators::registerTable(kUIPanelsCreators);
}

} // namespace zek
