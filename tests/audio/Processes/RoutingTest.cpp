// Routing processes: layouts, references per link, the mixer, empty layouts, processes without links,
// sidechain selection and noise.
#include "CModDualMono.h"
#include "CModForceMono.h"
#include "CModMono.h"
#include "CModNode.h"
#include "CModSidechain.h"
#include "CSeedSequence.h"
#include "ConsoleCapture.h"
#include "HarnessGraph.h"
#include "ShippedChain.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <memory>

namespace zek::test
{
namespace
{

double sig(int32_t c, int64_t i)
{
    return 0.1 * (c + 1) + 0.001 * double(i % 17);
}

// source -> routing process -> `links` sinks.
template<class T>
struct RoutingRig
{
    explicit RoutingRig(int links = 1, const char* name = "") : source(&pool), proc(&pool, name)
    {
        source.linkTo(proc);
        source.signal = sig;
        for (int k = 0; k < links; ++k)
        {
            sinks.push_back(std::make_unique<CHarnessSink>(&pool));
            proc.linkTo(*sinks.back());
        }
    }
    void build()
    {
        proc.allocParams();
        proc.init();
    }
    // Source and process only: the sinks still hold their references.
    void produce(int32_t n)
    {
        source.rootBlockLength = n;
        source.process();
        proc.process();
    }
    void consume()
    {
        for (auto& s : sinks)
            s->process();
    }
    void block(int32_t n)
    {
        produce(n);
        consume();
    }
    CAudioBufferPool pool;
    CHarnessSource source;
    CHarnessRouting<T> proc;
    std::vector<std::unique_ptr<CHarnessSink>> sinks;
};

constexpr double kNoValues = -100.0;

struct LayoutCase
{
    const char* name;
    std::vector<CAudioChannelKey> in;
    double sw; // the switch parameter (kNoValues: storage without values)
    std::vector<CAudioChannelKey> out;
    std::vector<int> from; // input slot feeding each output
};

template<class T>
void checkLayouts(const std::vector<LayoutCase>& cases, bool hasSwitch)
{
    for (const LayoutCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CAudioParamStorage sw;
        if (c.sw != kNoValues)
            sw.set(c.sw);
        RoutingRig<T> rig(2);
        if (hasSwitch)
            rig.proc.defineParam(0, &sw);
        rig.build();
        rig.source.setChannels(c.in, 48000);
        rig.produce(16);
        ASSERT_EQ(rig.proc.outputCount(), int(c.out.size()));
        for (size_t k = 0; k < c.out.size(); ++k)
        {
            EXPECT_EQ(rig.proc.outputDesc(int(k)), c.out[k]) << k;
            const double* b = rig.source.published[c.from[k]];
            // Every link holds the buffer under the output's id.
            EXPECT_EQ(rig.proc.outputLink(0).buffers[c.out[k].id], b);
            EXPECT_EQ(rig.proc.outputLink(1).buffers[c.out[k].id], b);
        }
        // References: one per output and link, no more (the process dropped its own).
        for (size_t s = 0; s < c.in.size(); ++s)
        {
            int uses = 0;
            for (int f : c.from)
                uses += f == int(s);
            EXPECT_EQ(CAudioBufferPool::refCount(rig.source.published[s]), 2 * uses) << "slot " << s;
        }
        rig.consume();
        EXPECT_EQ(rig.pool.liveBuffers(), 0);
        EXPECT_EQ(rig.pool.badReleases(), 0);
        EXPECT_EQ(rig.proc.overwrites(), 0);
    }
}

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

TEST(DualMono, SwitchingSwapOffRestoresTheIdentity)
{
    CAudioParamStorage sw(1.0);
    RoutingRig<CModDualMono> rig;
    rig.proc.defineParam(0, &sw);
    rig.build();
    rig.source.setChannels({{0, 0, 0}, {1, 0, 0}}, 48000);
    rig.block(8);
    EXPECT_EQ(rig.sinks[0]->received[0], rig.source.published[1]);
    sw.set(0.0);
    rig.proc.changeParam(0);
    rig.block(8);
    EXPECT_EQ(rig.sinks[0]->received[0], rig.source.published[0]);
    EXPECT_EQ(rig.sinks[0]->received[1], rig.source.published[1]);
}

TEST(ForceMono, ChangeWithTheSameRoundedValueDoesNothing)
{
    CAudioParamStorage sw(1.0);
    RoutingRig<CModForceMono> rig;
    rig.proc.defineParam(0, &sw);
    rig.build();
    rig.source.setChannels({{0, 0, 0}, {1, 0, 0}}, 48000);
    rig.block(8);
    ASSERT_EQ(rig.proc.outputCount(), 1);
    sw.set(0.7);
    rig.proc.changeParam(0);
    rig.block(8);
    EXPECT_TRUE(rig.proc.routing.enabled());
    EXPECT_EQ(rig.proc.outputCount(), 1);
    sw.set(0.2);
    rig.proc.changeParam(0);
    rig.block(8);
    EXPECT_EQ(rig.proc.outputCount(), 2);
}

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
        RoutingRig<CModMono> rig(2);
        rig.build();
        std::vector<CAudioChannelKey> in;
        for (int k = 0; k < c.channels; ++k)
            in.push_back({k, k % 3, 4});
        rig.source.setChannels(in, 48000);
        rig.produce(32);
        EXPECT_EQ(rig.proc.lastMixTemporaries(), c.temporaries);
        ASSERT_EQ(rig.proc.outputCount(), c.channels);
        const double* sum = rig.proc.outputLink(0).buffers[0];
        for (int k = 0; k < c.channels; ++k)
        {
            EXPECT_EQ(rig.proc.outputDesc(k), in[size_t(k)]);
            EXPECT_EQ(rig.proc.outputLink(1).buffers[k], sum);
        }
        EXPECT_EQ(CAudioBufferPool::refCount(sum), 2 * c.channels);
        for (int i = 0; i < 32; ++i)
        {
            double want = 0;
            for (int k = 0; k < c.channels; ++k)
                want += sig(k, i);
            ASSERT_NEAR(sum[i], want / c.channels, 1e-15);
        }
        if (c.channels == 1)
        {
            EXPECT_EQ(sum[5], sig(0, 5));
        }
        rig.consume();
        EXPECT_EQ(rig.pool.liveBuffers(), 0);
        EXPECT_EQ(rig.pool.badReleases(), 0);
    }
}

