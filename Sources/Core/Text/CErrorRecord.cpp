/*
 * Builds error records, which start with a message line followed by its location, and turns them
 * into log, console or user text. makeError creates a record or extends the inner one, so a single
 * record gathers lines on its way up the callers. Whoever holds it last gives it up through
 * freeError, logAndFreeError or one of the take functions. If no record can be allocated, a shared
 * static one stands in, which is neither extended nor freed.
 */
#include "CErrorRecord.h"

#include "CConsole.h"
#include "CMemPool.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace zek
{

namespace
{

constexpr int kMaxLogLine = 1023;

CErrorRecord g_outOfMemory;

bool isSharedRecord(const CErrorRecord* record)
{
    return record == &g_outOfMemory;
}

// Null when the pool has no memory. The block comes from poolAlloc, so it must go back through
// freeError, not delete.
[[nodiscard]] CErrorRecord* newRecord()
{
    void* block = poolAlloc(sizeof(CErrorRecord));
    return block ? new (block) CErrorRecord() : nullptr;
}

CString locationLine(const CString& path, int line, const CString& objectName)
{
    CString out(path);
    out.append("( ");
    out.append(CString::fromInt(line));
    if (objectName.isEmpty())
        out.append(" )");
    else
    {
        out.append(" ) // ");
        out.append(objectName);
    }
    return out;
}

} // namespace

const CErrorRecord* outOfMemoryRecord() noexcept
{
    return &g_outOfMemory;
}

void initErrorRecords() noexcept
{
    g_outOfMemory.lines.clear();
    g_outOfMemory.lines.addChars("Out of memory.");
}

void shutdownErrorRecords() noexcept
{
    g_outOfMemory.lines.clear();
}

// Drops a leading identifier: "@id Not found" becomes "Not found". A text that starts with '@' but
// has no space comes back whole.
CString messageTextOf(const CString& message) noexcept
{
    if (message.length() > 0 && message.charAt(0) == '@')
    {
        int space = message.findChar(' ');
        if (space >= 0)
            return message.substr(space + 1);
    }
    return message;
}

// With the arguments "A" and "B", "%2 of %1, 5%%" becomes "B of A, 5%". A number without an
// argument adds nothing. Arguments are appended as they are, so a '%' inside one is not expanded.
CString expandMessage(const CString& text, const CString* const* args, int argCount) noexcept
{
    CString out;
    int n = text.length();
    for (int i = 0; i < n; ++i)
    {
        char32 c = text.charAt(i);
        if (c != '%')
        {
            out.appendCodePoint(c);
            continue;
        }
        if (i + 1 >= n)
            break; // a '%' at the very end ends the text
        char32 next = text.charAt(++i);
        if (next == '%')
            out.appendCodePoint('%');
        else if (next >= '1' && next <= '9')
        {
            int index = static_cast<int>(next - '1');
            if (args && index < argCount && args[index])
                out.append(*args[index]);
        }
        // any other character after '%' is dropped with it
    }
    return out;
}

// Takes over inner and returns that same record with lines added, so the caller goes on with the
// result only. An empty message on a record that already has lines adds just the location.
[[nodiscard]] CErrorRecord* makeError(CErrorRecord* inner, const CString& path, int line,
                                      const CString& objectName, const CString& message, const CString& a1,
                                      const CString& a2, const CString& a3, const CString& a4,
                                      const CString& a5) noexcept
{
    if (isSharedRecord(inner))
        return inner;
    CErrorRecord* record = inner ? inner : newRecord();
    if (!record)
        return &g_outOfMemory;
    // Keeps the message at lines[0], where takeText looks for it, even when a new record has no
    // message.
    if (!message.isEmpty())
    {
        const CString* args[5] = {&a1, &a2, &a3, &a4, &a5};
        record->lines.add(expandMessage(messageTextOf(message), args, 5));
    }
    else if (record->lines.isEmpty())
        record->lines.addEmpty(); // the message slot
    record->lines.add(locationLine(path, line, objectName));
    return record;
}

void freeError(CErrorRecord* record) noexcept
{
    if (!record || isSharedRecord(record))
        return;
    // The record was made by placement new, so its destructor is called by hand before the block
    // goes back to the pool.
    record->~CErrorRecord();
    poolFree(record);
}

void logAndFreeError(CErrorRecord* record) noexcept
{
    if (!record)
        return;
    CErrorRecord::log(record);
    freeError(record);
}

void CErrorRecord::log(const CErrorRecord* record) noexcept
{
    if (!record)
        return;
    char line[kMaxLogLine + 1];
    for (const CString* s : record->lines)
    {
        int n = s->length() < kMaxLogLine ? s->length() : kMaxLogLine;
        // Keeps the low byte of each character, so U+20AC is logged as 0xAC; print writes UTF-8
        // instead.
        for (int i = 0; i < n; ++i)
            line[i] = static_cast<char>(s->charAt(i) & 0xFF);
        line[n] = 0;
        CConsole::print(line, true);
    }
}

void CErrorRecord::print(const CErrorRecord* record) noexcept
{
    if (!record)
        return;
    std::fputc('\n', stdout);
    for (const CString* s : record->lines)
    {
        CBuffer<uint8_t> bytes;
        // The last byte of the converted buffer is left out. If the conversion fails, only the
        // newline is printed.
        if (s->toUTF8(bytes))
            std::fwrite(bytes.data(), 1, static_cast<size_t>(bytes.capacity() - 1), stdout);
        std::fputc('\n', stdout);
    }
    std::fflush(stdout);
}

CString CErrorRecord::joinLines(const CErrorRecord* record) noexcept
{
    CString out;
    if (!record)
        return out;
    for (const CString* s : record->lines)
    {
        out.append(*s);
        out.append("\n");
    }
    return out;
}

// Uses up the record in both modes, so the caller must not touch it afterwards. A null record
// leaves out empty and returns false.
bool CErrorRecord::takeText(CErrorRecord* record, CString& out, bool allLines) noexcept
{
    out.assign(CString::empty);
    if (!record)
        return false;
    if (allLines)
        out.assign(joinLines(record));
    else if (!record->lines.isEmpty())
    {
        out.assign(record->lines[0]);
        out.append("\n");
    }
    freeError(record);
    return true;
}

// Rewrites the first line for the user: "Cannot open '/a/b.wav' (error 2)" becomes "Cannot open
// 'b.wav' (No such file or directory)". The record is freed along the way, and the location lines
// are lost with it.
bool CErrorRecord::takeUserText(CErrorRecord* record, CString& out) noexcept
{
    CString line;
    if (!takeText(record, line, false))
        return false;
    line = line.trimmed();
    const CString errorMark("(error ");
    CString words;
    int i = 0;
    while (i < line.length())
    {
        // An apostrophe with no partner after it gives -1 and is copied below like any other
        // character.
        const int close = line.charAt(i) == '\'' ? line.findChar('\'', i + 1) : -1;
        if (close > i)
        {
            // 'folder/name' -> 'name'; a folder ('.../folder/') is shown whole, for the user to find it.
            const CString quoted = line.substr(i + 1, close - i - 1);
            // "/a/b" has its last slash at 2 of 4 characters and is cut to "b"; "/a/b/" ends in
            // its slash, at 4 of 5, and stays whole.
            const int slash = quoted.findLast(CString("/"));
            const bool folder = slash >= 0 && slash == quoted.length() - 1;
            words.appendChar('\'');
            words.append(slash < 0 || folder ? quoted : quoted.substr(slash + 1));
            words.appendChar('\'');
            i = close + 1;
            continue;
        }
        if (line.find(errorMark, i) == i)
        {
            int k = i + errorMark.length();
            int code = 0;
            // The bound on code prevents int overflow: 99999 may take one more digit, giving
            // 999999 at most. A longer number leaves a digit where ')' is expected, so the mark is
            // copied unchanged.
            while (k < line.length() && line.charAt(k) >= '0' && line.charAt(k) <= '9' && code < 100000)
                code = code * 10 + int(line.charAt(k++) - '0');
            if (k > i + errorMark.length() && k < line.length() && line.charAt(k) == ')')
            {
                char buffer[128] = {};
                // The GNU strerror_r returns the text to use, which may be a static string, so the
                // result is read and not buffer.
                const char* said = strerror_r(code, buffer, sizeof buffer);
                words.appendChar('(');
                words.append(said ? said : "unknown error");
                words.appendChar(')');
                i = k + 1;
                continue;
            }
        }
        words.appendCodePoint(line.charAt(i++));
    }
    out = words;
    return true;
}

} // namespace zek
