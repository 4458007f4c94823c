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
    (void)deliver(client, packet, false);
}

bool CParamInterfaceBaseConnectorUni::trySendToClient(int32_t client, CParamInterfacePacket& packet) noexcept
{
    return deliver(client, packet, true);
}

bool CParamInterfaceBaseConnectorUni::deliver(int32_t client, CParamInterfacePacket& packet,
                                              bool tryOnly) noexcept
{
    bool busy = false;
    if (packet.capacity() <= 0)
    {
        clearPacket(packet);
        return true;
    }
    if (client != kAllClients)
    {
        // The record is made before the lock, so the lock is held only for the lookup and the append.
        CParamInterfacePacket* record = newPacketRecord(packet);
        bool queued = false;
        {
            CSpinLockerOrTry lock(m_sendLock, tryOnly ? &busy : nullptr);
            if (CParamInterfacePacketQueue* queue = lock.owns() ? findRegisteredQueueLocked(client) : nullptr)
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
        return !busy;
    }
    {
        CSpinLockerOrTry lock(m_sendLock, tryOnly ? &busy : nullptr);
        for (auto* node = lock.owns() ? m_clients.first() : nullptr; node; node = m_clients.next(node))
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
    return !busy;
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
