// Many threads allocating, resizing, exchanging and freeing blocks at once: no block may ever be handed
// out twice, and no block's contents may change while its owner holds it.
#include "CMemPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <random>
#include <set>
#include <thread>
#include <vector>

using namespace zek;

namespace
{

constexpr int kThreads = 8;
constexpr uint64_t kOwned = 0x4f574e45444f574eull;
constexpr uint64_t kMoving = 0x4d4f56494e474d4full;
constexpr uint64_t kFreed = 0x4652454544465245ull;

// Every block held by a test thread starts with a marker word and its allocation tag; its last byte repeats
// the tag's low byte. Claiming a block swaps the marker in atomically, so a block handed to two owners at
// once shows up as a marker that is already kOwned.
uint64_t* markerOf(void* block)
{
    return static_cast<uint64_t*>(block);
}

struct Failures
{
    std::atomic<int> handedOutTwice{0};
    std::atomic<int> corrupted{0};
    std::atomic<int> nullBlocks{0};
};

void stamp(void* block, uint64_t tag)
{
    std::memcpy(static_cast<uint8_t*>(block) + 8, &tag, sizeof tag);
    static_cast<uint8_t*>(block)[poolBlockSize(block) - 1] = uint8_t(tag);
}

bool claim(void* block, uint64_t expectedBefore, bool anyBefore)
{
    uint64_t before = __atomic_exchange_n(markerOf(block), kOwned, __ATOMIC_ACQ_REL);
    return anyBefore ? before != kOwned : before == expectedBefore;
}

bool intact(void* block)
{
    uint64_t tag;
    std::memcpy(&tag, static_cast<uint8_t*>(block) + 8, sizeof tag);
    return __atomic_load_n(markerOf(block), __ATOMIC_ACQUIRE) == kOwned &&
           static_cast<uint8_t*>(block)[poolBlockSize(block) - 1] == uint8_t(tag);
}

size_t randomSize(std::mt19937_64& random)
{
    const unsigned pick = random() % 100;
    if (pick < 3)
        return kPoolMaxBlockSize + 1 + random() % 60000; // large block
    if (pick < 40)
        return 16 * (1 + random() % 4); // a few hot classes, to make threads race on the same lists
    return random() % (kPoolMaxBlockSize + 1);
}

void release(void* block, Failures& failures)
{
    if (!intact(block))
        ++failures.corrupted;
    __atomic_store_n(markerOf(block), kFreed, __ATOMIC_RELEASE);
    poolFree(block);
}

void worker(int id, int operations, std::atomic<void*>* exchange, int exchangeSlots, Failures& failures)
{
    std::mt19937_64 random(0x5eed + id);
    std::vector<void*> held(256, nullptr);
    uint64_t serial = uint64_t(id) << 48;
    for (int op = 0; op < operations; ++op)
    {
        void*& slot = held[random() % held.size()];
        const unsigned what = random() % 100;
        if (what < 45 || (!slot && what < 90))
        {
            if (slot)
                release(slot, failures);
            slot = poolAlloc(randomSize(random));
            if (!slot)
            {
                ++failures.nullBlocks;
                continue;
            }
            if (!claim(slot, 0, true))
                ++failures.handedOutTwice;
            stamp(slot, ++serial);
        }
        else if (what < 70)
        {
            release(slot, failures);
            slot = nullptr;
        }
        else if (what < 90)
        {
            // The new block gets a copy of the old one's marker; a block another thread still held would have
            // its marker overwritten and fail that thread's check.
            if (!intact(slot))
                ++failures.corrupted;
            __atomic_store_n(markerOf(slot), kMoving, __ATOMIC_RELEASE);
            // At least the 16 header bytes, so that the marker and the tag are carried over.
            void* moved = poolRealloc(slot, std::max<size_t>(randomSize(random), 16));
            if (!moved)
            {
                ++failures.nullBlocks;
                __atomic_store_n(markerOf(slot), kOwned, __ATOMIC_RELEASE);
                continue;
            }
            slot = moved;
            if (!claim(slot, kMoving, false))
                ++failures.handedOutTwice;
            stamp(slot, ++serial);
        }
        else
        {
            // Hand the block to whichever thread picks this exchange slot next; take what was there.
            slot = exchange[random() % exchangeSlots].exchange(slot, std::memory_order_acq_rel);
            if (slot && !intact(slot))
                ++failures.corrupted;
        }
    }
    for (void* block : held)
    {
        if (block)
            release(block, failures);
    }
}

} // namespace

TEST(MemPoolStress, MixedOperationsOnManyThreads)
{
    constexpr int kExchangeSlots = 64;
    std::atomic<void*> exchange[kExchangeSlots] = {};
    Failures failures;
    std::vector<std::thread> threads;
    for (int id = 0; id < kThreads; ++id)
        threads.emplace_back(worker, id, 500000, exchange, kExchangeSlots, std::ref(failures));
    for (std::thread& thread : threads)
        thread.join();
    for (auto& slot : exchange)
    {
        if (void* block = slot.load())
            release(block, failures);
    }
    EXPECT_EQ(failures.handedOutTwice.load(), 0);
    EXPECT_EQ(failures.corrupted.load(), 0);
    EXPECT_EQ(failures.nullBlocks.load(), 0);
}

