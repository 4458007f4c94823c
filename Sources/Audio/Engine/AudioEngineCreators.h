// The audio engine's creator rows: "audio:audio-env", "audio:process-def", "audio:process-link" and
// "audio:process-bypass-state". The module start-up registers the table with the others.
#pragma once

#include "CClassInfo.h"

namespace zek
{

extern const CCreatorEntry kAudioEngineCreatorTable[];

} // namespace zek
