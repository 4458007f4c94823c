/*
 * Routes zlib's allocations into the shared pool: the constructor zeroes the stream state, and
 * setAllocationHooks must run before zlib's init call, which reads the hooks and allocates through
 * them.
 */
#include "CZipStream.h"

#include "CMemPool.h"

#include <cstring>

namespace zek
{

namespace
{
voidpf zipAlloc(voidpf, uInt items, uInt size)
{
    uint64_t bytes = uint64_t(items) * size;
    return bytes > SIZE_MAX ? nullptr : poolAlloc(static_cast<size_t>(bytes));
}

void zipFree(voidpf, voidpf block)
{
    if (block)
        poolFree(block);
}
} // namespace

CZipStream::CZipStream() noexcept
{
    std::memset(&m_zs, 0, sizeof m_zs);
}

void CZipStream::setAllocationHooks() noexcept
{
    m_zs.zalloc = zipAlloc;
    m_zs.zfree = zipFree;
    m_zs.opaque = nullptr;
}

} // namespace zek
