#include "CDSPModDelay.h"

#include "CAudioBufferPool.h"
#include "CAudioModuleHost.h"
#include "CMemPool.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

namespace zek
{

CDSPModDelayBase::~CDSPModDelayBase()
{
    releaseBlocks();
}

void CDSPModDelayBase::releaseBlocks() noexcept
{
    for (double*& block : m_blocks)
    {
        CAudioBufferPool::releaseBuffer(block);
        block = nullptr;
    }
}

void* CDSPModDelay::operator new(size_t size) noexcept
{
    return poolAlloc(size);
}

void CDSPModDelay::operator delete(void* block) noexcept
{
    poolFree(block);
}

CDSPModDelay::CDSPModDelay() noexcept
    : m_routine(&CDSPModDelay::processPlain), m_tap{0, 0, -1, 0, 0.5, 0.0, 0.0, 0}
{
}

void CDSPModDelay::mixScaled(const double* a, const double* b, double* out, int32_t n, double k) noexcept
{
    int32_t i = 0;
    for (; i + 2 <= n; i += 2)
    {
        out[i] = a[i] + b[i] * k;
        out[i + 1] = a[i + 1] + b[i + 1] * k;
    }
    for (; i < n; ++i)
        out[i] = a[i] + b[i] * k;
}

void CDSPModDelay::mixAdd(const double* src, double* dst, int32_t n) noexcept
{
    int32_t i = 0;
    for (; i + 2 <= n; i += 2)
    {
        dst[i] += src[i];
        dst[i + 1] += src[i + 1];
    }
    for (; i < n; ++i)
        dst[i] += src[i];
}

void CDSPModDelay::init(CAudioBufferAllocator* pool, int32_t blockSize, int32_t crossfadeLength,
                        bool startFromFirstSample, int32_t minimumCapacity) noexcept
{
    releaseBlocks();
    m_blocks.clear();
    m_pool = pool;
    m_blockSize = std::clamp(blockSize, 1, 1 << 20);
    m_blockShift = std::has_single_bit(uint32_t(m_blockSize)) ? std::countr_zero(uint32_t(m_blockSize)) : -1;
    // A fade needs at least one sample: the oscillator divides by its length.
    m_crossfadeLength = std::max(crossfadeLength, 1);
    m_startFromFirstSample = startFromFirstSample ? 1 : 0;
    m_minimumCapacity = std::clamp(minimumCapacity, 0, kMaxDelay);
    m_holdValue = 0.0;
    m_ringLength = 0;
    m_tap = Tap{0, 0, -1, 0, 0.5, 0.0, 0.0, 0};
    m_routine = &CDSPModDelay::processPlain;
    reset();
    checkCapacity();
}

int32_t CDSPModDelay::ringBlocks(int32_t blockSize, int32_t longestDelay) noexcept
{
    // The count checkCapacity asks for at that delay.
    const int32_t size = std::clamp(blockSize, 1, 1 << 20);
    const int64_t needed = int64_t(std::clamp(longestDelay, 0, kMaxDelay)) + size + kMaxChunk - 1;
    return int32_t(needed / size);
}

bool CDSPModDelay::reserveRing(int32_t blockSize, int32_t longestDelay) noexcept
{
    return m_blocks.reserve(ringBlocks(blockSize, longestDelay));
}

void CDSPModDelay::reset() noexcept
{
    releaseBlocks();
    m_writeBlock = 0;
    m_writeOffset = 0;
    m_writePosition = m_ringLength;
    m_firstBlockPending = 1;
    if (m_tap.fading)
    {
        m_tap.fading = 0;
        m_tap.previousDelay = m_tap.delay;
        if (m_tap.pendingDelay >= 0)
        {
            m_tap.delay = m_tap.pendingDelay;
            m_tap.previousDelay = m_tap.delay;
            m_tap.pendingDelay = -1;
            checkCapacity();
        }
    }
    m_routine = &CDSPModDelay::processPlain;
}

void CDSPModDelay::setDelay(int32_t delay) noexcept
{
    delay = std::clamp(delay, 0, kMaxDelay);
    if (m_tap.fading)
    {
        m_tap.pendingDelay = delay == m_tap.delay ? -1 : delay;
        return;
    }
    if (delay == m_tap.delay)
        return;
    if (m_firstBlockPending)
    {
        m_tap.delay = delay;
        m_tap.previousDelay = delay;
    }
    else
    {
        m_tap.previousDelay = m_tap.delay;
        m_tap.delay = delay;
        m_tap.pendingDelay = -1;
        startFade();
    }
    checkCapacity();
}

void CDSPModDelay::startFade() noexcept
{
    const double step = std::numbers::pi / double(m_crossfadeLength);
    m_tap.fadeLeft = m_crossfadeLength;
    m_tap.y = 0.5;
    m_tap.yPrevious = 0.5 * std::sin(std::numbers::pi / 2 - step);
    m_tap.coefficient = 2.0 * std::cos(step);
    m_tap.fading = 1;
    m_routine = &CDSPModDelay::processFading;
}

void CDSPModDelay::advanceFade(int32_t count) noexcept
{
    if (count < m_tap.fadeLeft)
    {
        m_tap.fadeLeft -= count;
        return;
    }
    if (m_tap.pendingDelay < 0)
    {
        m_tap.fading = 0;
        m_tap.fadeLeft = 0;
        m_routine = &CDSPModDelay::processPlain;
    }
    else
    {
        m_tap.previousDelay = m_tap.delay;
        m_tap.delay = m_tap.pendingDelay;
        m_tap.pendingDelay = -1;
        startFade();
    }
    checkCapacity();
}

void CDSPModDelay::checkCapacity() noexcept
{
    int32_t needed = m_tap.fading ? std::max(m_tap.delay, m_tap.previousDelay) : m_tap.delay;
    needed = std::max(needed, m_minimumCapacity);
    // At least one chunk (256 samples) longer than the longest delay read: a chunk is written before it is
    // read back without overwriting samples still to be read.
    const int32_t count = (needed + m_blockSize + kMaxChunk - 1) / m_blockSize;
    if (count != m_blocks.count())
        rebuildRing(count);
}

void CDSPModDelay::rebuildRing(int32_t newCount) noexcept
{
    const int32_t oldCount = m_blocks.count();
    if (oldCount > 0)
    {
        // Newest block first: [write block, the one before it, ...] read backwards from the end.
        double** d = m_blocks.data();
        std::rotate(d, d + m_writeBlock, d + oldCount);
    }
    if (newCount > oldCount)
    {
        if (!m_blocks.setCount(newCount))
        {
            // Out of memory: keep the old ring and hold the delays inside it.
            if (oldCount > 0)
            {
                double** d = m_blocks.data();
                std::rotate(d, d + oldCount - m_writeBlock, d + oldCount);
                const int32_t limit = m_ringLength - kMaxChunk;
                m_tap.delay = std::min(m_tap.delay, limit);
                m_tap.previousDelay = std::min(m_tap.previousDelay, limit);
            }
            return;
        }
        if (oldCount > 0)
        {
            double** d = m_blocks.data();
            std::rotate(d + 1, d + oldCount, d + newCount);
        }
    }
    else
    {
        double** d = m_blocks.data();
        const int32_t dropped = oldCount - newCount;
        // A lap of the smaller ring reaches back fewer blocks: the write block's part not written yet in this
        // lap now stands for the block newCount blocks back, the last one dropped, whose samples a delay read
        // beyond the write offset still needs. They move there before that block goes.
        double* lapBack = d[dropped];
        d[dropped] = nullptr;
        for (int32_t i = 1; i <= dropped; ++i)
            CAudioBufferPool::releaseBuffer(d[i]);
        std::memmove(d + 1, d + 1 + dropped, size_t(newCount - 1) * sizeof(double*));
        m_blocks.setCount(newCount);
        keepLapBack(lapBack);
        CAudioBufferPool::releaseBuffer(lapBack);
    }
    m_writeBlock = 0;
    m_ringLength = m_blockSize * newCount;
    m_writePosition = m_ringLength + m_writeOffset;
}

void CDSPModDelay::keepLapBack(const double* lapBack) noexcept
{
    if (m_blocks.isEmpty() || m_writeOffset >= m_blockSize)
        return;
    // Block 0 is the write block once the ring is rebuilt. A block never touched reads as the hold value.
    double* block = m_blocks[0] ? m_blocks[0] : (lapBack ? touchBlock(0) : nullptr);
    if (!block)
        return;
    const size_t n = size_t(m_blockSize - m_writeOffset);
    if (lapBack)
        std::memcpy(block + m_writeOffset, lapBack + m_writeOffset, n * sizeof(double));
    else
        std::fill(block + m_writeOffset, block + m_blockSize, m_holdValue);
}

void CDSPModDelay::moveWritePosition(int64_t count) noexcept
{
    if (m_ringLength <= 0)
        return;
    // The write position is the ring length plus the offset into the ring (advanceWrite and rebuildRing keep
    // it so).
    int64_t p = (int64_t(m_writePosition - m_ringLength) + count) % m_ringLength;
    if (p < 0)
        p += m_ringLength;
    m_writeBlock = int32_t(p / m_blockSize);
    m_writeOffset = int32_t(p % m_blockSize);
    m_writePosition = m_ringLength + int32_t(p);
}

void CDSPModDelay::learnHoldValue(double value) noexcept
{
    // No sample has been written since the reset: every block held (taken ahead) holds the hold value only,
    // as a block touched later would.
    m_holdValue = value;
    for (double* block : m_blocks)
        if (block)
            std::fill(block, block + m_blockSize, value);
}

void CDSPModDelay::takeAllBlocks() noexcept
{
    // A line that starts from its first input sample learns its hold value from that block, and fills what
    // it holds with it then (learnHoldValue).
    if (!m_pool)
        return;
    for (double*& block : m_blocks)
        if (!block)
        {
            // Its own class or a new block: the larger free buffers stay for the blocks' outputs.
            block = m_pool->reserveBuffer(m_blockSize);
            if (block)
                std::fill(block, block + m_blockSize, m_holdValue);
        }
}

double* CDSPModDelay::touchBlock(int32_t index) noexcept
{
    double*& block = m_blocks[index];
    if (!block && m_pool)
    {
        // Filled with the hold value whether first read or first written: a block first touched by the
        // write can still be read a lap back, beyond the write offset, before it has been written there.
        // Its own size only: a free block of a larger size is another line's, which its set-up counted on.
        block = m_pool->reserveBuffer(m_blockSize);
        if (block)
            std::fill(block, block + m_blockSize, m_holdValue);
    }
    return block;
}

void CDSPModDelay::processSlow(const double* in, double* out, int32_t n) noexcept
{
    if (m_firstBlockPending)
    {
        if (m_startFromFirstSample && n <= 0)
            return;
        if (m_startFromFirstSample)
            learnHoldValue(in[0]);
        m_firstBlockPending = 0;
    }
    if (n <= 0)
        return;
    if (m_blocks.isEmpty())
    {
        // Only when memory ran out at set-up: pass the signal through rather than read a missing ring.
        if (out != in)
            std::memmove(out, in, size_t(n) * sizeof(double));
        return;
    }
    (this->*m_routine)(in, out, n);
}

void CDSPModDelay::copySamples(double* to, const double* from, int32_t count) noexcept
{
    std::memcpy(to, from, size_t(count) * sizeof(double));
}

void CDSPModDelay::writeSlow(const double* in, int32_t n) noexcept
{
    if (m_firstBlockPending)
    {
        if (m_startFromFirstSample && n <= 0)
            return;
        if (m_startFromFirstSample)
            learnHoldValue(in[0]);
        m_firstBlockPending = 0;
    }
    if (n <= 0 || m_blocks.isEmpty())
        return;
    if (!m_tap.fading && n <= m_blockSize - m_writeOffset)
    {
        writeChunk(in, n);
        advanceWrite(n);
        return;
    }
    while (m_tap.fading && n > 0)
    {
        double scratch[kMaxChunk];
        const int32_t c = std::min(n, kMaxChunk);
        processFading(in, scratch, c);
        in += c;
        n -= c;
    }
    // Reads leave the ring as it is (a block first touched by a read is filled with the hold value, as it
    // is when a write touches it first), so the writes alone make the same ring.
    while (n > 0)
    {
        const int32_t c = std::min(n, m_blockSize - m_writeOffset);
        writeChunk(in, c);
        advanceWrite(c);
        in += c;
        n -= c;
    }
}

void CDSPModDelay::processPlain(const double* in, double* out, int32_t n) noexcept
{
    const int32_t d = m_tap.delay;
    // Most blocks are one chunk, whose write and read each stay inside one block of the ring.
    const int32_t firstReadOff = readOffset(d);
    if (n <= kMaxChunk && n <= m_blockSize - m_writeOffset && n <= m_blockSize - firstReadOff)
    {
        moveChunk(in, out, n, d, firstReadOff);
        return;
    }
    // A chunk is written before it is read. Its write stays clear of what its read still needs as long as it
    // is no longer than the ring less the delay, which the capacity keeps at kMaxChunk or more: a ring with
    // room to spare moves longer chunks. They stay whole multiples of kMaxChunk, so that with the usual
    // power-of-two blocks their edges fall on the same block positions as the fades' and the copies stay
    // aligned alike.
    const int32_t longest = std::max((m_ringLength - d) / kMaxChunk, 1) * kMaxChunk;
    while (n > 0)
    {
        const int32_t readOff = readOffset(d);
        const int32_t c = std::min({n, m_blockSize - m_writeOffset, m_blockSize - readOff, longest});
        moveChunk(in, out, c, d, readOff);
        in += c;
        out += c;
        n -= c;
    }
}

void CDSPModDelay::processFading(const double* in, double* out, int32_t n) noexcept
{
    while (n > 0)
    {
        if (!m_tap.fading)
        {
            processPlain(in, out, n);
            return;
        }
        const int32_t dNew = m_tap.delay;
        const int32_t dOld = m_tap.previousDelay;
        const int32_t offNew = readOffset(dNew);
        const int32_t offOld = readOffset(dOld);
        const int32_t c = std::min({n, m_blockSize - m_writeOffset, m_blockSize - offNew,
                                    m_blockSize - offOld, kMaxChunk, m_tap.fadeLeft});
        writeChunk(in, c);
        const double* a = blockAt(m_writePosition - dNew);
        const double* b = blockAt(m_writePosition - dOld);
        double y = m_tap.y;
        double yp = m_tap.yPrevious;
        const double k = m_tap.coefficient;
        for (int32_t i = 0; i < c; ++i)
        {
            const double va = a ? a[offNew + i] : m_holdValue;
            const double vb = b ? b[offOld + i] : m_holdValue;
            out[i] = (0.5 - y) * va + (0.5 + y) * vb;
            const double next = k * y - yp;
            yp = y;
            y = next;
        }
        m_tap.y = y;
        m_tap.yPrevious = yp;
        advanceWrite(c);
        advanceFade(c);
        in += c;
        out += c;
        n -= c;
    }
}

} // namespace zek
