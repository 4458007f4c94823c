// Whether a periodic tick would find work, asked on the main thread just before the tick is posted: a tick
// that finds nothing due is not posted at all, so an editor at rest costs one cheap question a tick instead
// of an event through its bridge. Implemented by the owner of a timer that is also the timer's only
// listener (the update-timer group for its main-loop timer, the window renderer for its render timer, the
// visualisation exchange and the client connector for theirs); a timer takes it through CTickGated, which
// the main-loop timer (CTimerQueued) and the user interface's update timer implement.
// Threads: the main thread only; both questions run inside the main loop's timer callback, never in a
// posted event, and must not fire, listen or unlisten.
#pragma once

namespace zek
{

class CTickDue
{
public:
    virtual ~CTickDue() = default;
    // True when the next tick has something to do (when unsure, true): the tick is posted as always.
    virtual bool isTickDue() noexcept = 0;
    // The tick was not posted because nothing was due: the bookkeeping the tick does every time (a clock, a
    // count of quiet ticks) is done here instead, so that skipped ticks leave the same state behind.
    virtual void onTickSkipped() noexcept {}
};

// A periodic timer whose ticks one listener answers for (null: every tick is posted).
class CTickGated
{
public:
    virtual ~CTickGated() = default;
    virtual void setTickDue(CTickDue* due) noexcept = 0;
};

} // namespace zek
