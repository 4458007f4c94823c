// The run-length form of an image layer: the form the raster engine draws, written by the encoder here,
// checked here when it comes from a file, and walked by readers with nextImageRun.
//
// Block (little-endian): u16 height H, then H u32 row offsets counted from the block's start (0 for a row
// without a visible pixel, which has no runs), then the runs of each row that has any. A row's runs cover its
// width exactly; there is no end-of-row code. A run header is one byte for runs of at most 31 pixels (bits
// 0-1 the type, bit 2 clear, bits 3-7 the length) and a u16 for longer ones (bit 2 set, bits 3-15 the length,
// at most 8191). After the header come the run's bytes:
//
//   type 0  transparent (alpha below 4)          none
//   type 1  translucent (alpha 4 to 253)         length x channels: alpha | value, alpha | c2, c1, c0, alpha
//   type 2  opaque (alpha 254 or 255), varying   length x P: none | value | c2, c1, c0, 255
//   type 3  opaque, every pixel equal            P: one pixel as for type 2
//
// P, the bytes of an opaque pixel, is 4 for 4 channels and channels - 1 otherwise; colour bytes are stored in
// the order of the target bitmap (source byte 2 first). Opaque runs of a 1-channel layer come out as type 3.
//
// Threads: pure functions over caller-owned memory.
#pragma once

#include "CBuffer.h"
#include "CByteOrder.h"

#include <cstdint>

namespace zek
{

class CErrorRecord;

enum : int32_t
{
    kImageRunTransparent = 0,
    kImageRunTranslucent = 1,
    kImageRunOpaque = 2,
    kImageRunOpaqueEqual = 3,
};

// The longest run a header can hold, and the longest a one-byte header holds.
constexpr int32_t kImageRunMaxLength = 8191;
constexpr int32_t kImageRunShortMaxLength = 31;

// One run as read from a block: its type, its length in pixels and its bytes (see the table above).
struct CImageRun
{
    int32_t type = 0;
    int32_t length = 0;
    const uint8_t* bytes = nullptr;
};

// Bytes of an opaque pixel of a layer with that many channels (1, 2 or 4).
constexpr int32_t imageRunOpaqueBytes(int32_t channels) noexcept
{
    return channels == 4 ? 4 : channels - 1;
}

// Bytes that follow the header of a run.
constexpr int32_t imageRunBodyBytes(int32_t type, int32_t length, int32_t channels) noexcept
{
    switch (type)
    {
        case kImageRunTranslucent:
            return length * channels;
        case kImageRunOpaque:
            return length * imageRunOpaqueBytes(channels);
        case kImageRunOpaqueEqual:
            return imageRunOpaqueBytes(channels);
        default:
            return 0;
    }
}

// The row offset of row y of a block (0: an empty row).
inline uint32_t imageRunRowOffset(const uint8_t* block, int32_t y) noexcept
{
    return loadLE32(block + 2 + 4 * y);
}

// Reads the run that starts at p into run and returns the start of the next one. The block must have been
// written by encodeImageRuns or passed checkImageRuns.
inline const uint8_t* nextImageRun(const uint8_t* p, int32_t channels, CImageRun& run) noexcept
{
    int32_t header = p[0];
    int32_t headerBytes = 1;
    if (header & 4)
    {
        header = loadLE16(p);
        headerBytes = 2;
    }
    run.type = header & 3;
    run.length = header >> 3;
    run.bytes = p + headerBytes;
    return run.bytes + imageRunBodyBytes(run.type, run.length, channels);
}

// Replaces out with the run-length form of width x height raw pixels of srcBitsPerPixel bits (8, 16, 24 or
// 32; the alpha byte is byte 0 of 8-bit, byte 1 of 16-bit and byte 3 of 32-bit pixels, 24-bit pixels are
// opaque; the value of a 2-channel layer is byte 0, the colour of a 4-channel layer bytes 0 to 2). The caller
// checks the arguments (channels 1, 2 or 4, a depth that holds the channel's bytes, src with every pixel).
// False, with out unchanged, when memory is short or the form would not fit a sized block.
[[nodiscard]] bool encodeImageRuns(const uint8_t* src, int32_t srcBitsPerPixel, int32_t width, int32_t height,
                                   int32_t channels, CBuffer<uint8_t>& out) noexcept;

// Null when the length bytes at block hold a run-length form of width x height pixels with that many channels
// that no reader can leave: the height field matches, the row table fits, every row offset is 0 or points
// past the table, and every non-empty row's runs stay inside the block and cover exactly width pixels with
// runs of at least one pixel. Otherwise an error record (location: CImageLayerData) naming the first fault.
[[nodiscard]] CErrorRecord* checkImageRuns(const uint8_t* block, int32_t length, int32_t width,
                                           int32_t height, int32_t channels) noexcept;

} // namespace zek
