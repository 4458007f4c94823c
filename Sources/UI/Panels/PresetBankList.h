// The stored list of user banks ('alst': an i32 bank count, then each bank's stream form) as the preset
// manager and the preset lists read it: a list replaces the banks in memory only once read whole.
#pragma once

#include "CAppData.h"
#include "CArray.h"
#include "CBuffer.h"
#include "CErrorRecord.h"
#include "COutputStream.h"
#include "CString.h"

#include <cstdint>

namespace zek
{

class CAudioPresetBank;

// A stream that only counts the bytes written to it (the first pass of writeExact).
class CCountingOutput final : public COutputStream
{
public:
    [[nodiscard]] CErrorRecord* write(const void* buffer, int32_t count) override;
    int64_t size = 0;
};

// A stream into a block of a size known before (the second pass of writeExact); a write past its end fails.
class CFixedOutput final : public COutputStream
{
public:
    explicit CFixedOutput(CBuffer<uint8_t>& block) noexcept : m_block(block) {}
    [[nodiscard]] CErrorRecord* write(const void* buffer, int32_t count) override;
    int32_t used = 0;

private:
    CBuffer<uint8_t>& m_block;
};

// The bytes write(stream) writes, made in one block of their exact size: write is run once to count them,
// then into out's new block. A list of many banks is so made without a chunked copy and its second block,
// whose fresh pages cost as much as the writing. The error of either run (out then unchanged).
template<class Write>
[[nodiscard]] CErrorRecord* writeExact(Write write, CBuffer<uint8_t>& out) noexcept
{
    CCountingOutput counter;
    if (CErrorRecord* err = write(static_cast<COutputStream&>(counter)))
        return err;
    CBuffer<uint8_t> block;
    if (counter.size > INT32_MAX || !block.setCapacity(int32_t(counter.size)))
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_PresetBankList_read_Memory Out of memory.");
    CFixedOutput fixed(block);
    if (CErrorRecord* err = write(static_cast<COutputStream&>(fixed)))
        return err;
    out = static_cast<CBuffer<uint8_t>&&>(block);
    return nullptr;
}

// Reads the banks of bytes into out (empty first). A bank that does not read here (past a ceiling, a count
// inside it that its bytes do not hold) but whose shape shows where it ends hides only itself: it is kept
// unread (CAudioPresetBank::keptBytes, with its name and the reason) and the banks after it are read. Bytes
// whose shape is lost, and bytes left after the counted banks, are the list's damage: out then keeps the
// banks read before it and the error is returned unwrapped.
[[nodiscard]] CErrorRecord* readBankList(const CBuffer<uint8_t>& bytes,
                                         CArray<CAudioPresetBank*>& out) noexcept;

// The item beside a list that another version wrote and this one cannot read: this version's own list
// ("<item>.mine"). The other version's list stays as it is.
CString ownBankListItem(const CString& item) noexcept;

// Reads this version's own list beside item from its file (never from what the store remembers of a file
// that is gone): true with its banks in out when it is there and reads whole, and then its bytes in bytesRead
// when given.
bool readOwnBankList(CAppData* store, const CString& item, CArray<CAudioPresetBank*>& out,
                     CBuffer<uint8_t>* bytesRead = nullptr) noexcept;

// Appends to banks each bank of mine that banks does not hold already (the same stream form); mine is left
// empty (the banks not taken are freed). Nothing of this version's own list is hidden, nothing shown twice.
void joinBankLists(CArray<CAudioPresetBank*>& banks, CArray<CAudioPresetBank*>& mine) noexcept;

// Removes this version's own list beside item once an edit joined it into the item: joined holds the own
// list's bytes as that edit read them, and the item written holds those banks, whatever the edit then did to
// them (a bank deleted, renamed or changed stays so). The store removes it under its lock, only while it
// still holds those bytes, the removal forced to storage: an own list that gained a bank meanwhile (another
// process of this version) stays for the next edit. The error of a removal that could not be made.
[[nodiscard]] CErrorRecord* removeOwnBankList(CAppData* store, const CString& item,
                                              const CBuffer<uint8_t>& joined) noexcept;

// A stored list as read, before it replaces the banks shown: its banks (the item's joined with this
// version's own list, or the own list alone), the error of a damaged item (unwrapped), and whether any list
// was there. Freed with it.
struct CStoredBankList
{
    CStoredBankList() noexcept = default;
    ~CStoredBankList() { clear(); }
    CStoredBankList(const CStoredBankList&) = delete;
    CStoredBankList& operator=(const CStoredBankList&) = delete;
    void clear() noexcept;

    bool found = false;
    CArray<CAudioPresetBank*> banks;
    CErrorRecord* damage = nullptr;
};

// Reads the item of store into out: a list that reads whole, joined with this version's own list beside it
// when that reads too (joinBankLists); this version's own list alone when the item is a list that does not
// read here or is missing. Touches nothing but the store and out: a worker thread may run it while the banks
// shown stay in use.
void readStoredBankList(CAppData* store, const CString& item, bool reload, CStoredBankList& out) noexcept;

// The banks shown take what read holds (read is left empty): no list leaves them; a list read whole replaces
// them; a damaged one replaces them with the banks before the damage only while loadedOnce is false (a first
// load), else leaves them. loadedOnce becomes true once banks came from the item. The error of a damaged item
// is returned unwrapped; changed tells whether banks changed.
[[nodiscard]] CErrorRecord* takeStoredBankList(CStoredBankList& read, CArray<CAudioPresetBank*>& banks,
                                               bool& loadedOnce, bool& changed) noexcept;

// readStoredBankList, then takeStoredBankList, in the caller's turn.
[[nodiscard]] CErrorRecord* loadBankList(CAppData* store, const CString& item, bool reload,
                                         CArray<CAudioPresetBank*>& banks, bool& loadedOnce,
                                         bool& changed) noexcept;

} // namespace zek
