// Routing processes: layouts, references per link, the mixer, empty layouts, processes without links,
// sidechain selection and noise.
#include "CMemPool.h"
#include "CModDualMono.h"
#include "CModForceMono.h"
#include "CModMono.h"
#include "CModNode.h"
#include "CModSidechain.h"
#include "CSeedSequence.h"
#include "ConsoleCapture.h"
#include "ProcessRig.h"
#include "ShippedChain.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <memory>

namespace zek::test
{
namespace
{

// Constant level per channel plus a 17-sample ramp: channel 1 at sample 20 gives 0.2 + 0.003 =
// 0.203. The ramp stays below the 0.1 step between channels, so a sample shows which channel it
// came from.
double sig(int32_t c, int64_t i)
{
    return 0.1 * (c + 1) + 0.001 * double(i % 17);
}

// source -> routing node -> `links` sinks, on the engine.
template<class T>
struct SigRig : RoutingRig<T>
{
    // The optional name is what a process can print in its console message; the link count sets
    // how many sinks hold each output.
    explicit SigRig(int links = 1, const char* name = "") : RoutingRig<T>(links, name)
    {
        // The base class depends on T, so its member is only found through this->.
        this->source.signal = sig;
    }
};

// Compared exactly as a marker, so no case can use -100 as a real switch value.
constexpr double kNoValues = -100.0;

// One expected routing. from runs parallel to out and indexes in: from {1, 0} means output 0
// carries input slot 1. Both lists must have the same length, because the check reads from[k] for
// each k in out.
struct LayoutCase
{
    const char* name;
    std::vector<CAudioChannelKey> in;
    double sw; // the switch parameter (kNoValues: storage without values)
    std::vector<CAudioChannelKey> out;
    std::vector<int> from; // input slot feeding each output
};

// Runs each case on a fresh rig with two sinks and compares buffer addresses, so a process that
// copied samples instead of passing the input on would fail. Counts are read between produce and
// consume, while the links still hold their references.
template<class T>
void checkLayouts(const std::vector<LayoutCase>& cases, bool hasSwitch)
{
    for (const LayoutCase& c : cases)
    {
        // Names the failing case in the output, since all cases share the same assertions.
        SCOPED_TRACE(c.name);
        TestParam sw;
        if (c.sw != kNoValues)
            sw.set(c.sw);
        // Two links, so that a process that serves only the first one is noticed. The factor 2 in
        // the reference check below is this number.
        SigRig<T> rig(2);
        if (hasSwitch)
            rig.addParam(0, &sw);
        // The parameter is attached before the build, the channels are set after it.
        rig.build();
        rig.source.setChannels(c.in, 48000);
        // The first block follows the new layout; the second is a steady one, which the node passes on
        // itself when the process only passes inputs on: both publish alike.
        for (const char* block : {"first block", "steady block"})
        {
            SCOPED_TRACE(block);
            rig.produce(16);
            ASSERT_EQ(rig.outputCount(), int(c.out.size()));
            // The size assertion above stops the test on a mismatch, so this loop never asks for
            // an output that does not exist.
            for (size_t k = 0; k < c.out.size(); ++k)
            {
                EXPECT_EQ(rig.outputKey(int(k)), c.out[k]) << k;
                // The expected address is looked up again each block, since the source may publish
                // other buffers in the next one.
                const double* b = rig.source.published[c.from[k]];
                // Every link holds the buffer under the output's id, and the process records it.
                EXPECT_EQ(rig.linkBuffer(0, c.out[k].id), b);
                EXPECT_EQ(rig.linkBuffer(1, c.out[k].id), b);
                EXPECT_EQ(rig.routing().outputBuffer(int32_t(k)), b);
            }
            // References: one per output and link, no more (the process dropped its own).
            for (size_t s = 0; s < c.in.size(); ++s)
            {
                // Counts the outputs fed by this input. In "mono input doubles" slot 0 feeds both,
                // so uses is 2 and the expected count is 2 links * 2 = 4.
                int uses = 0;
                for (int f : c.from)
                    uses += f == int(s);
                if (uses == 0)
                {
                    // An input that feeds nothing must be back in the pool before the sinks have
                    // run, such as slots 2 and 3 when forced mono is off with four channels.
                    EXPECT_TRUE(rig.instance.isFree(rig.source.published[s])) << "slot " << s;
                }
                else
                {
                    EXPECT_EQ(CAudioBufferPool::refCount(rig.source.published[s]), 2 * uses) << "slot " << s;
                }
            }
            rig.consume();
        }
        // Checked after both blocks were consumed: by then nothing may still hold a buffer.
        EXPECT_TRUE(rig.balancedOver(16));
    }
}

// Outputs are renumbered from 0 in group 0, and a single input yields two outputs. The third key
// number is common to the outputs: inputs with 2 and 5 give 5 on both. The switch is rounded, so
// 0.5 and -0.7 turn the swap on and 0.49 does not.
TEST(DualMono, Layouts)
{
    checkLayouts<CModDualMono>(
        {
            {"mono input doubles", {{0, 3, 7}}, kNoValues, {{0, 0, 7}, {1, 0, 7}}, {0, 0}},
            {"stereo", {{0, 0, 2}, {1, 1, 5}}, 0, {{0, 0, 5}, {1, 0, 5}}, {0, 1}},
            {"stereo swapped", {{0, 0, 0}, {1, 1, 0}}, 1, {{0, 0, 0}, {1, 0, 0}}, {1, 0}},
            {"mono swapped: nothing audible", {{0, 0, 0}}, 1, {{0, 0, 0}, {1, 0, 0}}, {0, 0}},
            {"three channels, swap touches two",
             {{0, 0, 0}, {1, 1, 0}, {2, 2, 0}},
             0.5,
             {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}},
             {1, 0, 2}},
            {"switch -0.7 rounds to -1: on", {{0, 0, 0}, {1, 0, 0}}, -0.7, {{0, 0, 0}, {1, 0, 0}}, {1, 0}},
            {"switch 0.49: off", {{0, 0, 0}, {1, 0, 0}}, 0.49, {{0, 0, 0}, {1, 0, 0}}, {0, 1}},
            {"no channels", {}, 1, {}, {}},
        },
        true);
}

// Off, at most two channels remain, each in a group of its own; on, only channel 0 remains. The
// input's group number is replaced in both states, while the third key number passes through. A
// switch without values counts as off.
TEST(ForceMono, Layouts)
{
    checkLayouts<CModForceMono>(
        {
            {"disabled, four channels: two, groups 0 and 1",
             {{0, 5, 1}, {1, 5, 1}, {2, 5, 1}, {3, 5, 1}},
             0,
             {{0, 0, 1}, {1, 1, 1}},
             {0, 1}},
            {"enabled: channel 0, group 0", {{0, 4, 0}, {1, 4, 0}}, 1, {{0, 0, 0}}, {0}},
            {"without values: off", {{0, 0, 0}, {1, 0, 0}}, kNoValues, {{0, 0, 0}, {1, 1, 0}}, {0, 1}},
            {"no channels, enabled", {}, 1, {}, {}},
            {"no channels, disabled", {}, 0, {}, {}},
        },
        true);
}

// Keys must pass unchanged. Id 5 sits in slot 2, so the case also shows that links are addressed
// by channel id and not by position.
TEST(Node, Layouts)
{
    checkLayouts<CModNode>({{"three channels",
                             {{0, 0, 3}, {1, 1, 3}, {5, 2, 3}},
                             kNoValues,
                             {{0, 0, 3}, {1, 1, 3}, {5, 2, 3}},
                             {0, 1, 2}},
                            {"no channels", {}, kNoValues, {}, {}}},
                           false);
}

// A node's input mirror has room for the channels it is set up for. A larger room the set-up makes while a
// layout is read waits for the next layout, which takes it on the audio thread: the node then passes every
// channel of that layout, with no room made there.
TEST(Node, ALayoutOnTheAudioThreadTakesTheRoomTheSetUpMadeAhead)
{
    SigRig<CModNode> rig;
    rig.build();
    // Before any layout has been read, the room is taken at once, which the next line checks.
    rig.node()->reserveForChannels(2);
    EXPECT_EQ(rig.node()->mirrorRoom(), 2);
    rig.source.setChannels({{0, 0, 0}, {1, 0, 0}}, 48000);
    rig.produce(16);
    rig.consume();
    rig.node()->reserveForChannels(4);
    EXPECT_EQ(rig.node()->mirrorRoom(), 2); // read until the next layout
    // Ids equal slot numbers here, so k can serve below both as output index and as the id for
    // linkBuffer.
    const std::vector<CAudioChannelKey> four = {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {3, 1, 0}};
    rig.source.setChannels(four, 48000);
    for (const char* block : {"new layout", "steady block"})
    {
        SCOPED_TRACE(block);
        {
            // Covers only produce, where the layout is taken. The checks stay outside, since a
            // failing one builds a message and may allocate.
            CPoolRealtimeScope realtime;
            rig.produce(16);
        }
        EXPECT_EQ(rig.node()->mirrorRoom(), 4);
        ASSERT_EQ(rig.outputCount(), 4);
        for (int32_t k = 0; k < 4; ++k)
        {
            EXPECT_EQ(rig.outputKey(k), four[size_t(k)]);
            EXPECT_EQ(rig.linkBuffer(0, k), rig.source.published[k]) << k;
        }
        rig.consume();
    }
}

// Changes only the parameter between blocks, with no new layout: the process has to redo its
// routing from the switch alone. Received addresses are compared, not samples.
TEST(DualMono, SwitchingSwapOffRestoresTheIdentity)
{
    TestParam sw(1.0);
    SigRig<CModDualMono> rig;
    rig.addParam(0, &sw);
    rig.build();
    rig.source.setChannels({{0, 0, 0}, {1, 0, 0}}, 48000);
    rig.block(8);
    EXPECT_EQ(rig.sink(0).received[0], rig.source.published[1]);
    sw.set(0.0);
    rig.block(8);
    EXPECT_EQ(rig.sink(0).received[0], rig.source.published[0]);
    // Channel 1 is checked as well, because a half-undone swap could leave both outputs on input
    // 0.
    EXPECT_EQ(rig.sink(0).received[1], rig.source.published[1]);
}

// 1.0 and 0.7 both round to 1, so the single output stays. 0.2 rounds to 0 and brings the second
// channel back.
TEST(ForceMono, ChangeWithTheSameRoundedValueDoesNothing)
{
    TestParam sw(1.0);
    SigRig<CModForceMono> rig;
    rig.addParam(0, &sw);
    rig.build();
    rig.source.setChannels({{0, 0, 0}, {1, 0, 0}}, 48000);
    rig.block(8);
    ASSERT_EQ(rig.outputCount(), 1);
    sw.set(0.7);
    rig.block(8);
    EXPECT_TRUE(rig.routing().enabled());
    EXPECT_EQ(rig.outputCount(), 1);
    sw.set(0.2);
    rig.block(8);
    EXPECT_EQ(rig.outputCount(), 2);
}

// The outputs are one shared buffer holding the mean of the inputs, published under each input's
// key.
TEST(Mono, SumsAndPublishesUnderEveryId)
{
    struct Case
    {
        int channels;
        int temporaries;
    } cases[] = {{1, 0}, {2, 0}, {3, 0}, {4, 1}, {7, 2}, {16, 5}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.channels);
        SigRig<CModMono> rig(2);
        rig.build();
        std::vector<CAudioChannelKey> in;
        // Groups cycle through 0, 1, 2 so that a process rewriting the keys would be caught.
        for (int k = 0; k < c.channels; ++k)
            in.push_back({k, k % 3, 4});
        rig.source.setChannels(in, 48000);
        rig.produce(32);
        ASSERT_EQ(rig.outputCount(), c.channels);
        // Taken once as the reference address; it must be read before consume, while the links
        // hold the buffer.
        const double* sum = rig.linkBuffer(0, 0);
        for (int k = 0; k < c.channels; ++k)
        {
            EXPECT_EQ(rig.outputKey(k), in[size_t(k)]);
            EXPECT_EQ(rig.linkBuffer(1, k), sum);
        }
        // One reference per output and link on the same buffer: 16 channels on two links make 32.
        EXPECT_EQ(CAudioBufferPool::refCount(sum), 2 * c.channels);
        for (int i = 0; i < 32; ++i)
        {
            // Independent reference: for two channels at sample 0, (0.1 + 0.2) / 2 = 0.15. The
            // small tolerance allows for additions done in another order, which round differently.
            double want = 0;
            for (int k = 0; k < c.channels; ++k)
                want += sig(k, i);
            ASSERT_NEAR(sum[i], want / c.channels, 1e-15);
        }
        // A single channel needs no rounding at all, so the sample must match exactly.
        if (c.channels == 1)
        {
            EXPECT_EQ(sum[5], sig(0, 5));
        }
        rig.consume();
        EXPECT_TRUE(rig.balancedOver(16));
    }
}

