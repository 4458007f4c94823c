// The creator rows of the user interface's parameter binding: "ui:ui-param" (CUIParam) and
// "ui:param-bridge" (CParamBridge). Registered once at start-up, before any tree is built.
#pragma once

#include "CClassInfo.h"
#include "CErrorRecord.h"

namespace zek
{

extern const CCreatorEntry kUIParamsCreators[];
[[nodiscard]] CErrorRecord* registerUIParamsCreators() noexcept;

} // namespace zek
