// Cross-thread event delivery. A bridge owner (an object whose thread owns a part of a tree) runs the
// handlers of that part's objects on its own thread: any other thread posts the event through the owner's
// bridge, which later, on the owner's thread, hands it to CObjectEventBridgeHandler::handleBridgedEvent.
//
// The main thread is reached through one small interface, CMainThreadPoster: post an id, run it later on
// the main thread with runMainThreadPost(id). The platform's main loop implements it; tests drive it by hand.
#pragma once

#include "CAttrMap.h"
#include "CCheckedObject.h"
#include "CErrorRecord.h"
#include "CObject.h"

#include <cstdint>

namespace zek
{

class CObjectEventBridge : public CCheckedObject
{
public:
    virtual ~CObjectEventBridge() = default;
    // Takes a copy of the arguments; later, on the bridge's thread, the owner's handleBridgedEvent gets it.
    [[nodiscard]] virtual CErrorRecord* postEvent(const CEventArgs& args) noexcept = 0;
    // The same with the set itself (made with new) in place of a copy: the bridge owns it from the call on,
    // whatever the answer. This one copies it and frees it; a bridge that keeps sets overrides it.
    [[nodiscard]] virtual CErrorRecord* postEventTaking(CEventArgs* args) noexcept
    {
        CErrorRecord* err = postEvent(*args);
        delete args;
        return err;
    }
};

class CObjectEventBridgeHandler : public CObject
{
public:
    // Events still waiting for this handler are dropped, and a main-thread bridge it owns posts no more.
    ~CObjectEventBridgeHandler() override;

    // Runs a posted event on the object named by "listener", unless that object is gone or was replaced
    // by another of the same name (its id differs from "listener-id"): such events are dropped.
    [[nodiscard]] virtual CErrorRecord* handleBridgedEvent(CEventArgs* args) noexcept;
};

// Delivers ids to the main thread: post(id) must make the main loop call runMainThreadPost(id) later,
// never before post returns (the poster is called from inside event dispatches).
class CMainThreadPoster
{
public:
    virtual ~CMainThreadPoster() = default;
    virtual void post(uint64_t id) noexcept = 0;
};

// The poster in use (null: none yet). Set before any bridge posts; not owned.
void setMainThreadPoster(CMainThreadPoster* poster) noexcept;
CMainThreadPoster* mainThreadPoster() noexcept;
// Runs one posted event on the calling (main) thread. An id whose bridge is gone, or that already ran, is
// ignored.
void runMainThreadPost(uint64_t id) noexcept;

// A bridge to the main thread: keeps a copy of each posted argument set under a fresh id until the main
// loop runs it. Destroying the bridge drops the events still waiting.
class CMainThreadEventBridge : public CObjectEventBridge
{
public:
    static void* operator new(size_t size) noexcept { return poolAlloc(size); }
    static void operator delete(void* block) noexcept { poolFree(block); }

    explicit CMainThreadEventBridge(CObjectEventBridgeHandler* owner) noexcept : m_owner(owner) {}
    ~CMainThreadEventBridge() override;
    [[nodiscard]] CErrorRecord* postEvent(const CEventArgs& args) noexcept override;

    CObjectEventBridgeHandler* owner() const noexcept { return m_owner; }
    // Called when the owner goes: waiting events are dropped and later posts fail.
    void detachOwner() noexcept;

private:
    CObjectEventBridgeHandler* m_owner;
};

} // namespace zek
