#include "CPixelLoops.h"
#include "CPixelLoopsInline.h"

#include <algorithm>
#include <cstring>

#include <emmintrin.h>
#include <immintrin.h>
#include <tmmintrin.h>

namespace zek
{

namespace
{

// Rounded blend of 8 16-bit lanes: d + ((s - d) x a + 16384) >> 15, computed from the 32-bit product's
// high and low halves as ((p >> 14) + 1) >> 1, which is the same value.
inline __m128i blendLanes(__m128i d, __m128i s, __m128i a) noexcept
{
    const __m128i diff = _mm_sub_epi16(s, d);
    const __m128i hi = _mm_mulhi_epi16(diff, a);
    const __m128i lo = _mm_mullo_epi16(diff, a);
    const __m128i p14 = _mm_or_si128(_mm_slli_epi16(hi, 2), _mm_srli_epi16(lo, 14));
    const __m128i r = _mm_srai_epi16(_mm_add_epi16(p14, _mm_set1_epi16(1)), 1);
    return _mm_add_epi16(d, r);
}

// Four pixels blended with per-lane alphas (alo for pixels 0-1, ahi for 2-3).
inline __m128i blendFour(__m128i d, __m128i s, __m128i alo, __m128i ahi) noexcept
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = blendLanes(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(s, zero), alo);
    const __m128i hi = blendLanes(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(s, zero), ahi);
    return _mm_packus_epi16(lo, hi);
}

// The same with SSSE3's multiply-high-with-rounding, which is exactly (x y + 16384) >> 15 per lane.
__attribute__((target("ssse3"))) inline __m128i blendLanesSsse3(__m128i d, __m128i s, __m128i a) noexcept
{
    return _mm_add_epi16(d, _mm_mulhrs_epi16(_mm_sub_epi16(s, d), a));
}

__attribute__((target("ssse3"))) inline __m128i blendFourSsse3(__m128i d, __m128i s, __m128i a) noexcept
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = blendLanesSsse3(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(s, zero), a);
    const __m128i hi = blendLanesSsse3(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(s, zero), a);
    return _mm_packus_epi16(lo, hi);
}

// One to three pixels (n) as the low lanes of a vector, the rest zero; p may sit at any byte.
inline __m128i loadPartial(const void* p, int32_t n) noexcept
{
    const auto* b = static_cast<const uint8_t*>(p);
    uint64_t lo = 0;
    uint32_t hi = 0;
    if (n >= 2)
        std::memcpy(&lo, b, 8);
    else
        std::memcpy(&lo, b, 4);
    if (n == 3)
        std::memcpy(&hi, b + 8, 4);
    return _mm_unpacklo_epi64(_mm_cvtsi64_si128(int64_t(lo)), _mm_cvtsi32_si128(int32_t(hi)));
}

// Stores the low n (1 to 3) lanes.
inline void storePartial(uint32_t* p, __m128i v, int32_t n) noexcept
{
    if (n >= 2)
        _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
    else
        p[0] = uint32_t(_mm_cvtsi128_si32(v));
    if (n == 3)
        p[2] = uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(v, 8)));
}

// The last one to three pixels of a row (n) through one four-pixel step on their lanes alone: the same
// rounded values without the per-byte loop, and nothing read or written past the row. The source (null:
// the colour s) may sit at any byte, a layer's run payload.
__attribute__((target("ssse3"))) inline void blendTailSsse3(uint32_t* dst, const uint32_t* src, int32_t n,
                                                            __m128i s, __m128i alpha) noexcept
{
    if (src)
        s = loadPartial(src, n);
    storePartial(dst, blendFourSsse3(loadPartial(dst, n), s, alpha), n);
}

__attribute__((target("ssse3"))) void blendColorSsse3Impl(uint32_t* dst, int32_t n, uint32_t color,
                                                          int32_t a) noexcept
{
    const __m128i s = _mm_set1_epi32(int32_t(color));
    const __m128i alpha = _mm_set1_epi16(int16_t(a));
    int32_t i = 0;
    for (; i + 4 <= n; i += 4)
    {
        __m128i* p = reinterpret_cast<__m128i*>(dst + i);
        _mm_storeu_si128(p, blendFourSsse3(_mm_loadu_si128(p), s, alpha));
    }
    if (i < n)
        blendTailSsse3(dst + i, nullptr, n - i, s, alpha);
}

