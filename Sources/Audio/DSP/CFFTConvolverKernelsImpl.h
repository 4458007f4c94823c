// The convolver's kernels written once over a set of vector operations; each instruction-set source
// includes this file with its own operations and compiler flags. Everything here has internal linkage, so
// that no function compiled for one instruction set can stand in for another's at link time.
//
// Operations O (V holds 8 doubles):
//   V load(const double*) (64-byte aligned), loadu, void store(double*, V), V set1(double), add, sub, mul,
//   fmadd(a, b, c) = a b + c, fnmadd(a, b, c) = c - a b, reverse (lanes in reverse order),
//   deinterleave(const double* p, V& even, V& odd) of p[0..15], interleave(double* p, V even, V odd),
//   transpose1(V& y0, V& y1, V& y2, V& y3): yk becomes [y0[2k] y1[2k] y2[2k] y3[2k] y0[2k+1] .. y3[2k+1]],
//   transpose4(V& y0, V& y1, V& y2, V& y3): [y0.lo y1.lo], [y2.lo y3.lo], [y0.hi y1.hi], [y2.hi y3.hi]
//   (lo, hi: lanes 0..3, 4..7).
// Multiply-accumulate operations A (M holds kWidth doubles): load, store, zero, fmadd, fnmadd, add, sub.
//
// The complex transform of M = N / 2 points is a Stockham radix-4 FFT in split layout (real and imaginary
// arrays of M values): pass j has sub-length n = M / 4^j and stride s = 4^j, reads four quarters of the
// array and writes y[q + s (4p + r)], r = 0..3, with the twiddles w^(rp), w = exp(-2 pi i / n). Passes with
// s >= 8 take one set of twiddles per p (six doubles: w^p, w^2p, w^3p, real and imaginary); the first two
// (s = 1, 4) run across p in the vector and read expanded tables (six arrays of M / 4 doubles, indexed by
// q + s p), and transpose their results on the way out. When log2(M) is odd a radix-2 pass (s = M / 2)
// ends the transform.
// Threads: stateless kernels, called by the thread that runs a convolver, any number at once.
#pragma once

#include "CFFTConvolverKernels.h"

#include <cstdint>

