// The editable read-out's layout and painting on the view class's rig with the text room's fixture font
// (every glyph 10 pixels wide at 100 %, ascent 9, descent 3): positions with floored advances and the last
// rounded, alignment in the box of the insets, overflow placed right with "..." and the tail while unfocused,
// the caret's scrolling and rectangle, the selection, '?' at half opacity, compact sizes, the text's filter
// and cut, the font errors (a focused read-out with a selection is painted by the window's paint pass in
// PaintPassGoldenTest.cpp).
#include "CImageLayerDrawSource.h"
#include "CReadOutAlt.h"
#include "TextTestSupport.h"
#include "UIControlsCreators.h"
#include "ViewClassTestSupport.h"

#include <gtest/gtest.h>

namespace zek::test
{
namespace
{

class ReadOutAltTest : public ViewClassFixture
{
protected:
    void SetUp() override
    {
        ViewClassFixture::SetUp();
        ASSERT_EQ(loadTextData(shared), "");
        static std::once_flag once;
        std::call_once(once, [] { freeError(registerUIControlsCreators()); });
    }
    // A root view of width x height units at the scale holding one read-out of those attributes.
    CReadOutAlt* readOut(double scale, Attrs attrs, int width = 60, int height = 20)
    {
        root = makeRoot("root", width, height);
        root->area()->setScales(scale, 1.0);
        std::vector<std::pair<const char*, const char*>> all{{"font-name", "shared::font.fixture"},
                                                             {"text-color", "Text"}};
        all.insert(all.end(), attrs.begin(), attrs.end());
        CObject* child = buildChecked(root, "ui:readout-alt", "r", all);
        EXPECT_EQ(errText(root->updateViewArea()), "");
        return dynamic_cast<CReadOutAlt*>(child);
    }
    static std::vector<double> positions(const CReadOutAlt* r)
    {
        return std::vector<double>(r->glyphX().begin(), r->glyphX().end());
    }
    CView* root = nullptr;
};

TEST_F(ReadOutAltTest, AdvancesAreFlooredButTheLastIsRounded)
{
    CReadOutAlt* r = readOut(1.0, {{"width", "60"}, {"height", "20"}, {"title", "abc"}});
    EXPECT_EQ(positions(r), (std::vector<double>{0, 10, 20, 30}));
    EXPECT_EQ(r->textWidth(), 30.0);
    EXPECT_EQ(r->lineHeight(), 12.0);
    root->release();
    r = readOut(1.75, {{"width", "60"}, {"height", "20"}, {"title", "abc"}});
    EXPECT_EQ(positions(r), (std::vector<double>{0, 17, 34, 52}));
    EXPECT_EQ(r->lineHeight(), 21.0);
}

TEST_F(ReadOutAltTest, TheLineIsAlignedInTheBoxOfTheInsets)
{
    const struct
    {
        const char* h;
        const char* v;
        double originX;
        double lineTop;
    } cases[] = {
        {"left", "top", 0, 0},
        {"right", "bottom", 60 - 30 - 2, 8},
        {"center", "center", 15, 4},
        {"", "middle", 0, 0},
    };
    for (const auto& c : cases)
    {
        CReadOutAlt* r = readOut(1.0, {{"width", "60"},
                                       {"height", "20"},
                                       {"title", "abc"},
                                       {"text-alignment", c.h},
                                       {"text-alignment-v", c.v}});
        EXPECT_EQ(r->originX(), c.originX) << c.h;
        EXPECT_EQ(r->lineTop(), c.lineTop) << c.v;
        EXPECT_EQ(r->baselineY(), c.lineTop + 9) << c.v;
        EXPECT_FALSE(r->overflows());
        root->release();
    }
}

// "abcdefgh" is 80 wide in a box of 50: placed right (originX 50 - 80 - 2), unfocused only the characters
// from the left edge plus three dots' room are drawn, after "..."; focused, every character is drawn and the
// caret scrolls the text.
TEST_F(ReadOutAltTest, AnOverflowingTextShowsTheTailAfterDotsUnlessFocused)
{
    CReadOutAlt* r =
        readOut(1.0, {{"width", "50"}, {"height", "20"}, {"title", "abcdefgh"}, {"text-alignment", "left"}});
    ASSERT_TRUE(r->overflows());
    EXPECT_EQ(r->originX(), -32.0);
    r->preparePaint();
    ASSERT_EQ(r->glyphs().count(), 4);
    EXPECT_EQ(r->glyphs()[0].x, 38) << "'h' only: the others start left of 30";
    EXPECT_EQ(r->glyphs()[1].x, 28);
    EXPECT_EQ(r->glyphs()[2].x, 18);
    EXPECT_EQ(r->glyphs()[3].x, 8);
    r->setFocused(true);
    r->placeCaret(0, -1, -1);
    EXPECT_EQ(r->scrollX(), 32.0) << "the caret at the start brings the start to the left edge";
    EXPECT_EQ(r->caretRect().x, -1.0);
    r->preparePaint();
    EXPECT_EQ(r->glyphs().count(), 8);
    EXPECT_EQ(r->glyphs()[0].x, 0);
    r->placeCaret(8, -1, -1);
    EXPECT_EQ(r->scrollX(), 2.0) << "the end: the caret's room at the right edge";
    EXPECT_EQ(r->caretRect().x, 49.0);
    r->placeCaret(3, -1, -1);
    EXPECT_EQ(r->scrollX(), 2.0) << "inside the visible part nothing scrolls";
}

TEST_F(ReadOutAltTest, TheCaretIsTwiceTheScaleWideAndOnePixelLeftOfItsBoundary)
{
    CReadOutAlt* r = readOut(1.75, {{"width", "60"}, {"height", "20"}, {"title", "abc"}});
    r->placeCaret(1, -1, -1);
    EXPECT_EQ(r->caretRect().x, 17.0 - 1.0);
    EXPECT_EQ(r->caretRect().w, 3.5);
    EXPECT_EQ(r->caretRect().h, 21.0);
    r->placeCaret(9, -5, 2);
    EXPECT_EQ(r->caret(), 3) << "clamped to the text";
    EXPECT_TRUE(r->selectionRect().w == 0.0);
    r->placeCaret(3, 1, 3);
    EXPECT_EQ(r->selectionRect().x, 17.0);
    EXPECT_EQ(r->selectionRect().w, 52.0 - 17.0);
    r->placeCaret(-1, -1, -1);
    EXPECT_EQ(r->caretRect().w, 0.0);
}

TEST_F(ReadOutAltTest, AMissingCharacterIsAQuestionMarkAtHalfOpacity)
{
    CString title("a");
    title.appendCodePoint(0x4E2D);
    CReadOutAlt* r = readOut(1.0, {{"width", "60"}, {"height", "20"}});
    ASSERT_EQ(errText(r->setEditText(title)), "");
    EXPECT_EQ(r->textWidth(), 20.0);
    r->preparePaint();
    windowData->scaledLayers().runPrepareTasks(0); // the paint's prepare pass completes the glyphs' records
    ASSERT_EQ(r->glyphs().count(), 2);
    EXPECT_EQ(r->glyphs()[0].layer->alpha, 32768);
    EXPECT_EQ(r->glyphs()[1].layer->alpha, 16384);
}

TEST_F(ReadOutAltTest, CompactSizesAndFixedSizes)
{
    CReadOutAlt* r = readOut(1.75, {{"width", "compact"}, {"height", "compact"}, {"title", "abc"}});
    EXPECT_DOUBLE_EQ(r->getAttrDouble("compact-width"), 52.0 / 1.75);
    EXPECT_DOUBLE_EQ(r->getAttrDouble("compact-height"), 21.0 / 1.75);
    root->release();
    r = readOut(1.0, {{"width", "44"}, {"height", "18"}, {"title", "abc"}});
    EXPECT_DOUBLE_EQ(r->getAttrDouble("compact-width"), 44.0);
    EXPECT_DOUBLE_EQ(r->getAttrDouble("compact-height"), 18.0);
}

TEST_F(ReadOutAltTest, TheTextIsFilteredAndCut)
{
    CReadOutAlt* r = readOut(1.0, {{"accept-chars", "0123456789."}, {"max-paragraph-length", "4"}});
    EXPECT_EQ(set(r, "title", "12a3.45"), "");
    EXPECT_TRUE(r->editText().equalsChars("123."));
    EXPECT_TRUE(r->getAttrString("title").equalsChars("123."));
    EXPECT_EQ(set(r, "title", "{x}"), "");
    EXPECT_TRUE(r->editText().isEmpty()) << "nothing of it is accepted";
}

TEST_F(ReadOutAltTest, FontErrorsNameTheirCause)
{
    CReadOutAlt* r = readOut(1.0, {{"title", "abc"}});
    EXPECT_EQ(set(r, "font-name", ""), "Attribute 'font-name' is empty");
    EXPECT_EQ(set(r, "font-name", "ui.root"), "Font 'ui.root' not found.");
}

} // namespace
} // namespace zek::test
