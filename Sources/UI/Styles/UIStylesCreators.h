// The styles room's creator table: the palette, its colours, the swatches, the global settings and the
// style. The product registers it with the other tables at start-up.
#pragma once

#include "CClassInfo.h"
#include "CErrorRecord.h"

namespace zek
{

extern const CCreatorEntry kUIStylesCreators[];
[[nodiscard]] CErrorRecord* registerUIStylesCreators() noexcept;

} // namespace zek
