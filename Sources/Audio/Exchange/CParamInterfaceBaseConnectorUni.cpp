#include "CParamInterfaceBaseConnectorUni.h"

#include "CErrorRecord.h"
#include "CParamInterfaceClientConnectorUni.h"
#include "CParamInterfaceIds.h"

namespace zek
{

CParamInterfaceBaseConnectorUni::~CParamInterfaceBaseConnectorUni()
{
    // An audio instance may go before its editor: the connectors still registered must not keep a pointer
    // to this one. The registry is taken out under the lock and the connectors are told outside it.
    CTreeMap<int32_t, CParamInterfaceClientConnectorUni*> registered;
    {
        CSpinLocker lock(m_sendLock);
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
    CSpinLocker lock(m_sendLock);
    if (m_lastClient >= kMaxClientNumber)
        return -1;
    int32_t number = m_lastClient + 1;
    auto* node = m_clients.findOrInsert(number);
    if (!node)
        return -1;
    if (!findOrCreateQueueLocked(number))
    {
        m_clients.eraseNode(node);
        return -1;
    }
    node->value = connector;
    m_lastClient = number;
    return number;
}

void CParamInterfaceBaseConnectorUni::unregisterClient(int32_t client) noexcept
{
    CSpinLocker lock(m_sendLock);
    m_clients.erase(client);
    removeQueueLocked(client);
    {
        CSpinLocker take(m_takeLock);
        forgetLookupsLocked();
    }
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
