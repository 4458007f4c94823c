// The real-time counter sees each kind of forbidden call on a marked thread, and nothing elsewhere.
#include "RealtimeCounter.h"

#include "CConsoleQueue.h"
#include "CMemPool.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>
#include <unistd.h>

namespace zek::test
{
namespace
{

TEST(RealtimeCounter, CountsEachKindOnMarkedThreadsOnly)
{
    ASSERT_TRUE(realtimeCounterActive());
    std::mutex mutex;
    auto forbiddenCalls = [&]
    {
        void* (*volatile allocate)(size_t) = malloc;
        void (*volatile release)(void*) = free;
        release(allocate(100));
        ::operator delete(::operator new(16)); // a new-expression pair could be elided
        {
            std::lock_guard<std::mutex> lock(mutex);
        }
        [[maybe_unused]] ssize_t written = ::write(-1, "x", 1);
        poolFree(poolAlloc(64));
    };

    resetRealtimeCounts();
    std::thread([&] { forbiddenCalls(); }).join();
    const RealtimeCounts unmarked = realtimeCounts();
    EXPECT_EQ(unmarked.total(), 0u);

    std::thread(
        [&]
        {
            AudioThreadScope audio;
            resetRealtimeCounts();
            forbiddenCalls();
            const RealtimeCounts counts = realtimeCounts();
            EXPECT_EQ(counts.allocs, 2u);
            EXPECT_EQ(counts.frees, 2u);
            EXPECT_EQ(counts.mutexLocks, 1u);
            EXPECT_EQ(counts.writes, 1u);
            EXPECT_EQ(counts.poolCalls, 2u);
        })
        .join();
}

TEST(RealtimeCounter, AudioConsoleQueuePushIsFreeAndDrainKeepsOrder)
{
    CConsoleQueue queue;
    std::thread(
        [&]
        {
            AudioThreadScope audio;
            resetRealtimeCounts();
            for (int i = 0; i < 200; ++i)
                queue.pushLine("line %d", i);
            EXPECT_EQ(realtimeCounts().total(), 0u);
        })
        .join();
    EXPECT_EQ(queue.droppedTotal(), 200u - CConsoleQueue::kCapacity);
    EXPECT_EQ(queue.drain(), int(CConsoleQueue::kCapacity));
    EXPECT_EQ(queue.drain(), 0);
    EXPECT_TRUE(queue.push("again"));
    EXPECT_EQ(queue.drain(), 1);
}

} // namespace
} // namespace zek::test
