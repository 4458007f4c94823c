#include "CMemPool.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <immintrin.h>
#include <pthread.h>
#include <sys/mman.h>
#include <time.h>

#if ZEK_POOL_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace zek
{

namespace
{

// Bytes a chunk takes beyond its slots: the 8-byte chunk link plus room to align the first block.
constexpr size_t kChunkExtra = 24;
// Polls of the free lists (a microsecond or two) before a refill waits for the refill lock or takes a chunk.
constexpr int kRefillPolls = 64;
// Bytes a large block takes beyond the request: up to 15 for alignment, the 8-byte size, the class byte
// and the offset byte.
constexpr size_t kLargeExtra = 25;

uint8_t* alignedBlockAfter(uint8_t* raw) noexcept
{
    return reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(raw) + 25) & ~uintptr_t(15));
}

// Blocks of this size and more are mapped from the system apart and unmapped when freed. The allocator keeps
// what a thread frees in that thread's arena, and after the first such free it serves blocks up to 32 MiB
// from there: a list of many megabytes read or written once on a worker thread would otherwise stay in the
// process's memory for good.
constexpr size_t kMappedBytes = size_t(1) << 20;

bool isMapped(size_t size) noexcept
{
    return size >= kMappedBytes;
}

size_t mappedLength(size_t size) noexcept
{
    constexpr size_t kPage = 4096;
    return (size + kLargeExtra + kPage - 1) & ~(kPage - 1);
}

void* mapRaw(size_t size) noexcept
{
    void* raw = mmap(nullptr, mappedLength(size), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return raw == MAP_FAILED ? nullptr : raw;
}

} // namespace

// Constant initialisation: the table is ready before any constructor of the process runs.
#define ZEK_POOL(k) CMemPool(kPoolClassStep*((k) + 1), (k))
#define ZEK_POOL4(k) ZEK_POOL(k), ZEK_POOL((k) + 1), ZEK_POOL((k) + 2), ZEK_POOL((k) + 3)
#define ZEK_POOL16(k) ZEK_POOL4(k), ZEK_POOL4((k) + 4), ZEK_POOL4((k) + 8), ZEK_POOL4((k) + 12)
#define ZEK_POOL64(k) ZEK_POOL16(k), ZEK_POOL16((k) + 16), ZEK_POOL16((k) + 32), ZEK_POOL16((k) + 48)
constinit CMemPool g_memPools[kPoolClassCount] = {
    ZEK_POOL64(0),  ZEK_POOL64(64), ZEK_POOL64(128), ZEK_POOL16(192), ZEK_POOL16(208), ZEK_POOL16(224),
    ZEK_POOL4(240), ZEK_POOL4(244), ZEK_POOL4(248),  ZEK_POOL(252),   ZEK_POOL(253),   ZEK_POOL(254)};
#undef ZEK_POOL64
#undef ZEK_POOL16
#undef ZEK_POOL4
#undef ZEK_POOL

#if ZEK_POOL_ASAN
void poolPoison(void* block, size_t blockSize) noexcept
{
    if (blockSize > 16)
        __asan_poison_memory_region(static_cast<uint8_t*>(block) + 16, blockSize - 16);
}

void poolUnpoison(void* block, size_t blockSize) noexcept
{
    __asan_unpoison_memory_region(block, blockSize);
}
#endif

void CMemPool::free(void* block) noexcept
{
    poolPoison(block, blockSize());
    // A block freed here (by a real-time thread, or a thread without a cache) fills the set-aside list first
    // while a real-time thread has drawn from it.
    if (__atomic_load_n(&m_asideCount, __ATOMIC_RELAXED) < int64_t(reservedBlocks()))
        pushAside(block);
    else
        m_freeList.push(block);
}

void CMemPool::pushAside(void* block) noexcept
{
    m_aside.push(block);
    __atomic_add_fetch(&m_asideCount, 1, __ATOMIC_RELAXED);
}

namespace
{

// The classes whose set-aside list a real-time thread drew from since the last top-up, one bit a class: the
// top-up looks at these alone, so that with nothing taken it touches no pool. A class's bit is set after its
// count went down (release) and cleared before its top-up reads the count (acquire), so a take the top-up
// misses leaves its bit for the next one.
constexpr int kShortWordCount = (kPoolClassCount + 63) / 64;
std::atomic<uint64_t> g_shortClasses[kShortWordCount] = {};

void markShort(int classIndex) noexcept
{
    if (unsigned(classIndex) < unsigned(kPoolClassCount))
        g_shortClasses[classIndex / 64].fetch_or(uint64_t(1) << (classIndex % 64), std::memory_order_release);
}

} // namespace