// With no channels there is nothing to publish, yet the block still has to run through and leave
// no buffer behind.
TEST(Routing, EmptyLayoutsPublishAndMixNothing)
{
    SigRig<CModMono> mono;
    mono.build();
    mono.source.setChannels({}, 48000);
    mono.block(64);
    EXPECT_EQ(mono.outputCount(), 0);
    EXPECT_TRUE(mono.balancedOver(64));
    // A consumer of an empty junction still learns the block length.
    SigRig<CModNode> node;
    node.build();
    node.source.setChannels({}, 48000);
    node.block(64);
    EXPECT_EQ(node.outputCount(), 0);
    EXPECT_EQ(node.sink(0).lastBlock, 64);
}

// Without a sink nobody else would drop a new buffer, so the process must give it back itself. The
// outputs are still counted.
TEST(Routing, WithoutLinksNewBuffersAreReleasedAtOnce)
{
    SigRig<CModMono> mono(0);
    mono.build();
    mono.source.setChannels({{0, 0, 0}, {1, 0, 0}}, 48000);
    mono.block(16);
    EXPECT_EQ(mono.outputCount(), 2);
    EXPECT_TRUE(mono.balancedOver(16));
    SigRig<CModSidechainMute> mute(0);
    // Set to 1 so that the only channel is dropped and the process has to make a noise buffer, the
    // one output counted below.
    TestParam enable(1.0);
    mute.addParam(0, &enable);
    mute.build();
    mute.source.setChannels({{0, 0, 0}}, 48000);
    mute.block(16);
    EXPECT_EQ(mute.outputCount(), 1);
    EXPECT_TRUE(mute.balancedOver(16));
    EXPECT_GE(mute.instance.freeBuffers(), 0);
}

