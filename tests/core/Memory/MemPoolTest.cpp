#include "CMemPool.h"
#include "HeldLock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include <sys/mman.h>

using namespace zek;

namespace
{

uint8_t classByte(const void* block)
{
    return static_cast<const uint8_t*>(block)[-1];
}

bool isAligned16(const void* p)
{
    return (reinterpret_cast<uintptr_t>(p) & 15) == 0;
}

void fillPattern(void* block, size_t size, uint8_t seed)
{
    auto* b = static_cast<uint8_t*>(block);
    for (size_t i = 0; i < size; ++i)
        b[i] = static_cast<uint8_t>(seed + i * 7);
}

bool hasPattern(const void* block, size_t size, uint8_t seed)
{
    auto* b = static_cast<const uint8_t*>(block);
    for (size_t i = 0; i < size; ++i)
    {
        if (b[i] != static_cast<uint8_t>(seed + i * 7))
            return false;
    }
    return true;
}

// Taken during static initialisation, before main() calls poolInit(): the pool table is constant-initialised.
void* g_earlyBlock = poolAlloc(48);
void* g_earlyLarge = poolAlloc(10000);

} // namespace

TEST(MemPool, BlocksTakenBeforeInitStayValid)
{
    if (!g_earlyBlock && !g_earlyLarge)
        GTEST_SKIP() << "released by an earlier repetition";
    ASSERT_NE(g_earlyBlock, nullptr);
    ASSERT_NE(g_earlyLarge, nullptr);
    EXPECT_EQ(classByte(g_earlyBlock), 2);
    EXPECT_EQ(poolBlockSize(g_earlyLarge), 10000u);
    poolInit(); // a second set-up keeps pools that are in use
    EXPECT_TRUE(g_memPools[2].hasChunks());
    fillPattern(g_earlyBlock, 48, 9);
    EXPECT_TRUE(hasPattern(g_earlyBlock, 48, 9));
    poolFree(g_earlyBlock);
    poolFree(g_earlyLarge);
    g_earlyBlock = g_earlyLarge = nullptr;
}

TEST(MemPool, RequestSizeSelectsClass)
{
    struct Case
    {
        size_t size;
        uint8_t cls;
        size_t usable;
    };
    const Case cases[] = {
        {0, 0, 16},        {1, 0, 16},        {16, 0, 16},           {17, 1, 32},
        {32, 1, 32},       {33, 2, 48},       {1008, 62, 1008},      {4079, 254, 4080},
        {4080, 254, 4080}, {4081, 255, 4081}, {100000, 255, 100000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.size);
        void* p = poolAlloc(c.size);
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(isAligned16(p));
        EXPECT_EQ(classByte(p), c.cls);
        EXPECT_EQ(poolBlockSize(p), c.usable);
        fillPattern(p, c.usable, 3);
        EXPECT_TRUE(hasPattern(p, c.usable, 3));
        poolFree(p);
    }
}

TEST(MemPool, TableServesEveryClass)
{
    for (int k = 0; k < kPoolClassCount; ++k)
    {
        EXPECT_EQ(g_memPools[k].classIndex(), k);
        EXPECT_EQ(g_memPools[k].blockSize(), 16u * (k + 1));
    }
}

TEST(MemPool, FreedBlockIsReusedFirst)
{
    for (size_t size : {size_t(16), size_t(200), size_t(4080)})
    {
        void* a = poolAlloc(size);
        void* b = poolAlloc(size);
        poolFree(a);
        poolFree(b);
        EXPECT_EQ(poolAlloc(size), b);
        EXPECT_EQ(poolAlloc(size), a);
        poolFree(a);
        poolFree(b);
    }
}

TEST(MemPool, FreeIgnoresNull)
{
    // The most recently freed block comes back first: a null handed to poolFree must not take its place
    // (or any place) in the cache.
    void* recent = poolAlloc(48);
    ASSERT_NE(recent, nullptr);
    poolFree(recent);
    for (int i = 0; i < 3; ++i)
        poolFree(nullptr);
    void* first = poolAlloc(48);
    void* second = poolAlloc(48);
    EXPECT_EQ(first, recent);
    EXPECT_NE(second, nullptr);
    EXPECT_NE(second, first);
    poolFree(second);
    poolFree(first);
}

