// A growable in-memory output stream: written in any number of pieces, taken out as one byte block
// (detachData) or copied to another stream (writeTo). It grows by adding chunks and never moves bytes
// already written; the first kilobyte lives inside the object, so short messages need no allocation.
#pragma once

#include "CArray.h"
#include "COutputStream.h"
#include "CZekMemAllocator.h"

#include <cstddef>
#include <cstdint>

namespace zek
{

class CWriteSeqBuffer : public CZekMemAllocator, public COutputStream
{
public:
    static constexpr uint32_t kInlineChunkBytes = 1024;
    static constexpr uint32_t kSmallChunkBytes = 2048;
    static constexpr uint32_t kLargeChunkBytes = 32768;
    // Chunks (the inline one included) after which every new chunk is a large one.
    static constexpr int kSmallChunkLimit = 6;

    CWriteSeqBuffer() noexcept;
    ~CWriteSeqBuffer() override;
    // The chunk list points into the object itself.
    CWriteSeqBuffer(const CWriteSeqBuffer&) = delete;
    CWriteSeqBuffer& operator=(const CWriteSeqBuffer&) = delete;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    // Appends the bytes. Fails only when the pooled allocator has no memory for a new chunk; nothing is
    // written then.
    [[nodiscard]] CErrorRecord* write(const void* buffer, int32_t count) override;
    // Append the text as UTF-8 (see COutputStream); fail only for lack of memory, keeping what was
    // encoded so far.
    [[nodiscard]] CErrorRecord* writeText8(const char* text, bool terminator) override;
    [[nodiscard]] CErrorRecord* writeText32(const char32_t* text, bool terminator) override;

    // Total bytes written.
    int32_t getSize() const;
    // Each chunk's bytes in order, one write per chunk (one write of 0 bytes when empty).
    [[nodiscard]] CErrorRecord* writeTo(COutputStream& stream) const;
    // out's storage is replaced by the contents; the buffer becomes empty. Fails, with both unchanged,
    // when out's storage cannot be allocated.
    [[nodiscard]] CErrorRecord* detachData(CBuffer<uint8_t>& out);
    // Copies the contents to dest, which holds at least getSize() bytes.
    void copyTo(void* dest) const;
    // Writes the contents to the standard output, chunk by chunk, and flushes it (diagnostics).
    void dumpToStdout() const;
    // Returns every chunk but the inline one; the buffer is empty again.
    void reset();

    // Chunk layout, for tests and diagnostics.
    int chunkCount() const { return m_chunks.count(); }
    uint32_t chunkUsed(int index) const;
    uint32_t chunkCapacity() const { return m_capacity; }

private:
    struct Chunk
    {
        uint8_t* data;
        uint32_t used; // set when a later chunk is started
        uint32_t reserved;
    };
    static_assert(sizeof(Chunk) == 16);

    // Closes the current chunk at its used size and starts a new one of at least minBytes.
    bool startChunk(uint32_t minBytes);
    uint32_t nextChunkBytes(uint32_t minBytes) const;
    void freeChunks();
    template<typename Ch, int MaxBytes, typename Encode>
    [[nodiscard]] CErrorRecord* writeText(const Ch* text, bool terminator, Encode encode);

    uint32_t m_capacity = kInlineChunkBytes; // size of the current (last) chunk
    uint32_t m_free = kInlineChunkBytes;     // bytes still free in it
    uint8_t* m_write = nullptr;              // next free byte of it
    CArray<Chunk, 4> m_chunks;
    alignas(16) uint8_t m_first[kInlineChunkBytes];
};

} // namespace zek
