#include "CInputStream.h"

#include "CBuffer.h"
#include "CByteOrder.h"
#include "CErrorRecord.h"
#include "CInputZipStream.h"
#include "CPosStream.h"
#include "CString.h"
#include "CTarn.h"
#include "StreamStrings.h"

#include <cstring>
#include <zlib.h>

namespace zek
{

namespace
{
// Fixed location lines of the failures documented with the class's behaviour: an identifier of the failure,
// printed as given wherever the call sits (not a place in this tree).
constexpr const char* kTableInputStreamPath = "Sources/Core/CInputStream";

constexpr int32_t kSkipPiece = 32768;
// Memory taken ahead of data whose size comes from the data itself: it grows as the bytes really arrive.
constexpr int32_t kGrowthStep = 1024 * 1024;
// A TARN stream cannot expand more than about 133 times (a 4-byte match block makes at most 530 bytes).
constexpr int64_t kTarnMaxRatio = 256;
// A deflate stream cannot expand more than 1032 times (a 258-byte match in two bits at best), plus its
// headers.
constexpr int64_t kZlibMaxRatio = 1032;
constexpr int64_t kZlibSlack = 1024;

int32_t loadI32(const uint8_t* p)
{
    return static_cast<int32_t>(loadLE32(p));
}

uint32_t adler(const uint8_t* bytes, uInt count)
{
    return static_cast<uint32_t>(adler32(adler32(0, Z_NULL, 0), bytes, count));
}

CString signedText(uint32_t v)
{
    return CString::fromInt(static_cast<int32_t>(v));
}

[[nodiscard]] CErrorRecord* noMemory(int line, int64_t bytes)
{
    return makeError(nullptr, ZEK_FILE, line, CString::empty,
                     "@zekstr_CInputStream_NoMemory Not enough memory for %1 bytes.",
                     CString::fromInt64(bytes));
}

// Fills a new buffer with count bytes from readPiece(destination, bytes), growing it (from firstStep,
// doubling) only as the bytes really arrive; out takes it on success. readPiece's error is returned as it is.
template<typename ReadPiece>
[[nodiscard]] CErrorRecord* readGrowing(CBuffer<uint8_t>& out, int32_t count, ReadPiece readPiece,
                                        int32_t firstStep = kGrowthStep)
{
    if (count < 0)
        count = 0;
    CBuffer<uint8_t> fresh;
    int32_t capacity = count < firstStep ? count : firstStep;
    if (!fresh.setCapacity(capacity))
        return noMemory(__LINE__, capacity);
    for (int32_t got = 0;;)
    {
        if (CErrorRecord* err = readPiece(fresh.data() + got, capacity - got))
            return err;
        got = capacity;
        if (got == count)
            break;
        capacity = count - got <= capacity ? count : capacity * 2;
        if (!fresh.setCapacity(capacity))
            return noMemory(__LINE__, capacity);
    }
    out = static_cast<CBuffer<uint8_t>&&>(fresh);
    return nullptr;
}

// The payload decoder choice of a TARN block, before any decoder runs.
int32_t decodeTarn(const uint8_t* src, int32_t packed, uint8_t* dst, int32_t raw)
{
    if (packed < 0)
        return kTarnBadPayload;
    if (packed == 0)
        return raw == 0 ? 0 : kTarnBadPayload;
    if (!dst || raw < 1 || src == dst)
        return kTarnBadPayload;
    switch (CTarn::formatOf(src[0]))
    {
        case CTarn::kFormat1:
            return CTarn::decodeFormat1(src, packed, dst, raw);
        case CTarn::kFormat2:
            return CTarn::decodeFormat2(src, packed, dst, raw);
        default:
            return kTarnUnknownFormat;
    }
}

// Bytes left in a stream that can tell its position and size; -1 when it cannot.
int64_t remainingBytes(CInputStream* stream)
{
    auto* pos = dynamic_cast<CPosStream*>(stream);
    if (!pos)
        return -1;
    int64_t position = 0;
    int64_t size = 0;
    CErrorRecord* err = pos->getPosition(position);
    if (!err)
        err = pos->getSize(size);
    if (err)
    {
        freeError(err);
        return -1;
    }
    return size - position;
}

// The fixed location lines of a compressed block's head.
struct HeadLines
{
    int idRead, wrongId, sizesRead, checkRead, checkDiffers;
};
constexpr HeadLines kZlibHead{79, 86, 90, 93, 102};
constexpr HeadLines kTarnHead{123, 130, 134, 137, 146};

// The head shared by both compressed block kinds: the id, which must be the expected one, then sizeCount
// bytes of sizes into sizes, then the Adler-32 of those size bytes as stored.
[[nodiscard]] CErrorRecord* readBlockHead(CInputStream& in, uint32_t expectedId, uint8_t* sizes,
                                          int32_t sizeCount, const char* idMessage, const char* checkMessage,
                                          const HeadLines& lines)
{
    uint8_t field[4];
    if (CErrorRecord* err = in.read(field, 4))
        return wrapError(err, kTableInputStreamPath, lines.idRead);
    uint32_t id = static_cast<uint32_t>(loadI32(field));
    if (id != expectedId)
        return makeError(nullptr, kTableInputStreamPath, lines.wrongId, CString::empty, idMessage,
                         signedText(expectedId), signedText(id));
    if (CErrorRecord* err = in.read(sizes, sizeCount))
        return wrapError(err, kTableInputStreamPath, lines.sizesRead);
    if (CErrorRecord* err = in.read(field, 4))
        return wrapError(err, kTableInputStreamPath, lines.checkRead);
    uint32_t stored = static_cast<uint32_t>(loadI32(field));
    uint32_t computed = adler(sizes, static_cast<uInt>(sizeCount));
    if (stored != computed)
        return makeError(nullptr, kTableInputStreamPath, lines.checkDiffers, CString::empty, checkMessage,
                         signedText(stored), signedText(computed));
    return nullptr;
}

// The u32 byte count of a sized block, refused (with message) when negative or implausibly large; a failing
// read is wrapped with the caller's location.
[[nodiscard]] CErrorRecord* readBlockCount(CInputStream& in, int32_t& count, const char* message,
                                           const CString& file, int line)
{
    uint8_t head[4];
    if (CErrorRecord* err = in.read(head, 4))
        return wrapError(err, file, line);
    count = loadI32(head);
    if (count < 0 || count > kMaxStreamBlockBytes)
        return makeError(nullptr, ZEK_HERE, CString::empty, message, CString::fromInt(count));
    return nullptr;
}

} // namespace

CErrorRecord* CInputStream::skip(int32_t count)
{
    if (count < 1)
        return nullptr;
    CBuffer<uint8_t> scratch;
    if (!scratch.setCapacity(count < kSkipPiece ? count : kSkipPiece))
        return noMemory(__LINE__, kSkipPiece);
    for (int32_t left = count; left > 0;)
    {
        int32_t piece = left < kSkipPiece ? left : kSkipPiece;
        if (CErrorRecord* err = read(scratch.data(), piece))
            return wrapError(err, kTableInputStreamPath, 21);
        left -= piece;
    }
    return nullptr;
}

CErrorRecord* CInputStream::readPart(void* buffer, int32_t& count)
{
    return read(buffer, count);
}

CErrorRecord* CInputStream::readSized(CBuffer<uint8_t>& out, int32_t count)
{
    return readGrowing(out, count, [this](uint8_t* to, int32_t n) { return read(to, n); });
}

CErrorRecord* streamStringError(int64_t length, const CString& file, int line) noexcept
{
    return makeError(nullptr, file, line, CString::empty,
                     "@zekstr_CInputStream_readString_StringDataTooLong String length %1 too long in "
                     "readString().",
                     CString::fromInt64(length));
}

CErrorRecord* CInputStream::readString(CString& out)
{
    out = CString::empty;
    uint8_t head[4];
    if (CErrorRecord* err = read(head, 4))
        return wrapError(err, kTableInputStreamPath, 38);
    int32_t length = loadI32(head);
    if (length > kMaxStreamStringBytes)
        return streamStringError(length, kTableInputStreamPath, 44);
    if (length <= 0)
        return nullptr;
    CBuffer<uint8_t> text;
    if (!text.setCapacity(length))
        return noMemory(__LINE__, length);
    if (CErrorRecord* err = read(text.data(), length))
        return wrapError(err, kTableInputStreamPath, 51);
    if (!out.assignUTF8Bytes(reinterpret_cast<const char*>(text.data()), length))
        return noMemory(__LINE__, length);
    return nullptr;
}

CErrorRecord* CInputStream::readFixedText(int32_t count, CString& out)
{
    out = CString::empty;
    if (count < 1)
        return nullptr;
    if (!out.resize(count, false))
        return noMemory(__LINE__, count);
    if (CErrorRecord* err = read(out.narrowText(), count))
    {
        out = CString::empty;
        return wrapError(err, kTableInputStreamPath, 66);
    }
    out.resize(static_cast<int>(strnlen(out.narrowText(), static_cast<size_t>(count))));
    return nullptr;
}

CErrorRecord* CInputStream::readBlock(CBuffer<uint8_t>& out)
{
    int32_t count = 0;
    if (CErrorRecord* err = readBlockCount(
            *this, count, "@zekstr_CInputStream_readBlock_InvalidSize Invalid block size %1 in readBlock().",
            kTableInputStreamPath, 86))
        return err;
    return readSized(out, count);
}

CErrorRecord* CInputStream::skipBlock(int32_t* count)
{
    int32_t n = 0;
    if (CErrorRecord* err = readBlockCount(
            *this, n, "@zekstr_CInputStream_skipBlock_InvalidSize Invalid block size %1 in skipBlock().",
            ZEK_HERE))
        return err;
    if (CErrorRecord* err = skip(n))
        return wrapError(err, ZEK_HERE);
    if (count)
        *count = n;
    return nullptr;
}

CErrorRecord* CInputStream::readCompressedData(CBuffer<uint8_t>& out, uint32_t expectedId, bool exact,
                                               int32_t maxRaw, int32_t* claimedRaw)
{
    if (claimedRaw)
        *claimedRaw = -1;
    uint8_t sizeBytes[4];
    if (CErrorRecord* err = readBlockHead(
            *this, expectedId, sizeBytes, 4,
            "@zekstr_CInputStream_readCompressedData_InvalidData Invalid ID encountered when reading "
            "compressed data (expected %1, read %2).",
            "@zekstr_CInputStream_readCompressedData_HeadCRC Invalid CRC encountered when reading "
            "compressed data (expected %1, read %2).",
            kZlibHead))
        return err;
    int32_t raw = loadI32(sizeBytes);
    if (claimedRaw)
        *claimedRaw = raw;
    if (raw < 0 || raw > kMaxStreamBlockBytes || raw > maxRaw)
        return makeError(
            nullptr, ZEK_HERE, CString::empty,
            "@zekstr_CInputStream_readCompressedData_InvalidSize Invalid uncompressed size %1 when "
            "reading compressed data.",
            CString::fromInt(raw));

    // The raw size is only a claim until the data delivers it: the output grows with what inflates, unless
    // the bytes left in the stream could inflate to it, when it is taken at once (no copies as it grows).
    const int64_t left = remainingBytes(this);
    const int32_t firstStep = left >= 0 && raw <= left * kZlibMaxRatio + kZlibSlack ? raw : kGrowthStep;
    CInputZipStream zip(kZipPieceBytes);
    if (CErrorRecord* err = zip.open(this))
        return wrapError(err, kTableInputStreamPath, 110);
    CBuffer<uint8_t> fresh;
    if (CErrorRecord* err = readGrowing(
            fresh, raw, [&zip](uint8_t* to, int32_t n) { return zip.read(to, n); }, firstStep))
        return wrapError(err, kTableInputStreamPath, 111);
    if (exact)
    {
        if (CErrorRecord* err = zip.readEnd())
            return wrapError(err, ZEK_HERE);
    }
    if (CErrorRecord* closeErr = zip.close())
        return wrapError(closeErr, kTableInputStreamPath, 112);
    out = static_cast<CBuffer<uint8_t>&&>(fresh);
    return nullptr;
}

CErrorRecord* CInputStream::readCompressedDataTARN(CBuffer<uint8_t>& out, uint32_t expectedId)
{
    uint8_t sizes[8];
    if (CErrorRecord* err = readBlockHead(
            *this, expectedId, sizes, 8,
            "@zekstr_CInputStream_readCompressedDataTARN_InvalidData Invalid ID encountered when "
            "reading compressed data (expected %1, read %2).",
            "@zekstr_CInputStream_readCompressedDataTARN_HeadCRC Invalid CRC encountered when reading "
            "compressed data (expected %1, read %2).",
            kTarnHead))
        return err;
    const int32_t raw = loadI32(sizes);
    const int32_t packed = loadI32(sizes + 4);
    if (raw < 0 || raw > kMaxStreamBlockBytes || packed > kMaxStreamBlockBytes ||
        (packed > 0 && raw > int64_t(packed) * kTarnMaxRatio + 64))
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CInputStream_readCompressedDataTARN_InvalidSize Invalid sizes when reading "
                         "compressed data (raw %1 bytes, packed %2 bytes).",
                         CString::fromInt(raw), CString::fromInt(packed));

