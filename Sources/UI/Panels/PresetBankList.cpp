#include "PresetBankList.h"

#include "AudioParamStreams.h"
#include "CAudioPresetBank.h"
#include "CMemoryReader.h"

#include <utility>

namespace zek
{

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
        if (CErrorRecord* err = bank->load(reader))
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

CErrorRecord* loadBankList(CAppData* store, const CString& item, bool reload,
                           CArray<CAudioPresetBank*>& banks, bool& loadedOnce, bool& changed) noexcept
{
    changed = false;
    if (item.isEmpty() || !store)
        return nullptr;
    CBuffer<uint8_t> bytes;
    bytes.setCapacity(0);
    store->readData(item, bytes, kAppDataTagList, reload);
    if (bytes.capacity() == 0)
        return nullptr;
    CArray<CAudioPresetBank*> read;
    CErrorRecord* err = readBankList(bytes, read);
    if (err)
    {
        // Another version's list: this version's banks are in a list of their own beside it.
        CBuffer<uint8_t> own;
        own.setCapacity(0);
        store->readData(ownBankListItem(item), own, kAppDataTagList, reload);
        CArray<CAudioPresetBank*> mine;
        CErrorRecord* ownErr = own.capacity() > 0 ? readBankList(own, mine) : nullptr;
        if (own.capacity() > 0 && !ownErr)
        {
            freeError(err);
            err = nullptr;
            destroyBanks(read);
            read = std::move(mine);
        }
        else
        {
            freeError(ownErr);
            destroyBanks(mine);
        }
    }
    if (err && loadedOnce)
    {
        destroyBanks(read);
        return err;
    }
    destroyBanks(banks);
    banks = std::move(read);
    loadedOnce = true;
    changed = true;
    return err;
}

} // namespace zek
