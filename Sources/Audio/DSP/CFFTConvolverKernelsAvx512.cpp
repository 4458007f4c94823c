// The convolver's kernels for AVX-512 (foundation); this source alone is compiled for that instruction set.
#include "CFFTConvolverKernels.h"

#include "CFFTConvolverKernelsImpl.h"

#include <immintrin.h>

namespace zek
{
namespace
{

// Lane numbers for a two-source permute, lane 0 first: 0 to 7 choose from the first operand, 8 to
// 15 from the second.
inline __m512i index8(int i0, int i1, int i2, int i3, int i4, int i5, int i6, int i7)
{
    return _mm512_setr_epi64(i0, i1, i2, i3, i4, i5, i6, i7);
}

// Uses AVX-512F intrinsics only, since avx512f is all that findKernelSets checks before it offers
// this set.
struct CAvx512Ops
{
    using V = __m512d;
    // Needs 64-byte alignment, twice what the AVX2 set needs, so a buffer that works there can
    // still fault here.
    static V load(const double* p) { return _mm512_load_pd(p); }
    static V loadu(const double* p) { return _mm512_loadu_pd(p); }
    static void store(double* p, V a) { _mm512_store_pd(p, a); }
    static V set1(double x) { return _mm512_set1_pd(x); }
    static V add(V a, V b) { return _mm512_add_pd(a, b); }
    static V sub(V a, V b) { return _mm512_sub_pd(a, b); }
    static V mul(V a, V b) { return _mm512_mul_pd(a, b); }
    static V fmadd(V a, V b, V c) { return _mm512_fmadd_pd(a, b, c); }
    static V fnmadd(V a, V b, V c) { return _mm512_fnmadd_pd(a, b, c); }
    // Both sources are a, and the indices stay below 8, so the second is never read.
    static V reverse(V a) { return _mm512_permutex2var_pd(a, index8(7, 6, 5, 4, 3, 2, 1, 0), a); }
    static void deinterleave(const double* p, V& even, V& odd)
    {
        const V a = _mm512_load_pd(p), b = _mm512_load_pd(p + 8);
        even = _mm512_permutex2var_pd(a, index8(0, 2, 4, 6, 8, 10, 12, 14), b);
        odd = _mm512_permutex2var_pd(a, index8(1, 3, 5, 7, 9, 11, 13, 15), b);
    }
    static void interleave(double* p, V even, V odd)
    {
        // The first store takes lanes 0 to 3 of both inputs (e0 o0 .. e3 o3), the second lanes 4
        // to 7.
        _mm512_store_pd(p, _mm512_permutex2var_pd(even, index8(0, 8, 1, 9, 2, 10, 3, 11), odd));
        _mm512_store_pd(p + 8, _mm512_permutex2var_pd(even, index8(4, 12, 5, 13, 6, 14, 7, 15), odd));
    }
    // Two-source permutes throughout (GCC's unpack and lane shuffles warn of their undefined pass-through).
    static V pick(V a, V b, int i0, int i1, int i2, int i3, int i4, int i5, int i6, int i7)
    {
        return _mm512_permutex2var_pd(a, index8(i0, i1, i2, i3, i4, i5, i6, i7), b);
    }
    // The rows paired, then the pairs of pairs.
    static void transpose1(V& y0, V& y1, V& y2, V& y3)
    {
        // a starts y0[0] y1[0] y0[1] y1[1] and c starts y2[0] y3[0] y2[1] y3[1]; joining their
        // pairs below makes y0[0] y1[0] y2[0] y3[0], one butterfly's outputs in order.
        const V a = pick(y0, y1, 0, 8, 1, 9, 2, 10, 3, 11), b = pick(y0, y1, 4, 12, 5, 13, 6, 14, 7, 15);
        const V c = pick(y2, y3, 0, 8, 1, 9, 2, 10, 3, 11), d = pick(y2, y3, 4, 12, 5, 13, 6, 14, 7, 15);
        y0 = pick(a, c, 0, 1, 8, 9, 2, 3, 10, 11);
        y1 = pick(a, c, 4, 5, 12, 13, 6, 7, 14, 15);
        y2 = pick(b, d, 0, 1, 8, 9, 2, 3, 10, 11);
        y3 = pick(b, d, 4, 5, 12, 13, 6, 7, 14, 15);
    }
    static void transpose4(V& y0, V& y1, V& y2, V& y3)
    {
        // At stride 4 each half register belongs to one p, so whole halves move. The copies keep
        // the high halves that y2 and y3 need after y0 and y1 are overwritten.
        const V a = y0, b = y1, c = y2, d = y3;
        y0 = pick(a, b, 0, 1, 2, 3, 8, 9, 10, 11);
        y1 = pick(c, d, 0, 1, 2, 3, 8, 9, 10, 11);
        y2 = pick(a, b, 4, 5, 6, 7, 12, 13, 14, 15);
        y3 = pick(c, d, 4, 5, 6, 7, 12, 13, 14, 15);
    }
};

struct CAvx512MacOps
{
    // sweepChunks and finishKernel step by this through n / 2 values with no remainder loop, so n
    // must be a multiple of 16: n = 8 would store eight doubles from out + 4, past the end.
    static constexpr int32_t kWidth = 8;
    using M = __m512d;
    static M load(const double* p) { return _mm512_load_pd(p); }
    static void store(double* p, M a) { _mm512_store_pd(p, a); }
    static M zero() { return _mm512_setzero_pd(); }
    static M fmadd(M a, M b, M c) { return _mm512_fmadd_pd(a, b, c); }
    static M fnmadd(M a, M b, M c) { return _mm512_fnmadd_pd(a, b, c); }
    static M add(M a, M b) { return _mm512_add_pd(a, b); }
    static M sub(M a, M b) { return _mm512_sub_pd(a, b); }
};

// The non-null forward pointer is what makes CTableSet build the twiddle tables at load.
constexpr CFFTConvolverKernels kAvx512 = {"avx512", forwardTransform<CAvx512Ops>,
                                          inverseTransform<CAvx512Ops>, sweepKernel<CAvx512MacOps>,
                                          finishKernel<CAvx512MacOps>};

} // namespace

const CFFTConvolverKernels& fftConvolverKernelsAvx512() noexcept
{
    return kAvx512;
}

} // namespace zek
