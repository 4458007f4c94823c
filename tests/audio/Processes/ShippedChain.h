// A chain like the shipped path, on the engine: sidechain-mute, dual-mono, forced mono, polarity, gain,
// bypass (fed the unprocessed input on port 1), dual-mono with swap, mid/side, mono sum and the output
// process as the wrapper drives it; with one toggle per switch.
#pragma once

#include "CModBypass.h"
#include "CModDualMono.h"
#include "CModForceMono.h"
#include "CModGain.h"
#include "CModMidSide.h"
#include "CModMono.h"
#include "CModNode.h"
#include "CModPhaseInv.h"
#include "CModSidechain.h"
#include "ProcessRig.h"

#include <cmath>

namespace zek::test
{

// The wrapper's side of the output process: gather, look at the samples, release.
class WrapperOutput : public CAudioRoutingNode<CModOutput>
{
public:
    // Gathers and releases the inputs itself, so running the stage within the chain is enough to
    // check each block.
    void process() noexcept override
    {
        preProcess();
        for (int32_t k = 0; k < inputCount(); ++k)
            for (int32_t i = 0; i < blockLength(); ++i)
            {
                // A channel without a buffer reads as silence and adds to neither counter.
                const double* b = inputChannels()[k].buffer;
                const double v = b ? b[i] : 0.0;
                // Each comparison adds 0 or 1. NaN and infinities count here; an exact zero is not
                // subnormal and does not count below.
                nonFinite += !std::isfinite(v);
                subnormals += std::fpclassify(v) == FP_SUBNORMAL;
            }
        // Must follow the loop, because the sample pointers are only held until here.
        releaseBuffers();
    }
    // Never reset, so the totals span all blocks since construction.
    int64_t nonFinite = 0;
    int64_t subnormals = 0;
};

// Builds the stages in signal order, attaches one parameter object per input and then steps block
// by block. Callers flip a switch with toggle, run block and read the counters through out.
struct Chain
{
    Chain()
    {
        // A sine of peak 0.9; the channel number shifts the phase, so the two channels differ and
        // their mid and side are both non-zero.
        rig.source.signal = [](int32_t c, int64_t i) { return std::sin(0.01 * double(i) + c) * 0.9; };
        rig.source.setChannels({{0, 0, 0}, {1, 0, 0}}, 48000);
        const int dualIn = rig.addStage(rigTag<CAudioRoutingNode<CModDualMono>>(), "modDualMono");
        const int forceMono = rig.addStage(rigTag<CAudioRoutingNode<CModForceMono>>(), "modForceMono");
        const int phaseInv = rig.addStage(rigTag<CAudioProcessTerminal<CModPhaseInvModule>>(), "modPhaseInv");
        const int gain = rig.addStage(rigTag<CAudioProcessTerminal<CModGainModule>>(), "modOutGain");
        const int bypass = rig.addStage(rigTag<CAudioProcessTerminal<CModBypassModule>>(), "modBypass");
        // Tapped ahead of forced mono, so this path keeps its channels when the main path narrows
        // to one.
        rig.link(dualIn, bypass, 1); // the unprocessed input, for the plug-in bypass
        const int dualSwap = rig.addStage(rigTag<CAudioRoutingNode<CModDualMono>>(), "modDualMono2");
        const int midSide = rig.addStage(rigTag<CAudioProcessTerminal<CModMidSideModule>>(), "modMidSide");
        rig.attrTo(midSide, "is-terminal-whole", "1");
        rig.addStage(rigTag<CAudioRoutingNode<CModMono>>(), "modMono");
        output = rig.addStage(rigTag<WrapperOutput>(), "modOutput");

        // One element per channel. Only element 1 is toggled, so channel 0 always carries signal.
        scMuteEnable.setElements({0.0, 0.0});
        rig.addParamTo(0, 0, &scMuteEnable);
        rig.addParamTo(dualIn, 0, &lrSwapIn);
        rig.addParamTo(forceMono, 0, &forceEnable);
        rig.addParamTo(phaseInv, 0, &invEnable);
        rig.addParamTo(gain, 0, &gainValue);
        rig.addParamTo(gain, 1, &gainMute);
        rig.addParamTo(gain, 2, &gainInv);
        rig.addParamTo(bypass, 0, &bypassEnable);
        // Two groups of one element each; toggle 8 writes to group 1, which therefore has to
        // exist.
        soloStorage.setGroups({{0.0}, {0.0}});
        rig.addParamTo(bypass, 1, &soloStorage);
        rig.addParamTo(dualSwap, 0, &lrSwap);
        // The array index is the parameter index, so ms can be addressed with the module's own
        // constants.
        for (int k = 0; k < CModMidSideModule::kParamCount; ++k)
            rig.addParamTo(midSide, k, &ms[k]);
        ms[CModMidSideModule::kMode].set(2);
        ms[CModMidSideModule::kMix].set(0.3);
        ms[CModMidSideModule::kMidGain].set(1.0);
        ms[CModMidSideModule::kSideGain].set(1.0);
        // The toggled switches start at 0 to agree with state, which starts false.
        for (int k : {CModMidSideModule::kSwap, CModMidSideModule::kMid180, CModMidSideModule::kSideMute})
            ms[k].set(0.0);
        // Comes last, once stages, links, attributes and parameters are in place.
        rig.build();
    }

