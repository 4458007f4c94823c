#include "CHostRunLoop.h"

#include "Base/FObject.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <new>

namespace zek
{

using namespace Steinberg;

namespace
{

// Takes the handler of id out of live: retired (still registered with the host) while the host may be
// walking its table, else unregistered and released. True when it was retired.
template<class Handler, class Unregister>
bool takeOut(std::vector<Handler*>& live, std::vector<Handler*>& retired, uint64_t id, bool walked,
             Unregister unregister) noexcept
{
    for (size_t i = 0; i < live.size(); ++i)
        if (live[i]->id == id)
        {
            Handler* handler = live[i];
            live.erase(live.begin() + ptrdiff_t(i));
            if (walked)
            {
                retired.push_back(handler);
                return true;
            }
            unregister(handler);
            handler->release();
            return false;
        }
    return false;
}

// Unregisters and releases the retired handlers of a table the host is not walking.
template<class Handler, class Unregister>
void dropRetired(std::vector<Handler*>& retired, bool walked, Unregister unregister) noexcept
{
    if (walked)
        return;
    for (size_t i = retired.size(); i-- > 0;)
    {
        Handler* handler = retired[i];
        retired.erase(retired.begin() + ptrdiff_t(i));
        unregister(handler);
        handler->release();
    }
}

// The sweep timer's interval: soon, without keeping the host busy.
constexpr uint32_t kSweepMs = 5;

} // namespace

class CHostRunLoop::CWakeHandler : public FObject, public Linux::IEventHandler
{
public:
    explicit CWakeHandler(CHostRunLoop* owner) noexcept : m_owner(owner) {}
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (obj && iidEqual(iid, Linux::IEventHandler::iid))
        {
            addRef();
            *obj = static_cast<Linux::IEventHandler*>(this);
            return kResultOk;
        }
        return FObject::queryInterface(iid, obj);
    }
    uint32 PLUGIN_API addRef() override { return FObject::addRef(); }
    uint32 PLUGIN_API release() override { return FObject::release(); }
    void PLUGIN_API onFDIsSet(Linux::FileDescriptor) override { m_owner->onWake(); }

private:
    CHostRunLoop* m_owner;
};

class CHostRunLoop::CTimerHandler : public FObject, public Linux::ITimerHandler
{
public:
    CTimerHandler(CHostRunLoop* owner, uint64_t id) noexcept : id(id), m_owner(owner) {}
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (obj && iidEqual(iid, Linux::ITimerHandler::iid))
        {
            addRef();
            *obj = static_cast<Linux::ITimerHandler*>(this);
            return kResultOk;
        }
        return FObject::queryInterface(iid, obj);
    }
    uint32 PLUGIN_API addRef() override { return FObject::addRef(); }
    uint32 PLUGIN_API release() override { return FObject::release(); }
    void PLUGIN_API onTimer() override { m_owner->onTimer(id); }

    const uint64_t id;

private:
    CHostRunLoop* m_owner;
};

// One per watched descriptor: a host refuses one handler registered for two descriptors.
class CHostRunLoop::CWatchHandler : public FObject, public Linux::IEventHandler
{
public:
    CWatchHandler(CHostRunLoop* owner, uint64_t id) noexcept : id(id), m_owner(owner) {}
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (obj && iidEqual(iid, Linux::IEventHandler::iid))
        {
            addRef();
            *obj = static_cast<Linux::IEventHandler*>(this);
            return kResultOk;
        }
        return FObject::queryInterface(iid, obj);
    }
    uint32 PLUGIN_API addRef() override { return FObject::addRef(); }
    uint32 PLUGIN_API release() override { return FObject::release(); }
    void PLUGIN_API onFDIsSet(Linux::FileDescriptor) override { m_owner->onWatch(id); }

    const uint64_t id;

private:
    CHostRunLoop* m_owner;
};

CHostRunLoop::CHostRunLoop(Linux::IRunLoop* runLoop) noexcept : m_runLoop(runLoop)
{
    if (m_runLoop)
        m_runLoop->addRef();
}

CHostRunLoop::~CHostRunLoop()
{
    close();
    if (m_runLoop)
        m_runLoop->release();
}

bool CHostRunLoop::open() noexcept
{
    if (!m_runLoop)
        return false;
    m_eventFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_wake = m_eventFd >= 0 ? new (std::nothrow) CWakeHandler(this) : nullptr;
    if (!m_wake || m_runLoop->registerEventHandler(m_wake, m_eventFd) != kResultOk)
    {
        close();
        return false;
    }
    return true;
}

