// Repaint requests (stamp, whole-view flag, dirty rectangles, what a window's render tick takes from the
// layout graph's repaint list), opacities, visibility and the disabled state, on a laid-out tree.
#include "ViewsTestSupport.h"

namespace zek::test
{
namespace
{

class RepaintTest : public ViewsFixture
{
protected:
    void SetUp() override
    {
        ViewsFixture::SetUp();
        top = rootView({{"width", "300"}, {"height", "200"}});
        v = view(top, "v", {{"placement", "top"}, {"width", "100%"}, {"height", "50"}});
        child = view(v, "child", {{"placement", "left"}, {"width", "40"}, {"height", "100%"}});
        tick();
        takeJournal();
    }
    // What a window's render tick takes from the placement layer: the root view's layout update, then each
    // view of the graph's repaint list with its clip rectangle (a whole-view request, or none with no
    // rectangles) or its dirty rectangles, as "x y w h view" lines; the requests are cleared.
    std::vector<std::string> tick()
    {
        EXPECT_EQ(firstLine(top->updateViewArea()), "");
        CArray<CLayoutAreaBase*> areas;
        top->area()->graph()->takeRepaintAreas(areas);
        std::vector<std::string> out;
        for (CLayoutAreaBase* base : areas)
        {
            auto* area = static_cast<CViewArea*>(base);
            auto* view = dynamic_cast<CViewBasePlacement*>(area->owner());
            if (!view)
                continue;
            const std::string name = text(view->getShortName());
            if (view->isWholeViewDirty() || view->dirtyRects().isEmpty())
                out.push_back(rectText(area->clipRect()) + " " + name);
            else
                for (const CLayoutRect& r : view->dirtyRects())
                    out.push_back(rectText(r) + " " + name);
            view->clearRepaintRequests();
        }
        return out;
    }
    bool queued(CViewBasePlacement* view) const { return view->area()->isQueued(kRepaintList); }

