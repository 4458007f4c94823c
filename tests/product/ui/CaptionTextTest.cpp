// The caption text on a plain view of the view class's rig (palette of plain tones: slot 0 "Text" is
// PanelText, slot 1 "/Mark"): measures, the shadow and outline runs, alignment, the inline image tag's
// colours, the logging of bad tags, and two tags (or a tag and a later ':') in one caption.
#include "CCaptionText.h"
#include "CColor.h"
#include "CImageLayerDrawSource.h"
#include "ConsoleCapture.h"
#include "TextTestSupport.h"
#include "ViewClassTestSupport.h"

#include <gtest/gtest.h>

namespace zek::test
{
namespace
{

class CaptionTextTest : public ViewClassFixture
{
protected:
    void SetUp() override
    {
        ViewClassFixture::SetUp();
        ASSERT_EQ(loadTextData(shared), "");
        root = makeRoot("root", 200, 40);
        owner = make(root, "owner", {{"color-slots", "Text|/Mark"}});
        caption.owner = owner;
        caption.fontObject = dynamic_cast<CFontObject*>(shared->findObject(CString("font.fixture")));
        caption.colorSlot = 0;
        caption.areaWidth = 200;
        caption.areaHeight = 40;
        caption.visualScale = 1.0;
    }
    void setText(const char* text)
    {
        caption.text = CString(text);
        caption.measure(caption.textWidth, caption.textHeight, false);
    }
    const uint8_t* tableOf(const char* colour) { return paletteColor(colour)->table(); }
    // A glyph's colour table, once the paint's prepare pass has made the layer copies the records wait for.
    const uint8_t* tableOf(int32_t glyph)
    {
        windowData->scaledLayers().runPrepareTasks(0);
        return caption.glyphs[glyph].layer->colorTable;
    }

