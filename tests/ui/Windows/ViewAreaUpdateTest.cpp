// New layout rectangles on views: regions 0, 1 (with its inward opaque rectangle) and 2 up, the sector map's
// move, the window's bounds, "view-area-update" only on changes, the scroll ratios of a scrollable view, and
// the view-tree dump against its golden text.
#include "ViewClassTestSupport.h"

#include <fstream>
#include <sstream>

namespace zek::test
{

namespace
{

// Gives x, y, width and height as a vector, which can be compared with a literal and is printed by
// a failed expectation.
std::vector<int> rectOf(const CPixelRect& r)
{
    return {r.x, r.y, r.width, r.height};
}

} // namespace

class ViewAreaUpdateTest : public ViewClassFixture
{
};

TEST_F(ViewAreaUpdateTest, RegionsFollowTheRectanglesInWholePixels)
{
    CView* root = makeRoot("root", 64, 64);
    CView* v = make(root, "v");
    // Regions 0 and 1 exist from the start, so the first added one gets index 2.
    ASSERT_EQ(v->addRegion(), 2);
    // The edges are rounded, not the size: 10.4 becomes 10 and the right edge 30.6 becomes 31,
    // which gives a width of 21. Rounding 20.2 by itself would give 20.
    ASSERT_EQ(errText(v->handleViewAreaUpdate({10.4, 0, 20.2, 5}, {10.4, 0, 20.2, 5})), "");
    EXPECT_EQ(rectOf(v->region(0)->own), (std::vector<int>{10, 0, 21, 5}));
    EXPECT_EQ(rectOf(v->region(0)->clipped), (std::vector<int>{10, 0, 21, 5}));

    // Half visible: region 1 keeps the whole total rectangle as its own, clipped to the visible half.
    ASSERT_EQ(errText(v->handleViewAreaUpdate({0, 0, 40, 10}, {20, 0, 20, 10})), "");
    // Region 0 takes the clip rectangle, so its own rectangle is already only the visible part.
    EXPECT_EQ(rectOf(v->region(0)->own), (std::vector<int>{20, 0, 20, 10}));
    EXPECT_EQ(rectOf(v->region(1)->own), (std::vector<int>{0, 0, 40, 10}));
    EXPECT_EQ(rectOf(v->region(1)->clipped), (std::vector<int>{20, 0, 20, 10}));
    EXPECT_FALSE(v->region(1)->valid) << "no opaque border";

    // Region 2 up: view-local rectangles moved by the total rectangle's origin, clipped to region 0.
    ASSERT_EQ(errText(v->handleViewAreaUpdate({4, 6, 40, 10}, {4, 6, 20, 10})), "");
    // 4 + 18.5 = 22.5 rounds up to 23, and the right edge 32.5 to 33. Region 0 ends at x = 24, so
    // one pixel column of the ten stays visible.
    v->setRegionRect(2, {18.5, 1, 10, 3});
    EXPECT_EQ(rectOf(v->region(2)->own), (std::vector<int>{23, 7, 10, 3}));
    EXPECT_EQ(rectOf(v->region(2)->clipped), (std::vector<int>{23, 7, 1, 3}));
    // 4 + 30 = 34 lies beyond the end of region 0 at 24. The clipped rectangle keeps its origin
    // and has no width or height.
    v->setRegionRect(2, {30, 0, 5, 5});
    EXPECT_EQ(rectOf(v->region(2)->clipped), (std::vector<int>{34, 6, 0, 0})) << "outside region 0: empty";
    v->setRegionRect(0, {1, 1, 1, 1});
    EXPECT_EQ(rectOf(v->region(0)->own), (std::vector<int>{4, 6, 20, 10})) << "regions 0 and 1 stay";
    // A new layout re-clips region 2 against the new region 0.
    v->setRegionRect(2, {18.5, 1, 10, 3});
    // The visible part grows from 20 to 40 and now ends at 44. Region 2 shows its full width again
    // without being set anew, because its own rectangle was kept apart from the clipped one.
    ASSERT_EQ(errText(v->handleViewAreaUpdate({4, 6, 40, 10}, {4, 6, 40, 10})), "");
    EXPECT_EQ(rectOf(v->region(2)->clipped), (std::vector<int>{23, 7, 10, 3}));
    v->clearRegion(2);
    EXPECT_EQ(rectOf(v->region(2)->own), (std::vector<int>{0, 0, 0, 0}));
}

TEST_F(ViewAreaUpdateTest, TheOpaqueRectangleIsTakenInward)
{
    CView* root = makeRoot("root", 64, 64);
    CView* v = make(root, "v");
    // With four zeros for the border, the expected bounds below come from the rounding and the
    // clip alone.
    v->area()->setOpaqueBorder(true, 0, 0, 0, 0);
    // Left and top edges round up, right and bottom edges round down, so a partly covered pixel
    // does not count as opaque. In the first case x runs from 0.5 to 10.5, giving 1 to 10 and a
    // width of 9; y runs from 0.25 to 5.25, giving 1 to 5 and a height of 4. In the third the clip
    // moves the left edge to 6.5, so to 7, and the right edge stays at 12. In the fourth 0.2
    // rounds up to 1 and 0.8 down to 0, so nothing is left.
    const struct
    {
        CLayoutRect total, clip;
        bool valid;
        std::vector<int> bounds;
    } cases[] = {
        {{0.5, 0.25, 10, 5}, {0, 0, 64, 64}, true, {1, 1, 9, 4}},
        {{2, 3, 10, 5}, {0, 0, 64, 64}, true, {2, 3, 10, 5}},
        {{2, 3, 10, 5}, {6.5, 0, 64, 64}, true, {7, 3, 5, 5}},
        {{0.2, 0, 0.6, 5}, {0, 0, 64, 64}, false, {}}, // less than one whole pixel
        {{2, 3, 10, 5}, {20, 20, 5, 5}, false, {}},    // no overlap
        {{2, 3, 1e-6, 5}, {0, 0, 64, 64}, false, {}},  // too small
    };
    for (const auto& c : cases)
    {
        ASSERT_EQ(errText(v->handleViewAreaUpdate(c.total, c.clip)), "");
        EXPECT_EQ(v->region(1)->valid, c.valid) << rectText(c.total);
        // The bounds are compared only for a valid region; the invalid cases expect nothing of
        // them.
        if (c.valid)
        {
            EXPECT_EQ(rectOf(v->region(1)->bounds), c.bounds) << rectText(c.total);
        }
    }
    // The rectangle of the second case was valid with the border on, so only the switched-off
    // border can make it invalid now.
    v->area()->setOpaqueBorder(false, 0, 0, 0, 0);
    ASSERT_EQ(errText(v->handleViewAreaUpdate({2, 3, 10, 5}, {0, 0, 64, 64})), "");
    EXPECT_FALSE(v->region(1)->valid);
}

TEST_F(ViewAreaUpdateTest, SameRectanglesTellNoListenerButTheWindowAndTheMap)
{
    CView* root = makeRoot("root", 64, 64);
    CView* v = make(root, "v");
    auto* probe = static_cast<CTestProbe*>(add(ui, "probe", "test:probe"));
    probe->listenTo("ui.root.v", "view-area-update");
    probe->listenTo("ui.root", "view-area-update");
    ASSERT_EQ(errText(v->handleViewAreaUpdate({1, 2, 3, 4}, {1, 2, 3, 4})), "");
    EXPECT_TRUE(probe->heard.empty()) << "not requested";
    // Views send the event only after this request, which is why the first layout was not heard
    // although its rectangle was new.
    ASSERT_EQ(errText(v->runEventNoArgs(CString("request-view-area-updates"))), "");
    ASSERT_EQ(errText(root->runEventNoArgs(CString("request-view-area-updates"))), "");
    CNotingSectorMap& map = mapOf(root);
    map.calls.clear();
    // The height changes from 4 to 5 in the first call and stays in the second. The listener hears
    // one event, while the sector map is told of the move both times.
    ASSERT_EQ(errText(v->handleViewAreaUpdate({1, 2, 3, 5}, {1, 2, 3, 5})), "");
    ASSERT_EQ(errText(v->handleViewAreaUpdate({1, 2, 3, 5}, {1, 2, 3, 5})), "");
    EXPECT_EQ(probe->heard, (std::vector<std::string>{"ui.root.v"}));
    ASSERT_EQ(map.calls.size(), 2u);
    EXPECT_EQ(map.calls[0].what, "move-view");
    EXPECT_EQ(rectText(map.calls[1].rect), "(1 2 3 5)");

    window->calls.clear();
    // The root's own last rectangles are passed in again, so neither call changes anything. The
    // window still gets its bounds twice, and the probe, which listens to the root too, hears
    // nothing new.
    const CLayoutRect r = root->lastTotalRect();
    ASSERT_EQ(errText(root->handleViewAreaUpdate(r, root->lastClipRect())), "");
    ASSERT_EQ(errText(root->handleViewAreaUpdate(r, root->lastClipRect())), "");
    EXPECT_EQ(window->calls, (std::vector<std::string>{"update-window-bounds", "update-window-bounds"}));
    EXPECT_EQ(probe->heard.size(), 1u);
}

TEST_F(ViewAreaUpdateTest, ScrollRatiosFollowTheContent)
{
    CView* root = makeRoot("root", 64, 64);
    CView* s = make(root, "s",
                    {{"is-scrollable", "true"}, {"is-auto-ratio-x", "true"}, {"is-auto-ratio-y", "true"}});
    auto* probe = static_cast<CTestProbe*>(add(ui, "probe", "test:probe"));
    probe->listenTo("ui.root.s", "update-scroller");
    // The ratio is the visible size over the content, 100 / 400 = 0.25, and the offset is limited
    // to 1 - ratio, so 0.9 drops to 0.75 while 0.5 stays. Content of 101 against 100 already
    // counts as fitting, with ratio 1 and offset 0. Smaller content also stays at 1, even 0.5,
    // where the division would give 200.
    const struct
    {
        double content, offset, ratio, offsetAfter;
    } cases[] = {
        {400, 0.9, 0.25, 0.75}, {400, 0.5, 0.25, 0.5}, {101, 0.3, 1.0, 0.0},
        {50, 0.2, 1.0, 0.0},    {0.5, 0.2, 1.0, 0.0},
    };
    for (const auto& c : cases)
    {
        s->area()->setCompactWidth(c.content);
        s->area()->setCompactHeight(c.content);
        ASSERT_EQ(set(s, "offset-x", std::to_string(c.offset).c_str()), "");
        // The same rectangles each time: the ratios are refreshed anyway.
        ASSERT_EQ(errText(s->handleViewAreaUpdate({0, 0, 100, 100}, {0, 0, 100, 100})), "");
        EXPECT_NEAR(s->getAttrDouble("ratio-x"), c.ratio, 1e-12) << c.content;
        EXPECT_NEAR(s->getAttrDouble("ratio-y"), c.ratio, 1e-12) << c.content;
        EXPECT_NEAR(s->getAttrDouble("offset-x"), c.offsetAfter, 1e-12) << c.content;
    }
    // Five passes give five events, including the last two, which end with the same ratio and
    // offset as the pass before.
    EXPECT_EQ(probe->heard.size(), 5u);
}

TEST_F(ViewAreaUpdateTest, TheViewTreeDumpMatchesItsGolden)
{
    CView* root = makeRoot("root", 32, 24, {}, "ui:view",
                           [&](CObject* self) {
                               make(self, "child", {{"color", "Accent"}});
                           });
    // Lines logged while the tree was built would otherwise become part of the compared text.
    console.clear();
    CStringList extra;
    extra.addChars("extra line");
    ASSERT_EQ(errText(root->dumpViewTree(nullptr, 0, &extra)), "");
    std::string text;
    for (const std::string& line : logLines())
        text += line + "\n";
    const std::string path = std::string(ZEK_VIEWS_GOLDENS) + "/view-tree-dump.txt";
    // With the variable set, the file is rewritten first and the comparison then reads back the
    // same text. The temporary stream closes at the end of its statement, so the text is on disk
    // before the file is opened for reading.
    if (getenv("ZEK_UPDATE_GOLDENS"))
        std::ofstream(path) << text;
    std::ifstream in(path);
    std::stringstream golden;
    // A golden file that cannot be opened leaves this text empty, so the comparison with a
    // non-empty dump fails instead of being skipped.
    golden << in.rdbuf();
    EXPECT_EQ(text, golden.str());
}

} // namespace zek::test
