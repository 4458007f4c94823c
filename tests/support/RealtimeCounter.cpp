// Interposers of the real-time counter. Definitions here replace the C library's in the whole process
// (executables export the symbols their shared libraries use), so they must work before any constructor has
// run, on any thread, and without calling back into themselves.
#include "RealtimeCounter.h"

#include "CMemPool.h"
#include "CSpinLock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <pthread.h>
#include <unistd.h>

// Counts the allocations, frees, mutex locks, writes, file calls, pool calls and spin-lock waits
// of threads inside an AudioThreadScope, and passes the interposed calls on to the C library.
// Interposers and observers test two thread-local depths, then add to process-wide atomics, which
// realtimeCounts reads and resetRealtimeCounts zeroes. The malloc family forwards to the __libc_
// entries declared here, because a dlsym lookup may itself allocate and come back in. The mutex
// functions are looked up with dlsym, which a static Installer does before main. Lock waits also
// feed a second total that resets leave alone and that is checked after the last test.
extern "C"
{
    void* __libc_malloc(size_t size);
    void* __libc_calloc(size_t count, size_t size);
    void* __libc_realloc(void* block, size_t size);
    void* __libc_memalign(size_t alignment, size_t size);
    void __libc_free(void* block);
    ssize_t __write(int fd, const void* data, size_t size);
}

namespace
{

// Nesting depth of AudioThreadScope on this thread; above zero means marked. The initial-exec
// model reads it at a fixed offset from the thread pointer, whereas a dynamic model could allocate
// the storage on first access and so re-enter malloc.
__thread int t_audioDepth __attribute__((tls_model("initial-exec"))) = 0;
// Set while the counter resolves a symbol, so that allocations of the dynamic linker are not counted.
__thread int t_resolving __attribute__((tls_model("initial-exec"))) = 0;

// These atomics are constant-initialised, so an allocation made before any constructor has run can
// already use them.
std::atomic<uint64_t> g_allocs{0};
std::atomic<uint64_t> g_frees{0};
std::atomic<uint64_t> g_mutexLocks{0};
std::atomic<uint64_t> g_writes{0};
std::atomic<uint64_t> g_poolCalls{0};
std::atomic<uint64_t> g_lockWaits{0};
std::atomic<uint64_t> g_poolRefills{0};
std::atomic<uint64_t> g_fileCalls{0};
// Kept apart from g_lockWaits so that a test's reset cannot hide a wait from LockWaitCheck.
std::atomic<uint64_t> g_lockWaitsSinceStart{0};
std::atomic<bool> g_intercepted{false};
std::atomic<void (*)()> g_allocationObserver{nullptr};

inline bool onAudioThread()
{
    return t_audioDepth > 0 && t_resolving == 0;
}

// The flag is set on unmarked threads too, as proof that calls arrive here; only the counter
// depends on the mark. Relaxed order is enough because the counters publish no other data.
inline void count(std::atomic<uint64_t>& counter)
{
    g_intercepted.store(true, std::memory_order_relaxed);
    if (onAudioThread())
        counter.fetch_add(1, std::memory_order_relaxed);
}

inline void notifyObserver()
{
    void (*observer)() = g_allocationObserver.load(std::memory_order_relaxed);
    if (!observer || !onAudioThread())
        return;
    // With t_resolving raised, onAudioThread is false, so an observer that allocates does not call
    // itself again without end.
    ++t_resolving;
    observer();
    --t_resolving;
}

inline void countAlloc()
{
    count(g_allocs);
    notifyObserver();
}

using MutexFn = int (*)(pthread_mutex_t*);

// RTLD_NEXT finds the definition after this one in the lookup order, which is the C library's
// rather than the interposer below. Without a real function no lock could be taken, hence the
// abort.
MutexFn resolveMutexFn(const char* name)
{
    ++t_resolving;
    auto fn = reinterpret_cast<MutexFn>(dlsym(RTLD_NEXT, name));
    --t_resolving;
    if (!fn)
        abort();
    return fn;
}

MutexFn realMutexLock()
{
    static const MutexFn fn = resolveMutexFn("pthread_mutex_lock");
    return fn;
}

MutexFn realMutexTrylock()
{
    static const MutexFn fn = resolveMutexFn("pthread_mutex_trylock");
    return fn;
}

// Returns whether the call was counted, which is false on an unmarked thread or while an observer
// runs.
bool observePool() noexcept
{
    if (!onAudioThread())
        return false;
    g_poolCalls.fetch_add(1, std::memory_order_relaxed);
    return true;
}

void observeRefill() noexcept
{
    if (!onAudioThread())
        return;
    g_poolRefills.fetch_add(1, std::memory_order_relaxed);
    notifyObserver();
}

// One wait goes into both totals: the resettable one for the running test and the lasting one for
// the end of the program.
void observeLockWait() noexcept
{
    if (!onAudioThread())
        return;
    g_lockWaits.fetch_add(1, std::memory_order_relaxed);
    g_lockWaitsSinceStart.fetch_add(1, std::memory_order_relaxed);
    notifyObserver();
}

// Fails the program when an audio thread waited for a spin lock in any of its tests.
class LockWaitCheck : public ::testing::Environment
{
public:
    // Googletest runs this once, after all tests, so a wait in a test that never looked at its
    // counts still fails the program.
    void TearDown() override
    {
        EXPECT_EQ(g_lockWaitsSinceStart.load(std::memory_order_relaxed), 0u)
            << "spin-lock waits on audio threads in this program";
    }
};

// Resolves the mutex entries and installs the observers before main, while the process has one thread.
struct Installer
{
    Installer()
    {
        realMutexLock();
        realMutexTrylock();
        zek::poolSetObserver(observePool);
        zek::poolSetRefillObserver(observeRefill);
        zek::spinLockSetWaitObserver(observeLockWait);
        ::testing::AddGlobalTestEnvironment(new LockWaitCheck);
    }
} g_installer;

} // namespace

