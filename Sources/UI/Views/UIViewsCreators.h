// The creator rows of the plain view "ui:view" (CView), the colour slot "ui:view-color-slot"
// (CViewColorSlot) and the views' scripting objects: "ui:view-command" (CViewCommand), "ui:view-state"
// (CViewState) and "ui:state-switch" (CStateSwitch). Their plain data children, "ui:param-data" (a
// command's argument) and "ui:state-data" (a switch's state), are plain objects that the object model's own
// table registers. Registered once at start-up, before any tree is built.
#pragma once

#include "CClassInfo.h"
#include "CErrorRecord.h"

namespace zek
{

extern const CCreatorEntry kUIViewsCreators[];
[[nodiscard]] CErrorRecord* registerUIViewsCreators() noexcept;

} // namespace zek
