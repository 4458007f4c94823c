// The creator rows of the controls room: the caption view "ui:caption" (CCaption) and the editable read-out
// "ui:readout-alt" (CReadOutAlt). Registered once at start-up, before any tree is built.
#pragma once

#include "CClassInfo.h"
#include "CErrorRecord.h"

namespace zek
{

extern const CCreatorEntry kUIControlsCreators[];
[[nodiscard]] CErrorRecord* registerUIControlsCreators() noexcept;

} // namespace zek
