// The creator rows of the windows room: "ui:window-shared-data" (CWindowSharedData), "ui:window-renderer"
// (CWindowRenderer), "ui:update-timer"
// (CUpdateTimer), "ui:update-timer-group" (CUpdateTimerGroup) and "ui:interval-timer" (CIntervalTimer), and
// the window furniture: "ui:window-drag" (CWinDrag), "ui:win-error-message" (CWinErrorMessage) and
// "ui:status-line-controller" (CStatusLineController).
// Registered once at start-up, before any tree is built.
#pragma once

#include "CClassInfo.h"
#include "CErrorRecord.h"

namespace zek
{

extern const CCreatorEntry kUIWindowsCreators[];
[[nodiscard]] CErrorRecord* registerUIWindowsCreators() noexcept;

} // namespace zek
