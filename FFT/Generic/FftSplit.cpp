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

} // namespace

void fftFwdRealSplitPost(double* data, int32_t nc, const double* table)
{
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
