// The sector map: sector sizes per scale and grids, ranges and keys, init's reuse and edge updates,
// invalidation, moves and removals with their caches, paint order and hit testing.
#include "CSectorMap.h"
#include "WindowsTestSupport.h"

#include <cmath>

using namespace zek;
using namespace zek::test;

namespace
{

std::string rectText(const CLayoutRect& r)
{
    char buf[128];
    std::snprintf(buf, sizeof buf, "(%g %g %g %g)", r.x, r.y, r.w, r.h);
    return buf;
}

class SectorMapTest : public WindowsFixture
{
protected:
    // A root view of w x h pixels.
    CTestView* makeRoot(const char* w, const char* h)
    {
        return static_cast<CTestView*>(
            build(ui, "test:view", "root-view", {{"is-root-view", "true"}, {"width", w}, {"height", h}}));
    }
    // A view at (x, y) of w x h inside its parent.
    CTestView* place(CObject* parent, const char* name, double x, double y, double w, double h,
                     Attrs extra = {})
    {
        std::vector<std::pair<std::string, std::string>> attrs = {
            {"placement", "overlay"},
            {"alignment-h", "left"},
            {"alignment-v", "top"},
            {"outer-border", "L" + std::to_string(x) + " T" + std::to_string(y)},
            {"width", std::to_string(w)},
            {"height", std::to_string(h)}};
        for (const auto& [k, v] : extra)
            attrs.emplace_back(k, v);
        CObject* child = nullptr;
        CErrorRecord* err = buildChild(parent, "test:view", name, attrs, child);
        EXPECT_EQ(errText(err), "") << name;
        freeError(err);
        return static_cast<CTestView*>(child);
    }
    void layout(CTestView* root) { EXPECT_EQ(firstLine(root->updateViewArea()), ""); }