__attribute__((target("ssse3"))) void blendRowSsse3Impl(uint32_t* dst, const uint32_t* src, int32_t n,
                                                        int32_t a) noexcept
{
    const __m128i alpha = _mm_set1_epi16(int16_t(a));
    int32_t i = 0;
    for (; i + 4 <= n; i += 4)
    {
        __m128i* p = reinterpret_cast<__m128i*>(dst + i);
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        _mm_storeu_si128(p, blendFourSsse3(_mm_loadu_si128(p), s, alpha));
    }
    if (i < n)
        blendTailSsse3(dst + i, src + i, n - i, _mm_setzero_si128(), alpha);
}

__attribute__((target("avx2"))) void blendColorAvx2Impl(uint32_t* dst, int32_t n, uint32_t color,
                                                        int32_t a) noexcept
{
    // Unpacking and packing both work within each 128-bit half, so the pixels keep their places.
    const __m256i s = _mm256_set1_epi32(int32_t(color));
    const __m256i alpha = _mm256_set1_epi16(int16_t(a));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i slo = _mm256_unpacklo_epi8(s, zero), shi = _mm256_unpackhi_epi8(s, zero);
    int32_t i = 0;
    for (; i + 8 <= n; i += 8)
    {
        __m256i* p = reinterpret_cast<__m256i*>(dst + i);
        const __m256i d = _mm256_loadu_si256(p);
        const __m256i dlo = _mm256_unpacklo_epi8(d, zero), dhi = _mm256_unpackhi_epi8(d, zero);
        const __m256i lo = _mm256_add_epi16(dlo, _mm256_mulhrs_epi16(_mm256_sub_epi16(slo, dlo), alpha));
        const __m256i hi = _mm256_add_epi16(dhi, _mm256_mulhrs_epi16(_mm256_sub_epi16(shi, dhi), alpha));
        _mm256_storeu_si256(p, _mm256_packus_epi16(lo, hi));
    }
    // The tail here too: calling the SSSE3 loop with the upper halves in use would stall every step.
    if (i + 4 <= n)
    {
        __m128i* p = reinterpret_cast<__m128i*>(dst + i);
        _mm_storeu_si128(
            p, blendFourSsse3(_mm_loadu_si128(p), _mm256_castsi256_si128(s), _mm_set1_epi16(int16_t(a))));
        i += 4;
    }
    if (i < n)
        blendTailSsse3(dst + i, nullptr, n - i, _mm256_castsi256_si128(s), _mm_set1_epi16(int16_t(a)));
}

// The blends over a background: the pixels below are read from under and the results written to dst (one
// pass instead of a copy and an in-place blend). The same steps as the in-place forms above.
__attribute__((target("ssse3"))) inline void blendTailOverSsse3(uint32_t* dst, const uint32_t* under,
                                                                const uint32_t* src, int32_t n, __m128i s,
                                                                __m128i alpha) noexcept
{
    if (src)
        s = loadPartial(src, n);
    storePartial(dst, blendFourSsse3(loadPartial(under, n), s, alpha), n);
}

__attribute__((target("ssse3"))) void blendColorOverSsse3Impl(uint32_t* dst, const uint32_t* under, int32_t n,
                                                              uint32_t color, int32_t a) noexcept
{
    const __m128i s = _mm_set1_epi32(int32_t(color));
    const __m128i alpha = _mm_set1_epi16(int16_t(a));
    int32_t i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(under + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), blendFourSsse3(d, s, alpha));
    }
    if (i < n)
        blendTailOverSsse3(dst + i, under + i, nullptr, n - i, s, alpha);
}

__attribute__((target("ssse3"))) void blendRowOverSsse3Impl(uint32_t* dst, const uint32_t* under,
                                                            const uint32_t* src, int32_t n,
                                                            int32_t a) noexcept
{
    const __m128i alpha = _mm_set1_epi16(int16_t(a));
    int32_t i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(under + i));
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), blendFourSsse3(d, s, alpha));
    }
    if (i < n)
        blendTailOverSsse3(dst + i, under + i, src + i, n - i, _mm_setzero_si128(), alpha);
}

