/*
 * Ties the "ui:" class names of this room to the functions that create each object and set up its
 * class info. The rows sit in one constant table, and nothing is registered until
 * registerUIWindowsCreators passes that table to the creators registry.
 */
#include "UIWindowsCreators.h"

#include "CIntervalTimer.h"
#include "CStatusLineController.h"
#include "CURLOpener.h"
#include "CUpdateTimer.h"
#include "CWinDrag.h"
#include "CWinErrorMessage.h"
#include "CWindowCloser.h"
#include "CWindowOpener.h"
#include "CWindowRenderer.h"
#include "CWindowSharedData.h"

namespace zek
{

// The all-null row closes the table, so new rows go above it. The shared-data, drag and
// status-line rows name the initClassInfo of CObject or CFrame, not one of their own class.
const CCreatorEntry kUIWindowsCreators[] = {
    {"ui:window-shared-data", &CWindowSharedData::create, &CObject::initClassInfo},
    {"ui:window-closer", &CWindowCloser::create, &CWindowCloser::initClassInfo},
    {"ui:window-opener", &CWindowOpener::create, &CWindowOpener::initClassInfo},
    {"ui:window-renderer", &CWindowRenderer::create, &CWindowRenderer::initClassInfo},
    {"ui:update-timer", &CUpdateTimer::create, &CUpdateTimer::initClassInfo},
    {"ui:update-timer-group", &CUpdateTimerGroup::create, &CUpdateTimerGroup::initClassInfo},
    {"ui:interval-timer", &CIntervalTimer::create, &CIntervalTimer::initClassInfo},
    {"ui:url-opener", &CURLOpener::create, &CURLOpener::initClassInfo},
    {"ui:window-drag", &CWinDrag::create, &CFrame::initClassInfo},
    {"ui:win-error-message", &CWinErrorMessage::create, &CWinErrorMessage::initClassInfo},
    {"ui:status-line-controller", &CStatusLineController::create, &CFrame::initClassInfo},
    {nullptr, nullptr, nullptr},
};

// Passes the record from registerTable on unchanged, so the caller is the one that has to look at
// it.
CErrorRecord* registerUIWindowsCreators() noexcept
{
    return creators::registerTable(kUIWindowsCreators);
}

} // namespace zek
