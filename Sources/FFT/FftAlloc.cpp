/*
 * Hands out 64-byte aligned blocks through replaceable hooks, remembering each raw pointer for
 * release.
 */
#include "FftAlloc.h"

#include <cstdlib>

namespace zek
{

FftAllocHooks fftAllocHooks = {&std::malloc, &std::calloc, &std::realloc, &std::free};

void* fftMallocAligned64(int32_t bytes)
{
    if (bytes < 1)
        return nullptr;
    void* raw = fftAllocHooks.allocate(static_cast<size_t>(bytes) + 72);
    if (raw == nullptr)
        return nullptr;
    // Adding 71 leaves at least 8 bytes below the block: raw 0x1038 gives 0x1040, and raw 0x1000
    // gives 0x1040 too.
    const uintptr_t aligned = (reinterpret_cast<uintptr_t>(raw) + 71) & ~uintptr_t(63);
    reinterpret_cast<void**>(aligned)[-1] = raw;
    return reinterpret_cast<void*>(aligned);
}

void fftFreeAligned64(void* block)
{
    if (block == nullptr)
        return;
    fftAllocHooks.release(static_cast<void**>(block)[-1]);
}

} // namespace zek
