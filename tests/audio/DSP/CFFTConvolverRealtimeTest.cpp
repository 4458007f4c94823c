// Steady-state processing of a convolver bank on an audio thread: no allocation, no lock, no write, no pool
// call, whatever the call lengths, across resets; a rebuild takes no lock either. Release builds only (the
// counter replaces malloc).
#include "CFFTConvolverBank.h"
#include "CFFTSpecPool.h"
#include "CFFTSpectraStore.h"
#include "FftCpu.h"
#include "HeldLock.h"
#include "RealtimeCounter.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>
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
    // A stage of the FFT library's transforms gives its holder back and takes one again, from the pool's
    // lock-free lists; one of the kernel set's takes none.
    EXPECT_EQ(counts.mutexLocks, 0u);
    EXPECT_EQ(counts.writes, 0u);
    EXPECT_EQ(fftSpecHolderCount(8) + fftSpecHolderCount(10), holders);
}

// A rebuild on the audio thread while another thread holds the spectra store's lock for good (a collect that
// never ends): it returns without waiting and its stages still find the shared spectra, the same bits as a
// bank of its own.
TEST(CFFTConvolverBankRealtime, ARebuildGoesOnPastAHeldSpectraStore)
{
    ASSERT_TRUE(test::realtimeCounterActive());
    cpuInitDispatchLevel();
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> h(2401), in(4096);
    for (double& v : h)
        v = dist(rng);
    for (double& v : in)
        v = dist(rng);
    CFFTSpectraStore store;
    CFFTSpectraPins pins;
    const CFFTSpectraShare making{&store, &pins}, finding{&store, nullptr};
    CFFTConvolverBank made, rebuilt;
    ASSERT_TRUE(made.build(dspHeapBufferSource(), 128, h.data(), int64_t(h.size()), &making));
    ASSERT_TRUE(rebuilt.build(dspHeapBufferSource(), 128, h.data(), int64_t(h.size()), &finding));
    ASSERT_EQ(rebuilt.stageCount(), 2);

    bool built = false, returned = false;
    test::RealtimeCounts counts;
    {
        test::HeldLock held(store.lock());
        std::thread audio(
            [&]
            {
                returned = test::returnsWhileHeld(held,
                                                  [&]
                                                  {
                                                      test::AudioThreadScope scope;
                                                      test::resetRealtimeCounts();
                                                      built =
                                                          rebuilt.build(dspHeapBufferSource(), 128, h.data(),
                                                                        int64_t(h.size()), &finding);
                                                      counts = test::realtimeCounts();
                                                  });
            });
        audio.join();
    }
    EXPECT_TRUE(returned) << "the rebuild waited for the held lock";
    EXPECT_EQ(counts.lockWaits, 0u);
    ASSERT_TRUE(built);
    for (int32_t i = 0; i < rebuilt.stageCount(); ++i)
        EXPECT_EQ(rebuilt.stage(i).sharedSpectra(), made.stage(i).sharedSpectra()) << i;
    CFFTConvolverBank own;
    ASSERT_TRUE(own.build(dspHeapBufferSource(), 128, h.data(), int64_t(h.size())));
    std::vector<double> a(in.size()), b(in.size());
    own.process(in.data(), a.data(), int32_t(in.size()));
    rebuilt.process(in.data(), b.data(), int32_t(in.size()));
    EXPECT_EQ(a, b);
}

} // namespace
} // namespace zek
