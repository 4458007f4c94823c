// The creator table of the meters room: "ui:ruler", "ui:ruler-area" and "ui:graph-log-lines".
// Registered by the product (and by tests) once at start-up; threads: the start-up thread.
#pragma once

#include "CClassInfo.h"
#include "CErrorRecord.h"

namespace zek
{

extern const CCreatorEntry kUIMetersCreators[];

// Registers kUIMetersCreators; the first failure is returned.
[[nodiscard]] CErrorRecord* registerUIMetersCreators() noexcept;

} // namespace zek
