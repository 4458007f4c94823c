// Writes one parameter-interface message and detaches it as a packet.
//
// A message is the name as a stream string, then the arguments in the order of their message's layout
// (CParamInterfaceMessages.h), each with the primitive encodings: i32 and flags as 4-byte little-endian
// words (flags 0 or 1), strings as u32 byte length and UTF-8. There is no length, version or checksum:
// the packet boundary ends the message.
//
// Writing never stops half-way: a field whose write fails has its error logged and the next field is still
// written, so the receiver sees a message of the right name that fails its own read rather than nothing.
// The first kilobyte is written inside the writer, so a typical message costs one pool block when detached
// (none up to 64 bytes), and the writer may be used on the audio thread.
#pragma once

#include "CParamInterfacePacket.h"
#include "CWriteSeqBuffer.h"

#include <cstdint>

namespace zek
{

class CErrorRecord;
class COutputStream;
class CString;

class CParamInterfaceMessageWriter
{
public:
    CParamInterfaceMessageWriter() noexcept = default;
    CParamInterfaceMessageWriter(const CParamInterfaceMessageWriter&) = delete;
    CParamInterfaceMessageWriter& operator=(const CParamInterfaceMessageWriter&) = delete;

    // Starts a new message (whatever was written before is dropped) with its name.
    void begin(const CString& name) noexcept;
    void begin(const char* name) noexcept;
    void writeInt(int32_t value) noexcept;
    void writeFlag(bool value) noexcept;
    void writeText(const CString& text) noexcept;
    // For embedded records with stream writers of their own: their error goes to check().
    COutputStream& stream() noexcept { return m_buffer; }
    // Logs and frees a failed write's record; null is ignored.
    static void check(CErrorRecord* err) noexcept;

    int32_t size() const noexcept { return m_buffer.getSize(); }
    // Moves the message into packet (its old bytes are released) and empties the writer. False, with the
    // error logged and the packet empty, when the pool has no memory for it.
    bool detach(CParamInterfacePacket& packet) noexcept;

private:
    CWriteSeqBuffer m_buffer;
};

} // namespace zek
