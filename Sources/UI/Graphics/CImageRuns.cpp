/*
 * Turns pixels into a block of per-row runs grouped by opacity, and verifies that a given block
 * has that form. The block holds a 16-bit row count, a table of 32-bit row offsets and then the
 * runs, each a header followed by its pixel bytes. encodeImageRuns classifies pixels by alpha and
 * writes them through CRunWriter and putPixel. checkImageRuns walks the same layout, testing
 * bounds as it goes, and returns an error record for the first thing that does not fit.
 */
#include "CImageRuns.h"

#include "CErrorRecord.h"
#include "CInputStream.h"

namespace zek
{

namespace
{

// The checker reports for the layer record that holds the block.

// Reads one source pixel's fields.
struct CSourcePixels
{
    const uint8_t* src;
    int32_t stride;
    int32_t alphaAt; // -1: every pixel opaque
    int32_t channels;

    const uint8_t* at(int64_t index) const noexcept { return src + index * stride; }
    int32_t alpha(const uint8_t* p) const noexcept { return alphaAt < 0 ? 255 : p[alphaAt]; }
    bool sameColour(const uint8_t* a, const uint8_t* b) const noexcept
    {
        if (channels == 1)
            return true;
        if (channels == 2)
            return a[0] == b[0];
        return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
    }
};

// Alpha 0 to 3 counts as invisible and 254 or 255 as opaque, so exact alpha survives only for 4 to
// 253.
int32_t typeOf(int32_t alpha) noexcept
{
    return alpha < 4 ? kImageRunTransparent : alpha < 254 ? kImageRunTranslucent : kImageRunOpaque;
}

// Writes a pixel's bytes for a run of the given type; returns the next free byte.
uint8_t* putPixel(uint8_t* out, const uint8_t* p, int32_t type, const CSourcePixels& s) noexcept
{
    // Four-channel pixels swap their first and third bytes and keep a fourth byte in either case,
    // 255 when opaque. A one-channel opaque pixel needs no bytes at all: the run's header says
    // everything.
    const bool translucent = type == kImageRunTranslucent;
    if (s.channels == 4)
    {
        out[0] = p[2];
        out[1] = p[1];
        out[2] = p[0];
        out[3] = translucent ? uint8_t(s.alpha(p)) : 255;
        return out + 4;
    }
    if (s.channels == 2)
        *out++ = p[0];
    if (translucent)
        *out++ = uint8_t(s.alpha(p));
    return out;
}

// The block being written: grown geometrically, never beyond what a sized block may hold.
struct CRunWriter
{
    CBuffer<uint8_t> block;
    int64_t used = 0;

