// The creator rows of the editor's lists, group selection and ranges: "ui:value-list-manual"
// (CValueList), "ui:dynlist-value-list" (CDynListValueList), "ui:dynlist-whats-new" (CDynListWhatsNew),
// "ui:param-group-selector" (CParamGroupSelector) and "ui:min-max" (CMinMax). Registered once at start-up,
// before any tree is built.
#pragma once

#include "CClassInfo.h"
#include "CErrorRecord.h"

namespace zek
{

extern const CCreatorEntry kUIListsCreators[];
[[nodiscard]] CErrorRecord* registerUIListsCreators() noexcept;

} // namespace zek
