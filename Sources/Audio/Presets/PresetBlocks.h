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

#include <cstdint>

namespace zek
{

// The location of the records made here.

// Writes object.save's stream form as one compressed block with the id. The inner error is returned
// unwrapped: the caller adds its own location.
template<class T>
[[nodiscard]] CErrorRecord* saveCompressedBlock(const T& object, COutputStream& out, uint32_t id) noexcept
{
    CWriteSeqBuffer raw;
    CBuffer<uint8_t> bytes;
    CErrorRecord* err = object.save(raw);
    if (!err)
        err = raw.detachData(bytes);
    if (!err)
        err = out.writeCompressedData(bytes, id);
    return err;
}

// Reads one compressed block with the id and object.load's stream form from it. The block must be whole, its
// checksum included, and end the stream: a state or preset cut anywhere is refused, never half read. The
// stream form must fill the block exactly: bytes left after it (a count that claims fewer presets or entries
// than the block holds) make the block damaged, not a shorter object. A raw size above maxRaw is refused
// before anything is inflated.
template<class T>
[[nodiscard]] CErrorRecord* loadCompressedBlock(T& object, CInputStream& in, uint32_t id,
                                                int32_t maxRaw) noexcept
{
    CBuffer<uint8_t> bytes;
    if (CErrorRecord* err = in.readCompressedData(bytes, id, true, maxRaw))
        return err;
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
