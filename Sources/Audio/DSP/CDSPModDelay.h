// The engine's delay line: an integer delay in samples whose every change crossfades from the old delay to
// the new one along a raised cosine, so that changes never click.
//
// The memory is a ring of fixed-size blocks from an audio buffer pool, each taken only when first touched,
// so a long delay that has not been filled costs nothing and processing never calls the system allocator
// (the ring's pointer array holds eight blocks inline). Blocks are taken from the allocator it is handed (the
// module's host, or the process base's pool), always of the line's own block size (reserveBuffer: never a
// larger free block, which another line's set-up counted on), and dropped by reference count.
// Used by the process base to align link latencies and by the delay modules. One thread at a time (the
// graph's).
#pragma once

#include "CArray.h"
#include "CCheckedObject.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zek
{

class CAudioBufferAllocator;

// Owns the ring: its destructor releases every block (one reference each).
class CDSPModDelayBase : public CCheckedObject
{
public:
    CDSPModDelayBase() noexcept = default;
    CDSPModDelayBase(const CDSPModDelayBase&) = delete;
    CDSPModDelayBase& operator=(const CDSPModDelayBase&) = delete;
    virtual ~CDSPModDelayBase();

protected:
    void releaseBlocks() noexcept;

    CAudioBufferAllocator* m_pool = nullptr;
    CArray<double*, 8> m_blocks; // null slots read as the hold value
};

class CDSPModDelay : public CDSPModDelayBase
{
public:
    // Delays are limited so that ring positions stay far inside 32 bits (about 6 minutes at 44.1 kHz).
    static constexpr int32_t kMaxDelay = 1 << 24;
    // The room the ring keeps beyond the longest delay read, and so the longest chunk of a crossfade; a
    // steady delay moves chunks of whole multiples of it, up to the ring less the delay.
    static constexpr int32_t kMaxChunk = 256;

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    CDSPModDelay() noexcept;
    ~CDSPModDelay() override = default;

    // out[i] = a[i] + b[i] * k, i < n.
    virtual void mixScaled(const double* a, const double* b, double* out, int32_t n, double k) noexcept;
    // dst[i] += src[i], i < n.
    virtual void mixAdd(const double* src, double* dst, int32_t n) noexcept;

    // Sets up the line: blocks of blockSize samples (at least 1), crossfades of crossfadeLength samples (at
    // least 1), the start-from-first-sample option and the smallest ring capacity. Empties the ring, sets
    // delay 0 without a fade, then resets.
    void init(CAudioBufferAllocator* pool, int32_t blockSize, int32_t crossfadeLength,
              bool startFromFirstSample, int32_t minimumCapacity) noexcept;
    // Drops the history (every block released), ends a fade at once (a pending delay takes effect), and
    // arms the first-block state: until a block is processed, delay changes apply without a fade.
    void reset() noexcept;
    // A new delay in samples (negative counts as 0, larger than kMaxDelay as kMaxDelay). Starts a fade, or,
    // during one, becomes the pending delay that the next fade heads for.
    void setDelay(int32_t delay) noexcept;
    // One block: n samples from in to out, which may be the same buffer. Inline for the steady block of
    // most calls (no first block to arm, no fade, one chunk whose write and read each stay inside one ring
    // block), which is the plain routine's first case.
    void process(const double* in, double* out, int32_t n) noexcept
    {
        if (!m_firstBlockPending && !m_tap.fading && n > 0 && n <= kMaxChunk &&
            n <= m_blockSize - m_writeOffset && !m_blocks.isEmpty())
        {
            const int32_t readOff = readOffset(m_tap.delay);
            if (n <= m_blockSize - readOff)
            {
                moveChunk(in, out, n, m_tap.delay, readOff);
                return;
            }
        }
        processSlow(in, out, n);
    }
    // One block whose output nobody reads: n samples into the line and nothing out. The line is left as
    // process would leave it, so that the output of a later process is the same to the bit. During a fade
    // (whose state moves as it is read) the output is made anyway, into a scratch on the stack. Inline for
    // a steady block that fits the current ring block.
    void write(const double* in, int32_t n) noexcept
    {
        if (!m_firstBlockPending && !m_tap.fading && n > 0 && n <= m_blockSize - m_writeOffset &&
            !m_blocks.isEmpty())
        {
            writeChunk(in, n);
            advanceWrite(n);
            return;
        }
        writeSlow(in, n);
    }

    int32_t delay() const noexcept { return m_tap.delay; }
    int32_t previousDelay() const noexcept { return m_tap.previousDelay; }
    int32_t pendingDelay() const noexcept { return m_tap.pendingDelay; }
    bool isFading() const noexcept { return m_tap.fading != 0; }
    int32_t fadeSamplesLeft() const noexcept { return m_tap.fadeLeft; }
    int32_t crossfadeLength() const noexcept { return m_crossfadeLength; }
    int32_t blockCount() const noexcept { return m_blocks.count(); }
    int32_t ringLength() const noexcept { return m_ringLength; }
    // Takes now every block of the ring that has none yet, filled with the hold value as its first touch
    // would fill it, so that the line fills up to its present length without asking its allocator: for a
    // set-up off the audio thread. The blocks come from the allocator's reserveBuffer (a free block of their
    // own size or a new one), so that the ring leaves the larger free buffers to the blocks' outputs. A line
    // that starts from its first input sample fills what it holds with that sample when its first block
    // comes; any other line holds silence.
    void takeAllBlocks() noexcept;
    // Makes room in the ring's pointer array for delays up to longestDelay in blocks of blockSize samples, so
    // that a later delay up to that length takes no memory for the array (the blocks themselves come from the
    // allocator as ever): for a set-up off the audio thread. The room outlives init and reset. False when
    // memory ran out.
    [[nodiscard]] bool reserveRing(int32_t blockSize, int32_t longestDelay) noexcept;
    // The blocks of blockSize samples a ring holds at most for delays up to longestDelay.
    static int32_t ringBlocks(int32_t blockSize, int32_t longestDelay) noexcept;
    // Moves the write position by count samples (back when negative), around the ring, writing nothing: for
    // a caller that keeps the samples elsewhere and writes the ring again from there (CAudioHistoryFollow).
    void moveWritePosition(int64_t count) noexcept;

private:
    struct Tap
    {
        int32_t delay;
        int32_t previousDelay;
        int32_t pendingDelay; // -1: none
        uint8_t fading;
        double y; // 0.5 cos(pi k / L) at the k-th sample of the fade
        double yPrevious;
        double coefficient;
        int32_t fadeLeft;
    };
    using Routine = void (CDSPModDelay::*)(const double* in, double* out, int32_t n) noexcept;

    // process and write beyond their inline cases.
    void processSlow(const double* in, double* out, int32_t n) noexcept;
    void writeSlow(const double* in, int32_t n) noexcept;
    void processPlain(const double* in, double* out, int32_t n) noexcept;
    void processFading(const double* in, double* out, int32_t n) noexcept;
    void startFade() noexcept;
    void advanceFade(int32_t count) noexcept;
    void checkCapacity() noexcept;
    void rebuildRing(int32_t newCount) noexcept;
    // A line that starts from its first input sample, at its first block: the hold value, into every block
    // it holds.
    void learnHoldValue(double value) noexcept;
    // After a shrink: the write block's unwritten part takes the samples of lapBack (a dropped block, null
    // for one never touched, which reads as the hold value) at the same offsets.
    void keepLapBack(const double* lapBack) noexcept;
    // The block holding ring position p (0 <= p < 2 x ring length), taken from the pool on first touch.
    double* blockAt(int32_t p) noexcept
    {
        int32_t index = blockIndex(p);
        if (index >= m_blocks.count())
            index -= m_blocks.count();
        double* block = m_blocks[index];
        return block ? block : touchBlock(index);
    }
    // Takes ring block `index` from the pool (its own size), filled with the hold value; null without one.
    double* touchBlock(int32_t index) noexcept;
    void writeChunk(const double* in, int32_t count) noexcept
    {
        // The write position always lies in block m_writeBlock (advanceWrite and rebuildRing keep them
        // together).
        double* block = m_blocks[m_writeBlock];
        if (!block)
            block = touchBlock(m_writeBlock);
        if (block)
        {
            if (count == 1)
                block[m_writeOffset] = in[0];
            else
                copySamples(block + m_writeOffset, in, count);
        }
    }
    // The library's copy, called: inlined where the count's bounds are known, the copy becomes a string
    // instruction that moves one word a step.
    [[gnu::noinline]] static void copySamples(double* to, const double* from, int32_t count) noexcept;
    // One steady chunk of c samples: written, then read back from delay d at read offset readOff, the write
    // position moved on.
    void moveChunk(const double* in, double* out, int32_t c, int32_t d, int32_t readOff) noexcept
    {
        writeChunk(in, c);
        if (const double* src = blockAt(m_writePosition - d))
        {
            // A host block of one sample moves one sample per line: no library call for it.
            if (c == 1)
                out[0] = src[readOff];
            else
                std::memmove(out, src + readOff, size_t(c) * sizeof(double));
        }
        else
            std::fill(out, out + c, m_holdValue);
        advanceWrite(c);
    }
    void advanceWrite(int32_t count) noexcept
    {
        m_writeOffset += count;
        m_writePosition += count;
        if (m_writeOffset == m_blockSize)
        {
            m_writeOffset = 0;
            if (++m_writeBlock == m_blocks.count())
            {
                m_writeBlock = 0;
                m_writePosition = m_ringLength;
            }
        }
    }
    // Block number and offset of a ring position (0 or more): shift and mask for a power-of-two block size
    // (the uniformer's 512, the compensation lines' 1024, the delay module's shipped 2048), a division
    // otherwise. Several run per chunk.
    int32_t blockIndex(int32_t p) const noexcept
    {
        return m_blockShift >= 0 ? p >> m_blockShift : p / m_blockSize;
    }
    int32_t blockOffset(int32_t p) const noexcept
    {
        return m_blockShift >= 0 ? p & (m_blockSize - 1) : p % m_blockSize;
    }
    int32_t readOffset(int32_t delay) const noexcept { return blockOffset(m_writePosition - delay); }

    int32_t m_blockSize = 1024;
    int32_t m_blockShift = 10; // log2 of m_blockSize, or -1 when it is no power of two
    int32_t m_crossfadeLength = 1;
    double m_holdValue = 0.0;
    uint8_t m_startFromFirstSample = 0;
    int32_t m_minimumCapacity = 0;
    uint8_t m_firstBlockPending = 1;
    int32_t m_ringLength = 0;
    int32_t m_writeBlock = 0;
    int32_t m_writeOffset = 0;
    int32_t m_writePosition = 0;
    Routine m_routine;
    Tap m_tap;
};

} // namespace zek
