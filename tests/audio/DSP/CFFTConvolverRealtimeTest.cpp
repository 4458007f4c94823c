// Steady-state processing of a convolver bank on an audio thread: no allocation, no lock, no write, no pool
// call, whatever the call lengths, across resets; a rebuild takes no lock either. Release builds only (the
// counter replaces malloc).
#include "CFFTConvolverBank.h"
#include "CFFTSpecPool.h"
#include "FftCpu.h"
#include "RealtimeCounter.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace zek
{
namespace
{

TEST(CFFTConvolverBankRealtime, SteadyStateProcessingAllocatesAndLocksNothing)
{
    ASSERT_TRUE(test::realtimeCounterActive());
    cpuInitDispatchLevel();
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> h(2401);
    for (double& v : h)
        v = dist(rng);
    // Two channels, as the phase rotation runs them.
    CFFTConvolverBank banks[2];
    for (CFFTConvolverBank& bank : banks)
        ASSERT_TRUE(bank.build(dspHeapBufferSource(), 128, h.data(), int64_t(h.size())));
    std::vector<double> in(512), out(512);
    for (double& v : in)
        v = dist(rng);

    test::AudioThreadScope audioThread;
    // Warm-up: every stage primed and past its first blocks.
    for (int i = 0; i < 64; ++i)
        for (CFFTConvolverBank& bank : banks)
            bank.process(in.data(), out.data(), 512);
    test::resetRealtimeCounts();
    std::uniform_int_distribution<int32_t> length(1, 512);
    for (int block = 0; block < 1000; ++block)
    {
        const int32_t n = length(rng);
        for (CFFTConvolverBank& bank : banks)
        {
            if (block == 500)
                bank.reset();
            bank.process(in.data(), out.data(), n);
        }
    }
    const test::RealtimeCounts counts = test::realtimeCounts();
    EXPECT_EQ(counts.allocs, 0u);
    EXPECT_EQ(counts.frees, 0u);
    EXPECT_EQ(counts.mutexLocks, 0u);
    EXPECT_EQ(counts.writes, 0u);
    EXPECT_EQ(counts.poolCalls, 0u);
}

TEST(CFFTConvolverBankRealtime, RebuildTakesNoLockAndKeepsItsHolders)
{
    ASSERT_TRUE(test::realtimeCounterActive());
    cpuInitDispatchLevel();
    std::vector<double> h(2401, 0.25);
    CFFTConvolverBank bank;
    ASSERT_TRUE(bank.build(dspHeapBufferSource(), 128, h.data(), int64_t(h.size())));
    ASSERT_EQ(bank.stageCount(), 2);
    const int32_t holders = fftSpecHolderCount(8) + fftSpecHolderCount(10);

    test::AudioThreadScope audioThread;
    test::resetRealtimeCounts();
    ASSERT_TRUE(bank.build(dspHeapBufferSource(), 128, h.data(), int64_t(h.size())));
    const test::RealtimeCounts counts = test::realtimeCounts();
    // Each stage gives its holder back and takes one again, under the pool's spin lock.
    EXPECT_EQ(counts.mutexLocks, 0u);
    EXPECT_EQ(counts.writes, 0u);
    EXPECT_EQ(fftSpecHolderCount(8) + fftSpecHolderCount(10), holders);
}

} // namespace
} // namespace zek
