// The reader over the packet being run: each end of the parameter interface embeds one, the connectors point
// it at every packet they deliver, and the handlers read their arguments from it.
//
// Packets come from the other end of the interface and, in a host, only from code of this module; still, a
// handler treats every byte as untrusted: a truncated field, a string of 0xF001 bytes or more, or a count
// of items that cannot fit in the bytes left is an error before anything is allocated or done.
// Threads: an end's reader is used by the thread that runs that end's message, under the endpoint's mutex.
#pragma once

#include "CMemoryReader.h"
#include "CParamInterfacePacket.h"

#include <cstdint>

namespace zek
{

class CErrorRecord;
class CString;

class CParamInterfacePacketReader : public CMemoryReader
{
public:
    // Stream strings of this length or more are refused.
    static constexpr uint32_t kStringLengthLimit = 0xF001;

    CParamInterfacePacketReader() noexcept : CMemoryReader(nullptr, 0) {}
    CParamInterfacePacketReader(const void* data, int32_t size) noexcept : CMemoryReader(data, size) {}
    explicit CParamInterfacePacketReader(const CParamInterfacePacket& packet) noexcept
        : CMemoryReader(packet.data(), packet.capacity())
    {
    }

    // Reads the bytes given, from position (clamped into them).
    void point(const void* data, int32_t size, int32_t position) noexcept;
    void point(const CParamInterfacePacket& packet) noexcept { point(packet.data(), packet.capacity(), 0); }
    // Reads nothing (after a delivery, so the reader never keeps a pointer into a freed packet).
    void detach() noexcept { point(nullptr, 0, 0); }

    const uint8_t* data() const noexcept { return m_data; }
    int32_t size() const noexcept { return m_size; }
    int32_t position() const noexcept { return m_position; }
    int32_t remaining() const noexcept { return m_size - m_position; }

    // --- the primitives of the messages (little-endian)
    [[nodiscard]] CErrorRecord* readInt(int32_t& out) noexcept;
    // A 4-byte flag: any non-zero value is true.
    [[nodiscard]] CErrorRecord* readFlag(bool& out) noexcept;
    // u32 byte length, then UTF-8. Lengths of kStringLengthLimit or more fail, also those that a signed
    // reading would take for negative.
    [[nodiscard]] CErrorRecord* readText(CString& out) noexcept;
    // An i32 count of items that take at least minItemBytes each: negative counts and counts that the bytes
    // left cannot hold fail, so no count from a packet sizes memory beyond the packet.
    [[nodiscard]] CErrorRecord* readCount(int32_t& out, int32_t minItemBytes) noexcept;
};

} // namespace zek
