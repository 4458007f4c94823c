// Phase rotation end to end: the Hilbert FIR feeds port 1 of the Hilbert mix, whose port 0 carries the
// input delayed by the FIR's reported latency (what the graph's link compensation does).
#include "CModHilbertMix.h"
#include "FIRTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace zek::test
{
namespace
{

struct RotationChain
{
    explicit RotationChain(double phaseDegrees)
        : definition(kHilbArray, false), fir(&pool, "modHilb", true), mix(&pool, "modHilbertMix"),
          source(&pool), delayed(&pool), sink(&pool)
    {
        latency.set(7.0);
        fixsr.set(0.0);
        length.set(0.050023);
        fir.def = definition.def;
        setModuleParamNames(&fir, {{0, "count"}, {1, "index"}, {2, "latency"}, {3, "fixsr"}, {4, "length"}});
        fir.addParam(0, &count);
        fir.addParam(1, &index);
        fir.addParam(2, &latency);
        fir.addParam(3, &fixsr);
        fir.addParam(4, &length);
        phase.set(phaseDegrees);
        invert.set(0.0);
        mix.addParam(0, &phase);
        mix.addParam(1, &invert);

        source.linkTo(fir, 0);
        fir.linkTo(mix, 1);
        delayed.linkTo(mix, 0);
        mix.linkTo(sink, 0);
        source.signal = [](int32_t c, int64_t i) { return std::cos(omega(c) * double(i)); };
        delayed.signal = [](int32_t c, int64_t i) { return std::cos(omega(c) * double(i - kDelay)); };
        source.setChannels({{0, 0, 0}, {1, 1, 0}}, 48000);
        delayed.setChannels({{0, 0, kDelay}, {1, 1, kDelay}}, 48000);
    }
    ~RotationChain() { forgetTerminal(&fir); }

    // Channel 0 at 1 kHz, channel 1 at 10 kHz.
    static double omega(int32_t c) { return 2.0 * std::numbers::pi * (c == 0 ? 1000.0 : 10000.0) / 48000.0; }

    void block(int32_t n)
    {
        runBlock(source, {&fir}, n);
        delayed.rootBlockLength = n;
        runBlock(delayed, {&mix, &sink}, n);
    }

    static constexpr int32_t kDelay = 1328;
    CAudioBufferPool pool;
    FIRDefinition definition;
    CAudioParamStorage count, index, latency, fixsr, length, phase, invert;
    CAudioProcessTerminal<CModFilterFIRModule> fir;
    CAudioProcessTerminal<CModHilbertMixModule> mix;
    CHarnessSource source, delayed;
    CHarnessSink sink;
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
            ASSERT_EQ(chain.fir.outputDesc(0).latency, RotationChain::kDelay);
            for (int32_t c = 0; c < 2; ++c)
                for (int32_t i = 0; i < n; ++i)
                {
                    if (t + i < 2 * RotationChain::kDelay)
                        continue;
                    const double want =
                        std::cos(RotationChain::omega(c) * double(t + i - RotationChain::kDelay) + shift);
                    worst = std::max(worst, std::fabs(chain.sink.samples(c)[i] - want));
                }
            t += n;
        }
        EXPECT_LT(worst, 1e-5) << "phase " << k.phase;
        EXPECT_EQ(chain.sink.subnormals, 0);
    }
}

} // namespace
} // namespace zek::test
