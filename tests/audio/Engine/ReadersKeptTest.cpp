// The answers about who reads a node's outputs, kept from block to block, on real processes: a passing
// node whose only reader is a meter, which reads its input only while someone listens to it. A listener
// coming or going changes no parameter, layout or link of either process: the node must still see the
// change on the very next block.
#include "AudioModuleDefs.h"
#include "CAudioProcessTerminal.h"
#include "CModMeterCorr.h"
#include "CModNode.h"
#include "ProcessRig.h"
#include "TestParam.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace zek::test
{
namespace
{

double tone(int32_t, int64_t i)
{
    return 0.8 * std::sin(2.0 * std::numbers::pi * 997.0 * double(i) / 48000.0);
}

// source -> node -> correlation meter ("meter", 1000 records a second: one per 48 samples at 48 kHz).
struct NodeToMeter
{
    NodeToMeter()
    {
        const int meter = rig.addStage(rigTag<CAudioProcessTerminal<CModMeterCorrModule>>(), "meter");
        rig.attrTo(meter, "is-terminal-whole", "1");
        rig.attrTo(meter, "fps", "1000");
        rig.source.setChannels({{0, 0, 0}, {1, 0, 0}}, 48000);
        rig.source.signal = tone;
        rig.build();
    }
    CAudioProcessTerminalBase* meter() const
    {
        return static_cast<CAudioProcessTerminalBase*>(rig.process(1));
    }
    void run(int blocks)
    {
        for (int b = 0; b < blocks; ++b)
            rig.block(48);
    }

    RoutingRig<CModNode> rig{0, "node"};
};

// Unheard, the meter leaves its input alone and the node skips; from the block after the first listener
// arrives the node passes again and every record of the meter measures the tone (both channels alike:
// correlation 1). The same after the listener left and came back.
TEST(KeptReaders, AMeterGainingItsFirstListenerIsFedFromTheNextBlock)
{
    NodeToMeter g;
    g.run(4);
    CVizSource* source = g.rig.instance.viz->getVizSource(CString("meter"));
    ASSERT_NE(source, nullptr);
    EXPECT_FALSE(g.meter()->readsInputEnv(0, g.rig.process(0)->outputEnvAt(0)));
    EXPECT_FALSE(g.rig.process(0)->outputLinksRead());

    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        if (round == 0)
            g.rig.instance.listenViz("meter"); // the rig keeps the source's records from here
        else
        {
            g.rig.instance.viz->listenSource(source);
            g.rig.instance.beginBlock();
        }
        g.run(5);
        EXPECT_TRUE(g.rig.process(0)->outputLinksRead());
        const auto records = g.rig.instance.meters("meter");
        ASSERT_GE(records.size(), 4u);
        for (const RigInstance::Meter& r : records)
            EXPECT_NEAR(r.value1, 1.0, 1e-9);

        g.rig.instance.viz->unlistenSource(source);
        g.rig.instance.beginBlock();
        g.run(3);
        EXPECT_FALSE(g.rig.process(0)->outputLinksRead());
        g.rig.instance.clearMeters();
    }
}

// source -> node -> port 1 of the Hilbert mix; source -> its port 0; the mix -> sink. At phase 0 the mix
// passes port 0 and leaves port 1 alone.
struct NodeToMix
{
    NodeToMix()
    {
        const int mix = rig.addStage(rigDefTag<CModHilbertMixDef>(), "modHilbertMix", false);
        rig.link(0, mix, 1);
        rig.feedFromSource(mix, 0);
        phase.set(0.0);
        invert.set(0.0);
        rig.addParamTo(mix, 0, &phase);
        rig.addParamTo(mix, 1, &invert);
        rig.source.setChannels({{0, 0, 0}, {1, 1, 0}}, 48000);
        rig.source.signal = tone;
        rig.build();
    }
    // Channel 0 of the last block over the tone: one ratio for every sample, NaN when they differ.
    double ratio(int32_t n)
    {
        const double* out = rig.sink().samples(0);
        double k = std::nan("");
        for (int32_t i = 0; i < n; ++i)
        {
            const double x = tone(0, time - n + i);
            if (std::fabs(x) < 0.1)
                continue;
            const double r = out[i] / x;
            if (std::isnan(k))
                k = r;
            else if (std::fabs(r - k) > 1e-9)
                return std::nan("");
        }
        return k;
    }
    void block(int32_t n)
    {
        rig.block(n);
        time += n;
    }

    TestParam phase, invert;
    RoutingRig<CModNode> rig{1, "node"};
    int64_t time = 0;
};

// The mix starts reading port 1 in the update a phase change brings: that very block the node passes again
// and the mix turns the tone (here both ports carry it: out = (a + b) x), and it stops with the next change
// back to 0, where the node skips again.
TEST(KeptReaders, AReaderStartingOrStoppingInAnUpdateIsSeenThatBlock)
{
    NodeToMix g;
    for (int b = 0; b < 3; ++b)
        g.block(64);
    EXPECT_FALSE(g.rig.process(0)->outputLinksRead());
    EXPECT_DOUBLE_EQ(g.ratio(64), 1.0);
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE(round);
        g.phase.set(60.0);
        g.block(64);
        const double turned = g.ratio(64);
        EXPECT_GT(std::fabs(turned - 1.0), 0.1);
        g.block(64);
        EXPECT_DOUBLE_EQ(g.ratio(64), turned);
        EXPECT_TRUE(g.rig.process(0)->outputLinksRead());

        g.phase.set(0.0);
        g.block(64);
        EXPECT_DOUBLE_EQ(g.ratio(64), 1.0);
        g.block(64);
        EXPECT_FALSE(g.rig.process(0)->outputLinksRead());
    }
}

} // namespace
} // namespace zek::test
