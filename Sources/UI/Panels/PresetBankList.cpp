#include "PresetBankList.h"

#include "AudioParamStreams.h"
#include "CAudioPresetBank.h"
#include "CMemoryReader.h"
#include "PresetBlocks.h"

#include <cstring>
#include <new>

#include <utility>

namespace zek
{

CErrorRecord* CCountingOutput::write(const void*, int32_t count)
{
    size += count > 0 ? count : 0;
    return nullptr;
}

CErrorRecord* CFixedOutput::write(const void* buffer, int32_t count)
{
    if (count < 1)
        return nullptr;
    if (count > m_block.capacity() - used)
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_PresetBankList_write_Changed The banks changed while they were written.");
    std::memcpy(m_block.data() + used, buffer, size_t(count));
    used += count;
    return nullptr;
}

namespace
{
// Passes over a stream string or a sized block (an i32 count, then that many bytes; a string's negative count
// holds none).
bool skipSized(CMemoryReader& reader, bool string) noexcept
{
    int32_t n = 0;
    if (CErrorRecord* err = audio_streams::readI32(reader, n))
    {
        freeError(err);
        return false;
    }
    if (n < 0 && string)
        return true;
    if (CErrorRecord* err = reader.skip(n))
    {
        freeError(err);
        return false;
    }
    return true;
}

// Walks one bank's stream form from the reader's position without its ceilings and without keeping anything
// but its name: true, with the reader just past the bank, when the bytes hold a whole bank's shape. Linear in
// the bytes walked: each step passes over at least four of them, and a count the bytes do not back ends at
// their end.
bool walkBank(CMemoryReader& reader, CString& name) noexcept
{
    int32_t presets = 0;
    CErrorRecord* err = reader.readString(name);
    if (!err)
        err = audio_streams::readI32(reader, presets);
    if (err || presets < 0)
    {
        freeError(err);
        return false;
    }
    for (int32_t p = 0; p < presets; ++p)
    {
        int32_t entries = 0;
        if (!skipSized(reader, true))
            return false;
        if (CErrorRecord* countErr = audio_streams::readI32(reader, entries))
        {
            freeError(countErr);
            return false;
        }
        if (entries < 0)
            return false;
        for (int32_t e = 0; e < entries; ++e)
            if (!skipSized(reader, true) || !skipSized(reader, false))
                return false;
    }
    return true;
}

// bank's load failed with err on the bytes from start: when they hold a whole bank's shape, bank keeps them
// unread, with its name and the reason, and the reader goes on after them; else the list's damage (false).
bool keepUnread(const CBuffer<uint8_t>& bytes, CMemoryReader& reader, int64_t start, CAudioPresetBank& bank,
                CErrorRecord* err) noexcept
{
    CString name;
    int64_t end = 0;
    CErrorRecord* posErr = reader.setPosition(start);
    bool whole = !posErr && walkBank(reader, name);
    if (whole)
        posErr = reader.getPosition(end);
    whole = whole && !posErr;
    freeError(posErr);
    if (!whole || end <= start || !bank.keptBytes.setCapacity(int32_t(end - start)))
        return false;
    std::memcpy(bank.keptBytes.data(), bytes.data() + start, size_t(end - start));
    bank.resize(0);
    bank.kept = true;
    bank.name = cleanedLine(name);
    CString reason;
    CErrorRecord::takeUserText(err, reason);
    bank.keptReason = reason.trimmed();
    return true;
}
} // namespace

CErrorRecord* readBankList(const CBuffer<uint8_t>& bytes, CArray<CAudioPresetBank*>& out) noexcept
{
    destroyBanks(out);
    CMemoryReader reader(bytes.data(), bytes.capacity());
    int32_t count = 0;
    if (CErrorRecord* err = audio_streams::readI32(reader, count))
        return err;
    if (count < 0)
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_PresetBankList_read_Count Invalid bank count %1.", CString::fromInt(count));
    // A count the bytes do not back ends at the stream's end, one bank after the last real one.
    for (int32_t i = 0; i < count; ++i)
    {
        auto* bank = new CAudioPresetBank();
        if (!bank)
            return makeError(nullptr, ZEK_HERE, CString::empty,
                             "@zekstr_PresetBankList_read_Memory Out of memory.");
        int64_t start = 0;
        int64_t end = 0;
        CErrorRecord* err = reader.getPosition(start);
        if (!err)
            err = bank->load(reader);
        if (!err)
            err = reader.getPosition(end);
        // The bank's ceilings are a bank file's: every bank of the list can be saved as one.
        if (!err && end - start > kMaxBankBytes)
            err = rawCeilingError("bank", end - start, kMaxBankBytes, ZEK_HERE);
        // A bank that does not read here hides only itself: kept as it is, the banks after it read on.
        if (err && !keepUnread(bytes, reader, start, *bank, err))
        {
            delete bank;
            return err;
        }
        if (!out.add(bank))
        {
            delete bank;
            return makeError(nullptr, ZEK_HERE, CString::empty,
                             "@zekstr_PresetBankList_read_Memory Out of memory.");
        }
    }
    // Bytes after the last bank: the count claims fewer banks than the item holds.
    int64_t end = 0;
    if (CErrorRecord* err = reader.getPosition(end))
        return err;
    if (end != bytes.capacity())
        return makeError(
            nullptr, ZEK_HERE, CString::empty,
            "@zekstr_PresetBankList_read_Trailing The bank list holds %1 bytes after its %2 banks.",
            CString::fromInt64(int64_t(bytes.capacity()) - end), CString::fromInt(count));
    return nullptr;
}

CString ownBankListItem(const CString& item) noexcept
{
    return CString(item, ".mine");
}

bool readOwnBankList(CAppData* store, const CString& item, CArray<CAudioPresetBank*>& out,
                     CBuffer<uint8_t>* bytesRead) noexcept
{
    destroyBanks(out);
    if (!store || item.isEmpty())
        return false;
    CBuffer<uint8_t> bytes;
    bytes.setCapacity(0);
    // From the file each time: a list another process removed must not come back from the cache.
    if (store->readItem(ownBankListItem(item), bytes, kAppDataTagList, true) != CAppDataRead::kFound ||
        bytes.capacity() == 0)
        return false;
    if (CErrorRecord* err = readBankList(bytes, out))
    {
        logAndFreeError(err);
        destroyBanks(out);
        return false;
    }
    if (bytesRead)
        *bytesRead = std::move(bytes);
    return true;
}

namespace
{
void bankBytes(const CAudioPresetBank& bank, CBuffer<uint8_t>& out) noexcept
{
    logAndFreeError(writeExact([&](COutputStream& stream) { return bank.save(stream); }, out));
}

bool sameBytes(const CBuffer<uint8_t>& a, const CBuffer<uint8_t>& b) noexcept
{
    return a.capacity() == b.capacity() &&
           (a.capacity() == 0 || std::memcmp(a.data(), b.data(), a.capacity()) == 0);
}
} // namespace

void joinBankLists(CArray<CAudioPresetBank*>& banks, CArray<CAudioPresetBank*>& mine) noexcept
{
    if (mine.isEmpty())
        return;
    // The stream forms of the item's banks, once: a bank of the own list is compared with each.
    CArray<CBuffer<uint8_t>*> shared;
    for (const CAudioPresetBank* bank : banks)
    {
        auto* bytes = new (std::nothrow) CBuffer<uint8_t>();
        if (bytes)
            bankBytes(*bank, *bytes);
        if (bytes && !shared.add(bytes))
        {
            delete bytes;
            bytes = nullptr;
        }
    }
    for (CAudioPresetBank*& bank : mine)
    {
        CBuffer<uint8_t> bytes;
        bankBytes(*bank, bytes);
        bool held = false;
        for (int32_t i = 0; i < shared.count() && !held; ++i)
            held = sameBytes(*shared[i], bytes);
        if (!held && banks.add(bank))
            bank = nullptr;
    }
    for (CBuffer<uint8_t>* bytes : shared)
        delete bytes;
    destroyBanks(mine);
}

CErrorRecord* removeOwnBankList(CAppData* store, const CString& item, const CBuffer<uint8_t>& joined) noexcept
{
    if (!store || item.isEmpty())
        return nullptr;
    // Only the bytes joined go: a bank another process of this version added meanwhile keeps the own list for
    // the next edit. The list that holds the joined banks was forced to storage before the edit answered.
    bool removed = false;
    if (CErrorRecord* err =
            store->removeItem(ownBankListItem(item), kAppDataTagList, &joined, nullptr, removed))
        return wrapError(err, ZEK_HERE);
    return nullptr;
}

void readStoredBankList(CAppData* store, const CString& item, bool reload, CStoredBankList& out) noexcept
{
    out.clear();
    if (item.isEmpty() || !store)
        return;
    CBuffer<uint8_t> bytes;
    bytes.setCapacity(0);
    store->readData(item, bytes, kAppDataTagList, reload);
    CArray<CAudioPresetBank*> mine;
    const bool ownList = readOwnBankList(store, item, mine);
    if (bytes.capacity() == 0 && !ownList)
        return;
    out.found = true;
    out.damage = bytes.capacity() > 0 ? readBankList(bytes, out.banks) : nullptr;
    if (out.damage && ownList)
    {
        // Another version's list: this version's banks are in a list of their own beside it.
        freeError(out.damage);
        out.damage = nullptr;
        destroyBanks(out.banks);
        out.banks = std::move(mine);
    }
    else if (!out.damage)
        // Both lists read: this version's own banks stay shown beside the item's until an edit joins them.
        joinBankLists(out.banks, mine);
    destroyBanks(mine);
}

CErrorRecord* takeStoredBankList(CStoredBankList& read, CArray<CAudioPresetBank*>& banks, bool& loadedOnce,
                                 bool& changed) noexcept
{
    changed = false;
    CErrorRecord* err = read.damage;
    read.damage = nullptr;
    if (!read.found || (err && loadedOnce))
    {
        read.clear();
        return err;
    }
    destroyBanks(banks);
    banks = std::move(read.banks);
    read.clear();
    loadedOnce = true;
    changed = true;
    return err;
}

CErrorRecord* loadBankList(CAppData* store, const CString& item, bool reload,
                           CArray<CAudioPresetBank*>& banks, bool& loadedOnce, bool& changed) noexcept
{
    CStoredBankList read;
    readStoredBankList(store, item, reload, read);
    return takeStoredBankList(read, banks, loadedOnce, changed);
}

void CStoredBankList::clear() noexcept
{
    destroyBanks(banks);
    freeError(damage);
    damage = nullptr;
    found = false;
}

} // namespace zek
