// Phase rotation end to end: the Hilbert FIR feeds port 1 of the Hilbert mix, whose port 0 carries the
// input, delayed by the graph's link compensation by the FIR's reported latency. Both processes come from the
// engine's definition classes.
#include "AudioModuleDefs.h"
#include "CModHilbertMix.h"
#include "FIRTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace zek::test
{
namespace
{

// The FIR on port 1 of the mix, the input itself on port 0: the engine delays port 0 by the FIR's latency.
struct RotationChain
{
    explicit RotationChain(double phaseDegrees)
    {
        latency.set(7.0);
        fixsr.set(0.0);
        length.set(0.050023);
        rig.attr("is-terminal-whole", "1");
        firAttributes(rig, 0, kHilbArray, false);
        TestParam* fir[] = {&count, &index, &latency, &fixsr, &length};
        const char* names[] = {"count", "index", "latency", "fixsr", "length"};
        for (int32_t i = 0; i < 5; ++i)
            rig.addParam(i, fir[i], false, names[i]);
        const int mix = rig.addStage(rigDefTag<CModHilbertMixDef>(), "modHilbertMix", false);
        rig.link(0, mix, 1);
        rig.feedFromSource(mix, 0);
        phase.set(phaseDegrees);
        invert.set(0.0);
        rig.addParamTo(mix, 0, &phase);
        rig.addParamTo(mix, 1, &invert);
        rig.source.signal = [](int32_t c, int64_t i) { return std::cos(omega(c) * double(i)); };
        rig.source.setChannels({{0, 0, 0}, {1, 1, 0}}, 48000);
    }

    // Channel 0 at 1 kHz, channel 1 at 10 kHz.
    static double omega(int32_t c) { return 2.0 * std::numbers::pi * (c == 0 ? 1000.0 : 10000.0) / 48000.0; }

    void block(int32_t n) { rig.block(n); }
    RigSink& sink() { return rig.sink(); }

    static constexpr int32_t kDelay = 1328;
    TestParam count, index, latency, fixsr, length, phase, invert;
    ProcessRigBase rig{rigDefTag<CModFilterFIRDef>(), 1, "modHilb"};
};

class FIRPhaseRotation : public FIRModuleTest
{
};

TEST_F(FIRPhaseRotation, CosinesLeaveRotatedByThePhase)
{
    struct Case
    {
        double phase;
        double expectedDegrees; // out = cos(wt + expected)
    } cases[] = {{45.0, 45.0}, {-45.0, -45.0}, {90.0, 90.0}, {-90.0, -90.0}};
    for (const Case& k : cases)
    {
        RotationChain chain(k.phase);
        const double shift = k.expectedDegrees * std::numbers::pi / 180.0;
        int64_t t = 0;
        double worst = 0.0;
        while (t < 4 * RotationChain::kDelay)
        {
            const int32_t n = 211;
            chain.block(n);
            ASSERT_EQ(chain.sink().desc(0).latency, RotationChain::kDelay);
            for (int32_t c = 0; c < 2; ++c)
                for (int32_t i = 0; i < n; ++i)
                {
                    if (t + i < 2 * RotationChain::kDelay)
                        continue;
                    const double want =
                        std::cos(RotationChain::omega(c) * double(t + i - RotationChain::kDelay) + shift);
                    worst = std::max(worst, std::fabs(chain.sink().samples(c)[i] - want));
                }
            t += n;
        }
        EXPECT_LT(worst, 1e-5) << "phase " << k.phase;
        EXPECT_EQ(chain.sink().subnormals, 0);
    }
}

} // namespace
} // namespace zek::test
