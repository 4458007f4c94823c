// The creator tags of the product's shared data that the data test cannot check against a registered table:
// the engine's own tags (checked by the engine-side test, which links the engine library) and the tags whose
// classes have not joined the module yet.
#pragma once

#include <set>
#include <string>

namespace zek::test
{

// Registered by the engine library (kAudioEngineCreatorTable).
inline const std::set<std::string> kProductEngineTags = {
    "audio:audio-env",
    "audio:process-def",
    "audio:process-link",
    "audio:process-bypass-state",
};

// Named by the data but registered by no library yet.
inline const std::set<std::string> kProductPendingTags = {
    "audio:viz-collector",  // the visualisation collector object of an instance
    "audio:interface-base", // the parameter interface's audio-side base object
    "audio:modDelay",       // delay line module definition
    "audio:modFilterFIR",   // FIR (Hilbert) module definition
    "audio:modFilterIIR",   // IIR band filter module definition
    "audio:modLatencyUniformer",
    "audio:modMeter",
    "audio:modMeterCorr",
    "audio:modMeterCorrRemap",
    "audio:modNode", // junction definition; the container dissolves it into direct links by its tag
};

} // namespace zek::test