__attribute__((target("avx2"))) void blendColorOverAvx2Impl(uint32_t* dst, const uint32_t* under, int32_t n,
                                                            uint32_t color, int32_t a) noexcept
{
    const __m256i s = _mm256_set1_epi32(int32_t(color));
    const __m256i alpha = _mm256_set1_epi16(int16_t(a));
    const __m256i zero = _mm256_setzero_si256();
    const __m256i slo = _mm256_unpacklo_epi8(s, zero), shi = _mm256_unpackhi_epi8(s, zero);
    int32_t i = 0;
    for (; i + 8 <= n; i += 8)
    {
        const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(under + i));
        const __m256i dlo = _mm256_unpacklo_epi8(d, zero), dhi = _mm256_unpackhi_epi8(d, zero);
        const __m256i lo = _mm256_add_epi16(dlo, _mm256_mulhrs_epi16(_mm256_sub_epi16(slo, dlo), alpha));
        const __m256i hi = _mm256_add_epi16(dhi, _mm256_mulhrs_epi16(_mm256_sub_epi16(shi, dhi), alpha));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), _mm256_packus_epi16(lo, hi));
    }
    if (i + 4 <= n)
    {
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(under + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                         blendFourSsse3(d, _mm256_castsi256_si128(s), _mm_set1_epi16(int16_t(a))));
        i += 4;
    }
    if (i < n)
        blendTailOverSsse3(dst + i, under + i, nullptr, n - i, _mm256_castsi256_si128(s),
                           _mm_set1_epi16(int16_t(a)));
}

__attribute__((target("avx2"))) void fillColorAvx2(uint32_t* dst, int32_t n, uint32_t color) noexcept
{
    const __m256i v = _mm256_set1_epi32(int32_t(color));
    int32_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), v);
    for (; i < n; ++i)
        dst[i] = color;
}

// Rows of a rectangle fill in one call. A row of 8 or more pixels ends with one store over its last 8 (it
// writes some of them twice, with the same value) instead of a scalar tail.
__attribute__((target("avx2"))) void fillColorRowsAvx2(uint32_t* first, int32_t stride, int32_t width,
                                                       uint32_t color, int32_t count) noexcept
{
    const __m256i v = _mm256_set1_epi32(int32_t(color));
    if (width < 8)
    {
        for (int32_t r = 0; r < count; ++r)
        {
            uint32_t* dst = first + int64_t(r) * stride;
            for (int32_t i = 0; i < width; ++i)
                dst[i] = color;
        }
        return;
    }
    // Each row: its 32-pixel steps, then what is left (under 32 pixels) as four stores, the last one ending
    // at the row's end and the others moved back to it where they would pass it (the same pixels written
    // twice).
    const int32_t steps = width & ~31;
    const int32_t last = width - 8;
    const int32_t tail0 = std::min(steps, last);
    const int32_t tail1 = std::min(steps + 8, last);
    const int32_t tail2 = std::min(steps + 16, last);
    for (int32_t r = 0; r < count; ++r)
    {
        uint32_t* dst = first + int64_t(r) * stride;
        for (int32_t i = 0; i < steps; i += 32)
        {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), v);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i + 8), v);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i + 16), v);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i + 24), v);
        }
        if (steps < width)
        {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + tail0), v);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + tail1), v);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + tail2), v);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + last), v);
        }
    }
}

// The modulation's multipliers per 16-bit lane of an unpacked pixel (red, green, blue, fourth byte): with
// k = q x 65536 + r, (byte x k) >> 16 is byte x q + (byte x r) >> 16 exactly. The fourth byte's lane takes
// q = 1 and r = 0, so it comes out as it went in. The sum stays below 65536 (q is 256 only with r = 0).
inline int64_t modulationLanes(uint32_t q) noexcept
{
    return int64_t(uint64_t(q) | uint64_t(q) << 16 | uint64_t(q) << 32 | uint64_t(1) << 48);
}

// Four pixels modulated, SSE2: min(v, 255) by saturating up to 65535 and back.
inline __m128i modulateFour(__m128i v, __m128i q, __m128i r) noexcept
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i lift = _mm_set1_epi16(int16_t(0xFFFF - 255));
    auto scale = [&](__m128i c)
    {
        const __m128i m = _mm_add_epi16(_mm_mullo_epi16(c, q), _mm_mulhi_epu16(c, r));
        return _mm_subs_epu16(_mm_adds_epu16(m, lift), lift);
    };
    return _mm_packus_epi16(scale(_mm_unpacklo_epi8(v, zero)), scale(_mm_unpackhi_epi8(v, zero)));
}

