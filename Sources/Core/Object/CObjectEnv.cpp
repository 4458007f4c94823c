/*
 * Routes events from a sender, known by name, to the objects listening to it, and keeps a map of
 * environments by id. Registrations sit in sender entries, each reached through pin() and let go
 * with unpin(), so an entry can't be freed while a call uses it. A dispatch first walks the
 * listeners under the entry's lock: those of the calling thread are queued, others are posted
 * through their bridge. It then runs the queued handlers one by one, any of which may fire,
 * unlisten or destroy the environment.
 */
#include "CObjectEnv.h"

#include "CObject.h"
#include "CObjectEventBridge.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace zek
{

namespace
{

// The environment map and counter, guarded by the environment lock.
struct EnvGlobals
{
    std::recursive_mutex lock;
    CTreeMap<uint32_t, CObjectEnv*> map;
    uint32_t counter = 0;
};

// A function-local static, built on first use, so an environment made during another file's static
// initialisation still finds a constructed lock and map.
EnvGlobals& envGlobals() noexcept
{
    static EnvGlobals globals;
    return globals;
}

thread_local uint64_t t_threadId = 0;

// The keys every dispatch writes, made once.
const CString kSenderKey("sender");
const CString kEventNameKey("event-name");
const CString kListenerKey("listener");
const CString kListenerIdKey("listener-id");
const CString kListenerProcKey("listener-proc");

// Stores a text argument as CAttrValue::setFromText does. A caller that reuses its argument set from one
// dispatch to the next already holds the same text, and nothing is copied or parsed again.
void setTextArg(CEventArgs* args, const CString& key, const CString& text) noexcept
{
    CAttrValue* v = args->findValueOf(key);
    if (v && v->kind() == CAttrValue::kString && v->storedString().length() == text.length() &&
        v->storedString().compare(text) == 0)
        return;
    if (!v)
        v = args->findOrInsertValue(key);
    if (v)
        v->setFromText(text);
}
std::atomic<int> g_liveEnvs{0};

} // namespace

uint64_t currentThreadId() noexcept
{
    if (!t_threadId)
        t_threadId = static_cast<uint64_t>(syscall(SYS_gettid));
    return t_threadId;
}

// --- environments

CObjectEnv::CObjectEnv() noexcept
{
    g_liveEnvs.fetch_add(1, std::memory_order_relaxed);
    EnvGlobals& g = envGlobals();
    std::lock_guard<std::recursive_mutex> guard(g.lock);
    m_id = ++g.counter;
    if (auto* node = g.map.findOrInsert(m_id))
        node->value = this;
}

CObjectEnv::~CObjectEnv()
{
    // Every sender entry still registered (listeners of objects that were never released) goes with it.
    for (auto* node = m_registry.first(); node; node = m_registry.next(node))
        delete node->value;
    m_registry.clear();
    g_liveEnvs.fetch_sub(1, std::memory_order_relaxed);
}

int CObjectEnv::liveCount() noexcept
{
    return g_liveEnvs.load(std::memory_order_relaxed);
}

void CObjectEnv::destroy() noexcept
{
    {
        EnvGlobals& g = envGlobals();
        std::lock_guard<std::recursive_mutex> guard(g.lock);
        g.map.erase(m_id);
    }
    unhold();
}

// Whoever takes the count from 1 to 0 deletes. With the root's hold and one running dispatch it is
// 2: destroy() leaves 1, and the end of the dispatch frees the memory. A caller must not touch the
// environment afterwards unless it has another hold.
void CObjectEnv::unhold() noexcept
{
    if (m_holds.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

// The lock is let go on return, so a caller that uses the result must hold mapLock() around both
// the call and the use; the mutex is recursive, so this allows it. destroy() needs the same lock
// to erase the id and waits for that caller.
CObjectEnv* CObjectEnv::findById(uint32_t id) noexcept
{
    EnvGlobals& g = envGlobals();
    std::lock_guard<std::recursive_mutex> guard(g.lock);
    auto* node = g.map.find(id);
    return node ? node->value : nullptr;
}

std::recursive_mutex& CObjectEnv::mapLock() noexcept
{
    return envGlobals().lock;
}

int32_t CObjectEnv::takeObjectId() noexcept
{
    CSpinLocker guard(m_lock);
    return static_cast<int32_t>(m_nextObjectId++);
}

// --- sender entries

CEventSenderEntry* CObjectEnv::pin(const CString& sender, bool create) noexcept
{
    // useCount is the pins in progress plus one for each event a listener is registered for. The
    // first listener takes it to 1 (pin), 2 (registered), 1 (unpin); its removal goes 2, 1, 0 and
    // the entry is freed.
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    auto* node = create ? m_registry.findOrInsert(sender) : m_registry.find(sender);
    if (!node)
        return nullptr;
    if (!node->value)
    {
        node->value = new CEventSenderEntry();
        if (!node->value)
        {
            m_registry.eraseNode(node);
            return nullptr;
        }
    }
    node->value->registryNode = node;
    ++node->value->useCount;
    return node->value;
}

// Call it after releasing the entry's own lock, since the last unpin destroys that mutex with the
// entry. The count and the erase share one hold of m_mutex, so no pin() can find an entry about to
// be deleted.
void CObjectEnv::unpin(CEventSenderEntry* entry) noexcept
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    if (--entry->useCount > 0)
        return;
    m_registry.eraseNode(static_cast<decltype(m_registry)::Node*>(entry->registryNode));
    delete entry;
}

// --- registrations

void CObjectEnv::addListener(CObject* listener, const CString& handlerName, const CString& sender,
                             const CString& event, const CEventHandlerEntry& handler) noexcept
{
    CEventSenderEntry* entry = pin(sender, true);
    if (!entry)
        return;
    {
        std::lock_guard<std::recursive_mutex> guard(entry->lock);
        if (auto* listeners = entry->events.findOrInsert(event))
        {
            bool inserted = false;
            if (auto* slot = listeners->value.findOrInsert(listener, &inserted))
            {
                // Only a new pair of event and listener adds a use. Listening again replaces the
                // handler and names; a second count would keep the entry alive after its one
                // removal.
                if (inserted)
                {
                    std::lock_guard<std::recursive_mutex> envGuard(m_mutex);
                    ++entry->useCount;
                }
                slot->value.handler = handler;
                slot->value.handlerName.assign(handlerName);
                slot->value.listenerName.assign(listener->getFullName());
                m_listenGeneration.fetch_add(1, std::memory_order_release);
            }
            else if (listeners->value.isEmpty())
                entry->events.eraseNode(listeners);
        }
    }
    unpin(entry);
}

void CObjectEnv::removeListener(CObject* listener, const CString& sender, const CString& event) noexcept
{
    CEventSenderEntry* entry = pin(sender, false);
    if (!entry)
        return;
    {
        std::lock_guard<std::recursive_mutex> guard(entry->lock);
        auto* listeners = entry->events.find(event);
        auto* slot = listeners ? listeners->value.find(listener) : nullptr;
        if (slot)
        {
            // Cancel the listener's queued deliveries; an emptied queue starts again at 0.
            int left = 0;
            for (int i = entry->readPos; i < entry->queue.count(); ++i)
            {
                CEventDelivery& d = entry->queue[i];
                // A record is marked done before its handler runs, so an object that unlistens
                // from inside its own handler cancels just the deliveries still to come.
                if (d.listener == listener)
                    d.done = 1;
                if (!d.done)
                    ++left;
            }
            if (left == 0)
            {
                entry->queue.clear();
                entry->readPos = 0;
            }
            listeners->value.eraseNode(slot);
            // An event without listeners leaves the map, so dispatchEvent() can take finding the
            // event to mean that somebody listens.
            if (listeners->value.isEmpty())
                entry->events.eraseNode(listeners);
            m_listenGeneration.fetch_add(1, std::memory_order_release);
            std::lock_guard<std::recursive_mutex> envGuard(m_mutex);
            // Gives back the registration's use. The pin above still counts, so this can't reach
            // 0, and the entry is freed by unpin(), outside its lock.
            --entry->useCount;
        }
    }
    unpin(entry);
}

int CObjectEnv::listenerCount(const CString& sender, const CString& event) noexcept
{
    CEventSenderEntry* entry = pin(sender, false);
    if (!entry)
        return 0;
    int n = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(entry->lock);
        if (auto* listeners = entry->events.find(event))
            n = listeners->value.count();
    }
    unpin(entry);
    return n;
}

bool CObjectEnv::visitListeners(const CString& sender, const CString& event, ListenerVisit visit,
                                void* context) noexcept
{
    CEventSenderEntry* entry = pin(sender, false);
    if (!entry)
        return false;
    bool found = false;
    {
        std::lock_guard<std::recursive_mutex> guard(entry->lock);
        if (auto* listeners = entry->events.find(event))
            for (auto* node = listeners->value.first(); node && !found; node = listeners->value.next(node))
                found = visit(node->key, node->value.handler, context);
    }
    unpin(entry);
    return found;
}

int CObjectEnv::senderCount() noexcept
{
    std::lock_guard<std::recursive_mutex> guard(m_mutex);
    return m_registry.count();
}

// --- dispatch

CErrorRecord* CObjectEnv::queueOrPost(CEventSenderEntry* entry, const CString& event, CEventArgs* args,
                                      bool forceBridged, uint64_t thread, uint64_t dispatch) noexcept
{
    // The caller holds the entry's lock, which keeps the listener map and queue still during the
    // walk. Posts are made at once while direct deliveries only get a record, so posting comes
    // before the first direct handler of this dispatch. The first failure ends the walk; events
    // already posted stay posted.
    auto* listeners = entry->events.find(event);
    if (!listeners)
        return nullptr;
    for (auto* node = listeners->value.first(); node; node = listeners->value.next(node))
    {
        CObject* listener = node->key;
        uint64_t ownerThread = 0;
        CObjectEventBridge* bridge = nullptr;
        if (!listener->findEventBridgeOwner(ownerThread, bridge))
            continue;
        if (ownerThread == thread && !forceBridged)
        {
            CEventDelivery* d = entry->queue.addSlot();
            if (!d)
                return makeError(
                    nullptr, ZEK_HERE, CString::empty,
                    "@zekstr_CObjectEnv_dispatchEvent_NoMemory Out of memory delivering event '%1'.", event);
            const CEventHandlerEntry& h = node->value.handler;
            *d = CEventDelivery{listener, h.plain, h.withArgs, h.takesArgs, 0, thread, dispatch, args};
            continue;
        }
        // Reached for a listener of another thread, or for any listener when forceBridged is set.
        // Without a bridge it gets nothing, and that is no error.
        if (!bridge)
            continue;
        // The bridged keys go into a copy, never into the set that direct handlers of this dispatch see; the
        // bridge takes that copy itself.
        auto* posted = new CEventArgs();
        if (!posted || !posted->copyEntriesFrom(*args))
        {
            delete posted;
            return makeError(nullptr, ZEK_HERE, CString::empty,
                             "@zekstr_CObjectEnv_dispatchEvent_NoMemory Out of memory delivering event '%1'.",
                             event);
        }
        CAttrValue* v;
        if ((v = posted->findOrInsertValue(kListenerKey)))
            v->setFromText(node->value.listenerName);
        if ((v = posted->findOrInsertValue(kListenerIdKey)))
            v->setInt(listener->objectId());
        if ((v = posted->findOrInsertValue(kListenerProcKey)))
            v->setFromText(node->value.handlerName);
        if (CErrorRecord* err = bridge->postEventTaking(posted))
            return wrapError(err, ZEK_HERE);
    }
    return nullptr;
}

void CObjectEnv::cancelDispatch(CEventSenderEntry* entry, uint64_t dispatch) noexcept
{
    // The cancelled records point to the argument set of a dispatch that is ending: none may outlive it.
    int left = 0;
    for (int k = entry->readPos; k < entry->queue.count(); ++k)
    {
        CEventDelivery& r = entry->queue[k];
        if (r.dispatch == dispatch)
            r.done = 1;
        if (!r.done)
            ++left;
    }
    if (left == 0)
    {
        entry->queue.clear();
        entry->readPos = 0;
    }
}

// Runs every waiting record of the calling thread, those of an outer dispatch included. If A's
// handler fires the same sender while B's record waits, the nested call runs B first, with the
// outer arguments, then its own. The lock is taken anew for each record, which lets other threads
// in between handlers.
CErrorRecord* CObjectEnv::deliver(CEventSenderEntry* entry, uint64_t thread, uint64_t dispatch) noexcept
{
    for (;;)
    {
        std::lock_guard<std::recursive_mutex> guard(entry->lock);
        int count = entry->queue.count();
        int i = entry->readPos;
        // Records of other threads are stepped over and left to them. With records for threads 7,
        // 9, 7, thread 9 runs index 1 while readPos stays 0; once index 0 is done, readPos jumps
        // to 2.
        while (i < count && (entry->queue[i].done || entry->queue[i].thread != thread))
            ++i;
        if (i >= count)
            return nullptr;
        // A copy, marked done before the handler runs: a nested dispatch can grow or clear the
        // queue under a reference, and would run an unmarked record a second time.
        CEventDelivery d = entry->queue[i];
        entry->queue[i].done = 1;
        while (entry->readPos < count && entry->queue[entry->readPos].done)
            ++entry->readPos;
        CErrorRecord* err = d.takesArgs ? (d.withArgs ? d.withArgs(d.listener, d.args) : nullptr)
                                        : (d.plain ? d.plain(d.listener) : nullptr);
        if (err)
        {
            // Later listeners of this dispatch get nothing from it.
            cancelDispatch(entry, dispatch);
            return err;
        }
        // The count is read afresh, since the handler may have added records or emptied the queue;
        // an emptied one gives 0 >= 0 and ends here too.
        if (entry->readPos >= entry->queue.count())
        {
            entry->queue.clear();
            entry->readPos = 0;
            return nullptr;
        }
    }
}

CErrorRecord* CObjectEnv::dispatchEvent(const CString& sender, const CString& event, CEventArgs* args,
                                        bool forceBridged) noexcept
{
    CEventSenderEntry* entry = pin(sender, false);
    if (!entry)
        return nullptr;
    // A handler may release the whole tree: the environment stays until this dispatch has ended.
    hold();
    // Lives to the end of the function, so queued records may point to it: by then deliver() or
    // cancelDispatch() has finished them.
    CEventArgs empty;
    if (!args)
        args = &empty;
    const uint64_t thread = currentThreadId();
    CErrorRecord* err = nullptr;
    uint64_t dispatch = 0;
    bool heard = false;
    {
        std::lock_guard<std::recursive_mutex> guard(entry->lock);
        // An event nobody listens to, with no delivery of an outer dispatch waiting, costs only this look:
        // its arguments are not built (as for a sender nobody listens to at all).
        heard = entry->events.find(event) || entry->readPos < entry->queue.count();
        if (heard)
        {
            setTextArg(args, kSenderKey, sender);
            setTextArg(args, kEventNameKey, event);
            dispatch = ++entry->nextDispatch;
            err = queueOrPost(entry, event, args, forceBridged, thread, dispatch);
            if (err)
                cancelDispatch(entry, dispatch);
        }
    }
    if (heard && !err)
        err = deliver(entry, thread, dispatch);
    // The pin goes before the hold: unpin() still uses m_mutex and the registry, and unhold() may
    // delete the environment.
    unpin(entry);
    unhold();
    return err;
}

} // namespace zek
