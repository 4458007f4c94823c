#include "CParamInterfacePacket.h"

#include "CMemPool.h"

#include <cstring>
#include <new>

namespace zek
{

void movePacket(CParamInterfacePacket& to, CParamInterfacePacket& from) noexcept
{
    to = static_cast<CParamInterfacePacket&&>(from);
    // A moved-from buffer reports its inline capacity; a packet's size is its capacity, so it is set to 0.
    from.setCapacity(0);
}

void clearPacket(CParamInterfacePacket& packet) noexcept
{
    CParamInterfacePacket empty;
    empty.setCapacity(0);
    packet = static_cast<CParamInterfacePacket&&>(empty);
    packet.setCapacity(0);
}

CParamInterfacePacket* newPacketRecord(CParamInterfacePacket& packet) noexcept
{
    void* block = poolAlloc(sizeof(CParamInterfacePacket));
    if (!block)
        return nullptr;
    auto* record = new (block) CParamInterfacePacket();
    movePacket(*record, packet);
    return record;
}

CParamInterfacePacket* copyPacketRecord(const CParamInterfacePacket& packet) noexcept
{
    void* block = poolAlloc(sizeof(CParamInterfacePacket));
    if (!block)
        return nullptr;
    auto* record = new (block) CParamInterfacePacket();
    if (!record->assign(packet))
    {
        freePacketRecord(record);
        return nullptr;
    }
    return record;
}

void freePacketRecord(CParamInterfacePacket* record) noexcept
{
    if (!record)
        return;
    record->~CParamInterfacePacket();
    poolFree(record);
}

// --- the queue

CParamInterfacePacketQueue::~CParamInterfacePacketQueue()
{
    clear();
    if (m_head)
        poolFree(m_head);
    if (Segment* spare = m_spare.load(std::memory_order_relaxed))
        poolFree(spare);
}

CParamInterfacePacketQueue::Segment* CParamInterfacePacketQueue::newSegment() noexcept
{
    auto* segment = static_cast<Segment*>(poolAlloc(sizeof(Segment)));
    if (segment)
        segment->next.store(nullptr, std::memory_order_relaxed);
    return segment;
}

void CParamInterfacePacketQueue::recycle(Segment* segment) noexcept
{
    if (Segment* older = m_spare.exchange(segment, std::memory_order_acq_rel))
        poolFree(older);
}

bool CParamInterfacePacketQueue::prepare() noexcept
{
    if (m_tail)
        return true;
    Segment* first = newSegment();
    if (!first)
        return false;
    m_head = first;
    m_tail = first;
    m_headIndex = 0;
    m_tailIndex = 0;
    return true;
}

int32_t CParamInterfacePacketQueue::count() const noexcept
{
    uint64_t popped = m_popped.load(std::memory_order_acquire);
    uint64_t pushed = m_pushed.load(std::memory_order_acquire);
    return pushed > popped ? static_cast<int32_t>(pushed - popped) : 0;
}

bool CParamInterfacePacketQueue::push(CParamInterfacePacket* record) noexcept
{
    const uint64_t pushed = m_pushed.load(std::memory_order_relaxed);
    // A stale count of taken packets only makes the queue look fuller than it is.
    if (!m_tail || pushed - m_popped.load(std::memory_order_acquire) >= uint64_t(kMaxPackets))
    {
        noteDropped();
        return false;
    }
    if (m_tailIndex == kSegmentSlots)
    {
        Segment* segment = m_spare.exchange(nullptr, std::memory_order_acq_rel);
        if (segment)
            segment->next.store(nullptr, std::memory_order_relaxed);
        else if (!(segment = newSegment()))
        {
            noteDropped();
            return false;
        }
        // Linked before the packet is published, so the taking side finds it when it gets there.
        m_tail->next.store(segment, std::memory_order_release);
        m_tail = segment;
        m_tailIndex = 0;
    }
    m_tail->slots[m_tailIndex++] = record;
    m_pushed.store(pushed + 1, std::memory_order_release);
    return true;
}

CParamInterfacePacket* CParamInterfacePacketQueue::pop() noexcept
{
    const uint64_t popped = m_popped.load(std::memory_order_relaxed);
    if (!m_head || m_pushed.load(std::memory_order_acquire) == popped)
        return nullptr;
    if (m_headIndex == kSegmentSlots)
    {
        // The appending side filled this segment and linked the next before publishing what is in it.
        Segment* done = m_head;
        m_head = done->next.load(std::memory_order_acquire);
        m_headIndex = 0;
        recycle(done);
    }
    CParamInterfacePacket* record = m_head->slots[m_headIndex++];
    m_popped.store(popped + 1, std::memory_order_release);
    return record;
}

void CParamInterfacePacketQueue::clear() noexcept
{
    while (CParamInterfacePacket* record = pop())
        freePacketRecord(record);
}

} // namespace zek
