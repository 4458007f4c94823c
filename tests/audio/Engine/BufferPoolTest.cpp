#include "CAudioBufferPool.h"
#include "CAudioMixAccumulator.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace
{

using namespace zek;

struct ClassCase
{
    int32_t bytes;
    uint32_t sizeClass;
    uint32_t capacity;
};

TEST(BufferPool, SizeClassesAndCapacities)
{
    const ClassCase cases[] = {
        {1, 0, 512}, {512, 0, 512}, {513, 1, 1024}, {65536, 127, 65536}, {65537, 128, 65537}, {0, 0, 512},
    };
    CAudioBufferPool pool;
    for (const ClassCase& c : cases)
    {
        double* data = pool.allocate(c.bytes);
        ASSERT_NE(data, nullptr) << c.bytes;
        const CAudioBufferHeader* h = CAudioBufferPool::header(data);
        EXPECT_EQ(h->sizeClass, c.sizeClass) << c.bytes;
        EXPECT_EQ(h->capacity, c.capacity) << c.bytes;
        EXPECT_EQ(h->refCount, 1);
        EXPECT_EQ(h->pool, &pool);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 16, 0u) << c.bytes;
        // The whole capacity lies inside the raw block (capacity + 48 bytes).
        EXPECT_LE(reinterpret_cast<uint8_t*>(data) + c.capacity,
                  static_cast<uint8_t*>(h->raw) + c.capacity + CAudioBufferPool::kOverhead);
        data[c.capacity / sizeof(double) - 1] = 1.0; // last sample writable (ASan checks)
        CAudioBufferPool::release(data);
    }
}

TEST(BufferPool, ReferenceCountingAndReuse)
{
    CAudioBufferPool pool;
    double* a = pool.allocate(4096);
    CAudioBufferPool::addRef(a, 2);
    CAudioBufferPool::release(a);
    EXPECT_EQ(CAudioBufferPool::refCount(a), 2);
    EXPECT_EQ(pool.freeHead(7), nullptr); // still held: not on a list
    CAudioBufferPool::release(a);
    CAudioBufferPool::release(a);
    EXPECT_EQ(pool.freeHead(7), a);
    EXPECT_EQ(CAudioBufferPool::refCount(a), 1); // a free block keeps count 1
    double* b = pool.allocate(4000);             // same class
    EXPECT_EQ(b, a);
    EXPECT_EQ(CAudioBufferPool::refCount(b), 1);
    double* slot = nullptr;
    CAudioBufferPool::releaseRef(&slot); // an empty slot is ignored
    slot = b;
    CAudioBufferPool::releaseRef(&slot);
    EXPECT_EQ(slot, b); // the slot keeps its pointer
    EXPECT_EQ(pool.freeHead(7), b);
}

// A request whose class has nothing free takes the next larger free block, which goes back to its own list:
// a pool that has served whole chunks serves every shorter one without growing.
TEST(BufferPool, ShorterRequestsTakeLargerFreeBlocks)
{
    CAudioBufferPool pool;
    double* whole = pool.allocate(4096);
    double* big = pool.allocate(8192);
    CAudioBufferPool::release(big);
    CAudioBufferPool::release(whole);
    double* first = pool.allocate(100); // class 0 is empty: class 7 is the next with a block
    EXPECT_EQ(first, whole);
    EXPECT_EQ(CAudioBufferPool::header(first)->sizeClass, 7u);
    double* second = pool.allocate(2048);
    EXPECT_EQ(second, big);
    CAudioBufferPool::release(first);
    CAudioBufferPool::release(second);
    EXPECT_EQ(pool.freeHead(7), whole);
    EXPECT_EQ(pool.freeHead(15), big);
    EXPECT_EQ(pool.freeHead(0), nullptr);
    double* fresh = pool.allocate(8193); // nothing free from class 16 on: a new block of its class
    EXPECT_NE(fresh, big);
    EXPECT_EQ(CAudioBufferPool::header(fresh)->sizeClass, 16u);
    CAudioBufferPool::release(fresh);
}

