#include "CWriteSeqBuffer.h"

#include "CErrorRecord.h"
#include "CMemPool.h"
#include "CString.h"
#include "CUtf8Writer.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace zek
{

namespace
{
// Fixed location lines of the failures documented with the class's behaviour: an identifier of the failure,
// printed as given wherever the call sits (not a place in this tree).
constexpr const char* kTableWriteSeqBufferPath = "Sources/Core/CWriteSeqBuffer";

[[nodiscard]] CErrorRecord* bufferNoMemory(int line, uint64_t bytes)
{
    return makeError(
        nullptr, ZEK_FILE, line, CString::empty,
        "@zekstr_CWriteSeqBuffer_NoMemory Not enough memory to grow the write buffer by %1 bytes.",
        CString::fromInt64(static_cast<int64_t>(bytes)));
}
} // namespace

CWriteSeqBuffer::CWriteSeqBuffer() noexcept
{
    m_write = m_first;
    // Four records are inline, so the first add cannot fail.
    m_chunks.add(Chunk{m_first, 0, 0});
}

CWriteSeqBuffer::~CWriteSeqBuffer()
{
    freeChunks();
}

void* CWriteSeqBuffer::operator new(size_t size) noexcept
{
    return poolAlloc(size);
}

void CWriteSeqBuffer::operator delete(void* block) noexcept
{
    poolFree(block);
}

void CWriteSeqBuffer::freeChunks()
{
    for (int i = 1; i < m_chunks.count(); ++i)
        poolFree(m_chunks[i].data);
    m_chunks.setCount(1);
}

void CWriteSeqBuffer::reset()
{
    freeChunks();
    m_chunks[0].used = 0;
    m_capacity = kInlineChunkBytes;
    m_free = kInlineChunkBytes;
    m_write = m_first;
}

uint32_t CWriteSeqBuffer::nextChunkBytes(uint32_t minBytes) const
{
    uint32_t base = m_chunks.count() < kSmallChunkLimit ? kSmallChunkBytes : kLargeChunkBytes;
    return minBytes > base ? minBytes : base;
}

bool CWriteSeqBuffer::startChunk(uint32_t minBytes)
{
    uint32_t bytes = nextChunkBytes(minBytes);
    // Sizes are reported as int32: the contents never grow past that, so getSize() and detachData() stay
    // exact. Only chunks grow the buffer, and a new chunk can at most fill up.
    if (static_cast<uint64_t>(getSize()) + bytes > static_cast<uint64_t>(INT32_MAX))
        return false;
    auto* block = static_cast<uint8_t*>(poolAlloc(bytes));
    if (!block)
        return false;
    const uint32_t used = m_capacity - m_free;
    if (!m_chunks.add(Chunk{block, 0, 0}))
    {
        poolFree(block);
        return false;
    }
    m_chunks[m_chunks.count() - 2].used = used;
    m_capacity = bytes;
    m_free = bytes;
    m_write = block;
    return true;
}

CErrorRecord* CWriteSeqBuffer::write(const void* buffer, int32_t count)
{
    if (count < 1)
        return nullptr;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    uint32_t n = static_cast<uint32_t>(count);
    if (n <= m_free)
    {
        std::memcpy(m_write, bytes, n);
        m_write += n;
        m_free -= n;
        return nullptr;
    }
    // Fill the current chunk, then one new chunk takes all the rest.
    const uint32_t head = m_free;
    const uint32_t rest = n - head;
    uint8_t* tail = m_write;
    if (!startChunk(rest))
        return bufferNoMemory(__LINE__, rest);
    if (head > 0)
        std::memcpy(tail, bytes, head);
    m_chunks[m_chunks.count() - 2].used += head;
    std::memcpy(m_write, bytes + head, rest);
    m_write += rest;
    m_free -= rest;
    return nullptr;
}

template<typename Ch, int MaxBytes, typename Encode>
CErrorRecord* CWriteSeqBuffer::writeText(const Ch* text, bool terminator, Encode encode)
{
    // Before each character (the terminator counts as one) the chunk must have room for the longest
    // sequence; otherwise a new chunk starts, leaving the old one up to MaxBytes - 1 bytes short.
    for (const Ch* p = text;; ++p)
    {
        const bool end = *p == 0;
        if (end && !terminator)
            break;
        if (m_free < static_cast<uint32_t>(MaxBytes) && !startChunk(0))
            return bufferNoMemory(__LINE__, nextChunkBytes(0));
        int n = end ? (*m_write = 0, 1) : encode(static_cast<uint32_t>(*p), m_write);
        m_write += n;
        m_free -= static_cast<uint32_t>(n);
        if (end)
            break;
    }
    return nullptr;
}

CErrorRecord* CWriteSeqBuffer::writeText8(const char* text, bool terminator)
{
    return writeText<unsigned char, kUtf8MaxChar8>(reinterpret_cast<const unsigned char*>(text), terminator,
                                                   [](uint32_t c, uint8_t* out)
                                                   { return encodeUtf8Char8(static_cast<uint8_t>(c), out); });
}

CErrorRecord* CWriteSeqBuffer::writeText32(const char32_t* text, bool terminator)
{
    return writeText<char32_t, kUtf8MaxChar32>(
        text, terminator, [](uint32_t c, uint8_t* out) { return encodeUtf8Char32(c, out); });
}

uint32_t CWriteSeqBuffer::chunkUsed(int index) const
{
    return index == m_chunks.count() - 1 ? m_capacity - m_free : m_chunks[index].used;
}

int32_t CWriteSeqBuffer::getSize() const
{
    uint64_t total = m_capacity - m_free;
    for (int i = 0; i + 1 < m_chunks.count(); ++i)
        total += m_chunks[i].used;
    return static_cast<int32_t>(total);
}

CErrorRecord* CWriteSeqBuffer::writeTo(COutputStream& stream) const
{
    const int last = m_chunks.count() - 1;
    for (int i = 0; i <= last; ++i)
    {
        if (CErrorRecord* err = stream.write(m_chunks[i].data, static_cast<int32_t>(chunkUsed(i))))
            return wrapError(err, kTableWriteSeqBufferPath, i < last ? 148 : 152);
    }
    return nullptr;
}

void CWriteSeqBuffer::copyTo(void* dest) const
{
    auto* out = static_cast<uint8_t*>(dest);
    for (int i = 0; i < m_chunks.count(); ++i)
    {
        uint32_t used = chunkUsed(i);
        if (used > 0)
            std::memcpy(out, m_chunks[i].data, used);
        out += used;
    }
}

CErrorRecord* CWriteSeqBuffer::detachData(CBuffer<uint8_t>& out)
{
    const int32_t total = getSize();
    CBuffer<uint8_t> fresh;
    if (!fresh.setCapacity(total))
        return bufferNoMemory(__LINE__, static_cast<uint64_t>(total));
    copyTo(fresh.data());
    out = static_cast<CBuffer<uint8_t>&&>(fresh);
    reset();
    return nullptr;
}

void CWriteSeqBuffer::dumpToStdout() const
{
    for (int i = 0; i < m_chunks.count(); ++i)
        std::fwrite(m_chunks[i].data, 1, chunkUsed(i), stdout);
    std::fflush(stdout);
}

} // namespace zek
