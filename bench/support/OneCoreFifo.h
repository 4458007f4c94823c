// What the preemption programs share: the whole process on one core, real-time (SCHED_FIFO) threads beside
// plain ones, paced loops and the slowest call seen. A real-time thread needs root or CAP_SYS_NICE; without
// it the programs say so and skip (exit 0).
#pragma once

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>

namespace zek::bench
{

// The cores the process may run on now (before pinToOneCore narrows them), lowest first.
inline int allowedCores(int* cores, int capacity)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return 0;
    int count = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && count < capacity; ++cpu)
        if (CPU_ISSET(cpu, &allowed))
            cores[count++] = cpu;
    return count;
}

// Pins the calling thread alone to the core; false when that fails.
inline bool pinThreadToCore(int cpu)
{
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    return sched_setaffinity(0, sizeof one, &one) == 0;
}

// Pins the calling thread, and every thread it starts later, to the first core it may run on. False when
// that fails.
inline bool pinToOneCore()
{
    int core = 0;
    return allowedCores(&core, 1) == 1 && pinThreadToCore(core);
}

// Makes the calling thread a SCHED_FIFO thread of the given priority; false when not allowed.
inline bool becomeFifo(int priority)
{
    sched_param param{};
    param.sched_priority = priority;
    return pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
}

// Whether this process may make SCHED_FIFO threads (tried on a short-lived thread of its own).
inline bool fifoAllowed()
{
    bool allowed = false;
    pthread_t t;
    auto probe = [](void* out) -> void*
    {
        *static_cast<bool*>(out) = becomeFifo(1);
        return nullptr;
    };
    if (pthread_create(&t, nullptr, probe, &allowed) != 0)
        return false;
    pthread_join(t, nullptr);
    return allowed;
}

inline int64_t nowNanos()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// Sleeps until the absolute monotonic time (nanoseconds).
inline void sleepUntil(int64_t deadline)
{
    timespec ts{time_t(deadline / 1000000000), long(deadline % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0)
    {
    }
}

// The slowest of many timed calls, from several threads.
class SlowestCall
{
public:
    void add(int64_t nanos)
    {
        m_calls.fetch_add(1, std::memory_order_relaxed);
        int64_t seen = m_slowest.load(std::memory_order_relaxed);
        while (nanos > seen && !m_slowest.compare_exchange_weak(seen, nanos, std::memory_order_relaxed))
        {
        }
    }
    double slowestMs() const { return double(m_slowest.load()) * 1e-6; }
    int64_t calls() const { return m_calls.load(); }

private:
    std::atomic<int64_t> m_slowest{0};
    std::atomic<int64_t> m_calls{0};
};

} // namespace zek::bench
