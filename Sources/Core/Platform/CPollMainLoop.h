// A main loop of our own for tests and tools: one thread polls an eventfd (posts), one timerfd per timer and
// the descriptors of the watches.
// Create it, init() it and attach() it on the thread that is to be the main thread, then drive it there with
// run(), runFor() or runOnce().
#pragma once

#include "CArray.h"
#include "CErrorRecord.h"
#include "CMainLoop.h"

#include <atomic>
#include <cstdint>
#include <poll.h>

namespace zek
{

class CPollMainLoop : public CMainLoop
{
public:
    CPollMainLoop() noexcept = default;
    // Detaches (on the loop's thread) and closes every descriptor.
    ~CPollMainLoop() override;

    // Creates the wake-up event; its failure carries the system's error number.
    [[nodiscard]] CErrorRecord* init() noexcept;
    void attach() noexcept { CMainLoop::attach(this); }
    void detach() noexcept { CMainLoop::detach(this); }

    // One round: waits up to timeoutMs (-1: no limit) for a post or a timer, then runs what is due. False
    // when nothing was due (time-out, interruption, or the loop is not initialised).
    bool runOnce(int timeoutMs) noexcept;
    // Runs rounds until quit().
    void run() noexcept;
    // Runs rounds for about ms milliseconds, or until quit().
    void runFor(int ms) noexcept;
    // Any thread: makes run() and runFor() return after the current round. Cleared when they return.
    void quit() noexcept;

protected:
    void wakeUp() noexcept override;
    int32_t installTimer(uint64_t id, uint32_t intervalMs) noexcept override;
    void uninstallTimer(uint64_t id) noexcept override;
    int32_t installWatch(uint64_t id, int fd) noexcept override;
    void uninstallWatch(uint64_t id) noexcept override;

private:
    struct TimerFd
    {
        uint64_t id;
        int fd;
    };

    int indexOfTimer(uint64_t id) const noexcept;
    void dispatchTimer(uint64_t id, int fd) noexcept;

    int m_eventFd = -1;
    std::atomic<bool> m_quit{false};
    CArray<TimerFd> m_timers;  // loop thread only
    CArray<TimerFd> m_watches; // loop thread only; the descriptors are the callers'
    CArray<pollfd> m_pollFds;  // reused by every round
    CArray<uint64_t> m_pollIds;
};

} // namespace zek
