// Split steps between the spectrum Z of the half-size complex sequence z_n = x_2n + i x_2n+1 and the Perm
// spectrum X of the real sequence, for bins 1 .. nc-1 (bin 0 is the entries' DC and Nyquist step). Bins are
// handled in mirrored pairs k, nc - k; bin nc/2 is its own mirror and its mirror result is stored last.
#include "FftGeneric.h"

namespace zek::ZEK_FFT_NS
{

namespace
{

bool twoLevel(int32_t nc)
{
    return 2 * int64_t(nc) >= (int64_t(1) << cfg::kTwoLevelSplitMinOrder);
}

// Entry k (1 <= k) of a table in groups of four doubles per two bins: the first pair and the second pair.
inline void groupEntry(const double* table, int64_t k, double* first, double* second)
{
    const double* g = table + 2 * ((k - 1) & ~int64_t(1));
    const int lane = static_cast<int>((k - 1) & 1);
    *first = g[lane];
    *second = g[2 + lane];
}

// The twiddle of bin k = 512 c + r as the product of coarse entry c and fine entry r.
inline void twoLevelTwiddle(const double* table, int64_t c, int64_t r, double* wr, double* wi)
{
    const double cr = table[1024 + 2 * c], ci = table[1024 + 2 * c + 1];
    double fr, fi;
    groupEntry(table, r, &fr, &fi);
    *wr = cr * fr - ci * fi;
    *wi = cr * fi + ci * fr;
}

inline void fwdPairOneLevel(double* d, int64_t k, int64_t m, double A, double B)
{
    const double are = d[2 * k], aim = d[2 * k + 1], bre = d[2 * m], bim = d[2 * m + 1];
    const double dr = are - bre, di = aim + bim;
    const double tre = A * di + B * dr, tim = di * B - dr * A;
    d[2 * k] = bre + tre;
    d[2 * k + 1] = tim - bim;
    d[2 * m] = are - tre;
    d[2 * m + 1] = tim - aim;
}

inline void fwdPairTwoLevel(double* d, int64_t k, int64_t m, double wr, double wi)
{
    const double are = 0.5 * d[2 * k], aim = 0.5 * d[2 * k + 1], bre = 0.5 * d[2 * m],
                 bim = 0.5 * d[2 * m + 1];
    const double dr = are - bre, di = aim + bim, sr = are + bre, si = aim - bim;
    const double u = di * wr + dr * wi, v = di * wi - dr * wr;
    d[2 * k] = sr + u;
    d[2 * k + 1] = v + si;
    d[2 * m] = sr - u;
    d[2 * m + 1] = v - si;
}

inline void invPair(const double* src, double* dst, int64_t k, int64_t m, double wr, double wi)
{
    const double are = src[2 * k], aim = src[2 * k + 1], bre = src[2 * m], bim = src[2 * m + 1];
    const double dr = are - bre, di = aim + bim, sr = are + bre, si = aim - bim;
    const double p = dr * wi - di * wr, q = dr * wr + di * wi;
    dst[2 * k] = sr + p;
    dst[2 * k + 1] = q + si;
    dst[2 * m] = sr - p;
    dst[2 * m + 1] = q - si;
}

using CV = Cx<V>;

// The two table pairs of kW consecutive bins k .. k + kW - 1 (k odd) of a table in groups of four doubles.
inline void groupVectors(const double* table, int64_t k, V* first, V* second)
{
    const double* g = table + 2 * (k - 1);
    *first = loadHalves(g, g + 4);
    *second = loadHalves(g + 2, g + 6);
}

// kW low bins from k and their mirrors nc - k .. nc - k - kW + 1, lane for lane. Everything is read
// before anything is written, and the mirrors are stored last.
struct MirrorPair
{
    CV low, high;
};
inline MirrorPair loadMirrored(const double* d, int64_t k, int64_t nc)
{
    return {loadInterleavedAt(d + 2 * k), loadInterleavedReversedAt(d + 2 * (nc - k - (kW - 1)))};
}
inline void storeMirrored(double* d, int64_t k, int64_t nc, CV low, CV high)
{
    storeInterleavedAt(d + 2 * k, low);
    storeInterleavedReversedAt(d + 2 * (nc - k - (kW - 1)), high);
}

inline void fwdLanesOneLevel(double* d, int64_t k, int64_t nc, V A, V B)
{
    const MirrorPair p = loadMirrored(d, k, nc);
    const V dr = p.low.re - p.high.re, di = p.low.im + p.high.im;
    const V tre = A * di + B * dr, tim = di * B - dr * A;
    storeMirrored(d, k, nc, CV{p.high.re + tre, tim - p.high.im}, CV{p.low.re - tre, tim - p.low.im});
}

inline void fwdLanesTwoLevel(double* d, int64_t k, int64_t nc, V wr, V wi)
{
    const MirrorPair p = loadMirrored(d, k, nc);
    const V half = splat(0.5);
    const V are = half * p.low.re, aim = half * p.low.im, bre = half * p.high.re, bim = half * p.high.im;
    const V dr = are - bre, di = aim + bim, sr = are + bre, si = aim - bim;
    const V u = di * wr + dr * wi, v = di * wi - dr * wr;
    storeMirrored(d, k, nc, CV{sr + u, v + si}, CV{sr - u, v - si});
}

inline void invLanes(const double* src, double* dst, int64_t k, int64_t nc, V wr, V wi)
{
    const MirrorPair p = loadMirrored(src, k, nc);
    const V dr = p.low.re - p.high.re, di = p.low.im + p.high.im, sr = p.low.re + p.high.re,
            si = p.low.im - p.high.im;
    const V pp = dr * wi - di * wr, q = dr * wr + di * wi;
    storeMirrored(dst, k, nc, CV{sr + pp, q + si}, CV{sr - pp, q - si});
}

// The twiddles of bins 512 c + r .. + kW - 1 as products of coarse entry c and the fine entries.
inline void twoLevelVectors(const double* table, int64_t c, int64_t r, V* wr, V* wi)
{
    const V cr = splat(table[1024 + 2 * c]), ci = splat(table[1024 + 2 * c + 1]);
    V fr, fi;
    groupVectors(table, r, &fr, &fi);
    *wr = cr * fr - ci * fi;
    *wi = cr * fi + ci * fr;
}

bool lanesFit(int32_t nc)
{
    return (nc / 2) % kW == 0;
}

#if ZEK_FFT_LANES == 4
// --- 256-bit build: bins k, k + 1 as one vector of two complex values and their mirrors nc - k, nc - k - 1
// as another, so that loads and stores need no more than a half exchange. Each value is formed by the same
// operations as in the lane-split form: negations are sign flips, and a - b is a + (-b) exactly.
inline V swapHalves(V v)
{
    return __builtin_shufflevector(v, v, 2, 3, 0, 1);
}
// (x0, x0, x1, x1) from two consecutive doubles.
inline V dupPairs(const double* p)
{
    const V v{p[0], p[1], p[0], p[1]};
    return __builtin_shufflevector(v, v, 0, 0, 3, 3);
}
constexpr I4 kFlipRe{kSignBit, 0, kSignBit, 0};
constexpr I4 kFlipIm{0, kSignBit, 0, kSignBit};

struct PairBins
{
    C2 low, high;
};
inline PairBins loadPairBins(const double* d, int64_t k, int64_t nc)
{
    return {load2(d + 2 * k), {swapHalves(loadV(d + 2 * (nc - k - 1)))}};
}
inline void storePairBins(double* d, int64_t k, int64_t nc, C2 low, C2 high)
{
    store2(d + 2 * k, low);
    storeV(d + 2 * (nc - k - 1), swapHalves(high.v));
}

// One-level forward pair: T = (A di + B dr, di B - dr A), X_k = conj(b) + T, X_m = conj(a) + (-T.re, T.im).
inline void fwdPairsOneLevel(double* d, int64_t k, int64_t nc, V A, V B)
{
    const PairBins p = loadPairBins(d, k, nc);
    const V D = p.low.v + flipSigns2(p.high.v, kFlipRe);
    const V P1 = D * B, P2 = swapParts2(D) * A;
    const V T = P1 + flipSigns2(P2, kFlipIm);
    storePairBins(d, k, nc, {flipSigns2(p.high.v, kFlipIm) + T},
                  {flipSigns2(p.low.v, kFlipIm) + flipSigns2(T, kFlipRe)});
}

inline void fwdPairsTwoLevel(double* d, int64_t k, int64_t nc, V WR, V WI)
{
    const PairBins p = loadPairBins(d, k, nc);
    const V half = splat(0.5);
    const V a = half * p.low.v, b = half * p.high.v;
    const V D = a + flipSigns2(b, kFlipRe), S = a + flipSigns2(b, kFlipIm);
    const V P1 = D * WI, P2 = swapParts2(D) * WR;
    const V U = P1 + flipSigns2(P2, kFlipIm);
    storePairBins(d, k, nc, {S + U}, {flipSigns2(S, kFlipIm) + flipSigns2(U, kFlipRe)});
}

inline void invPairs(const double* src, double* dst, int64_t k, int64_t nc, V WR, V WI)
{
    const PairBins p = loadPairBins(src, k, nc);
    const V D = p.low.v + flipSigns2(p.high.v, kFlipRe), S = p.low.v + flipSigns2(p.high.v, kFlipIm);
    const V P1 = D * WI, P2 = swapParts2(D) * WR;
    const V Q = P1 + flipSigns2(P2, kFlipRe);
    storePairBins(dst, k, nc, {S + Q}, {flipSigns2(S, kFlipIm) + flipSigns2(Q, kFlipRe)});
}

// The twiddles of bins 512 c + r, r + 1 as products of coarse entry c and the fine entries, duplicated.
inline void twoLevelPairs(const double* table, int64_t c, int64_t r, V* WR, V* WI)
{
    const V cr = splat(table[1024 + 2 * c]), ci = splat(table[1024 + 2 * c + 1]);
    const double* g = table + 2 * (r - 1);
    const V fr = dupPairs(g), fi = dupPairs(g + 2);
    *WR = cr * fr - ci * fi;
    *WI = cr * fi + ci * fr;
}

void fwdSplitPaired(double* data, int64_t nc, const double* table)
{
    if (twoLevel(static_cast<int32_t>(nc)))
    {
        for (int64_t c = 0; c < nc / 1024; ++c)
            for (int64_t r = 1; r <= 512; r += 2)
            {
                V WR, WI;
                twoLevelPairs(table, c, r, &WR, &WI);
                fwdPairsTwoLevel(data, 512 * c + r, nc, WR, WI);
            }
        return;
    }
    for (int64_t k = 1; k < nc / 2; k += 2)
    {
        const double* g = table + 2 * (k - 1);
        fwdPairsOneLevel(data, k, nc, dupPairs(g), dupPairs(g + 2));
    }
}

void invSplitPaired(const double* src, double* dst, int64_t nc, const double* table)
{
    const bool two = twoLevel(static_cast<int32_t>(nc));
    for (int64_t k = 1; k < nc / 2; k += 2)
    {
        V WR, WI;
        if (two)
            twoLevelPairs(table, (k - 1) / 512, (k - 1) % 512 + 1, &WR, &WI);
        else
        {
            const double* g = table + 2 * (k - 1);
            WR = dupPairs(g);
            WI = dupPairs(g + 2);
        }
        invPairs(src, dst, k, nc, WR, WI);
    }
}
#endif

} // namespace

void fftFwdRealSplitPost(double* data, int32_t nc, const double* table)
{
#if ZEK_FFT_LANES == 4
    if (nc >= 4)
    {
        fwdSplitPaired(data, nc, table);
        return;
    }
#endif
    if (lanesFit(nc))
    {
        if (twoLevel(nc))
        {
            for (int64_t c = 0; c < nc / 1024; ++c)
                for (int64_t r = 1; r <= 512; r += kW)
                {
                    V wr, wi;
                    twoLevelVectors(table, c, r, &wr, &wi);
                    fwdLanesTwoLevel(data, 512 * c + r, nc, wr, wi);
                }
            return;
        }
        for (int64_t k = 1; k <= nc / 2; k += kW)
        {
            V A, B;
            groupVectors(table, k, &A, &B);
            fwdLanesOneLevel(data, k, nc, A, B);
        }
        return;
    }
    if (twoLevel(nc))
    {
        for (int64_t c = 0; c < nc / 1024; ++c)
            for (int64_t r = 1; r <= 512; ++r)
            {
                double wr, wi;
                twoLevelTwiddle(table, c, r, &wr, &wi);
                const int64_t k = 512 * c + r;
                fwdPairTwoLevel(data, k, nc - k, wr, wi);
            }
        return;
    }
    for (int64_t k = 1; k <= nc / 2; ++k)
    {
        double A, B;
        groupEntry(table, k, &A, &B);
        fwdPairOneLevel(data, k, nc - k, A, B);
    }
}

void fftInvRealSplitPre(const double* src, double* dst, int32_t nc, const double* table)
{
#if ZEK_FFT_LANES == 4
    if (nc >= 4)
    {
        invSplitPaired(src, dst, nc, table);
        return;
    }
#endif
    if (lanesFit(nc))
    {
        for (int64_t k = 1; k <= nc / 2; k += kW)
        {
            V wr, wi;
            if (twoLevel(nc))
                twoLevelVectors(table, (k - 1) / 512, (k - 1) % 512 + 1, &wr, &wi);
            else
                groupVectors(table, k, &wr, &wi);
            invLanes(src, dst, k, nc, wr, wi);
        }
        return;
    }
    if (twoLevel(nc))
    {
        for (int64_t c = 0; c < nc / 1024; ++c)
            for (int64_t r = 1; r <= 512; ++r)
            {
                double wr, wi;
                twoLevelTwiddle(table, c, r, &wr, &wi);
                const int64_t k = 512 * c + r;
                invPair(src, dst, k, nc - k, wr, wi);
            }
        return;
    }
    for (int64_t k = 1; k <= nc / 2; ++k)
    {
        double wr, wi;
        groupEntry(table, k, &wr, &wi);
        invPair(src, dst, k, nc - k, wr, wi);
    }
}

} // namespace zek::ZEK_FFT_NS
