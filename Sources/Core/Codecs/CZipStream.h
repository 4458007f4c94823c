// The zlib state shared by the zip stream adapters, with its allocations in the pooled allocator.
#pragma once

#include "CZekMemAllocator.h"

#include <cstdint>
#include <zlib.h>

namespace zek
{

// Zip streams move compressed bytes in pieces of this size.
constexpr int32_t kZipPieceBytes = 32768;

class CZipStream : public CZekMemAllocator
{
public:
    CZipStream() noexcept;
    CZipStream(const CZipStream&) = delete;
    CZipStream& operator=(const CZipStream&) = delete;

protected:
    // Points zlib's allocation hooks at the pooled allocator.
    void setAllocationHooks() noexcept;
    // The zlib stream's message text, or empty.
    const char* messageText() const noexcept { return m_zs.msg ? m_zs.msg : ""; }

    z_stream m_zs;
};

} // namespace zek