// The large list is searched whole: the smallest free block that holds the request serves it, wherever it
// sits, and the blocks that do not fit stay in the pool. A request no block holds gets a new exact block.
TEST(BufferPool, LargeListServesTheSmallestFreeBlockThatFits)
{
    CAudioBufferPool pool;
    double* mid = pool.allocate(100000);
    double* largest = pool.allocate(150000);
    double* head = pool.allocate(65600);
    CAudioBufferPool::release(mid);
    CAudioBufferPool::release(largest);
    CAudioBufferPool::release(head); // the list: 65600, 150000, 100000
    ASSERT_EQ(pool.freeHead(CAudioBufferPool::kLargeClass), head);

    struct Case
    {
        const char* what;
        int32_t bytes;
        double* expected; // null: a new block
    };
    const Case cases[] = {
        {"fits the head", 65600, head},
        {"fits behind the head", 70000, mid},
        {"fits only the last", 147520, largest},
        {"fits none", 200000, nullptr},
    };
    for (const Case& c : cases)
    {
        double* got = pool.allocate(c.bytes);
        if (c.expected)
            EXPECT_EQ(got, c.expected) << c.what;
        else
        {
            ASSERT_NE(got, nullptr) << c.what;
            EXPECT_EQ(CAudioBufferPool::header(got)->capacity, uint32_t(c.bytes)) << c.what;
        }
        if (got)
            CAudioBufferPool::release(got);
        // Nothing left the pool: the three blocks are all free again (a new block joins them).
        int free = 0;
        for (double* b = pool.freeHead(CAudioBufferPool::kLargeClass); b; b = *reinterpret_cast<double**>(b))
            free += b == head || b == mid || b == largest ? 1 : 0;
        EXPECT_EQ(free, 3) << c.what;
    }
}

// Memory kept ahead (a delay ring's blocks at a set-up) takes a free block of its own class, or of its own
// size from the large list, and else a new one: never a larger free block, which a block's output may need.
TEST(BufferPool, ReservesTakeTheirOwnClassOrANewBlock)
{
    CAudioBufferPool pool;
    double* larger = pool.allocate(8192);
    double* own = pool.allocate(4096);
    double* large = pool.allocate(100000);
    CAudioBufferPool::release(larger);
    CAudioBufferPool::release(own);
    CAudioBufferPool::release(large);

    EXPECT_EQ(pool.reserveBuffer(512), own);
    double* fresh = pool.reserveBuffer(512); // its class is empty now; the 8192-byte block stays free
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, larger);
    EXPECT_EQ(pool.freeHead(15), larger);
    EXPECT_EQ(pool.reserveBuffer(100000 / int32_t(sizeof(double))), large);
    double* other = pool.reserveBuffer(90000 / int32_t(sizeof(double)));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(CAudioBufferPool::header(other)->capacity, 90000u);
    EXPECT_EQ(pool.reserveBuffer(0), nullptr);
    for (double* b : {own, fresh, large, other})
        CAudioBufferPool::release(b);
}

// A pool made up to a count of a class holds that many blocks of it, the ones in use included, and serves
// them without a new block.
TEST(BufferPool, MadeUpToACountOfAClass)
{
    CAudioBufferPool pool;
    const int ring = CAudioBufferPool::classOf(1024);
    EXPECT_EQ(ring, 15);
    EXPECT_EQ(CAudioBufferPool::classOf(0), 0);
    EXPECT_EQ(CAudioBufferPool::classOf(8193), CAudioBufferPool::kLargeClass);
    double* inUse = pool.allocateBuffer(1024);
    ASSERT_NE(inUse, nullptr);
    ASSERT_TRUE(pool.makeUpTo(ring, 3));
    EXPECT_EQ(pool.madeBlocks(ring), 3);
    ASSERT_TRUE(pool.makeUpTo(ring, 2)); // already held: nothing made
    EXPECT_EQ(pool.madeBlocks(ring), 3);
    double* a = pool.allocateBuffer(1024);
    double* b = pool.allocateBuffer(1000);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(pool.madeBlocks(ring), 3);
    EXPECT_EQ(pool.freeHead(ring), nullptr);
    EXPECT_FALSE(pool.makeUpTo(CAudioBufferPool::kLargeClass, 1));
    for (double* d : {inUse, a, b})
        CAudioBufferPool::release(d);
}

// After a pass, the free blocks above the counted classes that the pass neither made nor took go back to the
// system; the counted class, the blocks the pass used (free again or still held) and the large list stay.
TEST(BufferPool, PassGivesBackWhatItLeftUntaken)
{
    CAudioBufferPool pool;
    const int counted = CAudioBufferPool::classOf(256);
    ASSERT_TRUE(pool.makeUpTo(counted, 2));
    double* oldDesign = pool.allocateBuffer(2207); // the first build's taps, class 34
    double* oldBank = pool.allocateBuffer(3000);
    double* large = pool.allocateBuffer(10000);
    ASSERT_TRUE(oldDesign && oldBank && large);
    for (double* d : {oldDesign, oldBank, large})
        CAudioBufferPool::release(d);
    pool.beginPass();
    double* taken = pool.allocateBuffer(3000); // the old bank's block, taken again
    double* made = pool.allocateBuffer(2401);  // a new class
    double* held = pool.allocateBuffer(2401);
    ASSERT_EQ(taken, oldBank);
    ASSERT_TRUE(made && held && made != oldDesign && held != oldDesign);
    CAudioBufferPool::release(taken);
    CAudioBufferPool::release(made);
    pool.giveBackUntaken();
    const int oldClass = CAudioBufferPool::classOf(2207);
    EXPECT_EQ(pool.freeHead(oldClass), nullptr);
    EXPECT_EQ(pool.madeBlocks(oldClass), 0);
    EXPECT_EQ(pool.freeHead(CAudioBufferPool::classOf(3000)), oldBank);
    EXPECT_EQ(pool.freeHead(CAudioBufferPool::classOf(2401)), made);
    EXPECT_EQ(pool.madeBlocks(CAudioBufferPool::classOf(2401)), 2);
    EXPECT_EQ(pool.madeBlocks(counted), 2);
    EXPECT_EQ(pool.freeHead(CAudioBufferPool::kLargeClass), large);
    CAudioBufferPool::release(held);
}

