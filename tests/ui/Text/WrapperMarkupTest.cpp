// The wrapper's behaviours beside its reports: the fonts the styles pick (and the styles restored with a
// wrap's break point), glyph fallbacks, the disabled prefix, paragraph operations, lazy re-wrapping
// (counted), the empty wrapper and the font object's errors.
#include "CFont.h"
#include "CFontObject.h"
#include "CTextWrapper.h"
#include "TextTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace zek::test
{
namespace
{

class WrapperTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(TextFixtureTree::get().error, "");
        ASSERT_EQ(allLines(w.setFontObject(TextFixtureTree::get().font("fixture"))), "");
        w.setTextAlignment(CTextWrapper::kLeft);
        w.setAvailableWidth(400);
    }
    // The style (CFontObject::Style) whose font holds the glyph of the element, -1 when none.
    int32_t styleOf(const CTextWrapper::Char& c, char32 code)
    {
        for (int32_t s = 0; s < CFontObject::kStyleCount; ++s)
            if (w.font(s) && w.font(s)->image(int32_t(code)) == c.image)
                return s;
        return -1;
    }
    const CTextWrapper::Line& line(int32_t p, int32_t l) { return *w.paragraph(p).lines[l]; }
    CTextWrapper w;
};

TEST_F(WrapperTest, TagsPickTheStyleFonts)
{
    w.addParagraph(CString("[B]a[I]b[/B]c[/I][SUP]d[/SUP][B][B]e[/B]f"));
    w.updateLayout();
    const CTextWrapper::Line& l = line(0, 0);
    ASSERT_EQ(l.chars.count(), 6);
    EXPECT_EQ(styleOf(l.chars[0], 'a'), CFontObject::kBold);
    EXPECT_EQ(styleOf(l.chars[1], 'b'), CFontObject::kBoldItalic);
    EXPECT_EQ(styleOf(l.chars[2], 'c'), CFontObject::kItalic);
    EXPECT_EQ(styleOf(l.chars[3], 'd'), CFontObject::kSuperscript);
    EXPECT_DOUBLE_EQ(l.chars[3].shiftY, l.chars[2].shiftY - 6.0);
    // Flags, not counters: one closing tag ends two opening ones.
    EXPECT_EQ(styleOf(l.chars[4], 'e'), CFontObject::kBold);
    EXPECT_EQ(styleOf(l.chars[5], 'f'), CFontObject::kRegular);
    EXPECT_EQ(l.chars[5].textIndex, 40u);
}

// A style that no text shows is never decoded: setFontObject decodes the regular font only, and a style's
// font is decoded when the first text of that style is wrapped (a tree of its own, so that no other test
// decoded them first).
TEST(WrapperFontsTest, AStyleIsDecodedWhenATextFirstShowsIt)
{
    CObject* root = CObject::create();
    root->initRoot(nullptr);
    ASSERT_EQ(loadTextData(root), "");
    auto* fonts = dynamic_cast<CFontObject*>(root->findObject(CString("font.fixture")));
    ASSERT_NE(fonts, nullptr);
    CTextWrapper w;
    ASSERT_EQ(allLines(w.setFontObject(fonts)), "");
    w.setAvailableWidth(400);
    for (int32_t style = 0; style < CFontObject::kStyleCount; ++style)
        EXPECT_EQ(fonts->isDecoded(style), style == CFontObject::kRegular) << style;
    w.addParagraph(CString("a[B]b[/B]"));
    w.updateLayout();
    const CTextWrapper::Line& l = *w.paragraph(0).lines[0];
    ASSERT_EQ(l.chars.count(), 2);
    EXPECT_EQ(l.chars[1].image, w.font(CFontObject::kBold)->image('b'));
    EXPECT_NE(w.font(CFontObject::kBold), w.font(CFontObject::kRegular));
    for (int32_t style = 0; style < CFontObject::kStyleCount; ++style)
        EXPECT_EQ(fonts->isDecoded(style), style == CFontObject::kRegular || style == CFontObject::kBold)
            << style;
    // Asked for, a style's font is there before any text shows it.
    EXPECT_NE(w.font(CFontObject::kItalic), nullptr);
    EXPECT_TRUE(fonts->isDecoded(CFontObject::kItalic));
    root->release();
}

