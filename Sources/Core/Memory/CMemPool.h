// The process-wide pooled allocator: 255 size classes of 16 to 4080 bytes with lock-free free lists,
// larger blocks straight from the system allocator.
//
// Every block carries its size class in the byte just before it (255 for a large block), so blocks are
// freed and resized without being told their size. Every block is 16-byte aligned.
//
// Each thread keeps a small cache of free blocks per class in front of the shared lists (see
// CPoolThreadCache), so the common alloc/free pair touches no shared memory; a block may still be freed by
// any thread.
//
// Start-up: the pool table is constant-initialised, i.e. it is already in its initialised state when the
// process image is loaded, before any constructor runs. Allocating before poolInit() is therefore safe;
// poolInit() only (re)initialises pools that nothing has allocated from yet. poolDestroy() returns every
// chunk to the system allocator and must run after everything that still holds or frees pool blocks.
//
// Failure: the system allocator is asked for chunks and large blocks; when it returns null, poolAlloc and
// poolRealloc return null (poolRealloc then leaves the old block untouched). Callers that size memory from
// data must check for null and turn it into an error record.
#pragma once

#include "CSpinLock.h"
#include "Sanitizers.h"

#include <cstddef>
#include <cstdint>

namespace zek
{

#define ZEK_POOL_ASAN ZEK_ASAN_BUILD

// Under AddressSanitizer a free block is poisoned past its two link words (the first 16 bytes, which a
// concurrent pop may read from a block it no longer owns), so use after free is reported.
#if ZEK_POOL_ASAN
void poolPoison(void* block, size_t blockSize) noexcept;
void poolUnpoison(void* block, size_t blockSize) noexcept;
#else
inline void poolPoison(void*, size_t) noexcept
{
}
inline void poolUnpoison(void*, size_t) noexcept
{
}
#endif

constexpr int kPoolClassCount = 255;
constexpr size_t kPoolClassStep = 16;
constexpr size_t kPoolMaxBlockSize = kPoolClassStep * kPoolClassCount; // 4080
constexpr uint8_t kPoolLargeClass = 255;

// Size class of a request: ceil(size / 16) - 1, with 0 bytes in class 0. kPoolClassCount or more means a
// large block.
constexpr size_t poolClassOf(size_t size) noexcept
{
    return size == 0 ? 0 : (size - 1) / kPoolClassStep;
}

// Lock-free LIFO of free blocks, linked through the 8-byte word LinkWord of each block (word 0 for the list
// of single blocks, word 1 for the list of batches, whose blocks stay linked through word 0). The head is a
// pointer plus a generation counter swapped together by one 16-byte compare-and-swap, so a block that is
// popped and pushed back between another thread's read and its swap makes that swap fail (no ABA).
template<int LinkWord>
class CPoolStack
{
public:
    constexpr CPoolStack() noexcept = default;

    void* pop() noexcept;
    void push(void* block) noexcept { pushChain(block, block); }
    // Pushes first..last, already linked through their link words, in one swap.
    void pushChain(void* first, void* last) noexcept;
    // Not thread-safe: only for set-up and tear-down.
    void reset() noexcept { m_head.word = 0; }
    bool isEmpty() const noexcept;

private:
    struct Head
    {
        void* ptr;
        uint64_t gen;
    };
    union alignas(16) HeadWord
    {
        Head h;
        unsigned __int128 word;
    };
    // The two halves are read separately: a torn pair only makes the following swap fail.
    HeadWord loadHead() const noexcept
    {
        HeadWord head;
        head.h.gen = __atomic_load_n(&m_head.h.gen, __ATOMIC_ACQUIRE);
        head.h.ptr = __atomic_load_n(&m_head.h.ptr, __ATOMIC_ACQUIRE);
        return head;
    }
    // Returns the value found; the swap took place when it equals expected.
    unsigned __int128 swapHead(unsigned __int128 expected, unsigned __int128 desired) noexcept
    {
        return __sync_val_compare_and_swap(&m_head.word, expected, desired);
    }

