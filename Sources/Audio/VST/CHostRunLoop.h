// The host's run loop (Linux IRunLoop, offered by the editor's frame) as the framework's main loop while an
// editor is open: an eventfd registered as an event handler wakes the loop for posts, and each framework
// timer is one timer handler of the host's, and each descriptor watch (the X connection) one more event
// handler. Everything runs on the host's main (UI) thread.
//
// A host walks each of its two handler tables (event handlers, timers) while it calls the handlers in it,
// possibly with a live iterator over the table itself, so a handler is never unregistered while the host may
// be walking its table: a watch (an event handler) is unregistered only where no callback of our event
// handlers runs (from a timer's callback or a host call that is no handler's), a timer only where no callback
// of our timers runs (from a watch's or the wake-up's callback or such a call). One removed where its table
// is being walked is retired instead (its further calls do nothing) and unregistered at the next call that
// may: the wake-up is signalled for a retired timer, and a short sweep timer is registered for retired
// watches (itself retired in its callback and unregistered at the next wake-up).
#pragma once

#include "Base/IPlugView.h"
#include "CMainLoop.h"

#include <cstdint>
#include <vector>

namespace zek
{

class CHostRunLoop : public CMainLoop
{
public:
    // Takes a reference on the run loop. Call open before attaching.
    explicit CHostRunLoop(Steinberg::Linux::IRunLoop* runLoop) noexcept;
    ~CHostRunLoop() override;

    // Makes the wake-up eventfd and registers it with the host; false when either fails.
    bool open() noexcept;
    // Unregisters every handler from the host and closes the eventfd (detach from CMainLoop first).
    void close() noexcept;

    // Called by the handlers on the host's thread.
    void onWake() noexcept;
    void onTimer(uint64_t id) noexcept;
    void onWatch(uint64_t id) noexcept;

protected:
    void wakeUp() noexcept override;
    int32_t installTimer(uint64_t id, uint32_t intervalMs) noexcept override;
    void uninstallTimer(uint64_t id) noexcept override;
    int32_t installWatch(uint64_t id, int fd) noexcept override;
    void uninstallWatch(uint64_t id) noexcept override;

private:
    class CWakeHandler;
    class CTimerHandler;
    class CWatchHandler;

    Steinberg::Linux::IRunLoop* m_runLoop;
    int m_eventFd = -1;
    CWakeHandler* m_wake = nullptr;
    // Unregisters the retired handlers of each table that no callback of ours is walking now.
    void unregisterRetired() noexcept;
    // Registers the sweep timer for retired watches (once); ends it when none is left.
    void sweepLater() noexcept;
    void onSweep() noexcept;

    std::vector<CTimerHandler*> m_timers;
    std::vector<CWatchHandler*> m_watches;
    std::vector<CTimerHandler*> m_retiredTimers;
    std::vector<CWatchHandler*> m_retiredWatches;
    CTimerHandler* m_sweep = nullptr;
    // The callbacks of each table that run now (nested when a callback runs a loop of the host's).
    int m_timerCallbacks = 0;
    int m_eventCallbacks = 0;
};

} // namespace zek
