// Graph grid lines over the 40 x 150 ruled view: lines at a ruler's non-minor hairlines, following its next
// layout; computed frequency and gain lines from ranges; hidden border lines; rectangles rebuilt alone on an
// area change.
#include "CGraphLogLines.h"
#include "CMinMax.h"
#include "MetersTestSupport.h"

#include <gtest/gtest.h>

namespace zek::test
{
namespace
{

// Lays a grid over the box of a freshly built window and compares what it would paint with
// positions worked out separately. Tests go through grid(), which also leaves the window in a
// member for later layout passes, then call preparePaint(), and after that read positions from the
// grid and rectangles through lines(). Positions are relative to the view while rectangles are in
// window pixels, which is why an area change can move the one and not the other. After a further
// layout update preparePaint() has to run again before results are read.
class GridLinesTest : public MetersFixture
{
protected:
    // The grid over the meter, with attrs, in a tree that has the value ruler.
    CGraphLogLines* grid(Attrs attrs)
    {
        window = tree("1", {{"ruler", scaleRulerAttrs()}});
        if (!window)
            return nullptr;
        std::vector<std::pair<const char*, const char*>> all{
            {"placement", "overlay"},   {"alignment-h", "left"}, {"alignment-v", "top"},
            {"outer-border", "L34 T0"}, {"width", "40"},         {"height", "150"},
            {"line-color", "Accent"}};
        all.insert(all.end(), attrs.begin(), attrs.end());
        auto* g = dynamic_cast<CGraphLogLines*>(
            buildWith(boxOf(window), "ui:graph-log-lines", "grid", all, nullptr, [](CObject*) {}));
        EXPECT_EQ(errText(window->rootView()->updateViewArea()), "");
        EXPECT_EQ(errText(window->rootView()->updateViewArea()), "");
        return g;
    }
    // The window rectangles of the lines to paint.
    static std::vector<std::vector<int>> lines(CGraphLogLines* g)
    {
        std::vector<std::vector<int>> out;
        // Rectangles come out in paint-list order, already clipped, so front() is the first line
        // to paint and a line cut by the box shows its reduced width.
        for (int32_t region : g->paintList())
        {
            const CPixelRect& r = g->region(region)->clipped;
            out.push_back({r.x, r.y, r.width, r.height});
        }
        return out;
    }
    CWindowRenderer* window = nullptr;
};

TEST_F(GridLinesTest, GainLinesSitAtTheRulersHairlinesAndFollowItsLayout)
{
    // The "gain-step" of 3 has no effect beside "ruler-gain": the positions must match the ruler's
    // hairlines one for one.
    CGraphLogLines* g = grid({{"ruler-gain", "^ruler"}, {"gain-step", "3"}});
    ASSERT_TRUE(g);
    CRuler* r = rulerOf(window, "ruler");
    ASSERT_TRUE(g->preparePaint());
    EXPECT_TRUE(g->freqPositions().isEmpty());
    CArray<double> hairlines;
    r->getHairlinePositions(hairlines);
    ASSERT_EQ(g->gainPositions().count(), hairlines.count());
    std::vector<std::vector<int>> expected;
    for (double p : hairlines)
        expected.push_back({50, snapToPixel(p), 40, 1});
    EXPECT_EQ(lines(g), expected);

    // The ruler's next layout (another stepping) moves the lines.
    ASSERT_EQ(set(r, "ruler-stepping", "0.25/0.5/1"), "");
    ASSERT_EQ(errText(window->rootView()->updateViewArea()), "");
    ASSERT_TRUE(g->preparePaint());
    // The hairlines are read again after the new stepping; against the old array a grid that had
    // not moved would pass.
    r->getHairlinePositions(hairlines);
    EXPECT_EQ(g->gainPositions().count(), hairlines.count());
    EXPECT_EQ(std::vector<double>(g->gainPositions().begin(), g->gainPositions().end()),
              std::vector<double>(hairlines.begin(), hairlines.end()));
}

TEST_F(GridLinesTest, ComputedLines)
{
    // Both ranges hang directly under ui, outside the window tree, so they outlive the release of
    // ui.root that ends each case.
    build(ui, "ui:min-max", "freqs",
          {{"min", "20"}, {"max", "20000"}, {"is-log", "true"}, {"scale-power", "1"}});
    build(ui, "ui:min-max", "flat", {{"min", "0.5"}, {"max", "0.5"}, {"scale-power", "1"}});
    const struct
    {
        const char* name;
        Attrs attrs;
        // Counts the whole paint list: 28 lines inside the view, 10 for 1 to 10 and 7 for 30000 to
        // 90000 make 45.
        int freq;
        // Nine lines are eight steps of 0.25, a span of 2. Hiding both borders leaves seven, and a
        // step of 5 gives 0.4 steps, which rounds to none.
        int gain;
    } cases[] = {
        {"log frequencies", {{"min-max-freq", "ui.freqs"}}, 2 + 45 - 2, 0},
        {"gain step 0.25", {{"min-max-gain", "ui.range"}, {"gain-step", "0.25"}}, 0, 9},
        {"gain step 0.25, borders hidden",
         {{"min-max-gain", "ui.range"}, {"gain-step", "0.25"}, {"is-hide-borderlines", "true"}},
         0,
         7},
        {"no gain step", {{"min-max-gain", "ui.range"}}, 0, 0},
        {"step count rounding to 0", {{"min-max-gain", "ui.range"}, {"gain-step", "5"}}, 0, 0},
        {"empty gain range", {{"min-max-gain", "ui.flat"}, {"gain-step", "0.25"}}, 0, 0},
        {"hostile gain step", {{"min-max-gain", "ui.range"}, {"gain-step", "1e-300"}}, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CGraphLogLines* g = grid(c.attrs);
        ASSERT_TRUE(g);
        g->preparePaint();
        // A line one pixel high and the full 40 wide counts as a gain line and the rest of the
        // paint list as frequency lines, so a gain line clipped narrower would be miscounted.
        int gain = 0;
        for (const auto& l : lines(g))
            gain += l[3] == 1 && l[2] == 40;
        const int freq = g->paintList().count() - gain;
        if (c.freq)
        {
            // Both edges and 30 ... 10000 inside; 1 ... 10 and 30000 ... lie outside the view (clipped away).
            int inside = 0;
            for (double p : g->freqPositions())
                inside += p >= 0.0 && p <= 39.0;
            // In order: the two edges, 30 to 90, 100 to 900, 1000 to 9000, and 10000. The edges
            // stand for 20 and 20000 themselves, which are not added twice.
            EXPECT_EQ(inside, 2 + 7 + 9 + 9 + 1);
            EXPECT_EQ(g->freqPositions()[0], 0.0);
            EXPECT_EQ(g->freqPositions()[1], 39.0);
            EXPECT_EQ(freq, c.freq);
        }
        else
            EXPECT_EQ(freq, 0);
        EXPECT_EQ(gain, c.gain);
        // The flat range and the tiny step must not leave a NaN from a division among the
        // positions.
        for (double p : g->gainPositions())
            EXPECT_FALSE(std::isnan(p));
        // Clears the tree so that the next case's grid() can build its own.
        ui->findObject(CString("ui.root"))->release();
    }
}

TEST_F(GridLinesTest, AnAreaChangeRebuildsOnlyTheRectangles)
{
    CGraphLogLines* g = grid({{"min-max-gain", "ui.range"}, {"gain-step", "0.5"}});
    ASSERT_TRUE(g->preparePaint());
    EXPECT_EQ(lines(g).front(), (std::vector<int>{50, 10, 40, 1}));
    const std::vector<double> before(g->gainPositions().begin(), g->gainPositions().end());
    ASSERT_EQ(set(g, "outer-border", "L44 T10"), "");
    ASSERT_EQ(errText(window->rootView()->updateViewArea()), "");
    ASSERT_TRUE(g->preparePaint());
    EXPECT_EQ(std::vector<double>(g->gainPositions().begin(), g->gainPositions().end()), before);
    // Ten pixels right and down from {50, 10}; the box still ends at x = 90, so 30 of the 40
    // pixels remain.
    EXPECT_EQ(lines(g).front(), (std::vector<int>{60, 20, 30, 1})) << "clipped by the box";
    EXPECT_EQ(g->regionIdCount(), 5) << "regions are reused";
}

} // namespace
} // namespace zek::test
