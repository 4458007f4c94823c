// The per-client packet queue: order across segments, the bound, and ownership of the records.
#include "CParamInterfaceMessageWriter.h"
#include "CParamInterfacePacket.h"
#include "CString.h"

#include <string>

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

// Large messages: exact sizes up to the pool's largest block, zero padding to the reserve size above it,
// and the blocks kept by the reserve while a connector keeps it.
TEST(ExchangePacketReserve, LargeMessagesArePaddedAndTheirBlocksKept)
{
    struct Case
    {
        int32_t text;   // length of the one text argument
        int32_t packet; // bytes of the detached packet
    };
    // The name "n" takes 5 bytes and the text's length 4 more.
    const std::vector<Case> cases = {{50, 59},
                                     {4071, 4080},
                                     {4072, 8192},
                                     {8183, 8192},
                                     {8184, 16384},
                                     {(1 << 20) - 9, 1 << 20},
                                     {1 << 20, (1 << 20) + 9}};
    for (const Case& c : cases)
    {
        CParamInterfaceMessageWriter w;
        w.begin("n");
        w.writeText(CString(std::string(size_t(c.text), 'x').c_str()));
        EXPECT_EQ(w.size(), c.text + 9);
        CParamInterfacePacket p;
        ASSERT_TRUE(w.detach(p));
        EXPECT_EQ(p.capacity(), c.packet) << c.text;
        bool zeros = true;
        for (int32_t i = c.text + 9; i < p.capacity(); ++i)
            zeros = zeros && p.data()[i] == 0;
        EXPECT_TRUE(zeros) << c.text;
        EXPECT_EQ(p.data()[c.text + 8], 'x') << c.text;
    }

    EXPECT_EQ(reservedPacketBlocks(), 0); // nobody keeps the reserve: nothing was kept
    retainPacketReserve();
    CParamInterfacePacket big;
    ASSERT_TRUE(takeReservedBlock(big, 16384));
    CParamInterfacePacket* copy = copyPacketRecord(big);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->capacity(), 16384);
    clearPacket(big);
    freePacketRecord(copy);
    EXPECT_EQ(reservedPacketBlocks(), 2);
    // A kept block is taken again.
    CParamInterfacePacket again;
    ASSERT_TRUE(takeReservedBlock(again, 16384));
    EXPECT_EQ(reservedPacketBlocks(), 1);
    // A size that is not a reserve size is refused; the packet is emptied first, its block kept.
    EXPECT_FALSE(takeReservedBlock(again, 12000));
    EXPECT_EQ(again.capacity(), 0);
    EXPECT_EQ(reservedPacketBlocks(), 2);
    // Blocks of other sizes are not kept.
    CParamInterfacePacket odd;
    ASSERT_TRUE(odd.setCapacity(10000));
    clearPacket(odd);
    EXPECT_EQ(reservedPacketBlocks(), 2);
    // The last user's release empties the reserve.
    releasePacketReserve();
    EXPECT_EQ(reservedPacketBlocks(), 0);
}
