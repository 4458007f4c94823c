/*
 * Owns the pixel block of a bitmap and paints rectangles, lines, copies and blends into it, while
 * putting off background restores and clears until their pixels are needed. beginRestore and
 * beginClear only record work; completeRestore and completeClear carry it out, and the painting
 * methods call them before they touch pixels. fillRect alone goes further: through settleClear it
 * cuts its rectangle out of a pending clear, so those pixels are written once. The deferred work
 * lives in mutable members, so a const source bitmap can be brought up to date before it is read.
 */
#include "CLinearBitmap.h"

#include "CColor.h"
#include "CCoverageBuffer.h"
#include "CErrorRecord.h"
#include "CPixelLoops.h"
#include "CRounding.h"

#include <algorithm>
#include <cstring>

namespace zek
{

namespace
{

uint32_t colorValue(const CColor& color, uint32_t index) noexcept
{
    if (index >= 256 || !color.table())
        return 0xFFFFFFFFu;
    // The three table bytes go into the low bytes in red, green, blue order and the fourth byte is
    // forced to 255: an entry of 0x10, 0x20, 0x30 gives 0xFF302010.
    const uint8_t* e = color.entry(int32_t(index));
    return uint32_t(e[0]) | uint32_t(e[1]) << 8 | uint32_t(e[2]) << 16 | 0xFF000000u;
}

bool sameSize(const CLinearBitmap& a, const CLinearBitmap& b) noexcept
{
    return a.width() == b.width() && a.height() == b.height();
}

} // namespace

CLinearBitmap::~CLinearBitmap()
{
    poolFree(m_pixels);
    m_pixels = nullptr;
    delete m_coverage;
    // The row values may point at the array inside the object, which must not go to the pool; only
    // a separately allocated block is freed.
    if (m_rowValues != m_rowInline)
        poolFree(m_rowValues);
    poolFree(m_restoreBands);
}

// Drops a pending restore or clear without carrying it out, since both would write into the block
// being freed. The band and row value buffers do not depend on the pixels and stay for reuse.
void CLinearBitmap::freePixels() noexcept
{
    m_restoreFrom = nullptr;
    m_clearCount = 0;
    poolFree(m_pixels);
    m_pixels = nullptr;
    m_width = m_height = m_stride = 0;
}

CErrorRecord* CLinearBitmap::resize(int32_t width, int32_t height, bool clear) noexcept
{
    // Runs before the size test, so even a call with the present size completes pending work.
    finishRestore();
    if (width == m_width && height == m_height)
        return nullptr;
    // The old block goes before the new one is requested: old pixels are never carried over, and a
    // failed allocation leaves an empty bitmap rather than the former one.
    freePixels();
    if (width <= 0 || height <= 0)
        return nullptr;
    // The first factor is widened, so the whole product is computed in size_t: 40000 x 30000
    // pixels need 4,800,000,000 bytes, more than 32 bits hold.
    const size_t bytes = size_t(width) * 4u * size_t(height);
    // Cleared pixels come zeroed from the allocator: rows nothing paints (the part of an edge sector beyond
    // the window) never become resident.
    void* block = bytes > kMaxBytes ? nullptr : clear ? poolAllocZeroed(bytes) : poolAlloc(bytes);
    auto* pixels = static_cast<uint32_t*>(block);
    if (!pixels)
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CLinearBitmap_resize_NoMemory No memory for a bitmap of %1 x %2 pixels.",
                         CString::fromInt(width), CString::fromInt(height));
    m_pixels = pixels;
    m_stride = width * 4;
    m_width = width;
    m_height = height;
    return nullptr;
}

void CLinearBitmap::fillRect(const CPixelRect& rect, const CColor& color, uint32_t index,
                             double opacity) noexcept
{
    if (m_restoreFrom)
        completeRestore();
    // The two opacities multiply before rounding: 0.5 with a colour opacity of 0.5 gives 8192,
    // which blends; 0.004 with 0.5 gives 66, below kAlphaMin, and nothing is drawn.
    const int32_t a = roundToI32(opacity * 32768.0 * color.opacity());
    if (a < kAlphaMin || rect.width < 1 || rect.height < 1)
        return;
    // A pending clear beside the rectangle stays pending: the rows are addressed directly.
    if (m_clearCount > 0)
        settleClear(rect, a >= kAlphaStore);
    const uint32_t value = colorValue(color, index);
    uint32_t* first = m_pixels + int64_t(rect.y) * m_width + rect.x;
    if (a >= kAlphaStore)
    {
        fillColorRows(first, m_width, rect.width, value, rect.height);
        return;
    }
    for (int32_t y = 0; y < rect.height; ++y)
        blendColor(first + int64_t(y) * m_width, rect.width, value, a);
}

