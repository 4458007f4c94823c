#include "CUIEventBridge.h"

#include "CMainLoop.h"
#include "CObjectEnv.h"
#include "CSpinLock.h"
#include "CTreeMap.h"
#include "CWorkerThreadPool.h"

namespace zek
{

namespace
{
// Fixed location lines of the failures documented with the class's behaviour: an identifier of the failure,
// printed as given wherever the call sits (not a place in this tree).
constexpr const char* kTableUIEventBridgePath = "Sources/UI/CUIEventBridge";

// A bridge's pending events by id, in a block of its own so that unregistering can take the whole set out
// of the registry under the lock and free it outside.
struct PendingEvents : CTreeMap<uint32_t, CEventArgs*>
{
    static void* operator new(size_t size) noexcept { return poolAlloc(size); }
    static void operator delete(void* block) noexcept { poolFree(block); }
    ~PendingEvents()
    {
        for (auto& node : *this)
            delete node.value;
    }
};

struct BridgeEntry
{
    CObjectEventBridgeHandler* owner = nullptr;
    PendingEvents* events = nullptr; // owned
};

using BridgeRegistry = CTreeMap<const CUIEventBridge*, BridgeEntry>;

// Constant-initialised: the lock and the counter work from image load on.
struct RegistryState
{
    CSpinLock lock;
    BridgeRegistry bridges;
    uint32_t lastEventId = 0;
};

union RegistryStorage
{
    constexpr RegistryStorage() : state() {}
    ~RegistryStorage() {}
    RegistryState state;
};
constinit RegistryStorage g_registry;

RegistryState& R() noexcept
{
    return g_registry.state;
}

// What travels through the main loop's queue: the bridge (a key only, never followed until the registry
// says it is alive) and the event id.
struct PostedId
{
    CUIEventBridge* bridge;
    uint32_t id;
};

void runBridgePostedId(void* context) noexcept
{
    PostedId posted = *static_cast<PostedId*>(context);
    poolFree(context);
    if (CErrorRecord* err = CUIEventBridge::runPostedEvent(posted.bridge, posted.id))
    {
        CErrorRecord::log(err);
        freeError(err);
    }
}

} // namespace

CUIEventBridge::CUIEventBridge(CObjectEventBridgeHandler* owner) noexcept : m_owner(owner)
{
    // Allocated outside the lock; a bridge the registry has no memory for stays unregistered and drops
    // its events.
    auto* events = new PendingEvents();
    if (!events)
        return;
    {
        CSpinLocker guard(R().lock);
        if (auto* node = R().bridges.findOrInsert(this))
        {
            node->value.owner = owner;
            node->value.events = events;
            events = nullptr;
        }
    }
    delete events;
}

CUIEventBridge::~CUIEventBridge()
{
    unregister();
    // The render workers of this tree's paint passes are idle now; let their threads go with the tree.
    CWorkerThreadPool::freeIdleThreads();
}

void CUIEventBridge::unregister() noexcept
{
    PendingEvents* taken = nullptr;
    {
        CSpinLocker guard(R().lock);
        BridgeRegistry::Node* node = R().bridges.find(this);
        if (!node)
            return;
        taken = node->value.events;
        R().bridges.eraseNode(node);
    }
    delete taken;
}

bool CUIEventBridge::isRegistered() const noexcept
{
    CSpinLocker guard(R().lock);
    return R().bridges.find(this) != nullptr;
}

int CUIEventBridge::pendingCount() const noexcept
{
    CSpinLocker guard(R().lock);
    const BridgeEntry* entry = R().bridges.findValue(this);
    return entry ? entry->events->count() : 0;
}

uint32_t CUIEventBridge::lastEventId() noexcept
{
    CSpinLocker guard(R().lock);
    return R().lastEventId;
}

CErrorRecord* CUIEventBridge::postEvent(const CEventArgs& args) noexcept
{
    auto* copy = new CEventArgs();
    if (!copy || !copy->copyEntriesFrom(args))
    {
        delete copy;
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CUIEventBridge_postEvent_NoMemory Out of memory posting an event.");
    }
    return postEventTaking(copy);
}

CErrorRecord* CUIEventBridge::postEventTaking(CEventArgs* copy) noexcept
{
    auto* posted = static_cast<PostedId*>(poolAlloc(sizeof(PostedId)));
    if (!copy || !posted)
    {
        delete copy;
        poolFree(posted);
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CUIEventBridge_postEvent_NoMemory Out of memory posting an event.");
    }
    uint32_t id = 0;
    CEventArgs* replaced = nullptr;
    bool queued = false;
    {
        CSpinLocker guard(R().lock);
        if (BridgeEntry* entry = R().bridges.findValue(this))
        {
            id = ++R().lastEventId;
            if (auto* node = entry->events->findOrInsert(id))
            {
                replaced = node->value; // only after the counter wrapped onto a still pending id
                node->value = copy;
                queued = true;
            }
        }
    }
    delete replaced;
    if (!queued)
    {
        // An unregistered bridge drops its events (or the registry had no memory for this one).
        delete copy;
        poolFree(posted);
        return nullptr;
    }
    *posted = PostedId{this, id};
    if (CErrorRecord* err = CMainLoop::post(&runBridgePostedId, posted))
    {
        poolFree(posted);
        CEventArgs* dropped = nullptr;
        {
            CSpinLocker guard(R().lock);
            if (BridgeEntry* entry = R().bridges.findValue(this))
            {
                if (auto* node = entry->events->find(id); node && node->value == copy)
                {
                    dropped = node->value;
                    entry->events->eraseNode(node);
                }
            }
        }
        delete dropped;
        return wrapError(err, ZEK_HERE);
    }
    return nullptr;
}

CErrorRecord* CUIEventBridge::runPostedEvent(CUIEventBridge* bridge, uint32_t eventId) noexcept
{
    CEventArgs* args = nullptr;
    CObjectEventBridgeHandler* owner = nullptr;
    {
        CSpinLocker guard(R().lock);
        BridgeEntry* entry = R().bridges.findValue(bridge);
        if (!entry)
            return nullptr;
        PendingEvents::Node* node = entry->events->find(eventId);
        if (!node)
            return nullptr;
        args = node->value;
        owner = entry->owner;
        entry->events->eraseNode(node);
    }
    CErrorRecord* err = owner ? owner->handleBridgedEvent(args) : nullptr;
    delete args;
    return err ? wrapError(err, kTableUIEventBridgePath, 210) : nullptr;
}

void CUIEventBridge::shutdownRegistry() noexcept
{
    // Unload: no other thread posts any more.
    CSpinLocker guard(R().lock);
    for (auto& node : R().bridges)
        delete node.value.events;
    R().bridges.clear();
}

// --- the bridge owner

CStdEventBridge::CStdEventBridge() noexcept : m_bridge(new CUIEventBridge(this))
{
    if (m_bridge)
        attachEventBridge(m_bridge, currentThreadId());
}

CStdEventBridge::~CStdEventBridge()
{
    if (m_bridge)
    {
        if (eventBridge() == m_bridge)
            attachEventBridge(nullptr, 0);
        delete m_bridge;
        m_bridge = nullptr;
    }
}

void CStdEventBridge::dropLinks() noexcept
{
    if (m_bridge)
        m_bridge->unregister();
    CObject::dropLinks();
}

} // namespace zek
