#include "CPollMainLoop.h"

#include "CModuleClock.h"

#include <cerrno>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace zek
{

CPollMainLoop::~CPollMainLoop()
{
    CMainLoop::detach(this);
    for (const TimerFd& t : m_timers)
        ::close(t.fd);
    if (m_eventFd >= 0)
        ::close(m_eventFd);
}

CErrorRecord* CPollMainLoop::init() noexcept
{
    if (m_eventFd >= 0)
        return nullptr;
    m_eventFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (m_eventFd < 0)
        return makeError(
            nullptr, ZEK_HERE, CString::empty,
            "@zekstr_CPollMainLoop_init_EventError Unable to create the wake-up event (error %1).",
            CString::fromInt(errno));
    return nullptr;
}

void CPollMainLoop::wakeUp() noexcept
{
    if (m_eventFd < 0)
        return;
    uint64_t one = 1;
    // The counter only saturates after 2^64 - 2 wake-ups without a round; a failed write then loses nothing.
    [[maybe_unused]] ssize_t written = ::write(m_eventFd, &one, sizeof(one));
}

int CPollMainLoop::indexOfTimer(uint64_t id) const noexcept
{
    for (int i = 0; i < m_timers.count(); ++i)
    {
        if (m_timers[i].id == id)
            return i;
    }
    return -1;
}

int32_t CPollMainLoop::installTimer(uint64_t id, uint32_t intervalMs) noexcept
{
    int fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd < 0)
        return errno;
    itimerspec spec{};
    spec.it_interval.tv_sec = time_t(intervalMs / 1000);
    spec.it_interval.tv_nsec = long(intervalMs % 1000) * 1000000L;
    spec.it_value = spec.it_interval; // the first tick one interval from now
    if (::timerfd_settime(fd, 0, &spec, nullptr) != 0)
    {
        int error = errno;
        ::close(fd);
        return error;
    }
    if (!m_timers.add(TimerFd{id, fd}))
    {
        ::close(fd);
        return ENOMEM;
    }
    return 0;
}

void CPollMainLoop::uninstallTimer(uint64_t id) noexcept
{
    int i = indexOfTimer(id);
    if (i < 0)
        return;
    ::close(m_timers[i].fd);
    m_timers.removeAt(i);
}

int32_t CPollMainLoop::installWatch(uint64_t id, int fd) noexcept
{
    return m_watches.add(TimerFd{id, fd}) ? 0 : ENOMEM;
}

void CPollMainLoop::uninstallWatch(uint64_t id) noexcept
{
    for (int i = 0; i < m_watches.count(); ++i)
    {
        if (m_watches[i].id == id)
        {
            m_watches.removeAt(i);
            return;
        }
    }
}

void CPollMainLoop::dispatchTimer(uint64_t id, int fd) noexcept
{
    // A callback earlier in this round may have removed the timer, and a new one may have got its
    // descriptor number: only the same id on the same descriptor is read and fired.
    int i = indexOfTimer(id);
    if (i < 0 || m_timers[i].fd != fd)
        return;
    uint64_t expirations = 0;
    if (::read(fd, &expirations, sizeof(expirations)) != ssize_t(sizeof(expirations)) || expirations == 0)
        return;
    // One tick per firing, however many intervals passed: a late loop does not catch up in a burst.
    fireTimer(id);
}

bool CPollMainLoop::runOnce(int timeoutMs) noexcept
{
    if (m_eventFd < 0)
        return false;
    const int timerEnd = m_timers.count() + 1;
    int n = timerEnd + m_watches.count();
    if (!m_pollFds.setCount(n) || !m_pollIds.setCount(n))
        return false;
    m_pollFds[0] = pollfd{m_eventFd, POLLIN, 0};
    for (int i = 1; i < timerEnd; ++i)
    {
        m_pollFds[i] = pollfd{m_timers[i - 1].fd, POLLIN, 0};
        m_pollIds[i] = m_timers[i - 1].id;
    }
    for (int i = timerEnd; i < n; ++i)
    {
        m_pollFds[i] = pollfd{m_watches[i - timerEnd].fd, POLLIN, 0};
        m_pollIds[i] = m_watches[i - timerEnd].id;
    }
    int ready = ::poll(m_pollFds.data(), nfds_t(n), timeoutMs);
    if (ready <= 0)
        return false;
    // Callbacks may add timers, which grows the arrays: work on the round's own copy of the ready set.
    CArray<pollfd> fds;
    CArray<uint64_t> ids;
    if (!fds.assign(m_pollFds) || !ids.assign(m_pollIds))
        return false;
    if (fds[0].revents & POLLIN)
    {
        uint64_t count = 0;
        [[maybe_unused]] ssize_t got = ::read(m_eventFd, &count, sizeof(count));
        runPosts();
    }
    for (int i = 1; i < timerEnd; ++i)
    {
        if (fds[i].revents & POLLIN)
            dispatchTimer(ids[i], fds[i].fd);
    }
    // A watch removed by an earlier callback of this round is not fired (fireWatch finds it gone).
    for (int i = timerEnd; i < n; ++i)
    {
        if (fds[i].revents & (POLLIN | POLLHUP | POLLERR))
            fireWatch(ids[i]);
    }
    return true;
}

void CPollMainLoop::run() noexcept
{
    while (!m_quit.load(std::memory_order_acquire))
        runOnce(-1);
    m_quit.store(false, std::memory_order_release);
}

void CPollMainLoop::runFor(int ms) noexcept
{
    const uint64_t end = monotonicRawNanos() + uint64_t(ms > 0 ? ms : 0) * 1000000u;
    while (!m_quit.load(std::memory_order_acquire))
    {
        uint64_t now = monotonicRawNanos();
        if (now >= end)
            break;
        runOnce(int((end - now + 999999u) / 1000000u));
    }
    m_quit.store(false, std::memory_order_release);
}

void CPollMainLoop::quit() noexcept
{
    m_quit.store(true, std::memory_order_release);
    if (m_eventFd >= 0)
    {
        uint64_t one = 1;
        [[maybe_unused]] ssize_t written = ::write(m_eventFd, &one, sizeof(one));
    }
}

} // namespace zek