    int32_t result = kTarnBadPayload;
    CBuffer<uint8_t> fresh;
    if (packed <= 0)
    {
        // Nothing to decode: an empty block, or a payload that cannot hold the raw bytes.
        result = decodeTarn(nullptr, packed, nullptr, raw);
        fresh.setCapacity(0); // inline, cannot fail
    }
    else if (const uint8_t* inPlace = getDataPointer(); inPlace && remainingBytes(this) >= packed)
    {
        // Decoded where it lies (embedded resources), then passed over.
        if (!fresh.setCapacity(raw))
            return noMemory(__LINE__, raw);
        result = decodeTarn(inPlace, packed, fresh.data(), raw);
        if (CErrorRecord* err = skip(packed))
            return wrapError(err, kTableInputStreamPath, 167);
    }
    else if (inPlace && remainingBytes(this) >= 0)
    {
        // The stream holds less than the packed size: the skip reports where it ends.
        if (CErrorRecord* err = skip(packed))
            return wrapError(err, kTableInputStreamPath, 167);
        result = kTarnTruncated;
    }
    else
    {
        // No bytes in place, or no way to know how many remain: the payload is copied out first.
        CBuffer<uint8_t> payload;
        if (CErrorRecord* err = readSized(payload, packed))
            return wrapError(err, kTableInputStreamPath, 159);
        if (!fresh.setCapacity(raw))
            return noMemory(__LINE__, raw);
        result = decodeTarn(payload.data(), packed, fresh.data(), raw);
    }
    if (result != raw)
        return makeError(nullptr, kTableInputStreamPath, 174, CString::empty,
                         "@zekstr_CInputStream_readCompressedDataTARN_InvalidData2 Invalid uncompressed data "
                         "(expected %1 bytes, read %2).",
                         CString::fromInt(raw), CString::fromInt(result));
    out = static_cast<CBuffer<uint8_t>&&>(fresh);
    return nullptr;
}

} // namespace zek