// Refill sizes follow count + count*10/16 from 4 and stop growing once past the class's limit.
TEST(MemPool, RefillCountsGrowToTheClassLimit)
{
    // Refill sizes follow count + count*10/16 from 4 up to the class's limit: the slots of 8 kB, at least 4.
    const std::vector<uint64_t> toLimit256 = {4, 6, 9, 14, 22, 35, 56, 91, 147, 238, 256, 256};
    const std::vector<uint64_t> toLimit34 = {4, 6, 9, 14, 22, 34, 34};
    const std::vector<uint64_t> toLimit32 = {4, 6, 9, 14, 22, 32, 32};
    const std::vector<uint64_t> toLimit16 = {4, 6, 9, 14, 16, 16};
    const std::vector<uint64_t> toLimit8 = {4, 6, 8, 8};
    const std::vector<uint64_t> toLimit4 = {4, 4, 4};
    struct Case
    {
        size_t blockSize;
        uint64_t limit;
        const std::vector<uint64_t>* refills;
    };
    const Case cases[] = {
        {16, 256, &toLimit256}, {224, 34, &toLimit34}, {240, 32, &toLimit32}, {480, 16, &toLimit16},
        {992, 8, &toLimit8},    {1008, 8, &toLimit8},  {4080, 4, &toLimit4},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.blockSize);
        // A private pool: its blocks go back to it, never through poolFree.
        CMemPool pool(c.blockSize, int(c.blockSize / 16 - 1));
        EXPECT_EQ(pool.slotSize(), c.blockSize + 16);
        EXPECT_EQ(pool.refillLimit(), c.limit);

        std::vector<uint64_t> refills;
        std::vector<uint8_t*> blocks;
        uint64_t total = 0;
        for (uint64_t n : *c.refills)
            total += n;
        for (uint64_t i = 0; i < total; ++i)
        {
            if (!pool.hasFreeBlocks())
                refills.push_back(pool.refillCount());
            auto* b = static_cast<uint8_t*>(pool.alloc());
            ASSERT_NE(b, nullptr);
            ASSERT_TRUE(isAligned16(b));
            ASSERT_EQ(b[-1], pool.classIndex());
            std::memset(b, 0xA5, c.blockSize);
            blocks.push_back(b);
        }
        EXPECT_EQ(refills, *c.refills);
        EXPECT_FALSE(pool.hasFreeBlocks());
        // Within one refill the blocks follow each other at slot distance.
        EXPECT_EQ(blocks[1] - blocks[0], ptrdiff_t(pool.slotSize()));
        EXPECT_EQ(blocks[3] - blocks[0], ptrdiff_t(3 * pool.slotSize()));

        for (uint8_t* b : blocks)
            pool.free(b);
        pool.destroy();
        EXPECT_FALSE(pool.hasChunks());
        EXPECT_FALSE(pool.hasFreeBlocks());
        EXPECT_EQ(pool.refillCount(), 4u);
    }
}

