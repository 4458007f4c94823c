// Real time: once warmed up, the workspace kernels run, retune and mix on an audio thread without touching
// the allocators, a mutex or a file.
#include "BiquadTestSupport.h"
#include "CDCDAWVectorOps.h"
#include "RealtimeCounter.h"

#include <gtest/gtest.h>

#include <array>

namespace zek::test
{
namespace
{

constexpr int kBands = 8;
constexpr int kChannels = 2;
constexpr int kBlock = 256;

TEST(WorkspaceRealtime, KernelsUpdatesAndVectorOpsTouchNothingAfterWarmUp)
{
    ASSERT_TRUE(zek::test::realtimeCounterActive());

    // Everything a process owns is made before its audio thread runs.
    CDCDAWContext context;
    std::vector<Stage> stages;
    std::array<std::vector<double>, kBands> low, high;
    for (int band = 0; band < kBands; ++band)
    {
        const Shape shape = kShapes[band % 5];
        low[size_t(band)] = designFor(shape, 100.0 * (band + 1));
        high[size_t(band)] = designFor(shape, 130.0 * (band + 1), 2.0);
        for (int ch = 0; ch < kChannels; ++ch)
            stages.emplace_back(&context, shape);
    }
    std::vector<double> input[kChannels] = {randomSignal(kBlock, 1), randomSignal(kBlock, 2)};
    std::vector<double> bandOut(kBlock), sum[kChannels];
    for (auto& s : sum)
        s.assign(kBlock, 0.0);
    const CDCDAWOp add = {&DCDAW_addto, 2, 1, "DCDAW_addto"};
    const CDCDAWOp scale = {&DCDAW_mulsto, 1, 1, "DCDAW_mulsto"};

    auto runBlock = [&](int block)
    {
        for (size_t i = 0; i < stages.size(); ++i)
        {
            const size_t band = i / kChannels;
            const int ch = int(i % kChannels);
            if (block % 20 == 0 && block > 0)
                stages[i].update((block / 20) % 2 ? high[band] : low[band]);
            stages[i].process(bandOut.data(), input[ch].data(), kBlock);
            double* vectors[5] = {sum[ch].data(), bandOut.data(), nullptr, nullptr, nullptr};
            context.run(add, kBlock, 0.0, vectors);
        }
        for (auto& s : sum)
        {
            double* vectors[5] = {s.data(), nullptr, nullptr, nullptr, nullptr};
            context.run(scale, kBlock, 0.5, vectors);
        }
    };

    {
        zek::test::AudioThreadScope audio;
        for (size_t i = 0; i < stages.size(); ++i)
            stages[i].init(low[i / kChannels], 48000.0);
        runBlock(0); // warm-up: the context's first call record comes from the pool
        zek::test::resetRealtimeCounts();
        for (int block = 1; block <= 1000; ++block)
            runBlock(block);
        const zek::test::RealtimeCounts counts = zek::test::realtimeCounts();
        EXPECT_EQ(counts.allocs, 0u);
        EXPECT_EQ(counts.frees, 0u);
        EXPECT_EQ(counts.mutexLocks, 0u);
        EXPECT_EQ(counts.writes, 0u);
        EXPECT_EQ(counts.poolCalls, 0u);
    }
    for (const auto& s : sum)
        for (double v : s)
            ASSERT_TRUE(std::isfinite(v));
}

// The check above is not vacuous: the counter sees a fresh context take its first record from the pool.
TEST(WorkspaceRealtime, TheCounterSeesAFirstRun)
{
    CDCDAWContext context;
    Stage stage(&context, Shape::Common);
    zek::test::AudioThreadScope audio;
    zek::test::resetRealtimeCounts();
    stage.init(designFor(Shape::Common, 1000.0), 48000.0);
    EXPECT_GT(zek::test::realtimeCounts().poolCalls, 0u);
}

} // namespace
} // namespace zek::test