    static void** linkOf(void* block) noexcept { return static_cast<void**>(block) + LinkWord; }
    // The one read of a block that may belong to someone else by now (see pop). Under ThreadSanitizer it is
    // kept out of the instrumentation: the read is a documented benign race whose value the generation
    // check discards, while the swap that hands the block over is still seen and orders everything else.
    // clang instruments atomic operations even where instrumentation is off, so that build reads the word
    // through a volatile load, which on x86-64 is the same single aligned move.
#if ZEK_TSAN_BUILD
    __attribute__((noinline, no_sanitize("thread"))) static void* readLink(void* block) noexcept
    {
        return *static_cast<void* volatile*>(linkOf(block));
    }
#else
    static void* readLink(void* block) noexcept
    {
        return __atomic_load_n(linkOf(block), __ATOMIC_RELAXED);
    }
#endif

    HeadWord m_head{.word = 0};
};

using CPoolFreeList = CPoolStack<0>;
using CPoolBatchList = CPoolStack<1>;

template<int LinkWord>
inline void* CPoolStack<LinkWord>::pop() noexcept
{
    HeadWord cur = loadHead();
    for (;;)
    {
        if (!cur.h.ptr)
            return nullptr;
        // The head block may be taken by another thread meanwhile and its first bytes overwritten; chunks are
        // never released while the pool lives, so the read is harmless, and the generation makes the swap
        // fail in that case.
        HeadWord next;
        next.h.ptr = readLink(cur.h.ptr);
        next.h.gen = cur.h.gen + 1;
        unsigned __int128 seen = swapHead(cur.word, next.word);
        if (seen == cur.word)
            return cur.h.ptr;
        cur.word = seen;
    }
}

template<int LinkWord>
inline void CPoolStack<LinkWord>::pushChain(void* first, void* last) noexcept
{
    HeadWord cur = loadHead();
    for (;;)
    {
        __atomic_store_n(linkOf(last), cur.h.ptr, __ATOMIC_RELAXED);
        HeadWord next;
        next.h.ptr = first;
        next.h.gen = cur.h.gen + 1;
        unsigned __int128 seen = swapHead(cur.word, next.word);
        if (seen == cur.word)
            return;
        cur.word = seen;
    }
}

template<int LinkWord>
inline bool CPoolStack<LinkWord>::isEmpty() const noexcept
{
    return __atomic_load_n(&m_head.h.ptr, __ATOMIC_ACQUIRE) == nullptr;
}

// One size class. Fields in this order; each record on its own cache line so that threads working on
// different classes do not contend.
class alignas(64) CMemPool
{
public:
    constexpr CMemPool() noexcept = default;
    constexpr CMemPool(size_t blockSize, int classIndex) noexcept { setup(blockSize, classIndex); }
    CMemPool(const CMemPool&) = delete;
    CMemPool& operator=(const CMemPool&) = delete;

    // Block size rounded down to a multiple of 16 (at least 16); resets the refill count to 4. Only for a
    // pool that holds no chunks.
    void init(size_t blockSize, int classIndex) noexcept { setup(blockSize, classIndex); }
    // Returns every chunk to the system allocator; the pool is then empty and as after init. Every block of
    // the pool becomes invalid.
    void destroy() noexcept;

    // A block of this class, or null when the system allocator fails.
    void* alloc() noexcept
    {
        void* block = m_freeList.pop();
        if (!block)
            return allocSlow();
        poolUnpoison(block, blockSize());
        return block;
    }
    // A block from the free lists only, never a refill: null when the pool is dry (or a batch is being split
    // at that moment). Neither asks the system for memory nor waits for another thread.
    // On a thread marked real-time (poolInRealtime) both also take the blocks set aside for reservations
    // once the shared lists are empty.
    void* tryAlloc() noexcept
    {
        void* block = m_freeList.pop();
        if (!block)
            block = takeFromBatch();
        if (!block)
            block = takeAside();
        if (block)
            poolUnpoison(block, blockSize());
        return block;
    }
    void free(void* block) noexcept;
    // A thread cache's batch: poisoned blocks linked through their first 8 bytes, the last link null. Taken
    // back whole by popBatch, or split up by alloc when no single block is left.
    void freeBatch(void* first) noexcept { m_batches.push(first); }
    void* popBatch() noexcept { return m_batches.pop(); }
    // Slow path of alloc: takes a new chunk from the system allocator.
    void* refill() noexcept;
    // Reservations: a caller that will allocate up to n blocks where the system must not be asked (the audio
    // thread) reserves them beforehand. The pool keeps the sum of open reservations set aside, on a list of
    // its own that only a thread marked real-time takes from, and only when the shared lists are empty: a
    // main thread that takes every shared free block (an editor opening, a state loading) leaves them there.
    // A reservation fills the set-aside list from the shared free blocks first, then from one new chunk; a
    // release hands what the list holds beyond the open sum back to the shared list. False when the system
    // allocator fails.
    bool reserve(uint64_t blocks) noexcept;
    void release(uint64_t blocks) noexcept;
    uint64_t reservedBlocks() const noexcept { return __atomic_load_n(&m_reserved, __ATOMIC_RELAXED); }
    // Blocks on the set-aside list now.
    uint64_t asideBlocks() const noexcept
    {
        const int64_t n = __atomic_load_n(&m_asideCount, __ATOMIC_RELAXED);
        return n > 0 ? uint64_t(n) : 0;
    }
    // Off the real-time threads: fills the set-aside list back up to the open reservations (what a real-time
    // thread took from it, freed since on another thread, went to the shared lists or that thread's cache),
    // from the shared free blocks first, then from one new chunk. False when the system allocator fails.
    bool topUpAside() noexcept;

