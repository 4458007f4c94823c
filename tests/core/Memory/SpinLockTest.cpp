#include "CSpinLock.h"
#include "EventWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

using namespace zek;

TEST(SpinLock, TryLockFailsWhileHeld)
{
    CSpinLock lock;
    EXPECT_TRUE(lock.tryLock());
    EXPECT_TRUE(lock.isLocked());
    EXPECT_FALSE(lock.tryLock());
    lock.unlock();
    EXPECT_FALSE(lock.isLocked());
    {
        std::lock_guard<CSpinLock> guard(lock);
        EXPECT_FALSE(lock.tryLock());
    }
    EXPECT_TRUE(lock.tryLock());
    lock.unlock();
}

// Unsynchronised read-modify-write of a plain counter: any lapse in exclusion loses increments.
TEST(SpinLock, ExcludesOtherThreads)
{
    CSpinLock lock;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
    {
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < 100000; ++i)
                {
                    CSpinLocker locker(lock);
                    counter = counter + 1;
                }
            });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(counter, 800000);
}

// A waiter kept out for a long while sleeps rather than spins (its thread's processor time stays a small
// part of the wait), and wakes when the holder lets go.
TEST(SpinLock, ALongWaitSleeps)
{
    CSpinLock lock;
    lock.lock();
    double cpuMs = 0.0, wallMs = 0.0;
    std::atomic<bool> waiting{false};
    std::thread waiter(
        [&]
        {
            auto cpuNow = []
            {
                timespec ts{};
                clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
                return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) * 1e-6;
            };
            const double cpuStart = cpuNow();
            const auto start = std::chrono::steady_clock::now();
            waiting = true;
            lock.lock();
            wallMs =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            cpuMs = cpuNow() - cpuStart;
            lock.unlock();
        });
    // The lock is held for 200 ms from the moment the waiter comes to it, however late a loaded machine
    // starts the thread.
    EXPECT_TRUE(test::waitFor([&] { return waiting.load(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    lock.unlock();
    waiter.join();
    EXPECT_GE(wallMs, 150.0);
    EXPECT_LT(cpuMs, 20.0) << "the waiter spun";
    EXPECT_FALSE(lock.isLocked());
}
