// Column routines of the four-step driver: gather and scatter of column groups, and the radix-4 and radix-8
// passes that run the column stages on a gathered group in lane-split layout (kW points per block: kW real
// parts, then kW imaginary parts). The inverse passes are the forward passes on conjugated data, so each
// returns exactly the conjugate of the forward pass applied to the conjugated input.
#include "FftLarge.h"

namespace zek::ZEK_FFT_NS
{

namespace
{

using CV = Cx<V>;

// sqrt(1/2), the double nearest to it.
constexpr double kSqrtHalf = 0.7071067811865476;

template<bool Inv>
inline CV loadBlock(const double* data, int64_t point)
{
    const CV z = {loadV(data + 2 * point), loadV(data + 2 * point + kW)};
    if constexpr (Inv)
        return {z.re, -z.im};
    else
        return z;
}

template<bool Inv>
inline void storeBlock(double* data, int64_t point, CV z)
{
    storeV(data + 2 * point, z.re);
    storeV(data + 2 * point + kW, Inv ? -z.im : z.im);
}

// z times w, w given as cosine c and negated sine s: (ac - bd) + i(bc + ad).
inline CV twiddle(CV z, V c, V s)
{
    return {z.re * c - z.im * s, z.im * c + z.re * s};
}

// z - i g and z + i g.
inline CV minusIg(CV z, CV g)
{
    return {z.re + g.im, z.im - g.re};
}
inline CV plusIg(CV z, CV g)
{
    return {z.re - g.im, z.im + g.re};
}

// The twiddle of record k (1-based) of a record group.
inline void record(const double* rec, int k, V* c, V* s)
{
    *c = loadV(rec + 2 * kW * (k - 1));
    *s = loadV(rec + 2 * kW * (k - 1) + kW);
}

template<bool Inv>
void radix8Pass(double* data, int64_t span, int64_t sets, const double* twiddles)
{
    const V c = splat(kSqrtHalf), negC = splat(-kSqrtHalf);
    // Input q of a butterfly carries radix branch rev3(q); record k multiplies branch k.
    static constexpr int kBranch[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    for (int64_t set = 0; set < sets; ++set)
    {
        const int64_t base = set * 8 * span;
        const double* rec = twiddles;
        for (int64_t t = 0; t < span; t += kW, rec += 14 * kW)
        {
            CV T[8]; // T[k]: branch k, twiddled
            T[0] = loadBlock<Inv>(data, base + t);
            for (int q = 1; q < 8; ++q)
            {
                V wc, ws;
                record(rec, kBranch[q], &wc, &ws);
                T[kBranch[q]] = twiddle(loadBlock<Inv>(data, base + t + q * span), wc, ws);
            }
            const CV A = T[0] + T[4], B = T[0] - T[4], C = T[2] + T[6], D = T[2] - T[6];
            const CV e0 = A + C, e2 = A - C, e1 = minusIg(B, D), e3 = plusIg(B, D);
            const CV E = T[1] + T[5], F = T[1] - T[5], K = T[3] + T[7], H = T[3] - T[7];
            const CV o0 = E + K, d = E - K;
            const CV f = minusIg(F, H), g = plusIg(F, H);
            const CV o1 = {(f.re + f.im) * c, (f.im - f.re) * c};
            const CV o3 = {(g.re - g.im) * negC, (g.im + g.re) * negC};
            const CV y[8] = {e0 + o0, e1 + o1, minusIg(e2, d), e3 + o3,
                             e0 - o0, e1 - o1, plusIg(e2, d),  e3 - o3};
            for (int u = 0; u < 8; ++u)
                storeBlock<Inv>(data, base + t + u * span, y[u]);
        }
    }
}

// General radix-4 form: c = x1 w^2j, A = x2 w^j, B = x3 w^3j.
template<bool Inv>
void radix4General(double* data, int64_t span, int64_t sets, const double* twiddles)
{
    for (int64_t set = 0; set < sets; ++set)
    {
        const int64_t base = set * 4 * span;
        const double* rec = twiddles;
        for (int64_t t = 0; t < span; t += kW, rec += 6 * kW)
        {
            V c1, s1, c2, s2, c3, s3;
            record(rec, 1, &c1, &s1);
            record(rec, 2, &c2, &s2);
            record(rec, 3, &c3, &s3);
            const CV x0 = loadBlock<Inv>(data, base + t);
            const CV c = twiddle(loadBlock<Inv>(data, base + t + span), c2, s2);
            const CV A = twiddle(loadBlock<Inv>(data, base + t + 2 * span), c1, s1);
            const CV B = twiddle(loadBlock<Inv>(data, base + t + 3 * span), c3, s3);
            const CV sum = x0 + c, diff = x0 - c, ab = A + B, amb = A - B;
            storeBlock<Inv>(data, base + t, sum + ab);
            storeBlock<Inv>(data, base + t + 2 * span, sum - ab);
            storeBlock<Inv>(data, base + t + span, minusIg(diff, amb));
            storeBlock<Inv>(data, base + t + 3 * span, plusIg(diff, amb));
        }
    }
}

// Compact last radix-4 form (one set): the records of the first half of the span hold w1 and w2; the second
// half derives w1 e^(-i pi/4) and -i w2 from the record of position t - span/2.
template<bool Inv>
void radix4Last(double* data, int64_t span, const double* twiddles)
{
    const V c = splat(kSqrtHalf);
    const int64_t half = span / 2;
    for (int64_t t = 0; t < span; t += kW)
    {
        const bool second = t >= half;
        const double* rec = twiddles + ((second ? t - half : t) / kW) * 4 * kW;
        V c1, s1, c2, s2;
        record(rec, 1, &c1, &s1);
        record(rec, 2, &c2, &s2);
        if (second)
        {
            const V r1 = (c1 + s1) * c, i1 = (s1 - c1) * c;
            c1 = r1;
            s1 = i1;
            const V r2 = s2, i2 = -c2;
            c2 = r2;
            s2 = i2;
        }
        const CV x0 = loadBlock<Inv>(data, t), x1 = loadBlock<Inv>(data, t + span);
        const CV x2 = loadBlock<Inv>(data, t + 2 * span), x3 = loadBlock<Inv>(data, t + 3 * span);
        const CV z1 = twiddle(x1, c2, s2), z3 = twiddle(x3, c2, s2);
        const CV U = twiddle(x2 + z3, c1, s1), W = twiddle(x2 - z3, c1, s1);
        const CV sum = x0 + z1, diff = x0 - z1;
        storeBlock<Inv>(data, t, sum + U);
        storeBlock<Inv>(data, t + 2 * span, sum - U);
        storeBlock<Inv>(data, t + span, minusIg(diff, W));
        storeBlock<Inv>(data, t + 3 * span, plusIg(diff, W));
    }
}

template<bool Inv>
void radix4Pass(double* data, int64_t span, int64_t sets, const double* twiddles)
{
    if (sets < 1)
        return;
    if (sets == 1)
        radix4Last<Inv>(data, span, twiddles);
    else
        radix4General<Inv>(data, span, sets, twiddles);
}

} // namespace

void fftLargeGatherColumns(const double* src, double* dst, int64_t stride, int64_t rows, int32_t cols)
{
    const size_t rowBytes = 16 * static_cast<size_t>(cols);
    for (int64_t r = 0; r < rows; ++r)
        __builtin_memcpy(dst + 2 * cols * r, src + 2 * stride * r, rowBytes);
}

void fftLargeScatterColumns(double* dst, const double* src, int64_t stride, int64_t rows, int32_t cols,
                            int32_t interleave)
{
    const size_t rowBytes = 16 * static_cast<size_t>(cols);
    for (int64_t r = 0; r < rows; ++r)
    {
        double* out = dst + 2 * stride * r;
        const double* in = src + 2 * cols * r;
        if (interleave != 1)
        {
            __builtin_memcpy(out, in, rowBytes);
            continue;
        }
        for (int32_t p = 0; p < cols; p += kW)
            storeInterleavedAt(out + 2 * p, CV{loadV(in + 2 * p), loadV(in + 2 * p + kW)});
    }
}

void fftFwdLargeRadix4Pass(double* data, int32_t span, int32_t sets, const double* twiddles)
{
    radix4Pass<false>(data, span, sets, twiddles);
}

void fftInvLargeRadix4Pass(double* data, int32_t span, int32_t sets, const double* twiddles)
{
    radix4Pass<true>(data, span, sets, twiddles);
}

void fftFwdLargeRadix8Pass(double* data, int32_t span, int32_t sets, const double* twiddles)
{
    if (sets >= 1)
        radix8Pass<false>(data, span, sets, twiddles);
}

void fftInvLargeRadix8Pass(double* data, int32_t span, int32_t sets, const double* twiddles)
{
    if (sets >= 1)
        radix8Pass<true>(data, span, sets, twiddles);
}

} // namespace zek::ZEK_FFT_NS
