// TARN decoders (formats 1 and 2) and the packed-size bound. The encoder is in CTarnEncoder.cpp.
//
// The decoders check both areas once per block and then copy in 16-byte steps wherever room allows;
// matches closer than 16 (or 8) bytes, and blocks near the ends of the areas, are copied byte by byte, so
// the output is always that of a plain byte-by-byte LZ77 copy.
#include "CTarn.h"

#include "CTarnEncoder.h"

#include <algorithm>
#include <cstring>

namespace zek
{

namespace
{

// Differences between the two stream formats.
template<int Format>
struct TarnFormat;

template<>
struct TarnFormat<2>
{
    static constexpr ptrdiff_t kMinStreamSize = 8;
    // Decoding stops after the first block that ends no more than this many bytes before the stream's end.
    // It is also the longest block header, so a header that starts before that point lies in the stream.
    static constexpr ptrdiff_t kEndMargin = 6;
};

template<>
struct TarnFormat<1>
{
    static constexpr ptrdiff_t kMinStreamSize = 7;
    static constexpr ptrdiff_t kEndMargin = 5;
};

inline void copy16(uint8_t* to, const uint8_t* from)
{
    std::memcpy(to, from, 16);
}

inline void copy8(uint8_t* to, const uint8_t* from)
{
    std::memcpy(to, from, 8);
}

inline void copyBytes(uint8_t* to, const uint8_t* from, size_t count)
{
    if (count > 0)
        std::memcpy(to, from, count);
}

// Copies count literal bytes (more than 16, or close to an end); room is the output space left, inLeft the
// stream bytes left.
inline void copyLiterals(uint8_t* op, const uint8_t* ip, size_t count, size_t room, size_t inLeft)
{
    if (count <= 32 && room >= 32 && inLeft >= 32)
    {
        copy16(op, ip);
        copy16(op + 16, ip + 16);
    }
    else
        std::memcpy(op, ip, count);
}

// Appends length bytes, each equal to the byte distance positions before it (distance >= 1, and the
// source lies inside the output area). room is the output space left; wide steps may write up to 15
// bytes past the match, never past the area.
inline void copyMatch(uint8_t* op, size_t distance, size_t length, size_t room)
{
    const uint8_t* from = op - distance;
    if (distance >= 16 && room >= length + 16)
    {
        // Each step reads only bytes written before it, since the source is at least 16 bytes back.
        copy16(op, from);
        for (size_t i = 16; i < length; i += 16)
            copy16(op + i, from + i);
        return;
    }
    if (distance >= 8 && room >= length + 8)
    {
        for (size_t i = 0; i < length; i += 8)
            copy8(op + i, from + i);
        return;
    }
    for (size_t i = 0; i < length; ++i)
        op[i] = from[i];
}

// Extended literal count of a format 2 literal block: a variable-length integer of 1 to 5 bytes, 7 bits
// each, least significant group first, taken modulo 2^31.
inline size_t readLiteralExtension2(const uint8_t*& ip)
{
    uint64_t value = 0;
    for (int i = 0; i < 5; ++i)
    {
        const uint8_t byte = *ip++;
        value |= uint64_t(byte & 0x7F) << (7 * i);
        if ((byte & 0x80) == 0)
            break;
    }
    return size_t(value & 0x7FFFFFFF) + 16;
}

// Extended literal count of a format 1 literal block: 16 + b1, plus b2 when b1 is 255.
inline size_t readLiteralExtension1(const uint8_t*& ip)
{
    size_t count = 16 + size_t(*ip++);
    if (count == 16 + 255)
        count += *ip++;
    return count;
}

// Distance bits carried from earlier blocks: value C and shift s. In format 2 hostile streams could chain
// literal blocks and push s past any sensible width; once s reaches 32 every further carried bit (and any
// distance field shifted by s) means a distance far beyond any output size, so the state saturates there
// while keeping every comparison against the bytes produced exact.
struct TarnCarry
{
    static constexpr unsigned kSaturated = 32;
    static constexpr uint64_t kHugeBit = uint64_t(1) << 40;

    uint64_t value = 0;
    unsigned shift = 0;

    void addBelowFormat2(unsigned bits)
    {
        if (shift < kSaturated)
        {
            value |= uint64_t(bits) << shift;
            shift += 2;
        }
        else if (bits != 0)
            value |= kHugeBit;
    }

