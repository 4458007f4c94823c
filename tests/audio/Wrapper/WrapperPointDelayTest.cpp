// The rings that hold host points until their stage's latency has passed: points leave in the order of their
// frames (arrival order among equals, across parameters), a repeat of the last waiting value is dropped, a
// full ring keeps the newest value in its last place, and the rings wrap around without losing a point.
#include "CAudioWrapperPointDelay.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

using zek::CAudioWrapperPointDelay;

struct Popped
{
    int32_t index;
    double value;
    int32_t offset;
    bool operator==(const Popped&) const = default;
};

std::vector<Popped> popUntil(CAudioWrapperPointDelay& d, int64_t now)
{
    std::vector<Popped> out;
    Popped p{};
    while (d.popDue(now, &p.index, &p.value, &p.offset))
        out.push_back(p);
    return out;
}

TEST(WrapperPointDelay, PointsLeaveByFrameThenArrival)
{
    CAudioWrapperPointDelay d;
    ASSERT_TRUE(d.reserve(3));
    EXPECT_EQ(d.nextDue(), CAudioWrapperPointDelay::kNone);
    EXPECT_TRUE(d.push(2, 100, 0.5, 7));
    EXPECT_TRUE(d.push(0, 100, 0.25, 3));
    EXPECT_TRUE(d.push(1, 40, 0.75, -5));
    EXPECT_TRUE(d.push(0, 30, 1.0, 9)); // not before the one waiting: it keeps that one's frame, 100
    EXPECT_FALSE(d.push(3, 10, 0.1, 0));
    EXPECT_FALSE(d.push(-1, 10, 0.1, 0));
    EXPECT_EQ(d.nextDue(), 40);
    EXPECT_TRUE(popUntil(d, 39).empty());
    EXPECT_EQ(popUntil(d, 40), (std::vector<Popped>{{1, 0.75, -5}}));
    EXPECT_TRUE(d.waiting(0));
    EXPECT_EQ(d.lastWaiting(0), 1.0);
    EXPECT_EQ(popUntil(d, 1000), (std::vector<Popped>{{2, 0.5, 7}, {0, 0.25, 3}, {0, 1.0, 9}}));
    EXPECT_FALSE(d.waiting(0));
    EXPECT_EQ(d.nextDue(), CAudioWrapperPointDelay::kNone);
}

TEST(WrapperPointDelay, RepeatsDropAndAFullRingKeepsTheNewestValue)
{
    CAudioWrapperPointDelay d;
    ASSERT_TRUE(d.reserve(1));
    EXPECT_TRUE(d.push(0, 5, 0.5, 0));
    EXPECT_FALSE(d.push(0, 6, 0.5, 1)); // repeats the last waiting value
    EXPECT_TRUE(d.push(0, 7, 0.25, 2));
    EXPECT_TRUE(d.push(0, 8, 0.5, 3)); // back to an earlier value: a change
    EXPECT_EQ(popUntil(d, 100), (std::vector<Popped>{{0, 0.5, 0}, {0, 0.25, 2}, {0, 0.5, 3}}));

    // Fill, then overflow: the last place takes the newest values at its own frame.
    const int32_t n = CAudioWrapperPointDelay::kCapacity;
    for (int32_t k = 0; k < n; ++k)
        EXPECT_TRUE(d.push(0, 1000 + k, double(k), k));
    EXPECT_TRUE(d.push(0, 5000, -1.0, 77));
    EXPECT_TRUE(d.push(0, 5001, -2.0, 78));
    const std::vector<Popped> all = popUntil(d, 1000 + n - 2);
    ASSERT_EQ(all.size(), size_t(n - 1));
    EXPECT_EQ(all.back(), (Popped{0, double(n - 2), n - 2}));
    EXPECT_EQ(d.nextDue(), 1000 + n - 1);
    EXPECT_EQ(popUntil(d, 1000 + n - 1), (std::vector<Popped>{{0, -2.0, 78}}));
}

TEST(WrapperPointDelay, RingsWrapAroundAndClearEmptiesThem)
{
    CAudioWrapperPointDelay d;
    ASSERT_TRUE(d.reserve(2));
    int64_t frame = 0;
    // Three laps of a ring, a few points waiting at a time, alternating parameters.
    for (int32_t lap = 0; lap < 3 * CAudioWrapperPointDelay::kCapacity / 4; ++lap)
    {
        for (int32_t k = 0; k < 4; ++k)
            EXPECT_TRUE(d.push(k & 1, frame + k, double(lap * 4 + k), k));
        const std::vector<Popped> out = popUntil(d, frame + 3);
        ASSERT_EQ(out.size(), 4u) << lap;
        for (int32_t k = 0; k < 4; ++k)
            EXPECT_EQ(out[size_t(k)], (Popped{k & 1, double(lap * 4 + k), k})) << lap;
        frame += 10;
    }
    EXPECT_TRUE(d.push(1, frame, 0.5, 0));
    d.clear();
    EXPECT_FALSE(d.waiting(1));
    EXPECT_EQ(d.nextDue(), CAudioWrapperPointDelay::kNone);
    int32_t index = 0;
    double value = 0.0;
    int32_t offset = 0;
    EXPECT_FALSE(d.popAny(&index, &value, &offset));
}

} // namespace
