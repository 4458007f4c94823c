// Brush masks of known discs, the stream form (in place and copied, written back whole), damaged brushes and
// the cache by diameter.
#include "CBrush.h"
#include "CMemoryReader.h"
#include "StreamTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace zek;
using namespace zek::test;

namespace
{

using Rows = std::vector<std::vector<int>>;

// Collects the mask for sub-pixel offset (sx, sy) as rows of ints, so a failed comparison prints
// numbers. Rows start stride() bytes apart, but only the first size() bytes of each are taken.
Rows maskRows(const CBrush& b, int sx, int sy)
{
    Rows rows;
    const uint8_t* m = b.mask(sx, sy);
    for (int y = 0; y < b.size(); ++y)
    {
        rows.emplace_back();
        for (int x = 0; x < b.size(); ++x)
            rows.back().push_back(m[y * b.stride() + x]);
    }
    return rows;
}

// The error text is checked with EXPECT because ASSERT returns without a value and cannot stand in
// a function that returns one.
Bytes written(const CBrush& b)
{
    RecordingOutput out;
    EXPECT_EQ(firstLine(b.write(out)), "");
    return out.bytes;
}

} // namespace

TEST(Brush, MasksOfKnownDiscs)
{
    CBrush small;
    ASSERT_TRUE(small.build(4, 1.0));
    EXPECT_EQ(small.size(), 2);
    EXPECT_EQ(small.origin(), 0.0);
    // Exponent 4 gives 16 offsets on each axis, so there are 16 x 16 masks of 2 x 2 bytes: 1024.
    EXPECT_EQ(small.maskBytes(), 32 * 32);
    EXPECT_EQ(maskRows(small, 0, 0), (Rows{{201, 0}, {0, 0}}));   // centred in pixel (0, 0)
    // Offset 8 of 16 is half a pixel, so each pixel gets a quarter of the disc's area: pi / 16 x
    // 255 is 50.07.
    EXPECT_EQ(maskRows(small, 8, 8), (Rows{{50, 50}, {50, 50}})); // centred on the shared corner
    EXPECT_EQ(maskRows(small, 8, 0), (Rows{{100, 100}, {0, 0}}));

    // ceil(1 + 15.5) = 17 is capped: size 16, centre and radius 7.5.
    for (double d : {15.0, 15.5})
    {
        SCOPED_TRACE(d);
        CBrush big;
        ASSERT_TRUE(big.build(4, d));
        EXPECT_EQ(big.size(), 16);
        EXPECT_EQ(big.origin(), 7.0);
        // Row 7 runs through the centre at 7.5. The disc reaches from x = 0 to x = 15, so its rim
        // shaves pixels 0 and 14 to 254 and leaves pixel 15 empty.
        std::vector<int> row7 = maskRows(big, 0, 0)[7];
        std::vector<int> expected{254};
        expected.insert(expected.end(), 13, 255);
        expected.insert(expected.end(), {254, 0});
        EXPECT_EQ(row7, expected);
    }

    // The free renderer draws the same disc for the same centre.
    uint8_t out[4];
    ASSERT_TRUE(renderDiscMask(2, out, 2, 1.0, 0.5, 0.5));
    EXPECT_EQ(Bytes(out, out + 4), (Bytes{201, 0, 0, 0}));
    EXPECT_FALSE(renderDiscMask(0, out, 2, 1.0, 0.5, 0.5));

    CBrush none;
    EXPECT_FALSE(none.build(CBrush::kMaxSubPixelExponent + 1, 4.0));
    EXPECT_EQ(none.size(), 0);
    EXPECT_EQ(none.masks(), nullptr);
}

