// Reference-counted sample buffers for the process graph, and the instance's set of buffer pools.
//
// A buffer is a 16-byte aligned block of doubles with a hidden 32-byte header in front of the data:
// the raw allocation, the owning pool, the size class, the capacity in bytes and the reference count.
// Holders pass a buffer on by adding a reference, never by copying; the last release puts the block back on
// its pool's free list (it keeps count 1 there). Pools give memory back to the system only when a set-up at a
// new rate has left a design buffer of the last rate unused (giveBackUntaken), so once the graph has seen its
// largest blocks, allocation and release are a few pointer operations (a request whose class has nothing free
// takes a larger free block).
//
// A pool is used by one thread at a time (the thread that runs the graph); nothing here locks.
#pragma once

#include "CArray.h"
#include "CAudioModuleHost.h"

#include <climits>
#include <cstddef>
#include <cstdint>

namespace zek
{

class CAudioBufferPool;

// The header in front of every buffer's data. Laid out so that the reference count sits 8 bytes before
// the data.
struct CAudioBufferHeader
{
    void* raw;              // the block from the pooled allocator
    CAudioBufferPool* pool; // where a released block goes back to
    uint32_t sizeClass;     // 0..127, or 128 for a large block
    uint32_t capacity;      // usable bytes from the data pointer on
    int32_t refCount;       // holders of the buffer; 1 while on a free list
    uint32_t pass;          // the pool's pass (beginPass) in which the block was last made or taken
};
static_assert(sizeof(CAudioBufferHeader) == 32);

class CAudioBufferPool final : public CAudioBufferAllocator
{
public:
    static constexpr int kClassCount = 128; // 512-byte classes up to 65536 bytes
    static constexpr int kLargeClass = 128; // the list of larger blocks
    static constexpr int kClassBytes = 512;
    static constexpr int kMaxClassBytes = 65536;
    static constexpr size_t kOverhead = 48; // header plus alignment slack per raw block

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    CAudioBufferPool() noexcept = default;
    CAudioBufferPool(const CAudioBufferPool&) = delete;
    CAudioBufferPool& operator=(const CAudioBufferPool&) = delete;
    // Frees every block on the free lists. Blocks still referenced are not on a list and are lost with it:
    // the graph releases its buffers before its pools go.
    ~CAudioBufferPool();

    // A buffer of at least bytes bytes with reference count 1: from its class's list, else from the list of
    // the next larger class that has a block, else a new block of its class. A request of 0 bytes or fewer
    // is served as one of the smallest class. Null only when the system is out of memory.
    // The head of the request's own class is taken here; anything else in allocateSlow.
    double* allocate(int32_t bytes) noexcept
    {
        if (bytes >= 1 && bytes <= kMaxClassBytes)
            if (double* data = popFree((bytes - 1) >> 9))
                return data;
        return allocateSlow(bytes);
    }
    // A buffer of at least `samples` doubles (samples >= 1) with one reference: what modules ask for.
    [[nodiscard]] double* allocateBuffer(int32_t samples) noexcept override
    {
        if (samples < 1 || samples > kMaxSamples)
            return nullptr;
        return allocate(samples * int32_t(sizeof(double)));
    }

    // A free buffer of the request's own class (a large one of the request's size) or a new one: never a free
    // buffer of a larger class, which the blocks' outputs may need.
    [[nodiscard]] double* reserveBuffer(int32_t samples) noexcept override;

    static CAudioBufferHeader* header(const double* data) noexcept
    {
        return reinterpret_cast<CAudioBufferHeader*>(const_cast<double*>(data)) - 1;
    }
    static int32_t refCount(const double* data) noexcept { return header(data)->refCount; }
    static void addRef(double* data, int32_t count = 1) noexcept { header(data)->refCount += count; }

