/*
 * Exercises the string class: inline and block storage, narrow (one byte) and wide (four byte)
 * characters, editing, comparison, number conversion and UTF-8. Each test builds its own strings
 * and shares no state with the others. Expected values come from literals or tables of cases, and
 * the last test draws its texts from a fixed pseudo-random sequence. Narrow results are read with
 * narrowText(), wide or mixed ones with wideOf(), and encoded bytes with utf8Of(). Much of the
 * checking concerns edges: sizes next to the inline limit, bytes above 0x7F, embedded zeros, and
 * sources that lie inside the string being edited.
 */
#include "CMemPool.h"
#include "CString.h"
#include "RecordText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace zek;
using zek::test::text;

namespace
{

// Reads through charAt() and counts by length(), so the result doesn't depend on the storage
// width, and an embedded zero doesn't cut it short. Bytes above 0x7F must arrive as 0x80 to 0xFF
// for the comparisons with U"" literals to hold.
std::u32string wideOf(const CString& s)
{
    std::u32string out;
    for (int i = 0; i < s.length(); ++i)
        out += s.charAt(i);
    return out;
}

} // namespace

// --- storage

TEST(StringStorage, InlineUpToTwentySixNarrowAndFiveWideCharacters)
{
    // The terminator counts towards the limit: 26 narrow characters take 27 bytes and stay inline,
    // 27 take 28 and need a block.
    CString n26(std::string(26, 'a').c_str());
    EXPECT_TRUE(n26.isInline());
    CString n27(std::string(27, 'a').c_str());
    EXPECT_FALSE(n27.isInline());
    EXPECT_EQ(n27.capacity(), 28);
    EXPECT_EQ(n27.length(), 27);

    // Five wide characters and a terminator take 24 bytes, six take 28. The capacity of 28 for
    // both the 27 narrow and the 6 wide characters shows that capacity() counts bytes, not
    // characters.
    CString w5(U"abcd\u20AC");
    EXPECT_TRUE(w5.isInline());
    EXPECT_TRUE(w5.isWide());
    CString w6(U"abcde\u20AC");
    EXPECT_FALSE(w6.isInline());
    EXPECT_EQ(w6.capacity(), 28);
    CString copy(w6); // NOLINT(performance-unnecessary-copy-initialization): the copy is tested
    EXPECT_EQ(copy.capacity(), 28);
    EXPECT_EQ(wideOf(copy), U"abcde\u20AC");
}

TEST(StringStorage, GrowthAddsSlackAndNeverMovesBackInline)
{
    CString s(std::string(27, 'x').c_str());
    ASSERT_EQ(s.capacity(), 28);
    s.append("y");
    // needed 29 > 28: 29 + 28/4 + 8
    EXPECT_EQ(s.capacity(), 44);
    // Shrinking cuts the text and writes a new terminator but keeps the block, so a string that
    // was long once can grow back to 44 bytes without another allocation.
    s.resize(2);
    EXPECT_FALSE(s.isInline());
    EXPECT_EQ(s.capacity(), 44);
    EXPECT_STREQ(s.narrowText(), "xx");
}

TEST(StringStorage, RefusesSizesThatCannotBeRepresented)
{
    CString s("keep");
    EXPECT_FALSE(s.resize(-1));
    CString w(U"\u20AC");
    // INT32_MAX / 4 is 536870911; four bytes each give 2147483644, and the terminator's four bring
    // it to 2147483648, one more than an i32 holds. A refused resize returns false and leaves text
    // and width as they were, which the two checks below confirm.
    EXPECT_FALSE(w.resize(INT32_MAX / 4)); // 4n + 4 bytes overflow an i32
    EXPECT_STREQ(s.narrowText(), "keep");
    EXPECT_EQ(wideOf(w), U"\u20AC");
}

TEST(StringStorage, MoveTakesTheBlockAndLeavesAnEmptyString)
{
    CString a(std::string(40, 'm').c_str());
    // The address is taken before the move, so finding it again in b and later in c proves that
    // the block changed owner and was not copied. The text has to be too long for inline storage,
    // since inline characters live in the object itself and their address can't move along.
    const void* block = a.narrowText();
    CString b(std::move(a));
    EXPECT_EQ(b.narrowText(), block);
    EXPECT_TRUE(a.isEmpty()); // NOLINT(bugprone-use-after-move): the moved-from state is what is tested
    EXPECT_TRUE(a.isInline());
    CString c("short");
    c = std::move(b);
    EXPECT_EQ(c.narrowText(), block);
}

