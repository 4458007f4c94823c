// The string table of a compiled data set: every string of the set decoded once, found by index.
//
// A table is shared by reference count between the loader and the template records made from the set, so
// that a template can still name its strings after the loader has finished. The count is a plain integer:
// a table belongs to the thread that owns the tree it was loaded into.
#pragma once

#include "CBuffer.h"
#include "CErrorRecord.h"
#include "CMemPool.h"
#include "CString.h"
#include "CStringList.h"

#include <cstddef>
#include <cstdint>

namespace zek
{

class CInputStream;

class CXMLDataStrings
{
public:
    static void* operator new(size_t size) noexcept { return poolAlloc(size); }
    static void operator delete(void* block) noexcept { poolFree(block); }

    // A new, empty table holding one reference; null when memory runs out.
    static CXMLDataStrings* create() noexcept;
    // Clears the holder and drops its reference; the last one frees the table.
    static void release(CXMLDataStrings*& holder) noexcept;
    void addRef() noexcept { ++m_refCount; }
    uint32_t refCount() const noexcept { return m_refCount; }

    // From a stream: u32 count, u32 block size, the block; then the strings are decoded.
    [[nodiscard]] CErrorRecord* read(CInputStream& in) noexcept;
    // From a data set in memory that outlives the table: the block is used in place (borrowed).
    // size is the number of bytes at data; the header and block must lie inside them.
    [[nodiscard]] CErrorRecord* useInPlace(const uint8_t* data, size_t size) noexcept;

    int count() const noexcept { return m_strings.count(); }
    bool isIndex(uint32_t index) const noexcept { return index < static_cast<uint32_t>(m_strings.count()); }
    const CString& at(uint32_t index) const noexcept { return m_strings[static_cast<int>(index)]; }
    uint32_t blockSize() const noexcept { return m_blockSize; }
    bool isBorrowed() const noexcept { return m_borrowed != 0; }

private:
    CXMLDataStrings() noexcept = default;
    ~CXMLDataStrings() = default;
    [[nodiscard]] CErrorRecord* checkHeader(uint32_t count, uint32_t blockSize) const noexcept;
    [[nodiscard]] CErrorRecord* decode(uint32_t count) noexcept;

    uint32_t m_refCount = 1;
    uint32_t m_blockSize = 0;
    const uint8_t* m_block = nullptr;
    uint8_t m_borrowed = 0;
    CBuffer<uint8_t> m_ownBlock; // the block when it was read from a stream
    CStringList m_strings;
};

} // namespace zek