    CTestView* top = nullptr;
    CTestView* v = nullptr;
    CTestView* child = nullptr;
};

TEST_F(RepaintTest, WholeViewAndRectangleRequestsMeetTheRenderTick)
{
    EXPECT_EQ(rectText(v->area()->totalRect()), "(0 0 300 50)");
    v->invalidate();
    EXPECT_TRUE(queued(v));
    EXPECT_TRUE(v->isWholeViewDirty());
    v->invalidateRect({1, 1, 5, 5}); // ignored until the tick consumed the whole-view request
    EXPECT_TRUE(v->dirtyRects().isEmpty());
    EXPECT_EQ(tick(), std::vector<std::string>{"(0 0 300 50) v"});
    EXPECT_FALSE(v->isWholeViewDirty());
    EXPECT_FALSE(queued(v));

    child->invalidateRect({2, 3, 0.000001, 4}); // too narrow
    EXPECT_FALSE(queued(child));
    child->invalidateRect({2, 3, 0.00001, 4});
    child->invalidateRect({0, 0, 4, 0.000009}); // too low
    child->invalidateRect({5, 6, 7, 8});
    EXPECT_EQ(child->dirtyRects().count(), 2);
    EXPECT_TRUE(child->dirtyRects().storage().isInline());
    child->invalidateRect({1, 1, 1, 1}); // the third leaves the inline room
    EXPECT_FALSE(child->dirtyRects().storage().isInline());
    EXPECT_EQ(tick(),
              (std::vector<std::string>{"(2 3 1e-05 4) child", "(5 6 7 8) child", "(1 1 1 1) child"}));
    EXPECT_TRUE(child->dirtyRects().isEmpty());
    EXPECT_EQ(tick(), std::vector<std::string>{});
}

TEST_F(RepaintTest, StampsBelowZeroDropRequests)
{
    // The paint preparation of pass 7: requests made meanwhile are dropped.
    v->setRepaintStamp(-1);
    v->invalidate();
    v->invalidateRect({0, 0, 10, 10});
    v->setRepaintStamp(7);
    EXPECT_EQ(v->repaintStamp(), 7);
    EXPECT_FALSE(queued(v));
    v->invalidateRect({0, 0, 10, 10});
    EXPECT_EQ(v->repaintStamp(), 0); // every accepted request resets it
    EXPECT_TRUE(queued(v));
}

TEST_F(RepaintTest, HiddenViewsQueueOnlyRectangles)
{
    EXPECT_EQ(set(v, "is-hidden", "true"), "");
    tick();
    child->invalidate(); // under a hidden ancestor
    v->invalidate();
    EXPECT_FALSE(queued(v));
    EXPECT_FALSE(queued(child));
    child->invalidateRect({1, 2, 3, 4});
    EXPECT_TRUE(queued(child));
}

TEST_F(RepaintTest, TreeRequestsSkipOtherChildrenWithTheirSubtrees)
{
    CObject* plain = add(v, "plain");
    std::string error;
    CTestView* deep = view(plain, "deep", {}, &error);
    ASSERT_EQ(deep->area(), nullptr); // no parent view: never initialised as a view
    CTestView* grandchild = view(child, "grandchild");
    tick();
    v->invalidateTree();
    EXPECT_FALSE(v->isWholeViewDirty());
    EXPECT_TRUE(child->isWholeViewDirty());
    EXPECT_TRUE(grandchild->isWholeViewDirty());
    EXPECT_FALSE(deep->isWholeViewDirty());
}

TEST_F(RepaintTest, OpacityTextsAndEffectiveValues)
{
    struct Case
    {
        const char* attr;
        const char* text;
        double value;
    };
    const Case cases[] = {
        {"opacity", "50%", 0.5},    {"opacity", "1.5", 1.0},       {"opacity", "-2", 0.0},
        {"opacity", "0,25", 0.25},  {"opacity", "half", 0.0},      {"draw-opacity", "0.3", 0.3},
        {"draw-opacity", "2", 1.0}, {"draw-opacity", "none", 1.0}, // no number form: 1
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(set(v, c.attr, c.text), "") << c.text;
        EXPECT_DOUBLE_EQ(std::string(c.attr) == "opacity" ? v->opacity() : v->drawOpacity(), c.value)
            << c.text;
    }
    tick();

    EXPECT_EQ(set(v, "opacity", "0.5"), "");
    EXPECT_TRUE(queued(v));
    EXPECT_FALSE(queued(child)); // the child follows without a request of its own
    EXPECT_DOUBLE_EQ(child->effectiveOpacity(), 0.5);
    EXPECT_EQ(set(child, "opacity", "50%"), "");
    EXPECT_DOUBLE_EQ(child->effectiveOpacity(), 0.25);
    tick();
    EXPECT_EQ(set(v, "opacity", "50%"), ""); // the same value: no request
    EXPECT_FALSE(queued(v));
    v->setDrawOpacity(0.5);
    child->setDrawOpacity(0.5);
    EXPECT_DOUBLE_EQ(child->effectiveDrawOpacity(), 0.25);
    EXPECT_DOUBLE_EQ(top->effectiveDrawOpacity(), 1.0);

    CTestView* late = view(child, "late"); // a new view starts from its ancestors' values
    EXPECT_DOUBLE_EQ(late->effectiveOpacity(), 0.25);
    EXPECT_DOUBLE_EQ(late->effectiveDrawOpacity(), 0.25);
}

TEST_F(RepaintTest, HidingAndShowing)
{
    CTestView* dyn =
        view(top, "dyn", {{"placement", "top"}, {"width", "100%"}, {"height", "20"}, {"is-dynamic", "true"}});
    CTestView* weak = view(
        top, "weak", {{"placement", "top"}, {"width", "100%"}, {"height", "10"}, {"is-weak-hide", "true"}});
    tick();
    takeJournal();

    EXPECT_EQ(set(v, "is-hidden", "true"), "");
    EXPECT_EQ(takeJournal(),
              (std::vector<std::string>{"root-view window-rect (0 0 300 50) v", "v visibility"}));
    EXPECT_FALSE(v->area()->isShown());
    EXPECT_FALSE(child->area()->isShown());
    EXPECT_EQ(set(v, "is-hidden", "true"), ""); // unchanged: nothing
    EXPECT_EQ(takeJournal(), std::vector<std::string>{});

    EXPECT_EQ(set(dyn, "is-hidden", "true"), "");
    EXPECT_EQ(takeJournal(), std::vector<std::string>{"dyn visibility"});
    EXPECT_EQ(set(weak, "is-hidden", "true"), "");
    EXPECT_EQ(takeJournal(), std::vector<std::string>{"root-view window-rect (0 70 300 10) weak"});

    // A descendant hidden on its own stays hidden when its ancestor shows again.
    EXPECT_EQ(set(child, "is-hidden", "true"), "");
    takeJournal();
    tick();
    EXPECT_EQ(set(v, "is-visible", "true"), "");
    EXPECT_EQ(takeJournal(), std::vector<std::string>{"v visibility"});
    EXPECT_TRUE(v->area()->isShown());
    EXPECT_FALSE(child->area()->isShown());
    // Shown again, the view is painted anew whole (its place did not move); the hidden child is not.
    EXPECT_TRUE(v->isWholeViewDirty());
    EXPECT_FALSE(child->isWholeViewDirty());
    EXPECT_EQ(set(v, "is-visible", "maybe"), ""); // no bool form: hidden
    EXPECT_FALSE(v->area()->isOwnShown());
    EXPECT_EQ(v->getAttrInt("is-hidden"), 1);

    v->failVisibility = true;
    const std::string failed = set(v, "is-hidden", "false");
    EXPECT_EQ(failed, "Test failure in visibility.");
    EXPECT_TRUE(v->area()->isOwnShown()); // the change before the failing step stays
}

TEST_F(RepaintTest, DisabledState)
{
    tick();
    EXPECT_EQ(firstLine(v->setDisabled(false)), ""); // the same value: nothing
    EXPECT_EQ(takeJournal(), std::vector<std::string>{});
    EXPECT_FALSE(queued(v));

    EXPECT_EQ(set(v, "is-disabled", "true"), "");
    EXPECT_TRUE(v->isDisabled());
    EXPECT_FALSE(child->isDisabled()); // the own state only
    EXPECT_EQ(takeJournal(),
              (std::vector<std::string>{"v mouse-exit", "v disabled-changed", "child disabled-changed"}));
    EXPECT_TRUE(v->isWholeViewDirty());
    EXPECT_TRUE(child->isWholeViewDirty());
    tick();

    // The first error of the notice down the tree stops it.
    view(v, "second"); // never told: the notice stopped at child
    child->failDisabledChanged = true;
    EXPECT_EQ(set(v, "is-disabled", "false"), "Test failure in disabled-changed.");
    EXPECT_EQ(takeJournal(),
              (std::vector<std::string>{"v mouse-exit", "v disabled-changed", "child disabled-changed"}));
    EXPECT_FALSE(v->isDisabled());

    // A failing "mouse-exit" stops before the repaint and the notice.
    tick();
    v->failMouseExit = true;
    CErrorRecord* err = v->setDisabled(true);
    const std::string all = errText(err);
    freeError(err);
    EXPECT_EQ(all.substr(0, all.find('|')), "Test failure in mouse-exit.");
    EXPECT_NE(all.find("Sources/UI/Views/CViewBasePlacementRepaint.cpp( "), std::string::npos);
    EXPECT_TRUE(v->isDisabled());
    EXPECT_EQ(takeJournal(), std::vector<std::string>{"v mouse-exit"});
    EXPECT_FALSE(queued(v));
}

} // namespace
} // namespace zek::test
