/*
 * Reads the string table of a data set into memory and keeps every string decoded, so that later
 * look-ups are by index alone. A stream and a block already in memory take the same path: check
 * the two header numbers, set the block pointer and size, then decode the offsets and the
 * zero-terminated UTF-8 strings behind them. An error may leave the table partly filled, so its
 * strings are only meaningful after a call that returned null.
 */
#include "CXMLDataStrings.h"

#include "CDataSetFormat.h"
#include "CInputStream.h"

#include <cstring>
#include <new>

namespace zek
{

namespace
{

using Format = CDataSetFormat;

// Data-set errors carry the location of the object loader, which owns the format.

[[nodiscard]] CErrorRecord* damaged(int line, const char* message, const CString& a1 = CString::empty,
                                    const CString& a2 = CString::empty) noexcept
{
    return makeError(nullptr, ZEK_FILE, line, CString::empty, message, a1, a2);
}

CString number(uint64_t value) noexcept
{
    return CString::fromInt64(static_cast<int64_t>(value));
}

} // namespace

CXMLDataStrings* CXMLDataStrings::create() noexcept
{
    // The class's operator new is noexcept, so when the pool returns null this expression yields
    // null and the constructor does not run.
    return new CXMLDataStrings();
}

void CXMLDataStrings::release(CXMLDataStrings*& holder) noexcept
{
    CXMLDataStrings* table = holder;
    // The holder is cleared before the count drops, so the caller is not left with a pointer to a
    // freed table. A null holder is accepted and nothing happens.
    holder = nullptr;
    if (table && --table->m_refCount == 0)
        delete table;
}

CErrorRecord* CXMLDataStrings::checkHeader(uint32_t count, uint32_t blockSize) const noexcept
{
    if (count == 0 || count > Format::kMaxStrings)
        return damaged(__LINE__,
                       "@zekstr_CXMLDataStrings_read_BadCount Damaged data set: string count %1 is not "
                       "within 1 to 65536.",
                       number(count));
    // The upper limit makes the later casts of the size to a signed 32-bit value lossless. A block
    // that holds just the offsets passes here, but decode then refuses it, because no offset can
    // point behind them.
    if (uint64_t(count) * Format::kStringOffsetSize > blockSize || blockSize > uint32_t(INT32_MAX))
        return damaged(__LINE__,
                       "@zekstr_CXMLDataStrings_read_BadBlock Damaged data set: a string block of %1 bytes "
                       "cannot hold %2 string offsets.",
                       number(blockSize), number(count));
    return nullptr;
}

CErrorRecord* CXMLDataStrings::read(CInputStream& in) noexcept
{
    uint8_t header[Format::kBlockOffset];
    if (CErrorRecord* err = in.read(header, sizeof(header)))
        return wrapError(err, ZEK_HERE);
    const uint32_t count = loadLE32(header + Format::kStringCountOffset);
    const uint32_t blockSize = loadLE32(header + Format::kBlockSizeOffset);
    if (CErrorRecord* err = checkHeader(count, blockSize))
        return err;
    // The block grows with the bytes that really arrive, so a false size costs no more than the data.
    if (CErrorRecord* err = in.readSized(m_ownBlock, static_cast<int32_t>(blockSize)))
        return wrapError(err, ZEK_HERE);
    // decode works only through m_block and m_blockSize, so both must be set before it is called.
    m_block = m_ownBlock.data();
    m_blockSize = blockSize;
    m_borrowed = 0;
    return decode(count);
}

CErrorRecord* CXMLDataStrings::useInPlace(const uint8_t* data, size_t size) noexcept
{
    if (!data || size < Format::kBlockOffset)
        return damaged(__LINE__,
                       "@zekstr_CXMLDataStrings_useInPlace_Short Damaged data set: %1 bytes cannot hold its "
                       "8-byte header.",
                       number(data ? size : 0));
    const uint32_t count = loadLE32(data + Format::kStringCountOffset);
    const uint32_t blockSize = loadLE32(data + Format::kBlockSizeOffset);
    if (CErrorRecord* err = checkHeader(count, blockSize))
        return err;
    // Subtracting cannot wrap, because size was checked against the header above. With 20 bytes of
    // data and the 8-byte header, a block of 12 bytes fits and one of 13 is refused.
    if (blockSize > size - Format::kBlockOffset)
        return damaged(__LINE__,
                       "@zekstr_CXMLDataStrings_useInPlace_BlockPastEnd Damaged data set: a string block of "
                       "%1 bytes does not fit in %2 bytes of data.",
                       number(blockSize), number(size));
    m_ownBlock.setCapacity(0);
    m_block = data + Format::kBlockOffset;
    m_blockSize = blockSize;
    m_borrowed = 1;
    return decode(count);
}

CErrorRecord* CXMLDataStrings::decode(uint32_t count) noexcept
{
    m_strings.clear();
    if (!m_strings.setCount(static_cast<int>(count)))
        return damaged(__LINE__, "@zekstr_CXMLDataStrings_read_NoMemory Out of memory for %1 strings.",
                       number(count));
    // Offsets count from the start of the block, not of the pool. With three strings and 4-byte
    // offsets the pool starts at 12, so an offset of 11 would point into the offset table and is
    // refused.
    const uint32_t poolStart = count * Format::kStringOffsetSize;
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint32_t offset = loadLE32(m_block + size_t(i) * Format::kStringOffsetSize);
        if (offset < poolStart || offset >= m_blockSize)
            return damaged(
                __LINE__,
                "@zekstr_CXMLDataStrings_read_BadOffset Damaged data set: string %1 has offset %2, "
                "outside the string pool.",
                number(i), number(offset));
        // The search is bounded by the rest of the block, which is at least one byte after the
        // check above. Strings may share bytes, since offsets need not differ or ascend.
        const void* zero = std::memchr(m_block + offset, 0, m_blockSize - offset);
        if (!zero)
            return damaged(__LINE__,
                           "@zekstr_CXMLDataStrings_read_Unterminated Damaged data set: string %1 is not "
                           "terminated inside the string block.",
                           number(i));
        // An offset of 12 with the zero at 15 gives length 3; a zero right at the offset gives an
        // empty string.
        const auto length = static_cast<int>(static_cast<const uint8_t*>(zero) - (m_block + offset));
        if (!m_strings[static_cast<int>(i)].assignUTF8Bytes(reinterpret_cast<const char*>(m_block + offset),
                                                            length))
            return damaged(__LINE__, "@zekstr_CXMLDataStrings_read_NoMemory Out of memory for %1 strings.",
                           number(count));
    }
    return nullptr;
}

} // namespace zek
