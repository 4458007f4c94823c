// The host's side of an editor view: the frame that resizes it, and a run loop (Linux IRunLoop) that the
// host polls on its own thread: event handlers run when their file descriptor is readable, timers when
// their interval has passed. The test drives it with runFor.
#pragma once

#include "Base/FObject.h"
#include "Base/IPlugView.h"

#include <cstdint>
#include <poll.h>
#include <vector>

namespace zek::test::vst3
{

using namespace Steinberg;

class PlugFrame : public FObject, public IPlugFrame, public Linux::IRunLoop
{
public:
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;
    uint32 PLUGIN_API addRef() override { return FObject::addRef(); }
    uint32 PLUGIN_API release() override { return FObject::release(); }

    // IPlugFrame: records the request and answers it by calling the view's onSize.
    tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* newSize) override;

    // IRunLoop. A handler registered twice is refused; unknown handlers are refused on removal.
    tresult PLUGIN_API registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd) override;
    tresult PLUGIN_API unregisterEventHandler(Linux::IEventHandler* handler) override;
    tresult PLUGIN_API registerTimer(Linux::ITimerHandler* handler,
                                     Linux::TimerInterval milliseconds) override;
    tresult PLUGIN_API unregisterTimer(Linux::ITimerHandler* handler) override;

    // Polls the descriptors and fires due timers until ms milliseconds have passed.
    void runFor(int ms);

    // Walks the handlers as some hosts do, with a live iterator over the list itself rather than over a
    // copy: such a host crashes when a handler is unregistered from inside its own callback, which is
    // counted here instead.
    bool liveWalk = false;
    int removalsInOwnCallback = 0;
    // Removals from a table (event handlers, timers) inside a callback of a handler of that same table, which
    // such a host may be walking: the entry under its iterator, or one it steps over, moves.
    int removalsFromWalkedTable = 0;

    size_t eventHandlerCount() const { return events.size(); }
    size_t timerCount() const { return timers.size(); }
    int resizeRequests = 0;
    ViewRect lastResize; // the size the last request asked for
    // The timer handlers' calls runFor made.
    uint64_t timerCalls = 0;

private:
    struct Event
    {
        IPtr<Linux::IEventHandler> handler;
        int fd;
    };
    struct Timer
    {
        IPtr<Linux::ITimerHandler> handler;
        uint64 intervalMs;
        int64_t due;
    };
    std::vector<Event> events;
    std::vector<Timer> timers;
    // One round of calls over the lists themselves (liveWalk).
    void walkLive(const std::vector<pollfd>& fds);
    // The handler whose callback runs now.
    FUnknown* m_calling = nullptr;
    // The callbacks of each table that run now (a callback may run the loop again).
    int m_eventCalls = 0;
    int m_timerCalls = 0;
    void callEvent(Linux::IEventHandler* handler, int fd);
    void callTimer(Linux::ITimerHandler* handler);
};

} // namespace zek::test::vst3
