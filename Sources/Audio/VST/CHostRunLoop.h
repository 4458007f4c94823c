// The host's run loop (Linux IRunLoop, offered by the editor's frame) as the framework's main loop while an
// editor is open: an eventfd registered as an event handler wakes the loop for posts, and each framework
// timer is one timer handler of the host's, and each descriptor watch (the X connection) one more event
// handler. Everything runs on the host's main (UI) thread.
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
    std::vector<CTimerHandler*> m_timers;
    std::vector<CWatchHandler*> m_watches;
};

} // namespace zek
