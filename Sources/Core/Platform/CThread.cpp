/*
 * Runs a thread object's body on a joinable POSIX thread and keeps a process-wide table from
 * thread handle to name. runThread prepares the attributes, creates the thread and then registers
 * its name; the new thread enters through threadEntry, which calls run(). The body can sleep in
 * waitSignal until signalThread sets a flag guarded by the object's mutex. stopThread ends the
 * cycle by raising the stop flag, waking the body and joining it, after which runThread may be
 * called again.
 */
#include "CThread.h"

#include "CSpinLock.h"
#include "CSystem.h"
#include "CTreeMap.h"

#include <cerrno>
#include <cstring>
#include <sched.h>

namespace zek
{

namespace
{

// The path of the failures whose location lines are fixed (documented with the behaviour): an identifier
// printed as given with the line, not a place in this tree.
constexpr const char* kTableThreadPath = "Sources/Core/CThread";

using CThreadNameMap = CTreeMap<uint64_t, CString>;

// Constant-initialised and never destroyed by the C++ runtime; shutdownNames frees the nodes while the
// pools still live.
union NameTable
{
    constexpr NameTable() : map() {}
    ~NameTable() {}
    CThreadNameMap map;
};
constinit NameTable g_names;
// Held around each access to g_names, because threads register, look up and erase names
// concurrently.
constinit CSpinLock g_namesLock;

uint64_t handleKey(pthread_t handle)
{
    return static_cast<uint64_t>(handle);
}

// The first bytes of the name's UTF-8 that fit the system's limit, never cutting a character in two.
void systemNameOf(const CString& name, char (&out)[CThread::kSystemNameBytes + 1])
{
    out[0] = 0;
    CBuffer<uint8_t> utf8;
    if (!name.toUTF8(utf8))
        return;
    int n = int(std::strlen(reinterpret_cast<const char*>(utf8.data())));
    if (n > CThread::kSystemNameBytes)
    {
        // utf8[n] is the first byte dropped; while it is a continuation byte, the cut moves back
        // to that character's lead byte. With 14 ASCII bytes and then a two-byte character, n goes
        // from 15 to 14 and the whole character is left out.
        n = CThread::kSystemNameBytes;
        while (n > 0 && (utf8[n] & 0xC0) == 0x80)
            --n;
    }
    std::memcpy(out, utf8.data(), size_t(n));
    out[n] = 0;
}

} // namespace

CThread::CThread() noexcept
{
    init();
}

CThread::CThread(const CString& name) noexcept : m_name(name)
{
    init();
}

void CThread::init() noexcept
{
    pthread_mutex_init(&m_mutex, nullptr);
    pthread_cond_init(&m_cond, nullptr);
}

CThread::~CThread()
{
    // The join comes first because the body may still be using the mutex and condition destroyed
    // below.
    stopThread();
    pthread_cond_destroy(&m_cond);
    pthread_mutex_destroy(&m_mutex);
}

void* CThread::threadEntry(void* self) noexcept
{
    CSystem::handleError(static_cast<CThread*>(self)->run());
    return nullptr;
}

int CThread::createThread(bool highPriority) noexcept
{
    pthread_attr_setdetachstate(&m_attr, PTHREAD_CREATE_JOINABLE);
    if (highPriority)
    {
        sched_param param{};
        param.sched_priority = sched_get_priority_max(SCHED_RR);
        // Without explicit scheduling the new thread would inherit its creator's policy and the
        // settings below would be ignored.
        pthread_attr_setinheritsched(&m_attr, PTHREAD_EXPLICIT_SCHED);
        pthread_attr_setschedpolicy(&m_attr, SCHED_RR);
        pthread_attr_setschedparam(&m_attr, &param);
        pthread_attr_setscope(&m_attr, PTHREAD_SCOPE_SYSTEM);
    }
    int result = pthread_create(&m_handle, &m_attr, &CThread::threadEntry, this);
    if (result == EPERM && highPriority)
    {
        // Real-time scheduling needs a privilege a host process rarely has: run at normal priority instead.
        pthread_attr_destroy(&m_attr);
        // Fresh attributes drop the round-robin settings, so the second attempt inherits the
        // creator's scheduling.
        if (pthread_attr_init(&m_attr) != 0)
            return EAGAIN;
        pthread_attr_setdetachstate(&m_attr, PTHREAD_CREATE_JOINABLE);
        result = pthread_create(&m_handle, &m_attr, &CThread::threadEntry, this);
    }
    return result;
}

CErrorRecord* CThread::runThread(bool highPriority) noexcept
{
    // m_running stays true after the body returns by itself, so a restart needs stopThread first.
    if (m_running)
        return makeError(nullptr, kTableThreadPath, 38, CString::empty,
                         "@zekstr_CThread_runThread_AlreadyRunning Thread is already running.");
    m_running = true;
    // An earlier stopThread leaves this flag set; it is cleared before the thread exists, so the
    // new body cannot see the old request.
    __atomic_store_n(&m_stopRequested, false, __ATOMIC_RELEASE);
    if (pthread_attr_init(&m_attr) != 0)
    {
        m_running = false;
        return makeError(
            nullptr, kTableThreadPath, 70, CString::empty,
            "@zekstr_CThread_runThread_createThreadAttrsError Error creating thread attributes.");
    }
    if (createThread(highPriority) != 0)
    {
        m_running = false;
        pthread_attr_destroy(&m_attr);
        return makeError(nullptr, kTableThreadPath, 92, CString::empty,
                         "@zekstr_CThread_runThread_createThreadError Error creating thread.");
    }
    // The thread is already running here, so its body may briefly find no name under its own
    // handle.
    if (!m_name.isEmpty())
        registerName();
    return nullptr;
}

void CThread::registerName() noexcept
{
    char systemName[kSystemNameBytes + 1];
    systemNameOf(m_name, systemName);
    if (systemName[0])
        pthread_setname_np(m_handle, systemName); // fails harmlessly when the body has already ended
    CSpinLocker lock(g_namesLock);
    if (CThreadNameMap::Node* node = g_names.map.findOrInsert(handleKey(m_handle)))
        node->value = m_name;
}

void CThread::stopThread() noexcept
{
    if (!m_running)
        return;
    // The flag is raised before the signal, so a body woken by it sees the stop request.
    __atomic_store_n(&m_stopRequested, true, __ATOMIC_RELEASE);
    signalThread();
    pthread_join(m_handle, nullptr);
    pthread_attr_destroy(&m_attr);
    if (!m_name.isEmpty())
    {
        CSpinLocker lock(g_namesLock);
        g_names.map.erase(handleKey(m_handle));
    }
    m_running = false;
}

bool CThread::waitSignal() noexcept
{
    pthread_mutex_lock(&m_mutex);
    // The loop absorbs spurious wake-ups. Signals sent before the wait collapse into one, since
    // m_signal is a flag and not a count.
    while (!m_signal)
        pthread_cond_wait(&m_cond, &m_mutex);
    m_signal = false;
    pthread_mutex_unlock(&m_mutex);
    return !isStopRequested();
}

void CThread::signalThread() noexcept
{
    pthread_mutex_lock(&m_mutex);
    m_signal = true;
    pthread_cond_signal(&m_cond);
    pthread_mutex_unlock(&m_mutex);
}

CString CThread::getThreadName(uint64_t handle) noexcept
{
    CSpinLocker lock(g_namesLock);
    const CString* name = g_names.map.findValue(handle);
    // The name is copied while the lock is held, as stopThread may erase the node afterwards.
    return name ? *name : CString();
}

void CThread::shutdownNames() noexcept
{
    CSpinLocker lock(g_namesLock);
    g_names.map.clear();
}

} // namespace zek
