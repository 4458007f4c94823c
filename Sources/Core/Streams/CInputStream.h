// The read side of every byte stream, with the primitive formats read on top of it: stream strings,
// sized blocks, fixed-width text fields and compressed blocks (zlib and TARN).
//
// Every multi-byte integer is little-endian. Operations return an error record, null on success.
// Counts and sizes read from data are checked before they size memory: data from a user's file or a
// host's stream can be anything.
#pragma once

#include "CBuffer.h"

#include <cstdint>

namespace zek
{

class CErrorRecord;
class CString;

// Longest stream string that is accepted (bytes of UTF-8).
constexpr int32_t kMaxStreamStringBytes = 61440;
// Largest sized block, compressed block raw size and TARN packed size accepted from data: far above any
// preset, bank, image set or font, far below what would exhaust memory.
constexpr int32_t kMaxStreamBlockBytes = 256 * 1024 * 1024;

class CInputStream
{
public:
    virtual ~CInputStream() = default;

    // The unread bytes in place, or null. Only readers over memory that stays valid offer them; a caller
    // that reads them in place then passes over them with skip.
    virtual const uint8_t* getDataPointer() { return nullptr; }
    // Passes over count bytes (default: reads them in pieces of at most 32768); below 1 does nothing.
    [[nodiscard]] virtual CErrorRecord* skip(int32_t count);
    // Reads exactly count bytes or fails.
    [[nodiscard]] virtual CErrorRecord* read(void* buffer, int32_t count) = 0;
    // Reads up to count bytes and sets count to the number read (default: read of all count bytes).
    [[nodiscard]] virtual CErrorRecord* readPart(void* buffer, int32_t& count);

    // u32 byte count, then that many bytes of UTF-8. Counts above kMaxStreamStringBytes fail; a count
    // of 0 or a negative one gives the empty string.
    [[nodiscard]] CErrorRecord* readString(CString& out);
    // count bytes of 8-bit text, cut at the first zero byte.
    [[nodiscard]] CErrorRecord* readFixedText(int32_t count, CString& out);
    // u32 byte count, then the bytes; the buffer's capacity becomes the count. Negative or implausibly
    // large counts fail.
    [[nodiscard]] CErrorRecord* readBlock(CBuffer<uint8_t>& out);
    // u32 byte count, then passes over that many bytes (skip), for a block read in place through
    // getDataPointer. count, when given, receives the byte count. Counts readBlock refuses fail here too.
    [[nodiscard]] CErrorRecord* skipBlock(int32_t* count = nullptr);

    // A zlib block with the given id; out receives exactly its raw size. The block ends the stream: its
    // reader takes input ahead, so nothing after it can be read. With exact, the zlib stream must also end
    // with the raw bytes (its checksum included) and the stream must hold nothing after it. A raw size
    // above maxRaw is refused before anything is inflated; claimedRaw, when given, receives the raw size the
    // block's head claims once the head is read (-1 before), so that a caller can say which ceiling it met.
    [[nodiscard]] CErrorRecord* readCompressedData(CBuffer<uint8_t>& out, uint32_t expectedId,
                                                   bool exact = false, int32_t maxRaw = kMaxStreamBlockBytes,
                                                   int32_t* claimedRaw = nullptr);
    // A TARN block with the given id; out receives exactly its raw size.
    [[nodiscard]] CErrorRecord* readCompressedDataTARN(CBuffer<uint8_t>& out, uint32_t expectedId);

    // Reads exactly count bytes into out (its capacity becomes count) without trusting count: the
    // storage grows with the bytes that really arrive, so a false count on a short stream costs no more
    // memory than the stream holds. Used for every count that comes from data.
    [[nodiscard]] CErrorRecord* readSized(CBuffer<uint8_t>& out, int32_t count);
};

} // namespace zek
