// The image sets the build draws: per set a table of what the controls read (ranges, image counts, nominal
// sizes, channels, colour slots, alignments), every layer at scale 2.0 with its pixels inside the nominal
// size.
#include "CErrorRecord.h"
#include "CImage.h"
#include "CImageLayer.h"
#include "CImageSet.h"
#include "CMemoryReader.h"
#include "CResourceReader.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace zek::test
{
namespace
{

// A named run of image numbers with both ends included, so a single image has first equal to last.
// Ranges may overlap: in "checkbox" two of them cover image 1.
struct RangeRow
{
    const char* name;
    int32_t first;
    int32_t last;
};

// Expected values for the first layer of one image. The number is the index in the whole set and
// is not relative to a range.
struct ImageRow
{
    int32_t number;
    int32_t width; // nominal, layer pixels
    int32_t height;
    int32_t channels;
    int32_t slot;
    int32_t alignment;
};

// What one set must hold. The images field counts the filled slots, which can be fewer than the
// highest number suggests: "button" reaches number 30 but stores 29, because 18 and 19 are empty.
// The ranges must be complete, while samples are a selection.
struct SetRow
{
    const char* name;
    int32_t images; // stored images
    std::vector<RangeRow> ranges;
    std::vector<ImageRow> samples;
};

// When a set changes, its image count, ranges and samples have to change together. For "knob4" the
// ranges add up to the count: 126 + 126 + 6 + 1 + 1 + 1 = 261.
const std::vector<SetRow> kSets = {
    {"checkbox",
     3,
     {{"", 1, 1}, {"Active", 1, 1}, {"Pushed", 3, 3}, {"Tick", 2, 2}},
     {{1, 28, 28, 2, 0, 0}, {2, 28, 28, 2, 2, 0}, {3, 28, 28, 2, 0, 0}}},
    {"knob4",
     261,
     {{"KnobPointer", 0, 125},
      {"KnobLight", 126, 251},
      {"KnobTeeth", 252, 257},
      {"KnobStatic", 258, 258},
      {"KnobStaticColor", 259, 259},
      {"ColorHover", 260, 260}},
     {{0, 144, 144, 2, 1, 0},
      {125, 144, 144, 2, 1, 0},
      {200, 144, 144, 2, 2, 0},
      {255, 144, 144, 2, 0, 0},
      {258, 144, 144, 2, 0, 0},
      {259, 144, 144, 2, 2, 0},
      {260, 144, 144, 2, 4, 0}}},
    {"framedecor",
     9,
     {{"", 0, 8}},
     {{0, 4, 12, 2, 0, 8},
      {3, 4, 12, 2, 0, 0},
      {4, 12, 12, 2, 0, 8},
      {5, 12, 12, 2, 0, 10},
      {6, 12, 12, 2, 0, 0},
      {7, 12, 12, 2, 0, 2},
      {8, 32, 32, 2, 0, 0}}},
    {"button",
     29,
     {{"", 0, 8},
      {"Pushed", 9, 17},
      {"Color", 20, 20},
      {"HR", 21, 21},
      {"IconCMD", 22, 22},
      {"ListArrow", 23, 23},
      {"ArrowSm", 24, 24},
      {"GlyphUndo", 25, 25},
      {"GlyphRedo", 26, 26},
      {"GlyphArrowLeft", 27, 27},
      {"GlyphArrowRight", 28, 28},
      {"DynListCircle", 29, 29},
      {"DynListArrow", 30, 30}},
     {{5, 12, 12, 2, 0, 10},
      {14, 12, 12, 2, 0, 10},
      {20, 20, 20, 2, 0, 0},
      {29, 16, 16, 2, 0, 0},
      {30, 16, 20, 2, 0, 0}}},
    {"csurface", 6, {{"HSlider", 0, 5}}, {{0, 24, 32, 2, 0, 0}, {3, 4, 32, 2, 0, 0}, {5, 24, 32, 2, 0, 0}}},
    {"scroller",
     10,
     {{"VBar", 0, 4}, {"HBar", 5, 9}},
     {{0, 16, 4, 2, 0, 0},
      {2, 16, 8, 2, 0, 0},
      {3, 16, 8, 2, 1, 0},
      {5, 4, 16, 2, 0, 0},
      {9, 8, 16, 2, 1, 0}}},
    {"framex1", 9, {{"", 0, 8}}, {{5, 12, 12, 2, 0, 10}, {8, 32, 32, 2, 0, 0}}},
    {"framex2", 9, {{"", 0, 8}}, {{6, 12, 12, 2, 0, 0}, {7, 12, 12, 2, 0, 2}}},
    {"texture", 1, {}, {{0, 128, 128, 2, 0, 0}}},
    {"buttonab", 2, {{"", 0, 0}, {"B", 1, 1}}, {{0, 72, 48, 2, 0, 0}, {1, 72, 48, 2, 0, 0}}},
    {"colorpicker",
     4,
     {{"Grad", 0, 0}, {"Spec", 1, 1}, {"GradSelector", 2, 2}, {"SpecSelector", 3, 3}},
     {{0, 512, 512, 4, 0, 0}, {1, 32, 512, 4, 0, 0}, {2, 60, 60, 2, 0, 0}}},
    {"shadow", 8, {{"", 0, 7}}, {{0, 2, 12, 2, 0, 8}, {5, 12, 12, 2, 0, 10}, {7, 12, 12, 2, 0, 2}}},
    {"knoblabels", 1, {}, {{0, 200, 200, 2, 0, 0}}},
    {"zekoran", 1, {}, {{0, 208, 40, 4, 0, 0}}},
    {"editbox", 9, {{"", 0, 8}}, {{4, 12, 12, 2, 0, 8}}},
    {"shadowknob", 1, {}, {{0, 144, 144, 2, 0, 0}}},
};

TEST(ImageSetTableTest, BuiltSetsHoldWhatTheControlsRead)
{
    CResourceReader::setFileFallback(true);
    for (const SetRow& row : kSets)
    {
        CImageSet set;
        const std::string path = std::string(ZEK_IMAGESET_DIR "/") + row.name + ".is";
        ASSERT_EQ(set.load(CString(path.c_str())), nullptr) << path;
        // The loop below looks up only the names in the table, so this count is what catches a
        // range the table does not list. Sets with an empty list, such as "texture", must have no
        // ranges.
        EXPECT_EQ(set.ranges().count(), int(row.ranges.size())) << row.name;
        for (const RangeRow& r : row.ranges)
        {
            // Lookup goes by name, so the order of the ranges in the file does not matter here.
            const CImageSetRange* range = set.findRange(CString(r.name));
            ASSERT_NE(range, nullptr) << row.name << " " << r.name;
            EXPECT_EQ(range->first, r.first) << row.name << " " << r.name;
            EXPECT_EQ(range->last, r.last) << row.name << " " << r.name;
        }
        int32_t stored = 0;
        for (int32_t i = 0; i < set.imageCount(); ++i)
        {
            // Empty slots are legal and are skipped; the total compared after the loop shows
            // whether too many or too few are filled.
            if (!set.image(i))
                continue;
            ++stored;
            for (int32_t k = 0; k < set.image(i)->layerCount(); ++k)
            {
                const CImageLayer& l = *set.image(i)->layer(k);
                EXPECT_EQ(l.scale(), 2.0) << row.name << " " << i;
                EXPECT_GE(l.xOffset(), 0) << row.name << " " << i;
                EXPECT_GE(l.yOffset(), 0) << row.name << " " << i;
                // The nominal size is the stored size plus its delta, so this amounts to xOffset
                // <= widthDelta. With the offset at least 0, the delta cannot be negative either.
                // A layer 20 wide with a delta of 8 has a nominal width of 28 and may start
                // anywhere from 0 to 8.
                EXPECT_LE(l.xOffset() + l.width(), l.width() + l.widthDelta()) << row.name << " " << i;
                EXPECT_LE(l.yOffset() + l.height(), l.height() + l.heightDelta()) << row.name << " " << i;
            }
        }
        EXPECT_EQ(stored, row.images) << row.name;
        for (const ImageRow& s : row.samples)
        {
            // The three assertions go from the index to the image to its layer, so that the
            // dereference below them is reached only when layer 0 exists.
            ASSERT_LT(s.number, set.imageCount()) << row.name;
            ASSERT_NE(set.image(s.number), nullptr) << row.name << " " << s.number;
            ASSERT_GE(set.image(s.number)->layerCount(), 1);
            const CImageLayer& l = *set.image(s.number)->layer(0);
            // Compares the nominal width, so a layer may be stored with its empty margins cut off:
            // 20 stored pixels and a delta of 8 still match the 28 of "checkbox".
            EXPECT_EQ(l.width() + l.widthDelta(), s.width) << row.name << " " << s.number;
            EXPECT_EQ(l.height() + l.heightDelta(), s.height) << row.name << " " << s.number;
            EXPECT_EQ(l.channels(), s.channels) << row.name << " " << s.number;
            EXPECT_EQ(l.colorSlot(), s.slot) << row.name << " " << s.number;
            EXPECT_EQ(l.alignment(), s.alignment) << row.name << " " << s.number;
        }
    }
    CResourceReader::setFileFallback(false);
}

// The sets the frame draws: the pieces on the right and at the bottom keep their corners' alignment, so that
// a scaled copy ends flush with the frame's edge; the bottom-right corner's first layer, whose average value
// the frame takes for its centre fill, has the value of the side edges' body, and so has the centre texture
// (seeded noise aside), so that the fill meets the pieces without a seam.
TEST(ImageSetTableTest, FramePiecesMeetTheirCornersAndTheCentreFill)
{
    CResourceReader::setFileFallback(true);
    // One entry per page of frame pieces, where a page is eight border pieces followed by the
    // centre at index 8. "button" appears twice because its second page starts at image 9, the
    // first image of its "Pushed" range.
    const struct
    {
        const char* name;
        int32_t page; // first image of the page
        bool body;    // has a body the frame fills (shadows have none)
    } frames[] = {{"button", 0, true},       {"button", 9, true},    {"csurfacebg2", 0, true},
                  {"csurfacebg2b", 0, true}, {"editbox", 0, true},   {"framedecor", 0, true},
                  {"framex1", 0, true},      {"framex2", 0, true},   {"groupcaption", 0, true},
                  {"instancename", 0, true}, {"popup", 0, true},     {"popup2", 0, true},
                  {"ruler", 0, true},        {"statusbar", 0, true}, {"shadow", 0, false},
                  {"shadowhard", 0, false}};
    // Bottom edge, left, right, top edges, then the corners bottom-left, bottom-right, top-left, top-right.
    const int32_t alignments[8] = {8, 0, 2, 0, 8, 10, 0, 2};
    for (const auto& f : frames)
    {
        CImageSet set;
        const std::string path = std::string(ZEK_IMAGESET_DIR "/") + f.name + ".is";
        ASSERT_EQ(set.load(CString(path.c_str())), nullptr) << path;
        // Returns the first layer of a piece, counted from the start of the page, or null when the
        // number is past the end, the slot is empty or the image has no layers. The bounds check
        // comes first, so a short set ends in a failed assertion and not in a request beyond
        // imageCount().
        auto first = [&](int32_t i) -> const CImageLayer*
        {
            const CImage* image = f.page + i < set.imageCount() ? set.image(f.page + i) : nullptr;
            return image && image->layerCount() > 0 ? image->layer(0) : nullptr;
        };
        // The alignment values combine by side: 8 for the bottom, 2 for the right, 10 for both and
        // 0 for neither. Piece 5 of the "button" page at 9 is image 14, the bottom-right corner,
        // and must give 10, as its row in kSets also says.
        for (int32_t i = 0; i < 8; ++i)
        {
            ASSERT_NE(first(i), nullptr) << f.name << " " << f.page + i;
            EXPECT_EQ(first(i)->alignment(), alignments[i]) << f.name << " " << f.page + i;
        }
        // Shadows stop here: "shadow" stores only images 0 to 7, so asking for the centre piece
        // would fail.
        if (!f.body)
            continue;
        ASSERT_NE(first(8), nullptr) << f.name;
        // The left edge sets the reference value. The right edge must equal it exactly, while the
        // corner may differ by 2 and the centre by 3. With a body of 40, the corner passes from 38
        // to 42 and the centre from 37 to 43.
        const int32_t body = first(1)->averageValue();
        EXPECT_EQ(first(2)->averageValue(), body) << f.name << " " << f.page;
        EXPECT_NEAR(first(5)->averageValue(), body, 2) << f.name << " " << f.page;
        // This piece carries the noise, which can shift its average a little, so it gets the
        // widest tolerance.
        EXPECT_NEAR(first(8)->averageValue(), body, 3) << f.name << " " << f.page;
    }
    CResourceReader::setFileFallback(false);
}

// Every cut of a built set fails with an error and leaves a set that is safe to release.
TEST(ImageSetTableTest, EveryTruncationOfABuiltSetFails)
{
    for (const char* name : {"checkbox", "buttonab", "scroller"})
    {
        // Binary mode keeps the bytes as they are on disk; newline translation on some platforms
        // would change the length and the positions of the cuts.
        std::ifstream in(std::string(ZEK_IMAGESET_DIR "/") + name + ".is", std::ios::binary);
        const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
        // Guards against an empty vector from a file that did not open, with which the loop below
        // would check nothing.
        ASSERT_GT(file.size(), 20u) << name;
        for (size_t n = 0; n < file.size(); ++n)
        {
            CMemoryReaderStatic reader(file.data(), int32_t(n));
            // A new set for each cut, so nothing read from one length carries over to the next.
            // Its destructor runs at the end of the round, on whatever the failed read left
            // behind, and that is how the release is exercised.
            CImageSet set;
            CErrorRecord* err = set.read(reader);
            EXPECT_NE(err, nullptr) << name << " cut at " << n;
            // The record belongs to the caller once read() returns it, so it is freed in each
            // round, after the check has used it.
            freeError(err);
        }
    }
}

} // namespace
} // namespace zek::test
