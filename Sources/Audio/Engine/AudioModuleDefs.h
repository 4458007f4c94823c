// The process classes and definitions of the DSP modules and routing processes that run in the engine's
// graph: each module class gets its terminal (CModGain = the terminal of CModGainModule ...), each routing
// process its node, and each a definition class whose createProcess builds it. kAudioModuleCreatorTable
// registers the definitions under their data-set tags ("audio:modGain" ...).
// Threads: the table is registered on the main thread at start-up; the definitions are read-only afterwards,
// and the processes they build run as their terminals and nodes do (CAudioProcessTerminal.h,
// CAudioRoutingNode.h).
#pragma once

#include "CAudioProcessDef.h"
#include "CAudioProcessTerminal.h"
#include "CAudioRoutingNode.h"
#include "CClassInfo.h"
#include "CLatencyDef.h"
#include "CModBypass.h"
#include "CModDelay.h"
#include "CModDualMono.h"
#include "CModFilterFIR.h"
#include "CModFilterIIR.h"
#include "CModForceMono.h"
#include "CModGain.h"
#include "CModHilbertMix.h"
#include "CModLatencyUniformer.h"
#include "CModMeter.h"
#include "CModMeterCorr.h"
#include "CModMeterCorrRemap.h"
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
class CModDelay : public CAudioProcessTerminal<CModDelayModule>
{
};
class CModFilterIIR : public CAudioProcessTerminal<CModFilterIIRModule>
{
};
class CModFilterFIR : public CAudioProcessTerminal<CModFilterFIRModule>
{
};
class CModLatencyUniformer : public CAudioProcessTerminal<CModLatencyUniformerModule>
{
};
class CModMeter : public CAudioProcessTerminal<CModMeterModule>
{
};
class CModMeterCorr : public CAudioProcessTerminal<CModMeterCorrModule>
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
ZEK_AUDIO_MODULE_DEF(CModDelayDef, CModDelay)
ZEK_AUDIO_MODULE_DEF(CModFilterIIRDef, CModFilterIIR)
ZEK_AUDIO_MODULE_DEF(CModFilterFIRDef, CModFilterFIR)
ZEK_AUDIO_MODULE_DEF(CModMeterDef, CModMeter)
ZEK_AUDIO_MODULE_DEF(CModMeterCorrDef, CModMeterCorr)
ZEK_AUDIO_MODULE_DEF(CModMeterCorrRemapDef, CAudioRoutingNode<CModMeterCorrRemap>)
ZEK_AUDIO_MODULE_DEF(CModNodeDef, CAudioRoutingNode<CModNode>)

#undef ZEK_AUDIO_MODULE_DEF

// The latency uniformer's definition: a process definition whose "latencies" text is parsed once, while
// the shared data loads, into the latency table that its modules find through the definition.
class CModLatencyUniformerDef : public CAudioModuleProcessDef<CModLatencyUniformer>, public CLatencyDef
{
public:
    static CObject* create() noexcept { return new CModLatencyUniformerDef(); }
    // A table that cannot be stored (no memory) is an error of the data load.
    CErrorRecord* init() noexcept override;
};

// Rows for creators::registerTable; ends with a row whose create is null. Every module and routing tag.
extern const CCreatorEntry kAudioModuleCreatorTable[];

} // namespace zek
