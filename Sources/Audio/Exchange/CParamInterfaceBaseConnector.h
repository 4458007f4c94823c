// The audio side's end of a connector pair: runs the requests of the user-interface clients on the
// interface base, and keeps the messages for each client in a queue of its own until that client takes
// them.
//
// Threads and locks:
// - processClientData runs a request synchronously on the sending client's thread, holding this
//   connector's recursive mutex and then the base's request mutex for the whole request; setBaseObject
//   takes the same mutex, so the base cannot go while a request runs.
// - Messages to clients may be sent from any thread, the audio thread included: queuing and taking take
//   only the spin lock, for a map lookup and a record move (only the pooled allocator is called under it).
//   After the queues have carried their working backlog once, queuing allocates nothing.
// - Each client's queue holds at most CParamInterfacePacketQueue::kMaxPackets packets; more are dropped and
//   counted until the client takes the count (takeDroppedCount).
#pragma once

#include "CObject.h"
#include "CParamInterfaceIds.h"
#include "CParamInterfacePacket.h"
#include "CSpinLock.h"
#include "CTreeMap.h"

#include <cstdint>
#include <mutex>

namespace zek
{

class CParamInterfaceEndpoint;
class CParamInterfacePacketReader;

class CParamInterfaceBaseConnector : public CObject
{
public:
    static constexpr const char* kHeaderPath = "Sources/Audio/Exchange/CParamInterfaceBaseConnector";

    CParamInterfaceBaseConnector() noexcept = default;
    // Frees every queue with its packets.
    ~CParamInterfaceBaseConnector() override;

    // Delivers a packet to one client, or to every client for kAllClients; the packet is consumed (left
    // empty) whether or not someone gets it. Any thread.
    virtual void sendToClient(int32_t client, CParamInterfacePacket& packet) noexcept = 0;
    // Runs one request on the base object: the reader is over the request's packet, at the position where
    // its name starts. Fails with "No base object defined." while there is none; a read error, an unknown
    // request name or the handler's error is returned with this connector's location. The request has run
    // completely when this returns.
    virtual CErrorRecord* processClientData(CParamInterfacePacketReader& packet) noexcept;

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

protected:
    using QueueMap = CTreeMap<int32_t, CParamInterfacePacketQueue>;

    // With the spin lock held: appends an owned record to the client's queue, creating the queue on its
    // first packet; a record that cannot be queued is freed and counted as dropped.
    void queueRecordLocked(int32_t client, CParamInterfacePacket* record) noexcept;
    // With the spin lock held: the client's queue, created (with one segment at hand) when absent; null
    // when memory is short.
    CParamInterfacePacketQueue* findOrCreateQueueLocked(int32_t client) noexcept;
    // With the spin lock held: removes the client's queue, freeing its packets.
    void removeQueueLocked(int32_t client) noexcept;

    CSpinLock m_queueLock;
    QueueMap m_queues;

private:
    std::recursive_mutex m_mutex;
    CParamInterfaceEndpoint* m_base = nullptr;
};

} // namespace zek
