// The engine's audio buffer pool as a source of DSP building-block buffers: what a module builds on the
// audio thread (convolver stages, direct FIR states) comes from the same pool as its sample buffers, so that
// after the first rebuild of each size no build reaches the system allocator.
//
// The pool's buffers are 16-byte aligned and the building blocks want 64: each block is carved out of a
// pool buffer 64 bytes larger, with the pool buffer's address kept in the eight bytes before the block.
#pragma once

#include "CDSPBufferSource.h"

namespace zek
{

class CAudioBufferAllocator;

class CAudioPoolBufferSource final : public CDSPBufferSource
{
public:
    CAudioPoolBufferSource() noexcept = default;
    explicit CAudioPoolBufferSource(CAudioBufferAllocator* pool) noexcept : pool(pool) {}

    // A 64-byte aligned block of at least bytes from the pool; null without a pool, for 0 bytes, for sizes
    // the pool cannot express, or when the pool is exhausted.
    void* allocateBuffer(size_t bytes) noexcept override;
    // Gives the pool buffer behind a block back (one reference); null is ignored. Blocks go back to the
    // pool they came from, whatever `pool` holds now.
    void releaseBuffer(void* block) noexcept override;

    CAudioBufferAllocator* pool = nullptr;
};

} // namespace zek
