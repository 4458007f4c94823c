#include "CFFTSpecPool.h"

#include "CMemPool.h"
#include "Fft.h"

#include <atomic>
#include <cstddef>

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

// The free lists are lock-free stacks linked through the holders' first words; their heads carry a
// generation, so a holder popped and pushed back between another thread's read and its swap fails that
// swap. A pop may read the link of a holder that another thread has taken, or freed (freeFftSpecPool) in
// the meantime: holders live in framework pool blocks, whose chunks outlive them and whose first words stay
// readable while free, and the generation discards what was read.
using CSpecFreeList = CPoolStack<0>;
static_assert(offsetof(CFFTSpecHolder, next) == 0);
constinit CSpecFreeList g_freeLists[kFftSpecPoolOrders];
constinit std::atomic<int32_t> g_holderCounts[kFftSpecPoolOrders] = {};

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
    *holder = CFFTSpecHolder{nullptr, order,  int32_t(1) << order, 1.0 / double(int64_t(1) << order), nullptr,
                             nullptr, nullptr};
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
    if (auto* holder = static_cast<CFFTSpecHolder*>(g_freeLists[order].pop()))
    {
        holder->next = nullptr;
        return holder;
    }
    CFFTSpecHolder* holder = createFftSpecHolder(order);
    if (holder)
        g_holderCounts[order].fetch_add(1, std::memory_order_relaxed);
    return holder;
}

void returnFftSpecHolder(CFFTSpecHolder* holder) noexcept
{
    if (!holder)
        return;
    g_freeLists[holder->order].push(holder);
}

void freeFftSpecPool() noexcept
{
    for (int32_t order = kFftSpecPoolOrders - 1; order >= 0; --order)
    {
        while (auto* holder = static_cast<CFFTSpecHolder*>(g_freeLists[order].pop()))
        {
            g_holderCounts[order].fetch_sub(1, std::memory_order_relaxed);
            freeHolder(holder);
        }
    }
}

int32_t fftSpecHolderCount(int32_t order) noexcept
{
    if (order < 0 || order >= kFftSpecPoolOrders)
        return 0;
    return g_holderCounts[order].load(std::memory_order_relaxed);
}

} // namespace zek
