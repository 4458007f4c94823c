// A spin lock held for good by a plain thread, as one that was preempted while holding it would, and a
// watchdog for the audio-thread call that runs meanwhile: a call that waits for the lock would never end, so
// after a second the watchdog records the failure and lets the lock go, which ends the test instead of
// hanging it.
#pragma once

#include "CSpinLock.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace zek::test
{

class HeldLock
{
public:
    explicit HeldLock(CSpinLock& lock) : m_lock(lock)
    {
        m_holder = std::thread(
            [this]
            {
                m_lock.lock();
                m_held.store(true);
                while (!m_letGo.load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                m_lock.unlock();
            });
        while (!m_held.load())
            std::this_thread::yield();
    }
    ~HeldLock() { letGo(); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

    // Releases the lock (once; later calls do nothing).
    void letGo()
    {
        std::lock_guard<std::mutex> guard(m_joinMutex);
        m_letGo.store(true);
        if (m_holder.joinable())
            m_holder.join();
    }

private:
    CSpinLock& m_lock;
    std::thread m_holder;
    std::mutex m_joinMutex;
    std::atomic<bool> m_held{false};
    std::atomic<bool> m_letGo{false};
};

// Runs call on the calling thread while held holds its lock. False when the call had not returned after a
// second (the watchdog then let the lock go).
template<class Call>
bool returnsWhileHeld(HeldLock& held, Call&& call)
{
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool timedOut = false;
    std::thread watchdog(
        [&]
        {
            std::unique_lock<std::mutex> lock(mutex);
            if (!done.wait_for(lock, std::chrono::seconds(1), [&] { return finished; }))
            {
                timedOut = true;
                lock.unlock();
                held.letGo();
            }
        });
    call();
    {
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
    }
    done.notify_one();
    watchdog.join();
    return !timedOut;
}

// returnsWhileHeld on a thread of its own, as a host's audio thread makes the call.
template<class Call>
bool returnsOnAThreadWhileHeld(HeldLock& held, Call&& call)
{
    bool returned = false;
    std::thread audio([&] { returned = returnsWhileHeld(held, call); });
    audio.join();
    return returned;
}

} // namespace zek::test
