// A preset: a named set of saved parameter states, one entry per parameter, keyed by the parameter's short
// name (its full name without the registry's hierarchy prefix). The entry bytes are what the value store
// writes for the parameter (AudioPresetEntry.h); a preset never looks inside them.
//
// Stream form (little-endian): the name as a stream string, an i32 entry count, then per entry in ascending
// key order the key (stream string) and the data (u32 size and bytes). No version and no magic word: the
// compressed wrapping supplies the id ('aprs' for a preset).
//
// A plain record, copied deeply by its users (assign). No lock: its owner serialises every use.
// Threads: no lock: a preset belongs to whoever holds it (the registries and the interface's handlers, on the
// main thread).
#pragma once

#include "CAppData.h"
#include "CBuffer.h"
#include "CErrorRecord.h"
#include "CString.h"
#include "CTreeMap.h"
#include "PresetCeilings.h"

#include <cstdint>

namespace zek
{

class CInputStream;
class COutputStream;

// Ids of the compressed blocks that hold a preset and a bank (the bytes "aprs" and "abnk" in file order); a
// preset list item uses kAppDataTagList ("alst").
constexpr uint32_t kPresetBlockId = appDataTag("aprs");
constexpr uint32_t kBankBlockId = appDataTag("abnk");

// The ceilings a preset is read and written under: PresetCeilings.h.

// The entries of a preset: short name -> entry bytes, in CString::compare order.
class CAudioPresetEntries : public CTreeMap<CString, CBuffer<uint8_t>>
{
public:
    CAudioPresetEntries() noexcept = default;
    CAudioPresetEntries(const CAudioPresetEntries&) = delete;
    CAudioPresetEntries& operator=(const CAudioPresetEntries&) = delete;

    // Replaces the contents with a deep copy of other's (keys and data, same shape and node colours). False
    // when memory ran short; the entries are then empty.
    bool cloneFrom(const CAudioPresetEntries& other) noexcept;
    // A new entry for key with empty data, linked after last, the greatest entry (null while there is none),
    // with no search: for keys read in ascending order, one comparison each by the caller, who guarantees
    // that key orders after last. Null when no memory is left.
    Node* appendAfter(Node* last, const CString& key) noexcept;

private:
    static Node* cloneNodes(const Node* node, Node* parent, bool& complete) noexcept;
};

class CAudioPreset
{
public:
    static void* operator new(size_t size) noexcept { return poolAlloc(size); }
    static void operator delete(void* block) noexcept { poolFree(block); }

    CAudioPreset() noexcept = default;
    CAudioPreset(const CAudioPreset&) = delete;
    CAudioPreset& operator=(const CAudioPreset&) = delete;

    // The name and a deep copy of other's entries. False when memory ran short (the entries are then empty).
    bool assign(const CAudioPreset& other) noexcept;
    // Frees the entries; the name stays.
    void clear() noexcept { entries.clear(); }
    // The entry of the key, inserted with an empty data block when absent; null when memory is short.
    CBuffer<uint8_t>* findOrAddEntry(const CString& key) noexcept;
    // The entry of the key, or null.
    const CBuffer<uint8_t>* findEntry(const CString& key) const noexcept { return entries.findValue(key); }

    [[nodiscard]] CErrorRecord* save(COutputStream& out) const noexcept;
    // Clears the entries, then reads the name, the count and the entries; a repeated key keeps its last
    // data. A negative count, or one above kMaxPresetEntries, fails before any entry is read; a count is
    // never used to size memory, so one that the bytes do not back fails at the stream's end. After a failure
    // the preset keeps the name and the entries read so far.
    [[nodiscard]] CErrorRecord* load(CInputStream& in) noexcept
    {
        int32_t budget = kMaxPresetEntries;
        return load(in, budget);
    }
    // load, with a count above budget refused too; the count read is taken from budget (a bank's reader
    // passes what its presets may still hold in all, and bankEntries, the bank's ceiling, for its reason).
    [[nodiscard]] CErrorRecord* load(CInputStream& in, int32_t& budget, int32_t bankEntries = 0) noexcept;
    // The reason the reader would refuse this preset for, before any of it is written: a name or key longer
    // than a stream string holds, more entries than a preset holds (the raw size is held where the bytes are
    // made: saveCompressed). Null when it reads.
    [[nodiscard]] CErrorRecord* checkCeilings() const noexcept
    {
        int32_t budget = kMaxPresetEntries;
        return checkCeilings(budget);
    }
    // checkCeilings as the reader with that budget and bankEntries checks it (load): a bank's writer passes
    // what its presets may still hold in all.
    [[nodiscard]] CErrorRecord* checkCeilings(int32_t& budget, int32_t bankEntries = 0) const noexcept;
    // The reasons of the entry ceilings, the reader's and the writers': a preset of count entries past
    // kMaxPresetEntries; a bank whose presets' entries come to at least total past bankEntries.
    [[nodiscard]] static CErrorRecord* entriesError(int32_t count, const CString& path, int line) noexcept;
    [[nodiscard]] static CErrorRecord* bankEntriesError(int64_t total, int32_t bankEntries,
                                                        const CString& path, int line) noexcept;

    // Whether a preset of the routing registry fits a channel configuration: it needs mid/side when an
    // element of its "ms-pairs" entry rounds to other than 0, and a sidechain when element i of "sidechain"
    // rounds to other than i or an element of "sidechain-mute" to other than 0. Group 0 of each entry is
    // read; an entry that does not read as real data of element size 1, or has no group, is not used.
    bool fitsRouting(bool allowMidSide, bool allowSidechain) const noexcept;

    // One compressed block with id 'aprs' holding the stream form (preset files, the host state); a preset
    // past a ceiling is refused before anything is written.
    [[nodiscard]] CErrorRecord* saveCompressed(COutputStream& out) const noexcept;
    [[nodiscard]] CErrorRecord* loadCompressed(CInputStream& in) noexcept;
    // loadCompressed from the embedded resource of that name (or, where the resource reader allows it, the
    // file of that name).
    [[nodiscard]] CErrorRecord* loadFromResource(const CString& resourceName) noexcept;

    CString name;
    CAudioPresetEntries entries;
};

} // namespace zek
