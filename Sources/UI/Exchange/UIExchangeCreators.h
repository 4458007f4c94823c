// Creator rows of the user interface's exchange room: "audio:interface-client" and "ui:viz-exchange".
#pragma once

#include "CClassInfo.h"
#include "CErrorRecord.h"

namespace zek
{

extern const CCreatorEntry kUIExchangeCreatorTable[];

[[nodiscard]] CErrorRecord* registerUIExchangeCreators() noexcept;

} // namespace zek
