// The main thread as the rest of the framework sees it: post a callback to it, run periodic timers on it,
// and ask whether the caller is on it.
//
// The process has one post queue and one timer table; a platform loop (the host's run loop while an editor
// is open, or CPollMainLoop in tests and tools) attaches to them on its own thread, which is the main thread
// from then on. Posts made while no loop is attached wait and run once one attaches; timers added meanwhile
// start ticking then. Detaching stops the timers' platform side but keeps the table and the queue.
//
// A loop implementation provides three operations: wake itself from any thread (it must then call
// CMainLoop::runPosts on its thread), and install and remove one platform timer, always called on its own
// thread; when a platform timer fires it calls CMainLoop::fireTimer with the timer's id. The host's run loop
// fits as it is: an eventfd registered as its event handler (wakeUp writes it, the handler reads it and
// runs the posts), and one timer handler per timer through its timer registration.
#pragma once

#include "CErrorRecord.h"

#include <cstdint>

namespace zek
{

using CMainLoopProc = void (*)(void* context) noexcept;

class CMainLoop
{
public:
    CMainLoop() noexcept = default;
    CMainLoop(const CMainLoop&) = delete;
    CMainLoop& operator=(const CMainLoop&) = delete;
    virtual ~CMainLoop() = default;

    // --- what the framework calls (any thread unless stated)

    // Queues proc(context) to run on the main thread, after everything posted before it. Never runs it
    // inline, not even when called on the main thread. Fails only when memory runs out.
    [[nodiscard]] static CErrorRecord* post(CMainLoopProc proc, void* context) noexcept;
    // A timer that calls proc(context) on the main thread every intervalMs milliseconds (at least 1), the
    // first time one interval after it starts. Returns 0 and the timer's id (never 0) in id, or a non-zero
    // status: ENOMEM, or the platform's own status when the attached loop refused the timer (the timer is
    // then not kept). Added on another thread, or with no loop attached, the timer starts on the main thread
    // later and 0 is returned.
    static int32_t addTimer(uint32_t intervalMs, CMainLoopProc proc, void* context, uint64_t& id) noexcept;
    // After this returns, the timer's proc is not started again. A tick already running on the main thread
    // while another thread removes the timer finishes first: removal from another thread waits for it, so
    // the proc's context may be freed once this returns. Unknown ids are ignored.
    static void removeTimer(uint64_t id) noexcept;
    // True on the thread of the attached loop.
    static bool isMainThread() noexcept;

    // A watch that calls proc(context) on the main thread whenever fd is readable (level-triggered: a proc
    // that leaves data unread is called again). Returns 0 and the watch's id (never 0) in id, or a non-zero
    // status: ENOMEM, EINVAL for a negative fd, or the platform's own status when the attached loop refused
    // it (the watch is then not kept). Added with no loop attached, it starts when one attaches. The fd
    // stays the caller's: remove the watch before closing it.
    static int32_t addWatch(int fd, CMainLoopProc proc, void* context, uint64_t& id) noexcept;
    // After this returns, the watch's proc is not started again. Unknown ids are ignored.
    static void removeWatch(uint64_t id) noexcept;

    // An interval in seconds as whole milliseconds: rounded to the nearest, at least 1.
    static uint32_t intervalToMillis(double seconds) noexcept;

    // --- attaching (on the loop's own thread)

    // Makes loop the main loop: its thread becomes the main thread, waiting posts are scheduled and the
    // table's timers installed. Replaces (detaches) a loop attached before.
    static void attach(CMainLoop* loop) noexcept;
    // Removes loop's timers and forgets it; a no-op when loop is not the attached one. Posts stay queued.
    static void detach(CMainLoop* loop) noexcept;
    static CMainLoop* attached() noexcept;

    // Module unload: drops waiting posts without running them and forgets every timer.
    static void shutdown() noexcept;
    // For tests and diagnostics.
    static int pendingPostCount() noexcept;
    static int timerCount() noexcept;
    static int watchCount() noexcept;

protected:
    // --- what an implementation provides

    // Any thread: make the loop call runPosts() on its thread soon. Must not block or run posts inline.
    virtual void wakeUp() noexcept = 0;
    // Loop thread: start a repeating platform timer; 0 or a non-zero platform status.
    virtual int32_t installTimer(uint64_t id, uint32_t intervalMs) noexcept = 0;
    // Loop thread: stop the platform timer of id (unknown ids ignored).
    virtual void uninstallTimer(uint64_t id) noexcept = 0;
    // Loop thread: start watching fd for input under id; 0 or a non-zero platform status. A loop that
    // cannot watch descriptors keeps the default, which refuses.
    virtual int32_t installWatch(uint64_t id, int fd) noexcept;
    // Loop thread: stop the watch of id (unknown ids ignored).
    virtual void uninstallWatch(uint64_t id) noexcept;

    // --- what an implementation calls on its thread

    // Runs the posts that were queued when it started, in order; later ones wait for the next wake-up.
    // Also brings the platform timers in line with the table after additions and removals from other
    // threads.
    static void runPosts() noexcept;
    // Calls the timer's proc, unless it was removed meanwhile.
    static void fireTimer(uint64_t id) noexcept;
    // Calls the watch's proc, unless it was removed meanwhile.
    static void fireWatch(uint64_t id) noexcept;

private:
    // Both run on the loop thread with the process-wide lock held.
    static void syncTimersLocked() noexcept;
    static void uninstallAllLocked() noexcept;
    // removeTimer's table step, on any thread, with the lock held.
    static void removeTimerLocked(uint64_t id) noexcept;
};

} // namespace zek
