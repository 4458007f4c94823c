// A time-domain FIR for one channel: the short head of a response that must add no block latency.
//
// The history holds every sample twice, L apart, so that the last L samples are always one contiguous run
// and the dot product needs no wrap-around test. position is where the newest sample goes; it moves down
// one per sample and wraps from 0 to L - 1, so history[position + t] is the sample t steps back.
//
// Priming: on its first block after creation or after requestPrime() the state behaves as if its input had
// been the first sample for ever (like the convolver stages it runs beside).
//
// Real time: init takes its buffers from the audio buffer pool; process and requestPrime never allocate.
// Threads: one thread at a time, the one that runs the filter's graph.
#pragma once

#include "CMemPool.h"

#include <cstddef>
#include <cstdint>

namespace zek
{

class CAudioBufferAllocator;

class CFIRDirectState
{
public:
    // States live in the framework's pool, which the audio thread may use.
    static void* operator new(size_t size) noexcept { return poolAlloc(size); }
    static void operator delete(void* p) noexcept { poolFree(p); }

    CFIRDirectState() noexcept = default;
    ~CFIRDirectState() { release(); }
    CFIRDirectState(const CFIRDirectState&) = delete;
    CFIRDirectState& operator=(const CFIRDirectState&) = delete;

    // Copies L >= 1 taps (tap 0 applies to the newest sample) into pool buffers; false when the pool is
    // short or the arguments are invalid (the state is then empty and outputs nothing).
    bool init(CAudioBufferAllocator* pool, const double* taps, int32_t L) noexcept;
    // Filters n samples of x: writes the output into out, or adds it (add). An empty state writes zeros or
    // adds nothing.
    void process(const double* x, double* out, int32_t n, bool add) noexcept;
    // The next block primes the history with its first sample.
    void requestPrime() noexcept { m_primePending = true; }

    int32_t tapCount() const noexcept { return m_L; }
    const double* taps() const noexcept { return m_taps; }

private:
    void release() noexcept;

    bool m_primePending = true;
    double* m_taps = nullptr; // L taps, tap 0 first
    int32_t m_L = 0;
    double* m_history = nullptr; // 2L samples
    int32_t m_position = 0;
};

} // namespace zek
