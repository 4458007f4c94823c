#include "CWorkerThreadPool.h"

#include "CModuleClock.h"

#include <sched.h>

namespace zek
{

namespace
{

// The idle threads, linked through their next-idle field; the head owns the chain.
// The path of the failures whose location lines are fixed (documented with the behaviour): an identifier
// printed as given with the line, not a place in this tree.
constexpr const char* kTableWorkerThreadPoolPath = "Sources/Core/CWorkerThreadPool";
// A worker that cannot be made is named by the path of the pool's header as its users compile it.
constexpr const char* kTableHeaderPath = "Sources/UI/../Core/CWorkerThreadPool";

pthread_mutex_t g_idleMutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
CPersistentThread* g_idleHead = nullptr;

class CIdleLock
{
public:
    CIdleLock() { pthread_mutex_lock(&g_idleMutex); }
    ~CIdleLock() { pthread_mutex_unlock(&g_idleMutex); }
    CIdleLock(const CIdleLock&) = delete;
    CIdleLock& operator=(const CIdleLock&) = delete;
};

} // namespace

// --- persistent thread

CPersistentThread::~CPersistentThread()
{
    // Stop first: the body reads the job and the pool pointers, which go next.
    stopThread();
    delete m_nextIdle;
    delete m_job;
}

CErrorRecord* CPersistentThread::run() noexcept
{
    for (;;)
    {
        if (!waitSignal())
            return nullptr;
        if (m_job)
        {
            CErrorRecord* error = m_job->run();
            freeError(m_job->m_error); // never set here: the pool takes each error before reusing the job
            m_job->m_error = error;
        }
        finishJob();
    }
}

void CPersistentThread::finishJob() noexcept
{
    if (!m_poolLock)
    {
        m_busy = false;
        return;
    }
    // The event is set after the pool lock is released, so that the woken waiter does not spin on the lock
    // through this thread's system calls. The pool stays: a waiter leaves its wait only once the event is
    // set.
    CPoolEvent* event = m_poolEvent;
    bool wakeWaiter = false;
    {
        CSpinLocker lock(*m_poolLock);
        m_busy = false;
        wakeWaiter = *m_poolWaiting;
        *m_poolWaiting = false;
    }
    if (!wakeWaiter)
        return;
    pthread_mutex_lock(&event->mutex);
    event->done = true;
    pthread_cond_signal(&event->cond);
    pthread_mutex_unlock(&event->mutex);
}

void CPersistentThread::wake() noexcept
{
    if (m_poolLock)
    {
        CSpinLocker lock(*m_poolLock);
        m_busy = true;
    }
    else
    {
        m_busy = true;
    }
    signalThread();
}

// --- pool

CWorkerThreadPool::~CWorkerThreadPool()
{
    // No worker touches the event any more: each one finished under the pool lock, which waitAll took after,
    // and the one that woke the last wait had set the event, under its mutex, before that wait ended.
    releaseWorkers();
    pthread_cond_destroy(&event.cond);
    pthread_mutex_destroy(&event.mutex);
}

CPersistentThread* CWorkerThreadPool::takeIdleThread(CErrorRecord*& error) noexcept
{
    CIdleLock idle;
    if (CPersistentThread* thread = g_idleHead)
    {
        g_idleHead = thread->m_nextIdle;
        thread->m_nextIdle = nullptr;
        return thread;
    }
    auto* thread = new CPersistentThread();
    if (!thread)
    {
        error =
            makeError(nullptr, kTableHeaderPath, 222, CString::empty,
                      "@zekstr_CWorkerThreadPool_runJob_NoMemory Out of memory creating a worker thread.");
        return nullptr;
    }
    if (CErrorRecord* started = thread->runThread(false))
    {
        delete thread;
        error = wrapError(started, kTableHeaderPath, 222);
        return nullptr;
    }
    return thread;
}

void CWorkerThreadPool::pushIdleThread(CPersistentThread* thread) noexcept
{
    CIdleLock idle;
    thread->m_nextIdle = g_idleHead;
    g_idleHead = thread;
}

CErrorRecord* CWorkerThreadPool::runJob(CWorkerThread* job) noexcept
{
    CErrorRecord* error = nullptr;
    CPersistentThread* thread = takeIdleThread(error);
    if (!thread)
    {
        delete job;
        return error;
    }
    job->m_thread = thread;
    thread->m_poolLock = &lock;
    thread->m_poolEvent = &event;
    thread->m_poolWaiting = &waiting;
    delete thread->m_job;
    thread->m_job = job;
    if (!workers.add(thread))
    {
        // Not kept by this pool: give the thread back at once rather than lose it.
        delete thread->m_job;
        thread->m_job = nullptr;
        thread->m_poolLock = nullptr;
        pushIdleThread(thread);
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CWorkerThreadPool_runJob_NoMemory Out of memory adding a worker.");
    }
    return nullptr;
}

void CWorkerThreadPool::wakeWorkers() noexcept
{
    for (CPersistentThread* worker : workers)
        worker->wake();
}

CErrorRecord* CWorkerThreadPool::takeJobError(CPersistentThread* worker) noexcept
{
    if (worker->m_busy || !worker->m_job)
        return nullptr;
    CErrorRecord* error = worker->m_job->m_error;
    worker->m_job->m_error = nullptr;
    return error;
}

CErrorRecord* CWorkerThreadPool::waitAll(bool returnError) noexcept
{
    // A worker about to finish is waited for by polling first: a sleep on the event adds this thread's
    // wake-up, often longer than the worker's last piece of work.
    const uint64_t pollUntil = monotonicRawNanos() + kPollNanos;
    for (;;)
    {
        lock.lock();
        int busy = 0;
        for (CPersistentThread* worker : workers)
        {
            if (worker->m_busy)
            {
                ++busy;
                continue;
            }
            CErrorRecord* error = takeJobError(worker);
            if (!error)
                continue;
            if (returnError)
            {
                lock.unlock();
                return wrapError(error, kTableWorkerThreadPoolPath, 52);
            }
            // Logged outside the pool lock would need a list; a log line is short enough to write here.
            CErrorRecord::log(error);
            freeError(error);
        }
        if (busy == 0)
        {
            waiting = false;
            lock.unlock();
            return nullptr;
        }
        if (monotonicRawNanos() < pollUntil)
        {
            lock.unlock();
            // A worker waiting for this processor (more threads than processors) gets it in between.
            sched_yield();
            continue;
        }
        waiting = true;
        lock.unlock();
        pthread_mutex_lock(&event.mutex);
        while (!event.done)
            pthread_cond_wait(&event.cond, &event.mutex);
        event.done = false;
        pthread_mutex_unlock(&event.mutex);
    }
}

void CWorkerThreadPool::releaseWorkers() noexcept
{
    if (CErrorRecord* error = waitAll(false))
    {
        CErrorRecord::log(error);
        freeError(error);
    }
    for (CPersistentThread* worker : workers)
    {
        delete worker->m_job;
        worker->m_job = nullptr;
        worker->m_poolLock = nullptr;
        worker->m_poolEvent = nullptr;
        worker->m_poolWaiting = nullptr;
        pushIdleThread(worker);
    }
    workers.clear();
}

void CWorkerThreadPool::freeIdleThreads() noexcept
{
    CIdleLock idle;
    CPersistentThread* head = g_idleHead;
    g_idleHead = nullptr;
    delete head;
}

int CWorkerThreadPool::idleThreadCount() noexcept
{
    CIdleLock idle;
    int n = 0;
    for (CPersistentThread* t = g_idleHead; t; t = t->m_nextIdle)
        ++n;
    return n;
}

} // namespace zek
