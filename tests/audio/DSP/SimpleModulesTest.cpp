// Gain, polarity and bypass modules.
#include "CModBypass.h"
#include "CModGain.h"
#include "CModPhaseInv.h"
#include "ProcessRig.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <optional>

namespace zek::test
{
namespace
{

// A pure function of channel and run index, so a test can recompute what the source sent. Channel
// 0 starts at 0.25 + 0 - 0.25 = 0.0 and channel 1 at -0.75; every seventh sample drops by 0.25,
// which makes a shifted or swapped sample show.
double ramp(int32_t c, int64_t i)
{
    return (c == 0 ? 0.25 : -0.5) + 0.001 * double(i % 50) - (i % 7 == 0 ? 0.25 : 0.0);
}

// Expected output of a module that makes noise: the generator from the module's state before the block.
std::vector<double> noiseFrom(CAntiDenormNoiseState st, int n)
{
    // The state comes in by value, so the caller's snapshot stays as it was taken.
    std::vector<double> v(static_cast<size_t>(n));
    fillAntiDenormNoise(st, v.data(), n);
    return v;
}

// One row of the table: the parameter values, the kind of output they must lead to, and the exact
// factor the module must report.
struct GainCase
{
    const char* name;
    std::optional<double> gain, mute, inv; // nullopt: storage without layout
    enum
    {
        Pass,
        Scale,
        Noise
    } out;
    // Checked for every kind of output: a gain of 1 - 2^-51 passes the input untouched but is
    // still reported as it is, and a muted module reports 0.
    double factor;
};

TEST(GainModule, Cases)
{
    // Both are exact doubles. Two steps of 2^-52 away from one must still pass the input through;
    // three steps must be multiplied out.
    const double justUnity = 1.0 - std::ldexp(1.0, -51), notUnity = 1.0 + 3 * std::ldexp(1.0, -52);
    const GainCase cases[] = {
        {"defaults", {}, {}, {}, GainCase::Pass, 1.0},
        {"gain 1", 1.0, 0.0, 0.0, GainCase::Pass, 1.0},
        {"gain 1 - 2^-51", justUnity, 0.0, 0.0, GainCase::Pass, justUnity},
        {"gain 1 + 3 * 2^-52", notUnity, 0.0, 0.0, GainCase::Scale, notUnity},
        {"gain 0.5", 0.5, 0.0, 0.0, GainCase::Scale, 0.5},
        {"invert", 1.0, 0.0, 1.0, GainCase::Scale, -1.0},
        {"invert at 0.5", 2.0, 0.0, 0.5, GainCase::Scale, -2.0},
        {"invert below 0.5", 2.0, 0.0, 0.49, GainCase::Scale, 2.0},
        {"mute", 1.0, 1.0, 0.0, GainCase::Noise, 0.0},
        {"mute beats gain and invert", 3.0, 0.7, 1.0, GainCase::Noise, 0.0},
        {"gain 0 is not mute", 0.0, 0.0, 0.0, GainCase::Scale, 0.0},
    };
    for (const GainCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Declared before the rig, so they outlive the pointers to them that the rig keeps.
        TestParam gain, mute, inv;
        if (c.gain)
            gain.set(*c.gain);
        if (c.mute)
            mute.set(*c.mute);
        if (c.inv)
            inv.set(*c.inv);
        ModuleRig<CModGainModule> rig;
        rig.addParam(0, &gain);
        rig.addParam(1, &mute);
        rig.addParam(2, &inv);
        rig.source.signal = ramp;
        // Each channel has a group of its own; the loops below read module(k) as the module of
        // channel k.
        rig.source.setChannels({{0, 0, 0}, {1, 1, 0}}, 48000);
        rig.block(1); // lays out and seeds
        // Taken between the blocks, because a block that makes noise moves the state on. The
        // expected noise has to start where the second block starts.
        std::vector<CAntiDenormNoiseState> before;
        for (int k = 0; k < 2; ++k)
            before.push_back(rig.module(k)->noiseState());
        // An odd length, so samples left over after any loop that works in pairs or fours are
        // compared too.
        rig.block(37);
        for (int k = 0; k < 2; ++k)
        {
            EXPECT_EQ(rig.module(k)->factor(), c.factor);
            // What the engine's schedule asks before it leaves the call out.
            EXPECT_EQ(rig.module(k)->passesInputs(), c.out == GainCase::Pass);
            // Must hold in every row, muted and scaled ones included, while passesInputs follows
            // the current values.
            EXPECT_TRUE(rig.module(k)->mayPassInputs());
            const double* out = rig.sink().samples(k);
            if (c.out == GainCase::Pass)
            {
                // The very input buffer, by reference: the sink holds the only remaining reference.
                EXPECT_EQ(rig.sink().received[k], rig.source.published[k]);
                EXPECT_EQ(rig.sink().receivedRefs[k], 1);
                continue;
            }
            // The source hands the same buffer to all its consumers, so changed samples must
            // arrive in a different one.
            EXPECT_NE(rig.sink().received[k], rig.source.published[k]);
            if (c.out == GainCase::Noise)
            {
                const std::vector<double> want = noiseFrom(before[size_t(k)], 37);
                bool anyNonZero = false;
                for (int i = 0; i < 37; ++i)
                {
                    ASSERT_EQ(std::bit_cast<uint64_t>(out[i]), std::bit_cast<uint64_t>(want[size_t(i)]));
                    anyNonZero = anyNonZero || out[i] != 0.0;
                }
                // Without this, a generator that wrote only zeros would match its own expectation.
                EXPECT_TRUE(anyNonZero);
                continue;
            }
            // The first block used up index 0, so sample i here is run index 1 + i. At gain 0.5,
            // channel 0 starts with ramp(0, 1) * 0.5, about 0.1255.
            for (int i = 0; i < 37; ++i)
                ASSERT_EQ(out[i], ramp(k, 1 + i) * c.factor);
        }
        EXPECT_GE(rig.instance.freeBuffers(), 0);
    }
}

TEST(PhaseInvModule, FlipsTheSignBitAndFollowsItsFlag)
{
    TestParam enable(1.0);
    ModuleRig<CModPhaseInvModule> rig;
    rig.addParam(0, &enable);
    // Repeats 0.0, 0.5, -0.0, which must come out as -0.0, -0.5, 0.0. The two zeros tell a sign
    // flip from a subtraction from zero.
    rig.source.signal = [](int32_t, int64_t i) { return i % 3 == 0 ? 0.0 : (i % 3 == 1 ? 0.5 : -0.0); };
    rig.source.setChannels({{0, 0, 0}}, 48000);
    rig.block(30);
    for (int i = 0; i < 30; ++i)
    {
        const double x = rig.source.signal(0, i);
        // Compared as bits, since == takes 0.0 and -0.0 for equal.
        EXPECT_EQ(std::bit_cast<uint64_t>(rig.sink().samples(0)[i]), std::bit_cast<uint64_t>(-x));
    }
    // A change switches back to pass-through from the next block on.
    EXPECT_TRUE(rig.module()->inverting());
    enable.set(0.0);
    rig.block(8);
    EXPECT_FALSE(rig.module()->inverting());
    EXPECT_EQ(rig.sink().received[0], rig.source.published[0]);
}

TEST(GainModule, PhaseInvertTurnsPositiveZeroNegative)
{
    TestParam gain(1.0), mute(0.0), inv(1.0);
    ModuleRig<CModGainModule> rig;
    rig.addParam(0, &gain);
    rig.addParam(1, &mute);
    rig.addParam(2, &inv);
    rig.source.signal = [](int32_t, int64_t i) { return i % 2 ? 0.25 : 0.0; };
    rig.source.setChannels({{0, 0, 0}}, 48000);
    rig.block(8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(std::bit_cast<uint64_t>(rig.sink().samples(0)[i]),
                  std::bit_cast<uint64_t>(i % 2 ? -0.25 : -0.0));
}

// The two ports carry different buffers with opposite signs (0.1, 1.1, 2.1 against -0.1, -1.1,
// -2.1). Without linkPort1, rig.port1 stays null and must not be read.
struct BypassRig
{
    explicit BypassRig(bool linkPort1)
    {
        rig.addParam(0, &enable);
        rig.addParam(1, &solo);
        rig.source.signal = [](int32_t c, int64_t) { return 0.1 + c; };
        rig.source.setChannels({{0, 0, 0}, {1, 1, 0}, {2, 2, 0}}, 48000);
        if (linkPort1)
        {
            rig.addPort1().signal = [](int32_t c, int64_t) { return -0.1 - c; };
            rig.port1->setChannels({{0, 0, 0}, {1, 1, 0}, {2, 2, 0}}, 48000);
        }
    }
    TestParam enable, solo;
    ModuleRig<CModBypassModule> rig;
};

TEST(BypassModule, Cases)
{
    enum Out
    {
        Own,
        Port1,
        Noise
    };
    // Solo is settled first: once one group is soloed, the others get noise even with enable on.
    // Enable then chooses between the ports, with noise when port 1 isn't linked. A solo value
    // counts from 0.5, so {0.5}, {1.0}, {0.4} silences only group 2.
    struct Case
    {
        const char* name;
        bool port1;
        std::optional<double> enable;
        std::vector<std::vector<double>> solo; // per group
        Out out[3];                            // per channel (groups 0, 1, 2)
    } cases[] = {
        {"no layout", true, {}, {}, {Own, Own, Own}},
        {"enable off", true, 0.0, {}, {Own, Own, Own}},
        {"enable on", true, 1.0, {}, {Port1, Port1, Port1}},
        {"enable on without port 1", false, 1.0, {}, {Noise, Noise, Noise}},
        {"solo group 2", true, 0.0, {{0.0}, {0.0}, {1.0}}, {Noise, Noise, Own}},
        {"solo group 2, enable on", true, 1.0, {{0.0}, {0.0}, {1.0}}, {Noise, Noise, Port1}},
        {"solo 0 and 1", false, {}, {{0.5}, {1.0}, {0.4}}, {Own, Own, Noise}},
        {"soloed group without elements", true, 0.0, {{0.0}, {}, {0.0}}, {Own, Own, Own}},
        {"nobody soloed", true, 0.0, {{0.0}, {0.0}, {0.0}}, {Own, Own, Own}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        BypassRig b(c.port1);
        if (c.enable)
            b.enable.set(*c.enable);
        // Only the listed elements are poked, so an empty inner list leaves its group without a
        // value; set would fill all groups.
        for (size_t g = 0; g < c.solo.size(); ++g)
            for (size_t e = 0; e < c.solo[g].size(); ++e)
                b.solo.poke(int32_t(g), int32_t(e), c.solo[g][e]);
        b.rig.block(1);
        std::vector<CAntiDenormNoiseState> before;
        for (int k = 0; k < 3; ++k)
            before.push_back(b.rig.module(k)->noiseState());
        b.rig.block(20);
        for (int k = 0; k < 3; ++k)
        {
            // A buffer handed on from port 1 doesn't count as passing the inputs, although it too
            // goes out by reference.
            EXPECT_EQ(b.rig.module(k)->passesInputs(), c.out[k] == Own) << k;
            const double* got = b.rig.sink().received[k];
            switch (c.out[k])
            {
                case Own:
                    EXPECT_EQ(got, b.rig.source.published[k]) << k;
                    break;
                case Port1:
                    EXPECT_EQ(got, b.rig.port1->published[k]) << k;
                    break;
                case Noise:
                {
                    const std::vector<double> want = noiseFrom(before[size_t(k)], 20);
                    for (int i = 0; i < 20; ++i)
                        ASSERT_EQ(std::bit_cast<uint64_t>(b.rig.sink().samples(k)[i]),
                                  std::bit_cast<uint64_t>(want[size_t(i)]));
                    break;
                }
            }
        }
        EXPECT_GE(b.rig.instance.freeBuffers(), 0);
    }
}

} // namespace
} // namespace zek::test
