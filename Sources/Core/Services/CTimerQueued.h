// A periodic timer of the object tree ("core:timer"): while its interval is positive it keeps a repeating
// timer on the main loop and fires "tick" on itself at every run of it. The tick is always posted through
// the listeners' event bridges, never delivered by a direct call.
//
// A timer whose owner answers for its ticks (setTickDue, CTickDue.h) asks it first at every run: a tick that
// finds nothing due is not posted (the owner does its bookkeeping in onTickSkipped instead). The tick at a
// waking is posted without asking.
//
// Attributes: "fps" (interval 1 / rate, rates clamped to 0.001..1000 per second, below 0.001 a 1000-second
// timer), "interval" (seconds, at least 0.001), "is-high-precision" (accepted, no effect). The main loop
// counts in whole milliseconds: 1/60 s runs as 17 ms, 0.001 s as 1 ms.
//
// A tree whose windows nobody sees sleeps (setAsleep): its timers keep their intervals but have no timer on
// the main loop, so they cost nothing; waking installs them again and each ticks once at once, so that what
// changed meanwhile is taken and drawn without waiting an interval.
#pragma once

#include "CAttrValue.h"
#include "CClassInfo.h"
#include "CErrorRecord.h"
#include "CObject.h"
#include "CTickDue.h"

#include <cstdint>

namespace zek
{

class CTimerQueued : public CObject, public CTickGated
{
public:
    static CObject* create() noexcept { return new CTimerQueued(); }
    static void initClassInfo(CClassInfo* info) noexcept;

    CTimerQueued() noexcept;
    // Also stops a timer still running, so that a timer object destroyed without its release never leaves
    // a callback to freed memory on the main loop.
    ~CTimerQueued() override;

    // Stops the timer, then drops the links as every object does.
    void dropLinks() noexcept override;

    [[nodiscard]] virtual CErrorRecord* attrFps(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrInterval(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrIsHighPrecision(CAttrValue* value) noexcept;

    // Removes a running timer, then installs a new one when the interval is positive.
    [[nodiscard]] CErrorRecord* initTimer() noexcept;
    void removeTimer() noexcept;

    double interval() const noexcept { return m_interval; }
    bool isInstalled() const noexcept { return m_installed; }
    // The interval the main loop runs, in milliseconds.
    uint32_t intervalMillis() const noexcept;

    // The interval of a rate and of an interval attribute, in seconds.
    static double intervalFromFps(double fps) noexcept;
    static double intervalFromSeconds(double seconds) noexcept;

    // Main thread: puts the timers of the tree of env to sleep (their main-loop timers removed; intervals set
    // meanwhile are kept) or wakes them (installed again, each posting one tick at once). A state already
    // held changes nothing. Timers made in a sleeping tree sleep from the start.
    static void setAsleep(const CObjectEnv* env, bool asleep) noexcept;
    static bool isAsleep(const CObjectEnv* env) noexcept;
    // The tree of env goes: it is no longer held asleep, and its timers stay as they are.
    static void forgetAsleep(const CObjectEnv* env) noexcept;

    // The owner that answers whether a tick is due (null: every tick is posted); it must be the tick's only
    // listener and outlive the timer or clear this first.
    void setTickDue(CTickDue* due) noexcept override { m_tickDue = due; }
    CTickDue* tickDue() const noexcept { return m_tickDue; }

private:
    // The main loop's callback: asks the owner, then fires the tick (or lets the owner know it was skipped).
    static void timerProc(void* context) noexcept;
    // Fires "tick" forced through the listeners' bridges; a failure is logged.
    void fireTick() noexcept;
    // Stores a changed interval and re-creates the timer; an unchanged one keeps the running timer.
    [[nodiscard]] CErrorRecord* updateInterval(double interval) noexcept;

    // The tick's argument set, kept from one tick to the next: the dispatch finds its keys already there.
    CEventArgs m_tickArgs;
    CTickDue* m_tickDue = nullptr;
    double m_interval = 0.0;
    bool m_installed = false;
    uint64_t m_timerId = 0;
};

} // namespace zek