    // Drops one reference; the last one returns the block to its own pool's list. data must not be null.
    static void release(double* data) noexcept
    {
        CAudioBufferHeader* h = header(data);
        if (h->refCount > 1)
            --h->refCount;
        else
            h->pool->pushFree(data, h->sizeClass);
    }
    // Null-safe forms for holders of module buffers: `count` more references (none for count < 1), and one
    // reference dropped.
    static void retainBuffer(double* data, int32_t count = 1) noexcept
    {
        if (data && count > 0)
            addRef(data, count);
    }
    static void releaseBuffer(double* data) noexcept
    {
        if (data)
            release(data);
    }
    // The same for the buffer in a slot; an empty slot is ignored and the slot keeps its pointer.
    static void releaseRef(double** slot) noexcept
    {
        if (*slot)
            release(*slot);
    }

    // The size class (0..127) of a buffer of `samples` doubles, kLargeClass beyond the classes.
    static int classOf(int32_t samples) noexcept
    {
        const int64_t bytes = int64_t(samples < 1 ? 1 : samples) * int64_t(sizeof(double));
        return bytes <= kMaxClassBytes ? int((bytes - 1) >> 9) : kLargeClass;
    }
    // The blocks of a class (0..127) made so far, free or in use: the pool never gives one back.
    int32_t madeBlocks(int sizeClass) const noexcept
    {
        return sizeClass >= 0 && sizeClass < kClassCount ? int32_t(m_made[sizeClass]) : 0;
    }
    // Off the audio thread: makes free blocks of a class (0..127) until the pool holds `count` of them;
    // false when memory runs out.
    [[nodiscard]] bool makeUpTo(int sizeClass, int32_t count) noexcept;
    // Off the audio thread, around a pass that makes every design anew (a set-up at a new rate): beginPass
    // starts it; giveBackUntaken then frees the free blocks of the classes above every class makeUpTo
    // counted that the pass neither made nor took (the last rate's design buffers that the new designs
    // cannot use). A pool with no such pass keeps everything it made.
    void beginPass() noexcept { ++m_pass; }
    void giveBackUntaken() noexcept;

    // Test view: the head of a free list (class 0..127, or kLargeClass).
    double* freeHead(int sizeClass) const noexcept { return m_heads[sizeClass]; }

private:
    void pushFree(double* data, uint32_t sizeClass) noexcept
    {
        *reinterpret_cast<double**>(data) = m_heads[sizeClass];
        m_heads[sizeClass] = data;
    }
    double* popFree(int sizeClass) noexcept
    {
        double* data = m_heads[sizeClass];
        if (data)
        {
            m_heads[sizeClass] = *reinterpret_cast<double**>(data);
            header(data)->pass = m_pass;
        }
        return data;
    }
    static constexpr int32_t kMaxSamples = INT32_MAX / int32_t(sizeof(double));

    double* allocateSlow(int32_t bytes) noexcept;
    // The smallest free large block of at least bytes bytes, unlinked from wherever it sits; null for none.
    double* takeLargeFit(uint32_t bytes) noexcept;
    // A free block of that class or of the next larger class that has one; null when none is free.
    double* popFreeFromClass(int sizeClass) noexcept;
    double* makeBlock(uint32_t sizeClass, uint32_t capacity) noexcept;
    static void freeBlock(double* data) noexcept;

    double* m_heads[kClassCount + 1] = {};
    uint32_t m_made[kClassCount] = {}; // blocks made per class
    uint32_t m_pass = 0;               // the current pass (beginPass)
    int32_t m_topCounted = -1;         // the largest class makeUpTo was asked for
};

// The instance's buffer pools by index, made on first use. The graph uses pool 0.
class CAudioBufferPoolSet
{
public:
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    CAudioBufferPoolSet() noexcept = default;
    CAudioBufferPoolSet(const CAudioBufferPoolSet&) = delete;
    CAudioBufferPoolSet& operator=(const CAudioBufferPoolSet&) = delete;
    // Destroys every pool, last index first.
    ~CAudioBufferPoolSet();

    // The pool at index (0 or more), created empty on first use; null for a negative index or when memory
    // runs out.
    CAudioBufferPool* getPool(int index) noexcept;
    int count() const noexcept { return m_pools.count(); }

private:
    CArray<CAudioBufferPool*, 8> m_pools;
};

} // namespace zek
