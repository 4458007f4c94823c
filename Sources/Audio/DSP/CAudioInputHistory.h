// The instance's input history: the last samples of every host input channel, written once per chunk as the
// wrapper converts its inputs, so that a delay line fed with nothing but a host input channel needs no ring
// writes of its own while it stays so (CAudioHistoryFollow).
//
// The wrapper takes each chunk's input buffers in (one reference each, held to the chunk's end, so that no
// node delays a taken buffer in place and its address names those samples alone for the whole chunk); a
// line asks whether its input is one of them. Samples are numbered from the first chunk on: the history
// holds the last capacity() of them per channel.
// Threads: reserved on the set-up's thread while no block runs (its idle pass); written and read by the
// thread that runs the graph.
#pragma once

#include "CDSPModDelay.h"

#include <cstddef>
#include <cstdint>

namespace zek
{

class CAudioInputHistory
{
public:
    static constexpr int32_t kMaxChannels = 32;

    CAudioInputHistory() noexcept = default;
    CAudioInputHistory(const CAudioInputHistory&) = delete;
    CAudioInputHistory& operator=(const CAudioInputHistory&) = delete;
    ~CAudioInputHistory();

    // Room for `channels` channels (at most kMaxChannels) of at least `samples` samples each (a power of
    // two; never less than before, so that a line following the history keeps what it needs). The samples
    // already held carry over (the numbering goes on). Main thread, no block running;
    // false when memory runs out (the history then holds what it held).
    bool reserve(int32_t channels, int32_t samples) noexcept;

    // A chunk of `length` samples begins: the samples numbered from chunkStart() on.
    void beginChunk(int32_t length) noexcept;
    // Takes channel c's buffer of the chunk: its samples into the history, one reference held until
    // endChunk. Channels not taken in a chunk are nobody's source in it.
    void take(int32_t c, double* buffer) noexcept;
    // Where channel c's samples of this chunk go in the history, when the channel would take a buffer now
    // and they lie in one piece there; null otherwise. A caller that writes them there itself (as it makes
    // the buffer) then hands the buffer in with takeWritten.
    double* span(int32_t c) const noexcept
    {
        if (c < 0 || c >= m_channels || m_chunkLength > m_capacity || m_current[c])
            return nullptr;
        const int32_t at = int32_t(m_chunkStart & (m_capacity - 1));
        return m_chunkLength <= m_capacity - at ? m_rings[c] + at : nullptr;
    }
    // take for a buffer whose samples the caller wrote into span(c) already.
    void takeWritten(int32_t c, double* buffer) noexcept;
    // Drops the chunk's references.
    void endChunk() noexcept;

    // The channel whose buffer of this chunk `buffer` is, for a block of n samples; -1 for any other.
    int32_t channelOf(const double* buffer, int32_t n) const noexcept
    {
        if (!buffer || n != m_chunkLength)
            return -1;
        for (int32_t c = 0; c < m_channels; ++c)
        {
            if (m_current[c] == buffer)
                return c;
        }
        return -1;
    }
    // Channel c's buffer of this chunk for a block of n samples (null when not taken or another length).
    const double* buffer(int32_t c, int32_t n) const noexcept
    {
        return n == m_chunkLength && uint32_t(c) < uint32_t(m_channels) ? m_current[c] : nullptr;
    }
    int64_t chunkStart() const noexcept { return m_chunkStart; }
    // The number of the oldest sample the history still holds.
    int64_t oldest() const noexcept { return m_end - m_capacity > 0 ? m_end - m_capacity : 0; }
    int32_t capacity() const noexcept { return m_capacity; }
    // n samples of channel c from number `from` on into out; from must lie within the last capacity().
    void read(int32_t c, int64_t from, double* out, int32_t n) const noexcept;
    // Channel c's samples from number `from` on, as far as they lie in one piece (at most n, stored to n).
    const double* piece(int32_t c, int64_t from, int32_t& n) const noexcept
    {
        const int32_t at = int32_t(from & (m_capacity - 1));
        n = n < m_capacity - at ? n : m_capacity - at;
        return m_rings[c] + at;
    }
    // n samples of channel c from number `from` on written into line, in as few writes as the ring allows.
    void writeInto(CDSPModDelay& line, int32_t c, int64_t from, int32_t n) const noexcept;

private:
    double* m_rings[kMaxChannels] = {};
    double* m_current[kMaxChannels] = {};
    int32_t m_channels = 0;
    int32_t m_capacity = 0;
    int32_t m_chunkLength = 0;
    int64_t m_chunkStart = 0;
    int64_t m_end = 0; // the number of the sample after the last one taken
};

// A compensation line's following of the input history. While the line's input is a host input channel's
// buffer and everything its ring holds came from that channel, contiguously up to the line's last sample,
// the line's blocks leave the ring alone: a block it only takes in is counted, and its output is read from
// the history at its delay. The moment anything else comes (another input, a gap, a change of delay, a
// fade), the ring is first written as those blocks would have left it: its write position moved on by what
// it skipped, its last ring length of samples written again from the history.
struct CAudioHistoryFollow
{
    // Whether the line follows the history through this block of n samples from `in` (the block's input;
    // the caller then leaves the ring alone). When it stops following, the ring is made whole first.
    // Nothing that could end the following changes the ring without settle or drop first: the input, its
    // contiguity and the chunk's length are all a block must check.
    bool follows(CDSPModDelay& line, const CAudioInputHistory* history, const double* in, int32_t n) noexcept
    {
        if (!following)
            return false;
        if (history && in && history->buffer(channel, n) == in && history->chunkStart() == nextSample)
        {
            skipped += n;
            nextSample += n;
            return true;
        }
        makeWhole(line, history);
        return false;
    }
    // After a block of n samples from `in` went through the ring (whose length was ringBefore before the
    // block): notes where they came from, and starts following once the whole ring holds that channel's
    // samples.
    void noteWritten(const CDSPModDelay& line, const CAudioInputHistory* history, const double* in, int32_t n,
                     int32_t ringBefore) noexcept;
    // Before the line's delay or ring changes: the ring made whole if the line follows, the count started
    // again.
    void settle(CDSPModDelay& line, const CAudioInputHistory* history) noexcept;
    // The line was emptied: nothing of it came from the history.
    void drop() noexcept;

    int64_t nextSample = 0; // the history number of the sample after the line's last one
    int64_t run = 0;        // samples of `channel` the ring took in contiguously, up to nextSample
    int64_t skipped = 0;    // samples taken while following, not written
    int32_t channel = -1;
    int32_t ringLength = 0; // the ring's length when the run was counted
    uint8_t following = 0;

private:
    bool eligible(const CDSPModDelay& line, const CAudioInputHistory* history) const noexcept;
    void makeWhole(CDSPModDelay& line, const CAudioInputHistory* history) noexcept;
};

} // namespace zek
