// Short-hold lock for sections shared with the audio thread: it spins on a try-lock and never sleeps.
#pragma once

#include <atomic>
#include <cstdint>
#include <immintrin.h>

namespace zek
{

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
        return m_state.load(std::memory_order_relaxed) == 0 &&
               m_state.exchange(1, std::memory_order_acquire) == 0;
    }

    void lock() noexcept
    {
        while (!tryLock())
            _mm_pause();
    }

    void unlock() noexcept { m_state.store(0, std::memory_order_release); }

    bool isLocked() const noexcept { return m_state.load(std::memory_order_relaxed) != 0; }

    // Lockable names, so that std::lock_guard and std::scoped_lock work as well.
    bool try_lock() noexcept { return tryLock(); }

private:
    std::atomic<uint32_t> m_state{0};
};

// Holds a spin lock for the enclosing scope.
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

} // namespace zek