// Steps the process by hand, in the order publish, preProcess, process, releaseBuffers. The
// expected latency, 1234, is the larger of the two channels' third key numbers.
TEST(Output, ReportsTheInputLatency)
{
    SigRig<CModOutput> rig(0);
    rig.build();
    rig.source.setChannels({{0, 0, 1234}, {1, 1, 17}}, 48000);
    // The wrapper drives the output process's gathering itself.
    int64_t free[2] = {};
    // Two rounds, because a buffer lost per block only shows when the free counts are compared.
    for (int round = 0; round < 2; ++round)
    {
        rig.source.publish(8);
        rig.node()->preProcess();
        rig.node()->process();
        EXPECT_EQ(rig.node()->inputCount(), 2);
        // The free count is read after this release; earlier, the gathered inputs would still be
        // held.
        rig.node()->releaseBuffers();
        free[round] = rig.instance.freeBuffers();
    }
    EXPECT_EQ(rig.instance.env->latency, 1234);
    // Both buffers came back, each round.
    EXPECT_GE(free[0], 2);
    EXPECT_EQ(free[1], free[0]);
}

// --- sidechain

bool isNoise(const double* b, int n)
{
    // Guards against silence: an all-zero buffer lies within the range but is not noise. An empty
    // buffer gives false too.
    bool nonZero = false;
    for (int i = 0; i < n; ++i)
    {
        // The range is 65536 steps of 2^-57 starting at -2^-42. Since 65536 * 2^-57 = 2^-41, the
        // highest value is 2^-42 - 2^-57, just short of symmetric.
        if (b[i] < -std::ldexp(1.0, -42) || b[i] > -std::ldexp(1.0, -42) + 65535 * std::ldexp(1.0, -57))
            return false;
        nonZero = nonZero || b[i] != 0.0;
    }
    return nonZero;
}

