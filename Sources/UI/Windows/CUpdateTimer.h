// Periodic "tick" events for user-interface elements without a system timer each. An update timer
// ("ui:update-timer") runs at a frame rate ("fps") or an interval ("interval"); every update timer of a tree
// with the same interval in milliseconds is a member of one timer group ("ui:update-timer-group"), which the
// window shared data makes per interval and which owns one main-loop timer ("core:timer") whose ticks it
// passes on to its members in their order ("order-asc", smaller first; equal orders in registration order).
//
// A group's main-loop timer asks the group before each tick whether a member has work (CTickDue.h): a member
// whose owner answers for it (setTickDue) asks that owner, any other member has work while something listens
// to its "tick". When no member has work the group's tick is not posted, and each answering owner does its
// tick's bookkeeping (onTickSkipped); once posted, a group tick ticks every member as before.
//
// Life cycle: an update timer registers with "ui.window-shared-data" when its interval is first set, moves
// to another group when the interval changes, and leaves in dropLinks. A group lives from the first to the
// last member of its interval; its main-loop timer child lives and dies with it.
// Threads: the user interface's thread only (main-loop timers tick there).
// Failure: errors of the object phases, the registration and the members' ticks are returned with this
// source's location; a member's failing tick ends that group tick, and the next group tick starts afresh.
#pragma once

#include "CArray.h"
#include "CErrorRecord.h"
#include "CObject.h"
#include "CTarget.h"
#include "CTickDue.h"

#include <cstdint>

namespace zek
{

class CUpdateTimer : public CObject, public CTickGated
{
public:
    static CObject* create() noexcept { return new CUpdateTimer(); }
    // The plain object's entries and the attributes "fps" and "interval".
    static void initClassInfo(CClassInfo* info) noexcept;

    // The object's initialisation, then the order from "order-asc" (0 when absent).
    [[nodiscard]] CErrorRecord* init() noexcept override;
    // Leaves the shared data's registry, then drops the links as every object does.
    void dropLinks() noexcept override;

    // Frames per second, clamped to 0.001..1000 (0 when the value does not convert).
    [[nodiscard]] virtual CErrorRecord* attrFps(CAttrValue* value) noexcept;
    // Seconds between ticks.
    [[nodiscard]] virtual CErrorRecord* attrInterval(CAttrValue* value) noexcept;

    // Registers the timer under the interval (below 2 ms: 1 ms); an unchanged interval changes nothing.
    // Without the shared data the registration stays as it was (the missing object is logged).
    [[nodiscard]] CErrorRecord* setIntervalMs(int32_t ms) noexcept;
    // Fires "tick" without arguments.
    [[nodiscard]] CErrorRecord* tick() noexcept;

    // The owner that answers for this timer's ticks (null: the timer has work while its "tick" is listened
    // to); it must be the tick's only listener and outlive the timer or clear this first.
    void setTickDue(CTickDue* due) noexcept override { m_tickDue = due; }
    CTickDue* tickDue() const noexcept { return m_tickDue; }
    // Whether this timer's next tick has work (see above).
    bool isTickDue() noexcept;
    // The group tick was skipped: the answering owner does its bookkeeping.
    void tickSkipped() noexcept;

    // The interval in milliseconds of the registration; -1 while never set.
    int32_t intervalMs() const noexcept { return m_intervalMs; }
    int32_t order() const noexcept { return m_order; }

    // The interval of a rate and of a number of seconds, in whole milliseconds (halves away from zero).
    static int32_t msFromFps(double fps) noexcept;
    static int32_t msFromSeconds(double seconds) noexcept;

private:
    CTickDue* m_tickDue = nullptr;
    // Whether "tick" is listened to, as last looked up, with the counts it holds for.
    uint64_t m_listenedAt = 0;
    uint64_t m_listenedTreeAt = 0;
    bool m_isListenedKnown = false;
    bool m_isListened = false;
    int32_t m_intervalMs = -1;
    int32_t m_order = 0;
};

class CUpdateTimerGroup : public CObject, public CTickDue
{
public:
    static CObject* create() noexcept { return new CUpdateTimerGroup(); }
    // The plain object's entries and the handler "system-timer-tick".
    static void initClassInfo(CClassInfo* info) noexcept;

    // The object's initialisation, then the main-loop timer child ("timer-tag", named "system-timer", its
    // "interval" the group's "interval" in seconds) and the listen to its "tick".
    [[nodiscard]] CErrorRecord* init() noexcept override;

    // Inserts a member before the first one whose order is not greater (no duplicate check).
    void addTimer(CUpdateTimer* timer) noexcept;
    // Removes the first occurrence of a member, also from the members still to be ticked in a running tick.
    void removeTimer(CUpdateTimer* timer) noexcept;
    int timerCount() const noexcept { return m_timers.count(); }
    const CArray<CUpdateTimer*>& timers() const noexcept { return m_timers; }
    // True while the group passes a tick on to its members.
    bool isTicking() const noexcept { return m_tickDepth > 0; }

    // Ticks the members, smallest order first; a member's error ends this tick and is returned.
    [[nodiscard]] virtual CErrorRecord* onSystemTimerTick() noexcept;

    // --- CTickDue, for the main-loop timer child: due when a member has work.
    bool isTickDue() noexcept override;
    void onTickSkipped() noexcept override;

private:
    CTarget<CObject*> m_systemTimer;
    CArray<CUpdateTimer*> m_timers;
    CArray<CUpdateTimer*>* m_tickSnapshot = nullptr;
    int32_t m_tickDepth = 0;
};

} // namespace zek
