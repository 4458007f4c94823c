// The view area record: the term lists its setters post, the scale they follow, its queueing rules, and the
// update handler's debug texts.
#include "LayoutTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace zek::test
{
namespace
{

using Slot = CViewArea::Slot;

// Empties a pending list of the graph (the queueing tests look at what comes after).
void drain(CLayoutGraph* graph, ELayoutList kind)
{
    // Entries taken here are dropped unprocessed, and the loop ends when takeFirst() finds the
    // list empty.
    CLayoutBatch batch(graph, kind);
    while (batch.takeFirst())
    {
    }
}

// GoogleTest builds a new fixture for each test, so no queued area or console text carries over.
// The console is declared before the tree, so it is capturing while the tree is built and is
// destroyed after it.
class ViewAreaTest : public ::testing::Test
{
protected:
    ConsoleCapture console;
    AreaTree tree;
};

// One setter call and the term list it must leave in a slot.
struct ListCase
{
    // Shown through SCOPED_TRACE, so that a failure inside the loop names its case.
    const char* what;
    // Runs the setter on the root instead of on the child; several setters post other terms there.
    bool onRoot;
    std::function<void(CViewArea*)> set;
    Slot slot;
    // Postfix: operands come before their operator, so "c(60) S *" is 60 times the scale. Empty
    // where the slot must have no terms.
    const char* terms;
};

// The cases share one child and one root and run in order without a reset. That works because each
// compares a single slot directly after its own setter has rewritten it.
TEST_F(ViewAreaTest, SettersPostTheirExactTermLists)
{
    CViewArea* child = tree.add("child", "root", CViewArea::kTop);
    CViewArea* scroller = tree.add("scroller", "root", CViewArea::kTop, true);
    // Must come before the cases: setters that take pixels divide by the scale in force when they
    // are called, so a fixed width of 120 is posted as c(60) and an outer border of 10 as c(5).
    tree.root()->setScales(2.0, 2.0);
    // Details that are easy to break: a factor of 1 drops its multiplication in modes 3 and 6,
    // while the min percent keeps "c(1) *". Mode 3 with a factor below 1 ends without a round. On
    // the root, modes 2 and 5 divide by P, round, and multiply back. The inner border is taken in
    // layout units already, so 3 stays c(3) at scale 2, where the outer border's 10 becomes c(5).
    const std::vector<ListCase> cases = {
        {"mode 1", false, [](CViewArea* a) { a->setWidthBalanced(); }, CViewArea::kWidth,
         "availableWidth parent.placedChildCount availableWidth /? outerLeft - outerRight - "
         "minWidth maxWidth clamp round"},
        {"mode 1, root", true, [](CViewArea* a) { a->setWidthBalanced(); }, CViewArea::kWidth,
         "c(0) minWidth maxWidth clamp round"},
        {"mode 1, height", false, [](CViewArea* a) { a->setHeightBalanced(); }, CViewArea::kHeight,
         "availableHeight parent.placedChildCount availableHeight /? outerTop - outerBottom - "
         "minHeight maxHeight clamp round"},
        {"mode 2", false, [](CViewArea* a) { a->setWidthCompact(); }, CViewArea::kWidth,
         "compactWidth innerLeft + innerRight + minWidth maxWidth clamp round"},
        {"mode 2, root", true, [](CViewArea* a) { a->setWidthCompact(); }, CViewArea::kWidth,
         "compactWidth innerLeft + innerRight + minWidth maxWidth clamp P / round P * round"},
        {"mode 3", false, [](CViewArea* a) { a->setWidthCompactPercent(0.5); }, CViewArea::kWidth,
         "parent.compactWidth availableWidth outerLeft - outerRight - max c(0.5) * minWidth maxWidth clamp"},
        {"mode 3, f = 1", false, [](CViewArea* a) { a->setWidthCompactPercent(1.0); }, CViewArea::kWidth,
         "parent.compactWidth availableWidth outerLeft - outerRight - max minWidth maxWidth clamp round"},
        {"mode 3, root: no parent's compact size", true,
         [](CViewArea* a) { a->setHeightCompactPercent(1.0); }, CViewArea::kHeight,
         "c(0) availableHeight outerTop - outerBottom - max minHeight maxHeight clamp round"},
        {"mode 4", false, [](CViewArea* a) { a->setWidthFullSimple(); }, CViewArea::kWidth,
         "availableWidth outerLeft - outerRight - minWidth maxWidth clamp round"},
        {"mode 5 at total scale 2", false, [](CViewArea* a) { a->setFixedWidth(120.0); }, CViewArea::kWidth,
         "c(60) S * minWidth maxWidth clamp round"},
        {"mode 5, root", true, [](CViewArea* a) { a->setFixedWidth(120.0); }, CViewArea::kWidth,
         "c(60) S * minWidth maxWidth clamp P / round P * round"},
        {"mode 6", false, [](CViewArea* a) { a->setWidthPercent(0.5); }, CViewArea::kWidth,
         "availableWidth c(0.5) * outerLeft - outerRight - minWidth maxWidth clamp round"},
        {"mode 6 with 1.5 is 1", false, [](CViewArea* a) { a->setWidthPercent(1.5); }, CViewArea::kWidth,
         "availableWidth outerLeft - outerRight - minWidth maxWidth clamp round"},
        {"max percent", false, [](CViewArea* a) { a->setMaxWidthPercent(0.25); }, CViewArea::kMaxWidth,
         "availableWidth c(0.25) * outerLeft - outerRight -"},
        {"min percent always multiplies", false, [](CViewArea* a) { a->setMinHeightPercent(1.0); },
         CViewArea::kMinHeight, "availableHeight c(1) * outerTop - outerBottom -"},
        {"min balanced", false, [](CViewArea* a) { a->setMinWidthBalanced(); }, CViewArea::kMinWidth,
         "availableWidth parent.placedChildCount availableWidth /? outerLeft - outerRight -"},
        {"min balanced, root", true, [](CViewArea* a) { a->setMinWidthBalanced(); }, CViewArea::kMinWidth,
         ""},
        {"min compact", false, [](CViewArea* a) { a->setMinWidthCompact(); }, CViewArea::kMinWidth,
         "compactWidth innerLeft + innerRight +"},
        {"outer border, scaled and rounded", false, [](CViewArea* a) { a->setOuterBorderTop(10.0); },
         CViewArea::kOuterTop, "c(5) S * round"},
        {"inner border, in layout units", false, [](CViewArea* a) { a->setInnerBorderRight(3.0); },
         CViewArea::kInnerRight, "c(3) S * round"},
        {"compact width", false, [](CViewArea* a) { a->setCompactWidth(50.0); }, CViewArea::kCompactWidth,
         "c(25) S * round"},
        {"max width -5 is the constant 0", false, [](CViewArea* a) { a->setMaxWidth(-5.0); },
         CViewArea::kMaxWidth, ""},
    };
    for (const ListCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        CViewArea* a = c.onRoot ? tree.root() : child;
        c.set(a);
        EXPECT_EQ(describeTerms(a, c.slot), c.terms);
    }
    // Depends on the order of the cases: the last one to set the child's width mode is the percent
    // of 1.5, and those after it touch limits, borders and the compact size.
    EXPECT_EQ(child->sizeMode(CViewArea::kHorizontal), CViewArea::kSizePercent);

    // A scrollable area adds its scroll bar to the compact and full sizes.
    scroller->setWidthCompact();
    // The bar is added before the clamp, so the width limits apply to the size with the bar
    // included.
    EXPECT_EQ(describeTerms(scroller, CViewArea::kWidth),
              "compactWidth innerLeft + innerRight + scrollerWidth + minWidth maxWidth clamp round");
    scroller->setHeightFullSimple();
    EXPECT_EQ(describeTerms(scroller, CViewArea::kHeight),
              "availableHeight outerTop - outerBottom - scrollerHeight + minHeight maxHeight clamp round");
    // The minimum gets the bar as well, but neither clamp nor round: it is itself an operand of
    // the height's clamp.
    scroller->setMinHeightCompact();
    EXPECT_EQ(describeTerms(scroller, CViewArea::kMinHeight),
              "compactHeight innerTop + innerBottom + scrollerHeight +");
    // The whole sequence, the out-of-range 1.5 and -5 included, must run without a console
    // message.
    EXPECT_TRUE(console.texts.empty());
}

// The setters run once at scale 2, and the later values come from the scale alone. This holds
// because the term lists refer to the scale instead of storing its number.
TEST_F(ViewAreaTest, ScaledValuesFollowTheScaleNodeWithoutTheSetters)
{
    CViewArea* root = tree.root();
    CViewArea* child = tree.add("child", "root", CViewArea::kLeft);
    root->setScales(2.0, 1.0);
    // Kept as 10 / 2 = 5 units, hence 15 at scale 3.
    child->setOuterBorderLeft(10.0);
    // Taken as units, with the rounding after the scaling: 2.4 gives 4.8, 7.2 and 3.6 at scales 2,
    // 3 and 1.5. Rounding the stored value first would give 4, 6 and 3.
    child->setInnerBorderLeft(2.4);
    // Kept as 50 units, hence 150 at scale 3 and 75 at scale 1.5.
    child->setFixedWidth(100.0);
    EXPECT_EQ(child->nodeValue(CViewArea::kOuterLeft), 10.0);
    EXPECT_EQ(child->nodeValue(CViewArea::kInnerLeft), 5.0); // round(2.4 x 2)
    EXPECT_EQ(child->nodeValue(CViewArea::kWidth), 100.0);
    const std::string border = describeTerms(child, CViewArea::kOuterLeft);

    root->setScales(3.0, 1.0);
    EXPECT_EQ(child->nodeValue(CViewArea::kOuterLeft), 15.0);
    EXPECT_EQ(child->nodeValue(CViewArea::kInnerLeft), 7.0); // round(7.2)
    EXPECT_EQ(child->nodeValue(CViewArea::kWidth), 150.0);
    // The default maximum is in layout units too, so it grows with the scale.
    EXPECT_EQ(child->nodeValue(CViewArea::kMaxWidth), 999999.0 * 3.0);
    EXPECT_EQ(describeTerms(child, CViewArea::kOuterLeft), border);
    EXPECT_EQ(root->scale().total, 3.0);
    EXPECT_EQ(root->scale().invTotal, 1.0 / 3.0);

    root->setScales(1.5, 1.0);
    EXPECT_EQ(child->nodeValue(CViewArea::kInnerLeft), 4.0); // round(3.6)
    // A scale that is no positive number is refused: the nodes keep following the last good one.
    root->setScales(0.0, 1.0);
    // One bad argument refuses the whole call. Had the valid 1.0 been taken, the width below would
    // be 50 instead of 75.
    root->setScales(1.0, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(child->nodeValue(CViewArea::kWidth), 75.0);
    EXPECT_EQ(root->totalScale(), 1.5);
}

TEST_F(ViewAreaTest, ConstructionQueuesTheParentAndStartsFromTheRecordsDefaults)
{
    CViewArea* root = tree.root();
    // Building the tree may have queued the root already; without this the check after add() would
    // prove nothing.
    drain(tree.graph(), kRelayoutList);
    CViewArea* child = tree.add("child", "root");
    EXPECT_TRUE(root->isQueued(kRelayoutList));
    EXPECT_FALSE(child->isQueued(kRelayoutList));
    EXPECT_EQ(child->nodeValue(CViewArea::kMaxWidth), 999999.0);
    EXPECT_EQ(child->nodeValue(CViewArea::kMaxHeight), 999999.0);
    EXPECT_TRUE(child->isShown());
    // An area that is not scrollable has no ratio node, and -1 stands for that. Reading its value
    // gives 0, as the end of this test shows.
    EXPECT_EQ(child->nodeId(CViewArea::kRatioX), -1);
    EXPECT_EQ(root->placement(), CViewArea::kFull);

    CViewArea* scroll = tree.add("scroll", "root", CViewArea::kTop, true);
    // The min ratio is held between 0.0001 and 1, so it can't reach zero.
    scroll->setMinRatioX(0.0);
    EXPECT_EQ(scroll->minRatio(CViewArea::kHorizontal), 0.0001);
    scroll->setMinRatioX(2.0);
    EXPECT_EQ(scroll->minRatio(CViewArea::kHorizontal), 1.0);
    // Raising the minimum also lifts the current ratio, with no call of setRatioX.
    EXPECT_EQ(scroll->nodeValue(CViewArea::kRatioX), 1.0);
    scroll->setRatioX(0.25);
    EXPECT_EQ(scroll->nodeValue(CViewArea::kRatioX), 1.0); // at least the min ratio
    scroll->setMinRatioY(0.1);
    scroll->setRatioY(0.05);
    EXPECT_EQ(scroll->nodeValue(CViewArea::kRatioY), 0.1);
    child->setRatioX(0.5); // not scrollable: nothing
    child->setScrollerWidth(12.0);
    EXPECT_EQ(child->nodeValue(CViewArea::kRatioX), 0.0);
}

// Setters differ in which list they use, in whether they queue the area or its parent, and in
// whether an unchanged value queues at all. Each group starts from empty lists, so what is found
// there comes from that group's calls.
TEST_F(ViewAreaTest, SettersQueueByTheirRules)
{
    CViewArea* root = tree.root();
    CViewArea* parent = tree.add("parent", "root", CViewArea::kTop);
    CViewArea* child = tree.add("child", "parent", CViewArea::kInline);
    CLayoutGraph* graph = tree.graph();
    // Empties the three lists together; otherwise an entry left by an earlier group could satisfy
    // a later check.
    const auto fresh = [graph]
    {
        for (const ELayoutList kind : {kRelayoutList, kChangedList, kNotifyList})
            drain(graph, kind);
    };

    fresh();
    child->setAlignmentH(0); // the stored value
    EXPECT_EQ(graph->pendingCount(kRelayoutList), 0);
    child->setAlignmentH(1);
    EXPECT_TRUE(parent->isQueued(kRelayoutList));

    fresh();
    child->setNewInlineRow(false); // the stored value still queues
    EXPECT_TRUE(parent->isQueued(kRelayoutList));

    fresh();
    // Unlike the alignment and the row flag above, these queue the area itself and leave the
    // parent alone.
    child->setInlineAlignmentH(-1);
    child->setInlineVertical(true);
    EXPECT_TRUE(child->isQueued(kRelayoutList));
    EXPECT_FALSE(parent->isQueued(kRelayoutList));

    fresh();
    // Spread goes to the changed list; neither it nor the opaque border asks for a relayout, as
    // the count of 0 below confirms.
    child->setSpreadLeft(3.0);
    EXPECT_TRUE(child->isQueued(kChangedList));
    child->setOpaqueBorder(true, 1, 2, 3, 4);
    EXPECT_EQ(graph->pendingCount(kRelayoutList), 0);

    fresh();
    console.texts.clear();
    // The parent is an ordinary area, so the placement is refused with a message and the old one
    // stays. The call still has an effect: the parent is queued.
    child->setPlacement(CViewArea::kScrollerV);
    EXPECT_EQ(console.texts,
              std::vector<std::string>{"Invalid placement 11, parent view does not support scrolling"});
    EXPECT_EQ(child->placement(), CViewArea::kInline);
    EXPECT_TRUE(child->isInsideScroller());
    EXPECT_TRUE(parent->isQueued(kRelayoutList));

    child->setPlacement(CViewArea::kFull);
    EXPECT_FALSE(child->isCompactAuto(CViewArea::kHorizontal));
    EXPECT_TRUE(child->isCompactAuto(CViewArea::kVertical));

    // The root ignores placement and visibility.
    root->setPlacement(CViewArea::kLeft);
    root->setShown(false);
    EXPECT_EQ(root->placement(), CViewArea::kFull);
    EXPECT_TRUE(root->isShown());
}

// isShown() combines an area's own flag with those of its ancestors, so a hidden parent hides a
// grandchild whose own flag was never changed.
TEST_F(ViewAreaTest, HidingFollowsTheTreeAndKeepsEachOwnState)
{
    CViewArea* parent = tree.add("parent", "root", CViewArea::kTop);
    CViewArea* child = tree.add("child", "parent", CViewArea::kTop);
    CViewArea* grandchild = tree.add("grandchild", "child", CViewArea::kTop);
    CLayoutGraph* graph = tree.graph();
    parent->setShown(false);
    EXPECT_FALSE(grandchild->isShown());
    drain(graph, kRelayoutList);

    // The child's own flag is stored even though its visible state stays the same, and this is
    // what keeps it hidden once the parent is shown again.
    child->setShown(false); // already hidden by its parent: nothing changes, nothing is queued
    EXPECT_FALSE(child->isShown());
    EXPECT_EQ(graph->pendingCount(kRelayoutList), 0);

    parent->setShown(true);
    EXPECT_TRUE(parent->isShown());
    EXPECT_FALSE(child->isShown());
    EXPECT_FALSE(grandchild->isShown());
    EXPECT_TRUE(tree.root()->isQueued(kRelayoutList));
    // The grandchild was hidden only through its ancestors, so it returns without a call of its
    // own.
    child->setShown(true);
    EXPECT_TRUE(grandchild->isShown());
}

TEST_F(ViewAreaTest, TheRootSnapsItsSizeToWholePixelsAndKeepsTheRequest)
{
    CViewArea* root = tree.root();
    root->setScales(2.0, 2.0);
    // 301 / 2 = 150.5, which rounds to 151, and 151 x 2 = 302. The clip rectangle keeps the
    // requested 301.
    root->setFixedWidth(301.0);
    // A negative size becomes 0 in the node and in the clip rectangle.
    root->setFixedHeight(-4.0);
    EXPECT_EQ(root->nodeValue(CViewArea::kWidth), 302.0);
    EXPECT_EQ(root->nodeValue(CViewArea::kHeight), 0.0);
    EXPECT_EQ(root->clipRect().w, 301.0);
    EXPECT_EQ(root->clipRect().h, 0.0);
}

TEST_F(ViewAreaTest, SpreadAndOpaqueBorderAreKeptInLayoutUnits)
{
    CViewArea* child = tree.add("child", "root", CViewArea::kTop);
    tree.root()->setScales(2.0, 1.0);
    // Each side its own amount, so that a getter reading another side shows. Set in pixels at scale 2 (kept
    // as layout units), read at scale 3.
    const struct
    {
        const char* name;
        // The noexcept belongs to the pointer's type since C++17: a setter that lost it would no
        // longer convert, and the table would not compile.
        void (CViewArea::*set)(double) noexcept;
        double (CViewArea::*get)() const noexcept;
        double amount;
    } sides[] = {
        {"left", &CViewArea::setSpreadLeft, &CViewArea::getSpreadLeft, 4.0},
        {"top", &CViewArea::setSpreadTop, &CViewArea::getSpreadTop, 5.0},
        {"right", &CViewArea::setSpreadRight, &CViewArea::getSpreadRight, 6.0},
        {"bottom", &CViewArea::setSpreadBottom, &CViewArea::getSpreadBottom, 7.0},
    };
    for (const auto& side : sides)
        (child->*side.set)(side.amount);
    tree.root()->setScales(3.0, 1.0);
    // Left, for example: 4 / 2 = 2 units, read as 2 x 3 = 6.
    for (const auto& side : sides)
        EXPECT_EQ((child->*side.get)(), side.amount / 2.0 * 3.0) << side.name;
    // A value that is not finite is stored as 0 and doesn't spread into later sums.
    child->setSpreadTop(std::numeric_limits<double>::infinity());
    EXPECT_EQ(child->getSpreadTop(), 0.0);
    // Left, top, right, bottom, in layout units with no division by the scale. At scale 3 the
    // rectangle shrinks in place: x = 10 + 3, y = 20 + 6, w = 100 - (1 + 3) x 3 = 88, h = 50 - (2
    // + 4) x 3 = 32.
    child->setOpaqueBorder(true, 1.0, 2.0, 3.0, 4.0);
    CLayoutRect r{10.0, 20.0, 100.0, 50.0};
    child->getOpaqueRect(r);
    EXPECT_EQ(rectText(r), "13 26 88 32");
}

TEST_F(ViewAreaTest, RectanglesAsTextAndTheDebugLine)
{
    CString text;
    // 40.125 is an exact binary fraction, so this is a true tie and must round up to 40.13;
    // rounding ties to even would print 40.12.
    rectToText(text, CLayoutRect{10.0, 20.0, 300.5, 40.125});
    EXPECT_EQ(test::text(text), "(10.00 20.00; 300.50 x 40.13)");
    rectToText(text, CLayoutRect{0.0, 0.0, 0.25, 0.125});
    EXPECT_EQ(test::text(text), "(0.00 0.00; 0.25 x 0.13)");
    // -0.004 rounds to zero and must print without a minus sign.
    rectToText(text, CLayoutRect{-2.5, -0.004, 1.0, 2.0});
    EXPECT_EQ(test::text(text), "(-2.50 0.00; 1.00 x 2.00)");

    CViewAreaUpdateHandler handler;
    const CLayoutRect total{10.0, 20.0, 300.5, 40.125};
    // Null means no error. Total and clip are equal here, which the debug line reports as
    // "Clip=no".
    EXPECT_EQ(handler.handleViewAreaUpdate(total, total), nullptr);
    EXPECT_TRUE(console.texts.empty()); // no debug flag
    handler.setDebug(true);
    handler.setDebugName("ui.editor.knob");
    EXPECT_EQ(handler.handleViewAreaUpdate(total, total), nullptr);
    EXPECT_EQ(handler.handleViewAreaUpdate(total, CLayoutRect{10.0, 20.0, 100.0, 40.125}), nullptr);
    // Prints nothing even with the debug flag on: the list below has just the two update lines.
    EXPECT_EQ(handler.updateCompactSize(), nullptr);
    EXPECT_EQ(console.texts,
              (std::vector<std::string>{
                  "handleViewAreaUpdate \"ui.editor.knob\" Total=(10.00 20.00; 300.50 x 40.13) Clip=no",
                  "handleViewAreaUpdate \"ui.editor.knob\" Total=(10.00 20.00; 300.50 x 40.13) Clip=(10.00 "
                  "20.00; 100.00 x 40.13)"}));
}

TEST_F(ViewAreaTest, ThePlacementDumpPrintsFiveLines)
{
    CViewArea* child = tree.add("child", "root", CViewArea::kLeft);
    tree.root()->setFixedWidth(200.0);
    tree.root()->setFixedHeight(100.0);
    child->setFixedWidth(50.0);
    child->setFixedHeight(20.0);
    // Different amounts on the four sides, so that a swapped side shows. The dump prints them as
    // top, right, bottom, left.
    child->setInnerBorderTop(1.0);
    child->setInnerBorderRight(2.0);
    child->setOuterBorderBottom(3.0);
    child->setOuterBorderLeft(4.0);
    child->setCompactHeight(7.0);
    // The clip area is computed by the layout. Its x is the left outer border of 4; its y centres
    // the child in what the bottom border leaves: (100 - 3 - 20) / 2 = 38.5, rounded to 39.
    tree.layout();
    console.texts.clear();
    // The argument is put in front of every line as the indent.
    child->dumpPlacement("    ");
    EXPECT_EQ(console.texts, (std::vector<std::string>{
                                 "    * COMPACT-SIZE: 0.0 7.0 (AUTO 1 0)",
                                 "    * CLIP-AREA: 4.0 39.0 50.0 20.0",
                                 "    * INNER-BORDER: 1.0 2.0 0.0 0.0",
                                 "    * OUTER-BORDER: 0.0 0.0 3.0 4.0",
                                 "    * PLACEMENT: 0.0 0.0 200.0 100.0 | 200.0 100.0",
                             }));
}

} // namespace
} // namespace zek::test