    uint64_t distanceFor(uint64_t field) const
    {
        if (shift >= kSaturated)
            return field != 0 ? UINT64_MAX : value;
        return (field << shift) | value;
    }
};

template<int Format>
int32_t decode(const uint8_t* src, int32_t m, uint8_t* dst, int32_t n) noexcept
{
    using F = TarnFormat<Format>;
    if (m < F::kMinStreamSize)
        return kTarnTruncated;
    if (n < 0)
        n = 0;

    static constexpr uint32_t kOffsetMask[4] = {0, 0xFF, 0xFFFF, 0xFFFFFF};
    const size_t mref = src[0] & 15;
    const uint8_t* ip = src + 1;
    const uint8_t* const iend = src + m;
    uint8_t* op = dst;
    uint8_t* const oend = dst + n;
    TarnCarry carry;

    // Every header starts more than kEndMargin bytes before iend (the end rule stops decoding otherwise),
    // so a header with its count or offset and length bytes, and a four-byte load of the offset, is inside.
    unsigned h = *ip++;
    for (;;)
    {
        if (((h >> 4) & 3) == 0)
        {
            size_t count = h & 15;
            if (count == 0)
                count = Format == 2 ? readLiteralExtension2(ip) : readLiteralExtension1(ip);
            if constexpr (Format == 2)
                carry.addBelowFormat2(h >> 6);
            else
            {
                carry.value = h >> 6;
                carry.shift = 2;
            }

            const size_t inLeft = size_t(iend - ip);
            const size_t room = size_t(oend - op);
            if (count <= 16 && inLeft >= 16 && room >= 16) [[likely]]
                copy16(op, ip);
            else
            {
                if (count > inLeft) [[unlikely]]
                {
                    copyBytes(op, ip, std::min(inLeft, room));
                    return kTarnTruncated;
                }
                if (count > room) [[unlikely]]
                {
                    copyBytes(op, ip, room);
                    return kTarnOutputOverrun;
                }
                copyLiterals(op, ip, count, room, inLeft);
            }
            ip += count;
            op += count;
            if (iend - ip <= F::kEndMargin) [[unlikely]]
                break;
            // Literals are followed by a match in every well-formed stream.
            h = *ip++;
            if (((h >> 4) & 3) == 0) [[unlikely]]
                continue;
        }

        const unsigned code = h & 15;
        const unsigned offsetBytes = (h >> 4) & 3;
        uint32_t offset;
        std::memcpy(&offset, ip, 4);
        offset &= kOffsetMask[offsetBytes]; // little-endian, as on the x86-64 target
        ip += offsetBytes;

        size_t length = code + mref - 1;
        if (code == 0) [[unlikely]]
        {
            const size_t e = *ip++;
            if (Format == 2 && e == 255)
                length = mref + 15 + 255 + *ip++;
            else
                length = mref + 15 + e;
        }

        uint64_t distance;
        if constexpr (Format == 2)
        {
            distance = carry.distanceFor(((uint64_t(offset) << 2) | (h >> 6)) & 0x7FFFFF);
            carry.value = offsetBytes == 3 ? offset >> 21 : 0;
            carry.shift = offsetBytes == 3 ? 3 : 0;
        }
        else if (offsetBytes < 3)
        {
            distance = carry.distanceFor((uint64_t(offset) << 2) | (h >> 6));
            carry.value = 0;
            carry.shift = 0;
        }
        else
        {
            distance = carry.distanceFor(offset);
            carry.value = h >> 6;
            carry.shift = 2;
        }

        const size_t produced = size_t(op - dst);
        const size_t room = size_t(oend - op);
        if (distance > produced) [[unlikely]]
            return kTarnBadDistance;
        if constexpr (Format == 2)
        {
            // The fast copies of format 2 rely on these; a stream that breaks them is rejected.
            if (code != 0)
            {
                if (room > 63 ? distance < 4 : length > distance) [[unlikely]]
                    return kTarnBadDistance;
            }
            else if (length > distance && (distance < 16 || int64_t(room) - int64_t(length) <= 63))
                [[unlikely]]
                return kTarnBadDistance;
        }
        // A zero distance would copy each byte onto itself, i.e. read bytes never written. Format 2 rejects
        // it above (a non-empty match is longer than 0); format 1 does not check short distances at all.
        if (distance == 0 && length > 0) [[unlikely]]
            return kTarnBadDistance;

        if (length <= 32 && distance >= 16 && room >= 32) [[likely]]
        {
            // Each 16-byte step reads only bytes written before it, the source being at least 16 back.
            const uint8_t* from = op - distance;
            copy16(op, from);
            copy16(op + 16, from + 16);
        }
        else
        {
            if (length > room) [[unlikely]]
            {
                copyMatch(op, size_t(distance), room, room);
                return kTarnOutputOverrun;
            }
            copyMatch(op, size_t(distance), length, room);
        }
        op += length;
        if (iend - ip <= F::kEndMargin) [[unlikely]]
            break;
        h = *ip++;
    }
    return op == oend ? n : kTarnShortOutput;
}

} // namespace

int64_t CTarn::maxPackedSize(int64_t n) noexcept
{
    if (n <= 0)
        return 16;
    const int64_t n21 = n / 21;
    return n + 2 * ((n - 5 * n21 + 15) / 16) - n21 + 16;
}

CTarnEncodeResult CTarn::encode(const uint8_t* src, size_t n, uint8_t* dst, size_t dstCapacity) noexcept
{
    return CTarnEncoder::encode(src, n, dst, dstCapacity);
}

int32_t CTarn::decodeFormat2(const uint8_t* src, int32_t m, uint8_t* dst, int32_t n) noexcept
{
    return decode<2>(src, m, dst, n);
}

int32_t CTarn::decodeFormat1(const uint8_t* src, int32_t m, uint8_t* dst, int32_t n) noexcept
{
    return decode<1>(src, m, dst, n);
}

} // namespace zek
