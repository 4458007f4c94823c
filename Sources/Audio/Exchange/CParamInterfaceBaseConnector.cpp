/*
 * Carries traffic both ways between an interface base and its clients. A request runs straight
 * through to the base's runMessage and hands back its error, while messages to clients are wrapped
 * in records that wait in per-client queues until polled. One spin lock is enough to look a queue
 * up and append or pop; adding or removing a queue needs both, send lock first. Each side
 * remembers the last queue it found, so adding or removing one also clears those pointers.
 */
#include "CParamInterfaceBaseConnector.h"

#include "CErrorRecord.h"
#include "CParamInterfaceEndpoint.h"
#include "CParamInterfacePacketReader.h"

namespace zek
{

CParamInterfaceBaseConnector::CParamInterfaceBaseConnector() noexcept
{
    retainPacketReserve();
}

CParamInterfaceBaseConnector::~CParamInterfaceBaseConnector()
{
    // The map's nodes free their queues, and the queues their packets.
    m_queues.clear();
    // Released last, so the queues' packets are freed while the reserve is still held; left to the
    // member's own destructor, the clearing would come after this call.
    releasePacketReserve();
}

CErrorRecord* CParamInterfaceBaseConnector::processClientData(CParamInterfacePacketReader& packet) noexcept
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    if (!m_base)
        return makeError(
            nullptr, ZEK_HERE, getFullName(),
            "@zekstr_CParamInterfaceBaseConnector_processClientData_NoBaseObject No base object defined.");
    CErrorRecord* err;
    {
        // Taken inside the connector's mutex; code that needs both must keep this order, or two
        // threads can deadlock.
        std::lock_guard<std::recursive_mutex> baseGuard(m_base->requestMutex());
        err = m_base->runMessage(packet.data(), packet.size(), packet.position());
    }
    return err ? makeError(err, ZEK_HERE, getFullName(), CString::empty) : nullptr;
}

bool CParamInterfaceBaseConnector::baseDataMark(CParamInterfaceDataMark& mark) noexcept
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    return m_base && m_base->dataMark(mark);
}

void CParamInterfaceBaseConnector::setBaseObject(CParamInterfaceEndpoint* base) noexcept
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    m_base = base;
}

CParamInterfaceEndpoint* CParamInterfaceBaseConnector::baseObject() noexcept
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    return m_base;
}

void CParamInterfaceBaseConnector::forgetLookupsLocked() noexcept
{
    m_sendLookupClient = kNoClient;
    m_sendLookupQueue = nullptr;
    m_takeLookupClient = kNoClient;
    m_takeLookupQueue = nullptr;
}

CParamInterfacePacketQueue* CParamInterfaceBaseConnector::findOrCreateQueueLocked(int32_t client) noexcept
{
    // The pointer test covers a client equal to kNoClient, the value of an empty entry: the search
    // then goes on to the map instead of returning null as a hit.
    if (client == m_sendLookupClient && m_sendLookupQueue)
        return m_sendLookupQueue;
    if (QueueMap::Node* node = m_queues.find(client))
    {
        m_sendLookupClient = client;
        m_sendLookupQueue = &node->value;
        return &node->value;
    }
    // The client is still absent here, because insertions need the send lock already held; the
    // take lock keeps polls out of the tree while it changes.
    CSpinLocker take(m_takeLock);
    QueueMap::Node* node = m_queues.findOrInsert(client);
    if (!node)
        return nullptr;
    forgetLookupsLocked();
    if (!node->value.prepare())
    {
        // A queue that could not be prepared must not stay in the map, where the next find would
        // return it as usable.
        m_queues.eraseNode(node);
        return nullptr;
    }
    return &node->value;
}

void CParamInterfaceBaseConnector::removeQueueLocked(int32_t client) noexcept
{
    CSpinLocker take(m_takeLock);
    // The remembered pointers may point into the node about to be erased.
    forgetLookupsLocked();
    m_queues.erase(client);
}

CParamInterfacePacketQueue* CParamInterfaceBaseConnector::findQueueForTakeLocked(int32_t client) noexcept
{
    if (client == m_takeLookupClient && m_takeLookupQueue)
        return m_takeLookupQueue;
    QueueMap::Node* node = m_queues.find(client);
    // A miss is not remembered and creates nothing, so a queue that a sender adds later is found
    // by the next poll.
    if (!node)
        return nullptr;
    m_takeLookupClient = client;
    m_takeLookupQueue = &node->value;
    return &node->value;
}

void CParamInterfaceBaseConnector::queueRecordLocked(int32_t client, CParamInterfacePacket* record) noexcept
{
    CParamInterfacePacketQueue* queue = findOrCreateQueueLocked(client);
    if (queue && queue->push(record))
        return;
    // Without a successful push the record still belongs to this call.
    freePacketRecord(record);
}

void CParamInterfaceBaseConnector::noteDroppedLocked(int32_t client) noexcept
{
    if (CParamInterfacePacketQueue* queue = findOrCreateQueueLocked(client))
        queue->noteDropped();
}

void CParamInterfaceBaseConnector::queuePacket(int32_t client, CParamInterfacePacket& packet) noexcept
{
    if (packet.capacity() <= 0)
    {
        clearPacket(packet);
        return;
    }
    // The record is made before the lock, so the lock is held only for the append.
    CParamInterfacePacket* record = newPacketRecord(packet);
    CSpinLocker lock(m_sendLock);
    if (record)
        queueRecordLocked(client, record);
    else
        noteDroppedLocked(client);
}

bool CParamInterfaceBaseConnector::takePacket(int32_t client, CParamInterfacePacket& out) noexcept
{
    clearPacket(out);
    CParamInterfacePacket* record = nullptr;
    {
        CSpinLocker lock(m_takeLock);
        if (CParamInterfacePacketQueue* queue = findQueueForTakeLocked(client))
            record = queue->pop();
    }
    if (!record)
        return false;
    // Moving and freeing wait until the take lock is released, since a sender creating a queue
    // spins on that lock while holding the send lock.
    movePacket(out, *record);
    freePacketRecord(record);
    topUpSpareRecords();
    return true;
}

uint32_t CParamInterfaceBaseConnector::takeDroppedCount(int32_t client) noexcept
{
    CSpinLocker lock(m_takeLock);
    CParamInterfacePacketQueue* queue = findQueueForTakeLocked(client);
    return queue ? queue->takeDropped() : 0;
}

bool CParamInterfaceBaseConnector::hasWaiting(int32_t client) noexcept
{
    CSpinLocker lock(m_takeLock);
    CParamInterfacePacketQueue* queue = findQueueForTakeLocked(client);
    // Drops count as well: an empty queue with 3 drops still answers true, so the client knows to
    // fetch the count.
    return queue && (queue->count() > 0 || queue->dropped() > 0);
}

int32_t CParamInterfaceBaseConnector::queuedCount(int32_t client) noexcept
{
    CSpinLocker lock(m_takeLock);
    CParamInterfacePacketQueue* queue = findQueueForTakeLocked(client);
    return queue ? queue->count() : 0;
}

} // namespace zek