TEST(Brush, StreamFormInPlaceAndCopiedWritesBackTheSameBytes)
{
    CBrush built;
    ASSERT_TRUE(built.build(4, 3.5));
    const Bytes first = written(built);
    ASSERT_EQ(first.size(), 28u + size_t(built.maskBytes()));

    // In place: the masks stay in the reader's memory, and writing sends them, not an empty owned block.
    CBrush inPlace;
    // The brush will point into first, so first has to outlive inPlace and stay unchanged.
    CMemoryReaderStatic staticIn(first.data(), int32_t(first.size()));
    ASSERT_EQ(firstLine(inPlace.read(staticIn)), "");
    EXPECT_TRUE(inPlace.isInPlace());
    EXPECT_EQ(inPlace.masks(), first.data() + 28);
    EXPECT_EQ(written(inPlace), first);

    CBrush copied;
    PlainInput plainIn(first);
    ASSERT_EQ(firstLine(copied.read(plainIn)), "");
    EXPECT_FALSE(copied.isInPlace());
    EXPECT_EQ(copied.origin(), built.origin());
    EXPECT_EQ(copied.diameter(), 3.5);
    EXPECT_EQ(written(copied), first);

    CBrush empty;
    const Bytes emptyBytes = written(empty);
    CMemoryReader emptyIn(emptyBytes.data(), int32_t(emptyBytes.size()));
    ASSERT_EQ(firstLine(empty.read(emptyIn)), "");
    EXPECT_EQ(empty.masks(), nullptr);
}

TEST(Brush, DamagedBrushesAreRefused)
{
    CBrush built;
    ASSERT_TRUE(built.build(2, 2.0));
    const Bytes good = written(built);
    // Overwrites one 32-bit header field of a good stream: offset 16 holds the size, 20 the
    // sub-pixel exponent and 24 the count of mask bytes.
    auto patched = [&](size_t at, uint32_t v)
    {
        Bytes b = good;
        std::memcpy(b.data() + at, &v, 4);
        return b;
    };
    // The good brush has 4 x 4 masks of 3 x 3 bytes, 144 in all. A count of 100 contradicts that
    // and is refused as invalid; 200 is large enough, so the failure comes later, when the input
    // runs out. Cutting at 60 bytes leaves the whole 28-byte header and 32 mask bytes.
    struct Case
    {
        const char* name;
        Bytes bytes;
        std::string error;
    } cases[] = {
        {"size 17", patched(16, 17), "Invalid brush (size 17, sub-pixel exponent 2, -1 mask bytes)."},
        {"exponent 7", patched(20, 7), "Invalid brush (size 3, sub-pixel exponent 7, -1 mask bytes)."},
        {"block too short", patched(24, 100),
         "Invalid brush (size 3, sub-pixel exponent 2, 100 mask bytes)."},
        {"block past the end", patched(24, 200), "Out of test data."},
        {"cut", Bytes(good.begin(), good.begin() + 60), "Out of test data."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CBrush plain;
        PlainInput plainIn(c.bytes);
        EXPECT_EQ(firstLine(plain.read(plainIn)), c.error);
        EXPECT_EQ(plain.masks(), nullptr);
        EXPECT_EQ(plain.size(), 0);

        CBrush inPlace;
        CMemoryReaderStatic staticIn(c.bytes.data(), int32_t(c.bytes.size()));
        EXPECT_NE(firstLine(inPlace.read(staticIn)), "");
        EXPECT_EQ(inPlace.masks(), nullptr);
    }
}

TEST(Brush, CacheKeepsOneBrushPerExactDiameter)
{
    CBrushCache cache;
    const CBrush* a = cache.get(2.0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(cache.get(2.0), a);
    // Adding this second brush must not move the first, which is read again through its pointer
    // below.
    const CBrush* b = cache.get(2.0000001);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(b, a);
    EXPECT_EQ(cache.count(), 2);
    EXPECT_EQ(a->subPixelExponent(), 4);
    EXPECT_EQ(a->size(), 3);
    // NaN is unequal even to itself, so a lookup by exact diameter could not find it again; it
    // gets no brush and adds no entry.
    EXPECT_EQ(cache.get(std::nan("")), nullptr);
    EXPECT_EQ(cache.count(), 2);
}
