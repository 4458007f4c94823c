/*
 * Turns a rate or a number of seconds into whole milliseconds and registers the timer under that
 * interval with the shared data of its tree. A group owns one system timer, and on its tick walks
 * a copy of the member list, firing "tick" on one member after another. The question whether a
 * tick has work runs the same way, from group to member and on to the member's owner or listener
 * count. Handlers may add or remove timers or start a nested tick meanwhile, which is why the
 * running copy is shared through m_tickSnapshot.
 */
#include "CUpdateTimer.h"

#include "CObjectEnv.h"
#include "CRounding.h"
#include "CWindowSharedData.h"

namespace zek
{

namespace
{

const CString kSharedDataPath("ui.window-shared-data");
const CString kTick("tick");

double readDoubleOrZero(CAttrValue* value) noexcept
{
    // Zero also stands for a null or unreadable value: as a rate it ends up as the slowest one, as
    // an interval as 1 ms.
    double d = 0.0;
    if (!value || !value->readDouble(d))
        return 0.0;
    return d;
}

// The shared data of the timer's tree, or null (the missing object is logged).
CWindowSharedData* findSharedData(CObject* owner) noexcept
{
    CTarget<CWindowSharedData*> data;
    data.init(owner, kSharedDataPath, CString::empty, owner, CString::empty);
    data.reportMissing = 1;
    return data.resolve();
}

} // namespace

// --- CUpdateTimer

void CUpdateTimer::initClassInfo(CClassInfo* info) noexcept
{
    CObject::initClassInfo(info);
    info->addAttribute("fps", &attrThunk<CUpdateTimer, &CUpdateTimer::attrFps>);
    info->addAttribute("interval", &attrThunk<CUpdateTimer, &CUpdateTimer::attrInterval>);
}

int32_t CUpdateTimer::msFromFps(double fps) noexcept
{
    // The lower bound also keeps the division below from zero: 0.001 gives 1000000 ms, while the
    // upper bound gives 1 ms.
    if (!(fps >= 0.001)) // NaN included
        fps = 0.001;
    if (fps > 1000.0)
        fps = 1000.0;
    // 60 frames per second give 16.67, so 17 ms.
    return roundToI32(1000.0 / fps);
}

int32_t CUpdateTimer::msFromSeconds(double seconds) noexcept
{
    // 0.25 gives 250 ms; small and negative results are raised later, in setIntervalMs.
    return roundToI32(seconds * 1000.0);
}

CErrorRecord* CUpdateTimer::init() noexcept
{
    if (CErrorRecord* err = CObject::init())
        return wrapError(err, ZEK_HERE, getFullName());
    // Read once, here: a later change of the attribute does not move the timer within its group.
    m_order = getAttrInt("order-asc");
    return nullptr;
}

void CUpdateTimer::dropLinks() noexcept
{
    // A timer that was never registered skips the look-up. It comes before the base call because
    // the look-up starts from this object.
    if (m_intervalMs != -1)
    {
        if (CWindowSharedData* data = findSharedData(this))
            data->unregisterUpdateTimer(this);
    }
    CObject::dropLinks();
}

CErrorRecord* CUpdateTimer::attrFps(CAttrValue* value) noexcept
{
    if (CErrorRecord* err = setIntervalMs(msFromFps(readDoubleOrZero(value))))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CUpdateTimer::attrInterval(CAttrValue* value) noexcept
{
    if (CErrorRecord* err = setIntervalMs(msFromSeconds(readDoubleOrZero(value))))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CUpdateTimer::setIntervalMs(int32_t ms) noexcept
{
    // Zero and negative values also become 1, so a stored interval can't be mistaken for the -1 of
    // an unset one.
    if (ms < 2)
        ms = 1;
    if (ms == m_intervalMs)
        return nullptr;
    CWindowSharedData* data = findSharedData(this);
    if (!data)
        return nullptr;
    // The shared data is handed only the timer, so m_intervalMs must still hold the old interval
    // while leaving and already hold the new one when registering.
    if (m_intervalMs != -1)
        data->unregisterUpdateTimer(this);
    m_intervalMs = ms;
    if (CErrorRecord* err = data->registerUpdateTimer(this))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CUpdateTimer::tick() noexcept
{
    if (CErrorRecord* err = fireEventNoArgs(kTick))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

bool CUpdateTimer::isTickDue() noexcept
{
    // The owner's answer is final: the listener count is not consulted.
    if (m_tickDue)
        return m_tickDue->isTickDue();
    if (!env())
        return false;
    const uint64_t listens = env()->listenGeneration();
    const uint64_t tree = CObject::treeGeneration();
    // The count is looked up by full name, so the cached answer holds only while neither the
    // listens nor the tree have changed.
    if (!m_isListenedKnown || listens != m_listenedAt || tree != m_listenedTreeAt)
    {
        m_isListened = env()->listenerCount(getFullName(), kTick) > 0;
        m_listenedAt = listens;
        m_listenedTreeAt = tree;
        m_isListenedKnown = true;
    }
    return m_isListened;
}

void CUpdateTimer::tickSkipped() noexcept
{
    if (m_tickDue)
        m_tickDue->onTickSkipped();
}

// --- CUpdateTimerGroup

void CUpdateTimerGroup::initClassInfo(CClassInfo* info) noexcept
{
    CObject::initClassInfo(info);
    info->addEvent("system-timer-tick",
                   &eventThunk<CUpdateTimerGroup, &CUpdateTimerGroup::onSystemTimerTick>);
}

CErrorRecord* CUpdateTimerGroup::init() noexcept
{
    if (CErrorRecord* err = CObject::init())
        return wrapError(err, ZEK_HERE, getFullName());
    CAttrMap attrs;
    // The group counts in milliseconds, the system timer in seconds: 17 becomes 0.017.
    attrs.findOrInsertChars("interval")->setDouble(double(getAttrInt("interval")) * 0.001);
    CObject* timer = nullptr;
    CString timerTag(getAttrString("timer-tag"));
    if (CErrorRecord* err = createChild(timer, timerTag, CString("system-timer"), false, &attrs))
        return wrapError(err, ZEK_HERE, getFullName());
    m_systemTimer.init(this, CString(".system-timer"), CString::empty, this, CString::empty);
    m_systemTimer.reportMissing = 1;
    m_systemTimer.listen(kTick, CString("system-timer-tick"));
    // The group is the only listener of its timer: it answers whether a tick has work.
    if (auto* gated = dynamic_cast<CTickGated*>(timer))
        gated->setTickDue(this);
    return nullptr;
}

bool CUpdateTimerGroup::isTickDue() noexcept
{
    // One member with work is enough, as a posted tick goes to them all.
    for (CUpdateTimer* timer : m_timers)
        if (timer->isTickDue())
            return true;
    return false;
}

void CUpdateTimerGroup::onTickSkipped() noexcept
{
    // An owner's bookkeeping changes no timers (CTickDue.h): the members are walked as they are.
    for (CUpdateTimer* timer : m_timers)
        timer->tickSkipped();
}

void CUpdateTimerGroup::addTimer(CUpdateTimer* timer) noexcept
{
    // The list is kept with the largest order first, because ticks are taken from its end. Adding
    // order 3 to 5, 1 gives 5, 3, 1, ticked as 1, 3, 5. An equal order goes in front of the older
    // member and so ticks after it.
    int index = 0;
    while (index < m_timers.count() && timer->order() < m_timers[index]->order())
        ++index;
    if (!m_timers.add(timer))
        return;
    // The add above only made room at the end; the members from index on move up one place.
    CUpdateTimer** items = m_timers.data();
    for (int i = m_timers.count() - 1; i > index; --i)
        items[i] = items[i - 1];
    items[index] = timer;
}

void CUpdateTimerGroup::removeTimer(CUpdateTimer* timer) noexcept
{
    m_timers.removeAt(m_timers.indexOf(timer));
    // A member removed by another's handler must not be ticked from the running copy either.
    if (m_tickSnapshot)
    {
        m_tickSnapshot->removeAt(m_tickSnapshot->indexOf(timer));
        if (m_tickSnapshot->isEmpty())
            m_tickSnapshot = nullptr;
    }
}

CErrorRecord* CUpdateTimerGroup::onSystemTimerTick() noexcept
{
    if (m_timers.isEmpty())
        return nullptr;
    // Handlers may change m_timers during the walk; a member added meanwhile waits for the next
    // tick.
    CArray<CUpdateTimer*> snapshot;
    if (!snapshot.assign(m_timers))
        return nullptr;
    // A nested tick (a member's handler running the main loop) takes the snapshot over: the outer tick ends
    // there, so that no tick reaches a member removed meanwhile.
    m_tickSnapshot = &snapshot;
    ++m_tickDepth;
    CErrorRecord* failed = nullptr;
    // After a nested tick the pointer no longer names this copy. With orders 1, 2, 3, a nested
    // tick run by 2's handler ticks all three, and the outer one then ends without ticking 3
    // again.
    while (m_tickSnapshot == &snapshot && !snapshot.isEmpty())
    {
        CUpdateTimer* timer = snapshot[snapshot.count() - 1];
        snapshot.removeAt(snapshot.count() - 1);
        // Cleared before the last member's handler runs, so the loop ends after it.
        if (snapshot.isEmpty())
            m_tickSnapshot = nullptr;
        if (CErrorRecord* err = timer->tick())
        {
            failed = wrapError(err, ZEK_HERE, getFullName());
            break;
        }
    }
    --m_tickDepth;
    // After an error the copy may still hold members; the pointer must not outlive this local
    // array.
    if (m_tickSnapshot == &snapshot)
        m_tickSnapshot = nullptr;
    return failed;
}

} // namespace zek
