// The knob labels on the view class's rig with the text room's fixture font (every glyph 10 pixels wide,
// 12 high): a 100 x 100 knob ("center-x" 0.5, "center-y" 0.4527...) with its labels view at the knob's
// origin, "label-radius" 40, captions of two characters (20 x 12) from a run-time template; the value list
// ".scale" fed through setValues. Placement, small circles, shrinking and growing lists (surplus captions
// released through the event bridge), literal titles, a layout that moves but does not retitle, and the
// placement after a failed caption creation.
#include "CCaption.h"
#include "CKnobLabels.h"
#include "CValueList.h"
#include "ReadOutAltTestSupport.h"
#include "ViewClassTestSupport.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

namespace zek::test
{
namespace
{

class KnobLabelsTest : public ViewClassFixture
{
protected:
    void SetUp() override
    {
        ViewClassFixture::SetUp();
        ASSERT_EQ(loadTextData(shared), "");
        static std::once_flag once;
        std::call_once(once, [] { freeError(registerUIControlsCreators()); });
        enterControlsTemplate(ui, "test:label",
                              new CControlsTemplate("ui:caption", {{"font-name", "shared::font.fixture"},
                                                                   {"placement", "overlay"},
                                                                   {"text-color", "/Mark"},
                                                                   {"width", "compact"},
                                                                   {"height", "compact"}}));
        enterControlsTemplate(ui, "test:not-a-caption", new CControlsTemplate("ui:view"));
    }

    // The knob at (knobX, knobY) in a 200 x 200 root that paints its Panel (32, 64, 160), the labels view at
    // the root's origin over it all.
    CKnobLabels* labelsOn(const std::vector<std::string>& texts, Attrs extra = {}, int knobX = 0,
                          int knobY = 0)
    {
        root = makeRoot("root", 200, 200, {{"color-slots", "/Panel"}}, "test:paint-view");
        const std::string border = "L" + std::to_string(knobX) + " T" + std::to_string(knobY);
        knob = make(root, "knob",
                    {{"placement", "overlay"},
                     {"outer-border", border.c_str()},
                     {"width", "100"},
                     {"height", "100"},
                     {"center-x", "0.5"},
                     {"center-y", "0.4527027027027027"}});
        std::vector<std::pair<const char*, const char*>> attrs{
            {"placement", "overlay"}, {"outer-border", border.c_str()}, {"width", "200"},
            {"height", "200"},        {"label-radius", "40"},           {"label-tag", "test:label"}};
        for (const auto& [a, v] : extra)
            attrs.emplace_back(a, v);
        CObject* child = buildChecked(knob, "ui:knob-labels", "knob-labels", attrs,
                                      {.beforeChildren = [&](CObject* labels)
                                       {
                                           list = static_cast<CValueList*>(
                                               object(labels, "scale", {}, "ui:value-list-manual"));
                                           EXPECT_EQ(errText(list->setValues(listOf(texts))), "");
                                       }});
        EXPECT_EQ(errText(root->updateViewArea()), "");
        return dynamic_cast<CKnobLabels*>(child);
    }
    static CStringList listOf(const std::vector<std::string>& texts)
    {
        CStringList out;
        for (const std::string& t : texts)
            out.addChars(t.c_str());
        return out;
    }
    // Top-left corners of the captions relative to the labels view (null entries "-").
    static std::vector<std::string> corners(CKnobLabels* v)
    {
        std::vector<std::string> out;
        for (CCaption* c : v->labels())
            out.push_back(c ? std::to_string(int(c->lastTotalRect().x - v->lastTotalRect().x)) + "," +
                                  std::to_string(int(c->lastTotalRect().y - v->lastTotalRect().y))
                            : "-");
        return out;
    }
    static std::vector<std::string> titles(CKnobLabels* v)
    {
        std::vector<std::string> out;
        for (CCaption* c : v->labels())
            out.push_back(c ? test::text(c->getAttrString("title")) : "-");
        return out;
    }
    int captionChildren(CKnobLabels* v)
    {
        int n = 0;
        for (int i = 0; i < v->childCount(); ++i)
            n += dynamic_cast<CCaption*>(v->childAt(i)) ? 1 : 0;
        return n;
    }
    std::string setTexts(CKnobLabels* v, const std::vector<std::string>& texts)
    {
        std::string err = firstLine(list->setValues(listOf(texts)));
        EXPECT_EQ(errText(root->updateViewArea()), "");
        (void)v;
        return err;
    }

