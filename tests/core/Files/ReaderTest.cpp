// Memory readers, the resource reader with its file fallback switch, and embedded resources.
#include "CDataSet.h"
#include "CEmbeddedResources.h"
#include "CMemoryReader.h"
#include "CResourceReader.h"
#include "ScratchFolder.h"
#include "StreamTestSupport.h"

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

using namespace zek;
using namespace zek::test;

// Checks how byte readers behave at the ends of their data and which source a resource name
// resolves to. The memory reader tests run on small arrays and follow the position through refused
// and shortened reads. The resource tests share this table, registered once for their suite, and
// look names up in it through CResourceReader or a data set's load. The file fallback is a static
// switch that outlives a reader, so the fixture turns it off again after each test.
extern const zek::CEmbeddedResourceEntry zekStreamsTestResources[];

namespace
{

TEST(MemoryReader, BoundsAndPrematurEnd)
{
    uint8_t data[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    CMemoryReader in(data, 12);
    // Two bytes are left from here (12 - 10), fewer than any of the requests that follow.
    ASSERT_EQ(firstLine(in.setPosition(10)), "");
    uint8_t b[4] = {};
    EXPECT_EQ(firstLine(in.read(b, 4)),
              "Premature end of memory resource while reading (pos 10, count 4, size 12).");
    // A refused read consumes nothing: the position is still 10, so the skip below reports the
    // same place.
    int64_t pos = 0;
    EXPECT_EQ(in.getPosition(pos), nullptr);
    EXPECT_EQ(pos, 10);
    EXPECT_EQ(firstLine(in.skip(3)),
              "Premature end of memory resource while skipping (pos 10, count 3, size 12).");
    // The count goes in as the wish and comes back as the bytes delivered: 4 becomes 2 here, then
    // 0 at the end, which is no error.
    int32_t count = 4;
    EXPECT_EQ(firstLine(in.readPart(b, count)), "");
    EXPECT_EQ(count, 2);
    EXPECT_EQ(b[0], 10);
    count = 4;
    EXPECT_EQ(firstLine(in.readPart(b, count)), "");
    EXPECT_EQ(count, 0);

    EXPECT_EQ(firstLine(in.setPosition(13)), "Positioning beyond memory resource end (newpos 13, size 12).");
    EXPECT_EQ(firstLine(in.setPosition(-1)), "Positioning beyond memory resource end (newpos -1, size 12).");
    // 2^40 has only zero bits in its low half, so a position cut to 32 bits would become 0 and
    // pass the check.
    EXPECT_EQ(firstLine(in.setPosition(int64_t(1) << 40)),
              "Positioning beyond memory resource end (newpos 1099511627776, size 12).");
}

TEST(MemoryReader, CountsCannotWrapThePosition)
{
    uint8_t data[12] = {};
    CMemoryReader in(data, 12);
    ASSERT_EQ(firstLine(in.skip(8)), "");
    uint8_t b[4];
    // 8 + INT32_MAX would wrap in 32-bit arithmetic.
    EXPECT_NE(firstLine(in.read(b, INT32_MAX)), "");
    EXPECT_NE(firstLine(in.skip(INT32_MAX)), "");
    EXPECT_NE(firstLine(in.read(b, -4)), "");
    // 8 - 8 is 0, a valid position, so a check of the resulting position alone would let this step
    // back; the negative count itself has to be refused.
    EXPECT_NE(firstLine(in.skip(-8)), "");
    // The huge count is cut to the 12 - 8 = 4 bytes left, exactly what b can hold.
    int32_t count = INT32_MAX;
    EXPECT_EQ(firstLine(in.readPart(b, count)), "");
    EXPECT_EQ(count, 4);
    int64_t pos = 0;
    EXPECT_EQ(in.getPosition(pos), nullptr);
    EXPECT_EQ(pos, 12);
}

TEST(MemoryReader, StaticReaderOffersItsBytesInPlace)
{
    uint8_t data[3] = {7, 8, 9};
    CMemoryReaderStatic in(data, 3);
    EXPECT_EQ(in.getDataPointer(), data);
    ASSERT_EQ(firstLine(in.skip(2)), "");
    EXPECT_EQ(in.getDataPointer(), data + 2);
    // The end itself is a valid position, but no byte lies there to point at, hence the null
    // pointer.
    ASSERT_EQ(firstLine(in.setPosition(3)), "");
    EXPECT_EQ(in.getDataPointer(), nullptr);
    CMemoryReader plain(data, 3);
    EXPECT_EQ(plain.getDataPointer(), nullptr);
}

class ResourceReaderTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(registerEmbeddedResources(zekStreamsTestResources)); }
    static void TearDownTestSuite() { freeResourceMapNodes(); }
    // Runs even when an ASSERT leaves the test early, so the switch cannot leak into the next
    // test.
    void TearDown() override { CResourceReader::setFileFallback(false); }
};

