// The creator table of the audio parameters and their converters, registered by the module's start-up with
// the object model's tables (CApplication's list), before the shared data set is loaded:
//   "audio:param"                 CAudioParamDef
//   "audio:param-alloc"           CAudioParamAllocDef
//   "audio:param-remap"           CAudioParamRemapDef
//   "audio:param-shared-storage"  CAudioParamSharedStorage
//   "audio:cvt-bw", "audio:cvt-enum", "audio:cvt-freq", "audio:cvt-gain", "audio:cvt-percent",
//   "audio:cvt-real", "audio:cvt-text", "audio:cvt-time"   the value converters
// Threads: the table is registered on the main thread at start-up, before any tree is built; read-only
// afterwards.
#pragma once

#include "CClassInfo.h"
#include "CErrorRecord.h"

namespace zek
{

extern const CCreatorEntry kAudioParamsCreatorTable[];

// Registers the table; the first failing row ends it (a tag registered twice, no memory).
[[nodiscard]] CErrorRecord* registerAudioParamsCreators() noexcept;

} // namespace zek
