/*
 * Hands out blocks of doubles, each behind a header that holds its pool, capacity, size class and
 * reference count. allocate tries a free list before the system allocator, and the release that
 * drops the last reference puts the block back on its list. The header names the pool, so retain
 * and release need only the data pointer.
 */
#include "CAudioBufferPool.h"

#include "CAudioEngineSeam.h"

#include <cstdlib>
#include <new>

namespace zek
{

// 64 bytes, so that the data after it keeps the allocation's 64-byte alignment.
struct alignas(64) CAudioBufferPool::Header
{
    CAudioBufferPool* pool;
    Header* next;
    int32_t refs;
    int32_t capacity;
    uint32_t magic;
    uint32_t sizeClass;
};

namespace
{
constexpr uint32_t kMagic = 0xB0FFE12u;
}

CAudioBufferPool::Header* CAudioBufferPool::headerOf(const double* data) noexcept
{
    auto* h = reinterpret_cast<Header*>(const_cast<double*>(data)) - 1;
    return h->magic == kMagic ? h : nullptr;
}

CAudioBufferPool::~CAudioBufferPool()
{
    // Only blocks on the free lists are freed. A buffer still held would keep a pointer to a dead
    // pool, so holders must release first.
    for (Header*& list : m_free)
        while (list)
        {
            Header* h = list;
            list = h->next;
            h->magic = 0;
            std::free(h);
        }
}

double* CAudioBufferPool::allocate(int32_t samples) noexcept
{
    if (samples < 1)
    {
        ++m_emptyRequests;
        samples = 1;
    }
    if (m_failAfter == 0)
        return nullptr;
    if (m_failAfter > 0)
        --m_failAfter;
    // 64 samples give class 0, 65 give class 1 and 8192 give 127; from 8193 on, requests share the
    // last list.
    const int cls = (samples - 1) / kClassSamples;
    const int list = cls < kClassCount ? cls : kClassCount;
    Header* h = nullptr;
    if (list < kClassCount)
    {
        h = m_free[list];
        if (h)
            m_free[list] = h->next;
    }
    else if (m_free[list] && m_free[list]->capacity >= samples)
    {
        h = m_free[list];
        m_free[list] = h->next;
    }
    if (!h)
    {
        // A block made for 65 samples gets 128, so it suits any later request of its class. Large
        // sizes round up to 8 doubles (8193 to 8200), keeping the byte size a multiple of 64.
        const int32_t cap = list < kClassCount ? (cls + 1) * kClassSamples : (samples + 7) / 8 * 8;
        void* raw = std::aligned_alloc(64, sizeof(Header) + sizeof(double) * size_t(cap));
        if (!raw)
            return nullptr;
        h = new (raw) Header{this, nullptr, 0, cap, kMagic, uint32_t(list)};
    }
    h->refs = 1;
    h->next = nullptr;
    ++m_live;
    ++m_allocations;
    return reinterpret_cast<double*>(h + 1);
}

void CAudioBufferPool::retain(double* data, int32_t count) noexcept
{
    Header* h = data ? headerOf(data) : nullptr;
    if (h && h->refs > 0)
        h->refs += count;
    else if (h)
        ++h->pool->m_badReleases; // reviving a dead buffer is as wrong as releasing it twice
}

void CAudioBufferPool::release(double* data) noexcept
{
    if (!data)
        return;
    Header* h = headerOf(data);
    if (!h || h->refs <= 0)
    {
        if (h)
            ++h->pool->m_badReleases;
        return;
    }
    if (--h->refs > 0)
        return;
    CAudioBufferPool* pool = h->pool;
    // The magic stays set while the block is free, so a second release still finds the header,
    // sees a count of 0 and is counted as bad.
    h->next = pool->m_free[h->sizeClass];
    pool->m_free[h->sizeClass] = h;
    --pool->m_live;
}

int32_t CAudioBufferPool::refCount(const double* data) noexcept
{
    Header* h = data ? headerOf(data) : nullptr;
    return h ? h->refs : -1;
}

int32_t CAudioBufferPool::capacity(const double* data) noexcept
{
    Header* h = data ? headerOf(data) : nullptr;
    return h ? h->capacity : 0;
}

// --- the engine seam

double* audioBufferAllocate(CAudioBufferPool* pool, int32_t samples) noexcept
{
    return pool ? pool->allocate(samples) : nullptr;
}

void audioBufferRetain(double* data, int32_t count) noexcept
{
    CAudioBufferPool::retain(data, count);
}

void audioBufferRelease(double* data) noexcept
{
    CAudioBufferPool::release(data);
}

} // namespace zek
