// The product's embedded-resource table: registered by name, read in place, byte for byte the file it
// was made from.
#include "CEmbeddedResources.h"
#include "CResourceReader.h"
#include "StreamTestSupport.h"

#include <cstdio>
#include <gtest/gtest.h>

using namespace zek;
using namespace zek::test;

// Both tests register the table, open entries by name through CResourceReader and free the map
// nodes at the end, so each starts from its own registration. One compares raw bytes with a file
// on disk, the other unpacks compressed entries and checks their unpacked size.
extern const zek::CEmbeddedResourceEntry zekEmbeddedResources[];

namespace
{

Bytes fileBytes(const char* path)
{
    Bytes bytes;
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return bytes;
    // An int keeps EOF apart from the byte 0xFF, which binary data may contain.
    int c;
    while ((c = std::fgetc(f)) != EOF)
        bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
    return bytes;
}

TEST(ProductResources, SharedDataIsEmbedded)
{
    ASSERT_TRUE(registerEmbeddedResources(zekEmbeddedResources));
    CResourceReader reader;
    ASSERT_EQ(firstLine(reader.open(CString("SharedData.xml"))), "");
    ASSERT_NE(reader.getDataPointer(), nullptr);
    int32_t size = 0;
    ASSERT_EQ(firstLine(reader.getSizeInt(size)), "");
    Bytes embedded(static_cast<size_t>(size));
    ASSERT_EQ(firstLine(reader.read(embedded.data(), size)), "");
    Bytes compiled = fileBytes(ZEK_SHARED_DATA_FILE);
    // fileBytes returns an empty vector when the file can't be opened, so this stops a bad path
    // from being reported as a content mismatch.
    ASSERT_FALSE(compiled.empty());
    EXPECT_EQ(embedded, compiled);
    freeResourceMapNodes();
    // Once the nodes are freed the name no longer resolves, which is why the next test registers
    // the table again.
    EXPECT_EQ(findEmbeddedResource(CString("SharedData.xml")), nullptr);
}

// The generated presets sit in the table as compressed blocks of their settings-item or bank ids.
TEST(ProductResources, GeneratedPresetsAreEmbedded)
{
    ASSERT_TRUE(registerEmbeddedResources(zekEmbeddedResources));
    struct Case
    {
        const char* name;
        const char* id;
        int32_t rawBytes;
    };
    for (const Case& c :
         {Case{"FactoryROM.cbf", "abnk", 5632}, Case{"AppDataLocal_corrscale-presets", "alst", 1856}})
    {
        SCOPED_TRACE(c.name);
        CResourceReader reader;
        ASSERT_EQ(firstLine(reader.open(CString(c.name))), "");
        // Packs the four characters with the first in the lowest byte: "abnk" gives 0x6B6E6261.
        // Going through uint8_t first prevents sign extension where char is signed.
        const uint32_t id = uint32_t(uint8_t(c.id[0])) | uint32_t(uint8_t(c.id[1])) << 8 |
                            uint32_t(uint8_t(c.id[2])) << 16 | uint32_t(uint8_t(c.id[3])) << 24;
        CBuffer<uint8_t> raw;
        ASSERT_EQ(firstLine(reader.readCompressedData(raw, id)), "");
        EXPECT_EQ(raw.capacity(), c.rawBytes);
    }
    freeResourceMapNodes();
}

} // namespace
