// The colour record (gradients, hover colour, the change test, its stream form against damaged input), the
// dynamic colour's parsers, the swatch and the not-available prefix.
#include "CColorSwatch.h"
#include "CDynamicColor.h"
#include "CDynamicColorData.h"
#include "CMemoryReader.h"
#include "CNotAvailablePrefix.h"
#include "CWriteSeqBuffer.h"
#include "ObjectTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace zek::test
{

namespace
{

// Takes the first three bytes of a table entry and leaves out the rest, so two colours that differ
// only beyond them compare equal here.
std::vector<int> rgb(const CColor* c, int entry)
{
    const uint8_t* e = c->entry(entry);
    return {e[0], e[1], e[2]};
}

// A failed write fails the test but still returns the bytes written so far. The tests use this
// stream form as a snapshot of the whole record.
std::vector<uint8_t> bytesOf(const CDynamicColorData& d)
{
    CWriteSeqBuffer out;
    CErrorRecord* err = d.write(out);
    EXPECT_EQ(err, nullptr);
    freeError(err);
    std::vector<uint8_t> bytes(size_t(out.getSize()));
    out.copyTo(bytes.data());
    return bytes;
}

// Reads bytes into d; true when the read succeeded.
bool readInto(CDynamicColorData& d, const std::vector<uint8_t>& bytes)
{
    CMemoryReader in(bytes.data(), int32_t(bytes.size()));
    CErrorRecord* err = d.read(in);
    freeError(err);
    return err == nullptr;
}

// Lists the gradient entries in order and then the hover colour if there is one, so a record with
// 16 entries and a hover gives 17 counters.
std::vector<uint32_t> counters(const CDynamicColorData& d)
{
    std::vector<uint32_t> out;
    for (int i = 0; i < d.entryCount(); ++i)
        out.push_back(d.entry(i)->changeCounter());
    if (d.hover())
        out.push_back(d.hover()->changeCounter());
    return out;
}

} // namespace

TEST(ColorData, SetRebuildsOnlyOnARealChange)
{
    CDynamicColorData d(16, true);
    EXPECT_TRUE(d.set(0.0, 0.5, 1.0, 6.0, 0xfe5555, 0x000000, -1));
    const std::vector<uint32_t> first = counters(d);
    // One computing set raises each of the 17 counters to exactly 1, the hover's included.
    EXPECT_EQ(first, std::vector<uint32_t>(17, 1));
    // An identical second set keeps every change counter.
    EXPECT_FALSE(d.set(0.0, 0.5, 1.0, 6.0, 0xfe5555, 0x000000, -1));
    EXPECT_EQ(counters(d), first);
    // Each value on its own rebuilds everything, hover brightness included.
    const struct
    {
        double b, c, o, h;
        int32_t t, t2, t3;
    } changes[] = {{1, 0.5, 1, 6, 0xfe5555, 0, -1},   {1, 0.6, 1, 6, 0xfe5555, 0, -1},
                   {1, 0.6, 0.9, 6, 0xfe5555, 0, -1}, {1, 0.6, 0.9, 7, 0xfe5555, 0, -1},
                   {1, 0.6, 0.9, 7, 0xfe5556, 0, -1}, {1, 0.6, 0.9, 7, 0xfe5556, 1, -1},
                   {1, 0.6, 0.9, 7, 0xfe5556, 1, 2}};
    uint32_t expected = 1;
    for (const auto& c : changes)
    {
        EXPECT_TRUE(d.set(c.b, c.c, c.o, c.h, c.t, c.t2, c.t3));
        // Every row must raise all counters by exactly one, so the seven rows take them from 1 to
        // 8.
        EXPECT_EQ(counters(d), std::vector<uint32_t>(17, ++expected));
    }
    // A NaN never compares equal.
    EXPECT_TRUE(d.set(std::nan(""), 0.6, 0.9, 7, 0xfe5556, 1, 2));
    // The call before this one also changed the brightness from 1. Only this repeat with the same
    // arguments shows that NaN forces a new computation.
    EXPECT_TRUE(d.set(std::nan(""), 0.6, 0.9, 7, 0xfe5556, 1, 2));
    // A fresh record handed exactly its initial values computes nothing.
    CDynamicColorData fresh(1, false);
    EXPECT_FALSE(fresh.set(-1.0, -1.0, -1.0, 0.0, -1, -1, -1));
    // An entry has no table until a set computes it, so callers must expect null here.
    EXPECT_EQ(fresh.entry(0)->table(), nullptr);
}

TEST(ColorData, GradientsInterpolateTheTones)
{
    CColor ramp;
    // Gives the last table entry of a plain colour set to this tone. The expected values so pass
    // through the same ramp computation as the gradient entries, and only the tone mix is under
    // test.
    auto top = [&ramp](int32_t r, int32_t g, int32_t b)
    {
        ramp.setTone(r, g, b, 0.5, 1.0, 0.0);
        return std::vector<int>{ramp.entry(255)[0], ramp.entry(255)[1], ramp.entry(255)[2]};
    };
    CDynamicColorData two(16, false);
    two.set(0.0, 0.5, 1.0, 0.0, 0xfe5555, 0x000000, -1);
    EXPECT_EQ(rgb(two.entry(0), 255), top(254, 85, 85));
    EXPECT_EQ(rgb(two.entry(15), 255), top(0, 0, 0));
    // Entry 5 of 16 lies 5/15, or one third, of the way to black: 254 * 2/3 = 169.33 gives 169 and
    // 85 * 2/3 = 56.67 gives 57, so channels are rounded to the nearest value, not cut off.
    EXPECT_EQ(rgb(two.entry(5), 255), top(169, 57, 57));

    CDynamicColorData three(3, false);
    three.set(0.0, 0.5, 1.0, 0.0, 0x102030, 0x405060, 0x708090);
    EXPECT_EQ(rgb(three.entry(0), 255), top(0x10, 0x20, 0x30));
    // With three tones the middle entry falls exactly on the second one.
    EXPECT_EQ(rgb(three.entry(1), 255), top(0x40, 0x50, 0x60));
    EXPECT_EQ(rgb(three.entry(2), 255), top(0x70, 0x80, 0x90));

    CDynamicColorData one(1, true);
    // A single entry takes the first tone; the white and black given as the other two have no
    // effect on it.
    one.set(0.0, 0.5, 1.0, 10.0, 0x336699, 0xffffff, 0x000000);
    EXPECT_EQ(rgb(one.entry(0), 255), top(0x33, 0x66, 0x99));
    // The hover colour is the first tone's ramp with the hover brightness, here 10.0 over a base
    // brightness of 0.0.
    ramp.setTone(0x33, 0x66, 0x99, 0.5, 1.0, 10.0);
    EXPECT_EQ(rgb(one.hover(), 255), rgb(&ramp, 255));

    // Absent tones are white.
    CDynamicColorData white(2, false);
    white.set(0.0, 0.5, 1.0, 0.0, -1, -1, -1);
    EXPECT_EQ(rgb(white.entry(0), 255), top(255, 255, 255));
    EXPECT_EQ(rgb(white.entry(1), 255), top(255, 255, 255));
}

TEST(ColorData, RecordsRoundTripByteExact)
{
    CDynamicColorData d(16, true);
    d.set(3.0, 0.41, 0.27, 6.0, 0xda2b87, 0x102030, 0x405060);
    const std::vector<uint8_t> bytes = bytesOf(d);
    // The entry count ends the first 48 bytes, at offset 44. Then come 776 bytes for each of the
    // 16 entries, one hover flag byte and 776 bytes for the hover colour, 13241 in all.
    ASSERT_EQ(bytes.size(), size_t(48 + 17 * 776 + 1));
    // Starts with another shape, one entry and no hover, so the read has to resize the gradient
    // and create the hover colour.
    CDynamicColorData back(1, false);
    ASSERT_TRUE(readInto(back, bytes));
    EXPECT_EQ(back.entryCount(), 16);
    ASSERT_NE(back.hover(), nullptr);
    EXPECT_EQ(bytesOf(back), bytes);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(std::memcmp(back.entry(i)->table(), d.entry(i)->table(), 1024), 0) << i;
    EXPECT_EQ(back.tone3(), 0x405060);
    EXPECT_DOUBLE_EQ(back.hoverBrightness(), 6.0);
    // The read values count as the current ones: setting them again computes nothing.
    EXPECT_FALSE(back.set(3.0, 0.41, 0.27, 6.0, 0xda2b87, 0x102030, 0x405060));

    // Hover flag 0 removes an existing hover colour.
    CDynamicColorData plain(2, false);
    plain.set(0.0, 0.5, 1.0, 0.0, 0x808080, -1, -1);
    ASSERT_TRUE(readInto(back, bytesOf(plain)));
    EXPECT_EQ(back.hover(), nullptr);
    EXPECT_EQ(back.entryCount(), 2);
}

TEST(ColorData, DamagedStreamsLeaveTheRecordAsItWas)
{
    CDynamicColorData source(2, true);
    source.set(0.0, 0.5, 1.0, 6.0, 0x336699, 0x000000, -1);
    const std::vector<uint8_t> good = bytesOf(source);
    // Overwrites bytes in a copy and keeps the length. The patch must fit inside the stream, as
    // memcpy checks no bounds.
    auto with = [&good](size_t at, std::vector<uint8_t> patch)
    {
        std::vector<uint8_t> b = good;
        std::memcpy(b.data() + at, patch.data(), patch.size());
        return b;
    };
    // Multi-byte values are little-endian, so the huge count is 0x7fffffff. A count of 3 makes the
    // third colour start on the hover flag at offset 48 + 2 * 776 = 1600, which shifts every later
    // field.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> cases = {
        {"negative count", with(44, {0xff, 0xff, 0xff, 0xff})},
        {"huge count", with(44, {0xff, 0xff, 0xff, 0x7f})},
        {"count one too many", with(44, {3, 0, 0, 0})},
        {"hover flag 7", with(48 + 2 * 776, {7})},
    };
    // Covers every proper prefix, the empty one included; the full length is left out because it
    // reads successfully.
    for (size_t n = 0; n < good.size(); ++n)
        cases.emplace_back("cut at " + std::to_string(n),
                           std::vector<uint8_t>(good.begin(), good.begin() + long(n)));

    // Differs from the source in entry count, hover and values, so anything taken over from a
    // damaged stream shows in the snapshot.
    CDynamicColorData target(3, false);
    target.set(1.0, 0.4, 0.8, 0.0, 0x112233, -1, -1);
    const std::vector<uint8_t> before = bytesOf(target);
    for (const auto& [name, bytes] : cases)
    {
        EXPECT_FALSE(readInto(target, bytes)) << name;
        // Stops at the first change, since the same target serves all cases and a changed one
        // would fail those that follow.
        ASSERT_EQ(bytesOf(target), before) << name;
    }
}

