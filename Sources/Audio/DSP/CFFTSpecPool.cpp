#include "CFFTSpecPool.h"

#include "CMemPool.h"
#include "Fft.h"

#include <pthread.h>

namespace zek
{

namespace
{

void* poolAllocator(size_t bytes)
{
    return poolAlloc(bytes);
}

void poolReleaser(void* block)
{
    poolFree(block);
}

// Every list and count is guarded by the mutex; recursive because a creation may be reached again from
// code that already holds it.
pthread_mutex_t g_poolMutex = PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP;
CFFTSpecHolder* g_freeLists[kFftSpecPoolOrders] = {};
int32_t g_holderCounts[kFftSpecPoolOrders] = {};

class CPoolLock
{
public:
    CPoolLock() noexcept { pthread_mutex_lock(&g_poolMutex); }
    ~CPoolLock() { pthread_mutex_unlock(&g_poolMutex); }
    CPoolLock(const CPoolLock&) = delete;
    CPoolLock& operator=(const CPoolLock&) = delete;
};

void releaseIfSet(void* block) noexcept
{
    if (block)
        g_fftSpecPoolAllocator.release(block);
}

void freeHolder(CFFTSpecHolder* holder) noexcept
{
    releaseIfSet(holder->workBuffer);
    releaseIfSet(holder->specMemory);
    g_fftSpecPoolAllocator.release(holder);
}

// Makes a holder for the order; null (with nothing left allocated) when a step fails. Called under the
// mutex.
CFFTSpecHolder* createFftSpecHolder(int32_t order) noexcept
{
    int32_t specSize = 0, initSize = 0, workSize = 0;
    if (fftGetSizeReal(order, kFftNoScale, 1, &specSize, &initSize, &workSize) != kFftOk)
        return nullptr;
    auto* holder = static_cast<CFFTSpecHolder*>(g_fftSpecPoolAllocator.allocate(sizeof(CFFTSpecHolder)));
    if (!holder)
        return nullptr;
    *holder = CFFTSpecHolder{
        order, int32_t(1) << order, 1.0 / double(int64_t(1) << order), nullptr, nullptr, nullptr, nullptr};
    // The FFT aligns its work buffer to 64 bytes inside the block it is given: room for that on top.
    void* init = initSize > 0 ? g_fftSpecPoolAllocator.allocate(size_t(initSize)) : nullptr;
    holder->specMemory = static_cast<uint8_t*>(g_fftSpecPoolAllocator.allocate(size_t(specSize)));
    holder->workBuffer = workSize > 0
                             ? static_cast<uint8_t*>(g_fftSpecPoolAllocator.allocate(size_t(workSize) + 64))
                             : nullptr;
    const bool allocated =
        holder->specMemory && (initSize == 0 || init) && (workSize == 0 || holder->workBuffer);
    if (!allocated || fftInitReal(&holder->spec, order, kFftNoScale, 1, holder->specMemory,
                                  static_cast<uint8_t*>(init)) != kFftOk)
    {
        releaseIfSet(init);
        releaseIfSet(holder->workBuffer);
        releaseIfSet(holder->specMemory);
        g_fftSpecPoolAllocator.release(holder);
        return nullptr;
    }
    releaseIfSet(init);
    return holder;
}

// The unload handler: a static object whose destructor is registered when the module is loaded, after the
// memory pools' handler, so that it runs before the pools go away.
struct CFFTSpecPoolReaper
{
    ~CFFTSpecPoolReaper() { freeFftSpecPool(); }
};
CFFTSpecPoolReaper g_reaper;

} // namespace

CFFTSpecPoolAllocator g_fftSpecPoolAllocator = {poolAllocator, poolReleaser};

CFFTSpecHolder* getFftSpecForOrder(int32_t order) noexcept
{
    if (order < 0 || order >= kFftSpecPoolOrders)
        return nullptr;
    CPoolLock lock;
    CFFTSpecHolder* holder = g_freeLists[order];
    if (holder)
    {
        g_freeLists[order] = holder->next;
        holder->next = nullptr;
        return holder;
    }
    holder = createFftSpecHolder(order);
    if (holder)
        ++g_holderCounts[order];
    return holder;
}

void returnFftSpecHolder(CFFTSpecHolder* holder) noexcept
{
    if (!holder)
        return;
    CPoolLock lock;
    holder->next = g_freeLists[holder->order];
    g_freeLists[holder->order] = holder;
}

void freeFftSpecPool() noexcept
{
    CPoolLock lock;
    for (int32_t order = kFftSpecPoolOrders - 1; order >= 0; --order)
    {
        while (CFFTSpecHolder* holder = g_freeLists[order])
        {
            g_freeLists[order] = holder->next;
            freeHolder(holder);
            --g_holderCounts[order];
        }
    }
}

int32_t fftSpecHolderCount(int32_t order) noexcept
{
    if (order < 0 || order >= kFftSpecPoolOrders)
        return 0;
    CPoolLock lock;
    return g_holderCounts[order];
}

} // namespace zek
