// Readers over a block of memory. CMemoryReader reads a block that the caller owns (a decompressed block,
// saved data, a message); CMemoryReaderStatic reads memory that stays valid for the whole run (embedded
// resources) and offers it in place through getDataPointer.
//
// Bounds are checked in 64-bit arithmetic, so no count can wrap the position around; negative counts
// and positions are refused like counts past the end.
#pragma once

#include "CPosStream.h"

#include <cstdint>

namespace zek
{

class CMemoryReader : public CPosInputStream
{
public:
    CMemoryReader(const void* data, int32_t size) noexcept
        : m_data(static_cast<const uint8_t*>(data)), m_size(size < 0 ? 0 : size)
    {
    }

    // Advances by count; fails (position unchanged) when fewer bytes remain.
    [[nodiscard]] CErrorRecord* skip(int32_t count) override;
    // Copies count bytes and advances; fails (nothing copied, position unchanged) when fewer remain.
    [[nodiscard]] CErrorRecord* read(void* buffer, int32_t count) override;
    // Copies up to count bytes (0 at the end); never fails.
    [[nodiscard]] CErrorRecord* readPart(void* buffer, int32_t& count) override;
    [[nodiscard]] CErrorRecord* getPosition(int64_t& position) override;
    // Fails when the position lies beyond the size.
    [[nodiscard]] CErrorRecord* setPosition(int64_t position) override;
    [[nodiscard]] CErrorRecord* getSize(int64_t& size) override;

protected:
    const uint8_t* m_data;
    int32_t m_size;
    int32_t m_position = 0;
};

class CMemoryReaderStatic : public CMemoryReader
{
public:
    using CMemoryReader::CMemoryReader;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    // The bytes at the position, or null at the end.
    const uint8_t* getDataPointer() override { return m_position < m_size ? m_data + m_position : nullptr; }
};

} // namespace zek
