// Real time: a delay module whose time changes every 10 blocks within the capacity it has warmed up to, and
// the latency uniformer's padding, run 1000 blocks of changing sizes after warm-up with no system
// allocation, no mutex call, no write and no pool call on the audio thread. A minute of silence after a
// tone leaves no subnormal sample.
#include "DelayTestSupport.h"
#include "RealtimeCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace zek::test
{
namespace
{

using P = CModDelayModule::Param;

struct DelayChain
{
    DelayChain()
    {
        rig.attr("latency", "0.02");
        rig.attr("is-latency-seconds", "true");
        rig.attr("is-latency-positive", "true");
        const int uniformer = rig.addStage(rigDefTag<CModLatencyUniformerDef>(), "modLatencyUniformer");
        rig.attrTo(uniformer, "latencies",
                   "44100=2114;48000=2289;88200=4099;96000=4450;176400=8069;192000=8771");
        rig.source.setChannels({{0, 0, 0}, {1, 0, 0}}, 48000);
        rig.source.signal = [](int32_t c, int64_t i) { return 0.5 * std::sin(0.05 * double(i) + c); };
        for (int k = 0; k < CModDelayModule::kParamCount; ++k)
            rig.addParam(k, &params[k]);
        params[P::kTime].set(0.02); // the capacity the changes stay within: 40 ms with the budget
        params[P::kSamples].set(0.0);
        params[P::kTransTime].set(0.005);
        params[P::kBlockSize].set(2048);
        params[P::kTimeMode].set(0.0);
        rig.build();
    }

    void block(int32_t n) { rig.block(n); }
    RigSink& sink() { return rig.sink(); }

    // Every 10 blocks another time within -20..+20 ms, and another mode now and then.
    void change(int b)
    {
        if (b % 10 != 0)
            return;
        params[P::kTime].poke(0, 0, 0.002 * double((b / 10) % 21 - 10));
        if (b % 70 == 0)
            params[P::kTimeMode].poke(0, 0, double((b / 70) % 3));
    }

    TestParam params[CModDelayModule::kParamCount];
    ModuleRig<CModDelayModule> rig{false, "modDelay"};
};

TEST(DelayRealtime, ThousandBlocksWithChanges)
{
    ASSERT_TRUE(realtimeCounterActive());
    auto chain = std::make_unique<DelayChain>();
    const int32_t sizes[] = {256, 1, 4096, 3, 512};
    {
        AudioThreadScope audio;
        // Warm-up: every time the counted blocks will use, in every mode, has been visited.
        for (int b = 0; b < 1500; ++b)
        {
            chain->change(b);
            chain->block(sizes[b % 5]);
        }
    }
    ASSERT_EQ(chain->sink().channels(), 2);
    EXPECT_EQ(chain->sink().desc(0).latency, 2289);
    {
        AudioThreadScope audio;
        resetRealtimeCounts();
        for (int b = 0; b < 1000; ++b)
        {
            chain->change(b);
            chain->block(sizes[b % 5]);
        }
        const RealtimeCounts c = realtimeCounts();
        EXPECT_EQ(c.allocs, 0u);
        EXPECT_EQ(c.frees, 0u);
        EXPECT_EQ(c.mutexLocks, 0u);
        EXPECT_EQ(c.writes, 0u);
        EXPECT_EQ(c.poolCalls, 0u);
    }
    EXPECT_EQ(chain->sink().nonFinite, 0);
    // A minute of silence after the tone: the crossfades keep running, nothing subnormal comes out.
    chain->rig.source.signal = nullptr;
    chain->sink().subnormals = 0;
    for (int b = 0; b < 48000 * 60 / 512; ++b)
    {
        chain->change(b);
        chain->block(512);
        for (int32_t k = 0; k < 2; ++k)
            for (int32_t i = 0; i < 512; ++i)
                ASSERT_NE(std::fpclassify(chain->sink().samples(k)[i]), FP_SUBNORMAL);
    }
    EXPECT_EQ(chain->sink().subnormals, 0);
    EXPECT_TRUE(chain->rig.balancedOver(512));
    chain.reset();
}

} // namespace
} // namespace zek::test