// --- width

TEST(StringWidth, AppendingWideToNarrowWidensAndKeepsEarlierCharacters)
{
    // The byte 0xE9 has to widen to U+00E9. Where char is signed, a plain conversion would give
    // 0xFFFFFFE9 instead.
    CString s("caf\xE9");
    s.append(CString(U"\u20AC"));
    EXPECT_TRUE(s.isWide());
    EXPECT_EQ(wideOf(s), U"caf\u00E9\u20AC");

    CString w(U"\u20AC");
    // The opposite pairing: narrow sources, first as a CString and then as a C string, go into a
    // string that is already wide, so the source is converted and the target keeps its width.
    w.append(CString("\xE9x"));
    EXPECT_EQ(wideOf(w), U"\u20AC\u00E9x");
    w.append("\xFF");
    EXPECT_EQ(w.charAt(3), 0xFFu);
}

TEST(StringWidth, AppendCharStoresHighBytesUnsignedInWideStrings)
{
    CString w(U"\u20AC");
    w.appendChar(static_cast<char>(0xE9));
    w.appendChar(static_cast<char>(0x80));
    EXPECT_EQ(w.charAt(1), 0xE9u);
    EXPECT_EQ(w.charAt(2), 0x80u);
    // The same text built through a narrow string must compare equal.
    CString n("\xE9\x80");
    // substr(1) drops the euro sign but stays wide, so this compares a wide string with a narrow
    // one. Sign-extended characters would show up here as a difference.
    EXPECT_EQ(w.substr(1).compare(n), 0);
}

TEST(StringWidth, WidenConvertsInPlaceFromTheEnd)
{
    // With its terminator the text takes 21 bytes and starts inline; widened it takes 84 and needs
    // a block. Within one buffer the conversion has to run backwards, because a four-byte write
    // from the front would overwrite narrow characters that were not read yet.
    CString s(std::string(20, 'q').c_str());
    // A last character that differs from the rest and has its high bit set reveals both a wrong
    // order of conversion and a sign extension.
    s.narrowText()[19] = static_cast<char>(0xFE);
    ASSERT_TRUE(s.widen(20));
    EXPECT_TRUE(s.isWide());
    EXPECT_EQ(s.length(), 20);
    EXPECT_EQ(s.charAt(0), U'q');
    EXPECT_EQ(s.charAt(19), 0xFEu);
    // The terminator has to be widened too: index 20 must be a full four-byte zero.
    EXPECT_EQ(s.wideText()[20], 0u);
}

TEST(StringWidth, ToNarrowKeepsLowByteAndReplaceCharUsesLowBytes)
{
    CString w(U"A\u0142B");
    CString n = w.toNarrow();
    EXPECT_FALSE(n.isWide());
    // U+0142 has the low byte 0x42, which is 'B', so the result reads "ABB". The literal is split
    // because the escape \x42 would otherwise take the following B as another hex digit.
    EXPECT_EQ(test::text(n), std::string("A\x42"
                                         "B"));
    CString r = CString("a\\b\\c").replaceChar(U'\\', U'/');
    EXPECT_STREQ(r.narrowText(), "a/b/c");
    // U+0178 stays although it was the character asked for: its full value 0x178 is compared with
    // 0x78 and differs, while the plain 'x' matches and becomes 'z'.
    CString rw = CString(U"x\u0178y").replaceChar(0x178, 'z'); // compares with the byte 0x78 ('x')
    EXPECT_EQ(wideOf(rw), U"z\u0178y");
}

// --- editing

TEST(StringEdit, ReplaceAllDoesNotSearchInsertedText)
{
    struct Case
    {
        const char* text;
        const char* pattern;
        const char* with;
        const char* expected;
    };
    // Replacing "." by ".." would not end if the search went over inserted text, so it has to
    // resume behind it. The other cases cover deletion, an empty pattern, which changes nothing,
    // and replacements shorter than or as long as the pattern.
    const Case cases[] = {
        {"a.b.c", ".", "..", "a..b..c"}, {"aaa", "a", "", ""},           {"abc", "", "x", "abc"},
        {"xyxy", "xy", "z", "zz"},       {"hello", "lo", "p!", "help!"},
    };
    for (const Case& c : cases)
    {
        // The index comes from the address of c, so the loop has to bind c by reference; a copy
        // would not lie inside the array.
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        CString s(c.text);
        s.replaceAll(c.pattern, c.with);
        EXPECT_STREQ(s.narrowText(), c.expected) << c.text << " / " << c.pattern;
    }
}