void CHostRunLoop::close() noexcept
{
    if (m_sweep)
    {
        m_retiredTimers.push_back(m_sweep);
        m_sweep = nullptr;
    }
    for (std::vector<CTimerHandler*>* timers : {&m_timers, &m_retiredTimers})
    {
        for (CTimerHandler* timer : *timers)
        {
            m_runLoop->unregisterTimer(timer);
            timer->release();
        }
        timers->clear();
    }
    for (std::vector<CWatchHandler*>* watches : {&m_watches, &m_retiredWatches})
    {
        for (CWatchHandler* watch : *watches)
        {
            m_runLoop->unregisterEventHandler(watch);
            watch->release();
        }
        watches->clear();
    }
    if (m_wake)
    {
        m_runLoop->unregisterEventHandler(m_wake);
        m_wake->release();
        m_wake = nullptr;
    }
    if (m_eventFd >= 0)
    {
        ::close(m_eventFd);
        m_eventFd = -1;
    }
}

void CHostRunLoop::unregisterRetired() noexcept
{
    dropRetired(m_retiredTimers, m_timerCallbacks > 0,
                [this](CTimerHandler* h) { m_runLoop->unregisterTimer(h); });
    dropRetired(m_retiredWatches, m_eventCallbacks > 0,
                [this](CWatchHandler* h) { m_runLoop->unregisterEventHandler(h); });
}

void CHostRunLoop::sweepLater() noexcept
{
    if (m_sweep)
        return;
    m_sweep = new (std::nothrow) CTimerHandler(this, 0);
    if (m_sweep && m_runLoop->registerTimer(m_sweep, kSweepMs) != kResultOk)
    {
        m_sweep->release();
        m_sweep = nullptr;
    }
    // Without a sweep, the retired watches go at the next timer's call or at close.
}

void CHostRunLoop::onSweep() noexcept
{
    unregisterRetired();
    if (!m_sweep || !m_retiredWatches.empty())
        return;
    // Its own table is being walked: retired in turn, unregistered at the wake-up.
    m_retiredTimers.push_back(m_sweep);
    m_sweep = nullptr;
    wakeUp();
}

void CHostRunLoop::onWake() noexcept
{
    ++m_eventCallbacks;
    unregisterRetired();
    uint64_t count = 0;
    // Non-blocking: a spurious call finds nothing to read and still runs the posts.
    (void)!::read(m_eventFd, &count, sizeof count);
    runPosts();
    --m_eventCallbacks;
}

void CHostRunLoop::onTimer(uint64_t id) noexcept
{
    // Calls nest when a callback runs a loop of the host's.
    ++m_timerCallbacks;
    if (id == 0)
        onSweep();
    else
    {
        unregisterRetired();
        fireTimer(id); // a retired timer's id is no longer in the table: nothing runs
    }
    --m_timerCallbacks;
    // A timer retired in a nested loop's wake-up, while this walk was still on, goes at the next one.
    if (m_timerCallbacks == 0 && !m_retiredTimers.empty())
        wakeUp();
}

void CHostRunLoop::onWatch(uint64_t id) noexcept
{
    ++m_eventCallbacks;
    unregisterRetired();
    fireWatch(id);
    --m_eventCallbacks;
}

void CHostRunLoop::wakeUp() noexcept
{
    const uint64_t one = 1;
    if (m_eventFd >= 0)
        (void)!::write(m_eventFd, &one, sizeof one);
}

int32_t CHostRunLoop::installTimer(uint64_t id, uint32_t intervalMs) noexcept
{
    auto* timer = new (std::nothrow) CTimerHandler(this, id);
    if (!timer)
        return 12; // ENOMEM
    const tresult result = m_runLoop->registerTimer(timer, intervalMs);
    if (result != kResultOk)
    {
        timer->release();
        return result == 0 ? -1 : result;
    }
    m_timers.push_back(timer);
    return 0;
}

void CHostRunLoop::uninstallTimer(uint64_t id) noexcept
{
    if (takeOut(m_timers, m_retiredTimers, id, m_timerCallbacks > 0,
                [this](CTimerHandler* h) { m_runLoop->unregisterTimer(h); }))
        wakeUp();
}

int32_t CHostRunLoop::installWatch(uint64_t id, int fd) noexcept
{
    auto* watch = new (std::nothrow) CWatchHandler(this, id);
    if (!watch)
        return 12; // ENOMEM
    const tresult result = m_runLoop->registerEventHandler(watch, fd);
    if (result != kResultOk)
    {
        watch->release();
        return result == 0 ? -1 : result;
    }
    m_watches.push_back(watch);
    return 0;
}

void CHostRunLoop::uninstallWatch(uint64_t id) noexcept
{
    if (takeOut(m_watches, m_retiredWatches, id, m_eventCallbacks > 0,
                [this](CWatchHandler* h) { m_runLoop->unregisterEventHandler(h); }))
        sweepLater();
}

} // namespace zek
