// The UTF-16 string helpers: bounded copies, UTF-8 conversions and number texts.
#include "Base/UString.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

using namespace Steinberg;

// The size argument counts the terminator as well: 4 leaves room for three characters, so "abcdef"
// becomes "abc".
TEST(Vst3Strings, CopiesAreBoundedAndTerminated)
{
    char16 small[4];
    strncpy16(small, u"abcdef", 4);
    EXPECT_EQ(std::u16string(small), u"abc");
    str8ToStr16(small, "xyz123", 4);
    EXPECT_EQ(std::u16string(small), u"xyz");
    char narrow[3];
    strncpy8(narrow, "hello", 3);
    EXPECT_STREQ(narrow, "he");
    // Narrowing keeps a character that fits in one byte, here U+00E9 as 0xE9, and puts '?' in
    // place of one that does not.
    str16ToStr8(narrow, u"\u00e9\u4e2d", 3);
    EXPECT_EQ(static_cast<unsigned char>(narrow[0]), 0xE9);
    EXPECT_EQ(narrow[1], '?');
    // A null source counts as empty text: the copy still writes a terminator, and strlen16 returns
    // 0.
    strncpy16(small, nullptr, 4);
    EXPECT_EQ(small[0], 0);
    EXPECT_EQ(strlen16(u"four"), 4);
    EXPECT_EQ(strlen16(nullptr), 0);
    EXPECT_EQ(strcmp16(u"abc", u"abd"), -1);
    EXPECT_EQ(strcmp16(u"abc", u"abc"), 0);
}

TEST(Vst3Strings, Utf8RoundTripsThroughUtf16)
{
    // The literal is split before the "e" because a hex escape takes in all hex digits that follow
    // it, and "e" is one. The text covers UTF-8 sequences of one to four bytes.
    const char* text = "Gr\xC3\xBC\xC3\x9F"
                       "e \xE4\xB8\xAD \xF0\x9F\x8E\xB5";
    char16 wide[32];
    utf8ToUtf16(wide, text, 32);
    EXPECT_EQ(std::u16string(wide), u"Grüße 中 🎵");
    char back[64];
    utf16ToUtf8(back, wide, 64);
    EXPECT_STREQ(back, text);
}

TEST(Vst3Strings, ConversionsNeverSplitACharacterOrOverrun)
{
    char16 wide[3];
    utf8ToUtf16(wide, "a\xF0\x9F\x8E\xB5", 3); // the pair does not fit after "a"
    EXPECT_EQ(std::u16string(wide), u"a");
    char narrow[3];
    utf16ToUtf8(narrow, u"a\u00e9", 3); // the two bytes of é do not fit after "a"
    EXPECT_STREQ(narrow, "a");
}

TEST(Vst3Strings, MalformedInputBecomesReplacementCharacters)
{
    struct Case
    {
        const char* input;
        std::u16string expected;
    };
    // A sequence that is malformed as a whole yields one replacement character, even for the three
    // bytes of the surrogate, and a valid "a" after the bad byte is kept.
    const Case cases[] = {
        {"\xFF"
         "a",
         u"\uFFFDa"}, // invalid lead byte
        {"\xC3"
         "a",
         u"\uFFFDa"},                // missing continuation
        {"\xC0\xAF", u"\uFFFD"},     // overlong encoding
        {"\xED\xA0\x80", u"\uFFFD"}, // encoded surrogate
        {"\xE4\xB8", u"\uFFFD"},     // cut at the end of the text
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        char16 wide[8];
        utf8ToUtf16(wide, c.input, 8);
        EXPECT_EQ(std::u16string(wide), c.expected) << c.input;
    }
    char narrow[8];
    // A high surrogate without its partner becomes U+FFFD, three bytes in UTF-8, and the "x" after
    // it survives.
    const char16 lone[] = {0xD800, u'x', 0};
    utf16ToUtf8(narrow, lone, 8);
    EXPECT_STREQ(narrow, "\xEF\xBF\xBDx");
}

TEST(Vst3Strings, NumbersPrintAndScan)
{
    UString128 text;
    text.printFloat(-1.23456, 2);
    char ascii[32];
    text.toAscii(ascii, sizeof ascii);
    EXPECT_STREQ(ascii, "-1.23");
    double value = 0;
    // Scanning skips the leading space and ignores the unit after the number; text without a
    // number makes it fail.
    EXPECT_TRUE(UString128(" 0.75 dB").scanFloat(value));
    EXPECT_DOUBLE_EQ(value, 0.75);
    EXPECT_FALSE(UString128("abc").scanFloat(value));
    EXPECT_FALSE(UString128("").scanFloat(value));
    int64 integer = 0;
    EXPECT_TRUE(UString128("-42").scanInt(integer));
    EXPECT_EQ(integer, -42);
    // Printing replaces the earlier "-1.23", while append adds to what is there.
    text.printInt(123);
    text.append(u"!");
    EXPECT_EQ(std::u16string(text.get()), u"123!");
}

// A host may switch the process to a locale with a decimal comma; parameter texts keep their point.
TEST(Vst3Strings, NumbersIgnoreTheProcessLocale)
{
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // Copied at once, because a later setlocale call may overwrite the string behind the returned
    // pointer.
    const std::string saved = previous ? previous : "C";
    bool comma = false;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8"})
    {
        // Returns null and leaves the locale unchanged when the name is not installed, so the loop
        // can simply try the next one.
        if (std::setlocale(LC_ALL, name))
        {
            comma = true;
            break;
        }
    }
    if (!comma)
    {
        GTEST_SKIP() << "no locale with a decimal comma is available (set LOCPATH)";
    }
    UString128 text;
    text.printFloat(0.5, 1);
    char ascii[32];
    text.toAscii(ascii, sizeof ascii);
    double value = 0;
    const bool scanned = UString128("2.25").scanFloat(value);
    // Restored before the checks, with the results already held in variables, so later tests in
    // this process do not inherit the comma locale.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_STREQ(ascii, "0.5");
    EXPECT_TRUE(scanned);
    EXPECT_DOUBLE_EQ(value, 2.25);
}
