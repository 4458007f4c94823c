#include "CObjectEventBridge.h"
#include "EventArgs.h"

#include <mutex>

namespace zek
{

namespace
{

// Events waiting for the main thread, by id. Each keeps the bridge that posted it, so a bridge that goes
// away takes its waiting events with it and a late id finds nothing.
struct PostedEvent
{
    CMainThreadEventBridge* bridge = nullptr;
    CEventArgs* args = nullptr;
};

struct PostQueue
{
    std::mutex lock;
    CTreeMap<uint64_t, PostedEvent> events;
    uint64_t nextId = 0;
    CMainThreadPoster* poster = nullptr;
};

PostQueue& postQueue() noexcept
{
    static PostQueue q;
    return q;
}

} // namespace

CObjectEventBridgeHandler::~CObjectEventBridgeHandler()
{
    if (auto* bridge = dynamic_cast<CMainThreadEventBridge*>(eventBridge());
        bridge && bridge->owner() == this)
        bridge->detachOwner();
}

CErrorRecord* CObjectEventBridgeHandler::handleBridgedEvent(CEventArgs* args) noexcept
{
    const CString* name = stringArg(args, "listener");
    CObject* listener = name ? findObject(*name) : nullptr;
    if (!listener)
        return nullptr;
    CAttrValue* idValue = args->findChars("listener-id");
    int32_t id = 0;
    if (!idValue || !idValue->readInt(id) || id != listener->objectId())
        return nullptr;
    const CString* proc = stringArg(args, "listener-proc");
    if (!proc)
        return nullptr;
    // A copy: the handler may store into the set.
    CString handler(*proc);
    if (CErrorRecord* err = listener->runEvent(handler, args))
        return wrapError(err, ZEK_HERE);
    return nullptr;
}

void setMainThreadPoster(CMainThreadPoster* poster) noexcept
{
    PostQueue& q = postQueue();
    std::lock_guard<std::mutex> guard(q.lock);
    q.poster = poster;
}

CMainThreadPoster* mainThreadPoster() noexcept
{
    PostQueue& q = postQueue();
    std::lock_guard<std::mutex> guard(q.lock);
    return q.poster;
}

void runMainThreadPost(uint64_t id) noexcept
{
    PostQueue& q = postQueue();
    PostedEvent posted;
    CObjectEventBridgeHandler* owner;
    {
        std::lock_guard<std::mutex> guard(q.lock);
        auto* node = q.events.find(id);
        if (!node)
            return;
        posted = node->value;
        owner = posted.bridge->owner();
        q.events.eraseNode(node);
    }
    if (CErrorRecord* err = owner ? owner->handleBridgedEvent(posted.args) : nullptr)
    {
        CErrorRecord::log(err);
        freeError(err);
    }
    delete posted.args;
}

CMainThreadEventBridge::~CMainThreadEventBridge()
{
    // Whichever goes first, the owner or its bridge, unhooks the other.
    if (m_owner && m_owner->eventBridge() == this)
        m_owner->attachEventBridge(nullptr, 0);
    detachOwner();
}

void CMainThreadEventBridge::detachOwner() noexcept
{
    PostQueue& q = postQueue();
    std::lock_guard<std::mutex> guard(q.lock);
    for (auto* node = q.events.first(); node;)
    {
        auto* next = q.events.next(node);
        if (node->value.bridge == this)
        {
            delete node->value.args;
            q.events.eraseNode(node);
        }
        node = next;
    }
    m_owner = nullptr;
}

CErrorRecord* CMainThreadEventBridge::postEvent(const CEventArgs& args) noexcept
{
    CEventArgs* copy = new CEventArgs();
    if (!copy || !copy->copyEntriesFrom(args))
    {
        delete copy;
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CObjectEventBridge_postEvent_NoMemory Out of memory posting an event.");
    }
    PostQueue& q = postQueue();
    uint64_t id = 0;
    CMainThreadPoster* poster = nullptr;
    const char* failure = nullptr;
    {
        std::lock_guard<std::mutex> guard(q.lock);
        if (!m_owner)
            failure = "@zekstr_CObjectEventBridge_postEvent_NoOwner The event bridge's owner is gone.";
        else if (!q.poster)
            failure = "@zekstr_CObjectEventBridge_postEvent_NoMainLoop No main loop takes posted events.";
        else if (auto* node = q.events.findOrInsert(q.nextId + 1))
        {
            id = ++q.nextId;
            node->value = PostedEvent{this, copy};
            poster = q.poster;
        }
        else
            failure = "@zekstr_CObjectEventBridge_postEvent_NoMemory Out of memory posting an event.";
    }
    if (failure)
    {
        delete copy;
        return makeError(nullptr, ZEK_HERE, CString::empty, failure);
    }
    // Outside the lock. A poster never runs the id before post returns: the dispatch that posts may hold
    // a sender entry's lock and be walking its listeners.
    poster->post(id);
    return nullptr;
}

} // namespace zek
