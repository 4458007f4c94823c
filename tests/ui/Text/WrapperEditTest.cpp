// The wrapper's caret, selection, hit testing and editing on the fixture font (every glyph 10 pixels wide,
// lines 12 pixels tall, left aligned in 200 pixels): key scripts against the text, caret and selection they
// leave, the clipboard through a recording owner, the undo history, and the selection rectangles.
#include "CTextWrapper.h"
#include "TextTestSupport.h"

#include <gtest/gtest.h>

#include <map>

namespace zek::test
{
namespace
{

// Records repaints and holds the clipboard's text.
class CRecordingOwner : public CTextWrapperOwner
{
public:
    void invalidateTextRect(double, double, double, double) noexcept override { ++repaints; }
    void invalidateAllText() noexcept override { ++repaints; }
    void readClipboard(CString& out, int32_t) noexcept override { out = clipboard; }
    void writeClipboard(const CString& text) noexcept override
    {
        clipboard = text;
        ++writes;
    }
    CString clipboard;
    int repaints = 0;
    int writes = 0;
};

class WrapperEditTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TextFixtureTree& tree = TextFixtureTree::get();
        ASSERT_EQ(tree.error, "");
        ASSERT_EQ(allLines(w.setFontObject(tree.font("fixture"))), "");
        w.setTextAlignment(CTextWrapper::kLeft);
        w.setAvailableWidth(200);
        w.setOwner(&owner);
    }
    // Paragraphs separated by '|', the caret at paragraph p, index i.
    void start(const std::string& text, int p = 0, int i = 0)
    {
        w.clear();
        size_t from = 0;
        for (;;)
        {
            const size_t bar = text.find('|', from);
            w.addParagraph(fromUtf8(text.substr(from, bar - from)));
            if (bar == std::string::npos)
                break;
            from = bar + 1;
        }
        w.updateLayout();
        w.placeAtIndex(p, i, const_cast<CTextWrapper::TextPosition&>(w.caret()), false, true, false);
        w.collapseSelection(false);
    }
    // Keys: characters as themselves, <NAME> for the editing keys (C- ctrl, S- shift).
    bool run(const std::string& script)
    {
        static const std::map<std::string, int32_t> keys{
            {"ESC", CTextWrapper::kKeyEscape},   {"DEL", CTextWrapper::kKeyDelete},
            {"BS", CTextWrapper::kKeyBackspace}, {"TAB", CTextWrapper::kKeyTab},
            {"RET", CTextWrapper::kKeyReturn},   {"HOME", CTextWrapper::kKeyHome},
            {"END", CTextWrapper::kKeyEnd},      {"LEFT", CTextWrapper::kKeyLeft},
            {"RIGHT", CTextWrapper::kKeyRight},  {"UP", CTextWrapper::kKeyUp},
            {"DOWN", CTextWrapper::kKeyDown},    {"ALL", CTextWrapper::kKeySelectAll},
            {"CUT", CTextWrapper::kKeyCut},      {"COPY", CTextWrapper::kKeyCopy},
            {"PASTE", CTextWrapper::kKeyPaste},  {"UNDO", CTextWrapper::kKeyUndo},
            {"REDO", CTextWrapper::kKeyRedo}};
        bool leave = false;
        const CString text = fromUtf8(script);
        for (int k = 0; k < text.length(); ++k)
        {
            const char32 c = text.charAt(k);
            if (c != '<')
            {
                w.handleKey(int32_t(c), false, false, leave);
                continue;
            }
            const int end = text.findChar('>', k);
            std::string name = utf8(text.substr(k + 1, end - k - 1));
            k = end;
            bool ctrl = false, shift = false;
            while (name.size() > 2 && name[1] == '-')
            {
                (name[0] == 'C' ? ctrl : shift) = true;
                name = name.substr(2);
            }
            w.handleKey(keys.at(name), ctrl, shift, leave);
        }
        return leave;
    }
    std::string texts()
    {
        std::string out;
        for (int32_t i = 0; i < w.paragraphCount(); ++i)
            out += (i ? "|" : "") + utf8(w.paragraph(i).text);
        return out;
    }
    std::string where(const CTextWrapper::TextPosition& p)
    {
        return std::to_string(w.paragraphAt(p)) + ":" + std::to_string(p.charIndex);
    }
    std::string state()
    {
        return texts() + " caret " + where(w.caret()) + " sel " + where(w.selectionAnchor()) + "-" +
               where(w.selectionEnd());
    }
    CTextWrapper w;
    CRecordingOwner owner;
};

