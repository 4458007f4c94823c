// The nine fonts the build renders: each reads back with its line metrics, exactly the editor's code points
// (127 absent), one 1-channel glyph layer at scale 2.0 in colour slot 0, ink inside the line, and a positive
// advance for every printing character.
#include "CErrorRecord.h"
#include "CFont.h"
#include "CImage.h"
#include "CImageLayer.h"
#include "CMemoryReader.h"
#include "CResourceReader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace zek::test
{
namespace
{

// One expected font. The test joins name to ZEK_FONT_DIR and ".fnt" to get the path, then compares
// the four metrics with what load() stored.
struct FontRow
{
    const char* name;
    CFontMetrics metrics;
};

// The metrics are compared with EXPECT_EQ and no tolerance. That works because the values here are
// multiples of 1/8, which binary floating point holds exactly; a value such as 14.3 could fail
// through rounding alone.
const FontRow kFonts[] = {
    {"base", {14.5, 3.25, 3.0, 10.5}},        {"base_b", {14.5, 3.25, 3.0, 10.5}},
    {"compact", {13.75, 3.375, 2.375, 10.5}}, {"compact-small", {9.875, 2.375, 1.75, 7.5}},
    {"small", {9.875, 2.375, 1.75, 7.5}},     {"micro", {15.5, 2.25, 2.5, 11.5}},
    {"micro-sm", {12.375, 3.625, 2.0, 9.0}},  {"micro-sm2", {10.375, 2.125, 1.625, 8.0}},
    {"title", {16.625, 4.75, 3.5, 12.5}},
};

// Builds 95 + 96 + 12 = 203 code points. A set keeps the later comparison independent of the order
// of insertion, so 0x2206 may follow 0x2212 in the list.
std::set<int32_t> editorCodePoints()
{
    std::set<int32_t> out;
    for (int32_t c = 32; c <= 126; ++c)
        out.insert(c);
    for (int32_t c = 160; c <= 255; ++c)
        out.insert(c);
    for (int32_t c :
         {0x2013, 0x2014, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2026, 0x20AC, 0x2122, 0x2212, 0x2206})
        out.insert(c);
    return out;
}

TEST(FontTableTest, BuiltFontsHoldTheirMetricsAndExactlyTheEditorsCharacters)
{
    CResourceReader::setFileFallback(true);
    const std::set<int32_t> expected = editorCodePoints();
    for (const FontRow& row : kFonts)
    {
        CFont font;
        const std::string path = std::string(ZEK_FONT_DIR "/") + row.name + ".fnt";
        // load() returns null on success. The assertion ends the test at a font that did not load,
        // since the checks below need its contents.
        ASSERT_EQ(font.load(CString(path.c_str())), nullptr) << path;
        EXPECT_EQ(font.metrics().ascent, row.metrics.ascent) << row.name;
        EXPECT_EQ(font.metrics().descent, row.metrics.descent) << row.name;
        EXPECT_EQ(font.metrics().third, row.metrics.third) << row.name;
        EXPECT_EQ(font.metrics().midHeight, row.metrics.midHeight) << row.name;
        EXPECT_EQ(font.ranges().count(), 0) << row.name;
        std::set<int32_t> held;
        // The image index is the code point itself, and unused code points are null. A font that
        // holds 0x2212 therefore has an imageCount() of at least 8723 with only 203 slots filled.
        for (int32_t c = 0; c < font.imageCount(); ++c)
        {
            const CImage* glyph = font.image(c);
            if (!glyph)
                continue;
            held.insert(c);
            ASSERT_EQ(glyph->layerCount(), 1) << row.name << " " << c;
            const CImageLayer& layer = *glyph->layer(0);
            EXPECT_EQ(layer.channels(), 1);
            EXPECT_EQ(layer.colorSlot(), 0);
            EXPECT_EQ(layer.scale(), 2.0);
            EXPECT_FALSE(layer.isEncoded());
            if (layer.height() > 0)
            {
                // Offsets count downward from the baseline in layer pixels, and metrics are in
                // units of half that density, hence the factor 2.0. For "base" the top must lie
                // between -29 and 6.5, and the bottom must not pass 6.5: a yOffset of -20 with
                // height 24 ends at 4 and passes.
                EXPECT_GE(-layer.yOffset(), 0 - row.metrics.descent * 2.0) << row.name << " " << c;
                EXPECT_LE(-layer.yOffset(), row.metrics.ascent * 2.0) << row.name << " " << c;
                EXPECT_LE(layer.yOffset() + layer.height(), row.metrics.descent * 2.0)
                    << row.name << " " << c;
            }
            // Stands outside the height check, so a glyph without ink must still move the pen.
            EXPECT_GT(layer.advance(), 0.0) << row.name << " " << c;
        }
        // Set equality fails on a missing character as well as on an extra one.
        EXPECT_EQ(held, expected) << row.name;
        EXPECT_EQ(font.image(127), nullptr);
    }
    CResourceReader::setFileFallback(false);
}

// Every cut of a built font fails with an error.
TEST(FontTableTest, EveryTruncationOfABuiltFontFails)
{
    std::ifstream in(ZEK_FONT_DIR "/micro-sm2.fnt", std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that cannot be opened gives an empty vector, and the loop would then pass without
    // testing a single cut.
    ASSERT_GT(file.size(), 56u);
    // Stops one byte short of the full size, because the whole file is the one length that must
    // read without error.
    for (size_t n = 0; n < file.size(); ++n)
    {
        CMemoryReaderStatic reader(file.data(), int32_t(n));
        CFont font;
        CErrorRecord* err = font.read(reader);
        EXPECT_NE(err, nullptr) << "cut at " << n;
        freeError(err);
    }
}

} // namespace
} // namespace zek::test
