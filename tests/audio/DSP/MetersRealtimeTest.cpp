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

const char* const kSources[] = {"modCorr", "modMeterOut", "modMeterRLDiff", "modMeterLoud"};

// The remap (main input on port 0, a side input on port 1) feeding the correlation meter; the three level
// meters fed by the main input.
struct MeterChain
{
    MeterChain()
    {
        rig.source.setChannels({{0, 0, 0}, {1, 0, 0}}, 48000);
        rig.source.signal = [](int32_t c, int64_t i) { return sine(c ? 331 : 440, 48000, i, 0.7); };
        RigSource& side = rig.addPort1();
        side.setChannels({{2, 0, 0}, {3, 0, 0}}, 48000);
        side.signal = [](int32_t c, int64_t i) { return sine(c ? 97 : 1000, 48000, i, 0.3); };
        const int corr = rig.addStage(rigTag<CAudioProcessTerminal<CModMeterCorrModule>>(), "modCorr");
        rig.attrTo(corr, "is-terminal-whole", "1");
        const int level =
            rig.addStage(rigTag<CAudioProcessTerminal<CModMeterModule>>(), "modMeterOut", false);
        const int diff =
            rig.addStage(rigTag<CAudioProcessTerminal<CModMeterModule>>(), "modMeterRLDiff", false);
        const int loud =
            rig.addStage(rigTag<CAudioProcessTerminal<CModMeterModule>>(), "modMeterLoud", false);
        for (int stage : {level, diff, loud})
        {
            rig.feedFromSource(stage);
            rig.attrTo(stage, "fps", "6");
        }
        rig.attrTo(diff, "is-terminal-whole", "1");
        rig.attrTo(diff, "is-diff", "true");
        rig.attrTo(diff, "is-inverted", "true");
        rig.addParam(0, &primary);
        rig.addParam(1, &secondary);
        primary.set(0);
        secondary.set(1);
        avgTime.set(0.1);
        rig.addParamTo(corr, 0, &avgTime);
        loudParams.set(1.0);
        for (int k = 0; k < CModMeterModule::kParamCount; ++k)
        {
            levelParams[k].set(0.0);
            rig.addParamTo(level, k, &levelParams[k]);
            rig.addParamTo(diff, k, &levelParams[k]);
            rig.addParamTo(loud, k, k == P::kUseEbu128 ? &loudParams : &levelParams[k]);
        }
        levelParams[P::kPeakTime].set(1.0);
        levelParams[P::kRmsTime].set(0.3);
        levelParams[P::kRelease].set(0.5);
        levelParams[P::kGain].set(1.0);
        levelParams[P::kPeakGain].set(1.0);
        levelParams[P::kBiasTime].set(2.0);
        for (const char* name : kSources)
            rig.instance.listenViz(name);
        rig.build();
    }

    void block(int32_t n) { rig.block(n); }

    // Every 10 blocks: another secondary pick, another gain and averaging time (no reset, no new memory).
    void change(int b)
    {
        if (b % 10 != 0)
            return;
        secondary.poke(0, 0, (b / 10) % 2 ? 3.0 : 1.0);
        levelParams[P::kGain].poke(0, 0, 1.0 + 0.01 * (b % 7));
        avgTime.poke(0, 0, (b / 10) % 2 ? 0.1 : 0.2);
    }

    // Records read back since the last call, over every source.
    int64_t drain()
    {
        int64_t n = 0;
        for (const char* name : kSources)
            n += int64_t(rig.instance.meters(name).size());
        rig.instance.clearMeters();
        return n;
    }

    TestParam primary, secondary, avgTime, loudParams;
    TestParam levelParams[CModMeterModule::kParamCount];
    RoutingRig<CModMeterCorrRemap> rig{0, "modCorrRemap"};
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
    chain->drain();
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
        resetRealtimeCounts();
        const int64_t posted = chain->drain();
        resetRealtimeCounts();
        EXPECT_TRUE(csrKept);
        EXPECT_EQ(c.allocs, 0u);
        EXPECT_EQ(c.frees, 0u);
        EXPECT_EQ(c.mutexLocks, 0u);
        EXPECT_EQ(c.writes, 0u);
        EXPECT_EQ(c.poolCalls, uint64_t(posted)); // one pooled record per frame, nothing else
        EXPECT_GT(posted, 900);
    }
    for (const char* name : kSources)
    {
        chain->block(8192);
        const auto records = chain->rig.instance.meters(name);
        EXPECT_FALSE(records.empty()) << name;
        for (const auto& r : records)
            EXPECT_TRUE(std::isfinite(r.value1) && std::isfinite(r.value2)) << name;
    }
    // A minute of silence after the tone: the averages decay to zero without a subnormal reading.
    chain->drain();
    chain->rig.source.signal = nullptr;
    chain->rig.port1->signal = nullptr;
    auto check = [&]
    {
        for (const char* name : kSources)
            for (const auto& r : chain->rig.instance.meters(name))
            {
                EXPECT_NE(std::fpclassify(r.value1), FP_SUBNORMAL) << name;
                EXPECT_NE(std::fpclassify(r.value2), FP_SUBNORMAL) << name;
                EXPECT_FALSE(std::isnan(r.value1) || std::isnan(r.value2)) << name;
            }
        chain->rig.instance.clearMeters(); // the queues keep at most 1024 records each
    };
    for (int b = 0; b < 48000 * 60 / 512; ++b)
    {
        chain->block(512);
        if (b % 256 == 255)
            check();
    }
    check();
    EXPECT_GE(chain->rig.instance.freeBuffers(), 0);
    chain.reset();
}

} // namespace
} // namespace zek::test
