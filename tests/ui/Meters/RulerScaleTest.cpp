// The rulers' scale engine on its own: layouts as tables of hairlines and labels, and the guards that keep
// hostile stepping values and visible windows from freezing the thread (that they return is proven here, by
// what they lay out; what they cost is bench/ui/Meters/RulerScaleBench.cpp's figure).
#include "CRulerScale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace zek;

namespace
{

// A copied label for comparing and printing. Positions compare with == and no tolerance, which
// works because the expected ones, such as 12.5, are exact in binary.
struct Label
{
    double position;
    std::string text;
    bool operator==(const Label& o) const { return position == o.position && text == o.text; }
};

// Lets a failed comparison print its labels as {50, "0.50"}; the waveform test also streams a
// label into its message.
std::ostream& operator<<(std::ostream& os, const Label& l)
{
    return os << "{" << l.position << ", \"" << l.text << "\"}";
}

// Keeps the order in which layout() added the labels, which is not sorted by position: the end
// labels come first, and several tests index into the result relying on that. The texts are
// copied, so the result does not depend on a later layout().
std::vector<Label> labelsOf(const CRulerScale& s)
{
    std::vector<Label> out;
    for (const CRulerLabel* l : s.labels)
        out.push_back({l->position, l->text.narrowText()});
    return out;
}

// Kind 3 holds the hairlines of the ends and of zero; kinds 2, 1 and 0 hold those of the major,
// medium and minor steps on a linear scale. Line mode and the logarithmic scale use the kinds
// differently.
std::vector<double> hairlinesOf(const CRulerScale& s, int kind)
{
    std::vector<double> out;
    for (const CRulerHairline& h : s.hairlines[kind])
        out.push_back(h.position);
    return out;
}

// Sums over the kinds, so a position present in two of them counts twice.
int hairlineCount(const CRulerScale& s)
{
    int n = 0;
    for (const auto& kind : s.hairlines)
        n += kind.count();
    return n;
}

// The braces zero the percent flags, so the three steps are taken in units of the value and not as
// parts of the range.
CRulerStep step(double minor, double medium, double major)
{
    CRulerStep st{};
    st.step[0] = minor;
    st.step[1] = medium;
    st.step[2] = major;
    return st;
}

// A vertical ruler of 201 pixels (value 1 at pixel 0, the minimum at pixel 200), labels 10 pixels tall.
void verticalLinear(CRulerScale& s, double lo, double hi, const char* format)
{
    // pixelStart is the place of the maximum and pixelEnd that of the minimum, so values grow
    // upwards. The visible window spans the whole ruler; line mode is where the tests narrow it.
    s.pixelStart = 0.0;
    s.pixelEnd = 200.0;
    s.minValue = lo;
    s.maxValue = hi;
    s.labelFormat = format;
    s.labelSize = 10.0;
    s.minLabelSpacing = 16.0;
    s.visibleStart = 0.0;
    s.visibleEnd = 200.0;
}

} // namespace

// A value v lies at 200 * (1 - v) / 2, so 0.5 is at pixel 50 and a step of 0.125 is 12.5 pixels.
// Labels come in passes: the ends, zero, the major steps, then the medium ones; minor steps get
// none.
TEST(RulerScale, LinearMinusOneToOne)
{
    CRulerScale s;
    verticalLinear(s, -1.0, 1.0, "%.2f");
    s.stepping.add(step(0.125, 0.25, 0.5));
    s.layout(true);

    EXPECT_EQ(hairlinesOf(s, 3), (std::vector<double>{0.0, 200.0, 100.0}));
    EXPECT_EQ(hairlinesOf(s, 2), (std::vector<double>{50.0, 150.0}));
    EXPECT_EQ(hairlinesOf(s, 1), (std::vector<double>{25.0, 75.0, 125.0, 175.0}));
    // The minor pass leaves out the places of kinds 3 and 2 (50, 100, 150) but repeats the medium
    // ones (25, 75, 125, 175), hence 12 entries and not 8.
    EXPECT_EQ(hairlinesOf(s, 0), (std::vector<double>{12.5, 25.0, 37.5, 62.5, 75.0, 87.5, 112.5, 125.0, 137.5,
                                                      162.5, 175.0, 187.5}));
    EXPECT_EQ(labelsOf(s), (std::vector<Label>{{0.0, "1.00"},
                                               {200.0, "-1.00"},
                                               {100.0, "0.00"},
                                               {50.0, "0.50"},
                                               {150.0, "-0.50"},
                                               {25.0, "0.75"},
                                               {75.0, "0.25"},
                                               {125.0, "-0.25"},
                                               {175.0, "-0.75"}}));
    // labelValues runs parallel to labels: entry 8 is the value of the ninth label, "-0.75".
    ASSERT_EQ(s.labelValues.count(), 9);
    EXPECT_EQ(s.labelValues[8], -0.75);

    // No room for the zero label: a ruler 8 pixels tall keeps its end and zero hairlines only.
    s.pixelEnd = 8.0;
    // A second layout() replaces the earlier result. With hairlines at 0, 4 and 8, no point
    // between them is more than 2 pixels from one, so no step hairline has room.
    s.layout(true);
    EXPECT_EQ(hairlinesOf(s, 3), (std::vector<double>{0.0, 8.0, 4.0}));
    EXPECT_EQ(labelsOf(s), (std::vector<Label>{{0.0, "1.00"}, {8.0, "-1.00"}}));
    EXPECT_EQ(hairlineCount(s), 3) << "no step hairline within 3 pixels of an end or of zero";
}

