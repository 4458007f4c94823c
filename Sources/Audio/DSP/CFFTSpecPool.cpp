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

// The record and tables of one order, made once and read by every holder of the order.
struct CFFTSharedSpec
{
    const FftSpecReal* spec; // inside memory
    uint8_t* memory;         // framework pooled block of the size fftGetSizeReal gives
};
constinit std::atomic<CFFTSharedSpec*> g_sharedSpecs[kFftSpecPoolOrders] = {};

void freeShared(CFFTSharedSpec* shared) noexcept
{
    releaseIfSet(shared->memory);
    g_fftSpecPoolAllocator.release(shared);
}

// The order's shared record, made by the first caller that needs it. Two threads that make it at once
// both build one, the first to publish wins and the other frees its own: no caller waits for another.
const FftSpecReal* sharedSpecFor(int32_t order, int32_t specSize, int32_t initSize) noexcept
{
    if (CFFTSharedSpec* shared = g_sharedSpecs[order].load(std::memory_order_acquire))
        return shared->spec;
    auto* made = static_cast<CFFTSharedSpec*>(g_fftSpecPoolAllocator.allocate(sizeof(CFFTSharedSpec)));
    if (!made)
        return nullptr;
    *made = CFFTSharedSpec{nullptr, static_cast<uint8_t*>(g_fftSpecPoolAllocator.allocate(size_t(specSize)))};
    void* init = initSize > 0 ? g_fftSpecPoolAllocator.allocate(size_t(initSize)) : nullptr;
    FftSpecReal* spec = nullptr;
    const bool built =
        made->memory && (initSize == 0 || init) &&
        fftInitReal(&spec, order, kFftNoScale, 1, made->memory, static_cast<uint8_t*>(init)) == kFftOk;
    releaseIfSet(init);
    if (!built)
    {
        freeShared(made);
        return nullptr;
    }
    made->spec = spec;
    CFFTSharedSpec* expected = nullptr;
    if (g_sharedSpecs[order].compare_exchange_strong(expected, made, std::memory_order_acq_rel,
                                                     std::memory_order_acquire))
        return spec;
    freeShared(made);
    return expected->spec;
}

void freeHolder(CFFTSpecHolder* holder) noexcept
{
    releaseIfSet(holder->workBuffer);
    g_fftSpecPoolAllocator.release(holder);
}

// Makes a holder for the order; null (with nothing left allocated) when a step fails. Called without the
// lock.
CFFTSpecHolder* createFftSpecHolder(int32_t order) noexcept
{
    int32_t specSize = 0, initSize = 0, workSize = 0;
    if (fftGetSizeReal(order, kFftNoScale, 1, &specSize, &initSize, &workSize) != kFftOk)
        return nullptr;
    const FftSpecReal* spec = sharedSpecFor(order, specSize, initSize);
    if (!spec)
        return nullptr;
    auto* holder = static_cast<CFFTSpecHolder*>(g_fftSpecPoolAllocator.allocate(sizeof(CFFTSpecHolder)));
    if (!holder)
        return nullptr;
    *holder =
        CFFTSpecHolder{nullptr, order, int32_t(1) << order, 1.0 / double(int64_t(1) << order), spec, nullptr};
    // The FFT aligns its work buffer to 64 bytes inside the block it is given: room for that on top.
    holder->workBuffer = workSize > 0
                             ? static_cast<uint8_t*>(g_fftSpecPoolAllocator.allocate(size_t(workSize) + 64))
                             : nullptr;
    if (workSize > 0 && !holder->workBuffer)
    {
        g_fftSpecPoolAllocator.release(holder);
        return nullptr;
    }
    return holder;
}

// The unload handler: a static object whose destructor is registered when the module is loaded, after the
// memory pools' handler, so that it runs before the pools go away.
struct CFFTSpecPoolReaper
{
    ~CFFTSpecPoolReaper()
    {
        freeFftSpecPool();
        // Nothing holds a holder any more: the records go too.
        for (std::atomic<CFFTSharedSpec*>& slot : g_sharedSpecs)
            if (CFFTSharedSpec* shared = slot.exchange(nullptr, std::memory_order_acq_rel))
                freeShared(shared);
    }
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