TEST(StringEdit, ReplaceAndSubstr)
{
    CString s("hello world");
    s.replace(6, 5, "there");
    EXPECT_STREQ(s.narrowText(), "hello there");
    // A count of 0 removes nothing, which turns the replacement into an insertion.
    s.replace(0, 0, ">");
    EXPECT_STREQ(s.narrowText(), ">hello there");
    s.replace(20, 3, "!"); // past the end: appends
    EXPECT_STREQ(s.narrowText(), ">hello there!");
    // Replacing part of a narrow string by wide text widens what stays on both sides: "hello"
    // goes, and ">" and " there!" survive.
    s.replace(1, 5, CString(U"\u20AC"));
    EXPECT_EQ(wideOf(s), U">\u20AC there!");
    CString self("ab");
    // The source is the string being edited, so its text has to be taken as it was before the tail
    // shifts: "a", then the inserted "ab", then "b".
    self.replace(1, 0, self);
    EXPECT_STREQ(self.narrowText(), "aabb");

    CString t("abcdef");
    EXPECT_STREQ(t.substr(2).narrowText(), "cdef");
    EXPECT_STREQ(t.substr(2, 2).narrowText(), "cd");
    // A count beyond the end is cut to what is there, and a start beyond the end gives an empty
    // string rather than an error.
    EXPECT_STREQ(t.substr(4, 100).narrowText(), "ef");
    EXPECT_TRUE(t.substr(2, 0).isEmpty());
    EXPECT_TRUE(t.substr(9, 1).isEmpty());
    // substr() keeps the width of its source, even where the remaining "ab" would fit into bytes.
    EXPECT_TRUE(CString(U"\u20ACab").substr(1).isWide());
}

TEST(StringEdit, OwnTextAsSource)
{
    CString s(std::string(40, 'a').c_str());
    s.narrowText()[39] = 'z';
    // Characters 30 to 39 are appended, the 'z' among them. The 40 characters fill a 41-byte block
    // and the result needs 51, so the text moves to a new block while the argument still points
    // into the old one.
    s.append(s.narrowText() + 30); // grows: the source moves with the block
    EXPECT_EQ(s.length(), 50);
    EXPECT_EQ(s.charAt(49), U'z');
    // Characters 45 to 49 are assigned to the string that holds them, so source and destination
    // share one block and the copy must neither release nor overwrite the source first.
    s.setFromCString(s.narrowText() + 45);
    EXPECT_STREQ(s.narrowText(), "aaaaz");
    CString t("abc");
    // The first copied character lands on the old terminator. A copy that ran until it met a zero
    // would therefore not find its end, so the length has to be fixed beforehand.
    t.append(t);
    EXPECT_STREQ(t.narrowText(), "abcabc");
}

TEST(StringEdit, TrimmedRemovesOnlyTheFourBlanks)
{
    // Space, tab, carriage return and line feed are cut at both ends and kept inside the text. A
    // vertical tab stays, although isspace() would count it as a blank.
    EXPECT_STREQ(CString(" \t\r\nab c\n ").trimmed().narrowText(), "ab c");
    EXPECT_STREQ(CString("\vx\v").trimmed().narrowText(), "\vx\v");
    // When nothing is left, the result is an empty narrow string even though the source was wide.
    CString blank = CString(U" \t ").trimmed();
    EXPECT_TRUE(blank.isEmpty());
    EXPECT_FALSE(blank.isWide());
}

// --- comparing and searching

TEST(StringCompare, WidthPairings)
{
    // A text that is a prefix of the other sorts first, and the rule has to give the same sign in
    // all four width pairings.
    const CString nAbc("abc"), wAbc(U"abc"), nAb("ab"), wAb(U"ab");
    EXPECT_EQ(nAbc.compare(wAbc), 0);
    EXPECT_EQ(wAbc.compare(nAbc), 0);
    EXPECT_LT(nAb.compare(nAbc), 0);
    EXPECT_LT(nAb.compare(wAbc), 0);
    EXPECT_LT(wAb.compare(nAbc), 0);
    EXPECT_LT(wAb.compare(wAbc), 0);
    EXPECT_GT(CString("\xE9").compare(CString("z")), 0); // bytes are unsigned
    EXPECT_GT(CString(U"\u20AC").compare(CString("\xFF")), 0);
    EXPECT_TRUE(CString(U"abc").equalsChars("abc"));
    EXPECT_TRUE(CString(U"ab").differsFrom("abc"));
    EXPECT_TRUE(CString(U"\u00E9").equalsChars("\xE9"));

    // A text that holds a zero character equals no shorter name, in either width, and the name is not read
    // past its terminator (the sanitizer build would see it).
    CString narrowZero("ab"), wideZero(U"ab");
    narrowZero.appendChar('\0');
    wideZero.appendCodePoint(0);
    for (const CString* text : {&narrowZero, &wideZero})
    {
        EXPECT_EQ(text->length(), 3);
        EXPECT_FALSE(text->equalsChars("ab"));
        // The literal is read up to its first zero, so it is the same name as "ab" and cannot
        // match a text of length 3.
        EXPECT_FALSE(text->equalsChars("ab\0"));
        EXPECT_TRUE(text->differsFrom("a"));
    }
}