TEST(Routing, EmptyLayoutsPublishAndMixNothing)
{
    RoutingRig<CModMono> mono;
    mono.build();
    mono.source.setChannels({}, 48000);
    mono.block(64);
    EXPECT_EQ(mono.proc.outputCount(), 0);
    EXPECT_EQ(mono.pool.allocations(), 0);
    // A consumer of an empty junction still learns the block length.
    RoutingRig<CModNode> node;
    node.build();
    node.source.setChannels({}, 48000);
    node.block(64);
    EXPECT_EQ(node.proc.outputCount(), 0);
    EXPECT_EQ(node.sinks[0]->lastBlock, 64);
}

TEST(Routing, WithoutLinksNewBuffersAreReleasedAtOnce)
{
    RoutingRig<CModMono> mono(0);
    mono.build();
    mono.source.setChannels({{0, 0, 0}, {1, 0, 0}}, 48000);
    mono.block(16);
    EXPECT_EQ(mono.proc.outputCount(), 2);
    EXPECT_EQ(mono.pool.liveBuffers(), 0);
    RoutingRig<CModSidechainMute> mute(0);
    CAudioParamStorage enable(1.0);
    mute.proc.defineParam(0, &enable);
    mute.build();
    mute.source.setChannels({{0, 0, 0}}, 48000);
    mute.block(16);
    EXPECT_EQ(mute.proc.outputCount(), 1);
    EXPECT_EQ(mute.pool.liveBuffers(), 0);
    EXPECT_EQ(mute.pool.badReleases(), 0);
}

