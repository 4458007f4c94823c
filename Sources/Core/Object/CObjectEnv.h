// The environment of one instance or user-interface tree: its id, the object-id counter and the listener
// registry through which the tree's objects receive each other's events.
//
// Locking: the environment's recursive mutex guards the map of sender entries only (lookups, pins, unpins)
// and is never held while a sender entry's lock is taken. Each sender entry has a recursive mutex of its
// own, held while its direct handlers run, so a handler may fire, listen and unlisten on the same thread.
#pragma once

#include "CArray.h"
#include "CAttrMap.h"
#include "CClassInfo.h"
#include "CErrorRecord.h"
#include "CSpinLock.h"
#include "CString.h"
#include "CTreeMap.h"
#include "Sanitizers.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <pthread.h>

namespace zek
{

class CObject;

// A small, stable id of the calling thread (the kernel's thread id).
uint64_t currentThreadId() noexcept;

struct CEventListenerEntry
{
    CEventHandlerEntry handler;
    CString handlerName;
    // The listener's full name, taken on its own thread when it listens: a dispatch on another thread
    // posts it without reading the listener's attributes.
    CString listenerName;
};

// One direct delivery not yet made. It keeps the argument set of the dispatch that queued it, so a nested
// dispatch of the same sender that takes it runs it with the right arguments.
struct CEventDelivery
{
    CObject* listener;
    CEventPlainHandler plain;
    CEventArgsHandler withArgs;
    uint8_t takesArgs;
    uint8_t done;
    uint64_t thread;
    uint64_t dispatch; // serial of the queuing dispatch within its sender entry
    CEventArgs* args;
};

class CEventSenderEntry
{
public:
    static void* operator new(size_t size) noexcept { return poolAlloc(size); }
    static void operator delete(void* block) noexcept { poolFree(block); }

    // The entry lives in a pool block, whose end ThreadSanitizer never sees, and the library's recursive
    // mutex ends without pthread_mutex_destroy: a later entry in the same block, another sender's, would
    // inherit this lock's lock-order history and be reported for orders it never took.
    ~CEventSenderEntry()
    {
#if ZEK_TSAN_BUILD
        pthread_mutex_destroy(lock.native_handle());
#endif
    }

    using ListenerMap = CTreeMap<CObject*, CEventListenerEntry>;

    std::recursive_mutex lock;
    int32_t useCount = 0;
    CTreeMap<CString, ListenerMap> events;
    CArray<CEventDelivery> queue;
    int32_t readPos = 0;
    uint64_t nextDispatch = 0;
    // The entry's node in the registry: its key (the sender's name) stays valid while the entry is pinned,
    // so nothing depends on the caller's copy of the name.
    void* registryNode = nullptr;
};

class CObjectEnv
{
public:
    static void* operator new(size_t size) noexcept { return poolAlloc(size); }
    static void operator delete(void* block) noexcept { poolFree(block); }

    // Takes the next environment id and enters the environment in the module's environment map.
    CObjectEnv() noexcept;
    CObjectEnv(const CObjectEnv&) = delete;
    CObjectEnv& operator=(const CObjectEnv&) = delete;

    uint32_t id() const noexcept { return m_id; }
    int32_t takeObjectId() noexcept;

    void addListener(CObject* listener, const CString& handlerName, const CString& sender,
                     const CString& event, const CEventHandlerEntry& entry) noexcept;
    void removeListener(CObject* listener, const CString& sender, const CString& event) noexcept;
    [[nodiscard]] CErrorRecord* dispatchEvent(const CString& sender, const CString& event, CEventArgs* args,
                                              bool forceBridged) noexcept;
    // Number of listeners of one event of a sender, and of sender entries (for diagnostics and tests).
    int listenerCount(const CString& sender, const CString& event) noexcept;
    int senderCount() noexcept;
    // Calls visit(listener, its handler, context) for each listener of the sender's event, under the sender
    // entry's lock, until one returns true; returns whether one did (false when nobody listens). The visit
    // must not fire, listen or unlisten.
    using ListenerVisit = bool (*)(CObject* listener, const CEventHandlerEntry& handler,
                                   void* context) noexcept;
    bool visitListeners(const CString& sender, const CString& event, ListenerVisit visit,
                        void* context) noexcept;
    // A count that moves whenever a listener is added, changed or removed in this environment: while it (and
    // the tree's names, CObject::treeGeneration) stays, who listens to what is as it was, so a sender may
    // keep what it learnt of its listeners with the count.
    uint64_t listenGeneration() const noexcept { return m_listenGeneration.load(std::memory_order_acquire); }

    // The root's destructor: removes the environment from the map and drops the root's hold. The memory
    // goes when the last dispatch running in the environment has ended, so a handler may release the
    // whole tree.
    void destroy() noexcept;

    // Environments whose memory is still held (diagnostics and tests).
    static int liveCount() noexcept;

    // Under the environment lock: the environment of an id, or null when it is gone.
    static CObjectEnv* findById(uint32_t id) noexcept;
    static std::recursive_mutex& mapLock() noexcept;

private:
    ~CObjectEnv();
    void hold() noexcept { m_holds.fetch_add(1, std::memory_order_relaxed); }
    void unhold() noexcept;
    CEventSenderEntry* pin(const CString& sender, bool create) noexcept;
    void unpin(CEventSenderEntry* entry) noexcept;
    [[nodiscard]] CErrorRecord* queueOrPost(CEventSenderEntry* entry, const CString& event, CEventArgs* args,
                                            bool forceBridged, uint64_t thread, uint64_t dispatch) noexcept;
    [[nodiscard]] CErrorRecord* deliver(CEventSenderEntry* entry, uint64_t thread,
                                        uint64_t dispatch) noexcept;
    void cancelDispatch(CEventSenderEntry* entry, uint64_t dispatch) noexcept;

    uint32_t m_id = 0;
    CSpinLock m_lock;
    uint32_t m_nextObjectId = 0;
    std::recursive_mutex m_mutex;
    CTreeMap<CString, CEventSenderEntry*> m_registry;
    std::atomic<int32_t> m_holds{1};
    std::atomic<uint64_t> m_listenGeneration{0};
};

} // namespace zek
