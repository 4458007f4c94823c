/*
 * Turns the bytes of one message into integers, flags, strings and item counts, each read
 * continuing where the last one stopped and handing back an error record, or null on success.
 */
#include "CParamInterfacePacketReader.h"

#include "CErrorRecord.h"
#include "CString.h"

#include <cstring>

namespace zek
{

void CParamInterfacePacketReader::point(const void* data, int32_t size, int32_t position) noexcept
{
    m_data = static_cast<const uint8_t*>(data);
    // Set before the position, which is clamped against it: null data or a negative size gives
    // size 0 and so position 0.
    m_size = data && size > 0 ? size : 0;
    m_position = position < 0 ? 0 : position > m_size ? m_size : position;
}

CErrorRecord* CParamInterfacePacketReader::readInt(int32_t& out) noexcept
{
    uint8_t bytes[4];
    if (CErrorRecord* err = read(bytes, 4))
        return makeError(err, ZEK_HERE, CString::empty, CString::empty);
    // Assembled unsigned so that the top byte can reach the sign bit: FF FF FF FF becomes -1. A
    // failed read leaves out untouched.
    uint32_t v =
        uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    out = static_cast<int32_t>(v);
    return nullptr;
}

CErrorRecord* CParamInterfacePacketReader::readFlag(bool& out) noexcept
{
    int32_t v = 0;
    if (CErrorRecord* err = readInt(v))
        return err;
    out = v != 0;
    return nullptr;
}

CErrorRecord* CParamInterfacePacketReader::readText(CString& out) noexcept
{
    out = CString::empty;
    // Peeks at the length without moving the position, since readString reads the prefix again;
    // with under 4 bytes left, that call handles the shortage.
    if (remaining() >= 4)
    {
        const uint8_t* p = m_data + m_position;
        uint32_t length = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        if (length >= kStringLengthLimit)
            return makeError(nullptr, ZEK_HERE, CString::empty,
                             "@zekstr_CInputStream_readString_StringDataTooLong String length %1 too long in "
                             "readString().",
                             CString::fromInt64(int64_t(length)));
    }
    if (CErrorRecord* err = readString(out))
        return makeError(err, ZEK_HERE, CString::empty, CString::empty);
    return nullptr;
}

CErrorRecord* CParamInterfacePacketReader::readCount(int32_t& out, int32_t minItemBytes) noexcept
{
    out = 0;
    int32_t n = 0;
    if (CErrorRecord* err = readInt(n))
        return err;
    // Widened to 64 bits: 0x40000000 items of 4 bytes would wrap to 0 in 32. With minItemBytes 0
    // or less, only negative counts fail.
    int64_t need = int64_t(n) * (minItemBytes > 0 ? minItemBytes : 0);
    if (n < 0 || need > remaining())
        return makeError(
            nullptr, ZEK_HERE, CString::empty,
            "@zekstr_CParamInterfacePacketReader_readCount_CountPastPacket Count %1 does not fit "
            "in the %2 bytes left of the message.",
            CString::fromInt(n), CString::fromInt(remaining()));
    out = n;
    return nullptr;
}

} // namespace zek
