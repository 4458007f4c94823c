// Data-item tables: identifiers, copies, lookups of the wrong kind, and the stream form with its damaged
// variants.
#include "CAudioParamData.h"
#include "CMemoryReader.h"
#include "CWriteSeqBuffer.h"
#include "RecordText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace
{

using namespace zek;
using zek::test::firstLine;
using zek::test::text;

// Checks the item table of audio parameters on tables built inside each test, with no state shared
// between tests. Items go in through the add and copy calls and are read back by identifier. For
// the stream form, saved() writes a table into a buffer and hands its bytes back as a vector. That
// vector is compared with bytes assembled by appendI32(), or read through a CMemoryReader into a
// second table. Damaged streams are assembled by hand in the same way.
std::vector<uint8_t> saved(const CAudioParamData& data)
{
    CWriteSeqBuffer out;
    EXPECT_EQ(data.save(out), nullptr);
    std::vector<uint8_t> v(size_t(out.getSize()));
    out.copyTo(v.data());
    return v;
}

// Appends the least significant byte first, whatever the byte order of the host. The cast to
// unsigned makes the shifts well defined for negative values: -1 becomes four bytes of 0xFF.
void appendI32(std::vector<uint8_t>& v, int32_t x)
{
    for (int i = 0; i < 4; ++i)
        v.push_back(uint8_t(uint32_t(x) >> (8 * i)));
}

TEST(ParamDataTest, IdentifiersCountOnAndNeverComeBack)
{
    CAudioParamData data;
    EXPECT_EQ(data.addString("a"), 1u);
    EXPECT_EQ(data.addString("b"), 2u);
    EXPECT_EQ(data.addEmptyRaw(), 3u);
    // Item 3 holds the highest identifier when it goes, yet the next item gets 4. A table that
    // took the highest present identifier plus one would hand out 3 again, and old references
    // would then find the wrong item.
    data.removeItem(3);
    data.removeItem(42); // absent: nothing
    EXPECT_EQ(data.addString("c"), 4u);
    EXPECT_EQ(data.count(), 3);
    // A copy within the same table lives beside its source.
    const uint32_t copy = data.copyItem(1, data);
    EXPECT_EQ(copy, 5u);
    EXPECT_EQ(text(data.findString(1)), "a");
    EXPECT_EQ(text(data.findString(copy)), "a");
    // A missing source item copies nothing.
    EXPECT_EQ(data.copyItem(3, data), 0u);
    // The failed copy returned 0 and used up no identifier, so the last one is still that of the
    // copy made before.
    EXPECT_EQ(data.lastId(), 5u);
}

TEST(ParamDataTest, LookupsOfTheWrongKindGiveEmptyValues)
{
    CAudioParamData data;
    CBuffer<uint8_t> bytes;
    bytes.setCapacity(3);
    bytes[0] = 1;
    bytes[1] = 2;
    bytes[2] = 3;
    const uint32_t raw = data.addRawCopy(bytes);
    const uint32_t text = data.addString("t");
    EXPECT_EQ(bytes.capacity(), 3); // a copy leaves the caller's block
    // Both kinds share one run of identifiers, so an identifier can exist and still be of the
    // wrong kind. Such a lookup gives the same empty result as the absent identifier 99.
    EXPECT_TRUE(data.findString(raw).isEmpty());
    EXPECT_EQ(data.findRaw(text).capacity(), 0);
    EXPECT_EQ(data.findRaw(99).capacity(), 0);
    EXPECT_EQ(data.findRaw(raw).capacity(), 3);
    EXPECT_EQ(data.findRaw(raw)[2], 3);
    // Taking over empties the caller's block, also when it was a pool block.
    CBuffer<uint8_t> big;
    big.setCapacity(200);
    std::memset(big.data(), 7, 200);
    const uint32_t taken = data.addRaw(big);
    EXPECT_EQ(big.capacity(), 0);
    EXPECT_EQ(data.findRaw(taken).capacity(), 200);
    EXPECT_EQ(data.findRaw(taken)[199], 7);
}

TEST(ParamDataTest, ItemIdentifiersOfValuesRoundHalfAwayAndRejectHostileValues)
{
    // Rounding half to even would give 2 here. Negative values and NaN end at 0, the value
    // copyItem() returns when it copies nothing, and positive infinity is held at INT32_MAX.
    EXPECT_EQ(itemIdOf(2.5), 3u);
    EXPECT_EQ(itemIdOf(2.4999), 2u);
    EXPECT_EQ(itemIdOf(0.4), 0u);
    EXPECT_EQ(itemIdOf(-3.0), 0u);
    EXPECT_EQ(itemIdOf(std::nan("")), 0u);
    EXPECT_EQ(itemIdOf(std::numeric_limits<double>::infinity()), uint32_t(INT32_MAX));
    EXPECT_EQ(itemIdOf(-std::numeric_limits<double>::infinity()), 0u);
}

TEST(ParamDataTest, StreamFormIsExactAndRoundTrips)
{
    CAudioParamData data;
    data.addString("hi");
    CBuffer<uint8_t> bytes;
    bytes.setCapacity(2);
    bytes[0] = 0xAB;
    bytes[1] = 0xCD;
    data.addRawCopy(bytes);
    // The stream is the item count, then for each item its identifier, kind, byte count and bytes.
    // Kind 1 is text and 2 is raw, so the two items here take 4 + (12 + 2) + (12 + 2) = 32 bytes.
    std::vector<uint8_t> expected;
    appendI32(expected, 2);
    appendI32(expected, 1);
    appendI32(expected, 1);
    appendI32(expected, 2);
    expected.push_back('h');
    expected.push_back('i');
    appendI32(expected, 2);
    appendI32(expected, 2);
    appendI32(expected, 2);
    expected.push_back(0xAB);
    expected.push_back(0xCD);
    const std::vector<uint8_t> out = saved(data);
    EXPECT_EQ(out, expected);

    CAudioParamData back;
    // The table is not empty before loading, which shows that load() replaces the contents: the
    // count becomes 2, not 3, and identifier 1 finds "hi" instead of "old".
    back.addString("old");
    CMemoryReader in(out.data(), int32_t(out.size()));
    ASSERT_EQ(back.load(in), nullptr);
    EXPECT_EQ(back.count(), 2);
    EXPECT_EQ(text(back.findString(1)), "hi");
    EXPECT_EQ(back.findRaw(2)[1], 0xCD);
    EXPECT_EQ(saved(back), expected);
}

TEST(ParamDataTest, LoadedIdentifiersSetTheLastIdentifier)
{
    std::vector<uint8_t> v;
    appendI32(v, 2);
    // The higher identifier comes first, so a loader that kept the identifier read last would end
    // at 2 and later hand out 5 a second time.
    for (int32_t id : {5, 2})
    {
        appendI32(v, id);
        appendI32(v, 1);
        appendI32(v, 1);
        v.push_back('x');
    }
    CAudioParamData data;
    CMemoryReader in(v.data(), int32_t(v.size()));
    ASSERT_EQ(data.load(in), nullptr);
    EXPECT_EQ(data.lastId(), 5u);
    EXPECT_EQ(data.addString("next"), 6u);
}

TEST(ParamDataTest, EmptyAndBlankTextsLoadAsEmptyTexts)
{
    CAudioParamData data;
    data.addString("");
    data.addString(" ");
    const std::vector<uint8_t> out = saved(data);
    CAudioParamData back;
    CMemoryReader in(out.data(), int32_t(out.size()));
    ASSERT_EQ(back.load(in), nullptr);
    // The texts are empty after loading, but their items still exist and keep their identifiers.
    EXPECT_EQ(back.count(), 2);
    EXPECT_TRUE(back.findString(1).isEmpty());
    EXPECT_TRUE(back.findString(2).isEmpty());
}

TEST(ParamDataTest, DamagedStreamsEndWithAnErrorAndKeepWhatWasRead)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* message; // prefix of the visible message; "" for any stream error
        int itemsLeft;
    };
    // Announces two items: a complete empty text, then item 2 of kind 3. Loading stops at that
    // kind and the first item stays.
    std::vector<uint8_t> unknownKind;
    appendI32(unknownKind, 2);
    appendI32(unknownKind, 1);
    appendI32(unknownKind, 1);
    appendI32(unknownKind, 0);
    appendI32(unknownKind, 2);
    appendI32(unknownKind, 3);
    std::vector<uint8_t> negative;
    appendI32(negative, -1);
    // Announces INT32_MAX items but holds one empty raw item, so reading fails at the second and
    // one item is left.
    std::vector<uint8_t> hugeCount;
    appendI32(hugeCount, INT32_MAX);
    appendI32(hugeCount, 1);
    appendI32(hugeCount, 2);
    appendI32(hugeCount, 0);
    // The text claims 60000 bytes and none follow. Its item is still counted afterwards, unlike
    // the item of unknown kind.
    std::vector<uint8_t> hugeText;
    appendI32(hugeText, 1);
    appendI32(hugeText, 1);
    appendI32(hugeText, 1);
    appendI32(hugeText, 60000);
    const Case cases[] = {
        {"unknown kind", unknownKind, "Unknown data type 3 encountered", 1},
        {"negative count", negative, "Invalid item count -1.", 0},
        {"count beyond the bytes", hugeCount, "", 1},
        {"text beyond the bytes", hugeText, "", 1},
        {"nothing", {}, "", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CAudioParamData data;
        CMemoryReader in(c.bytes.data(), int32_t(c.bytes.size()));
        const std::string text = firstLine(data.load(in));
        if (*c.message)
            EXPECT_EQ(text, c.message);
        else
            EXPECT_NE(text, "");
        EXPECT_EQ(data.count(), c.itemsLeft);
    }
}

} // namespace
