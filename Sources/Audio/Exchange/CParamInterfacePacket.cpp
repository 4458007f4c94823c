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
    if (m_spare)
        poolFree(m_spare);
}

CParamInterfacePacketQueue::Segment* CParamInterfacePacketQueue::takeSegment() noexcept
{
    Segment* segment = m_spare;
    if (segment)
        m_spare = nullptr;
    else
        segment = static_cast<Segment*>(poolAlloc(sizeof(Segment)));
    if (segment)
        segment->next = nullptr;
    return segment;
}

void CParamInterfacePacketQueue::recycle(Segment* segment) noexcept
{
    if (!m_spare)
        m_spare = segment;
    else
        poolFree(segment);
}

bool CParamInterfacePacketQueue::prepare() noexcept
{
    if (m_head || m_spare)
        return true;
    m_spare = takeSegment();
    return m_spare != nullptr;
}

bool CParamInterfacePacketQueue::push(CParamInterfacePacket* record) noexcept
{
    if (m_count >= kMaxPackets)
    {
        ++m_dropped;
        return false;
    }
    if (!m_tail || m_tailIndex == kSegmentSlots)
    {
        Segment* segment = takeSegment();
        if (!segment)
        {
            ++m_dropped;
            return false;
        }
        if (m_tail)
            m_tail->next = segment;
        else
        {
            m_head = segment;
            m_headIndex = 0;
        }
        m_tail = segment;
        m_tailIndex = 0;
    }
    m_tail->slots[m_tailIndex++] = record;
    ++m_count;
    return true;
}

CParamInterfacePacket* CParamInterfacePacketQueue::pop() noexcept
{
    if (m_count == 0)
        return nullptr;
    CParamInterfacePacket* record = m_head->slots[m_headIndex++];
    --m_count;
    if (m_count == 0)
    {
        // Head and tail are the same segment now: it is reused from its start.
        m_headIndex = 0;
        m_tailIndex = 0;
    }
    else if (m_headIndex == kSegmentSlots)
    {
        Segment* done = m_head;
        m_head = done->next;
        m_headIndex = 0;
        recycle(done);
    }
    return record;
}

void CParamInterfacePacketQueue::clear() noexcept
{
    while (CParamInterfacePacket* record = pop())
        freePacketRecord(record);
}

} // namespace zek
