// A bank: a named list of presets (in a session bank the list index is the host's program number), and the
// preset list item that holds banks in the settings store.
//
// Stream forms (little-endian):
// - bank: the name as a stream string, an i32 preset count, then the presets' stream forms in list order; a
//   bank file and the embedded factory bank are one compressed block with id 'abnk' holding it;
// - preset list (settings items with tag 'alst', such as "corrscale-presets"): an i32 bank count, then that
//   many banks; its readers use the first bank only.
//
// Counts read from data never size memory ahead of the bytes: presets and banks are added one by one as
// their bytes arrive, so that a count the bytes do not back fails at the stream's end; a negative count, or
// one above the ceilings (PresetCeilings.h), is refused before any preset of it is read. A plain record; no
// lock.
// Threads: no lock: a bank belongs to whoever holds it (the registries and the interface's handlers, on the
// main thread); a shared factory bank (acquireShared) is only read, by every instance's registry.
#pragma once

#include "CArray.h"
#include "CAudioPreset.h"
#include "CErrorRecord.h"
#include "CString.h"

#include <cstdint>

namespace zek
{

class CInputStream;
class COutputStream;
class CStringList;

// The ceilings a bank is read and written under: PresetCeilings.h.

class CAudioPresetBank
{
public:
    static void* operator new(size_t size) noexcept { return poolAlloc(size); }
    static void operator delete(void* block) noexcept { poolFree(block); }

    CAudioPresetBank() noexcept = default;
    // Destroys the presets from the last to the first.
    ~CAudioPresetBank() { resize(0); }
    CAudioPresetBank(const CAudioPresetBank&) = delete;
    CAudioPresetBank& operator=(const CAudioPresetBank&) = delete;

    int32_t count() const noexcept { return presets.count(); }
    CAudioPreset* at(int32_t index) const noexcept
    {
        return index >= 0 && index < presets.count() ? presets[index] : nullptr;
    }

    // Appends a new empty preset (empty name, no entries); null when memory is short.
    CAudioPreset* addPreset() noexcept;
    // Appends a deep copy of preset; false (nothing appended) when memory is short.
    bool appendCopy(const CAudioPreset& preset) noexcept;
    // Destroys this bank's presets, then appends deep copies of source's in order; the name stays. False when
    // memory ran short (the copies made so far stay).
    bool assignFrom(const CAudioPresetBank& source) noexcept;
    // Appends empty presets up to n, or destroys presets from the end down to n. False when memory ran short
    // (the presets added so far stay).
    bool resize(int32_t n) noexcept;
    // dest takes this bank's name and deep copies of its presets ordered by compareNames.
    bool copySortedByName(CAudioPresetBank& dest) const noexcept;
    // Compares the full names after lower-casing ASCII letters (not through the C library, whose mapping
    // follows the host's locale), by CString::compare.
    static int compareNames(const CAudioPreset& a, const CAudioPreset& b) noexcept;

    // The stream form; a bank kept unread (keptBytes) writes those bytes as they are.
    [[nodiscard]] CErrorRecord* save(COutputStream& out) const noexcept;
    // The reason the reader would refuse this bank for, before any of it is written: a name longer than a
    // stream string holds, more presets than a bank holds, a preset past its own ceilings, more entries in
    // all than a bank holds, or the bank kept unread (its reason). The raw size is held where the bytes are
    // made. Null when it reads.
    [[nodiscard]] CErrorRecord* checkCeilings() const noexcept;
    // The reason of a bank of count presets past kMaxBankPresets, the reader's and the writers'.
    [[nodiscard]] static CErrorRecord* presetsError(int32_t count, const CString& path, int line) noexcept;
    // Reads the name and the count, then the presets in place: presets already in the list are reused, the
    // list grows with each preset read and ends with count presets. A failure ends the load with its error;
    // the list then holds the presets up to the failed one.
    [[nodiscard]] CErrorRecord* load(CInputStream& in) noexcept { return load(in, kMaxBankEntries); }
    // load, with at most maxEntries entries in all its presets: a preset whose count would pass them is
    // refused before its entries are read.
    [[nodiscard]] CErrorRecord* load(CInputStream& in, int32_t maxEntries) noexcept;
    // One compressed block with id 'abnk' holding the stream form (bank files, the factory bank); a bank past
    // a ceiling is refused before anything is written.
    [[nodiscard]] CErrorRecord* saveCompressed(COutputStream& out) const noexcept;
    [[nodiscard]] CErrorRecord* loadCompressed(CInputStream& in) noexcept;
    [[nodiscard]] CErrorRecord* loadFromResource(const CString& resourceName) noexcept;
    // The bank of an embedded resource (a factory bank), read once for all its holders in the process: the
    // first acquire reads it and names it `name` (no resource, or one that does not read, gives an empty
    // bank: no factory presets), the later ones share it, read-only, and the last release frees it. Null
    // when memory is short. Off the audio threads: it takes a mutex of its own, under which nothing else is
    // locked.
    [[nodiscard]] static const CAudioPresetBank* acquireShared(const CString& resourceName,
                                                               const CString& name) noexcept;
    // One holder of a shared bank fewer (null is ignored).
    static void releaseShared(const CAudioPresetBank* bank) noexcept;

    // --- preset lists ('alst')
    // Writes the count and each bank.
    [[nodiscard]] static CErrorRecord* saveList(COutputStream& out,
                                                const CArray<CAudioPresetBank*>& banks) noexcept;
    // Reads the first bank of a list into bank (cleared first); a list of no banks leaves it empty. A
    // negative bank count fails.
    [[nodiscard]] static CErrorRecord* loadListFirst(CInputStream& in, CAudioPresetBank& bank) noexcept;
    // The state names of a bank stream (the bank count already read): one state per preset, from the name
    // after its first ':'; split at ';' into the state name and its 7-character short name.
    [[nodiscard]] static CErrorRecord* readStateNames(CInputStream& in, CStringList& names,
                                                      CStringList& shortNames) noexcept;

    // A bank of a stored list that does not read here but whose bounds in the list are known: its stream form
    // as read, written back unchanged by save, and the reader's reason; its name is the one read, when it
    // read. Empty for a bank that read.
    bool isKept() const noexcept { return kept; }
    bool kept = false;
    CBuffer<uint8_t> keptBytes;
    CString keptReason;

    CString name;
    CArray<CAudioPreset*> presets;
};

// Destroys every bank of a list (last first) and empties it.
void destroyBanks(CArray<CAudioPresetBank*>& banks) noexcept;

} // namespace zek
