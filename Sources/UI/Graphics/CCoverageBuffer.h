// The work buffer of a bitmap's anti-aliased strokes: per bitmap row (plus a margin of 16 rows and columns on
// every side) the span of columns a stroke covers and a coverage byte per column. Brush stamps are merged
// into it by maximum, so that overlapping stamps never cover a pixel beyond the brush's profile, and the
// spans are then blended into the bitmap in the stroke's colour.
//
// Layout: (height + 32) rows of (width + 40) bytes; a row is an i32 start column, an i32 end column
// (exclusive) and width + 32 coverage bytes. Work columns and rows are bitmap ones plus 16. A start of -1
// marks a row without coverage; bytes are valid only between start and end (the storage is never cleared).
//
// Life cycle: made by the bitmap's first stroke, resized to the bitmap lazily, reset at every stroke's start.
//
// Threads: belongs to one bitmap, drawn by one task at a time.
//
// Failure: init reports false when the storage cannot be had; the stroke then draws nothing.
#pragma once

#include "CMemPool.h"

#include <cstdint>

namespace zek
{

class CBrush;
class CColor;
class CLinearBitmap;
struct CPixelRect;

class CCoverageBuffer
{
public:
    static constexpr int32_t kMargin = 16;

    static void* operator new(size_t size) noexcept { return poolAlloc(size); }
    static void operator delete(void* p) noexcept { poolFree(p); }

    CCoverageBuffer() noexcept = default;
    ~CCoverageBuffer() { poolFree(m_storage); }
    CCoverageBuffer(const CCoverageBuffer&) = delete;
    CCoverageBuffer& operator=(const CCoverageBuffer&) = delete;

    // Takes storage for a bitmap of width x height (kept when the size is the same). False without memory.
    bool init(int32_t width, int32_t height) noexcept;
    // Resets every row, then stamps the polyline of count points (offset by x, y) with the brush.
    void addPolyline(const double* points, int32_t count, const CBrush& brush, int32_t x, int32_t y) noexcept;
    // steps stamps from the 20-bit fixed-point position (fx, fy), moving by (dx, dy) after each.
    void addStamps(int64_t fx, int64_t fy, int64_t dx, int64_t dy, int32_t steps) noexcept;
    // Blends the covered columns of the clip's rows into bitmap in entry index of color at opacity.
    void fillSpans(CLinearBitmap& bitmap, const CPixelRect& clip, const CColor& color, uint32_t index,
                   double opacity) const noexcept;

    // Work row r (bitmap row r - 16): start, end, then the coverage bytes.
    int32_t* workRow(int32_t r) const noexcept
    {
        return reinterpret_cast<int32_t*>(m_storage + int64_t(r) * m_rowStride);
    }
    uint8_t* coverage(int32_t r) const noexcept { return m_storage + int64_t(r) * m_rowStride + 8; }
    // Raw storage, (height + 32) x (width + 40) bytes (tests poison it).
    uint8_t* storage() const noexcept { return m_storage; }
    int64_t storageBytes() const noexcept { return int64_t(m_height + 32) * m_rowStride; }

private:
    void mergeRow(int32_t r, int32_t c, const uint8_t* stamp) noexcept;

    const uint8_t* m_atlas = nullptr;
    int32_t m_atlasStride = 0;
    int32_t m_stampSize = 0;
    int32_t m_subBits = 0;
    int32_t m_subMask = 0;
    int32_t m_shift = 20;
    int32_t m_width = 0;
    int32_t m_height = 0;
    uint8_t* m_storage = nullptr;
    int32_t m_rowStride = 0;
};

} // namespace zek
