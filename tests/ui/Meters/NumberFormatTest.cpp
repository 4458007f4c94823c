// The checked number formatter: which formats user-interface data may hand it, and that its output does
// not follow the process's locale.
#include "CTextFormat.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

using namespace zek;

namespace
{

// A refused row has `taken` false and an empty `text`; `taken` is the answer expected from both
// formatNumberChecked and isNumberFormat.
struct FormatCase
{
    const char* format;
    double value;
    bool taken;
    const char* text;
};

// In the second row -1234.5 lies exactly between 1.234e+03 and 1.235e+03, and the tie goes to the
// even digit.
const FormatCase kCases[] = {
    {"%.2f", 1.5, true, "1.50"},
    {"%+8.3e dB", -1234.5, true, "-1.234e+03 dB"},
    {"%+8.3e dB", 0.5, true, "+5.000e-01 dB"},
    {"%.0f of 100%%", 30.0, true, "30 of 100%"},
    {"100%%", 3.0, false, ""}, // literal text alone: no conversion
    {"%.0f%%", 42.0, true, "42%"},
    {"100%% %g", 0.25, true, "100% 0.25"},
    {"%-6.1f|", 2.0, true, "2.0   |"},
    {"%.0f k", 20.0, true, "20 k"},
    {"%f %f", 1.0, false, ""},
    {"%s", 1.0, false, ""},
    {"%n", 1.0, false, ""},
    {"%*f", 1.0, false, ""},
    {"%.*f", 1.0, false, ""},
    {"%lf", 1.0, false, ""},
    {"%d", 1.0, false, ""},
    {"%E", 1.0, false, ""},
    {"no conversion", 1.0, false, ""},
    {"", 1.0, false, ""},
    {"%", 1.0, false, ""},
    {"%.2", 1.0, false, ""},
};

std::string run(const char* format, double value, bool& taken)
{
    char buf[64];
    // The marker makes an untouched buffer differ from "", so a refused format passes only if the
    // formatter empties the string itself.
    buf[0] = 'x';
    taken = formatNumberChecked(buf, sizeof(buf), format, value);
    return buf;
}

bool setCommaLocale()
{
    // setlocale returns null and changes nothing when a locale is not installed, so the first
    // installed name wins.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "fr_FR"})
        if (std::setlocale(LC_ALL, name))
            return true;
    return false;
}

} // namespace

TEST(NumberFormat, TakesOnlyOneFloatingConversion)
{
    for (const FormatCase& c : kCases)
    {
        SCOPED_TRACE(c.format);
        bool taken = false;
        EXPECT_EQ(run(c.format, c.value, taken), c.text);
        EXPECT_EQ(taken, c.taken);
        EXPECT_EQ(isNumberFormat(c.format), c.taken);
    }
    EXPECT_FALSE(isNumberFormat(nullptr));
    // Starts as true, so the false expected below must come from the call.
    bool taken = true;
    EXPECT_EQ(run(nullptr, 1.0, taken), "");
    EXPECT_FALSE(taken);
}

TEST(NumberFormat, CutsAtTheBufferAndKeepsTheDecimalPointUnderACommaLocale)
{
    // Five bytes hold four characters and the terminator: "123.456" is cut to "123.", and the call
    // still returns true.
    char small[5];
    EXPECT_TRUE(formatNumberChecked(small, sizeof(small), "%.3f", 123.456));
    EXPECT_STREQ(small, "123.");

    if (!setCommaLocale())
        GTEST_SKIP() << "no locale with a decimal comma";
    for (const FormatCase& c : kCases)
    {
        SCOPED_TRACE(c.format);
        bool taken = false;
        EXPECT_EQ(run(c.format, c.value, taken), c.text);
    }
    // The locale belongs to the whole process; left as it is, it would reach the tests that run
    // afterwards.
    std::setlocale(LC_ALL, "C");
}
