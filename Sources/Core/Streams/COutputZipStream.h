// Deflates on the way to another output stream.
#pragma once

#include "CBuffer.h"
#include "COutputStream.h"
#include "CZipStream.h"

namespace zek
{

class COutputZipStream : public COutputStream, public CZipStream
{
public:
    // outputBytes: the piece written to the target (kZipPieceBytes for blocks).
    explicit COutputZipStream(int32_t outputBytes = kZipPieceBytes) noexcept;
    // Closes (finishing the zlib stream); an error is logged.
    ~COutputZipStream() override;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    // Closes first, attaches the target (not owned) and starts deflate at the level (0 to 9).
    [[nodiscard]] CErrorRecord* open(COutputStream* target, int32_t level);
    // Compresses count bytes, writing full output pieces to the target.
    [[nodiscard]] CErrorRecord* write(const void* buffer, int32_t count) override;
    // Finishes the zlib stream, writes what is left and ends deflate; nothing to do when closed. The
    // zlib state is released whatever happens.
    [[nodiscard]] CErrorRecord* close();

    bool isOpen() const { return m_target != nullptr; }

private:
    [[nodiscard]] CErrorRecord* finish(COutputStream* target);

    CBuffer<uint8_t> m_output;
    COutputStream* m_target = nullptr;
};

} // namespace zek
