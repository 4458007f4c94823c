// The convolver's kernels for AVX2 with FMA; this source alone is compiled for those instruction sets.
#include "CFFTConvolverKernels.h"

#include "CFFTConvolverKernelsImpl.h"

#include <immintrin.h>

namespace zek
{
namespace
{

// Eight doubles as two registers: lanes 0..3 and 4..7.
struct CAvx2Ops
{
    // The shared transforms advance by 8 in their loops, so one value must fill eight lanes; lo
    // holds the four at the lower addresses.
    struct V
    {
        __m256d lo, hi;
    };
    // Needs 32-byte alignment at p and p + 4; the 64-byte alignment that the shared templates
    // require of load covers both.
    static V load(const double* p) { return {_mm256_load_pd(p), _mm256_load_pd(p + 4)}; }
    // For the mirrored bins: with m = 32 and k = 8 the transforms read from index 17, off any
    // vector boundary.
    static V loadu(const double* p) { return {_mm256_loadu_pd(p), _mm256_loadu_pd(p + 4)}; }
    static void store(double* p, V a)
    {
        _mm256_store_pd(p, a.lo);
        _mm256_store_pd(p + 4, a.hi);
    }
    static V set1(double x) { return {_mm256_set1_pd(x), _mm256_set1_pd(x)}; }
    static V add(V a, V b) { return {_mm256_add_pd(a.lo, b.lo), _mm256_add_pd(a.hi, b.hi)}; }
    static V sub(V a, V b) { return {_mm256_sub_pd(a.lo, b.lo), _mm256_sub_pd(a.hi, b.hi)}; }
    static V mul(V a, V b) { return {_mm256_mul_pd(a.lo, b.lo), _mm256_mul_pd(a.hi, b.hi)}; }
    static V fmadd(V a, V b, V c)
    {
        return {_mm256_fmadd_pd(a.lo, b.lo, c.lo), _mm256_fmadd_pd(a.hi, b.hi, c.hi)};
    }
    static V fnmadd(V a, V b, V c)
    {
        return {_mm256_fnmadd_pd(a.lo, b.lo, c.lo), _mm256_fnmadd_pd(a.hi, b.hi, c.hi)};
    }
    // The halves trade places and 0x1B reverses each, so (0 1 2 3 | 4 5 6 7) becomes (7 6 5 4 | 3
    // 2 1 0).
    static V reverse(V a) { return {_mm256_permute4x64_pd(a.hi, 0x1B), _mm256_permute4x64_pd(a.lo, 0x1B)}; }
    // Four doubles of pairs (p0 p1 p2 p3 | p4 p5 p6 p7) to (p0 p2 p4 p6) and (p1 p3 p5 p7).
    static void deinterleave4(const double* p, __m256d& even, __m256d& odd)
    {
        const __m256d a = _mm256_load_pd(p), b = _mm256_load_pd(p + 4);
        // Unpacking works within 128-bit lanes and gives p0 p4 p2 p6; 0xD8 swaps the middle two.
        even = _mm256_permute4x64_pd(_mm256_unpacklo_pd(a, b), 0xD8);
        odd = _mm256_permute4x64_pd(_mm256_unpackhi_pd(a, b), 0xD8);
    }
    static void deinterleave(const double* p, V& even, V& odd)
    {
        deinterleave4(p, even.lo, odd.lo);
        deinterleave4(p + 8, even.hi, odd.hi);
    }
    static void interleave4(double* p, __m256d even, __m256d odd)
    {
        const __m256d lo = _mm256_unpacklo_pd(even, odd), hi = _mm256_unpackhi_pd(even, odd);
        // lo is e0 o0 e2 o2 and hi is e1 o1 e3 o3: 0x20 joins their lower halves into e0 o0 e1 o1,
        // 0x31 their upper halves.
        _mm256_store_pd(p, _mm256_permute2f128_pd(lo, hi, 0x20));
        _mm256_store_pd(p + 4, _mm256_permute2f128_pd(lo, hi, 0x31));
    }
    static void interleave(double* p, V even, V odd)
    {
        interleave4(p, even.lo, odd.lo);
        interleave4(p + 8, even.hi, odd.hi);
    }
    // Row j of the result is column j of the rows a, b, c, d.
    static void transpose4x4(__m256d a, __m256d b, __m256d c, __m256d d, __m256d* t)
    {
        const __m256d t0 = _mm256_unpacklo_pd(a, b), t1 = _mm256_unpackhi_pd(a, b);
        const __m256d t2 = _mm256_unpacklo_pd(c, d), t3 = _mm256_unpackhi_pd(c, d);
        t[0] = _mm256_permute2f128_pd(t0, t2, 0x20);
        t[1] = _mm256_permute2f128_pd(t1, t3, 0x20);
        t[2] = _mm256_permute2f128_pd(t0, t2, 0x31);
        t[3] = _mm256_permute2f128_pd(t1, t3, 0x31);
    }
    // Sets the four outputs of each butterfly side by side, as stride 1 needs. Columns 0 to 3 come
    // from the low halves and 4 to 7 from the high ones, so y2 gets columns 4 and 5.
    static void transpose1(V& y0, V& y1, V& y2, V& y3)
    {
        __m256d lo[4], hi[4];
        transpose4x4(y0.lo, y1.lo, y2.lo, y3.lo, lo);
        transpose4x4(y0.hi, y1.hi, y2.hi, y3.hi, hi);
        y0 = {lo[0], lo[1]};
        y1 = {lo[2], lo[3]};
        y2 = {hi[0], hi[1]};
        y3 = {hi[2], hi[3]};
    }
    static void transpose4(V& y0, V& y1, V& y2, V& y3)
    {
        // Copied first, because y0 is overwritten before its high half goes into y2.
        const V a = y0, b = y1, c = y2, d = y3;
        y0 = {a.lo, b.lo};
        y1 = {c.lo, d.lo};
        y2 = {a.hi, b.hi};
        y3 = {c.hi, d.hi};
    }
};

// A single register per value, unlike the pair above: sweepChunks holds eight sums and four loaded
// operands at once, 12 of the 16 vector registers.
struct CAvx2MacOps
{
    static constexpr int32_t kWidth = 4;
    using M = __m256d;
    static M load(const double* p) { return _mm256_load_pd(p); }
    static void store(double* p, M a) { _mm256_store_pd(p, a); }
    static M zero() { return _mm256_setzero_pd(); }
    static M fmadd(M a, M b, M c) { return _mm256_fmadd_pd(a, b, c); }
    static M fnmadd(M a, M b, M c) { return _mm256_fnmadd_pd(a, b, c); }
    static M add(M a, M b) { return _mm256_add_pd(a, b); }
    static M sub(M a, M b) { return _mm256_sub_pd(a, b); }
};

// A compile-time constant, so findKernelSets can use it during static initialisation, whatever the
// order of the sources.
constexpr CFFTConvolverKernels kAvx2 = {"avx2", forwardTransform<CAvx2Ops>, inverseTransform<CAvx2Ops>,
                                        sweepKernel<CAvx2MacOps>, finishKernel<CAvx2MacOps>};

} // namespace

const CFFTConvolverKernels& fftConvolverKernelsAvx2() noexcept
{
    return kAvx2;
}

} // namespace zek
