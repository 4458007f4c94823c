// The resources room's creator table: the "font" and "imageset" resource objects. The product registers it
// with the other tables at start-up, before the shared data set (which declares the objects) loads.
#pragma once

#include "CClassInfo.h"
#include "CErrorRecord.h"

namespace zek
{

extern const CCreatorEntry kUIResourcesCreators[];
[[nodiscard]] CErrorRecord* registerUIResourcesCreators() noexcept;

} // namespace zek