TEST(Output, ReportsTheInputLatency)
{
    CAudioEnv env;
    RoutingRig<CModOutput> rig(0);
    rig.proc.audioEnv = &env;
    rig.build();
    rig.source.setChannels({{0, 0, 1234}, {1, 1, 17}}, 48000);
    // The wrapper drives the output process's gathering itself.
    rig.source.rootBlockLength = 8;
    rig.source.process();
    rig.proc.preProcess();
    rig.proc.process();
    EXPECT_EQ(rig.proc.port(0).count, 2);
    rig.proc.releaseBuffers();
    EXPECT_EQ(env.latency, 1234);
    EXPECT_EQ(rig.pool.liveBuffers(), 0);
}

// --- sidechain

bool isNoise(const double* b, int n)
{
    bool nonZero = false;
    for (int i = 0; i < n; ++i)
    {
        if (b[i] < -std::ldexp(1.0, -42) || b[i] > -std::ldexp(1.0, -42) + 65535 * std::ldexp(1.0, -57))
            return false;
        nonZero = nonZero || b[i] != 0.0;
    }
    return nonZero;
}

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
        CAudioParamStorage source, mute;
        if (!c.source.empty())
        {
            source.setElements({});
            source.values[0] = c.source;
        }
        if (!c.mute.empty())
        {
            mute.setElements({});
            mute.values[0] = c.mute;
        }
        RoutingRig<CModSidechain> rig(2);
        rig.proc.defineParam(0, &source);
        rig.proc.defineParam(1, &mute);
        rig.build();
        rig.source.setChannels(c.in, 48000);
        rig.produce(24);
        ASSERT_EQ(rig.proc.outputCount(), int(c.out.size()));
        for (size_t k = 0; k < c.out.size(); ++k)
        {
            EXPECT_EQ(rig.proc.outputDesc(int(k)), c.out[k]) << k;
            const double* b = rig.proc.outputLink(1).buffers[c.out[k].id];
            EXPECT_EQ(rig.proc.outputLink(0).buffers[c.out[k].id], b);
            if (c.from[k] >= 0)
                EXPECT_EQ(b, rig.source.published[c.from[k]]) << k;
            else
                EXPECT_TRUE(isNoise(b, 24)) << k;
        }
        rig.consume();
        EXPECT_EQ(rig.pool.liveBuffers(), 0);
        EXPECT_EQ(rig.pool.badReleases(), 0);
    }
}

TEST(SidechainMute, DropsEnabledChannels)
{
    CAudioParamStorage enable;
    enable.setElements({0.0, 1.0});
    RoutingRig<CModSidechainMute> rig;
    rig.proc.defineParam(0, &enable);
    rig.build();
    rig.source.setChannels({{0, 0, 0}, {1, 1, 0}}, 48000);
    rig.produce(16);
    ASSERT_EQ(rig.proc.outputCount(), 1);
    EXPECT_EQ(rig.proc.outputDesc(0), (CAudioChannelKey{0, 0, 0}));
    EXPECT_EQ(rig.proc.outputLink(0).buffers[0], rig.source.published[0]);
    rig.consume();
}

TEST(SidechainMute, AllDroppedGivesFreshNoiseUnderTheFirstId)
{
    CAudioParamStorage enable(1.0);
    RoutingRig<CModSidechainMute> rig;
    rig.proc.defineParam(0, &enable);
    rig.build();
    rig.source.setChannels({{3, 2, 9}, {4, 2, 9}}, 48000);
    rig.block(1);
    CAntiDenormNoiseState st = rig.proc.routing.noiseState();
    std::vector<double> want(40);
    for (int call = 0; call < 2; ++call)
    {
        fillAntiDenormNoise(st, want.data(), 40);
        rig.block(40);
        ASSERT_EQ(rig.proc.outputCount(), 1);
        EXPECT_EQ(rig.proc.outputDesc(0), (CAudioChannelKey{3, 2, 9}));
        for (int i = 0; i < 40; ++i)
            ASSERT_EQ(std::bit_cast<uint64_t>(rig.sinks[0]->samples(0)[i]),
                      std::bit_cast<uint64_t>(want[size_t(i)]));
    }
    EXPECT_EQ(rig.pool.liveBuffers(), 0);
}

