#include "AudioModuleDefs.h"

namespace zek
{

const CCreatorEntry kAudioModuleCreatorTable[] = {
    {"audio:modBypass", &CModBypassDef::create, &CObject::initClassInfo},
    {"audio:modDualMono", &CModDualMonoDef::create, &CObject::initClassInfo},
    {"audio:modForceMono", &CModForceMonoDef::create, &CObject::initClassInfo},
    {"audio:modGain", &CModGainDef::create, &CObject::initClassInfo},
    {"audio:modHilbertMix", &CModHilbertMixDef::create, &CObject::initClassInfo},
    {"audio:modMidSide", &CModMidSideDef::create, &CObject::initClassInfo},
    {"audio:modMono", &CModMonoDef::create, &CObject::initClassInfo},
    {"audio:modOutput", &CModOutputDef::create, &CObject::initClassInfo},
    {"audio:modPhaseInv", &CModPhaseInvDef::create, &CObject::initClassInfo},
    {"audio:modSidechain", &CModSidechainDef::create, &CObject::initClassInfo},
    {"audio:modSidechainMute", &CModSidechainMuteDef::create, &CObject::initClassInfo},
    {nullptr, nullptr, nullptr},
};

} // namespace zek