    // The dirty sector keys as "c,r" in visiting order, emptied.
    std::string takeDirty(CSectorMap& map)
    {
        std::string out;
        for (auto* n = map.dirtyKeys().first(); n; n = map.dirtyKeys().next(n))
            out += (out.empty() ? "" : " ") + std::to_string(n->key & 0xFFFF) + "," +
                   std::to_string(n->key >> 16);
        map.dirtyKeys().clear();
        return out;
    }
    // The paint order of a sector: short names, ascending z-index then list order. The contiguous order the
    // paint pass walks must be the same views with their paint regions; a difference shows both.
    static std::string order(CSectorMapCell* s)
    {
        std::string out;
        for (auto* n = s->views.first(); n; n = s->views.next(n))
            for (CSectorMapView* v : n->value)
                out += (out.empty() ? "" : " ") + text(v->getShortName());
        const CArray<CSectorPaintEntry>* entries = s->paintOrder();
        if (!entries)
            return out + " | no paint order";
        std::string walked;
        for (const CSectorPaintEntry& e : *entries)
            walked += (walked.empty() ? "" : " ") + text(e.view->getShortName()) +
                      (e.region == e.view->region(1) ? "" : "(stale region)");
        return walked == out ? out : out + " | walked: " + walked;
    }
    static std::string name(CSectorMapView* v) { return v ? text(v->getShortName()) : "none"; }
};

TEST_F(SectorMapTest, SectorSizesFollowThePixelUnitOfTheScale)
{
    struct Case
    {
        double scale;
        double w, h;
        int32_t sw, sh;
        uint32_t columns, rows;
    };
    const Case cases[] = {
        {1.0, 500, 300, 240, 144, 3, 3},  {2.0, 500, 300, 240, 144, 3, 3},  {3.0, 500, 300, 240, 144, 3, 3},
        {1.25, 500, 300, 250, 250, 2, 2}, {1.5, 500, 300, 240, 150, 3, 2},  {1.75, 500, 300, 350, 175, 2, 2},
        {2.5, 500, 300, 250, 150, 2, 2},  {0.75, 500, 300, 300, 150, 2, 2}, {1.1, 500, 300, 242, 154, 3, 2},
        {1.0, 300, 500, 144, 240, 3, 3},  {1.0, 300, 300, 240, 144, 2, 3},  {1.0, 0, 0, 240, 144, 0, 0},
    };
    for (const Case& c : cases)
    {
        CSectorMap map;
        map.init(nullptr, c.w, c.h, c.scale);
        EXPECT_EQ(map.sectorWidth(), c.sw) << c.scale << " " << c.w << "x" << c.h;
        EXPECT_EQ(map.sectorHeight(), c.sh) << c.scale << " " << c.w << "x" << c.h;
        EXPECT_EQ(map.columns(), c.columns) << c.scale;
        EXPECT_EQ(map.rows(), c.rows) << c.scale;
        EXPECT_EQ(map.sectors().count(), int(c.columns * c.rows));
    }
    CSectorMap map;
    map.init(nullptr, 500, 300, 1.0);
    EXPECT_EQ(map.sector(2, 0)->width, 20);
    EXPECT_EQ(map.sector(0, 2)->height, 12);
    EXPECT_EQ(map.sector(2, 2)->windowX, 480);
    EXPECT_EQ(map.sector(2, 2)->windowY, 288);
    EXPECT_EQ(map.sector(2, 1)->key(), (1 << 16) | 2);
    EXPECT_EQ(map.sectorOfKey((2 << 16) | 1), map.sector(1, 2));
    EXPECT_EQ(map.sector(1, 1)->bitmap->width(), 240);
    EXPECT_EQ(rectText(map.dirtyArea()), "(0 0 500 300)");
    // The whole window, its size rounded up to the unit (15 at scale 1.5).
    map.init(nullptr, 500.4, 299.6, 1.5);
    EXPECT_EQ(map.windowFrame().area().width, 510);
    EXPECT_EQ(map.windowFrame().area().height, 300);
    EXPECT_EQ(map.windowFrame().unit(), 15);
}

TEST_F(SectorMapTest, AScaleBelowTheFloorOrNotANumberKeepsTheGrid)
{
    CSectorMap map;
    map.init(nullptr, 500, 300, 1.0);
    takeDirty(map);
    for (double bad : {0.004, 0.0, -1.0, double(NAN), double(INFINITY)})
    {
        map.init(nullptr, 900, 900, bad);
        EXPECT_EQ(map.columns(), 3u) << bad;
        EXPECT_EQ(map.scale(), 1.0) << bad;
        EXPECT_EQ(takeDirty(map), "") << bad;
    }
    map.init(nullptr, 500, 300, 0.005);
    EXPECT_EQ(map.sectorWidth(), 240);
    // A size that is no number is an empty window.
    map.init(nullptr, NAN, 300, 1.0);
    EXPECT_EQ(map.columns(), 0u);
    EXPECT_EQ(rectText(map.dirtyArea()), "(0 0 0 300)");
}

TEST_F(SectorMapTest, RangesTruncateClampAndIgnoreEmptyRectangles)
{
    CSectorMap map;
    int32_t c0, c1, r0, r1;
    map.getSectorRange({0, 0, 10, 10}, c0, c1, r0, r1);
    EXPECT_EQ(std::vector<int32_t>({c0, c1, r0, r1}), std::vector<int32_t>({0, -1, 0, -1})); // empty grid
    map.init(nullptr, 500, 300, 1.0);
    struct Case
    {
        CLayoutRect r;
        std::vector<int32_t> range;
    };
    const Case cases[] = {
        {{0, 0, 240, 144}, {0, 0, 0, 0}},     {{0, 0, 240.5, 144}, {0, 1, 0, 0}},
        {{239.5, 143.2, 1, 1}, {0, 1, 0, 1}}, {{-50, 10, 20, 10}, {0, 0, 0, 0}},
        {{900, 400, 5, 5}, {2, 2, 2, 2}},     {{10, 10, 0.000001, 50}, {0, -1, 0, -1}},
        {{10, 10, 50, NAN}, {0, -1, 0, -1}},  {{-1e12, -1e12, 2e12, 2e12}, {0, 2, 0, 2}},
    };
    for (const Case& c : cases)
    {
        map.getSectorRange(c.r, c0, c1, r0, r1);
        EXPECT_EQ(std::vector<int32_t>({c0, c1, r0, r1}), c.range) << rectText(c.r);
    }
    takeDirty(map);
    map.invalidateViewRect({10, 10, 0.000001, 50}, nullptr);
    EXPECT_EQ(takeDirty(map), "");
    // Entirely left of the window: column 0 of its rows.
    map.invalidateViewRect({-100, 150, 20, 10}, nullptr);
    EXPECT_EQ(takeDirty(map), "0,1");
    // Dirty sectors come in ascending key order: row 0 from column 0 first.
    map.invalidateViewRect({400, 200, 50, 50}, nullptr);
    map.invalidateViewRect({0, 0, 300, 10}, nullptr);
    EXPECT_EQ(takeDirty(map), "0,0 1,0 1,1");
}

TEST_F(SectorMapTest, ARepeatedInitChangesNothingAndASmallGrowDirtiesOnlyTheEdge)
{
    CTestView* root = makeRoot("500", "300");
    CTestView* v = place(root, "v", 0, 0, 500, 300);
    layout(root);
    CSectorMap map;
    map.init(root, 500, 300, 1.0);
    const CSectorMapCell* corner = map.sector(2, 2);
    const CLinearBitmapDC* bitmap = corner->bitmap;
    for (CSectorMapCell* s : map.sectors())
        s->cachedViews.add(v);
    takeDirty(map);
    map.dirtyArea() = {};

    map.init(root, 500, 300, 1.0);
    EXPECT_EQ(takeDirty(map), "");
    EXPECT_EQ(rectText(map.dirtyArea()), "(0 0 0 0)");

    map.init(root, 510, 300, 1.0); // the last column grows from 20 to 30
    EXPECT_EQ(takeDirty(map), "2,0 2,1 2,2");
    EXPECT_EQ(map.sector(2, 2), corner);
    EXPECT_EQ(corner->bitmap, bitmap);
    EXPECT_EQ(corner->width, 30);
    EXPECT_EQ(rectText(map.dirtyArea()), "(480 0 30 300)");
    for (CSectorMapCell* s : map.sectors())
    {
        EXPECT_EQ(s->cachedViews.count(), s->column == 2 ? 0 : 1);
    }

    map.init(root, 510, 290, 1.0); // the last row shrinks
    EXPECT_EQ(takeDirty(map), "0,2 1,2 2,2");

    // A wider grid keeps the cells inside both, all dirty; another sector size replaces them.
    const CSectorMapCell* middle = map.sector(1, 1);
    map.init(root, 800, 290, 1.0);
    EXPECT_EQ(map.columns(), 4u);
    EXPECT_EQ(map.sector(1, 1), middle);
    EXPECT_EQ(map.sector(2, 2)->width, 240);
    EXPECT_EQ(takeDirty(map), "0,0 1,0 2,0 3,0 0,1 1,1 2,1 3,1 0,2 1,2 2,2 3,2");
    EXPECT_EQ(order(map.sector(2, 2)), "root-view v");
    EXPECT_EQ(order(map.sector(3, 2)), "");
    map.init(root, 800, 290, 1.5);
    EXPECT_EQ(map.sectorHeight(), 150);
    EXPECT_EQ(map.sector(1, 1)->bitmap->scale(), 1.5);
}

// A cell's bitmap holds its visible part, rounded up to the pixel unit: the last column and row hold no
// pixels beyond the window, and follow its size (cleared, nothing noted as written) as it changes.
TEST_F(SectorMapTest, EdgeBitmapsHoldOnlyTheVisiblePart)
{
    // "c,r WxH @x,y" of every cell's bitmap and its area.
    auto bitmaps = [](const CSectorMap& map)
    {
        std::string out;
        for (const CSectorMapCell* s : map.sectors())
        {
            const CLinearBitmapDC& b = *s->bitmap;
            char buf[96];
            std::snprintf(buf, sizeof buf, "%s%u,%u %dx%d", out.empty() ? "" : " ", s->column, s->row,
                          b.width(), b.height());
            out += buf;
            const CPixelRect& a = b.area();
            if (a.x != s->windowX || a.y != s->windowY || a.width != b.width() || a.height != b.height())
                out += "(area " + std::to_string(a.x) + "," + std::to_string(a.y) + " " +
                       std::to_string(a.width) + "x" + std::to_string(a.height) + ")";
        }
        return out;
    };
    struct Case
    {
        double scale;
        double w, h;
        const char* expected;
    };
    const Case cases[] = {
        {1.0, 500, 300,
         "0,0 240x144 1,0 240x144 2,0 20x144 0,1 240x144 1,1 240x144 2,1 20x144 "
         "0,2 240x12 1,2 240x12 2,2 20x12"},
        // Unit 15: the last column's 20 pixels take 30, the last row is whole.
        {1.5, 500.4, 299.6, "0,0 240x150 1,0 240x150 2,0 30x150 0,1 240x150 1,1 240x150 2,1 30x150"},
        // One cell smaller than a sector in both directions.
        {1.0, 100, 50, "0,0 100x50"},
    };
    for (const Case& c : cases)
    {
        CSectorMap map;
        map.init(nullptr, c.w, c.h, c.scale);
        EXPECT_EQ(bitmaps(map), c.expected) << c.scale << " " << c.w << "x" << c.h;
    }

    CSectorMap map;
    map.init(nullptr, 300, 200, 1.0);
    CSectorMapCell* edge = map.sector(1, 1);
    edge->bitmap->row(10)[10] = 0xFF112233u;
    edge->writtenRects.add(CPixelRect{0, 0, 60, 56});
    map.init(nullptr, 310, 200, 1.0); // the last column grows from 60 to 70
    EXPECT_EQ(map.sector(1, 1), edge);
    EXPECT_EQ(bitmaps(map), "0,0 240x144 1,0 70x144 0,1 240x56 1,1 70x56");
    EXPECT_EQ(edge->bitmap->row(10)[10], 0u);
    EXPECT_EQ(edge->writtenRects.count(), 0);
    // An unchanged size keeps the pixels and what was written.
    edge->bitmap->row(10)[10] = 0xFF112233u;
    edge->writtenRects.add(CPixelRect{0, 0, 70, 56});
    map.init(nullptr, 310, 200, 1.0);
    EXPECT_EQ(edge->bitmap->row(10)[10], 0xFF112233u);
    EXPECT_EQ(edge->writtenRects.count(), 1);
    // A wider and taller grid keeps the cell, now inside: it takes the whole sector.
    map.init(nullptr, 600, 400, 1.0);
    EXPECT_EQ(map.sector(1, 1), edge);
    EXPECT_EQ(edge->bitmap->width(), 240);
    EXPECT_EQ(edge->bitmap->height(), 144);
    EXPECT_EQ(bitmaps(map), "0,0 240x144 1,0 240x144 2,0 120x144 0,1 240x144 1,1 240x144 2,1 120x144 "
                            "0,2 240x112 1,2 240x112 2,2 120x112");
}

TEST_F(SectorMapTest, PaintAndHitOrderFollowZIndexThenTreeOrder)
{
    CTestView* root = makeRoot("500", "300");
    CTestView* a = place(root, "a", 0, 0, 200, 100, {{"z-index", "topmost 1"}});
    CTestView* a1 = place(a, "a1", 10, 10, 50, 50, {{"z-index", "topmost 1"}});
    CTestView* b = place(root, "b", 20, 20, 100, 100, {{"z-index", "topmost 1"}});
    CTestView* low = place(root, "low", 0, 0, 300, 200);
    CTestView* deco =
        place(root, "deco", 0, 0, 50, 50, {{"z-index", "topmost 2"}, {"is-decorative", "true"}});
    CTestView* through =
        place(root, "through", 100, 0, 50, 50, {{"z-index", "topmost 2"}, {"is-click-through", "true"}});
    layout(root);
    EXPECT_EQ(rectText(b->area()->totalRect()), "(20 20 100 100)");
    EXPECT_EQ(rectText(a1->area()->totalRect()), "(10 10 50 50)");
    CSectorMap map;
    map.init(root, 500, 300, 1.0);
    EXPECT_EQ(order(map.sector(0, 0)), "root-view low a a1 b deco through");
    EXPECT_EQ(order(map.sector(1, 1)), "root-view low");

    EXPECT_EQ(name(map.findViewAt(false, false, 30, 30)), "b"); // b comes after a1 in pre-order
    EXPECT_EQ(name(map.findViewAt(false, false, 5, 5)), "a");   // the decorative view is never hit
    EXPECT_EQ(name(map.findViewAt(false, false, 110, 10)), "through");
    EXPECT_EQ(name(map.findViewAt(false, true, 110, 10)), "a");
    EXPECT_EQ(name(map.findViewAt(false, false, 250, 150)), "low");
    EXPECT_EQ(name(map.findViewAt(false, false, 400, 250)), "root-view");
    EXPECT_EQ(name(map.findViewAt(false, false, 600, 10)), "none");
    // (-0.4, 10) rounds to column 0 and (-0.6, 10) truncates to it; the rectangles then decide.
    EXPECT_EQ(name(map.findViewAt(false, false, -0.4, 10)), "none");
    EXPECT_EQ(name(map.findViewAt(false, false, -0.6, 10)), "none");
    EXPECT_EQ(name(map.findViewAt(false, false, -241, 10)), "none");
    EXPECT_EQ(name(map.findViewAt(false, false, NAN, 10)), "none");

    // Hint mode: a decorative view with a hint counts; a plain view gives its nearest parent with one.
    EXPECT_EQ(name(map.findViewAt(true, false, 5, 5)), "none");
    freeError(deco->setAttrFromText(CString("hint"), CString("Decoration"), true));
    freeError(a->setAttrFromText(CString("hint"), CString("The a"), true));
    EXPECT_EQ(name(map.findViewAt(true, false, 5, 5)), "deco");
    EXPECT_EQ(name(map.findViewAt(true, false, 55, 55)), "a"); // a1 has no hint
    EXPECT_EQ(name(map.findViewAt(true, false, 250, 150)), "none");
    // Fully transparent views are passed over.
    b->setOpacity(0.0);
    EXPECT_EQ(name(map.findViewAt(false, false, 30, 30)), "a1");
    (void)low;
    (void)through;
}

TEST_F(SectorMapTest, MovesKeepThePlaceInSectorsStayedInAndAppendInNewOnes)
{
    CTestView* root = makeRoot("500", "300");
    CTestView* a = place(root, "a", 0, 0, 50, 50, {{"z-index", "topmost 1"}});
    CTestView* b = place(root, "b", 100, 0, 50, 50, {{"z-index", "topmost 1"}});
    CTestView* c = place(root, "c", 300, 0, 50, 50, {{"z-index", "topmost 1"}});
    layout(root);
    CSectorMap map;
    map.init(root, 500, 300, 1.0);
    EXPECT_EQ(order(map.sector(0, 0)), "root-view a b");
    takeDirty(map);
    map.dirtyArea() = {};

    map.moveView(a, {0, 0, 50, 50}, {5, 5, 50, 50}); // inside one sector: same place
    EXPECT_EQ(order(map.sector(0, 0)), "root-view a b");
    EXPECT_EQ(takeDirty(map), "0,0");
    EXPECT_EQ(rectText(map.dirtyArea()), "(0 0 55 55)");
    EXPECT_EQ(rectText(map.sector(0, 0)->dirtyArea), "(0 0 50 50)");

    map.moveView(c, {300, 0, 50, 50}, {200, 0, 50, 50}); // now across sectors 0 and 1
    EXPECT_EQ(order(map.sector(0, 0)), "root-view a b c");
    EXPECT_EQ(order(map.sector(1, 0)), "root-view c");
    EXPECT_EQ(takeDirty(map), "0,0 1,0");
    map.moveView(c, {200, 0, 50, 50}, {10, 200, 50, 50}); // out of row 0
    EXPECT_EQ(order(map.sector(0, 0)), "root-view a b");
    EXPECT_EQ(order(map.sector(1, 0)), "root-view");
    EXPECT_EQ(order(map.sector(0, 1)), "root-view c");
    EXPECT_EQ(takeDirty(map), "0,0 1,0 0,1");

    map.removeView(b, {100, 0, 50, 50});
    EXPECT_EQ(order(map.sector(0, 0)), "root-view a");
    EXPECT_EQ(takeDirty(map), "0,0");
    // A view whose notices did not follow it is still taken out everywhere.
    map.removeView(c, {400, 250, 5, 5});
    EXPECT_EQ(order(map.sector(0, 1)), "root-view");
}

TEST_F(SectorMapTest, InvalidationsDropOnlyCachesThatHoldTheView)
{
    CTestView* root = makeRoot("500", "300");
    CTestView* stat = place(root, "stat", 0, 0, 300, 50);
    CTestView* dyn = place(root, "dyn", 0, 60, 300, 50, {{"is-dynamic", "true"}});
    layout(root);
    CSectorMap map;
    map.init(root, 500, 300, 1.0);
    auto cacheAll = [&]
    {
        for (CSectorMapCell* s : map.sectors())
        {
            s->cachedViews.clear();
            s->cachedViews.add(root);
            s->cachedViews.add(stat);
            s->dirtyArea = {};
        }
        takeDirty(map);
        map.dirtyArea() = {};
    };
    cacheAll();
    map.invalidateViewRect({0, 0, 10, 10}, stat);
    EXPECT_EQ(map.sector(0, 0)->cachedViews.count(), 0);
    EXPECT_EQ(map.sector(1, 0)->cachedViews.count(), 2);
    EXPECT_EQ(takeDirty(map), "0,0");

    cacheAll();
    // A dynamic view is never cached: its repaint keeps the cache and its rectangle is the sector's dirty
    // area, which a sector with a cache repaints.
    map.invalidateViewRect({0, 60, 300, 50}, dyn);
    EXPECT_EQ(map.sector(0, 0)->cachedViews.count(), 2);
    EXPECT_EQ(rectText(map.sector(0, 0)->dirtyArea), "(0 60 300 50)");
    EXPECT_EQ(takeDirty(map), "0,0 1,0");

    cacheAll();
    // The window rectangle form reaches the dirty areas too, so a redraw is asked for.
    map.invalidateRect({0, 60, 300, 50}, dyn);
    EXPECT_EQ(map.sector(0, 0)->cachedViews.count(), 2);
    EXPECT_EQ(rectText(map.sector(1, 0)->dirtyArea), "(0 60 300 50)");
    EXPECT_EQ(rectText(map.dirtyArea()), "(0 60 300 50)");
    EXPECT_EQ(takeDirty(map), "0,0 1,0");
    map.invalidateRect({0, 0, 10, 10}, stat);
    EXPECT_EQ(map.sector(0, 0)->cachedViews.count(), 0);
}

TEST_F(SectorMapTest, AStaticViewMovedUnderACachedOverlayDropsThatCache)
{
    CTestView* root = makeRoot("500", "300");
    CTestView* overlay = place(root, "overlay", 250, 0, 100, 100, {{"z-index", "topmost 2"}});
    CTestView* moved = place(root, "moved", 0, 0, 50, 50, {{"z-index", "topmost 1"}});
    layout(root);
    CSectorMap map;
    map.init(root, 500, 300, 1.0);
    CSectorMapCell* target = map.sector(1, 0);
    target->cachedViews.add(root);
    target->cachedViews.add(overlay);
    map.moveView(moved, {0, 0, 50, 50}, {260, 10, 50, 50});
    EXPECT_EQ(order(target), "root-view moved overlay");
    // The cache held the overlay painted over the background: the moved view belongs under it.
    EXPECT_EQ(target->cachedViews.count(), 0);
}

} // namespace