TEST_F(WrapperEditTest, ClicksPlaceTheCaretBeforeTheNearerCharacter)
{
    start("ab");
    const std::pair<double, uint32_t> cases[] = {{4, 0}, {5, 1}, {25, 2}, {-3, 0}};
    for (const auto& [x, index] : cases)
    {
        w.mousePress(false, x, 6);
        EXPECT_EQ(w.caret().charIndex, index) << x;
        EXPECT_DOUBLE_EQ(w.caret().x, index * 10.0) << x;
    }
    // A read-only text keeps its caret.
    w.setReadOnly(true);
    w.mousePress(false, 25, 6);
    EXPECT_EQ(w.caret().charIndex, 0u);
}

TEST_F(WrapperEditTest, JustifyGapsCountAfterSpaces)
{
    w.setTextWrapped(true);
    w.setTextAlignment(CTextWrapper::kJustify);
    w.setAvailableWidth(100);
    start("aa bb cc dd ee");
    const CTextWrapper::Line* line = w.findLineAtY(1, false);
    ASSERT_TRUE(line);
    ASSERT_GT(line->justifyGap, 0.0);
    // "aa bb cc" wraps to 100 pixels: two gaps share the 20 spare pixels.
    const double gap = line->justifyGap;
    w.mousePress(false, 30 + gap + 1, 6);
    EXPECT_EQ(w.caret().charIndex, 3u);
    EXPECT_DOUBLE_EQ(w.caret().x, 30 + gap);
}

TEST_F(WrapperEditTest, SelectionRectangles)
{
    start("abcd|efgh|ijkl", 0, 1);
    w.extendSelection(
        [&]
        {
            CTextWrapper::TextPosition p;
            w.placeAtIndex(2, 2, p, false, false, false);
            return p;
        }());
    const CTextWrapper::Rect* r = w.selectionRects();
    EXPECT_DOUBLE_EQ(r[0].x, 10);
    EXPECT_DOUBLE_EQ(r[0].w, 190);
    EXPECT_DOUBLE_EQ(r[1].y, r[0].y + r[0].h);
    EXPECT_DOUBLE_EQ(r[1].w, 200);
    EXPECT_DOUBLE_EQ(r[2].x, 0);
    EXPECT_DOUBLE_EQ(r[2].w, 21);
    // Read-only: none.
    w.setReadOnly(true);
    w.updateSelectionRects();
    EXPECT_DOUBLE_EQ(r[0].w, 0);
    EXPECT_DOUBLE_EQ(r[2].w, 0);
}

TEST_F(WrapperEditTest, SeparatorsAndDisabledParagraphs)
{
    start(std::string("a|") + CTextWrapper::kSeparatorText + "|[N/A]b|c");
    const CTextWrapper::Paragraph& sep = w.paragraph(1);
    EXPECT_FALSE(w.findLineAtY(sep.startY, false));
    EXPECT_TRUE(w.isDisabledAtY(w.paragraph(2).startY + 1));
    w.setParagraphSelectable(true);
    w.selectParagraphAtY(w.paragraph(2).startY + 1);
    EXPECT_EQ(w.selectedParagraph(), -1);
    w.selectParagraphAtY(w.paragraph(3).startY + 1);
    EXPECT_EQ(w.selectedParagraph(), 3);
}