TEST(StringSearch, FindAndFindLast)
{
    CString s("abcabc");
    EXPECT_EQ(s.find("bc"), 1);
    EXPECT_EQ(s.find("bc", 2), 4);
    // Starting at the length is allowed and finds nothing. An empty pattern isn't found either, in
    // both directions.
    EXPECT_EQ(s.find("bc", 6), -1);
    EXPECT_EQ(s.find(""), -1);
    EXPECT_EQ(s.find(CString(U"ca")), 2);
    EXPECT_EQ(CString(U"x\u20ACcab").find("ca"), 2);
    EXPECT_EQ(s.findLast("abc"), 3);
    // The second argument is the highest index at which a match may start, so from 2 the match at
    // 3 is out of reach and the one at 0 is returned.
    EXPECT_EQ(s.findLast("abc", 2), 0);
    EXPECT_EQ(s.findLast("abc", 5), 3); // would run past the end: starts at length - needle length
    EXPECT_EQ(s.findLast("x"), -1);
    EXPECT_EQ(s.findLast(""), -1);
    EXPECT_EQ(s.findChar('c', 3), 5);
    EXPECT_EQ(s.findChar('c', 6), -1);
}

TEST(StringSearch, SplitAtColon)
{
    CString head, tail;
    // The first colon splits; later ones stay in the tail, so "shared::a:b" gives "shared" and
    // ":a:b".
    CString("shared::a:b").splitAtColon(head, tail);
    EXPECT_STREQ(head.narrowText(), "shared");
    EXPECT_STREQ(tail.narrowText(), ":a:b");
    // Without a colon the whole text goes to the tail. Reusing both variables shows that the old
    // "shared" is cleared from the head.
    CString("plain").splitAtColon(head, tail);
    EXPECT_TRUE(head.isEmpty());
    EXPECT_STREQ(tail.narrowText(), "plain");
}

// --- numbers