// Broken at the space after "aa", the text after it is laid out again with the styles in force at the
// space: "bb" stays bold although the line overflowed at "cc", after the closing tag.
TEST_F(WrapperTest, AWrapRestoresTheStylesOfItsBreakPoint)
{
    w.setTextWrapped(true);
    w.setAvailableWidth(65);
    w.addParagraph(CString("[B]aa bb[/B]cc"));
    w.updateLayout();
    ASSERT_EQ(w.paragraph(0).lines.count(), 2);
    const CTextWrapper::Line& second = line(0, 1);
    ASSERT_EQ(second.chars.count(), 4);
    EXPECT_EQ(second.firstCharIndex, 6u);
    EXPECT_EQ(styleOf(second.chars[0], 'b'), CFontObject::kBold);
    EXPECT_EQ(styleOf(second.chars[1], 'b'), CFontObject::kBold);
    EXPECT_EQ(styleOf(second.chars[2], 'c'), CFontObject::kRegular);
    // The broken line is one pixel wider than its last glyph's right edge.
    EXPECT_DOUBLE_EQ(line(0, 0).width, 21.0);
}

// A word longer than the line (a path without spaces) breaks inside it: every line within the width, each
// character on exactly one line in order, and a shorter word after it still goes whole to the next line at
// its space. A line narrower than one glyph still holds one.
TEST_F(WrapperTest, AWordLongerThanTheLineBreaksInsideIt)
{
    const std::string path = "/home/someone/" + std::string(60, 'x') + "/Zekoran/";
    const CString text(("folder " + path + " and more").c_str());
    for (double width : {65.0, 120.0, 300.0, 3.0})
    {
        SCOPED_TRACE(width);
        CTextWrapper wrapped;
        ASSERT_EQ(allLines(wrapped.setFontObject(TextFixtureTree::get().font("fixture"))), "");
        wrapped.setTextAlignment(CTextWrapper::kLeft);
        wrapped.setTextWrapped(true);
        wrapped.setAvailableWidth(width);
        wrapped.addParagraph(text);
        wrapped.updateLayout();
        const CTextWrapper::Paragraph& para = wrapped.paragraph(0);
        ASSERT_GT(para.lines.count(), 2);
        std::string joined;
        for (const CTextWrapper::Line* line : para.lines)
        {
            ASSERT_GT(line->chars.count(), 0);
            if (line->chars.count() > 1)
                EXPECT_LE(line->width, width + 1.0) << "one pixel past the last glyph at most";
            EXPECT_EQ(line->chars[0].textIndex, line->firstCharIndex);
            for (const CTextWrapper::Char& c : line->chars)
                joined += char(text.charAt(int32_t(c.textIndex)));
            if (line != para.lines[para.lines.count() - 1])
                joined += '|';
        }
        std::string unbroken;
        for (char c : joined)
            if (c != '|' && c != ' ')
                unbroken += c;
        EXPECT_EQ(unbroken, "folder" + path + "andmore") << joined;
        if (width >= 120.0)
            EXPECT_TRUE(joined.starts_with("folder|/home/")) << joined;
    }
}

