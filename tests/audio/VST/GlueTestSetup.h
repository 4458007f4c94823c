// The glue test data set's audio part: the creators it needs (the engine's, the stand-ins of the parameters
// and the wrapper's neighbours, the test modules) and its load into the shared tree, which must already
// hold "project". Used by the test bundle at its first GetPluginFactory and by the in-process tests.
#pragma once

#include "CErrorRecord.h"
#include "CString.h"

namespace zek::test
{

// Registers the creator tables (once per process; the default class record must exist already).
void glueRegisterCreators() noexcept;
// Registers the creators and loads the data set of that resource name (or file, with the file fallback on)
// into the shared tree without running its init phases.
[[nodiscard]] CErrorRecord* glueLoadAudioData(const CString& name) noexcept;

} // namespace zek::test
