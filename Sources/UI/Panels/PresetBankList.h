// The stored list of user banks ('alst': an i32 bank count, then each bank's stream form) as the preset
// manager and the preset lists read it: a list replaces the banks in memory only once read whole.
#pragma once

#include "CAppData.h"
#include "CArray.h"
#include "CErrorRecord.h"
#include "CString.h"

namespace zek
{

class CAudioPresetBank;

// Reads the banks of bytes into out (empty first). Bytes left after the counted banks are damage too. On an
// error out keeps the banks read whole before the damage and the error is returned unwrapped.
[[nodiscard]] CErrorRecord* readBankList(const CBuffer<uint8_t>& bytes,
                                         CArray<CAudioPresetBank*>& out) noexcept;

// The item beside a list that another version wrote and this one cannot read: this version's own list
// ("<item>.mine"). The other version's list stays as it is.
CString ownBankListItem(const CString& item) noexcept;

// Reads the item of store into banks (this version's own list instead when the item is a list that does not
// read here and the own list does): no item leaves them; a list read whole replaces them; a damaged one
// replaces them with the banks before the damage only while loadedOnce is false (a first load), else leaves
// them. loadedOnce becomes true once banks came from the item. The error of a damaged item is returned
// unwrapped; changed tells whether banks changed.
[[nodiscard]] CErrorRecord* loadBankList(CAppData* store, const CString& item, bool reload,
                                         CArray<CAudioPresetBank*>& banks, bool& loadedOnce,
                                         bool& changed) noexcept;

} // namespace zek
