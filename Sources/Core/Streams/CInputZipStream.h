// Inflates a zlib stream on the way from another input stream.
//
// It reads its source ahead in pieces, so whatever follows the zlib stream in the source is consumed
// too. Every read ends: it fails when the source runs dry, when the zlib stream ends before the bytes
// asked for, and when inflate stops making progress.
#pragma once

#include "CBuffer.h"
#include "CInputStream.h"
#include "CZipStream.h"

namespace zek
{

class CInputZipStream : public CInputStream, public CZipStream
{
public:
    // inputBytes: the read-ahead piece (kZipPieceBytes for blocks).
    explicit CInputZipStream(int32_t inputBytes = kZipPieceBytes) noexcept;
    // Closes; an error is logged.
    ~CInputZipStream() override;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    // Closes first, attaches the source (not owned), reads the first piece and starts inflate.
    [[nodiscard]] CErrorRecord* open(CInputStream* source);
    // Delivers exactly count decompressed bytes or fails.
    [[nodiscard]] CErrorRecord* read(void* buffer, int32_t count) override;
    // Exact end: the zlib stream must end here (its checksum checked, no further decompressed byte) and the
    // source must hold nothing after it. Fails otherwise.
    [[nodiscard]] CErrorRecord* readEnd();
    // Ends inflate; nothing to do when closed.
    [[nodiscard]] CErrorRecord* close();

    bool isOpen() const { return m_source != nullptr; }

private:
    [[nodiscard]] CErrorRecord* refill();

    CBuffer<uint8_t> m_input;
    CInputStream* m_source = nullptr;
};

} // namespace zek
