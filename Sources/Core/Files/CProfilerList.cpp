#include "CProfilerList.h"

#include "CFileReader.h"
#include "CTextReader.h"
#include "CTextWriter.h"

namespace zek
{

namespace
{

const CString kPath(CProfilerList::kHeaderPath);

[[nodiscard]] CErrorRecord* noMemory(int line) noexcept
{
    return makeError(nullptr, kPath, line, CString::empty,
                     "@zekstr_CProfilerList_NoMemory Not enough memory for the profiler list.");
}

} // namespace

CProfilerList::~CProfilerList()
{
    if (CErrorRecord* err = dropFile(__LINE__))
    {
        CErrorRecord::log(err);
        freeError(err);
    }
}

CErrorRecord* CProfilerList::dropFile(int line) noexcept
{
    if (!m_file)
        return nullptr;
    CErrorRecord* err = m_file->close();
    delete m_file;
    m_file = nullptr;
    return err ? wrapError(err, kPath, line) : nullptr;
}

CErrorRecord* CProfilerList::open(int32_t timeoutMs) noexcept
{
    m_ids.clear();
    m_names.clear();
    m_highestId = -1;

    if (CErrorRecord* err = dropFile(__LINE__))
    {
        CErrorRecord::log(err);
        freeError(err);
    }
    m_file = new CFileReader();
    if (!m_file)
        return noMemory(__LINE__);
    if (CErrorRecord* err = m_file->open(kFileName, true))
    {
        freeError(dropFile(__LINE__));
        return wrapError(err, kPath, 19);
    }

    bool locked = false;
    if (CErrorRecord* err = m_file->lock(locked, timeoutMs, kLockRetryMs))
    {
        freeError(dropFile(__LINE__));
        return wrapError(err, kPath, 22);
    }
    if (!locked)
    {
        if (CErrorRecord* err = dropFile(26))
            return err;
        return makeError(nullptr, kPath, 29, CString::empty,
                         "@zekstr_CProfilerList_open File was not locked.");
    }

    // A failure below releases the file: a lock nobody will save through must not stay held.
    CErrorRecord* err = parse();
    if (err)
    {
        freeError(dropFile(__LINE__));
        return err;
    }
    if (timeoutMs < 0)
        return dropFile(99);
    return nullptr;
}

CErrorRecord* CProfilerList::parse() noexcept
{
    CTextReader reader;
    if (CErrorRecord* err = reader.open(*m_file, false, CTextReader::kUtf8))
        return wrapError(err, kPath, 33);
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
                nullptr, kPath, __LINE__, CString::empty,
                "@zekstr_CProfilerList_parse_ZeroByte The profiler list holds a zero byte in line %1.",
                CString::fromInt(int32_t(reader.line())));
        if (hasRecord)
        {
            const CString* const* known = m_ids.findValue(id);
            if (known && !(**known == name))
                return makeError(nullptr, kPath, __LINE__, CString::empty,
                                 "@zekstr_CProfilerList_parse_SharedId The profiler list gives id %1 to both "
                                 "'%2' and '%3'.",
                                 CString::fromInt(id), **known, name);
            if (!enter(id, name))
                return noMemory(__LINE__);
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
    CTextWriter writer;
    if (m_file)
    {
        // The writer takes over the descriptor and its lock; the emptied file object goes.
        CErrorRecord* err = writer.inherit(*m_file);
        delete m_file;
        m_file = nullptr;
        if (err)
            return wrapError(err, kPath, 114);
    }
    else if (CErrorRecord* err = writer.open(kFileName))
        return wrapError(err, kPath, 118);

    for (const IdMap::Node& entry : m_ids)
    {
        CString line(CString::fromInt(entry.key), ";");
        line.append(*entry.value);
        if (CErrorRecord* err = writer.writeText(line, true))
            return wrapError(err, kPath, 129);
    }
    if (CErrorRecord* err = writer.close(true))
        return wrapError(err, kPath, 132);
    return nullptr;
}

} // namespace zek
