// Where the sample buffers of the DSP building blocks come from.
//
// Buffers are asked for only while a block is built (never while it processes audio), so a source may take
// locks or call the system allocator. The engine's buffer pool plugs in through this interface; the default
// source hands out aligned blocks from the system allocator.
// Threads: asked on the thread that builds a block (for the engine's pool, the thread that runs the graph);
// the default source serves any thread.
#pragma once

#include <cstddef>

namespace zek
{

class CDSPBufferSource
{
public:
    virtual ~CDSPBufferSource() = default;

    // A block of at least bytes (bytes >= 1), aligned to 64 bytes; null when memory is short.
    virtual void* allocateBuffer(size_t bytes) noexcept = 0;
    // Gives back a block of allocateBuffer; null is ignored.
    virtual void releaseBuffer(void* block) noexcept = 0;
};

// The process-wide default source: 64-byte aligned blocks of the system allocator.
CDSPBufferSource& dspHeapBufferSource() noexcept;

} // namespace zek
