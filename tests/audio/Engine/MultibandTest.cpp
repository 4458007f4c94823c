// Multiband splits: band counts from the two parameters, parallel and chained filter wiring, pass-through
// and removed ports, and the signal of every band summed downstream.
#include "CAudioProcessMB.h"
#include "TerminalSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{

using namespace zek::test;

class Multiband : public ::testing::Test, public ::testing::WithParamInterface<uint32_t>
{
protected:
    void TearDown() override { audioConsoleQueue().drain(); }
    static CAudioProcessMB* mb(TerminalRun& run) { return dynamic_cast<CAudioProcessMB*>(run.main); }
    // Gains by band: filters "plugin.t.lp" / ".hp", band processes "plugin.t.mod".
    void setGains(TerminalRun& run, const char* param, const std::vector<double>& gains)
    {
        CAudioParam* p = g.collector.acquireParam(CString(std::string("plugin.t.").append(param).c_str()));
        for (size_t e = 0; e < gains.size(); ++e)
            setAudioParamValue(p, 0, int32_t(e), gains[e]);
        (void)run;
    }
    void setFreqs(TerminalRun& run, double count, const std::vector<double>& freqs)
    {
        setAudioParamValue(run.param("band-count"), 0, 0, count);
        for (size_t e = 0; e < freqs.size(); ++e)
            setAudioParamValue(run.param("freqs"), 0, int32_t(e), freqs[e]);
    }
    TerminalData data;
    GraphDriver g;
};

TEST(MultibandCount, LeadingAscendingFrequenciesBelowHalfTheRate)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case
    {
        int32_t count;
        std::vector<double> freqs;
        int32_t bands;
    } cases[] = {
        {1, {100, 1000}, 1},     {4, {100, 1000, 30000}, 3},
        {4, {100, 50, 1000}, 2}, {4, {100, 1000, 2000, 3000}, 4},
        {0, {100}, 1},           {-7, {100}, 1},
        {3, {-1, 100}, 1},       {3, {nan, 100}, 1},
        {3, {24000}, 1},         {9, {}, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CAudioProcessMB::bandCountFor(c.count, c.freqs.data(), int32_t(c.freqs.size()), 48000.0),
                  c.bands)
            << c.count;
}

TEST_F(Multiband, CountOneGivesOneBandWithoutFilter)
{
    TerminalRun run(data.def("mb"), g);
    setGains(run, "mod.gain", {3.0});
    run.run(128, 64);
    CAudioProcessMB* m = mb(run);
    ASSERT_EQ(m->bandCount(), 1);
    EXPECT_EQ(m->sequenceCount(), 1);
    for (int64_t t = 0; t < g.time; ++t)
        ASSERT_EQ(run.out(1)[size_t(t)], GraphDriver::x(1, t) * 3.0);
}

