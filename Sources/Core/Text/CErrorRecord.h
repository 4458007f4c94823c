// Error records: what every fallible function returns; null means success.
//
// A record is a list of text lines, innermost first: the first line is the message of the function that
// detected the failure (possibly empty), then, for every function that created or wrapped the record, an
// optional message line and its location line "path( line )" or "path( line ) // object". Exactly one
// owner handles and frees a record.
//
// Message templates read "@zekstr_Class_method_Id Text with %1 ... %9 and %%"; the identifier is removed and
// the placeholders are filled from up to five arguments.
#pragma once

#include "CString.h"
#include "CStringList.h"

namespace zek
{

class CErrorRecord
{
public:
    CStringList lines;

    // Each line narrowed (32-bit characters keep their low byte), cut to 1023 bytes, through CConsole::print.
    static void log(const CErrorRecord* record) noexcept;
    // A blank line, then each line in UTF-8 followed by a newline, on the standard output stream.
    static void print(const CErrorRecord* record) noexcept;
    // All lines, each followed by "\n"; empty for a null record.
    static CString joinLines(const CErrorRecord* record) noexcept;
    // Empties out; false for a null record. Otherwise out receives every line (allLines) or only the first,
    // each followed by "\n", the record is freed and true returned.
    static bool takeText(CErrorRecord* record, CString& out, bool allLines) noexcept;
    // takeText of the first line in words for a message window: a quoted path keeps only its last name (a
    // folder's, ending in '/', is kept whole: the user may have to find it) and "(error N)" becomes the
    // system's words for N.
    static bool takeUserText(CErrorRecord* record, CString& out) noexcept;
};

// Locations: a location line names the file and line of the call that made or wrapped the record, so that
// it leads to the code: makeError(err, ZEK_HERE, ...). A file-local helper that makes records for its
// callers takes their __LINE__ and passes ZEK_FILE with it; a helper called from other files takes both
// (const CString& file, int line) and its callers pass ZEK_HERE. The only other locations are the fixed
// ones documented with a class's behaviour: the file-local `kTable...Path` (named after its file, as
// `kTableFileReaderPath` in CFileReader.cpp: the clang trees compile a library's sources together) holding
// the documented path (an identifier such as "Sources/Core/CArguments", not a place in this tree) with the
// documented line; tests/support/fixed-locations.txt lists every one. The error-location check
// (scripts/check-locations.pl) holds every call to these forms.
//
// Returns inner extended by a message line (when message is not empty; the first line when inner is null)
// and the caller's location line, or a new record when inner is null. When no memory is left for a new
// record, a shared out-of-memory record is returned instead: still a failure, never null.
[[nodiscard]] CErrorRecord* makeError(CErrorRecord* inner, const CString& path, int line,
                                      const CString& objectName, const CString& message,
                                      const CString& a1 = CString::empty, const CString& a2 = CString::empty,
                                      const CString& a3 = CString::empty, const CString& a4 = CString::empty,
                                      const CString& a5 = CString::empty) noexcept;

// Passes a callee's failure up: inner extended by the caller's location line alone (and the object's name,
// when given). Like makeError with an empty message: a null inner starts a new record.
[[nodiscard]] inline CErrorRecord* wrapError(CErrorRecord* inner, const CString& path, int line,
                                             const CString& objectName = CString::empty) noexcept
{
    return makeError(inner, path, line, objectName, CString::empty);
}

// Frees a record and its lines; null is ignored.
void freeError(CErrorRecord* record) noexcept;
// Logs a record (CErrorRecord::log) and frees it: for failures that are reported and then carried on from.
// Null is ignored.
void logAndFreeError(CErrorRecord* record) noexcept;

// Fills a template's text: "%1".."%9" insert args[0..8] where argCount holds them (nothing otherwise),
// "%%" gives '%', '%' with any other character drops both, a final '%' is dropped. A narrow text becomes
// wide from the first character that needs 32 bits.
CString expandMessage(const CString& text, const CString* const* args, int argCount) noexcept;

// The text of a template without its "@identifier " prefix (the whole template when it has none).
CString messageTextOf(const CString& message) noexcept;

// The record returned when memory runs out; freeing it does nothing.
const CErrorRecord* outOfMemoryRecord() noexcept;

// Module start-up and shut-down: the out-of-memory record's line.
void initErrorRecords() noexcept;
void shutdownErrorRecords() noexcept;

// Location of the calling source file, from "Sources/" on (the whole compile-time path otherwise).
constexpr const char* sourcePathOf(const char* file) noexcept
{
    const char* found = file;
    for (const char* p = file; *p; ++p)
    {
        const char* a = p;
        const char* b = "Sources/";
        while (*b && *a == *b)
        {
            ++a;
            ++b;
        }
        if (!*b)
            found = p;
    }
    return found;
}

} // namespace zek

// Path of the current source file, from "Sources/" on: for a file-local helper handed its caller's __LINE__.
#define ZEK_FILE ::zek::CString(::zek::sourcePathOf(__FILE__))
// Path and line of the current source position, for makeError: makeError(err, ZEK_HERE, ...).
#define ZEK_HERE ZEK_FILE, __LINE__