    CView* root = nullptr;
    CView* knob = nullptr;
    CValueList* list = nullptr;
};

TEST_F(KnobLabelsTest, ThreeLabelsOverTheArcAndOneStraightAbove)
{
    // Centre (50, 45); t = 0, 0.5, 1 at -36, 90 and 216 degrees: (50 - 42, 45 + 18), (50 - 10, 45 - 46),
    // (50 + 22, 45 + 18).
    CKnobLabels* v = labelsOn({"ab", "cd", "ef"});
    ASSERT_TRUE(v);
    EXPECT_EQ(corners(v), (std::vector<std::string>{"8,63", "40,-1", "72,63"}));
    EXPECT_EQ(titles(v), (std::vector<std::string>{"ab", "cd", "ef"}));
    ASSERT_EQ(paintWindow(root), "");
    CLinearBitmap corner; // the part of the window the labels use
    freeError(corner.resize(140, 100, true));
    corner.copyRectOffset(*windowPixels(root), {0, 0}, {0, 0, 140, 100});
    EXPECT_TRUE(matchesGolden(pictureOf(corner), ZEK_CONTROLS_GOLDENS, "knob-labels-three"));
    root->release();

    v = labelsOn({"ab"});
    EXPECT_EQ(corners(v), (std::vector<std::string>{"40,-1"}));
}

TEST_F(KnobLabelsTest, SmallCirclesCaptionEveryThirdTextAndPaintNoPicture)
{
    CKnobLabels* v =
        labelsOn({"aa", "bb", "cc", "dd", "ee", "ff", "gg"},
                 {{"use-small-circles", "true"}, {"image-set", "ui.is"}, {"color-slots", ".|.|/Mark"}});
    const std::vector<std::string> c = corners(v);
    ASSERT_EQ(c.size(), 7u);
    EXPECT_EQ((std::vector<std::string>{c[1], c[2], c[4], c[5]}), (std::vector<std::string>(4, "-")));
    EXPECT_EQ(c[0], "8,63");
    EXPECT_EQ(c[3], "40,-1") << "the fourth of seven stands in the middle";
    EXPECT_EQ(c[6], "72,63");
    EXPECT_EQ(captionChildren(v), 3);

    ASSERT_EQ(paintWindow(root), "");
    const auto window = windowPixels(root);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(window->row(y)[x], 0xffa04020u) << "no ring at the view's corner: " << x << "," << y;
}

TEST_F(KnobLabelsTest, ShrinkingReleasesLaterGrowingCreates)
{
    CKnobLabels* v = labelsOn({"a1", "a2", "a3", "a4", "a5"});
    ASSERT_EQ(captionChildren(v), 5);
    CCaption* kept = v->labels()[0];
    EXPECT_EQ(setTexts(v, {"b1", "b2", "b3"}), "");
    EXPECT_EQ(v->labels().count(), 3);
    EXPECT_EQ(titles(v), (std::vector<std::string>{"b1", "b2", "b3"}));
    EXPECT_EQ(captionChildren(v), 5) << "released through the event bridge, later";
    drainPosts();
    EXPECT_EQ(captionChildren(v), 3);
    EXPECT_EQ(v->labels()[0], kept);
    EXPECT_EQ(corners(v), (std::vector<std::string>{"8,63", "40,-1", "72,63"}));

    EXPECT_EQ(setTexts(v, {"c1", "c2", "c3", "c4", "c5"}), "");
    EXPECT_EQ(captionChildren(v), 5);
    EXPECT_EQ(titles(v), (std::vector<std::string>{"c1", "c2", "c3", "c4", "c5"}));

    EXPECT_EQ(setTexts(v, {}), "");
    EXPECT_EQ(v->labels().count(), 0);
    drainPosts();
    EXPECT_EQ(captionChildren(v), 0);
}

TEST_F(KnobLabelsTest, TitlesAreLiteralAndALayoutOnlyMovesThem)
{
    CKnobLabels* v = labelsOn({"{x}", "{full-name}"});
    EXPECT_EQ(titles(v), (std::vector<std::string>{"{x}", "{full-name}"}));
    ASSERT_EQ(set(v->labels()[0], "title", "zz"), "");
    // The knob (and the labels view on it) moves by (6, 4): the captions move with it, the titles stay.
    ASSERT_EQ(set(knob, "outer-border", "L6 T4"), "");
    ASSERT_EQ(errText(root->updateViewArea()), "");
    EXPECT_EQ(titles(v), (std::vector<std::string>{"zz", "{full-name}"}));
    EXPECT_DOUBLE_EQ(v->labels()[0]->lastTotalRect().x, 6 + 8);
    EXPECT_DOUBLE_EQ(v->labels()[0]->lastTotalRect().y, 4 + 63);
    // Two texts: t = 0 and 1; the second caption is 110 wide: 50 + 32.36 - 55 = 27.
    EXPECT_EQ(corners(v), (std::vector<std::string>{"8,63", "27,63"}));
}

TEST_F(KnobLabelsTest, AFailedCaptionLeavesOneEntryForSeveralTextsInTheMiddle)
{
    CKnobLabels* v = labelsOn({"ab"});
    ASSERT_EQ(set(v, "label-tag", "test:not-a-caption"), "");
    EXPECT_NE(setTexts(v, {"ab", "cd", "ef"}), "") << "the second caption cannot be made";
    ASSERT_EQ(v->labels().count(), 1);
    ASSERT_EQ(errText(v->updateLabels()), "");
    EXPECT_EQ(corners(v), (std::vector<std::string>{"40,-1"})) << "no division by zero";
}

} // namespace
} // namespace zek::test