TEST(DynamicColor, ParsersOfToneFeaturesAndHoverName)
{
    // A tone is six hex digits in either case, without a prefix. "0x1234" has six characters but
    // fails on the x. The -1 for bad text is also the value that set takes as an absent tone.
    const struct
    {
        const char* text;
        int32_t tone;
    } tones[] = {{"3f3e2b", 0x3f3e2b}, {"FFA443", 0xffa443}, {"#ffa443", -1}, {"", -1},
                 {"0x1234", -1},       {"12g456", -1},       {"000080", 0x80}};
    for (const auto& t : tones)
        EXPECT_EQ(CDynamicColor::parseTone(CString(t.text)), t.tone) << t.text;

    // Letters switch features on, and a minus switches the following letter off: "tco-o" ends with
    // o off, and "b-e+o" gives b and o. One unknown letter fails the whole text.
    const struct
    {
        const char* text;
        bool ok, b, c, e, o, t;
    } features[] = {{"tco-o", true, false, true, false, false, true},
                    {"", true, false, false, false, false, false},
                    {"b-e+o", true, true, false, false, true, false},
                    {"be", true, true, false, true, false, false},
                    {"tcx", false, false, false, false, false, false}};
    for (const auto& f : features)
    {
        CEditableFeatures out;
        ASSERT_EQ(CDynamicColor::parseFeatures(CString(f.text), out), f.ok) << f.text;
        // After a failed parse the content of the output is left unchecked, so no caller should
        // rely on it.
        if (f.ok)
        {
            EXPECT_EQ((std::vector<bool>{out.b, out.c, out.e, out.o, out.t}),
                      (std::vector<bool>{f.b, f.c, f.e, f.o, f.t}))
                << f.text;
        }
    }

    // A name that already has a state after its underscore gets just "Hover"; otherwise "_Hover"
    // is added. The underscore that ends "A_" has no state behind it, hence the double one.
    const struct
    {
        const char* name;
        const char* hover;
    } names[] = {
        {"Action", "Action_Hover"}, {"Custom1Text_Active", "Custom1Text_ActiveHover"}, {"A_", "A__Hover"}};
    for (const auto& n : names)
        EXPECT_EQ(text(CDynamicColor::hoverNameOf(CString(n.name))), n.hover);
}

TEST(NotAvailablePrefix, AddsOnceAndStripsOnlyARealPrefix)
{
    // An opening bracket alone does not make a prefix: removing leaves the image tag and the
    // unclosed "[N/A" whole. When adding, text that starts with the image tag stays as it is,
    // while empty text becomes the bare prefix.
    const struct
    {
        const char* text;
        bool remove;
        const char* out;
    } cases[] = {
        {"Knob", false, "[N/A]Knob"},
        {"[N/A]Knob", false, "[N/A]Knob"},
        {"[IMG=is.button#HR:Action]", false, "[IMG=is.button#HR:Action]"},
        {"", false, "[N/A]"},
        {"[N/A]Knob", true, "Knob"},
        {"Knob", true, "Knob"},
        {"[IMG=is.button#HR:Action]", true, "[IMG=is.button#HR:Action]"},
        {"[N/A", true, "[N/A"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(test::text(setNotAvailablePrefix(CString(c.text), c.remove)), c.out)
            << c.text << " " << c.remove;
}

} // namespace zek::test
