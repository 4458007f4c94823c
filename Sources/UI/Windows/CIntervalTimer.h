// A "tick" at most once per rendered frame of its window and at least "interval" seconds apart
// ("ui:interval-timer"): the timer follows its window's "render" event and compares the raw monotonic clock
// with its last tick. The caret blink and the window's position poll run on it.
//
// Life cycle: hooked to the window of its nearest parent view once, in initChilds; without a parent view it
// never ticks; a parent view without a window is logged. "interval" may change at any time.
// Threads: the user interface's thread only. Failure: the error of a fired "tick" is returned with this
// source's location.
#pragma once

#include "CErrorRecord.h"
#include "CObject.h"

#include <cstdint>

namespace zek
{

class CIntervalTimer : public CObject
{
public:
    static CObject* create() noexcept { return new CIntervalTimer(); }
    // The plain object's entries, the attribute "interval" and the handler "update-timer".
    static void initClassInfo(CClassInfo* info) noexcept;

    CIntervalTimer() noexcept;

    // The object's phase, then the listen to the window's "render" with "update-timer".
    [[nodiscard]] CErrorRecord* initChilds() noexcept override;
    // Seconds between ticks (0 when the value does not convert: every frame).
    [[nodiscard]] virtual CErrorRecord* attrInterval(CAttrValue* value) noexcept;
    // Fires "tick" when the interval has passed since the last tick.
    [[nodiscard]] virtual CErrorRecord* onUpdateTimer() noexcept;

    double interval() const noexcept { return m_interval; }
    // Whether a render at now (raw monotonic nanoseconds) would tick it.
    bool isDue(uint64_t now) const noexcept { return !(double(now - m_lastTick) * 1e-9 < m_interval); }
    // Whether a listener's handler is an interval timer's "update-timer" (the listener is then one).
    static bool isUpdateHandler(const CEventHandlerEntry& handler) noexcept;

private:
    double m_interval = 0.0;
    uint64_t m_lastTick = 0;
};

} // namespace zek