namespace zek
{
namespace
{

template<class O>
struct CCplx
{
    typename O::V re, im;
};

template<class O>
inline CCplx<O> cmul(CCplx<O> t, typename O::V wr, typename O::V wi)
{
    return {O::fnmadd(t.im, wi, O::mul(t.re, wr)), O::fmadd(t.im, wr, O::mul(t.re, wi))};
}

template<class O>
inline CCplx<O> cmulConj(CCplx<O> t, typename O::V wr, typename O::V wi)
{
    return {O::fmadd(t.im, wi, O::mul(t.re, wr)), O::fnmadd(t.re, wi, O::mul(t.im, wr))};
}

// The radix-4 butterfly without twiddles: y0 and the three values that the twiddles then turn.
template<class O, bool Inverse>
inline void butterfly4(CCplx<O> a, CCplx<O> b, CCplx<O> c, CCplx<O> d, CCplx<O>* y)
{
    const CCplx<O> apc = {O::add(a.re, c.re), O::add(a.im, c.im)};
    const CCplx<O> amc = {O::sub(a.re, c.re), O::sub(a.im, c.im)};
    const CCplx<O> bpd = {O::add(b.re, d.re), O::add(b.im, d.im)};
    const CCplx<O> bmd = {O::sub(b.re, d.re), O::sub(b.im, d.im)};
    y[0] = {O::add(apc.re, bpd.re), O::add(apc.im, bpd.im)};
    y[2] = {O::sub(apc.re, bpd.re), O::sub(apc.im, bpd.im)};
    // amc -/+ i bmd (forward), the other way round for the inverse.
    const CCplx<O> minusI = {O::add(amc.re, bmd.im), O::sub(amc.im, bmd.re)};
    const CCplx<O> plusI = {O::sub(amc.re, bmd.im), O::add(amc.im, bmd.re)};
    y[1] = Inverse ? plusI : minusI;
    y[3] = Inverse ? minusI : plusI;
}

template<class O, bool Inverse>
inline CCplx<O> twiddle(CCplx<O> t, typename O::V wr, typename O::V wi)
{
    return Inverse ? cmulConj<O>(t, wr, wi) : cmul<O>(t, wr, wi);
}

// Where a pass reads complex value i from and writes value o to.
template<class O>
struct CSplitIo
{
    const double* re;
    const double* im;
    CCplx<O> load(int32_t i) const { return {O::load(re + i), O::load(im + i)}; }
};

template<class O>
struct CRealIn // complex value i is the real pair x[2i], x[2i + 1]
{
    const double* x;
    CCplx<O> load(int32_t i) const
    {
        CCplx<O> v;
        O::deinterleave(x + 2 * i, v.re, v.im);
        return v;
    }
};

template<class O>
struct CSplitOut
{
    double* re;
    double* im;
    void store(int32_t o, CCplx<O> v) const
    {
        O::store(re + o, v.re);
        O::store(im + o, v.im);
    }
};

template<class O>
struct CRealOut // the inverse's last pass: real pairs, times 2 (the split before it works at half scale)
{
    double* x;
    void store(int32_t o, CCplx<O> v) const
    {
        O::interleave(x + 2 * o, O::add(v.re, v.re), O::add(v.im, v.im));
    }
};

// Pass with s < 8 (s = 1 or 4): the vector runs over i = q + s p, i < M / 4.
template<class O, bool Inverse, int S, class In>
inline void passNarrow(In in, CSplitOut<O> out, int32_t m, const double* tw)
{
    const int32_t quarter = m / 4;
    for (int32_t i = 0; i < quarter; i += 8)
    {
        CCplx<O> y[4];
        butterfly4<O, Inverse>(in.load(i), in.load(i + quarter), in.load(i + 2 * quarter),
                               in.load(i + 3 * quarter), y);
        for (int r = 1; r < 4; ++r)
            y[r] = twiddle<O, Inverse>(y[r], O::load(tw + (2 * r - 2) * quarter + i),
                                       O::load(tw + (2 * r - 1) * quarter + i));
        if (S == 1)
        {
            O::transpose1(y[0].re, y[1].re, y[2].re, y[3].re);
            O::transpose1(y[0].im, y[1].im, y[2].im, y[3].im);
        }
        else
        {
            O::transpose4(y[0].re, y[1].re, y[2].re, y[3].re);
            O::transpose4(y[0].im, y[1].im, y[2].im, y[3].im);
        }
        for (int k = 0; k < 4; ++k)
            out.store(4 * i + 8 * k, y[k]);
    }
}

// Pass with s >= 8: the vector runs over q, the twiddles are the same across it. For p = 0 they are 1 (the
// whole of the last radix-4 pass, where n = 4).
template<class O, bool Inverse, class Out>
inline void passWide(CSplitIo<O> in, Out out, int32_t m, int32_t n, int32_t s, const double* tw)
{
    const int32_t quarter = m / 4;
    for (int32_t q = 0; q < s; q += 8)
    {
        CCplx<O> y[4];
        butterfly4<O, Inverse>(in.load(q), in.load(q + quarter), in.load(q + 2 * quarter),
                               in.load(q + 3 * quarter), y);
        for (int r = 0; r < 4; ++r)
            out.store(q + r * s, y[r]);
    }
    tw += 6;
    for (int32_t p = 1; p < n / 4; ++p, tw += 6)
    {
        const typename O::V w1r = O::set1(tw[0]), w1i = O::set1(tw[1]), w2r = O::set1(tw[2]),
                            w2i = O::set1(tw[3]), w3r = O::set1(tw[4]), w3i = O::set1(tw[5]);
        for (int32_t q = 0; q < s; q += 8)
        {
            const int32_t i = q + s * p;
            CCplx<O> y[4];
            butterfly4<O, Inverse>(in.load(i), in.load(i + quarter), in.load(i + 2 * quarter),
                                   in.load(i + 3 * quarter), y);
            const int32_t o = q + 4 * s * p;
            out.store(o, y[0]);
            out.store(o + s, twiddle<O, Inverse>(y[1], w1r, w1i));
            out.store(o + 2 * s, twiddle<O, Inverse>(y[2], w2r, w2i));
            out.store(o + 3 * s, twiddle<O, Inverse>(y[3], w3r, w3i));
        }
    }
}

template<class O, class Out>
inline void passRadix2(CSplitIo<O> in, Out out, int32_t m)
{
    const int32_t s = m / 2;
    for (int32_t q = 0; q < s; q += 8)
    {
        const CCplx<O> a = in.load(q), b = in.load(q + s);
        out.store(q, {O::add(a.re, b.re), O::add(a.im, b.im)});
        out.store(q + s, {O::sub(a.re, b.re), O::sub(a.im, b.im)});
    }
}

// The passes after the first two, from buffer src (the other one of work being free), ending in out.
// Returns nothing: the last pass writes through last.
template<class O, bool Inverse, class Last>
inline void widePasses(const CFFTConvolverTables& t, double* src, double* spare, CSplitOut<O>* plainLast,
                       Last last)
{
    const int32_t m = t.n / 2;
    const bool radix2 = (t.order - 1) % 2 != 0;
    int32_t n = m / 16, s = 16;
    for (int32_t j = 2; j < t.stageCount; ++j, n /= 4, s *= 4)
    {
        const CSplitIo<O> in = {src, src + m};
        const bool final = j + 1 == t.stageCount && !radix2;
        if (final)
        {
            if (plainLast)
                passWide<O, Inverse>(in, *plainLast, m, n, s, t.stage[j]);
            else
                passWide<O, Inverse>(in, last, m, n, s, t.stage[j]);
            return;
        }
        passWide<O, Inverse>(in, CSplitOut<O>{spare, spare + m}, m, n, s, t.stage[j]);
        double* const used = src;
        src = spare;
        spare = used;
    }
    const CSplitIo<O> in = {src, src + m};
    if (plainLast)
        passRadix2<O>(in, *plainLast, m);
    else
        passRadix2<O>(in, last, m);
}

// Forward: z[k] = x[2k] + i x[2k+1] through the complex transform, then X[k] = (Z[k] + conj Z[M-k]) / 2 -
// i w^k (Z[k] - conj Z[M-k]) / 2 with w = exp(-2 pi i / N).
template<class O>
void forwardTransform(const double* x, double* out, bool shifted, const CFFTConvolverTables& t, double* work)
{
    const int32_t m = t.n / 2;
    double* const a = work;
    double* const b = work + t.n;
    passNarrow<O, false, 1>(CRealIn<O>{x}, CSplitOut<O>{a, a + m}, m, t.stage[0]);
    passNarrow<O, false, 4>(CSplitIo<O>{a, a + m}, CSplitOut<O>{b, b + m}, m, t.stage[1]);
    // The result goes to whichever buffer the pass count leaves it in: the last pass writes to the spare.
    const int32_t laterPasses = t.stageCount - 2 + ((t.order - 1) % 2 != 0 ? 1 : 0);
    double* const result = laterPasses % 2 != 0 ? a : b;
    CSplitOut<O> plain = {result, result + m};
    widePasses<O, false>(t, b, a, &plain, plain);

    const double* zr = result;
    const double* zi = result + m;
    double* xr = out;
    double* xi = out + m;
    const typename O::V half = O::set1(0.5);
    alignas(64) static constexpr double kOddNegated[8] = {1.0, -1.0, 1.0, -1.0, 1.0, -1.0, 1.0, -1.0};
    const typename O::V sign = O::load(kOddNegated);
    const double* tr = t.split;
    const double* ti = t.split + m;
    for (int32_t k = 8; k < m; k += 8)
    {
        const typename O::V zkr = O::load(zr + k), zki = O::load(zi + k);
        const typename O::V zmr = O::reverse(O::loadu(zr + m - k - 7)),
                            zmi = O::reverse(O::loadu(zi + m - k - 7));
        const typename O::V ar = O::add(zkr, zmr), ai = O::sub(zki, zmi);
        const typename O::V dr = O::sub(zkr, zmr), di = O::add(zki, zmi);
        const typename O::V wr = O::load(tr + k), wi = O::load(ti + k);
        typename O::V re = O::fmadd(wi, dr, O::fmadd(wr, di, O::mul(ar, half)));
        typename O::V im = O::fmadd(wi, di, O::fnmadd(wr, dr, O::mul(ai, half)));
        if (shifted)
        {
            re = O::mul(re, sign);
            im = O::mul(im, sign);
        }
        O::store(xr + k, re);
        O::store(xi + k, im);
    }
    for (int32_t k = 1; k < 8; ++k)
    {
        const double ar = zr[k] + zr[m - k], ai = zi[k] - zi[m - k];
        const double dr = zr[k] - zr[m - k], di = zi[k] + zi[m - k];
        const double s = shifted && (k & 1) ? -1.0 : 1.0;
        xr[k] = s * (tr[k] * di + ti[k] * dr + 0.5 * ar);
        xi[k] = s * (ti[k] * di - tr[k] * dr + 0.5 * ai);
    }
    const double z0r = zr[0], z0i = zi[0];
    xr[0] = z0r + z0i;
    xi[0] = z0r - z0i;
}

// Inverse: Z[k] = (Y[k] + conj Y[M-k]) + i conj(w^k) (Y[k] - conj Y[M-k]), at half scale, through the
// inverse complex transform; its last pass writes the real pairs at full scale.
template<class O>
void inverseTransform(const double* y, double* out, const CFFTConvolverTables& t, double* work)
{
    const int32_t m = t.n / 2;
    double* const a = work;
    double* const b = work + t.n;
    const double* yr = y;
    const double* yi = y + m;
    double* zr = a;
    double* zi = a + m;
    const typename O::V half = O::set1(0.5);
    const double* tr = t.split;
    const double* ti = t.split + m;
    for (int32_t k = 8; k < m; k += 8)
    {
        const typename O::V ykr = O::load(yr + k), yki = O::load(yi + k);
        const typename O::V ymr = O::reverse(O::loadu(yr + m - k - 7)),
                            ymi = O::reverse(O::loadu(yi + m - k - 7));
        const typename O::V ar = O::add(ykr, ymr), ai = O::sub(yki, ymi);
        const typename O::V dr = O::sub(ykr, ymr), di = O::add(yki, ymi);
        const typename O::V wr = O::load(tr + k), wi = O::load(ti + k);
        O::store(zr + k, O::fmadd(wi, dr, O::fnmadd(wr, di, O::mul(ar, half))));
        O::store(zi + k, O::fmadd(wi, di, O::fmadd(wr, dr, O::mul(ai, half))));
    }
    for (int32_t k = 1; k < 8; ++k)
    {
        const double ar = yr[k] + yr[m - k], ai = yi[k] - yi[m - k];
        const double dr = yr[k] - yr[m - k], di = yi[k] + yi[m - k];
        zr[k] = ti[k] * dr - tr[k] * di + 0.5 * ar;
        zi[k] = ti[k] * di + tr[k] * dr + 0.5 * ai;
    }
    const double y0 = yr[0], yHalf = yi[0];
    zr[0] = 0.5 * (y0 + yHalf);
    zi[0] = 0.5 * (y0 - yHalf);

    passNarrow<O, true, 1>(CSplitIo<O>{a, a + m}, CSplitOut<O>{b, b + m}, m, t.stage[0]);
    passNarrow<O, true, 4>(CSplitIo<O>{b, b + m}, CSplitOut<O>{a, a + m}, m, t.stage[1]);
    widePasses<O, true>(t, a, b, static_cast<CSplitOut<O>*>(nullptr), CRealOut<O>{out});
}

// The partition sums: one chunk of kWidth complex values per step with the input spectra in the inner
// loop, so that the sums stay in registers: eight sums (the real parts keep their two product terms apart),
// eight independent chains of one multiply-add per spectrum. Partition a + 1 is loaded once and serves the
// next block's sum with spectrum a and this block's sum with spectrum a + 1.
template<class A, bool WithNext>
inline void sweepChunks(double* out, double* next, const double* const* spectra, const double* parts,
                        int32_t count, int32_t nextCount, int32_t n)
{
    const int32_t m = n / 2;
    for (int32_t off = 0; off < m; off += A::kWidth)
    {
        typename A::M rePos = A::zero(), reNeg = A::zero(), imA = A::zero(), imB = A::zero();
        typename A::M nRePos = A::zero(), nReNeg = A::zero(), nImA = A::zero(), nImB = A::zero();
        const double* h = parts + off;
        typename A::M hr = A::load(h), hi = A::load(h + m);
        int32_t a = 0;
        if (WithNext)
            for (; a < nextCount; ++a)
            {
                const double* x = spectra[a] + off;
                const typename A::M xr = A::load(x), xi = A::load(x + m);
                rePos = A::fmadd(xr, hr, rePos);
                reNeg = A::fmadd(xi, hi, reNeg);
                imA = A::fmadd(xr, hi, imA);
                imB = A::fmadd(xi, hr, imB);
                h += n;
                hr = A::load(h);
                hi = A::load(h + m);
                nRePos = A::fmadd(xr, hr, nRePos);
                nReNeg = A::fmadd(xi, hi, nReNeg);
                nImA = A::fmadd(xr, hi, nImA);
                nImB = A::fmadd(xi, hr, nImB);
            }
        for (; a < count; ++a)
        {
            const double* x = spectra[a] + off;
            const typename A::M xr = A::load(x), xi = A::load(x + m);
            rePos = A::fmadd(xr, hr, rePos);
            reNeg = A::fmadd(xi, hi, reNeg);
            imA = A::fmadd(xr, hi, imA);
            imB = A::fmadd(xi, hr, imB);
            if (a + 1 < count)
            {
                h += n;
                hr = A::load(h);
                hi = A::load(h + m);
            }
        }
        A::store(out + off, A::sub(rePos, reNeg));
        A::store(out + m + off, A::add(imA, imB));
        if (WithNext)
        {
            A::store(next + off, A::sub(nRePos, nReNeg));
            A::store(next + m + off, A::add(nImA, nImB));
        }
    }
}

// Bins R0 and R(N/2) share complex slot 0 but multiply as two reals; the complex loops get them wrong and
// this puts them right.
inline void sweepEdgeBins(double* out, double* next, const double* const* spectra, const double* parts,
                          int32_t count, int32_t nextCount, int32_t n)
{
    const int32_t m = n / 2;
    double r0 = 0.0, rHalf = 0.0, n0 = 0.0, nHalf = 0.0;
    for (int32_t a = 0; a < count; ++a)
    {
        const double* x = spectra[a];
        const double* h = parts + int64_t(a) * n;
        r0 += x[0] * h[0];
        rHalf += x[m] * h[m];
        if (a < nextCount)
        {
            n0 += x[0] * h[n];
            nHalf += x[m] * h[n + m];
        }
    }
    out[0] = r0;
    out[m] = rHalf;
    if (nextCount > 0)
    {
        next[0] = n0;
        next[m] = nHalf;
    }
}

template<class A>
void sweepKernel(double* out, double* next, const double* const* spectra, const double* parts, int32_t count,
                 int32_t nextCount, int32_t n)
{
    if (nextCount > 0)
        sweepChunks<A, true>(out, next, spectra, parts, count, nextCount, n);
    else
        sweepChunks<A, false>(out, next, spectra, parts, count, nextCount, n);
    sweepEdgeBins(out, next, spectra, parts, count, nextCount, n);
}

template<class A>
void finishKernel(double* out, const double* spectrum, const double* parts, const double* next, int32_t n)
{
    const int32_t m = n / 2;
    for (int32_t off = 0; off < m; off += A::kWidth)
    {
        const typename A::M xr = A::load(spectrum + off), xi = A::load(spectrum + m + off);
        const typename A::M hr = A::load(parts + off), hi = A::load(parts + m + off);
        typename A::M re = A::fmadd(xr, hr, A::load(next + off));
        typename A::M im = A::fmadd(xr, hi, A::load(next + m + off));
        re = A::fnmadd(xi, hi, re);
        im = A::fmadd(xi, hr, im);
        A::store(out + off, re);
        A::store(out + m + off, im);
    }
    out[0] = spectrum[0] * parts[0] + next[0];
    out[m] = spectrum[m] * parts[m] + next[m];
}

} // namespace
} // namespace zek
