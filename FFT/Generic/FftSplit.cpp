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

} // namespace

void fftFwdRealSplitPost(double* data, int32_t nc, const double* table)
{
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
