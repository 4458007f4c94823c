// Build information: the module's build constants as key/value text, and the author name.
#pragma once

#include "CString.h"
#include "CTreeMap.h"

namespace zek
{

using CBuildInfoMap = CTreeMap<CString, CString>;

// The build-information text: key=value pieces joined by ';'.
extern const char* const kBuildInfoText;
// The author name of the rights notice.
extern const char* const kAuthorNameText;

// Empties map, then fills it from text (a null text leaves it empty): pieces between ';' (empty pieces
// skipped), each split at '=': one part is a key with an empty value, more parts give key and value (further
// parts ignored); a later piece replaces an earlier value of the same key. False when memory ran short
// (the map then holds the pieces read so far).
bool parseBuildInfo(CBuildInfoMap& map, const char* text) noexcept;

// The module's map and author name, made at start-up and freed at unload.
void initBuildInfo() noexcept;
void shutdownBuildInfo() noexcept;
// The value of key in the module's map, or the empty string.
const CString& buildInfoValue(const char* key) noexcept;
const CString& authorName() noexcept;

} // namespace zek
