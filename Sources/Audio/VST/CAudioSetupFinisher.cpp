/*
 * Runs pending set-ups on a thread of its own, driven by a request counter. request raises the
 * counter and wakes run, which retries the target until it succeeds and then records the count it
 * has served. stop uses the same counter to wake the thread for its exit.
 */
#include "CAudioSetupFinisher.h"

#include <ctime>

namespace zek
{

// Unnamed: naming a thread writes to the system's thread files and the process's name map, which the set-up
// call that starts it may not touch.
CAudioSetupFinisher::CAudioSetupFinisher(Target& target) noexcept : m_target(target)
{
}

CAudioSetupFinisher::~CAudioSetupFinisher()
{
    stop();
}

bool CAudioSetupFinisher::request() noexcept
{
    // Counted before the thread starts, so a new run finds the counter ahead of m_finished and
    // does not sleep through the request.
    m_requests.fetch_add(1, std::memory_order_acq_rel);
    // The exchange lets just one of several simultaneous callers start the thread.
    if (!m_started.exchange(true, std::memory_order_acq_rel))
    {
        if (CErrorRecord* err = runThread(false))
        {
            freeError(err);
            m_started.store(false, std::memory_order_release);
            return false;
        }
    }
    m_requests.notify_one();
    return true;
}

void CAudioSetupFinisher::stop() noexcept
{
    if (!m_started.load(std::memory_order_acquire))
        return;
    m_stopping.store(true, std::memory_order_release);
    m_requests.fetch_add(1, std::memory_order_acq_rel);
    m_requests.notify_one();
    stopThread();
    m_stopping.store(false, std::memory_order_release);
    m_started.store(false, std::memory_order_release);
}

CErrorRecord* CAudioSetupFinisher::run() noexcept
{
    uint32_t done = m_finished.load(std::memory_order_acquire);
    for (;;)
    {
        // The counter is read before the flag, while stop writes them the other way round. Seeing
        // stop's count means seeing its flag; with an older count, the wait returns at once
        // because the value has moved on.
        const uint32_t wanted = m_requests.load(std::memory_order_acquire);
        if (m_stopping.load(std::memory_order_acquire))
            return nullptr;
        if (wanted == done)
        {
            m_requests.wait(wanted, std::memory_order_acquire);
            continue;
        }
        if (m_target.tryPendingSetup())
        {
            // Takes the count read before the try: going from 0 to 3 settles three requests at
            // once, while a fourth arriving meanwhile still causes another try.
            done = wanted;
            m_finished.store(done, std::memory_order_release);
            continue;
        }
        const timespec pause{0, kRetryNanos};
        nanosleep(&pause, nullptr);
    }
}

} // namespace zek
