#include "CSpinLock.h"

#include <gtest/gtest.h>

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