// Eight unpacked lanes modulated, AVX2: the sum at most 255.
__attribute__((target("avx2"))) inline __m256i modulateLanesAvx2(__m256i c, __m256i q, __m256i r) noexcept
{
    const __m256i m = _mm256_add_epi16(_mm256_mullo_epi16(c, q), _mm256_mulhi_epu16(c, r));
    return _mm256_min_epu16(m, _mm256_set1_epi16(255));
}

// Eight pixels darkened in place (k below 65536, so no byte grows): red and blue are the low bytes of their
// 16-bit words, whose high product with k is (byte x k) >> 16; green times 256 gives (green x k) >> 8, whose
// high byte is the result.
__attribute__((target("avx2"))) inline __m256i darkenEight(__m256i v, __m256i k) noexcept
{
    const __m256i redBlue = _mm256_set1_epi32(0x00FF00FF), green = _mm256_set1_epi32(0x0000FF00);
    const __m256i rb = _mm256_mulhi_epu16(_mm256_and_si256(v, redBlue), k);
    const __m256i g = _mm256_and_si256(_mm256_mulhi_epu16(_mm256_and_si256(v, green), k), green);
    return _mm256_or_si256(_mm256_or_si256(rb, g), _mm256_andnot_si256(_mm256_or_si256(redBlue, green), v));
}

// Eight pixels brightened in place by k = 65536 + r (r below 65536): each byte becomes min(byte + (byte x r)
// >> 16, 255), red and blue in the low bytes of their words, green and the fourth byte shifted down into
// theirs (the fourth byte's word takes r = 0, so it comes back as it was).
__attribute__((target("avx2"))) inline __m256i brightenEight(__m256i v, __m256i r, __m256i rGreen) noexcept
{
    const __m256i top = _mm256_set1_epi16(255);
    const __m256i rb = _mm256_and_si256(v, _mm256_set1_epi32(0x00FF00FF));
    const __m256i ga = _mm256_srli_epi16(v, 8);
    const __m256i rbOut = _mm256_min_epu16(_mm256_add_epi16(rb, _mm256_mulhi_epu16(rb, r)), top);
    const __m256i gaOut = _mm256_min_epu16(_mm256_add_epi16(ga, _mm256_mulhi_epu16(ga, rGreen)), top);
    return _mm256_or_si256(rbOut, _mm256_slli_epi16(gaOut, 8));
}

// One row modulated; inlined into the one-row and the many-row loops, so that a run of rows is one call.
__attribute__((target("avx2"), always_inline)) inline void modulateRowAvx2Body(uint32_t* dst, int32_t n,
                                                                               uint32_t k) noexcept
{
    // Below 2.0 the bytes stay in place, which takes fewer steps than unpacking them; from 2.0 on they are
    // unpacked (and packed back within each 128-bit half, so the pixels keep their places).
    const __m256i q = _mm256_set1_epi64x(modulationLanes(k >> 16));
    const __m256i r = _mm256_set1_epi64x(modulationLanes(k & 0xFFFFu) & 0xFFFFFFFFFFFF);
    int32_t i = 0;
    if (k < 65536)
    {
        const __m256i factor = _mm256_set1_epi16(int16_t(k));
        for (; i + 8 <= n; i += 8)
        {
            __m256i* p = reinterpret_cast<__m256i*>(dst + i);
            _mm256_storeu_si256(p, darkenEight(_mm256_loadu_si256(p), factor));
        }
    }
    else if (k < 2 * 65536)
    {
        const __m256i rAll = _mm256_set1_epi16(int16_t(k & 0xFFFFu));
        const __m256i rGreen = _mm256_set1_epi32(int32_t(k & 0xFFFFu));
        for (; i + 8 <= n; i += 8)
        {
            __m256i* p = reinterpret_cast<__m256i*>(dst + i);
            _mm256_storeu_si256(p, brightenEight(_mm256_loadu_si256(p), rAll, rGreen));
        }
    }
    else
    {
        const __m256i zero = _mm256_setzero_si256();
        for (; i + 8 <= n; i += 8)
        {
            __m256i* p = reinterpret_cast<__m256i*>(dst + i);
            const __m256i v = _mm256_loadu_si256(p);
            _mm256_storeu_si256(p,
                                _mm256_packus_epi16(modulateLanesAvx2(_mm256_unpacklo_epi8(v, zero), q, r),
                                                    modulateLanesAvx2(_mm256_unpackhi_epi8(v, zero), q, r)));
        }
    }
    // The tail here too: calling the SSE2 loop with the upper halves in use would stall every step.
    if (i + 4 <= n)
    {
        __m128i* p = reinterpret_cast<__m128i*>(dst + i);
        _mm_storeu_si128(
            p, modulateFour(_mm_loadu_si128(p), _mm256_castsi256_si128(q), _mm256_castsi256_si128(r)));
        i += 4;
    }
    modulateRowScalar(dst + i, n - i, k);
}

