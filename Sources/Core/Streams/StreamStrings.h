// The ceiling of a stream string (kMaxStreamStringBytes), said in the same words by its reader
// (CInputStream::readString) and by the writers that refuse to write what it would refuse, before they
// write anything.
// Threads: stateless: any thread.
#pragma once

#include "CInputStream.h"

#include <cstdint>

namespace zek
{

class CErrorRecord;
class CString;

// The reason readString gives for a string of length bytes, past kMaxStreamStringBytes.
[[nodiscard]] CErrorRecord* streamStringError(int64_t length, const CString& file, int line) noexcept;

// Null when readString takes back what COutputStream::writeString writes of s (its UTF-8 up to its first
// zero character); otherwise readString's reason for those bytes. A text of a few thousand characters is
// answered without counting its bytes.
[[nodiscard]] CErrorRecord* checkStreamString(const CString& s, const CString& file, int line) noexcept;

} // namespace zek