// For the file-system interposers (RealtimeFileCalls.cpp), which include no header that declares them.
namespace zek::test::detail
{

void countFileCall() noexcept
{
    count(g_fileCalls);
}

// The raised depth keeps the lookup's own allocations and locks out of the counts when a marked
// thread makes the first call.
void* resolveNext(const char* name) noexcept
{
    ++t_resolving;
    void* fn = dlsym(RTLD_NEXT, name);
    --t_resolving;
    if (!fn)
        abort();
    return fn;
}

} // namespace zek::test::detail

// Default visibility exports the definition even in a build that hides symbols, so that shared
// libraries bind to it.
#define ZEK_INTERPOSE extern "C" __attribute__((visibility("default")))

ZEK_INTERPOSE void* malloc(size_t size)
{
    countAlloc();
    return __libc_malloc(size);
}

ZEK_INTERPOSE void* calloc(size_t n, size_t size)
{
    countAlloc();
    return __libc_calloc(n, size);
}

// Counts as one allocation whether or not the block moves, and never as a free.
ZEK_INTERPOSE void* realloc(void* block, size_t size)
{
    countAlloc();
    return __libc_realloc(block, size);
}

ZEK_INTERPOSE void free(void* block)
{
    // Freeing null releases nothing and is not counted.
    if (block)
        count(g_frees);
    __libc_free(block);
}

ZEK_INTERPOSE void* memalign(size_t alignment, size_t size)
{
    countAlloc();
    return __libc_memalign(alignment, size);
}

ZEK_INTERPOSE void* aligned_alloc(size_t alignment, size_t size)
{
    countAlloc();
    return __libc_memalign(alignment, size);
}

ZEK_INTERPOSE int posix_memalign(void** out, size_t alignment, size_t size)
{
    countAlloc();
    // The alignment must be a power of two no smaller than a pointer. With 8-byte pointers, 4 is
    // too small, and 24 fails because 24 & 23 is 16; 32 passes because 32 & 31 is 0. A refused
    // request has already been counted, and out is left untouched.
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* block = __libc_memalign(alignment, size);
    if (!block)
        return ENOMEM;
    *out = block;
    return 0;
}

ZEK_INTERPOSE int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    count(g_mutexLocks);
    return realMutexLock()(mutex);
}

ZEK_INTERPOSE int pthread_mutex_trylock(pthread_mutex_t* mutex)
{
    // Counts attempts, so a trylock that finds the mutex busy counts as well.
    count(g_mutexLocks);
    return realMutexTrylock()(mutex);
}

ZEK_INTERPOSE ssize_t write(int fd, const void* data, size_t size)
{
    count(g_writes);
    return __write(fd, data, size);
}

// operator new and delete go through the interposed malloc and free, so that they count once each.
namespace
{

void* allocOrThrow(size_t size)
{
    // malloc(0) may return null, which would look like exhaustion here, while operator new must
    // return a non-null pointer; a size of 0 therefore asks for 1 byte.
    if (void* block = malloc(size ? size : 1))
        return block;
    throw std::bad_alloc();
}

void* alignedOrThrow(size_t size, std::align_val_t alignment)
{
    void* block = nullptr;
    if (posix_memalign(&block, static_cast<size_t>(alignment), size ? size : 1) == 0)
        return block;
    throw std::bad_alloc();
}

} // namespace

#define ZEK_NEW_DELETE __attribute__((visibility("default")))

