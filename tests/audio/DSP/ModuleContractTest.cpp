// The module contract: noise generator and seeding, unity test, parameter reader, parameter binding and
// its console line, per-channel and whole layouts, spare instances, empty blocks and empty layouts.
#include "CAntiDenormNoise.h"
#include "CAudioCreatorTable.h"
#include "CAudioParamReader.h"
#include "CModGain.h"
#include "CModMidSide.h"
#include "CSeedSequence.h"
#include "ConsoleCapture.h"
#include "ProcessRig.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <set>
#include <string>

namespace zek::test
{
namespace
{

// The generator written out from its definition, independently of the product's code.
struct RefNoise
{
    // The whole state. Arithmetic on it wraps modulo 2^64, which the unsigned type guarantees and
    // the recurrence relies on.
    uint64_t s0, s1, s2;
    uint64_t step()
    {
        // Both factors are the old state, so this comes before any update. The first factor is
        // odd, so the product modulo 2^64 loses nothing of s0.
        const uint64_t m = (2 * s1 + 1) * s0;
        // Rotation by 32 bits, which swaps the two halves of the product.
        const uint64_t rm = (m << 32) | (m >> 32);
        s2 = s2 + 0xAAAAAAAAAAAAAAAAull + rm;
        s1 = s1 + 0x5555555555555555ull + m;
        // The output mixes in s1 after its advance, and s0 below takes s2 after its own; moving
        // either line up gives another sequence.
        const uint64_t out = rm ^ s1;
        s0 = m ^ s2;
        return out;
    }
    // One step yields four samples, taken from the low 16 bits upwards. Lanes left over when n is
    // reached are dropped, so the next call starts on a new step: n = 7 takes two steps and
    // discards one lane.
    std::vector<double> fill(int n)
    {
        std::vector<double> v;
        while (int(v.size()) < n)
        {
            uint64_t o = step();
            // A lane of 0 gives -2^-42, 32768 gives exactly 0 and 65535 gives 2^-42 - 2^-57, so
            // the noise lies around zero.
            for (int k = 0; k < 4 && int(v.size()) < n; ++k, o >>= 16)
                v.push_back(double(o & 0xFFFF) * std::ldexp(1.0, -57) - std::ldexp(1.0, -42));
        }
        return v;
    }
};

// The seed enters through s0 alone. With s1 at 0 the first multiplier is 1, so the seed passes the
// first product unchanged; the five discarded steps spread it over the state.
RefNoise seededRef(uint64_t seed)
{
    RefNoise r{seed, 0, 0};
    for (int i = 0; i < 5; ++i)
        r.step();
    return r;
}

TEST(AntiDenormNoise, MatchesTheGeneratorAcrossCallsAndPartialSteps)
{
    CAntiDenormNoiseState st;
    seedAntiDenormNoiseFrom(st, 12345);
    RefNoise ref = seededRef(12345);
    // The lengths 1, 7 and 130 end inside a step and 4 ends on one. A generator that kept unused
    // lanes for its next call would differ from the second length on.
    for (int n : {1, 7, 4, 130})
    {
        std::vector<double> got(static_cast<size_t>(n));
        fillAntiDenormNoise(st, got.data(), n);
        const std::vector<double> want = ref.fill(n);
        // Comparing bit patterns also tells +0 from -0, which a comparison of doubles would not.
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(std::bit_cast<uint64_t>(got[size_t(i)]), std::bit_cast<uint64_t>(want[size_t(i)]))
                << "n " << n << " i " << i;
    }
    for (double v : ref.fill(1000))
    {
        EXPECT_GE(v, -std::ldexp(1.0, -42));
        EXPECT_LE(v, -std::ldexp(1.0, -42) + 65535 * std::ldexp(1.0, -57));
        // Zero passes this check, as it has a class of its own; the smallest nonzero magnitude is
        // 2^-57, far above the subnormal range.
        EXPECT_NE(std::fpclassify(v), FP_SUBNORMAL);
    }
}

TEST(AntiDenormNoise, SeedsComeFromConsecutiveCounterValues)
{
    CAntiDenormNoiseState a, b;
    // Read before either seeding: the counter is advanced first and then used, so the first state
    // gets before + 1. Anything else that seeds in between would shift the expected values.
    const uint64_t before = g_seedSequence.counter;
    seedAntiDenormNoise(a);
    seedAntiDenormNoise(b);
    const RefNoise ra = seededRef(before + 1), rb = seededRef(before + 2);
    EXPECT_EQ(a.s0, ra.s0);
    EXPECT_EQ(a.s1, ra.s1);
    EXPECT_EQ(a.s2, ra.s2);
    EXPECT_EQ(b.s0, rb.s0);
    EXPECT_EQ(b.s2, rb.s2);
}

TEST(UnityTest, ToleranceIsTheDecimalEpsilonNotTwoToTheMinus52)
{
    // The tolerance at 1 is about two steps of 2^-52: two steps above pass and three fail. NaN
    // fails because a comparison with it is false.
    struct Case
    {
        double g;
        bool unity;
    } cases[] = {
        {1.0, true},
        {1.0 - std::ldexp(1.0, -51), true}, // inside |g|e + e only because e is a little above 2^-52
        {1.0 + std::ldexp(1.0, -52), true},
        {1.0 + 2 * std::ldexp(1.0, -52), true},
        {1.0 + 3 * std::ldexp(1.0, -52), false},
        {1.0 - 2 * std::ldexp(1.0, -51), false},
        {-1.0, false},
        {0.0, false},
        {std::numeric_limits<double>::quiet_NaN(), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(countsAsUnity(c.g), c.unity) << c.g;
    // With e = 2^-52 exactly, 1 - 2^-51 would fail: the decimal constant matters.
    const double e = std::ldexp(1.0, -52), g = 1.0 - std::ldexp(1.0, -51);
    // Here the right side is 2^-51 - 2^-103, just below the difference of 2^-51.
    EXPECT_FALSE(std::fabs(g - 1.0) <= std::fabs(g) * e + e);
}

// A module that binds an index the definition lacks.
class ProbeModule : public CAudioModule
{
public:
    void regModuleParams() noexcept override
    {
        bindParam(0, gain);
        bindParam(3, missing);
    }
    // The fallback differs from the initial 0.0 of the field, so reading -4.0 afterwards shows
    // both that the update ran and that the fallback was used.
    void update() noexcept override { value = paramValue(missing, -4.0); }
    double* process() noexcept override
    {
        passAllInputs();
        return firstOutput();
    }
    CAudioModuleParamSlot gain, missing;
    double value = 0.0;
};

TEST(ParamReader, HostileValuesReadAsFallbackOrBound)
{
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = HUGE_VAL;
    // The storage a module reads through its slot.
    TestParam p;
    ModuleRig<ProbeModule> rig;
    rig.addParam(0, &p);
    rig.source.setChannels({{0, 0, 0}}, 48000);
    rig.block(1);
    ASSERT_NE(rig.module(), nullptr);
    // Taken once and used for all the cases below, so later calls of set on the parameter must
    // show through this same pointer.
    const CAudioParamStorage* s = rig.module()->gain.storage;
    EXPECT_EQ(readParam(s, 0, 0, 7.0), 7.0); // no layout
    EXPECT_EQ(readParam(nullptr, 0, 0, 7.0), 7.0);
    // NaN reads as the fallback everywhere. An infinity is the fallback for the plain and rounded
    // readers, but the matching bound for the clamped one and on or off by its sign for the
    // switch. Rounding takes halves away from zero (-2.5 gives -3) and saturates, so 1e300 gives
    // INT32_MAX. The switch turns on from 0.5.
    struct Case
    {
        double v, plain, clamped;
        int32_t rounded;
        bool on;
    } cases[] = {
        {nan, 7.0, 7.0, 7, false},     {inf, 7.0, 90.0, 7, true},
        {-inf, 7.0, -90.0, 7, false},  {1e9, 1e9, 90.0, 1000000000, true},
        {-2.5, -2.5, -2.5, -3, false}, {0.5, 0.5, 0.5, 1, true},
        {0.49, 0.49, 0.49, 0, false},  {1e300, 1e300, 90.0, INT32_MAX, true},
    };
    for (const Case& c : cases)
    {
        p.set(c.v);
        EXPECT_EQ(readParam(s, 0, 0, 7.0), c.plain) << c.v;
        EXPECT_EQ(readParamClamped(s, 0, 0, 7.0, -90.0, 90.0), c.clamped) << c.v;
        EXPECT_EQ(readRounded(s, 0, 0, 7), c.rounded) << c.v;
        EXPECT_EQ(readSwitch(s, 0, 0, false), c.on) << c.v;
    }
}

TEST(CreatorTags, TwentySixDistinctTagsInOrder)
{
    std::set<std::string> seen;
    for (int i = 0; i < kAudioCreatorTagCount; ++i)
    {
        EXPECT_TRUE(seen.insert(kAudioCreatorTags[i].tag).second) << kAudioCreatorTags[i].tag;
        if (i > 0)
        {
            // Compared as strings, since comparing the char pointers would order addresses and not
            // text.
            EXPECT_LT(std::string(kAudioCreatorTags[i - 1].tag), std::string(kAudioCreatorTags[i].tag));
        }
    }
    EXPECT_EQ(seen.size(), 26u);
}

TEST(ModuleContract, MissingAllocationPrintsAndReadsTheFallback)
{
    // With an empty name the line ends after the index, without the separator.
    for (const char* name : {"plugin.modMain.modOutGain", ""})
    {
        ConsoleCapture console;
        TestParam gain(0.5);
        ModuleRig<ProbeModule> rig(false, name);
        rig.addParam(0, &gain);
        // Indices 0 and 1 exist, so only the binding of 3 fails, and exactly one line is expected.
        rig.addParam(1, &gain);
        rig.source.setChannels({{0, 0, 0}}, 48000);
        rig.block(16);
        const std::string want =
            *name ? std::string("regModuleParam error 3 // ") + name : std::string("regModuleParam error 3");
        EXPECT_EQ(console.lines(), std::vector<std::string>{want});
        ASSERT_EQ(rig.moduleCount(), 1);
        // A failed binding leaves the slot on the shared empty storage, not on null, so readers
        // can go through it as usual.
        EXPECT_EQ(rig.module()->missing.storage, CAudioParamStorage::empty());
        EXPECT_EQ(readParam(rig.module()->gain.storage, 0, 0, -1.0), 0.5);
        EXPECT_EQ(rig.module()->value, -4.0);
    }
}

TEST(ModuleContract, PerChannelLayoutFollowsTheIds)
{
    ModuleRig<CModGainModule> rig;
    // The triples are channel id, group and latency, as the checks below read them back.
    rig.source.setChannels({{3, 1, 5}, {0, 0, 5}}, 48000);
    rig.block(8);
    ASSERT_EQ(rig.moduleCount(), 2);
    // Gathered in a set, so the test does not depend on the order of the modules.
    std::set<int32_t> ids{rig.module(0)->channelId, rig.module(1)->channelId};
    EXPECT_EQ(ids, (std::set<int32_t>{0, 3}));
    for (int k = 0; k < 2; ++k)
    {
        const CModGainModule* m = rig.module(k);
        EXPECT_EQ(m->inputCount, 1);
        EXPECT_EQ(m->outputCount, 1);
        EXPECT_EQ(m->outputs[0].channelId, m->channelId);
        EXPECT_EQ(m->group, m->channelId == 3 ? 1 : 0);
        EXPECT_EQ(m->outputs[0].latency, 5);
    }
    // A vanished id sends its module to the spares; a new id takes it back without a new creation.
    rig.source.setChannels({{0, 0, 5}}, 48000);
    rig.block(8);
    EXPECT_EQ(rig.moduleCount(), 1);
    EXPECT_EQ(rig.terminal()->spareCount(), 1);
    rig.source.setChannels({{0, 0, 5}, {7, 0, 5}}, 48000);
    rig.block(8);
    EXPECT_EQ(rig.moduleCount(), 2);
    EXPECT_EQ(rig.terminal()->spareCount(), 0);
    // Still two after three layouts: id 7 runs on the module that id 3 gave up.
    EXPECT_EQ(rig.terminal()->modulesCreated(), 2);
}

// An instance that ran with other settings matches a fresh one bit for bit after a full update.
TEST(ModuleContract, ReusedWholeModuleMatchesAFreshOne)
{
    // Periodic in the block length, so that both rigs see the same block whatever ran before.
    auto signal = [](int32_t c, int64_t i) { return std::sin(0.01 * double(i % 64) * (c + 1)) * 0.8; };
    // Shared by both rigs, so the compared block sees the same settings in each. Only indices 0,
    // 1, 6 and 9 are given values.
    TestParam params[12];
    auto configure = [&](double mode, double mix, double pan)
    {
        params[0].set(mode);
        params[1].set(mix);
        params[6].set(pan);
        params[9].set(-pan);
    };
    ModuleRig<CModMidSideModule> used(true);
    ModuleRig<CModMidSideModule> fresh(true);
    for (int k = 0; k < 12; ++k)
    {
        used.addParam(k, &params[k]);
        fresh.addParam(k, &params[k]);
    }
    used.source.signal = fresh.source.signal = signal;
    used.source.setChannels({{0, 0, 0}, {1, 0, 0}}, 48000);
    // These settings differ from the later ones in mode, mix and pan, and two blocks run with
    // them, so anything left over would show in the comparison.
    configure(1, 0.3, 0.7);
    used.block(64);
    used.block(64);
    // Empty layout: the whole module idles; then back to two channels with other settings.
    used.source.setChannels({}, 48000);
    used.block(64);
    configure(2, 0.25, -0.4);
    used.source.setChannels({{0, 0, 0}, {1, 0, 0}}, 48000);
    fresh.source.setChannels({{0, 0, 0}, {1, 0, 0}}, 48000);
    used.block(64);
    fresh.block(64);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(std::bit_cast<uint64_t>(used.sink().samples(c)[i]),
                      std::bit_cast<uint64_t>(fresh.sink().samples(c)[i]));
}

TEST(ModuleContract, PerChannelSpareMatchesAFreshOne)
{
    TestParam gain(0.5), mute(0.0), inv(0.0);
    ModuleRig<CModGainModule> used, fresh;
    for (auto* rig : {&used, &fresh})
    {
        rig->addParam(0, &gain);
        rig->addParam(1, &mute);
        rig->addParam(2, &inv);
        // The period equals the block length of 32, so the second block of one rig gets the same
        // input as the first block of the other.
        rig->source.signal = [](int32_t, int64_t i) { return 0.001 * double(i % 32); };
    }
    used.source.setChannels({{2, 0, 0}}, 44100);
    inv.set(1.0);
    used.block(32);
    used.source.setChannels({{5, 0, 0}}, 44100); // the module goes to the spares and comes back
    inv.set(0.0);
    gain.set(0.25);
    used.block(32);
    fresh.source.setChannels({{5, 0, 0}}, 44100);
    fresh.block(32);
    // Proves that id 5 got the module of id 2; with a second creation the sample comparison would
    // say nothing about reuse.
    EXPECT_EQ(used.terminal()->modulesCreated(), 1);
    for (int i = 0; i < 32; ++i)
        ASSERT_EQ(std::bit_cast<uint64_t>(used.sink().samples(0)[i]),
                  std::bit_cast<uint64_t>(fresh.sink().samples(0)[i]));
}

TEST(ModuleContract, EmptyBlocksPassInputsAndAskNoEmptyBuffer)
{
    TestParam gain(0.5);
    ModuleRig<CModGainModule> rig;
    rig.addParam(0, &gain);
    rig.source.setChannels({{0, 0, 0}, {1, 1, 0}}, 48000);
    // The count is not tied to this rig, so the test compares against a baseline and not against
    // zero.
    const int64_t requests = moduleAllocationRequests();
    rig.block(0);
    // A negative length has to behave as an empty block, just like 0.
    rig.block(-5);
    EXPECT_GE(rig.instance.freeBuffers(), 0);
    // The source asks for one sample for its own empty block; the modules ask nothing.
    EXPECT_EQ(moduleAllocationRequests(), requests);
    for (int k = 0; k < 2; ++k)
        EXPECT_EQ(rig.sink().received[k], rig.source.published[k]);
    // A real block: one output buffer per channel module.
    rig.block(16);
    EXPECT_EQ(moduleAllocationRequests(), requests + 2);
}

TEST(ModuleContract, WholeModuleWithoutChannelsDoesNothing)
{
    TestParam mix(0.25);
    ModuleRig<CModMidSideModule> rig(true);
    rig.addParam(1, &mix);
    rig.source.setChannels({}, 48000);
    rig.block(64);
    // Taken after a first block, so what that block may set up once does not count; the second
    // must leave the number unchanged.
    const int64_t free = rig.instance.freeBuffers();
    rig.block(64);
    // No module runs and nothing is published or allocated.
    EXPECT_EQ(rig.moduleCount(), 0);
    EXPECT_EQ(rig.terminal()->outputChannelCount(), 0);
    EXPECT_EQ(rig.sink().channels(), 0);
    EXPECT_EQ(rig.instance.freeBuffers(), free);
}

} // namespace
} // namespace zek::test
