// The write side of every byte stream, with the primitive formats written on top of it: stream strings,
// sized blocks, UTF-8 text and compressed blocks (zlib and TARN).
#pragma once

#include "CBuffer.h"

#include <cstdint>

namespace zek
{

class CErrorRecord;
class CString;

class COutputStream
{
public:
    virtual ~COutputStream() = default;

    // Writes all count bytes or fails.
    [[nodiscard]] virtual CErrorRecord* write(const void* buffer, int32_t count) = 0;
    // Zero-terminated 8-bit (Latin-1) text as UTF-8, plus one zero byte when terminator is set. The
    // default stages the bytes in a 512-byte area and writes them in pieces.
    [[nodiscard]] virtual CErrorRecord* writeText8(const char* text, bool terminator);
    // Zero-terminated 32-bit text as UTF-8; surrogates and values above 0x10FFFF are skipped.
    [[nodiscard]] virtual CErrorRecord* writeText32(const char32_t* text, bool terminator);

    // u32 byte count, then the text as UTF-8.
    [[nodiscard]] CErrorRecord* writeString(const CString& s);
    // u32 byte count (the buffer's capacity), then the bytes.
    [[nodiscard]] CErrorRecord* writeBlock(const CBuffer<uint8_t>& data);
    // A zlib block: id, raw size, Adler-32 of the raw-size bytes, then a zlib stream at level 5.
    [[nodiscard]] CErrorRecord* writeCompressedData(const CBuffer<uint8_t>& data, uint32_t id);
    // A TARN block: id, raw size, packed size, Adler-32 of the two sizes, then the TARN stream.
    [[nodiscard]] CErrorRecord* writeCompressedDataTARN(const CBuffer<uint8_t>& data, uint32_t id);
};

} // namespace zek
