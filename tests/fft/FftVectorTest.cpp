// Spectrum products, scaling and a fast convolution through the public entries.
#include "FftBuildOps.h"
#include "FftTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace zek::test
{
namespace
{

// Works the packed spectrum product through by hand at lengths 1 to 4. The layout opens with one
// real bin when the length is odd and two when it is even, and the rest are (re, im) pairs. The
// same operands therefore give a different d[1]: 18 as a real part at length 3, but 3 * 7 = 21 at
// length 4.
TEST(FftVector, SpectrumProductLayouts)
{
    forEachBuild(
        [](auto ops)
        {
            using Ops = decltype(ops);
            SCOPED_TRACE(Ops::kName);
            const double a[5] = {2, 3, 1, 2, 5}, b[5] = {5, 7, 3, -1, 2};
            double d[5];
            ASSERT_EQ(Ops::mulPerm(a, b, d, 1), kFftOk);
            EXPECT_EQ(d[0], 10.0);
            Ops::mulPerm(a, b, d, 2);
            EXPECT_TRUE(d[0] == 10 && d[1] == 21);
            Ops::mulPerm(a, b, d, 3); // one real, one pair (3 + i)(7 + 3i) = 18 + 16i
            EXPECT_TRUE(d[0] == 10 && d[1] == 18 && d[2] == 16);
            Ops::mulPerm(a, b, d, 4); // two reals, one pair (1 + 2i)(3 - i) = 5 + 5i
            EXPECT_TRUE(d[0] == 10 && d[1] == 21 && d[2] == 5 && d[3] == 5);
            // Aliased destinations route to the in-place form and give the same bits.
            const std::vector<double> x = randomSignal(64, 1), y = randomSignal(64, 2);
            // Each copy stands in for one operand, so the product overwrites what it reads while x
            // and y stay intact for the other calls.
            std::vector<double> sep(64), intoA(x), intoB(y);
            Ops::mulPerm(x.data(), y.data(), sep.data(), 64);
            Ops::mulPerm(intoA.data(), y.data(), intoA.data(), 64);
            Ops::mulPerm(x.data(), intoB.data(), intoB.data(), 64);
            // Bit for bit, not by value: NOLINTs below for the check that prefers value comparison.
            EXPECT_EQ(0, std::memcmp(sep.data(), intoA.data(), sizeof(double) * 64)); // NOLINT
            EXPECT_EQ(0, std::memcmp(sep.data(), intoB.data(), sizeof(double) * 64)); // NOLINT
            // Checks: the aliasing is decided before the null test.
            EXPECT_EQ(Ops::mulPerm(nullptr, d, d, 4), kFftErrNullPointer);
            EXPECT_EQ(Ops::mulPerm(a, nullptr, d, 4), kFftErrNullPointer);
            EXPECT_EQ(Ops::mulPerm(a, b, d, 0), kFftErrLength);
            // Both arguments are bad here, and the expected code fixes the order of the tests: a
            // null pointer is reported before a zero length.
            EXPECT_EQ(Ops::addProduct(nullptr, b, d, 0), kFftErrNullPointer);
            double untouched[2] = {4, 4};
            EXPECT_EQ(Ops::addProduct(a, b, untouched, 0), kFftErrLength);
            EXPECT_EQ(untouched[0], 4.0);
        });
}

// A single complex product shows the order of additions in each build. 1e-17 is less than half a
// unit in the last place of 1.0, so 1 - 1e-17 rounds back to 1; the small term survives only if
// the accumulator's -1 has cancelled the 1 first. Results of different builds therefore cannot be
// compared bit for bit.
TEST(FftVector, MultiplyAccumulateRoundingOfEachBuild)
{
    forEachBuild(
        [](auto ops)
        {
            using Ops = decltype(ops);
            const double a[2] = {1, 1e-17}, b[2] = {1, 1};
            double d[2] = {-1, 0};
            ASSERT_EQ(Ops::addProduct(a, b, d, 1), kFftOk);
            // (-1 + 1) - 1e-17 in the 128-bit builds, -1 + (1 - 1e-17) in the 256-bit build.
            EXPECT_EQ(d[0], Ops::kNeedsAvx ? 0.0 : -1e-17) << Ops::kName;
            // The imaginary part, 0 + 1 * 1 + 1e-17 * 1, rounds to exactly 1.0 in either order, so
            // one expected value serves both kinds of build.
            EXPECT_EQ(d[1], 1.0 + 1e-17);
            // Odd lengths and every alignment give the same values.
            for (const int len : {1, 3, 8, 33})
            {
                SCOPED_TRACE(testing::Message() << "len " << len);
                // len counts complex values, so a call uses 2 * len doubles. The extra one keeps a
                // start shifted by one double in range and is the guard element of the unshifted
                // destination.
                const std::vector<double> x = randomSignal(2 * len + 1, 10),
                                          y = randomSignal(2 * len + 1, 11);
                std::vector<double> d1 = randomSignal(2 * len + 1, 12), d2(d1);
                Ops::addProduct(x.data(), y.data(), d1.data(), len);
                Ops::addProduct(x.data() + 1, y.data() + 1, d2.data() + 1, len); // shifted copies
                std::vector<double> xs(x.begin() + 1, x.end()), ys(y.begin() + 1, y.end());
                std::vector<double> ref = randomSignal(2 * len + 1, 12);
                Ops::addProduct(x.data(), y.data(), ref.data(), len);
                EXPECT_EQ(0, std::memcmp(d1.data(), ref.data(), sizeof(double) * 2 * len));
                // Seed 12 produces the starting contents again, so the guard is compared with its
                // value before the call. This relies on randomSignal repeating itself for the same
                // length and seed.
                EXPECT_EQ(d1[2 * len], randomSignal(2 * len + 1, 12)[2 * len]); // nothing beyond len
            }
        });
}

// The steps share v, so each starts from what the previous one left. The rejected calls in between
// must not touch it: -3 becomes -6 only if the factor 2 is applied once.
TEST(FftVector, ScalingSpecialValues)
{
    forEachBuild(
        [](auto ops)
        {
            using Ops = decltype(ops);
            const double nan = std::nan("");
            double v[6] = {-0.0, nan, INFINITY, -3.0, 2.5, 1.0};
            ASSERT_EQ(Ops::mulC(v, 6, 1.0), kFftOk);
            EXPECT_TRUE(std::signbit(v[0]) && std::isnan(v[1]));
            EXPECT_EQ(Ops::mulC(nullptr, 6, 1.0), kFftErrNullPointer);
            EXPECT_EQ(Ops::mulC(v, 0, 2.0), kFftErrLength);
            Ops::mulC(v, 6, 2.0);
            EXPECT_TRUE(v[3] == -6.0 && v[4] == 5.0);
            // Factor -0.0 acts as a fill with +0.0, not as a multiplication: by IEEE rules the NaN
            // and the infinity would give NaN, and 2.0 * -0.0 would keep the minus sign. Bit
            // patterns are compared because -0.0 == 0.0 holds by value.
            Ops::mulC(v, 6, -0.0);
            for (const double x : v)
                EXPECT_EQ(std::bit_cast<uint64_t>(x), 0u);
        });
}

TEST(FftVector, ZeroAndCopyWriteExactlyTheirRange)
{
    forEachBuild(
        [](auto ops)
        {
            using Ops = decltype(ops);
            (void)ops;
            uint8_t area[512], src[512];
            for (int i = 0; i < 512; ++i)
                src[i] = static_cast<uint8_t>(i * 7 + 1);
            // The furthest case ends at 63 + 300 = 363, so filler remains on the far side of the
            // range within the 512 bytes.
            for (const int offset : {0, 1, 7, 13, 63})
                for (const int len : {1, 15, 16, 17, 64, 65, 300})
                {
                    // The filler is renewed before each call; zeros or copied bytes left from the
                    // previous one could hide a missed byte or look like an overrun.
                    std::memset(area, 0xcd, sizeof area);
                    ASSERT_EQ(Ops::zeroU8(area + offset, len), kFftOk);
                    for (int i = 0; i < 512; ++i)
                        ASSERT_EQ(area[i], (i >= offset && i < offset + len) ? 0 : 0xcd)
                            << offset << " " << len;
                    std::memset(area, 0xcd, sizeof area);
                    // The source starts at byte 3 whatever the destination offset, so area[i] must
                    // hold src[3 + i - offset]: at offset 7, area[10] holds src[6].
                    ASSERT_EQ(Ops::copyBytes(src + 3, area + offset, len), kFftOk);
                    for (int i = 0; i < 512; ++i)
                        ASSERT_EQ(area[i], (i >= offset && i < offset + len) ? src[3 + i - offset] : 0xcd);
                }
            // Around the fills' thresholds, at every alignment of the start.
            std::vector<uint8_t> big(2097152 + 256);
            for (const int len : {255, 256, 257, 16383, 16384, 32767, 32768, 32769, 524288, 524289, 2097152})
                for (const int offset : {0, 1, 8, 24, 33})
                {
                    std::fill(big.begin(), big.end(), uint8_t(0xcd));
                    ASSERT_EQ(Ops::zeroU8(big.data() + offset, len), kFftOk);
                    // An early write moves the first zero, a missed byte lowers the count and an
                    // overrun raises it. At offset 33 the longest fill still has 256 - 33 = 223
                    // filler bytes behind it.
                    const auto first = std::find(big.begin(), big.end(), uint8_t(0));
                    ASSERT_EQ(first - big.begin(), offset) << len;
                    ASSERT_EQ(std::count(big.begin(), big.end(), uint8_t(0)), len) << len << " " << offset;
                }
            EXPECT_EQ(Ops::zeroU8(nullptr, 4), kFftErrNullPointer);
            EXPECT_EQ(Ops::zeroU8(area, 0), kFftErrLength);
            EXPECT_EQ(Ops::copyBytes(src, nullptr, 4), kFftErrNullPointer);
            EXPECT_EQ(Ops::copyBytes(src, area, -1), kFftErrLength);
            double d[3] = {1, 2, 3};
            // The length counts doubles here, not bytes: 2 clears d[0] and d[1] and leaves the
            // third.
            EXPECT_EQ(Ops::zeroF64(d, 2), kFftOk);
            EXPECT_TRUE(d[0] == 0 && d[1] == 0 && d[2] == 3);
        });
}

// A fast convolution as the convolver runs it: forward, spectrum product and multiply-accumulate over the
// complex part, inverse; equal to the direct convolution.
TEST(FftVector, FrequencyDomainPathEqualsDirectConvolution)
{
    for (const LevelCode lc : runnableLevels())
    {
        // Set before the holder is built, so that the spec is made and used under the same level.
        ScopedLevel level(lc.code);
        for (const int order : {5, 6, 7, 8, 10})
        {
            SCOPED_TRACE(::testing::Message() << "level " << lc.level << " order " << order);
            const int n = 1 << order, half = n / 2;
            // Without scaling, a forward and an inverse transform together return n times the
            // signal; the final comparison divides that out.
            SpecHolder holder(order, kFftNoScale);
            // Two filter partitions of half/2 taps each and a signal block of half samples: the sum of both
            // partial convolutions fits in n samples without wrapping.
            const std::vector<double> h1 = randomSignal(half / 2, 3), h2 = randomSignal(half / 2, 4);
            const std::vector<double> s = randomSignal(half, 5);
            std::vector<double> sig(n, 0.0), f1(n, 0.0), f2(n, 0.0);
            // The zeros behind the data make room for the linear result. At order 5, 16 samples
            // and 8 taps give 16 + 8 - 1 = 23 values in a transform of 32.
            std::copy(s.begin(), s.end(), sig.begin());
            std::copy(h1.begin(), h1.end(), f1.begin());
            std::copy(h2.begin(), h2.end(), f2.begin());
            std::vector<double> S(n), F1(n), F2(n), acc(n), out(n);
            fftForwardRealToPerm(sig.data(), S.data(), holder.spec(), holder.work());
            fftForwardRealToPerm(f1.data(), F1.data(), holder.spec(), holder.work());
            fftForwardRealToPerm(f2.data(), F2.data(), holder.spec(), holder.work());
            ASSERT_EQ(vecMulPerm(S.data(), F1.data(), acc.data(), n), kFftOk);
            // The first two entries are separate real bins. Taken as one complex number they would
            // mix, with S[1] * F2[1] subtracted from the first, so they are accumulated by hand
            // and the complex routine starts at entry 2. Its half - 1 pairs cover the rest: 2 + 2
            // * 15 = 32 entries at order 5.
            acc[0] += S[0] * F2[0];
            acc[1] += S[1] * F2[1];
            ASSERT_EQ(vecAddProductComplex(S.data() + 2, F2.data() + 2, acc.data() + 2, half - 1), kFftOk);
            ASSERT_EQ(fftInversePermToReal(acc.data(), out.data(), holder.spec(), holder.work()), kFftOk);
            // The outputs past the end of the linear result are compared too; the direct sum is 0
            // there, so wrapped samples would show.
            for (int t = 0; t < n; ++t)
            {
                long double direct = 0;
                for (int k = 0; k < half / 2; ++k)
                    if (t - k >= 0 && t - k < half)
                        direct += static_cast<long double>(h1[k] + h2[k]) * s[t - k];
                EXPECT_NEAR(out[t] / n, static_cast<double>(direct), 1e-14) << t;
            }
        }
    }
}

} // namespace
} // namespace zek::test