// Lines centred a fraction of a pixel below their rows' tops (a visual scale that makes the font's line
// fractional): the point at a row's top, where its paragraph's band starts, finds that row's line, as does
// every point down to the line's centred bottom; above the first row and below the last nothing.
TEST_F(WrapperEditTest, ALineHoldsItsRowFromTheRowsTop)
{
    w.setVisualScale(1.3);
    start("a|b|c");
    const CTextWrapper::Line* first = w.findLineAtY(w.paragraph(0).startY + 2, false);
    ASSERT_TRUE(first);
    ASSERT_GT(first->y, w.paragraph(0).startY) << "the fixture's lines are centred lower than their rows";
    for (int32_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        const CTextWrapper::Paragraph& p = w.paragraph(i);
        for (const double y : {p.startY, p.startY + p.height / 2, p.startY + p.height - 0.01})
        {
            const CTextWrapper::Line* line = w.findLineAtY(y, false);
            ASSERT_TRUE(line) << y;
            EXPECT_EQ(line->paragraphIndex, uint32_t(i)) << y;
        }
    }
    EXPECT_FALSE(w.findLineAtY(-0.5, false));
    const CTextWrapper::Line* last = w.findLineAtY(w.paragraph(2).startY + 1, false);
    ASSERT_TRUE(last);
    EXPECT_FALSE(w.findLineAtY(last->y + last->height, false));
    // A click at a row's top selects that row.
    w.setParagraphSelectable(true);
    w.selectParagraphAtY(w.paragraph(1).startY);
    EXPECT_EQ(w.selectedParagraph(), 1);
}

TEST_F(WrapperEditTest, BlinkSkipsATickAfterAKeyThenHides)
{
    start("ab", 0, 2);
    w.focus(false, false);
    EXPECT_TRUE(w.caretVisible());
    w.blinkCaret();
    EXPECT_TRUE(w.caretVisible());
    w.blinkCaret();
    EXPECT_FALSE(w.caretVisible());
    run("c");
    EXPECT_TRUE(w.caretVisible());
    w.blinkCaret();
    EXPECT_TRUE(w.caretVisible());
}

struct Script
{
    const char* start;
    int paragraph;
    int index;
    int maxLength;
    const char* keys;
    const char* expected;
};

TEST_F(WrapperEditTest, KeyScripts)
{
    const Script scripts[] = {
        {"abc", 0, 3, 3, "d", "abc caret 0:3 sel 0:3-0:3"},
        {"abc", 0, 3, 5, "<TAB>", "abc   caret 0:5 sel 0:5-0:5"},
        {"ab|cd", 1, 0, 0, "<BS>", "abcd caret 0:2 sel 0:2-0:2"},
        {"ab|cd", 0, 2, 0, "<DEL>", "abcd caret 0:2 sel 0:2-0:2"},
        {"ab cd", 0, 5, 0, "<C-BS>", "ab  caret 0:3 sel 0:3-0:3"},
        {"ab cd", 0, 0, 0, "<C-DEL>", " cd caret 0:0 sel 0:0-0:0"},
        {"abc|def|ghi", 0, 1, 0, "<S-DOWN><S-DOWN><S-RIGHT>x", "axi caret 0:2 sel 0:2-0:2"},
        {"abcd", 0, 1, 0, "<S-RIGHT><S-RIGHT>", "abcd caret 0:3 sel 0:1-0:3"},
        {"abcd", 0, 2, 0, "<RET>", "ab|cd caret 1:0 sel 1:0-1:0"},
        {"abcd", 0, 2, 0, "<C-RET>", "ab\ncd caret 0:3 sel 0:3-0:3"},
        {"abc|def", 1, 2, 0, "<UP><UP>", "abc|def caret 0:0 sel 0:0-0:0"},
        {"abc|def", 0, 1, 0, "<DOWN><DOWN>", "abc|def caret 1:3 sel 1:3-1:3"},
        {"abc", 0, 2, 0, "<HOME>", "abc caret 0:0 sel 0:0-0:0"},
        {"abc", 0, 0, 0, "<END>", "abc caret 0:3 sel 0:3-0:3"},
        {"ab cd", 0, 5, 0, "<C-LEFT>", "ab cd caret 0:3 sel 0:3-0:3"},
        {"ab", 0, 1, 0, "<ALL>x", "x caret 0:1 sel 0:1-0:1"},
        {"", 0, 0, 0, "a b<UNDO>", "a caret 0:1 sel 0:1-0:1"},
        {"", 0, 0, 0, "a b<UNDO><REDO>", "a b caret 0:3 sel 0:3-0:3"},
        {"", 0, 0, 0, "a b<UNDO><UNDO>", "a caret 0:1 sel 0:1-0:1"},
        {"", 0, 0, 0, "a b<UNDO><REDO><UNDO>", "a caret 0:1 sel 0:1-0:1"},
        {"abc", 0, 3, 0, "<BS><BS><UNDO>", "ab caret 0:2 sel 0:2-0:2"},
    };
    for (const Script& s : scripts)
    {
        w.setMaxParagraphLength(s.maxLength);
        start(s.start, s.paragraph, s.index);
        run(s.keys);
        EXPECT_EQ(state(), s.expected) << s.start << " / " << s.keys;
    }
}

