// The checks of one four-step order on one build, shared by the short unit run and the long release sweep:
// accuracy against a long-double reference, in place against out of place, unaligned against aligned, the
// inverse as the conjugate of the forward, and exact power-of-two scaling.
#pragma once

#include "FftLargeBuildOps.h"

#include <gtest/gtest.h>

#include <cstring>

namespace zek::test
{

// Largest tolerated error against the reference, in units of the last place of the largest output.
constexpr double kLargeMaxUlps = 4.0;

// The long-double spectrum of n interleaved complex points.
inline std::vector<LComplex> complexReference(const double* z, size_t n)
{
    std::vector<LComplex> a(n);
    for (size_t i = 0; i < n; ++i)
        a[i] = LComplex(z[2 * i], z[2 * i + 1]);
    referenceFft(a, -1);
    return a;
}

// The Perm spectrum of the real signal whose even and odd samples are the parts of the points behind Z.
inline std::vector<long double> permFromHalf(const std::vector<LComplex>& Z)
{
    const size_t M = Z.size(), N = 2 * M;
    const long double pi = 3.141592653589793238462643383279502884L;
    std::vector<long double> perm(N);
    perm[0] = Z[0].real() + Z[0].imag();
    perm[1] = Z[0].real() - Z[0].imag();
    for (size_t k = 1; k < M; ++k)
    {
        const LComplex a = Z[k], b = std::conj(Z[M - k]);
        const long double angle = -2 * pi * static_cast<long double>(k) / static_cast<long double>(N);
        const LComplex w(cosl(angle), sinl(angle));
        const LComplex x = 0.5L * (a + b) - 0.5L * LComplex(0, 1) * w * (a - b);
        perm[2 * k] = x.real();
        perm[2 * k + 1] = x.imag();
    }
    return perm;
}

inline std::vector<long double> asLongDouble(const std::vector<LComplex>& z)
{
    std::vector<long double> out(2 * z.size());
    for (size_t i = 0; i < z.size(); ++i)
    {
        out[2 * i] = z[i].real();
        out[2 * i + 1] = z[i].imag();
    }
    return out;
}

// Equal values, +0 and -0 counted equal (the conjugate identities hold up to the sign of zero results).
inline bool sameValues(const double* a, const double* b, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (!(a[i] == b[i]))
            return false;
    return true;
}

inline void conjugate(double* z, size_t points)
{
    for (size_t i = 0; i < points; ++i)
        z[2 * i + 1] = -z[2 * i + 1];
}

template<class Ops>
void checkLargeOrder(int order)
{
    if (order <= Ops::kBlockMaxOrder)
        return; // the block transform's order in this build
    SCOPED_TRACE(::testing::Message() << Ops::kName << " order " << order);
    const size_t N = size_t(1) << order, M = N / 2;
    const int m = order - 1;
    BuildSpec<Ops> plain(order, kFftNoScale);
    ASSERT_EQ(plain.status(), kFftOk);
    const std::vector<double> x = randomSignal(N, 500 + order);

    // Forward, out of place: against the reference, both the complex driver and the real transform.
    AlignedDoubles out(N), driven(N);
    Ops::fwdDriver(plain.spec(), x.data(), driven.data(), m, plain.alignedWork());
    const std::vector<LComplex> Z = complexReference(x.data(), M);
    EXPECT_LE(errorUlps(driven.data(), asLongDouble(Z)), kLargeMaxUlps) << "complex driver";
    ASSERT_EQ(Ops::forward(x.data(), out.data(), plain.spec(), plain.work()), kFftOk);
    EXPECT_LE(errorUlps(out.data(), permFromHalf(Z)), kLargeMaxUlps) << "real forward";

    // In place and only 8-byte aligned give the same bits; the out-of-place source is left alone.
    AlignedDoubles same(N), odd(N, 1), oddOut(N, 1);
    std::memcpy(same.data(), x.data(), N * sizeof(double));
    std::memcpy(odd.data(), x.data(), N * sizeof(double));
    ASSERT_EQ(Ops::forward(same.data(), same.data(), plain.spec(), plain.work()), kFftOk);
    EXPECT_EQ(std::memcmp(same.data(), out.data(), N * sizeof(double)), 0) << "forward in place";
    ASSERT_EQ(Ops::forward(odd.data(), oddOut.data(), plain.spec(), nullptr), kFftOk);
    EXPECT_EQ(std::memcmp(oddOut.data(), out.data(), N * sizeof(double)), 0) << "forward unaligned";
    EXPECT_EQ(std::memcmp(odd.data(), x.data(), N * sizeof(double)), 0) << "source written";

    // Inverse: the round trip returns N x; in place and out of place agree bit for bit.
    AlignedDoubles back(N);
    ASSERT_EQ(Ops::inverse(out.data(), back.data(), plain.spec(), plain.work()), kFftOk);
    std::vector<long double> scaled(N);
    for (size_t i = 0; i < N; ++i)
        scaled[i] = static_cast<long double>(x[i]) * static_cast<long double>(N);
    EXPECT_LE(errorUlps(back.data(), scaled), 4 * kLargeMaxUlps) << "round trip";
    ASSERT_EQ(Ops::inverse(out.data(), out.data(), plain.spec(), plain.work()), kFftOk);
    EXPECT_EQ(std::memcmp(out.data(), back.data(), N * sizeof(double)), 0) << "inverse in place";

    // The inverse driver is the conjugate of the forward driver on the conjugated input, unscaled and with
    // both directions scaled.
    for (const int flag : {kFftNoScale, kFftScaleSqrtBoth})
    {
        BuildSpec<Ops> spec(order, flag);
        ASSERT_EQ(spec.status(), kFftOk);
        AlignedDoubles inv(N), fwd(N), conjIn(N);
        Ops::invDriver(spec.spec(), x.data(), inv.data(), m, spec.alignedWork());
        std::memcpy(conjIn.data(), x.data(), N * sizeof(double));
        conjugate(conjIn.data(), M);
        Ops::fwdDriver(spec.spec(), conjIn.data(), fwd.data(), m, spec.alignedWork());
        conjugate(fwd.data(), M);
        EXPECT_TRUE(sameValues(inv.data(), fwd.data(), N)) << "conjugate identity, flag " << flag;
    }

    // Scaling by 1/N, a power of two, is exact: the scaled spectrum is the plain one times 1/N.
    BuildSpec<Ops> fwdScaled(order, kFftScaleForward);
    ASSERT_EQ(fwdScaled.status(), kFftOk);
    AlignedDoubles s(N);
    ASSERT_EQ(Ops::forward(x.data(), s.data(), fwdScaled.spec(), fwdScaled.work()), kFftOk);
    ASSERT_EQ(Ops::forward(x.data(), out.data(), plain.spec(), plain.work()), kFftOk);
    for (size_t i = 0; i < N; ++i)
        out[i] *= 1.0 / static_cast<double>(N);
    EXPECT_EQ(std::memcmp(s.data(), out.data(), N * sizeof(double)), 0) << "forward scaled by 1/N";
}

} // namespace zek::test
