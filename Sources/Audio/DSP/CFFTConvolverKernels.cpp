#include "CFFTConvolverKernels.h"

#include <climits>
#include <immintrin.h>

namespace zek
{

namespace
{

// Position of complex value c (0..3) of a chunk in its split half.
constexpr int kSplitPos[4] = {0, 2, 1, 3};

// Bin k of chunk value c is 4 * chunk + c, odd for c = 1 and 3. Slot 0 of chunk 0 holds the bins 0 and
// N/2, both even (n >= 16).
template<bool Shifted>
void toSplitPortable(double* data, int32_t n)
{
    for (int32_t off = 0; off < n; off += 8)
    {
        double* d = data + off;
        double chunk[8];
        for (int c = 0; c < 4; ++c)
        {
            const double sign = Shifted && (c & 1) ? -1.0 : 1.0;
            chunk[kSplitPos[c]] = sign * d[2 * c];
            chunk[4 + kSplitPos[c]] = sign * d[2 * c + 1];
        }
        for (int k = 0; k < 8; ++k)
            d[k] = chunk[k];
    }
}

// The bins R0 and R(N/2) share complex slot 0 (indexes 0 and imOffset of the split layout) but multiply
// as two reals; the complex loops get them wrong and these put them right.
void sweepEdgeBins(double* out, double* next, const double* const* spectra, const double* parts,
                   int32_t count, int32_t nextCount, int32_t n, int32_t imOffset)
{
    double r0 = 0.0, rHalf = 0.0, n0 = 0.0, nHalf = 0.0;
    for (int32_t a = 0; a < count; ++a)
    {
        const double* x = spectra[a];
        const double* h = parts + int64_t(a) * n;
        r0 += x[0] * h[0];
        rHalf += x[imOffset] * h[imOffset];
        if (a < nextCount)
        {
            n0 += x[0] * h[n];
            nHalf += x[imOffset] * h[n + imOffset];
        }
    }
    out[0] = r0;
    out[1] = rHalf;
    if (nextCount > 0)
    {
        next[0] = n0;
        next[imOffset] = nHalf;
    }
}

void finishEdgeBins(double* out, const double* x, const double* h, const double* next, int32_t imOffset)
{
    out[0] = x[0] * h[0] + next[0];
    out[1] = x[imOffset] * h[imOffset] + next[imOffset];
}

void sweepPortable(double* out, double* next, const double* const* spectra, const double* parts,
                   int32_t count, int32_t nextCount, int32_t n)
{
    for (int32_t off = 0; off < n; off += 8)
    {
        double re[4] = {}, im[4] = {}, nre[4] = {}, nim[4] = {};
        for (int32_t a = 0; a < count; ++a)
        {
            const double* x = spectra[a] + off;
            const double* h = parts + int64_t(a) * n + off;
            for (int q = 0; q < 4; ++q)
            {
                re[q] += x[q] * h[q] - x[4 + q] * h[4 + q];
                im[q] += x[q] * h[4 + q] + x[4 + q] * h[q];
            }
            if (a < nextCount)
            {
                const double* g = h + n;
                for (int q = 0; q < 4; ++q)
                {
                    nre[q] += x[q] * g[q] - x[4 + q] * g[4 + q];
                    nim[q] += x[q] * g[4 + q] + x[4 + q] * g[q];
                }
            }
        }
        for (int c = 0; c < 4; ++c)
        {
            out[off + 2 * c] = re[kSplitPos[c]];
            out[off + 2 * c + 1] = im[kSplitPos[c]];
        }
        if (nextCount > 0)
            for (int q = 0; q < 4; ++q)
            {
                next[off + q] = nre[q];
                next[off + 4 + q] = nim[q];
            }
    }
    sweepEdgeBins(out, next, spectra, parts, count, nextCount, n, 4);
}

void finishPortable(double* out, const double* spectrum, const double* parts, const double* next, int32_t n)
{
    for (int32_t off = 0; off < n; off += 8)
    {
        const double* x = spectrum + off;
        const double* h = parts + off;
        const double* t = next + off;
        for (int c = 0; c < 4; ++c)
        {
            const int q = kSplitPos[c];
            out[off + 2 * c] = (x[q] * h[q] - x[4 + q] * h[4 + q]) + t[q];
            out[off + 2 * c + 1] = (x[q] * h[4 + q] + x[4 + q] * h[q]) + t[4 + q];
        }
    }
    finishEdgeBins(out, spectrum, parts, next, 4);
}

// Split order [c0 c2 c1 c3]: the odd bins are the upper two lanes.
template<bool Shifted>
__attribute__((target("avx2,fma"))) void toSplitAvx2(double* data, int32_t n)
{
    const __m256d sign = Shifted ? _mm256_setr_pd(0.0, 0.0, -0.0, -0.0) : _mm256_setzero_pd();
    for (int32_t off = 0; off < n; off += 8)
    {
        const __m256d a = _mm256_load_pd(data + off);
        const __m256d b = _mm256_load_pd(data + off + 4);
        __m256d re = _mm256_unpacklo_pd(a, b), im = _mm256_unpackhi_pd(a, b);
        if (Shifted)
        {
            re = _mm256_xor_pd(re, sign);
            im = _mm256_xor_pd(im, sign);
        }
        _mm256_store_pd(data + off, re);
        _mm256_store_pd(data + off + 4, im);
    }
}

// One chunk (four complex values) per step with the input spectra in the inner loop, so that the sums stay
// in registers: eight sums (the real parts keep their two product terms apart), eight independent chains of
// one multiply-add per spectrum. Partition a + 1 is loaded once and serves the next block's sum with
// spectrum a and this block's sum with spectrum a + 1.
template<bool WithNext>
__attribute__((target("avx2,fma"))) inline void
sweepAvx2Chunks(double* out, double* next, const double* const* spectra, const double* parts, int32_t count,
                int32_t nextCount, int32_t n)
{
    for (int32_t off = 0; off < n; off += 8)
    {
        __m256d rePos = _mm256_setzero_pd(), reNeg = _mm256_setzero_pd();
        __m256d imA = _mm256_setzero_pd(), imB = _mm256_setzero_pd();
        __m256d nRePos = _mm256_setzero_pd(), nReNeg = _mm256_setzero_pd();
        __m256d nImA = _mm256_setzero_pd(), nImB = _mm256_setzero_pd();
        const double* h = parts + off;
        __m256d hr = _mm256_load_pd(h), hi = _mm256_load_pd(h + 4);
        int32_t a = 0;
        if (WithNext)
        {
            for (; a < nextCount; ++a)
            {
                const double* x = spectra[a] + off;
                const __m256d xr = _mm256_load_pd(x), xi = _mm256_load_pd(x + 4);
                rePos = _mm256_fmadd_pd(xr, hr, rePos);
                reNeg = _mm256_fmadd_pd(xi, hi, reNeg);
                imA = _mm256_fmadd_pd(xr, hi, imA);
                imB = _mm256_fmadd_pd(xi, hr, imB);
                h += n;
                hr = _mm256_load_pd(h);
                hi = _mm256_load_pd(h + 4);
                nRePos = _mm256_fmadd_pd(xr, hr, nRePos);
                nReNeg = _mm256_fmadd_pd(xi, hi, nReNeg);
                nImA = _mm256_fmadd_pd(xr, hi, nImA);
                nImB = _mm256_fmadd_pd(xi, hr, nImB);
            }
        }
        for (; a < count; ++a)
        {
            const double* x = spectra[a] + off;
            const __m256d xr = _mm256_load_pd(x), xi = _mm256_load_pd(x + 4);
            rePos = _mm256_fmadd_pd(xr, hr, rePos);
            reNeg = _mm256_fmadd_pd(xi, hi, reNeg);
            imA = _mm256_fmadd_pd(xr, hi, imA);
            imB = _mm256_fmadd_pd(xi, hr, imB);
            if (a + 1 < count)
            {
                h += n;
                hr = _mm256_load_pd(h);
                hi = _mm256_load_pd(h + 4);
            }
        }
        const __m256d re = _mm256_sub_pd(rePos, reNeg), im = _mm256_add_pd(imA, imB);
        _mm256_store_pd(out + off, _mm256_unpacklo_pd(re, im));
        _mm256_store_pd(out + off + 4, _mm256_unpackhi_pd(re, im));
        if (WithNext)
        {
            _mm256_store_pd(next + off, _mm256_sub_pd(nRePos, nReNeg));
            _mm256_store_pd(next + off + 4, _mm256_add_pd(nImA, nImB));
        }
    }
}

__attribute__((target("avx2,fma"))) void sweepAvx2(double* out, double* next, const double* const* spectra,
                                                   const double* parts, int32_t count, int32_t nextCount,
                                                   int32_t n)
{
    if (nextCount > 0)
        sweepAvx2Chunks<true>(out, next, spectra, parts, count, nextCount, n);
    else
        sweepAvx2Chunks<false>(out, next, spectra, parts, count, nextCount, n);
    sweepEdgeBins(out, next, spectra, parts, count, nextCount, n, 4);
}

__attribute__((target("avx2,fma"))) void finishAvx2(double* out, const double* spectrum, const double* parts,
                                                    const double* next, int32_t n)
{
    for (int32_t off = 0; off < n; off += 8)
    {
        const __m256d xr = _mm256_load_pd(spectrum + off), xi = _mm256_load_pd(spectrum + off + 4);
        const __m256d hr = _mm256_load_pd(parts + off), hi = _mm256_load_pd(parts + off + 4);
        __m256d re = _mm256_fmadd_pd(xr, hr, _mm256_load_pd(next + off));
        __m256d im = _mm256_fmadd_pd(xr, hi, _mm256_load_pd(next + off + 4));
        re = _mm256_fnmadd_pd(xi, hi, re);
        im = _mm256_fmadd_pd(xi, hr, im);
        _mm256_store_pd(out + off, _mm256_unpacklo_pd(re, im));
        _mm256_store_pd(out + off + 4, _mm256_unpackhi_pd(re, im));
    }
    finishEdgeBins(out, spectrum, parts, next, 4);
}

// AVX-512: chunks of eight complex values stored as [Re c0..c7, Im c0..c7] in natural order (the two-source
// permutes put them there and back); one chunk per step, otherwise as the AVX2 sweep.
constexpr int kAvx512ImOffset = 8;

__attribute__((target("avx512f"))) inline __m512i avx512Index(int i0, int i1, int i2, int i3, int i4, int i5,
                                                              int i6, int i7)
{
    return _mm512_setr_epi64(i0, i1, i2, i3, i4, i5, i6, i7);
}

template<bool Shifted>
__attribute__((target("avx512f"))) void toSplitAvx512(double* data, int32_t n)
{
    const __m512i reIndex = avx512Index(0, 2, 4, 6, 8, 10, 12, 14);
    const __m512i imIndex = avx512Index(1, 3, 5, 7, 9, 11, 13, 15);
    // Odd bins sit at the odd lanes.
    const __m512i sign = _mm512_setr_epi64(0, INT64_MIN, 0, INT64_MIN, 0, INT64_MIN, 0, INT64_MIN);
    for (int32_t off = 0; off < n; off += 16)
    {
        const __m512d a = _mm512_load_pd(data + off);
        const __m512d b = _mm512_load_pd(data + off + 8);
        __m512d re = _mm512_permutex2var_pd(a, reIndex, b), im = _mm512_permutex2var_pd(a, imIndex, b);
        if (Shifted)
        {
            re = _mm512_castsi512_pd(_mm512_xor_si512(_mm512_castpd_si512(re), sign));
            im = _mm512_castsi512_pd(_mm512_xor_si512(_mm512_castpd_si512(im), sign));
        }
        _mm512_store_pd(data + off, re);
        _mm512_store_pd(data + off + 8, im);
    }
}

__attribute__((target("avx512f"))) inline void storeInterleavedAvx512(double* out, __m512d re, __m512d im)
{
    _mm512_store_pd(out, _mm512_permutex2var_pd(re, avx512Index(0, 8, 1, 9, 2, 10, 3, 11), im));
    _mm512_store_pd(out + 8, _mm512_permutex2var_pd(re, avx512Index(4, 12, 5, 13, 6, 14, 7, 15), im));
}

template<bool WithNext>
__attribute__((target("avx512f"))) inline void
sweepAvx512Chunks(double* out, double* next, const double* const* spectra, const double* parts, int32_t count,
                  int32_t nextCount, int32_t n)
{
    for (int32_t off = 0; off < n; off += 16)
    {
        __m512d rePos = _mm512_setzero_pd(), reNeg = _mm512_setzero_pd();
        __m512d imA = _mm512_setzero_pd(), imB = _mm512_setzero_pd();
        __m512d nRePos = _mm512_setzero_pd(), nReNeg = _mm512_setzero_pd();
        __m512d nImA = _mm512_setzero_pd(), nImB = _mm512_setzero_pd();
        const double* h = parts + off;
        __m512d hr = _mm512_load_pd(h), hi = _mm512_load_pd(h + 8);
        int32_t a = 0;
        if (WithNext)
        {
            for (; a < nextCount; ++a)
            {
                const double* x = spectra[a] + off;
                const __m512d xr = _mm512_load_pd(x), xi = _mm512_load_pd(x + 8);
                rePos = _mm512_fmadd_pd(xr, hr, rePos);
                reNeg = _mm512_fmadd_pd(xi, hi, reNeg);
                imA = _mm512_fmadd_pd(xr, hi, imA);
                imB = _mm512_fmadd_pd(xi, hr, imB);
                h += n;
                hr = _mm512_load_pd(h);
                hi = _mm512_load_pd(h + 8);
                nRePos = _mm512_fmadd_pd(xr, hr, nRePos);
                nReNeg = _mm512_fmadd_pd(xi, hi, nReNeg);
                nImA = _mm512_fmadd_pd(xr, hi, nImA);
                nImB = _mm512_fmadd_pd(xi, hr, nImB);
            }
        }
        for (; a < count; ++a)
        {
            const double* x = spectra[a] + off;
            const __m512d xr = _mm512_load_pd(x), xi = _mm512_load_pd(x + 8);
            rePos = _mm512_fmadd_pd(xr, hr, rePos);
            reNeg = _mm512_fmadd_pd(xi, hi, reNeg);
            imA = _mm512_fmadd_pd(xr, hi, imA);
            imB = _mm512_fmadd_pd(xi, hr, imB);
            if (a + 1 < count)
            {
                h += n;
                hr = _mm512_load_pd(h);
                hi = _mm512_load_pd(h + 8);
            }
        }
        storeInterleavedAvx512(out + off, _mm512_sub_pd(rePos, reNeg), _mm512_add_pd(imA, imB));
        if (WithNext)
        {
            _mm512_store_pd(next + off, _mm512_sub_pd(nRePos, nReNeg));
            _mm512_store_pd(next + off + 8, _mm512_add_pd(nImA, nImB));
        }
    }
}

__attribute__((target("avx512f"))) void sweepAvx512(double* out, double* next, const double* const* spectra,
                                                    const double* parts, int32_t count, int32_t nextCount,
                                                    int32_t n)
{
    if (nextCount > 0)
        sweepAvx512Chunks<true>(out, next, spectra, parts, count, nextCount, n);
    else
        sweepAvx512Chunks<false>(out, next, spectra, parts, count, nextCount, n);
    sweepEdgeBins(out, next, spectra, parts, count, nextCount, n, kAvx512ImOffset);
}

__attribute__((target("avx512f"))) void finishAvx512(double* out, const double* spectrum, const double* parts,
                                                     const double* next, int32_t n)
{
    for (int32_t off = 0; off < n; off += 16)
    {
        const __m512d xr = _mm512_load_pd(spectrum + off), xi = _mm512_load_pd(spectrum + off + 8);
        const __m512d hr = _mm512_load_pd(parts + off), hi = _mm512_load_pd(parts + off + 8);
        __m512d re = _mm512_fmadd_pd(xr, hr, _mm512_load_pd(next + off));
        __m512d im = _mm512_fmadd_pd(xr, hi, _mm512_load_pd(next + off + 8));
        re = _mm512_fnmadd_pd(xi, hi, re);
        im = _mm512_fmadd_pd(xi, hr, im);
        storeInterleavedAvx512(out + off, re, im);
    }
    finishEdgeBins(out, spectrum, parts, next, kAvx512ImOffset);
}

constexpr CFFTConvolverKernels kPortable = {"portable", toSplitPortable<false>, toSplitPortable<true>,
                                            sweepPortable, finishPortable};
constexpr CFFTConvolverKernels kAvx2 = {"avx2", toSplitAvx2<false>, toSplitAvx2<true>, sweepAvx2, finishAvx2};
constexpr CFFTConvolverKernels kAvx512 = {"avx512", toSplitAvx512<false>, toSplitAvx512<true>, sweepAvx512,
                                          finishAvx512};

// The sets this processor runs, slowest first.
struct CKernelSets
{
    const CFFTConvolverKernels* sets[3];
    int32_t count;
};

CKernelSets findKernelSets() noexcept
{
    __builtin_cpu_init();
    CKernelSets found = {{&kPortable, nullptr, nullptr}, 1};
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        found.sets[found.count++] = &kAvx2;
    if (__builtin_cpu_supports("avx512f"))
        found.sets[found.count++] = &kAvx512;
    return found;
}

// Found while the module loads, so that no call on the audio thread runs a one-time initialisation. A
// stage built by an earlier static initialiser gets the portable set.
const CKernelSets g_sets = findKernelSets();
const CFFTConvolverKernels* g_kernels = g_sets.sets[g_sets.count - 1];

} // namespace

const CFFTConvolverKernels& fftConvolverKernels() noexcept
{
    return g_kernels ? *g_kernels : kPortable;
}

int32_t fftConvolverKernelSetCount() noexcept
{
    return g_sets.count > 0 ? g_sets.count : 1;
}

const CFFTConvolverKernels& fftConvolverKernelSet(int32_t index) noexcept
{
    return index > 0 && index < g_sets.count ? *g_sets.sets[index] : kPortable;
}

void fftConvolverUseKernels(const CFFTConvolverKernels& kernels) noexcept
{
    g_kernels = &kernels;
}

} // namespace zek