TEST_F(ResourceReaderTest, EmbeddedResourcesAreReadInPlace)
{
    const CResourceBlob* blob = findEmbeddedResource(CString("../../../Gfx/Imagesets/streams-test.is"));
    ASSERT_NE(blob, nullptr);
    CResourceReader reader;
    ASSERT_EQ(firstLine(reader.open(CString("../../../Gfx/Imagesets/streams-test.is"))), "");
    // The same address as the registered blob proves that opening made no copy.
    EXPECT_EQ(reader.getDataPointer(), blob->data);
    int64_t size = 0;
    ASSERT_EQ(firstLine(reader.getSize(size)), "");
    EXPECT_EQ(size, blob->size);
    // Reading the version moves the position past its four bytes, to where the TARN block starts.
    uint32_t version = 0;
    ASSERT_EQ(firstLine(reader.read(&version, 4)), "");
    EXPECT_EQ(version, 1u);
    // An image-set file: the version, then a TARN block with id 0, decoded in place.
    CBuffer<uint8_t> pixels;
    ASSERT_EQ(firstLine(reader.readCompressedDataTARN(pixels, 0)), "");
    ASSERT_EQ(pixels.capacity(), 5000);
    // The product is taken before the XOR, and the cast keeps the low byte. For i = 200: 200 % 97
    // = 6, times 3 is 18, XOR 1 gives 19; for i = 96 the product 288 becomes 32.
    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ(pixels[i], static_cast<uint8_t>((i % 97) * 3 ^ (i / 200))) << i;

    // The same reader is opened again without a close; the new resource replaces the image set.
    ASSERT_EQ(firstLine(reader.open(CString("AppDataLocal_streams-test"))), "");
    CBuffer<uint8_t> item;
    ASSERT_EQ(firstLine(reader.readCompressedData(item, 0x72747364)), ""); // "dstr"
    EXPECT_EQ(toBytes(item), (Bytes{'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}));
}

TEST_F(ResourceReaderTest, FilesOnlyWithTheFallbackSwitch)
{
    // mkstemp fills in the X characters inside this string, so path is taken afterwards and made
    // must stay unchanged while path is used.
    std::string made = ::testing::TempDir() + "zek-res-XXXXXX";
    int fd = mkstemp(made.data());
    const char* path = made.c_str();
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "file!", 5), 5);
    close(fd);

    CResourceReader reader;
    uint8_t b[5];
    EXPECT_EQ(firstLine(reader.read(b, 1)), "Resource reader used before a resource was opened.");
    // The file exists, but with the switch off it is not considered; the failed open leaves the
    // reader as if nothing had been opened.
    EXPECT_EQ(firstLine(reader.open(CString(path))), std::string("Unable to find resource '") + path + "'.");
    EXPECT_EQ(firstLine(reader.read(b, 1)), "Resource reader used before a resource was opened.");

    CResourceReader::setFileFallback(true);
    ASSERT_EQ(firstLine(reader.open(CString(path))), "");
    // Bytes from a file are not offered in place, which also tells the two sources apart: the
    // embedded copy opened below gives a pointer.
    EXPECT_EQ(reader.getDataPointer(), nullptr);
    ASSERT_EQ(firstLine(reader.read(b, 5)), "");
    EXPECT_EQ(Bytes(b, b + 5), (Bytes{'f', 'i', 'l', 'e', '!'}));
    // Reopening releases the file and opens the embedded copy even though the fallback is on.
    ASSERT_EQ(firstLine(reader.open(CString("streams-test.txt"))), "");
    EXPECT_NE(reader.getDataPointer(), nullptr);
    unlink(path);

    // A missing file: the failed file reader stays attached and its reads fail.
    EXPECT_EQ(firstLine(reader.open(CString("/nonexistent/zek.bin"))),
              "Unable to open file '/nonexistent/zek.bin' for reading (error 2).");
    EXPECT_NE(firstLine(reader.read(b, 1)), "");
}

// A data set that is a list of strings.
class StringSet : public CDataSet
{
public:
    uint32_t getTypeTag() const override { return makeTypeTag('t', 'e', 's', 't'); }
    CErrorRecord* read(CInputStream& in) override
    {
        // Cleared first, so a failed read leaves an empty text instead of the previous one.
        text.clear();
        CString s;
        if (CErrorRecord* err = in.readString(s))
            return err;
        text = s.narrowText();
        return nullptr;
    }
    CErrorRecord* write(COutputStream& out) override { return out.writeString(CString(text.c_str())); }
    std::string text;
};

TEST_F(ResourceReaderTest, DataSetLoadPrefersTheEmbeddedCopy)
{
    // "streams-test.txt" also exists as a file in the current folder (a folder of the test's own, which any
    // account running it may write): the embedded copy wins.
    const ScratchFolder folder("zek-res-cwd");
    ASSERT_FALSE(folder.path().empty());
    // Kept to return to at the end, since the working folder belongs to the whole process and
    // later tests would inherit the change.
    const std::string before = std::filesystem::current_path().string();
    ASSERT_EQ(chdir(folder.c_str()), 0);
    FILE* f = std::fopen("streams-test.txt", "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("\x04\x00\x00\x00"
               "file",
               f);
    std::fclose(f);
    // With the switch on, the file on disk is a real candidate, so the result shows precedence and
    // not just a disabled fallback.
    CResourceReader::setFileFallback(true);
    StringSet set;
    CErrorRecord* err = set.load(CString("streams-test.txt"));
    // The embedded text is not a stream string: its first four bytes read as a length that is too long.
    EXPECT_NE(firstLine(err).find("too long"), std::string::npos);
    // The name is relative, so the file has to be removed before the working folder changes back.
    std::remove("streams-test.txt");
    EXPECT_EQ(chdir(before.c_str()), 0);
}

} // namespace