void* CMemPool::takeAside() noexcept
{
    if (!poolInRealtime())
        return nullptr;
    void* block = m_aside.pop();
    if (block)
    {
        __atomic_sub_fetch(&m_asideCount, 1, __ATOMIC_RELAXED);
        markShort(m_classIndex);
    }
    return block;
}

namespace
{

void* linkOf(void* block) noexcept
{
    return *static_cast<void**>(block);
}

} // namespace

namespace
{
constexpr uint64_t kMoveStarted = 1;
constexpr uint64_t kMoveDone = (uint64_t(1) << 32) - 1; // added at the end: one more done, one fewer running
} // namespace

void* CMemPool::takeFromBatch() noexcept
{
    if (m_batches.isEmpty())
        return nullptr;
    // The first block goes to the caller, the rest to the list of single blocks. The split is announced
    // before the pop and counted as done after the push, so that a refill never mistakes the moment in
    // between (the blocks on neither list) for an empty pool.
    __atomic_add_fetch(&m_batchMoves, kMoveStarted, __ATOMIC_SEQ_CST);
    void* first = m_batches.pop();
    if (first)
        if (void* rest = linkOf(first))
        {
            void* last = rest;
            while (void* next = linkOf(last))
                last = next;
            m_freeList.pushChain(rest, last);
        }
    __atomic_add_fetch(&m_batchMoves, kMoveDone, __ATOMIC_SEQ_CST);
    return first;
}

bool CMemPool::batchMoveSeen(uint64_t before) const noexcept
{
    const uint64_t now = __atomic_load_n(&m_batchMoves, __ATOMIC_SEQ_CST);
    return now != before || (now & 0xffffffffu) != 0;
}

void* CMemPool::allocSlow() noexcept
{
    void* block = takeFromBatch();
    if (!block)
        block = takeAside();
    if (block)
    {
        poolUnpoison(block, blockSize());
        return block;
    }
    return refill();
}

namespace
{
std::atomic<PoolRefillObserver> g_refillObserver{nullptr};

void observeRefill() noexcept
{
    if (const PoolRefillObserver observer = g_refillObserver.load(std::memory_order_acquire))
        observer();
}
} // namespace

void poolSetRefillObserver(PoolRefillObserver observer) noexcept
{
    g_refillObserver.store(observer, std::memory_order_release);
}

void* CMemPool::refill() noexcept
{
    // While another thread refills, poll the free list for a moment, where its new blocks (or blocks freed
    // by anyone) will appear; then wait for the lock, sleeping (the refiller may be a thread this one has
    // preempted on its core, which only gets the core back while this one sleeps).
    for (int poll = 0; !m_lock.tryLock(); ++poll)
    {
        if (void* block = tryAlloc())
            return block;
        if (poll == kRefillPolls)
        {
            // The pool has run dry and a system allocation follows (here or in the refiller): reported as the
            // refill it is, not as a wait on a lock.
            observeRefill();
            m_lock.lockUnobserved();
            break;
        }
        _mm_pause();
    }
    // Both lists empty while a batch is being split is not an empty pool: its blocks reach the free list
    // in a moment (the split is a short walk without locks), so look again rather than take a chunk. After
    // a moment's polling, between looks, sleep: a splitter this thread has preempted on its core finishes
    // only while it sleeps.
    void* block = nullptr;
    for (int poll = 0;; ++poll)
    {
        const uint64_t moves = __atomic_load_n(&m_batchMoves, __ATOMIC_SEQ_CST);
        block = tryAlloc();
        if (block || !batchMoveSeen(moves))
            break;
        if (poll < kRefillPolls)
            _mm_pause();
        else
        {
            const timespec pause{0, 20000};
            nanosleep(&pause, nullptr);
        }
    }
    if (!block)
    {
        observeRefill();
        block = refillLocked();
    }
    m_lock.unlock();
    return block;
}

