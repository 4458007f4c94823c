#include "CProfilerList.h"

#include "CConsole.h"
#include "CFileReader.h"
#include "CTextReader.h"
#include "CTextWriter.h"

#include <sys/stat.h>

namespace zek
{

namespace
{

// The path of the failures whose location lines are fixed (documented with the behaviour): an identifier
// printed as given with the line, not a place in this tree.
constexpr const char* kTableProfilerListPath = "Sources/Core/CProfilerList";

[[nodiscard]] CErrorRecord* profilerNoMemory(int line) noexcept
{
    return makeError(nullptr, ZEK_FILE, line, CString::empty,
                     "@zekstr_CProfilerList_NoMemory Not enough memory for the profiler list.");
}

// The line (from 1) of the first byte that is not part of well-formed UTF-8 (no overlong forms, surrogates
// or code points past U+10FFFF), or 0 when all of it is.
int32_t firstMalformedLine(const uint8_t* bytes, int32_t count) noexcept
{
    int32_t line = 1;
    int32_t i = 0;
    while (i < count)
    {
        const uint8_t lead = bytes[i];
        if (lead < 0x80)
        {
            line += lead == '\n' ? 1 : 0;
            ++i;
            continue;
        }
        int32_t follow = 0;
        uint32_t value = 0;
        uint32_t least = 0;
        if ((lead & 0xE0) == 0xC0)
            follow = 1, value = lead & 0x1F, least = 0x80;
        else if ((lead & 0xF0) == 0xE0)
            follow = 2, value = lead & 0x0F, least = 0x800;
        else if ((lead & 0xF8) == 0xF0)
            follow = 3, value = lead & 0x07, least = 0x10000;
        else
            return line;
        if (count - i <= follow)
            return line;
        for (int32_t k = 1; k <= follow; ++k)
        {
            if ((bytes[i + k] & 0xC0) != 0x80)
                return line;
            value = (value << 6) | (bytes[i + k] & 0x3F);
        }
        if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return line;
        i += follow + 1;
    }
    return 0;
}

// Whether the list's name still leads to the file open in file.
bool namesLockedFile(const CFileReader& file) noexcept
{
    struct stat open
    {
    };
    struct stat named
    {
    };
    return fstat(file.descriptor(), &open) == 0 && stat(CProfilerList::kFileName, &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

} // namespace

CProfilerList::~CProfilerList()
{
    if (CErrorRecord* err = dropFile(ZEK_HERE))
    {
        CErrorRecord::log(err);
        freeError(err);
    }
}

CErrorRecord* CProfilerList::dropFile(const CString& file, int line) noexcept
{
    if (!m_file)
        return nullptr;
    CErrorRecord* err = m_file->close();
    delete m_file;
    m_file = nullptr;
    return err ? wrapError(err, file, line) : nullptr;
}

CErrorRecord* CProfilerList::open(int32_t timeoutMs) noexcept
{
    m_ids.clear();
    m_names.clear();
    m_highestId = -1;
    // Cleared only once the whole file was read.
    m_unread = true;

    if (CErrorRecord* err = dropFile(ZEK_HERE))
    {
        CErrorRecord::log(err);
        freeError(err);
    }
    m_file = new CFileReader();
    if (!m_file)
        return profilerNoMemory(__LINE__);
    if (CErrorRecord* err = m_file->open(kFileName, true))
    {
        freeError(dropFile(ZEK_HERE));
        return wrapError(err, kTableProfilerListPath, 19);
    }

    for (int attempt = 0;; ++attempt)
    {
        bool locked = false;
        if (CErrorRecord* err = m_file->lock(locked, timeoutMs, kLockRetryMs))
        {
            freeError(dropFile(ZEK_HERE));
            return wrapError(err, kTableProfilerListPath, 22);
        }
        if (!locked)
        {
            if (CErrorRecord* err = dropFile(kTableProfilerListPath, 26))
                return err;
            return makeError(nullptr, kTableProfilerListPath, 29, CString::empty,
                             "@zekstr_CProfilerList_open File was not locked.");
        }
        // A save renames a new list over the file: a lock won on the list it replaced is taken again on the
        // list in its place.
        if (namesLockedFile(*m_file) || attempt >= 100)
            break;
        freeError(dropFile(ZEK_HERE));
        m_file = new CFileReader();
        if (!m_file)
            return profilerNoMemory(__LINE__);
        if (CErrorRecord* err = m_file->open(kFileName, true))
        {
            freeError(dropFile(ZEK_HERE));
            return wrapError(err, kTableProfilerListPath, 19);
        }
    }

    // A failure below releases the file: a lock nobody will save through must not stay held.
    CErrorRecord* err = parse();
    if (err)
    {
        freeError(dropFile(ZEK_HERE));
        return err;
    }
    m_unread = false;
    if (timeoutMs < 0)
        return dropFile(kTableProfilerListPath, 99);
    return nullptr;
}

CErrorRecord* CProfilerList::parse() noexcept
{
    int32_t size = 0;
    if (CErrorRecord* err = m_file->getSizeInt(size))
        return wrapError(err, kTableProfilerListPath, 33);
    if (CErrorRecord* err = m_file->setPosition(0))
        return wrapError(err, kTableProfilerListPath, 33);
    CBuffer<uint8_t> bytes;
    if (!bytes.setCapacity(size))
        return profilerNoMemory(__LINE__);
    if (CErrorRecord* err = m_file->read(bytes.data(), size))
        return wrapError(err, kTableProfilerListPath, 33);
    // Bytes that are no UTF-8 would be read as other characters, or swallow a line end with the records
    // after it, and a save would lose them: the file is refused and stays as it is.
    if (const int32_t line = firstMalformedLine(bytes.data(), size))
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CProfilerList_parse_NotUtf8 The profiler list is not UTF-8 in line %1.",
                         CString::fromInt(line));
    CTextReader reader;
    if (CErrorRecord* err =
            reader.openBytes(bytes.data(), size, m_file->fileName(), false, CTextReader::kUtf8))
        return wrapError(err, kTableProfilerListPath, 33);
    // Every line feed ends a record.
    reader.setNewlineSkipping(false, false);

    CString field;
    CString name;
    int32_t id = 0;
    int fieldIndex = 0;
    bool hasRecord = false;
    for (;;)
    {
        const char32 c = reader.getChar();
        if (c != ';' && c != '\n' && c != 0)
        {
            if (fieldIndex < 2)
                field.appendCodePoint(c);
            continue;
        }
        if (fieldIndex == 0 && (c == ';' || !field.isEmpty()))
        {
            id = field.toInt(0);
            hasRecord = true;
        }
        else if (fieldIndex == 1)
            name = field;
        field = CString::empty;
        if (c == ';')
        {
            ++fieldIndex;
            continue;
        }
        // Whatever cannot be kept whole refuses the file, which then stays as it is: a save would lose
        // the records after a zero byte, or one of two records sharing an id.
        if (c == 0 && !reader.isAtEnd())
            return makeError(
                nullptr, ZEK_HERE, CString::empty,
                "@zekstr_CProfilerList_parse_ZeroByte The profiler list holds a zero byte in line %1.",
                CString::fromInt(int32_t(reader.line())));
        if (hasRecord)
        {
            const CString* const* known = m_ids.findValue(id);
            if (known && !(**known == name))
                return makeError(nullptr, ZEK_HERE, CString::empty,
                                 "@zekstr_CProfilerList_parse_SharedId The profiler list gives id %1 to both "
                                 "'%2' and '%3'.",
                                 CString::fromInt(id), **known, name);
            if (!enter(id, name))
                return profilerNoMemory(__LINE__);
        }
        if (c == 0)
            return nullptr;
        fieldIndex = 0;
        hasRecord = false;
        name = CString::empty;
    }
}

bool CProfilerList::enter(int32_t id, const CString& name) noexcept
{
    NameMap::Node* nameNode = m_names.findOrInsert(name);
    if (!nameNode)
        return false;
    nameNode->value = id;
    IdMap::Node* idNode = m_ids.findOrInsert(id);
    if (!idNode)
        return false;
    idNode->value = &nameNode->key;
    if (id > m_highestId)
        m_highestId = id;
    return true;
}

int32_t CProfilerList::getId(const CString& name) noexcept
{
    if (const int32_t* id = m_names.findValue(name))
        return *id;
    if (m_highestId == INT32_MAX)
        return -1;
    const int32_t id = m_highestId + 1;
    if (!enter(id, name))
        return -1;
    return id;
}

CErrorRecord* CProfilerList::save() noexcept
{
    // Written as every other file: a new file beside the list, forced to storage and renamed over it, while
    // the old file's lock is still held; a failure or a kill leaves the old list whole.
    CTextWriter writer;
    if (m_unread)
    {
        // The file holds records this list never read: it stays as it is.
        CConsole::printLine("Profiler list not read whole: saved to '%s', '%s' kept as it is",
                            kUnreadFileName, kFileName);
        freeError(dropFile(ZEK_HERE));
        if (CErrorRecord* err = writer.openReplace(kUnreadFileName))
            return wrapError(err, ZEK_HERE);
    }
    else if (CErrorRecord* err = writer.openReplace(kFileName))
    {
        freeError(dropFile(ZEK_HERE));
        return wrapError(err, kTableProfilerListPath, 118);
    }

    CErrorRecord* err = nullptr;
    for (const IdMap::Node& entry : m_ids)
    {
        CString line(CString::fromInt(entry.key), ";");
        line.append(*entry.value);
        if ((err = writer.writeText(line, true)))
        {
            err = wrapError(err, kTableProfilerListPath, 129);
            break;
        }
    }
    if (!err)
        if ((err = writer.close(true)))
            err = wrapError(err, kTableProfilerListPath, 132);
    // The lock goes only now: a process waiting for it finds the new list in place.
    if (CErrorRecord* dropped = dropFile(ZEK_HERE))
    {
        if (err)
            freeError(dropped);
        else
            err = dropped;
    }
    return err;
}

} // namespace zek
