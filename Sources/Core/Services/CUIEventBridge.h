// The event bridge of a user-interface tree: lets any thread have an event handler of the tree run on the
// user-interface (main) thread.
//
// CStdEventBridge ("ui:ui-event-bridge") is the tree's bridge owner; it owns a CUIEventBridge. Posting an
// event copies its arguments into a process-wide registry of pending events under a fresh event id (unique
// across all bridges, from 1 upwards) and queues the id on the main loop; there, the bridge takes the event
// out of the registry and hands it to its owner's handleBridgedEvent. Events of a bridge that is dropped or
// destroyed meanwhile are freed and never run; their ids find nothing when they arrive.
//
// The registry is guarded by a spin lock held only for map operations, never while a handler runs or the
// main loop is called.
#pragma once

#include "CClassInfo.h"
#include "CErrorRecord.h"
#include "CObjectEventBridge.h"

#include <cstdint>

namespace zek
{

class CUIEventBridge : public CObjectEventBridge
{
public:
    static void* operator new(size_t size) noexcept { return poolAlloc(size); }
    static void operator delete(void* block) noexcept { poolFree(block); }

    // Registers the bridge with no pending events.
    explicit CUIEventBridge(CObjectEventBridgeHandler* owner) noexcept;
    // Unregisters the bridge (its pending events are freed), then lets the idle render workers go.
    ~CUIEventBridge() override;
    CUIEventBridge(const CUIEventBridge&) = delete;
    CUIEventBridge& operator=(const CUIEventBridge&) = delete;

    // Any thread. Takes a copy of the arguments and queues its id on the main loop. An event posted to an
    // unregistered bridge is dropped without an error; a failure of the main loop's queue is returned.
    [[nodiscard]] CErrorRecord* postEvent(const CEventArgs& args) noexcept override;
    // The same with the set itself, which the registry keeps in place of a copy.
    [[nodiscard]] CErrorRecord* postEventTaking(CEventArgs* args) noexcept override;
    // Main thread: runs the pending event id of bridge, if it is still pending. The owner's error comes
    // back wrapped with this bridge's location.
    [[nodiscard]] static CErrorRecord* runPostedEvent(CUIEventBridge* bridge, uint32_t eventId) noexcept;
    // Frees every pending event and leaves the registry: later posts are dropped.
    void unregister() noexcept;

    CObjectEventBridgeHandler* owner() const noexcept { return m_owner; }
    bool isRegistered() const noexcept;
    // Pending events of this bridge, and the last event id handed out (diagnostics and tests).
    int pendingCount() const noexcept;
    static uint32_t lastEventId() noexcept;

    // Module unload: frees whatever the registry still holds.
    static void shutdownRegistry() noexcept;

private:
    CObjectEventBridgeHandler* m_owner;
};

class CStdEventBridge : public CObjectEventBridgeHandler
{
public:
    static CObject* create() noexcept { return new CStdEventBridge(); }

    // Makes its bridge and becomes the bridge owner of its part of the tree. Must run on the user-interface
    // (main-loop) thread: the creating thread becomes the owner thread.
    CStdEventBridge() noexcept;
    ~CStdEventBridge() override;

    // Drops the pending events and stops taking new ones, then drops the links as every object does.
    void dropLinks() noexcept override;

    CUIEventBridge* uiBridge() const noexcept { return m_bridge; }

private:
    CUIEventBridge* m_bridge = nullptr;
};

} // namespace zek
