// Texts of the project's strings, string lists and error records, for test expectations, benchmarks and
// fuzzers: the one home of every string-to-text and error-record-to-text helper (a test calls these and
// defines none of its own).
//
// Life cycle: none (free functions). The "take" forms and firstLine and allLines free the record they are
// given; recordLines and errText leave it to the caller. Threads: any. Failure: none; a null record (success)
// reads as no lines, an empty text or firstLine's `success` text. Free of the test framework.
#pragma once

#include "CErrorRecord.h"
#include "CString.h"
#include "CStringList.h"

#include <string>
#include <vector>

namespace zek::test
{

inline std::string text(const CString& s)
{
    CString n = s.toNarrow();
    return std::string(n.narrowText(), size_t(n.length()));
}

// The UTF-8 bytes of a string (text() narrows, which would lose characters above 255); "" when they cannot
// be allocated.
inline std::string utf8(const CString& s)
{
    CBuffer<uint8_t> bytes;
    if (!s.toUTF8(bytes) || bytes.capacity() < 1)
        return std::string();
    return std::string(reinterpret_cast<const char*>(bytes.data()), size_t(bytes.capacity() - 1));
}

// A string decoded from UTF-8 bytes.
inline CString fromUtf8(const std::string& bytes)
{
    CString out;
    (void)out.assignUTF8(bytes.c_str());
    return out;
}

// The texts of a list's items, in order.
inline std::vector<std::string> textsOf(const CStringList& list)
{
    std::vector<std::string> out;
    for (int i = 0; i < list.count(); ++i)
        out.push_back(text(list[i]));
    return out;
}

// Every line of a record, innermost first; none for success. The record is kept.
inline std::vector<std::string> recordLines(const CErrorRecord* err)
{
    std::vector<std::string> out;
    for (int i = 0; err && i < err->lines.count(); ++i)
        out.push_back(text(err->lines[i]));
    return out;
}

// Every line of a record joined by '|'; "" for success. The record is kept.
inline std::string errText(const CErrorRecord* err)
{
    std::string out;
    for (int i = 0; err && i < err->lines.count(); ++i)
    {
        if (i)
            out += '|'; // appended piece by piece: g++ 12 warns falsely on a concatenated temporary
        out += text(err->lines[i]);
    }
    return out;
}

// recordLines, freeing the record.
inline std::vector<std::string> takeLines(CErrorRecord* err)
{
    std::vector<std::string> out = recordLines(err);
    freeError(err);
    return out;
}

// errText, freeing the record.
inline std::string takeErrText(CErrorRecord* err)
{
    std::string out = errText(err);
    freeError(err);
    return out;
}

// The first line of a record (its visible message, without the message id), freeing it; `success` for none.
inline std::string firstLine(CErrorRecord* err, const char* success = "")
{
    std::string out = err ? (err->lines.count() ? text(err->lines[0]) : std::string()) : std::string(success);
    freeError(err);
    return out;
}

// Every line followed by "\n", as CErrorRecord::joinLines writes them, freeing the record; "" for success.
inline std::string allLines(CErrorRecord* err)
{
    std::string out = text(CErrorRecord::joinLines(err));
    freeError(err);
    return out;
}

} // namespace zek::test
