// TARN: the framework's own byte-aligned LZ77 codec for bulk data that is decoded often (image sets,
// fonts). No entropy coding, so decoding is little more than wide memory copies.
//
// A TARN stream never records its own sizes: the block around it stores the raw size n and the packed
// size m, and both are handed to the decoders. Format 2 is written and read; format 1 (older data) is only
// read. The high four bits of a stream's first byte name its format.
//
// All functions work on caller-owned raw byte areas and never allocate, except the encoder's hash table.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zek
{

// Decoder results: a non-negative result is the number of bytes produced, which is always the n the
// decoder was given. Negative results are failures; the output then holds what was written so far.
constexpr int32_t kTarnBadPayload = -1;    // block level: payload not handed to a decoder at all
constexpr int32_t kTarnTruncated = -2;     // stream below its minimum size, or literals run past its end
constexpr int32_t kTarnOutputOverrun = -3; // a block would produce more than n bytes
constexpr int32_t kTarnBadDistance = -4;   // a match refers to bytes that do not exist or may not be used
constexpr int32_t kTarnShortOutput = -5;   // the stream ended with fewer than n bytes produced
constexpr int32_t kTarnUnknownFormat = -6; // block level: neither format 1 nor format 2

enum class ETarnEncodeStatus
{
    ok,
    noHashTable,    // the encoder's hash table could not be allocated
    outputTooSmall, // the output area is smaller than maxPackedSize(n)
    inputTooLarge,  // n is so large that the packed size might not fit a block's signed 32-bit field
};

// The encoder's result. [[nodiscard]] and a status that must be looked at: a failed encode of a non-empty
// input is never mistaken for a valid (empty) stream.
struct [[nodiscard]] CTarnEncodeResult
{
    ETarnEncodeStatus status = ETarnEncodeStatus::ok;
    int32_t packedSize = 0; // bytes written to the output area; 0 whenever status is not ok

    bool ok() const { return status == ETarnEncodeStatus::ok; }
};

class CTarn
{
public:
    static constexpr int kFormat1 = 1;
    static constexpr int kFormat2 = 2;
    // First byte of every stream the encoder writes: format 2, minimal match length 5.
    static constexpr uint8_t kFormat2Lead = 0x25;

    // The stream format named by a stream's first byte.
    static int formatOf(uint8_t leadByte) { return leadByte >> 4; }

    // B(n): the output area the encoder needs for n input bytes (16 when n is 0 or less).
    [[nodiscard]] static int64_t maxPackedSize(int64_t n) noexcept;

    // Encodes n bytes as a format 2 stream into dst, which must hold maxPackedSize(n) bytes. An empty input
    // gives an empty stream (packed size 0, status ok); every other successful result is a stream that
    // decodes back to the input. src and dst must not overlap.
    static CTarnEncodeResult encode(const uint8_t* src, size_t n, uint8_t* dst, size_t dstCapacity) noexcept;

    // Decode m stream bytes into exactly n output bytes. Return n on success, else one of the negative
    // codes above. They never read outside [src, src + m) nor write outside [dst, dst + n), and always end
    // (every block consumes stream bytes). src and dst must not overlap.
    [[nodiscard]] static int32_t decodeFormat2(const uint8_t* src, int32_t m, uint8_t* dst,
                                               int32_t n) noexcept;
    [[nodiscard]] static int32_t decodeFormat1(const uint8_t* src, int32_t m, uint8_t* dst,
                                               int32_t n) noexcept;
};

} // namespace zek
