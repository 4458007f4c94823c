// Events of an object: running its own handlers, listening to other objects, firing to listeners, and
// posting runs through the nearest event bridge.
#include "CObject.h"

#include "CConsole.h"
#include "CObjectEnv.h"
#include "CObjectEventBridge.h"

namespace zek
{

// A name without a handler is an error, but an entry whose function pointer is null counts as
// success. When args is null, a handler that takes arguments gets an empty set instead. Once the
// handler returns, neither this object nor its entry is read again.
CErrorRecord* CObject::runEvent(const CString& name, CEventArgs* args) noexcept
{
    const CEventHandlerMap::Node* node = m_eventHandlers ? m_eventHandlers->find(name) : nullptr;
    if (!node)
        return makeError(nullptr, ZEK_HERE, getFullName(),
                         "@zekstr_CObject_runEvent_UnknownEvent Unknown event '%1'.", name);
    // A handler may release this object: its name is taken before, for the error path only.
    CString objectName(getFullName());
    const CEventHandlerEntry& entry = node->value;
    CErrorRecord* err;
    if (entry.takesArgs)
    {
        if (args)
            err = entry.withArgs ? entry.withArgs(this, args) : nullptr;
        else
        {
            CEventArgs empty;
            err = entry.withArgs ? entry.withArgs(this, &empty) : nullptr;
        }
    }
    else
        err = entry.plain ? entry.plain(this) : nullptr;
    return err ? wrapError(err, ZEK_HERE, objectName) : nullptr;
}

CErrorRecord* CObject::runEventNoArgs(const CString& name) noexcept
{
    return runEvent(name, nullptr);
}

// Records the listening twice: in m_listened, which answers isListening(), and in the
// environment's registry, which dispatches read. The first handler for a sender and event stands;
// a second call with another one changes nothing until unlistenObject() removes the pair.
void CObject::listenObject(const CString& sender, const CString& event, const CString& handler) noexcept
{
    const CEventHandlerMap::Node* node = m_eventHandlers ? m_eventHandlers->find(handler) : nullptr;
    if (!node)
    {
        CString h = handler.toNarrow();
        const CString& full = getFullName();
        if (full.isEmpty())
            CConsole::printLine("Event handler '%s' not found in listenObject().", h.narrowText());
        else
            CConsole::printLine("Event handler '%s' not found in listenObject(). // %s", h.narrowText(),
                                full.toNarrow().narrowText());
        return;
    }
    auto* senderEntry = m_listened.findOrInsert(sender);
    if (!senderEntry)
        return;
    bool inserted = false;
    auto* eventEntry = senderEntry->value.findOrInsert(event, &inserted);
    if (!eventEntry)
    {
        // The sender may have been added just now; a sender stays in m_listened only while it has
        // at least one event.
        if (senderEntry->value.isEmpty())
            m_listened.eraseNode(senderEntry);
        return;
    }
    if (!inserted)
        return;
    eventEntry->value = node->value;
    if (m_env)
        m_env->addListener(this, handler, sender, event, node->value);
}

// A pair not recorded here returns early, before the registry and its locks are touched.
void CObject::unlistenObject(const CString& sender, const CString& event) noexcept
{
    auto* senderEntry = m_listened.find(sender);
    if (!senderEntry)
        return;
    auto* eventEntry = senderEntry->value.find(event);
    if (!eventEntry)
        return;
    senderEntry->value.eraseNode(eventEntry);
    if (senderEntry->value.isEmpty())
        m_listened.eraseNode(senderEntry);
    if (m_env)
        m_env->removeListener(this, sender, event);
}

bool CObject::isListening(const CString& sender, const CString& event) const noexcept
{
    auto* senderEntry = m_listened.find(sender);
    return senderEntry && senderEntry->value.find(event);
}

CErrorRecord* CObject::fireEvent(const CString& event, CEventArgs* args, bool forceBridged) noexcept
{
    if (!m_env)
        return nullptr;
    // The dispatch holds the environment, but this object may be gone afterwards: no member is
    // read then, and the error is wrapped without the object's name.
    CObjectEnv* env = m_env;
    // Taken before the dispatch: a handler may release this object.
    CErrorRecord* err = env->dispatchEvent(getFullName(), event, args, forceBridged);
    return err ? wrapError(err, ZEK_HERE) : nullptr;
}

CErrorRecord* CObject::fireEventNoArgs(const CString& event, bool forceBridged) noexcept
{
    if (!m_env)
        return nullptr;
    CEventArgs args;
    return fireEvent(event, &args, forceBridged);
}

// Climbs to the nearest object that doesn't defer to its parent. If only the root has a bridge,
// attached with thread 7, a grandchild yields the root and 7. When the climb runs out, the
// out-parameters stay as the caller set them.
CObject* CObject::findEventBridgeOwner(uint64_t& ownerThread, CObjectEventBridge*& bridge) noexcept
{
    for (CObject* o = this; o; o = o->m_parent)
    {
        if (!o->m_usesParentBridge)
        {
            ownerThread = o->m_bridgeOwnerThread;
            bridge = o->m_eventBridge;
            return o;
        }
    }
    return nullptr;
}

void CObject::attachEventBridge(CObjectEventBridge* bridge, uint64_t ownerThread) noexcept
{
    m_eventBridge = bridge;
    m_bridgeOwnerThread = ownerThread;
    // Detaching makes lookups from this object, and from those below that defer to it, go on to
    // the parent.
    m_usesParentBridge = bridge ? 0 : 1;
}

// Posts even when the caller is already on the owner's thread, and does nothing without a bridge.
// The keys go into the caller's own set, whereas dispatchEvent() posts a copy;
// handleBridgedEvent() needs the three listener keys to find the object and its handler.
void CObject::runEventBridged(const CString& sender, const CString& handler, CEventArgs* args) noexcept
{
    uint64_t thread = 0;
    CObjectEventBridge* bridge = nullptr;
    if (!findEventBridgeOwner(thread, bridge) || !bridge)
        return;
    CEventArgs empty;
    CEventArgs* set = args ? args : &empty;
    CAttrValue* v;
    if ((v = set->findOrInsertChars("sender")))
        v->setFromText(sender);
    if ((v = set->findOrInsertChars("listener")))
        v->setFromText(getFullName());
    if ((v = set->findOrInsertChars("listener-id")))
        v->setInt(m_objectId);
    if ((v = set->findOrInsertChars("listener-proc")))
        v->setFromText(handler);
    if (CErrorRecord* err = bridge->postEvent(*set))
    {
        CErrorRecord::log(err);
        freeError(err);
    }
}

} // namespace zek
