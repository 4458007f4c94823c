// The size an item's file announces for its bytes, read from the file's first bytes without reading or
// inflating the rest: lets a caller choose where to read a large item (a thread of its own) before reading
// it. Threads: any; takes the store's lock only to resolve its folders.
#pragma once

#include <cstdint>

namespace zek
{

class CAppData;
class CString;

// The count of bytes that item name's file in store's main folder announces once inflated, or -1 when it has
// no file there, the file is not a regular file of the store, or its first bytes are not an item's header
// (its read then says why). Only the header is read: the figure is a hint, not a checked size.
int64_t announcedItemSize(CAppData& store, const CString& name) noexcept;

} // namespace zek
