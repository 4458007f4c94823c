// Value converters of the tests' data set: the linear, logarithmic and integer mappings, the text rules,
// each converter's parsing and texts per mode, initialisation errors, and hostile numbers everywhere.
#include "CAudioParamConverter.h"
#include "CAudioParamConverterEnum.h"
#include "CAudioParamConverterTypes.h"
#include "CAudioParamInfo.h"
#include "ParamsTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zek::test
{
namespace
{

// Drives the value converters of a loaded object tree and compares their numbers and texts with
// worked examples. The fixture shares one parameter record: use() finds a converter by name and
// makes it component 0 with a given range, and the converter is then called with that record,
// because range and state names are read from there and not kept in the returned pointer. A test
// therefore calls use() before its checks, and a later use() also changes the range that pointers
// fetched earlier work with. Converters with special settings are made as scratch objects, and
// clearScratch() runs after the test.
class ConverterTest : public ::testing::Test
{
protected:
    // An empty string means that the tree loaded. A fatal failure here makes the framework skip
    // the test body, so no test runs on a half-loaded tree.
    void SetUp() override { ASSERT_EQ(loadParamsTestTree(), ""); }
    void TearDown() override { clearScratch(); }

    // A one-component record whose converter is the named one of the data set, with that range.
    const CAudioParamConverter* use(const char* name, double min, double max)
    {
        const std::string path = std::string("shared::audio.paramcvt.") + name;
        // The cast gives null both for a name that was not found and for an object of another
        // type, so one check covers both.
        auto* cvt =
            dynamic_cast<CAudioParamConverter*>(CObject::sharedObject()->findObject(CString(path.c_str())));
        // EXPECT and not ASSERT: the fatal form returns without a value, which does not compile in
        // a function that returns a pointer.
        EXPECT_NE(cvt, nullptr) << name;
        info.m_layout.elementSize = 1;
        // Lists are emptied before adding, since tests call this several times and index 0 would
        // otherwise keep the first converter and range. State names in the record are not touched.
        info.converters.clear();
        info.converters.add(cvt);
        info.minValues.clear();
        info.maxValues.clear();
        info.minValues.add(min);
        info.maxValues.add(max);
        return cvt;
    }
    std::string text(const CAudioParamConverter* cvt, double v, int mode = 0)
    {
        // The qualified name is needed: inside the class, this member hides the free function
        // text.
        return test::text(cvt->formatText(info, 0, v, items, mode));
    }
    double parse(const CAudioParamConverter* cvt, const char* t, bool* ok = nullptr)
    {
        return cvt->parseText(info, 0, CString(t), ok);
    }

    CAudioParamInfo info;
    // Strings that the "text" converter looks up by id. The other converters receive the table
    // too, because formatText takes it as a parameter.
    CAudioParamData items;
};

TEST_F(ConverterTest, TextRules)
{
    EXPECT_EQ(test::text(CAudioParamConverter::decimalText(0.05, 2)), "0.05");
    EXPECT_EQ(test::text(CAudioParamConverter::decimalText(0.0, 2)), "0.00");
    // A small negative that rounds to zero loses its sign, so no "-0.00" appears.
    EXPECT_EQ(test::text(CAudioParamConverter::decimalText(-0.004, 2)), "0.00");
    EXPECT_EQ(test::text(CAudioParamConverter::decimalText(15.0, 1)), "15.0");
    EXPECT_EQ(test::text(CAudioParamConverter::decimalText(-0.5, 1)), "-0.5");
    // Halves round away from zero on both sides: -2.5 gives -3 and 2.5 gives 3, while -2.4 goes to
    // the nearer -2.
    EXPECT_EQ(test::text(CAudioParamConverter::integerText(-2.5)), "-3");
    EXPECT_EQ(test::text(CAudioParamConverter::integerText(2.5)), "3");
    EXPECT_EQ(test::text(CAudioParamConverter::integerText(-2.4)), "-2");
    // Starts as true, so the check below proves that the parser itself cleared it for the trailing
    // space.
    bool ok = true;
    CAudioParamConverter::parseNumber(CString("1.5 "), &ok);
    EXPECT_FALSE(ok);
    // At this level a comma counts as the decimal point: -1.5 times ten is -15. parseTypedText,
    // tested further down, refuses the comma.
    EXPECT_EQ(CAudioParamConverter::parseNumber(CString("-1,5e1"), &ok), -15.0);
    EXPECT_TRUE(ok);
}

TEST_F(ConverterTest, LinearAndIntegerMappings)
{
    const CAudioParamConverter* real = use("real0", 5.0, -5.0); // a falling range
    EXPECT_EQ(real->normalizedToValue(info, 0, 0.0), 5.0);
    EXPECT_EQ(real->normalizedToValue(info, 0, 1.0), -5.0);
    // Value 7 lies beyond the start of the falling range, (7 - 5) / -10 = -0.2, and
    // valueToNormalized does not clamp it. displayToNormalized does: 7 becomes 0, and -70, which
    // would be 7.5, becomes 1.
    EXPECT_LT(real->valueToNormalized(info, 0, 7.0), 0.0);
    EXPECT_EQ(real->displayToNormalized(info, 0, 7.0), 0.0);
    EXPECT_EQ(real->displayToNormalized(info, 0, -70.0), 1.0);

    const CAudioParamConverter* states = use("enum", -5.0, 5.0);
    EXPECT_EQ(states->normalizedToValue(info, 0, 0.75), 3.0);  // 2.5
    EXPECT_EQ(states->normalizedToValue(info, 0, 0.25), -3.0); // -2.5
    EXPECT_EQ(states->normalizedToValue(info, 0, 0.26), -2.0); // -2.4
    // Rounding to whole states happens on the way to values and not on the way back: a rounded 3
    // would give 0.8 here.
    EXPECT_EQ(states->valueToNormalized(info, 0, 2.5), 0.75);
}

TEST_F(ConverterTest, LogarithmicMappingExamples)
{
    const CAudioParamConverter* freq = use("freq", 20.0, 20000.0);
    // The middle of a logarithmic range is its geometric mean: sqrt(20 * 20000) = 632.4555.
    EXPECT_NEAR(freq->normalizedToValue(info, 0, 0.5), 632.4555, 1e-4);
    EXPECT_NEAR(freq->normalizedToValue(info, 0, 0.0), 20.0, 1e-9);
    EXPECT_NEAR(freq->normalizedToValue(info, 0, 1.0), 20000.0, 1e-7);
    const CAudioParamConverter* p2 = use("freq-p2", 20.0, 20000.0);
    // 2644.54 / 20 = 132.227 = 1000^0.7071, so position 0.5 is bent to its square root, 0.7071,
    // before the exponential is applied.
    EXPECT_NEAR(p2->normalizedToValue(info, 0, 0.5), 2644.54, 0.01);
    EXPECT_NEAR(p2->valueToNormalized(info, 0, 2644.54), 0.5, 1e-5);

    const CAudioParamConverter* split = use("gain-split", 0.001, 4.0);
    // The two parts meet at position 0.75 with value 1. Below, the range 0.001 to 1 is spread over
    // 0.75: 0.375 is half of it, 0.001 * 1000^0.5 = 0.0316228. Above, 1 to 4 takes the last
    // quarter: 0.875 is half of that, 4^0.5 = 2.
    const double expected[][2] = {{0, 0.001}, {0.375, 0.0316228}, {0.875, 2.0}, {1, 4.0}};
    for (const auto& e : expected)
        EXPECT_NEAR(split->normalizedToValue(info, 0, e[0]), e[1], 1e-7) << e[0];
    // Compared exactly, unlike the table above: the join must give 1 itself, with no rounding
    // error from either side.
    EXPECT_EQ(split->normalizedToValue(info, 0, 0.75), 1.0);

    // The power bends only the part below the split.
    CObject* made = nullptr;
    ASSERT_EQ(makeScratch(made, "audio:cvt-gain", "split-power",
                          {{"scale-power", "2"}, {"scale-threshold", "0.75"}}),
              "");
    // This converter does not go through use(), so the record still holds the range 0.001 to 4 set
    // for split, and both are compared over the same range.
    const auto* bent = dynamic_cast<const CAudioParamConverter*>(made);
    ASSERT_NE(bent, nullptr);
    EXPECT_EQ(bent->normalizedToValue(info, 0, 0.75), 1.0);
    EXPECT_EQ(bent->normalizedToValue(info, 0, 0.875), split->normalizedToValue(info, 0, 0.875));
    EXPECT_NE(bent->normalizedToValue(info, 0, 0.375), split->normalizedToValue(info, 0, 0.375));
    EXPECT_NEAR(bent->valueToNormalized(info, 0, bent->normalizedToValue(info, 0, 0.375)), 0.375, 1e-12);

    // Doubles just above 1 are about 2.2e-16 apart, so 1.0 + 1e-17 is exactly 1.0.
    EXPECT_TRUE(CAudioParamConverterLog::isUnitPower(1.0 + 1e-17));
    EXPECT_FALSE(CAudioParamConverterLog::isUnitPower(1.0001));
    const double plain = use("freq", 20.0, 20000.0)->normalizedToValue(info, 0, 0.5);
    // Exact equality shows that a unit power gives the very same result as freq. The next line
    // shows that a power close to one is still applied and not treated as one.
    EXPECT_EQ(use("freq-unit", 20.0, 20000.0)->normalizedToValue(info, 0, 0.5), plain);
    EXPECT_NE(use("freq-near", 20.0, 20000.0)->normalizedToValue(info, 0, 0.5), plain);
}

TEST_F(ConverterTest, PositionsSurviveTheWayToValuesAndBack)
{
    struct Case
    {
        const char* name;
        double min;
        double max;
    };
    // freq and gain-split map through an exponential, so their ranges stay above zero, while
    // percent and time-exact have ranges that include it.
    const Case cases[] = {{"freq", 20, 20000},      {"freq-p2", 20, 20000}, {"gain-split", 0.001, 4},
                          {"gain-power", 0.001, 4}, {"bw", 0.1, 4},         {"time-ms", 0.001, 2},
                          {"time-log", 0.01, 10},   {"time-exact", 0, 10},  {"percent", -1, 1}};
    for (const Case& c : cases)
    {
        const CAudioParamConverter* cvt = use(c.name, c.min, c.max);
        for (int i = 0; i <= 100; ++i)
        {
            // Steps of 0.01 from 0 to 1, both ends included, where an error in clamping or in the
            // end points would show.
            const double n = i / 100.0;
            EXPECT_NEAR(cvt->valueToNormalized(info, 0, cvt->normalizedToValue(info, 0, n)), n, 1e-9)
                << c.name << " " << n;
            // Display numbers can differ from values (percent shows 0.5 as 50), so this second
            // pair of functions needs its own round trip.
            EXPECT_NEAR(cvt->displayToNormalized(info, 0, cvt->normalizedToDisplay(info, 0, n)), n, 1e-9)
                << c.name << " " << n;
        }
    }
}

TEST_F(ConverterTest, InitialisationChecksTheSettings)
{
    struct Case
    {
        const char* tag;
        // An initializer_list only refers to its elements. They live as long as the cases array,
        // because it is brace-initialised in place; a Case must not outlive it.
        std::initializer_list<std::pair<const char*, const char*>> attrs;
        // The complete error text, or an empty string when the settings must be accepted.
        const char* message;
    };
    // The table probes the limits: power 0 is refused, threshold 1 is accepted but 1.5 is not, and
    // 11 or -1 decimals are refused. A power that is not a number raises no error. A missing time
    // scale is reported as 0.0000, so that attribute is required in practice. Gain and real word
    // their decimals errors differently.
    const Case cases[] = {
        {"audio:cvt-freq", {{"scale-power", "0"}}, "Invalid 'scale-power' attribute value 0 specified."},
        {"audio:cvt-freq", {{"scale-power", "-1"}}, "Invalid 'scale-power' attribute value -1 specified."},
        {"audio:cvt-freq", {{"scale-power", "abc"}}, ""},
        {"audio:cvt-gain",
         {{"scale-threshold", "1.5"}},
         "Invalid 'scale-threshold' attribute value 1.5 specified."},
        {"audio:cvt-gain", {{"scale-threshold", "1"}}, ""},
        {"audio:cvt-gain", {{"decimals", "11"}}, "Invalid 'decimals' attribute value 11 specified."},
        {"audio:cvt-real", {{"decimals", "11"}}, "Invalid decimals 11 specified."},
        {"audio:cvt-real", {{"decimals", "-1"}}, "Invalid decimals -1 specified."},
        {"audio:cvt-time", {}, "Invalid scale 0.0000 specified."},
        {"audio:cvt-time", {{"scale", "-0.5"}}, "Invalid scale -0.5000 specified."},
    };
    // Numbers the scratch objects, so that no two cases share a name.
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        CObject* made = nullptr;
        const std::string name = std::to_string(n++);
        EXPECT_EQ(makeScratch(made, c.tag, name.c_str(), c.attrs), c.message);
    }
    const auto* power = dynamic_cast<CAudioParamConverterLog*>(
        CObject::sharedObject()->findObject(CString("shared::audio.paramcvt.gain-power")));
    ASSERT_NE(power, nullptr);
    // Whatever its name suggests, gain-power reads back a power of exactly one and a split at
    // zero.
    EXPECT_EQ(power->scalePower(), 1.0);
    EXPECT_EQ(power->scaleThreshold(), 0.0);
}

TEST_F(ConverterTest, Bandwidth)
{
    const CAudioParamConverter* bw = use("bw", 0.2, 4.2);
    // Half way gives 0.2 + 4.0 * 0.5 * 0.5 = 1.2: the position is squared over the span. A linear
    // mapping would give 2.2.
    EXPECT_DOUBLE_EQ(bw->normalizedToValue(info, 0, 0.5), 1.2);
    bool ok = true;
    // Unreadable text falls back to 0.001, as the unclamped call below shows, and clamping lifts
    // that to the range minimum. The failure is reported through ok.
    EXPECT_EQ(parse(bw, "abc", &ok), 0.2);
    EXPECT_FALSE(ok);
    EXPECT_EQ(bw->parseTextUnclamped(info, 0, CString("abc"), &ok), 0.001);
    // A number outside the range is clamped but still counts as read, so ok is true.
    EXPECT_EQ(parse(bw, "9", &ok), 4.2);
    EXPECT_TRUE(ok);
    EXPECT_EQ(text(bw, 1.2345, 0), "1.23");
    EXPECT_EQ(text(bw, 1.2345, 3), "1.235");
}

TEST_F(ConverterTest, NamedStates)
{
    const CAudioParamConverter* abc = use("enum-abc", 1, 3);
    // A state is found by name without regard to case or to spaces around it, or by its number.
    // The range starts at 1, so B, at index 1, has the value 1 + 1 = 2.
    for (const char* t : {"b", " B ", "2"})
    {
        bool ok = false;
        EXPECT_EQ(parse(abc, t, &ok), 2.0) << t;
        EXPECT_TRUE(ok);
    }
    bool ok = true;
    EXPECT_EQ(parse(abc, "D", &ok), 1.0);
    EXPECT_FALSE(ok);
    // The unclamped result for a name is its index from zero, 2 for C, before the range minimum of
    // 1 is added.
    EXPECT_EQ(abc->parseTextUnclamped(info, 0, CString("C"), &ok), 2.0);
    EXPECT_EQ(parse(abc, "0x3"), 3.0);
    EXPECT_EQ(text(abc, 3), "C");
    // Values past either end of the list get a placeholder and not a neighbour's name: 4 - 1 = 3
    // is beyond C, and 0 - 1 is below A. Mode 1 shortens the placeholder.
    EXPECT_EQ(text(abc, 4), "Reserve");
    EXPECT_EQ(text(abc, 4, 1), "Rsv");
    EXPECT_EQ(text(abc, 0), "Reserve");
    const CAudioParamConverter* none = use("enum", 1, 3);
    // With names neither in the converter nor in the record, the number itself is printed.
    EXPECT_EQ(text(none, 3), "3");

    const CAudioParamConverter* enable = use("enum-enable", 0, 1);
    EXPECT_EQ(parse(enable, "TRUE"), 1.0);
    EXPECT_EQ(parse(enable, " 1 "), 1.0);
    EXPECT_EQ(parse(enable, "False"), 0.0);
    EXPECT_EQ(parse(enable, "on"), 1.0);

    const auto* modes = dynamic_cast<const CAudioParamConverterEnum*>(use("enum-modes", 0, 2));
    ASSERT_NE(modes, nullptr);
    std::vector<std::string> names, shorts;
    // One index serves both lists, so they must have the same length.
    for (int i = 0; i < modes->names().count(); ++i)
    {
        names.push_back(test::text(modes->names()[i]));
        shorts.push_back(test::text(modes->shortNames()[i]));
    }
    EXPECT_EQ(names, std::vector<std::string>({"Stereo Mode", "Mono", "Left only"}));
    EXPECT_EQ(shorts, std::vector<std::string>({"Stereo", "Mono", "L"}));
    // Mode 1 cuts the text to three characters; mode 2 gives the short name as it is.
    EXPECT_EQ(text(modes, 0, 1), "Ste");
    EXPECT_EQ(text(modes, 2, 2), "L");

    // The converter's own list is not trimmed (the information's is: see the definition tests).
    CObject* made = nullptr;
    ASSERT_EQ(makeScratch(made, "audio:cvt-enum", "untrimmed", {{"state-names", "Wide | W ;Narrow"}}), "");
    const auto* untrimmed = dynamic_cast<const CAudioParamConverterEnum*>(made);
    ASSERT_NE(untrimmed, nullptr);
    ASSERT_EQ(untrimmed->names().count(), 2);
    EXPECT_EQ(test::text(untrimmed->names()[0]), "Wide ");
    EXPECT_EQ(test::text(untrimmed->shortNames()[0]), " W ");
    // A state without a "|" part uses its full name as its short name too.
    EXPECT_EQ(test::text(untrimmed->shortNames()[1]), "Narrow");

    // The information's names: the first 7 characters find a state by its short name.
    use("enum", 0, 3);
    // Added after use(), in pairs: a long and a short name at the same index describe one state.
    info.stateNames.add(CString("Off"));
    info.shortStateNames.add(CString("Off"));
    info.stateNames.add(CString("Frequency"));
    info.shortStateNames.add(CString("Frequen"));
    const CAudioParamConverter* cvt = info.converter(0);
    // Seven characters are compared, ignoring case, so the extra "X" does no harm. "Freq" below is
    // too short to match "Frequen" and falls back to the minimum.
    for (const char* t : {"frequen", "Frequency", "FREQUENCYX"})
        EXPECT_EQ(parse(cvt, t, &ok), 1.0) << t;
    EXPECT_EQ(parse(cvt, "Freq", &ok), 0.0);
    EXPECT_FALSE(ok);
    EXPECT_EQ(text(cvt, 1), "Frequency");
}

TEST_F(ConverterTest, Frequency)
{
    const CAudioParamConverter* f = use("freq", 20, 20000);
    EXPECT_EQ(test::text(f->label()), "Hz");
    bool ok = false;
    EXPECT_EQ(parse(f, "2.5k", &ok), 2500.0);
    EXPECT_TRUE(ok);
    // The "k" must follow the digits directly. With a space between, or without digits, the text
    // is refused and the fallback of 0 is clamped to 20.
    EXPECT_EQ(parse(f, "2.5 k", &ok), 20.0);
    EXPECT_FALSE(ok);
    EXPECT_EQ(parse(f, "k", &ok), 20.0);
    EXPECT_FALSE(ok);
    EXPECT_EQ(f->parseTextUnclamped(info, 0, CString("30K"), nullptr), 30000.0);
    EXPECT_EQ(f->parseTextUnclamped(info, 0, CString("x"), nullptr), 0.0);
    struct Case
    {
        double f;
        int mode;
        const char* text;
    };
    // Mode 1 keeps about two digits and picks the form before rounding, so 999.9 becomes "1000".
    // Mode 0 keeps three and picks it after rounding: 999.9 becomes "1.00k", and 9995 moves from
    // the "9.99k" form to "10.0k". Mode 3 prints two decimals and no "k".
    const Case cases[] = {
        {9.94, 1, "9.9"},    {440, 1, "440"},     {999.9, 1, "1000"},   {1000, 1, "1.0k"},
        {2500, 1, "2.5k"},   {15500, 1, "16k"},   {1000, 3, "1000.00"}, {20, 0, "20.0"},
        {440, 0, "440"},     {1000, 0, "1.00k"},  {9994, 0, "9.99k"},   {9995, 0, "10.0k"},
        {20000, 0, "20.0k"}, {999.9, 0, "1.00k"}, {20000, 2, "20.0k"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(f, c.f, c.mode), c.text) << c.f << " mode " << c.mode;
}

TEST_F(ConverterTest, Gain)
{
    // The upper limit is 10^(12/20), a gain of +12 dB; the lower one is -60 dB.
    const CAudioParamConverter* g = use("gain", 0.001, 3.981071705534973);
    EXPECT_EQ(text(g, 0.5), "-6.0");
    EXPECT_EQ(text(g, 1.0), "0.0");
    EXPECT_NEAR(parse(g, "-6"), 0.50119, 1e-5);
    // -200 dB is a factor of 1e-10, which is clamped to the minimum.
    EXPECT_EQ(parse(g, "-200"), 0.001);
    EXPECT_EQ(g->parseTextUnclamped(info, 0, CString("x"), nullptr), 1.0);
    const double dbOf[][2] = {{0.004, 0}, {-6.02, 0}, {-12.3, 0}};
    (void)dbOf;
    // Turns decibels into a factor with the converter's own constant, so the texts below can be
    // given in decibels.
    auto factor = [](double db) { return std::exp(db / CAudioParamConverterGain::kDbPerNeper); };
    EXPECT_EQ(text(g, factor(0.004), 1), "0");
    EXPECT_EQ(text(g, factor(-6.02), 1), "-6.0");
    EXPECT_EQ(text(g, factor(-12.3), 1), "-12");
    EXPECT_EQ(text(g, factor(-12.345), 3), "-12.35");
    // Zero and negative factors have no logarithm and are written as minus infinity.
    EXPECT_EQ(text(g, 0.0), "-inf");
    EXPECT_EQ(text(g, -1.0, 1), "-inf");
    EXPECT_NEAR(g->normalizedToDisplay(info, 0, 1.0), 12.0, 1e-9);
    EXPECT_NEAR(g->displayToNormalized(info, 0, 100.0), 1.0, 1e-12);
}

TEST_F(ConverterTest, PercentRealTextAndTime)
{
    const CAudioParamConverter* p = use("percent", 0, 1);
    EXPECT_EQ(test::text(p->label()), "%");
    EXPECT_EQ(text(p, 0.255), "25.5");
    EXPECT_EQ(text(p, 0.255, 1), "26");
    EXPECT_EQ(text(p, 0.5), "50.0");
    EXPECT_EQ(parse(p, "50"), 0.5);
    EXPECT_EQ(p->normalizedToDisplay(info, 0, 0.25), 25.0);

    const CAudioParamConverter* r = use("real", -100, 100);
    EXPECT_EQ(text(r, 1.23456), "1.235");
    EXPECT_EQ(text(r, 1.23456, 1), "1.2");
    EXPECT_EQ(text(r, 12.3, 1), "12");
    // This use() replaces r in the record, but the range stays -100 to 100, so the clamped result
    // for r below still holds.
    EXPECT_EQ(text(use("real0", -100, 100), 12.5), "13");
    bool ok = true;
    EXPECT_EQ(parse(r, "x", &ok), -100.0);
    EXPECT_FALSE(ok);

    const CAudioParamConverter* t = use("text", 0, CAudioParamInfo::kItemRangeMax);
    const uint32_t id = items.addString("hello");
    EXPECT_EQ(text(t, id), "hello");
    // An id that was never handed out gives an empty text.
    EXPECT_EQ(text(t, id + 1), "");
    // Typed text is not turned into an id: the result is 0, yet it is reported as read.
    EXPECT_EQ(parse(t, "anything", &ok), 0.0);
    EXPECT_TRUE(ok);

    const CAudioParamConverter* ms = use("time-ms", 0.001, 2);
    EXPECT_EQ(text(ms, 0.25), "250");
    EXPECT_DOUBLE_EQ(parse(ms, "250"), 0.25);
    EXPECT_EQ(text(use("time-ms-precise", 0.001, 2), 0.25), "250.0");
    EXPECT_EQ(text(use("time-exact", 0, 1000), 250), "250.00");
    const CAudioParamConverter* s = use("time-log", 0.01, 100000);
    struct Case
    {
        double v;
        int mode;
        const char* text;
    };
    // Mode 1 divides from a thousand on and marks that with a star: 1500 becomes "1.5*". A value
    // that rounds to nothing, 0.04, is written as a bare "0". Mode 0 drops decimals as the number
    // grows: two, then one, then none.
    const Case cases[] = {{0.04, 1, "0"},    {2.5, 1, "2.5"},  {25.4, 1, "25"}, {1500, 1, "1.5*"},
                          {12000, 1, "12*"}, {0.5, 0, "0.50"}, {25, 0, "25.0"}, {250, 0, "250"}};
    for (const Case& c : cases)
        EXPECT_EQ(text(s, c.v, c.mode), c.text) << c.v;
}

// A typed value, as the editor's read-out and the host's text field both read it: spaces around, the unit
// label after the number in any case, with or without a space; a decimal comma, another unit or anything
// after the unit is refused.
TEST_F(ConverterTest, TypedTextsTakeSpacesAndTheUnitAndRefuseADecimalComma)
{
    const CAudioParamConverter* dB = use("gain", -60, 12);
    const CAudioParamConverter* hz = use("freq", 10, 20000);
    struct Case
    {
        const CAudioParamConverter* cvt;
        double min, max;
        const char* text;
        bool ok;
        // The number expected in display units; it is not looked at when the text must be refused.
        double display;
    } cases[] = {
        {dB, -60, 12, "6", true, 6.0},
        {dB, -60, 12, " 3 ", true, 3.0},
        {dB, -60, 12, "6 dB", true, 6.0},
        {dB, -60, 12, "-1.5db", true, -1.5},
        {dB, -60, 12, "  -1.5  DB ", true, -1.5},
        {dB, -60, 12, "1,5", false, 0},
        {dB, -60, 12, "1,5 dB", false, 0},
        {dB, -60, 12, "6 Hz", false, 0},
        {dB, -60, 12, "6 dB extra", false, 0},
        {dB, -60, 12, "dB", false, 0},
        {hz, 10, 20000, "440 Hz", true, 440.0},
        {hz, 10, 20000, "12.5hz", true, 12.5},
        {hz, 10, 20000, "", false, 0},
    };
    for (const Case& c : cases)
    {
        // The record holds one converter and one range, so both are set again for the case at
        // hand.
        use(c.cvt == dB ? "gain" : "freq", c.min, c.max);
        // Starts as the opposite of the expected answer, so a parser that never writes it fails
        // the check.
        bool ok = !c.ok;
        const double v = c.cvt->parseTypedText(info, 0, CString(c.text), &ok);
        EXPECT_EQ(ok, c.ok) << "'" << c.text << "'";
        if (c.ok)
        {
            bool plain = false;
            // The expected value comes from parsing the bare number, so the comparison is in value
            // units. std::to_string writes six decimals, which is enough for the numbers in the
            // table.
            EXPECT_DOUBLE_EQ(v, c.cvt->parseText(info, 0, CString(std::to_string(c.display).c_str()), &plain))
                << c.text;
        }
    }
}

// NaN and infinities from a host or a damaged preset reach every operation: results may be anything, but
// the sanitizers must see no undefined behaviour and nothing may crash.
TEST_F(ConverterTest, HostileNumbersRunClean)
{
    const double hostile[] = {std::nan(""),
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(),
                              1e300,
                              -1e300,
                              0.0};
    for (const char* name : {"percent", "enum", "enum-abc", "text", "real", "gain", "gain-split", "freq",
                             "freq-t1", "bw", "time-ms", "time-log"})
    {
        // The bad numbers serve as the range minimum as well as the input, so broken ranges meet
        // broken values in every combination.
        for (double lo : hostile)
        {
            const CAudioParamConverter* cvt = use(name, lo, 2.0);
            for (double x : hostile)
            {
                (void)cvt->normalizedToValue(info, 0, x);
                (void)cvt->valueToNormalized(info, 0, x);
                (void)cvt->normalizedToDisplay(info, 0, x);
                (void)cvt->displayToNormalized(info, 0, x);
                // Goes one step beyond the modes 0 to 3 used in the other tests, on both sides.
                for (int mode = -1; mode <= 4; ++mode)
                    (void)cvt->formatText(info, 0, x, items, mode);
            }
            // "1e400" is too large for a double, and "99999999999" does not fit in 32 bits, which
            // matters where a number is turned into an integer.
            for (const char* t : {"nan", "inf", "1e400", "-1e400", "0x7fffffff", "99999999999", ""})
                (void)parse(cvt, t);
        }
    }
    SUCCEED();
}

} // namespace
} // namespace zek::test
