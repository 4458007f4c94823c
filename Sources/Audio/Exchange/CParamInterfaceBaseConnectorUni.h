// The in-process base connector ("other:param-interface-base-connector-uni"): user-interface client
// connectors of the same process register with it and get their client numbers from it; it queues every
// message for the registered clients it is addressed to.
//
// Client numbers count up from 0 and are never reused while the connector lives; registration fails once
// kMaxClientNumber has been handed out, since a client's ids carry its number in their upper 16 bits.
// Threads: clients register and send requests on their main thread; messages for them are queued from any
// thread, the audio thread included, under the connector's spin locks (their records reserved before).
#pragma once

#include "CClassInfo.h"
#include "CParamInterfaceBaseConnector.h"
#include "CTreeMap.h"

#include <cstdint>

namespace zek
{

class CParamInterfaceClientConnectorUni;

class CParamInterfaceBaseConnectorUni : public CParamInterfaceBaseConnector
{
public:
    static CObject* create() noexcept { return new CParamInterfaceBaseConnectorUni(); }
    // Packet records each registered client keeps reserved in the pool: a backlog of that many messages sent
    // from the audio thread (a burst at a layout change while the editor is busy) takes its records there.
    static constexpr uint64_t kReservedRecordsPerClient = 512;

    CParamInterfaceBaseConnectorUni() noexcept = default;
    // Tells the connectors still registered that it is gone (they are not owned: their sends fail from then
    // on); the queues go with the base class.
    ~CParamInterfaceBaseConnectorUni() override;

    // To kAllClients: one packet per registered client, in ascending client number, each a copy of the
    // same bytes but the last, which gets the packet itself. To one number: queued when that number is
    // registered. Otherwise, and for an empty packet, the packet is discarded.
    void sendToClient(int32_t client, CParamInterfacePacket& packet) noexcept override;
    // The audio thread's send: it neither waits for the send lock nor refills a pool (tryDeliver). False
    // when nothing was queued for one of those; the packet is discarded either way.
    bool trySendToClient(int32_t client, CParamInterfacePacket& packet) noexcept override;

    // Enters a client connector under the next client number and returns it, with its queue ready and its
    // packet records reserved; -1 when no number is left or memory is short.
    int32_t registerClient(CParamInterfaceClientConnectorUni* connector) noexcept;
    // Removes a number (when registered) and its queue with the packets still in it, and its reservation.
    void unregisterClient(int32_t client) noexcept;

    bool isRegistered(int32_t client) noexcept;
    int32_t clientCount() noexcept;

protected:
    void forgetLookupsLocked() noexcept override;

private:
    // Addressees of one try send (clients beyond them, were there so many editors, miss its message).
    static constexpr int kMaxTryAddressees = 32;
    // trySendToClient's queuing, all or nothing: false when the send lock was held, a record could not be had
    // from the pool's free blocks or a queue would need a new segment (the packet is then left as it was).
    bool tryDeliver(int32_t client, CParamInterfacePacket& packet) noexcept;
    // With the send lock held: the queue of a registered client, or null.
    CParamInterfacePacketQueue* findRegisteredQueueLocked(int32_t client) noexcept;

    int32_t m_lastClient = -1;
    // The last registered client a message went to, with its queue (forgotten when the map changes).
    int32_t m_registeredLookupClient = kNoClient;
    CParamInterfacePacketQueue* m_registeredLookupQueue = nullptr;
    CTreeMap<int32_t, CParamInterfaceClientConnectorUni*> m_clients;
};

} // namespace zek
