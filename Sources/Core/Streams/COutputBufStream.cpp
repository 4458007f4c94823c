/*
 * Collects written bytes in one buffer and hands them to a target stream when the buffer lacks
 * room or flush is called. Raw writes and encoded text share the buffer and its fill count, so
 * their bytes reach the target in call order. Bytes wait only while a target is attached: nothing
 * is buffered without one, and open refuses to switch while some are waiting. The fill count is
 * reset before waiting bytes are sent, so a failed piece is dropped and not sent twice.
 */
#include "COutputBufStream.h"

#include "CErrorRecord.h"
#include "CString.h"
#include "CUtf8Writer.h"

#include <cstring>

namespace zek
{

namespace
{
// Fixed location lines of the failures documented with the class's behaviour: an identifier of the failure,
// printed as given wherever the call sits (not a place in this tree).
constexpr const char* kTableOutputBufStreamPath = "Sources/Core/COutputBufStream";
} // namespace

// If bytes are still waiting, the target must outlive this object, because flush writes to it.
COutputBufStream::~COutputBufStream()
{
    if (CErrorRecord* err = flush())
    {
        CErrorRecord::log(err);
        freeError(err);
    }
}

CErrorRecord* COutputBufStream::noTarget(int line) const
{
    return makeError(nullptr, ZEK_FILE, line, CString::empty,
                     "@zekstr_COutputBufStream_write_NoStream Output stream not specified.");
}

CErrorRecord* COutputBufStream::open(COutputStream* target)
{
    if (m_count >= 1)
        return makeError(nullptr, kTableOutputBufStreamPath, 74, CString::empty,
                         "@zekstr_COutputBufStream_open_NoPriorFlushCall A previously opened stream was not "
                         "flushed.");
    // A buffer that is already large enough is kept, so opening again does not allocate.
    if (m_buffer.capacity() < kBufferBytes && !m_buffer.setCapacity(kBufferBytes))
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_COutputBufStream_open_NoMemory Not enough memory for the buffer.");
    m_target = target;
    return nullptr;
}

CErrorRecord* COutputBufStream::write(const void* buffer, int32_t count)
{
    // Tested ahead of the target, so an empty or negative count succeeds even before open.
    if (count < 1)
        return nullptr;
    if (!m_target)
        return noTarget(__LINE__);
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    const int32_t capacity = m_buffer.capacity();
    const int32_t free = capacity - m_count;
    // A write that fills the buffer exactly leaves it waiting; the next non-empty write or a flush
    // sends it.
    if (count <= free)
    {
        std::memcpy(m_buffer.data() + m_count, bytes, static_cast<size_t>(count));
        m_count += count;
        return nullptr;
    }
    // Topping up the buffer first keeps the byte order and gives the target a full piece. With a
    // capacity of 32768 and 30000 bytes waiting, a write of 40000 adds 2768 here and passes the
    // other 37232 straight on; a write of 10000 leaves 7232 in the buffer.
    std::memcpy(m_buffer.data() + m_count, bytes, static_cast<size_t>(free));
    m_count = 0;
    if (CErrorRecord* err = m_target->write(m_buffer.data(), capacity))
        return wrapError(err, kTableOutputBufStreamPath, 37);
    const int32_t rest = count - free;
    if (rest >= capacity)
    {
        if (CErrorRecord* err = m_target->write(bytes + free, rest))
            return wrapError(err, kTableOutputBufStreamPath, 44);
        return nullptr;
    }
    std::memcpy(m_buffer.data(), bytes + free, static_cast<size_t>(rest));
    m_count = rest;
    return nullptr;
}

template<typename Ch, int MaxBytes, typename Encode>
CErrorRecord* COutputBufStream::writeText(const Ch* text, bool terminator, Encode encode, int lineFull)
{
    if (!m_target)
        return noTarget(__LINE__);
    const int32_t capacity = m_buffer.capacity();
    // Before each character (the terminator counts as one) the buffer must have room for the longest
    // sequence; otherwise the waiting bytes go to the target first.
    for (const Ch* p = text;; ++p)
    {
        const bool end = *p == 0;
        if (end && !terminator)
            break;
        // encode is given no limit, so the room must exist beforehand. Pieces sent from here can
        // therefore be shorter than the capacity.
        if (capacity - m_count < MaxBytes)
        {
            const int32_t n = m_count;
            m_count = 0;
            if (CErrorRecord* err = m_target->write(m_buffer.data(), n))
                return wrapError(err, kTableOutputBufStreamPath, lineFull);
        }
        uint8_t* at = m_buffer.data() + m_count;
        if (end)
        {
            *at = 0;
            ++m_count;
            break;
        }
        m_count += encode(static_cast<uint32_t>(*p), at);
    }
    return nullptr;
}

CErrorRecord* COutputBufStream::writeText8(const char* text, bool terminator)
{
    return writeText<unsigned char, kUtf8MaxChar8>(
        reinterpret_cast<const unsigned char*>(text), terminator,
        [](uint32_t c, uint8_t* out) { return encodeUtf8Char8(static_cast<uint8_t>(c), out); }, 21);
}

CErrorRecord* COutputBufStream::writeText32(const char32_t* text, bool terminator)
{
    return writeText<char32_t, kUtf8MaxChar32>(
        text, terminator, [](uint32_t c, uint8_t* out) { return encodeUtf8Char32(c, out); }, 74);
}

CErrorRecord* COutputBufStream::flush()
{
    // This return also covers a stream that was never opened; past it, waiting bytes imply a
    // target, so m_target needs no test.
    if (m_count < 1)
        return nullptr;
    const int32_t n = m_count;
    m_count = 0;
    if (CErrorRecord* err = m_target->write(m_buffer.data(), n))
        return wrapError(err, kTableOutputBufStreamPath, 94);
    return nullptr;
}

} // namespace zek
