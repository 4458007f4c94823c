// Real transforms through the public entry points at every dispatch level this processor runs.
#include "FftTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace zek::test
{
namespace
{

// Runs the public real transforms at the dispatch levels this processor supports and compares them
// with a long-double reference, with their own round trip, with exact spectra and between builds.
// The level is a global that decides which build answers, so a test selects it first and only then
// creates its `SpecHolder`, because a record made by one build is refused by another. Orders run
// up to the limit given here, 18 at level 4 and 17 elsewhere, unless a test needs a narrower
// range. The later tests cover mixing levels and sharing one record between threads.
int maxOrderOfLevel(int level)
{
    return level == 4 ? 18 : 17;
}

// Largest tolerated error against the long-double reference, in units of the last place of the largest
// output: the transforms are accurate to a few ulps at every size.
constexpr double kMaxUlps = 6.0;

// One way of calling a transform: where the output goes, how the buffers are aligned and who
// supplies the work memory.
struct Variant
{
    bool inPlace;
    size_t offset; // 0: 64-byte aligned, 1: only 8-byte aligned
    // When false, null is passed and the library must find its own work memory. When true, the
    // holder's buffer is passed, which is itself null for orders that need none.
    bool callerWork;
};

// A selection rather than all eight combinations: library-supplied work memory is tried only out
// of place on buffers aligned to 8 bytes.
constexpr Variant kVariants[] = {{false, 0, true}, {true, 0, true}, {false, 1, false}, {true, 1, true}};

TEST(FftTransform, ForwardAndInverseMatchTheReferenceAtEveryLevelAndOrder)
{
    for (const LevelCode lc : runnableLevels())
    {
        ScopedLevel level(lc.code);
        // Confirms that the processor code really chose the intended level, for example code 33
        // for level 2; otherwise the loop would test some other build under this label.
        ASSERT_EQ(fftDispatchLevel, lc.level);
        for (int order = 0; order <= maxOrderOfLevel(lc.level); ++order)
        {
            SCOPED_TRACE(::testing::Message() << "level " << lc.level << " order " << order);
            const size_t n = size_t(1) << order;
            SpecHolder holder(order, kFftNoScale);
            ASSERT_EQ(holder.status(), kFftOk);
            const std::vector<double> x = randomSignal(n, 1000 + order);
            const std::vector<long double> refSpectrum = referenceForward(x);
            std::vector<double> spectrum(n);
            // The inverse takes doubles, so the reference spectrum is rounded first and the
            // reference signal is computed from the rounded values. The rounding is then not
            // counted as an error of the inverse.
            for (size_t i = 0; i < n; ++i)
                spectrum[i] = static_cast<double>(refSpectrum[i]);
            const std::vector<long double> refSignal = referenceInverse(spectrum);
            for (const Variant v : kVariants)
            {
                SCOPED_TRACE(::testing::Message() << "in place " << v.inPlace << " offset " << v.offset);
                AlignedDoubles a(n, v.offset), b(n, v.offset);
                std::memcpy(a.data(), x.data(), n * sizeof(double));
                double* out = v.inPlace ? a.data() : b.data();
                uint8_t* work = v.callerWork ? holder.work() : nullptr;
                ASSERT_EQ(fftForwardRealToPerm(a.data(), out, holder.spec(), work), kFftOk);
                EXPECT_LE(errorUlps(out, refSpectrum), kMaxUlps);

                // The input is loaded again because an in-place forward transform has overwritten
                // it.
                std::memcpy(a.data(), spectrum.data(), n * sizeof(double));
                ASSERT_EQ(fftInversePermToReal(a.data(), out, holder.spec(), work), kFftOk);
                EXPECT_LE(errorUlps(out, refSignal), kMaxUlps);
            }
        }
    }
}

TEST(FftTransform, RoundTripReturnsNTimesTheSignalOrTheSignalWithScaling)
{
    for (const LevelCode lc : runnableLevels())
    {
        ScopedLevel level(lc.code);
        for (int order = 0; order <= maxOrderOfLevel(lc.level); ++order)
        {
            const size_t n = size_t(1) << order;
            const std::vector<double> x = randomSignal(n, 77 + order);
            for (const int flag : {kFftNoScale, kFftScaleForward, kFftScaleInverse, kFftScaleSqrtBoth})
            {
                SCOPED_TRACE(::testing::Message()
                             << "level " << lc.level << " order " << order << " flag " << flag);
                SpecHolder holder(order, flag);
                ASSERT_EQ(holder.status(), kFftOk);
                std::vector<double> y(n);
                ASSERT_EQ(fftForwardRealToPerm(x.data(), y.data(), holder.spec(), holder.work()), kFftOk);
                // The inverse runs in place on the spectrum, while the forward call left `x`
                // intact for the comparison below.
                ASSERT_EQ(fftInversePermToReal(y.data(), y.data(), holder.spec(), holder.work()), kFftOk);
                // Without scaling, the pair multiplies the signal by n. Each other flag brings the
                // product back to 1, through 1/n on one side or 1/sqrt(n) on both.
                const double factor = flag == kFftNoScale ? static_cast<double>(n) : 1.0;
                double worst = 0;
                for (size_t i = 0; i < n; ++i)
                    worst = std::max(worst, std::fabs(y[i] - factor * x[i]));
                // The bound grows with the number of stages and with the factor: order 10 without
                // scaling allows 160 * 2^-52 * 1024, about 3.6e-11. At order 0 the first term is
                // zero and the tiny constant leaves room for practically no error.
                EXPECT_LE(worst, 16 * order * 0x1p-52 * factor + 1e-300);
            }
        }
    }
}

TEST(FftTransform, ScaledForwardEqualsTheSpectrumTimesTheFactor)
{
    for (const LevelCode lc : runnableLevels())
    {
        ScopedLevel level(lc.code);
        for (const int order : {0, 3, 5, 6, 7, 10, 12})
        {
            SCOPED_TRACE(::testing::Message() << "level " << lc.level << " order " << order);
            const size_t n = size_t(1) << order;
            const std::vector<double> x = randomSignal(n, 5 + order);
            SpecHolder plain(order, kFftNoScale), scaled(order, kFftScaleForward);
            std::vector<double> a(n), b(n);
            ASSERT_EQ(fftForwardRealToPerm(x.data(), a.data(), plain.spec(), nullptr), kFftOk);
            ASSERT_EQ(fftForwardRealToPerm(x.data(), b.data(), scaled.spec(), nullptr), kFftOk);
            // Dividing by n, a power of two, only changes the exponent, so the expected value adds
            // no rounding of its own. At order 10 the tolerance is 1e-15 * 32 = 3.2e-14.
            for (size_t i = 0; i < n; ++i)
                EXPECT_NEAR(b[i], a[i] / static_cast<double>(n), 1e-15 * std::sqrt(double(n)));
        }
    }
}

// The SSE4.1 build performs the SSSE3 build's operations in the same order: equal bits wherever both use
// the same form of split table (below order 17).
TEST(FftTransform, Sse41AndSsse3BuildsGiveTheSameBits)
{
    // The levels are listed in rising order, so fewer than three entries means that level 3 is not
    // there to compare.
    const std::vector<LevelCode> levels = runnableLevels();
    if (levels.size() < 3)
        GTEST_SKIP() << "needs SSE4.1";
    for (int order = 0; order <= 16; ++order)
    {
        SCOPED_TRACE(::testing::Message() << "order " << order);
        const size_t n = size_t(1) << order;
        const std::vector<double> x = randomSignal(n, 400 + order);
        std::vector<double> spectra[2], signals[2];
        for (int i = 0; i < 2; ++i)
        {
            ScopedLevel level(i == 0 ? 33 : 38);
            SpecHolder holder(order, kFftNoScale);
            spectra[i].resize(n);
            signals[i].resize(n);
            ASSERT_EQ(fftForwardRealToPerm(x.data(), spectra[i].data(), holder.spec(), nullptr), kFftOk);
            // Any n real numbers form a valid Perm spectrum, so the random signal serves as input
            // to the inverse as well.
            ASSERT_EQ(fftInversePermToReal(x.data(), signals[i].data(), holder.spec(), nullptr), kFftOk);
        }
        // Comparing bytes is stricter than comparing values: 0.0 and -0.0 would count as
        // different.
        EXPECT_EQ(0, std::memcmp(spectra[0].data(), spectra[1].data(), n * sizeof(double)));
        EXPECT_EQ(0, std::memcmp(signals[0].data(), signals[1].data(), n * sizeof(double)));
    }
}

TEST(FftTransform, ImpulseAndConstantGiveExactSpectra)
{
    for (const LevelCode lc : runnableLevels())
    {
        ScopedLevel level(lc.code);
        for (int order = 2; order <= 12; ++order)
        {
            SCOPED_TRACE(::testing::Message() << "level " << lc.level << " order " << order);
            const size_t n = size_t(1) << order;
            SpecHolder holder(order, kFftNoScale);
            std::vector<double> x(n, 0.0), y(n);
            x[0] = 1.0;
            ASSERT_EQ(fftForwardRealToPerm(x.data(), y.data(), holder.spec(), nullptr), kFftOk);
            // An impulse has the value 1 + 0i in every bin. In Perm packing, slots 0 and 1 hold
            // the real values of bins 0 and N/2; after that, even slots are real parts and odd
            // slots imaginary parts, so only odd slots from 3 on are zero.
            for (size_t k = 0; k < n; ++k)
                EXPECT_EQ(y[k], (k < 2 || k % 2 == 0) ? 1.0 : 0.0) << k;
            std::fill(x.begin(), x.end(), 1.0);
            ASSERT_EQ(fftForwardRealToPerm(x.data(), y.data(), holder.spec(), nullptr), kFftOk);
            EXPECT_EQ(y[0], static_cast<double>(n));
            for (size_t k = 1; k < n; ++k)
                EXPECT_EQ(y[k], 0.0) << k;
            // Only R(N/2) set: the inverse alternates its sign.
            std::fill(x.begin(), x.end(), 0.0);
            // Slot 1 is the real value at N/2, whose inverse is cos(pi * i): 1, -1, 1, -1 and so
            // on.
            x[1] = 1.0;
            ASSERT_EQ(fftInversePermToReal(x.data(), y.data(), holder.spec(), nullptr), kFftOk);
            for (size_t i = 0; i < n; ++i)
                EXPECT_EQ(y[i], i % 2 ? -1.0 : 1.0) << i;
        }
    }
}

TEST(FftTransform, ASpecIsRefusedAtALevelOfAnotherBuild)
{
    const std::vector<LevelCode> levels = runnableLevels();
    if (levels.size() < 2)
        GTEST_SKIP() << "one build runs here";
    const int32_t saved = fftDispatchLevel;
    std::vector<double> x = randomSignal(1024, 3), y(1024);
    for (const LevelCode made : levels)
    {
        fftDispatchLevel = made.level;
        SpecHolder holder(10, kFftNoScale);
        ASSERT_EQ(holder.status(), kFftOk);
        for (const LevelCode used : levels)
        {
            fftDispatchLevel = used.level;
            // The listed levels 1 to 4 are all different builds, so only the level that made the
            // record may accept it.
            const int32_t expected = used.level == made.level ? kFftOk : kFftErrSpec;
            EXPECT_EQ(fftForwardRealToPerm(x.data(), y.data(), holder.spec(), holder.work()), expected)
                << "made at " << made.level << ", used at " << used.level;
            EXPECT_EQ(fftInversePermToReal(y.data(), y.data(), holder.spec(), holder.work()), expected)
                << "made at " << made.level << ", used at " << used.level;
        }
    }
    // Levels 0 and 1 run the same build: a set-up record of one serves the other.
    fftDispatchLevel = 0;
    SpecHolder holder(10, kFftNoScale);
    fftDispatchLevel = 1;
    EXPECT_EQ(fftForwardRealToPerm(x.data(), y.data(), holder.spec(), holder.work()), kFftOk);
    fftDispatchLevel = saved;
}

// Slots 0 and 1 hold the SSE3 build: at order 17 its split tables are still one-level, unlike the SSSE3
// build's, so the sizes tell the builds apart.
TEST(FftTransform, LevelsZeroAndOneReachTheSse3Build)
{
    const int32_t saved = fftDispatchLevel;
    int32_t sizes[3][3];
    // Level 2 is asked only for its sizes here; no transform is run at it.
    for (int level = 0; level < 3; ++level)
    {
        fftDispatchLevel = level;
        ASSERT_EQ(fftGetSizeReal(17, kFftNoScale, 1, &sizes[level][0], &sizes[level][1], &sizes[level][2]),
                  kFftOk);
    }
    fftDispatchLevel = 0;
    SpecHolder holder(9, kFftNoScale);
    std::vector<double> x = randomSignal(512, 9), y(512);
    EXPECT_EQ(fftForwardRealToPerm(x.data(), y.data(), holder.spec(), holder.work()), kFftOk);
    EXPECT_LE(errorUlps(y.data(), referenceForward(x)), kMaxUlps);
    fftDispatchLevel = saved;
    EXPECT_EQ(sizes[0][0], sizes[1][0]);
    EXPECT_EQ(sizes[0][0], 1704320); // the SSE3 build's four-step figure (the SSSE3 build's block is 1132928)
    EXPECT_EQ(sizes[2][0], 1132928);
}

// A set-up record is read-only for the transforms: threads sharing one, each with its own work buffer or
// none, get the same bits as one thread alone.
TEST(FftTransform, ThreadsShareOneSpec)
{
    // Order 11 needs scratch memory at set-up and work memory in the transform, while order 6
    // needs neither, so sharing is tried with and without these buffers.
    for (const int order : {6, 11, 14})
    {
        SCOPED_TRACE(testing::Message() << "order " << order);
        const size_t n = size_t(1) << order;
        SpecHolder holder(order, kFftNoScale);
        const std::vector<double> x = randomSignal(n, 3000 + order);
        std::vector<double> expected(n);
        ASSERT_EQ(fftForwardRealToPerm(x.data(), expected.data(), holder.spec(), nullptr), kFftOk);
        int32_t s, b, w;
        fftGetSizeReal(order, kFftNoScale, 1, &s, &b, &w);
        std::vector<std::thread> threads;
        std::atomic<int> mismatches{0};
        for (int t = 0; t < 4; ++t)
            threads.emplace_back(
                [&, t]
                {
                    // Each thread has its own buffer, as the holder's single one would be written
                    // by all of them at once. The extra byte keeps `data()` non-null when `w` is
                    // 0.
                    std::vector<uint8_t> work(w + 1);
                    std::vector<double> y(n);
                    for (int round = 0; round < 20; ++round)
                    {
                        // Odd threads pass their own buffer and even ones pass null, so both ways
                        // of getting work memory run side by side on one record.
                        fftForwardRealToPerm(x.data(), y.data(), holder.spec(),
                                             t % 2 ? work.data() : nullptr);
                        if (std::memcmp(y.data(), expected.data(), n * sizeof(double)) != 0)
                            ++mismatches;
                    }
                });
        for (std::thread& th : threads)
            th.join();
        // Threads only count mismatches in the atomic; the total over 4 * 20 transforms is judged
        // once, after the joins.
        EXPECT_EQ(mismatches.load(), 0) << order;
    }
}

} // namespace
} // namespace zek::test