__attribute__((target("avx2"))) void modulateRowAvx2Impl(uint32_t* dst, int32_t n, uint32_t k) noexcept
{
    modulateRowAvx2Body(dst, n, k);
}

// From 1.0 up to 1.0 + 256 / 65536 every byte stays (255 x 256 is below 65536).
inline bool keepsEveryByte(uint32_t k) noexcept
{
    return k >= 65536 && k <= 65536 + 256;
}

__attribute__((target("avx2"))) void modulateRowsAvx2Impl(uint32_t* first, int32_t stride, int32_t width,
                                                          const uint32_t* factors, int32_t count) noexcept
{
    for (int32_t i = 0; i < count; ++i)
    {
        if (!keepsEveryByte(factors[i]))
            modulateRowAvx2Body(first + int64_t(i) * stride, width, factors[i]);
    }
}

const bool g_hasSsse3 = (__builtin_cpu_init(), __builtin_cpu_supports("ssse3") != 0);
const bool g_hasAvx2 = (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0);

} // namespace

bool hasSsse3() noexcept
{
    return g_hasSsse3;
}

bool hasAvx2() noexcept
{
    return g_hasAvx2;
}

void blendColorAvx2(uint32_t* dst, int32_t n, uint32_t color, int32_t a) noexcept
{
    blendColorAvx2Impl(dst, n, color, a);
}

void fillColorRows(uint32_t* first, int32_t stride, int32_t width, uint32_t color, int32_t count) noexcept
{
    if (width < 1)
        return;
    if (g_hasAvx2)
    {
        fillColorRowsAvx2(first, stride, width, color, count);
        return;
    }
    for (int32_t r = 0; r < count; ++r)
        storeColor(first + int64_t(r) * stride, width, color);
}

void fillColor(uint32_t* dst, int32_t n, uint32_t color) noexcept
{
    if (g_hasAvx2)
        fillColorAvx2(dst, n, color);
    else
        storeColor(dst, n, color);
}

void blendColorSsse3(uint32_t* dst, int32_t n, uint32_t color, int32_t a) noexcept
{
    blendColorSsse3Impl(dst, n, color, a);
}

void blendRowSsse3(uint32_t* dst, const uint32_t* src, int32_t n, int32_t a) noexcept
{
    blendRowSsse3Impl(dst, src, n, a);
}

void blendColor(uint32_t* dst, int32_t n, uint32_t color, int32_t a) noexcept
{
    if (g_hasAvx2)
        blendColorAvx2Impl(dst, n, color, a);
    else if (g_hasSsse3)
        blendColorSsse3Impl(dst, n, color, a);
    else
        blendColorSse2(dst, n, color, a);
}

void blendColorOverAvx2(uint32_t* dst, const uint32_t* under, int32_t n, uint32_t color, int32_t a) noexcept
{
    blendColorOverAvx2Impl(dst, under, n, color, a);
}

void blendColorOverSsse3(uint32_t* dst, const uint32_t* under, int32_t n, uint32_t color, int32_t a) noexcept
{
    blendColorOverSsse3Impl(dst, under, n, color, a);
}

void blendRowOverSsse3(uint32_t* dst, const uint32_t* under, const uint32_t* src, int32_t n,
                       int32_t a) noexcept
{
    blendRowOverSsse3Impl(dst, under, src, n, a);
}

void blendColorOver(uint32_t* dst, const uint32_t* under, int32_t n, uint32_t color, int32_t a) noexcept
{
    if (g_hasAvx2)
        blendColorOverAvx2Impl(dst, under, n, color, a);
    else if (g_hasSsse3)
        blendColorOverSsse3Impl(dst, under, n, color, a);
    else
        blendColorOverSse2(dst, under, n, color, a);
}

void blendRowOver(uint32_t* dst, const uint32_t* under, const uint32_t* src, int32_t n, int32_t a) noexcept
{
    if (g_hasSsse3)
        blendRowOverSsse3Impl(dst, under, src, n, a);
    else
        blendRowOverSse2(dst, under, src, n, a);
}

