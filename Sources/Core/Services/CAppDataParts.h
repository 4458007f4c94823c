// What the settings store's own files share (CAppData.cpp, CAppDataJournal.cpp): item file names, the
// item block's reader and the ceilings' reasons. Not for other users of the store.
#pragma once

#include "CAppData.h"
#include "CErrorRecord.h"
#include "CPosStream.h"
#include "CString.h"

#include <cstdint>

namespace zek
{

namespace appdata
{

// The tag of the journal's block.
constexpr uint32_t kJournalTag = appDataTag("ajnl");

// The file name of an item inside the store's folder. Leading separators are dropped (the name "/x" is the
// file "x", as the plain concatenation always gave); a name that would still reach outside the folder (a
// separator inside it, "." or "..") or is empty has no file: it reads as missing and cannot be written.
bool itemFileName(const CString& name, CString& out) noexcept;
// The reason of a damaged item block, made at file and line (ZEK_HERE).
[[nodiscard]] CErrorRecord* damaged(const CString& file, int line) noexcept;
// The reason of an item (or journal, by its tag) of size raw bytes past its ceiling, the reader's and the
// writers'; null within it.
[[nodiscard]] CErrorRecord* itemSizeError(int64_t size, uint32_t tag, const CString& file, int line) noexcept;
// One item block read whole from source; damagedBlock tells an error of the bytes (the file read whole) from
// one of the reading.
[[nodiscard]] CErrorRecord* readItemBlock(CPosInputStream& source, CBuffer<uint8_t>& out, uint32_t tag,
                                          bool& damagedBlock) noexcept;

} // namespace appdata
} // namespace zek
