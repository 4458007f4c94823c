// The caption view on the view class's rig with the text room's fixture font: compact sizes at 100, 125 and
// 175 %, a fixed size copied, "title-changed" once per change, the font errors (its picture is painted by
// the window's paint pass in tests/product/ui).
#include "CCaption.h"
#include "TextTestSupport.h"
#include "UIControlsCreators.h"
#include "ViewTreeSupport.h"

#include <gtest/gtest.h>

namespace zek::test
{
namespace
{

// Lays out one caption under a root view at a chosen scale, then reads its measured sizes, its
// resolved font and alignment, and the events it fires. The fixture font has to be loaded before a
// caption can name it, and the layout pass has to run before sizes are read. Later attribute
// writes go straight to the finished caption, and the checks expect their effect without another
// layout.
class CaptionViewTest : public ViewTreeFixture
{
protected:
    void SetUp() override
    {
        ViewTreeFixture::SetUp();
        ASSERT_EQ(loadTextData(shared), "");
        // SetUp runs for every test, while the creators need registering once per process.
        static std::once_flag once;
        std::call_once(once, [] { freeError(registerUIControlsCreators()); });
    }
    // A root view of width x height units at the scale, with one caption of those attributes laid out.
    CCaption* caption(double scale, Attrs attrs, int width = 120, int height = 24)
    {
        root = makeRoot("root", width, height);
        // The scale is set before the caption exists, so its first measurement already uses it.
        root->area()->setScales(scale, 1.0);
        std::vector<std::pair<const char*, const char*>> all{{"font-name", "shared::font.fixture"}};
        all.insert(all.end(), attrs.begin(), attrs.end());
        CObject* child = buildChecked(root, "ui:caption", "c", all);
        EXPECT_EQ(errText(root->updateViewArea()), "");
        return dynamic_cast<CCaption*>(child);
    }
    CView* root = nullptr;
};

TEST_F(CaptionViewTest, CompactSizesFollowTheTextAtEveryScale)
{
    // Sizes are expected in units, that is, whole pixels divided by the scale. At 1.25 a character
    // is 12.5 pixels wide: 12 + 12 + 13 = 37 pixels, or 29.6 units.
    const struct
    {
        double scale;
        double width;
        double height;
    } cases[] = {
        {1.0, 30.0, 12.0},                // 10 + 10 + 10; 9 + 3
        {1.25, 37.0 / 1.25, 12.0},        // 12 + 12 + 13 (the last rounded); ceil(15) / 1.25
        {1.75, 52.0 / 1.75, 21.0 / 1.75}, // 17 + 17 + 18; 15.75 + 5.25
    };
    for (const auto& c : cases)
    {
        CCaption* v = caption(c.scale, {{"width", "compact"}, {"height", "compact"}, {"title", "abc"}});
        ASSERT_TRUE(v);
        EXPECT_DOUBLE_EQ(v->getAttrDouble("compact-width"), c.width) << c.scale;
        EXPECT_DOUBLE_EQ(v->getAttrDouble("compact-height"), c.height) << c.scale;
        EXPECT_EQ(set(v, "title", "abcd"), "");
        // Just the last character is rounded, the ones before it are cut down. With a fourth, the
        // third is cut too, so the text grows by the cut width: 37 + 12 = 49 pixels at 1.25.
        EXPECT_DOUBLE_EQ(v->getAttrDouble("compact-width") * c.scale,
                         c.width * c.scale + std::floor(10 * c.scale))
            << "a title change measures again";
        root->release();
    }
}

TEST_F(CaptionViewTest, AFixedWidthIsCopiedIntoTheCompactWidth)
{
    // The text alone would measure 30 by 12 at this scale, so 80 and 16 can come from nowhere but
    // the attributes.
    CCaption* v = caption(1.0, {{"width", "80"}, {"height", "16"}, {"title", "abc"}});
    EXPECT_DOUBLE_EQ(v->getAttrDouble("compact-width"), 80.0);
    EXPECT_DOUBLE_EQ(v->getAttrDouble("compact-height"), 16.0);
}

TEST_F(CaptionViewTest, TitleChangedFiresOncePerChange)
{
    CCaption* v = caption(1.0, {{"title", "one"}});
    auto* probe = static_cast<CTestProbe*>(object(ui, "probe", {}, "test:probe"));
    // Listening starts after the caption is built, so the initial title is not counted.
    probe->listenTo("ui.root.c", "title-changed");
    EXPECT_EQ(set(v, "title", "two"), "");
    // Setting the same text again succeeds but fires nothing.
    EXPECT_EQ(set(v, "title", "two"), "");
    EXPECT_EQ(probe->heard.size(), 1u);
    EXPECT_EQ(set(v, "title", "three"), "");
    EXPECT_EQ(probe->heard.size(), 2u);
}

TEST_F(CaptionViewTest, FontErrorsNameTheirCause)
{
    CCaption* v = caption(1.0, {{"title", "abc"}});
    EXPECT_EQ(set(v, "font-name", ""), "Attribute 'font-name' is empty");
    // This object exists but is no font, and it gets the same message as a name that leads
    // nowhere.
    EXPECT_EQ(set(v, "font-name", "ui.root"), "Font 'ui.root' not found.");
    EXPECT_EQ(set(v, "font-name", "ui.nothing"), "Font 'ui.nothing' not found.");
    // The three failed writes leave the font found earlier in use.
    EXPECT_EQ(v->captionText().fontObject, shared->findObject(CString("font.fixture")));
}

TEST_F(CaptionViewTest, AlignmentWords)
{
    // The two fields use different scales: horizontally left, center and right are -1, 0 and 1,
    // while vertically middle is -1 and bottom is 1.
    CCaption* v = caption(1.0, {{"text-alignment", "center"}, {"text-alignment-v", "bottom"}});
    EXPECT_EQ(v->captionText().alignmentH, 0);
    EXPECT_EQ(v->captionText().alignmentV, 1);
    EXPECT_EQ(set(v, "text-alignment", "left"), "");
    EXPECT_EQ(set(v, "text-alignment-v", "middle"), "");
    EXPECT_EQ(v->captionText().alignmentH, -1);
    EXPECT_EQ(v->captionText().alignmentV, -1);
    EXPECT_EQ(set(v, "text-alignment", "right"), "");
    EXPECT_EQ(v->captionText().alignmentH, 1);
}

} // namespace
} // namespace zek::test
