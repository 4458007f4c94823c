// Colour ramps and the colour arithmetic: known L*a*b* values, hue sectors, the ramps of known tones, and the
// 776-byte stream form with its failure cases.
#include "CColor.h"
#include "CMemoryReader.h"
#include "StreamTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace zek;
using namespace zek::test;

namespace
{

// The defaulted comparison lets EXPECT_EQ compare whole colours, and the stream operator below
// makes a failure print the three components.
struct Rgb
{
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

// Checks that the entry is opaque and then drops the alpha, so the expected values in the tests
// need only red, green and blue.
Rgb entryOf(const CColor& c, int i)
{
    const uint8_t* p = c.entry(i);
    EXPECT_EQ(p[3], 255) << "entry " << i;
    return {p[0], p[1], p[2]};
}

// It has to live in the same namespace as Rgb, because gtest finds it by argument-dependent
// lookup.
std::ostream& operator<<(std::ostream& os, const Rgb& c)
{
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

} // namespace

TEST(Color, LabConversionsGiveTheKnownValues)
{
    // The tolerance is half a unit in the last decimal given, 5e-5 for the four decimals of red.
    // Black has tolerance 0, so its zeros must come out exactly.
    struct Case
    {
        double rgb[3];
        double lab[3];
        double tolerance;
    } cases[] = {
        // White does not land exactly on a* = b* = 0.
        {{255, 255, 255}, {99.99999999999999, 0.00526, -0.01041}, 5e-6},
        {{255, 0, 0}, {53.2329, 80.1093, 67.2201}, 5e-5},
        {{0, 0, 0}, {0, 0, 0}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "rgb " << c.rgb[0] << " " << c.rgb[1] << " " << c.rgb[2]);
        double lab[3];
        CColor::rgbToLab(c.rgb, lab);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(lab[k], c.lab[k], c.tolerance) << "component " << k;
    }
    // The table's 5e-6 is too coarse to show that L* stops just short of 100. Neighbouring doubles
    // are about 1.4e-14 apart here, so 4e-14 allows fewer than three steps.
    double white[3];
    CColor::rgbToLab({255, 255, 255}, white);
    EXPECT_NEAR(white[0], 99.99999999999999, 4e-14);

    // The round trip is not exact, and labToRgb returns the small remainders as they are instead
    // of rounding them to 255, 0, 0.
    double red[3];
    CColor::rgbToLab({255, 0, 0}, red);
    double back[3];
    CColor::labToRgb(red, back);
    EXPECT_NEAR(back[0], 254.9991, 5e-5);
    EXPECT_NEAR(back[1], 0.0714, 5e-5);
    EXPECT_NEAR(back[2], 0.0013, 5e-5);
}

TEST(Color, HueSectorsAndClamping)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each sixth of the hue range moves one component while the others rest at 0 or 1. Hue 0.25 is
    // 1.5 sixths, so red has fallen to 0.5 with green full; 0.75 is 4.5 sixths, so red has risen
    // to 0.5 with blue full. Hues outside 0 to 1 are clamped, not wrapped: wrapping would take
    // both -0.3 and 1.7 to 0.7, which is {0.2, 0, 1}, while clamping gives red. NaN gives red too.
    struct Case
    {
        double hue;
        double rgb[3];
    } cases[] = {
        {0.0, {1, 0, 0}},    {1.0, {1, 0, 0}},         {0.5, {0, 1, 1}},        {-0.3, {1, 0, 0}},
        {1.7, {1, 0, 0}},    {nan, {1, 0, 0}},         {1.0 / 12, {1, 0.5, 0}}, {0.25, {0.5, 1, 0}},
        {0.75, {0.5, 0, 1}}, {11.0 / 12, {1, 0, 0.5}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.hue);
        // Starting at -1 makes a component that setHue leaves unwritten fail the comparison.
        double rgb[3] = {-1, -1, -1};
        CColor::setHue(rgb, c.hue);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(rgb[k], c.rgb[k], 1e-12) << "component " << k;
    }
}

TEST(Color, RgbToHsvOfPrimariesGreysAndTies)
{
    // For {0.25, 0.5, 0.125} green is the maximum and the spread d is 0.375. Saturation is 0.375 /
    // 0.5 = 0.75, and hue is 1/3 + (b - r) / 6d = 1/3 - 0.125 / 2.25 = 5/18. For {1, 0, 0.5} the
    // red branch gives -1/12, which wraps to 11/12.
    struct Case
    {
        double rgb[3];
        double hsv[3];
    } cases[] = {
        {{1, 0, 0}, {0, 1, 1}},
        {{0, 1, 0}, {1.0 / 3, 1, 1}},
        {{0, 0, 1}, {2.0 / 3, 1, 1}},
        {{0.5, 0.5, 0.5}, {0, 0, 0.5}},              // grey: no hue, no saturation
        {{0, 0, 0}, {0, 0, 0}},                      // black: no division by a zero maximum
        {{1, 0, 0.5}, {11.0 / 12, 1, 1}},            // a negative hue wraps
        {{0.25, 0.5, 0.125}, {5.0 / 18, 0.75, 0.5}}, // green the maximum
        {{0.2, 0.4, 0.8}, {0.6111111111111112, 0.75, 0.8}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rgb[0] << " " << c.rgb[1] << " " << c.rgb[2]);
        double hsv[3] = {-1, -1, -1};
        CColor::rgbToHsv(c.rgb, hsv);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(hsv[k], c.hsv[k], 1e-15) << "component " << k;
    }

    // A component within the relative epsilon of the maximum counts as it, red before green before blue. Red
    // one ulp below green with blue lower is yellow, hue 1/6 ((g - b) / 6d of the red branch); taken as
    // green's maximum the hue would come out several ulps above 1/6 (1/3 + (b - r) / 6d rounds 7 ulps high).
    const double rgb[3] = {std::nextafter(0.75, 0.0), 0.75, 0.3};
    double hsv[3];
    CColor::rgbToHsv(rgb, hsv);
    const double sixth = 1.0 / 6;
    // Two steps between neighbouring doubles are allowed, few enough to tell the red branch from
    // the green one.
    EXPECT_NEAR(hsv[0], sixth, 2 * (std::nextafter(sixth, 1.0) - sixth));
    EXPECT_DOUBLE_EQ(hsv[1], 0.6);
    // The value is still the true maximum, green's 0.75, although red was chosen for the hue.
    EXPECT_EQ(hsv[2], 0.75);
}

TEST(Color, RampsOfKnownTones)
{
    struct Check
    {
        int entry;
        Rgb rgb;
    };
    // With brightness 0 the last entry is the tone itself. Contrast 1 makes the dark end equal to
    // the tone as well, as in "flat". Brightness lifts the bright end, so "pink" ends at {255, 93,
    // 175} instead of {218, 43, 135}, and "bright clip" stops at 255.
    struct Case
    {
        const char* name;
        Rgb tone;
        double contrast, opacity, brightness;
        bool linear;
        std::vector<Check> checks;
    } cases[] = {
        {"grey", {208, 208, 208}, 0.4112, 1.0, 0.0, false, {{0, {3, 3, 3}}, {255, {208, 208, 208}}}},
        {"orange", {230, 121, 51}, 0.5, 1.0, 0.0, false, {{0, {64, 0, 0}}, {255, {230, 121, 51}}}},
        {"pink", {218, 43, 135}, 0.5, 0.27, 15.0, false, {{0, {77, 0, 25}}, {255, {255, 93, 175}}}},
        // Entries 0 to 8 are one shade.
        {"dark end", {230, 121, 51}, 0.5, 1.0, 0.0, false, {{8, {64, 0, 0}}}},
        {"black steep",
         {0, 0, 0},
         0.0,
         1.0,
         0.0,
         false,
         {{0, {0, 0, 0}}, {128, {0, 0, 0}}, {255, {0, 0, 0}}}},
        {"black flat", {0, 0, 0}, 1.0, 1.0, 0.0, false, {{0, {0, 0, 0}}, {255, {0, 0, 0}}}},
        {"flat", {10, 200, 90}, 1.0, 1.0, 0.0, false, {{0, {10, 200, 90}}, {255, {10, 200, 90}}}},
        {"bright clip", {200, 200, 200}, 0.5, 1.0, 80.0, false, {{255, {255, 255, 255}}}},
        {"red tint", {255, 0, 0}, 0, 1.0, 0, true, {{1, {1, 0, 0}}, {128, {128, 0, 0}}, {255, {255, 0, 0}}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CColor color;
        // The linear tint takes neither contrast, opacity nor brightness. Its row must therefore
        // list opacity 1.0, the value a new colour starts with, or the check below fails.
        if (c.linear)
            ASSERT_TRUE(color.setLinearTint(c.tone.r, c.tone.g, c.tone.b));
        else
            ASSERT_TRUE(color.setTone(c.tone.r, c.tone.g, c.tone.b, c.contrast, c.opacity, c.brightness));
        EXPECT_EQ(color.opacity(), c.opacity);
        for (const Check& k : c.checks)
            EXPECT_EQ(entryOf(color, k.entry), k.rgb) << "entry " << k.entry;
        // The listed checks look at a few entries only; this covers the alpha of the whole table.
        for (int i = 0; i < CColor::kEntryCount; ++i)
            ASSERT_EQ(color.entry(i)[3], 255);
    }
}

TEST(Color, EveryFillCountsAndKeepsItsTable)
{
    CColor color;
    EXPECT_EQ(color.table(), nullptr);
    EXPECT_EQ(color.opacity(), 1.0);
    ASSERT_TRUE(color.setTone(1, 2, 3, 0.5, 0.5, 0.0));
    const uint8_t* table = color.table();
    // The same arguments again still count as a fill: the counter tells how often the table was
    // written, not whether its content changed.
    ASSERT_TRUE(color.setTone(1, 2, 3, 0.5, 0.5, 0.0));
    EXPECT_EQ(color.changeCounter(), 2u);
    ASSERT_TRUE(color.setLinearTint(9, 9, 9));
    EXPECT_EQ(color.changeCounter(), 3u);
    // Refilling writes into the same memory, so a pointer taken after the first fill still points
    // at the current table.
    EXPECT_EQ(color.table(), table);
}

TEST(Color, StreamFormRoundTripsAndFailsSafely)
{
    CColor source;
    ASSERT_TRUE(source.setTone(218, 43, 135, 0.5, 0.27, 15.0));
    RecordingOutput out;
    ASSERT_EQ(firstLine(source.write(out)), "");
    // The stream is 8 bytes of opacity followed by three planes of 256 bytes, red, green and blue:
    // 8 + 3 x 256 = 776. Alpha is not stored.
    ASSERT_EQ(out.bytes.size(), size_t(CColor::kStreamBytes));
    EXPECT_EQ(out.bytes[8 + 255], 255);       // red of entry 255
    EXPECT_EQ(out.bytes[8 + 256 + 255], 93);  // green
    EXPECT_EQ(out.bytes[8 + 512 + 255], 175); // blue

    CColor back;
    CMemoryReader in(out.bytes.data(), int32_t(out.bytes.size()));
    ASSERT_EQ(firstLine(back.read(in)), "");
    EXPECT_EQ(back.opacity(), 0.27);
    // Reading replaces the table without counting as a fill.
    EXPECT_EQ(back.changeCounter(), 0u);
    for (int i = 0; i < CColor::kEntryCount; ++i)
        ASSERT_EQ(std::memcmp(back.entry(i), source.entry(i), 4), 0) << "entry " << i; // alpha back 255

    // A stream that ends inside the planes keeps the old table and takes the new opacity.
    CColor kept;
    ASSERT_TRUE(kept.setLinearTint(0, 0, 255));
    // 400 bytes hold the opacity, the whole red plane and 136 bytes of green. The old entries
    // survive only if the planes are not put into the table before all three have arrived.
    Bytes cut(out.bytes.begin(), out.bytes.begin() + 400);
    CMemoryReader shortIn(cut.data(), int32_t(cut.size()));
    EXPECT_NE(firstLine(kept.read(shortIn)), "");
    EXPECT_EQ(entryOf(kept, 255), (Rgb{0, 0, 255}));
    EXPECT_EQ(kept.opacity(), 0.27);
    CColor empty;
    // Four bytes are just half of the opacity, so this read fails before it gets to the planes.
    CMemoryReader emptyIn(cut.data(), 4);
    EXPECT_NE(firstLine(empty.read(emptyIn)), "");
    EXPECT_EQ(empty.table(), nullptr);

    // Without a table there is nothing to write.
    RecordingOutput none;
    EXPECT_EQ(firstLine(CColor().write(none)), "A colour without a table cannot be written.");
    EXPECT_TRUE(none.bytes.empty());
    RecordingOutput refused;
    // The output refuses the very first write, and its error has to come back through write
    // unchanged.
    refused.failAfter = 0;
    EXPECT_EQ(firstLine(source.write(refused)), "Write refused.");
}
