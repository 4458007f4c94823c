// The straight-line kernels of every build: fixtures, exactness and the equalities between builds.
#include "FftBuildOps.h"
#include "FftTestSupport.h"

#include <gtest/gtest.h>

namespace zek::test
{
namespace
{

// Calls the small fixed-size transforms straight from each build's tables, without any plan or
// set-up, and checks their output. The index into a table is the base-2 logarithm of the point
// count, so entry 3 handles 8 points. Most tests go through forEachBuild, while the last two name
// the AVX tables directly and skip when the processor lacks AVX. Checks range from hand-computed
// values, through a reference transform with a tolerance, to equality of every bit. Inverse
// transforms are not normalised, so a round trip gains a factor of n unless the scaled entry
// removes it.
constexpr double kSqrtHalf = 0.7071067811865476;

// Compares representations, not values: +0 and -0 differ here although == calls them equal, and a
// NaN matches an identical NaN.
bool sameBits(const double* a, const double* b, size_t n)
{
    return std::memcmp(a, b, n * sizeof(double)) == 0;
}

TEST(FftKernels, RealKernelFixtures)
{
    // Real spectra are packed into n doubles: the bins at 0 and n/2, both purely real, come first,
    // followed by the real and imaginary parts of bins 1 to n/2-1.
    forEachBuild(
        [](auto ops)
        {
            SCOPED_TRACE(ops.kName);
            const auto& fwd = ops.fwdKernels();
            const auto& inv = ops.invKernels();
            double out[32];
            // One point passes any bit pattern; the NaN payload and the negative zero survive.
            const double odd[2] = {std::bit_cast<double>(0x7ff800000000abcdull), -0.0};
            for (const double v : odd)
            {
                SCOPED_TRACE(testing::Message() << "v " << v);
                // The outputs are compared as integers because a NaN is unequal to itself and ==
                // would accept either sign of zero.
                fwd.real[0](&v, out);
                EXPECT_EQ(std::bit_cast<uint64_t>(out[0]), std::bit_cast<uint64_t>(v));
                inv.real[0](&v, out);
                EXPECT_EQ(std::bit_cast<uint64_t>(out[0]), std::bit_cast<uint64_t>(v));
            }
            const double two[2] = {3, 1};
            fwd.real[1](two, out);
            EXPECT_EQ(out[0], 4.0);
            EXPECT_EQ(out[1], 2.0);
            // Bin 0 is 1+2+3+4 = 10, bin 2 is 1-2+3-4 = -2, and bin 1 is (1-3) + i(4-2) = -2+2i,
            // giving 10, -2, -2, 2 in packed order.
            const double four[4] = {1, 2, 3, 4};
            fwd.real[2](four, out);
            EXPECT_TRUE(out[0] == 10 && out[1] == -2 && out[2] == -2 && out[3] == 2);
            const double spectrum4[4] = {10, -2, -2, 2};
            inv.real[2](spectrum4, out);
            // Feeding that spectrum back gives four times the input, which shows the missing 1/n.
            EXPECT_TRUE(out[0] == 4 && out[1] == 8 && out[2] == 12 && out[3] == 16);
            const double impulse1[8] = {0, 1, 0, 0, 0, 0, 0, 0};
            fwd.real[3](impulse1, out);
            // An impulse at 1 gives bin k the value exp(-2 pi i k/8): 1 at bin 0, -1 at bin 4,
            // then bins 1, 2 and 3 as pairs, for example (0, -1) for bin 2.
            const double expected8[8] = {1, -1, kSqrtHalf, -kSqrtHalf, 0, -1, -kSqrtHalf, -kSqrtHalf};
            for (int i = 0; i < 8; ++i)
                EXPECT_EQ(out[i], expected8[i]) << i;
            for (int order = 2; order <= 5; ++order)
            {
                const int n = 1 << order;
                // An impulse at 0 has the value 1 in every bin. In packed form that means ones in
                // slots 0 and 1 and in each later even slot, with zero imaginary parts in the odd
                // ones.
                double x[32] = {1.0};
                fwd.real[order](x, out);
                for (int k = 0; k < n; ++k)
                    EXPECT_EQ(out[k], (k < 2 || k % 2 == 0) ? 1.0 : 0.0) << n << " " << k;
                // Read as a spectrum, the same array holds only bin 0, so the inverse is constant.
                inv.real[order](x, out);
                for (int k = 0; k < n; ++k)
                    EXPECT_EQ(out[k], 1.0);
                // Slot 1 is the bin at n/2, whose inverse alternates between 1 and -1.
                double nyquist[32] = {0.0, 1.0};
                inv.real[order](nyquist, out);
                for (int k = 0; k < n; ++k)
                    EXPECT_EQ(out[k], k % 2 ? -1.0 : 1.0);
            }
        });
}

TEST(FftKernels, RealKernelsScaleByPowersOfTwoExactlyAndRunInPlace)
{
    forEachBuild(
        [](auto ops)
        {
            SCOPED_TRACE(ops.kName);
            for (const auto* table : {&ops.fwdKernels(), &ops.invKernels()})
                for (int order = 0; order <= 5; ++order)
                {
                    const int n = 1 << order;
                    const std::vector<double> x = randomSignal(n, 31 + order);
                    double plain[32], scaled[32], inPlace[32];
                    table->real[order](x.data(), plain);
                    // Multiplying by a power of two does not round normal values, so the result
                    // must match whether the kernel scales its input, its output or something
                    // between.
                    table->realScaled[order](x.data(), scaled, 0.125);
                    for (int k = 0; k < n; ++k)
                        EXPECT_EQ(scaled[k], plain[k] * 0.125) << order << " " << k;
                    // The in-place run overwrites its input, so it works on a copy. Equal bits
                    // show that the kernel does not read a slot after storing a result there.
                    std::memcpy(inPlace, x.data(), n * sizeof(double));
                    table->real[order](inPlace, inPlace);
                    EXPECT_TRUE(sameBits(inPlace, plain, n));
                }
        });
}

TEST(FftKernels, RealKernelsRoundTripAndMatchTheReference)
{
    forEachBuild(
        [](auto ops)
        {
            SCOPED_TRACE(ops.kName);
            for (int order = 0; order <= 5; ++order)
            {
                const int n = 1 << order;
                const std::vector<double> x = randomSignal(n, 50 + order);
                std::vector<double> X(n), y(n);
                ops.fwdKernels().real[order](x.data(), X.data());
                EXPECT_LE(errorUlps(X.data(), referenceForward(x)), 4.0) << order;
                // The factor 1/n cancels the gain of the unnormalised pair, so y should return to
                // x within rounding.
                ops.invKernels().realScaled[order](X.data(), y.data(), 1.0 / n);
                // The bound is absolute, not relative: 4e-16 is less than two steps between
                // doubles just above 1.
                for (int i = 0; i < n; ++i)
                    EXPECT_NEAR(y[i], x[i], 4e-16) << order;
            }
        });
}

// The direct real kernels are the same operations in every build: equal bits for every input.
TEST(FftKernels, RealKernelsGiveTheSameBitsInEveryBuild)
{
    // One entry per build, each holding 252 doubles: sizes 1 to 32 add up to 63, times two tables,
    // times plain and scaled output.
    std::vector<std::vector<double>> results;
    forEachBuild(
        [&](auto ops)
        {
            std::vector<double> all;
            for (const auto* table : {&ops.fwdKernels(), &ops.invKernels()})
                for (int order = 0; order <= 5; ++order)
                {
                    const int n = 1 << order;
                    const std::vector<double> x = randomSignal(n, 90 + order);
                    double out[32];
                    table->real[order](x.data(), out);
                    all.insert(all.end(), out, out + n);
                    // Unlike a power of two, 0.3 rounds, so equal bits also require every build to
                    // apply the factor at the same point.
                    table->realScaled[order](x.data(), out, 0.3);
                    all.insert(all.end(), out, out + n);
                }
            results.push_back(all);
        });
    // The lowest build that ran is the yardstick for the others. With one build or none there is
    // nothing to compare.
    for (size_t b = 1; b < results.size(); ++b)
        EXPECT_TRUE(sameBits(results[0].data(), results[b].data(), results[0].size())) << b;
}

// Builds n complex points as interleaved real and imaginary parts, all zero but for a real 1 at
// point at, which must lie in 0 to n-1. Bin k of the forward transform is then exp(-2 pi i k
// at/n).
std::vector<double> complexImpulse(int n, int at)
{
    std::vector<double> z(2 * n, 0.0);
    z[2 * at] = 1.0;
    return z;
}

TEST(FftKernels, ComplexKernelFixtures)
{
    // S[j] is sin(j pi/16), and the matching cosine is S[8-j], so one table serves both the
    // 16-point and the 32-point checks.
    const double S[9] = {0.0,
                         0.19509032201612825,
                         0.3826834323650898,
                         0.5555702330196022,
                         0.7071067811865476,
                         0.8314696123025452,
                         0.9238795325112867,
                         0.9807852804032304,
                         1.0};
    forEachBuild(
        [&](auto ops)
        {
            SCOPED_TRACE(ops.kName);
            const auto& fwd = ops.fwdKernels();
            const auto& inv = ops.invKernels();
            double out[128];
            const double z4[8] = {1, 0, 0, 1, 0, 0, 0, 0}; // [1, i, 0, 0]
            fwd.complex[2](z4, out);
            // Bin k is 1 + i(-i)^k: 1+i, 2, 1-i, 0. The inverse uses i^k instead, which swaps bins
            // 1 and 3.
            const double f4[8] = {1, 1, 2, 0, 1, -1, 0, 0};
            for (int i = 0; i < 8; ++i)
                EXPECT_EQ(out[i], f4[i]);
            inv.complex[2](z4, out);
            const double i4[8] = {1, 1, 0, 0, 1, -1, 2, 0};
            for (int i = 0; i < 8; ++i)
                EXPECT_EQ(out[i], i4[i]);
            // The count comes from the table itself, so a build with larger kernels has them
            // tested too. The output buffer holds 64 complex points, which limits this loop to
            // index 6.
            const int count = sizeof(fwd.complex) / sizeof(fwd.complex[0]);
            for (int idx = 0; idx < count; ++idx)
            {
                const int n = 1 << idx;
                SCOPED_TRACE(n);
                // Unit impulse at 0: (1, +0) everywhere; a constant z: n z at 0 and +0 elsewhere.
                const std::vector<double> imp = complexImpulse(n, 0);
                for (const auto* table : {&fwd, &inv})
                {
                    table->complex[idx](imp.data(), out);
                    for (int k = 0; k < n; ++k)
                    {
                        EXPECT_EQ(out[2 * k], 1.0);
                        // The bit test demands +0; a plain comparison would let -0 through.
                        EXPECT_EQ(std::bit_cast<uint64_t>(out[2 * k + 1]), 0u);
                    }
                    std::vector<double> c(2 * n);
                    for (int k = 0; k < n; ++k)
                    {
                        c[2 * k] = 0.75;
                        c[2 * k + 1] = -1.5;
                    }
                    table->complex[idx](c.data(), out);
                    // These sums are exact in binary, for example 24 and -48 for 32 points, so no
                    // tolerance is needed.
                    EXPECT_EQ(out[0], 0.75 * n);
                    EXPECT_EQ(out[1], -1.5 * n);
                    for (int k = 1; k < n; ++k)
                    {
                        EXPECT_EQ(std::bit_cast<uint64_t>(out[2 * k]), 0u) << k;
                        EXPECT_EQ(std::bit_cast<uint64_t>(out[2 * k + 1]), 0u) << k;
                    }
                }
            }
            // Unit impulse at 1, 16 points: the stored cosines and sines.
            const std::vector<double> imp16 = complexImpulse(16, 1);
            fwd.complex[4](imp16.data(), out);
            // Bin 1 sits at the angle pi/8, so its cosine is S[6] and its sine S[2]. The inverse
            // differs only in the sign of the sine.
            EXPECT_EQ(out[2], S[6]);
            EXPECT_EQ(out[3], -S[2]);
            inv.complex[4](imp16.data(), out);
            EXPECT_EQ(out[2], S[6]);
            EXPECT_EQ(out[3], S[2]);
            // 32 points: X1 from the stored values, X5 one unit in the last place above S3 in its real part.
            const std::vector<double> imp32 = complexImpulse(32, 1);
            fwd.complex[5](imp32.data(), out);
            EXPECT_EQ(out[2], S[7]);
            EXPECT_EQ(out[3], -S[1]);
            // This pins the rounding of the kernel's own arithmetic, so even a change that gives a
            // more accurate value fails here.
            EXPECT_EQ(out[10], 0.5555702330196023);
            EXPECT_EQ(out[11], -0.8314696123025452);
        });
}

TEST(FftKernels, ComplexKernelsInPlaceMisalignedAndScaled)
{
    forEachBuild(
        [](auto ops)
        {
            SCOPED_TRACE(ops.kName);
            const int count = sizeof(ops.fwdKernels().complex) / sizeof(ops.fwdKernels().complex[0]);
            for (const auto* table : {&ops.fwdKernels(), &ops.invKernels()})
                for (int idx = 0; idx < count; ++idx)
                {
                    const int n = 1 << idx;
                    const std::vector<double> x = randomSignal(2 * n, 600 + idx);
                    AlignedDoubles plain(2 * n), shifted(2 * n, 1), scaled(2 * n), scaledInput(2 * n);
                    table->complex[idx](x.data(), plain.data());
                    std::memcpy(shifted.data(), x.data(), 2 * n * sizeof(double));
                    table->complex[idx](shifted.data(), shifted.data());
                    EXPECT_TRUE(sameBits(plain.data(), shifted.data(), 2 * n)) << n;
                    // Multiplying by 1.0 changes no bits, so this entry must equal the plain one
                    // wherever the factor is applied.
                    table->complexScaled[idx](x.data(), scaled.data(), 1.0);
                    EXPECT_TRUE(sameBits(plain.data(), scaled.data(), 2 * n)) << n;
                    // Output scaling (the 128-bit builds, and 1 to 4 points everywhere) against input
                    // scaling.
                    const double s = 0.37;
                    table->complexScaled[idx](x.data(), scaled.data(), s);
                    // With a factor that rounds, scaling before and after give different last
                    // bits, so the order is part of what is checked. The AVX build at 8 points
                    // must match the plain kernel run on 0.37 x, while at 4 points it must match
                    // the plain output times 0.37.
                    const bool inputScaled = ops.kNeedsAvx && n >= 8;
                    std::vector<double> xs(x);
                    for (double& v : xs)
                        v *= s;
                    table->complex[idx](xs.data(), scaledInput.data());
                    for (int k = 0; k < 2 * n; ++k)
                    {
                        const double expected = inputScaled ? scaledInput[k] : plain[k] * s;
                        EXPECT_EQ(scaled[k], expected) << n << " " << k;
                    }
                }
        });
}

TEST(FftKernels, InverseOfFourToSixteenPointsIsTheForwardWithIndicesReversed)
{
    forEachBuild(
        [](auto ops)
        {
            SCOPED_TRACE(ops.kName);
            for (int idx = 2; idx <= 4; ++idx)
            {
                const int n = 1 << idx;
                const std::vector<double> x = randomSignal(2 * n, 700 + idx);
                // Room for 16 complex points, the largest size in this loop.
                double f[32], i[32];
                ops.fwdKernels().complex[idx](x.data(), f);
                ops.invKernels().complex[idx](x.data(), i);
                for (int k = 0; k < n; ++k)
                {
                    // The remainder keeps bin 0 in place, where n - k alone would index past the
                    // last bin. For 16 points, bin 3 of the inverse pairs with bin 13 of the
                    // forward.
                    const int r = (n - k) % n;
                    EXPECT_EQ(std::bit_cast<uint64_t>(i[2 * k]), std::bit_cast<uint64_t>(f[2 * r]))
                        << n << " " << k;
                    EXPECT_EQ(std::bit_cast<uint64_t>(i[2 * k + 1]), std::bit_cast<uint64_t>(f[2 * r + 1]));
                }
            }
        });
}

TEST(FftKernels, WideBuildAgreesWithSse41WhereItShould)
{
    // Calling the 256-bit kernels without support would end the process with an illegal
    // instruction. A processor with AVX also has SSE4.1, so one probe covers both tables.
    if (!processorHasAvx())
        GTEST_SKIP() << "needs AVX";
    for (const bool inverse : {false, true})
    {
        const auto& a = inverse ? fft_avx::fftInvKernelTable : fft_avx::fftFwdKernelTable;
        const auto& s = inverse ? fft_sse41::fftInvKernelTable : fft_sse41::fftFwdKernelTable;
        for (int idx = 0; idx <= 5; ++idx)
        {
            const int n = 1 << idx;
            const std::vector<double> x = randomSignal(2 * n, 800 + idx);
            double ra[64], rs[64];
            a.complex[idx](x.data(), ra);
            s.complex[idx](x.data(), rs);
            // Up to 4 points even the sign of zero must agree, with and without scaling. At 32
            // points only the values must.
            if (idx <= 2)
            {
                EXPECT_TRUE(sameBits(ra, rs, 2 * n)) << n;
                a.complexScaled[idx](x.data(), ra, 0.3);
                s.complexScaled[idx](x.data(), rs, 0.3);
                EXPECT_TRUE(sameBits(ra, rs, 2 * n)) << n;
            }
            else if (idx == 5)
            {
                for (int k = 0; k < 2 * n; ++k)
                    EXPECT_EQ(ra[k], rs[k]) << k; // equal values, zeros may differ in sign
            }
        }
    }
    // Every input (-0, 1): the 256-bit build rotates y(0,1) and y(2,4) fully, which changes zero signs.
    double x[64], ra[64], rs[64];
    // The real parts are all zeros, so their signs in the output show the order and kind of
    // operations used. This is why the 32-point comparison above cannot use sameBits.
    for (int k = 0; k < 32; ++k)
    {
        x[2 * k] = -0.0;
        x[2 * k + 1] = 1.0;
    }
    fft_avx::fftFwdKernelTable.complex[5](x, ra);
    fft_sse41::fftFwdKernelTable.complex[5](x, rs);
    EXPECT_FALSE(std::signbit(ra[0]));
    EXPECT_TRUE(std::signbit(rs[0]));
    EXPECT_EQ(ra[1], 32.0);
    // Slot 32 is the real part of bin 16, where the two builds again differ, this time with the
    // signs the other way round.
    EXPECT_TRUE(std::signbit(ra[32]));
    EXPECT_FALSE(std::signbit(rs[32]));
}

TEST(FftKernels, SixtyFourPointKernelsOfTheWideBuild)
{
    if (!processorHasAvx())
        GTEST_SKIP() << "needs AVX";
    const auto& fwd = fft_avx::fftFwdKernelTable;
    const auto& inv = fft_avx::fftInvKernelTable;
    const std::vector<double> imp = complexImpulse(64, 1);
    double out[128];
    fwd.complex[6](imp.data(), out);
    // Bin 1 is the cosine and negated sine of 2 pi/64. Slots 32 and 33 hold bin 16, a quarter
    // turn, which must be exactly -i.
    EXPECT_EQ(out[2], 0.9951847266721969);
    EXPECT_EQ(out[3], -0.0980171403295606);
    EXPECT_EQ(out[32], 0.0);
    EXPECT_EQ(out[33], -1.0);
    inv.complex[6](imp.data(), out);
    EXPECT_EQ(out[3], 0.0980171403295606);
    EXPECT_EQ(out[33], 1.0);
    const std::vector<double> x = randomSignal(128, 64);
    std::vector<LComplex> ref(64);
    for (int k = 0; k < 64; ++k)
        ref[k] = LComplex(x[2 * k], x[2 * k + 1]);
    // Transforms ref in place with the forward sign, so from here on it holds the expected
    // spectrum and no longer the input.
    referenceFft(ref, -1);
    fwd.complex[6](x.data(), out);
    for (int k = 0; k < 64; ++k)
    {
        // Random input has no exact expected bits, so each part gets an absolute tolerance against
        // the reference, rounded to double.
        EXPECT_NEAR(out[2 * k], static_cast<double>(ref[k].real()), 1e-14);
        EXPECT_NEAR(out[2 * k + 1], static_cast<double>(ref[k].imag()), 1e-14);
    }
}

} // namespace
} // namespace zek::test