TEST(StringNumbers, ToInt)
{
    struct Case
    {
        const char* text;
        bool ok;
        int32_t value;
    };
    // The prefixes 0x, 0X, # and $ select hexadecimal, and a minus sign goes before them. A
    // leading zero doesn't mean octal, so "012" is 12. A plus sign, blanks, trailing characters
    // and a prefix without digits fail. 4294967297 is 2^32 + 1 and wraps to 1.
    const Case cases[] = {
        {"0x1A", true, 26},       {"0X1a", true, 26},  {"#ff", true, 255}, {"$10", true, 16},
        {"-12", true, -12},       {"012", true, 12},   {"0", true, 0},     {"-0", true, 0},
        {"00", true, 0},          {"-#10", true, -16}, {"", false, 0},     {"-", false, 0},
        {"0x", false, 0},         {"#", false, 0},     {"$", false, 0},    {"+5", false, 0},
        {"1 2", false, 0},        {"12a", false, 0},   {" 1", false, 0},   {"0xg", false, 0},
        {"0xFFFFFFFF", true, -1}, // colours: the value wraps at 32 bits
        {"4294967297", true, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        // Starting from the opposite of the expected flag catches a call that leaves ok unwritten.
        // The default of -77 is no case's value, so it can't be mistaken for a parsed number.
        bool ok = !c.ok;
        int32_t v = CString(c.text).toInt(-77, &ok);
        EXPECT_EQ(ok, c.ok) << '"' << c.text << '"';
        EXPECT_EQ(v, c.ok ? c.value : -77) << '"' << c.text << '"';
    }
    EXPECT_EQ(CString(U"#Ff").toInt(0, nullptr), 255);
    EXPECT_EQ(CString("x").toInt(5), 5); // ok may be null
}

TEST(StringNumbers, ToBool)
{
    struct Case
    {
        const char* text;
        bool ok;
        bool value;
    };
    // Apart from the words "true" and "false", in lower case, the text is read as a number: a
    // magnitude of 0.5 already counts as true, with either sign, while -0.2 counts as false.
    const Case cases[] = {
        {"true", true, true}, {"1", true, true},     {"false", true, false}, {"0", true, false},
        {"0.7", true, true},  {"-0.2", true, false}, {"0.5", true, true},    {"-0.5", true, true},
        {"2", true, true},    {"yes", false, false}, {"True", false, false}, {"", false, false},
    };
    // Both defaults are tried, so a failing text must return the default it was given and a valid
    // one must ignore it.
    for (bool def : {false, true})
        for (const Case& c : cases)
        {
            bool ok = !c.ok;
            bool v = CString(c.text).toBool(def, &ok);
            EXPECT_EQ(ok, c.ok) << c.text;
            EXPECT_EQ(v, c.ok ? c.value : def) << c.text;
        }
}

TEST(StringNumbers, ParseDouble)
{
    struct Case
    {
        const char* text;
        bool ok;
        double value;
    };
    // Point and comma both separate the fraction. Digits may be missing before the separator but
    // not after it, and an exponent needs at least one digit. Unlike toInt(), a leading plus is
    // accepted.
    const Case cases[] = {
        {"12", true, 12},    {"1.5", true, 1.5},       {".5", true, 0.5},      {"1,5", true, 1.5},
        {"1e3", true, 1000}, {"1.5e-3", true, 1.5e-3}, {"-2.5e2", true, -250}, {"+4", true, 4},
        {"2E+2", true, 200}, {"0.25", true, 0.25},     {"", false, 0},         {"-", false, 0},
        {".", false, 0},     {"1.", false, 0},         {"1e", false, 0},       {"e3", false, 0},
        {"1.e5", false, 0},  {"1.5e", false, 0},       {"12x", false, 0},      {"1.5.3", false, 0},
        {" 1", false, 0},    {"1 ", false, 0},         {"1e+", false, 0},
    };
    for (const Case& c : cases)
    {
        bool ok = !c.ok;
        double v = parseDoubleNarrow(c.text, &ok);
        EXPECT_EQ(ok, c.ok) << '"' << c.text << '"';
        if (c.ok)
        {
            EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        }

        std::u32string wide;
        for (const char* p = c.text; *p; ++p)
            wide += static_cast<char32>(static_cast<unsigned char>(*p));
        bool okWide = !c.ok;
        double w = parseDoubleWide(wide.c_str(), &okWide);
        EXPECT_EQ(okWide, c.ok) << c.text;
        if (c.ok)
        {
            // The narrow result may differ from the literal by a few units in the last place, but
            // the wide parser must return exactly what the narrow one did.
            EXPECT_EQ(w, v) << c.text;
        }
    }
    bool ok = false;
    double negZero = parseDoubleNarrow("-0", &ok);
    EXPECT_TRUE(ok);
    // -0.0 == 0.0 is true, so a comparison would miss a lost sign.
    EXPECT_TRUE(std::signbit(negZero));
}

TEST(StringNumbers, ParseDoubleSurvivesHostileLengths)
{
    bool ok = false;
    // Forty digits overflow an integer exponent, so its accumulation has to be limited. The
    // outcome is infinity or zero, and for the huge exponent ok is still true, since the text
    // itself is well formed.
    std::string hugeExp = "1e" + std::string(40, '9');
    EXPECT_TRUE(std::isinf(parseDoubleNarrow(hugeExp.c_str(), &ok)));
    EXPECT_TRUE(ok);
    std::string tinyExp = "1e-" + std::string(40, '9');
    EXPECT_EQ(parseDoubleNarrow(tinyExp.c_str(), &ok), 0.0);
    // 10^999 is infinite as a double, and 0 times infinity would be NaN; a zero mantissa has to
    // stay 0.
    EXPECT_EQ(parseDoubleNarrow("0e999", &ok), 0.0);
    std::string longFraction = "0." + std::string(500, '3');
    double v = parseDoubleNarrow(longFraction.c_str(), &ok);
    EXPECT_TRUE(ok);
    EXPECT_NEAR(v, 1.0 / 3.0, 1e-15);
    // A one and 300 zeros times 10^-310 is 1e-10. The factor 10^-310 alone lies below the smallest
    // normal double, about 2.2e-308, so it can't be formed at full precision in one step.
    std::string scaled(301, '0');
    scaled[0] = '1';
    scaled += "e-310";
    EXPECT_NEAR(parseDoubleNarrow(scaled.c_str(), &ok), 1e-10, 1e-22);
    std::string overflowing(401, '0');
    overflowing[0] = '1';
    overflowing += "e-400";
    // The integer digits accumulate as a double and reach infinity before the exponent applies; the split
    // scaling keeps infinity (never inf * 0 = NaN).
    EXPECT_EQ(parseDoubleNarrow(overflowing.c_str(), &ok), std::numeric_limits<double>::infinity());
    EXPECT_TRUE(ok);
    EXPECT_EQ(parseDoubleNarrow(("-" + overflowing).c_str(), &ok), -std::numeric_limits<double>::infinity());
}

TEST(StringNumbers, FromInt)
{
    struct Case
    {
        int64_t value;
        int minDigits;
        int radix;
        const char* expected;
    };
    // minDigits counts the sign, so -5 at 3 gives "-05", and a negative value is ignored. Negative
    // numbers are written as sign and magnitude in other radices too: -1 in radix 16 is "-1", not
    // FFFFFFFF. The radices 1 and 99 don't fail. The magnitude of INT32_MIN doesn't fit an
    // int32_t, so it can't be found by simple negation.
    const Case cases[] = {
        {-5, 3, 10, "-05"},
        {5, 3, 10, "005"},
        {255, 0, 16, "FF"},
        {0, 4, 10, "0000"},
        {-7, 1, 10, "-7"},
        {0, 0, 10, "0"},
        {-1, 0, 16, "-1"},
        {35, 0, 36, "Z"},
        {5, 0, 2, "101"},
        {12, -3, 10, "12"},
        {7, 0, 1, "7"},
        {7, 0, 99, "7"},
        {INT32_MIN, 0, 10, "-2147483648"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(CString::fromInt(static_cast<int32_t>(c.value), c.minDigits, c.radix).narrowText(),
                     c.expected)
            << c.value << ' ' << c.minDigits << ' ' << c.radix;

    EXPECT_STREQ(CString::fromInt64(INT64_MIN).narrowText(), "-9223372036854775808");
    EXPECT_STREQ(CString::fromInt16(-32768, 0, 16).narrowText(), "-8000");
    // Padding is capped: 500 requested digits give 129 characters, and the cap includes the sign
    // for -1.
    CString padded = CString::fromInt(1, 500);
    EXPECT_EQ(padded.length(), 129);
    EXPECT_EQ(padded.charAt(128), U'1');
    EXPECT_EQ(CString::fromInt(-1, 500).length(), 129);
    // The longest digit string of a 64-bit value: a minus, a one and 63 zeros, 65 characters in
    // all.
    EXPECT_STREQ(CString::fromInt64(INT64_MIN, 0, 2).substr(0, 3).narrowText(), "-10");
}

TEST(StringNumbers, FromFixedPoint)
{
    struct Case
    {
        int64_t value;
        int decimals;
        const char* expected;
    };
    // The value is divided by 10^decimals in text, without floating point. Zeros are put in front
    // until one digit stands before the point, so 5 with 3 decimals gives "0.005". The sign has to
    // be kept apart from the integer part, which is 0 for "-0.05".
    const Case cases[] = {
        {123, 2, "1.23"},
        {5, 3, "0.005"},
        {0, 2, "0.00"},
        {5, 1, "0.5"},
        {100, 2, "1.00"},
        {-5, 2, "-0.05"},
        {-123, 2, "-1.23"},
        {10, 1, "1.0"},
        {123456, 3, "123.456"},
        {42, 0, "42"},
        {INT64_MIN, 18, "-9.223372036854775808"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(CString::fromFixedPoint(c.value, c.decimals).narrowText(), c.expected)
            << c.value << ' ' << c.decimals;

    // Many decimals stay exact: only zeros are added before the digits.
    CString tiny = CString::fromFixedPoint(-5, 100);
    // One sign, one zero, the point and 100 decimals make 103 characters, so the 5 sits at index
    // 102.
    ASSERT_EQ(tiny.length(), 103);
    EXPECT_STREQ(tiny.substr(0, 4).narrowText(), "-0.0");
    EXPECT_EQ(tiny.charAt(102), U'5');
    EXPECT_EQ(tiny.findChar('5'), 102);
}

// --- UTF-8

namespace
{

// Relies on toUTF8() sizing the buffer to exactly the encoded bytes plus the terminating zero, so
// capacity() serves as the length. EXPECT is used because the ASSERT macros can't be used in a
// function that returns a value.
std::vector<uint8_t> utf8Of(const CString& s)
{
    CBuffer<uint8_t> out;
    EXPECT_TRUE(s.toUTF8(out));
    return std::vector<uint8_t>(out.data(), out.data() + out.capacity());
}

} // namespace

TEST(StringUTF8, Encode)
{
    EXPECT_EQ(utf8Of(CString("\xE9")), (std::vector<uint8_t>{0xC3, 0xA9, 0x00}));
    EXPECT_EQ(utf8Of(CString(U"\xD800")), (std::vector<uint8_t>{0x00}));
    EXPECT_EQ(utf8Of(CString()), (std::vector<uint8_t>{0x00}));
    // The characters sit on the borders between lengths: U+07FF is the last with two bytes, U+0800
    // and U+FFFF the first and last with three, U+10000 and U+10FFFF the first and last with four.
    EXPECT_EQ(utf8Of(CString(U"a\u07FF\u0800\uFFFF\U00010000\U0010FFFF")),
              (std::vector<uint8_t>{'a', 0xDF, 0xBF, 0xE0, 0xA0, 0x80, 0xEF, 0xBF, 0xBF, 0xF0, 0x90, 0x80,
                                    0x80, 0xF4, 0x8F, 0xBF, 0xBF, 0x00}));
    const char32 beyond[] = {'x', 0x110000, 0xDFFF, 'y', 0};
    EXPECT_EQ(utf8Of(CString(beyond)), (std::vector<uint8_t>{'x', 'y', 0x00}));

    // Long texts leave the inline area and come back whole.
    std::string longText(300, 'k');
    // 0xFC takes two bytes in UTF-8, so 299 + 2 + the terminator make 302. Decoding passes 301 to
    // leave the terminator out.
    longText[150] = static_cast<char>(0xFC);
    std::vector<uint8_t> bytes = utf8Of(CString(longText.c_str()));
    ASSERT_EQ(bytes.size(), 302u);
    CString back;
    ASSERT_TRUE(back.assignUTF8Bytes(reinterpret_cast<const char*>(bytes.data()), 301));
    EXPECT_EQ(back.compare(CString(longText.c_str())), 0);
}

TEST(StringUTF8, Decode)
{
    struct Case
    {
        const char* bytes;
        bool wide;
        std::u32string expected;
    };
    // The result is wide just when a character above 0xFF was decoded, so U+00E9 stays narrow. The
    // lead byte 0xF5 announces four bytes and takes "sto" with it unchecked; its own bits give 5
    // << 18 = 0x140000, above the limit, so the four are dropped and "m5" remains.
    const Case cases[] = {
        {"\xE2\x82\xAC", true, U"\u20AC"},
        {"\xC3\xA9", false, U"\u00E9"},
        {"a\x80"
         "b",
         false, U"ab"}, // stray continuation byte skipped
        {"a\xF8"
         "b",
         false, U"ab"},                              // 11111xxx skipped
        {"\xF0\x9F\x8E\xB5!", true, U"\U0001F3B5!"}, // four bytes
        {"ab\xE2\x82", false, U"ab"},                // cut by the terminating zero
        {"\xC0\x80z", false, U""},                   // a decoded 0 ends the text
        {"\xF5stom5", false, U"m5"},                 // decodes above 0x10FFFF: skipped
        {"a\xED\xA0\x80"
         "b",
         false, U"ab"}, // a surrogate: skipped
        {"x\xC3\xA9\xE2\x82\xAC"
         "y",
         true, U"x\u00E9\u20ACy"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        // The target starts wide and long, so leftover width, length or characters from the old
        // text would show in the result.
        CString s(U"\u20AC old text that is long enough for a block");
        ASSERT_TRUE(s.assignUTF8(c.bytes));
        EXPECT_EQ(s.isWide(), c.wide) << c.bytes;
        EXPECT_EQ(wideOf(s), c.expected) << c.bytes;
    }
}

TEST(StringUTF8, DecodeCountedBytes)
{
    CString s;
    // The missing byte 0xAC does lie in memory just behind the count, so a decoder that read past
    // its limit would produce the euro sign instead of "ab".
    ASSERT_TRUE(s.assignUTF8Bytes("ab\xE2\x82\xAC"
                                  "cd",
                                  4)); // the euro sign announces more than remain
    EXPECT_EQ(wideOf(s), U"ab");
    // A zero byte ends the text even when the count goes further. A negative count or a null
    // pointer means empty text and still reports success.
    ASSERT_TRUE(s.assignUTF8Bytes("abc\0def", 7));
    EXPECT_EQ(wideOf(s), U"abc");
    ASSERT_TRUE(s.assignUTF8Bytes("xyz", -4));
    EXPECT_TRUE(s.isEmpty());
    ASSERT_TRUE(s.assignUTF8Bytes(nullptr, 10));
    EXPECT_TRUE(s.isEmpty());

    // Widening in the middle of a long text keeps what came before.
    std::string text(100, 'a');
    text += "\xE2\x82\xAC";
    text += std::string(100, 'b');
    ASSERT_TRUE(s.assignUTF8Bytes(text.data(), static_cast<int>(text.size())));
    ASSERT_EQ(s.length(), 201);
    EXPECT_TRUE(s.isWide());
    EXPECT_EQ(s.charAt(99), U'a');
    EXPECT_EQ(s.charAt(100), U'\u20AC');
    EXPECT_EQ(s.charAt(200), U'b');

    // Plain ASCII, inline and long, into a string that was wide: narrow, its own bytes, terminated where
    // the count ends.
    for (int n : {0, 1, CString::kInlineBytes - 1, CString::kInlineBytes, 300})
    {
        // Set again in each round, since the assignment below leaves the string narrow and the
        // next size would otherwise not test the way back from wide.
        ASSERT_TRUE(s.assignUTF8Bytes("\xE2\x82\xAC", 3));
        ASSERT_TRUE(s.isWide());
        // "tail" follows the counted bytes with no zero in between, so reading up to a terminator
        // instead of the count would be noticed.
        const std::string ascii = std::string(size_t(n), 'k') + "tail";
        ASSERT_TRUE(s.assignUTF8Bytes(ascii.data(), n));
        EXPECT_FALSE(s.isWide()) << n;
        EXPECT_EQ(s.length(), n);
        EXPECT_EQ(std::string(s.narrowText()), std::string(size_t(n), 'k'));
    }
}

TEST(StringUTF8, RoundTripAndArbitraryBytes)
{
    // A fixed start value makes each run draw the same sequence, so a failure can be repeated. It
    // must not be 0, because shifts and XORs would then yield 0 forever.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&state]()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (int round = 0; round < 500; ++round)
    {
        // Any text of valid code points comes back unchanged, in the same width.
        std::u32string text;
        int n = static_cast<int>(next() % 40);
        for (int i = 0; i < n; ++i)
        {
            char32 c;
            // The four ranges cover one to four encoded bytes. Zero is left out because it would
            // end the text, and the third range stops at 0xD7FF, below the surrogates, which would
            // not survive the round trip.
            switch (next() % 4)
            {
                case 0:
                    c = static_cast<char32>(1 + next() % 0x7F);
                    break;
                case 1:
                    c = static_cast<char32>(0x80 + next() % 0x80);
                    break;
                case 2:
                    c = static_cast<char32>(0x100 + next() % (0xD800 - 0x100));
                    break;
                default:
                    c = static_cast<char32>(0x10000 + next() % 0x100000);
                    break;
            }
            text += c;
        }
        CString source(text.c_str());
        CBuffer<uint8_t> bytes;
        ASSERT_TRUE(source.toUTF8(bytes));
        CString back;
        ASSERT_TRUE(back.assignUTF8Bytes(reinterpret_cast<const char*>(bytes.data()), bytes.capacity() - 1));
        EXPECT_EQ(wideOf(back), text);
        bool anyWide = false;
        for (char32 c : text)
            anyWide = anyWide || c > 255;
        EXPECT_EQ(back.isWide(), anyWide);

        // Arbitrary bytes decode without harm, and what was decoded encodes again.
        std::string junk;
        int m = static_cast<int>(next() % 64);
        for (int i = 0; i < m; ++i)
            junk += static_cast<char>(next() & 0xFF);
        CString decoded;
        ASSERT_TRUE(decoded.assignUTF8Bytes(junk.data(), static_cast<int>(junk.size())));
        // A decoded character uses up at least one byte, so the text can't be longer than its
        // input.
        EXPECT_LE(decoded.length(), m);
        CBuffer<uint8_t> again;
        ASSERT_TRUE(decoded.toUTF8(again));
        CString reread;
        ASSERT_TRUE(
            reread.assignUTF8Bytes(reinterpret_cast<const char*>(again.data()), again.capacity() - 1));
        // The second decoding is compared with the first, not with the junk: skipped bytes and
        // overlong forms are not reproduced, but whatever came through the first time must be
        // stable.
        EXPECT_EQ(wideOf(reread), wideOf(decoded)) << "what was decoded writes back as itself";
    }
}
