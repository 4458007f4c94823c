#include "CFFTConvolverKernels.h"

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

// The bins R0 and R(N/2) share complex slot 0 but multiply as two reals; the complex loops get them wrong
// and this puts them right.
void gatherEdgeBins(double* out, const double* const* spectra, const double* parts, int32_t count, int32_t n)
{
    double r0 = 0.0, rHalf = 0.0;
    for (int32_t j = 0; j < count; ++j)
    {
        const double* x = spectra[j];
        const double* h = parts + int64_t(j) * n;
        r0 += x[0] * h[0];
        rHalf += x[4] * h[4];
    }
    out[0] = r0;
    out[1] = rHalf;
}

void gatherPortable(double* out, const double* const* spectra, const double* parts, int32_t count, int32_t n)
{
    for (int32_t off = 0; off < n; off += 8)
    {
        double re[4] = {0.0, 0.0, 0.0, 0.0}, im[4] = {0.0, 0.0, 0.0, 0.0};
        for (int32_t j = 0; j < count; ++j)
        {
            const double* x = spectra[j] + off;
            const double* h = parts + int64_t(j) * n + off;
            for (int q = 0; q < 4; ++q)
            {
                re[q] += x[q] * h[q] - x[4 + q] * h[4 + q];
                im[q] += x[q] * h[4 + q] + x[4 + q] * h[q];
            }
        }
        for (int c = 0; c < 4; ++c)
        {
            out[off + 2 * c] = re[kSplitPos[c]];
            out[off + 2 * c + 1] = im[kSplitPos[c]];
        }
    }
    gatherEdgeBins(out, spectra, parts, count, n);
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

// Two chunks (eight complex values) per step, the partitions in the inner loop, so that the sums stay in
// registers and every partition value is loaded once. The real parts keep their two product terms in
// separate sums, which makes eight independent chains of one multiply-add per partition.
__attribute__((target("avx2,fma"))) void gatherAvx2(double* out, const double* const* spectra,
                                                    const double* parts, int32_t count, int32_t n)
{
    for (int32_t off = 0; off < n; off += 16)
    {
        __m256d rePos0 = _mm256_setzero_pd(), reNeg0 = _mm256_setzero_pd();
        __m256d imA0 = _mm256_setzero_pd(), imB0 = _mm256_setzero_pd();
        __m256d rePos1 = _mm256_setzero_pd(), reNeg1 = _mm256_setzero_pd();
        __m256d imA1 = _mm256_setzero_pd(), imB1 = _mm256_setzero_pd();
        const double* h = parts + off;
        for (int32_t j = 0; j < count; ++j, h += n)
        {
            const double* x = spectra[j] + off;
            const __m256d xr0 = _mm256_load_pd(x), xi0 = _mm256_load_pd(x + 4);
            const __m256d xr1 = _mm256_load_pd(x + 8), xi1 = _mm256_load_pd(x + 12);
            const __m256d hr0 = _mm256_load_pd(h), hi0 = _mm256_load_pd(h + 4);
            const __m256d hr1 = _mm256_load_pd(h + 8), hi1 = _mm256_load_pd(h + 12);
            rePos0 = _mm256_fmadd_pd(xr0, hr0, rePos0);
            reNeg0 = _mm256_fmadd_pd(xi0, hi0, reNeg0);
            imA0 = _mm256_fmadd_pd(xr0, hi0, imA0);
            imB0 = _mm256_fmadd_pd(xi0, hr0, imB0);
            rePos1 = _mm256_fmadd_pd(xr1, hr1, rePos1);
            reNeg1 = _mm256_fmadd_pd(xi1, hi1, reNeg1);
            imA1 = _mm256_fmadd_pd(xr1, hi1, imA1);
            imB1 = _mm256_fmadd_pd(xi1, hr1, imB1);
        }
        const __m256d re0 = _mm256_sub_pd(rePos0, reNeg0), im0 = _mm256_add_pd(imA0, imB0);
        const __m256d re1 = _mm256_sub_pd(rePos1, reNeg1), im1 = _mm256_add_pd(imA1, imB1);
        _mm256_store_pd(out + off, _mm256_unpacklo_pd(re0, im0));
        _mm256_store_pd(out + off + 4, _mm256_unpackhi_pd(re0, im0));
        _mm256_store_pd(out + off + 8, _mm256_unpacklo_pd(re1, im1));
        _mm256_store_pd(out + off + 12, _mm256_unpackhi_pd(re1, im1));
    }
    gatherEdgeBins(out, spectra, parts, count, n);
}

constexpr CFFTConvolverKernels kPortable = {toSplitPortable<false>, toSplitPortable<true>, gatherPortable};
constexpr CFFTConvolverKernels kAvx2 = {toSplitAvx2<false>, toSplitAvx2<true>, gatherAvx2};

const CFFTConvolverKernels* chooseKernels() noexcept
{
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        return &kAvx2;
    return &kPortable;
}

// Chosen while the module loads, so that no call on the audio thread runs a one-time initialisation.
const CFFTConvolverKernels* const g_kernels = chooseKernels();

} // namespace

const CFFTConvolverKernels& fftConvolverKernels() noexcept
{
    return g_kernels ? *g_kernels : kPortable;
}

const CFFTConvolverKernels& fftConvolverPortableKernels() noexcept
{
    return kPortable;
}

} // namespace zek