void CLinearBitmap::xorRect(const CPixelRect& rect, uint8_t fourth, uint8_t red, uint8_t green,
                            uint8_t blue) noexcept
{
    finishRestore();
    if (rect.width < 1 || rect.height < 1)
        return;
    // Packed in memory order, so one 32-bit XOR changes all four bytes of a pixel. The same call
    // made twice brings the old pixels back.
    const uint32_t value =
        uint32_t(red) | uint32_t(green) << 8 | uint32_t(blue) << 16 | uint32_t(fourth) << 24;
    for (int32_t y = rect.y; y < rect.y + rect.height; ++y)
    {
        uint32_t* p = row(y) + rect.x;
        for (int32_t i = 0; i < rect.width; ++i)
            p[i] ^= value;
    }
}

void CLinearBitmap::drawHLine(int32_t x0, int32_t x1, int32_t y, uint32_t red, uint32_t green, uint32_t blue,
                              uint32_t alpha) noexcept
{
    finishRestore();
    if (x1 < x0)
        return;
    const uint32_t value = (red & 0xFF) | (green & 0xFF) << 8 | (blue & 0xFF) << 16 | 0xFF000000u;
    uint32_t* p = row(y) + x0;
    // The comparison is unsigned, so whatever reaches the blend is below kAlphaStore and fits the
    // signed alpha.
    if (alpha >= uint32_t(kAlphaStore))
        storeColor(p, x1 - x0 + 1, value);
    else
        blendColor(p, x1 - x0 + 1, value, int32_t(alpha));
}

void CLinearBitmap::drawVLine(int32_t x, int32_t y0, int32_t y1, uint32_t red, uint32_t green, uint32_t blue,
                              uint32_t alpha) noexcept
{
    finishRestore();
    const uint32_t value = (red & 0xFF) | (green & 0xFF) << 8 | (blue & 0xFF) << 16 | 0xFF000000u;
    for (int32_t y = y0; y <= y1; ++y)
    {
        uint32_t& p = row(y)[x];
        p = alpha >= uint32_t(kAlphaStore) ? value : blendPixelRounded(p, value, int32_t(alpha));
    }
}

void CLinearBitmap::copyFrom(const CLinearBitmap& source) noexcept
{
    finishRestore();
    // The copy below reads the source's block directly, which would miss whatever the source still
    // has pending.
    source.finishRestore();
    if (!sameSize(*this, source))
    {
        // There is no way to report the failure from here, so the error record is released and the
        // copy is given up.
        if (CErrorRecord* err = resize(source.m_width, source.m_height, false))
        {
            freeError(err);
            return;
        }
    }
    if (!m_pixels || !source.m_pixels)
        return;
    std::memcpy(m_pixels, source.m_pixels, size_t(m_height) * size_t(m_stride));
}

void CLinearBitmap::copyRectFrom(const CLinearBitmap& source, const CPixelRect& rect) noexcept
{
    finishRestore();
    source.finishRestore();
    if (!sameSize(*this, source))
    {
        // A new size comes with uncleared pixels: after it only the copied rectangle has defined
        // contents.
        if (CErrorRecord* err = resize(source.m_width, source.m_height, false))
        {
            freeError(err);
            return;
        }
    }
    if (!m_pixels || !source.m_pixels || rect.width < 1 || rect.height < 1)
        return;
    // For a rectangle inside the bitmap, equal width and height mean it starts at 0, 0, so the
    // packed rows can go as one block.
    if (rect.width == m_width && rect.height == m_height)
    {
        std::memcpy(m_pixels, source.m_pixels, size_t(m_height) * size_t(m_stride));
        return;
    }
    for (int32_t y = rect.y; y < rect.y + rect.height; ++y)
        std::memcpy(row(y) + rect.x, source.row(y) + rect.x, size_t(rect.width) * 4u);
}