void modulateRowAvx2(uint32_t* dst, int32_t n, uint32_t k) noexcept
{
    modulateRowAvx2Impl(dst, n, k);
}

void modulateRows(uint32_t* first, int32_t stride, int32_t width, const uint32_t* factors,
                  int32_t count) noexcept
{
    if (g_hasAvx2)
    {
        modulateRowsAvx2Impl(first, stride, width, factors, count);
        return;
    }
    for (int32_t i = 0; i < count; ++i)
    {
        if (!keepsEveryByte(factors[i]))
            modulateRowSse2(first + int64_t(i) * stride, width, factors[i]);
    }
}

void modulateRow(uint32_t* dst, int32_t n, uint32_t k) noexcept
{
    if (keepsEveryByte(k))
        return;
    if (g_hasAvx2)
        modulateRowAvx2Impl(dst, n, k);
    else
        modulateRowSse2(dst, n, k);
}

void modulateRowScalar(uint32_t* dst, int32_t n, uint32_t k) noexcept
{
    for (int32_t i = 0; i < n; ++i)
    {
        const uint32_t v = dst[i];
        uint32_t out = v & 0xFF000000u;
        for (int32_t s = 0; s < 24; s += 8)
        {
            const uint32_t c = (v >> s & 0xFFu) * k >> 16;
            out |= (c < 255u ? c : 255u) << s;
        }
        dst[i] = out;
    }
}

void modulateRowSse2(uint32_t* dst, int32_t n, uint32_t k) noexcept
{
    const __m128i q = _mm_set1_epi64x(modulationLanes(k >> 16));
    const __m128i r = _mm_set1_epi64x(modulationLanes(k & 0xFFFFu) & 0xFFFFFFFFFFFF);
    int32_t i = 0;
    for (; i + 4 <= n; i += 4)
    {
        __m128i* p = reinterpret_cast<__m128i*>(dst + i);
        _mm_storeu_si128(p, modulateFour(_mm_loadu_si128(p), q, r));
    }
    modulateRowScalar(dst + i, n - i, k);
}

void blendRow(uint32_t* dst, const uint32_t* src, int32_t n, int32_t a) noexcept
{
    if (g_hasSsse3)
        blendRowSsse3Impl(dst, src, n, a);
    else
        blendRowSse2(dst, src, n, a);
}

void blendColorScalar(uint32_t* dst, int32_t n, uint32_t color, int32_t a) noexcept
{
    for (int32_t i = 0; i < n; ++i)
        dst[i] = blendPixelRounded(dst[i], color, a);
}

void blendColorSse2(uint32_t* dst, int32_t n, uint32_t color, int32_t a) noexcept
{
    const __m128i s = _mm_set1_epi32(int32_t(color));
    const __m128i alpha = _mm_set1_epi16(int16_t(a));
    int32_t i = 0;
    for (; i + 4 <= n; i += 4)
    {
        __m128i* p = reinterpret_cast<__m128i*>(dst + i);
        _mm_storeu_si128(p, blendFour(_mm_loadu_si128(p), s, alpha, alpha));
    }
    for (; i < n; ++i)
        dst[i] = blendPixelRounded(dst[i], color, a);
}

void blendRowScalar(uint32_t* dst, const uint32_t* src, int32_t n, int32_t a) noexcept
{
    for (int32_t i = 0; i < n; ++i)
        dst[i] = blendPixelRounded(dst[i], src[i], a);
}

void blendRowSse2(uint32_t* dst, const uint32_t* src, int32_t n, int32_t a) noexcept
{
    const __m128i alpha = _mm_set1_epi16(int16_t(a));
    int32_t i = 0;
    for (; i + 4 <= n; i += 4)
    {
        __m128i* p = reinterpret_cast<__m128i*>(dst + i);
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        _mm_storeu_si128(p, blendFour(_mm_loadu_si128(p), s, alpha, alpha));
    }
    for (; i < n; ++i)
    {
        uint32_t v = 0;
        std::memcpy(&v, src + i, 4);
        dst[i] = blendPixelRounded(dst[i], v, a);
    }
}

void blendColorOverScalar(uint32_t* dst, const uint32_t* under, int32_t n, uint32_t color, int32_t a) noexcept
{
    for (int32_t i = 0; i < n; ++i)
        dst[i] = blendPixelRounded(under[i], color, a);
}

