/*
 * Turns one parameter's storage into the bytes of a preset entry and back. Writer and reader go
 * through name and data set in the same order, so a change to one needs its match in the other.
 * The block form and the check reuse these two over memory streams, adding no format of their own.
 */
#include "CAudioPresetEntry.h"

#include "CAudioParamStorage.h"
#include "CInputStream.h"
#include "CMemoryReader.h"
#include "COutputStream.h"
#include "CWriteSeqBuffer.h"

namespace zek
{

CErrorRecord* CAudioPresetEntry::write(COutputStream& out, const CString& definitionName,
                                       const CAudioParamStorage& storage, int32_t group) noexcept
{
    if (CErrorRecord* err = out.writeString(definitionName))
        return wrapError(err, ZEK_HERE);
    if (CErrorRecord* err = storage.save(out, group))
        return wrapError(err, ZEK_HERE);
    return nullptr;
}

CErrorRecord* CAudioPresetEntry::save(CBuffer<uint8_t>& entry, const CString& definitionName,
                                      const CAudioParamStorage& storage, int32_t group) noexcept
{
    CWriteSeqBuffer out;
    CErrorRecord* err = write(out, definitionName, storage, group);
    // Detached only after a complete write, so a failed write leaves the caller's block untouched.
    if (!err)
        err = out.detachData(entry);
    return err ? wrapError(err, ZEK_HERE) : nullptr;
}

CErrorRecord* CAudioPresetEntry::read(CInputStream& in, CAudioParamStorage& storage) noexcept
{
    // Read only to move the stream on to the data set; the text is dropped uncompared.
    CString definitionName;
    if (CErrorRecord* err = in.readString(definitionName))
        return wrapError(err, ZEK_HERE);
    if (CErrorRecord* err = storage.load(in))
        return wrapError(err, ZEK_HERE);
    return nullptr;
}

CErrorRecord* CAudioPresetEntry::check(const CBuffer<uint8_t>& entry,
                                       const CAudioParamLayout& layout) noexcept
{
    CAudioParamStorage scratch;
    // The layout must come before the read, which loads only into groups that already exist.
    scratch.setLayout(layout);
    CMemoryReader in(entry.data(), entry.capacity());
    if (CErrorRecord* err = read(in, scratch))
        return wrapError(err, ZEK_HERE);
    return nullptr;
}

} // namespace zek
