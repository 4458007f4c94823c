/*
 * Builds a message in one contiguous buffer that starts inside the writer and moves to ever larger
 * blocks through grow. Both writeText and the stream secure room first and advance m_size last, so
 * a failed write leaves the earlier bytes and the size as they were. detach then hands over the
 * block itself or a copy, and leaves the writer ready for the next begin.
 */
#include "CParamInterfaceMessageWriter.h"

#include "CErrorRecord.h"
#include "CMemPool.h"
#include "CString.h"
#include "CUtf8Writer.h"

#include <cstring>

namespace zek
{

CParamInterfaceMessageWriter::~CParamInterfaceMessageWriter()
{
    clearPacket(m_grown);
}

void CParamInterfaceMessageWriter::check(CErrorRecord* err) noexcept
{
    if (!err)
        return;
    CErrorRecord::log(err);
    freeError(err);
}

void CParamInterfaceMessageWriter::reset() noexcept
{
    // Only the size drops; a grown block stays and serves the next message.
    m_size = 0;
}

void CParamInterfaceMessageWriter::begin(const CString& name) noexcept
{
    reset();
    writeText(name);
}

void CParamInterfaceMessageWriter::begin(const char* name) noexcept
{
    begin(CString(name));
}

void CParamInterfaceMessageWriter::writeInt(int32_t value) noexcept
{
    uint32_t v = static_cast<uint32_t>(value);
    // Shifts fix the byte order whatever the host's: 0x01020304 is written as 04 03 02 01.
    uint8_t bytes[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    check(m_stream.write(bytes, 4));
}

void CParamInterfaceMessageWriter::writeFlag(bool value) noexcept
{
    writeInt(value ? 1 : 0);
}

namespace
{

// The UTF-8 bytes of a zero-terminated text, as the streams encode it (COutputStream::writeString).
template<typename Ch, typename Encode>
int64_t encodedLength(const Ch* text, Encode encode) noexcept
{
    int64_t n = 0;
    // The encoder needs somewhere to write; only the length it returns is used in this pass.
    uint8_t scratch[8];
    for (const Ch* p = text; p && *p; ++p)
        n += encode(*p, scratch);
    return n;
}

template<typename Ch, typename Encode>
void encodeInto(uint8_t* out, const Ch* text, Encode encode) noexcept
{
    for (const Ch* p = text; p && *p; ++p)
        out += encode(*p, out);
}

} // namespace

void CParamInterfaceMessageWriter::writeText(const CString& text) noexcept
{
    // Encoded straight into the message: the stream's own string writer stages a long text in memory of
    // its own, which could be system memory.
    auto narrow = [](unsigned char c, uint8_t* out) { return encodeUtf8Char8(c, out); };
    auto wide = [](char32_t c, uint8_t* out) { return encodeUtf8Char32(uint32_t(c), out); };
    const auto* narrowText =
        reinterpret_cast<const unsigned char*>(text.isWide() ? nullptr : text.narrowText());
    const char32_t* wideText = text.isWide() ? text.wideText() : nullptr;
    const int64_t n = wideText ? encodedLength(wideText, wide) : encodedLength(narrowText, narrow);
    // The length is known before anything is written, so a text that does not fit leaves not even
    // its length word behind.
    if (n > INT32_MAX - 4 || !grow(int64_t(m_size) + 4 + n))
    {
        check(makeError(
            nullptr, ZEK_HERE, CString::empty,
            "@zekstr_CParamInterfaceMessageWriter_write_NoMemory Out of memory writing a message."));
        return;
    }
    // Counts bytes, not characters: a wide text holding only U+20AC has length 3 and takes 7 bytes
    // in all.
    const uint32_t length = uint32_t(n);
    // Fetched after grow, which may have moved the message to another block.
    uint8_t* out = bytes() + m_size;
    out[0] = uint8_t(length);
    out[1] = uint8_t(length >> 8);
    out[2] = uint8_t(length >> 16);
    out[3] = uint8_t(length >> 24);
    if (wideText)
        encodeInto(out + 4, wideText, wide);
    else
        encodeInto(out + 4, narrowText, narrow);
    m_size += 4 + int32_t(n);
}

bool CParamInterfaceMessageWriter::grow(int64_t needed) noexcept
{
    if (needed <= capacity())
        return true;
    if (needed > INT32_MAX)
        return false;
    const int32_t n = int32_t(needed);
    CParamInterfacePacket next;
    bool ok;
    if (n <= int32_t(kPoolMaxBlockSize))
        ok = next.setCapacity(int32_t(kPoolMaxBlockSize));
    else if (n <= kMaxReservedPacketBytes)
        ok = takeReservedBlock(next, paddedPacketSize(n));
    else
    {
        // Beyond the reserve: doubling keeps a long message's copies few.
        const int64_t doubled = int64_t(capacity()) * 2;
        // Falls back to the exact need when doubling is too little or overflows: 1500000000
        // doubled exceeds INT32_MAX, so n is used.
        ok = next.setCapacity(int32_t(doubled > n && doubled <= INT32_MAX ? doubled : n));
    }
    // An inline result is refused because bytes() and capacity() treat an inline m_grown as absent
    // and would keep using m_inline.
    if (!ok || next.isInline())
    {
        clearPacket(next);
        return false;
    }
    // bytes() still gives the old storage here, so the copy must come before movePacket replaces
    // m_grown.
    if (m_size > 0)
        std::memcpy(next.data(), bytes(), size_t(m_size));
    movePacket(m_grown, next);
    return true;
}

CErrorRecord* CParamInterfaceMessageWriter::Stream::write(const void* buffer, int32_t count)
{
    if (count <= 0)
        return nullptr;
    CParamInterfaceMessageWriter& w = m_owner;
    if (!w.grow(int64_t(w.m_size) + count))
        return makeError(
            nullptr, ZEK_HERE, CString::empty,
            "@zekstr_CParamInterfaceMessageWriter_write_NoMemory Out of memory writing a message.");
    std::memcpy(w.bytes() + w.m_size, buffer, size_t(count));
    w.m_size += count;
    return nullptr;
}

bool CParamInterfaceMessageWriter::detach(CParamInterfacePacket& packet) noexcept
{
    clearPacket(packet);
    const int32_t n = m_size;
    const int32_t padded = paddedPacketSize(n);
    bool ok = true;
    // The block is handed over only when its capacity is exactly the padded size. A larger one,
    // perhaps kept from an earlier message, fails the test, and its bytes are copied into a packet
    // of n bytes.
    if (n > int32_t(kPoolMaxBlockSize) && m_grown.capacity() == padded && !m_grown.isInline())
    {
        // The reserved block itself becomes the packet; the bytes after the message are zero.
        std::memset(m_grown.data() + n, 0, size_t(padded - n));
        movePacket(packet, m_grown);
    }
    else if (packet.setCapacity(n))
    {
        if (n > 0)
            std::memcpy(packet.data(), bytes(), size_t(n));
    }
    else
    {
        ok = false;
        check(makeError(nullptr, ZEK_HERE, CString::empty,
                        "@zekstr_CParamInterfaceMessageWriter_detach_NoMemory Out of memory detaching a "
                        "message."));
        clearPacket(packet);
    }
    // Runs after a failure as well, so the message is lost and cannot be detached a second time.
    reset();
    return ok;
}

} // namespace zek