// Breaking a paragraph into lines changes none of its elements: each element of a wrapped layout, read by
// index and in order alike, is the element of the same character on one unbroken line (style, colour, colour
// name, offset and advance), and only spaces it broke at are missing.
TEST_F(WrapperTest, BreakingLinesChangesNoElement)
{
    const char* const texts[] = {
        "[C1]aaa bbb[/C1] ccc [C2]ddd [SUP]ee[/SUP] ff[/C2] gg",
        "[B]one [IMG=is.button#Dot:Red]two [I]three[/I] [IMG=is.button#Tall]four[/B] [C1]five six[/C1] seven",
        "a [C2]b[/C2] c [SUP]d[/SUP] e [C1]f [IMG=is.button#Dot:Blue][/C1] g h [B]i j[/B] k",
    };
    auto same = [](const CTextWrapper::Char& a, const CTextWrapper::Char& b)
    {
        return a.image == b.image && a.width == b.width && a.shiftY == b.shiftY &&
               a.textIndex == b.textIndex && a.colorMode == b.colorMode &&
               a.usesTextColor == b.usesTextColor && a.isGlyph == b.isGlyph && a.isRule == b.isRule &&
               a.isSpace == b.isSpace;
    };
    auto colorName = [](const CTextWrapper::Paragraph& p, const CTextWrapper::Char& c)
    { return c.colorIndex < 0 ? CString("-") : p.colorNames[c.colorIndex]; };
    for (const char* text : texts)
    {
        CTextWrapper unbroken;
        ASSERT_EQ(allLines(unbroken.setFontObject(TextFixtureTree::get().font("fixture"))), "");
        unbroken.addParagraph(CString(text));
        unbroken.updateLayout();
        ASSERT_EQ(unbroken.paragraph(0).lines.count(), 1);
        const CTextWrapper::Paragraph& whole = unbroken.paragraph(0);
        const auto& all = whole.lines[0]->chars;
        for (double width : {35.0, 55.0, 75.0, 105.0})
        {
            SCOPED_TRACE(testing::Message() << text << " at " << width);
            CTextWrapper wrapped;
            ASSERT_EQ(allLines(wrapped.setFontObject(TextFixtureTree::get().font("fixture"))), "");
            wrapped.setTextWrapped(true);
            wrapped.setAvailableWidth(width);
            wrapped.addParagraph(CString(text));
            wrapped.updateLayout();
            const CTextWrapper::Paragraph& para = wrapped.paragraph(0);
            ASSERT_GT(para.lines.count(), 1);
            int32_t k = 0;
            for (const CTextWrapper::Line* line : para.lines)
            {
                int32_t i = 0;
                for (const CTextWrapper::Char& c : line->chars)
                {
                    ASSERT_TRUE(same(c, line->chars[i++]));
                    while (k < all.count() && all[k].textIndex < c.textIndex)
                        EXPECT_TRUE(all[k++].isSpace) << "only spaces go at a break";
                    ASSERT_LT(k, all.count());
                    EXPECT_TRUE(same(c, all[k])) << "at " << c.textIndex;
                    EXPECT_EQ(colorName(para, c), colorName(whole, all[k]));
                    ++k;
                }
                EXPECT_EQ(i, line->chars.count());
            }
            EXPECT_EQ(k, all.count());
        }
    }
}

// Until the next layout, the lines of a paragraph whose text changed show the glyphs they were laid out with.
TEST_F(WrapperTest, LinesKeepTheirGlyphsUntilTheTextIsLaidOutAgain)
{
    w.addParagraph(CString("abc"));
    w.updateLayout();
    w.setParagraphText(0, CString("xyz"));
    ASSERT_EQ(line(0, 0).chars.count(), 3);
    EXPECT_EQ(styleOf(line(0, 0).chars[2], 'c'), CFontObject::kRegular);
    w.setParagraphText(0, CString("x"));
    EXPECT_EQ(styleOf(line(0, 0).chars[2], 'c'), CFontObject::kRegular);
    w.updateLayout();
    ASSERT_EQ(line(0, 0).chars.count(), 1);
    EXPECT_EQ(styleOf(line(0, 0).chars[0], 'x'), CFontObject::kRegular);
    // Its own text set again.
    w.setParagraphText(0, w.paragraph(0).text);
    EXPECT_EQ(w.paragraph(0).text, CString("x"));
}

TEST_F(WrapperTest, CharactersWithoutGlyphsFallBackOrTakeNoRoom)
{
    w.addParagraph(CString("a\tb"));
    CString wide("x");
    wide.appendCodePoint(0x4E2D);
    w.addParagraph(wide);
    w.updateLayout();
    EXPECT_EQ(line(0, 0).chars.count(), 2);
    EXPECT_DOUBLE_EQ(line(0, 0).width, 20.0);
    ASSERT_EQ(line(1, 0).chars.count(), 2);
    EXPECT_EQ(line(1, 0).chars[1].image, w.font(CFontObject::kRegular)->image(164));
    // A font without image 164 lays the character out as nothing.
    CTextWrapper ascii;
    ASSERT_EQ(allLines(ascii.setFontObject(TextFixtureTree::get().font("ascii"))), "");
    ascii.setAvailableWidth(400);
    ascii.addParagraph(wide);
    ascii.updateLayout();
    ASSERT_EQ(ascii.paragraph(0).lines.count(), 1);
    EXPECT_EQ(ascii.paragraph(0).lines[0]->chars.count(), 1);
    EXPECT_DOUBLE_EQ(ascii.paragraph(0).lines[0]->width, 8.0);
}

