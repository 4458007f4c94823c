// The SSE2 layer loops in a form the drawing walk inlines (its runs are often a few pixels long, where a
// call costs as much as the blend); blendMaskSse2 and blendRampMaskSse2 are these. Internal to the engine.
//
// Threads: pure functions over caller-owned rows.
#pragma once

#include "CPixelLoops.h"

#include <emmintrin.h>

namespace zek
{

namespace pixel_loops
{

// Four pixels moved by floor((s - d) x m / 2^16) per 16-bit lane, where m holds twice the coverage (0 for a
// byte that stays): with the difference scaled by 2^7 the signed high product is floor((s - d) x coverage /
// 2^8), and no operand leaves 16 bits.
inline __m128i blendFourFloor(__m128i d, __m128i s, __m128i mlo, __m128i mhi) noexcept
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i dlo = _mm_unpacklo_epi8(d, zero), dhi = _mm_unpackhi_epi8(d, zero);
    const __m128i rlo =
        _mm_mulhi_epi16(_mm_slli_epi16(_mm_sub_epi16(_mm_unpacklo_epi8(s, zero), dlo), 7), mlo);
    const __m128i rhi =
        _mm_mulhi_epi16(_mm_slli_epi16(_mm_sub_epi16(_mm_unpackhi_epi8(s, zero), dhi), 7), mhi);
    return _mm_packus_epi16(_mm_add_epi16(dlo, rlo), _mm_add_epi16(dhi, rhi));
}

// Four coverages in 16-bit lanes 0-3 spread over their pixels' colour bytes, doubled, for blendFourFloor.
inline void spreadCoverage(__m128i v, __m128i& mlo, __m128i& mhi) noexcept
{
    const __m128i colourBytes = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
    v = _mm_add_epi16(v, v);
    const __m128i v2 = _mm_unpacklo_epi16(v, v);
    mlo = _mm_and_si128(_mm_unpacklo_epi32(v2, v2), colourBytes);
    mhi = _mm_and_si128(_mm_unpackhi_epi32(v2, v2), colourBytes);
}

// One pixel as blendFourFloor moves it (the short runs' tail: far fewer operations than byte by byte).
inline uint32_t blendOneFloor(uint32_t d, uint32_t s, int32_t coverage) noexcept
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i m =
        _mm_and_si128(_mm_set1_epi16(int16_t(2 * coverage)), _mm_set_epi16(0, 0, 0, 0, 0, -1, -1, -1));
    const __m128i dv = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int32_t(d)), zero);
    const __m128i sv = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int32_t(s)), zero);
    const __m128i r = _mm_mulhi_epi16(_mm_slli_epi16(_mm_sub_epi16(sv, dv), 7), m);
    return uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_add_epi16(dv, r), zero)));
}

// Entry i of a colour table (u32 entries).
inline uint32_t tableEntry(const uint8_t* table, uint32_t i) noexcept
{
    uint32_t v = 0;
    __builtin_memcpy(&v, table + 4 * i, 4);
    return v;
}

} // namespace pixel_loops

// blendMaskSse2, inlined.
inline void blendMaskSse2Inline(uint32_t* dst, const uint8_t* mask, int32_t n, uint32_t color) noexcept
{
    const __m128i s = _mm_set1_epi32(int32_t(color));
    const __m128i zero = _mm_setzero_si128();
    int32_t i = 0;
    for (; i + 4 <= n; i += 4)
    {
        int32_t four = 0;
        __builtin_memcpy(&four, mask + i, 4);
        __m128i mlo, mhi;
        pixel_loops::spreadCoverage(_mm_unpacklo_epi8(_mm_cvtsi32_si128(four), zero), mlo, mhi);
        __m128i* p = reinterpret_cast<__m128i*>(dst + i);
        _mm_storeu_si128(p, pixel_loops::blendFourFloor(_mm_loadu_si128(p), s, mlo, mhi));
    }
    for (; i < n; ++i)
        dst[i] = pixel_loops::blendOneFloor(dst[i], color, mask[i]);
}

// blendRampMaskSse2, inlined.
inline void blendRampMaskSse2Inline(uint32_t* dst, const uint8_t* pairs, int32_t n,
                                    const uint8_t* table) noexcept
{
    int32_t i = 0;
    for (; i + 4 <= n; i += 4)
    {
        const uint8_t* q = pairs + 2 * i;
        const __m128i s = _mm_setr_epi32(
            int32_t(pixel_loops::tableEntry(table, q[0])), int32_t(pixel_loops::tableEntry(table, q[2])),
            int32_t(pixel_loops::tableEntry(table, q[4])), int32_t(pixel_loops::tableEntry(table, q[6])));
        // The coverage bytes are the high halves of the four u16 pairs.
        __m128i mlo, mhi;
        pixel_loops::spreadCoverage(_mm_srli_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(q)), 8),
                                    mlo, mhi);
        __m128i* p = reinterpret_cast<__m128i*>(dst + i);
        _mm_storeu_si128(p, pixel_loops::blendFourFloor(_mm_loadu_si128(p), s, mlo, mhi));
    }
    for (; i < n; ++i)
        dst[i] = pixel_loops::blendOneFloor(dst[i], pixel_loops::tableEntry(table, pairs[2 * i]),
                                            pairs[2 * i + 1]);
}

// dst[i] = entry idx[i] of a colour table: four entries at a time, one index load and one vector store for
// each four (the scalar form spends a store per pixel).
inline void storeRampSse2Inline(uint32_t* dst, const uint8_t* idx, int32_t n, const uint8_t* table) noexcept
{
    int32_t i = 0;
    for (; i + 4 <= n; i += 4)
    {
        uint32_t four = 0;
        __builtin_memcpy(&four, idx + i, 4);
        const __m128i s = _mm_setr_epi32(int32_t(pixel_loops::tableEntry(table, four & 0xFF)),
                                         int32_t(pixel_loops::tableEntry(table, (four >> 8) & 0xFF)),
                                         int32_t(pixel_loops::tableEntry(table, (four >> 16) & 0xFF)),
                                         int32_t(pixel_loops::tableEntry(table, four >> 24)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), s);
    }
    for (; i < n; ++i)
        dst[i] = pixel_loops::tableEntry(table, idx[i]);
}

} // namespace zek
