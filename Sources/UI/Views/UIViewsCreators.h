// The creator rows of the views' scripting objects: "ui:view-command" (CViewCommand), "ui:view-state"
// (CViewState), "ui:state-switch" (CStateSwitch) and the plain data objects "ui:param-data" (a command's
// argument) and "ui:state-data" (a switch's state). Registered once at start-up, before any tree is built.
#pragma once

#include "CClassInfo.h"
#include "CErrorRecord.h"

namespace zek
{

extern const CCreatorEntry kUIViewsCreators[];
[[nodiscard]] CErrorRecord* registerUIViewsCreators() noexcept;

} // namespace zek
