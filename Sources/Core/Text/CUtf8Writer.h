// UTF-8 encoding of single characters, shared by every text writer of the streams.
//
// 8-bit text holds characters 0 to 255 (Latin-1); 32-bit text holds code points. Surrogates
// (0xD800 to 0xDFFF) and values above 0x10FFFF produce no bytes.
#pragma once

#include <cstdint>

namespace zek
{

// Largest number of bytes one character can take.
constexpr int kUtf8MaxChar8 = 2;
constexpr int kUtf8MaxChar32 = 4;

// Writes the UTF-8 bytes of an 8-bit character to out (room for 2 bytes); returns the byte count.
inline int encodeUtf8Char8(uint8_t c, uint8_t* out) noexcept
{
    if (c < 0x80)
    {
        out[0] = c;
        return 1;
    }
    out[0] = static_cast<uint8_t>(0xC0 | (c >> 6));
    out[1] = static_cast<uint8_t>(0x80 | (c & 0x3F));
    return 2;
}

// Writes the UTF-8 bytes of a 32-bit character to out (room for 4 bytes); returns the byte count,
// 0 for a character that is skipped.
inline int encodeUtf8Char32(uint32_t c, uint8_t* out) noexcept
{
    if (c < 0x80)
    {
        out[0] = static_cast<uint8_t>(c);
        return 1;
    }
    if (c < 0x800)
    {
        out[0] = static_cast<uint8_t>(0xC0 | (c >> 6));
        out[1] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000)
    {
        if (c >= 0xD800 && c <= 0xDFFF)
            return 0;
        out[0] = static_cast<uint8_t>(0xE0 | (c >> 12));
        out[1] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        return 3;
    }
    if (c <= 0x10FFFF)
    {
        out[0] = static_cast<uint8_t>(0xF0 | (c >> 18));
        out[1] = static_cast<uint8_t>(0x80 | ((c >> 12) & 0x3F));
        out[2] = static_cast<uint8_t>(0x80 | ((c >> 6) & 0x3F));
        out[3] = static_cast<uint8_t>(0x80 | (c & 0x3F));
        return 4;
    }
    return 0;
}

} // namespace zek
