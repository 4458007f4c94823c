// The view's drawing services: the pixel rule, fills and highlights clipped by regions, one-pixel lines,
// prepared images (ranges, tiling, disabled colours) and the paint entry's opacity and cross-fades, painted
// by the window's real paint pass and compared with PNG goldens (goldens/) exactly.
#include "CBrush.h"
#include "CDynamicColor.h"
#include "ViewClassTestSupport.h"

#include <set>

namespace zek::test
{

namespace
{

constexpr uint32_t kBackground = 0xff302010; // red 16, green 32, blue 48

// Turns the rectangle into a plain list of x, y, width and height, so a table of expected numbers
// can be compared with it in one EXPECT_EQ.
std::vector<int> drawnRectOf(const CPixelRect& r)
{
    return {r.x, r.y, r.width, r.height};
}

// Red sits in the lowest byte and the alpha byte is full, so rgb(16, 32, 48) is 0xff302010, the
// background itself. Each argument must stay within 0 to 255, or its extra bits spill into the
// next channel.
uint32_t rgb(uint32_t r, uint32_t g, uint32_t b)
{
    return r | g << 8 | b << 16 | 0xffu << 24;
}

// A sector of its own bitmap, filled with the background.
struct LoneSector
{
    LoneSector(int32_t x, int32_t y, int32_t w, int32_t h)
    {
        // The sector's place in the window. Views are laid out in window coordinates and the clip
        // and bitmap in sector ones, so with a sector at (10, 10) the window's pixel (12, 12) is
        // the bitmap's (2, 2).
        sector.windowX = x;
        sector.windowY = y;
        sector.width = w;
        sector.height = h;
        // The clip starts as the whole bitmap; tests that need a tighter one set it after
        // construction.
        sector.clip = {0, 0, w, h};
        freeError(bitmap.resize(w, h, false));
        for (int32_t r = 0; r < h; ++r)
            for (int32_t c = 0; c < w; ++c)
                bitmap.row(r)[c] = kBackground;
        // The sector points into this very object, so a copied LoneSector would still draw into
        // the bitmap of the one it was copied from.
        sector.target = &bitmap;
    }
    // Pixels that differ from the background, as their bounding rectangle.
    std::vector<int> changed() const
    {
        // The minimum starts beyond any test bitmap and the maximum at -1, so the first differing
        // pixel sets all four. If none differs, x1 is still -1 and the result is an empty list.
        // The maxima are inclusive, hence the + 1 in the sizes. A pixel painted in exactly
        // kBackground counts as unchanged.
        int x0 = 1 << 20, y0 = 1 << 20, x1 = -1, y1 = -1;
        for (int32_t r = 0; r < bitmap.height(); ++r)
            for (int32_t c = 0; c < bitmap.width(); ++c)
                if (bitmap.row(r)[c] != kBackground)
                    x0 = std::min(x0, c), y0 = std::min(y0, r), x1 = std::max(x1, c), y1 = std::max(y1, r);
        return x1 < 0 ? std::vector<int>{} : std::vector<int>{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    }
    CSector sector;
    CLinearBitmap bitmap;
};

} // namespace

TEST(ViewPixels, TheRoundingRule)
{
    const struct
    {
        // The edges are rounded, not the size. For x 10.4 and width 20.2 the left edge goes to 10
        // and the right edge, 30.6, to 31, which gives a width of 21. Halves go away from zero:
        // -2.5 becomes -3 and the right edge -1.5 becomes -2, so the width is 1. An edge 0.0001
        // short of a half still counts as a half, while one 0.01 short rounds down. An empty size
        // stays empty.
        CLayoutRect rect;
        std::vector<int> pixels;
    } cases[] = {
        {{0.49999999, 0, 10.5, 1}, {1, 0, 10, 1}},
        {{-2.5, -0.5, 1, 1.5}, {-3, -1, 1, 2}},
        {{10.4, 0, 20.2, 5}, {10, 0, 21, 5}},
        {{2.4999, 3, 0, 0}, {3, 3, 0, 0}}, // within 1/256 of a half
        {{2.49, 3, 0, 0}, {2, 3, 0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(drawnRectOf(CView::toPixelRect(c.rect)), c.pixels) << rectText(c.rect);
}

class ViewDrawTest : public ViewClassFixture
{
protected:
    // A root view at (0, 0) with its window and one paint view v laid out at its rectangle.
    CTestPaintView* paintView(Attrs attrs, int width = 32, int height = 24)
    {
        // The image set comes first in the list, ahead of the attributes a test passes in.
        std::vector<std::pair<const char*, const char*>> all{{"image-set", "ui.is"}};
        all.insert(all.end(), attrs.begin(), attrs.end());
        CView* root = makeRoot("root", width, height, {}, "test:paint-view");
        CObject* child = buildChecked(root, "test:paint-view", "v", all);
        // The cast holds because the child was built as test:paint-view one line earlier; change
        // both together.
        auto* v = static_cast<CTestPaintView*>(child);
        // The layout has to run before the view can be painted at its place. This is an EXPECT
        // because the ASSERT macros return without a value and so can't be used in a function that
        // returns one.
        EXPECT_EQ(errText(root->updateViewArea()), "");
        return v;
    }
    // The window painted by its paint pass; its pixels.
    std::unique_ptr<CLinearBitmap> painted(CView* v)
    {
        EXPECT_EQ(paintWindow(v->rootAsView()), "");
        return windowPixels(v->rootAsView());
    }
    static bool golden(const CLinearBitmap& window, const char* name)
    {
        return matchesGolden(pictureOf(window), ZEK_VIEWS_GOLDENS, name);
    }
};

TEST_F(ViewDrawTest, FillRegionOneIsTheSectorClipAndHighlightTwiceRestores)
{
    CView* root = makeRoot("root", 40, 40);
    CView* v = make(root, "v", {{"width", "10"}, {"height", "10"}});
    // The area is handed to the view directly, without a layout pass from the root. In the sectors
    // below, which start at (10, 10), it covers columns and rows 2 to 11.
    ASSERT_EQ(errText(v->handleViewAreaUpdate({12, 12, 10, 10}, {12, 12, 10, 10})), "");
    CColor* colour = paletteColor("Mark");
    LoneSector a(10, 10, 16, 16);
    a.sector.clip = {4, 4, 3, 2};
    v->fillRegion(a.sector, 1, colour, 255);
    EXPECT_EQ(a.changed(), (std::vector<int>{4, 4, 3, 2})) << "index 1: the sector's clip itself";
    LoneSector b(10, 10, 16, 16);
    // The clip keeps columns 0 to 4 and the view starts at column 2, so three columns over the
    // view's full ten rows remain.
    b.sector.clip = {0, 0, 5, 16};
    v->fillRegion(b.sector, 0, colour, 255);
    EXPECT_EQ(b.changed(), (std::vector<int>{2, 2, 3, 10})) << "other indices: region cut to the clip";
    EXPECT_EQ(b.bitmap.row(2)[2], rgb(255, 208, 0));
    v->fillRegion(b.sector, 7, colour, 255);
    v->fillRegion(b.sector, 0, nullptr, 255);
    EXPECT_EQ(b.changed(), (std::vector<int>{2, 2, 3, 10})) << "no region, no colour: nothing";

    // The clip is the full 16 by 16 bitmap here, so index 1 read as in fillRegion would change all
    // of it. The highlight takes the view's own area instead.
    LoneSector h(10, 10, 16, 16);
    v->highlightRegion(h.sector, 1);
    EXPECT_EQ(h.changed(), (std::vector<int>{2, 2, 10, 10})) << "highlight: region 1 itself";
    // Highlighting is its own inverse: the second call must bring back each pixel exactly, or
    // changed() would report a rectangle.
    v->highlightRegion(h.sector, 1);
    EXPECT_TRUE(h.changed().empty());
}

TEST_F(ViewDrawTest, OnePixelLines)
{
    CView* root = makeRoot("root", 40, 40);
    CView* v = make(root, "v");
    CColor* colour = paletteColor("Mark");
    LoneSector s(10, 10, 16, 16);
    s.sector.clip = {2, 2, 10, 10};
    // Window row 14 is sector row 4, well inside the clip, so it is the tiny opacity and not the
    // clipping that leaves the sector untouched.
    v->drawHVLine(s.sector, {0, 14}, {100, 14}, colour, 255, 0.0039);
    EXPECT_TRUE(s.changed().empty()) << "alpha 128 draws nothing";
    // The end points run from right to left and the x values differ, so the line is horizontal, on
    // the row of the first point. It spans sector columns -10 to 20, of which the clip keeps 2 to
    // 11.
    v->drawHVLine(s.sector, {30, 14}, {0, 99}, colour, 300, 1.0);
    EXPECT_EQ(s.changed(), (std::vector<int>{2, 4, 10, 1})) << "cut to the clip, p1.y unused";
    EXPECT_EQ(s.bitmap.row(4)[5], rgb(255, 255, 255)) << "entry 300 is white";
    // Equal x values make the line vertical, at sector column 3. Its end point is painted too:
    // window row 13 is sector row 3, checked next, while the clip cuts off the rows above 2.
    v->drawHVLine(s.sector, {13, 0}, {13, 13}, colour, 255, 1.0);
    EXPECT_EQ(s.bitmap.row(3)[3], rgb(255, 208, 0));
    EXPECT_EQ(s.bitmap.row(2)[3], rgb(255, 208, 0));
    EXPECT_EQ(s.changed(), (std::vector<int>{2, 2, 10, 3}));
    // Window column 5 is sector column -5, left of the clip.
    v->drawHVLine(s.sector, {5, 0}, {5, 30}, colour, 255, 1.0);
    EXPECT_EQ(s.changed(), (std::vector<int>{2, 2, 10, 3})) << "column outside the clip";
}

TEST_F(ViewDrawTest, ImagesFromRangesAndMissingRanges)
{
    CTestPaintView* v = paintView({{"width", "16"}, {"height", "16"}});
    double w = 0, h = 0;
    // With the flag false the index counts from the start of the image set; with true, as further
    // down, it counts from the start of the view's range. Index 0 is therefore 8 wide here and 4
    // wide once the range is Square.
    v->getImageSetImageSize(0, false, w, h, true);
    EXPECT_EQ(w, 8.0);
    EXPECT_EQ(h, 8.0);
    ASSERT_EQ(set(v, "image-set-range", "Square"), "");
    v->getImageSetImageSize(0, true, w, h, true);
    EXPECT_EQ(w, 4.0) << "range start of Square";
    ASSERT_EQ(set(v, "image-set-range", "Nope"), "");
    v->getImageSetImageSize(0, true, w, h, true);
    EXPECT_EQ(w, 8.0) << "a missing range starts at 0";
    // Every change of the range is seen, back and forth.
    for (const auto& [range, width] : {std::pair{"Square", 4.0}, {"", 8.0}, {"Square", 4.0}, {"Nope", 8.0}})
    {
        ASSERT_EQ(set(v, "image-set-range", range), "");
        v->getImageSetImageSize(0, true, w, h, true);
        EXPECT_EQ(w, width) << range;
    }
    // An index past the images sets the size to zero rather than leaving the last values in w and
    // h.
    v->getImageSetImageSize(3, false, w, h, true);
    EXPECT_EQ(w, 0.0);
    v->prepareImageSetImage(v->prepared(), 1, false, 0, nullptr, 1.0);
    EXPECT_EQ(v->prepared().layers.count(), 1);
    EXPECT_EQ(v->prepared().width, 6);
    // The same prepared image is used again, and an index of -1 must empty it, or the layer of the
    // call before would still be drawn.
    v->prepareImageSetImage(v->prepared(), -1, false, 0, nullptr, 1.0);
    EXPECT_EQ(v->prepared().layers.count(), 0);
    CColor* colour = nullptr;
    // Starts at a value other than the expected 100, so the check shows that the call wrote it.
    uint32_t average = 9;
    v->getImageSetImageColor(2, false, colour, average);
    EXPECT_EQ(colour, &palette()->defaultColor()) << "entry 2 does not exist: the default";
    EXPECT_EQ(average, 100u);
    // The point starts at -1 so a written result can be told from an untouched one. The 8-pixel
    // image in the 16-pixel view leaves 8 pixels free: all of them before a right-aligned image,
    // half of them, 4, before a centred one.
    CPixelPoint p{-1, -1};
    v->getAlignedImageCoords(0, false, 1, 0, 1, p);
    EXPECT_EQ(p.x, 8); // right: 0 + 16 - 8
    EXPECT_EQ(p.y, 4); // centre
    CPixelPoint untouched{-1, -1};
    // There is no image 9, so the call must leave the point as it was.
    v->getAlignedImageCoords(9, false, 1, 1, 1, untouched);
    EXPECT_EQ(untouched.x, -1);
    // These images were prepared by the test and not by a paint pass, so it empties the window's
    // pool itself.
    windowData->drawSourcePool().releaseAll();
}

TEST_F(ViewDrawTest, ATiledImageAnchoredRightOfTheSectorCoversItFromItsLeftEdge)
{
    CTestPaintView* v = paintView({{"width", "32"},
                                   {"height", "8"},
                                   {"color-slots", ".|.|/Mark"},
                                   {"test-image", "0"},
                                   {"test-tile-h", "true"},
                                   {"test-x", "29"},
                                   {"test-region", "1"}},
                                  32, 8);
    const auto window = painted(v);
    // Row 3 of the ring is drawn at its columns 1 and 6; column x of the window is column (x - 29) mod 8 of
    // the ring, from the sector's left edge on.
    for (int32_t x = 0; x < 32; ++x)
    {
        // The same as (x - 29) mod 8 with 32 added, because % gives a negative result for a
        // negative operand. At x = 3 it gives 6 and at x = 6 it gives 1, so those are the first
        // two painted columns.
        const int32_t c = (x + 3) % 8;
        // Compares two truths, so a column painted where it should not be fails just like one left
        // out.
        EXPECT_EQ(window->row(3)[x] == rgb(255, 208, 0), c == 1 || c == 6) << x;
    }
    EXPECT_TRUE(golden(*window, "view-tiled"));

    // The same view across the edge of two sectors (the window's first column of sectors is 240 pixels
    // wide): the second sector is covered from its left edge on too, and the view shows the same pixels.
    CView* wide = makeRoot("wide", 272, 8, {{"image-set", "ui.is"}}, "test:paint-view");
    ASSERT_NE(wide, nullptr);
    ASSERT_EQ(mapOf(wide).columns(), 2u);
    ASSERT_EQ(mapOf(wide).sectorWidth(), 240);
    // The border of 224 puts the view at window columns 224 to 255, 16 in each sector. The anchor
    // falls on window column 253, 13 columns into the second sector, so that sector needs the
    // tiles starting at 5 and -3 as well.
    auto* across = static_cast<CTestPaintView*>(make(wide, "v",
                                                     {{"image-set", "ui.is"},
                                                      {"placement", "overlay"},
                                                      {"alignment-h", "left"},
                                                      {"alignment-v", "top"},
                                                      {"outer-border", "L224"},
                                                      {"width", "32"},
                                                      {"height", "8"},
                                                      {"color-slots", ".|.|/Mark"},
                                                      {"test-image", "0"},
                                                      {"test-tile-h", "true"},
                                                      {"test-x", "29"},
                                                      {"test-region", "1"}},
                                                     "test:paint-view"));
    ASSERT_EQ(errText(wide->updateViewArea()), "");
    const auto both = painted(across);
    CLinearBitmap cut;
    freeError(cut.resize(32, 8, true));
    // The offset moves window column 224 to column 0, so the cut-out lines up with the first
    // window pixel for pixel.
    cut.copyRectOffset(*both, {-224, 0}, {224, 0, 32, 8});
    for (int32_t y = 0; y < 8; ++y)
        for (int32_t x = 0; x < 32; ++x)
            ASSERT_EQ(cut.row(y)[x], window->row(y)[x]) << x << "," << y;
}

// A tiled image draws only the tiles that reach into the clip, not every tile across the sector: in a sector
// 240 pixels wide the 8-pixel ring anchored at 29 reaches a 32-pixel view with its tiles at -3, 5, 13, 21
// and 29.
TEST_F(ViewDrawTest, ATiledImageDrawsOnlyTheTilesThatReachTheClip)
{
    struct Tiles : CLayerDrawRecorder
    {
        // Left edges in the order of drawing; the comparison below checks that order as well as
        // the set of tiles.
        std::vector<int32_t> xs;
        void layerDrawn(CLinearBitmap&, const CImageLayerDrawSource&, int32_t x, int32_t,
                        const CPixelRect&) noexcept override
        {
            xs.push_back(x);
        }
    } tiles;
    CTestPaintView* v = paintView({{"width", "32"},
                                   {"height", "8"},
                                   {"color-slots", ".|.|/Mark"},
                                   {"test-image", "0"},
                                   {"test-tile-h", "true"},
                                   {"test-x", "29"},
                                   {"test-region", "1"}},
                                  240, 8);
    // Painted without the recorder, as the reference for the pixels of the second pass.
    const auto first = painted(v);
    CView* root = v->rootAsView();
    // With a single sector, the recorder on its bitmap sees all the tiles of the view.
    ASSERT_EQ(mapOf(root).sectors().count(), 1);
    mapOf(root).sectors()[0]->bitmap->setDrawRecorder(&tiles);
    // The first pass left the sector up to date, so it has to be invalidated for the second one to
    // draw it again.
    mapOf(root).invalidateRect(root->area()->totalRect(), root);
    const auto again = painted(v);
    // The recorder is a local of this test, so the bitmap must let go of it before the test ends.
    mapOf(root).sectors()[0]->bitmap->setDrawRecorder(nullptr);
    // The neighbours on either side stay out: a tile at -11 would end at column -3, and one at 37
    // would start past the view's 32 columns.
    EXPECT_EQ(tiles.xs, (std::vector<int32_t>{-3, 5, 13, 21, 29}));
    for (int32_t x = 0; x < 240; ++x)
        ASSERT_EQ(again->row(3)[x], first->row(3)[x]) << x;
}

TEST_F(ViewDrawTest, OpacityHalf)
{
    CTestPaintView* v = paintView({{"width", "24"},
                                   {"height", "16"},
                                   {"opacity", "0.5"},
                                   {"color-slots", "/Accent|.|/Mark"},
                                   {"test-image", "0"}});
    (void)v;
    const auto window = painted(v);
    // Accent (32, 192, 64) half over the root's Panel (32, 64, 160).
    EXPECT_EQ(window->row(12)[20], rgb(32, 128, 112));
    EXPECT_TRUE(golden(*window, "view-opacity"));
}

TEST_F(ViewDrawTest, ALookMorphUnderHalfOpacity)
{
    CTestPaintView* v = paintView({{"width", "24"},
                                   {"height", "16"},
                                   {"opacity", "0.5"},
                                   {"color-slots", ".|.|Text"},
                                   {"test-image", "0"}});
    // Must come before stateData() is dereferenced below. The morph is then set by hand, frozen at
    // 30 percent, so no clock affects the pixels.
    v->ensureStateData();
    CViewStateData& sd = *v->stateData();
    sd.lookMorphRunning = true;
    sd.fraction = 0.3;
    sd.morphTo.colorState = CString("hover");
    const auto window = painted(v);
    // Panel under the view; the view cross-fades Panel (0.7) to Panel_hover (0.3), and shows at half.
    const uint32_t p = window->row(20)[28];
    const uint32_t q = window->row(12)[20];
    EXPECT_EQ(p, rgb(32, 64, 160));
    auto channel = [](uint32_t c, int k) { return int((c >> (8 * k)) & 255); };
    // The cross-fade alone, before the view's opacity: about 80 red, 64 green and 121 blue. Half
    // of that over Panel gives about 56, 64 and 140, with a tolerance of 2 for the rounding of the
    // blends.
    const int fade[3] = {int(32 * 0.7 + 192 * 0.3), int(64 * 0.7 + 64 * 0.3), int(160 * 0.7 + 32 * 0.3)};
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(channel(q, k), (channel(p, k) + fade[k]) / 2.0, 2.0) << k;
    EXPECT_EQ(v->colorSlots()->findColorState(CString("hover")), 1) << "the prepare pass added the state";
    EXPECT_TRUE(golden(*window, "view-morph"));
}

TEST_F(ViewDrawTest, ADisabledTwoChannelImage)
{
    CTestPaintView* v = paintView({{"width", "24"},
                                   {"height", "16"},
                                   {"is-disabled", "true"},
                                   {"color-slots", ".|Text"},
                                   {"test-image", "1"},
                                   {"test-x", "4"}});
    const auto window = painted(v);
    EXPECT_TRUE(v->isEffectivelyDisabled());
    // Column 20 lies right of the image, which is 6 wide and starts at 4 within the view, so this
    // pixel shows only the fill.
    EXPECT_EQ(window->row(12)[20], rgb(112, 112, 112)) << "the fill in the disabled colour";
    EXPECT_TRUE(golden(*window, "view-disabled"));
}

TEST_F(ViewDrawTest, RecolouredOnPaletteUpdates)
{
    CTestPaintView* v =
        paintView({{"width", "24"}, {"height", "16"}, {"color", "Ac"}, {"color-slots", "cent"}});
    // The two attributes are joined into one colour name, Ac and cent, which is why Accent
    // appears. This first paint also puts the old colour to use before it changes.
    EXPECT_EQ(painted(v)->row(12)[20], rgb(32, 192, 64));
    auto* accent = static_cast<CDynamicColor*>(ui->findObject(CString("ui.palette.Accent")));
    // The tone is written as red, green, blue in hex: e0, 20 and 60 are the 224, 32 and 96
    // expected at the end. The colour is changed and updated before the events go out, so whoever
    // looks it up again finds the new tone.
    ASSERT_EQ(errText(accent->setAttrFromText(CString("tone"), CString("e02060"), true)), "");
    ASSERT_EQ(errText(accent->update()), "");
    ASSERT_EQ(errText(palette()->fireEventNoArgs(CString("dynamic-palette-updated"))), "");
    // The view is given the event directly, besides the one fired on the palette.
    ASSERT_EQ(errText(v->runEventNoArgs(CString("dynamic-palette-updated"))), "");
    const auto window = painted(v);
    EXPECT_EQ(window->row(12)[20], rgb(224, 32, 96));
    EXPECT_TRUE(golden(*window, "view-recoloured"));
}

} // namespace zek::test

namespace zek::test
{

TEST(DrawSourcePool, GrowsByWholePagesHighestIndexFirstAndReturnsAllAtOnce)
{
    CDrawSourcePool pool;
    CImageLayerDrawSource* first = pool.take();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(pool.capacity(), CDrawSourcePool::kPageSize);
    CImageLayerDrawSource* second = pool.take();
    EXPECT_EQ(second, first - 1) << "the highest index comes out first";
    // Two records are already out, so this takes the rest of the first page, and only the next
    // take may add a second one.
    for (int32_t i = 2; i < CDrawSourcePool::kPageSize; ++i)
        ASSERT_NE(pool.take(), nullptr);
    EXPECT_EQ(pool.capacity(), CDrawSourcePool::kPageSize);
    ASSERT_NE(pool.take(), nullptr);
    EXPECT_EQ(pool.capacity(), 2 * CDrawSourcePool::kPageSize);
    EXPECT_EQ(pool.inUseCount(), CDrawSourcePool::kPageSize + 1);
    // Gives back the records but keeps the pages, so the capacity checked at the end is still two
    // pages.
    pool.releaseAll();
    EXPECT_EQ(pool.inUseCount(), 0);
    // Taking the same number again needs no new page.
    for (int32_t i = 0; i <= CDrawSourcePool::kPageSize; ++i)
        ASSERT_NE(pool.take(), nullptr);
    EXPECT_EQ(pool.capacity(), 2 * CDrawSourcePool::kPageSize);
}

// Owners' chains: a chain handed back is what the next takes get first; releaseAll leaves every chain
// holding nothing, and handing back such a chain again returns nothing twice.
TEST(DrawSourcePool, ChainsGoBackOnTheirOwnAndReleaseAllEndsThemAll)
{
    CDrawSourcePool pool;
    CDrawSourceChain a, b;
    CImageLayerDrawSource* a1 = pool.take(a);
    CImageLayerDrawSource* a2 = pool.take(a);
    CImageLayerDrawSource* b1 = pool.take(b);
    ASSERT_TRUE(a1 && a2 && b1);
    EXPECT_EQ(a.count, 2);
    EXPECT_EQ(a.newest, a2);
    EXPECT_EQ(a2->link, a1) << "newest first";
    EXPECT_EQ(pool.inUseCount(), 3);
    EXPECT_TRUE(pool.holds(a) && pool.holds(b));

    // Only the two records of a go back, so of the three in use one remains, held by b.
    pool.release(a);
    EXPECT_EQ(a.count, 0);
    EXPECT_EQ(pool.inUseCount(), 1);
    CImageLayerDrawSource* c1 = pool.take(a);
    CImageLayerDrawSource* c2 = pool.take(a);
    // Either order is accepted: the pool promises the same two records, not which of them comes
    // first.
    EXPECT_TRUE((c1 == a1 && c2 == a2) || (c1 == a2 && c2 == a1)) << "the records handed back come first";
    EXPECT_EQ(b.newest, b1) << "the other chain keeps its record";

    pool.releaseAll();
    EXPECT_EQ(pool.inUseCount(), 0);
    // The release was made on the pool alone, without passing it the chains, yet a chain from
    // before must no longer count as holding anything.
    EXPECT_FALSE(pool.holds(a));
    pool.release(b); // of the last generation: nothing goes back twice
    EXPECT_EQ(pool.inUseCount(), 0);
    // Had b1 gone back twice, it could be handed out twice, and the set would end up smaller than
    // the number of takes. A null would still count as one entry, so it is checked for separately.
    std::set<CImageLayerDrawSource*> taken;
    for (int32_t i = 0; i < CDrawSourcePool::kPageSize; ++i)
        taken.insert(pool.take(a));
    EXPECT_EQ(taken.size(), size_t(CDrawSourcePool::kPageSize)) << "every record once";
    EXPECT_EQ(taken.count(nullptr), 0u);
    // The chain held two records before releaseAll; carrying on from the old count would give two
    // more than a page.
    EXPECT_EQ(a.count, CDrawSourcePool::kPageSize) << "the old chain started again";
    EXPECT_EQ(pool.capacity(), CDrawSourcePool::kPageSize);
}

class ViewShapeTest : public ViewClassFixture
{
};

TEST_F(ViewShapeTest, TheDrawingMemberFollowsTheKindAndTheDrawOpacityScales)
{
    CView* root = makeRoot("root", 40, 40);
    CView* v = make(root, "v", {{"draw-opacity", "0.5"}});
    // The view's top of 6 and height of 20 are what the fill case expects back as bandOffset and
    // bandHeight.
    ASSERT_EQ(errText(v->handleViewAreaUpdate({0, 6, 40, 20}, {0, 6, 40, 20})), "");
    const double points[4] = {0, 0, 10, 10};
    CBrush brush;
    using D = CPolylineShape::DrawFunction;
    const struct
    {
        // Fewer than two points draw nothing, whatever the other flags say. One-pixel lines and
        // the gradient fill need no brush; wider strokes do, and without one they fall back to
        // drawNoShape, as in the last case.
        int32_t count;
        bool onePixel, graph, fill, withBrush;
        D draw;
    } cases[] = {
        {1, true, false, false, true, &CLinearBitmap::drawNoShape},
        {2, true, false, false, false, &CLinearBitmap::drawThinPolyline},
        {2, true, true, false, false, &CLinearBitmap::drawThinGraph},
        {2, true, true, true, false, &CLinearBitmap::fillGraphGradient},
        {2, false, false, false, true, &CLinearBitmap::strokePolyline},
        {2, false, true, false, true, &CLinearBitmap::strokeGraph},
        {2, false, false, false, false, &CLinearBitmap::drawNoShape},
    };
    for (const auto& c : cases)
    {
        // A fresh shape for each case, so no field set by an earlier one can satisfy a check.
        CPolylineShape shape;
        shape.points = points;
        shape.count = c.count;
        shape.brush = c.withBrush ? &brush : nullptr;
        v->prepareShape(shape, c.onePixel, c.graph, c.fill, 1, 0.25, 0.75, 0.5);
        EXPECT_TRUE(shape.draw == c.draw) << c.count << c.onePixel << c.graph << c.fill << c.withBrush;
        // The view's draw-opacity reaches the shape only when there is something to draw; with a
        // single point the opacity is 1.0.
        EXPECT_EQ(shape.opacity, c.count < 2 ? 1.0 : 0.5);
        if (c.fill)
        {
            EXPECT_EQ(shape.bandHeight, 20.0);
            EXPECT_EQ(shape.bandOffset, 6.0);
            EXPECT_TRUE(shape.alphaFill);
            EXPECT_EQ(shape.peakPosition, 0.5);
        }
    }
}

} // namespace zek::test
