/*
 * Plays the host for an editor view: it answers resize requests and runs the view's file
 * descriptor handlers and timers from a poll loop. Registration fills the events and timers
 * tables, and runFor waits on both and calls what is ready, either over copies or, with liveWalk,
 * over the tables themselves. Calls go through callEvent and callTimer, which note what is
 * running, so that the unregister methods can count removals made during a callback. There is no
 * locking, so registration and runFor belong on one thread.
 */
#include "PlugFrame.h"

#include <poll.h>
#include <time.h>

namespace zek::test::vst3
{

namespace
{

// The monotonic clock is not moved by changes of the system time, which would otherwise upset due
// times. Parts of a millisecond are dropped: 5 s and 250,900,000 ns give 5250.
int64_t nowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

} // namespace

// Each interface is its own base subobject, so the cast has to name the one asked for. The
// reference added here belongs to the caller.
tresult PLUGIN_API PlugFrame::queryInterface(const TUID iid, void** obj)
{
    if (obj && iidEqual(iid, IPlugFrame::iid))
    {
        addRef();
        *obj = static_cast<IPlugFrame*>(this);
        return kResultOk;
    }
    if (obj && iidEqual(iid, Linux::IRunLoop::iid))
    {
        addRef();
        *obj = static_cast<Linux::IRunLoop*>(this);
        return kResultOk;
    }
    return FObject::queryInterface(iid, obj);
}

// The request is counted even when an argument is null; lastResize changes only with a given size.
// Otherwise the view's own answer is returned.
tresult PLUGIN_API PlugFrame::resizeView(IPlugView* view, ViewRect* newSize)
{
    ++resizeRequests;
    if (newSize)
        lastResize = *newSize;
    return view && newSize ? view->onSize(newSize) : kInvalidArgument;
}

tresult PLUGIN_API PlugFrame::registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd)
{
    if (!handler || fd < 0)
        return kInvalidArgument;
    // A handler is identified by its pointer alone, so it cannot be registered for a second
    // descriptor either.
    for (const Event& e : events)
        if (e.handler.get() == handler)
            return kResultFalse;
    // The IPtr holds a reference, which keeps the handler alive while it is registered.
    events.push_back({IPtr<Linux::IEventHandler>(handler), fd});
    return kResultOk;
}

tresult PLUGIN_API PlugFrame::unregisterEventHandler(Linux::IEventHandler* handler)
{
    for (size_t i = 0; i < events.size(); ++i)
        if (events[i].handler.get() == handler)
        {
            // Counted before the erase, which may drop the last reference. A handler removing
            // itself raises both counters, one removing another event handler only the second; the
            // removal goes ahead in either case.
            if (m_calling && m_calling == events[i].handler.get())
                ++removalsInOwnCallback;
            if (m_eventCalls > 0)
                ++removalsFromWalkedTable;
            events.erase(events.begin() + ptrdiff_t(i));
            return kResultOk;
        }
    return kResultFalse;
}

tresult PLUGIN_API PlugFrame::registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds)
{
    // A timer with interval 0 would always be due and keep runFor from ever waiting.
    if (!handler || milliseconds == 0)
        return kInvalidArgument;
    for (const Timer& t : timers)
        if (t.handler.get() == handler)
            return kResultFalse;
    timers.push_back({IPtr<Linux::ITimerHandler>(handler), milliseconds, nowMs() + int64_t(milliseconds)});
    return kResultOk;
}

tresult PLUGIN_API PlugFrame::unregisterTimer(Linux::ITimerHandler* handler)
{
    for (size_t i = 0; i < timers.size(); ++i)
        if (timers[i].handler.get() == handler)
        {
            if (m_calling && m_calling == timers[i].handler.get())
                ++removalsInOwnCallback;
            if (m_timerCalls > 0)
                ++removalsFromWalkedTable;
            timers.erase(timers.begin() + ptrdiff_t(i));
            return kResultOk;
        }
    return kResultFalse;
}

void PlugFrame::runFor(int ms)
{
    const int64_t end = nowMs() + ms;
    for (;;)
    {
        const int64_t now = nowMs();
        if (now >= end)
            return;
        int64_t wait = end - now;
        // The wait is cut to the nearest due time and never goes below 0. With 100 ms left, a
        // timer due in 20 ms gives 20, and one 5 ms overdue gives 0.
        for (const Timer& t : timers)
            wait = t.due - now < wait ? (t.due > now ? t.due - now : 0) : wait;
        std::vector<pollfd> fds;
        // revents starts at 0, so nothing counts as ready if poll fails. With no descriptors poll
        // simply sleeps for the wait.
        for (const Event& e : events)
            fds.push_back({e.fd, POLLIN, 0});
        ::poll(fds.data(), nfds_t(fds.size()), int(wait));
        if (liveWalk)
        {
            walkLive(fds);
            continue;
        }
        // Handlers may register or unregister others: each is found again by its descriptor before it runs.
        for (const pollfd& p : fds)
            if (p.revents & POLLIN)
                for (const Event& e : std::vector<Event>(events))
                    if (e.fd == p.fd)
                        callEvent(e.handler.get(), e.fd);
        // Read again after the event handlers, so timers that came due while they ran fire in this
        // round.
        const int64_t after = nowMs();
        for (const Timer& t : std::vector<Timer>(timers))
            if (t.due <= after)
            {
                // The copy's due time is not the one that counts, so the live entry is moved on,
                // and before the call, so that a nested runFor does not fire it at once. Missed
                // intervals are not made up: due at 100 with interval 30, handled at 175, is next
                // due at 205.
                for (Timer& live : timers)
                    if (live.handler.get() == t.handler.get())
                        live.due = after + int64_t(live.intervalMs);
                ++timerCalls;
                callTimer(t.handler.get());
            }
    }
}

void PlugFrame::walkLive(const std::vector<pollfd>& fds)
{
    // The lists themselves, entry by entry: an entry removed ahead of the walk is skipped, one added is met.
    for (size_t i = 0; i < events.size(); ++i)
    {
        bool ready = false;
        // Matched by descriptor, not by index, because callbacks may have shifted events against
        // fds.
        for (const pollfd& p : fds)
            ready = ready || (p.fd == events[i].fd && (p.revents & POLLIN));
        if (!ready)
            continue;
        callEvent(events[i].handler.get(), events[i].fd);
    }
    const int64_t after = nowMs();
    for (size_t i = 0; i < timers.size(); ++i)
        if (timers[i].due <= after)
        {
            // Has to precede the call, after which index i may hold another timer or none.
            timers[i].due = after + int64_t(timers[i].intervalMs);
            ++timerCalls;
            callTimer(timers[i].handler.get());
        }
}

// Saves and restores the outer handler, because a callback may call runFor again. The count,
// unlike a flag, stays above 0 until the outermost callback returns.
void PlugFrame::callEvent(Linux::IEventHandler* handler, int fd)
{
    FUnknown* outer = m_calling;
    m_calling = handler;
    ++m_eventCalls;
    handler->onFDIsSet(fd);
    --m_eventCalls;
    m_calling = outer;
}

// Works like callEvent but with its own count, so a timer callback alone does not make the event
// table count as walked.
void PlugFrame::callTimer(Linux::ITimerHandler* handler)
{
    FUnknown* outer = m_calling;
    m_calling = handler;
    ++m_timerCalls;
    handler->onTimer();
    --m_timerCalls;
    m_calling = outer;
}

} // namespace zek::test::vst3