TEST_F(WrapperTest, TheDisabledPrefixIsSetAndCleared)
{
    w.addParagraph(CString("[N/A]Item"));
    EXPECT_TRUE(w.paragraph(0).isDisabled);
    EXPECT_TRUE(w.paragraph(0).text.equalsChars("Item"));
    EXPECT_TRUE(w.paragraph(0).sourceText.equalsChars("[N/A]Item"));
    EXPECT_TRUE(w.setParagraphTextIfChanged(0, CString("[N/A]Item")));
    EXPECT_FALSE(w.setParagraphTextIfChanged(0, CString("Item")));
    w.setParagraphText(0, CString("Item"));
    EXPECT_FALSE(w.paragraph(0).isDisabled);
    EXPECT_FALSE(w.setParagraphTextIfChanged(5, CString("x")));
}

TEST_F(WrapperTest, MaximumLengthCutsTheShownText)
{
    w.setMaxParagraphLength(3);
    w.addParagraph(CString("abcdef"));
    EXPECT_TRUE(w.paragraph(0).text.equalsChars("abc"));
}

TEST_F(WrapperTest, OnlyStaleParagraphsAreWrappedAgain)
{
    for (int i = 0; i < 10; ++i)
        w.addParagraph(CString("some words"));
    w.updateLayout();
    EXPECT_EQ(w.wrapCount(), 10);
    w.updateLayout();
    EXPECT_EQ(w.wrapCount(), 10);
    w.setParagraphText(3, CString("changed"));
    w.setParagraphText(3, CString("changed again"));
    w.updateLayout();
    EXPECT_EQ(w.wrapCount(), 12); // the dirty list may hold an index twice
    EXPECT_FALSE(w.setParagraphTextIfChanged(4, CString("some words")));
    w.updateLayout();
    EXPECT_EQ(w.wrapCount(), 12);
    w.setActiveParagraph(7);
    w.updateLayout();
    EXPECT_EQ(w.wrapCount(), 13);
    w.setActiveParagraph(2);
    w.updateLayout();
    EXPECT_EQ(w.wrapCount(), 15);
    w.setVisualScale(1.75);
    w.updateLayout();
    EXPECT_EQ(w.wrapCount(), 25);
    w.setVisualScale(1.75);
    w.setLineHeightModifier(2);
    w.updateLayout();
    EXPECT_EQ(w.wrapCount(), 25);
    w.setAvailableWidth(300);
    w.updateLayout();
    EXPECT_EQ(w.wrapCount(), 35);
}

TEST_F(WrapperTest, InsertAndRemoveKeepLineParagraphIndices)
{
    w.addParagraph(CString("a"));
    w.addParagraph(CString("b"));
    w.updateLayout();
    w.insertParagraph(0, CString("new"));
    EXPECT_EQ(line(1, 0).paragraphIndex, 1u);
    EXPECT_EQ(line(2, 0).paragraphIndex, 2u);
    w.removeParagraph(0);
    EXPECT_EQ(line(0, 0).paragraphIndex, 0u);
    EXPECT_EQ(line(1, 0).paragraphIndex, 1u);
    w.updateLayout();
    EXPECT_EQ(w.paragraphCount(), 2);
    EXPECT_EQ(line(0, 0).next, &line(1, 0));
    EXPECT_EQ(line(1, 0).prev, &line(0, 0));
    EXPECT_EQ(w.paragraph(7).lines.count(), 0);
}

// A paragraph changed before another is inserted or removed in front of it is still the one wrapped again.
TEST_F(WrapperTest, WaitingParagraphsFollowInsertionsAndRemovals)
{
    w.addParagraph(CString("a"));
    w.addParagraph(CString("b"));
    w.updateLayout();
    w.setParagraphText(1, CString("bbb"));
    w.insertParagraph(0, CString("new"));
    w.updateLayout();
    EXPECT_EQ(line(2, 0).chars.count(), 3);
    w.setParagraphText(2, CString("bb"));
    w.removeParagraph(0);
    w.updateLayout();
    EXPECT_EQ(line(1, 0).chars.count(), 2);
}