void CLinearBitmap::copyRectOffset(const CLinearBitmap& source, CPixelPoint offset,
                                   const CPixelRect& rect) noexcept
{
    finishRestore();
    source.finishRestore();
    int32_t sx = rect.x, sy = rect.y, w = rect.width, h = rect.height;
    int32_t dx = sx + offset.x, dy = sy + offset.y;
    // Cutting the left or top edge moves the source start by the same amount, so pixels keep their
    // offset. With x 2, width 10 and offset -5, dx is -3: the source starts at 5, 7 columns remain
    // and dx becomes 0. Clipping is against this bitmap only; the rectangle must lie within the
    // source.
    if (dx < 0)
        sx -= dx, w += dx, dx = 0;
    if (dy < 0)
        sy -= dy, h += dy, dy = 0;
    if (dx + w > m_width)
        w = m_width - dx;
    if (dy + h > m_height)
        h = m_height - dy;
    if (w < 1 || h < 1)
        return;
    for (int32_t y = 0; y < h; ++y)
        std::memmove(row(dy + y) + dx, source.row(sy + y) + sx, size_t(w) * 4u);
}

void CLinearBitmap::blendAllFrom(const CLinearBitmap& source, double opacity) noexcept
{
    finishRestore();
    source.finishRestore();
    if (m_width < 1 || !sameSize(*this, source))
        return;
    const int32_t a = roundToI32(opacity * 32768.0);
    if (a < kAlphaMin)
        return;
    // Opacity 0.997 rounds to 32669 or above and copies; 0.996 rounds to 32637 and still blends.
    if (a >= kAlphaStore)
    {
        copyFrom(source);
        return;
    }
    for (int32_t y = 0; y < m_height; ++y)
        blendRow(row(y), source.row(y), m_width, a);
}

void CLinearBitmap::blendFrom(const CLinearBitmap& source, const CPixelRect& rect, double opacity) noexcept
{
    finishRestore();
    source.finishRestore();
    if (rect.width < 1 || rect.height < 1 || !sameSize(*this, source))
        return;
    const int32_t a = roundToI32(opacity * 32768.0);
    if (a < kAlphaMin)
        return;
    if (a >= kAlphaStore)
    {
        copyRectFrom(source, rect);
        return;
    }
    for (int32_t y = rect.y; y < rect.y + rect.height; ++y)
        blendRow(row(y) + rect.x, source.row(y) + rect.x, rect.width, a);
}

void CLinearBitmap::lighten() noexcept
{
    finishRestore();
    if (!m_pixels)
        return;
    auto* bytes = reinterpret_cast<uint8_t*>(m_pixels);
    const size_t n = size_t(m_height) * size_t(m_stride);
    // The limit keeps a byte from wrapping: 239 becomes 255, while 240 stays 240. The fourth byte
    // is raised like the colours.
    for (size_t i = 0; i < n; ++i)
        bytes[i] = uint8_t(bytes[i] < 240 ? bytes[i] + 16 : bytes[i]);
}

void CLinearBitmap::beginRestore(const CLinearBitmap& background, const CPixelRect& rect) noexcept
{
    finishRestore();
    // completeRestore later reads the background's block directly, so the background's own pending
    // work has to be done now.
    background.finishRestore();
    if (&background == this)
        return;
    if (!sameSize(*this, background))
    {
        copyRectFrom(background, rect);
        return;
    }
    CPixelRect r = rect;
    // The far edges are taken in 64 bits and before x and y are raised to 0, so a part hanging
    // over the left or top edge shortens the rectangle: x -4 with width 10 becomes x 0 with width
    // 6.
    const int64_t right = std::min<int64_t>(int64_t(r.x) + r.width, m_width);
    const int64_t bottom = std::min<int64_t>(int64_t(r.y) + r.height, m_height);
    r.x = std::max(r.x, 0);
    r.y = std::max(r.y, 0);
    if (!m_pixels || right <= r.x || bottom <= r.y)
        return;
    r.width = int32_t(right - r.x);
    r.height = int32_t(bottom - r.y);
    // The band buffer only grows, with room for one band per row, the worst case when each row has
    // its own restored span. After a failed allocation the capacity is 0, so the next call tries
    // again.
    if (m_restoreRows < r.height)
    {
        poolFree(m_restoreBands);
        m_restoreBands = static_cast<CRestoreBand*>(poolAlloc(size_t(r.height) * sizeof(CRestoreBand)));
        m_restoreRows = m_restoreBands ? r.height : 0;
        if (!m_restoreBands)
        {
            copyRectFrom(background, r);
            return;
        }
    }
    // One band from row 0 with an empty span stands for the whole rectangle: nothing restored yet.
    m_restoreBands[0] = CRestoreBand{};
    m_restoreBandCount = 1;
    m_restoreRect = r;
    // Setting the background is what makes the restore pending, so it comes last, once rectangle
    // and bands are valid.
    m_restoreFrom = &background;
}