void blendColorOverSse2(uint32_t* dst, const uint32_t* under, int32_t n, uint32_t color, int32_t a) noexcept
{
    const __m128i s = _mm_set1_epi32(int32_t(color));
    const __m128i alpha = _mm_set1_epi16(int16_t(a));
    int32_t i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(under + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), blendFour(d, s, alpha, alpha));
    }
    for (; i < n; ++i)
        dst[i] = blendPixelRounded(under[i], color, a);
}

void blendRowOverScalar(uint32_t* dst, const uint32_t* under, const uint32_t* src, int32_t n,
                        int32_t a) noexcept
{
    for (int32_t i = 0; i < n; ++i)
    {
        uint32_t v = 0;
        std::memcpy(&v, src + i, 4);
        dst[i] = blendPixelRounded(under[i], v, a);
    }
}

void blendRowOverSse2(uint32_t* dst, const uint32_t* under, const uint32_t* src, int32_t n,
                      int32_t a) noexcept
{
    const __m128i alpha = _mm_set1_epi16(int16_t(a));
    int32_t i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(under + i));
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), blendFour(d, s, alpha, alpha));
    }
    blendRowOverScalar(dst + i, under + i, src + i, n - i, a);
}

void blendCoverageScalar(uint32_t* dst, const uint8_t* coverage, int32_t n, uint32_t color,
                         int32_t level) noexcept
{
    for (int32_t i = 0; i < n; ++i)
    {
        if (coverage[i] >= 3)
            dst[i] = blendPixelRounded(dst[i], color, int32_t(coverage[i]) * level);
    }
}

void blendCoverageSse2(uint32_t* dst, const uint8_t* coverage, int32_t n, uint32_t color,
                       int32_t level) noexcept
{
    // An alpha of 0 leaves a pixel as it is, so coverage below 3 simply becomes alpha 0.
    const __m128i s = _mm_set1_epi32(int32_t(color));
    const __m128i zero = _mm_setzero_si128();
    const __m128i two = _mm_set1_epi16(2);
    const __m128i lev = _mm_set1_epi16(int16_t(level));
    int32_t i = 0;
    for (; i + 4 <= n; i += 4)
    {
        int32_t four = 0;
        __builtin_memcpy(&four, coverage + i, 4);
        if (four == 0)
            continue;
        __m128i v = _mm_unpacklo_epi8(_mm_cvtsi32_si128(four), zero); // 4 x u16 in lanes 0-3
        v = _mm_and_si128(v, _mm_cmpgt_epi16(v, two));
        const __m128i a = _mm_mullo_epi16(v, lev); // at most 32640
        // Spread each pixel's alpha over its four byte lanes.
        const __m128i a2 = _mm_unpacklo_epi16(a, a);    // a0 a0 a1 a1 a2 a2 a3 a3
        const __m128i alo = _mm_unpacklo_epi32(a2, a2); // a0 x4, a1 x4
        const __m128i ahi = _mm_unpackhi_epi32(a2, a2); // a2 x4, a3 x4
        __m128i* p = reinterpret_cast<__m128i*>(dst + i);
        _mm_storeu_si128(p, blendFour(_mm_loadu_si128(p), s, alo, ahi));
    }
    for (; i < n; ++i)
    {
        if (coverage[i] >= 3)
            dst[i] = blendPixelRounded(dst[i], color, int32_t(coverage[i]) * level);
    }
}

void blendMaskScalar(uint32_t* dst, const uint8_t* mask, int32_t n, uint32_t color) noexcept
{
    for (int32_t i = 0; i < n; ++i)
        dst[i] = blendPixelFloor(dst[i], color, mask[i], 8);
}

void blendRampMaskScalar(uint32_t* dst, const uint8_t* pairs, int32_t n, const uint8_t* table) noexcept
{
    for (int32_t i = 0; i < n; ++i)
        dst[i] = blendPixelFloor(dst[i], pixel_loops::tableEntry(table, pairs[2 * i]), pairs[2 * i + 1], 8);
}

void blendMaskSse2(uint32_t* dst, const uint8_t* mask, int32_t n, uint32_t color) noexcept
{
    blendMaskSse2Inline(dst, mask, n, color);
}

void blendRampMaskSse2(uint32_t* dst, const uint8_t* pairs, int32_t n, const uint8_t* table) noexcept
{
    blendRampMaskSse2Inline(dst, pairs, n, table);
}

} // namespace zek
