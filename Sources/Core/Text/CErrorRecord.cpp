#include "CErrorRecord.h"

#include "CConsole.h"
#include "CMemPool.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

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

bool CErrorRecord::takeUserText(CErrorRecord* record, CString& out) noexcept
{
    CString line;
    if (!takeText(record, line, false))
        return false;
    CBuffer<uint8_t> bytes;
    if (!line.trimmed().toUTF8(bytes))
    {
        out = line.trimmed();
        return true;
    }
    const std::string text(reinterpret_cast<const char*>(bytes.data()));
    std::string words;
    size_t i = 0;
    while (i < text.size())
    {
        const size_t close = text[i] == '\'' ? text.find('\'', i + 1) : std::string::npos;
        if (close != std::string::npos)
        {
            // 'folder/name' -> 'name'
            const std::string quoted = text.substr(i + 1, close - i - 1);
            const size_t slash = quoted.find_last_of('/');
            words += "'" + (slash == std::string::npos ? quoted : quoted.substr(slash + 1)) + "'";
            i = close + 1;
            continue;
        }
        int code = 0;
        int used = 0;
        if (text.compare(i, 7, "(error ") == 0 &&
            std::sscanf(text.c_str() + i, "(error %d)%n", &code, &used) == 1 && used > 0)
        {
            char buffer[128] = {};
            const char* said = strerror_r(code, buffer, sizeof buffer);
            words += std::string("(") + (said ? said : "unknown error") + ")";
            i += size_t(used);
            continue;
        }
        words += text[i++];
    }
    if (!out.assignUTF8(words.c_str()))
        out = line.trimmed();
    return true;
}

} // namespace zek
