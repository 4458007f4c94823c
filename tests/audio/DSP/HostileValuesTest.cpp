// Whatever a host or a damaged preset puts into a parameter, and however it changes the rate and the block
// size, the modules give finite output for inputs within +-1, no subnormals, and balanced buffers.
#include "CModBypass.h"
#include "CModGain.h"
#include "CModHilbertMix.h"
#include "CModMidSide.h"
#include "CModPhaseInv.h"
#include "ProcessRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zek::test
{
namespace
{

// Besides NaN, infinities and huge values, the list steps just past limits such as the 90 degrees
// at which the Hilbert phase is clamped; the last entry is the smallest subnormal.
const double kHostile[] = {std::numeric_limits<double>::quiet_NaN(),
                           HUGE_VAL,
                           -HUGE_VAL,
                           1e9,
                           -1e9,
                           -0.0001,
                           1.0001,
                           -90.0001,
                           90.0001,
                           12.0001,
                           std::numeric_limits<double>::denorm_min()};

// Eight block sizes run against six rates, so the rate changes at every block: 127 samples at
// 384000 are followed by 4096 at 22050, then 1 at 44100.
const int32_t kBlocks[] = {1, 2, 3, 5, 64, 127, 4096, 1};
const double kRates[] = {22050, 44100, 48000, 96000, 192000, 384000};

// Puts each hostile value into one parameter at a time and holds the others at defaultValue. Every
// pair gets a fresh rig, so state left by one value cannot hide or cause a failure in the next.
template<class TModule>
void hammer(int paramCount, bool whole, bool port1, double defaultValue)
{
    for (int which = 0; which < paramCount; ++which)
        for (double v : kHostile)
        {
            SCOPED_TRACE(testing::Message() << "param " << which << " value " << v);
            // Sized once and never grown, since the rig is given pointers to the elements;
            // declared first so that it outlives the rig.
            std::vector<TestParam> params(static_cast<size_t>(paramCount));
            ModuleRig<TModule> rig(whole);
            for (int k = 0; k < paramCount; ++k)
            {
                params[size_t(k)].set(k == which ? v : defaultValue);
                rig.addParam(k, &params[size_t(k)]);
            }
            auto signal = [](int32_t c, int64_t i)
            { return std::sin(0.1 * double(i) + c) * (c % 2 ? -1.0 : 1.0); };
            rig.source.signal = signal;
            if (port1)
                rig.addPort1().signal = [](int32_t c, int64_t i) { return std::cos(0.1 * double(i) + c); };
            int r = 0;
            for (int32_t n : kBlocks)
            {
                const double rate = kRates[size_t(r++) % std::size(kRates)];
                rig.source.setChannels({{0, 0, 0}, {1, 1, 0}}, rate);
                if (port1)
                    rig.port1->setChannels({{0, 0, 0}, {1, 1, 0}}, rate);
                params[size_t(which)].set(v); // the value arrives again, as a host may send it
                rig.block(n);
            }
            EXPECT_EQ(rig.sink().nonFinite, 0);
            // A plain product of denorm_min and a sample within +-1 is subnormal or zero, so a
            // module that merely multiplies would be caught here.
            EXPECT_EQ(rig.sink().subnormals, 0);
            EXPECT_GE(rig.instance.freeBuffers(), 0);
        }
}

TEST(HostileValues, Gain)
{
    hammer<CModGainModule>(3, false, false, 0.0);
}

TEST(HostileValues, PhaseInv)
{
    // With a single parameter, the default value is never used.
    hammer<CModPhaseInvModule>(1, false, false, 0.0);
}

TEST(HostileValues, Bypass)
{
    // Runs both with and without a port-1 signal, each time with a different value in the
    // parameter not under test.
    hammer<CModBypassModule>(2, false, true, 0.0);
    hammer<CModBypassModule>(2, false, false, 1.0);
}

TEST(HostileValues, HilbertMix)
{
    // Port 1 is linked because without it the module passes its input even at 90 degrees, and the
    // phase would go untested.
    hammer<CModHilbertMixModule>(2, false, true, 0.0);
}

TEST(HostileValues, MidSide)
{
    hammer<CModMidSideModule>(CModMidSideModule::kParamCount, true, false, 0.5);
}

} // namespace
} // namespace zek::test