// Reserved blocks are set aside, where only a thread marked real-time takes them, and only once the shared
// lists are empty: a plain thread that takes every shared block leaves them, and refills. What a real-time
// thread took comes back to the reserve first when freed to the pool, and is topped up off that thread from
// the shared blocks (a thread cache's batch) when it went elsewhere; a release hands the surplus back.
TEST(MemPool, ReservationsAreSetAsideForRealtimeThreads)
{
    CMemPool pool(208, 12);
    // Takes n blocks on a thread marked real-time or not; returns how many found the pool's lists empty
    // (those are then refilled).
    const auto take = [&pool](uint64_t n, bool realtime, std::vector<void*>& blocks)
    {
        int dry = 0;
        std::thread(
            [&]
            {
                if (realtime)
                    poolEnterRealtime();
                for (uint64_t i = 0; i < n; ++i)
                {
                    void* block = pool.tryAlloc();
                    if (!block)
                    {
                        ++dry;
                        block = pool.alloc();
                    }
                    blocks.push_back(block);
                }
                if (realtime)
                    poolLeaveRealtime();
            })
            .join();
        return dry;
    };
    const auto takeShared = [&pool](std::vector<void*>& blocks)
    {
        while (pool.hasFreeBlocks())
            blocks.push_back(pool.alloc());
    };
    std::vector<void*> plain, audio;
    ASSERT_TRUE(pool.reserve(300));
    EXPECT_EQ(pool.reservedBlocks(), 300u);
    EXPECT_EQ(pool.asideBlocks(), 300u);
    EXPECT_FALSE(pool.hasFreeBlocks());   // nothing shared yet
    EXPECT_EQ(pool.refillCount(), 4u);    // the refill schedule is untouched
    EXPECT_GT(take(10, false, plain), 0); // a plain thread refills beside the reserve
    takeShared(plain);
    EXPECT_EQ(pool.asideBlocks(), 300u);
    EXPECT_EQ(take(300, true, audio), 0); // the real-time thread finds all 300
    EXPECT_EQ(pool.asideBlocks(), 0u);
    EXPECT_EQ(take(1, true, audio), 1); // and no more
    takeShared(plain);

    // Handed back as a thread cache hands its blocks back (one batch): shared, until the top-up.
    for (size_t i = 0; i + 1 < audio.size(); ++i)
        *static_cast<void**>(audio[i]) = audio[i + 1];
    *static_cast<void**>(audio.back()) = nullptr;
    pool.freeBatch(audio.front());
    audio.clear();
    EXPECT_EQ(pool.asideBlocks(), 0u);
    ASSERT_TRUE(pool.topUpAside());
    EXPECT_EQ(pool.asideBlocks(), 300u);
    EXPECT_EQ(take(2, false, plain), 1); // the one shared block left, then a refill: no chunk for the reserve
    EXPECT_TRUE(pool.topUpAside());      // full already
    EXPECT_EQ(pool.asideBlocks(), 300u);

    // Freed to the pool (a real-time thread's frees), its blocks fill the reserve before the shared list.
    takeShared(plain); // the refill's other blocks
    EXPECT_EQ(take(100, true, audio), 0);
    EXPECT_EQ(pool.asideBlocks(), 200u);
    for (void* b : audio)
        pool.free(b);
    audio.clear();
    EXPECT_EQ(pool.asideBlocks(), 300u);

    // A release hands the surplus back, to everyone.
    takeShared(plain);
    pool.release(100);
    EXPECT_EQ(pool.reservedBlocks(), 200u);
    EXPECT_EQ(pool.asideBlocks(), 200u);
    EXPECT_TRUE(pool.hasFreeBlocks());
    for (void* b : plain)
        pool.free(b);
    plain.clear();
    pool.release(1000); // more than is open counts as all of it
    EXPECT_EQ(pool.reservedBlocks(), 0u);
    EXPECT_EQ(pool.asideBlocks(), 0u);
    EXPECT_TRUE(pool.reserve(250));
    EXPECT_EQ(pool.asideBlocks(), 250u);
    EXPECT_FALSE(pool.reserve(uint64_t(1) << 62)); // the system cannot give that much: nothing changes
    EXPECT_EQ(pool.reservedBlocks(), 250u);
    EXPECT_EQ(pool.asideBlocks(), 250u);
    EXPECT_TRUE(pool.hasFreeBlocks());
    pool.destroy();
    EXPECT_FALSE(pool.hasChunks());
    EXPECT_EQ(pool.reservedBlocks(), 0u);
    EXPECT_EQ(pool.asideBlocks(), 0u);
    EXPECT_FALSE(poolReserve(kPoolMaxBlockSize + 1, 1));
}

// The top-up after a real-time thread drew from a class's set-aside list fills that list again and looks at
// no other class; with nothing taken since (or called on a real-time thread) it looks at none.
TEST(MemPool, TopUpLooksOnlyAtTheClassesARealtimeThreadDrewFrom)
{
    constexpr size_t kSize = 1008;
    CMemPool& pool = g_memPools[poolClassOf(kSize)];
    (void)poolTopUpAside(); // whatever earlier tests marked
    EXPECT_EQ(poolTopUpAside(), 0);
    ASSERT_TRUE(poolReserve(kSize, 8));
    EXPECT_EQ(poolTopUpAside(), 0); // a reservation is full when made
    const uint64_t reserved = pool.reservedBlocks();
    ASSERT_EQ(pool.asideBlocks(), reserved);

    std::vector<void*> plain, audio;
    while (pool.hasFreeBlocks())
        plain.push_back(pool.alloc());
    int lookedAtOnRealtime = -1;
    std::thread(
        [&]
        {
            CPoolRealtimeScope realtime;
            for (int i = 0; i < 3; ++i)
                audio.push_back(poolTryAlloc(kSize));
            lookedAtOnRealtime = poolTopUpAside();
        })
        .join();
    ASSERT_EQ(std::count(audio.begin(), audio.end(), nullptr), 0);
    EXPECT_EQ(lookedAtOnRealtime, 0);
    EXPECT_EQ(pool.asideBlocks(), reserved - 3);

    EXPECT_EQ(poolTopUpAside(), 1); // the mark outlived the real-time thread's call
    EXPECT_EQ(pool.asideBlocks(), reserved);
    EXPECT_EQ(poolTopUpAside(), 0);

    for (void* b : audio)
        poolFree(b);
    for (void* b : plain)
        poolFree(b);
    poolRelease(kSize, 8);
    EXPECT_EQ(pool.asideBlocks(), pool.reservedBlocks());
}

