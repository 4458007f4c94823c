// Writes one parameter-interface message and detaches it as a packet.
//
// A message is the name as a stream string, then the arguments in the order of their message's layout
// (CParamInterfaceMessages.h), each with the primitive encodings: i32 and flags as 4-byte little-endian
// words (flags 0 or 1), strings as u32 byte length and UTF-8. There is no length, version or checksum:
// the packet boundary ends the message.
//
// Writing never stops half-way: a field whose write fails has its error logged and the next field is still
// written, so the receiver sees a message of the right name that fails its own read rather than nothing.
//
// Memory, so that the writer may be used on the audio thread: the first kilobyte is written inside the
// writer; a longer message grows into one pool block and, past the pool's largest block, into a block of
// the packets' reserve (CParamInterfacePacket.h), which the detached packet then carries (padded to its
// reserve size). A message up to 64 bytes detaches inline, one up to the pool's largest block into a pool
// block of its exact size. Only messages above the reserve's largest size take system memory.
#pragma once

#include "COutputStream.h"
#include "CParamInterfacePacket.h"

#include <cstdint>

namespace zek
{

class CErrorRecord;
class CString;

class CParamInterfaceMessageWriter
{
public:
    static constexpr int32_t kInlineBytes = 1024;

    CParamInterfaceMessageWriter() noexcept = default;
    // Gives a grown block back (to the reserve when it is of a reserve size).
    ~CParamInterfaceMessageWriter();
    CParamInterfaceMessageWriter(const CParamInterfaceMessageWriter&) = delete;
    CParamInterfaceMessageWriter& operator=(const CParamInterfaceMessageWriter&) = delete;

    // Starts a new message (whatever was written before is dropped) with its name.
    void begin(const CString& name) noexcept;
    void begin(const char* name) noexcept;
    void writeInt(int32_t value) noexcept;
    void writeFlag(bool value) noexcept;
    void writeText(const CString& text) noexcept;
    // For embedded records with stream writers of their own: their error goes to check().
    COutputStream& stream() noexcept { return m_stream; }
    // Logs and frees a failed write's record; null is ignored.
    static void check(CErrorRecord* err) noexcept;

    int32_t size() const noexcept { return m_size; }
    // Moves the message into packet (its old bytes are released) and empties the writer. False, with the
    // error logged and the packet empty, when no memory was left for it.
    bool detach(CParamInterfacePacket& packet) noexcept;

private:
    class Stream final : public COutputStream
    {
    public:
        explicit Stream(CParamInterfaceMessageWriter& owner) noexcept : m_owner(owner) {}
        [[nodiscard]] CErrorRecord* write(const void* buffer, int32_t count) override;

    private:
        CParamInterfaceMessageWriter& m_owner;
    };

    uint8_t* bytes() noexcept
    {
        return m_grown.capacity() > 0 && !m_grown.isInline() ? m_grown.data() : m_inline;
    }
    int32_t capacity() const noexcept
    {
        return m_grown.capacity() > 0 && !m_grown.isInline() ? m_grown.capacity() : kInlineBytes;
    }
    // Room for `needed` bytes in all; false when memory is short (nothing changed).
    bool grow(int64_t needed) noexcept;
    void reset() noexcept;

    Stream m_stream{*this};
    int32_t m_size = 0;
    // The bytes once they outgrow the inline area: a pool block, a reserved block or (beyond the reserve)
    // a system one.
    CParamInterfacePacket m_grown;
    alignas(16) uint8_t m_inline[kInlineBytes] = {};
};

} // namespace zek
