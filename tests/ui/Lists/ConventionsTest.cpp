// The conventions header's own additions: decibels with the silence floor, and text sameness across widths.
#include "UIConventions.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zek::test
{

TEST(UIConventionsTest, DecibelsReadSilenceAsMinus300AndIgnoreTheSign)
{
    EXPECT_DOUBLE_EQ(toDecibels(0.0), -300.0);
    EXPECT_NEAR(toDecibels(1.0), 0.0, 1e-12);
    EXPECT_NEAR(toDecibels(-0.1), -20.0, 1e-12);
    EXPECT_TRUE(std::isnan(toDecibels(std::nan(""))));
}

TEST(UIConventionsTest, TextsAreTheSameByLengthThenCharactersWhateverTheirWidth)
{
    const CString wideAbc(U"abc");
    const CString wideEuro(U"a\u20ac");
    struct Case
    {
        CString a;
        CString b;
        bool same;
    };
    const Case cases[] = {
        {CString("abc"), CString("abc"), true}, {CString("abc"), CString("abd"), false},
        {CString("ab"), CString("abc"), false}, {CString(""), CString(), true},
        {CString("abc"), wideAbc, true},        {wideEuro, CString(U"a\u20ac"), true},
        {wideEuro, CString("a?"), false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(sameText(c.a, c.b), c.same) << c.a.toNarrow().narrowText();
        EXPECT_EQ(sameText(c.b, c.a), c.same) << c.b.toNarrow().narrowText();
    }
    // An embedded zero is a character like any other.
    CString withZero("a");
    withZero.appendChar('\0');
    withZero.appendChar('b');
    EXPECT_FALSE(sameText(withZero, CString("a")));
}

} // namespace zek::test
