// Stream strings, sized blocks, fixed text fields, the default skip and text writers, 32-bit views.
#include "CMemoryReader.h"
#include "CPosStream.h"
#include "CWriteSeqBuffer.h"
#include "StreamTestSupport.h"

#include <gtest/gtest.h>

using namespace zek;
using namespace zek::test;

namespace
{

// The text goes through the real writeString() so that the tests compare bytes rather than calls.
// The check is an EXPECT because a fatal ASSERT would need a function that returns void; after a
// failed write the caller still gets whatever bytes were recorded.
Bytes writtenString(const CString& s)
{
    RecordingOutput out;
    EXPECT_EQ(firstLine(out.writeString(s)), "");
    return out.bytes;
}

// The prefix is a little-endian 32-bit count of UTF-8 bytes, not of characters: the euro sign is
// one character, yet its prefix is 3.
TEST(StreamString, ByteLayouts)
{
    const char32_t euro[] = {0x20AC, 0};
    const char32_t surrogate[] = {0xD800, 0};
    // 'A' takes one byte, 0x10348 takes four (F0 90 8D 88) and 'z' one, which gives the prefix 6.
    // 0x110000 lies above the last Unicode code point and adds nothing, just as the lone surrogate
    // above leaves an empty string.
    const char32_t mixed[] = {'A', 0x10348, 0x110000, 'z', 0};
    struct Case
    {
        CString text;
        Bytes bytes;
    } cases[] = {
        {CString(""), {0, 0, 0, 0}},
        {CString("\xE9"), {2, 0, 0, 0, 0xC3, 0xA9}},
        {CString(euro), {3, 0, 0, 0, 0xE2, 0x82, 0xAC}},
        {CString(surrogate), {0, 0, 0, 0}},
        {CString(mixed), {6, 0, 0, 0, 'A', 0xF0, 0x90, 0x8D, 0x88, 'z'}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        EXPECT_EQ(writtenString(c.text), c.bytes);
        PlainInput in(c.bytes);
        CString back("junk");
        ASSERT_EQ(firstLine(in.readString(back)), "");
        // The read must stop exactly behind the text, or whatever follows a string in a stream
        // would be read from the wrong place.
        EXPECT_EQ(in.pos, c.bytes.size());
    }
    // Round trips keep the characters and the width rule (wide only above 255).
    PlainInput in(writtenString(CString(euro)));
    CString back;
    ASSERT_EQ(firstLine(in.readString(back)), "");
    EXPECT_TRUE(back.isWide());
    EXPECT_EQ(back.compare(CString(euro)), 0);
    // The string still holds the wide euro sign here, so this also shows that a read sets the
    // width anew. The five UTF-8 bytes become three characters, and none of them is above 255.
    PlainInput narrow(writtenString(CString("\xE9t\xE9")));
    ASSERT_EQ(firstLine(narrow.readString(back)), "");
    EXPECT_FALSE(back.isWide());
    EXPECT_TRUE(back.equalsChars("\xE9t\xE9"));
}

TEST(StreamString, LengthLimits)
{
    // 61440 bytes are read; 61441 fails after consuming just the length.
    Bytes ok = {0x00, 0xF0, 0, 0};
    // The prefix bytes 00 F0 are 0xF000, which is 61440.
    ok.resize(4 + 61440, 'x');
    PlainInput in(ok);
    CString s;
    ASSERT_EQ(firstLine(in.readString(s)), "");
    EXPECT_EQ(s.length(), 61440);

    // Only one text byte follows. If the limit were tested after reading the text, the error would
    // be the stream's own and not the length message.
    PlainInput tooLong(Bytes{0x01, 0xF0, 0, 0, 'x'});
    s = "keep";
    EXPECT_EQ(firstLine(tooLong.readString(s)), "String length 61441 too long in readString().");
    EXPECT_TRUE(s.isEmpty());
    EXPECT_EQ(tooLong.pos, 4u);

    // A negative length reads as the empty string after the four length bytes.
    PlainInput negative(Bytes{0, 0, 0, 0x80, 'x'});
    // The bytes 00 00 00 80 are the lowest int32 value. The 'x' stays unread, so position 4 shows
    // that no text was taken.
    EXPECT_EQ(firstLine(negative.readString(s)), "");
    EXPECT_TRUE(s.isEmpty());
    EXPECT_EQ(negative.pos, 4u);

    // A length the stream cannot satisfy fails with the stream's error and an empty string.
    PlainInput shortText(Bytes{5, 0, 0, 0, 'a', 'b'});
    s = "keep";
    // Two of the five promised bytes exist. Neither the old "keep" nor the partial "ab" may remain
    // in the string.
    EXPECT_EQ(firstLine(shortText.readString(s)), "Out of test data.");
    EXPECT_TRUE(s.isEmpty());
}

TEST(StreamPrimitives, FixedTextCutsAtZero)
{
    PlainInput in(Bytes{0x41, 0x42, 0, 0, 0, 0, 0, 0, 0x43, 0x44, 0x45});
    CString s;
    // All eight bytes of the field are consumed although the text ends after two; otherwise the
    // next field would not start at 0x43.
    ASSERT_EQ(firstLine(in.readFixedText(8, s)), "");
    EXPECT_TRUE(s.equalsChars("AB"));
    // This field has no zero byte, so its full width is text.
    ASSERT_EQ(firstLine(in.readFixedText(3, s)), "");
    EXPECT_TRUE(s.equalsChars("CDE"));
    // The 8 + 3 bytes used up the input. The failed read also clears the string that held "CDE".
    EXPECT_NE(firstLine(in.readFixedText(1, s)), "");
    EXPECT_TRUE(s.isEmpty());
}

TEST(StreamPrimitives, SizedBlocks)
{
    CBuffer<uint8_t> empty;
    empty.setCapacity(0);
    RecordingOutput out;
    // A block without data is just its count of zero.
    ASSERT_EQ(firstLine(out.writeBlock(empty)), "");
    EXPECT_EQ(out.bytes, (Bytes{0, 0, 0, 0}));

    CBuffer<uint8_t> data;
    fillBuffer(data, Bytes(100, 7));
    // This block is appended to the same recording, so the first readBlock() below must take
    // exactly four bytes for the second one to find its count.
    ASSERT_EQ(firstLine(out.writeBlock(data)), "");
    PlainInput in(out.bytes);
    CBuffer<uint8_t> back;
    ASSERT_EQ(firstLine(in.readBlock(back)), "");
    EXPECT_EQ(back.capacity(), 0);
    ASSERT_EQ(firstLine(in.readBlock(back)), "");
    EXPECT_EQ(toBytes(back), Bytes(100, 7));
}

// Counts are signed and checked before any data is read. The bytes 01 00 00 10 are 0x10000001,
// which is 2^28 + 1 = 268435457.
TEST(StreamPrimitives, BlockCountsFromDataAreChecked)
{
    struct Case
    {
        Bytes bytes;
        std::string error;
    } cases[] = {
        {{0xFF, 0xFF, 0xFF, 0xFF}, "Invalid block size -1 in readBlock()."},
        {{0, 0, 0, 0x80}, "Invalid block size -2147483648 in readBlock()."},
        {{0x01, 0, 0, 0x10}, "Invalid block size 268435457 in readBlock()."},
        // Plausible but false: only the bytes that exist are taken before the read fails.
        {{0, 0, 0, 0x01, 1, 2, 3}, "Out of test data."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        PlainInput in(c.bytes);
        CBuffer<uint8_t> out;
        // The buffer starts with known contents because a failed read has to leave them as they
        // were, even when it breaks off in the middle of the data.
        fillBuffer(out, Bytes{9, 9});
        EXPECT_EQ(firstLine(in.readBlock(out)), c.error);
        EXPECT_EQ(toBytes(out), (Bytes{9, 9}));
    }
    PlainInput big(Bytes{0, 0, 0, 0x01, 1, 2, 3});
    CBuffer<uint8_t> out;
    EXPECT_NE(firstLine(big.readBlock(out)), "");
    // The false 16 MiB count was read in growing pieces, starting at 1 MiB.
    ASSERT_GE(big.reads.size(), 2u);
    // Entry 0 is the read of the count itself, so entry 1 is the first piece of data. The recorded
    // value is the size asked for, not the three bytes that exist.
    EXPECT_EQ(big.reads[1], 1024 * 1024);
}

TEST(StreamPrimitives, SkipBlockPassesOverASizedBlock)
{
    const Bytes bytes{3, 0, 0, 0, 7, 8, 9, 42};
    // After the four count bytes and three data bytes the reader stands at offset 7, on the value
    // 42.
    CMemoryReaderStatic in(bytes.data(), int32_t(bytes.size()));
    int32_t count = -1;
    ASSERT_EQ(firstLine(in.skipBlock(&count)), "");
    EXPECT_EQ(count, 3);
    ASSERT_NE(in.getDataPointer(), nullptr);
    EXPECT_EQ(*in.getDataPointer(), 42);

    struct Case
    {
        Bytes bytes;
        std::string error;
    } cases[] = {
        {{0xFF, 0xFF, 0xFF, 0xFF}, "Invalid block size -1 in skipBlock()."},
        {{0x01, 0, 0, 0x10}, "Invalid block size 268435457 in skipBlock()."},
        {{5, 0, 0, 0, 1, 2}, "Out of test data."},
        {{1, 0}, "Out of test data."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        PlainInput plain(c.bytes);
        // The -1 is set again for each case to show that a failed skip does not touch the caller's
        // count. That includes the third case, where the count 5 was readable and only the data
        // ran short.
        count = -1;
        EXPECT_EQ(firstLine(plain.skipBlock(&count)), c.error);
        EXPECT_EQ(count, -1);
    }
}

TEST(StreamPrimitives, DefaultSkipReadsInPieces)
{
    PlainInput in(Bytes(100000, 1));
    ASSERT_EQ(firstLine(in.skip(100000)), "");
    // Three full pieces make 98304 bytes and leave 1696 for the last one.
    EXPECT_EQ(in.reads, (std::vector<int32_t>{32768, 32768, 32768, 1696}));
    EXPECT_EQ(firstLine(in.skip(0)), "");
    EXPECT_EQ(firstLine(in.skip(-5)), "");
    // The zero and negative skips above succeed without reading, so the number of reads is still
    // four.
    EXPECT_EQ(in.reads.size(), 4u);
    EXPECT_NE(firstLine(in.skip(1)), "");
}

TEST(StreamPrimitives, DefaultTextWritersWriteInPieces)
{
    std::string ascii(600, 'a');
    RecordingOutput plain;
    ASSERT_EQ(firstLine(plain.writeText8(ascii.c_str(), false)), "");
    // The 600 characters fill one area of 512 bytes and leave 88. With the terminator below, the
    // zero byte joins the last piece, which makes it 89 instead of adding a write.
    EXPECT_EQ(plain.writes, (std::vector<int32_t>{512, 88}));
    RecordingOutput terminated;
    ASSERT_EQ(firstLine(terminated.writeText8(ascii.c_str(), true)), "");
    EXPECT_EQ(terminated.writes, (std::vector<int32_t>{512, 89}));
    EXPECT_EQ(terminated.bytes.back(), 0);

    // Before a multi-byte sequence the area is written out from 511 bytes on (8-bit) / 509 (32-bit).
    std::string eight(511, 'a');
    eight += '\xE9';
    RecordingOutput e8;
    ASSERT_EQ(firstLine(e8.writeText8(eight.c_str(), false)), "");
    EXPECT_EQ(e8.writes, (std::vector<int32_t>{511, 2}));
    // The euro sign's three bytes would still fit behind 509, but a four-byte sequence would not;
    // the area is written out without regard to the actual length.
    std::u32string wide(509, U'a');
    wide += U'\x20AC';
    RecordingOutput e32;
    ASSERT_EQ(firstLine(e32.writeText32(wide.c_str(), false)), "");
    EXPECT_EQ(e32.writes, (std::vector<int32_t>{509, 3}));

    // Every writer produces the same bytes as the write sequence buffer.
    CWriteSeqBuffer seq;
    ASSERT_EQ(firstLine(seq.writeText32(wide.c_str(), true)), "");
    CBuffer<uint8_t> seqBytes;
    ASSERT_EQ(firstLine(seq.detachData(seqBytes)), "");
    RecordingOutput e32t;
    ASSERT_EQ(firstLine(e32t.writeText32(wide.c_str(), true)), "");
    EXPECT_EQ(toBytes(seqBytes), e32t.bytes);

    // Empty text without a terminator makes no write call, not even one of zero bytes.
    RecordingOutput none;
    ASSERT_EQ(firstLine(none.writeText8("", false)), "");
    EXPECT_TRUE(none.writes.empty());
}

// One value serves as both position and size, so a single assignment sets up both of the 32-bit
// getters.
class FakePos : public CPosStream
{
public:
    CErrorRecord* getPosition(int64_t& p) override
    {
        p = value;
        return nullptr;
    }
    CErrorRecord* setPosition(int64_t) override { return nullptr; }
    CErrorRecord* getSize(int64_t& s) override
    {
        s = value;
        return nullptr;
    }
    int64_t value = 0;
};

TEST(StreamPrimitives, ThirtyTwoBitViews)
{
    FakePos pos;
    int32_t v = -1;
    pos.value = 0x7FFFFFFF;
    EXPECT_EQ(firstLine(pos.getSizeInt(v)), "");
    EXPECT_EQ(v, 0x7FFFFFFF);
    EXPECT_EQ(firstLine(pos.getPositionInt(v)), "");
    // 0x7FFFFFFF above is the last accepted value and 0x80000000 the first refused one. The low 32
    // bits of 1 << 40 are zero, so a plain cast would pass it off as 0. A bad position gives the
    // same message as a bad size.
    for (int64_t bad : {int64_t(0x80000000), int64_t(-1), int64_t(1) << 40})
    {
        pos.value = bad;
        EXPECT_EQ(firstLine(pos.getSizeInt(v)), "The size of the stream is above allowed 2 GB.");
        EXPECT_EQ(firstLine(pos.getPositionInt(v)), "The size of the stream is above allowed 2 GB.");
    }
}

} // namespace