    size_t blockSize() const noexcept { return m_slotSize - kPoolClassStep; }
    size_t slotSize() const noexcept { return m_slotSize; }
    uint64_t refillCount() const noexcept { return m_refillCount; }
    uint64_t refillLimit() const noexcept { return m_refillLimit; }
    int classIndex() const noexcept { return m_classIndex; }
    bool hasChunks() const noexcept { return m_chunks != nullptr; }
    bool hasFreeBlocks() const noexcept { return !m_freeList.isEmpty() || !m_batches.isEmpty(); }
    // The lock a refill holds (tests hold it to see that no audio-thread call waits for a refill).
    CSpinLock& refillLock() noexcept { return m_lock; }

    static constexpr uint64_t kFirstRefillCount = 4;
    // A refill takes at most this many bytes of slots (at least kFirstRefillCount slots): what a chunk holds
    // beyond its class's use stays with the process, so a chunk is kept small.
    static constexpr uint64_t kRefillBytes = 8 * 1024;
    static constexpr uint64_t refillLimitFor(uint64_t slotSize) noexcept
    {
        const uint64_t slots = kRefillBytes / slotSize;
        return slots > kFirstRefillCount ? slots : kFirstRefillCount;
    }
    static constexpr uint64_t nextRefillCount(uint64_t count, uint64_t limit) noexcept
    {
        const uint64_t next = count + (count * 10) / 16;
        return next < limit ? next : limit;
    }

private:
    constexpr void setup(size_t blockSize, int classIndex) noexcept
    {
        size_t rounded = blockSize / kPoolClassStep * kPoolClassStep;
        m_slotSize = (rounded < kPoolClassStep ? kPoolClassStep : rounded) + kPoolClassStep;
        m_refillLimit = refillLimitFor(m_slotSize);
        m_refillCount = kFirstRefillCount;
        m_classIndex = classIndex;
    }
    void* refillLocked() noexcept;
    // Takes one chunk of count blocks from the system allocator: every block poisoned and linked to the next
    // in address order (the last to null). Null when the system allocator fails or count is 0 or too large.
    uint8_t* newChunkLocked(uint64_t count) noexcept;
    void* allocSlow() noexcept;
    void* takeFromBatch() noexcept;
    // A set-aside block for a thread marked real-time; null on any other thread or when none is left.
    void* takeAside() noexcept;
    void pushAside(void* block) noexcept;
    bool topUpAsideLocked() noexcept;
    void returnSurplusLocked() noexcept;
    // Whether a batch was being split while the caller found both lists empty (or finished since `before`).
    bool batchMoveSeen(uint64_t before) const noexcept;

