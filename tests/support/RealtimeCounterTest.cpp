// The real-time counter sees each kind of forbidden call on a marked thread, and nothing elsewhere.
#include "RealtimeCounter.h"

#include "CConsoleQueue.h"
#include "CMemPool.h"
#include "CSpinLock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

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
        [[maybe_unused]] int reachable = ::access("/", F_OK);
        const int fd = ::open("/dev/null", O_RDONLY); // its close is no file-system call
        if (fd >= 0)
            ::close(fd);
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
            EXPECT_EQ(counts.fileCalls, 2u);
        })
        .join();
}

// A spin lock that an audio thread has to wait for is counted; one it only tries, or takes free, is not;
// waits elsewhere are not, nor the unobserved wait of a pool that ran dry (the allocation counts see that).
TEST(RealtimeCounter, CountsSpinLockWaitsOnMarkedThreads)
{
    CSpinLock lock;
    auto holdThenLock = [&](bool marked, bool observed = true)
    {
        lock.lock();
        std::thread holder(
            [&]
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                lock.unlock();
            });
        std::optional<AudioThreadScope> audio;
        if (marked)
            audio.emplace();
        resetRealtimeCounts();
        const bool tried = lock.tryLock();
        if (observed)
            lock.lock(); // waits for the holder
        else
            lock.lockUnobserved();
        lock.unlock();
        lock.lock(); // free now
        lock.unlock();
        const uint64_t waits = realtimeCounts().lockWaits;
        audio.reset();
        holder.join();
        EXPECT_FALSE(tried);
        return waits;
    };
    const uint64_t before = lockWaitsSinceStart();
    uint64_t plain = 0, audio = 0, unobserved = 0;
    std::thread([&] { plain = holdThenLock(false); }).join();
    std::thread([&] { audio = holdThenLock(true); }).join();
    std::thread([&] { unobserved = holdThenLock(true, false); }).join();
    EXPECT_EQ(plain, 0u);
    EXPECT_EQ(audio, 1u);
    EXPECT_EQ(unobserved, 0u);
    EXPECT_EQ(lockWaitsSinceStart() - before, 1u);
    forgiveLockWaits(1); // made on purpose here
}

// A pool that runs dry on an audio thread is counted as a refill, and so is a wait for another thread's
// refill (the refill lock held); the free-blocks-only form takes neither: it answers null.
TEST(RealtimeCounter, CountsPoolRefillsAndWaitsForThemOnMarkedThreads)
{
    // A class nothing else in this program uses, drained of its free blocks.
    constexpr size_t kSize = 3000;
    CMemPool& pool = g_memPools[poolClassOf(kSize)];
    std::vector<void*> taken;
    auto drain = [&]
    {
        while (void* block = pool.tryAlloc())
            taken.push_back(block);
    };
    RealtimeCounts dry, waited, tried;
    void* triedBlock = &taken;
    std::thread(
        [&]
        {
            AudioThreadScope audio;
            drain();
            resetRealtimeCounts();
            taken.push_back(poolAlloc(kSize)); // refills
            dry = realtimeCounts();
            drain();
            resetRealtimeCounts();
            triedBlock = poolTryAlloc(kSize);
            tried = realtimeCounts();
        })
        .join();
    {
        pool.refillLock().lock();
        std::thread holder(
            [&]
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                pool.refillLock().unlock();
            });
        std::thread(
            [&]
            {
                AudioThreadScope audio;
                resetRealtimeCounts();
                taken.push_back(poolAlloc(kSize)); // waits for the holder, then refills
                waited = realtimeCounts();
            })
            .join();
        holder.join();
    }
    for (void* block : taken)
        poolFree(block);
    EXPECT_EQ(dry.poolRefills, 1u);
    EXPECT_GE(waited.poolRefills, 1u);
    EXPECT_EQ(triedBlock, nullptr);
    EXPECT_EQ(tried.poolRefills, 0u);
    EXPECT_EQ(tried.allocs, 0u);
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

// A notice is pushed as freely as a line; the drain logs every line in order and hands only the notices to
// the sink (an open editor's), none when there is no sink.
TEST(RealtimeCounter, AudioConsoleNoticesReachTheSinkInOrder)
{
    struct Sink : CConsoleNoticeSink
    {
        std::vector<std::string> shown;
        void showNotice(const char* text) noexcept override { shown.emplace_back(text); }
    } sink;
    CConsoleQueue queue;
    std::thread(
        [&]
        {
            AudioThreadScope audio;
            resetRealtimeCounts();
            queue.pushLine("plain %d", 1);
            queue.push("refused 1", true);
            queue.pushLine("plain %d", 2);
            queue.push("refused 2", true);
            EXPECT_EQ(realtimeCounts().total(), 0u);
        })
        .join();
    EXPECT_EQ(queue.drain(&sink), 4);
    EXPECT_EQ(sink.shown, (std::vector<std::string>{"refused 1", "refused 2"}));
    queue.push("refused 3", true);
    EXPECT_EQ(queue.drain(), 1);
    EXPECT_EQ(sink.shown.size(), 2u);
}

} // namespace
} // namespace zek::test
