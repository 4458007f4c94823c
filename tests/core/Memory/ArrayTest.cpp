/*
 * Checks a buffer that keeps its first elements inside the object and moves to a pool block when
 * it outgrows them, and the growing array built on it. The tests watch capacity, data address and
 * isInline to see when storage moves, and read elements back to prove that they survived. Growth
 * steps are compared as exact numbers, so a change to the growth rule shows up here.
 */
#include "CArray.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

using namespace zek;

namespace
{

struct Pod16
{
    int64_t a;
    int64_t b;
};

// Reads the size class stored in the byte just before a pool block. It means nothing for inline
// storage, where that byte belongs to something else.
uint8_t classByte(const void* block)
{
    return static_cast<const uint8_t*>(block)[-1];
}

// Capacities an array passes through while n elements are appended one by one.
template<typename T, int N>
std::vector<int> capacitiesWhileAppending(int n)
{
    CArray<T, N> array;
    // The list starts with the inline capacity and gains an entry only when the capacity changes,
    // so it shows each step once.
    std::vector<int> seen = {array.capacity()};
    for (int i = 0; i < n; ++i)
    {
        EXPECT_NE(array.add(T(i)), nullptr);
        if (array.capacity() != seen.back())
            seen.push_back(array.capacity());
    }
    // Checked after the last growth, so the values have come through every move of the storage.
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(array[i], T(i));
    return seen;
}

} // namespace

// The default inline area is 64 bytes divided by the element size: 64 / 4 gives 16 ints, 64 / 16
// gives 4 Pod16. A second template argument sets the count directly.
TEST(Buffer, InlineCountsFollowElementSize)
{
    EXPECT_EQ((CBuffer<uint8_t>::inlineCount()), 64);
    EXPECT_EQ((CBuffer<int>::inlineCount()), 16);
    EXPECT_EQ((CBuffer<void*>::inlineCount()), 8);
    EXPECT_EQ((CBuffer<double>::inlineCount()), 8);
    EXPECT_EQ((CBuffer<Pod16>::inlineCount()), 4);
    CBuffer<int, 3> small;
    EXPECT_EQ(small.capacity(), 3);
    EXPECT_TRUE(small.isInline());
}

