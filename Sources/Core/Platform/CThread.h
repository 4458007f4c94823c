// The framework's own threads: an abstract thread object whose run() is the body, with a one-slot signal
// a body can sleep on, and an optional name kept in a process-wide name map (and handed to the system, cut
// to its 15-byte limit, so debuggers and `top -H` show it).
#pragma once

#include "CCheckedObject.h"
#include "CErrorRecord.h"
#include "CMemPool.h"
#include "CString.h"

#include <cstdint>
#include <pthread.h>

namespace zek
{

class CThread : public CCheckedObject
{
public:
    // The system keeps at most this many bytes of a thread name.
    static constexpr int kSystemNameBytes = 15;

    static void* operator new(size_t size) noexcept { return poolAlloc(size); }
    static void operator delete(void* block) noexcept { poolFree(block); }

    CThread() noexcept;
    explicit CThread(const CString& name) noexcept;
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;
    // Stops and joins the thread. A derived class whose body uses its own members must call stopThread()
    // in its own destructor: by the time this one runs, those members are gone.
    virtual ~CThread();

    // The thread's body; an error it returns goes to CSystem::handleError.
    [[nodiscard]] virtual CErrorRecord* run() noexcept = 0;

    // Starts the thread, joinable. With highPriority it asks for real-time round-robin scheduling at the
    // policy's top priority; when the system refuses that (an unprivileged process gets EPERM), the thread
    // is created again at normal priority. Errors: already running, attributes, creation.
    [[nodiscard]] CErrorRecord* runThread(bool highPriority) noexcept;
    // Asks the body to stop (the stop flag, and one signal), joins it and forgets the name registration.
    // Does nothing unless the thread was started.
    void stopThread() noexcept;
    // Sleeps until signalled, consumes the signal; false when a stop was requested.
    bool waitSignal() noexcept;
    // Wakes a body sleeping in waitSignal (or lets its next wait return at once).
    void signalThread() noexcept;

    bool isRunning() const noexcept { return m_running; }
    bool isStopRequested() const noexcept { return __atomic_load_n(&m_stopRequested, __ATOMIC_ACQUIRE); }
    const CString& name() const noexcept { return m_name; }
    pthread_t handle() const noexcept { return m_handle; }

    // The name registered for a thread handle, or the empty string.
    static CString getThreadName(uint64_t handle) noexcept;

    // Module unload: frees the name map.
    static void shutdownNames() noexcept;

protected:
    pthread_t m_handle{};
    pthread_mutex_t m_mutex;
    pthread_cond_t m_cond;
    bool m_signal = false;
    pthread_attr_t m_attr{};
    bool m_running = false;
    bool m_stopRequested = false;
    CString m_name;

private:
    static void* threadEntry(void* self) noexcept;
    void init() noexcept;
    // pthread_create with the attributes set up for the wanted priority; returns the system's error number.
    int createThread(bool highPriority) noexcept;
    void registerName() noexcept;
};

} // namespace zek
