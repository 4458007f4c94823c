// The conventions header's own additions: decibels with the silence floor, text sameness across widths, and
// the split of a list text at its last separator.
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

TEST(UIConventionsTest, ListTextsSplitAtTheLastWholeSeparator)
{
    struct Case
    {
        const char* text;
        const char* separator;
        bool split;
        const char* head;
        const char* tail;
    };
    const Case cases[] = {
        {"Low;3", ";", true, "Low", "3"},
        {"a;b;c", ";", true, "a;b", "c"},     // the last one, not the first
        {"Gain;", ";", true, "Gain", ""},     // a separator at the end leaves an empty id
        {";7", ";", true, "", "7"},           // and at the start an empty text
        {"a;;;b", ";;", true, "a;", "b"},     // overlapping candidates: the last whole one
        {"a::b::c", "::", true, "a::b", "c"}, // a separator of several characters
        {"a;b", "::", false, "a;b", ""},      // absent: the whole text, no id
        {"a;b", "", false, "a;b", ""},        // an empty separator never splits
        {"", ";", false, "", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << '"' << c.text << "\" at \"" << c.separator << '"');
        CString head("stale head"), tail("stale tail"); // what the caller held is always replaced
        EXPECT_EQ(splitAtLastSeparator(CString(c.text), CString(c.separator), head, tail), c.split);
        EXPECT_TRUE(sameText(head, CString(c.head))) << head.toNarrow().narrowText();
        EXPECT_TRUE(sameText(tail, CString(c.tail))) << tail.toNarrow().narrowText();
    }
    // A wide text splits at the same place as its 8-bit spelling.
    CString head, tail;
    ASSERT_TRUE(splitAtLastSeparator(CString(U"\u20ac 5;\u00e9;12"), CString(";"), head, tail));
    EXPECT_TRUE(sameText(head, CString(U"\u20ac 5;\u00e9")));
    EXPECT_TRUE(sameText(tail, CString("12")));
}

} // namespace zek::test
