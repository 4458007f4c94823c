// Real time: the correlation remap feeding the correlation meter, and level meters (plain, inverted
// difference, loudness) on the same input, run 1000 blocks after warm-up while posting records, with
// parameter changes every 10 blocks. The audio thread makes no system allocation, takes no mutex (the
// collector's spin lock is no mutex) and writes nothing; its only pool calls are the records it posts. A
// minute of silence afterwards leaves no subnormal reading.
#include "CModMeter.h"
#include "CModMeterCorr.h"
#include "CModMeterCorrRemap.h"
#include "MeterTestSupport.h"
#include "RealtimeCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <xmmintrin.h>

namespace zek::test
{
namespace
{

using P = CModMeterModule::Param;

struct MeterChain
{
    MeterChain()
        : source(&pool), side(&pool), remap(&pool, "modCorrRemap"), corr(&pool, "modCorr", true),
          level(&pool, "modMeterOut", false), diff(&pool, "modMeterRLDiff", true),
          loud(&pool, "modMeterLoud", false)
    {
        source.setChannels({{0, 0, 0}, {1, 0, 0}}, 48000);
        side.setChannels({{2, 0, 0}, {3, 0, 0}}, 48000);
        source.signal = [](int32_t c, int64_t i) { return sine(c ? 331 : 440, 48000, i, 0.7); };
        side.signal = [](int32_t c, int64_t i) { return sine(c ? 97 : 1000, 48000, i, 0.3); };
        source.linkTo(remap, 0);
        side.linkTo(remap, 1);
        remap.linkTo(corr, 0);
        for (CAudioProcessTerminalBase* t : {&level, &diff, &loud})
            source.linkTo(*t, 0);
        remap.defineParam(0, &primary);
        remap.defineParam(1, &secondary);
        primary.set(0);
        secondary.set(1);
        avgTime.set(0.1);
        corr.addParam(0, &avgTime);
        loudParams.set(1.0);
        for (int k = 0; k < CModMeterModule::kParamCount; ++k)
        {
            levelParams[k].set(0.0);
            level.addParam(k, &levelParams[k]);
            diff.addParam(k, &levelParams[k]);
            loud.addParam(k, k == P::kUseEbu128 ? &loudParams : &levelParams[k]);
        }
        levelParams[P::kPeakTime].set(1.0);
        levelParams[P::kRmsTime].set(0.3);
        levelParams[P::kRelease].set(0.5);
        levelParams[P::kGain].set(1.0);
        levelParams[P::kPeakGain].set(1.0);
        levelParams[P::kBiasTime].set(2.0);
        corr.def = corrDef.object;
        level.def = levelDef.object;
        diff.def = diffDef.object;
        loud.def = levelDef.object;
        for (CAudioProcessBase* p : chain)
        {
            p->audioEnv = &env;
            p->vizCollector = &collector;
        }
        buildProcesses(chain);
    }

    void block(int32_t n)
    {
        side.rootBlockLength = n;
        runBlock(side, {}, n);
        runBlock(source, chain, n);
    }

    // Every 10 blocks: another secondary pick, another gain and averaging time (no reset, no new memory).
    void change(int b)
    {
        if (b % 10 != 0)
            return;
        secondary.poke(0, 0, (b / 10) % 2 ? 3.0 : 1.0);
        remap.changeParam(1);
        levelParams[P::kGain].poke(0, 0, 1.0 + 0.01 * (b % 7));
        for (CAudioProcessTerminalBase* t : {&level, &diff, &loud})
            t->changeParam(P::kGain);
        avgTime.poke(0, 0, (b / 10) % 2 ? 0.1 : 0.2);
        corr.changeParam(0);
    }

    CAudioBufferPool pool;
    CAudioEnv env;
    CAudioVizCollector collector;
    Definition<> corrDef{{}};
    Definition<> levelDef{{{"fps", "6"}}};
    Definition<> diffDef{{{"fps", "6"}, {"is-diff", "true"}, {"is-inverted", "true"}}};
    CAudioParamStorage primary, secondary, avgTime, loudParams;
    CAudioParamStorage levelParams[CModMeterModule::kParamCount];
    CHarnessSource source;
    CHarnessSource side;
    CHarnessRouting<CModMeterCorrRemap> remap;
    CAudioProcessTerminal<CModMeterCorrModule> corr;
    CAudioProcessTerminal<CModMeterModule> level;
    CAudioProcessTerminal<CModMeterModule> diff;
    CAudioProcessTerminal<CModMeterModule> loud;
    std::vector<CAudioProcessBase*> chain{&remap, &corr, &level, &diff, &loud};
};

TEST(MetersRealtime, ThousandBlocksPostingRecords)
{
    ASSERT_TRUE(realtimeCounterActive());
    auto chain = std::make_unique<MeterChain>();
    const int32_t sizes[] = {256, 1, 4096, 3, 512};
    {
        AudioThreadScope audio;
        for (int b = 0; b < 1500; ++b)
        {
            chain->change(b);
            chain->block(sizes[b % 5]);
        }
    }
    // The warm-up's records go back to the pool, so that the counted blocks find their records' memory there.
    chain->collector.clear();
    const int64_t postedBefore = chain->collector.posted();
    {
        AudioThreadScope audio;
        resetRealtimeCounts();
        const unsigned int csr = _mm_getcsr();
        bool csrKept = true;
        for (int b = 0; b < 1000; ++b)
        {
            chain->change(b);
            chain->block(sizes[b % 5]);
            csrKept = csrKept && _mm_getcsr() == csr;
        }
        const RealtimeCounts c = realtimeCounts();
        const int64_t posted = chain->collector.posted() - postedBefore;
        EXPECT_TRUE(csrKept);
        EXPECT_EQ(c.allocs, 0u);
        EXPECT_EQ(c.frees, 0u);
        EXPECT_EQ(c.mutexLocks, 0u);
        EXPECT_EQ(c.writes, 0u);
        EXPECT_EQ(c.poolCalls, uint64_t(posted)); // one pooled record per frame, nothing else
        EXPECT_GT(posted, 900);
    }
    for (const char* name : {"modCorr", "modMeterOut", "modMeterRLDiff", "modMeterLoud"})
    {
        const auto records = chain->collector.meters(name);
        EXPECT_FALSE(records.empty()) << name;
        for (const auto& r : records)
            EXPECT_TRUE(std::isfinite(r.value1) && std::isfinite(r.value2)) << name;
    }
    // A minute of silence after the tone: the averages decay to zero without a subnormal reading.
    chain->collector.clear();
    chain->source.signal = nullptr;
    chain->side.signal = nullptr;
    for (int b = 0; b < 48000 * 60 / 512; ++b)
        chain->block(512);
    for (const char* name : {"modCorr", "modMeterOut", "modMeterRLDiff", "modMeterLoud"})
        for (const auto& r : chain->collector.meters(name))
        {
            EXPECT_NE(std::fpclassify(r.value1), FP_SUBNORMAL) << name;
            EXPECT_NE(std::fpclassify(r.value2), FP_SUBNORMAL) << name;
            EXPECT_FALSE(std::isnan(r.value1) || std::isnan(r.value2)) << name;
        }
    EXPECT_EQ(chain->pool.badReleases(), 0);
    for (CAudioProcessBase* p : chain->chain)
        EXPECT_EQ(p->overwrites(), 0) << p->name.narrowText();
    chain->collector.clear();
    chain.reset();
}

} // namespace
} // namespace zek::test