TEST(SidechainMute, NoChannelsPrintsAndFallsBackToChannelZero)
{
    ConsoleCapture console;
    RoutingRig<CModSidechainMute> named(1, "plugin.modMain.modScMute"), unnamed(1);
    for (auto* rig : {&named, &unnamed})
    {
        rig->build();
        rig->source.setChannels({}, 48000);
        rig->block(32);
        ASSERT_EQ(rig->proc.outputCount(), 1);
        // A slot never laid out holds no id: the noise leaves as channel 0, group 0.
        EXPECT_EQ(rig->proc.outputDesc(0), (CAudioChannelKey{0, 0, 0}));
        EXPECT_EQ(rig->proc.overwrites(), 0);
        EXPECT_TRUE(isNoise(rig->sinks[0]->samples(0), 32));
    }
    EXPECT_EQ(console.lines(), (std::vector<std::string>{
                                   "Routing config error in CModSidechainMute! // plugin.modMain.modScMute",
                                   "Routing config error in CModSidechainMute!"}));
    // After a layout with channels, an empty one keeps the last first id.
    named.source.setChannels({{6, 1, 0}}, 48000);
    named.block(8);
    named.source.setChannels({}, 48000);
    named.block(8);
    EXPECT_EQ(named.proc.outputDesc(0), (CAudioChannelKey{6, 1, 0}));
}

TEST(Sidechain, ConsecutiveProcessesSeedFromConsecutiveCounterValues)
{
    RoutingRig<CModSidechain> a, b;
    const uint64_t before = g_seedSequence.counter;
    a.proc.init();
    b.proc.init();
    CAntiDenormNoiseState wa, wb;
    seedAntiDenormNoiseFrom(wa, before + 1);
    seedAntiDenormNoiseFrom(wb, before + 2);
    EXPECT_EQ(a.proc.routing.noiseState().s0, wa.s0);
    EXPECT_EQ(a.proc.routing.noiseState().s2, wa.s2);
    EXPECT_EQ(b.proc.routing.noiseState().s0, wb.s0);
    EXPECT_EQ(b.proc.routing.noiseState().s1, wb.s1);
}

// The shipped-like chain under sanitizers: every switch toggled, the rate and the host's channel count
// changed between blocks, odd block sizes: finite output, no subnormals, every buffer back.
TEST(ShippedChain, TogglesRatesAndLayoutsStayClean)
{
    auto chain = std::make_unique<Chain>();
    const double rates[] = {44100, 48000, 22050, 384000, 96000};
    const int32_t sizes[] = {256, 1, 4096, 3, 512, 17};
    for (int b = 0; b < 2 * Chain::kToggles * 6; ++b)
    {
        chain->toggle(b);
        if (b % 7 == 0)
        {
            const double rate = rates[(b / 7) % 5];
            if ((b / 7) % 3 == 1)
                chain->source.setChannels({{0, 0, 0}}, rate); // a mono host input
            else
                chain->source.setChannels({{0, 0, 0}, {1, 0, 0}}, rate);
        }
        runBlock(chain->source, chain->chain, sizes[b % 6]);
        ASSERT_GE(chain->output.inputCount(), 1);
    }
    EXPECT_EQ(chain->output.nonFinite, 0);
    EXPECT_EQ(chain->output.subnormals, 0);
    EXPECT_EQ(chain->pool.liveBuffers(), 0);
    EXPECT_EQ(chain->pool.badReleases(), 0);
    EXPECT_EQ(chain->pool.emptyRequests(), 0);
    for (CAudioProcessBase* p : chain->chain)
        EXPECT_EQ(p->overwrites(), 0) << p->name.narrowText();
}

} // namespace
} // namespace zek::test
