// The creator rows of the controls room: the caption view "ui:caption" (CCaption), the read-outs "ui:readout"
// (CReadOut) and "ui:readout-alt" (CReadOutAlt), the parameter controller "ui:ui-param-controller"
// (CUIParamController) and the simple slider "ui:simple-slider" (CSimpleSlider). Registered once at start-up,
// before any tree is built.
#pragma once

#include "CClassInfo.h"
#include "CErrorRecord.h"

namespace zek
{

extern const CCreatorEntry kUIControlsCreators[];
[[nodiscard]] CErrorRecord* registerUIControlsCreators() noexcept;

} // namespace zek
