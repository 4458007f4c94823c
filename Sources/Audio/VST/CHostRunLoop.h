// The host's run loop (Linux IRunLoop, offered by the editor's frame) as the framework's main loop while an
// editor is open: an eventfd registered as an event handler wakes the loop for posts, and each framework
// timer is one timer handler of the host's, and each descriptor watch (the X connection) one more event
// handler. Everything runs on the host's main (UI) thread.
//
// A handler is never unregistered from inside its own callback: a host may walk its handler list with a live
// iterator while it calls them, and the entry under that iterator must stay. A timer or watch removed while
// its own callback runs is retired instead (its further calls do nothing) and unregistered at the next call
// the host makes into another handler of ours; the wake-up is signalled so that such a call comes soon.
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
    // Unregisters the retired handlers, but not the one whose callback runs now.
    void unregisterRetired() noexcept;

    std::vector<CTimerHandler*> m_timers;
    std::vector<CWatchHandler*> m_watches;
    std::vector<CTimerHandler*> m_retiredTimers;
    std::vector<CWatchHandler*> m_retiredWatches;
    // The handler whose callback runs now (0: none), by its id.
    uint64_t m_callingTimer = 0;
    uint64_t m_callingWatch = 0;
};

} // namespace zek
