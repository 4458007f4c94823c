// The audio engine's creator rows: "audio:audio-env", "audio:process-def", "audio:process-link" and
// "audio:process-bypass-state". The module start-up registers the table with the others.
// Threads: the table is registered on the main thread at start-up, before any tree is built; read-only
// afterwards.
#pragma once

#include "CClassInfo.h"

namespace zek
{

extern const CCreatorEntry kAudioEngineCreatorTable[];

} // namespace zek
