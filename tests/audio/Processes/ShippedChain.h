// A chain like the shipped path, on the module harness: sidechain-mute, dual-mono, forced mono, polarity,
// gain, bypass (fed the unprocessed input on port 1), dual-mono with swap, mid/side, mono sum and the
// output process as the wrapper drives it; with one toggle per switch.
#pragma once

#include "CAudioProcessTerminal.h"
#include "CModBypass.h"
#include "CModDualMono.h"
#include "CModForceMono.h"
#include "CModGain.h"
#include "CModMidSide.h"
#include "CModMono.h"
#include "CModNode.h"
#include "CModPhaseInv.h"
#include "CModSidechain.h"
#include "HarnessGraph.h"

#include <cmath>

namespace zek::test
{

// The wrapper's side of the output process: gather, look at the samples, release.
class WrapperOutput : public CHarnessRouting<CModOutput>
{
public:
    using CHarnessRouting<CModOutput>::CHarnessRouting;
    void process() noexcept override
    {
        preProcess();
        for (int32_t k = 0; k < inputCount(); ++k)
            for (int32_t i = 0; i < blockLength(); ++i)
            {
                const double v = inputChannels()[k].buffer[i];
                nonFinite += !std::isfinite(v);
                subnormals += std::fpclassify(v) == FP_SUBNORMAL;
            }
        releaseBuffers();
    }
    int64_t nonFinite = 0;
    int64_t subnormals = 0;
};

struct Chain
{
    Chain()
    {
        source.signal = [](int32_t c, int64_t i) { return std::sin(0.01 * double(i) + c) * 0.9; };
        source.setChannels({{0, 0, 0}, {1, 0, 0}}, 48000);
        source.linkTo(scMute);
        scMute.linkTo(dualIn);
        dualIn.linkTo(forceMono);
        dualIn.linkTo(bypass, 1); // the unprocessed input, for the plug-in bypass
        forceMono.linkTo(phaseInv);
        phaseInv.linkTo(gain);
        gain.linkTo(bypass);
        bypass.linkTo(dualSwap);
        dualSwap.linkTo(midSide);
        midSide.linkTo(mono);
        mono.linkTo(output);

        scMuteEnable.setElements({0.0, 0.0});
        scMute.defineParam(0, &scMuteEnable);
        dualIn.defineParam(0, &lrSwapIn);
        forceMono.defineParam(0, &forceEnable);
        phaseInv.addParam(0, &invEnable);
        gain.addParam(0, &gainValue);
        gain.addParam(1, &gainMute);
        gain.addParam(2, &gainInv);
        bypass.addParam(0, &bypassEnable);
        soloStorage.setGroups({{0.0}, {0.0}});
        bypass.addParam(1, &soloStorage);
        dualSwap.defineParam(0, &lrSwap);
        for (int k = 0; k < CModMidSideModule::kParamCount; ++k)
            midSide.addParam(k, &ms[k]);
        ms[CModMidSideModule::kMode].set(2);
        ms[CModMidSideModule::kMix].set(0.3);
        ms[CModMidSideModule::kMidGain].set(1.0);
        ms[CModMidSideModule::kSideGain].set(1.0);
        for (int k : {CModMidSideModule::kSwap, CModMidSideModule::kMid180, CModMidSideModule::kSideMute})
            ms[k].set(0.0);
        output.audioEnv = &env;
        buildProcesses(chain);
    }

    static constexpr int kToggles = 13;

    // Toggle number t: each switch in turn, as the parameter collector applies a change.
    void toggle(int t)
    {
        auto flip = [](CAudioParamStorage& s, int g = 0, int e = 0)
        { s.poke(g, e, s.values[size_t(g)][size_t(e)] >= 0.5 ? 0.0 : 1.0); };
        switch (t % kToggles)
        {
            case 0:
                flip(scMuteEnable, 0, 1);
                scMute.changeParam(0);
                break;
            case 1:
                flip(lrSwapIn);
                dualIn.changeParam(0);
                break;
            case 2:
                flip(forceEnable);
                forceMono.changeParam(0);
                break;
            case 3:
                flip(invEnable);
                phaseInv.changeParam(0);
                break;
            case 4:
                flip(gainMute);
                gain.changeParam(1);
                break;
            case 5:
                flip(gainInv);
                gain.changeParam(2);
                break;
            case 6:
                gainValue.poke(0, 0, gainValue.values[0][0] == 1.0 ? 0.5 : 1.0);
                gain.changeParam(0);
                break;
            case 7:
                flip(bypassEnable);
                bypass.changeParam(0);
                break;
            case 8:
                flip(soloStorage, 1, 0);
                bypass.changeParam(1);
                break;
            case 9:
                flip(lrSwap);
                dualSwap.changeParam(0);
                break;
            case 10:
                flip(ms[CModMidSideModule::kSwap]);
                midSide.changeParam(CModMidSideModule::kSwap);
                break;
            case 11:
                flip(ms[CModMidSideModule::kMid180]);
                midSide.changeParam(CModMidSideModule::kMid180);
                break;
            case 12:
                flip(ms[CModMidSideModule::kSideMute]);
                midSide.changeParam(CModMidSideModule::kSideMute);
                break;
        }
    }

    CAudioBufferPool pool;
    CAudioEnv env;
    CHarnessSource source{&pool};
    CHarnessRouting<CModSidechainMute> scMute{&pool, "modScMute"};
    CHarnessRouting<CModDualMono> dualIn{&pool, "modDualMono"};
    CHarnessRouting<CModForceMono> forceMono{&pool, "modForceMono"};
    CAudioProcessTerminal<CModPhaseInvModule> phaseInv{&pool, "modPhaseInv"};
    CAudioProcessTerminal<CModGainModule> gain{&pool, "modOutGain"};
    CAudioProcessTerminal<CModBypassModule> bypass{&pool, "modBypass"};
    CHarnessRouting<CModDualMono> dualSwap{&pool, "modDualMono2"};
    CAudioProcessTerminal<CModMidSideModule> midSide{&pool, "modMidSide", true};
    CHarnessRouting<CModMono> mono{&pool, "modMono"};
    WrapperOutput output{&pool, "modOutput"};
    std::vector<CAudioProcessBase*> chain{&scMute, &dualIn,   &forceMono, &phaseInv, &gain,
                                          &bypass, &dualSwap, &midSide,   &mono,     &output};

    CAudioParamStorage scMuteEnable, lrSwapIn{0.0}, forceEnable{0.0}, invEnable{0.0}, gainValue{1.0},
        gainMute{0.0}, gainInv{0.0}, bypassEnable{0.0}, soloStorage, lrSwap{0.0};
    CAudioParamStorage ms[CModMidSideModule::kParamCount];
};

} // namespace zek::test
