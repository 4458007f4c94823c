// The per-client packet queue: order across segments, the bound, and ownership of the records.
#include "CParamInterfacePacket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace zek;

namespace
{

CParamInterfacePacket* recordOf(int32_t n, int bytes = 4)
{
    CParamInterfacePacket p;
    p.setCapacity(bytes);
    std::memset(p.data(), 0, size_t(bytes));
    std::memcpy(p.data(), &n, 4);
    return newPacketRecord(p);
}

int32_t valueOf(const CParamInterfacePacket* r)
{
    int32_t n = 0;
    std::memcpy(&n, r->data(), 4);
    return n;
}

} // namespace

TEST(ExchangePacketQueue, KeepsArrivalOrderAcrossSegmentsWhileFillingAndDraining)
{
    CParamInterfacePacketQueue q;
    ASSERT_TRUE(q.prepare());
    int32_t next = 0, expect = 0;
    // Uneven bursts so that head and tail cross segment edges in every relation.
    const int bursts[][2] = {{1, 1}, {300, 100}, {700, 650}, {255, 505}, {1000, 999}, {3, 4}};
    for (auto [in, out] : bursts)
    {
        for (int k = 0; k < in; ++k)
            ASSERT_TRUE(q.push(recordOf(next++)));
        for (int k = 0; k < out; ++k)
        {
            CParamInterfacePacket* r = q.pop();
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(valueOf(r), expect++);
            freePacketRecord(r);
        }
        EXPECT_EQ(q.count(), next - expect);
    }
    EXPECT_EQ(q.pop(), nullptr);
    EXPECT_EQ(q.dropped(), 0u);
}

TEST(ExchangePacketQueue, HoldsAtMostItsLimitAndCountsWhatItRefuses)
{
    CParamInterfacePacketQueue q;
    // An unprepared queue takes nothing.
    CParamInterfacePacket* early = recordOf(1);
    EXPECT_FALSE(q.push(early));
    freePacketRecord(early);
    EXPECT_EQ(q.takeDropped(), 1u);
    EXPECT_EQ(q.pop(), nullptr);
    ASSERT_TRUE(q.prepare());
    for (int32_t n = 0; n < CParamInterfacePacketQueue::kMaxPackets; ++n)
        ASSERT_TRUE(q.push(recordOf(n)));
    CParamInterfacePacket* extra = recordOf(-1, 200);
    EXPECT_FALSE(q.push(extra));
    freePacketRecord(extra); // refused records stay the caller's
    EXPECT_EQ(q.takeDropped(), 1u);
    EXPECT_EQ(q.takeDropped(), 0u);
    CParamInterfacePacket* first = q.pop();
    EXPECT_EQ(valueOf(first), 0);
    freePacketRecord(first);
    EXPECT_TRUE(q.push(recordOf(7)));
    // Records still queued (some with heap bytes) go with the queue.
    q.clear();
    EXPECT_EQ(q.count(), 0);
    EXPECT_TRUE(q.push(recordOf(8, 500)));
}

TEST(ExchangePacketQueue, MovingAPacketLeavesItsSourceEmpty)
{
    for (int bytes : {0, 10, 64, 65, 3000})
    {
        CParamInterfacePacket p;
        p.setCapacity(bytes);
        for (int k = 0; k < bytes; ++k)
            p[k] = uint8_t(k);
        CParamInterfacePacket* r = newPacketRecord(p);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(p.capacity(), 0);
        EXPECT_EQ(r->capacity(), bytes);
        CParamInterfacePacket* copy = copyPacketRecord(*r);
        CParamInterfacePacket out;
        movePacket(out, *r);
        EXPECT_EQ(r->capacity(), 0);
        ASSERT_EQ(out.capacity(), bytes);
        for (int k = 0; k < bytes; ++k)
            ASSERT_EQ(out[k], uint8_t(k));
        EXPECT_EQ(std::memcmp(copy->data(), out.data(), size_t(bytes)), 0);
        freePacketRecord(r);
        freePacketRecord(copy);
    }
}

TEST(ExchangePacketQueue, OneSideAppendsWhileTheOtherTakesWithoutLosingOrReordering)
{
    CParamInterfacePacketQueue q;
    ASSERT_TRUE(q.prepare());
    constexpr int32_t kCount = 200000;
    std::atomic<bool> failed{false};
    std::thread producer(
        [&]
        {
            for (int32_t n = 0; n < kCount;)
            {
                CParamInterfacePacket* r = recordOf(n, n % 7 == 0 ? 100 : 8);
                if (q.push(r))
                    ++n;
                else
                {
                    freePacketRecord(r);
                    q.takeDropped();
                    std::this_thread::yield();
                }
            }
        });
    int32_t expect = 0;
    while (expect < kCount && !failed)
    {
        if (CParamInterfacePacket* r = q.pop())
        {
            if (valueOf(r) != expect || r->capacity() != (expect % 7 == 0 ? 100 : 8))
                failed = true;
            freePacketRecord(r);
            ++expect;
        }
    }
    producer.join();
    EXPECT_FALSE(failed);
    EXPECT_EQ(expect, kCount);
    EXPECT_EQ(q.count(), 0);
}
