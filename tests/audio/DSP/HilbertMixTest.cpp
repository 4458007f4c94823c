// Hilbert phase mix: coefficients over the whole phase range, the rotation of a cosine, pass-through.
#include "CModHilbertMix.h"
#include "ProcessRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

namespace zek::test
{
namespace
{

// The half-degree steps are exact in binary, so the sweep lands on -90, 0 and 90 themselves, and
// its outer 30 degrees on each side exercise the clamp. At p = 120 the clamped angle is 90, giving
// a near 0 and b = -1, or b = 1 when inverted.
TEST(HilbertMix, CoefficientsAreCosAndMinusSinOfTheClampedPhase)
{
    for (int inv = 0; inv < 2; ++inv)
        for (double p = -120.0; p <= 120.0; p += 0.5)
        {
            double a = 0, b = 0;
            CModHilbertMixModule::coefficients(p, inv != 0, a, b);
            const double r = std::clamp(p, -90.0, 90.0) * std::numbers::pi / 180.0;
            const double sign = inv ? -1.0 : 1.0;
            EXPECT_NEAR(a, sign * std::cos(r), 1e-15) << p << " inv " << inv;
            EXPECT_NEAR(b, sign * -std::sin(r), 1e-15) << p << " inv " << inv;
        }
    // NaN needs its own check because std::clamp would return it unchanged and spoil the expected
    // value; the result must equal that of phase 0.
    double a = 0, b = 0;
    CModHilbertMixModule::coefficients(std::numeric_limits<double>::quiet_NaN(), false, a, b);
    EXPECT_EQ(a, 1.0);
    EXPECT_NEAR(b, 0.0, 1e-16);
}

struct HilbertRig
{
    HilbertRig(std::optional<double> p, double inv, bool port1)
    {
        // An empty p leaves the phase parameter without any set() call, which the "no layout" case
        // relies on.
        if (p)
            phase.set(*p);
        invert.set(inv);
        rig.addParam(0, &phase);
        rig.addParam(1, &invert);
        rig.source.signal = [](int32_t c, int64_t i) { return std::cos(w * double(i) + c); };
        rig.source.setChannels({{0, 0, 0}, {1, 1, 0}}, 48000);
        if (port1)
        {
            // The sine is the ideal Hilbert transform of the source's cosine, so cos(r) * cos(x) -
            // sin(r) * sin(x) gives exactly cos(x + r), with no filter ripple to allow for.
            rig.addPort1().signal = [](int32_t c, int64_t i) { return std::sin(w * double(i) + c); };
            rig.port1->setChannels({{0, 0, 0}, {1, 1, 0}}, 48000);
        }
    }
    static constexpr double w = 0.05;
    // Declared before the rig, which is given their addresses, so they are destroyed after it.
    TestParam phase, invert;
    ModuleRig<CModHilbertMixModule> rig;
};

TEST(HilbertMix, RotatesACosineByThePhase)
{
    // The expected shift is the clamped phase plus 180 when inverted: 120 becomes 90, and 60
    // inverted becomes 240.
    struct Case
    {
        double p, inv, shiftDeg;
    } cases[] = {{30, 0, 30},  {-45, 0, -45}, {90, 0, 90}, {-90, 0, -90},
                 {120, 0, 90}, {0, 1, 180},   {60, 1, 240}};
    for (const Case& c : cases)
    {
        HilbertRig h(c.p, c.inv, true);
        h.rig.block(100);
        const double shift = c.shiftDeg * std::numbers::pi / 180.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 100; ++i)
                ASSERT_NEAR(h.rig.sink().samples(ch)[i], std::cos(HilbertRig::w * i + ch + shift), 1e-14)
                    << c.p << " " << c.inv << " ch " << ch << " i " << i;
        EXPECT_NE(h.rig.sink().received[0], h.rig.source.published[0]);
        // A phase of 0 inverted is no pass either.
        EXPECT_FALSE(h.rig.module(0)->passesInputs());
    }
}

TEST(HilbertMix, PassesTheInputBufferWhenThereIsNothingToRotate)
{
    struct Case
    {
        // The last case has a real rotation set, but without a port-1 signal the input must still
        // pass.
        const char* name;
        std::optional<double> p;
        bool port1;
    } cases[] = {
        {"phase 0", 0.0, true},
        {"no layout", {}, true},
        {"NaN phase", std::numeric_limits<double>::quiet_NaN(), true},
        {"no port-1 link at 90", 90.0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        HilbertRig h(c.p, 0.0, c.port1);
        h.rig.block(50);
        for (int ch = 0; ch < 2; ++ch)
        {
            EXPECT_TRUE(h.rig.module(ch)->passes());
            EXPECT_TRUE(h.rig.module(ch)->passesInputs());
            EXPECT_EQ(h.rig.sink().received[ch], h.rig.source.published[ch]);
            EXPECT_EQ(h.rig.sink().receivedRefs[ch], 1);
        }
    }
}

TEST(HilbertMix, TakesTheLastPort1ChannelOfItsGroupWithoutAnIdMatch)
{
    HilbertRig h(90.0, 0.0, false);
    RigSource& p1 = h.rig.addPort1();
    p1.signal = [](int32_t c, int64_t) { return 10.0 + c; };
    // Ids 4 to 6 match neither source channel (0 and 1), so only the group decides: group 0 holds
    // 4 and 5 and takes 5, group 1 has just 6.
    p1.setChannels({{4, 0, 0}, {5, 0, 0}, {6, 1, 0}}, 48000);
    h.rig.block(4);
    EXPECT_EQ(h.rig.module(0)->port1Channel()->desc.id, 5);
    EXPECT_EQ(h.rig.module(1)->port1Channel()->desc.id, 6);
    // Channel 5 sits at index 1, so its signal is 10 + 1 = 11, and b = -1 negates it.
    EXPECT_NEAR(h.rig.sink().samples(0)[0], -11.0, 1e-12); // out = -H(x) at 90 degrees
}

} // namespace
} // namespace zek::test
