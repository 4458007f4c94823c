#include "CParamInterfaceBaseConnector.h"

#include "CErrorRecord.h"
#include "CParamInterfaceEndpoint.h"
#include "CParamInterfacePacketReader.h"

namespace zek
{

namespace
{
const CString kHeader(CParamInterfaceBaseConnector::kHeaderPath);
} // namespace

CParamInterfaceBaseConnector::~CParamInterfaceBaseConnector()
{
    // The map's nodes free their queues, and the queues their packets.
    m_queues.clear();
}

CErrorRecord* CParamInterfaceBaseConnector::processClientData(CParamInterfacePacketReader& packet) noexcept
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    if (!m_base)
        return makeError(
            nullptr, kHeader, __LINE__, getFullName(),
            "@zekstr_CParamInterfaceBaseConnector_processClientData_NoBaseObject No base object defined.");
    CErrorRecord* err;
    {
        std::lock_guard<std::recursive_mutex> baseGuard(m_base->requestMutex());
        err = m_base->runMessage(packet.data(), packet.size(), packet.position());
    }
    return err ? makeError(err, kHeader, __LINE__, getFullName(), CString::empty) : nullptr;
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

CParamInterfacePacketQueue* CParamInterfaceBaseConnector::findOrCreateQueueLocked(int32_t client) noexcept
{
    bool inserted = false;
    QueueMap::Node* node = m_queues.findOrInsert(client, &inserted);
    if (!node)
        return nullptr;
    if (inserted)
        node->value.prepare();
    return &node->value;
}

void CParamInterfaceBaseConnector::removeQueueLocked(int32_t client) noexcept
{
    m_queues.erase(client);
}

void CParamInterfaceBaseConnector::queueRecordLocked(int32_t client, CParamInterfacePacket* record) noexcept
{
    CParamInterfacePacketQueue* queue = findOrCreateQueueLocked(client);
    if (queue && queue->push(record))
        return;
    freePacketRecord(record);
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
    CSpinLocker lock(m_queueLock);
    if (!record)
    {
        if (CParamInterfacePacketQueue* queue = findOrCreateQueueLocked(client))
            queue->noteDropped();
        return;
    }
    queueRecordLocked(client, record);
}

bool CParamInterfaceBaseConnector::takePacket(int32_t client, CParamInterfacePacket& out) noexcept
{
    clearPacket(out);
    CParamInterfacePacket* record = nullptr;
    {
        CSpinLocker lock(m_queueLock);
        QueueMap::Node* node = m_queues.find(client);
        if (node)
            record = node->value.pop();
    }
    if (!record)
        return false;
    movePacket(out, *record);
    freePacketRecord(record);
    return true;
}

uint32_t CParamInterfaceBaseConnector::takeDroppedCount(int32_t client) noexcept
{
    CSpinLocker lock(m_queueLock);
    QueueMap::Node* node = m_queues.find(client);
    return node ? node->value.takeDropped() : 0;
}

int32_t CParamInterfaceBaseConnector::queuedCount(int32_t client) noexcept
{
    CSpinLocker lock(m_queueLock);
    QueueMap::Node* node = m_queues.find(client);
    return node ? node->value.count() : 0;
}

} // namespace zek
