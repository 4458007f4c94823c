// Client numbers and interface ids of the parameter interface.
//
// A client connector gets its client number (0, 1, 2 ...) when it registers with the audio side's
// connector; -1 as a destination means every registered client. Each client forms its ids (parameter listen
// ids, registry listen ids, undo-data ids: one counter per kind) as (client number << 16) + n with n in
// 1..65535, and the audio side sends every reply about an id to the client in the id's upper 16 bits. So an
// id never leaves its client's range: n wraps from 65535 to 1, skipping ids still held, and no client
// number above 32767 is handed out (its ids would be negative).
// Threads: constants and pure functions, for any thread; a client's id counters are its own thread's.
#pragma once

#include "CTreeMap.h"

#include <cstdint>

namespace zek
{

// Destination of a message to every registered client.
constexpr int32_t kAllClients = -1;
// A destination that no client has: where replies about ids that no client formed go (they are dropped).
constexpr int32_t kNoClient = -2;
constexpr int32_t kMaxClientNumber = 32767;
constexpr int32_t kMaxIdsPerClient = 65535;

// The id n of a client; 0 for a client number or n out of range.
constexpr int32_t makeInterfaceId(int32_t client, int32_t n) noexcept
{
    if (client < 0 || client > kMaxClientNumber || n < 1 || n > kMaxIdsPerClient)
        return 0;
    return static_cast<int32_t>((static_cast<uint32_t>(client) << 16) + static_cast<uint32_t>(n));
}

// The client that formed an id; kNoClient for ids that no client forms (0, negative ids, n = 0), so that
// a hostile id can never be taken for "every client".
constexpr int32_t clientOfInterfaceId(int32_t id) noexcept
{
    if (id <= 0 || (id & 0xFFFF) == 0)
        return kNoClient;
    return id >> 16;
}

// One id counter of one client: hands out the client's ids in order and knows which are still held.
class CParamInterfaceIdCounter
{
public:
    CParamInterfaceIdCounter() noexcept = default;
    CParamInterfaceIdCounter(const CParamInterfaceIdCounter&) = delete;
    CParamInterfaceIdCounter& operator=(const CParamInterfaceIdCounter&) = delete;

    // Starts over for a client number (held ids are forgotten): the next id is (client << 16) + 1.
    void reset(int32_t client) noexcept;
    // The next id that is not held, now held; after n = 65535 the count wraps to 1. 0 when the client
    // number is out of range, all 65535 ids are held, or memory is short.
    int32_t acquire() noexcept;
    // The id is free again (ids not held are ignored).
    void release(int32_t id) noexcept;
    int32_t heldCount() const noexcept { return m_held.count(); }
    // The smallest id held; 0 when none is.
    int32_t firstHeld() const noexcept
    {
        const auto* node = m_held.first();
        return node ? node->key : 0;
    }
    int32_t client() const noexcept { return m_client; }

private:
    int32_t m_client = -1;
    int32_t m_last = 0;
    CTreeSet<int32_t> m_held;
};

} // namespace zek