uint8_t* CMemPool::newChunkLocked(uint64_t count) noexcept
{
    const size_t slot = m_slotSize;
    if (count == 0 || count > (SIZE_MAX - kChunkExtra) / slot)
        return nullptr;
    auto* chunk = static_cast<uint8_t*>(std::malloc(slot * count + kChunkExtra));
    if (!chunk)
        return nullptr;
    *reinterpret_cast<void**>(chunk) = m_chunks;
    m_chunks = chunk;

    // Each block's class byte lies in the spare bytes of the slot before it (the first one's in the chunk
    // head). The blocks are linked in address order, ready to be pushed in one swap.
    uint8_t* first = alignedBlockAfter(chunk);
    const auto classByte = static_cast<uint8_t>(m_classIndex);
    const size_t size = blockSize();
    for (uint64_t i = 0; i < count; ++i)
    {
        uint8_t* block = first + i * slot;
        block[-1] = classByte;
        *reinterpret_cast<void**>(block) = i + 1 < count ? block + slot : nullptr;
        poolPoison(block, size);
    }
    return first;
}

void* CMemPool::refillLocked() noexcept
{
    const uint64_t count = m_refillCount;
    uint8_t* first = newChunkLocked(count);
    if (!first)
        return nullptr;
    // The first block is the caller's, the rest go on the free list.
    if (count > 1)
        m_freeList.pushChain(first + m_slotSize, first + (count - 1) * m_slotSize);
    poolUnpoison(first, blockSize());
    m_refillCount = nextRefillCount(m_refillCount, m_refillLimit);
    return first;
}

bool CMemPool::topUpAsideLocked() noexcept
{
    int64_t missing = int64_t(m_reserved) - __atomic_load_n(&m_asideCount, __ATOMIC_RELAXED);
    // The shared free blocks first (poisoned already, like the set-aside ones), then one chunk for the rest.
    while (missing > 0)
    {
        void* block = m_freeList.pop();
        if (!block)
            block = takeFromBatch();
        if (!block)
            break;
        pushAside(block);
        --missing;
    }
    if (missing <= 0)
        return true;
    uint8_t* first = newChunkLocked(uint64_t(missing));
    if (!first)
        return false;
    m_aside.pushChain(first, first + uint64_t(missing - 1) * m_slotSize);
    __atomic_add_fetch(&m_asideCount, missing, __ATOMIC_RELAXED);
    return true;
}

bool CMemPool::topUpAside() noexcept
{
    if (int64_t(asideBlocks()) >= int64_t(reservedBlocks()))
        return true;
    CSpinLocker locker(m_lock);
    return topUpAsideLocked();
}

bool CMemPool::reserve(uint64_t blocks) noexcept
{
    CSpinLocker locker(m_lock);
    __atomic_store_n(&m_reserved, m_reserved + blocks, __ATOMIC_RELAXED);
    if (topUpAsideLocked())
        return true;
    __atomic_store_n(&m_reserved, m_reserved - blocks, __ATOMIC_RELAXED);
    returnSurplusLocked();
    return false;
}

void CMemPool::release(uint64_t blocks) noexcept
{
    CSpinLocker locker(m_lock);
    __atomic_store_n(&m_reserved, blocks < m_reserved ? m_reserved - blocks : 0, __ATOMIC_RELAXED);
    returnSurplusLocked();
}

void CMemPool::returnSurplusLocked() noexcept
{
    // What the list holds beyond the open reservations goes back to everyone.
    while (__atomic_load_n(&m_asideCount, __ATOMIC_RELAXED) > int64_t(m_reserved))
    {
        void* block = m_aside.pop();
        if (!block)
            break;
        __atomic_sub_fetch(&m_asideCount, 1, __ATOMIC_RELAXED);
        m_freeList.push(block);
    }
}

void CMemPool::destroy() noexcept
{
    m_lock.lock();
    void* chunk = m_chunks;
    while (chunk)
    {
        void* next = *static_cast<void**>(chunk);
        std::free(chunk);
        chunk = next;
    }
    m_chunks = nullptr;
    m_freeList.reset();
    m_batches.reset();
    m_aside.reset();
    m_asideCount = 0;
    m_refillCount = kFirstRefillCount;
    m_reserved = 0;
    m_lock.unlock();
}

// --- per-thread caches

__thread CPoolThreadCache* t_poolCache __attribute__((tls_model("initial-exec"))) = nullptr;

