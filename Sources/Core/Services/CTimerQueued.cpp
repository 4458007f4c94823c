#include "CTimerQueued.h"

#include "CArray.h"
#include "CMainLoop.h"
#include "CObjectEnv.h"
#include "CSpinLock.h"

#include <cmath>

namespace zek
{

namespace
{
// Fixed location lines of the failures documented with the class's behaviour: an identifier of the failure,
// printed as given wherever the call sits (not a place in this tree).
constexpr const char* kTableTimerQueuedPath = "Sources/Core/CTimerQueued";

const CString kTick("tick");

// A double from an attribute value; 0.0 when it does not convert.
double readDoubleOrZero(CAttrValue* value) noexcept
{
    double d = 0.0;
    if (!value || !value->readDouble(d))
        return 0.0;
    return d;
}

// The setter thunk of one attribute: its failure is wrapped with the fixed line of that attribute.
template<CErrorRecord* (CTimerQueued::*Method)(CAttrValue*), int Line>
[[nodiscard]] CErrorRecord* setterThunk(CObject* object, CAttrValue* value) noexcept
{
    auto* timer = static_cast<CTimerQueued*>(object);
    CErrorRecord* err = (timer->*Method)(value);
    return err ? wrapError(err, kTableTimerQueuedPath, Line, timer->getFullName()) : nullptr;
}

bool sameInterval(double a, double b) noexcept
{
    return std::fabs(b - a) <= (std::fabs(a) + std::fabs(b)) * 2.2204461e-16;
}

// Every timer object alive, and the trees asleep (their environments). Timers come and go on any thread
// that builds or releases a tree; sleeping and waking run on the main thread.
struct SleepRegistry
{
    CSpinLock lock;
    CArray<CTimerQueued*> timers;
    CArray<uint32_t> asleep; // environment ids: an id is never given twice
};

SleepRegistry& registry() noexcept
{
    static SleepRegistry r;
    return r;
}

// The tree's timers, taken under the lock; they are the main thread's own, so none goes before they are used.
CArray<CTimerQueued*> timersOf(const CObjectEnv* env) noexcept
{
    CArray<CTimerQueued*> out;
    SleepRegistry& r = registry();
    CSpinLocker guard(r.lock);
    for (CTimerQueued* t : r.timers)
        if (t->env() == env)
            (void)out.add(t);
    return out;
}

} // namespace

CTimerQueued::CTimerQueued() noexcept
{
    SleepRegistry& r = registry();
    CSpinLocker guard(r.lock);
    (void)r.timers.add(this);
}

bool CTimerQueued::isAsleep(const CObjectEnv* env) noexcept
{
    if (!env)
        return false;
    SleepRegistry& r = registry();
    CSpinLocker guard(r.lock);
    return r.asleep.indexOf(env->id()) >= 0;
}

void CTimerQueued::forgetAsleep(const CObjectEnv* env) noexcept
{
    if (!env)
        return;
    SleepRegistry& r = registry();
    CSpinLocker guard(r.lock);
    r.asleep.removeAt(r.asleep.indexOf(env->id()));
}

void CTimerQueued::setAsleep(const CObjectEnv* env, bool asleep) noexcept
{
    if (!env)
        return;
    {
        SleepRegistry& r = registry();
        CSpinLocker guard(r.lock);
        const int32_t at = r.asleep.indexOf(env->id());
        if ((at >= 0) == asleep)
            return;
        if (asleep)
        {
            if (!r.asleep.add(env->id()))
                return;
        }
        else
            r.asleep.removeAt(at);
    }
    for (CTimerQueued* timer : timersOf(env))
    {
        if (asleep)
        {
            timer->removeTimer();
            continue;
        }
        if (CErrorRecord* err = timer->initTimer())
        {
            CErrorRecord::log(err);
            freeError(err);
        }
        else if (timer->m_installed)
            timer->fireTick();
    }
}

void CTimerQueued::initClassInfo(CClassInfo* info) noexcept
{
    CObject::initClassInfo(info);
    info->addAttribute("fps", &setterThunk<&CTimerQueued::attrFps, 75>);
    info->addAttribute("interval", &setterThunk<&CTimerQueued::attrInterval, 76>);
    info->addAttribute("is-high-precision", &setterThunk<&CTimerQueued::attrIsHighPrecision, 77>);
}

CTimerQueued::~CTimerQueued()
{
    removeTimer();
    SleepRegistry& r = registry();
    CSpinLocker guard(r.lock);
    r.timers.removeAt(r.timers.indexOf(this));
}

void CTimerQueued::dropLinks() noexcept
{
    removeTimer();
    CObject::dropLinks();
}

double CTimerQueued::intervalFromFps(double fps) noexcept
{
    if (!(fps >= 0.001)) // NaN included
        return 1000.0;
    return 1.0 / (fps < 1000.0 ? fps : 1000.0);
}

double CTimerQueued::intervalFromSeconds(double seconds) noexcept
{
    if (!(seconds >= 0.001))
        return 0.001;
    return seconds;
}

uint32_t CTimerQueued::intervalMillis() const noexcept
{
    return CMainLoop::intervalToMillis(m_interval);
}

CErrorRecord* CTimerQueued::attrFps(CAttrValue* value) noexcept
{
    if (CErrorRecord* err = updateInterval(intervalFromFps(readDoubleOrZero(value))))
        return wrapError(err, kTableTimerQueuedPath, 18, getFullName());
    return nullptr;
}

CErrorRecord* CTimerQueued::attrInterval(CAttrValue* value) noexcept
{
    if (CErrorRecord* err = updateInterval(intervalFromSeconds(readDoubleOrZero(value))))
        return wrapError(err, kTableTimerQueuedPath, 39, getFullName());
    return nullptr;
}

CErrorRecord* CTimerQueued::attrIsHighPrecision(CAttrValue*) noexcept
{
    return nullptr;
}

CErrorRecord* CTimerQueued::updateInterval(double interval) noexcept
{
    if (sameInterval(m_interval, interval))
        return nullptr;
    m_interval = interval;
    return initTimer();
}

void CTimerQueued::removeTimer() noexcept
{
    if (!m_installed)
        return;
    CMainLoop::removeTimer(m_timerId);
    m_installed = false;
    m_timerId = 0;
}

CErrorRecord* CTimerQueued::initTimer() noexcept
{
    removeTimer();
    if (!(m_interval > 0.0) || isAsleep(env()))
        return nullptr;
    uint64_t id = 0;
    int32_t status = CMainLoop::addTimer(intervalMillis(), &timerProc, this, id);
    if (status != 0)
    {
        CString code = status >= INT16_MIN && status <= INT16_MAX ? CString::fromInt16(int16_t(status))
                                                                  : CString::fromInt(status);
        return makeError(nullptr, kTableTimerQueuedPath, 207, getFullName(),
                         "@zekstr_CTimerQueued_initTimer_createTimer Timer creation error %1.", code);
    }
    m_timerId = id;
    m_installed = true;
    return nullptr;
}

void CTimerQueued::timerProc(void* context) noexcept
{
    auto* timer = static_cast<CTimerQueued*>(context);
    if (CTickDue* due = timer->m_tickDue; due && !due->isTickDue())
    {
        due->onTickSkipped();
        return;
    }
    timer->fireTick();
}

void CTimerQueued::fireTick() noexcept
{
    if (CErrorRecord* err = fireEvent(kTick, &m_tickArgs, true))
    {
        CErrorRecord::log(err);
        freeError(err);
    }
}

} // namespace zek
