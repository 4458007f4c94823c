// A buffered writer in front of another output stream (in practice a file writer): many small writes
// become few writes of 32768 bytes. Calling order: open, any writes, flush; then open again or destroy.
#pragma once

#include "CBuffer.h"
#include "COutputStream.h"

#include <cstdint>

namespace zek
{

class COutputBufStream : public COutputStream
{
public:
    static constexpr int32_t kBufferBytes = 32768;

    COutputBufStream() = default;
    // Flushes; an error is logged.
    ~COutputBufStream() override;
    COutputBufStream(const COutputBufStream&) = delete;
    COutputBufStream& operator=(const COutputBufStream&) = delete;

    // Fails while bytes for an earlier target are still waiting (NoPriorFlushCall); otherwise attaches
    // the target (not owned) and makes the buffer hold kBufferBytes.
    [[nodiscard]] CErrorRecord* open(COutputStream* target);
    // Buffers the bytes, writing full buffers to the target; a write of at least a buffer's length
    // passes straight through once the buffer is written out.
    [[nodiscard]] CErrorRecord* write(const void* buffer, int32_t count) override;
    // Encode straight into the buffer (UTF-8 rules of COutputStream).
    [[nodiscard]] CErrorRecord* writeText8(const char* text, bool terminator) override;
    [[nodiscard]] CErrorRecord* writeText32(const char32_t* text, bool terminator) override;
    // Writes the waiting bytes to the target; they are gone even when that write fails.
    [[nodiscard]] CErrorRecord* flush();

    int32_t waitingBytes() const { return m_count; }

private:
    template<typename Ch, int MaxBytes, typename Encode>
    // A failing write of the waiting bytes is wrapped with the fixed line lineFull.
    [[nodiscard]] CErrorRecord* writeText(const Ch* text, bool terminator, Encode encode, int lineFull);
    [[nodiscard]] CErrorRecord* noTarget(int line) const;

    COutputStream* m_target = nullptr;
    CBuffer<uint8_t> m_buffer;
    int32_t m_count = 0;
};

} // namespace zek