TEST(BufferPool, ReleaseGoesBackToTheOwningPool)
{
    CAudioBufferPoolSet set;
    CAudioBufferPool* p0 = set.getPool(0);
    CAudioBufferPool* p2 = set.getPool(2);
    ASSERT_NE(p0, nullptr);
    ASSERT_NE(p2, nullptr);
    EXPECT_EQ(set.getPool(0), p0);
    EXPECT_EQ(set.count(), 3);
    EXPECT_EQ(set.getPool(-1), nullptr);
    double* b = p2->allocate(100);
    CAudioBufferPool::release(b);
    EXPECT_EQ(p2->freeHead(0), b);
    EXPECT_EQ(p0->freeHead(0), nullptr);
}

// Buffers of n samples filled with f(i).
template<typename F>
double* makeBuffer(CAudioBufferPool& pool, int n, F f)
{
    double* b = pool.allocate(n * 8);
    for (int i = 0; i < n; ++i)
        b[i] = f(i);
    return b;
}

TEST(MixAccumulator, FoldsFiveSourcesWithOneTemporary)
{
    CAudioBufferPool pool;
    const int n = 64;
    double* src[5];
    for (int k = 0; k < 5; ++k)
        src[k] = makeBuffer(pool, n, [k](int i) { return (k + 1) * 1.0 + i * 0.25; });
    double* result;
    {
        CAudioMixAccumulator acc(&pool, n);
        for (double* s : src)
            acc.add(s);
        EXPECT_EQ(acc.pendingCount(), 2u); // the folded four and the fifth
        result = acc.takeResult();
    }
    for (int i = 0; i < n; ++i)
        EXPECT_DOUBLE_EQ(result[i], 15.0 + 5 * i * 0.25);
    for (double* s : src)
        EXPECT_EQ(CAudioBufferPool::refCount(s), 1); // sources untouched
    // The intermediate went back to the pool: the class-0 list holds exactly one block.
    double* head = pool.freeHead(0);
    ASSERT_NE(head, nullptr);
    EXPECT_EQ(*reinterpret_cast<double**>(head), nullptr);
    CAudioBufferPool::release(result);
    for (double* s : src)
        CAudioBufferPool::release(s);
}

TEST(MixAccumulator, SingleSourceIsPassedOnWithAReference)
{
    CAudioBufferPool pool;
    double* a = makeBuffer(pool, 8, [](int i) { return double(i); });
    CAudioMixAccumulator acc(&pool, 8);
    acc.add(a);
    EXPECT_EQ(acc.takeResult(), a);
    EXPECT_EQ(CAudioBufferPool::refCount(a), 2);
    CAudioBufferPool::release(a);
    CAudioBufferPool::release(a);
}

TEST(MixAccumulator, MaximumAndScaledSum)
{
    CAudioBufferPool pool;
    const int n = 7; // odd: the tail of the pairwise loops
    double* a = makeBuffer(pool, n, [](int i) { return i % 2 ? 3.0 : -1.0; });
    double* b = makeBuffer(pool, n, [](int i) { return i % 2 ? -2.0 : 4.0; });
    CAudioMixAccumulator mx(&pool, n, CAudioMixAccumulator::kMax);
    mx.add(a);
    mx.add(b);
    double* m = mx.takeResult();
    CAudioMixAccumulator avg(&pool, n);
    avg.add(a);
    avg.add(b);
    double* v = avg.mixScaled(0.5);
    for (int i = 0; i < n; ++i)
    {
        EXPECT_EQ(m[i], i % 2 ? 3.0 : 4.0);
        EXPECT_EQ(v[i], i % 2 ? 0.5 : 1.5);
    }
    for (double* p : {a, b, m, v})
        CAudioBufferPool::release(p);
}

} // namespace