void CLinearBitmap::completeRestore() const noexcept
{
    const CLinearBitmap& from = *m_restoreFrom;
    m_restoreFrom = nullptr;
    const CPixelRect& r = m_restoreRect;
    const int32_t right = r.x + r.width;
    for (int32_t k = 0; k < m_restoreBandCount; ++k)
    {
        const CRestoreBand& band = m_restoreBands[k];
        // Bands whose span covers the rectangle are done.
        if (band.first == r.x && band.end == right)
            continue;
        // A band ends where the next begins, the last one at the rectangle's bottom: bands at rows
        // 0 and 3 of a height of 8 cover rows 0 to 2 and 3 to 7.
        const int32_t last = k + 1 < m_restoreBandCount ? m_restoreBands[k + 1].row : r.height;
        for (int32_t i = band.row; i < last; ++i)
        {
            const int64_t at = int64_t(r.y + i) * m_width;
            uint32_t* d = m_pixels + at;
            const uint32_t* s = from.m_pixels + at;
            if (band.first == band.end)
            {
                std::memcpy(d + r.x, s + r.x, size_t(r.width) * 4u);
                continue;
            }
            // Only the columns on either side of the restored span are copied, because the span
            // already holds drawn pixels. For columns 10 to 29 with span [15, 25), these are 10 to
            // 14 and 25 to 29.
            if (band.first > r.x)
                std::memcpy(d + r.x, s + r.x, size_t(band.first - r.x) * 4u);
            if (band.end < right)
                std::memcpy(d + band.end, s + band.end, size_t(right - band.end) * 4u);
        }
    }
}

namespace
{

bool overlaps(const CPixelRect& a, const CPixelRect& b) noexcept
{
    // Edges are half open, so rectangles that merely touch do not overlap: columns 0 to 9 and a
    // rectangle starting at 10 are apart. The 64-bit sums cannot overflow.
    return int64_t(a.x) < int64_t(b.x) + b.width && int64_t(b.x) < int64_t(a.x) + a.width &&
           int64_t(a.y) < int64_t(b.y) + b.height && int64_t(b.y) < int64_t(a.y) + a.height;
}

void zeroRect(uint32_t* pixels, int32_t width, const CPixelRect& r) noexcept
{
    uint32_t* p = pixels + int64_t(r.y) * width + r.x;
    // Rows are packed: full-width rows are one block.
    if (r.x == 0 && r.width == width)
    {
        std::memset(p, 0, size_t(r.width) * size_t(r.height) * 4u);
        return;
    }
    for (int32_t y = 0; y < r.height; ++y, p += width)
        std::memset(p, 0, size_t(r.width) * 4u);
}

} // namespace

void CLinearBitmap::beginClear(const CPixelRect& rect) noexcept
{
    // A restore still pending would copy the background over pixels this clear is meant to zero,
    // so it is done first.
    if (m_restoreFrom)
        completeRestore();
    const int64_t right = std::min<int64_t>(int64_t(rect.x) + rect.width, m_width);
    const int64_t bottom = std::min<int64_t>(int64_t(rect.y) + rect.height, m_height);
    const int32_t x = std::max(rect.x, 0);
    const int32_t y = std::max(rect.y, 0);
    if (!m_pixels || right <= x || bottom <= y)
        return;
    const CPixelRect r{x, y, int32_t(right - x), int32_t(bottom - y)};
    // With the list full this rectangle is zeroed now. The parts already listed can wait, since
    // zeroing in any order gives the same pixels.
    if (m_clearCount >= kClearParts)
    {
        zeroRect(m_pixels, m_width, r);
        return;
    }
    m_clearParts[m_clearCount++] = r;
}