ZEK_NEW_DELETE void* operator new(size_t size)
{
    return allocOrThrow(size);
}
ZEK_NEW_DELETE void* operator new[](size_t size)
{
    return allocOrThrow(size);
}
ZEK_NEW_DELETE void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    return malloc(size ? size : 1);
}
ZEK_NEW_DELETE void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    return malloc(size ? size : 1);
}
ZEK_NEW_DELETE void* operator new(size_t size, std::align_val_t a)
{
    return alignedOrThrow(size, a);
}
ZEK_NEW_DELETE void* operator new[](size_t size, std::align_val_t a)
{
    return alignedOrThrow(size, a);
}
ZEK_NEW_DELETE void* operator new(size_t size, std::align_val_t a, const std::nothrow_t&) noexcept
{
    void* block = nullptr;
    return posix_memalign(&block, static_cast<size_t>(a), size ? size : 1) == 0 ? block : nullptr;
}
ZEK_NEW_DELETE void* operator new[](size_t size, std::align_val_t a, const std::nothrow_t& tag) noexcept
{
    // Forwards to the scalar form, so the array form still reaches posix_memalign once and counts
    // once.
    return operator new(size, a, tag);
}
ZEK_NEW_DELETE void operator delete(void* block) noexcept
{
    free(block);
}
ZEK_NEW_DELETE void operator delete[](void* block) noexcept
{
    free(block);
}
ZEK_NEW_DELETE void operator delete(void* block, size_t) noexcept
{
    free(block);
}
ZEK_NEW_DELETE void operator delete[](void* block, size_t) noexcept
{
    free(block);
}
ZEK_NEW_DELETE void operator delete(void* block, const std::nothrow_t&) noexcept
{
    free(block);
}
ZEK_NEW_DELETE void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    free(block);
}
ZEK_NEW_DELETE void operator delete(void* block, std::align_val_t) noexcept
{
    // Aligned blocks come from __libc_memalign, whose results the ordinary free accepts, so the
    // alignment is not needed.
    free(block);
}
ZEK_NEW_DELETE void operator delete[](void* block, std::align_val_t) noexcept
{
    free(block);
}
ZEK_NEW_DELETE void operator delete(void* block, size_t, std::align_val_t) noexcept
{
    free(block);
}
ZEK_NEW_DELETE void operator delete[](void* block, size_t, std::align_val_t) noexcept
{
    free(block);
}
ZEK_NEW_DELETE void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept
{
    free(block);
}
ZEK_NEW_DELETE void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept
{
    free(block);
}

namespace zek::test
{

AudioThreadScope::AudioThreadScope()
{
    // Outside the scope's count, so that returning the cache is not itself counted.
    if (t_audioDepth == 0)
        zek::poolFlushThreadCache();
    ++t_audioDepth;
}

AudioThreadScope::~AudioThreadScope()
{
    // The depth belongs to the thread, so a scope must end on the thread that opened it. Nested
    // scopes go 0, 1, 2, 1, 0, and counting stops only at the last step.
    --t_audioDepth;
}

// Each counter is loaded separately, so the result is one consistent picture only while no marked
// thread is running.
RealtimeCounts realtimeCounts()
{
    RealtimeCounts counts;
    counts.allocs = g_allocs.load(std::memory_order_relaxed);
    counts.frees = g_frees.load(std::memory_order_relaxed);
    counts.mutexLocks = g_mutexLocks.load(std::memory_order_relaxed);
    counts.writes = g_writes.load(std::memory_order_relaxed);
    counts.poolCalls = g_poolCalls.load(std::memory_order_relaxed);
    counts.lockWaits = g_lockWaits.load(std::memory_order_relaxed);
    counts.poolRefills = g_poolRefills.load(std::memory_order_relaxed);
    counts.fileCalls = g_fileCalls.load(std::memory_order_relaxed);
    return counts;
}

void resetRealtimeCounts()
{
    g_allocs.store(0, std::memory_order_relaxed);
    g_frees.store(0, std::memory_order_relaxed);
    g_mutexLocks.store(0, std::memory_order_relaxed);
    g_writes.store(0, std::memory_order_relaxed);
    g_poolCalls.store(0, std::memory_order_relaxed);
    g_lockWaits.store(0, std::memory_order_relaxed);
    g_poolRefills.store(0, std::memory_order_relaxed);
    g_fileCalls.store(0, std::memory_order_relaxed);
}

uint64_t lockWaitsSinceStart()
{
    return g_lockWaitsSinceStart.load(std::memory_order_relaxed);
}

void forgiveLockWaits(uint64_t count)
{
    // The count must not exceed the waits recorded so far: the total is unsigned, and taking 1
    // from 0 would wrap to a huge value and fail the final check.
    g_lockWaitsSinceStart.fetch_sub(count, std::memory_order_relaxed);
}

void setAllocationObserver(void (*observer)())
{
    g_allocationObserver.store(observer, std::memory_order_relaxed);
}

bool realtimeCounterActive()
{
    // Something in the process has allocated through the interposer by the time a test runs.
    void* (*volatile allocate)(size_t) = malloc;
    // Calling through volatile pointers stops the compiler from removing the malloc and free pair,
    // which would leave the flag unset. On a marked thread this probe itself adds one allocation
    // and one free.
    void (*volatile release)(void*) = free;
    release(allocate(1));
    return g_intercepted.load(std::memory_order_relaxed);
}

} // namespace zek::test
