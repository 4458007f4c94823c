#include "CFFTSpecPool.h"

#include "CMemPool.h"
#include "CSpinLock.h"
#include "Fft.h"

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

// Every list and count is guarded by the pool's spin lock, held for a pop, a push or a read only (never
// while a holder is made or freed: the audio thread may be waiting).
constinit CSpinLock g_poolLock;
CFFTSpecHolder* g_freeLists[kFftSpecPoolOrders] = {};
int32_t g_holderCounts[kFftSpecPoolOrders] = {};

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

// Makes a holder for the order; null (with nothing left allocated) when a step fails. Called without the
// lock.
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
    {
        CSpinLocker lock(g_poolLock);
        if (CFFTSpecHolder* holder = g_freeLists[order])
        {
            g_freeLists[order] = holder->next;
            holder->next = nullptr;
            return holder;
        }
    }
    CFFTSpecHolder* holder = createFftSpecHolder(order);
    if (holder)
    {
        CSpinLocker lock(g_poolLock);
        ++g_holderCounts[order];
    }
    return holder;
}

void returnFftSpecHolder(CFFTSpecHolder* holder) noexcept
{
    if (!holder)
        return;
    CSpinLocker lock(g_poolLock);
    holder->next = g_freeLists[holder->order];
    g_freeLists[holder->order] = holder;
}

void freeFftSpecPool() noexcept
{
    // The lists are taken whole under the lock and freed outside it, from order 30 down to 0.
    CFFTSpecHolder* taken[kFftSpecPoolOrders];
    {
        CSpinLocker lock(g_poolLock);
        for (int32_t order = 0; order < kFftSpecPoolOrders; ++order)
        {
            taken[order] = g_freeLists[order];
            g_freeLists[order] = nullptr;
            for (CFFTSpecHolder* h = taken[order]; h; h = h->next)
                --g_holderCounts[order];
        }
    }
    for (int32_t order = kFftSpecPoolOrders - 1; order >= 0; --order)
    {
        while (CFFTSpecHolder* holder = taken[order])
        {
            taken[order] = holder->next;
            freeHolder(holder);
        }
    }
}

int32_t fftSpecHolderCount(int32_t order) noexcept
{
    if (order < 0 || order >= kFftSpecPoolOrders)
        return 0;
    CSpinLocker lock(g_poolLock);
    return g_holderCounts[order];
}

} // namespace zek
