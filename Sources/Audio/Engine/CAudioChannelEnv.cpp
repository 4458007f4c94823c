/*
 * Stores the channel slots of one link, first in the array inside the object and, for layouts of
 * more than four channels, in an array from the pool. A new layout raises the consumer's counter,
 * rewrites the slots and records which slot each id went to, which is how published buffers find
 * their place. Growing moves the slots: reserve frees the old array at once, while setLayout,
 * which may run within a block, keeps it in m_former.
 */
#include "CAudioChannelEnv.h"

#include "CAudioBufferPool.h"
#include "CAudioProcessBase.h"
#include "CMemPool.h"

namespace zek
{

void* CAudioChannelEnv::operator new(size_t size) noexcept
{
    return poolAlloc(size);
}

void CAudioChannelEnv::operator delete(void* block) noexcept
{
    poolFree(block);
}

CAudioChannelEnv::CAudioChannelEnv(uint32_t sel, uint32_t* counter) noexcept
    : selector(sel), changeCounter(counter), channels(m_inline)
{
    for (CAudioChannelDesc& d : m_inline)
        d = CAudioChannelDesc{0, 0, 0, 0, nullptr, nullptr};
}

CAudioChannelEnv::~CAudioChannelEnv()
{
    // Runs over the whole room, not channelCount: a slot beyond a layout that has shrunk may still
    // hold a buffer reference.
    for (int32_t i = 0; i < m_room; ++i)
    {
        CAudioBufferPool::releaseRef(&channels[i].buffer);
        channels[i].buffer = nullptr;
    }
    for (CAudioLinkCompensation* record : compensation)
        delete record;
    freeOwnSlots();
}

void CAudioChannelEnv::freeOwnSlots() noexcept
{
    if (channels != m_inline)
        poolFree(channels);
    channels = m_inline;
    m_room = kInlineChannels;
    if (m_former)
        poolFree(m_former);
    m_former = nullptr;
}

void CAudioChannelEnv::recycle(uint32_t sel, uint32_t* counter) noexcept
{
    for (int32_t i = 0; i < m_room; ++i)
    {
        CAudioChannelDesc& d = channels[i];
        CAudioBufferPool::releaseRef(&d.buffer);
        d = CAudioChannelDesc{0, 0, 0, 0, nullptr, nullptr};
    }
    // Without this, find would still return slots for ids that only the previous link's layout had
    // placed.
    for (uint8_t& slot : m_slotOf)
        slot = 0;
    selector = sel;
    changeCounter = counter;
    graphVersion = nullptr;
    sampleRate = 1.0;
    channelCount = 0;
    blockLength = 0;
}

CAudioChannelDesc* CAudioChannelEnv::grow(int32_t count) noexcept
{
    auto* slots = static_cast<CAudioChannelDesc*>(poolAlloc(size_t(count) * sizeof(CAudioChannelDesc)));
    if (!slots)
        return nullptr;
    // The copy takes over the buffer references, so callers free the old array without releasing
    // its buffers; releasing them there too would drop each reference twice.
    for (int32_t i = 0; i < count; ++i)
        slots[i] = i < m_room ? channels[i] : CAudioChannelDesc{0, 0, 0, 0, nullptr, nullptr};
    return slots;
}

bool CAudioChannelEnv::reserve(int32_t count) noexcept
{
    if (count > kMaxChannels)
        count = kMaxChannels;
    if (count <= m_room)
        return true;
    CAudioChannelDesc* slots = grow(count);
    if (!slots)
        return false;
    // No block runs. The look-up by id keeps its slot numbers; the consumer, whose gathering and kept
    // look-ups point into the slots, reads them anew at its next block, as after a layout.
    if (channels != m_inline)
        poolFree(channels);
    if (m_former)
        poolFree(m_former);
    m_former = nullptr;
    channels = slots;
    m_room = count;
    ++*changeCounter;
    if (graphVersion)
        ++*graphVersion;
    return true;
}

void CAudioChannelEnv::setLayout(const CAudioLayoutEntry* entries, int32_t count, double rate) noexcept
{
    if (count < 0)
        count = 0;
    if (count > kMaxChannels)
        count = kMaxChannels;
    bool same = rate == sampleRate && count == channelCount;
    // Equal counts come first, so the loop compares only slots the present layout has filled.
    for (int32_t i = 0; same && i < count; ++i)
    {
        const CAudioLayoutEntry& e = entries[i];
        const CAudioChannelDesc& d = channels[i];
        same = uint32_t(e.id & 15) == d.channel && (e.id >> 4) == d.outputPort && e.group == d.group &&
               e.latency == d.latency;
    }
    if (same)
        return;
    ++*changeCounter;
    if (graphVersion)
        ++*graphVersion;
    if (count > m_room)
    {
        // A layout the set-up did not make room for. The slots move: the consumer reads them anew at its
        // reconfiguration (its counter went up), and the former ones stay readable until the next reserve.
        if (CAudioChannelDesc* slots = grow(count))
        {
            if (m_former)
                poolFree(m_former);
            // Inline slots are part of the object and must never reach poolFree, so they are not
            // kept as former ones.
            m_former = channels != m_inline ? channels : nullptr;
            channels = slots;
            m_room = count;
        }
        else
            count = m_room;
    }
    sampleRate = rate;
    // After a failed growth this is the cut count: six entries in a room of four store 4, so the
    // same layout counts as a change next time and tries to grow again.
    channelCount = count;
    for (int32_t i = 0; i < count; ++i)
    {
        const CAudioLayoutEntry& e = entries[i];
        CAudioChannelDesc& d = channels[i];
        d.channel = uint32_t(e.id & 15);
        d.outputPort = e.id >> 4;
        d.group = e.group;
        d.latency = e.latency;
        // Id 17 (port 1, channel 1) as the third entry stores 3, and find(17) returns channels +
        // 2. If an id occurs twice, the later entry wins.
        if (e.id >= 0 && e.id < kMaxChannels)
            m_slotOf[e.id] = uint8_t(i + 1);
    }
}

} // namespace zek
