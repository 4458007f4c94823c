// The audio side's end of a connector pair: runs the requests of the user-interface clients on the
// interface base, and keeps the messages for each client in a queue of its own until that client takes
// them.
//
// Threads and locks:
// - processClientData runs a request synchronously on the sending client's thread, holding this
//   connector's recursive mutex and then the base's request mutex for the whole request; setBaseObject
//   takes the same mutex, so the base cannot go while a request runs.
// - Messages to clients may be sent from any thread, the audio thread included. The queues are guarded by
//   two spin locks: senders take the send lock and the clients' polls the take lock, each for a map lookup
//   and a record move (only the pooled allocator is called under them), so a sender never waits for a
//   poll. Changes of the map itself (a client's queue created or removed) take both, send lock first.
//   After the queues have carried their working backlog once, queuing allocates nothing.
// - Each client's queue holds at most CParamInterfacePacketQueue::kMaxPackets packets; more are dropped and
//   counted until the client takes the count (takeDroppedCount).
#pragma once

#include "CObject.h"
#include "CParamInterfaceIds.h"
#include "CParamInterfacePacket.h"
#include "CSpinLock.h"
#include "CTreeMap.h"

#include <atomic>
#include <cstdint>
#include <mutex>

namespace zek
{

class CParamInterfaceEndpoint;
struct CParamInterfaceDataMark;
class CParamInterfacePacketReader;

class CParamInterfaceBaseConnector : public CObject
{
public:
    // Each base connector keeps the reserve of large packet blocks alive while it exists.
    CParamInterfaceBaseConnector() noexcept;
    // Frees every queue with its packets.
    ~CParamInterfaceBaseConnector() override;

    // Delivers a packet to one client, or to every client for kAllClients; the packet is consumed (left
    // empty) whether or not someone gets it. Any thread.
    virtual void sendToClient(int32_t client, CParamInterfacePacket& packet) noexcept = 0;
    // The audio thread's send: as sendToClient, but it never waits for another thread. False when the
    // packet could not be delivered now (another thread held the queues, or a pool had no free block for it);
    // it is consumed all the same, and the caller sends its message again later.
    virtual bool trySendToClient(int32_t client, CParamInterfacePacket& packet) noexcept
    {
        sendToClient(client, packet);
        return true;
    }
    // Runs one request on the base object: the reader is over the request's packet, at the position where
    // its name starts. Fails with "No base object defined." while there is none; a read error, an unknown
    // request name or the handler's error is returned with this connector's location. The request has run
    // completely when this returns.
    [[nodiscard]] virtual CErrorRecord* processClientData(CParamInterfacePacketReader& packet) noexcept;

    // The base object's data mark (CParamInterfaceEndpoint::dataMark), under the mutex that keeps the base
    // from going meanwhile; false without a base or when it keeps none.
    bool baseDataMark(CParamInterfaceDataMark& mark) noexcept;
    // Sets or clears (null) the base object, under the mutex.
    void setBaseObject(CParamInterfaceEndpoint* base) noexcept;
    CParamInterfaceEndpoint* baseObject() noexcept;

    // Moves a non-empty packet to the end of the client's queue (an empty packet is ignored). Any thread.
    void queuePacket(int32_t client, CParamInterfacePacket& packet) noexcept;
    // Empties out, then moves the client's oldest queued packet into it. False when there is none. Any
    // thread; O(1).
    bool takePacket(int32_t client, CParamInterfacePacket& out) noexcept;
    // Packets to the client dropped since the last call (its queue was full, or memory was short).
    uint32_t takeDroppedCount(int32_t client) noexcept;
    // Packets waiting for the client (diagnostics and tests).
    int32_t queuedCount(int32_t client) noexcept;
    // Whether the client's poll would find something: packets waiting, or drops not yet reported. Any
    // thread; O(1), under the take lock only.
    bool hasWaiting(int32_t client) noexcept;

protected:
    using QueueMap = CTreeMap<int32_t, CParamInterfacePacketQueue>;

    // With the send lock held: appends an owned record to the client's queue, creating the queue on its
    // first packet; a record that cannot be queued is freed and counted as dropped.
    void queueRecordLocked(int32_t client, CParamInterfacePacket* record) noexcept;
    // With the send lock held: counts a packet for the client that could not even be recorded.
    void noteDroppedLocked(int32_t client) noexcept;
    // With the send lock held: the client's queue, created (takes the take lock) when absent; null when
    // memory is short.
    CParamInterfacePacketQueue* findOrCreateQueueLocked(int32_t client) noexcept;
    // With the send lock held: removes the client's queue (takes the take lock), freeing its packets.
    void removeQueueLocked(int32_t client) noexcept;
    // With the take lock held: the client's queue or null.
    CParamInterfacePacketQueue* findQueueForTakeLocked(int32_t client) noexcept;
    // With both locks held, after a change of the map: forgets the remembered lookups.
    virtual void forgetLookupsLocked() noexcept;

    // Guards the appending side of the queues and the map's structure (and, in the Uni form, the registry).
    CSpinLock m_sendLock;
    // Guards the taking side of the queues and the map's structure.
    CSpinLock m_takeLock;
    QueueMap m_queues;
    // The last lookup of each side (a connector mostly serves one client): a queue stays where it is until
    // the map changes, which forgets these.
    int32_t m_sendLookupClient = kNoClient;
    CParamInterfacePacketQueue* m_sendLookupQueue = nullptr;
    int32_t m_takeLookupClient = kNoClient;
    CParamInterfacePacketQueue* m_takeLookupQueue = nullptr;

private:
    std::recursive_mutex m_mutex;
    CParamInterfaceEndpoint* m_base = nullptr;
};

} // namespace zek
