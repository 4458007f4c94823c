#include "CAudioInputHistory.h"

#include "CAudioBufferPool.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>
#if ZEK_SCHEDULE_VERIFY
#include <cstdio>
#include <cstdlib>
#endif

namespace zek
{

CAudioInputHistory::~CAudioInputHistory()
{
    // No chunk is open at destruction: the wrapper ends each one before its block returns.
    for (double*& ring : m_rings)
    {
        delete[] ring;
        ring = nullptr;
    }
}

bool CAudioInputHistory::reserve(int32_t channels, int32_t samples) noexcept
{
    channels = std::clamp(channels, 0, kMaxChannels);
    const int32_t capacity =
        std::max(int32_t(std::bit_ceil(uint32_t(std::clamp(samples, 1, 1 << 24)))), m_capacity);
    if (channels <= m_channels && capacity == m_capacity)
        return true;
    const int32_t count = std::max(channels, m_channels);
    double* rings[kMaxChannels] = {};
    for (int32_t c = 0; c < count; ++c)
    {
        rings[c] = new (std::nothrow) double[size_t(capacity)]();
        if (!rings[c])
        {
            for (int32_t k = 0; k < c; ++k)
                delete[] rings[k];
            return false;
        }
        // What the old rings held keeps its numbers.
        if (c < m_channels && m_rings[c])
        {
            const int64_t kept = std::min<int64_t>({m_end, m_capacity, capacity});
            for (int64_t s = m_end - kept; s < m_end; ++s)
                rings[c][s & (capacity - 1)] = m_rings[c][s & (m_capacity - 1)];
        }
    }
    for (int32_t c = 0; c < kMaxChannels; ++c)
    {
        delete[] m_rings[c];
        m_rings[c] = rings[c];
    }
    m_channels = count;
    m_capacity = capacity;
    return true;
}

void CAudioInputHistory::beginChunk(int32_t length) noexcept
{
    endChunk();
    m_chunkStart = m_end;
    m_chunkLength = std::max(length, 0);
    m_end += m_chunkLength;
}

void CAudioInputHistory::take(int32_t c, double* buffer) noexcept
{
    if (c < 0 || c >= m_channels || !buffer || m_chunkLength > m_capacity || m_current[c])
        return;
    double* ring = m_rings[c];
    const int32_t at = int32_t(m_chunkStart & (m_capacity - 1));
    const int32_t first = std::min(m_chunkLength, m_capacity - at);
    std::memcpy(ring + at, buffer, size_t(first) * sizeof(double));
    if (first < m_chunkLength)
        std::memcpy(ring, buffer + first, size_t(m_chunkLength - first) * sizeof(double));
    CAudioBufferPool::addRef(buffer);
    m_current[c] = buffer;
}

void CAudioInputHistory::takeWritten(int32_t c, double* buffer) noexcept
{
    if (!buffer || !span(c))
        return;
    CAudioBufferPool::addRef(buffer);
    m_current[c] = buffer;
}

void CAudioInputHistory::endChunk() noexcept
{
    for (int32_t c = 0; c < m_channels; ++c)
    {
        if (double* buffer = m_current[c])
        {
            m_current[c] = nullptr;
            CAudioBufferPool::release(buffer);
        }
    }
    m_chunkLength = 0;
}

void CAudioInputHistory::read(int32_t c, int64_t from, double* out, int32_t n) const noexcept
{
    const double* ring = m_rings[c];
    const int32_t at = int32_t(from & (m_capacity - 1));
    const int32_t first = std::min(n, m_capacity - at);
    if (n == 1)
    {
        out[0] = ring[at];
        return;
    }
    std::memcpy(out, ring + at, size_t(first) * sizeof(double));
    if (first < n)
        std::memcpy(out + first, ring, size_t(n - first) * sizeof(double));
}

void CAudioInputHistory::writeInto(CDSPModDelay& line, int32_t c, int64_t from, int32_t n) const noexcept
{
    const double* ring = m_rings[c];
    while (n > 0)
    {
        const int32_t at = int32_t(from & (m_capacity - 1));
        const int32_t k = std::min(n, m_capacity - at);
        line.write(ring + at, k);
        from += k;
        n -= k;
    }
}

// --- CAudioHistoryFollow

bool CAudioHistoryFollow::eligible(const CDSPModDelay& line, const CAudioInputHistory* history) const noexcept
{
    // The history must still hold the ring's worth of samples before the block and the block itself (a
    // chunk of the wrapper is at most 512 samples; twice that leaves room for a block that came late).
    return history && !line.isFading() && line.blockCount() > 0 &&
           int64_t(line.ringLength()) + 1024 <= int64_t(history->capacity());
}

void CAudioHistoryFollow::makeWhole(CDSPModDelay& line, const CAudioInputHistory* history) noexcept
{
    following = 0;
    if (!history)
    {
        drop();
        return;
    }
    // The ring as the skipped writes would have left it: the write position moved on by them, and the last
    // ring length of samples (all of them the channel's, the run that started the following included)
    // written again.
    const int32_t length = line.ringLength();
#if ZEK_SCHEDULE_VERIFY
    if (history->chunkStart() + 1024 - (nextSample - length) > history->capacity())
    {
        std::fprintf(stderr, "zek: a line following the input history fell behind it\n");
        std::abort();
    }
#endif
    line.moveWritePosition(skipped - length);
    history->writeInto(line, channel, nextSample - length, length);
    skipped = 0;
    run = length;
    ringLength = length;
}

void CAudioHistoryFollow::noteWritten(const CDSPModDelay& line, const CAudioInputHistory* history,
                                      const double* in, int32_t n, int32_t ringBefore) noexcept
{
    const int32_t c = history ? history->channelOf(in, n) : -1;
    if (c < 0)
    {
        channel = -1;
        run = 0;
        return;
    }
    const int64_t start = history->chunkStart();
    // A ring rebuilt during the block (a fade's end) is not counted on: the run starts with the next block.
    if (line.ringLength() != ringBefore)
        run = 0;
    else if (c == channel && start == nextSample)
        run += n;
    else
        run = n;
    channel = c;
    ringLength = line.ringLength();
    nextSample = start + n;
    if (run >= ringLength && eligible(line, history))
    {
        following = 1;
        skipped = 0;
    }
}

void CAudioHistoryFollow::settle(CDSPModDelay& line, const CAudioInputHistory* history) noexcept
{
    if (following)
        makeWhole(line, history);
    channel = -1;
    run = 0;
}

void CAudioHistoryFollow::drop() noexcept
{
    following = 0;
    channel = -1;
    run = 0;
    skipped = 0;
}

} // namespace zek
