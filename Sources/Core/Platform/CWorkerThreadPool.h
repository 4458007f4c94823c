// Parallel bursts on reusable threads. A caller builds a CWorkerThreadPool on its stack for one burst, hands
// it jobs (each gets a persistent thread borrowed from the process-wide idle list, or a new one named
// "worker-thread"), wakes the workers, works along, waits for all of them, and destroys the pool, which
// returns the threads to the idle list for the next burst.
//
// Locks: the idle-list mutex is never held together with a pool lock, nor is a pool lock together with a
// mutex: a finishing worker releases the pool lock before it takes the completion event's mutex, and wake
// and waitAll release it before they take a thread's or the event's mutex.
#pragma once

#include "CArray.h"
#include "CCheckedObject.h"
#include "CErrorRecord.h"
#include "CSpinLock.h"
#include "CThread.h"

#include <pthread.h>

namespace zek
{

class CPersistentThread;
struct CWorkerThreadPool;

// One job of a burst. The pool's thread owns it from runJob on and deletes it when it is done with it.
class CWorkerThread : public CCheckedObject
{
public:
    static void* operator new(size_t size) noexcept { return poolAlloc(size); }
    static void operator delete(void* block) noexcept { poolFree(block); }

    CWorkerThread() noexcept = default;
    CWorkerThread(const CWorkerThread&) = delete;
    CWorkerThread& operator=(const CWorkerThread&) = delete;
    virtual ~CWorkerThread() { freeError(m_error); }

    [[nodiscard]] virtual CErrorRecord* run() noexcept = 0;

    CPersistentThread* thread() const noexcept { return m_thread; }

private:
    friend class CPersistentThread;
    friend struct CWorkerThreadPool;

    CErrorRecord* m_error = nullptr; // the last run's result, until the pool reports it
    CPersistentThread* m_thread = nullptr;
};

// The completion event of a pool: set by the last finishing worker while the pool waits.
struct CPoolEvent
{
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t cond = PTHREAD_COND_INITIALIZER;
    bool done = false;
};

class CPersistentThreadBase : public CThread
{
public:
    using CThread::CThread;
    [[nodiscard]] CErrorRecord* run() noexcept override = 0;
    virtual void wake() noexcept = 0;
};

// A thread that outlives its jobs: it sleeps on its signal, runs one job per wake-up and tells its pool.
class CPersistentThread : public CPersistentThreadBase
{
public:
    CPersistentThread() noexcept : CPersistentThreadBase(CString("worker-thread")) {}
    // Stops the thread first, then deletes the rest of the idle chain and its last job.
    ~CPersistentThread() override;

    [[nodiscard]] CErrorRecord* run() noexcept override;
    // Marks the thread busy (under the pool lock) and signals it.
    void wake() noexcept override;

private:
    friend struct CWorkerThreadPool;

    void finishJob() noexcept;

    CPersistentThread* m_nextIdle = nullptr; // owned: the rest of the idle chain
    CSpinLock* m_poolLock = nullptr;
    CWorkerThread* m_job = nullptr; // owned
    CPoolEvent* m_poolEvent = nullptr;
    bool* m_poolWaiting = nullptr;
    bool m_busy = false;
};

struct CWorkerThreadPool
{
    // How long waitAll polls the workers before it sleeps: about one piece of a burst's work.
    static constexpr uint64_t kPollNanos = 50000;

    CWorkerThreadPool() noexcept = default;
    CWorkerThreadPool(const CWorkerThreadPool&) = delete;
    CWorkerThreadPool& operator=(const CWorkerThreadPool&) = delete;
    // Waits for every worker, then returns them all to the idle list.
    ~CWorkerThreadPool();

    // Gives job (owned from now on, deleted also when this fails) to an idle thread, or to a new one. The
    // thread is not woken: call wakeWorkers() once every job is handed out.
    [[nodiscard]] CErrorRecord* runJob(CWorkerThread* job) noexcept;
    // Wakes every worker in array order.
    void wakeWorkers() noexcept;
    // Waits until no worker is busy, polling for up to kPollNanos before it sleeps on the event. Each
    // finished job's error is taken out of it: with returnError the first one is returned at once (still
    // busy workers keep running), otherwise each is logged and freed. Call only after all workers were
    // woken.
    [[nodiscard]] CErrorRecord* waitAll(bool returnError) noexcept;
    // waitAll without returning errors, then every job is deleted and every thread goes back to the idle
    // list; the pool is then empty.
    void releaseWorkers() noexcept;

    // Stops, joins and deletes every idle thread.
    static void freeIdleThreads() noexcept;
    static int idleThreadCount() noexcept;

    CSpinLock lock;
    CArray<CPersistentThread*> workers;
    CPoolEvent event;
    bool waiting = false;

private:
    // Pops an idle thread or makes and starts a new one; null with error set on failure.
    static CPersistentThread* takeIdleThread(CErrorRecord*& error) noexcept;
    static void pushIdleThread(CPersistentThread* thread) noexcept;
    // Takes a finished job's error out of it; called with the pool lock held.
    [[nodiscard]] static CErrorRecord* takeJobError(CPersistentThread* worker) noexcept;
};

} // namespace zek
