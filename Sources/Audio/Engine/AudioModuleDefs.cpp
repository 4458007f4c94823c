/*
 * Ties each module and routing tag to the factory of its definition, and holds the init of the one
 * definition here that parses a table of its own. That init runs the base init first and reads the
 * latency text only once it has succeeded.
 */
#include "AudioModuleDefs.h"

namespace zek
{

namespace
{
// The fixed location line of the uniformer definition's failing base init, documented with its behaviour: an
// identifier of the failure, printed as given wherever the call sits (not a place in this tree).
constexpr const char* kTableUniformerPath = "Sources/Audio/Processes/CModLatencyUniformer";
} // namespace

CErrorRecord* CModLatencyUniformerDef::init() noexcept
{
    // A base failure comes back wrapped with the fixed path and 107 instead of ZEK_HERE, and the
    // latency text is then not read.
    if (CErrorRecord* err = CAudioModuleProcessDef::init())
        return wrapError(err, kTableUniformerPath, 107, getFullName());
    // Without the attribute the parse is skipped and init succeeds, leaving the table as
    // constructed; an error arises only when parseLatencies returns false.
    if (findAttrChars("latencies") && !parseLatencies(getAttrString("latencies")))
        return makeError(
            nullptr, ZEK_HERE, getFullName(),
            "@zekstr_CModLatencyUniformerDef_init_NoMemory Out of memory reading the latencies.");
    return nullptr;
}

// The row of null pointers has to stay last, since the table carries no count; a new definition
// needs its row above it.
const CCreatorEntry kAudioModuleCreatorTable[] = {
    {"audio:modBypass", &CModBypassDef::create, &CObject::initClassInfo},
    {"audio:modDelay", &CModDelayDef::create, &CObject::initClassInfo},
    {"audio:modDualMono", &CModDualMonoDef::create, &CObject::initClassInfo},
    {"audio:modFilterFIR", &CModFilterFIRDef::create, &CObject::initClassInfo},
    {"audio:modFilterIIR", &CModFilterIIRDef::create, &CObject::initClassInfo},
    {"audio:modForceMono", &CModForceMonoDef::create, &CObject::initClassInfo},
    {"audio:modGain", &CModGainDef::create, &CObject::initClassInfo},
    {"audio:modHilbertMix", &CModHilbertMixDef::create, &CObject::initClassInfo},
    {"audio:modLatencyUniformer", &CModLatencyUniformerDef::create, &CObject::initClassInfo},
    {"audio:modMeter", &CModMeterDef::create, &CObject::initClassInfo},
    {"audio:modMeterCorr", &CModMeterCorrDef::create, &CObject::initClassInfo},
    {"audio:modMeterCorrRemap", &CModMeterCorrRemapDef::create, &CObject::initClassInfo},
    {"audio:modMidSide", &CModMidSideDef::create, &CObject::initClassInfo},
    {"audio:modMono", &CModMonoDef::create, &CObject::initClassInfo},
    {"audio:modNode", &CModNodeDef::create, &CObject::initClassInfo},
    {"audio:modOutput", &CModOutputDef::create, &CObject::initClassInfo},
    {"audio:modPhaseInv", &CModPhaseInvDef::create, &CObject::initClassInfo},
    {"audio:modSidechain", &CModSidechainDef::create, &CObject::initClassInfo},
    {"audio:modSidechainMute", &CModSidechainMuteDef::create, &CObject::initClassInfo},
    {nullptr, nullptr, nullptr},
};

} // namespace zek
