// Latency uniformer: the padding through the delay line. An impulse leaves after the table's latency less
// the input latency, from the first block and again after every rate change; no padding when the rate is
// unsupported or the input latency too high.
#include "CLatencyDef.h"
#include "CModLatencyUniformer.h"
#include "ConsoleCapture.h"
#include "DelayTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zek::test
{
namespace
{

const char* const kShippedPadding =
    "44100=2114;48000=2289;88200=4099;96000=4450;176400=8069;192000=8771;352800=16009;384000=17413";

struct UniformerRig
{
    UniformerRig() : rig(false, "modLatencyUniformer") { rig.attr("latencies", kShippedPadding); }
    // The impulse response of slot 0 from a fresh layout at this rate and input latency.
    std::vector<double> impulse(double rate, int32_t input, int64_t samples, int32_t block)
    {
        rig.source.setChannels({{0, 0, input}, {1, 0, input}}, rate);
        int64_t first = -1;
        rig.source.signal = [&first](int32_t, int64_t i)
        {
            if (first < 0)
                first = i;
            return i == first ? 1.0 : 0.0;
        };
        auto out = collect(rig, samples, block);
        rig.source.signal = nullptr;
        return out;
    }

    LatencyUniformerRig rig;
};

TEST(UniformerPadding, ImpulsePerLayout)
{
    ConsoleCapture console;
    UniformerRig u;
    struct Step
    {
        double rate;
        int32_t input;
        int64_t padding; // where the impulse leaves
        int32_t reported;
        int32_t block;
    } steps[] = {
        {48000, 1200, 1089, 2289, 256}, {44100, 0, 2114, 2114, 333}, {50000, 99, 4000, 4099, 512},
        {44099.6, 0, 2114, 2114, 64},   {48000, 3000, 0, 2289, 1},   {400000, 10, 0, 10, 4096},
        {96000, 10, 4440, 4450, 4096},  {48000, 2289, 0, 2289, 100},
    };
    for (const Step& s : steps)
    {
        SCOPED_TRACE(testing::Message() << s.rate << " / " << s.input);
        const auto out = u.impulse(s.rate, s.input, s.padding + 600, s.block);
        EXPECT_EQ(impulseAt(out), s.padding);
        EXPECT_EQ(u.rig.module()->line().delay(), s.padding);
        EXPECT_FALSE(u.rig.module()->line().isFading());
        EXPECT_EQ(u.rig.sink().desc(0).latency, s.reported);
        EXPECT_EQ(u.rig.sink().desc(1).latency, s.reported);
        EXPECT_EQ(u.rig.module()->line().crossfadeLength(), int32_t(std::lround(s.rate * 0.015)));
    }
    EXPECT_EQ(u.rig.sink().subnormals + u.rig.sink().nonFinite, 0);
    EXPECT_GE(u.rig.instance.freeBuffers(), 0);
}

// Short and long paddings move the input by exactly the padding to the bit, in blocks shorter and longer
// than the padding, and a reset empties them: from it on, silence until the input after it comes out.
TEST(UniformerPadding, PaddedInputToTheBitAcrossBlocksAndAReset)
{
    const int32_t kTotal = 3000, kResetAt = 1500;
    for (const int32_t padding : {1, 7, 64, 65, 700})
        for (const int32_t block : {1, 3, 100, 256})
        {
            SCOPED_TRACE(testing::Message() << "padding " << padding << ", block " << block);
            UniformerRig u;
            u.rig.source.setChannels({{0, 0, 2289 - padding}}, 48000);
            u.rig.source.signal = [](int32_t, int64_t i) { return noise(i); };
            const int64_t resetAt = kResetAt / block * block;
            const auto out = collect(u.rig, kTotal, block,
                                     [&](int64_t at)
                                     {
                                         if (at == resetAt)
                                             u.rig.module()->reset();
                                     });
            ASSERT_EQ(u.rig.module()->addedDelay(), padding);
            for (int64_t i = 0; i < kTotal; ++i)
            {
                const int64_t from = i - padding;
                const double expected = from >= 0 && (i < resetAt || from >= resetAt) ? noise(from) : 0.0;
                ASSERT_EQ(out[size_t(i)], expected) << i;
            }
        }
}

// A reset empties the padding: what was in the line does not come out after it.
TEST(UniformerPadding, ResetEmptiesTheLine)
{
    UniformerRig u;
    u.rig.source.setChannels({{0, 0, 0}}, 44100);
    u.rig.source.signal = [](int32_t, int64_t) { return 1.0; };
    u.rig.block(1000);
    u.rig.module()->reset();
    u.rig.source.signal = nullptr;
    const auto out = collect(u.rig, 4000, 500);
    EXPECT_EQ(impulseAt(out), -1);
}

// No input channel: no module runs, nothing is published.
TEST(UniformerPadding, NoChannels)
{
    UniformerRig u;
    u.rig.source.setChannels({}, 48000);
    for (int b = 0; b < 4; ++b)
        u.rig.block(256);
    EXPECT_EQ(u.rig.sink().channels(), 0);
}

// An exhausted pool in the first block: the input passes undelayed, nothing leaks or is released twice.
TEST(UniformerPadding, ExhaustedPool)
{
    UniformerRig u;
    u.rig.source.setChannels({{0, 0, 0}}, 48000);
    u.rig.source.signal = [](int32_t, int64_t i) { return noise(i); };
    failModuleAllocationsAfter(0);
    u.rig.block(64);
    failModuleAllocationsAfter(-1);
    for (int32_t i = 0; i < 64; ++i)
        ASSERT_EQ(u.rig.sink().samples(0)[i], noise(i));
    collect(u.rig, 3000, 256);
    EXPECT_GE(u.rig.instance.freeBuffers(), 0);
}

} // namespace
} // namespace zek::test
