#include "CSpinLock.h"

#include <immintrin.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zek
{

namespace
{

constinit std::atomic<SpinLockWaitObserver> g_waitObserver{nullptr};

// About a microsecond or two of polling before the waiter sleeps: long enough for a holder running on
// another core to finish a short section, short enough that a preempted holder is not kept off its core.
constexpr int kSpinPolls = 64;

} // namespace

void spinLockSetWaitObserver(SpinLockWaitObserver observer) noexcept
{
    g_waitObserver.store(observer, std::memory_order_release);
}

void CSpinLock::lockSlow(bool observed) noexcept
{
    if (observed)
        if (const SpinLockWaitObserver observer = g_waitObserver.load(std::memory_order_acquire))
            observer();
    for (int i = 0; i < kSpinPolls; ++i)
    {
        _mm_pause();
        if (tryLock())
            return;
    }
    // Marked as slept on before each sleep, so that the unlock that frees it wakes a sleeper. A waiter that
    // takes the lock this way leaves the mark: its unlock then makes one spare wake call at most.
    while (m_state.exchange(kSleepers, std::memory_order_acquire) != kFree)
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(&m_state), FUTEX_WAIT_PRIVATE, kSleepers, nullptr,
                nullptr, 0);
}

void CSpinLock::wakeOne() noexcept
{
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&m_state), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

} // namespace zek