// Outputs with a real input come first and those filled with noise follow, so "source 5 missing"
// lists channel 1 before channel 0. A NaN source leaves the channel on its own input, while 1e9,
// -1 and 16 give noise. Muted channels vanish, but one noise output under channel 0, group 0
// remains when none is left.
TEST(Sidechain, Routes)
{
    struct Case
    {
        const char* name;
        std::vector<CAudioChannelKey> in;
        std::vector<double> source, mute; // per element (channel id); empty: no values
        std::vector<CAudioChannelKey> out;
        std::vector<int> from; // input slot, or -1 for noise
    } cases[] = {
        {"no values: identity", {{0, 0, 0}, {1, 1, 0}}, {}, {}, {{0, 0, 0}, {1, 1, 0}}, {0, 1}},
        {"crossed", {{0, 0, 0}, {1, 1, 0}}, {1, 0}, {}, {{0, 0, 0}, {1, 1, 0}}, {1, 0}},
        {"source 5 missing", {{0, 0, 0}, {1, 1, 0}}, {5, 1}, {}, {{1, 1, 0}, {0, 0, 0}}, {1, -1}},
        {"source -1 and 16", {{0, 0, 0}, {1, 1, 0}}, {-1, 16}, {}, {{0, 0, 0}, {1, 1, 0}}, {-1, -1}},
        {"source 1e9 and NaN", {{0, 0, 0}, {1, 1, 0}}, {1e9, NAN}, {}, {{1, 1, 0}, {0, 0, 0}}, {1, -1}},
        {"mute 0.5 mutes, 0.49 does not", {{0, 0, 0}, {1, 1, 0}}, {}, {0.5, 0.49}, {{1, 1, 0}}, {1}},
        {"all muted", {{0, 2, 0}, {1, 3, 0}}, {}, {1, 1}, {{0, 0, 0}}, {-1}},
        {"no channels", {}, {}, {}, {{0, 0, 0}}, {-1}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestParam source, mute;
        // Writes group 0, one element per channel id. With an empty list nothing is written, which
        // is the case without values.
        for (size_t e = 0; e < c.source.size(); ++e)
            source.poke(0, int32_t(e), c.source[e]);
        for (size_t e = 0; e < c.mute.size(); ++e)
            mute.poke(0, int32_t(e), c.mute[e]);
        SigRig<CModSidechain> rig(2);
        rig.addParam(0, &source);
        rig.addParam(1, &mute);
        rig.build();
        rig.source.setChannels(c.in, 48000);
        // After the first block, which follows the new layout, a steady one (passed on by the node itself
        // when no output is noise).
        for (const char* block : {"first block", "steady block"})
        {
            SCOPED_TRACE(block);
            rig.produce(24);
            ASSERT_EQ(rig.outputCount(), int(c.out.size()));
            for (size_t k = 0; k < c.out.size(); ++k)
            {
                EXPECT_EQ(rig.outputKey(int(k)), c.out[k]) << k;
                // Looked up by id, since the output order can differ from the id order.
                const double* b = rig.linkBuffer(1, c.out[k].id);
                EXPECT_EQ(rig.linkBuffer(0, c.out[k].id), b);
                // A routed output must be the input's own buffer; noise has no known address, so
                // only its values can be checked.
                if (c.from[k] >= 0)
                    EXPECT_EQ(b, rig.source.published[c.from[k]]) << k;
                else
                    EXPECT_TRUE(isNoise(b, 24)) << k;
            }
            rig.consume();
        }
        EXPECT_TRUE(rig.balancedOver(16));
    }
}

// Element 1 is set, so channel 1 is dropped and channel 0 passes on in its own buffer.
TEST(SidechainMute, DropsEnabledChannels)
{
    TestParam enable;
    enable.setElements({0.0, 1.0});
    SigRig<CModSidechainMute> rig;
    rig.addParam(0, &enable);
    rig.build();
    rig.source.setChannels({{0, 0, 0}, {1, 1, 0}}, 48000);
    for (int block = 0; block < 2; ++block) // the second a steady block
    {
        rig.produce(16);
        ASSERT_EQ(rig.outputCount(), 1);
        EXPECT_EQ(rig.outputKey(0), (CAudioChannelKey{0, 0, 0}));
        EXPECT_EQ(rig.linkBuffer(0, 0), rig.source.published[0]) << block;
        // One link, one reference: the process must not keep one of its own.
        EXPECT_EQ(CAudioBufferPool::refCount(rig.source.published[0]), 1) << block;
        // The dropped input is already free before the sink runs.
        EXPECT_TRUE(rig.instance.isFree(rig.source.published[1])) << block;
        rig.consume();
    }
    EXPECT_TRUE(rig.balancedOver(16));
}

// Predicts the noise by running the generator on a copy of the process's state, then compares it
// with what the sink received.
TEST(SidechainMute, AllDroppedGivesFreshNoiseUnderTheFirstId)
{
    TestParam enable(1.0);
    SigRig<CModSidechainMute> rig;
    rig.addParam(0, &enable);
    rig.build();
    rig.source.setChannels({{3, 2, 9}, {4, 2, 9}}, 48000);
    // Gets the new layout out of the way, so that the state copied next is the one the following
    // block starts from.
    rig.block(1);
    CAntiDenormNoiseState st = rig.routing().noiseState();
    std::vector<double> want(40);
    // The copy and the process advance by 40 samples per round. The second round fails if the
    // process starts its noise over in each block.
    for (int call = 0; call < 2; ++call)
    {
        fillAntiDenormNoise(st, want.data(), 40);
        rig.block(40);
        ASSERT_EQ(rig.outputCount(), 1);
        EXPECT_EQ(rig.outputKey(0), (CAudioChannelKey{3, 2, 9}));
        // Bit patterns are compared, because == would accept -0.0 for 0.0.
        for (int i = 0; i < 40; ++i)
            ASSERT_EQ(std::bit_cast<uint64_t>(rig.sink(0).samples(0)[i]),
                      std::bit_cast<uint64_t>(want[size_t(i)]));
    }
    EXPECT_TRUE(rig.balancedOver(40));
}

// With an empty layout the process reports the problem on the console and still delivers one noise
// channel. The name, when given, is appended to the message.
TEST(SidechainMute, NoChannelsPrintsAndFallsBackToChannelZero)
{
    // Created before the rigs, so that no message they print is missed.
    ConsoleCapture console;
    SigRig<CModSidechainMute> named(1, "plugin.modMain.modScMute"), unnamed(1);
    for (auto* rig : {&named, &unnamed})
    {
        rig->build();
        rig->source.setChannels({}, 48000);
        rig->block(32);
        ASSERT_EQ(rig->outputCount(), 1);
        // A slot never laid out holds no id: the noise leaves as channel 0, group 0.
        EXPECT_EQ(rig->outputKey(0), (CAudioChannelKey{0, 0, 0}));
        EXPECT_TRUE(isNoise(rig->sink(0).samples(0), 32));
    }
    // One line per rig, in the order they ran. This is read before the named rig meets an empty
    // layout again below.
    EXPECT_EQ(console.lines(), (std::vector<std::string>{
                                   "Routing config error in CModSidechainMute! // plugin.modMain.modScMute",
                                   "Routing config error in CModSidechainMute!"}));
    // After a layout with channels, an empty one keeps the last first id.
    named.source.setChannels({{6, 1, 0}}, 48000);
    // This block stores key {6, 1, 0} in the first output slot; the empty layout after it replaces
    // the samples with noise but keeps that key.
    named.block(8);
    named.source.setChannels({}, 48000);
    named.block(8);
    EXPECT_EQ(named.outputKey(0), (CAudioChannelKey{6, 1, 0}));
}

// Each build is expected to advance the shared counter by one and seed from the new value, so two
// processes never start with the same noise.
TEST(Sidechain, ConsecutiveProcessesSeedFromConsecutiveCounterValues)
{
    SigRig<CModSidechain> a, b;
    // Read after both rigs are constructed and before either is built. Anything else drawing a
    // seed in between would shift the expected values.
    const uint64_t before = g_seedSequence.counter;
    a.build();
    b.build();
    CAntiDenormNoiseState wa, wb;
    seedAntiDenormNoiseFrom(wa, before + 1);
    seedAntiDenormNoiseFrom(wb, before + 2);
    EXPECT_EQ(a.routing().noiseState().s0, wa.s0);
    EXPECT_EQ(a.routing().noiseState().s2, wa.s2);
    EXPECT_EQ(b.routing().noiseState().s0, wb.s0);
    EXPECT_EQ(b.routing().noiseState().s1, wb.s1);
}

// The shipped-like chain under sanitizers: every switch toggled, the rate and the host's channel count
// changed between blocks, odd block sizes: finite output, no subnormals, every buffer back.
TEST(ShippedChain, TogglesRatesAndLayoutsStayClean)
{
    auto chain = std::make_unique<Chain>();
    const double rates[] = {44100, 48000, 22050, 384000, 96000};
    WrapperOutput& output = chain->out();
    const int32_t sizes[] = {256, 1, 4096, 3, 512, 17};
    // 2 * 13 * 6 = 156 blocks, so each switch flips 12 times and ends where it began.
    for (int b = 0; b < 2 * Chain::kToggles * 6; ++b)
    {
        chain->toggle(b);
        // Every seventh block also changes the layout, after the toggle, so both changes meet in
        // one block.
        if (b % 7 == 0)
        {
            // Rates repeat after 5 changes and the mono input after 3. At b = 7 the input is mono
            // at 48000, at b = 14 stereo at 22050. The 23 changes cover all 15 pairings of rate
            // and step.
            const double rate = rates[(b / 7) % 5];
            if ((b / 7) % 3 == 1)
                chain->rig.source.setChannels({{0, 0, 0}}, rate); // a mono host input
            else
                chain->rig.source.setChannels({{0, 0, 0}, {1, 0, 0}}, rate);
        }
        chain->block(sizes[b % 6]);
        // No combination of switches may leave the output process without a channel.
        ASSERT_GE(output.inputCount(), 1);
    }
    // The counters add up over the whole run, so one check at the end covers every block.
    EXPECT_EQ(output.nonFinite, 0);
    EXPECT_EQ(output.subnormals, 0);
    EXPECT_TRUE(chain->rig.balancedOver(64));
}

} // namespace
} // namespace zek::test
