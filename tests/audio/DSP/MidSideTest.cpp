// Mid/side matrix: the settings table (mode, mix, pans, switches -> kernel, coefficients, outputs),
// encode-then-decode, one and three channels.
#include "CClassInfo.h"
#include "CModMidSide.h"
#include "CObject.h"
#include "CObjectEnv.h"
#include "ProcessRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>

namespace zek::test
{
namespace
{

using Kernel = CModMidSideModule::Kernel;
using P = CModMidSideModule::Param;

// Two test signals of different shape: at sample 0 left is 0 and right is 0.6, so mid (0.3) and
// side (-0.3) both carry signal and a swapped or dropped channel shows at once.
double left(int64_t i)
{
    return std::sin(0.03 * double(i)) * 0.9;
}
double right(int64_t i)
{
    return std::cos(0.071 * double(i)) * 0.7 - 0.1;
}

// A whole-mode module with every parameter connected but none given a value, so a test sets just
// what it needs and the module's fallbacks supply the rest.
struct MsRig
{
    explicit MsRig(int channels = 2)
    {
        for (int k = 0; k < CModMidSideModule::kParamCount; ++k)
            rig.addParam(k, &params[k]);
        // Channel 2 gets a constant, as the matrix mixes only the first two channels.
        rig.source.signal = [](int32_t c, int64_t i) { return c == 0 ? left(i) : (c == 1 ? right(i) : 0.3); };
        std::vector<CAudioChannelKey> descs;
        for (int c = 0; c < channels; ++c)
            descs.push_back({c, 0, 0});
        rig.source.setChannels(descs, 48000);
    }
    // Declared before the rig, which is handed pointers to these: members are destroyed in reverse
    // order, so the parameters outlive it.
    TestParam params[CModMidSideModule::kParamCount];
    ModuleRig<CModMidSideModule> rig{true};
};

struct MsCase
{
    const char* name;
    // Parameters absent from this map stay without a value, which is not the same as setting them
    // to 0: the rows without a gain still expect a gain of 1.
    std::map<int, double> set;
    Kernel kernel;
    // Weights of mid (M) and side (S) in outputs 0 and 1. The matrix subtracts S1, so an ordinary
    // side has S0 and S1 of equal sign.
    double M0, M1, S0, S1;
    // False where the settings amount to no change, so that the inputs can go through untouched.
    bool active;
};

// Each row is checked twice: first the derived kernel and coefficients, then the output samples
// against the matrix written out with those coefficients.
TEST(MidSide, SettingsTable)
{
    // The mix law is M = (mix + 0.5) * (cos(pi * mix) + 1) and S = 1 - cos(pi * mix). Mix 0 gives
    // M 1 and S 0, mix 0.5 gives 1 and 1, mix 1 gives 0 and 2.
    const double c25 = std::cos(std::numbers::pi * 0.25);
    const double m25 = 0.75 * (1 + c25), s25 = 1 - c25;
    // In floating point this is about 6e-17 rather than 0, one reason why the coefficients are
    // compared within 1e-15.
    const double c50 = std::cos(std::numbers::pi * 0.5);
    const double m50 = 1.0 * (c50 + 1), s50 = 1 - c50;
    // Pan weight for -0.5, about 0.5: it reduces the side in output 1 and leaves output 0 at full
    // weight. A pan of +1 takes the mid out of output 0 altogether.
    const double half = 0.5 - 0.5 * std::cos(0.5 * std::numbers::pi + std::numbers::pi);
    // In these rows the first kernel of encode and decode goes with weights of 1 and the second
    // with other weights; D3 and I2 go with weights that differ between the outputs. Mid-180 alone
    // negates the side as well, so with side-180 added the side is negated twice and ends up
    // positive.
    const MsCase cases[] = {
        {"inline, mix 50 %: identity",
         {{P::kMode, 2}, {P::kMix, 0.5}},
         Kernel::I1,
         m50,
         m50,
         s50,
         s50,
         false},
        {"inline, mix 25 %", {{P::kMode, 2}, {P::kMix, 0.25}}, Kernel::I1, m25, m25, s25, s25, true},
        {"inline, mix 0: mono", {{P::kMode, 2}, {P::kMix, 0.0}}, Kernel::I1, 1, 1, 0, 0, true},
        {"inline, mix 1: side only", {{P::kMode, 2}, {P::kMix, 1.0}}, Kernel::I1, 0, 0, 2, 2, true},
        {"encode defaults", {{P::kMode, 0}, {P::kMix, 0.5}}, Kernel::E1, m50, m50, s50, s50, true},
        {"encode ignores pans",
         {{P::kMode, 0}, {P::kMix, 0.5}, {P::kMidPan, 1}, {P::kSidePan, -0.5}},
         Kernel::E1,
         m50,
         m50,
         s50,
         s50,
         true},
        {"encode, mid gain 0.5",
         {{P::kMode, 0}, {P::kMix, 0.5}, {P::kMidGain, 0.5}},
         Kernel::E2,
         0.5 * m50,
         0.5 * m50,
         s50,
         s50,
         true},
        {"decode defaults", {{P::kMode, 1}, {P::kMix, 0.5}}, Kernel::D1, m50, m50, s50, s50, true},
        {"decode, side gain 2",
         {{P::kMode, 1}, {P::kMix, 0.5}, {P::kSideGain, 2}},
         Kernel::D2,
         m50,
         m50,
         2 * s50,
         2 * s50,
         true},
        {"decode, side pan -0.5",
         {{P::kMode, 1}, {P::kMix, 0.5}, {P::kSidePan, -0.5}},
         Kernel::D3,
         m50,
         m50,
         s50,
         half * s50,
         true},
        {"inline, mid pan +1",
         {{P::kMode, 2}, {P::kMix, 0.5}, {P::kMidPan, 1}},
         Kernel::I2,
         0.0,
         m50,
         s50,
         s50,
         true},
        {"inline, mid-180",
         {{P::kMode, 2}, {P::kMix, 0.5}, {P::kMid180, 1}},
         Kernel::I1,
         -m50,
         -m50,
         -s50,
         -s50,
         true},
        {"inline, side-180",
         {{P::kMode, 2}, {P::kMix, 0.5}, {P::kSide180, 1}},
         Kernel::I1,
         m50,
         m50,
         -s50,
         -s50,
         true},
        {"inline, both 180",
         {{P::kMode, 2}, {P::kMix, 0.5}, {P::kMid180, 1}, {P::kSide180, 1}},
         Kernel::I1,
         -m50,
         -m50,
         s50,
         s50,
         true},
        {"inline, side mute",
         {{P::kMode, 2}, {P::kMix, 0.5}, {P::kSideMute, 1}},
         Kernel::I1,
         m50,
         m50,
         0,
         0,
         true},
        {"negative mute rounds to -1: muted",
         {{P::kMode, 2}, {P::kMix, 0.5}, {P::kMidMute, -0.7}},
         Kernel::I1,
         0,
         0,
         s50,
         s50,
         true},
        {"mode 7 counts as inline", {{P::kMode, 7}, {P::kMix, 0.5}}, Kernel::I1, m50, m50, s50, s50, true},
        {"no layouts: fallbacks (mode 0, mix 0)", {}, Kernel::E2, 1, 1, 0, 0, true},
    };
    for (const MsCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh rig for each row, so that no parameter value carries over from the row before.
        MsRig ms;
        for (auto [k, v] : c.set)
            ms.params[k].set(v);
        ms.rig.block(64);
        const CModMidSideModule* m = ms.rig.module();
        const auto& co = m->coefficients();
        EXPECT_EQ(co.kernel, c.kernel);
        EXPECT_NEAR(co.M0, c.M0, 1e-15);
        EXPECT_NEAR(co.M1, c.M1, 1e-15);
        EXPECT_NEAR(co.S0, c.S0, 1e-15);
        EXPECT_NEAR(co.S1, c.S1, 1e-15);
        EXPECT_EQ(m->active(), c.active);
        // This equivalence holds because no row sets the swap, which makes both values false.
        EXPECT_EQ(m->passesInputs(), !c.active);
        if (!c.active)
        {
            // An inactive matrix hands on the very buffers of the source, so there are no computed
            // samples to check.
            EXPECT_EQ(ms.rig.sink().received[0], ms.rig.source.published[0]);
            EXPECT_EQ(ms.rig.sink().received[1], ms.rig.source.published[1]);
            continue;
        }
        for (int i = 0; i < 64; ++i)
        {
            // The halving belongs to mid and side themselves, so weights of 1 give mid + side =
            // left and mid - side = right.
            const double a = left(i), b = right(i), mid = (a + b) / 2, side = (a - b) / 2;
            double o0, o1;
            // Encode has one product per output, so M1 and S1 play no part here.
            if (co.mode == 0)
            {
                o0 = mid * co.M0;
                o1 = side * co.S0;
            }
            else if (co.mode == 1)
            {
                // Decode takes input 0 as the mid and input 1 as the side, without forming sums
                // first.
                o0 = co.M0 * a + co.S0 * b;
                o1 = co.M1 * a - co.S1 * b;
            }
            else
            {
                o0 = co.M0 * mid + co.S0 * side;
                o1 = co.M1 * mid - co.S1 * side;
            }
            ASSERT_NEAR(ms.rig.sink().samples(0)[i], o0, 1e-15) << i;
            ASSERT_NEAR(ms.rig.sink().samples(1)[i], o1, 1e-15) << i;
        }
    }
}

// Literal values instead of the formula, so a mistake shared by the table and the module would
// still show: 0.75 * 1.70711 = 1.28033 and 1 - 0.70711 = 0.29289.
TEST(MidSide, MixQuarterGivesTheDocumentedCoefficients)
{
    MsRig ms;
    ms.params[P::kMode].set(2);
    ms.params[P::kMix].set(0.25);
    ms.rig.block(8);
    EXPECT_NEAR(ms.rig.module()->coefficients().M0, 1.2803300858899106, 1e-15);
    EXPECT_NEAR(ms.rig.module()->coefficients().S0, 0.2928932188134524, 1e-15);
}

// Mix 0.5 makes the inline matrix an identity, so the swap needs no arithmetic and is done by
// exchanging buffers.
TEST(MidSide, SwapAloneSwapsTheBuffers)
{
    MsRig ms;
    ms.params[P::kMode].set(2);
    ms.params[P::kMix].set(0.5);
    ms.params[P::kSwap].set(1);
    ms.rig.block(16);
    EXPECT_FALSE(ms.rig.module()->active());
    // The swapped buffers are no pass of input k as output k: the engine must run the matrix.
    EXPECT_FALSE(ms.rig.module()->passesInputs());
    EXPECT_EQ(ms.rig.sink().received[0], ms.rig.source.published[1]);
    EXPECT_EQ(ms.rig.sink().received[1], ms.rig.source.published[0]);
}

TEST(MidSide, EncodeThenDecodeRestoresLeftAndRight)
{
    // One mix object serves both stages. At 0.5 all weights are 1, so decoding undoes encoding:
    // left 0 and right 0.6 become mid 0.3 and side -0.3, then 0 and 0.6 again.
    TestParam encMode(0), decMode(1), mix(0.5);
    ModuleRig<CModMidSideModule> rig(true, "enc");
    const int dec = rig.addStage(rigTag<CAudioProcessTerminal<CModMidSideModule>>(), "dec");
    // Decoding combines both channels, so this stage too must run as one module over the whole
    // layout.
    rig.attrTo(dec, "is-terminal-whole", "1");
    rig.addParam(0, &encMode);
    rig.addParam(1, &mix);
    rig.addParamTo(dec, 0, &decMode);
    rig.addParamTo(dec, 1, &mix);
    rig.source.signal = [](int32_t c, int64_t i) { return c == 0 ? left(i) : right(i); };
    rig.source.setChannels({{0, 0, 0}, {1, 0, 0}}, 44100);
    rig.block(256);
    // Baseline after a complete block; an equal count after the second block shows that neither
    // stage keeps a buffer per block.
    const int64_t free = rig.instance.freeBuffers();
    for (int i = 0; i < 256; ++i)
    {
        ASSERT_NEAR(rig.sink().samples(0)[i], left(i), 1e-15);
        ASSERT_NEAR(rig.sink().samples(1)[i], right(i), 1e-15);
    }
    rig.block(256);
    EXPECT_EQ(rig.instance.freeBuffers(), free);
}

// Mode is left unset in the one-channel cases. With no second channel there is no side, and the
// mid weight alone scales the input.
TEST(MidSide, OneChannelScalesByMidAndExtraChannelsPass)
{
    {
        MsRig ms(1);
        ms.params[P::kMix].set(0.5);
        ms.rig.block(16);
        // The factor is 1 at mix 0.5, so the buffer itself is passed on.
        EXPECT_EQ(ms.rig.sink().received[0], ms.rig.source.published[0]);
    }
    {
        MsRig ms(1);
        ms.params[P::kMix].set(0.25);
        ms.rig.block(16);
        for (int i = 0; i < 16; ++i)
            ASSERT_EQ(ms.rig.sink().samples(0)[i], left(i) * ms.rig.module()->monoFactor());
    }
    {
        MsRig ms(3);
        ms.params[P::kMode].set(2);
        ms.params[P::kMix].set(0.25);
        ms.rig.block(16);
        ASSERT_EQ(ms.rig.sink().channels(), 3);
        // The third channel keeps its buffer even while the active matrix writes the first two
        // elsewhere.
        EXPECT_EQ(ms.rig.sink().received[2], ms.rig.source.published[2]);
        EXPECT_NE(ms.rig.sink().received[0], ms.rig.source.published[0]);
    }
}

// With the definition's "is-noise", "stereo" drives the balance and a level law scales the matrix (not
// the mono factor); a hostile "stereo" stays within its range instead of overflowing the exponential.
TEST(MidSide, NoiseModeFollowsStereo)
{
    struct Case
    {
        double stereo, x;
    } cases[] = {{0.0, 0.25}, {1.0, 0.5}, {1.2, 0.55}, {1e9, 0.55}, {-HUGE_VAL, 0.25}};
    // Here x = 0.25 + 0.25 * stereo, with stereo held to 0..1.2: 1e9 counts as 1.2 and gives 0.55,
    // minus infinity counts as 0 and gives 0.25.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.stereo);
        MsRig ms;
        ms.rig.attr("is-noise", "true");
        ms.params[P::kMode].set(2);
        ms.params[P::kMix].set(0.9); // ignored in noise mode
        ms.params[P::kStereo].set(c.stereo);
        ms.rig.block(32);
        const double cs = std::cos(std::numbers::pi * c.x);
        // The same law as for the mix, with x in its place.
        const double m = (c.x + 0.5) * (cs + 1), s = 1 - cs;
        // The level factor is 1 at x = 0.5 and falls as x grows: x = 0.25 gives about 1.1885, so
        // M0 becomes 1.2803 * 1.1885 = 1.5217.
        const double f = std::exp(c.x * -0.6907755278982137 + 0.34538776394910686);
        const auto& co = ms.rig.module()->coefficients();
        EXPECT_NEAR(co.M0, m * f, 1e-15);
        EXPECT_NEAR(co.S1, s * f, 1e-15);
        EXPECT_NEAR(ms.rig.module()->monoFactor(), m, 1e-15);
        EXPECT_EQ(ms.rig.sink().nonFinite, 0);
    }
}

} // namespace
} // namespace zek::test
