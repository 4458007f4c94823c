/*
 * Builds, copies, sorts and streams ordered sets of presets, and keeps one process-wide list of
 * banks loaded from resources. A bank owns its presets through raw pointers, so they are created
 * in addPreset and destroyed in resize or on a failed append. The stream form is a name, a count
 * and the presets in order; load reads what save writes, under ceilings that checkCeilings applies
 * in the same order before writing. The list of shared banks has its own mutex, and each
 * successful acquireShared needs one releaseShared.
 */
#include "CAudioPresetBank.h"

#include "AudioParamStreams.h"
#include "CInputStream.h"
#include "CMemoryReader.h"
#include "COutputStream.h"
#include "CResourceReader.h"
#include "CStringList.h"
#include "CWriteSeqBuffer.h"
#include "PresetBlocks.h"
#include "StreamStrings.h"

#include <algorithm>
#include <mutex>

namespace zek
{

namespace
{

constexpr int kBankShortNameLength = 7;

// The caller passes its own line, so the record points at the place that ran out of memory and not
// at this helper.
[[nodiscard]] CErrorRecord* bankNoMemory(int line) noexcept
{
    return makeError(nullptr, ZEK_FILE, line, CString::empty,
                     "@zekstr_CAudioPresetBank_NoMemory Not enough memory for a preset.");
}

// Refuses only a negative count; an upper limit is the caller's business, as load does with
// kMaxBankPresets.
[[nodiscard]] CErrorRecord* readBankCount(CInputStream& in, int32_t& count, int line) noexcept
{
    if (CErrorRecord* err = audio_streams::readI32(in, count))
        return wrapError(err, ZEK_FILE, line);
    if (count < 0)
        return makeError(nullptr, ZEK_FILE, line, CString::empty,
                         "@zekstr_CAudioPresetBank_load_CountError Invalid count %1.",
                         CString::fromInt(count));
    return nullptr;
}

// Folds A to Z alone: 'Q' (0x51) becomes 'q' (0x71), while accented letters pass through unchanged
// and so compare by code point.
char32 asciiLower(char32 c) noexcept
{
    return c >= U'A' && c <= U'Z' ? c + (U'a' - U'A') : c;
}

} // namespace

// The new preset belongs to the bank once presets.add succeeds; until then it must be deleted
// here, or it would leak.
CAudioPreset* CAudioPresetBank::addPreset() noexcept
{
    auto* preset = new CAudioPreset();
    if (!preset)
        return nullptr;
    if (!presets.add(preset))
    {
        delete preset;
        return nullptr;
    }
    return preset;
}

bool CAudioPresetBank::appendCopy(const CAudioPreset& preset) noexcept
{
    CAudioPreset* copy = addPreset();
    if (!copy)
        return false;
    if (copy->assign(preset))
        return true;
    // The failed copy is the last element, so removing that slot restores the bank to what it held
    // before the call and leaves no dangling pointer.
    delete copy;
    presets.removeAt(presets.count() - 1);
    return false;
}

bool CAudioPresetBank::assignFrom(const CAudioPresetBank& source) noexcept
{
    // Without this test resize(0) would destroy the presets about to be copied.
    if (this == &source)
        return true;
    resize(0);
    for (const CAudioPreset* preset : source.presets)
    {
        if (!appendCopy(*preset))
            return false;
    }
    return true;
}

// Shrinks from the end and grows with empty presets. Only growth can return false, and it then
// keeps the presets already added; callers that only shrink may ignore the result.
bool CAudioPresetBank::resize(int32_t n) noexcept
{
    if (n < 0)
        n = 0;
    while (presets.count() > n)
    {
        delete presets[presets.count() - 1];
        presets.setCount(presets.count() - 1);
    }
    while (presets.count() < n)
    {
        if (!addPreset())
            return false;
    }
    return true;
}

// Orders by the first differing character, case folded, then by length: "Bass" and "bass 2" agree
// over four characters, so the shorter "Bass" comes first, while "Zed" follows "apple".
int CAudioPresetBank::compareNames(const CAudioPreset& a, const CAudioPreset& b) noexcept
{
    const int n = std::min(a.name.length(), b.name.length());
    for (int i = 0; i < n; ++i)
    {
        const char32 ca = asciiLower(a.name.charAt(i));
        const char32 cb = asciiLower(b.name.charAt(i));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    return a.name.length() < b.name.length() ? -1 : a.name.length() > b.name.length() ? 1 : 0;
}

bool CAudioPresetBank::copySortedByName(CAudioPresetBank& dest) const noexcept
{
    // Sorting in place is refused, because clearing dest below would destroy the presets that
    // order points to.
    if (&dest == this)
        return false;
    dest.name = name;
    CArray<const CAudioPreset*> order;
    if (!order.setCount(presets.count()))
        return false;
    for (int i = 0; i < presets.count(); ++i)
        order[i] = presets[i];
    // Only pointers move, so no preset is copied during the sort. Stability keeps names that
    // differ in case alone, such as "Pad" and "pad", in their bank order.
    std::stable_sort(order.begin(), order.end(),
                     [](const CAudioPreset* a, const CAudioPreset* b) { return compareNames(*a, *b) < 0; });
    dest.resize(0);
    for (const CAudioPreset* preset : order)
    {
        if (!dest.appendCopy(*preset))
            return false;
    }
    return true;
}

CErrorRecord* CAudioPresetBank::presetsError(int32_t count, const CString& path, int line) noexcept
{
    return makeError(nullptr, path, line, CString::empty,
                     "@zekstr_CAudioPresetBank_load_TooManyPresets A bank holds at most %1 presets; this one "
                     "holds %2.",
                     ceilingText(kMaxBankPresets), ceilingText(count));
}

CErrorRecord* CAudioPresetBank::checkCeilings() const noexcept
{
    // A kept bank never passes this check, although save can write its bytes. The stored reason
    // goes in as an argument, not as the message format.
    if (isKept())
        return makeError(nullptr, ZEK_HERE, CString::empty, CString("%1"), keptReason);
    // The reader's checks, in its order (load): the name, the count, then each preset's under what the
    // bank's entries leave.
    if (CErrorRecord* err = checkStreamString(name, ZEK_HERE))
        return err;
    if (presets.count() > kMaxBankPresets)
        return presetsError(presets.count(), ZEK_HERE);
    // Each preset's check takes its count from this budget. With a ceiling of 100, for example,
    // presets of 60 and 50 entries leave 40 after the first, and the second is refused with a
    // total of 100 - 40 + 50 = 110.
    int32_t entriesLeft = kMaxBankEntries;
    for (const CAudioPreset* preset : presets)
        if (CErrorRecord* err = preset->checkCeilings(entriesLeft, kMaxBankEntries))
            return wrapError(err, ZEK_HERE);
    return nullptr;
}

CErrorRecord* CAudioPresetBank::save(COutputStream& out) const noexcept
{
    // Kept bytes replace the whole stream form: name, count and presets are not written beside
    // them.
    if (isKept())
    {
        if (CErrorRecord* err = out.write(keptBytes.data(), keptBytes.capacity()))
            return wrapError(err, ZEK_HERE);
        return nullptr;
    }
    CErrorRecord* err = out.writeString(name);
    if (!err)
        err = audio_streams::writeI32(out, presets.count());
    for (int i = 0; !err && i < presets.count(); ++i)
        err = presets[i]->save(out);
    return err ? wrapError(err, ZEK_HERE) : nullptr;
}

// Refills existing presets in place and adds more as needed: loading 5 into a bank of 3 reuses
// indices 0 to 2 and adds 3 and 4. After a failure the presets before the failing one are new, and
// those behind it still hold their earlier contents, so a caller wanting all or nothing must empty
// the bank.
CErrorRecord* CAudioPresetBank::load(CInputStream& in, int32_t maxEntries) noexcept
{
    if (CErrorRecord* err = in.readString(name))
        return wrapError(err, ZEK_HERE);
    name = cleanedLine(name);
    int32_t count = 0;
    if (CErrorRecord* err = readBankCount(in, count, __LINE__))
        return err;
    if (count > kMaxBankPresets)
        return presetsError(count, ZEK_HERE);
    if (presets.count() > count)
        resize(count);
    int32_t entriesLeft = maxEntries;
    for (int32_t i = 0; i < count; ++i)
    {
        // A count that the bytes do not back fails at the stream's end after at most one preset too many.
        if (i == presets.count() && !addPreset())
            return bankNoMemory(__LINE__);
        if (CErrorRecord* err = presets[i]->load(in, entriesLeft, maxEntries))
            return wrapError(err, ZEK_HERE);
    }
    return nullptr;
}

CErrorRecord* CAudioPresetBank::saveCompressed(COutputStream& out) const noexcept
{
    // The id and byte ceiling are the pair loadCompressed passes; change them together, or banks
    // written here may no longer read.
    CErrorRecord* err = saveCompressedBlock(*this, out, kBankBlockId, kMaxBankBytes, "bank");
    return err ? wrapError(err, ZEK_HERE) : nullptr;
}

CErrorRecord* CAudioPresetBank::loadCompressed(CInputStream& in) noexcept
{
    CErrorRecord* err = loadCompressedBlock(*this, in, kBankBlockId, kMaxBankBytes, "bank");
    return err ? wrapError(err, ZEK_HERE) : nullptr;
}

CErrorRecord* CAudioPresetBank::loadFromResource(const CString& resourceName) noexcept
{
    CErrorRecord* err = loadCompressedResource(*this, resourceName);
    return err ? wrapError(err, ZEK_HERE) : nullptr;
}

// --- shared resource banks

namespace
{

// The bank is a member, so the pointer given to holders points into this node and stays valid
// until the last of them releases it.
struct CSharedPresetBank
{
    static void* operator new(size_t size) noexcept { return poolAlloc(size); }
    static void operator delete(void* block) noexcept { poolFree(block); }

    CAudioPresetBank bank;
    CString resource;
    int32_t holders = 0;
    CSharedPresetBank* next = nullptr;
};

// Guards the list's links and the holder counts. It is also held while a resource loads, so a
// second caller for the same resource waits and finds the finished bank instead of loading it
// again.
std::mutex g_sharedBanksLock;
CSharedPresetBank* g_sharedBanks = nullptr;

} // namespace

// Entries are matched by resource name alone; name is applied only by the call that creates the
// entry, and later callers get the bank as it stands.
const CAudioPresetBank* CAudioPresetBank::acquireShared(const CString& resourceName,
                                                        const CString& name) noexcept
{
    std::lock_guard<std::mutex> locker(g_sharedBanksLock);
    for (CSharedPresetBank* e = g_sharedBanks; e; e = e->next)
        if (e->resource == resourceName)
        {
            ++e->holders;
            return &e->bank;
        }
    auto* entry = new CSharedPresetBank();
    if (!entry)
        return nullptr;
    entry->resource = resourceName;
    if (!resourceName.isEmpty())
    {
        if (CErrorRecord* err = entry->bank.loadFromResource(resourceName))
        {
            // A factory bank that does not read leaves no presets rather than part of them.
            freeError(err);
            (void)entry->bank.resize(0);
        }
    }
    // Set after loading, because load overwrites the bank's name with the one in the stream.
    entry->bank.name = name;
    entry->holders = 1;
    entry->next = g_sharedBanks;
    g_sharedBanks = entry;
    return &entry->bank;
}

// Finds the entry by the bank's address; an address not in the list changes nothing. With two
// holders, the first release leaves the entry at 1 and the second unlinks it.
void CAudioPresetBank::releaseShared(const CAudioPresetBank* bank) noexcept
{
    if (!bank)
        return;
    CSharedPresetBank* gone = nullptr;
    {
        std::lock_guard<std::mutex> locker(g_sharedBanksLock);
        // Walking the links themselves lets the head and inner entries be unlinked alike. Count
        // and unlinking change under one lock, so no acquire can pick up an entry about to be
        // destroyed.
        for (CSharedPresetBank** link = &g_sharedBanks; *link; link = &(*link)->next)
            if (&(*link)->bank == bank)
            {
                if (--(*link)->holders == 0)
                {
                    gone = *link;
                    *link = gone->next;
                }
                break;
            }
    }
    // Deleted after the lock is released, so freeing a large bank does not hold up other callers.
    delete gone;
}

// --- preset lists

CErrorRecord* CAudioPresetBank::saveList(COutputStream& out, const CArray<CAudioPresetBank*>& banks) noexcept
{
    CErrorRecord* err = audio_streams::writeI32(out, banks.count());
    for (int i = 0; !err && i < banks.count(); ++i)
        err = banks[i]->save(out);
    return err ? wrapError(err, ZEK_HERE) : nullptr;
}

// Resets the bank first, so an empty list gives an empty, nameless bank and no error. Banks after
// the first stay unread in the stream.
CErrorRecord* CAudioPresetBank::loadListFirst(CInputStream& in, CAudioPresetBank& bank) noexcept
{
    bank.resize(0);
    bank.name = CString::empty;
    int32_t count = 0;
    if (CErrorRecord* err = readBankCount(in, count, __LINE__))
        return err;
    if (count == 0)
        return nullptr;
    if (CErrorRecord* err = bank.load(in))
        return wrapError(err, ZEK_HERE);
    return nullptr;
}

// Appends one name and one short name per preset, so both lists stay in step; a failed load
// appends nothing. The text "Soft Clip; Soft" gives "Soft Clip" and "Soft", while "Overdrive"
// alone gives "Overdrive" and its first seven characters, "Overdri".
CErrorRecord* CAudioPresetBank::readStateNames(CInputStream& in, CStringList& names,
                                               CStringList& shortNames) noexcept
{
    CAudioPresetBank bank;
    if (CErrorRecord* err = bank.load(in))
        return wrapError(err, ZEK_HERE);
    for (const CAudioPreset* preset : bank.presets)
    {
        CString head;
        CString text;
        preset->name.splitAtColon(head, text);
        CStringList pieces;
        text.split(pieces, U';', true, true);
        if (pieces.count() == 0)
        {
            // Empty placeholders keep later names at the index of their preset.
            names.addEmpty();
            shortNames.addEmpty();
        }
        else if (pieces.count() == 1)
        {
            const CString state = text.trimmed();
            names.add(state);
            shortNames.add(state.substr(0, kBankShortNameLength));
        }
        else
        {
            names.add(pieces[0].trimmed());
            shortNames.add(pieces[1].trimmed().substr(0, kBankShortNameLength));
        }
    }
    return nullptr;
}

void destroyBanks(CArray<CAudioPresetBank*>& banks) noexcept
{
    for (int i = banks.count() - 1; i >= 0; --i)
        delete banks[i];
    // Drops the pointers just deleted, so the array can be reused.
    banks.clear();
}

} // namespace zek
