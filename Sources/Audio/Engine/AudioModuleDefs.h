// The process classes and definitions of the DSP modules and routing processes that run in the engine's
// graph: each module class gets its terminal (CModGain = the terminal of CModGainModule ...), each routing
// process its node, and each a definition class whose createProcess builds it. kAudioModuleCreatorTable
// registers the definitions under their data-set tags ("audio:modGain" ...).
#pragma once

#include "CAudioProcessDef.h"
#include "CAudioProcessTerminal.h"
#include "CAudioRoutingNode.h"
#include "CClassInfo.h"
#include "CModBypass.h"
#include "CModDualMono.h"
#include "CModForceMono.h"
#include "CModGain.h"
#include "CModHilbertMix.h"
#include "CModMidSide.h"
#include "CModMono.h"
#include "CModNode.h"
#include "CModPhaseInv.h"
#include "CModSidechain.h"

namespace zek
{

class CModGain : public CAudioProcessTerminal<CModGainModule>
{
};
class CModPhaseInv : public CAudioProcessTerminal<CModPhaseInvModule>
{
};
class CModBypass : public CAudioProcessTerminal<CModBypassModule>
{
};
class CModHilbertMix : public CAudioProcessTerminal<CModHilbertMixModule>
{
};
class CModMidSide : public CAudioProcessTerminal<CModMidSideModule>
{
};

// A definition whose process is a TProcess.
template<class TProcess>
class CAudioModuleProcessDef : public CAudioProcessDefBase
{
public:
    CAudioProcessBase* createProcess() noexcept override { return new TProcess(); }
};

#define ZEK_AUDIO_MODULE_DEF(Name, Process)                                                                  \
    class Name : public CAudioModuleProcessDef<Process>                                                      \
    {                                                                                                        \
    public:                                                                                                  \
        static CObject* create() noexcept { return new Name(); }                                             \
    };

ZEK_AUDIO_MODULE_DEF(CModGainDef, CModGain)
ZEK_AUDIO_MODULE_DEF(CModPhaseInvDef, CModPhaseInv)
ZEK_AUDIO_MODULE_DEF(CModBypassDef, CModBypass)
ZEK_AUDIO_MODULE_DEF(CModHilbertMixDef, CModHilbertMix)
ZEK_AUDIO_MODULE_DEF(CModMidSideDef, CModMidSide)
ZEK_AUDIO_MODULE_DEF(CModMonoDef, CAudioRoutingNode<CModMono>)
ZEK_AUDIO_MODULE_DEF(CModDualMonoDef, CAudioRoutingNode<CModDualMono>)
ZEK_AUDIO_MODULE_DEF(CModForceMonoDef, CAudioRoutingNode<CModForceMono>)
ZEK_AUDIO_MODULE_DEF(CModOutputDef, CAudioRoutingNode<CModOutput>)
ZEK_AUDIO_MODULE_DEF(CModSidechainDef, CAudioRoutingNode<CModSidechain>)
ZEK_AUDIO_MODULE_DEF(CModSidechainMuteDef, CAudioRoutingNode<CModSidechainMute>)

#undef ZEK_AUDIO_MODULE_DEF

// Rows for creators::registerTable; ends with a row whose create is null. "audio:modNode" is not among
// them: containers dissolve nodes into direct links and never run one.
extern const CCreatorEntry kAudioModuleCreatorTable[];

} // namespace zek