    CView* root = nullptr;
    CView* owner = nullptr;
    CCaptionText caption;
};

TEST_F(CaptionTextTest, EmptyTextsAndMissingFonts)
{
    double w = -1, h = -1;
    caption.measure(w, h, true);
    EXPECT_EQ(w, 0.0);
    EXPECT_EQ(h, 0.0);
    EXPECT_TRUE(caption.layout());
    EXPECT_EQ(caption.glyphs.count(), 0);
    caption.fontObject = nullptr;
    caption.text = CString("ab");
    caption.measure(w, h, false);
    EXPECT_EQ(w, 0.0);
    EXPECT_FALSE(caption.layout());
}

TEST_F(CaptionTextTest, TheLastCharacterIsPreciseOrWhole)
{
    caption.visualScale = 1.25;
    caption.text = CString("ab");
    double w = 0, h = 0;
    caption.measure(w, h, true);
    EXPECT_DOUBLE_EQ(w, 12.0 + 12.5);
    EXPECT_DOUBLE_EQ(h, 15.0);
    caption.measure(w, h, false);
    EXPECT_DOUBLE_EQ(w, 12.0 + 13.0);
    caption.text = CString("a[IMG=is.button#Tall]");
    caption.measure(w, h, false);
    EXPECT_DOUBLE_EQ(w, 12.0 + 15.0);
    EXPECT_DOUBLE_EQ(h, 20.0) << "raised to the image";
}

// At visual scale 2 a shadow colour gives the outline at (-1, 0), (0, -1), (1, 0), (0, 1), the diagonals at
// 0.75 and 1.5, then the text: 7 runs, the first six in the shadow colour.
TEST_F(CaptionTextTest, SevenRunsAtScaleTwoWithAShadow)
{
    caption.visualScale = 2.0;
    caption.shadowColorSlot = 1;
    setText("ab");
    ASSERT_TRUE(caption.layout());
    ASSERT_EQ(caption.glyphs.count(), 14);
    const int32_t xs[7] = {-1, 0, 1, 0, 1, 2, 0};
    const int32_t ys[7] = {0, -1, 0, 1, 1, 2, 0};
    const int32_t baseline = 18; // 9 x 2
    for (int32_t run = 0; run < 7; ++run)
    {
        EXPECT_EQ(caption.glyphs[2 * run].x, xs[run]) << run;
        EXPECT_EQ(caption.glyphs[2 * run + 1].x, xs[run] + 20) << run;
        EXPECT_EQ(caption.glyphs[2 * run].y, baseline + ys[run]) << run;
        EXPECT_EQ(tableOf(2 * run), tableOf(run < 6 ? "Mark" : "PanelText")) << run;
    }
    caption.shadowColorSlot = -1;
    ASSERT_TRUE(caption.layout());
    EXPECT_EQ(caption.glyphs.count(), 2);
}

TEST_F(CaptionTextTest, AlignmentsAndCentringNeverNegative)
{
    caption.areaX = 10;
    caption.areaY = 5;
    caption.areaWidth = 50;
    caption.alignmentH = 0;
    caption.alignmentV = 0;
    setText("abcdefgh"); // 80 wide, wider than its area
    ASSERT_TRUE(caption.layout());
    EXPECT_EQ(caption.glyphs[0].x, 10);
    EXPECT_EQ(caption.glyphs[0].y, 5 + 14 + 9);
    caption.alignmentH = 1;
    caption.alignmentV = 1;
    caption.rightSideGap = 3;
    caption.insetRight = 2;
    caption.visualScale = 1.0;
    setText("ab");
    ASSERT_TRUE(caption.layout());
    EXPECT_EQ(caption.glyphs[0].x, 10 + 50 - 20 - 3 - 2);
    EXPECT_EQ(caption.glyphs[0].y, 5 + 28 + 9);
}

TEST_F(CaptionTextTest, ImageTagsTakeTheTextColourUnlessTheyNameOne)
{
    setText("[IMG=is.button#Dot][IMG=is.button#Dot:Text][IMG=is.button#Dot:Accent][IMG=is.button#Dot:]x");
    EXPECT_DOUBLE_EQ(caption.textWidth, 6 + 6 + 6 + 0 + 10) << "an empty colour measures as a character";
    ASSERT_TRUE(caption.layout());
    ASSERT_EQ(caption.glyphs.count(), 5);
    EXPECT_EQ(tableOf(0), tableOf("PanelText"));
    EXPECT_EQ(tableOf(1), tableOf("PanelText"));
    EXPECT_EQ(tableOf(2), tableOf("Accent"));
    EXPECT_EQ(tableOf(3), tableOf("PanelText"));
    // Images centre on the area; the empty colour's image sits on the baseline like a character.
    EXPECT_EQ(caption.glyphs[0].y, 20 - 3);
    EXPECT_EQ(caption.glyphs[3].y, caption.glyphs[4].y);
    EXPECT_EQ(caption.glyphs[4].x, 18);
}

TEST_F(CaptionTextTest, BadTagsAreLoggedOncePerRunAndSkipped)
{
    caption.visualScale = 2.0;
    caption.shadowColorSlot = 1;
    ConsoleCapture console;
    setText("[X]a[IMG=nohash]b[IMG=open");
    EXPECT_EQ(console.lines().size(), 3u);
    EXPECT_EQ(console.lines()[0], "Errors in caption: [X]a[IMG=nohash]b[IMG=open");
    EXPECT_DOUBLE_EQ(caption.textWidth, 20.0 + 20.0);
    console.texts.clear();
    ASSERT_TRUE(caption.layout());
    EXPECT_EQ(console.lines().size(), 21u) << "three bad tags in each of 7 runs";
    EXPECT_EQ(caption.glyphs.count(), 14);
}

// Each tag's searches end at its own "]": the second tag no longer finds the first tag's "]" (which sent the
// scan back for ever), and a ':' after a colourless tag is not taken as its colour.
TEST_F(CaptionTextTest, TwoTagsOrALaterColonStayInTheirTags)
{
    ConsoleCapture console;
    setText("[IMG=is.button#Dot] [IMG=is.button#Tall]");
    EXPECT_DOUBLE_EQ(caption.textWidth, 6 + 10 + 12);
    ASSERT_TRUE(caption.layout());
    EXPECT_EQ(caption.glyphs.count(), 3);
    setText("[IMG=is.button#Dot] Ratio: 2");
    EXPECT_DOUBLE_EQ(caption.textWidth, 6 + 90);
    ASSERT_TRUE(caption.layout());
    ASSERT_EQ(caption.glyphs.count(), 10);
    EXPECT_EQ(tableOf(0), tableOf("PanelText"));
    EXPECT_TRUE(console.lines().empty());
}

} // namespace
} // namespace zek::test
