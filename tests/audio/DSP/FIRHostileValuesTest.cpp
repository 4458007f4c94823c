// Hostile parameter values reach the FIR module's rebuild: nothing undefined (the sanitizer build runs
// this), no output that is not finite, no subnormal after an impulse.
#include "FIRTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zek::test
{
namespace
{

class FIRHostileValues : public FIRModuleTest
{
};

TEST_F(FIRHostileValues, AnyParameterValueGivesFiniteOutput)
{
    const double values[] = {std::numeric_limits<double>::quiet_NaN(), HUGE_VAL, -HUGE_VAL, 1e9, -1e9};
    for (int32_t which = 0; which <= 4; ++which)
        for (double v : values)
            for (bool zeroLatency : {false, true})
            {
                SCOPED_TRACE(testing::Message()
                             << "param " << which << " value " << v << " zero latency " << zeroLatency);
                HilbRig::Options o;
                o.zeroLatency = zeroLatency;
                HilbRig h(o);
                h.params()[size_t(which)]->set(v);
                h.rig.source.signal = [](int32_t c, int64_t i) { return std::sin(0.1 * double(i) + c); };
                for (int32_t n : {1, 64, 127, 1000})
                {
                    h.rig.block(n);
                    EXPECT_EQ(h.rig.sink().nonFinite, 0);
                }
                // The same hostile value sent again goes through the non-full update too (which keeps the
                // running design, or designs when there is none).
                h.change(which);
                h.rig.block(50);
                EXPECT_EQ(h.rig.sink().nonFinite, 0);
                EXPECT_GE(h.rig.instance.freeBuffers(), 0);
            }
}

TEST_F(FIRHostileValues, AnImpulseThenSilenceLeavesNoSubnormal)
{
    for (bool zeroLatency : {false, true})
    {
        HilbRig::Options o;
        o.zeroLatency = zeroLatency;
        HilbRig h(o);
        h.rig.source.signal = [](int32_t, int64_t i) { return i == 100 ? 1.0 : 0.0; };
        double energy = 0.0;
        for (int b = 0; b < 100; ++b)
        {
            h.rig.block(480);
            for (int32_t i = 0; i < 480; ++i)
                energy += h.rig.sink().samples(0)[i] * h.rig.sink().samples(0)[i];
        }
        EXPECT_GT(energy, 0.5); // the response did come out
        EXPECT_EQ(h.rig.sink().subnormals, 0);
        EXPECT_EQ(h.rig.sink().nonFinite, 0);
    }
}

} // namespace
} // namespace zek::test
