// Creator rows of the UI-audio exchange: the in-process connector pair.
#pragma once

#include "CClassInfo.h"
#include "CErrorRecord.h"

namespace zek
{

// "other:param-interface-base-connector-uni", "other:param-interface-client-connector-uni".
extern const CCreatorEntry kExchangeCreatorTable[];

CErrorRecord* registerExchangeCreators() noexcept;

} // namespace zek
