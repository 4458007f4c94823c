// The wrapper on lists longer than it lays out at once (the fixture font: rows of 12 pixels, glyphs 10 wide):
// which paragraphs a layout lays out (counted by wrapCount) for the range shown, rows taller or shorter than
// the lines standing in for them, hit tests, keys and trimming across rows not laid out yet.
#include "CTextWrapper.h"
#include "TextTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace zek::test
{
namespace
{

constexpr double kRow = 12.0;

class WrapperLongListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TextFixtureTree& tree = TextFixtureTree::get();
        ASSERT_EQ(tree.error, "");
        ASSERT_EQ(allLines(w.setFontObject(tree.font("fixture"))), "");
        w.setTextAlignment(CTextWrapper::kLeft);
        w.setAvailableWidth(200);
        w.setAllowNoParagraphs(true);
    }
    // count items "Item <i>", or text(i) when given.
    void fill(int32_t count, std::string (*text)(int32_t) = nullptr)
    {
        for (int32_t i = 0; i < count; ++i)
            w.addParagraph(CString((text ? text(i) : "Item " + std::to_string(i)).c_str()));
    }
    // Every line of the index: key, paragraph, y, height, width and whether its links lead to its neighbours.
    std::string placement()
    {
        std::string out;
        const CArray<CTextWrapper::LineKey>& index = w.lineIndex();
        for (int32_t k = 0; k < index.count(); ++k)
        {
            const CTextWrapper::Line* line = index[k].line;
            const bool linked = (k == 0 || line->prev == index[k - 1].line) &&
                                (k + 1 == index.count() || line->next == index[k + 1].line);
            out += std::to_string(index[k].y) + " " + std::to_string(line->paragraphIndex) + " " +
                   std::to_string(line->y) + " " + std::to_string(line->height) + " " +
                   std::to_string(line->width) + (linked ? "\n" : " unlinked\n");
        }
        return out + "width " + std::to_string(w.textWidth()) + " height " + std::to_string(w.textHeight());
    }
    CTextWrapper w;
};

TEST_F(WrapperLongListTest, AListUpToTheEagerCountIsLaidOutWholeAndALongerOneWaits)
{
    fill(CTextWrapper::kEagerParagraphs);
    w.updateLayout();
    EXPECT_EQ(w.wrapCount(), CTextWrapper::kEagerParagraphs);
    EXPECT_EQ(w.pendingCount(), 0);

    w.clear();
    const int64_t before = w.wrapCount();
    fill(CTextWrapper::kEagerParagraphs + 1);
    w.setShownRange(24.0, 60.0);
    w.updateLayout();
    // Rows 2 .. 4 (tops 24, 36, 48), nothing else; every row has its place and the text its whole height.
    EXPECT_EQ(w.wrapCount() - before, 3);
    EXPECT_EQ(w.pendingCount(), CTextWrapper::kEagerParagraphs + 1 - 3);
    for (int32_t p : {1, 2, 4, 5})
        EXPECT_EQ(w.paragraph(p).isPending, p == 1 || p == 5) << p;
    EXPECT_EQ(w.paragraph(700).startY, 700 * kRow);
    EXPECT_EQ(w.textHeight(), (CTextWrapper::kEagerParagraphs + 1) * kRow);
    // The width is that of the rows laid out ("Item 2" .. "Item 4").
    EXPECT_EQ(w.textWidth(), 60.0);
    // The rows laid out took their stand-ins' places as a whole vertical pass places them (one made by a
    // paragraph added and taken away again).
    const std::string placed = placement();
    w.addParagraph(CString("x"));
    w.updateLayout();
    w.removeParagraphsFrom(CTextWrapper::kEagerParagraphs + 1);
    w.updateLayout();
    EXPECT_TRUE(placed == placement()) << placed << "\n---\n" << placement();
    // A paragraph asked for by itself.
    const int64_t wraps = w.wrapCount();
    w.layOutParagraph(900);
    EXPECT_FALSE(w.paragraph(900).isPending);
    EXPECT_EQ(w.wrapCount() - wraps, 1);
}