TEST(Buffer, StorageMovesToABlockAndNeverBack)
{
    CBuffer<int> buffer;
    EXPECT_TRUE(buffer.isInline());
    EXPECT_EQ(buffer.capacity(), 16);
    for (int i = 0; i < 16; ++i)
        buffer[i] = i * 3;

    // Within the inline area only the capacity changes.
    ASSERT_TRUE(buffer.setCapacity(10));
    EXPECT_TRUE(buffer.isInline());
    EXPECT_EQ(buffer.capacity(), 10);
    ASSERT_TRUE(buffer.setCapacity(16));
    EXPECT_TRUE(buffer.isInline());

    ASSERT_TRUE(buffer.setCapacity(40));
    EXPECT_FALSE(buffer.isInline());
    EXPECT_EQ(classByte(buffer.data()), poolClassOf(40 * sizeof(int)));
    // Elements 10 to 15 are included although the capacity was 10 for a while: changing it within
    // the inline area leaves their values in place.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(buffer[i], i * 3);

    // Shrinking keeps the pool storage and the remaining elements.
    ASSERT_TRUE(buffer.setCapacity(5));
    EXPECT_FALSE(buffer.isInline());
    EXPECT_EQ(buffer.capacity(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(buffer[i], i * 3);
}

TEST(Buffer, NegativeCapacityIsRefused)
{
    CBuffer<uint8_t> buffer;
    EXPECT_FALSE(buffer.setCapacity(-1));
    EXPECT_EQ(buffer.capacity(), 64);
    EXPECT_TRUE(buffer.isInline());
}

TEST(Buffer, MoveKeepsElementsAndOwnership)
{
    // With 64 inline bytes, 8 stays inside the object and 200 needs a block, so both kinds of move
    // are covered. Inline elements have to be carried over, while a block changes owner and keeps
    // its address.
    for (int capacity : {8, 200})
    {
        SCOPED_TRACE(capacity);
        CBuffer<uint8_t> source;
        ASSERT_TRUE(source.setCapacity(capacity));
        for (int i = 0; i < capacity; ++i)
            source[i] = uint8_t(i);
        const bool wasInline = source.isInline();
        const uint8_t* block = source.data();

        CBuffer<uint8_t> target(static_cast<CBuffer<uint8_t>&&>(source));
        EXPECT_EQ(target.capacity(), capacity);
        EXPECT_EQ(target.isInline(), wasInline);
        if (!wasInline)
        {
            EXPECT_EQ(target.data(), block);
        }
        for (int i = 0; i < capacity; ++i)
            EXPECT_EQ(target[i], uint8_t(i));
        // The source falls back to its inline area, so the block has one owner and is not released
        // twice.
        EXPECT_TRUE(source.isInline());
    }
}

TEST(Array, GrowthSteps)
{
    // The steps fit the old capacity plus five eighths of it, rounded down, plus one: 8 + 5 + 1 =
    // 14, then 14 + 8 + 1 = 23. Appending 102 elements passes capacity 101 and so shows the step
    // to 165.
    EXPECT_EQ((capacitiesWhileAppending<double, 8>(102)), (std::vector<int>{8, 14, 23, 38, 62, 101, 165}));
    EXPECT_EQ((capacitiesWhileAppending<int, 16>(30)), (std::vector<int>{16, 27, 44}));
    EXPECT_EQ((capacitiesWhileAppending<int, 3>(16)), (std::vector<int>{3, 5, 9, 15, 25}));
    EXPECT_EQ((capacitiesWhileAppending<int, 12>(13)), (std::vector<int>{12, 20}));
}

TEST(Array, NinthPointerMovesToABlockOfFourteen)
{
    CArray<void*> array;
    std::vector<int> values(9);
    for (int i = 0; i < 8; ++i)
        array.add(&values[i]);
    EXPECT_TRUE(array.storage().isInline());
    // The returned pointer refers to the element in its new place; pointers into the inline area
    // no longer refer to the array's elements after this call.
    void** added = array.add(&values[8]);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(*added, &values[8]);
    EXPECT_FALSE(array.storage().isInline());
    EXPECT_EQ(array.capacity(), 14);
    EXPECT_EQ(classByte(array.data()), poolClassOf(14 * sizeof(void*)));
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(array[i], &values[i]);
}

TEST(Array, SlotsAndCountsAreZeroed)
{
    CArray<Pod16> records;
    for (int i = 0; i < 6; ++i)
    {
        Pod16* slot = records.addSlot();
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(slot->a, 0);
        EXPECT_EQ(slot->b, 0);
        slot->a = i;
        slot->b = -i;
    }
    EXPECT_EQ(records.count(), 6);
    // Four records fit inline, and the fifth causes growth to 4 + 2 + 1 = 7.
    EXPECT_EQ(records.capacity(), 7);
    EXPECT_EQ(records[5].b, -5);

    CArray<int> values;
    values.add(7);
    ASSERT_TRUE(values.setCount(20));
    // setCount takes the same growth step as add, 16 + 10 + 1 = 27, rather than exactly the 20
    // asked for.
    EXPECT_EQ(values.capacity(), 27);
    EXPECT_EQ(values[0], 7);
    for (int i = 1; i < 20; ++i)
        EXPECT_EQ(values[i], 0);
    EXPECT_FALSE(values.setCount(-1));
    EXPECT_EQ(values.count(), 20);
}

TEST(Array, RemoveAtMovesTheTailDown)
{
    struct Case
    {
        int index;
        std::vector<int> left;
    };
    // Index 3 is the last element, with no tail to move. The indexes just outside the range, -1
    // and 4, leave the array unchanged.
    const Case cases[] = {
        {0, {1, 2, 3}}, {2, {0, 1, 3}}, {3, {0, 1, 2}}, {-1, {0, 1, 2, 3}}, {4, {0, 1, 2, 3}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.index);
        CArray<int> array;
        for (int i = 0; i < 4; ++i)
            array.add(i);
        array.removeAt(c.index);
        EXPECT_EQ(std::vector<int>(array.begin(), array.end()), c.left);
    }
}

TEST(Array, AssignCopiesAndMoveTakesTheBlock)
{
    CArray<int> source;
    // Forty ints exceed the 16 inline ones, so there is a block whose address can be followed
    // through the move.
    for (int i = 0; i < 40; ++i)
        source.add(i);
    CArray<int> copy;
    ASSERT_TRUE(copy.assign(source));
    EXPECT_EQ(copy.count(), 40);
    EXPECT_NE(copy.data(), source.data());
    EXPECT_EQ(std::vector<int>(copy.begin(), copy.end()), std::vector<int>(source.begin(), source.end()));

    const int* block = source.data();
    CArray<int> moved(static_cast<CArray<int>&&>(source));
    EXPECT_EQ(moved.data(), block);
    EXPECT_EQ(moved.count(), 40);
    EXPECT_EQ(source.count(), 0);
    EXPECT_EQ(source.indexOf(3), -1);
    EXPECT_EQ(moved.indexOf(3), 3);
}

TEST(Array, GrowthStopsAtTheCountLimit)
{
    // Near the top of int the step is clamped instead of overflowing. Two thirds of INT_MAX is
    // clamped as well, since 1.625 times that is already too large; 1000 gives the plain 1000 +
    // 625 + 1.
    EXPECT_EQ(CArray<int>::grownCapacity(INT_MAX - 5), INT_MAX);
    EXPECT_EQ(CArray<int>::grownCapacity(INT_MAX / 3 * 2), INT_MAX);
    EXPECT_EQ(CArray<int>::grownCapacity(1000), 1626);
}
