// Texts of the project's strings and error records, for test expectations.
#pragma once

#include "CErrorRecord.h"
#include "CString.h"

#include <string>

namespace zek::test
{

inline std::string text(const CString& s)
{
    CString n = s.toNarrow();
    return std::string(n.narrowText(), size_t(n.length()));
}

// First line of an error record (freed), without the message id; empty for success.
inline std::string firstLine(CErrorRecord* err)
{
    std::string out = err && err->lines.count() ? text(err->lines[0]) : std::string();
    freeError(err);
    return out;
}

} // namespace zek::test
