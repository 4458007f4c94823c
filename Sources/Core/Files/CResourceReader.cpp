/*
 * Owns one stream at a time and forwards to it: opening picks a reader over embedded data or,
 * where the process-wide switch allows it, a file, and the other calls pass through to that
 * reader. With no stream attached, the forwarding calls return a not-open error, except the data
 * pointer call, which answers null. Errors from the inner stream are wrapped with a fixed path and
 * number, so the error chain shows which operation failed.
 */
#include "CResourceReader.h"

#include "CEmbeddedResources.h"
#include "CErrorRecord.h"
#include "CFileReader.h"
#include "CMemoryReader.h"
#include "CString.h"

#include <atomic>

namespace zek
{

namespace
{
// Fixed location lines of the failures documented with the class's behaviour: an identifier of the failure,
// printed as given wherever the call sits (not a place in this tree).
constexpr const char* kTableResourceReaderPath = "Sources/Core/CResourceReader";

// Relaxed order is enough for this flag, since it publishes no other data. A change affects later
// open calls, not a stream already attached.
std::atomic<bool> g_fileFallback{false};

[[nodiscard]] CErrorRecord* noMemory(int line)
{
    return makeError(nullptr, ZEK_FILE, line, CString::empty,
                     "@zekstr_CResourceReader_open_NoMemory Not enough memory to open a resource.");
}
} // namespace

void CResourceReader::setFileFallback(bool enabled) noexcept
{
    g_fileFallback.store(enabled, std::memory_order_relaxed);
}

bool CResourceReader::fileFallback() noexcept
{
    return g_fileFallback.load(std::memory_order_relaxed);
}

CResourceReader::~CResourceReader()
{
    release();
}

void CResourceReader::release()
{
    // Deleting null does nothing, so this may run with no stream attached. Clearing the pointer
    // afterwards turns later calls into the not-open error instead of a use of the deleted reader.
    delete m_stream;
    m_stream = nullptr;
}

CErrorRecord* CResourceReader::notOpen(int line) const
{
    return makeError(nullptr, ZEK_FILE, line, CString::empty,
                     "@zekstr_CResourceReader_NotOpen Resource reader used before a resource was opened.");
}

CErrorRecord* CResourceReader::open(const CString& name)
{
    // Done before the lookup, so a name that is not found leaves no stream attached; the previous
    // one is gone even when this open fails.
    release();
    if (const CResourceBlob* blob = findEmbeddedResource(name))
    {
        auto* reader = new CMemoryReaderStatic(blob->data, static_cast<int32_t>(blob->size));
        if (!reader)
            return noMemory(__LINE__);
        m_stream = reader;
        return nullptr;
    }
    if (!fileFallback())
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CResourceReader_open_NotFound Unable to find resource '%1'.", name);
    auto* file = new CFileReader();
    if (!file)
        return noMemory(__LINE__);
    // Attached before the file is opened: whether that succeeds or fails, release finds the reader
    // here and deletes it.
    m_stream = file;
    if (CErrorRecord* err = file->open(name, false))
        return wrapError(err, kTableResourceReaderPath, 29);
    return nullptr;
}

const uint8_t* CResourceReader::getDataPointer()
{
    return m_stream ? m_stream->getDataPointer() : nullptr;
}

CErrorRecord* CResourceReader::skip(int32_t count)
{
    if (!m_stream)
        return notOpen(__LINE__);
    if (CErrorRecord* err = m_stream->skip(count))
        return wrapError(err, kTableResourceReaderPath, 48);
    return nullptr;
}

CErrorRecord* CResourceReader::read(void* buffer, int32_t count)
{
    if (!m_stream)
        return notOpen(__LINE__);
    if (CErrorRecord* err = m_stream->read(buffer, count))
        return wrapError(err, kTableResourceReaderPath, 57);
    return nullptr;
}

CErrorRecord* CResourceReader::readPart(void* buffer, int32_t& count)
{
    if (!m_stream)
        return notOpen(__LINE__);
    if (CErrorRecord* err = m_stream->readPart(buffer, count))
        return wrapError(err, kTableResourceReaderPath, 66);
    return nullptr;
}

CErrorRecord* CResourceReader::getPosition(int64_t& position)
{
    if (!m_stream)
        return notOpen(__LINE__);
    if (CErrorRecord* err = m_stream->getPosition(position))
        return wrapError(err, kTableResourceReaderPath, 75);
    return nullptr;
}

CErrorRecord* CResourceReader::setPosition(int64_t position)
{
    if (!m_stream)
        return notOpen(__LINE__);
    if (CErrorRecord* err = m_stream->setPosition(position))
        return wrapError(err, kTableResourceReaderPath, 84);
    return nullptr;
}

CErrorRecord* CResourceReader::getSize(int64_t& size)
{
    if (!m_stream)
        return notOpen(__LINE__);
    if (CErrorRecord* err = m_stream->getSize(size))
        return wrapError(err, kTableResourceReaderPath, 93);
    return nullptr;
}

} // namespace zek
