// Change notification: a notifier keeps, per update key, a set of listeners and calls them when something
// changes; a listener follows at most one notifier, under one key.
//
// Either side may be destroyed first, from any thread. A process-wide registry of live notifiers (64
// stripes, each a recursive mutex and a set of addresses) makes that safe: a listener touches its notifier
// only after finding it registered under the notifier's stripe mutex, and a notifier stays registered,
// with its stripe mutex held, until it has cleared every listener that still points at it.
//
// Lock order: listener mutex, then a stripe mutex, then the notifier mutex. A notifying thread holds the
// notifier mutex while its listeners run, and they may attach or detach listeners, so the notifier mutex is
// only ever tried: on failure every lock is let go and the step repeated. All mutexes are recursive, so a
// listener may call back into its notifier from onUpdate.
#pragma once

#include "CCheckedObject.h"
#include "CTreeMap.h"

#include <cstdint>
#include <mutex>

namespace zek
{

class CUpdateListener;

// The record handed to notifyListeners and on to every listener: the first word belongs to the notifier's
// kind (a sender or payload), the second is the update key. Kinds may extend it.
struct CUpdateData
{
    void* source = nullptr;
    int64_t key = 0;
};

class CUpdateNotifier : public CCheckedObject
{
public:
    CUpdateNotifier() noexcept;
    CUpdateNotifier(const CUpdateNotifier&) = delete;
    CUpdateNotifier& operator=(const CUpdateNotifier&) = delete;
    virtual ~CUpdateNotifier();

    // The key a listener is filed under for the parameter it gave setNotifier; the default keeps it.
    virtual int64_t resolveUpdateKey(int64_t param) noexcept { return param; }

    // Calls onUpdate(data) of every listener of data's key (key 0 for null), in ascending address order,
    // on this thread, under the notifier mutex. Listeners may leave, be destroyed or attach others from
    // onUpdate: the walk re-finds its place after each call and never touches a listener that left.
    void notifyListeners(CUpdateData* data) noexcept;

    // The two map edits, each under the notifier mutex. Adding a listener that is there keeps it once;
    // removing one that is not there changes nothing. A key's entry exists only while its set is not empty.
    void addListener(CUpdateListener* listener, int64_t key) noexcept;
    void removeListener(CUpdateListener* listener, int64_t key) noexcept;

    // For tests and diagnostics: listeners under key, and keys with listeners.
    int listenerCount(int64_t key) noexcept;
    int keyCount() noexcept;

    // Whether the registry holds this address now. Only meaningful to callers that hold the stripe mutex.
    static bool isRegistered(const CUpdateNotifier* notifier) noexcept;

private:
    friend class CUpdateListener;
    using ListenerSet = CTreeSet<CUpdateListener*>;
    using ListenerMap = CTreeMap<int64_t, ListenerSet*>;

    // The smallest listener of key's set above after (the first one for null), or null.
    CUpdateListener* nextListener(int64_t key, const CUpdateListener* after) noexcept;
    // Clears every listener's notifier pointer; called with the stripe mutex and the notifier mutex held.
    // False when a listener was busy (its mutex held by another thread): the caller backs off and retries.
    bool clearListeners() noexcept;
    void freeMap() noexcept;

    std::recursive_mutex m_mutex;
    ListenerMap m_listeners;
    bool m_dying = false; // set under the notifier mutex once destruction began: attaching is refused
};

class CUpdateListener : public CCheckedObject
{
public:
    CUpdateListener() noexcept = default;
    CUpdateListener(const CUpdateListener&) = delete;
    CUpdateListener& operator=(const CUpdateListener&) = delete;
    // Leaves the notifier when it is still registered. A listener that another thread may notify while it
    // is being destroyed must call setNotifier(nullptr) first thing in its own destructor: by the time this
    // base destructor runs, the derived part (and its onUpdate) is already gone. For the same reason its
    // onUpdate must not attach it again while its owner may be destroying it.
    virtual ~CUpdateListener();

    virtual void onUpdate(CUpdateData* data) noexcept = 0;

    // Attaches to notifier (null detaches) under the key notifier->resolveUpdateKey(param). A notifier that
    // is not registered (destroyed, or being destroyed) is remembered but never called.
    void setNotifier(CUpdateNotifier* notifier, int64_t param) noexcept;
    // Forgets the notifier. A listener still in its map leaves it first (as setNotifier(null)): a notifier
    // kept pointing at a listener that no longer points back would call it after it has gone.
    void clearNotifier() noexcept;

    CUpdateNotifier* notifier() noexcept;
    int64_t key() noexcept;

private:
    friend class CUpdateNotifier;
    enum class Attempt
    {
        Done,
        NotLive, // not registered (or, to join, dying): nothing to do
        Busy,    // its mutex is held elsewhere: let every lock go and try again
    };
    // One try to leave or join m_notifier under its stripe; called with the listener mutex held.
    Attempt tryLeave() noexcept;
    Attempt tryJoin(int64_t param) noexcept;
    // One round of setNotifier; false when it must back off (the old notifier may have been left already).
    bool trySetNotifier(CUpdateNotifier* notifier, int64_t param) noexcept;

    std::recursive_mutex m_mutex;
    CUpdateNotifier* m_notifier = nullptr;
    int64_t m_key = 0;
    bool m_joined = false; // in m_notifier's map (so m_notifier is registered)
};

// A listener that knows its owner; concrete listeners derive from it and implement onUpdate.
template<typename T>
class COwnedUpdateListener : public CUpdateListener
{
public:
    explicit COwnedUpdateListener(T* owner = nullptr) noexcept : m_owner(owner) {}

    T* owner() const noexcept { return m_owner; }
    void setOwner(T* owner) noexcept { m_owner = owner; }

protected:
    T* m_owner;
};

// The registry stripe (0 to 63) of a notifier address.
uint32_t updateNotifierStripe(uint64_t address) noexcept;

// Module unload: empties the registry's sets. Every notifier must be gone by then.
void shutdownUpdateNotifiers() noexcept;

} // namespace zek
