// The creators of the text room's objects: "ui:textview" (CTextView).
// Threads: registration at start-up, before trees are built. Failure: the registry's error record.
#pragma once

#include "CClassInfo.h"
#include "CErrorRecord.h"

namespace zek
{

extern const CCreatorEntry kUITextCreators[];
// Registers the table above.
[[nodiscard]] CErrorRecord* registerUITextCreators() noexcept;

} // namespace zek
