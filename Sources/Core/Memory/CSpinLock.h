// Short-hold lock for sections shared with the audio thread.
//
// The audio thread never waits on one: it takes it with tryLock alone and, when another thread holds it,
// goes on with a fallback of its own (see docs/threads.md). Other threads call lock(), which spins for a
// few microseconds and then sleeps on a futex until the holder lets go, so that a holder preempted by the
// waiter (one core, or a real-time waiter) gets the core back and no waiter burns one.
#pragma once

#include <atomic>
#include <cstdint>

namespace zek
{

// Called (when set) by every lock() that finds the lock held and has to wait, on the waiting thread: the
// real-time checks count such waits on audio threads. Null (the default) turns it off.
using SpinLockWaitObserver = void (*)() noexcept;
void spinLockSetWaitObserver(SpinLockWaitObserver observer) noexcept;

// An unfair lock: whoever polls first after release wins. Hold it for a few instructions only; anything
// that may block belongs under a mutex. Constant-initialisable, so a global lock is usable before any
// constructor has run.
class CSpinLock
{
public:
    constexpr CSpinLock() noexcept = default;
    CSpinLock(const CSpinLock&) = delete;
    CSpinLock& operator=(const CSpinLock&) = delete;

    // One non-blocking attempt. The plain load first keeps a waiting core from bouncing the cache line.
    bool tryLock() noexcept
    {
        uint32_t expected = kFree;
        return m_state.load(std::memory_order_relaxed) == kFree &&
               m_state.compare_exchange_strong(expected, kHeld, std::memory_order_acquire,
                                               std::memory_order_relaxed);
    }

    // Not on the audio thread (it would wait there).
    void lock() noexcept
    {
        if (!tryLock())
            lockSlow(true);
    }

    // lock() without telling the wait observer: for the one wait that only a system allocation reaches (a
    // memory pool's refill, once the pool has run dry), which the allocation checks already see.
    void lockUnobserved() noexcept
    {
        if (!tryLock())
            lockSlow(false);
    }

    void unlock() noexcept
    {
        if (m_state.exchange(kFree, std::memory_order_release) == kSleepers)
            wakeOne();
    }

    bool isLocked() const noexcept { return m_state.load(std::memory_order_relaxed) != kFree; }

    // Lockable names, so that std::lock_guard and std::scoped_lock work as well.
    bool try_lock() noexcept { return tryLock(); }

private:
    static constexpr uint32_t kFree = 0;
    static constexpr uint32_t kHeld = 1;
    static constexpr uint32_t kSleepers = 2; // held, and a waiter may be asleep on the word

    void lockSlow(bool observed) noexcept;
    void wakeOne() noexcept;

    std::atomic<uint32_t> m_state{kFree};
};

// Holds a spin lock for the enclosing scope (not on the audio thread: see CSpinTryLocker).
class CSpinLocker
{
public:
    explicit CSpinLocker(CSpinLock& lock) noexcept : m_lock(lock) { m_lock.lock(); }
    ~CSpinLocker() { m_lock.unlock(); }
    CSpinLocker(const CSpinLocker&) = delete;
    CSpinLocker& operator=(const CSpinLocker&) = delete;

private:
    CSpinLock& m_lock;
};

// The audio thread's form: one attempt, held for the scope when it succeeded (owns()).
class CSpinTryLocker
{
public:
    explicit CSpinTryLocker(CSpinLock& lock) noexcept : m_lock(lock), m_owns(lock.tryLock()) {}
    ~CSpinTryLocker()
    {
        if (m_owns)
            m_lock.unlock();
    }
    CSpinTryLocker(const CSpinTryLocker&) = delete;
    CSpinTryLocker& operator=(const CSpinTryLocker&) = delete;

    bool owns() const noexcept { return m_owns; }

private:
    CSpinLock& m_lock;
    bool m_owns;
};

// For calls made from the audio thread and from others: with busy null it waits for the lock (CSpinLocker);
// otherwise it only tries it (CSpinTryLocker) and, finding it held, sets *busy.
class CSpinLockerOrTry
{
public:
    CSpinLockerOrTry(CSpinLock& lock, bool* busy) noexcept : m_lock(lock), m_owns(true)
    {
        if (!busy)
            lock.lock();
        else if (!lock.tryLock())
        {
            m_owns = false;
            *busy = true;
        }
    }
    ~CSpinLockerOrTry()
    {
        if (m_owns)
            m_lock.unlock();
    }
    CSpinLockerOrTry(const CSpinLockerOrTry&) = delete;
    CSpinLockerOrTry& operator=(const CSpinLockerOrTry&) = delete;

    bool owns() const noexcept { return m_owns; }

private:
    CSpinLock& m_lock;
    bool m_owns;
};

} // namespace zek
