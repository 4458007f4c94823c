// The picture on the view class's rig (its image set "ui.is": image 0 an 8 x 8 ring in slot 2): alignment
// words, the crop region at the scale of initialisation, alignment in another view's area (also one without
// the crop region's index), the compact size, a missing image set, and a tiled, cropped picture painted by
// the window's real paint pass against a PNG golden.
#include "CPicture.h"
#include "UIControlsCreators.h"
#include "ViewClassTestSupport.h"

#include <gtest/gtest.h>

#include <mutex>

namespace zek::test
{
namespace
{

uint32_t rgb(uint32_t r, uint32_t g, uint32_t b)
{
    return 0xff000000u | (b << 16) | (g << 8) | r;
}

using AttrList = std::vector<std::pair<const char*, const char*>>;

class PictureTest : public ViewClassFixture
{
protected:
    void SetUp() override
    {
        ViewClassFixture::SetUp();
        static std::once_flag once;
        std::call_once(once, [] { freeError(registerUIControlsCreators()); });
    }
    // A root view of width x height units at the total scale with one picture filling it, laid out.
    CPicture* picture(Attrs attrs, double scale = 1.0, int width = 40, int height = 20)
    {
        root = makeRoot("root", width, height, {{"color-slots", "/Panel"}}, "test:paint-view");
        root->area()->setScales(scale, 1.0);
        const std::string w = std::to_string(width), h = std::to_string(height);
        AttrList all{{"image-set", "ui.is"},
                     {"color-slots", ".|.|/Mark"},
                     {"width", w.c_str()},
                     {"height", h.c_str()}};
        all.insert(all.end(), attrs.begin(), attrs.end());
        auto* p = dynamic_cast<CPicture*>(build(root, "p", all));
        EXPECT_EQ(errText(root->updateViewArea()), "");
        return p;
    }
    // A picture built through its three phases with the attributes in order (later ones win).
    CObject* build(CObject* parent, const char* name, const AttrList& attrs)
    {
        CObject* child = buildChecked(parent, "ui:picture", name, attrs);
        return child;
    }
    static std::vector<int> rectOf(const CViewRegion* r)
    {
        return {r->own.x, r->own.y, r->own.width, r->own.height};
    }
    CView* root = nullptr;
};

TEST_F(PictureTest, AlignmentWordsPlaceTheImageInItsRegion)
{
    const struct
    {
        const char *h, *v;
        int alignH, alignV, x, y;
    } cases[] = {
        {"", "", -1, -1, 0, 0},
        {"center", "center", 0, 0, 16, 6},
        {"right", "bottom", 1, 1, 32, 12},
        {"Center", "Bottom", -1, -1, 0, 0}, // exact words only
        {"left", "top", -1, -1, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.h) + "/" + c.v);
        CPicture* p = picture({{"pic-alignment-h", c.h}, {"pic-alignment-v", c.v}, {"crop", "0"}});
        ASSERT_TRUE(p);
        EXPECT_EQ(p->alignH(), c.alignH);
        EXPECT_EQ(p->alignV(), c.alignV);
        EXPECT_EQ(p->picturePos().x, c.x);
        EXPECT_EQ(p->picturePos().y, c.y);
        root->release();
    }
}

TEST_F(PictureTest, CropRegions)
{
    CPicture* none = picture({{"crop", "0"}});
    EXPECT_FALSE(none->isCrop());
    EXPECT_EQ(none->drawRegion(), 1);
    EXPECT_EQ(none->regionCount(), 2) << "no region of its own";
    root->release();

    CPicture* whole = picture({});
    EXPECT_TRUE(whole->isCrop()) << "an absent crop is a crop of nothing";
    EXPECT_EQ(whole->drawRegion(), 2);
    EXPECT_EQ(rectOf(whole->region(2)), rectOf(whole->region(0)));
    root->release();

    CPicture* inset = picture({{"crop", "LR10 TB5"}, {"pic-alignment-h", "right"}}, 2.0, 60, 40);
    EXPECT_EQ(rectOf(inset->region(0)), (std::vector<int>{0, 0, 120, 80}));
    EXPECT_EQ(rectOf(inset->region(2)), (std::vector<int>{20, 10, 80, 60})) << "insets at scale 2";
    EXPECT_EQ(inset->picturePos().x, 20 + 80 - 16) << "aligned right in the crop region";
    EXPECT_EQ(inset->picturePos().y, 10);
    // The insets keep the scale of initialisation.
    root->area()->setScales(1.0, 1.0);
    ASSERT_EQ(errText(inset->handleViewAreaUpdate({0, 0, 60, 40}, {0, 0, 60, 40})), "");
    EXPECT_EQ(rectOf(inset->region(2)), (std::vector<int>{20, 10, 20, 20}));
}

TEST_F(PictureTest, CompactSizeAndAMissingImageSet)
{
    CPicture* p = picture({});
    EXPECT_DOUBLE_EQ(p->getAttrDouble("compact-width"), 8.0);
    EXPECT_DOUBLE_EQ(p->getAttrDouble("compact-height"), 8.0);
    root->release();

    CPicture* q = picture({{"image-set", ""}});
    EXPECT_DOUBLE_EQ(q->getAttrDouble("compact-width"), 0.0);
    EXPECT_DOUBLE_EQ(q->getAttrDouble("compact-height"), 0.0);
    EXPECT_TRUE(q->preparePaint());
    EXPECT_EQ(q->preparedImage().layers.count(), 0);
    ASSERT_EQ(paintWindow(root), "");
    EXPECT_EQ(windowPixels(root)->row(4)[1], rgb(32, 64, 160)) << "only the root's Panel";
}

TEST_F(PictureTest, AlignedInAnotherViewsArea)
{
    root = makeRoot("root", 60, 40, {{"color-slots", "/Panel"}}, "test:paint-view");
    CView* target = make(root, "t", {{"image-set", "ui.is"}, {"width", "20"}, {"height", "20"}}, "ui:view");
    ASSERT_EQ(errText(target->handleViewAreaUpdate({10, 6, 20, 20}, {10, 6, 20, 20})), "");
    // Without a crop the target's region 1; with one (index 2) the target, which has no region 2, is used
    // by its region 1 as well.
    for (const char* crop : {"0", ""})
    {
        SCOPED_TRACE(crop);
        auto* p = dynamic_cast<CPicture*>(make(root, crop[0] ? "p0" : "p1",
                                               {{"image-set", "ui.is"},
                                                {"crop", crop},
                                                {"pic-alignment-h", "center"},
                                                {"pic-alignment-v", "center"},
                                                {"pic-alignment-target", "^t"}},
                                               "ui:picture"));
        ASSERT_TRUE(p);
        ASSERT_EQ(errText(p->handleViewAreaUpdate({40, 20, 10, 10}, {40, 20, 10, 10})), "");
        EXPECT_EQ(p->picturePos().x, 10 + 6);
        EXPECT_EQ(p->picturePos().y, 6 + 6);
    }
    // A target that does not resolve: the picture's own area.
    auto* own = dynamic_cast<CPicture*>(
        make(root, "p2", {{"image-set", "ui.is"}, {"crop", "0"}, {"pic-alignment-target", "^nothing"}},
             "ui:picture"));
    ASSERT_EQ(errText(own->handleViewAreaUpdate({40, 20, 10, 10}, {40, 20, 10, 10})), "");
    EXPECT_EQ(own->picturePos().x, 40);
    EXPECT_EQ(own->picturePos().y, 20);
}

TEST_F(PictureTest, ATiledCroppedPicture)
{
    CPicture* p = picture({{"crop", "L3 T2 R5 B4"}, {"is-tiling-x", "true"}, {"pic-alignment-v", "center"}});
    ASSERT_TRUE(p);
    ASSERT_EQ(paintWindow(root), "");
    const auto window = windowPixels(root);
    // The crop region is (3, 2) 32 x 14: the ring sits at y = 2 + 3, tiles from x = 3 on an 8-pixel grid,
    // cut at 35. The ring's row 3 has ink in its columns 1 and 6.
    const int32_t y = 5 + 3;
    for (int32_t x = 0; x < 40; ++x)
    {
        const bool ink = x >= 3 && x < 35 && ((x - 3) % 8 == 1 || (x - 3) % 8 == 6);
        EXPECT_EQ(window->row(y)[x] == rgb(255, 208, 0), ink) << x;
    }
    EXPECT_TRUE(matchesGolden(pictureOf(*window), ZEK_CONTROLS_GOLDENS, "picture-tiled-cropped"));
}

} // namespace
} // namespace zek::test