// The first line starts a little below 0 (ascent x 0.9998): select-all still finds it, so typing over
// a selection of several lines lands on the first.
TEST_F(WrapperEditTest, SelectAllOverSeveralLines)
{
    start("ab|cd", 1, 1);
    run("<ALL>x");
    EXPECT_EQ(state(), "x caret 0:1 sel 0:1-0:1");
}

// Left from the second character of a wrapped paragraph's second line stays on that line.
TEST_F(WrapperEditTest, LeftStaysOnTheWrappedLineHoldingTheIndex)
{
    w.setTextWrapped(true);
    w.setAvailableWidth(50);
    start("aaaa bbbb", 0, 6);
    const CTextWrapper::Line* second = w.findLineAtY(w.caret().lineY, true);
    ASSERT_TRUE(second && second->prev);
    ASSERT_EQ(second->firstCharIndex, 5u);
    run("<LEFT>");
    EXPECT_EQ(w.caret().charIndex, 5u);
    EXPECT_DOUBLE_EQ(w.caret().lineY, second->y);
    EXPECT_DOUBLE_EQ(w.caret().x, 0.0);
    // The next Left crosses to the first line (the wrapped space is not on a line).
    run("<LEFT>");
    EXPECT_LT(w.caret().charIndex, 5u);
    EXPECT_NE(w.caret().lineY, second->y);
}

TEST_F(WrapperEditTest, EscapeCancelsAndLeaves)
{
    start("ab", 0, 1);
    EXPECT_TRUE(run("<ESC>"));
    EXPECT_TRUE(w.isCancelled());
    w.focus(false, false);
    EXPECT_FALSE(w.isCancelled());
}

TEST_F(WrapperEditTest, Copy)
{
    start("a\nb|cd", 0, 0);
    run("<S-RIGHT><S-RIGHT><S-RIGHT><COPY>");
    EXPECT_EQ(utf8(owner.clipboard), "a\nb");
    start("a\nb|cd", 0, 0);
    run("<S-DOWN><S-DOWN><S-RIGHT><COPY>");
    EXPECT_EQ(utf8(owner.clipboard), "a[BR]b\r\nc");
    // Cutting a password puts nothing on the clipboard but still deletes.
    owner.writes = 0;
    w.setPassword(true);
    start("secret", 0, 0);
    run("<ALL><COPY><ALL><CUT>");
    EXPECT_EQ(owner.writes, 0);
    EXPECT_EQ(texts(), "");
}

TEST_F(WrapperEditTest, Paste)
{
    struct Case
    {
        const char* clipboard;
        const char* accept;
        const char* expected;
    };
    const Case cases[] = {
        {"one\n\ntwo", "", "one|two"},
        {"a\r\nb", "", "a|b"},
        {"1a2\n3", "0123456789", "123"},
        {"a\xF0\x9F\x98\x80"
         "b",
         "", "ab"},
        {"{x}", "", "{x}"},
        {"p[BR]q", "", "p\nq"},
    };
    for (const Case& c : cases)
    {
        w.setAcceptChars(fromUtf8(c.accept));
        owner.clipboard = fromUtf8(c.clipboard);
        start("");
        run("<PASTE>");
        EXPECT_EQ(texts(), c.expected) << c.clipboard;
    }
}

} // namespace
} // namespace zek::test