TEST_P(Multiband, ParallelBandsSumDownstream)
{
    const uint32_t n = GetParam();
    TerminalRun run(data.def("mb"), g);
    g.rate = 48000.0;
    g.layout();
    setFreqs(run, 4, {100, 1000, 30000});
    setGains(run, "lp.gain", {2.0, 3.0, 5.0});
    setGains(run, "mod.gain", {7.0, 11.0, 13.0});
    run.run(1100, n);
    CAudioProcessMB* m = mb(run);
    ASSERT_EQ(m->bandCount(), 3);
    EXPECT_EQ(m->sequenceCount(), 6);
    for (int c = 0; c < 2; ++c)
    {
        for (int64_t t = 0; t < g.time; ++t)
        {
            const double x = GraphDriver::x(c, t);
            const double y = x * 2.0 * 7.0 + x * 3.0 * 11.0 + x * 5.0 * 13.0;
            ASSERT_NEAR(run.out(c)[size_t(t)], y, 1e-12 * y) << c << " " << t;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BlockSizes, Multiband, ::testing::Values(1u, 64u, 512u));

// The split enters its remapping before anything binds: every band's filter reads the split's "gain" in
// place of its own, and the entry leaves the collector with the split.
TEST_F(Multiband, RemappedFilterGainDrivesEveryBand)
{
    const CString filterGain("plugin.t.lp.gain");
    {
        TerminalRun run(data.def("mbRemap"), g);
        EXPECT_TRUE(g.collector.isParamRemapped(filterGain));
        EXPECT_EQ(run.main->remapNameCount(), 1);
        g.rate = 48000.0;
        g.layout();
        setFreqs(run, 4, {100, 1000, 30000});
        setGains(run, "gain", {2.0, 3.0, 5.0});
        setGains(run, "lp.gain", {100.0, 100.0, 100.0}); // not bound: the remapping wins
        setGains(run, "mod.gain", {7.0, 11.0, 13.0});
        run.run(256, 64);
        ASSERT_EQ(mb(run)->bandCount(), 3);
        for (int64_t t = 0; t < g.time; ++t)
        {
            const double x = GraphDriver::x(0, t);
            const double y = x * 2.0 * 7.0 + x * 3.0 * 11.0 + x * 5.0 * 13.0;
            ASSERT_NEAR(run.out(0)[size_t(t)], y, 1e-12 * std::fabs(y)) << t;
        }
    }
    EXPECT_FALSE(g.collector.isParamRemapped(filterGain));
}

TEST_F(Multiband, ChainedBandsRebuildTheOldLastBand)
{
    TerminalRun run(data.def("mbChain"), g);
    setFreqs(run, 2, {100, 1000});
    setGains(run, "lp.gain", {2.0, 3.0, 5.0});
    setGains(run, "hp.gain", {0.5, 0.25, 0.125});
    setGains(run, "mod.gain", {7.0, 11.0, 13.0});
    run.run(128, 64);
    CAudioProcessMB* m = mb(run);
    ASSERT_EQ(m->bandCount(), 2);
    const CAudioProcessBase* band0 = m->bandAt(0)->process;
    // The last band takes the high-pass output unfiltered.
    ASSERT_EQ(m->bandAt(1)->lowPass.count(), 1);
    EXPECT_EQ(m->bandAt(1)->lowPass[0], nullptr);
    for (int64_t t = 0; t < 128; ++t)
    {
        const double x = GraphDriver::x(0, t);
        ASSERT_NEAR(run.out(0)[size_t(t)], x * 2.0 * 7.0 + x * 0.5 * 11.0, 1e-12) << t;
    }
    const uint32_t steady = g.context.graphVersion;
    setAudioParamValue(run.param("band-count"), 0, 0, 3.0);
    run.run(128, 64);
    ASSERT_EQ(m->bandCount(), 3);
    EXPECT_GT(g.context.graphVersion, steady); // the band sequence was rebuilt
    EXPECT_EQ(m->bandAt(0)->process, band0);
    EXPECT_NE(m->bandAt(1)->lowPass[0], nullptr);
    EXPECT_NE(m->bandAt(1)->highPass[0], nullptr);
    EXPECT_EQ(m->bandAt(2)->lowPass[0], nullptr);
    for (int64_t t = 128; t < 256; ++t)
    {
        const double x = GraphDriver::x(0, t);
        const double y = x * 2.0 * 7.0 + x * 0.5 * 3.0 * 11.0 + x * 0.5 * 0.25 * 13.0;
        ASSERT_NEAR(run.out(0)[size_t(t)], y, 1e-12 * y) << t;
    }
}

// Counts up and down, through the single band, in parallel and in a chain: each count gives the sum of its
// bands, and the sub-processes made, in use or out of the graph, stay those the largest count needs (a band
// that left is handed back, and made anew in place when the count returns).
class MultibandCounts : public Multiband
{
protected:
    void upAndDown(bool chain);
};

void MultibandCounts::upAndDown(bool chain)
{
    const std::vector<double> lp = {2.0, 3.0, 5.0, 17.0}, hp = {0.5, 0.25, 0.125, 0.0625},
                              mod = {7.0, 11.0, 13.0, 19.0};
    TerminalRun run(data.def(chain ? "mbChain" : "mb"), g);
    g.rate = 48000.0;
    g.layout();
    setFreqs(run, 3, {100, 1000, 2000});
    setGains(run, "lp.gain", lp);
    setGains(run, "hp.gain", hp);
    setGains(run, "mod.gain", mod);
    CAudioProcessMB* m = mb(run);
    int kept = -1;
    for (const int32_t n : {3, 1, 3, 2, 4, 1, 2, 4, 3})
    {
        SCOPED_TRACE(n);
        setAudioParamValue(run.param("band-count"), 0, 0, double(n));
        const int64_t start = g.time;
        run.run(128, 64);
        ASSERT_EQ(m->bandCount(), n);
        // What each band passes of the input: the single band all of it; in a chain every band after the
        // first reads the high-pass outputs before it, the last one unfiltered.
        double sum = 0.0, through = 1.0;
        for (int b = 0; b < n; ++b)
        {
            const bool filtered = n > 1 && !(chain && b == n - 1);
            sum += through * (filtered ? lp[size_t(b)] : 1.0) * mod[size_t(b)];
            through *= chain ? hp[size_t(b)] : 1.0;
        }
        for (int64_t t = start; t < g.time; ++t)
        {
            const double x = GraphDriver::x(0, t);
            ASSERT_NEAR(run.out(0)[size_t(t)], x * sum, 1e-12 * std::fabs(x * sum)) << t;
        }
        int live = 0;
        for (int b = 0; b < n; ++b)
        {
            const CAudioProcessMBBand* band = m->bandAt(b);
            live += band->process != nullptr;
            for (const CArray<CAudioProcessBase*>* list : {&band->pre, &band->lowPass, &band->highPass})
                for (const CAudioProcessBase* p : *list)
                    live += p != nullptr;
        }
        // The counts change in the audio copy alone here, blocks off the audio thread: a band that left waits
        // in its slot, handed back, until a count that needs it makes it anew there.
        if (n == 4)
            kept = live + m->spareCount();
        if (kept >= 0)
        {
            EXPECT_EQ(live + m->spareCount(), kept);
        }
        EXPECT_LE(m->madeBandCount(), 4);
    }
    // Four bands: each a band process and a low-pass, in a chain also a high-pass (the last band's unused).
    EXPECT_EQ(kept, 4 * (chain ? 3 : 2));
}

TEST_F(MultibandCounts, ParallelBands)
{
    upAndDown(false);
}

TEST_F(MultibandCounts, ChainedBands)
{
    upAndDown(true);
}

TEST_F(Multiband, PassThroughAndRemovedPorts)
{
    TerminalRun run(data.def("mb"), g);
    CAudioProcessMB* m = mb(run);
    // "1, x, -2, 0x3,": the number pieces that are not negative.
    ASSERT_EQ(m->passThroughCount(), 2);
    EXPECT_EQ(m->passThroughAt(0), 1);
    EXPECT_EQ(m->passThroughAt(1), 3);
    setFreqs(run, 3, {100, 1000});
    CAudioChannelEnv* side = run.main->createInputEnv(1, 0);
    CAudioChannelEnv* other = run.main->createInputEnv(2, 0);
    CAudioLayoutEntry entry = {};
    side->setLayout(&entry, 1, g.rate);
    other->setLayout(&entry, 1, g.rate);
    run.run(64, 64);
    ASSERT_EQ(m->bandCount(), 3);
    for (int b = 0; b < 3; ++b)
    {
        const CAudioProcessMBBand* band = m->bandAt(b);
        CAudioProcessPort* p1 = band->process->findPort(1);
        ASSERT_NE(p1, nullptr) << b;
        EXPECT_EQ(p1->channelCount, 1u);
        ASSERT_EQ(band->lowPass.count(), 3);
        EXPECT_EQ(band->lowPass[1], nullptr); // unfiltered
        EXPECT_NE(band->lowPass[2], nullptr);
    }
    run.main->removeInputEnv(other);
    run.run(64, 64);
    for (int b = 0; b < 3; ++b)
        EXPECT_EQ(m->bandAt(b)->lowPass.count(), 2) << b;
    EXPECT_EQ(m->sequenceCount(), 6);
}

TEST_F(Multiband, MissingParameterNamesAreErrors)
{
    const CString name("plugin.t");
    for (auto [def, line] : {std::pair{"mbNoFreq", "No 'multiband-freq-param' attribute defined."},
                             std::pair{"mbNoCount", "No 'multiband-count-param' attribute defined."}})
    {
        CAudioProcessBase* slot = nullptr;
        CAudioProcessDefBase* d = data.def(def);
        ASSERT_NE(d, nullptr) << def;
        EXPECT_EQ(firstLine(d->instantiate(slot, name, &g.context, 0, 0, g.pool(), false, false)), line);
        delete slot;
    }
}

} // namespace
