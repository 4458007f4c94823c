/*
 * Turns a window's "render" events into spaced "tick" events. initChilds climbs to the nearest
 * CView and listens to its window; each render then runs onUpdateTimer, which fires only when
 * isDue agrees.
 */
#include "CIntervalTimer.h"

#include "CConsole.h"
#include "CModuleClock.h"
#include "CView.h"

namespace zek
{

namespace
{
const CString kIntervalTick("tick");
} // namespace

void CIntervalTimer::initClassInfo(CClassInfo* info) noexcept
{
    CObject::initClassInfo(info);
    info->addAttribute("interval", &attrThunk<CIntervalTimer, &CIntervalTimer::attrInterval>);
    info->addEvent("update-timer", &eventThunk<CIntervalTimer, &CIntervalTimer::onUpdateTimer>);
}

bool CIntervalTimer::isUpdateHandler(const CEventHandlerEntry& handler) noexcept
{
    // Compares with the same thunk that initClassInfo registers, so the two must name the same
    // method.
    return !handler.takesArgs && handler.plain == &eventThunk<CIntervalTimer, &CIntervalTimer::onUpdateTimer>;
}

CIntervalTimer::CIntervalTimer() noexcept : m_lastTick(monotonicRawNanos())
{
}

CErrorRecord* CIntervalTimer::initChilds() noexcept
{
    if (CErrorRecord* err = CObject::initChilds())
        return wrapError(err, ZEK_HERE, getFullName());
    CView* view = nullptr;
    for (CObject* o = parent(); o && !view; o = o->parent())
        view = dynamic_cast<CView*>(o);
    if (!view)
        return nullptr;
    CObject* window = view->findWindow();
    if (window)
    {
        // "update-timer" must match the event name added in initClassInfo.
        listenObject(window->getFullName(), CString("render"), CString("update-timer"));
        return nullptr;
    }
    const CString& name = getFullName();
    if (name.isEmpty())
        CConsole::printLine("No parent CView for the interval timer!");
    else
        CConsole::printLine("%s // %s", "No parent CView for the interval timer!",
                            name.toNarrow().narrowText());
    return nullptr;
}

CErrorRecord* CIntervalTimer::attrInterval(CAttrValue* value) noexcept
{
    double d = 0.0;
    m_interval = value && value->readDouble(d) ? d : 0.0;
    return nullptr;
}

CErrorRecord* CIntervalTimer::onUpdateTimer() noexcept
{
    const uint64_t now = monotonicRawNanos();
    if (!isDue(now))
        return nullptr;
    // Set before firing, so a failing listener still uses up the tick. Late frames are not made up
    // for: with an interval of 0.5 and a frame each 16 ms, the tick comes at 512 ms and the next
    // is counted from there.
    m_lastTick = now;
    if (CErrorRecord* err = fireEventNoArgs(kIntervalTick))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

} // namespace zek