// The active prefix belongs to the index: a paragraph moved off it by an insertion or a removal is laid out
// again without the prefix, and the one moved onto it with the prefix (no element indexes past its text).
TEST_F(WrapperTest, TheActivePrefixStaysWithItsIndex)
{
    w.setActiveParagraphPrefix(CString("> "));
    w.addParagraph(CString("a"));
    w.addParagraph(CString("b"));
    w.setActiveParagraph(1);
    w.updateLayout();
    EXPECT_EQ(line(1, 0).chars.count(), 3);
    w.insertParagraph(0, CString("new"));
    w.updateLayout();
    EXPECT_EQ(line(1, 0).chars.count(), 3) << "\"a\" with the prefix";
    EXPECT_EQ(line(2, 0).chars.count(), 1) << "\"b\" without it";
    w.removeParagraph(0);
    w.updateLayout();
    EXPECT_EQ(line(0, 0).chars.count(), 1);
    EXPECT_EQ(line(1, 0).chars.count(), 3);
}

TEST_F(WrapperTest, AnEmptyWrapperGainsAParagraphUnlessAllowedNone)
{
    w.updateLayout();
    EXPECT_EQ(w.paragraphCount(), 1);
    CTextWrapper none;
    ASSERT_EQ(allLines(none.setFontObject(TextFixtureTree::get().font("fixture"))), "");
    none.setAllowNoParagraphs(true);
    double width = -1, height = -1;
    none.getSize(width, height);
    EXPECT_EQ(none.paragraphCount(), 0);
    EXPECT_DOUBLE_EQ(width, 0.0);
    EXPECT_DOUBLE_EQ(height, 9 * 0.9998 + 3);
}

TEST_F(WrapperTest, FontObjectsAndTheirMissingStyles)
{
    CTextWrapper plain;
    const std::string empty = allLines(plain.setFontObject(nullptr));
    EXPECT_EQ(empty.rfind("Font object is empty.\nSources/UI/Text/CTextWrapper.cpp( ", 0), 0u) << empty;
    EXPECT_EQ(plain.font(CFontObject::kRegular), nullptr);
    CStringList dump;
    plain.dumpLayout(dump);
    EXPECT_TRUE(dump.isEmpty());
    ASSERT_EQ(allLines(plain.setFontObject(TextFixtureTree::get().font("plain"))), "");
    for (int32_t s = 0; s < CFontObject::kStyleCount; ++s)
        EXPECT_EQ(plain.font(s), plain.font(CFontObject::kRegular));
}

// The line index holds every line by its top in ascending order; lines of no height share their key with the
// next line, which replaces them, and lines of negative height (a large negative modifier) still sort.
TEST_F(WrapperTest, TheLineIndexSortsLinesByTheirTops)
{
    for (const char* p : {"a", "b", "c"})
        w.addParagraph(CString(p));
    w.setLineHeightModifier(-12); // lines of height 0: one key, the last line
    w.updateLayout();
    ASSERT_EQ(w.lineIndex().count(), 1);
    EXPECT_EQ(w.lineIndex()[0].line, &line(2, 0));
    w.setLineHeightModifier(-20); // lines of height -8
    w.updateLayout();
    const CArray<CTextWrapper::LineKey>& index = w.lineIndex();
    ASSERT_EQ(index.count(), 3);
    EXPECT_EQ(index[0].y, -16.0);
    EXPECT_EQ(index[0].line, &line(2, 0));
    EXPECT_EQ(index[2].y, 0.0);
    EXPECT_EQ(index[2].line, &line(0, 0));
    w.setLineHeightModifier(0);
    w.setTextAlignmentV(false);
    w.setAvailableHeight(100);
    w.updateLayout();
    ASSERT_EQ(w.lineIndex().count(), 3);
    EXPECT_EQ(w.lineIndex()[2].y, 24.0) << "centring moves the lines, not their keys";
    EXPECT_EQ(w.lineIndex()[2].line, &line(2, 0));
    EXPECT_NEAR(line(2, 0).y, 24.0 + 32.0, 1e-3);
}

TEST_F(WrapperTest, HostileScalesAreIgnored)
{
    w.setVisualScale(0.0);
    w.setVisualScale(-2.0);
    w.setVisualScale(1.0 / 0.0);
    EXPECT_DOUBLE_EQ(w.visualScale(), 1.0);
}

} // namespace
} // namespace zek::test