void CLinearBitmap::completeClear() const noexcept
{
    const int32_t count = m_clearCount;
    m_clearCount = 0;
    for (int32_t i = 0; i < count; ++i)
        zeroRect(m_pixels, m_width, m_clearParts[i]);
}

// Keeps the pending parts in step with a coming draw. Parts may overlap one another, so each one
// that meets the rectangle is cut separately.
void CLinearBitmap::settleClear(const CPixelRect& rect, bool stores) noexcept
{
    bool touches = false;
    for (int32_t i = 0; i < m_clearCount && !touches; ++i)
        touches = overlaps(rect, m_clearParts[i]);
    if (!touches)
        return;
    if (!stores)
    {
        completeClear();
        return;
    }
    // Each part less the rectangle: the bands above and below it, and beside it within its rows.
    CPixelRect left[kClearParts];
    int32_t n = 0;
    // Adds a remaining piece to the new list. An empty piece counts as success; false means only
    // that a real piece found no room.
    auto keep = [&](int32_t x, int32_t y, int64_t w, int64_t h) noexcept
    {
        if (w <= 0 || h <= 0)
            return true;
        if (n >= kClearParts)
            return false;
        left[n++] = CPixelRect{x, y, int32_t(w), int32_t(h)};
        return true;
    };
    const int64_t rr = int64_t(rect.x) + rect.width, rb = int64_t(rect.y) + rect.height;
    for (int32_t i = 0; i < m_clearCount; ++i)
    {
        const CPixelRect& p = m_clearParts[i];
        const int64_t pr = int64_t(p.x) + p.width, pb = int64_t(p.y) + p.height;
        bool room = true;
        if (!overlaps(rect, p))
            room = keep(p.x, p.y, p.width, p.height);
        else
        {
            const int64_t top = std::max<int64_t>(p.y, rect.y), bottom = std::min(pb, rb);
            // Up to four pieces remain. A part of 100 x 100 at 0, 0 and a fill of 40 x 10 at 20,
            // 30 give top 30 and bottom 40: 100 x 30 above, 100 x 60 below, 20 x 10 left and 40 x
            // 10 right, together 9600 pixels, the part less the 400 filled.
            room = keep(p.x, p.y, p.width, top - p.y) && keep(p.x, int32_t(bottom), p.width, pb - bottom) &&
                   keep(p.x, int32_t(top), int64_t(rect.x) - p.x, bottom - top) &&
                   keep(int32_t(rr), int32_t(top), pr - rr, bottom - top);
        }
        if (!room)
        {
            // More parts than the clear holds: it is done now, before the fill.
            completeClear();
            return;
        }
    }
    // The list is replaced only after every piece has fitted; until then m_clearParts is
    // untouched, so the early exit above zeroes the complete original parts. With n at 0 no clear
    // is left.
    for (int32_t i = 0; i < n; ++i)
        m_clearParts[i] = left[i];
    m_clearCount = n;
}

bool CLinearBitmap::reserveRowValues(int32_t count) noexcept
{
    // Nothing allocated yet: up to 16 entries use the array in the object, and a larger count
    // moves to a pool block, taking the inline values along.
    if (!m_rowValues || m_rowValues == m_rowInline)
    {
        if (count <= 16)
        {
            m_rowValues = m_rowInline;
            m_rowCapacity = count;
            return true;
        }
        auto* block = static_cast<uint32_t*>(poolAlloc(size_t(count) * 4u));
        if (!block)
            return false;
        if (m_rowValues)
            std::memcpy(block, m_rowInline, size_t(m_rowCapacity) * 4u);
        m_rowValues = block;
        m_rowCapacity = count;
        return true;
    }
    // Once in a pool block the values stay there, even for a count of 16 or less. The result is
    // tested before it is stored, so a failure does not lose the present pointer.
    auto* block = static_cast<uint32_t*>(poolRealloc(m_rowValues, size_t(count) * 4u));
    if (!block)
        return false;
    m_rowValues = block;
    m_rowCapacity = count;
    return true;
}

// Has the signature of CPolylineShape's draw member, so a shape with nothing to paint can point
// here and be called like the others.
void CLinearBitmap::drawNoShape(const CPolylineShape&, int32_t, int32_t, const CPixelRect&) noexcept
{
}

} // namespace zek
