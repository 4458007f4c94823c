#include "CAudioBufferPool.h"

#include "CMemPool.h"

#include <algorithm>

namespace zek
{

void* CAudioBufferPool::operator new(size_t size) noexcept
{
    return poolAlloc(size);
}

void CAudioBufferPool::operator delete(void* block) noexcept
{
    poolFree(block);
}

CAudioBufferPool::~CAudioBufferPool()
{
    for (int c = 0; c <= kLargeClass; ++c)
    {
        while (double* data = popFree(c))
            freeBlock(data);
    }
}

double* CAudioBufferPool::makeBlock(uint32_t sizeClass, uint32_t capacity) noexcept
{
    void* raw = poolAlloc(size_t(capacity) + kOverhead);
    if (!raw)
        return nullptr;
    // (raw + 32) rounded down to 16, plus 16: aligned, with the header and capacity inside the raw block.
    const uintptr_t base = (reinterpret_cast<uintptr_t>(raw) + 32) & ~uintptr_t(15);
    double* data = reinterpret_cast<double*>(base + 16);
    CAudioBufferHeader* h = header(data);
    h->raw = raw;
    h->pool = this;
    h->sizeClass = sizeClass;
    h->capacity = capacity;
    h->refCount = 1;
    h->pass = m_pass;
    if (sizeClass < uint32_t(kClassCount))
        ++m_made[sizeClass];
    return data;
}

bool CAudioBufferPool::makeUpTo(int sizeClass, int32_t count) noexcept
{
    if (sizeClass < 0 || sizeClass >= kClassCount)
        return false;
    m_topCounted = std::max(m_topCounted, int32_t(sizeClass));
    while (int32_t(m_made[sizeClass]) < count)
    {
        double* data = makeBlock(uint32_t(sizeClass), uint32_t(sizeClass + 1) * kClassBytes);
        if (!data)
            return false;
        pushFree(data, uint32_t(sizeClass));
    }
    return true;
}

void CAudioBufferPool::giveBackUntaken() noexcept
{
    for (int c = m_topCounted + 1; c < kClassCount; ++c)
        for (double** link = &m_heads[c]; *link;)
        {
            double* data = *link;
            if (header(data)->pass == m_pass)
            {
                link = reinterpret_cast<double**>(data);
                continue;
            }
            *link = *reinterpret_cast<double**>(data);
            freeBlock(data);
            --m_made[c];
        }
}

void CAudioBufferPool::freeBlock(double* data) noexcept
{
    poolFree(header(data)->raw);
}

double* CAudioBufferPool::allocateSlow(int32_t bytes) noexcept
{
    if (bytes < 1)
        bytes = 1;
    if (bytes <= kMaxClassBytes)
    {
        const int c = (bytes - 1) >> 9;
        if (double* data = popFreeFromClass(c))
            return data;
        return makeBlock(uint32_t(c), uint32_t(c + 1) * kClassBytes);
    }
    // The free large blocks stay in the pool when none fits: each is a reserve some design was sized for.
    if (double* data = takeLargeFit(uint32_t(bytes)))
        return data;
    return makeBlock(kLargeClass, uint32_t(bytes));
}

double* CAudioBufferPool::popFreeFromClass(int sizeClass) noexcept
{
    // A free block of a larger class serves too (it goes back to its own list): the pool is sized with whole
    // chunks, and a shorter chunk must not grow it.
    for (int d = sizeClass; d < kClassCount; ++d)
        if (double* data = popFree(d))
            return data;
    return nullptr;
}

double* CAudioBufferPool::reserveBuffer(int32_t samples) noexcept
{
    if (samples < 1 || samples > kMaxSamples)
        return nullptr;
    const int32_t bytes = samples * int32_t(sizeof(double));
    if (bytes <= kMaxClassBytes)
    {
        const int c = (bytes - 1) >> 9;
        if (double* data = popFree(c))
            return data;
        return makeBlock(uint32_t(c), uint32_t(c + 1) * kClassBytes);
    }
    for (double** link = &m_heads[kLargeClass]; *link; link = reinterpret_cast<double**>(*link))
        if (header(*link)->capacity == uint32_t(bytes))
        {
            double* data = *link;
            *link = *reinterpret_cast<double**>(data);
            header(data)->pass = m_pass;
            return data;
        }
    return makeBlock(kLargeClass, uint32_t(bytes));
}

double* CAudioBufferPool::takeLargeFit(uint32_t bytes) noexcept
{
    // The smallest free large block that holds the request, wherever it sits in the list: a large block the
    // pool kept is a reserve for a design of that size, and a smaller request must leave the larger blocks to
    // the larger designs.
    double** bestLink = nullptr;
    uint32_t bestCapacity = UINT32_MAX;
    for (double** link = &m_heads[kLargeClass]; *link; link = reinterpret_cast<double**>(*link))
    {
        const uint32_t capacity = header(*link)->capacity;
        if (capacity >= bytes && (!bestLink || capacity < bestCapacity))
        {
            bestLink = link;
            bestCapacity = capacity;
        }
    }
    if (!bestLink)
        return nullptr;
    double* data = *bestLink;
    *bestLink = *reinterpret_cast<double**>(data);
    header(data)->pass = m_pass;
    return data;
}

void* CAudioBufferPoolSet::operator new(size_t size) noexcept
{
    return poolAlloc(size);
}

void CAudioBufferPoolSet::operator delete(void* block) noexcept
{
    poolFree(block);
}

CAudioBufferPoolSet::~CAudioBufferPoolSet()
{
    for (int i = m_pools.count() - 1; i >= 0; --i)
        delete m_pools[i];
}

CAudioBufferPool* CAudioBufferPoolSet::getPool(int index) noexcept
{
    if (index < 0)
        return nullptr;
    if (index >= m_pools.count() && !m_pools.setCount(index + 1))
        return nullptr;
    if (!m_pools[index])
        m_pools[index] = new CAudioBufferPool();
    return m_pools[index];
}

} // namespace zek
