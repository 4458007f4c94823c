// Test stand-in for the engine's buffer pool: reference-counted blocks in 512-byte size classes with free
// lists, so that steady-state blocks never reach the system allocator. It checks what the real pool cannot
// afford to: releases of dead or foreign buffers, buffers still alive at teardown, and it can be told to
// fail, to exercise the callers' exhaustion paths.
#pragma once

#include <cstdint>

namespace zek
{

class CAudioBufferPool
{
public:
    CAudioBufferPool() = default;
    ~CAudioBufferPool();
    CAudioBufferPool(const CAudioBufferPool&) = delete;
    CAudioBufferPool& operator=(const CAudioBufferPool&) = delete;

    double* allocate(int32_t samples) noexcept;
    static void retain(double* data, int32_t count) noexcept;
    static void release(double* data) noexcept;
    // Reference count of a live buffer (0 for a released one).
    static int32_t refCount(const double* data) noexcept;
    static int32_t capacity(const double* data) noexcept;

    // Buffers handed out and not yet back.
    int64_t liveBuffers() const noexcept { return m_live; }
    int64_t allocations() const noexcept { return m_allocations; }
    // Releases of a buffer whose count was already 0, and of pointers that are no pool buffers.
    int64_t badReleases() const noexcept { return m_badReleases; }
    // Requests of fewer than one sample.
    int64_t emptyRequests() const noexcept { return m_emptyRequests; }
    // The next `n` allocations succeed, then every one fails until cleared with -1.
    void failAfter(int64_t n) noexcept { m_failAfter = n; }

private:
    struct Header;
    static Header* headerOf(const double* data) noexcept;

    static constexpr int kClassSamples = 64; // 512 bytes
    static constexpr int kClassCount = 128;
    Header* m_free[kClassCount + 1] = {}; // the last list holds large blocks
    int64_t m_live = 0;
    int64_t m_allocations = 0;
    int64_t m_badReleases = 0;
    int64_t m_emptyRequests = 0;
    int64_t m_failAfter = -1;
};

} // namespace zek
