// The layout pass end to end: one tree per layout family with the rectangles it must produce, then the
// incremental and failing paths (what is told, what is repainted, what is left queued).
#include "LayoutTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace zek::test
{
namespace
{

using A = CViewArea;

CViewArea* fixed(CViewArea* a, double w, double h)
{
    a->setFixedWidth(w);
    a->setFixedHeight(h);
    return a;
}

// A full-width band stacked from the top of its parent.
CViewArea* band(AreaTree& t, const std::string& name, const std::string& parent, double height)
{
    CViewArea* a = t.add(name, parent, A::kTop);
    a->setWidthFullSimple();
    a->setFixedHeight(height);
    return a;
}

struct Expect
{
    const char* name;
    const char* total;
    const char* clip = nullptr; // the total rectangle when null
};

void expectRects(const AreaTree& tree, std::initializer_list<Expect> table)
{
    for (const Expect& e : table)
    {
        SCOPED_TRACE(e.name);
        const CViewArea* a = tree.area(e.name);
        EXPECT_EQ(rectText(a->totalRect()), e.total);
        EXPECT_EQ(rectText(a->clipRect()), e.clip ? e.clip : e.total);
    }
}

class LayoutPassTest : public ::testing::Test
{
protected:
    ConsoleCapture console;
};

TEST_F(LayoutPassTest, DockedChildrenTakeSlicesInChildOrder)
{
    AreaTree t;
    fixed(t.root(), 300, 260);
    // A left child, then a top child beside it.
    band(t, "A", "root", 40);
    fixed(t.add("a1", "A", A::kLeft), 50, 20);
    t.add("a2", "A", A::kTop)->setWidthFullSimple();
    t["a2"]->setFixedHeight(10);
    // Three balanced left children share the width free before the first.
    band(t, "B", "root", 40);
    for (const char* name : {"b1", "b2", "b3"})
    {
        t.add(name, "B", A::kLeft)->setWidthBalanced();
        t[name]->setFixedHeight(10);
    }
    // A top child ends the run: the next left child shares what is free after it.
    band(t, "C", "root", 40);
    t.add("c1", "C", A::kLeft)->setWidthBalanced();
    fixed(t.add("c2", "C", A::kTop), 30, 10);
    t.add("c3", "C", A::kLeft)->setWidthBalanced();
    t["c1"]->setFixedHeight(10);
    t["c3"]->setFixedHeight(10);
    // Right and bottom children sit flush whatever their alignment.
    band(t, "D", "root", 40);
    fixed(t.add("d1", "D", A::kRight), 30, 10)->setAlignmentH(0);
    fixed(t.add("d2", "D", A::kBottom), 20, 10)->setAlignmentV(-1);
    // A full child is centred by default; aligned left it keeps its outer border.
    band(t, "E", "root", 60);
    fixed(t.add("e1", "E", A::kFull), 100, 20);
    fixed(t.add("e2", "E", A::kFull), 100, 20)->setAlignmentH(-1);
    t["e2"]->setOuterBorderLeft(5);
    // A hidden child takes no slot and does not end the run.
    band(t, "F", "root", 40);
    for (const char* name : {"f1", "f2", "f3"})
    {
        t.add(name, "F", A::kLeft)->setWidthBalanced();
        t[name]->setFixedHeight(10);
    }
    t["f1"]->setShown(false);
    t.layout();

    expectRects(t, {
                       {"root", "0 0 300 260"},
                       {"A", "0 0 300 40"},
                       {"a1", "0 10 50 20"},
                       {"a2", "50 0 250 10"},
                       {"b1", "0 55 100 10"},
                       {"b2", "100 55 100 10"},
                       {"b3", "200 55 100 10"},
                       {"c1", "0 95 100 10"},
                       {"c2", "185 80 30 10"},
                       {"c3", "100 100 67 10"},
                       {"d1", "270 135 30 10"},
                       {"d2", "125 150 20 10"},
                       {"e1", "100 180 100 20"},
                       {"e2", "5 180 100 20"},
                       {"f1", "0 0 0 0"},
                       {"f2", "0 235 150 10"},
                       {"f3", "150 235 150 10"},
                   });
    EXPECT_EQ(t["B"]->nodeValue(A::kPlacedChildCount), 3.0);
    EXPECT_EQ(t["F"]->nodeValue(A::kPlacedChildCount), 2.0);
    EXPECT_EQ(t["a2"]->nodeValue(A::kPlacementWidth), 250.0);
    EXPECT_TRUE(console.texts.empty());
}

TEST_F(LayoutPassTest, OverlaysWindowOverlaysMatchViewsAndScrollers)
{
    AreaTree t;
    fixed(t.root(), 300, 200);
    // An overlay spans the whole area, whatever its inner borders and side children.
    CViewArea* g = band(t, "G", "root", 60);
    for (auto side :
         {&A::setInnerBorderBottom, &A::setInnerBorderLeft, &A::setInnerBorderRight, &A::setInnerBorderTop})
        (g->*side)(5);
    band(t, "g1", "G", 10);
    CViewArea* g2 = t.add("g2", "G", A::kOverlay);
    g2->setWidthFullSimple();
    g2->setHeightFullSimple();
    // A window overlay deep in the tree lies on the window and is clipped by it alone.
    fixed(t.add("w", "g1", A::kWindowOverlay), 50, 20);
    // Scroll bars along a scrollable area's edges.
    CViewArea* h = fixed(t.add("H", "root", A::kTop, true), 200, 100);
    h->setScrollerWidth(12);
    h->setScrollerHeight(12);
    t.add("h1", "H", A::kScrollerH)->setWidthFullSimple();
    t["h1"]->setFixedHeight(12);
    t.add("h2", "H", A::kScrollerV)->setHeightFullSimple();
    t["h2"]->setFixedWidth(12);
    fixed(t.add("h3", "H", A::kScrollerP), 12, 12);
    fixed(t.add("h4", "H", A::kTop), 400, 10)->setAlignmentH(-1);
    // A match view copies its match area; without one it keeps its size and gets the window as its slot.
    t.add("m", "root", A::kMatch)->setMatchArea(t["h2"]);
    fixed(t.add("i", "root", A::kMatch), 40, 10);
    t.layout();

    expectRects(t, {
                       {"G", "0 0 300 60"},
                       {"g1", "5 5 290 10"},
                       {"g2", "0 0 300 60"},
                       {"w", "0 0 50 20"},
                       {"H", "50 60 188 88"},
                       {"h1", "50 148 188 12"},
                       {"h2", "238 60 12 88"},
                       {"h3", "238 148 12 12"},
                       {"h4", "50 60 400 10", "50 60 188 10"},
                       {"m", "238 60 12 88"},
                       {"i", "0 0 40 10"},
                   });
    EXPECT_EQ(t["h1"]->nodeValue(A::kPlacementWidth), 188.0);
    EXPECT_EQ(t["h1"]->nodeValue(A::kY) - h->nodeValue(A::kY), 88.0);
    EXPECT_EQ(t["i"]->nodeValue(A::kPlacementWidth), 300.0);
    EXPECT_EQ(t["i"]->nodeValue(A::kPlacementHeight), 200.0);
}

TEST_F(LayoutPassTest, InlineChildrenFlowInRowsAndColumns)
{
    AreaTree t;
    fixed(t.root(), 200, 300);
    const auto row = [&t](const char* parent, std::initializer_list<std::pair<const char*, double>> widths)
    {
        for (const auto& [name, w] : widths)
            fixed(t.add(name, parent, A::kInline), w, 10);
    };
    band(t, "P1", "root", 30); // centred by default
    row("P1", {{"i1", 40}, {"i2", 60}, {"i3", 50}});
    band(t, "P2", "root", 30)->setInlineAlignmentH(-1);
    row("P2", {{"l1", 40}, {"l2", 60}, {"l3", 50}});
    band(t, "P3", "root", 30)->setInlineAlignmentH(1);
    row("P3", {{"r1", 40}, {"r2", 60}, {"r3", 50}});
    // Each child sits in its row's thickness by its own alignment.
    band(t, "P4", "root", 30);
    fixed(t.add("j1", "P4", A::kInline), 20, 10);
    fixed(t.add("j2", "P4", A::kInline), 20, 30);
    // The block of rows sits at the bottom.
    band(t, "P5", "root", 100)->setInlineAlignmentV(1);
    fixed(t.add("k1", "P5", A::kInline), 20, 30);
    fixed(t.add("k2", "P5", A::kInline), 20, 20)->setNewInlineRow(true);
    // Columns.
    band(t, "P6", "root", 40)->setInlineVertical(true);
    fixed(t.add("q1", "P6", A::kInline), 20, 10);
    fixed(t.add("q2", "P6", A::kInline), 30, 20);
    fixed(t.add("q3", "P6", A::kInline), 24, 10)->setNewInlineRow(true);
    // Rows break only at "new inline row", a hidden child's included; other placements do not break them.
    band(t, "P7", "root", 40);
    row("P7", {{"s0", 10}});
    fixed(t.add("s1", "P7", A::kTop), 200, 5);
    row("P7", {{"s2", 10}, {"s3", 10}, {"s4", 10}, {"s5", 10}});
    t["s3"]->setNewInlineRow(true);
    t["s3"]->setShown(false);
    t["s5"]->setNewInlineRow(true);
    t.layout();

    expectRects(t, {
                       {"i1", "25 10 40 10"},
                       {"i2", "65 10 60 10"},
                       {"i3", "125 10 50 10"},
                       {"l1", "0 40 40 10"},
                       {"l2", "40 40 60 10"},
                       {"l3", "100 40 50 10"},
                       {"r1", "50 70 40 10"},
                       {"r2", "90 70 60 10"},
                       {"r3", "150 70 50 10"},
                       {"j1", "80 100 20 10"},
                       {"j2", "100 90 20 30"},
                       {"k1", "90 170 20 30"},
                       {"k2", "90 200 20 20"},
                       {"q1", "78 225 20 10"},
                       {"q2", "73 235 30 20"},
                       {"q3", "103 235 24 10"},
                   });
    const CViewArea* p7 = t["P7"];
    ASSERT_EQ(p7->rowCount(), 3);
    EXPECT_EQ(std::make_pair(p7->rowAt(0).first, p7->rowAt(0).last), std::make_pair(0, 2));
    EXPECT_EQ(std::make_pair(p7->rowAt(1).first, p7->rowAt(1).last), std::make_pair(4, 4));
    EXPECT_EQ(std::make_pair(p7->rowAt(2).first, p7->rowAt(2).last), std::make_pair(5, 5));
    // Rows are rebuilt with the parent: the old nodes go, new ones come.
    const int32_t oldExtent = p7->rowAt(0).extent;
    t["s3"]->setShown(true);
    t.layout();
    ASSERT_EQ(p7->rowCount(), 3);
    EXPECT_EQ(std::make_pair(p7->rowAt(1).first, p7->rowAt(1).last), std::make_pair(3, 4));
    EXPECT_EQ(t.graph()->nodeAt(oldExtent)->owner, p7); // the id came back for one of the new rows
}

TEST_F(LayoutPassTest, CompactSizesComeFromTheChildren)
{
    AreaTree t;
    fixed(t.root(), 400, 400);
    const auto box = [&t](const char* name)
    {
        CViewArea* k = t.add(name, "root", A::kTop);
        k->setWidthCompact();
        k->setHeightCompact();
        return k;
    };
    box("K1");
    fixed(t.add("k1a", "K1", A::kInline), 40, 10);
    fixed(t.add("k1b", "K1", A::kInline), 60, 30);
    box("K2");
    fixed(t.add("k2a", "K2", A::kInline), 40, 10);
    fixed(t.add("k2b", "K2", A::kInline), 60, 30)->setNewInlineRow(true);
    const auto dock = [&t](const char* parent, const std::string& prefix)
    {
        fixed(t.add(prefix + "l", parent, A::kLeft), 50, 10);
        fixed(t.add(prefix + "r", parent, A::kRight), 30, 10);
        fixed(t.add(prefix + "f", parent, A::kFull), 100, 10);
    };
    box("K3");
    dock("K3", "k3");
    box("K4"); // a top child first
    fixed(t.add("k4t", "K4", A::kTop), 200, 10);
    dock("K4", "k4");
    box("K5"); // the same top child last: it is the last side child and counts in the stack too
    dock("K5", "k5");
    fixed(t.add("k5t", "K5", A::kTop), 200, 10);
    box("K6"); // no children
    box("K7"); // hidden children only
    fixed(t.add("k7a", "K7", A::kInline), 50, 50)->setShown(false);
    box("K8"); // a balanced child adds nothing; a full-size child adds its compact size and inner borders
    t.add("k8b", "K8", A::kLeft)->setWidthBalanced();
    t["k8b"]->setFixedHeight(10);
    CViewArea* k8f = t.add("k8f", "K8", A::kTop);
    k8f->setWidthFullSimple();
    k8f->setFixedHeight(10);
    k8f->setCompactWidth(30);
    k8f->setInnerBorderLeft(2);
    k8f->setInnerBorderRight(3);
    box("K9"); // a percentage width is a share of the parent: left out
    fixed(t.add("k9a", "K9", A::kInline), 40, 10);
    t.add("k9b", "K9", A::kInline)->setWidthPercent(0.5);
    t["k9b"]->setFixedHeight(10);
    t.layout();

    const std::map<std::string, std::pair<double, double>> compact = {
        {"K1", {100, 30}}, {"K2", {60, 40}}, {"K3", {180, 10}}, {"K4", {200, 20}}, {"K5", {380, 20}},
        {"K6", {0, 0}},    {"K7", {0, 0}},   {"K8", {35, 10}},  {"K9", {40, 10}},
    };
    for (const auto& [name, size] : compact)
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(t[name]->nodeValue(A::kCompactWidth), size.first);
        EXPECT_EQ(t[name]->nodeValue(A::kCompactHeight), size.second);
        EXPECT_EQ(t[name]->nodeValue(A::kWidth), size.first);
    }
    EXPECT_TRUE(t.graph()->nodeAt(t["K6"]->nodeId(A::kCompactWidth))->terms.isEmpty());
    EXPECT_FALSE(t.graph()->nodeAt(t["K7"]->nodeId(A::kCompactWidth))->terms.isEmpty());
    expectRects(t, {{"K1", "150 0 100 30"}, {"k1a", "150 10 40 10"}, {"k1b", "190 0 60 30"}});

    // The owner's own compact size turns the derivation off; the area follows it in the same update.
    t.handler("K2").onCompact = [&t]
    {
        t["K2"]->setCompactWidth(77);
        return nullptr;
    };
    t.graph()->addNotifyArea(t["K2"]);
    t.layout();
    EXPECT_EQ(t["K2"]->nodeValue(A::kWidth), 77.0);
    EXPECT_EQ(t["K2"]->totalRect().w, 77.0);
    EXPECT_FALSE(t["K2"]->isCompactAuto(A::kHorizontal));
}

TEST_F(LayoutPassTest, SpreadAndUnclipLevelsShapeTheClip)
{
    AreaTree t;
    fixed(t.root(), 400, 300);
    CViewArea* gp = fixed(t.add("GP", "root", A::kTop), 250, 100);
    CViewArea* p = fixed(t.add("P", "GP", A::kTop), 200, 50);
    for (CViewArea* a : {gp, p})
    {
        const double inner = a == gp ? 5 : 2;
        a->setInnerBorderBottom(inner);
        a->setInnerBorderLeft(inner);
        a->setInnerBorderRight(inner);
        a->setInnerBorderTop(inner);
    }
    const std::pair<const char*, int32_t> levels[] = {{"c0", 0}, {"c1", 1}, {"c2", -2}, {"c3", -1}};
    for (const auto& [name, level] : levels)
        fixed(t.add(name, "P", A::kTop), 300, 10)->setUnclipLevel(level);
    // A scrollable area showing a third of its content, with a 12-pixel gutter for its vertical bar.
    CViewArea* s = fixed(t.add("S", "root", A::kTop, true), 120, 60);
    s->setScrollerWidth(12);
    s->setRatioX(1.0 / 3.0);
    fixed(t.add("s1", "S", A::kTop), 400, 10)->setAlignmentH(-1);
    t.add("s2", "S", A::kScrollerV)->setHeightFullSimple();
    t["s2"]->setFixedWidth(12);
    // Spread grows both rectangles, only when they have an area.
    for (const char* name : {"Z", "Z0", "Z1"})
    {
        CViewArea* z = t.add(name, "root", A::kTop);
        z->setSpreadBottom(3);
        z->setSpreadLeft(3);
        z->setSpreadRight(3);
        z->setSpreadTop(3);
    }
    fixed(t["Z"], 100, 20);
    fixed(t["Z0"], 0, 10);
    t["Z1"]->setWidthCompactPercent(0.00125); // 0.5 pixels of 400, not rounded
    t["Z1"]->setFixedHeight(10);
    t.layout();

    expectRects(t, {
                       {"P", "100 5 200 50"},
                       {"c0", "50 7 300 10", "102 7 196 10"},
                       {"c1", "50 17 300 10", "80 17 240 10"},
                       {"c2", "50 27 300 10"},
                       {"c3", "50 37 300 10"},
                       {"S", "140 100 324 60", "140 100 108 60"},
                       {"s1", "140 100 400 10", "140 100 108 10"},
                       {"s2", "248 100 12 60"},
                       {"Z", "147 157 106 26"},
                       {"Z0", "200 180 0 10"},
                       {"Z1", "197 187 6.5 16"},
                   });
}

TEST_F(LayoutPassTest, SpreadFollowsTheScale)
{
    AreaTree t;
    t.root()->setScales(2.0, 1.0);
    fixed(t.root(), 400, 200);
    CViewArea* z = fixed(t.add("z", "root", A::kFull), 100, 20);
    z->setSpreadBottom(4);
    z->setSpreadLeft(4);
    z->setSpreadRight(4);
    z->setSpreadTop(4);
    t.layout();
    expectRects(t, {{"z", "146 86 108 28"}});
    t.root()->setScales(3.0, 1.0);
    t.layout();
    expectRects(t, {{"root", "0 0 600 300"}, {"z", "219 129 162 42"}});
}

TEST_F(LayoutPassTest, AHiddenAreaIsToldZerosAtEveryPassAndNeverRepainted)
{
    AreaTree t;
    fixed(t.root(), 100, 100);
    fixed(t.add("x", "root", A::kTop), 50, 10);
    fixed(t.add("y", "x", A::kTop), 20, 5);
    t.layout();
    t.takeRepaints();
    t.notices.clear();

    t["x"]->setShown(false);
    t.layout();
    const auto noticesOf = [&t](const std::string& name)
    {
        std::vector<std::string> out;
        for (const Notice& n : t.notices)
        {
            if (n.name == name)
                out.push_back(rectText(n.total) + " | " + rectText(n.clip));
        }
        return out;
    };
    EXPECT_EQ(noticesOf("x"), std::vector<std::string>{"0 0 0 0 | 0 0 0 0"});
    EXPECT_EQ(noticesOf("y"), std::vector<std::string>{"0 0 0 0 | 0 0 0 0"});
    std::vector<std::string> repainted = t.takeRepaints();
    EXPECT_EQ(std::count(repainted.begin(), repainted.end(), "x"), 0);
    EXPECT_EQ(t["x"]->clipRect().w, 50.0); // the last clip stays

    t.graph()->addChangedArea(t["x"]); // again on the changed list: told again, no comparison
    t.layout();
    EXPECT_EQ(noticesOf("x").size(), 2u);
    EXPECT_TRUE(t.takeRepaints().empty());

    t.notices.clear();
    t["x"]->setShown(true);
    t.layout();
    EXPECT_EQ(noticesOf("x"), std::vector<std::string>{"25 0 50 10 | 25 0 50 10"});
    EXPECT_EQ(noticesOf("y"), std::vector<std::string>{"40 0 20 5 | 40 0 20 5"});
    repainted = t.takeRepaints();
    EXPECT_EQ(std::set<std::string>(repainted.begin(), repainted.end()), (std::set<std::string>{"x", "y"}));
}

TEST_F(LayoutPassTest, UnchangedRectanglesAreToldOnlyAfterTheUnclipLevelIsSet)
{
    AreaTree t;
    fixed(t.root(), 100, 100);
    fixed(t.add("x", "root", A::kTop), 50, 10);
    t.layout();
    t.takeRepaints();
    t.notices.clear();
    t.graph()->addChangedArea(t["x"]);
    t.layout();
    EXPECT_TRUE(t.notices.empty());
    EXPECT_TRUE(t.takeRepaints().empty());
    t["x"]->setUnclipLevel(0); // the same level: told once all the same
    t.layout();
    t.graph()->addChangedArea(t["x"]);
    t.layout();
    ASSERT_EQ(t.notices.size(), 1u);
    EXPECT_EQ(t.notices[0].name, "x");
    EXPECT_EQ(t.takeRepaints(), std::vector<std::string>{"x"});
}

TEST_F(LayoutPassTest, AParentLaterInTheChangedListIsBroughtUpToDateFirst)
{
    AreaTree t;
    fixed(t.root(), 200, 100);
    CViewArea* p = fixed(t.add("p", "root", A::kTop), 100, 50);
    fixed(t.add("c", "p", A::kTop), 150, 10);
    t.layout();
    t.notices.clear();
    t.graph()->addChangedArea(t["c"]); // the child waits ahead of its parent
    p->setFixedWidth(60);
    ASSERT_EQ((*t.graph()->pendingList(kChangedList))[0], t["c"]);
    t.layout();
    std::vector<std::string> order;
    for (const Notice& n : t.notices)
        order.push_back(n.name);
    EXPECT_EQ(order, (std::vector<std::string>{"p", "c"}));
    expectRects(t, {{"p", "70 0 60 50"}, {"c", "25 0 150 10", "70 0 60 10"}});
}

// A small editor: a bar of inline buttons above a strip of knob groups, each a caption, a knob and a
// read-out, beside a meter.
void buildEditor(AreaTree& t)
{
    fixed(t.root(), 558, 214);
    CViewArea* bar = band(t, "bar", "root", 24);
    bar->setInlineAlignmentH(-1);
    for (int i = 0; i < 5; ++i)
        fixed(t.add("button" + std::to_string(i), "bar", A::kInline), 40 + 4 * i, 20)->setOuterBorderLeft(4);
    CViewArea* strip = t.add("strip", "root", A::kLeft);
    strip->setWidthCompact();
    strip->setHeightFullSimple();
    for (int g = 0; g < 3; ++g)
    {
        const std::string group = "group" + std::to_string(g);
        CViewArea* frame = t.add(group, "strip", A::kTop);
        frame->setWidthCompact();
        frame->setHeightCompact();
        frame->setOuterBorderTop(4);
        fixed(t.add(group + ".caption", group, A::kTop), 60, 12);
        fixed(t.add(group + ".knob", group, A::kInline), 40, 40);
        fixed(t.add(group + ".readout", group, A::kInline), 44, 14)->setNewInlineRow(true);
    }
    CViewArea* meter = t.add("meter", "root", A::kFull);
    meter->setWidthFullSimple();
    meter->setHeightFullSimple();
    for (auto side :
         {&A::setOuterBorderLeft, &A::setOuterBorderTop, &A::setOuterBorderRight, &A::setOuterBorderBottom})
        (meter->*side)(6);
}

std::map<std::string, std::string> snapshot(const AreaTree& t, const std::vector<std::string>& names)
{
    std::map<std::string, std::string> out;
    for (const std::string& name : names)
        out[name] = rectText(t[name]->totalRect()) + " | " + rectText(t[name]->clipRect());
    return out;
}

std::vector<std::string> editorNames()
{
    std::vector<std::string> names = {"root", "bar", "strip", "meter"};
    for (int i = 0; i < 5; ++i)
        names.push_back("button" + std::to_string(i));
    for (int g = 0; g < 3; ++g)
    {
        const std::string group = "group" + std::to_string(g);
        for (const std::string& part : {group, group + ".caption", group + ".knob", group + ".readout"})
            names.push_back(part);
    }
    return names;
}

TEST_F(LayoutPassTest, AfterOneChangeOnlyTheMovedAreasAreToldAndRepainted)
{
    AreaTree t;
    buildEditor(t);
    t.layout();
    t.takeRepaints();
    const std::vector<std::string> names = editorNames();
    const auto before = snapshot(t, names);
    t.notices.clear();

    t["group1.knob"]->setFixedWidth(70); // wider than the caption: the strip and the meter move
    t.layout();
    const auto after = snapshot(t, names);
    std::set<std::string> moved;
    for (const std::string& name : names)
    {
        if (before.at(name) != after.at(name))
            moved.insert(name);
    }
    std::set<std::string> told;
    for (const Notice& n : t.notices)
        told.insert(n.name);
    const std::vector<std::string> repainted = t.takeRepaints();
    EXPECT_EQ(told.size(), t.notices.size()); // each told once
    EXPECT_EQ(told, moved);
    EXPECT_EQ(std::set<std::string>(repainted.begin(), repainted.end()), moved);
    EXPECT_EQ(moved,
              (std::set<std::string>{"strip", "meter", "group0", "group1", "group2", "group0.caption",
                                     "group1.caption", "group2.caption", "group0.knob", "group1.knob",
                                     "group2.knob", "group0.readout", "group1.readout", "group2.readout"}));
    EXPECT_EQ(t["strip"]->totalRect().w, 70.0);
    EXPECT_EQ(t.graph()->pendingCount(kRelayoutList), 0);
}

CErrorRecord* handlerError()
{
    return makeError(nullptr, "tests/Handler", 7, CString::empty, "Handler failed");
}

TEST_F(LayoutPassTest, AFailingHandlerStopsThePassAndTheNextUpdateCompletesIt)
{
    AreaTree reference;
    buildEditor(reference);
    reference.layout();

    AreaTree t;
    buildEditor(t);
    int failures = 1;
    t.handler("group1.knob").onUpdate = [&failures]() -> CErrorRecord*
    { return failures-- > 0 ? handlerError() : nullptr; };
    EXPECT_EQ(
        takeLines(t.root()->update()),
        (std::vector<std::string>{"Handler failed", "tests/Handler( 7 )", "Sources/UI/CViewArea( 3571 )",
                                  "Sources/UI/CViewArea( 2149 )", "Sources/UI/CViewArea( 1229 )"}));
    EXPECT_GT(t.graph()->pendingCount(kChangedList), 0); // the rest of the list waits
    for (const std::string& name : editorNames())
        EXPECT_FALSE(t[name]->waitsInBatch(kChangedList)) << name;
    t.layout();
    EXPECT_EQ(snapshot(t, editorNames()), snapshot(reference, editorNames()));
}

TEST_F(LayoutPassTest, ErrorsCarryOneLineForEachRoundThatLedToThem)
{
    AreaTree t;
    buildEditor(t);
    t.layout();
    int failures = 1;
    // Round 0 serves the notify list; its new compact width moves the knob in round 1, which fails there.
    t.handler("group1.knob").onCompact = [&t]
    {
        t["group1.knob"]->setFixedWidth(66);
        return nullptr;
    };
    t.handler("group1.knob").onUpdate = [&failures]() -> CErrorRecord*
    { return failures-- > 0 ? handlerError() : nullptr; };
    t.graph()->addNotifyArea(t["group1.knob"]);
    EXPECT_EQ(takeLines(t.root()->update()),
              (std::vector<std::string>{"Handler failed", "tests/Handler( 7 )",
                                        "Sources/UI/CViewArea( 3571 )", "Sources/UI/CViewArea( 2149 )",
                                        "Sources/UI/CViewArea( 2196 )", "Sources/UI/CViewArea( 1229 )"}));
    t.layout();
    EXPECT_EQ(t["group1.knob"]->totalRect().w, 66.0);
}

TEST_F(LayoutPassTest, AFailingCompactHandlerLeavesTheRestOfTheNotifyList)
{
    AreaTree t;
    buildEditor(t);
    t.layout();
    t.handler("button1").onCompact = [] { return handlerError(); };
    for (const char* name : {"button0", "button1", "button2"})
        t.graph()->addNotifyArea(t[name]);
    EXPECT_EQ(takeLines(t.root()->update()),
              (std::vector<std::string>{"Handler failed", "tests/Handler( 7 )",
                                        "Sources/UI/CViewArea( 2193 )", "Sources/UI/CViewArea( 1229 )"}));
    EXPECT_EQ(t.handler("button2").compactCalls, 1); // served last entry first
    EXPECT_EQ(t.handler("button0").compactCalls, 0);
    EXPECT_TRUE(t["button0"]->isQueued(kNotifyList));
    EXPECT_FALSE(t["button0"]->waitsInBatch(kNotifyList));
    t.handler("button1").onCompact = nullptr;
    t.layout();
    EXPECT_EQ(t.handler("button0").compactCalls, 1);
    EXPECT_EQ(t.handler("button1").compactCalls, 1);
}

TEST_F(LayoutPassTest, AHandlerThatQueuesItselfForeverStopsAfter1000Rounds)
{
    AreaTree t;
    buildEditor(t);
    t.layout();
    CViewArea* knob = t["group0.knob"];
    t.handler("group0.knob").onCompact = [knob]
    {
        knob->graph()->addNotifyArea(knob);
        return nullptr;
    };
    knob->graph()->addNotifyArea(knob);
    console.texts.clear();
    t.layout();
    EXPECT_EQ(t.handler("group0.knob").compactCalls, 1000);
    EXPECT_EQ(console.texts,
              std::vector<std::string>{"Layout pass stopped after 1000 rounds; the rest stays queued"});
    EXPECT_TRUE(knob->isQueued(kNotifyList));
}

TEST_F(LayoutPassTest, AnUpdateFromInsideAHandlerLeavesTheWorkToTheRunningPass)
{
    AreaTree t;
    buildEditor(t);
    CViewArea* knob = t["group0.knob"];
    int nested = 0;
    t.handler("group0.knob").onUpdate = [knob, &nested]() -> CErrorRecord*
    {
        ++nested;
        return knob->update();
    };
    t.layout();
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(knob->totalRect().w, 40.0);
}

TEST_F(LayoutPassTest, AreasLeaveTheListsWhenTheyGo)
{
    AreaTree t;
    buildEditor(t);
    t.layout();
    // Deleted from inside the pass: the batch it waits in loses it, the next areas are still served.
    t.handler("button0").onUpdate = [&t]() -> CErrorRecord*
    {
        t.remove("button3");
        return nullptr;
    };
    t["bar"]->setInlineAlignmentH(1);
    t.layout();
    t.layout(); // the bar, queued for relayout by the deletion while its changed list was worked
    EXPECT_EQ(t["bar"]->childCount(), 4);
    EXPECT_EQ(t["button4"]->totalRect().x + t["button4"]->totalRect().w, 558.0);
    t.remove("group2");
    t.layout();
    EXPECT_EQ(t["strip"]->childCount(), 2);
}

} // namespace
} // namespace zek::test
