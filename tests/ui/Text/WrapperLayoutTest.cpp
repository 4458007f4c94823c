// The wrapper's layout reports at 100 %, 125 % and 175 % against golden texts (goldens/layout-<percent>.txt):
// each case's report from dumpLayout, followed by each line's x, width, justify gap and the laid-out
// characters it holds ('@' for an inline image, '_' for the rule, a digit after an element in text colour 1
// or 2), so that breaks, alignment and masking show.
#include "CFont.h"
#include "CTextWrapper.h"
#include "TextTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

namespace zek::test
{
namespace
{

// Runs a fixed table of texts and settings through the wrapper and compares the result with stored
// text. For each percentage the test has reportAt build one report. It takes the entries of
// cases() in order, gives each a fresh wrapper, and appends dumpLayout's output and then the lines
// as linesOf prints them. The whole report is compared as one string, so adding, reordering or
// renaming a case changes the golden of every scale.
struct LayoutCase
{
    const char* name;
    // Runs after the font and scale are set and before the first paragraph is added.
    std::function<void(CTextWrapper&)> setup;
    std::vector<const char*> paragraphs;
};

std::string fixed2(double v)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", v);
    return buffer;
}

// The character whose glyph the element shows ('?' when not printable ASCII).
char characterOf(CTextWrapper& w, const CTextWrapper::Char& c)
{
    // Searches backwards from image to code, styles in order and the first match winning, so a
    // bold 'a' and a regular 'a' both print as 'a'. The imageCount test keeps image() within a
    // font holding fewer images.
    for (int32_t s = 0; s < CFontObject::kStyleCount; ++s)
        for (int32_t code = 32; code < 127 && w.font(s) && code < w.font(s)->imageCount(); ++code)
            if (w.font(s)->image(code) == c.image)
                return char(code);
    return '?';
}

// The lines of a wrapper as text: "Line p.l x w gap |characters|".
std::string linesOf(CTextWrapper& w)
{
    // Asks for no layout itself: it reads the lines as they stand, so reportAt fills the dump
    // first.
    std::string out;
    for (int32_t p = 0; p < w.paragraphCount(); ++p)
    {
        const CTextWrapper::Paragraph& para = w.paragraph(p);
        for (int32_t l = 0; l < para.lines.count(); ++l)
        {
            const CTextWrapper::Line& line = *para.lines[l];
            out += "Line " + std::to_string(p) + "." + std::to_string(l) + " x " + fixed2(line.x) + " w " +
                   fixed2(line.width) + " gap " + fixed2(line.justifyGap) + " shift " +
                   fixed2(line.contentShiftY) + " first " + std::to_string(line.firstCharIndex) + " |";
            for (const CTextWrapper::Char& c : line.chars)
            {
                if (!c.isGlyph)
                    out += c.isRule ? '_' : '@';
                else
                    out += characterOf(w, c);
                // The digit follows its character directly: the text "c1" in colour 1 prints as
                // "c111".
                if (c.colorMode != 0)
                    out += std::to_string(c.colorMode);
            }
            out += "|\n";
        }
    }
    return out;
}

const std::vector<LayoutCase>& cases()
{
    // Built on the first call and shared by all scales, so the returned reference stays valid.
    static const std::vector<LayoutCase> list = {
        {"every tag, wrapped left in 200",
         [](CTextWrapper& w)
         {
             w.setTextWrapped(true);
             w.setTextAlignment(CTextWrapper::kLeft);
             w.setAvailableWidth(200);
         },
         {"[B]bold[/B] [I]it[/I] [B][I]bi[/I][/B] [C1]c1[C2]c2[/C2][/C1] x[SUP]2[/SUP]", "a[BR]b", "ends\n",
          "[X] and [lone", "[IMG=is.button#Tall] tall [IMG=is.button#Dot:Accent] dot",
          "[IMG=is.nothing#Dot] missing", "[N/A]disabled"}},
        {"justified in 100 (last line unstretched)",
         [](CTextWrapper& w)
         {
             w.setTextWrapped(true);
             w.setTextAlignment(CTextWrapper::kJustify);
             w.setAvailableWidth(100);
         },
         {"aa bb cc dd ee ff gg hh"}},
        {"right aligned in 120, right inset 5",
         [](CTextWrapper& w)
         {
             w.setTextAlignment(CTextWrapper::kRight);
             w.setAvailableWidth(120);
             w.setInsets(0, 0, 5, 0);
         },
         {"right", ""}},
        {"password, active paragraph 1 with prefix '> '",
         [](CTextWrapper& w)
         {
             w.setTextAlignment(CTextWrapper::kLeft);
             w.setAvailableWidth(200);
             w.setPassword(true);
             w.setActiveParagraphPrefix(CString("> "));
             // Set while there are no paragraphs yet; index 1 becomes "pass word" once reportAt
             // adds the texts.
             w.setActiveParagraph(1);
         },
         {"secret", "pass word"}},
        {"separator, centred",
         [](CTextWrapper& w) { w.setAvailableWidth(150); },
         {"above", CTextWrapper::kSeparatorText, "below"}},
        {"line-height modifier 3, spacing 4, centred vertically in 100",
         [](CTextWrapper& w)
         {
             w.setTextAlignment(CTextWrapper::kLeft);
             w.setAvailableWidth(200);
             w.setLineHeightModifier(3);
             w.setParagraphSpacing(4);
             // False centres the text: three 12-pixel lines in a height of 100 would move down by
             // (100 - 36) / 2 = 32.
             w.setTextAlignmentV(false);
             w.setAvailableHeight(100);
         },
         {"one", "two"}},
        {"an overflowing long word, wrapped in 50",
         [](CTextWrapper& w)
         {
             w.setTextWrapped(true);
             w.setTextAlignment(CTextWrapper::kLeft);
             // At 100 % the ten glyphs before the space take 10 pixels each, 100 in all, so the
             // word cannot fit on one line.
             w.setAvailableWidth(50);
         },
         {"abcdefghij kl"}},
        {"width below 1: no lines",
         [](CTextWrapper& w)
         {
             w.setTextWrapped(true);
             w.setAvailableWidth(0.5);
         },
         {"nothing"}},
    };
    return list;
}

std::string reportAt(double scale)
{
    std::string out;
    TextFixtureTree& tree = TextFixtureTree::get();
    for (const LayoutCase& c : cases())
    {
        CTextWrapper w;
        // EXPECT rather than ASSERT, which needs a function returning void.
        EXPECT_EQ(allLines(w.setFontObject(tree.font("fixture"))), "");
        w.setVisualScale(scale);
        c.setup(w);
        for (const char* p : c.paragraphs)
            w.addParagraph(CString(p));
        CStringList dump;
        w.dumpLayout(dump);
        out += std::string("== ") + c.name + "\n" + joined(dump) + linesOf(w);
    }
    return out;
}

class WrapperLayoutTest : public ::testing::TestWithParam<int>
{
};

TEST_P(WrapperLayoutTest, ReportsMatchTheGoldens)
{
    ASSERT_EQ(TextFixtureTree::get().error, "");
    // The same number picks the scale and the golden's name; dividing by 100.0 keeps the fraction,
    // so 125 gives 1.25 and not 1.
    const int percent = GetParam();
    const std::string report = reportAt(percent / 100.0);
    const std::string path = std::string(ZEK_TEXT_GOLDENS) + "/layout-" + std::to_string(percent) + ".txt";
    const char* update = std::getenv("ZEK_UPDATE_GOLDENS");
    // Only the exact value "1" rewrites; the null test must come first, as a string cannot be made
    // from null.
    if (update && std::string(update) == "1")
    {
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the skip leaves the test uncompared.
        std::ofstream(path, std::ios::binary) << report;
        GTEST_SKIP() << "rewrote " << path;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path << " is missing";
    std::stringstream golden;
    golden << in.rdbuf();
    EXPECT_EQ(report, golden.str());
}

// A percentage added here needs its own golden, which a run with ZEK_UPDATE_GOLDENS=1 writes.
INSTANTIATE_TEST_SUITE_P(Scales, WrapperLayoutTest, ::testing::Values(100, 125, 175));

} // namespace
} // namespace zek::test
