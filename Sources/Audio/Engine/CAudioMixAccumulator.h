// Adds up (or takes the sample-wise maximum of) any number of pool buffers while reading at most four at a
// time: up to three wait as pending buffers; when a fourth arrives the four are folded into one new buffer,
// which becomes the only pending one. Used on the stack of the graph's merge steps; allocates nothing but
// pool buffers and holds at most one temporary at a time.
//
//   CAudioMixAccumulator acc(pool, blockLength);      // or (pool, n, CAudioMixAccumulator::kMax)
//   for (each source) acc.add(source);                 // the sources keep their references
//   double* sum = acc.takeResult();                    // one reference for the caller
//   // or: double* avg = acc.mixScaled(1.0 / count);   // always a new buffer
// Threads: lives on the stack of the thread that runs the graph, with that thread's pool.
#pragma once

#include <cstdint>

namespace zek
{

class CAudioBufferPool;

class CAudioMixAccumulator
{
public:
    enum Mode : uint8_t
    {
        kSum = 0,
        kMax = 2,
    };

    CAudioMixAccumulator(CAudioBufferPool* pool, uint32_t sampleCount, Mode mode = kSum) noexcept
        : m_pool(pool), m_sampleCount(sampleCount), m_mode(mode)
    {
    }
    CAudioMixAccumulator(const CAudioMixAccumulator&) = delete;
    CAudioMixAccumulator& operator=(const CAudioMixAccumulator&) = delete;
    // Releases a temporary that was never taken.
    ~CAudioMixAccumulator();

    // One more source buffer of sampleCount samples; null is ignored. The accumulator takes no reference
    // of it and reads it only until the call that folds it (this one or a later add) or takeResult.
    void add(double* buffer) noexcept;

    // The combination (sum or maximum) with one reference for the caller: a single pending source is
    // returned itself with one more reference taken; otherwise a new buffer. Null when nothing was added.
    double* takeResult() noexcept;
    // A new buffer holding (sum of the pending buffers) x gain; null when nothing was added.
    double* mixScaled(double gain) noexcept;

    uint32_t pendingCount() const noexcept { return m_pendingCount; }
    uint32_t sampleCount() const noexcept { return m_sampleCount; }

private:
    double* combinePending(double* extra) noexcept;
    void dropOwnedFirst() noexcept;

    CAudioBufferPool* m_pool;
    uint32_t m_sampleCount;
    double* m_pending[3] = {};
    uint32_t m_pendingCount = 0;
    uint8_t m_firstOwned = 0; // pending[0] is the accumulator's own temporary
    Mode m_mode;
};

} // namespace zek
