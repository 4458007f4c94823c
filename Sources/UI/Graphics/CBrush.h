// A circular anti-aliased stamp: 8-bit coverage masks of a disc, one per sub-pixel position of its centre, so
// that the raster engine stamps a disc at fractional coordinates without computing coverage while it draws.
//
// Masks: with k the sub-pixel exponent there are N = 2^k positions per axis and N x N masks of size x size
// bytes in one block (maskBytes()), the row stride size x N; the mask of position (sx, sy) starts at byte
// sy x size x stride + sx x size. A byte is 255 x the covered part of its pixel, from 40 sample lines per
// row.
//
// Life cycle: an empty brush holds nothing; build computes the masks from a diameter. A brush read from a
// stream that offers its bytes in place (getDataPointer) keeps pointing into that memory, which must outlive
// it; otherwise it owns a copy. Built or read, a brush is only read afterwards.
//
// Stream form (little-endian): f64 origin, f64 diameter, u32 size, u32 sub-pixel exponent, then the masks as
// a sized block (u32 byte count, the bytes).
//
// Threads: a brush is read by any number of render threads once built; CBrushCache hands out brushes built
// under its mutex.
//
// Failure: stream errors come back wrapped with the passing call's location; a read whose header or block
// does not describe a valid brush fails and leaves the brush empty.
#pragma once

#include "CBuffer.h"
#include "CTreeMap.h"

#include <cstdint>
#include <mutex>

namespace zek
{

class CErrorRecord;
class CInputStream;
class COutputStream;

class CBrush
{
public:
    // Masks are at most this many pixels wide and high; a wider disc is drawn with diameter 15.
    static constexpr int32_t kMaxSize = 16;
    // The largest sub-pixel exponent built or read: 64 x 64 positions, 1 MiB of masks at the largest size.
    static constexpr int32_t kMaxSubPixelExponent = 6;
    // The exponent of the cache's brushes: 16 x 16 positions.
    static constexpr int32_t kCacheSubPixelExponent = 4;

    CBrush() noexcept = default;
    CBrush(const CBrush&) = delete;
    CBrush& operator=(const CBrush&) = delete;

    // Computes every mask of a disc of diameter d (a negative or non-finite d counts as 0) for 2^k sub-pixel
    // positions; the size is min(ceil(1 + d), 16) and a capped brush draws a disc of diameter 15. Drops any
    // earlier masks. False, with the brush empty, when k is outside 0..kMaxSubPixelExponent or memory is
    // short.
    bool build(int32_t k, double d) noexcept;

    // The stream form. A brush read in place writes the bytes it points to.
    [[nodiscard]] CErrorRecord* read(CInputStream& in) noexcept;
    [[nodiscard]] CErrorRecord* write(COutputStream& out) const noexcept;

    // Position of the disc centre in the mask of position (0, 0), in pixel-centre coordinates: centre - 0.5.
    double origin() const noexcept { return m_origin; }
    // The diameter the brush was built for.
    double diameter() const noexcept { return m_diameter; }
    // Width and height of one mask, 0 for an empty brush.
    int32_t size() const noexcept { return m_size; }
    int32_t subPixelExponent() const noexcept { return m_exponent; }
    // Row stride of the mask block: size x 2^k.
    int32_t stride() const noexcept { return m_size << m_exponent; }
    // Bytes of the mask block: (size x 2^k)^2.
    int32_t maskBytes() const noexcept { return stride() * stride(); }
    // The mask block, in place or owned; null for an empty brush.
    const uint8_t* masks() const noexcept;
    // The first byte of the mask of sub-pixel position (sx, sy), each 0..2^k - 1.
    const uint8_t* mask(int32_t sx, int32_t sy) const noexcept
    {
        return masks() + sy * m_size * stride() + sx * m_size;
    }
    // Whether the masks lie in a stream's memory.
    bool isInPlace() const noexcept { return m_inPlace != nullptr; }

private:
    void clear() noexcept;

    double m_origin = 0.0;
    CBuffer<uint8_t> m_masks;
    const uint8_t* m_inPlace = nullptr;
    double m_diameter = 0.0;
    int32_t m_size = 0;
    int32_t m_exponent = 0;
};

// Writes one n x n coverage mask of the disc of diameter d (no cap) centred at (cx, cy), pixel x covering
// [x, x + 1], into out with the given row stride. False, with nothing written, when n <= 0 or memory is
// short.
bool renderDiscMask(int32_t n, uint8_t* out, int32_t stride, double d, double cx, double cy) noexcept;

// Brushes by diameter (compared exactly), built with the cache's exponent on first request and kept for the
// life of the cache. Any thread may ask; lookups and first builds are serialised by a mutex.
class CBrushCache
{
public:
    CBrushCache() noexcept = default;
    CBrushCache(const CBrushCache&) = delete;
    CBrushCache& operator=(const CBrushCache&) = delete;

    // The brush of diameter d, valid as long as the cache; null for a NaN diameter or when memory is short.
    const CBrush* get(double d) noexcept;
    // Brushes held, for tests and diagnostics.
    int32_t count() noexcept;

private:
    std::mutex m_mutex;
    CTreeMap<double, CBrush> m_brushes;
};

} // namespace zek
