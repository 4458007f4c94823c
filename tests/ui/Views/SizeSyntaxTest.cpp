// The size, percentage and border grammar as texts to the setter and value they select, or the fault; then
// the same texts through a view's attributes to its area and error records.
#include "CViewSizeSyntax.h"
#include "ConsoleCapture.h"
#include "ViewsTestSupport.h"

namespace zek::test
{
namespace
{

using S = CViewSizeSyntax;

struct SizeCase
{
    const char* text;
    double scale;
    S::Setter setter;
    double value;
    // Expected true for full-simple and for compact followed by a blank and a text ending in a
    // percent sign, even when that text is faulty; plain compact and "compact 40" leave it false.
    bool switchInline;
    S::Fault fault;
};

// The scale multiplies plain numbers but not percentages: "120" at 2.0 gives 240, while "50%"
// gives 0.5 at 1.0 and at 3.0 alike. Unknown words fall into two groups: "px" and "Balanced"
// become a fixed 0 without a fault, whereas "full", "fill" and "bal" are faults, so a change to
// keyword matching can move a text from one group to the other.
TEST(SizeSyntax, WidthAndHeightTexts)
{
    const SizeCase cases[] = {
        {"120", 2.0, S::kSetFixed, 240.0, false, S::kFaultNone},
        {"12,5", 1.0, S::kSetFixed, 12.5, false, S::kFaultNone},
        {"50%", 1.0, S::kSetPercent, 0.5, false, S::kFaultNone},
        {"50%", 3.0, S::kSetPercent, 0.5, false, S::kFaultNone},
        {"150%", 2.0, S::kSetPercent, 1.5, false, S::kFaultNone}, // not clamped here
        {"x%", 2.0, S::kSetPercent, 0.0, false, S::kFaultNone},
        {"px", 2.0, S::kSetFixed, 0.0, false, S::kFaultNone}, // a unit word: 0, no error
        {"120px", 2.0, S::kSetFixed, 0.0, false, S::kFaultNone},
        {"-4", 1.0, S::kSetFixed, -4.0, false, S::kFaultNone},
        {"balanced", 2.0, S::kSetBalanced, 0.0, false, S::kFaultNone},
        {"compact", 2.0, S::kSetCompact, 0.0, false, S::kFaultNone},
        {"full-simple", 2.0, S::kSetFullSimple, 0.0, true, S::kFaultNone},
        {"compact 40%", 2.0, S::kSetCompactPercent, 0.4, true, S::kFaultNone},
        {"compact  40%", 2.0, S::kSetNothing, 0.0, true, S::kFaultBadCompact}, // switches, then fails
        {"compact 4 0%", 2.0, S::kSetNothing, 0.0, true, S::kFaultBadCompact},
        {"", 1.0, S::kSetNothing, 0.0, false, S::kFaultEmpty},
        {"full", 1.0, S::kSetNothing, 0.0, false, S::kFaultBad},
        {"fill", 1.0, S::kSetNothing, 0.0, false, S::kFaultBad},
        {"compact 40", 1.0, S::kSetNothing, 0.0, false, S::kFaultBad},
        {"compact40%", 1.0, S::kSetNothing, 0.0, false, S::kFaultBad},
        {"bal", 1.0, S::kSetNothing, 0.0, false, S::kFaultBad},
        {"Balanced", 1.0, S::kSetFixed, 0.0, false, S::kFaultNone}, // keywords are case-sensitive
    };
    for (const SizeCase& c : cases)
    {
        const S::SizeRequest r = S::readSize(CString(c.text), c.scale);
        EXPECT_EQ(r.setter, c.setter) << c.text;
        // The compact percentage is read by the placement layer from the piece handed back.
        const bool compact = r.setter == S::kSetCompactPercent;
        // readSize hands the compact percentage back as text, so "compact 40%" is followed through
        // parsePercent to 0.4 here; for the other setters the request's own value is compared.
        EXPECT_DOUBLE_EQ(compact ? CViewBasePlacement::parsePercent(r.percentText) : r.value, c.value)
            << c.text;
        EXPECT_EQ(r.switchInline, c.switchInline) << c.text;
        EXPECT_EQ(r.fault, c.fault) << c.text;
    }
}

// parsePercent drops one character without looking at it and takes the rest as hundredths, so
// "12,5%" gives 0.125 and "40?" gives 0.4. A rest that is no number, or nothing as in "%", gives 0
// and not an error; "4 0%" therefore yields 0 here although readSize refuses it after the compact
// keyword.
TEST(SizeSyntax, CompactPercentDropsTheLastCharacterAndReadsTheNumber)
{
    const struct
    {
        const char* text;
        double factor;
    } cases[] = {
        {"40%", 0.4}, {"12,5%", 0.125}, {"150%", 1.5}, {"-20%", -0.2}, {"0%", 0.0},
        {"%", 0.0},   {"x%", 0.0},      {"4 0%", 0.0}, {"1e2%", 1.0}, // the number texts' own forms
        {"40?", 0.4}, // whatever the last character is: the caller has checked it
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(CViewBasePlacement::parsePercent(CString(c.text)), c.factor) << c.text;
}

// The three readers run at scale 2.0, so "30" becomes 60 while 25% stays 0.25. They accept texts
// that readSize refuses: an empty minimum and "full" are a fixed 0. For the compact size "auto"
// selects no setter, so kSetNothing is a valid answer there and not the sign of a fault.
TEST(SizeSyntax, MinMaxAndCompactTexts)
{
    struct Case
    {
        S::SizeRequest (*read)(const CString&, double) noexcept;
        const char* text;
        S::Setter setter;
        double value;
    };
    const Case cases[] = {
        {&S::readMinSize, "balanced", S::kSetBalanced, 0.0},
        {&S::readMinSize, "compact", S::kSetCompact, 0.0},
        {&S::readMinSize, "25%", S::kSetPercent, 0.25},
        {&S::readMinSize, "30", S::kSetFixed, 60.0},
        {&S::readMinSize, "", S::kSetFixed, 0.0},
        {&S::readMinSize, "full", S::kSetFixed, 0.0},
        {&S::readMaxSize, "balanced", S::kSetFixed, 0.0}, // not a keyword of the maximum
        {&S::readMaxSize, "compact", S::kSetFixed, 0.0},
        {&S::readMaxSize, "80%", S::kSetPercent, 0.8},
        {&S::readMaxSize, "100", S::kSetFixed, 200.0},
        {&S::readCompactSize, "auto", S::kSetNothing, 0.0},
        {&S::readCompactSize, "Auto", S::kSetFixed, 0.0},
        {&S::readCompactSize, "40px", S::kSetFixed, 0.0},
        {&S::readCompactSize, "40", S::kSetFixed, 80.0},
    };
    for (const Case& c : cases)
    {
        const S::SizeRequest r = c.read(CString(c.text), 2.0);
        EXPECT_EQ(r.setter, c.setter) << c.text;
        EXPECT_DOUBLE_EQ(r.value, c.value) << c.text;
        EXPECT_EQ(r.fault, S::kFaultNone) << c.text;
    }
}

// An item is an amount with optional side letters in either case; without letters it goes to all
// four sides, and a leading '*' adds to what earlier items set. "2 *1 *L1" sets 2 everywhere, adds
// 1 for 3, then 1 more on the left for 4. A syntax fault ends the reading and logs a line but
// keeps the items before it, so "2 L1x" leaves 2 on every side.
TEST(SizeSyntax, BorderTexts)
{
    struct Case
    {
        const char* text;
        bool round;
        // Applied before rounding: 1.25 at 2.0 is 2.5 and rounds to 3, where rounding first would
        // give 1 and then 2.
        double scale;
        double left, top, right, bottom;
        bool logs;
    };
    const Case cases[] = {
        {"4", false, 1.0, 4, 4, 4, 4, false},
        {"LR2 TB1", false, 1.0, 2, 1, 2, 1, false},
        {"3 *T2", false, 1.0, 3, 5, 3, 3, false},
        {"L-1", false, 1.0, -1, 0, 0, 0, false},
        {"lt3", false, 1.0, 3, 3, 0, 0, false},
        {"LT3", false, 1.0, 3, 3, 0, 0, false},
        {"+2", false, 1.0, 2, 2, 2, 2, false},
        {"*1", false, 1.0, 1, 1, 1, 1, false},
        {"2 *1 *L1", false, 1.0, 4, 3, 3, 3, false},
        {"  R5   B6 ", false, 1.0, 0, 0, 5, 6, false},
        {"L", false, 1.0, 0, 0, 0, 0, false},       // no amount: nothing
        {"1..2", false, 1.0, 0, 0, 0, 0, false},    // not a number: 0
        {"3px", false, 1.0, 0, 0, 0, 0, true},      // syntax: everything stays 0
        {"2 L1x", false, 1.0, 2, 2, 2, 2, true},    // the items before the fault stay
        {"2 1e1 L5", false, 1.0, 2, 2, 2, 2, true}, // an exponent is a syntax problem
        {"1.5", true, 1.0, 2, 2, 2, 2, false},      // rounded half away from zero
        {"-1.5", true, 1.0, -2, -2, -2, -2, false},
        {"1.5", false, 1.0, 1.5, 1.5, 1.5, 1.5, false},
        {"1.25", true, 2.0, 3, 3, 3, 3, false}, // scaled, then rounded
        {"1.25", false, 2.0, 2.5, 2.5, 2.5, 2.5, false},
    };
    for (const Case& c : cases)
    {
        // A fresh capture per row, opened before the call, keeps one row's line out of the next
        // row's comparison.
        ConsoleCapture console;
        const S::Borders b = S::readBorders(CString(c.text), c.round, c.scale, CString("ui.view"));
        EXPECT_DOUBLE_EQ(b.left, c.left) << c.text;
        EXPECT_DOUBLE_EQ(b.top, c.top) << c.text;
        EXPECT_DOUBLE_EQ(b.right, c.right) << c.text;
        EXPECT_DOUBLE_EQ(b.bottom, c.bottom) << c.text;
        const std::vector<std::string> expected =
            c.logs ? std::vector<std::string>{"Invalid border syntax: '" + std::string(c.text) +
                                              "' (2) // ui.view"}
                   : std::vector<std::string>{};
        EXPECT_EQ(console.lines(), expected) << c.text;
    }
    ConsoleCapture console;
    (void)S::readBorders(CString("3px"), false, 1.0, CString());
    EXPECT_EQ(console.lines(), std::vector<std::string>{"Invalid border syntax: '3px' (2)"});
}

} // namespace
} // namespace zek::test
