/*
 * Constant data that pairs creator tags of audio filter generators and modules with class names,
 * both as plain text, so the pairing needs no class definition here.
 */
#include "CAudioCreatorTable.h"

namespace zek
{

// The names are strings, so the compiler does not notice when a class is renamed and its row is
// not. The array bound is fixed by the constant: a row too many fails to compile, while a row too
// few compiles and leaves a last entry initialised from {}. Rows stand in ascending order of tag,
// a prefix before its longer forms, as with audio:modMeter, audio:modMeterCorr and
// audio:modMeterCorrRemap.
const CAudioCreatorTag kAudioCreatorTags[kAudioCreatorTagCount] = {
    {"audio:fltgen-array", "CAudioFilterGenArray"},
    {"audio:fltgen-array-item", "CAudioFilterGenArrayItem"},
    {"audio:fltgen-firhilb", "CAudioFilterFIRHilbGen"},
    {"audio:fltgen-magnus", "CAudioFilterMagnusGen"},
    {"audio:fltgen-rbj", "CAudioFilterRBJGen"},
    {"audio:fltgen-serial", "CAudioFilterSerialGen"},
    {"audio:fltgen-serial-item", "CAudioFilterSerialGenItem"},
    {"audio:modBypass", "CModBypassDef"},
    {"audio:modDelay", "CModDelayDef"},
    {"audio:modDualMono", "CModDualMonoDef"},
    {"audio:modFilterFIR", "CModFilterFIRDef"},
    {"audio:modFilterIIR", "CModFilterIIRDef"},
    {"audio:modForceMono", "CModForceMonoDef"},
    {"audio:modGain", "CModGainDef"},
    {"audio:modHilbertMix", "CModHilbertMixDef"},
    {"audio:modLatencyUniformer", "CModLatencyUniformerDef"},
    {"audio:modMeter", "CModMeterDef"},
    {"audio:modMeterCorr", "CModMeterCorrDef"},
    {"audio:modMeterCorrRemap", "CModMeterCorrRemapDef"},
    {"audio:modMidSide", "CModMidSideDef"},
    {"audio:modMono", "CModMonoDef"},
    {"audio:modNode", "CModNodeDef"},
    {"audio:modOutput", "CModOutputDef"},
    {"audio:modPhaseInv", "CModPhaseInvDef"},
    {"audio:modSidechain", "CModSidechainDef"},
    {"audio:modSidechainMute", "CModSidechainMuteDef"},
};

namespace creators
{

// The definition classes derive from the engine's process definition base; their rows join here with it.
const CCreatorEntry kAudioCreatorTable[] = {
    {"", nullptr, nullptr},
};

} // namespace creators

} // namespace zek
