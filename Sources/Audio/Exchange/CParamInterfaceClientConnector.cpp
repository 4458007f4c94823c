/*
 * Queues packets from the audio side and runs them on the registered client, with base versions of
 * the calls that a derived connector replaces. queueBaseData appends to the pending list and fires
 * an event; onProcessBaseData answers it by taking the whole list and running it in order. The
 * list is guarded by a spin lock and the client pointer by a recursive mutex, and the two are not
 * held together.
 */
#include "CParamInterfaceClientConnector.h"

#include "CErrorRecord.h"
#include "CMemPool.h"
#include "CParamInterfaceEndpoint.h"

#include <new>

namespace zek
{

namespace
{
// The first name is the event that is fired, the second the handler that answers it. init joins
// the two.
const CString kProxyEvent("process-base-data-proxy");
const CString kProcessHandler("process-base-data");
} // namespace

void CParamInterfaceClientConnector::initClassInfo(CClassInfo* info) noexcept
{
    CObject::initClassInfo(info);
    info->addEvent(
        kProcessHandler,
        &eventThunk<CParamInterfaceClientConnector, &CParamInterfaceClientConnector::onProcessBaseData>);
}

CParamInterfaceClientConnector::~CParamInterfaceClientConnector()
{
    freePacketList(m_pending);
    m_pending = nullptr;
}

// Accepts null. The list holds bare pointers, so the records are freed first. The list itself was
// built by placement new in a pool block, hence the explicit destructor call and poolFree instead
// of delete.
void CParamInterfaceClientConnector::freePacketList(PacketList* list) noexcept
{
    if (!list)
        return;
    for (int i = list->count() - 1; i >= 0; --i)
        freePacketRecord((*list)[i]);
    list->~PacketList();
    poolFree(list);
}

CErrorRecord* CParamInterfaceClientConnector::init() noexcept
{
    if (CErrorRecord* err = CObject::init())
        return makeError(err, ZEK_HERE, getFullName(), CString::empty);
    // The connector names itself as the sender, so an event fired in queueBaseData comes back to
    // its own onProcessBaseData.
    listenObject(getFullName(), kProxyEvent, kProcessHandler);
    return nullptr;
}

CErrorRecord* CParamInterfaceClientConnector::poll() noexcept
{
    return nullptr;
}

bool CParamInterfaceClientConnector::baseDataMark(CParamInterfaceDataMark&) noexcept
{
    return false;
}

CErrorRecord* CParamInterfaceClientConnector::sendToBaseFor(CParamInterfacePacket& packet) noexcept
{
    if (sendToBase(packet))
        return nullptr;
    return makeError(nullptr, ZEK_HERE, getFullName(),
                     "@zekstr_CParamInterfaceClientConnector_sendToBaseFor_NotRun The request was not run.");
}

int32_t CParamInterfaceClientConnector::setClientObject(CParamInterfaceEndpoint* client) noexcept
{
    // The client is stored even when the number is still -1; the caller has to check the result
    // and clear the registration.
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    m_client = client;
    return m_clientNumber;
}

void CParamInterfaceClientConnector::clearClientObject() noexcept
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    m_client = nullptr;
}

CParamInterfaceEndpoint* CParamInterfaceClientConnector::clientObject() noexcept
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    return m_client;
}

int32_t CParamInterfaceClientConnector::pendingCount() noexcept
{
    CSpinLocker lock(m_pendingLock);
    return m_pending ? m_pending->count() : 0;
}

void CParamInterfaceClientConnector::queueBaseData(CParamInterfacePacket& packet) noexcept
{
    CParamInterfacePacket* record = newPacketRecord(packet);
    bool queued = false;
    if (record)
    {
        CSpinLocker lock(m_pendingLock);
        // The list is created on demand, because onProcessBaseData takes the previous one away and
        // leaves null.
        if (!m_pending)
        {
            if (void* block = poolAlloc(sizeof(PacketList)))
                m_pending = new (block) PacketList();
        }
        queued = m_pending && m_pending->add(record);
    }
    if (!queued)
    {
        freePacketRecord(record);
        // The contents may still be in the caller's packet if no record could be made, so both are
        // cleaned up.
        clearPacket(packet);
        CErrorRecord* err = makeError(nullptr, ZEK_HERE, getFullName(),
                                      "@zekstr_CParamInterfaceClientConnector_queueBaseData_NoMemory Out of "
                                      "memory: a message was lost.");
        CErrorRecord::log(err);
        freeError(err);
        return;
    }
    // Fired after the spin lock is released, because the handler may run at once on this thread
    // and takes the same lock.
    if (CErrorRecord* err = fireEventNoArgs(kProxyEvent, false))
    {
        CErrorRecord::log(err);
        freeError(err);
    }
}

CErrorRecord* CParamInterfaceClientConnector::onProcessBaseData() noexcept
{
    PacketList* list = nullptr;
    {
        // Taking the whole list keeps the lock short: packets that arrive during the run start a
        // new list.
        CSpinLocker lock(m_pendingLock);
        list = m_pending;
        m_pending = nullptr;
    }
    // Normal when several packets were queued before the first event ran. With three packets and
    // three posted events, the first run takes all three and the other two end here.
    if (!list)
        return nullptr;
    CErrorRecord* err = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(m_mutex);
        if (!m_client)
            err =
                makeError(nullptr, ZEK_HERE, getFullName(),
                          "@zekstr_CParamInterfaceClientConnector_onProcessBaseData_NoClientObject No client "
                          "object defined.");
        else
        {
            // Taken after m_mutex, which also keeps the client registered for the whole run.
            std::lock_guard<std::recursive_mutex> clientGuard(m_client->requestMutex());
            for (int i = 0; i < list->count() && !err; ++i)
            {
                CParamInterfacePacket* packet = (*list)[i];
                err = m_client->runMessage(packet->data(), packet->capacity(), 0);
            }
        }
    }
    // Reached with both mutexes released, and on failure too, so packets that were not run are
    // freed here as well.
    freePacketList(list);
    return err ? makeError(err, ZEK_HERE, getFullName(), CString::empty) : nullptr;
}

} // namespace zek