// Equal limits are not refused as such: 0 to 0 lays out nothing, while 3 to 3 still gets both
// ends, with the same text twice. A span of zero pixels keeps only the label of the maximum.
TEST(RulerScale, EmptyRangesAndSpans)
{
    struct Case
    {
        const char* name;
        double lo, hi, pixelEnd;
        std::vector<Label> labels;
        int hairlines;
    };
    const Case cases[] = {
        {"min = max = 0", 0.0, 0.0, 200.0, {}, 0},
        {"zero pixel span", -1.0, 1.0, 0.0, {{0.0, "1.00"}}, 0},
        {"zero value range", 3.0, 3.0, 200.0, {{0.0, "3.00"}, {200.0, "3.00"}}, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CRulerScale s;
        verticalLinear(s, c.lo, c.hi, "%.2f");
        s.pixelEnd = c.pixelEnd;
        s.stepping.add(step(0.125, 0.25, 0.5));
        s.layout(true);
        EXPECT_EQ(labelsOf(s), c.labels);
        EXPECT_EQ(hairlineCount(s), c.hairlines);
    }
}

// The value's part t of the range is raised to the exponent and measured back from the minimum's
// end: with exponent 2, 0.5 gives t = 0.25 and pixel 200 - 50 = 150. On the log scale 100 is
// halfway from 10 to 1000, so it lands at 100.
TEST(RulerScale, ValueToPosition)
{
    struct Case
    {
        const char* name;
        double exponent;
        bool isLog, isReversed, isAbsolute, horizontal;
        double lo, hi, value, expected;
    };
    // A negative t becomes 0 when the exponent is 2, giving pixel 200, but stays with exponent 1,
    // where -0.5 lands at 300, beyond the ruler. A log range starting at 0 has no logarithm and
    // gives the minimum's pixel.
    const Case cases[] = {
        {"linear max", 1.0, false, false, false, false, -1.0, 1.0, 1.0, 0.0},
        {"linear middle", 1.0, false, false, false, false, -1.0, 1.0, 0.0, 100.0},
        {"reversed", 1.0, false, true, false, false, -1.0, 1.0, 1.0, 200.0},
        {"exponent 2", 2.0, false, false, false, false, 0.0, 1.0, 0.5, 150.0},
        {"exponent 2 below the minimum", 2.0, false, false, false, false, 0.0, 1.0, -0.5, 200.0},
        {"exponent 1 keeps negative t", 1.0, false, false, false, false, 0.0, 1.0, -0.5, 300.0},
        {"log decade", 1.0, true, false, false, false, 10.0, 1000.0, 100.0, 100.0},
        {"log invalid range", 1.0, true, false, false, false, 0.0, 1000.0, 100.0, 200.0},
        {"horizontal", 1.0, false, false, false, true, 0.0, 1.0, 0.25, 50.0},
        {"horizontal absolute", 1.0, false, false, true, true, 0.0, 1.0, 0.25, 50.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CRulerScale s;
        verticalLinear(s, c.lo, c.hi, "%.2f");
        // The engine has no flag for this: a horizontal ruler is one whose ends are swapped, with
        // the minimum at pixel 0, so 0.25 lands at 50.
        if (c.horizontal)
        {
            s.pixelStart = 200.0;
            s.pixelEnd = 0.0;
        }
        s.exponent = c.exponent;
        s.isLog = c.isLog;
        EXPECT_DOUBLE_EQ(s.valueToPosition(c.isReversed, c.isAbsolute, c.value), c.expected);
    }
    // The table's rulers all have an end at pixel 0, so they cannot show an offset. Here the ruler
    // starts at 10, and the absolute position includes that: 10 + 0.5 * 200 = 110.
    CRulerScale s;
    verticalLinear(s, 0.0, 1.0, "%.2f");
    s.pixelStart = 10.0;
    s.pixelEnd = 210.0;
    EXPECT_DOUBLE_EQ(s.valueToPosition(false, true, 0.5), 110.0);
}

// From 20 to 20000 is three decades on 600 pixels, 200 for each; 1000 therefore lies near pixel
// 260 and 100 near 460.
TEST(RulerScale, LogarithmicDecades)
{
    CRulerScale s;
    verticalLinear(s, 20.0, 20000.0, "%.0f");
    s.isLog = 1;
    s.pixelEnd = 600.0;
    s.stepping.add(step(1, 1, 1)); // steps play no part on a logarithmic scale
    s.layout(true);

    std::vector<Label> labels = labelsOf(s);
    ASSERT_GE(labels.size(), 2u);
    EXPECT_EQ(labels[0], (Label{0.0, "20k"}));
    EXPECT_EQ(labels[1], (Label{600.0, "20"}));
    std::vector<std::string> texts;
    for (const Label& l : labels)
        texts.push_back(l.text);
    auto has = [&](const char* t) { return std::find(texts.begin(), texts.end(), t) != texts.end(); };
    EXPECT_TRUE(has("1k"));
    EXPECT_TRUE(has("100"));
    EXPECT_FALSE(has("1")) << "1 is never a candidate";
    // On this scale the hairlines go to kind 1 alone; even the ends, though labelled, get no
    // hairline of kind 3.
    for (int kind : {0, 2, 3})
        EXPECT_TRUE(s.hairlines[kind].isEmpty()) << kind;
    for (double v : s.labelValues)
        EXPECT_TRUE(v >= 20.0 && v <= 20000.0) << v;
    // Every step hairline is a decade value inside the range, at its logarithmic place.
    for (const CRulerHairline& h : s.hairlines[1])
    {
        // Turns the position back into its value: pixel 600 gives 20 and pixel 0 gives 20 * 1000 =
        // 20000. The 1e-9 keeps a rebuilt 1000 that came out slightly low in its own decade, so
        // that its mantissa reads 1 and not 10.
        const double v = 20.0 * std::pow(1000.0, 1.0 - h.position / 600.0);
        const double mantissa = v / std::pow(10.0, std::floor(std::log10(v) + 1e-9));
        EXPECT_NEAR(mantissa, std::round(mantissa), 1e-6) << h.position;
    }
    // Labels of the end pass and the step passes all reach the duplicate merge: no text twice.
    for (size_t i = 0; i < texts.size(); ++i)
        for (size_t j = i + 1; j < texts.size(); ++j)
            EXPECT_NE(texts[i], texts[j]);
}

TEST(RulerScale, FormatValue)
{
    struct Case
    {
        bool kilo;
        const char* format;
        double value;
        const char* text;
    };
    // A zero with a minus sign loses the sign when printed without decimals ("0") but keeps it
    // with them ("-0.0"). The kilo form is chosen by the value before rounding: 999.9 prints
    // "1000", not "1k". A refused format gives an empty text.
    const Case cases[] = {
        {false, "%.0f", -0.0001, "0"}, {false, "%.1f", -0.0001, "-0.0"},     {true, "%.0f", 1000.0, "1k"},
        {true, "%.0f", 999.9, "1000"}, {false, "%.0f", 2000.0, "2000"},      {true, "%.0f", -0.4, "0"},
        {false, "%s", 1.0, ""},        {false, "%.2f dB", -6.0, "-6.00 dB"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.format);
        EXPECT_STREQ(CRulerScale::formatValue(c.kilo, c.format, nullptr, c.value, 0.0, 1.0).narrowText(),
                     c.text);
    }
    // A 32-bit format prints like its narrow form; a long text is cut to 63 bytes.
    const char32 wide[] = {U'%', U'.', U'1', U'f', 0};
    EXPECT_STREQ(CRulerScale::formatValue(false, CString(wide), nullptr, 2.5, 0.0, 1.0).narrowText(), "2.5");
    // Uncut, the text would have 72 characters: "1." and 70 zeros.
    EXPECT_EQ(CRulerScale::formatValue(false, "%.70f", nullptr, 1.0, 0.0, 1.0).length(), 63);
}

TEST(RulerScale, DuplicateLabelsMerge)
{
    // Step labels at 2.4, 2.0 and 1.6 all print "2": the one at 2.0 stays; one printing like an end label
    // goes.
    CRulerScale s;
    verticalLinear(s, 0.0, 4.0, "%.0f");
    s.pixelEnd = 400.0;
    // A step of 0.4 is 40 pixels here, so 2.4, 2.0 and 1.6 lie at 160, 200 and 240.
    s.stepping.add(step(0.4, 0.4, 0.4));
    // With hiding on, a label could also vanish for lack of room; with it off, a missing one was
    // merged.
    s.isHideOverlappingLabels = 0;
    s.layout(true);
    std::vector<Label> labels = labelsOf(s);
    int twos = 0;
    int fours = 0;
    for (const Label& l : labels)
    {
        twos += l.text == "2";
        fours += l.text == "4";
        if (l.text == "2")
        {
            EXPECT_NEAR(l.position, 200.0, 1e-9);
        }
    }
    EXPECT_EQ(twos, 1);
    EXPECT_EQ(fours, 1) << "3.6 prints like the end label 4";
    EXPECT_EQ(labels[0], (Label{0.0, "4"}));
    EXPECT_EQ(labels[1], (Label{400.0, "0"}));

    // With decimals in the format nothing is merged: every label keeps its value.
    s.labelFormat = "%.1f";
    s.layout(true);
    EXPECT_EQ(s.labels.count(), s.labelValues.count());
    // The grid of 0.4 from 0 to 4 has only 11 values, so a higher count shows that labels
    // repeating a value stay too.
    EXPECT_GT(s.labels.count(), 11);
}

// lineCount lines split the span into lineCount - 1 gaps: 5 lines lie 50 pixels apart, listed from
// the bottom up in kind 1. With half of the span visible, lines midway between them (75, 25)
// appear in kind 0; with three quarters visible there are none.
TEST(RulerScale, LineMode)
{
    struct Case
    {
        const char* name;
        int lineCount;
        double visibleStart, visibleEnd;
        std::vector<double> kind1, kind0;
    };
    const Case cases[] = {
        {"whole span", 5, 0.0, 200.0, {200.0, 150.0, 100.0, 50.0, 0.0}, {}},
        {"upper half", 5, 0.0, 100.0, {100.0, 50.0, 0.0}, {75.0, 25.0}},
        {"upper three quarters, 3 lines", 3, 0.0, 150.0, {100.0, 0.0}, {}},
        {"disjoint window", 5, 500.0, 600.0, {}, {}},
        {"empty window", 5, 100.3, 100.2, {}, {}},
        {"one visible line, the others never", 4, 199.95, 200.0, {200.0}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CRulerScale s;
        verticalLinear(s, 0.0, 1.0, "%.2f");
        s.lineCount = c.lineCount;
        s.visibleStart = c.visibleStart;
        s.visibleEnd = c.visibleEnd;
        s.layout(true);
        EXPECT_EQ(hairlinesOf(s, 1), c.kind1);
        EXPECT_EQ(hairlinesOf(s, 0), c.kind0);
        // Each visible line, midway ones included, brings one label, so the counts must agree even
        // though the texts are empty.
        EXPECT_EQ(static_cast<size_t>(s.labels.count()), c.kind1.size() + c.kind0.size());
        for (const CRulerLabel* l : s.labels)
            EXPECT_TRUE(l->text.isEmpty()) << "no line ui-param: empty texts";
    }
}

// Unusable steps drop the step hairlines and nothing else. A step of 1e-6 over a range of 2 would
// mean two million candidates, so it is refused rather than walked. Negative steps and a
// descending range still give the 18 of the ordinary layout: 2 major, 4 medium and 12 minor.
TEST(RulerScale, HostileStepsReturnAtOnce)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* name;
        CRulerStep item;
        double lo, hi;
        int stepHairlines;
    };
    const Case cases[] = {
        {"zero steps", step(0, 0, 0), -1.0, 1.0, 0},
        {"NaN steps", step(std::nan(""), std::nan(""), std::nan("")), -1.0, 1.0, 0},
        {"infinite steps", step(inf, inf, inf), -1.0, 1.0, 0},
        {"2^21 candidates", step(1e-6, 1e-6, 1e-6), -1.0, 1.0, 0},
        {"huge range", step(1, 1, 1), -1e300, 1e300, 0},
        {"negative steps by magnitude", step(-0.125, -0.25, -0.5), -1.0, 1.0, 18},
        {"descending range", step(0.125, 0.25, 0.5), 1.0, -1.0, 18},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CRulerScale s;
        verticalLinear(s, c.lo, c.hi, "%.2f");
        s.stepping.add(c.item);
        s.layout(true);
        // Kind 3 is taken off because the ends and zero have their hairlines whatever the steps
        // are.
        EXPECT_EQ(hairlineCount(s) - s.hairlines[3].count(), c.stepHairlines);
    }
}

// The order of the items matters, so finer steps must be added before coarser ones. At first more
// than 16 pixels are needed, which the medium steps of 2 and 10 pixels miss and the one of 25
// meets.
TEST(RulerScale, SteppingItemFollowsTheRoom)
{
    // The first item whose medium step leaves more than visualScale x minLabelSpacing pixels is taken.
    CRulerScale s;
    verticalLinear(s, -1.0, 1.0, "%.2f");
    s.stepping.add(step(0.01, 0.02, 0.05)); // 2 pixels
    s.stepping.add(step(0.05, 0.1, 0.2));   // 10 pixels
    s.stepping.add(step(0.125, 0.25, 0.5)); // 25 pixels
    s.layout(true);
    EXPECT_EQ(hairlinesOf(s, 2), (std::vector<double>{50.0, 150.0}));
    s.visualScale = 0.5; // 8 pixels needed: the 10-pixel item fits
    s.layout(true);
    // The major step of 0.2 is 20 pixels, which gives 9 places between the ends; the one at 100
    // belongs to zero, so 8 remain.
    EXPECT_EQ(hairlinesOf(s, 2).size(), 8u);
    // Percent steps are parts of the range.
    CRulerScale p;
    verticalLinear(p, -1.0, 1.0, "%.2f");
    CRulerStep item{};
    for (int level = 0; level < 3; ++level)
        item.isPercent[level] = 1;
    // The parts are fractions of 1, not hundredths: 0.25 of the range of 2 is a step of 0.5, which
    // gives the same major hairlines as the third item above.
    item.percent[0] = 0.0625;
    item.percent[1] = 0.125;
    item.percent[2] = 0.25;
    p.stepping.add(item);
    p.layout(true);
    EXPECT_EQ(hairlinesOf(p, 2), (std::vector<double>{50.0, 150.0}));
}

// A waveform ruler lays the full range into each half, so pixelSpan drops to 100: the maximum is
// at 0 and 200, the minimum at 100, and zero at 50 in the upper half. A place p is mirrored to 200
// - p, and 100 is its own mirror.
TEST(RulerScale, WaveformMirrorsIntoTheOtherHalf)
{
    CRulerScale s;
    verticalLinear(s, -1.0, 1.0, "%.2f");
    s.isWaveform = 1;
    s.stepping.add(step(0.125, 0.25, 0.5));
    s.layout(true);
    EXPECT_EQ(s.pixelSpan, 100.0);
    for (int kind = 0; kind < CRulerScale::kHairlineKinds; ++kind)
    {
        std::vector<double> h = hairlinesOf(s, kind);
        // The search is exact and covers one kind at a time, so a mirrored hairline must have the
        // same kind as its source.
        for (double p : h)
            EXPECT_NE(std::find(h.begin(), h.end(), 200.0 - p), h.end()) << kind << " " << p;
    }
    // The maximum at both ends, the minimum in the middle.
    std::vector<Label> labels = labelsOf(s);
    ASSERT_GE(labels.size(), 3u);
    EXPECT_EQ(labels[0], (Label{0.0, "1.00"}));
    EXPECT_EQ(labels[1], (Label{200.0, "1.00"}));
    EXPECT_EQ(labels[2], (Label{100.0, "-1.00"}));
    // Step labels (after the end pass's four: both maxima, the minimum, zero at 50) are mirrored.
    EXPECT_EQ(labels[3], (Label{50.0, "0.00"}));
    for (size_t i = 4; i < labels.size(); ++i)
    {
        const Label& l = labels[i];
        const double mirrored = 200.0 - l.position;
        EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                                [&](const Label& o) { return o.position == mirrored && o.text == l.text; }))
            << l;
    }
}