TEST(MemPool, InitRoundsTheBlockSize)
{
    CMemPool tiny(0, 0);
    EXPECT_EQ(tiny.slotSize(), 32u);
    CMemPool odd(50, 2);
    EXPECT_EQ(odd.slotSize(), 64u);
}

TEST(MemPool, ReallocCases)
{
    // A large block that stays large is resized by the system: kept in place or moved, its bytes kept.
    enum Where
    {
        kSame,
        kMoved,
        kEither
    };
    struct Case
    {
        const char* name;
        size_t from;
        size_t to;
        Where where;
    };
    const Case cases[] = {
        {"same class size", 32, 32, kSame},
        {"shrink within the class still moves", 32, 20, kMoved},
        {"grow to the next class", 32, 100, kMoved},
        {"large to its exact size", 5000, 5000, kSame},
        {"large grows", 5000, 9000, kEither},
        {"large shrinks", 9000, 5000, kEither},
        {"megabytes grow", 3 << 20, (5 << 20) + 3, kEither},
        {"megabytes shrink by a few bytes", (5 << 20) + 3, 5 << 20, kEither},
        {"large to a pool class", 5000, 100, kMoved},
        {"pool to large", 4080, 4081, kMoved},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        void* p = poolAlloc(c.from);
        size_t fromUsable = poolBlockSize(p);
        fillPattern(p, fromUsable, 11);
        void* q = poolRealloc(p, c.to);
        ASSERT_NE(q, nullptr);
        if (c.where != kEither)
        {
            EXPECT_EQ(q == p, c.where == kSame);
        }
        EXPECT_TRUE(hasPattern(q, std::min(fromUsable, c.to), 11));
        EXPECT_GE(poolBlockSize(q), c.to);
        poolFree(q);
    }
}

TEST(MemPool, ReallocOfNullAllocates)
{
    void* p = poolRealloc(nullptr, 40);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(classByte(p), 2);
    poolFree(p);
}

// A request the system allocator cannot serve gives null and leaves the old block intact.
TEST(MemPool, ImpossibleSizesGiveNull)
{
    EXPECT_EQ(poolAlloc(SIZE_MAX), nullptr);
    EXPECT_EQ(poolAlloc(SIZE_MAX - 24), nullptr);
    void* p = poolAlloc(64);
    fillPattern(p, 64, 5);
    EXPECT_EQ(poolRealloc(p, SIZE_MAX), nullptr);
    EXPECT_TRUE(hasPattern(p, 64, 5));
    poolFree(p);
}

// A zeroed block reads zero also where a freed block of its class held other bytes, and a large one is a
// large block like any other (size, class byte, freed by poolFree).
TEST(MemPool, ZeroedBlocksReadZero)
{
    for (const size_t size :
         {size_t(1), size_t(64), kPoolMaxBlockSize, kPoolMaxBlockSize + 1, size_t(300000)})
    {
        SCOPED_TRACE(size);
        void* dirty = poolAlloc(size);
        ASSERT_NE(dirty, nullptr);
        fillPattern(dirty, size, 7);
        poolFree(dirty);
        auto* block = static_cast<uint8_t*>(poolAllocZeroed(size));
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(isAligned16(block));
        EXPECT_GE(poolBlockSize(block), size);
        EXPECT_EQ(std::count(block, block + size, uint8_t(0)), ptrdiff_t(size));
        EXPECT_EQ(block[-1] == kPoolLargeClass, size > kPoolMaxBlockSize);
        poolFree(block);
    }
    EXPECT_EQ(poolAllocZeroed(SIZE_MAX), nullptr);
}