TEST_F(WrapperLongListTest, RowsOfAnotherHeightThanTheirStandInsStillFillTheRange)
{
    // Every third item two lines tall: the ten stand-ins in 120 pixels are laid out, and push the rows below.
    fill(5000,
         [](int32_t i) { return i % 3 == 0 ? "Two[BR]lines " + std::to_string(i) : std::to_string(i); });
    w.setShownRange(0.0, 120.0);
    w.updateLayout();
    int32_t laid = 0;
    while (laid < w.paragraphCount() && !w.paragraph(laid).isPending)
        ++laid;
    EXPECT_EQ(laid, 10);
    EXPECT_EQ(w.wrapCount(), 10);
    // Items 0, 3, 6 and 9 take two rows each.
    EXPECT_EQ(w.paragraph(7).startY, 120.0);
    EXPECT_EQ(w.paragraph(10).startY, 168.0);
    EXPECT_EQ(w.textHeight(), (5000 + 4) * kRow);
    // Every row shown is laid out: a frame further down does the same there.
    w.setShownRange(1200.0, 1320.0);
    w.updateLayout();
    for (int32_t k = w.lineIndexAt(1200.0); k < w.lineIndex().count() && w.lineIndex()[k].y < 1320.0; ++k)
        EXPECT_FALSE(w.paragraph(int32_t(w.lineIndex()[k].line->paragraphIndex)).isPending) << k;
}

TEST_F(WrapperLongListTest, RowsFarShorterThanTheirStandInsAreLaidOutInBoundedSteps)
{
    // A row made of the 2-pixel rule: a screen holds six of them for every stand-in.
    fill(20000, [](int32_t) { return std::string(CTextWrapper::kSeparatorText); });
    w.setShownRange(0.0, 100000.0);
    w.updateLayout();
    const int64_t first = w.wrapCount();
    EXPECT_GT(first, 0);
    EXPECT_LE(first, CTextWrapper::kEagerParagraphs);
    // The next layouts go on where the last one stopped, until the range is full.
    for (int i = 0; i < 100 && w.pendingCount() > 0; ++i)
        w.updateLayout();
    EXPECT_EQ(w.pendingCount(), 0);
    EXPECT_EQ(w.wrapCount(), 20000);
}

TEST_F(WrapperLongListTest, HitTestsAndKeysReachRowsNotLaidOut)
{
    fill(100000);
    w.setParagraphSelectable(true);
    w.setShownRange(0.0, 120.0);
    w.updateLayout();
    ASSERT_TRUE(w.paragraph(80000).isPending);
    w.selectParagraphAtY(80000 * kRow + 5.0);
    EXPECT_EQ(w.selectedParagraph(), 80000);
    EXPECT_FALSE(w.isDisabledAtY(80000 * kRow + 5.0));

    // The caret walks down from a row laid out into the rows waiting, and to the end.
    w.focus(false, false);
    bool leave = false;
    w.placeAtIndex(8, 0, const_cast<CTextWrapper::TextPosition&>(w.caret()), false, true, false);
    for (int i = 0; i < 5; ++i)
        w.handleKey(CTextWrapper::kKeyDown, false, false, leave);
    EXPECT_EQ(w.paragraphAt(w.caret()), 13);
    EXPECT_FALSE(w.paragraph(13).isPending);
    // To the end of the text: the last row is laid out and the caret stands after its last character, where
    // typing goes on.
    w.handleKey(CTextWrapper::kKeyEnd, true, false, leave);
    EXPECT_EQ(w.paragraphAt(w.caret()), 99999);
    EXPECT_EQ(w.caret().charIndex, 10u);
    w.handleKey('!', false, false, leave);
    EXPECT_EQ(test::text(w.paragraph(99999).text), "Item 99999!");
    EXPECT_FALSE(leave);
}

TEST_F(WrapperLongListTest, TrimmingALongListWithItsActiveRowIsOneStep)
{
    fill(100000);
    w.setActiveParagraphPrefix(CString("> "));
    w.setShownRange(0.0, 120.0);
    w.updateLayout();
    w.setActiveParagraph(99000);
    w.updateLayout();
    const int64_t before = w.wrapCount();
    w.removeParagraphsFrom(3);
    w.updateLayout();
    EXPECT_EQ(w.paragraphCount(), 3);
    EXPECT_EQ(w.pendingCount(), 0);
    // The rows kept were laid out before and stay so.
    EXPECT_EQ(w.wrapCount(), before);
    EXPECT_EQ(w.textHeight(), 3 * kRow);
    EXPECT_EQ(w.lineIndex().count(), 3);
}

} // namespace
} // namespace zek::test
