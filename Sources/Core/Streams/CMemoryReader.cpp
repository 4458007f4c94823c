/*
 * Moves a cursor through a fixed block of bytes and copies from it without changing the block. The
 * methods that move the cursor check or clamp their argument first, which keeps the position
 * between 0 and the size, where the size itself means the end. Each check relies on the earlier
 * calls having kept that range.
 */
#include "CMemoryReader.h"

#include "CErrorRecord.h"
#include "CString.h"

#include <cstring>
#include <new>

namespace zek
{

namespace
{
// Fixed location lines of the failures documented with the class's behaviour: an identifier of the failure,
// printed as given wherever the call sits (not a place in this tree).
constexpr const char* kTableMemoryReaderPath = "Sources/Core/CMemoryReader";
} // namespace

CErrorRecord* CMemoryReader::skip(int32_t count)
{
    // With size 12 and position 10, a count of 2 passes and moves to 12, while 3 would give 13 and
    // fails.
    if (count < 0 || int64_t(m_position) + count > m_size)
        return makeError(
            nullptr, kTableMemoryReaderPath, 68, CString::empty,
            "@zekstr_CMemoryReader_skip_EOF Premature end of memory resource while skipping (pos %1, "
            "count %2, size %3).",
            CString::fromInt(m_position), CString::fromInt(count), CString::fromInt(m_size));
    m_position += count;
    return nullptr;
}

CErrorRecord* CMemoryReader::read(void* buffer, int32_t count)
{
    if (count < 0 || int64_t(m_position) + count > m_size)
        return makeError(
            nullptr, kTableMemoryReaderPath, 87, CString::empty,
            "@zekstr_CMemoryReader_read_EOF Premature end of memory resource while reading (pos %1, "
            "count %2, size %3).",
            CString::fromInt(m_position), CString::fromInt(count), CString::fromInt(m_size));
    // A zero count skips memcpy, whose pointers must be valid even when no bytes are copied.
    if (count > 0)
        std::memcpy(buffer, m_data + m_position, static_cast<size_t>(count));
    m_position += count;
    return nullptr;
}

CErrorRecord* CMemoryReader::readPart(void* buffer, int32_t& count)
{
    // count is both request and result: with 3 bytes left, a request of 8 comes back as 3 and a
    // negative one as 0.
    const int32_t left = m_size - m_position;
    if (count > left)
        count = left;
    if (count < 0)
        count = 0;
    if (count > 0)
        std::memcpy(buffer, m_data + m_position, static_cast<size_t>(count));
    m_position += count;
    return nullptr;
}

CErrorRecord* CMemoryReader::getPosition(int64_t& position)
{
    position = m_position;
    return nullptr;
}

CErrorRecord* CMemoryReader::setPosition(int64_t position)
{
    // A position equal to the size is accepted. The check also guarantees that the narrowing to
    // int32_t below loses nothing.
    if (position < 0 || position > m_size)
        return makeError(
            nullptr, kTableMemoryReaderPath, 137, CString::empty,
            "@zekstr_CMemoryReader_setPosition_seek Positioning beyond memory resource end (newpos %1, "
            "size %2).",
            CString::fromInt64(position), CString::fromInt(m_size));
    m_position = static_cast<int32_t>(position);
    return nullptr;
}

CErrorRecord* CMemoryReader::getSize(int64_t& size)
{
    size = m_size;
    return nullptr;
}

// When memory runs out this returns null, and because the operator is noexcept the new expression
// then yields null without running the constructor.
void* CMemoryReaderStatic::operator new(size_t size) noexcept
{
    return ::operator new(size, std::nothrow);
}

void CMemoryReaderStatic::operator delete(void* block) noexcept
{
    ::operator delete(block);
}

} // namespace zek
