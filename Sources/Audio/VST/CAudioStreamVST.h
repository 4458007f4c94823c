// The framework's streams over a host's IBStream, for one state call each (made on the stack; the host's
// stream is not owned and no reference is taken).
//
// Unlike a stream that trusts the host, both check what the host reports: a read that delivers fewer bytes
// than asked (after reading on while the host hands out pieces) and a write that the host refuses or cuts
// short are errors, so that a failed save is never reported to the host as a saved state.
// Threads: the thread of the state call that makes it (the host's main thread).
#pragma once

#include "CInputStream.h"
#include "COutputStream.h"

namespace Steinberg
{
class IBStream;
}

namespace zek
{

class CInputStreamVST : public CInputStream
{
public:
    explicit CInputStreamVST(Steinberg::IBStream* stream) noexcept : m_stream(stream) {}

    // Exactly count bytes, or an error.
    [[nodiscard]] CErrorRecord* read(void* buffer, int32_t count) override;
    // One host read of at most count bytes; count becomes what the host delivered (0 at the end).
    [[nodiscard]] CErrorRecord* readPart(void* buffer, int32_t& count) override;

private:
    Steinberg::IBStream* m_stream;
};

class COutputStreamVST : public COutputStream
{
public:
    explicit COutputStreamVST(Steinberg::IBStream* stream) noexcept : m_stream(stream) {}

    // All count bytes, or an error (a refused or short write).
    [[nodiscard]] CErrorRecord* write(const void* buffer, int32_t count) override;

private:
    Steinberg::IBStream* m_stream;
};

} // namespace zek