namespace
{

// Bytes a thread keeps cached per class: at least 4 and at most 64 blocks.
constexpr size_t kCacheBytesPerClass = 16384;
constexpr uint32_t kCacheMaxBlocks = 64;
// Bytes by which a thread's limits may grow beyond their starting values, all classes together.
constexpr uint64_t kCacheGrowthBudget = 1 << 20;

// Raised by poolDestroy: a cache made before belongs to chunks that no longer exist.
std::atomic<uint64_t> g_poolGeneration{1};

// The thread-exit hook that returns a thread's cache. Made on the first cache, deleted by poolDestroy so that
// no hook into this module runs once it is gone.
CSpinLock g_cacheKeyLock;
pthread_key_t g_cacheKey;
bool g_cacheKeyValid = false;

void returnCache(CPoolThreadCache* cache) noexcept
{
    const bool current = cache->generation == g_poolGeneration.load(std::memory_order_acquire);
    for (int k = 0; current && k < kPoolClassCount; ++k)
    {
        if (void* blocks = cache->bins[k].head)
            g_memPools[k].freeBatch(blocks);
    }
    std::free(cache);
}

void onThreadExit(void* cache)
{
    t_poolCache = nullptr;
    returnCache(static_cast<CPoolThreadCache*>(cache));
}

__thread int t_poolRealtime __attribute__((tls_model("initial-exec"))) = 0;

CPoolThreadCache* createCache() noexcept
{
    if (t_poolRealtime > 0)
        return nullptr;
    {
        // Only tried: a thread that meets another holding it (a flush, the key's creation) frees this block
        // to the shared lists and makes its cache at a later free. An audio thread never waits here.
        CSpinTryLocker locker(g_cacheKeyLock);
        if (!locker.owns())
            return nullptr;
        if (!g_cacheKeyValid)
            g_cacheKeyValid = pthread_key_create(&g_cacheKey, onThreadExit) == 0;
        if (!g_cacheKeyValid)
            return nullptr;
    }
    auto* cache = static_cast<CPoolThreadCache*>(std::calloc(1, sizeof(CPoolThreadCache)));
    if (!cache)
        return nullptr;
    for (int k = 0; k < kPoolClassCount; ++k)
    {
        const size_t fit = kCacheBytesPerClass / (kPoolClassStep * (k + 1));
        cache->bins[k].limit = uint32_t(fit < 4 ? 4 : fit > kCacheMaxBlocks ? kCacheMaxBlocks : fit);
    }
    cache->generation = g_poolGeneration.load(std::memory_order_acquire);
    cache->growthBudget = kCacheGrowthBudget;
    if (pthread_setspecific(g_cacheKey, cache) != 0)
    {
        std::free(cache);
        return nullptr;
    }
    t_poolCache = cache;
    return cache;
}

// Doubles the limit of a full bin while it is below the maximum and the thread's growth budget allows.
bool growBin(CPoolThreadCache& cache, CPoolCacheBin& bin, unsigned classIndex) noexcept
{
    if (bin.limit >= kCacheMaxBlocks)
        return false;
    const uint32_t grown = bin.limit * 2 > kCacheMaxBlocks ? kCacheMaxBlocks : bin.limit * 2;
    const uint64_t bytes = uint64_t(grown - bin.limit) * kPoolClassStep * (classIndex + 1);
    if (bytes > cache.growthBudget)
        return false;
    cache.growthBudget -= bytes;
    bin.limit = grown;
    return true;
}

// Hands the older half of a full bin to the shared lists as one batch; the recent blocks stay cached.
void spillBin(CPoolCacheBin& bin, unsigned classIndex) noexcept
{
    const uint32_t keep = bin.limit / 2;
    void* cut = bin.head;
    for (uint32_t i = 1; i < keep; ++i)
        cut = *static_cast<void**>(cut);
    void* older = *static_cast<void**>(cut);
    *static_cast<void**>(cut) = nullptr;
    g_memPools[classIndex].freeBatch(older);
    bin.count = keep;
}

std::atomic<PoolObserver> g_poolObserver{nullptr};

// True when an observer is set and observes the calling thread (it counts the call).
bool poolObserved() noexcept
{
    const PoolObserver observer = g_poolObserver.load(std::memory_order_acquire);
    return observer && observer();
}

} // namespace

void poolSetObserver(PoolObserver observer) noexcept
{
    g_poolObserver.store(observer, std::memory_order_release);
}

