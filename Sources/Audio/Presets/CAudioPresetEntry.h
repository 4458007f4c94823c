// The entry form of one parameter inside a preset: the full name of the parameter's definition object as a
// stream string (informative only: readers skip it), then the parameter's storage data set (version 1,
// element size, data type, group count, groups; see CAudioParamStorage). A capture of one group writes a
// group count of 1.
//
// The value store writes and reads its preset entries through these functions, and the build-time preset
// generator writes the embedded presets with them, so that every entry comes from one code path.
// Threads: stateless: the thread that reads or writes the preset.
#pragma once

#include "CBuffer.h"
#include "CErrorRecord.h"
#include "CString.h"

#include <cstdint>

namespace zek
{

class CAudioParamStorage;
class CInputStream;
class COutputStream;
struct CAudioParamLayout;

class CAudioPresetEntry
{
public:
    // Writes the entry of the storage's groups (all for group -1, else that group, which must exist).
    [[nodiscard]] static CErrorRecord* write(COutputStream& out, const CString& definitionName,
                                             const CAudioParamStorage& storage, int32_t group) noexcept;
    // write() into a byte block (the block's capacity becomes the entry's size).
    [[nodiscard]] static CErrorRecord* save(CBuffer<uint8_t>& entry, const CString& definitionName,
                                            const CAudioParamStorage& storage, int32_t group) noexcept;
    // Skips the definition name and loads the data set into the storage's existing groups (the storage's
    // layout must be the entry's; see CAudioParamStorage::load). What was read before a failure stays.
    [[nodiscard]] static CErrorRecord* read(CInputStream& in, CAudioParamStorage& storage) noexcept;
    // Reads the whole entry into a scratch storage of the given layout: fails exactly where read() into a
    // parameter of that layout would, so that a preset can be refused before any of its entries is applied.
    [[nodiscard]] static CErrorRecord* check(const CBuffer<uint8_t>& entry,
                                             const CAudioParamLayout& layout) noexcept;
};

} // namespace zek
