/*
 * Carves aligned blocks out of larger pool buffers and finds each pool buffer again on release
 * through the pointer stored just before the block.
 */
#include "CAudioPoolBufferSource.h"

#include "CAudioBufferPool.h"
#include "CAudioModuleHost.h"

#include <cstdint>

namespace zek
{

namespace
{

constexpr size_t kPoolBufferAlign = 64;

} // namespace

void* CAudioPoolBufferSource::allocateBuffer(size_t bytes) noexcept
{
    // The slack: up to 56 bytes to reach the alignment plus the 8-byte back pointer.
    constexpr size_t kMaxBytes = size_t(INT32_MAX) * sizeof(double) - kPoolBufferAlign;
    if (!pool || bytes == 0 || bytes > kMaxBytes)
        return nullptr;
    // Rounded up to whole doubles: 100 bytes ask for (100 + 64 + 7) / 8 = 21. At kMaxBytes this is
    // exactly INT32_MAX, so the cast below holds.
    const size_t samples = (bytes + kPoolBufferAlign + sizeof(double) - 1) / sizeof(double);
    double* raw = pool->allocateBuffer(int32_t(samples));
    if (!raw)
        return nullptr;
    // Skipping one double first leaves room for the back pointer even when raw is already aligned.
    const uintptr_t first = reinterpret_cast<uintptr_t>(raw) + sizeof(double);
    auto* block =
        reinterpret_cast<double**>((first + kPoolBufferAlign - 1) & ~uintptr_t(kPoolBufferAlign - 1));
    block[-1] = raw;
    return block;
}

void CAudioPoolBufferSource::releaseBuffer(void* block) noexcept
{
    if (block)
        CAudioBufferPool::releaseBuffer(static_cast<double**>(block)[-1]);
}

} // namespace zek
