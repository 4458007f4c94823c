/*
 * Builds strings, sized blocks and compressed blocks out of the one write call that a derived
 * stream supplies. Sizes go ahead of the payload, so text and TARN data are encoded in memory
 * first, while a zlib block records only its raw size and can stream its payload. Plain text
 * passes through a small stack area, which spares the stream a call per character. Nothing is
 * rolled back: when a write fails, the pieces already written stay in the stream and the error
 * goes to the caller.
 */
#include "COutputStream.h"

#include "CBuffer.h"
#include "CByteOrder.h"
#include "CErrorRecord.h"
#include "COutputZipStream.h"
#include "CString.h"
#include "CTarn.h"
#include "CUtf8Writer.h"
#include "CWriteSeqBuffer.h"
#include "StreamStrings.h"

#include <cstdint>
#include <zlib.h>

namespace zek
{

namespace
{
// Fixed location lines of the failures documented with the class's behaviour: an identifier of the failure,
// printed as given wherever the call sits (not a place in this tree).
constexpr const char* kTableOutputStreamPath = "Sources/Core/COutputStream";

// The default text writers stage their bytes in an area of this size.
constexpr int kTextArea = 512;
// The level trades speed against size and does not affect how the stream is inflated, so changing
// it leaves the block layout alone.
constexpr int kZlibLevel = 5;

// adler32 with Z_NULL returns the start value 1. A size of 5, stored as 05 00 00 00, gives a low
// half of 1 + 5 = 6 and a high half of 6 + 6 + 6 + 6 = 24, so the result is 0x00180006.
uint32_t adlerOf(const uint8_t* bytes, uInt count)
{
    return static_cast<uint32_t>(adler32(adler32(0, Z_NULL, 0), bytes, count));
}

// Encodes characters into a staging area that goes to the stream in pieces of at most kTextArea bytes.
// A full area is written before a one-byte character; before a multi-byte one the area is written when
// fewer than the largest sequence's bytes are free.
template<typename Ch, int MaxBytes, typename Encode>
[[nodiscard]] CErrorRecord* writeStagedText(COutputStream& stream, const Ch* text, bool terminator,
                                            Encode encode, int lineFull, int lineMulti)
{
    uint8_t area[kTextArea];
    int used = 0;
    for (const Ch* p = text; *p; ++p)
    {
        uint32_t c = static_cast<uint32_t>(*p);
        if (c < 0x80)
        {
            // The area is emptied only when another byte needs the room, so exactly 512 one-byte
            // characters without a terminator go out in a single write, at the end.
            if (used == kTextArea)
            {
                used = 0;
                if (CErrorRecord* err = stream.write(area, kTextArea))
                    return wrapError(err, kTableOutputStreamPath, lineFull);
            }
            area[used++] = static_cast<uint8_t>(c);
            continue;
        }
        // encode is given no limit, so the longest sequence must fit before it runs. No character
        // is ever split between two pieces.
        if (used > kTextArea - MaxBytes)
        {
            int n = used;
            used = 0;
            if (CErrorRecord* err = stream.write(area, n))
                return wrapError(err, kTableOutputStreamPath, lineMulti);
        }
        used += encode(c, area + used);
    }
    // The last character may have filled the area, so the terminator needs the same check as any
    // other single byte.
    if (terminator)
    {
        if (used == kTextArea)
        {
            used = 0;
            if (CErrorRecord* err = stream.write(area, kTextArea))
                return wrapError(err, kTableOutputStreamPath, lineFull);
        }
        area[used++] = 0;
    }
    // Empty text without a terminator makes no write call. An error of this last write is passed
    // on unwrapped.
    return used > 0 ? stream.write(area, used) : nullptr;
}
} // namespace

CErrorRecord* COutputStream::writeText8(const char* text, bool terminator)
{
    // Reading the text as unsigned char makes a character such as 0xE9 widen to 0xE9, where a
    // signed char would become 0xFFFFFFE9.
    return writeStagedText<unsigned char, kUtf8MaxChar8>(
        *this, reinterpret_cast<const unsigned char*>(text), terminator,
        [](uint32_t c, uint8_t* out) { return encodeUtf8Char8(static_cast<uint8_t>(c), out); }, 90, 112);
}

CErrorRecord* COutputStream::writeText32(const char32_t* text, bool terminator)
{
    return writeStagedText<char32_t, kUtf8MaxChar32>(
        *this, text, terminator, [](uint32_t c, uint8_t* out) { return encodeUtf8Char32(c, out); }, 152, 174);
}

CErrorRecord* checkStreamString(const CString& s, const CString& file, int line) noexcept
{
    // A character takes at most kUtf8MaxChar8 or kUtf8MaxChar32 bytes: only a text that could pass the
    // ceiling is counted, as writeString encodes it.
    const int64_t most = int64_t(s.length()) * (s.isWide() ? kUtf8MaxChar32 : kUtf8MaxChar8);
    if (most <= kMaxStreamStringBytes)
        return nullptr;
    // scratch is overwritten by each character, as only the returned lengths matter. A text of
    // exactly the ceiling passes.
    int64_t bytes = 0;
    uint8_t scratch[kUtf8MaxChar32];
    if (s.isWide())
    {
        for (const char32_t* p = s.wideText(); *p; ++p)
            bytes += encodeUtf8Char32(static_cast<uint32_t>(*p), scratch);
    }
    else
    {
        for (const char* p = s.narrowText(); *p; ++p)
            bytes += encodeUtf8Char8(static_cast<uint8_t>(*p), scratch);
    }
    return bytes > kMaxStreamStringBytes ? streamStringError(bytes, file, line) : nullptr;
}

CErrorRecord* COutputStream::writeString(const CString& s)
{
    // The byte count precedes the text and can exceed the character count, since 0xE9 alone takes
    // two bytes in UTF-8. Encoding into memory first yields that count, and a failure there leaves
    // the stream untouched.
    CWriteSeqBuffer text;
    CErrorRecord* err =
        s.isWide() ? text.writeText32(s.wideText(), false) : text.writeText8(s.narrowText(), false);
    if (err)
        return wrapError(err, ZEK_HERE);
    uint8_t head[4];
    storeLE32(head, static_cast<uint32_t>(text.getSize()));
    if (CErrorRecord* err2 = write(head, 4))
        return wrapError(err2, kTableOutputStreamPath, 16);
    return text.writeTo(*this);
}

CErrorRecord* COutputStream::writeBlock(const CBuffer<uint8_t>& data)
{
    uint8_t head[4];
    // The whole capacity counts as payload, so the caller must have sized the buffer to its data.
    storeLE32(head, static_cast<uint32_t>(data.capacity()));
    if (CErrorRecord* err = write(head, 4))
        return wrapError(err, kTableOutputStreamPath, 47);
    if (CErrorRecord* err = write(data.data(), data.capacity()))
        return wrapError(err, kTableOutputStreamPath, 53);
    return nullptr;
}

CErrorRecord* COutputStream::writeCompressedData(const CBuffer<uint8_t>& data, uint32_t id)
{
    // The id is at offset 0, the raw size at 4 and the checksum at 8. The checksum covers the size
    // field alone; the data is covered by the zlib stream's own Adler-32.
    uint8_t head[12];
    storeLE32(head, id);
    storeLE32(head + 4, static_cast<uint32_t>(data.capacity()));
    storeLE32(head + 8, adlerOf(head + 4, 4));
    if (CErrorRecord* err = write(head, 4))
        return wrapError(err, kTableOutputStreamPath, 26);
    if (CErrorRecord* err = write(head + 4, 4))
        return wrapError(err, kTableOutputStreamPath, 31);
    if (CErrorRecord* err = write(head + 8, 4))
        return wrapError(err, kTableOutputStreamPath, 32);

    // zip sends its compressed pieces back through this stream's write, so they land directly
    // behind the header.
    COutputZipStream zip(kZipPieceBytes);
    if (CErrorRecord* err = zip.open(this, kZlibLevel))
        return wrapError(err, kTableOutputStreamPath, 36);
    if (CErrorRecord* err = zip.write(data.data(), data.capacity()))
        return wrapError(err, kTableOutputStreamPath, 37);
    // Closing explicitly returns a failure of the final bytes to the caller; the destructor could
    // only log it.
    if (CErrorRecord* err = zip.close())
        return wrapError(err, kTableOutputStreamPath, 38);
    return nullptr;
}

CErrorRecord* COutputStream::writeCompressedDataTARN(const CBuffer<uint8_t>& data, uint32_t id)
{
    const int32_t n = data.capacity();
    const int64_t bound = CTarn::maxPackedSize(n);
    CBuffer<uint8_t> area;
    // The packed size is known only after encoding, so the area is sized for the worst case. The
    // 64-bit bound is tested before it is narrowed.
    if (bound > INT32_MAX || !area.setCapacity(static_cast<int>(bound)))
        return makeError(
            nullptr, ZEK_HERE, CString::empty,
            "@zekstr_COutputStream_writeCompressedDataTARN_NoMemory Not enough memory to compress %1 "
            "bytes.",
            CString::fromInt(n));
    // Empty data skips the encoder and keeps a packed size of 0, so the block is just its 16-byte
    // header. The checksum over eight zero bytes is then 0x00080001.
    int32_t packed = 0;
    if (n > 0)
    {
        // Encoded before anything is written: a failed encode leaves the stream untouched instead of
        // writing a block that cannot be read back.
        CTarnEncodeResult result = CTarn::encode(data.data(), static_cast<size_t>(n), area.data(),
                                                 static_cast<size_t>(area.capacity()));
        if (!result.ok() || result.packedSize <= 0)
            return makeError(
                nullptr, ZEK_HERE, CString::empty,
                "@zekstr_COutputStream_writeCompressedDataTARN_EncodeError Unable to compress %1 bytes "
                "(TARN encoder status %2).",
                CString::fromInt(n), CString::fromInt(static_cast<int32_t>(result.status)));
        packed = result.packedSize;
    }
    uint8_t head[16];
    storeLE32(head, id);
    storeLE32(head + 4, static_cast<uint32_t>(n));
    storeLE32(head + 8, static_cast<uint32_t>(packed));
    // Covers both sizes, at offsets 4 to 11, but neither the id nor the packed data.
    storeLE32(head + 12, adlerOf(head + 4, 8));
    if (CErrorRecord* err = write(head, 4))
        return wrapError(err, kTableOutputStreamPath, 48);
    if (CErrorRecord* err = write(head + 4, 8))
        return wrapError(err, kTableOutputStreamPath, 59);
    if (CErrorRecord* err = write(head + 12, 4))
        return wrapError(err, kTableOutputStreamPath, 60);
    if (CErrorRecord* err = write(area.data(), packed))
        return wrapError(err, kTableOutputStreamPath, 61);
    return nullptr;
}

} // namespace zek
