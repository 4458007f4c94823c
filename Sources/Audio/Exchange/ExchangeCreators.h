// Creator rows of the UI-audio exchange: the in-process connector pair, the visualisation collector and the
// audio interface base.
// Threads: the table is registered on the main thread at start-up, before any tree is built; read-only
// afterwards.
#pragma once

#include "CClassInfo.h"
#include "CErrorRecord.h"

namespace zek
{

// "other:param-interface-base-connector-uni", "other:param-interface-client-connector-uni",
// "audio:viz-collector", "audio:interface-base".
extern const CCreatorEntry kExchangeCreatorTable[];

[[nodiscard]] CErrorRecord* registerExchangeCreators() noexcept;

} // namespace zek
