#include "CParamInterfaceBaseConnectorUni.h"

#include "CErrorRecord.h"
#include "CParamInterfaceClientConnectorUni.h"
#include "CParamInterfaceIds.h"

#include "CMemPool.h"

namespace zek
{

CParamInterfaceBaseConnectorUni::~CParamInterfaceBaseConnectorUni()
{
    // An audio instance may go before its editor: the connectors still registered must not keep a pointer
    // to this one. The registry is taken out under the lock and the connectors are told outside it.
    CTreeMap<int32_t, CParamInterfaceClientConnectorUni*> registered;
    uint64_t clients = 0; // every registered client's reservation goes, even one its copy missed
    {
        CSpinLocker lock(m_sendLock);
        clients = uint64_t(m_clients.count());
        while (auto* node = m_clients.first())
        {
            if (auto* copy = registered.findOrInsert(node->key))
                copy->value = node->value;
            m_clients.eraseNode(node);
        }
    }
    for (auto* node = registered.first(); node; node = registered.next(node))
    {
        if (node->value)
            node->value->forgetBaseConnector(this);
    }
    poolRelease(sizeof(CParamInterfacePacket), kReservedRecordsPerClient * clients);
}

void CParamInterfaceBaseConnectorUni::sendToClient(int32_t client, CParamInterfacePacket& packet) noexcept
{
    if (packet.capacity() <= 0)
    {
        clearPacket(packet);
        return;
    }
    if (client != kAllClients)
    {
        // The record is made before the lock, so the lock is held only for the lookup and the append.
        CParamInterfacePacket* record = newPacketRecord(packet);
        bool queued = false;
        {
            CSpinLocker lock(m_sendLock);
            if (CParamInterfacePacketQueue* queue = findRegisteredQueueLocked(client))
            {
                if (!record)
                    queue->noteDropped();
                else
                    queued = queue->push(record);
            }
        }
        if (!queued)
            freePacketRecord(record);
        clearPacket(packet);
        return;
    }
    {
        CSpinLocker lock(m_sendLock);
        for (auto* node = m_clients.first(); node; node = m_clients.next(node))
        {
            bool last = m_clients.next(node) == nullptr;
            CParamInterfacePacket* record = last ? newPacketRecord(packet) : copyPacketRecord(packet);
            if (record)
                queueRecordLocked(node->key, record);
            else
                noteDroppedLocked(node->key);
        }
    }
    clearPacket(packet);
}

bool CParamInterfaceBaseConnectorUni::trySendToClient(int32_t client, CParamInterfacePacket& packet) noexcept
{
    const bool sent = tryDeliver(client, packet);
    clearPacket(packet);
    return sent;
}

bool CParamInterfaceBaseConnectorUni::tryDeliver(int32_t client, CParamInterfacePacket& packet) noexcept
{
    if (packet.capacity() <= 0)
        return true;
    // Everything the send takes is had before anything is queued: the lock, a record per addressee from
    // the pool's free blocks and room in each queue without a new segment. Missing any, nothing is queued and
    // the caller sends again later; a full queue only counts its drop, as any send's does.
    CSpinTryLocker lock(m_sendLock);
    if (!lock.owns())
        return false;
    CParamInterfacePacketQueue* queues[kMaxTryAddressees];
    CParamInterfacePacket* records[kMaxTryAddressees];
    int n = 0;
    if (client != kAllClients)
    {
        if (CParamInterfacePacketQueue* queue = findRegisteredQueueLocked(client))
            queues[n++] = queue;
    }
    else
        for (auto* node = m_clients.first(); node && n < kMaxTryAddressees; node = m_clients.next(node))
            if (QueueMap::Node* q = m_queues.find(node->key))
                queues[n++] = &q->value;
    for (int i = 0; i < n; ++i)
        if (queues[i]->pushNeedsSegment())
            return false;
    int made = 0;
    for (; made < n; ++made)
    {
        records[made] = made + 1 == n ? newPacketRecord(packet, false) : copyPacketRecord(packet, false);
        if (!records[made])
            break;
    }
    if (made < n)
    {
        for (int i = 0; i < made; ++i)
            freePacketRecord(records[i]);
        return false;
    }
    for (int i = 0; i < n; ++i)
        if (!queues[i]->push(records[i], false))
            freePacketRecord(records[i]);
    return true;
}

void CParamInterfaceBaseConnectorUni::forgetLookupsLocked() noexcept
{
    CParamInterfaceBaseConnector::forgetLookupsLocked();
    m_registeredLookupClient = kNoClient;
    m_registeredLookupQueue = nullptr;
}

CParamInterfacePacketQueue*
CParamInterfaceBaseConnectorUni::findRegisteredQueueLocked(int32_t client) noexcept
{
    if (client == m_registeredLookupClient && m_registeredLookupQueue)
        return m_registeredLookupQueue;
    if (!m_clients.contains(client))
        return nullptr;
    CParamInterfacePacketQueue* queue = findOrCreateQueueLocked(client);
    if (queue)
    {
        m_registeredLookupClient = client;
        m_registeredLookupQueue = queue;
    }
    return queue;
}

int32_t CParamInterfaceBaseConnectorUni::registerClient(CParamInterfaceClientConnectorUni* connector) noexcept
{
    // Reserved before the send lock, which the audio thread takes: reserving may ask the system for memory.
    if (!poolReserve(sizeof(CParamInterfacePacket), kReservedRecordsPerClient))
        return -1;
    topUpSpareRecords();
    int32_t number = -1;
    {
        CSpinLocker lock(m_sendLock);
        if (m_lastClient < kMaxClientNumber)
        {
            auto* node = m_clients.findOrInsert(m_lastClient + 1);
            if (node && findOrCreateQueueLocked(m_lastClient + 1))
            {
                node->value = connector;
                number = ++m_lastClient;
            }
            else if (node)
                m_clients.eraseNode(node);
        }
    }
    if (number < 0)
        poolRelease(sizeof(CParamInterfacePacket), kReservedRecordsPerClient);
    return number;
}

void CParamInterfaceBaseConnectorUni::unregisterClient(int32_t client) noexcept
{
    bool removed = false;
    {
        CSpinLocker lock(m_sendLock);
        removed = m_clients.erase(client);
        removeQueueLocked(client);
        {
            CSpinLocker take(m_takeLock);
            forgetLookupsLocked();
        }
    }
    if (removed)
        poolRelease(sizeof(CParamInterfacePacket), kReservedRecordsPerClient);
}

bool CParamInterfaceBaseConnectorUni::isRegistered(int32_t client) noexcept
{
    CSpinLocker lock(m_sendLock);
    return m_clients.contains(client);
}

int32_t CParamInterfaceBaseConnectorUni::clientCount() noexcept
{
    CSpinLocker lock(m_sendLock);
    return m_clients.count();
}

} // namespace zek
