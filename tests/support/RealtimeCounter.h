// The real-time check shared by every audio test: counts what an audio thread must never do after its
// first block.
//
// Linked into a test program (Release builds only: the sanitizers own malloc), it interposes the malloc
// family, every form of operator new and delete, pthread_mutex_lock/trylock, write and the file-system calls
// (RealtimeFileCalls.cpp: opening, stat, making, renaming, removing and locking files), and observes the
// framework's pool allocator, its refills and its spin locks' waits. Calls made on threads marked as audio
// threads are counted; calls on other threads pass through untouched. A test marks its audio thread with an
// AudioThreadScope, warms up, resets the counts, runs its blocks and expects every count to be zero.
#pragma once

#include <cstdint>

namespace zek::test
{

struct RealtimeCounts
{
    uint64_t allocs = 0;      // malloc, calloc, realloc, aligned forms, operator new
    uint64_t frees = 0;       // free, operator delete
    uint64_t mutexLocks = 0;  // pthread_mutex_lock and pthread_mutex_trylock (std::mutex and friends)
    uint64_t writes = 0;      // write (console and file output end there)
    uint64_t poolCalls = 0;   // pool allocator calls (see poolSetObserver in CMemPool.h)
    uint64_t lockWaits = 0;   // spin-lock calls that found the lock held and waited (CSpinLock::lock)
    uint64_t poolRefills = 0; // a dry pool refilled, or another thread's refill waited for (see CMemPool.h)
    uint64_t fileCalls = 0;   // open, fopen, stat, mkdir, rename, unlink, flock and their *at forms

    uint64_t total() const
    {
        return allocs + frees + mutexLocks + writes + poolCalls + lockWaits + poolRefills + fileCalls;
    }
    RealtimeCounts& operator+=(const RealtimeCounts& c)
    {
        allocs += c.allocs;
        frees += c.frees;
        mutexLocks += c.mutexLocks;
        writes += c.writes;
        poolCalls += c.poolCalls;
        lockWaits += c.lockWaits;
        poolRefills += c.poolRefills;
        fileCalls += c.fileCalls;
        return *this;
    }
};

// Marks the calling thread as an audio thread while the scope lives. On entry the thread's pool cache is
// returned, so that every pool call of the thread is seen. Scopes nest.
class AudioThreadScope
{
public:
    AudioThreadScope();
    ~AudioThreadScope();
    AudioThreadScope(const AudioThreadScope&) = delete;
    AudioThreadScope& operator=(const AudioThreadScope&) = delete;
};

// Totals over every marked thread since the last reset.
RealtimeCounts realtimeCounts();
void resetRealtimeCounts();

// The usual check in one call: marks the calling thread as an audio thread, makes `warmUp` calls of
// `call(k)`, resets the counts and makes `counted` more (k counts from 0 in each run); the counts are those
// of the counted calls. `call` returns false when a call failed, which ends the runs (allCallsOk false).
struct CountedCalls
{
    RealtimeCounts counts;
    bool allCallsOk = true;
};
template<class Call>
CountedCalls countAfterWarmUp(int warmUp, int counted, Call&& call)
{
    CountedCalls result;
    AudioThreadScope scope;
    for (int k = 0; k < warmUp && result.allCallsOk; ++k)
        result.allCallsOk = call(k);
    resetRealtimeCounts();
    for (int k = 0; k < counted && result.allCallsOk; ++k)
        result.allCallsOk = call(k);
    result.counts = realtimeCounts();
    return result;
}

// Lock waits on marked threads since the program started (resetRealtimeCounts leaves it). Every test program
// with the counter checks at its end that it is zero, whatever its tests looked at: a wait on an audio
// thread fails the program. A test that makes one on purpose takes it back with forgiveLockWaits.
uint64_t lockWaitsSinceStart();
void forgiveLockWaits(uint64_t count);

// Called on a marked thread for each allocation, pool refill and spin-lock wait it counts, after counting
// (null: none). The observer runs as an unmarked thread, so that what it allocates itself (a backtrace's
// first call) is neither counted nor observed. A benchmark keeps the stacks of the first ones with it.
void setAllocationObserver(void (*observer)());

// True when the interposers are in place (they are whenever this library is linked). A test may assert it
// so that a build that lost the interposition cannot pass by counting nothing.
bool realtimeCounterActive();

} // namespace zek::test