    CSpinLock m_lock;           // guards refills, the chunk list and the refill count
    uint64_t m_refillLimit = 0; // the refill count grows up to this
    uint64_t m_slotSize = 0;    // block size + 16 spare bytes that hold the next block's class byte
    uint64_t m_refillCount = 0; // slots the next refill takes
    void* m_chunks = nullptr;   // chunks from the system allocator, linked through their first 8 bytes
    CPoolFreeList m_freeList;   // free blocks of this class
    int32_t m_classIndex = 0;   // written into the class byte of every block
    CPoolBatchList m_batches;   // batches of free blocks handed back by thread caches
    // Splits of a batch into the free list: low 32 bits the splits under way, high 32 bits the splits done.
    // While a split runs its blocks are on neither list; a refill that found both empty looks here before
    // it takes a chunk from the system.
    uint64_t m_batchMoves = 0;
    uint64_t m_reserved = 0;  // open reservations, in blocks (written under m_lock, read without it)
    CPoolFreeList m_aside;    // the blocks set aside for the reservations
    int64_t m_asideCount = 0; // blocks on m_aside (atomic; raised after a push, lowered after a pop)
};

// The pool table, class k serving blocks of 16 * (k + 1) bytes.
extern CMemPool g_memPools[kPoolClassCount];

// Idempotent: initialises every pool that holds no chunks yet. Safe to call more than once.
void poolInit() noexcept;
// Returns every pool's chunks to the system allocator, from the last class to the first, and drops the
// calling thread's cache. Threads still running must not use blocks or the allocator afterwards; their
// caches are abandoned, never returned into the new pools.
void poolDestroy() noexcept;
// Returns the calling thread's cached blocks to the shared lists (also done when a thread ends).
void poolFlushThreadCache() noexcept;
// The lock under which a thread makes its cache. A thread's first slow free only tries it: held by another
// thread, the block goes to the shared lists and the cache is made at a later free (tests hold it to see
// that).
CSpinLock& poolCacheKeyLock() noexcept;

// Test observation of pool traffic (the real-time checks count pool calls on audio threads). The observer is
// called by every call that leaves the inline fast path (cache misses, slow frees, large blocks) and returns
// whether the calling thread is observed; an observed thread gets no cache, so each of its calls reaches the
// observer. A thread should drop its cache (poolFlushThreadCache) when it becomes observed. Null (the
// default) turns observation off; the fast path never looks at it.
using PoolObserver = bool (*)() noexcept;
void poolSetObserver(PoolObserver observer) noexcept;
// Called (when set) on the refilling thread whenever a pool has run dry: before it takes a chunk from the
// system, and before it waits for another thread's refill. The real-time checks count both on audio threads.
using PoolRefillObserver = void (*)() noexcept;
void poolSetRefillObserver(PoolRefillObserver observer) noexcept;

// While a thread is marked real-time (the host's audio-thread calls mark theirs, CPoolRealtimeScope), it
// makes no cache: its frees go to the shared lists, so that its first slow free asks the system for nothing.
// A cache it already has stays in use. Marks nest.
void poolEnterRealtime() noexcept;
void poolLeaveRealtime() noexcept;
// Whether the calling thread is marked real-time now: code that would take memory from the system on a miss
// asks, and goes without on such a thread.
bool poolInRealtime() noexcept;
class CPoolRealtimeScope
{
public:
    CPoolRealtimeScope() noexcept { poolEnterRealtime(); }
    ~CPoolRealtimeScope() { poolLeaveRealtime(); }
    CPoolRealtimeScope(const CPoolRealtimeScope&) = delete;
    CPoolRealtimeScope& operator=(const CPoolRealtimeScope&) = delete;
};

// Reserves (releases) count blocks of size bytes in their class (see CMemPool::reserve), for memory that a
// real-time thread will take from the pool. Sizes above the largest class cannot be reserved: false.
bool poolReserve(size_t size, uint64_t count) noexcept;
void poolRelease(size_t size, uint64_t count) noexcept;
// Off the real-time threads (nothing on one): tops up the set-aside list (CMemPool::topUpAside) of each class
// of the pool table that a real-time thread drew from since the last call, and only those. A take from a
// set-aside list marks its class (one atomic OR on the taking thread); the only way a list falls short of
// its reservations, so afterwards every reserve is full again (a class the system had no memory for stays
// marked). With nothing taken it touches no pool. Returns the classes it looked at. Called after each sizing
// and at a main-thread timer's tick while an editor takes the audio thread's records (its meter records,
// its packets), so that the records the editor frees refill the audio thread's reserve rather than the
// main thread's caches.
int poolTopUpAside() noexcept;

// A large block (more than 4080 bytes) from the system allocator, or, from 1 MiB, mapped apart (given back to
// the system when freed); null when it fails or size overflows.
void* poolAllocLarge(size_t size) noexcept;
void poolFreeLarge(void* block) noexcept;
// Large-block layout inside a system allocation raw of size + 25 bytes: the block is (raw + 25) rounded down
// to 16, the size sits in the 8 bytes before the class byte, and the byte at block - 10 holds the offset of
// that byte from raw. poolLargeRaw recovers raw from the block whatever raw's alignment.
void* poolFormatLarge(void* raw, size_t size) noexcept;
void* poolLargeRaw(void* block) noexcept;

// Per-thread front of the pools: a short LIFO of free blocks per class that the owning thread takes and
// returns without any atomic operation. It is created by a thread's first free (one system allocation of
// about 4 KiB), starts at up to 16 KiB (4 to 64 blocks) per class, and is returned to the shared lists when
// the thread ends. A class that overflows first has its limit doubled (up to 64 blocks, within 1 MiB of
// growth per thread), so that a thread's working set stays local; beyond that the older half of the bin goes
// back to the shared lists as one batch. A thread that never frees has none and uses the shared lists.
struct CPoolCacheBin
{
    void* head;
    uint32_t count;
    uint32_t limit;
};

struct CPoolThreadCache
{
    CPoolCacheBin bins[kPoolClassCount];
    uint64_t generation;   // the pool table's generation it was made in (see poolDestroy)
    uint64_t growthBudget; // bytes by which the bins' limits may still grow together
};

// Initial-exec: one pointer of static TLS, read without a call, also inside a loaded module.
extern __thread CPoolThreadCache* t_poolCache __attribute__((tls_model("initial-exec")));

// Free path when the thread has no cache yet or the class's bin is full.
void poolFreeSlow(void* block, unsigned classIndex) noexcept;
// Alloc path when the thread's bin of the class is empty: refills the bin with a batch from the shared list
// when there is one.
void* poolAllocMiss(unsigned classIndex) noexcept;

// A block of size bytes (at most kPoolMaxBlockSize) from the calling thread's cache or the class's free
// lists, for the audio thread's reserved memory: null when those are empty (or size is beyond the pooled
// classes), never a refill from the system and never a wait for another thread's.
void* poolTryAlloc(size_t size) noexcept;

// A block of class k from the calling thread's cache: null when the thread has none or its bin is empty.
inline void* poolCachePop(size_t k) noexcept
{
    CPoolThreadCache* cache = t_poolCache;
    if (!cache)
        return nullptr;
    CPoolCacheBin& bin = cache->bins[k];
    void* block = bin.head;
    if (!block)
        return nullptr;
    bin.head = *static_cast<void**>(block);
    --bin.count;
    poolUnpoison(block, kPoolClassStep * (k + 1));
    return block;
}

// A block of at least size bytes, 16-byte aligned; null only when the system allocator fails.
inline void* poolAlloc(size_t size) noexcept
{
    const size_t k = poolClassOf(size);
    if (k >= kPoolClassCount)
        return poolAllocLarge(size);
    if (void* block = poolCachePop(k))
        return block;
    return poolAllocMiss(unsigned(k));
}

// A block of at least size bytes whose first size bytes are zero; null only when the system allocator
// fails. A large block comes zeroed from the system allocator, which leaves pages it maps anew untouched.
void* poolAllocZeroed(size_t size) noexcept;

// Returns a block to its class (through the thread's cache) or, for a large block, to the system
// allocator. Null is ignored.
inline void poolFree(void* block) noexcept
{
    if (!block)
        return;
    const unsigned k = static_cast<uint8_t*>(block)[-1];
    if (k == kPoolLargeClass)
    {
        poolFreeLarge(block);
        return;
    }
    if (CPoolThreadCache* cache = t_poolCache)
    {
        CPoolCacheBin& bin = cache->bins[k];
        if (bin.count < bin.limit)
        {
            poolPoison(block, kPoolClassStep * (k + 1));
            *static_cast<void**>(block) = bin.head;
            bin.head = block;
            ++bin.count;
            return;
        }
    }
    poolFreeSlow(block, k);
}

// Usable size of a block: 16 * (class + 1) for pool blocks, the requested size for large blocks.
size_t poolBlockSize(const void* block) noexcept;

// Null block: poolAlloc(size). Same size as the block's: the block itself. Otherwise a new block with the
// first min(old, new) bytes, the old block freed. On failure null, and the old block stays valid.
void* poolRealloc(void* block, size_t size) noexcept;

} // namespace zek
