/*
 * Computes disc coverage by summing, for each pixel, the lengths that horizontal sample lines
 * spend inside the disc, then scales the sums to bytes. CBrush::build runs this renderer once per
 * sub-pixel position into one block, while read takes a finished block from a stream. Both set the
 * members only after the last step that can fail, so a failed call leaves the brush empty.
 * CBrushCache runs build under its lock, and renderDiscMask uses the same renderer for a single
 * mask.
 */
#include "CBrush.h"

#include "CByteOrder.h"
#include "CErrorRecord.h"
#include "CInputStream.h"
#include "COutputStream.h"
#include "CRounding.h"

#include <cmath>
#include <cstring>

namespace zek
{

namespace
{

constexpr int kSampleLines = 40;
constexpr double kSampleStep = 0.025;
constexpr double kByteScale = 255.0 / kSampleLines; // 6.375

// Adds to sums[0..n) the lengths of the 40 sample lines of one pixel row that lie inside a disc of radius r:
// t0 is the offset of the row's top edge from the centre, l0 that of pixel 0's left edge.
void addRowCoverage(double* sums, int32_t n, double r, double t0, double l0) noexcept
{
    for (int i = 0; i < kSampleLines; ++i)
    {
        // Samples at the middle of each strip: the first line lies 0.0125 below the row's top
        // edge, the last 0.9875.
        const double t = t0 + kSampleStep / 2 + kSampleStep * i;
        // Lines that miss or only touch the disc add nothing, which also keeps the square root's
        // argument positive; radius 0 gives an empty mask.
        if (t * t >= r * r)
            continue;
        const double w = std::sqrt(r * r - t * t);
        for (int32_t x = 0; x < n; ++x)
        {
            const double left = l0 + x;
            const double right = left + 1.0;
            // Adds the overlap of [left, right] with the chord [-w, w]. With w = 0.3 and a pixel
            // from -0.5 to 0.5, the chord lies wholly inside it and adds 0.6.
            if (left < -w)
                sums[x] += right <= -w ? 0.0 : (right < w ? right : w) + w;
            else if (left < w)
                sums[x] += right < w ? 1.0 : w - left;
        }
    }
}

uint8_t coverageByte(double sum) noexcept
{
    // A pixel with half its area covered sums to 20, and 20 x 6.375 = 127.5 becomes 128. The clamp
    // keeps the conversion to a byte in range.
    const double v = roundHalfAway(sum * kByteScale);
    return static_cast<uint8_t>(v < 0.0 ? 0.0 : v > 255.0 ? 255.0 : v);
}

// One n x n mask of the disc of radius r centred at (cx, cy) into out, rows stride bytes apart; sums holds n.
void renderMask(uint8_t* out, int32_t stride, int32_t n, double r, double cx, double cy,
                double* sums) noexcept
{
    for (int32_t y = 0; y < n; ++y)
    {
        // addRowCoverage only adds, so the sums must start at zero for each row.
        std::memset(sums, 0, sizeof(double) * size_t(n));
        addRowCoverage(sums, n, r, y - cy, -cx);
        for (int32_t x = 0; x < n; ++x)
            out[y * stride + x] = coverageByte(sums[x]);
    }
}

[[nodiscard]] CErrorRecord* invalid(int line, int32_t size, int32_t exponent, int32_t bytes)
{
    return makeError(
        nullptr, ZEK_FILE, line, CString::empty,
        "@zekstr_CBrush_read_Invalid Invalid brush (size %1, sub-pixel exponent %2, %3 mask bytes).",
        CString::fromInt(size), CString::fromInt(exponent), CString::fromInt(bytes));
}

} // namespace

const uint8_t* CBrush::masks() const noexcept
{
    // Tested by size because an empty brush read in place still has a non-null m_inPlace.
    if (m_size == 0)
        return nullptr;
    return m_inPlace ? m_inPlace : m_masks.data();
}

void CBrush::clear() noexcept
{
    m_masks.setCapacity(0);
    m_inPlace = nullptr;
    m_origin = 0.0;
    m_diameter = 0.0;
    m_size = 0;
    m_exponent = 0;
}

bool CBrush::build(int32_t k, double d) noexcept
{
    clear();
    if (k < 0 || k > kMaxSubPixelExponent)
        return false;
    if (!std::isfinite(d) || d < 0.0)
        d = 0.0;
    // The extra pixel leaves room for the sub-pixel shift: d = 3 gives size 4 and centre 1.5, and
    // at shift 15/16 the disc ends at 3.9375.
    const double m = std::ceil(1.0 + d);
    // Compared as a double before the cast, since a huge diameter would not fit an int32_t.
    const int32_t size = m <= kMaxSize ? int32_t(m) : kMaxSize;
    const double c = m <= kMaxSize ? d / 2.0 : 7.5;
    const int32_t n = 1 << k;
    const int32_t stride = size * n;
    CBuffer<uint8_t> block;
    if (!block.setCapacity(stride * stride))
        return false;
    double sums[kMaxSize];
    for (int32_t sy = 0; sy < n; ++sy)
    {
        for (int32_t sx = 0; sx < n; ++sx)
        {
            uint8_t* out = block.data() + sy * size * stride + sx * size;
            renderMask(out, stride, size, c, c + double(sx) / n, c + double(sy) / n, sums);
        }
    }
    m_masks = static_cast<CBuffer<uint8_t>&&>(block);
    m_origin = c - 0.5;
    // Keeps the diameter asked for, even when the size cap made the drawn disc smaller.
    m_diameter = d;
    m_size = size;
    m_exponent = k;
    return true;
}

CErrorRecord* CBrush::read(CInputStream& in) noexcept
{
    clear();
    uint8_t head[24];
    if (CErrorRecord* err = in.read(head, 24))
        return wrapError(err, ZEK_HERE);
    double origin = 0.0;
    double diameter = 0.0;
    std::memcpy(&origin, head, 8);
    std::memcpy(&diameter, head + 8, 8);
    const auto size = int32_t(loadLE32(head + 16));
    const auto exponent = int32_t(loadLE32(head + 20));
    // Must precede the shifts below: within these limits a side is at most 16 << 6 = 1024, so the
    // byte count fits an int32_t.
    if (size < 0 || size > kMaxSize || exponent < 0 || exponent > kMaxSubPixelExponent ||
        !std::isfinite(origin) || !std::isfinite(diameter))
        return invalid(__LINE__, size, exponent, -1);
    const int32_t expected = (size << exponent) * (size << exponent);

    int32_t count = 0;
    if (const uint8_t* inPlace = in.getDataPointer())
    {
        if (CErrorRecord* err = in.skipBlock(&count))
            return wrapError(err, ZEK_HERE);
        if (count != expected)
            return invalid(__LINE__, size, exponent, count);
        // The pointer was taken before the skip, so it still addresses the block's count; the
        // masks follow 4 bytes later.
        m_inPlace = inPlace + 4;
    }
    else
    {
        CBuffer<uint8_t> block;
        if (CErrorRecord* err = in.readBlock(block))
            return wrapError(err, ZEK_HERE);
        if (block.capacity() != expected)
            return invalid(__LINE__, size, exponent, block.capacity());
        m_masks = static_cast<CBuffer<uint8_t>&&>(block);
    }
    m_origin = origin;
    m_diameter = diameter;
    m_size = size;
    m_exponent = exponent;
    return nullptr;
}

CErrorRecord* CBrush::write(COutputStream& out) const noexcept
{
    // The 24 header bytes that read expects, plus the block's own byte count, which is 0 for an
    // empty brush.
    uint8_t head[28];
    std::memcpy(head, &m_origin, 8);
    std::memcpy(head + 8, &m_diameter, 8);
    storeLE32(head + 16, uint32_t(m_size));
    storeLE32(head + 20, uint32_t(m_exponent));
    const int32_t bytes = m_size > 0 ? maskBytes() : 0;
    storeLE32(head + 24, uint32_t(bytes));
    if (CErrorRecord* err = out.write(head, 28))
        return wrapError(err, ZEK_HERE);
    // The masks wherever they are: a brush read in place has no owned copy.
    if (bytes > 0)
    {
        if (CErrorRecord* err = out.write(masks(), bytes))
            return wrapError(err, ZEK_HERE);
    }
    return nullptr;
}

bool renderDiscMask(int32_t n, uint8_t* out, int32_t stride, double d, double cx, double cy) noexcept
{
    if (n <= 0 || !out)
        return false;
    // Allocated because n has no upper limit here, unlike the fixed array in build.
    auto* sums = static_cast<double*>(poolAlloc(sizeof(double) * size_t(n)));
    if (!sums)
        return false;
    renderMask(out, stride, n, d / 2.0, cx, cy, sums);
    poolFree(sums);
    return true;
}

const CBrush* CBrushCache::get(double d) noexcept
{
    // NaN compares neither below nor above any key, so it has no place in an ordered map.
    if (std::isnan(d))
        return nullptr;
    std::lock_guard<std::mutex> lock(m_mutex);
    bool inserted = false;
    auto* node = m_brushes.findOrInsert(d, &inserted);
    if (!node)
        return nullptr;
    // A failed build takes its node out again, so a later request retries instead of finding an
    // empty brush.
    if (inserted && !node->value.build(CBrush::kCacheSubPixelExponent, d))
    {
        m_brushes.eraseNode(node);
        return nullptr;
    }
    return &node->value;
}

int32_t CBrushCache::count() noexcept
{
    // Under the lock, a node whose build is still running or has failed is not counted.
    std::lock_guard<std::mutex> lock(m_mutex);
    return int32_t(m_brushes.count());
}

} // namespace zek
