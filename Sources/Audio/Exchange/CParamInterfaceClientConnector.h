// A user interface's end of a connector pair: sends the client's requests to the audio side and runs the
// audio side's messages on the client object, on the client's own thread.
//
// Delivery: every packet fetched from the audio side goes into the pending list (queueBaseData), which then
// fires "process-base-data-proxy" on the connector itself. The connector listens to that event with its
// handler "process-base-data" (onProcessBaseData): when the firing thread owns the connector's event bridge
// the handler runs at once and finds just that packet; otherwise the event is posted through the bridge
// and the handler, on the client's thread, finds every packet appended since. The handler runs the packets
// in order under this connector's mutex and then the client's request mutex; the first failing packet ends
// the run, and the packets after it in the same list are dropped.
//
// Locks: the spin lock guards only the pending list; the recursive mutex guards the client object and
// serialises delivery. A client handler may send a request while delivery holds these mutexes (the request
// then takes the audio side's); the audio side never calls into a client, so that is the only order.
#pragma once

#include "CArray.h"
#include "CClassInfo.h"
#include "CObject.h"
#include "CParamInterfaceEndpoint.h"
#include "CParamInterfacePacket.h"
#include "CSpinLock.h"

#include <cstdint>
#include <mutex>

namespace zek
{

class CParamInterfaceClientConnector : public CObject
{
public:
    // The plain object's entries plus the handler "process-base-data".
    static void initClassInfo(CClassInfo* info) noexcept;

    CParamInterfaceClientConnector() noexcept = default;
    // Frees the packets still pending.
    ~CParamInterfaceClientConnector() override;

    // The object's own initialisation, then the connector listens to its own "process-base-data-proxy".
    CErrorRecord* init() noexcept override;

    // Delivers a request to the audio side; the packet is consumed. True when it ran there without error.
    virtual bool sendToBase(CParamInterfacePacket& packet) noexcept = 0;
    // sendToBase, and the reason when the request failed: the audio side's own record where it ran there and
    // refused (this base's connector has none to give: a record that says the request was not run).
    [[nodiscard]] virtual CErrorRecord* sendToBaseFor(CParamInterfacePacket& packet) noexcept;
    // Fetches the messages waiting on the audio side; the plain connector has none.
    [[nodiscard]] virtual CErrorRecord* poll() noexcept;
    // The audio side's data mark (CParamInterfaceEndpoint.h) read without a request; false when the
    // connector cannot read it (the plain one never can).
    virtual bool baseDataMark(CParamInterfaceDataMark& mark) noexcept;
    // Handler of "process-base-data": runs the pending packets on the client object (see above). Fails with
    // "No client object defined." (the packets are dropped) or with the first packet's error.
    [[nodiscard]] virtual CErrorRecord* onProcessBaseData() noexcept;

    // Stores the client object (under the mutex) and returns the client number to write into requests.
    int32_t setClientObject(CParamInterfaceEndpoint* client) noexcept;
    void clearClientObject() noexcept;
    CParamInterfaceEndpoint* clientObject() noexcept;
    // Moves a packet into the pending list and fires "process-base-data-proxy"; an error of the firing is
    // logged.
    void queueBaseData(CParamInterfacePacket& packet) noexcept;

    // The number assigned at registration; -1 while unregistered.
    int32_t clientNumber() const noexcept { return m_clientNumber; }
    // Packets pending (diagnostics and tests).
    int32_t pendingCount() noexcept;

protected:
    using PacketList = CArray<CParamInterfacePacket*>;

    static void freePacketList(PacketList* list) noexcept;

    int32_t m_clientNumber = -1;

private:
    std::recursive_mutex m_mutex;
    CParamInterfaceEndpoint* m_client = nullptr;
    CSpinLock m_pendingLock;
    PacketList* m_pending = nullptr;
};

} // namespace zek