    bool ensure(int64_t more) noexcept
    {
        const int64_t need = used + more;
        if (need <= block.capacity())
            return true;
        if (need > kMaxStreamBlockBytes)
            return false;
        // Grows by half, or to the need if that is more: from 1000 bytes, a need of 1200 gives
        // 1500 and a need of 2000 gives 2000.
        int64_t grown = int64_t(block.capacity()) * 3 / 2;
        grown = grown < need ? need : grown > kMaxStreamBlockBytes ? kMaxStreamBlockBytes : grown;
        return block.setCapacity(int32_t(grown));
    }
    uint8_t* end() noexcept { return block.data() + used; }
};

[[nodiscard]] CErrorRecord* runError(int line, const char* message, int64_t a, int64_t b, int64_t c)
{
    return makeError(nullptr, ZEK_FILE, line, CString::empty, message, CString::fromInt64(a),
                     CString::fromInt64(b), CString::fromInt64(c));
}

} // namespace

// out changes only on success. The height must fit the block's 16-bit row count.
bool encodeImageRuns(const uint8_t* src, int32_t srcBitsPerPixel, int32_t width, int32_t height,
                     int32_t channels, CBuffer<uint8_t>& out) noexcept
{
    if (width < 0 || height < 0 || height > 0xFFFF)
        return false;
    const int32_t alphaAt = srcBitsPerPixel == 8    ? 0
                            : srcBitsPerPixel == 16 ? 1
                            : srcBitsPerPixel == 32 ? 3
                                                    : -1;
    const CSourcePixels s{src, srcBitsPerPixel / 8, alphaAt, channels};
    // The most one row can take: each pixel a run of its own, with one header byte and channels
    // bytes. Ten pixels of four channels need at most 50. Reserving this up front lets the run
    // loop write without further checks.
    const int64_t rowBound = int64_t(width) * (channels + 1);
    CRunWriter w;
    if (!w.ensure(2 + 4 * int64_t(height)))
        return false;
    storeLE16(w.block.data(), uint16_t(height));
    w.used = 2 + 4 * int64_t(height);
    for (int32_t y = 0; y < height; ++y)
    {
        // Offsets count from the block's start. The runs begin after the table, so no real offset
        // is 0 and that value is free to mark a row without runs.
        uint32_t rowOffset = uint32_t(w.used);
        if (!w.ensure(rowBound))
            return false;
        const int64_t rowStart = int64_t(y) * width;
        for (int32_t x = 0; x < width;)
        {
            const uint8_t* first = s.at(rowStart + x);
            const int32_t type = typeOf(s.alpha(first));
            bool equal = true;
            int32_t end = x + 1;
            for (; end < width && end - x < kImageRunMaxLength; ++end)
            {
                const uint8_t* p = s.at(rowStart + end);
                if (typeOf(s.alpha(p)) != type)
                    break;
                equal = equal && s.sameColour(p, first);
            }
            const int32_t length = end - x;
            // A transparent row wider than kImageRunMaxLength does not reach this case and is
            // stored as ordinary transparent runs.
            if (type == kImageRunTransparent && length == width)
            {
                rowOffset = 0; // nothing visible: the row has no runs
                break;
            }
            const int32_t stored = type == kImageRunOpaque && equal ? kImageRunOpaqueEqual : type;
            uint8_t* o = w.end();
            // The type sits below bit 2, bit 2 marks a two-byte header and the length starts at
            // bit 3: a run of 5 pixels contributes 40 plus its type.
            const uint32_t header = uint32_t(length) << 3 | uint32_t(stored);
            if (length > kImageRunShortMaxLength)
            {
                storeLE16(o, uint16_t(header | 4));
                o += 2;
            }
            else
                *o++ = uint8_t(header);
            if (stored == kImageRunOpaqueEqual)
                o = putPixel(o, first, stored, s);
            else if (stored != kImageRunTransparent)
            {
                for (int32_t k = x; k < end; ++k)
                    o = putPixel(o, s.at(rowStart + k), stored, s);
            }
            w.used = o - w.block.data();
            x = end;
        }
        storeLE32(w.block.data() + 2 + 4 * y, rowOffset);
    }
    if (!w.block.setCapacity(int32_t(w.used)))
        return false;
    out = static_cast<CBuffer<uint8_t>&&>(w.block);
    return true;
}

// Returns null when the block fits. The length test comes before any load, so the row count and
// the whole table lie inside the block when they are read.
CErrorRecord* checkImageRuns(const uint8_t* block, int32_t length, int32_t width, int32_t height,
                             int32_t channels) noexcept
{
    const int64_t table = 2 + 4 * int64_t(height);
    if (!block || length < table)
        return runError(
            __LINE__,
            "@zekstr_CImageLayerData_checkRuns_Header Run-length block of %1 bytes too short for %2 "
            "rows.",
            length, height, 0);
    if (loadLE16(block) != height)
        return runError(
            __LINE__,
            "@zekstr_CImageLayerData_checkRuns_Height Run-length block of %1 rows for a layer of %2 "
            "rows.",
            loadLE16(block), height, 0);
    for (int32_t y = 0; y < height; ++y)
    {
        const int64_t offset = imageRunRowOffset(block, y);
        if (offset == 0)
            continue;
        // An offset equal to length passes: with width 0 the encoder leaves rows that start there
        // and have no runs.
        if (offset < table || offset > length)
            return runError(
                __LINE__,
                "@zekstr_CImageLayerData_checkRuns_RowOffset Row %1 starts at byte %2, outside the "
                "runs of a %3-byte block.",
                y, offset, length);
        int64_t p = offset;
        int64_t covered = 0;
        while (covered < width)
        {
            // nextImageRun reads the header, so its one or two bytes must lie inside the block
            // first.
            if (p >= length || ((block[p] & 4) && p + 1 >= length))
                return runError(__LINE__,
                                "@zekstr_CImageLayerData_checkRuns_Overrun The runs of row %1 end past the "
                                "%2-byte block.",
                                y, length, 0);
            CImageRun run;
            const int64_t next = nextImageRun(block + p, channels, run) - block;
            if (next > length)
                return runError(__LINE__,
                                "@zekstr_CImageLayerData_checkRuns_Overrun The runs of row %1 end past the "
                                "%2-byte block.",
                                y, length, 0);
            // A run of length 0 would leave covered unchanged and add nothing to the row. For
            // width 10, runs of 6 and 4 pass, while 6 and 5 are reported as 11 of 10.
            if (run.length == 0 || covered + run.length > width)
                return runError(
                    __LINE__,
                    "@zekstr_CImageLayerData_checkRuns_Coverage The runs of row %1 cover %2 pixels of "
                    "%3.",
                    y, covered + run.length, width);
            covered += run.length;
            p = next;
        }
    }
    return nullptr;
}

} // namespace zek
