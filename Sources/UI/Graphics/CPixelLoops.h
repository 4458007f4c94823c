// The pixel loops of the raster engine, each in a plain scalar form (the reference, byte by byte) and an
// SSE2 form (the x86-64 baseline); the two constant-alpha blends also in an SSSE3 form (one rounding
// multiply per lane, measured to pay by the raster benchmark), the colour blend, the fill and the modulation
// also in an AVX2 form (eight pixels a step, measured to pay by the window paint and overlay benchmarks),
// chosen once by the processor. All forms give identical bytes.
//
// Rounded blend: for each byte d + ((s - d) x a + 16384) >> 15 with a in 0..32767 (arithmetic shift), which
// never leaves 0..255. Pixels are u32 in memory order red, green, blue, fourth byte.
//
// Threads: pure functions over caller-owned rows.
#pragma once

#include <cstdint>

namespace zek
{

// One pixel, rounded blend at a.
inline uint32_t blendPixelRounded(uint32_t d, uint32_t s, int32_t a) noexcept
{
    uint32_t out = 0;
    for (int32_t k = 0; k < 32; k += 8)
    {
        const int32_t db = int32_t((d >> k) & 0xFF);
        const int32_t sb = int32_t((s >> k) & 0xFF);
        int32_t v = db + (((sb - db) * a + 16384) >> 15);
        v = v < 0 ? 0 : (v > 255 ? 255 : v);
        out |= uint32_t(v) << k;
    }
    return out;
}

// One pixel, truncating blend of bytes 0 to 2 at a; the fourth byte of d stays.
inline uint32_t blendPixelTruncating(uint32_t d, uint32_t s, int32_t a) noexcept
{
    uint32_t out = d & 0xFF000000u;
    for (int32_t k = 0; k < 24; k += 8)
    {
        const int32_t db = int32_t((d >> k) & 0xFF);
        const int32_t sb = int32_t((s >> k) & 0xFF);
        out |= uint32_t(db + (((sb - db) * a) >> 15)) << k;
    }
    return out;
}

// One pixel, bytes 0 to 2 of d moved by floor((s - d) x num / 2^shift); the fourth byte stays. num x 255 must
// stay below 2^31.
inline uint32_t blendPixelFloor(uint32_t d, uint32_t s, int32_t num, int32_t shift) noexcept
{
    uint32_t out = d & 0xFF000000u;
    for (int32_t k = 0; k < 24; k += 8)
    {
        const int32_t db = int32_t((d >> k) & 0xFF);
        const int32_t sb = int32_t((s >> k) & 0xFF);
        out |= uint32_t(db + (((sb - db) * num) >> shift)) << k;
    }
    return out;
}

// n pixels of dst blended towards color at a.
void blendColorScalar(uint32_t* dst, int32_t n, uint32_t color, int32_t a) noexcept;
void blendColorSse2(uint32_t* dst, int32_t n, uint32_t color, int32_t a) noexcept;
// n pixels of dst blended towards those of src at a.
void blendRowScalar(uint32_t* dst, const uint32_t* src, int32_t n, int32_t a) noexcept;
void blendRowSse2(uint32_t* dst, const uint32_t* src, int32_t n, int32_t a) noexcept;
// n pixels of dst blended towards color at coverage[i] x level; coverage below 3 leaves the pixel alone.
void blendCoverageScalar(uint32_t* dst, const uint8_t* coverage, int32_t n, uint32_t color,
                         int32_t level) noexcept;
void blendCoverageSse2(uint32_t* dst, const uint8_t* coverage, int32_t n, uint32_t color,
                       int32_t level) noexcept;
// n pixels of dst moved towards color by mask[i] / 256 (blendPixelFloor at shift 8).
void blendMaskScalar(uint32_t* dst, const uint8_t* mask, int32_t n, uint32_t color) noexcept;
void blendMaskSse2(uint32_t* dst, const uint8_t* mask, int32_t n, uint32_t color) noexcept;
// n pixels of dst moved towards the table's u32 entry pairs[2i] by pairs[2i + 1] / 256 likewise.
void blendRampMaskScalar(uint32_t* dst, const uint8_t* pairs, int32_t n, const uint8_t* table) noexcept;
void blendRampMaskSse2(uint32_t* dst, const uint8_t* pairs, int32_t n, const uint8_t* table) noexcept;
void blendColorSsse3(uint32_t* dst, int32_t n, uint32_t color, int32_t a) noexcept;    // needs hasSsse3()
void blendRowSsse3(uint32_t* dst, const uint32_t* src, int32_t n, int32_t a) noexcept; // needs hasSsse3()
void blendColorAvx2(uint32_t* dst, int32_t n, uint32_t color, int32_t a) noexcept;     // needs hasAvx2()
// The colour and row blends with the pixels below read from under (dst itself, or a background the blend
// restores into dst in the same pass): n pixels of dst set to those of under blended towards color, or
// towards those of src (which may sit at any byte), at a.
void blendColorOverScalar(uint32_t* dst, const uint32_t* under, int32_t n, uint32_t color,
                          int32_t a) noexcept;
void blendColorOverSse2(uint32_t* dst, const uint32_t* under, int32_t n, uint32_t color, int32_t a) noexcept;
void blendColorOverSsse3(uint32_t* dst, const uint32_t* under, int32_t n, uint32_t color,
                         int32_t a) noexcept; // needs hasSsse3()
void blendColorOverAvx2(uint32_t* dst, const uint32_t* under, int32_t n, uint32_t color,
                        int32_t a) noexcept; // needs hasAvx2()
void blendRowOverScalar(uint32_t* dst, const uint32_t* under, const uint32_t* src, int32_t n,
                        int32_t a) noexcept;
void blendRowOverSse2(uint32_t* dst, const uint32_t* under, const uint32_t* src, int32_t n,
                      int32_t a) noexcept;
void blendRowOverSsse3(uint32_t* dst, const uint32_t* under, const uint32_t* src, int32_t n,
                       int32_t a) noexcept; // needs hasSsse3()
// n pixels of dst with bytes 0 to 2 each becoming min((byte x k) >> 16, 255); the fourth byte stays. k is at
// most 256 x 65536 (so 1.0 is 65536).
void modulateRowScalar(uint32_t* dst, int32_t n, uint32_t k) noexcept;
void modulateRowSse2(uint32_t* dst, int32_t n, uint32_t k) noexcept;
void modulateRowAvx2(uint32_t* dst, int32_t n, uint32_t k) noexcept; // needs hasAvx2()
// Whether the processor runs SSSE3, and AVX2.
bool hasSsse3() noexcept;
bool hasAvx2() noexcept;
// The fastest form the processor runs.
void blendColor(uint32_t* dst, int32_t n, uint32_t color, int32_t a) noexcept;
// n pixels of dst set to color, with AVX2 stores where the processor has them (rectangle fills).
void fillColor(uint32_t* dst, int32_t n, uint32_t color) noexcept;
// count rows of width pixels, each stride pixels after the one before from first, set to color in one call.
void fillColorRows(uint32_t* first, int32_t stride, int32_t width, uint32_t color, int32_t count) noexcept;
void blendRow(uint32_t* dst, const uint32_t* src, int32_t n, int32_t a) noexcept;
void blendColorOver(uint32_t* dst, const uint32_t* under, int32_t n, uint32_t color, int32_t a) noexcept;
void blendRowOver(uint32_t* dst, const uint32_t* under, const uint32_t* src, int32_t n, int32_t a) noexcept;
void modulateRow(uint32_t* dst, int32_t n, uint32_t k) noexcept;
// count rows of width pixels, each stride pixels after the one before from first, each modulated by its own
// factor from factors, in one call.
void modulateRows(uint32_t* first, int32_t stride, int32_t width, const uint32_t* factors,
                  int32_t count) noexcept;
// n pixels of dst set to color.
inline void storeColor(uint32_t* dst, int32_t n, uint32_t color) noexcept
{
    for (int32_t i = 0; i < n; ++i)
        dst[i] = color;
}

} // namespace zek
