/*
 * Runs one audio block as a series of chunks. Each pass applies the events due at its position,
 * then the collector's queued changes, and only then calls the callback, which therefore runs
 * after both. A chunk ends early where the next event falls due.
 */
#include "TestChunkLoop.h"

#include <xmmintrin.h>

namespace zek::test
{

namespace
{
constexpr unsigned kFtzDaz = 0x8040; // MXCSR flush-to-zero (bit 15) and denormals-are-zero (bit 6)
} // namespace

void TestChunkLoop::applyEvent(const TestHostEvent& event) noexcept
{
    if (event.index >= 0 && size_t(event.index) < m_exported.size())
        m_exported[size_t(event.index)]->setNormalizedValueFromAudio(event.value);
}

void TestChunkLoop::beginChunk() noexcept
{
    m_collector.linkDeferredBindings();
    zek::CAudioParamChangeList taken;
    m_collector.takeQueue(taken);
    m_collector.applyQueuedChanges(taken);
    m_collector.freeChangeList(taken);
}

void TestChunkLoop::processBlock(int32_t samples, const TestHostEvent* events, int eventCount, ChunkFn fn,
                                 void* context) noexcept
{
    const unsigned hostMode = _mm_getcsr();
    _mm_setcsr(hostMode | kFtzDaz);
    ++blocks;
    const int32_t lastOffset = samples > 0 ? samples - 1 : 0;
    // Clamps late offsets to the last sample: in a block of 64, offset 100 becomes 63, so a final
    // chunk of one sample starts there.
    auto due = [&](int i) { return events[i].offset < lastOffset ? events[i].offset : lastOffset; };
    int next = 0;
    int32_t pos = 0;
    // The body runs once even for zero samples, so events and queued changes still get applied;
    // the callback then receives length 0.
    do
    {
        if ((_mm_getcsr() & kFtzDaz) != kFtzDaz)
            ++blocksWithoutFtz;
        while (next < eventCount && due(next) <= pos)
            applyEvent(events[next++]);
        beginChunk();
        int32_t end = pos + kMaxChunk < samples ? pos + kMaxChunk : samples;
        if (next < eventCount && due(next) > pos && due(next) < end)
            end = due(next);
        ++chunks;
        if (fn)
            fn(context, pos, end - pos);
        pos = end;
    } while (pos < samples);
    _mm_setcsr(hostMode);
    if (_mm_getcsr() != hostMode)
        ++blocksNotRestored;
}

} // namespace zek::test