    // Must equal the number of cases in toggle: a case numbered 13 or higher would never be
    // reached.
    static constexpr int kToggles = 13;
    // The toggle that changes the channel count after it.
    static constexpr int kForceMonoToggle = 2;

    // Toggle number t: each switch in turn, as a change arriving on the audio thread.
    void toggle(int t)
    {
        // Callers pass a running counter: t = 28 gives 28 % 13 = 2, forced mono. t must not be
        // negative, or the remainder would index before state.
        const int which = t % kToggles;
        // Flips rather than sets, so 2 * kToggles consecutive calls bring each switch back to its
        // earlier state.
        state[which] = !state[which];
        const double v = state[which] ? 1.0 : 0.0;
        switch (which)
        {
            case 0:
                scMuteEnable.poke(0, 1, v);
                break;
            case 1:
                lrSwapIn.poke(0, 0, v);
                break;
            case 2:
                forceEnable.poke(0, 0, v);
                break;
            case 3:
                invEnable.poke(0, 0, v);
                break;
            case 4:
                gainMute.poke(0, 0, v);
                break;
            case 5:
                gainInv.poke(0, 0, v);
                break;
            case 6:
                // A level rather than an on/off value: off restores the starting gain of 1.0.
                gainValue.poke(0, 0, state[which] ? 0.5 : 1.0);
                break;
            case 7:
                bypassEnable.poke(0, 0, v);
                break;
            case 8:
                soloStorage.poke(1, 0, v);
                break;
            case 9:
                lrSwap.poke(0, 0, v);
                break;
            case 10:
                ms[CModMidSideModule::kSwap].poke(0, 0, v);
                break;
            case 11:
                ms[CModMidSideModule::kMid180].poke(0, 0, v);
                break;
            case 12:
                ms[CModMidSideModule::kSideMute].poke(0, 0, v);
                break;
        }
    }

    void block(int32_t n) { rig.block(n); }
    // The cast is unchecked and relies on output being the index returned when the WrapperOutput
    // stage was added.
    WrapperOutput& out() { return *static_cast<WrapperOutput*>(rig.process(output)); }

    // Starting values match the off states in state. The two without one here are filled in the
    // constructor.
    TestParam scMuteEnable, lrSwapIn{0.0}, forceEnable{0.0}, invEnable{0.0}, gainValue{1.0}, gainMute{0.0},
        gainInv{0.0}, bypassEnable{0.0}, soloStorage, lrSwap{0.0};
    TestParam ms[CModMidSideModule::kParamCount];
    bool state[kToggles] = {};
    // Declared after the parameters, so it is destroyed before them: the stages hold their
    // addresses. Its own first stage is index 0, the one scMuteEnable is attached to.
    ProcessRigBase rig{rigTag<CAudioRoutingNode<CModSidechainMute>>(), 0, "modScMute"};
    int output = 0;
};

} // namespace zek::test