void poolFreeSlow(void* block, unsigned classIndex) noexcept
{
    if (poolObserved())
    {
        g_memPools[classIndex].free(block);
        return;
    }
    CPoolThreadCache* cache = t_poolCache;
    if (cache && cache->generation != g_poolGeneration.load(std::memory_order_acquire))
    {
        // Made before poolDestroy: its blocks are gone with their chunks; never spill them into new pools.
        t_poolCache = nullptr;
        std::free(cache);
        cache = nullptr;
    }
    if (!cache)
        cache = createCache();
    if (!cache)
    {
        g_memPools[classIndex].free(block);
        return;
    }
    CPoolCacheBin& bin = cache->bins[classIndex];
    if (bin.count >= bin.limit && !growBin(*cache, bin, classIndex))
        spillBin(bin, classIndex);
    poolPoison(block, kPoolClassStep * (classIndex + 1));
    *static_cast<void**>(block) = bin.head;
    bin.head = block;
    ++bin.count;
}

void* poolAllocMiss(unsigned classIndex) noexcept
{
    CMemPool& pool = g_memPools[classIndex];
    if (poolObserved())
        return pool.alloc();
    CPoolThreadCache* cache = t_poolCache;
    if (cache)
    {
        // The bin is empty: a batch refills it with one swap instead of one per block.
        if (void* first = pool.popBatch())
        {
            CPoolCacheBin& bin = cache->bins[classIndex];
            uint32_t count = 0;
            for (void* block = linkOf(first); block; block = linkOf(block))
                ++count;
            bin.head = linkOf(first);
            bin.count = count;
            poolUnpoison(first, pool.blockSize());
            return first;
        }
    }
    return pool.alloc();
}

void* poolTryAlloc(size_t size) noexcept
{
    const size_t k = poolClassOf(size);
    if (k >= kPoolClassCount)
        return nullptr;
    if (void* block = poolCachePop(k))
        return block;
    poolObserved();
    return g_memPools[k].tryAlloc();
}

void poolEnterRealtime() noexcept
{
    ++t_poolRealtime;
}

void poolLeaveRealtime() noexcept
{
    --t_poolRealtime;
}

bool poolInRealtime() noexcept
{
    return t_poolRealtime > 0;
}

CSpinLock& poolCacheKeyLock() noexcept
{
    return g_cacheKeyLock;
}

void poolFlushThreadCache() noexcept
{
    CPoolThreadCache* cache = t_poolCache;
    if (!cache)
        return;
    t_poolCache = nullptr;
    {
        CSpinLocker locker(g_cacheKeyLock);
        if (g_cacheKeyValid)
            pthread_setspecific(g_cacheKey, nullptr);
    }
    returnCache(cache);
}

// --- the pool table

void poolInit() noexcept
{
    for (int k = 0; k < kPoolClassCount; ++k)
    {
        if (!g_memPools[k].hasChunks())
            g_memPools[k].init(kPoolClassStep * (k + 1), k);
    }
}

void poolDestroy() noexcept
{
    poolFlushThreadCache();
    g_poolGeneration.fetch_add(1, std::memory_order_acq_rel);
    {
        CSpinLocker locker(g_cacheKeyLock);
        if (g_cacheKeyValid)
            pthread_key_delete(g_cacheKey);
        g_cacheKeyValid = false;
    }
    for (int k = kPoolClassCount - 1; k >= 0; --k)
        g_memPools[k].destroy();
}

bool poolReserve(size_t size, uint64_t count) noexcept
{
    const size_t k = poolClassOf(size);
    return k < size_t(kPoolClassCount) && g_memPools[k].reserve(count);
}

void poolRelease(size_t size, uint64_t count) noexcept
{
    const size_t k = poolClassOf(size);
    if (k < size_t(kPoolClassCount))
        g_memPools[k].release(count);
}

int poolTopUpAside() noexcept
{
    if (poolInRealtime())
        return 0;
    int visited = 0;
    for (int word = 0; word < kShortWordCount; ++word)
    {
        if (g_shortClasses[word].load(std::memory_order_relaxed) == 0)
            continue;
        uint64_t marks = g_shortClasses[word].exchange(0, std::memory_order_acquire);
        while (marks != 0)
        {
            const int k = word * 64 + __builtin_ctzll(marks);
            marks &= marks - 1;
            ++visited;
            // Without memory from the system the class stays short: it is looked at again next time.
            if (!g_memPools[k].topUpAside())
                markShort(k);
        }
    }
    return visited;
}