// Threads draining one fresh pool at the same time race on its refills: every block they hold at once must
// be distinct and lie whole inside the pool's chunks.
TEST(MemPoolStress, ConcurrentRefillsOfOnePool)
{
    constexpr int kPerThread = 3000;
    CMemPool pool(64, 3);
    std::vector<std::vector<void*>> held(kThreads);
    for (int round = 0; round < 5; ++round)
    {
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int id = 0; id < kThreads; ++id)
        {
            threads.emplace_back(
                [&, id]
                {
                    ready.fetch_add(1);
                    while (ready.load() < kThreads)
                    {
                    }
                    for (int i = 0; i < kPerThread; ++i)
                    {
                        void* block = pool.alloc();
                        if (block)
                            std::memset(block, id, 64);
                        held[id].push_back(block);
                    }
                });
        }
        for (std::thread& thread : threads)
            thread.join();

        std::set<void*> distinct;
        for (int id = 0; id < kThreads; ++id)
        {
            for (void* block : held[id])
            {
                ASSERT_NE(block, nullptr);
                EXPECT_TRUE(std::all_of(static_cast<uint8_t*>(block), static_cast<uint8_t*>(block) + 64,
                                        [id](uint8_t b) { return b == id; }));
                distinct.insert(block);
            }
        }
        EXPECT_EQ(distinct.size(), size_t(kThreads * kPerThread));
        for (auto& blocks : held)
        {
            for (void* block : blocks)
                pool.free(block);
            blocks.clear();
        }
    }
    pool.destroy();
}

// Tight alloc/free cycles of a few hot blocks on more threads than cores: the pattern in which a list head
// popped and pushed back between another thread's read and its swap (ABA) would hand a block out twice.
TEST(MemPoolStress, HotBlocksChangeHandsWithoutDuplicates)
{
    constexpr int kHotThreads = 16;
    CMemPool pool(16, 0);
    std::atomic<int> duplicates{0};
    std::vector<std::thread> threads;
    for (int id = 0; id < kHotThreads; ++id)
    {
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < 100000; ++i)
                {
                    void* a = pool.alloc();
                    void* b = pool.alloc();
                    if (!claim(a, 0, true))
                        ++duplicates;
                    if (!claim(b, 0, true))
                        ++duplicates;
                    __atomic_store_n(markerOf(b), kFreed, __ATOMIC_RELEASE);
                    pool.free(b);
                    __atomic_store_n(markerOf(a), kFreed, __ATOMIC_RELEASE);
                    pool.free(a);
                }
            });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(duplicates.load(), 0);
    pool.destroy();
}

// Bursts of large-class blocks overflow the thread caches all the time, so blocks travel between threads as
// batches: still no block may be held by two threads at once.
TEST(MemPoolStress, BatchesChangeHandsWithoutDuplicates)
{
    constexpr int kBurstThreads = 16;
    std::atomic<int> duplicates{0};
    std::atomic<int> nullBlocks{0};
    std::vector<std::thread> threads;
    for (int id = 0; id < kBurstThreads; ++id)
    {
        threads.emplace_back(
            [&, id]
            {
                void* held[12];
                for (int round = 0; round < 20000; ++round)
                {
                    const int burst = 1 + (round + id) % 12;
                    const size_t size = round % 2 ? 4000 : 1000;
                    for (int i = 0; i < burst; ++i)
                    {
                        held[i] = poolAlloc(size);
                        if (!held[i])
                        {
                            ++nullBlocks;
                            return;
                        }
                        if (!claim(held[i], 0, true))
                            ++duplicates;
                    }
                    for (int i = 0; i < burst; ++i)
                    {
                        __atomic_store_n(markerOf(held[i]), kFreed, __ATOMIC_RELEASE);
                        poolFree(held[i]);
                    }
                }
            });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(duplicates.load(), 0);
    EXPECT_EQ(nullBlocks.load(), 0);
}

// Threads hand blocks back as batches and take them singly, with fewer blocks held than the pool has: every
// alloc that finds both lists empty meets a batch being split on another thread, whose blocks are about to
// reach the free list. The pool must wait for them rather than take a new chunk from the system (on the
// audio thread that would be a system allocation).
TEST(MemPoolStress, SplittingABatchNeverLooksLikeAnEmptyPool)
{
    // Refills of this class take 4, 6, 9, 14 and 22 blocks: 55 blocks for 54 held at most, so one block is
    // always on a list or in a batch being split.
    constexpr int kSplitThreads = 6;
    constexpr int kPerThread = 9;
    constexpr int kBlocks = 4 + 6 + 9 + 14 + 22;
    CMemPool pool(4000, 249);
    std::vector<void*> warm;
    for (int i = 0; i < kBlocks; ++i)
        warm.push_back(pool.alloc());
    for (void* block : warm)
    {
        ASSERT_NE(block, nullptr);
        pool.free(block);
    }
    const uint64_t refillsBefore = pool.refillCount();
    std::atomic<int> nullBlocks{0};
    std::vector<std::thread> threads;
    for (int id = 0; id < kSplitThreads; ++id)
    {
        threads.emplace_back(
            [&]
            {
                void* held[kPerThread];
                for (int round = 0; round < 200000; ++round)
                {
                    for (void*& block : held)
                        if (!(block = pool.alloc()))
                        {
                            ++nullBlocks;
                            return;
                        }
                    for (int i = 0; i < kPerThread; ++i)
                        *static_cast<void**>(held[i]) = i + 1 < kPerThread ? held[i + 1] : nullptr;
                    pool.freeBatch(held[0]);
                }
            });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(nullBlocks.load(), 0);
    EXPECT_EQ(pool.refillCount(), refillsBefore) << "a chunk was taken while blocks existed";
    pool.destroy();
}