// Whatever the alignment of the system allocation, the block is aligned and the exact raw pointer is
// recovered from it.
TEST(MemPool, LargeBlockFindsItsSystemAllocation)
{
    const size_t size = 5000;
    std::vector<uint8_t> arena(size + 25 + 32 + 16);
    uint8_t* base =
        reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(arena.data()) + 15) & ~uintptr_t(15));
    for (int offset = 0; offset < 16; ++offset)
    {
        SCOPED_TRACE(offset);
        uint8_t* raw = base + offset;
        auto* block = static_cast<uint8_t*>(poolFormatLarge(raw, size));
        EXPECT_TRUE(isAligned16(block));
        EXPECT_GE(block, raw + 10);
        EXPECT_LE(block, raw + 25);
        EXPECT_LE(block + size, raw + size + 25);
        EXPECT_EQ(block[-1], kPoolLargeClass);
        EXPECT_EQ(poolBlockSize(block), size);
        EXPECT_EQ(poolLargeRaw(block), raw);
    }
}

// The most recently freed block comes back first even when the thread's cache has overflowed into the
// shared list.
TEST(MemPool, ReuseStaysLastInFirstOutPastTheThreadCache)
{
    std::vector<void*> blocks;
    for (int i = 0; i < 100; ++i)
        blocks.push_back(poolAlloc(4000));
    for (void* block : blocks)
        poolFree(block);
    for (int i = 99; i >= 90; --i)
        EXPECT_EQ(poolAlloc(4000), blocks[i]);
    for (int i = 90; i < 100; ++i)
        poolFree(blocks[i]);
}

// Blocks a thread freed and still held in its cache go back to the shared list when the thread ends.
namespace
{

// The blocks of the batch on top of a class's shared batch list, which is then put back.
std::vector<void*> topBatch(size_t k)
{
    std::vector<void*> blocks;
    void* first = g_memPools[k].popBatch();
    for (void* block = first; block; block = *static_cast<void**>(block))
        blocks.push_back(block);
    if (first)
        g_memPools[k].freeBatch(first);
    return blocks;
}

} // namespace

TEST(MemPool, EndingThreadReturnsItsCachedBlocksAsOneBatch)
{
    const size_t size = 3000;
    std::vector<void*> freedThere;
    std::thread(
        [&]
        {
            for (int i = 0; i < 3; ++i)
                freedThere.push_back(poolAlloc(size));
            for (void* block : freedThere)
                poolFree(block);
        })
        .join();
    EXPECT_EQ(topBatch(poolClassOf(size)), (std::vector<void*>{freedThere[2], freedThere[1], freedThere[0]}));
    // Another thread that runs out of blocks of the class gets them (after the one single block left over
    // from the first refill).
    std::set<void*> reused;
    std::thread(
        [&]
        {
            std::vector<void*> blocks;
            for (int i = 0; i < 4; ++i)
                blocks.push_back(poolAlloc(size));
            reused.insert(blocks.begin(), blocks.end());
            for (void* block : blocks)
                poolFree(block);
        })
        .join();
    for (void* block : freedThere)
        EXPECT_EQ(reused.count(block), 1u);
}

// A class that keeps overflowing a thread's cache gets a larger share (up to 64 blocks), so a working set of
// that size stays with the thread; only beyond it do blocks go back to the shared lists.
TEST(MemPool, ThreadCacheGrowsToItsWorkingSet)
{
    const size_t size = 3500;
    const size_t k = poolClassOf(size);
    bool sharedAfter40 = true;
    bool sharedAfter100 = false;
    std::thread(
        [&]
        {
            std::vector<void*> blocks;
            for (int round = 0; round < 3; ++round)
            {
                for (int i = 0; i < 40; ++i)
                    blocks.push_back(poolAlloc(size));
                for (void* block : blocks)
                    poolFree(block);
                blocks.clear();
            }
            sharedAfter40 = !topBatch(k).empty();
            for (int i = 0; i < 100; ++i)
                blocks.push_back(poolAlloc(size));
            for (void* block : blocks)
                poolFree(block);
            sharedAfter100 = !topBatch(k).empty();
        })
        .join();
    EXPECT_FALSE(sharedAfter40);
    EXPECT_TRUE(sharedAfter100);
}

TEST(MemPool, FlushedCacheBlocksAreSharedAgain)
{
    void* block = poolAlloc(2900);
    poolFree(block);
    poolFlushThreadCache();
    EXPECT_EQ(topBatch(poolClassOf(2900)), std::vector<void*>{block});
}

