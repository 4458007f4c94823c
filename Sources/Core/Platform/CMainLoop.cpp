#include "CMainLoop.h"

#include "CConsole.h"
#include "CMemPool.h"
#include "CTreeMap.h"

#include <cerrno>
#include <cmath>
#include <pthread.h>

namespace zek
{

namespace
{

struct PostNode
{
    PostNode* next;
    CMainLoopProc proc;
    void* context;
};

struct TimerEntry
{
    uint32_t intervalMs;
    CMainLoopProc proc;
    void* context;
    bool installed; // the attached loop runs a platform timer for it
    bool removed;   // removed off the main thread; the loop thread still has to uninstall it
};

using TimerMap = CTreeMap<uint64_t, TimerEntry>;

struct WatchEntry
{
    int fd;
    CMainLoopProc proc;
    void* context;
    bool installed; // the attached loop watches its descriptor
    bool removed;   // removed off the main thread; the loop thread still has to uninstall it
};

using WatchMap = CTreeMap<uint64_t, WatchEntry>;

// The process-wide state, constant-initialised so that posting works from image load on; shutdown() frees
// what it holds while the pools still live.
struct MainLoopState
{
    pthread_mutex_t lock = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
    PostNode* head = nullptr;
    PostNode* tail = nullptr;
    int postCount = 0;
    CMainLoop* loop = nullptr;
    pthread_t loopThread{};
    TimerMap timers;
    uint64_t nextTimerId = 0;
    WatchMap watches;
    uint64_t nextWatchId = 0;
    bool timersDirty = false; // the timer or watch table changed off the main thread
    // The timer whose callback runs now (0: none), the thread running it, and the signal that it ended: a
    // removal from another thread waits for it, so the callback's context may be freed once removal returns.
    uint64_t firingId = 0;
    pthread_t firingThread{};
    pthread_cond_t fired = PTHREAD_COND_INITIALIZER;
};

union StateStorage
{
    constexpr StateStorage() : state() {}
    ~StateStorage() {}
    MainLoopState state;
};
constinit StateStorage g_storage;

MainLoopState& S()
{
    return g_storage.state;
}

class CStateLock
{
public:
    CStateLock() { pthread_mutex_lock(&S().lock); }
    ~CStateLock() { pthread_mutex_unlock(&S().lock); }
    CStateLock(const CStateLock&) = delete;
    CStateLock& operator=(const CStateLock&) = delete;
};

bool onLoopThreadLocked()
{
    return S().loop && pthread_equal(S().loopThread, pthread_self());
}

} // namespace

// Brings the attached loop's platform timers in line with the table; on the loop thread, lock held.
void CMainLoop::syncTimersLocked() noexcept
{
    MainLoopState& s = S();
    s.timersDirty = false;
    if (!s.loop)
        return;
    TimerMap::Node* node = s.timers.first();
    while (node)
    {
        TimerMap::Node* next = TimerMap::next(node);
        TimerEntry& t = node->value;
        if (t.removed)
        {
            if (t.installed)
                s.loop->uninstallTimer(node->key);
            s.timers.eraseNode(node);
        }
        else if (!t.installed)
        {
            int32_t status = s.loop->installTimer(node->key, t.intervalMs);
            if (status == 0)
                t.installed = true;
            else
            {
                CConsole::printLine("Main-loop timer of %u ms could not start (status %d).",
                                    unsigned(t.intervalMs), int(status));
                s.timers.eraseNode(node);
            }
        }
        node = next;
    }
    WatchMap::Node* watch = s.watches.first();
    while (watch)
    {
        WatchMap::Node* next = WatchMap::next(watch);
        WatchEntry& w = watch->value;
        if (w.removed)
        {
            if (w.installed)
                s.loop->uninstallWatch(watch->key);
            s.watches.eraseNode(watch);
        }
        else if (!w.installed)
        {
            int32_t status = s.loop->installWatch(watch->key, w.fd);
            if (status == 0)
                w.installed = true;
            else
            {
                CConsole::printLine("Main-loop watch of descriptor %d could not start (status %d).", w.fd,
                                    int(status));
                s.watches.eraseNode(watch);
            }
        }
        watch = next;
    }
}

void CMainLoop::uninstallAllLocked() noexcept
{
    MainLoopState& s = S();
    TimerMap::Node* node = s.timers.first();
    while (node)
    {
        TimerMap::Node* next = TimerMap::next(node);
        if (node->value.installed)
        {
            s.loop->uninstallTimer(node->key);
            node->value.installed = false;
        }
        if (node->value.removed)
            s.timers.eraseNode(node);
        node = next;
    }
    WatchMap::Node* watch = s.watches.first();
    while (watch)
    {
        WatchMap::Node* next = WatchMap::next(watch);
        if (watch->value.installed)
        {
            s.loop->uninstallWatch(watch->key);
            watch->value.installed = false;
        }
        if (watch->value.removed)
            s.watches.eraseNode(watch);
        watch = next;
    }
}

int32_t CMainLoop::installWatch(uint64_t, int) noexcept
{
    return ENOTSUP;
}

void CMainLoop::uninstallWatch(uint64_t) noexcept
{
}

// --- posts

CErrorRecord* CMainLoop::post(CMainLoopProc proc, void* context) noexcept
{
    auto* node = static_cast<PostNode*>(poolAlloc(sizeof(PostNode)));
    if (!node)
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CMainLoop_post_NoMemory Out of memory posting to the main thread.");
    *node = PostNode{nullptr, proc, context};
    CStateLock lock;
    MainLoopState& s = S();
    if (s.tail)
        s.tail->next = node;
    else
        s.head = node;
    s.tail = node;
    ++s.postCount;
    if (s.loop)
        s.loop->wakeUp();
    return nullptr;
}

void CMainLoop::runPosts() noexcept
{
    int count;
    {
        CStateLock lock;
        if (S().timersDirty && onLoopThreadLocked())
            syncTimersLocked();
        count = S().postCount;
    }
    // Only what was queued at the start: posts made by these callbacks run on the next wake-up, so a
    // callback that posts itself again cannot starve the loop.
    for (int i = 0; i < count; ++i)
    {
        PostNode* node;
        {
            CStateLock lock;
            MainLoopState& s = S();
            if (!s.loop || !onLoopThreadLocked())
                return; // detached by a callback: the rest waits for the next loop
            node = s.head;
            if (!node)
                return;
            s.head = node->next;
            if (!s.head)
                s.tail = nullptr;
            --s.postCount;
        }
        node->proc(node->context);
        poolFree(node);
    }
}

int CMainLoop::pendingPostCount() noexcept
{
    CStateLock lock;
    return S().postCount;
}

// --- timers

uint32_t CMainLoop::intervalToMillis(double seconds) noexcept
{
    double ms = std::nearbyint(seconds * 1000.0);
    if (!(ms >= 1.0)) // also NaN
        return 1;
    if (ms >= 4294967295.0)
        return 0xFFFFFFFFu;
    return uint32_t(ms);
}

int32_t CMainLoop::addTimer(uint32_t intervalMs, CMainLoopProc proc, void* context, uint64_t& id) noexcept
{
    id = 0;
    if (intervalMs < 1)
        intervalMs = 1;
    CStateLock lock;
    MainLoopState& s = S();
    uint64_t newId = ++s.nextTimerId;
    TimerMap::Node* node = s.timers.findOrInsert(newId);
    if (!node)
        return ENOMEM;
    node->value = TimerEntry{intervalMs, proc, context, false, false};
    if (onLoopThreadLocked())
    {
        int32_t status = s.loop->installTimer(newId, intervalMs);
        if (status != 0)
        {
            s.timers.eraseNode(node);
            return status;
        }
        node->value.installed = true;
    }
    else if (s.loop)
    {
        s.timersDirty = true;
        s.loop->wakeUp();
    }
    id = newId;
    return 0;
}

void CMainLoop::removeTimer(uint64_t id) noexcept
{
    CStateLock lock;
    removeTimerLocked(id);
    // A callback of this timer already under way on another thread ends before we return (the lock is
    // held once here, so the wait releases it).
    MainLoopState& s = S();
    while (id != 0 && s.firingId == id && !pthread_equal(s.firingThread, pthread_self()))
        pthread_cond_wait(&s.fired, &s.lock);
}

void CMainLoop::removeTimerLocked(uint64_t id) noexcept
{
    MainLoopState& s = S();
    TimerMap::Node* node = s.timers.find(id);
    if (!node)
        return;
    if (!node->value.installed)
    {
        s.timers.eraseNode(node);
        return;
    }
    if (onLoopThreadLocked())
    {
        s.loop->uninstallTimer(id);
        s.timers.eraseNode(node);
        return;
    }
    // Only the loop thread may touch the platform timer: mark it, and let the loop remove it.
    node->value.removed = true;
    s.timersDirty = true;
    if (s.loop)
        s.loop->wakeUp();
}

void CMainLoop::fireTimer(uint64_t id) noexcept
{
    CMainLoopProc proc;
    void* context;
    uint64_t outerId;
    {
        CStateLock lock;
        const TimerEntry* t = S().timers.findValue(id);
        if (!t || t->removed || !t->installed)
            return;
        proc = t->proc;
        context = t->context;
        // A tick that runs a nested loop may fire another timer: the outer one is still under way after.
        outerId = S().firingId;
        S().firingId = id;
        S().firingThread = pthread_self();
    }
    proc(context);
    CStateLock lock;
    S().firingId = outerId;
    pthread_cond_broadcast(&S().fired);
}

int CMainLoop::timerCount() noexcept
{
    CStateLock lock;
    int n = 0;
    for (const auto& node : S().timers)
        n += node.value.removed ? 0 : 1;
    return n;
}

// --- descriptor watches

int32_t CMainLoop::addWatch(int fd, CMainLoopProc proc, void* context, uint64_t& id) noexcept
{
    id = 0;
    if (fd < 0)
        return EINVAL;
    CStateLock lock;
    MainLoopState& s = S();
    uint64_t newId = ++s.nextWatchId;
    WatchMap::Node* node = s.watches.findOrInsert(newId);
    if (!node)
        return ENOMEM;
    node->value = WatchEntry{fd, proc, context, false, false};
    if (onLoopThreadLocked())
    {
        int32_t status = s.loop->installWatch(newId, fd);
        if (status != 0)
        {
            s.watches.eraseNode(node);
            return status;
        }
        node->value.installed = true;
    }
    else if (s.loop)
    {
        s.timersDirty = true;
        s.loop->wakeUp();
    }
    id = newId;
    return 0;
}

void CMainLoop::removeWatch(uint64_t id) noexcept
{
    CStateLock lock;
    MainLoopState& s = S();
    WatchMap::Node* node = s.watches.find(id);
    if (!node)
        return;
    if (!node->value.installed)
        s.watches.eraseNode(node);
    else if (onLoopThreadLocked())
    {
        s.loop->uninstallWatch(id);
        s.watches.eraseNode(node);
    }
    else
    {
        node->value.removed = true;
        s.timersDirty = true;
        if (s.loop)
            s.loop->wakeUp();
    }
}

void CMainLoop::fireWatch(uint64_t id) noexcept
{
    CMainLoopProc proc;
    void* context;
    {
        CStateLock lock;
        const WatchEntry* w = S().watches.findValue(id);
        if (!w || w->removed || !w->installed)
            return;
        proc = w->proc;
        context = w->context;
    }
    proc(context);
}

int CMainLoop::watchCount() noexcept
{
    CStateLock lock;
    int n = 0;
    for (const auto& node : S().watches)
        n += node.value.removed ? 0 : 1;
    return n;
}

// --- the main thread

bool CMainLoop::isMainThread() noexcept
{
    CStateLock lock;
    return onLoopThreadLocked();
}

void CMainLoop::attach(CMainLoop* loop) noexcept
{
    CStateLock lock;
    MainLoopState& s = S();
    if (s.loop && s.loop != loop)
        detach(s.loop);
    if (!loop)
        return;
    s.loop = loop;
    s.loopThread = pthread_self();
    syncTimersLocked();
    if (s.postCount > 0)
        loop->wakeUp();
}

void CMainLoop::detach(CMainLoop* loop) noexcept
{
    CStateLock lock;
    MainLoopState& s = S();
    if (!loop || s.loop != loop)
        return;
    uninstallAllLocked();
    s.loop = nullptr;
    s.loopThread = pthread_t{};
}

CMainLoop* CMainLoop::attached() noexcept
{
    CStateLock lock;
    return S().loop;
}

void CMainLoop::shutdown() noexcept
{
    CStateLock lock;
    MainLoopState& s = S();
    if (s.loop)
        detach(s.loop);
    while (PostNode* node = s.head)
    {
        s.head = node->next;
        poolFree(node);
    }
    s.tail = nullptr;
    s.postCount = 0;
    s.timers.clear();
    s.watches.clear();
    s.timersDirty = false;
}

} // namespace zek
