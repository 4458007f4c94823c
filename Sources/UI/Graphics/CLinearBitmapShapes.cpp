// Polylines and graph curves: the coverage work buffer of anti-aliased strokes, direct stamping, one-pixel
// Bresenham lines and the connected one-pixel graph.
#include "CBrush.h"
#include "CColor.h"
#include "CCoverageBuffer.h"
#include "CLinearBitmap.h"
#include "CPixelLoops.h"
#include "CRounding.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zek
{

namespace
{

// Draws polylines and graph curves into a bitmap of 32-bit pixels. Wide strokes are first gathered
// in a coverage buffer that keeps the maximum where stamps overlap, then blended once per pixel;
// direct stamping blends each stamp straight into the bitmap instead. Segments are clipped to a
// box before their coordinates become integers, because the one-pixel line writer does no bounds
// check of its own. Graphs take points one column apart, so the clip selects a range of points,
// and a walk carries part of each vertical step into the next column. The drawing methods call
// finishRestore before they touch pixels.
constexpr double kFixedOne = 1048576.0; // 20-bit fixed point

// Packs a table entry with its first byte lowest and forces the fourth byte to 255. A null colour,
// an index of 256 or more, or a colour without a table gives opaque white.
uint32_t shapeColor(const CColor* color, uint32_t index) noexcept
{
    if (!color || index >= 256 || !color->table())
        return 0xFFFFFFFFu;
    const uint8_t* e = color->entry(int32_t(index));
    return uint32_t(e[0]) | uint32_t(e[1]) << 8 | uint32_t(e[2]) << 16 | 0xFF000000u;
}

double colorOpacity(const CColor* color) noexcept
{
    return color ? color->opacity() : 1.0;
}

// One bit per side that the point lies beyond: 8 left, 4 right, 2 above, 1 below. The comparisons
// are strict, so a point exactly on an edge counts as inside.
int32_t outcode(const double (&box)[4], double x, double y) noexcept
{
    return (x < box[0] ? 8 : 0) | (x > box[2] ? 4 : 0) | (y < box[1] ? 2 : 0) | (y > box[3] ? 1 : 0);
}

// Needed because a NaN fails each comparison in outcode, gets code 0 and would pass as a point
// inside the box.
bool finite4(double a, double b, double c, double d) noexcept
{
    return std::isfinite(a) && std::isfinite(b) && std::isfinite(c) && std::isfinite(d);
}

// Clips a segment; a segment with a coordinate that is not finite (before or after clipping) is rejected.
bool clipSegment(const double (&box)[4], double& x1, double& y1, double& x2, double& y2) noexcept
{
    if (!finite4(x1, y1, x2, y2))
        return false;
    // The second test catches overflow inside the clipping arithmetic, where very large finite
    // inputs can still produce an infinity or a NaN.
    return clipLineToBox(box, x1, y1, x2, y2) == 0 && finite4(x1, y1, x2, y2);
}

// A brush width usable as a divisor: a non-positive or non-finite one counts as 1.
double stampWidth(const CBrush& brush) noexcept
{
    const double w = brush.diameter();
    return std::isfinite(w) && w > 0.0 ? w : 1.0;
}

// Stamps per segment: floor(length x perWidth / w), at least 1 and at most 64 per pixel of length.
int32_t stampSteps(double length, double perWidth, double w) noexcept
{
    double n = std::floor(length * perWidth / w);
    // The cap bounds the work for very thin brushes. Length 10 with 3.7 stamps per width gives 18
    // steps at w = 2, but at w = 0.01 the 3700 wanted steps are cut to 641. A zero-length segment
    // gives 1, so callers can divide by the result.
    const double cap = std::floor(length * 64.0) + 1.0;
    n = n < 1.0 ? 1.0 : (n > cap ? cap : n);
    return int32_t(n);
}

// The pixel operations of the one-pixel lines: store (with 255 in the fourth byte) or truncating blend.
struct ThinPen
{
    CLinearBitmap& bitmap;
    uint32_t color;
    int32_t alpha;
    // When set, plot overwrites the whole pixel and ignores alpha.
    bool store;

    // Does no bounds check: the caller must have clipped the line to the bitmap.
    void plot(int32_t x, int32_t y) const noexcept
    {
        uint32_t& p = bitmap.row(y)[x];
        p = store ? color : blendPixelTruncating(p, color, alpha);
    }
};

// One Bresenham segment; the end pixel is painted only when it lies on the bitmap's first or last row
// (steep) or column (otherwise).
void drawLine(const ThinPen& pen, int32_t x1, int32_t y1, int32_t x2, int32_t y2) noexcept
{
    // The start is painted even for a zero-length segment, whose loop below then runs zero times.
    // Leaving out the end lets the next segment of a polyline paint the shared pixel as its own
    // start, so a blend is not normally applied there twice.
    pen.plot(x1, y1);
    const int32_t adx = x2 > x1 ? x2 - x1 : x1 - x2;
    const int32_t dy = y2 > y1 ? y2 - y1 : y1 - y2;
    const int32_t xs = x2 >= x1 ? 1 : -1;
    const int32_t ys = y2 >= y1 ? 1 : -1;
    int32_t x = x1, y = y1;
    if (adx <= dy)
    {
        const bool includeEnd = y2 == 0 || y2 == pen.bitmap.height() - 1;
        const int32_t rows = includeEnd ? dy : dy - 1;
        // Doubled error term, so the half-pixel decision stays in integers. From (0,0) to (2,5) it
        // starts at -1 and the line visits (0,0), (0,1), (1,2), (1,3), (2,4); (2,5) follows only
        // when the end is included.
        int32_t e = 2 * adx - dy;
        for (int32_t k = 0; k < rows; ++k)
        {
            const bool step = e >= 0;
            if (step)
                x += xs;
            y += ys;
            pen.plot(x, y);
            e += 2 * adx - (step ? 2 * dy : 0);
        }
        return;
    }
    const bool includeEnd = x2 == 0 || x2 == pen.bitmap.width() - 1;
    const int32_t columns = includeEnd ? adx : adx - 1;
    // The same error walk with the axes exchanged: x moves on each pass and y only when the error
    // reaches zero.
    int32_t e = 2 * dy - adx;
    for (int32_t k = 0; k < columns; ++k)
    {
        const bool step = e >= 0;
        if (step)
            y += ys;
        x += xs;
        pen.plot(x, y);
        e += 2 * dy - (step ? 2 * adx : 0);
    }
}

// A graph value as a row: trunc(v + 0.5) + offset, kept within a range that no sum below can overflow.
int32_t graphRow(double v, int32_t offset) noexcept
{
    // Truncation goes toward zero, so 2.5 becomes 3 while -1.2 becomes 0 before the offset is
    // added.
    double r = std::trunc(v + 0.5);
    // Written as a negated comparison so that a NaN also lands on the lower limit instead of
    // reaching the integer conversion.
    if (!(r > -268435456.0))
        r = -268435456.0;
    if (r > 268435456.0)
        r = 268435456.0;
    return int32_t(r) + offset;
}

// First column of a graph's point 0 (floor of its x), or false when it is not a usable number.
bool graphBase(const double* points, int64_t& base) noexcept
{
    const double x = std::floor(points[0]);
    // The negated range test rejects NaN and infinities too. Within 1e15 a double still holds
    // whole numbers exactly, and the 64-bit column sums made from base have ample room.
    if (!(x > -1e15 && x < 1e15))
        return false;
    base = int64_t(x);
    return true;
}

} // namespace

// Cohen-Sutherland clipping: moves the end points onto the box in place and returns 0 when a part
// remains, 1 when the segment lies outside. With a box from 0 to 10, (-5,0)-(5,10) has its start
// moved to (0,5). On a return of 1 the coordinates may already have been changed.
int32_t clipLineToBox(const double (&box)[4], double& x1, double& y1, double& x2, double& y2) noexcept
{
    int32_t c1 = outcode(box, x1, y1);
    int32_t c2 = outcode(box, x2, y2);
    for (;;)
    {
        if ((c1 | c2) == 0)
            return 0;
        // Both ends lie beyond the same side, so nothing can be visible. Passing this test also
        // means the ends differ on the axis clipped next, which keeps the divisions below from
        // having a zero divisor.
        if ((c1 & c2) != 0)
            return 1;
        const bool first = c1 != 0;
        const int32_t c = first ? c1 : c2;
        double x = 0.0, y = 0.0;
        if (c & 8)
            x = box[0], y = y1 + (y2 - y1) * (x - x1) / (x2 - x1);
        else if (c & 4)
            x = box[2], y = y1 + (y2 - y1) * (x - x1) / (x2 - x1);
        else if (c & 2)
            y = box[1], x = x1 + (x2 - x1) * (y - y1) / (y2 - y1);
        else
            y = box[3], x = x1 + (x2 - x1) * (y - y1) / (y2 - y1);
        // The new code comes from the other axis only.
        const int32_t other = (c & 12) ? ((y < box[1] ? 2 : 0) | (y > box[3] ? 1 : 0))
                                       : ((x < box[0] ? 8 : 0) | (x > box[2] ? 4 : 0));
        // The clipped axis gets no bit in the new code, so rounding in the intersection cannot
        // flag the same side again and keep the loop running.
        if (first)
            x1 = x, y1 = y, c1 = other;
        else
            x2 = x, y2 = y, c2 = other;
    }
}

// Sizes the work area for a bitmap and reuses the storage when the size is unchanged. Old contents
// are not cleared; addPolyline resets the row heads before use. After a failure the size is zero
// and the storage null, so a later call tries again.
bool CCoverageBuffer::init(int32_t width, int32_t height) noexcept
{
    if (m_storage && width == m_width && height == m_height)
        return true;
    poolFree(m_storage);
    m_storage = nullptr;
    m_width = m_height = m_rowStride = 0;
    if (width <= 0 || height <= 0)
        return false;
    // Each row holds two 32-bit span bounds (8 bytes) and width + 32 coverage bytes; 32 extra rows
    // match the 32 extra columns. This leaves room for stamps that hang over the bitmap's edges.
    const size_t bytes = size_t(height + 32) * size_t(width + 40);
    m_storage = static_cast<uint8_t*>(poolAlloc(bytes));
    if (!m_storage)
        return false;
    m_width = width;
    m_height = height;
    m_rowStride = width + 40;
    return true;
}

// Merges one stamp row into a work row by maximum, so overlapping stamps of a stroke do not build
// up. The head keeps the half-open span [start, end) of valid bytes; bytes outside it are stale
// and must be written before they are read. A start of -1 means the row is empty.
void CCoverageBuffer::mergeRow(int32_t r, int32_t c, const uint8_t* stamp) noexcept
{
    int32_t* head = workRow(r);
    uint8_t* cov = coverage(r);
    const int32_t s = m_stampSize;
    int32_t& start = head[0];
    int32_t& end = head[1];
    if (start == -1)
    {
        std::memcpy(cov + c, stamp, size_t(s));
        start = c;
        end = c + s;
    }
    else if (c >= start && c + s <= end)
    {
        for (int32_t k = 0; k < s; ++k)
            cov[c + k] = cov[c + k] > stamp[k] ? cov[c + k] : stamp[k];
    }
    else if (c >= end)
    {
        // The gap between the old span and the stamp becomes part of the span, so its stale bytes
        // have to be zeroed.
        std::memset(cov + end, 0, size_t(c - end));
        std::memcpy(cov + c, stamp, size_t(s));
        end = c + s;
    }
    else if (c >= start)
    {
        // Partial overlap on the right. With a span of [10, 15) and 5 bytes at column 12, columns
        // 12 to 14 take the maximum, 15 and 16 are copied, and the end becomes 17.
        const int32_t overlap = end - c;
        for (int32_t k = 0; k < overlap; ++k)
            cov[c + k] = cov[c + k] > stamp[k] ? cov[c + k] : stamp[k];
        std::memcpy(cov + end, stamp + overlap, size_t(s - overlap));
        end = c + s;
    }
    else
    {
        // Column c itself lies outside the old span too: it is cleared with the rest before the maximum.
        std::memset(cov + c, 0, size_t(start - c));
        // The end stays as it is: stamps within one polyline share one size, so the span is at
        // least s wide and a stamp starting further left cannot pass its end.
        start = c;
        for (int32_t k = 0; k < s; ++k)
            cov[c + k] = cov[c + k] > stamp[k] ? cov[c + k] : stamp[k];
    }
}

// Places stamps along a line given in 20-bit fixed point. The top bits pick the pixel and the next
// m_subBits pick the variant of the mask. With 3 sub-bits, x = 2.5 is 2621440, cell 20, hence
// pixel 2 and variant 4.
void CCoverageBuffer::addStamps(int64_t fx, int64_t fy, int64_t dx, int64_t dy, int32_t steps) noexcept
{
    const int32_t s = m_stampSize;
    for (int32_t i = 0; i < steps; ++i, fx += dx, fy += dy)
    {
        const int64_t cellX = fx >> m_shift;
        const int64_t cellY = fy >> m_shift;
        const int64_t c = cellX >> m_subBits;
        const int64_t q = cellY >> m_subBits;
        // The clip box keeps stamps inside the work area; fixed-point drift must not carry one out of it.
        if (c < 0 || q < 0 || c + s > m_width + 32 || q + s > m_height + 32)
            continue;
        const int32_t px = int32_t(cellX & m_subMask);
        const int32_t py = int32_t(cellY & m_subMask);
        // The atlas is a grid of s x s tiles: going down py tiles skips py * s atlas rows, and px
        // tiles skip px * s columns.
        const uint8_t* stamp = m_atlas + (int64_t(py) * m_atlasStride + px) * s;
        for (int32_t k = 0; k < s; ++k)
            mergeRow(int32_t(q) + k, int32_t(c), stamp + int64_t(k) * m_atlasStride);
    }
}

// Builds the coverage of a whole polyline in the work area, replacing what an earlier stroke left
// there. Nothing reaches the bitmap until fillSpans runs.
void CCoverageBuffer::addPolyline(const double* points, int32_t count, const CBrush& brush, int32_t x,
                                  int32_t y) noexcept
{
    m_atlas = brush.masks();
    m_stampSize = brush.size();
    m_subBits = brush.subPixelExponent();
    m_subMask = (1 << m_subBits) - 1;
    // Shifting a 20-bit fixed-point coordinate by this amount leaves whole sub-pixel cells.
    m_shift = 20 - m_subBits;
    m_atlasStride = brush.stride();
    const int32_t s = m_stampSize;
    // Limits the stamp's top left corner so that the full stamp fits. With width 100 and size 5
    // the corner stays below column 127, so the last byte is at column 130 of the 132 available.
    const double box[4] = {0.00001, 0.00001, m_width - s + 32 - 0.00001, m_height - s + 32 - 0.00001};
    // Done before the early return, so that fillSpans finds empty rows rather than the spans of a
    // previous stroke.
    for (int32_t r = 0; r < m_height + 32; ++r)
        workRow(r)[0] = -1;
    if (count < 2 || !m_atlas || s <= 0)
        return;
    const double w = stampWidth(brush);
    // Moves bitmap coordinates into the work area, whose origin lies 16 pixels up and left, and
    // from the brush centre line to the stamp's corner.
    const double ox = x + 16 - brush.origin();
    const double oy = y + 16 - brush.origin();
    bool lastAccepted = false;
    double ex = 0.0, ey = 0.0;
    for (int32_t i = 0; i + 1 < count; ++i)
    {
        double x1 = points[2 * i] + ox, y1 = points[2 * i + 1] + oy;
        double x2 = points[2 * i + 2] + ox, y2 = points[2 * i + 3] + oy;
        lastAccepted = clipSegment(box, x1, y1, x2, y2);
        if (!lastAccepted)
            continue;
        const double dx = x2 - x1, dy = y2 - y1;
        // The n stamps start at the segment's first point and stop one step short of its end,
        // which is the first stamp of the following segment. Only the last segment needs the extra
        // stamp after the loop.
        const int32_t n = stampSteps(std::sqrt(dx * dx + dy * dy), 3.7, w);
        addStamps(int64_t(std::floor(x1 * kFixedOne)), int64_t(std::floor(y1 * kFixedOne)),
                  roundToI64(dx * kFixedOne / n), roundToI64(dy * kFixedOne / n), n);
        ex = x2, ey = y2;
    }
    if (lastAccepted)
        addStamps(int64_t(std::floor(ex * kFixedOne)), int64_t(std::floor(ey * kFixedOne)), 0, 0, 1);
}

// Blends the gathered coverage into the bitmap, touching only the columns where a row's span meets
// the clip. The clip must lie inside the bitmap, since it is used to index rows without a check.
void CCoverageBuffer::fillSpans(CLinearBitmap& bitmap, const CPixelRect& clip, const CColor& color,
                                uint32_t index, double opacity) const noexcept
{
    const uint32_t value = shapeColor(&color, index);
    // Shape opacity and colour opacity multiply into a level from 0 to 128: 0.5 and 0.5 give 32.
    int32_t level = roundToI32(opacity * 128.0 * color.opacity());
    level = level < 0 ? 0 : (level > 128 ? 128 : level);
    for (int32_t y = clip.y; y < clip.y + clip.height; ++y)
    {
        const int32_t* head = workRow(y + kMargin);
        if (head[0] == -1)
            continue;
        const int32_t first = head[0] - kMargin > clip.x ? head[0] - kMargin : clip.x;
        const int32_t last =
            head[1] - kMargin < clip.x + clip.width ? head[1] - kMargin : clip.x + clip.width;
        if (last <= first)
            continue;
        blendCoverageSse2(bitmap.row(y) + first, coverage(y + kMargin) + first + kMargin, last - first, value,
                          level);
    }
}

// Creates the buffer on first use and fits it to the current bitmap size on each call. Returns
// null when the work area cannot be set up.
CCoverageBuffer* CLinearBitmap::ensureCoverage() noexcept
{
    if (!m_coverage)
        m_coverage = new CCoverageBuffer();
    if (!m_coverage || !m_coverage->init(m_width, m_height))
        return nullptr;
    return m_coverage;
}

void CLinearBitmap::strokePolyline(const CPolylineShape& shape, int32_t x, int32_t y,
                                   const CPixelRect& clip) noexcept
{
    finishRestore();
    if (!shape.brush || !shape.color || shape.brush->size() <= 0 || shape.count < 2 || !m_pixels)
        return;
    CCoverageBuffer* buffer = ensureCoverage();
    if (!buffer)
        return;
    buffer->addPolyline(shape.points, shape.count, *shape.brush, x, y);
    buffer->fillSpans(*this, clip, *shape.color, shape.colorIndex, shape.opacity);
}

// Strokes only the points near the clip. Point i is taken to lie in column base + i + x, so the
// range follows from arithmetic without a search through the points.
void CLinearBitmap::strokeGraph(const CPolylineShape& shape, int32_t x, int32_t y,
                                const CPixelRect& clip) noexcept
{
    finishRestore();
    if (!shape.brush || shape.count < 2)
        return;
    int64_t base = 0;
    if (!graphBase(shape.points, base))
        return;
    const int64_t s = shape.brush->size();
    // The range is widened by the brush size on both sides, for strokes that reach in from
    // outside. With clip columns 100 to 149, x = 20, base 0 and size 5, it covers points 75 to
    // 134.
    const int64_t lo = int64_t(clip.x) - s - x - base;
    const int64_t hi = int64_t(clip.x) + clip.width + s - x - base; // exclusive
    const int64_t first = lo > 0 ? lo : 0;
    const int64_t end = hi < shape.count ? hi : shape.count;
    if (end - first < 2)
        return;
    // The copy only shifts the pointer and the count; the points themselves stay in the caller's
    // array.
    CPolylineShape part = shape;
    part.points = shape.points + 2 * first;
    part.count = int32_t(end - first);
    strokePolyline(part, x, y, clip);
}

// Blends stamps directly into the pixels, so where stamps overlap the colour is applied repeatedly
// and the line gets denser than with the coverage buffer. A single point is accepted and gives one
// stamp.
void CLinearBitmap::stampPolyline(const CPolylineShape& shape, int32_t x, int32_t y,
                                  const CPixelRect& clip) noexcept
{
    finishRestore();
    const CBrush* brush = shape.brush;
    if (!brush || brush->size() <= 0 || shape.count < 1 || !m_pixels)
        return;
    const uint32_t color = shapeColor(shape.color, shape.colorIndex);
    const int32_t alpha = roundToI32(shape.opacity * 32768.0 * colorOpacity(shape.color));
    if (alpha <= 0)
        return;
    const int32_t s = brush->size();
    const int32_t bits = brush->subPixelExponent();
    const double r = brush->origin();
    const double w = stampWidth(*brush);
    // The box reaches almost 16 pixels beyond the clip, so a stamp whose corner lies outside can
    // still paint its visible part. The exact cut is made per pixel below.
    const double box[4] = {clip.x - 15.99999, clip.y - 15.99999, clip.x + clip.width + 15.99999,
                           clip.y + clip.height + 15.99999};
    auto stamp = [&](double fx, double fy)
    {
        // Floor rather than truncation keeps the fraction between 0 and 1 for negative positions:
        // -0.25 gives pixel -1 and fraction 0.75. With 2 sub-bits that picks variant 3.
        const double px = std::floor(fx), py = std::floor(fy);
        const int32_t ix = int32_t(px), iy = int32_t(py);
        const uint8_t* mask = brush->mask(int32_t((fx - px) * (1 << bits)), int32_t((fy - py) * (1 << bits)));
        for (int32_t k = 0; k < s; ++k)
        {
            const int32_t row = iy + k;
            if (row < clip.y || row >= clip.y + clip.height)
                continue;
            const uint8_t* m = mask + int64_t(k) * brush->stride();
            uint32_t* p = this->row(row);
            for (int32_t j = 0; j < s; ++j)
            {
                const int32_t col = ix + j;
                if (col < clip.x || col >= clip.x + clip.width || m[j] == 0)
                    continue;
                uint32_t d = p[col];
                // The fourth byte of the destination is kept; only the three colour channels are
                // blended.
                uint32_t out = d & 0xFF000000u;
                for (int32_t b = 0; b < 24; b += 8)
                {
                    const int64_t db = (d >> b) & 0xFF, cb = (color >> b) & 0xFF;
                    // The shift of 23 removes 8 bits of mask and 15 bits of opacity. From 100
                    // towards 200 with mask 128 and alpha 16384 the change is 25; on the
                    // full-opacity path the shift is 8 and the change is 50.
                    const int64_t delta =
                        alpha >= kAlphaStore ? ((cb - db) * m[j]) >> 8 : ((cb - db) * m[j] * alpha) >> 23;
                    out |= uint32_t(db + delta) << b;
                }
                p[col] = out;
            }
        }
    };
    const double ox = x - r, oy = y - r;
    if (shape.count == 1)
    {
        // Both ends are the same point, so the segment clip serves as a plain inside test.
        double x1 = shape.points[0] + ox, y1 = shape.points[1] + oy, x2 = x1, y2 = y1;
        if (clipSegment(box, x1, y1, x2, y2))
            stamp(x1, y1);
        return;
    }
    bool lastAccepted = false;
    double ex = 0.0, ey = 0.0;
    for (int32_t i = 0; i + 1 < shape.count; ++i)
    {
        double x1 = shape.points[2 * i] + ox, y1 = shape.points[2 * i + 1] + oy;
        double x2 = shape.points[2 * i + 2] + ox, y2 = shape.points[2 * i + 3] + oy;
        lastAccepted = clipSegment(box, x1, y1, x2, y2);
        if (!lastAccepted)
            continue;
        const double dx = x2 - x1, dy = y2 - y1;
        const int32_t n = stampSteps(std::sqrt(dx * dx + dy * dy), 3.0, w);
        // Positions are computed from the start each time instead of being summed, so rounding
        // errors do not pile up along a long segment.
        for (int32_t k = 0; k < n; ++k)
            stamp(x1 + dx / n * k, y1 + dy / n * k);
        ex = x2, ey = y2;
    }
    // Like the coverage stroke: the end point after an accepted last segment.
    if (lastAccepted)
        stamp(ex, ey);
}

// Draws one-pixel segments between the floored ends of the clipped points. Opacity comes from the
// shape alone; the colour's own opacity is not applied here.
void CLinearBitmap::drawThinPolyline(const CPolylineShape& shape, int32_t x, int32_t y,
                                     const CPixelRect& clip) noexcept
{
    finishRestore();
    if (shape.count < 2 || !m_pixels)
        return;
    int32_t alpha = roundToI32(shape.opacity * 32768.0);
    alpha = alpha < 0 ? 0 : (alpha > kAlphaOne ? kAlphaOne : alpha);
    const ThinPen pen{*this, shapeColor(shape.color, shape.colorIndex), alpha, alpha >= kAlphaStore};
    // The small inset keeps a point clipped to the right or bottom edge in the last column or row:
    // an edge at 50 becomes 49.99999 and floors to 49. The clip must lie inside the bitmap.
    const double box[4] = {clip.x + 0.00001, clip.y + 0.00001, clip.x + clip.width - 0.00001,
                           clip.y + clip.height - 0.00001};
    bool lastAccepted = false;
    int32_t ex = 0, ey = 0;
    for (int32_t i = 0; i + 1 < shape.count; ++i)
    {
        double x1 = shape.points[2 * i] + x, y1 = shape.points[2 * i + 1] + y;
        double x2 = shape.points[2 * i + 2] + x, y2 = shape.points[2 * i + 3] + y;
        lastAccepted = clipSegment(box, x1, y1, x2, y2);
        if (!lastAccepted)
            continue;
        ex = int32_t(std::floor(x2)), ey = int32_t(std::floor(y2));
        drawLine(pen, int32_t(std::floor(x1)), int32_t(std::floor(y1)), ex, ey);
    }
    if (lastAccepted)
    {
        // Paints the end pixel that drawLine normally leaves out. In store mode this keeps the
        // pixel's fourth byte, whereas plot writes 255 there.
        uint32_t& p = row(ey)[ex];
        p = pen.store ? (p & 0xFF000000u) | (pen.color & 0xFFFFFFu)
                      : blendPixelTruncating(p, pen.color, alpha);
    }
}

namespace
{

// The columns of a graph near a clip: points one column apart from floor(p[0].x), the first one column left
// of the clip (or point 0), the last one column right of it.
struct GraphColumns
{
    int64_t base = 0;
    int64_t first = 0;
    // Inclusive index; the default of -1 together with first = 0 describes an empty range.
    int64_t last = -1;

    // Returns false when fewer than two points are near the clip. With clip columns 100 to 149, x
    // = 20 and base 0, the range is points 79 to 130, that is columns 99 to 150. The left
    // neighbour supplies the carry into the first visible column, the right one the step out of
    // the last.
    bool init(const CPolylineShape& shape, int32_t x, const CPixelRect& clip) noexcept
    {
        if (shape.count < 2 || !graphBase(shape.points, base))
            return false;
        const int64_t wanted = int64_t(clip.x) - x - 1 - base;
        first = wanted > 0 ? wanted : 0;
        const int64_t lastWanted = int64_t(clip.x) + clip.width - x - base;
        last = lastWanted < shape.count - 1 ? lastWanted : shape.count - 1;
        return last - first + 1 >= 2;
    }
};

// The one-pixel walk along a curve: each vertical step between neighbouring columns is split in two halves,
// the first painted in the left column, the second in the right one.
struct GraphWalk
{
    const double* points;
    int32_t yOffset;
    int64_t last;
    // Rows that the previous step left for the current column. At the start this is just the first
    // point's own row.
    int32_t carryStart;
    int32_t carryLength = 1;

    GraphWalk(const double* p, int64_t first, int64_t lastPoint, int32_t y) noexcept
        : points(p), yOffset(y), last(lastPoint), carryStart(graphRow(p[2 * first + 1], y))
    {
    }

    // Point i's value yc and the rows [top, top + length) its column paints; advances the carry.
    void step(int64_t i, int32_t& yc, int32_t& top, int32_t& length) noexcept
    {
        yc = graphRow(points[2 * i + 1], yOffset);
        // The next point is read only below last, so the walk stays inside the selected range; the
        // last column counts as level.
        const int32_t yn = i < last ? graphRow(points[2 * i + 3], yOffset) : yc;
        int32_t ownStart = yc, ownLength = 1, nextStart = yc, nextLength = 1;
        if (yn < yc)
        {
            // Going up from row 10 to 6, this column paints rows 9 and 10 and the next one gets
            // rows 6 to 8. The carried part thus includes the next point's own row.
            const int32_t d = yc - yn;
            ownLength = (d + 1) >> 1;
            ownStart = yc - ownLength + 1;
            nextLength = d + 1 - ownLength;
            nextStart = ownStart - nextLength;
        }
        else if (yn > yc)
        {
            // Going down from row 10 to 15, this column paints rows 10 to 12 and the next one gets
            // 13 to 15.
            const int32_t d = yn - yc;
            ownLength = (d + 1) >> 1;
            nextStart = yc + ownLength;
            nextLength = d + 1 - ownLength;
        }
        // The carried rows and the column's own rows both contain yc, so their union has no gap
        // and one start and length describe it.
        top = ownStart < carryStart ? ownStart : carryStart;
        const int32_t bottom =
            carryStart + carryLength > ownStart + ownLength ? carryStart + carryLength : ownStart + ownLength;
        length = bottom - top;
        carryStart = nextStart;
        carryLength = nextLength;
    }
};

int32_t clampAlpha(int64_t a) noexcept
{
    return a < 0 ? 0 : (a > 32767 ? 32767 : int32_t(a));
}

} // namespace

// Draws a connected one-pixel curve, one vertical run per column. The runs meet between
// neighbouring columns, so steep parts show no holes.
void CLinearBitmap::drawThinGraph(const CPolylineShape& shape, int32_t x, int32_t y,
                                  const CPixelRect& clip) noexcept
{
    finishRestore();
    GraphColumns columns;
    if (!m_pixels || !columns.init(shape, x, clip))
        return;
    int32_t alpha = roundToI32(shape.opacity * 32768.0);
    alpha = alpha < 0 ? 0 : (alpha > kAlphaOne ? kAlphaOne : alpha);
    const uint32_t color = shapeColor(shape.color, shape.colorIndex);
    GraphWalk walk(shape.points, columns.first, columns.last, y);
    for (int64_t i = columns.first; i <= columns.last; ++i)
    {
        const int64_t column = columns.base + i + x;
        if (column >= int64_t(clip.x) + clip.width)
            break;
        int32_t yc = 0, top = 0, length = 0;
        walk.step(i, yc, top, length);
        // Skipped only after the walk has stepped, since the next column needs this one's carry.
        if (column < clip.x)
            continue;
        const int32_t from = top > clip.y ? top : clip.y;
        const int32_t to = top + length < clip.y + clip.height ? top + length : clip.y + clip.height;
        for (int32_t r = from; r < to; ++r)
        {
            uint32_t& p = row(r)[column];
            p = alpha >= kAlphaStore ? color : blendPixelRounded(p, color, alpha);
        }
    }
}

// Fills the area beside a curve, or between two curves, with a vertical gradient, optionally with
// a soft edge along the curve. With two curves, secondPoints is read at the same indices as
// points, so it must hold as many points, and its x values are ignored.
void CLinearBitmap::fillGraphGradient(const CPolylineShape& shape, int32_t x, int32_t y,
                                      const CPixelRect& clip) noexcept
{
    finishRestore();
    GraphColumns columns;
    if (!m_pixels || clip.height < 1 || !columns.init(shape, x, clip) ||
        (shape.twoCurves && !shape.secondPoints))
        return;
    const uint32_t color = shapeColor(shape.color, shape.colorIndex);
    const int32_t red = int32_t(color & 0xFF), green = int32_t(color >> 8 & 0xFF),
                  blue = int32_t(color >> 16 & 0xFF);
    const double A = shape.opacity * 32768.0;
    const int32_t F = clampAlpha(roundToI64(A));
    // With alphaFill the row table already contains the shape's opacity, so the edge ramp runs to
    // full scale; using F would apply the opacity twice.
    const int32_t M = shape.alphaFill ? 32767 : F;

    // The row table: a colour (or an alpha) per clip row, following the band's profile.
    if (m_rowCapacity < clip.height)
    {
        int32_t capacity = m_rowCapacity;
        // Grows by about five eighths plus one; the one lets it start from zero: 1, 2, 4, 7, 12.
        while (capacity < clip.height)
            capacity += capacity * 10 / 16 + 1;
        if (!reserveRowValues(capacity))
            return;
    }
    uint32_t* table = m_rowValues;
    const double H = shape.bandHeight, O = shape.bandOffset, E = shape.edgeFactor, P = shape.peakFactor;
    const double f = shape.peakPosition;
    // The profile factor runs from E at the band's top to P at the fraction f of its height and
    // back to E at the bottom. The tests on f avoid dividing by zero when the peak sits on an edge
    // of the band.
    const double stepAbove = f > 0.0 ? (P - E) / (H * f) : 0.0;
    const double stepBelow = f < 1.0 ? (E - P) / ((1.0 - f) * H) : 0.0;
    // Row of the peak counted from the clip's top; it may be negative or lie past the clip.
    const int64_t k = roundToI64(double(y) - clip.y + O + H * f);
    const int32_t rowsAbove = k < 0 ? 0 : (k > clip.height ? clip.height : int32_t(k));
    // Factor at the clip's first row, traced back from the peak. With H = 100, f = 0.5, E = 0.2, P
    // = 1 and k = 50, it starts at 0.2, rises by 0.016 per row to 1 at row 50, then falls.
    double t = P - (k >= 0 ? stepAbove : stepBelow) * double(k);
    for (int32_t j = 0; j < clip.height; ++j)
    {
        // Here an entry is an alpha from 0 to 32767; in the other branch it is an opaque colour
        // with its channels scaled by the factor and kept within 0 to 255.
        if (shape.alphaFill)
            table[j] = uint32_t(clampAlpha(roundToI64(t * A)));
        else
        {
            auto channel = [&](int32_t c) { return uint32_t(std::clamp(roundToI32(t * c), 0, 255)); };
            table[j] = channel(red) | channel(green) << 8 | channel(blue) << 16 | 0xFF000000u;
        }
        t += j + 1 <= k ? stepAbove : stepBelow;
    }
    // The peak's row, held within the clip; it decides on which side of the curve the soft edge
    // and the alpha fill lie.
    const int32_t split = clip.y + rowsAbove;
    const int32_t clipBottom = clip.y + clip.height;

    GraphWalk walk(shape.points, columns.first, columns.last, y);
    GraphWalk second(shape.twoCurves ? shape.secondPoints : shape.points, columns.first, columns.last, y);
    for (int64_t i = columns.first; i <= columns.last; ++i)
    {
        const int64_t column64 = columns.base + i + x;
        if (column64 >= int64_t(clip.x) + clip.width)
            break;
        int32_t yc = 0, top = 0, length = 0;
        walk.step(i, yc, top, length);
        int32_t yc2 = 0, top2 = 0, length2 = 0;
        if (shape.twoCurves)
            second.step(i, yc2, top2, length2);
        if (column64 < clip.x)
            continue;
        const auto column = int32_t(column64);
        if (shape.softEdge)
        {
            // The strip gains one row, above a curve that lies over the split and below one that
            // does not. For full scale and length 3 the step is 8191, so the alphas are 0, 8191,
            // 16382, 24573 on the rising side.
            const int32_t rampStep = M / (length + 1);
            if (yc < split)
                --top;
            ++length;
            const bool rising = top < split;
            const int32_t da = rising ? rampStep : -rampStep;
            int32_t from = top, to = top + length;
            int64_t a = rising ? 0 : M;
            // Rows cut off above the clip still advance the ramp, so clipping does not shift the
            // fade.
            if (from < clip.y)
                a += int64_t(da) * (clip.y - from), from = clip.y;
            to = to < clipBottom ? to : clipBottom;
            if (from < to && shape.alphaFill)
                blendColumnCoverageRamp(table + (from - clip.y), clampAlpha(a), da, red, green, blue, column,
                                        from, to);
            else if (from < to)
                blendColumnColorsRamp(table + (from - clip.y), clampAlpha(a), da, column, from, to);
        }
        // The upper edge comes from the curve that starts higher and the lower edge from the other
        // one, so the fill works when the curves cross.
        const int32_t upperTop = shape.twoCurves && top2 < top ? top2 : top;
        const int32_t lowerBottom =
            shape.twoCurves ? (top2 < top ? top + length : top2 + length2) : top + length;
        int32_t from = 0, to = 0;
        if (!shape.alphaFill)
        {
            from = shape.twoCurves ? upperTop + 1 : top + length;
            to = shape.twoCurves ? lowerBottom : clipBottom;
            from = from > clip.y ? from : clip.y;
            to = to < clipBottom ? to : clipBottom;
            if (from < to)
                drawColumnColors(table + (from - clip.y), F, column, from, to);
        }
        else if (!shape.twoCurves)
        {
            // The alpha fill covers the rows between the peak row and the curve, whichever of the
            // two is higher.
            if (yc >= split)
                from = split, to = top + 1;
            else
                from = top + length, to = split;
            from = from > clip.y ? from : clip.y;
            to = to < clipBottom ? to : clipBottom;
            if (from < to)
                blendColumnAlphas(table + (from - clip.y), red, green, blue, column, from, to);
        }
        else
        {
            const int32_t r0 = upperTop + 1, r1 = lowerBottom, n = r1 - r0;
            if (n < 1)
                continue;
            const double d = n >= 2 ? n - 1 : 1;
            const bool firstIsUpper = top <= top2;
            // The first curve has factor P and the second E, whichever is on top. For rows 10 to
            // 14 with P = 1 and E = 0.2 the factor falls by 0.2 per row.
            const double startFactor = firstIsUpper ? P : E;
            const double slope = ((firstIsUpper ? E : P) - startFactor) / d;
            const int32_t v0 = r0 > clip.y ? r0 : clip.y;
            const int32_t v1 = r1 < clipBottom ? r1 : clipBottom;
            if (v1 <= v0)
                continue;
            // Evaluated at the first visible row instead of r0, so a clipped column starts partway
            // along the gradient.
            const int32_t a0 = clampAlpha(roundToI64((startFactor + slope * (v0 - r0)) * F));
            const int32_t a1 = clampAlpha(roundToI64((startFactor + slope * (v1 - r0)) * F));
            blendColumnAlphaGradient(a0, a1, red, green, blue, column, v0, v1);
        }
    }
}

// Blends one colour with a table alpha multiplied by a linear ramp. Entry 0 belongs to row y0, so
// callers pass the table already offset.
void CLinearBitmap::blendColumnCoverageRamp(const uint32_t* coverage, int32_t a, int32_t da, int32_t red,
                                            int32_t green, int32_t blue, int32_t x, int32_t y0,
                                            int32_t y1) noexcept
{
    finishRestore();
    const uint32_t color =
        uint32_t(red & 0xFF) | uint32_t(green & 0xFF) << 8 | uint32_t(blue & 0xFF) << 16 | 0xFF000000u;
    for (int32_t r = y0; r < y1; ++r, a += da)
    {
        uint32_t& p = row(r)[x];
        // Both factors are 15-bit, hence the shift: 16384 times 16384 gives 8192. The ramp is
        // clamped per row because a may run past either limit.
        p = blendPixelRounded(p, color, clampAlpha((int64_t(coverage[r - y0]) * clampAlpha(a)) >> 15));
    }
}

// Like the coverage ramp, but the table gives a colour for each row and the ramp alone sets the
// alpha.
void CLinearBitmap::blendColumnColorsRamp(const uint32_t* colors, int32_t a, int32_t da, int32_t x,
                                          int32_t y0, int32_t y1) noexcept
{
    finishRestore();
    for (int32_t r = y0; r < y1; ++r, a += da)
    {
        uint32_t& p = row(r)[x];
        p = blendPixelRounded(p, colors[r - y0], clampAlpha(a));
    }
}

void CLinearBitmap::blendColumnAlphaGradient(int32_t a0, int32_t a1, int32_t red, int32_t green, int32_t blue,
                                             int32_t x, int32_t y0, int32_t y1) noexcept
{
    finishRestore();
    if (y1 <= y0)
        return;
    const uint32_t color =
        uint32_t(red & 0xFF) | uint32_t(green & 0xFF) << 8 | uint32_t(blue & 0xFF) << 16 | 0xFF000000u;
    const int32_t rows = y1 - y0;
    // Whole-number step, with a divisor of at least 1 for a single row. From 0 to 1000 over 4 rows
    // the step is 333 and the alphas are 0, 333, 666, 999, so the last may fall just short of a1.
    const int32_t step = (a1 - a0) / (rows - 1 > 1 ? rows - 1 : 1);
    for (int32_t r = y0; r < y1; ++r)
    {
        uint32_t& p = row(r)[x];
        p = blendPixelRounded(p, color, clampAlpha(int64_t(a0) + int64_t(r - y0) * step));
    }
}

// Blends one colour with a separate alpha for each row; entry 0 belongs to row y0, and values
// above 32767 are cut to that limit.
void CLinearBitmap::blendColumnAlphas(const uint32_t* alphas, int32_t red, int32_t green, int32_t blue,
                                      int32_t x, int32_t y0, int32_t y1) noexcept
{
    finishRestore();
    const uint32_t color =
        uint32_t(red & 0xFF) | uint32_t(green & 0xFF) << 8 | uint32_t(blue & 0xFF) << 16 | 0xFF000000u;
    for (int32_t r = y0; r < y1; ++r)
    {
        uint32_t& p = row(r)[x];
        p = blendPixelRounded(p, color, clampAlpha(alphas[r - y0]));
    }
}

// Paints a column from a table of colours under one common alpha. From kAlphaStore up the entry
// replaces the whole pixel, fourth byte included.
void CLinearBitmap::drawColumnColors(const uint32_t* colors, int32_t alpha, int32_t x, int32_t y0,
                                     int32_t y1) noexcept
{
    finishRestore();
    for (int32_t r = y0; r < y1; ++r)
    {
        uint32_t& p = row(r)[x];
        p = alpha >= kAlphaStore ? colors[r - y0] : blendPixelRounded(p, colors[r - y0], clampAlpha(alpha));
    }
}

} // namespace zek