// Tear-down releases every chunk; a later set-up starts from fresh pools and never takes back blocks that
// a cache of the old pools still held. Runs in a child process, since it ends the pools of the whole process.
TEST(MemPoolDeathTest, DestroyReleasesEverythingAndInitStartsAfresh)
{
    EXPECT_EXIT(
        {
            void* cached = poolAlloc(100);
            poolFree(cached);
            std::thread([] { poolFree(poolAlloc(300)); }).join();
            poolDestroy();
            bool empty = true;
            for (const CMemPool& pool : g_memPools)
                empty = empty && !pool.hasChunks() && !pool.hasFreeBlocks() && pool.refillCount() == 4;
            poolInit();
            void* a = poolAlloc(100);
            std::memset(a, 1, 100);
            poolFree(a);
            void* b = poolAlloc(100);
            const bool reused = b == a;
            poolFree(b);
            poolDestroy();
            std::_Exit(empty && reused ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// A thread's first frees while another thread holds the cache lock for good (a flush on the main thread,
// say): they return without waiting, the blocks go to the shared lists and come back from there; the thread
// makes its cache once the lock is free.
TEST(MemPool, AThreadsFirstFreesDoNotWaitForTheCacheLock)
{
    poolInit();
    bool returned = false;
    {
        zek::test::HeldLock held(poolCacheKeyLock());
        returned = zek::test::returnsOnAThreadWhileHeld(held,
                                                        [&]
                                                        {
                                                            for (int k = 0; k < 64; ++k)
                                                                poolFree(poolAlloc(48));
                                                        });
    }
    EXPECT_TRUE(returned) << "a free waited for the held lock";
    std::thread later(
        [&]
        {
            void* block = poolAlloc(48);
            poolFree(block);
            void* again = poolAlloc(48);
            EXPECT_EQ(again, block) << "the cache gives the block freed last back first";
            poolFree(again);
        });
    later.join();
}

// A block of a megabyte and more is mapped apart: freed, its pages leave the process (the allocator would
// keep them in the freeing thread's arena), and a resize within or across that size keeps its bytes.
TEST(MemPool, AHugeBlockLeavesTheProcessWhenFreedAndKeepsItsBytesAcrossResizes)
{
    constexpr size_t kMiB = size_t(1) << 20;
    auto* block = static_cast<uint8_t*>(poolAlloc(2 * kMiB));
    ASSERT_NE(block, nullptr);
    for (size_t i = 0; i < 2 * kMiB; ++i)
        block[i] = uint8_t(i * 7);
    const size_t sizes[] = {5 * kMiB + 123, 600 * 1024, kMiB, 3 * kMiB, 900};
    size_t kept = 2 * kMiB;
    for (size_t size : sizes)
    {
        SCOPED_TRACE(size);
        block = static_cast<uint8_t*>(poolRealloc(block, size));
        ASSERT_NE(block, nullptr);
        EXPECT_TRUE(isAligned16(block));
        EXPECT_GE(poolBlockSize(block), size); // a small block has its class's size
        kept = std::min(kept, size);
        size_t wrong = 0;
        for (size_t i = 0; i < kept; ++i)
            wrong += block[i] != uint8_t(i * 7);
        EXPECT_EQ(wrong, 0u);
        for (size_t i = kept; i < size; ++i)
            block[i] = uint8_t(i * 7);
        kept = size;
    }
    poolFree(block);

    auto* zeroed = static_cast<uint8_t*>(poolAllocZeroed(4 * kMiB));
    ASSERT_NE(zeroed, nullptr);
    EXPECT_EQ(std::count(zeroed, zeroed + 4 * kMiB, uint8_t(0)), std::ptrdiff_t(4 * kMiB));
    poolFree(zeroed);

    auto* huge = static_cast<uint8_t*>(poolAlloc(8 * kMiB));
    ASSERT_NE(huge, nullptr);
    std::memset(huge, 1, 8 * kMiB);
    auto* page = reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(huge) + 4 * kMiB) & ~uintptr_t(4095));
    unsigned char resident = 0;
    ASSERT_EQ(mincore(page, 4096, &resident), 0);
    poolFree(huge);
    errno = 0;
    EXPECT_EQ(mincore(page, 4096, &resident), -1);
    EXPECT_EQ(errno, ENOMEM);
}