void* poolAllocLarge(size_t size) noexcept
{
    poolObserved();
    if (size > SIZE_MAX - kLargeExtra - 4096)
        return nullptr;
    void* raw = isMapped(size) ? mapRaw(size) : std::malloc(size + kLargeExtra);
    return raw ? poolFormatLarge(raw, size) : nullptr;
}

void* poolAllocZeroed(size_t size) noexcept
{
    if (poolClassOf(size) < kPoolClassCount)
    {
        void* block = poolAlloc(size);
        if (block)
            std::memset(block, 0, size);
        return block;
    }
    poolObserved();
    if (size > SIZE_MAX - kLargeExtra - 4096)
        return nullptr;
    // The system's zeroed memory: pages it maps fresh are zero already and become resident only where they
    // are written, so the part of a block nobody draws into costs no memory.
    void* raw = isMapped(size) ? mapRaw(size) : std::calloc(1, size + kLargeExtra);
    return raw ? poolFormatLarge(raw, size) : nullptr;
}

void* poolFormatLarge(void* raw, size_t size) noexcept
{
    auto* bytes = static_cast<uint8_t*>(raw);
    // The byte at block - 10 falls within these 16 and so already holds its own offset from raw.
    for (uint8_t i = 0; i < 16; ++i)
        bytes[i] = i;
    uint8_t* block = alignedBlockAfter(bytes);
    const uint64_t stored = size;
    std::memcpy(block - 9, &stored, sizeof stored);
    block[-1] = kPoolLargeClass;
    return block;
}

void* poolLargeRaw(void* block) noexcept
{
    auto* b = static_cast<uint8_t*>(block);
    return b - 10 - b[-10];
}

void poolFreeLarge(void* block) noexcept
{
    poolObserved();
    const size_t size = poolBlockSize(block);
    if (isMapped(size))
        (void)munmap(poolLargeRaw(block), mappedLength(size));
    else
        std::free(poolLargeRaw(block));
}

size_t poolBlockSize(const void* block) noexcept
{
    auto* b = static_cast<const uint8_t*>(block);
    if (b[-1] != kPoolLargeClass)
        return kPoolClassStep * (b[-1] + size_t(1));
    uint64_t stored;
    std::memcpy(&stored, b - 9, sizeof stored);
    return stored;
}

void* poolRealloc(void* block, size_t size) noexcept
{
    if (!block)
        return poolAlloc(size);
    const size_t oldSize = poolBlockSize(block);
    if (oldSize == size)
        return block;
    // A large block that stays large is resized by the system, which may keep it where it is or remap its
    // pages instead of copying them (a list of many megabytes grown or cut by a few bytes).
    // A block stays with the system's allocator, or stays mapped, across the resize; one that changes sides
    // is copied below.
    if (static_cast<const uint8_t*>(block)[-1] == kPoolLargeClass && poolClassOf(size) >= kPoolClassCount &&
        size <= SIZE_MAX - kLargeExtra - 4096 && isMapped(oldSize) == isMapped(size))
    {
        poolObserved();
        auto* raw = static_cast<uint8_t*>(poolLargeRaw(block));
        const size_t offset = size_t(static_cast<uint8_t*>(block) - raw);
        void* grown = isMapped(size) ? mremap(raw, mappedLength(oldSize), mappedLength(size), MREMAP_MAYMOVE)
                                     : std::realloc(raw, size + kLargeExtra);
        if (grown == MAP_FAILED || !grown)
            return nullptr;
        auto* resized = static_cast<uint8_t*>(grown);
        // The head (poolFormatLarge) kept by the resize, rewritten where the alignment moved the block.
        uint8_t* moved = alignedBlockAfter(resized);
        const size_t movedOffset = size_t(moved - resized);
        if (movedOffset != offset)
            std::memmove(moved, resized + offset, oldSize < size ? oldSize : size);
        moved[-10] = uint8_t(movedOffset - 10);
        const uint64_t stored = size;
        std::memcpy(moved - 9, &stored, sizeof stored);
        moved[-1] = kPoolLargeClass;
        return moved;
    }
    void* moved = poolAlloc(size);
    if (!moved)
        return nullptr;
    std::memcpy(moved, block, oldSize < size ? oldSize : size);
    poolFree(block);
    return moved;
}

} // namespace zek
