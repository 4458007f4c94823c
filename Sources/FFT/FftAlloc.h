// The FFT library's aligned allocator. Transforms allocate only when the caller passes no work buffer.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zek
{

// Allocation hooks; only allocate and release are called. They default to the C library. This is the one
// place to route the library's allocations elsewhere (for example into a pooled allocator).
struct FftAllocHooks
{
    void* (*allocate)(size_t bytes);
    void* (*allocateZeroed)(size_t count, size_t bytes);
    void* (*reallocate)(void* block, size_t bytes);
    void (*release)(void* block);
};
extern FftAllocHooks fftAllocHooks;

// A block of bytes at a multiple of 64 with the raw block pointer kept in the 8 bytes below it; null for
// a size below 1 or when the hook fails.
void* fftMallocAligned64(int32_t bytes);
void fftFreeAligned64(void* block);

} // namespace zek
