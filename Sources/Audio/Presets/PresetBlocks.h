// The compressed forms of presets, banks and lists: the plain stream form of the object inside one zlib block
// with the object's id. One place for the wrapping, so that every kind reads it with the same strictness.
// Threads: stateless: any thread, with streams of its own.
#pragma once

#include "CBuffer.h"
#include "CErrorRecord.h"
#include "CInputStream.h"
#include "CMemoryReader.h"
#include "COutputStream.h"
#include "CResourceReader.h"
#include "CString.h"
#include "CWriteSeqBuffer.h"
#include "PresetCeilings.h"

#include <cstdint>

namespace zek
{

// The reason of a stream form of raw bytes past maxRaw, the same for the writer that refuses to write it and
// the reader that refuses to read it; kind is what holds it ("preset", "bank").
[[nodiscard]] inline CErrorRecord* rawCeilingError(const char* kind, int64_t raw, int32_t maxRaw,
                                                   const CString& path, int line) noexcept
{
    return makeError(
        nullptr, path, line, CString::empty,
        "@zekstr_PresetBlocks_RawCeiling A %1 holds at most %2 bytes unpacked; this one holds %3.",
        CString(kind), ceilingText(maxRaw), ceilingText(raw));
}

// Writes object.save's stream form as one compressed block with the id, unless its reader would refuse it:
// larger than maxRaw (rawCeilingError), or past a ceiling of its stream form (object.checkCeilings: a text
// longer than a stream string holds, a count), checked in the reader's order so that the reason is the one
// the reader would give; then nothing is written. The inner
// error is returned unwrapped: the caller adds its own location.
template<class T>
[[nodiscard]] CErrorRecord* saveCompressedBlock(const T& object, COutputStream& out, uint32_t id,
                                                int32_t maxRaw, const char* kind) noexcept
{
    CWriteSeqBuffer raw;
    CBuffer<uint8_t> bytes;
    CErrorRecord* err = object.save(raw);
    if (!err)
        err = raw.detachData(bytes);
    if (!err && bytes.capacity() > maxRaw)
        err = rawCeilingError(kind, bytes.capacity(), maxRaw, ZEK_HERE);
    if (!err)
        err = object.checkCeilings();
    if (!err)
        err = out.writeCompressedData(bytes, id);
    return err;
}

// Reads one compressed block with the id and object.load's stream form from it. The block must be whole, its
// checksum included, and end the stream: a state or preset cut anywhere is refused, never half read. The
// stream form must fill the block exactly: bytes left after it (a count that claims fewer presets or entries
// than the block holds) make the block damaged, not a shorter object. A raw size above maxRaw is refused
// before anything is inflated, with rawCeilingError's reason.
template<class T>
[[nodiscard]] CErrorRecord* loadCompressedBlock(T& object, CInputStream& in, uint32_t id, int32_t maxRaw,
                                                const char* kind) noexcept
{
    CBuffer<uint8_t> bytes;
    int32_t claimed = -1;
    if (CErrorRecord* err = in.readCompressedData(bytes, id, true, maxRaw, &claimed))
    {
        if (claimed <= maxRaw)
            return err;
        freeError(err);
        return rawCeilingError(kind, claimed, maxRaw, ZEK_HERE);
    }
    CMemoryReader reader(bytes.data(), bytes.capacity());
    if (CErrorRecord* err = object.load(reader))
        return err;
    int64_t end = 0;
    if (CErrorRecord* err = reader.getPosition(end))
        return err;
    if (end != bytes.capacity())
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_PresetBlocks_load_Trailing The block holds %1 bytes after its contents.",
                         CString::fromInt64(int64_t(bytes.capacity()) - end));
    return nullptr;
}

// loadCompressed from the embedded resource of that name.
template<class T>
[[nodiscard]] CErrorRecord* loadCompressedResource(T& object, const CString& resourceName) noexcept
{
    CResourceReader reader;
    if (CErrorRecord* err = reader.open(resourceName))
        return err;
    return object.loadCompressed(reader);
}

} // namespace zek
