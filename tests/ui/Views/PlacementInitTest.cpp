// A view's placement at initialisation: parent and root, z-index (64-bit arithmetic clamped to 32 bits),
// unclip level, dynamic flag, the root's special case and the init errors.
#include "ViewsTestSupport.h"

#include <limits>

namespace zek::test
{
namespace
{

// Builds small view trees through view() and compares what each view holds right after its
// initialisation. SetUp makes one root view; the tests hang their views below it or, for the init
// errors, directly under ui. Creation order matters: a default z-index counts the view's position
// among its siblings, so inserting a view ahead of another changes the expected numbers.
class PlacementInitTest : public ViewsFixture
{
protected:
    // A parent view of z-index 5000 under the root (relative to the root's 0).
    CTestView* parentAt5000(const char* name)
    {
        // "^" adds to the parent's z-index, so the result stays 5000 however many root children
        // exist; the sibling default would grow with each one.
        CTestView* p = view(rootView_, name, {{"z-index", "5000 ^"}});
        EXPECT_EQ(p->zIndex(), 5000);
        return p;
    }
    void SetUp() override
    {
        ViewsFixture::SetUp();
        rootView_ = rootView();
    }
    CTestView* rootView_ = nullptr;
};

TEST_F(PlacementInitTest, RootViewIsItsOwnRootAndIgnoresPlacementAttributes)
{
    CTestView* r = rootView({{"placement", "nonsense"},
                             {"z-index", "topmost 3"},
                             {"unclip-level", "2"},
                             {"is-scrollable", "true"},
                             {"is-decorative", "true"}});
    EXPECT_EQ(r->rootView(), r);
    EXPECT_EQ(r->parentView(), nullptr);
    EXPECT_EQ(r->zIndex(), 0);
    EXPECT_EQ(r->area()->parent(), nullptr);
    EXPECT_EQ(r->area()->unclipLevel(), 0);
    EXPECT_FALSE(r->isScrollable());
    EXPECT_FALSE(r->area()->isScrollable());
    EXPECT_TRUE(r->isDecorative());
    // An unknown placement leaves the root with the same value as the fixture's root, which was
    // given none.
    EXPECT_EQ(r->area()->placement(), rootView_->area()->placement());
}

TEST_F(PlacementInitTest, ZIndexFollowsSiblingsParentsAndTargets)
{
    view(rootView_, "a");
    view(rootView_, "b");
    CTestView* third = view(rootView_, "c");
    EXPECT_EQ(third->zIndex(), 301003); // 0 + 3 + 1000 + 3 x 100000
    EXPECT_EQ(third->parentView(), rootView_);
    EXPECT_EQ(third->rootView(), rootView_);
    EXPECT_EQ(third->area()->parent(), rootView_->area());

    struct Case
    {
        Attrs attrs;
        int32_t z;
    };
    // Each case is the third child of a parent at 5000. The default is 5000 + 3 + 1000 = 6003,
    // with 1500 instead of 1000 for a dynamic view; a plain "5" is added to it. "topmost 2" gives
    // 900000000 + 2 x 100000, and larger counts clamp at the 32-bit limits. "topmost" without a
    // number falls back to the default.
    const Case cases[] = {
        {{}, 6003},
        {{{"is-dynamic", "true"}}, 6503},
        {{{"z-index", "5"}}, 6008},
        {{{"z-index", "topmost 2"}}, 900200000},
        {{{"z-index", "topmost 99999999"}}, std::numeric_limits<int32_t>::max()},
        {{{"z-index", "topmost -99999999"}}, std::numeric_limits<int32_t>::min()},
        {{{"z-index", "topmost"}}, 6003},
        {{{"z-index", "-2 ^"}}, 4998},
        {{{"z-index", "7 ^.a"}}, 5000 + 1001 + 7},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        // A fresh parent per case keeps "c" third and gives "^.a" its own sibling to find, at 5000
        // + 1 + 1000 = 6001.
        CTestView* p = parentAt5000(("p" + std::to_string(n++)).c_str());
        view(p, "a");
        view(p, "b");
        CTestView* v = view(p, "c", c.attrs);
        // n is already incremented here, so a failure in the first case prints 1.
        EXPECT_EQ(v->zIndex(), c.z) << n;
    }
    EXPECT_TRUE(logLines().empty());
}

TEST_F(PlacementInitTest, ParentsChildBasesAndFallbacksOfTheZIndex)
{
    // The static base replaces the parent's own z for static children: 70000 + 1 + 1000 = 71001
    // for the first.
    CTestView* p = view(rootView_, "p", {{"z-index", "5000 ^"}, {"z-index-static-childs", "70000"}});
    EXPECT_EQ(view(p, "a")->zIndex(), 71001);
    EXPECT_EQ(view(p, "b", {{"is-dynamic", "true"}})->zIndex(), 5000 + 2 + 1500); // no dynamic base: the z
    // A missing target is logged and takes the sibling default (toInt of "5 missing" is 0).
    CTestView* lost = view(p, "c", {{"z-index", "5 missing"}});
    EXPECT_EQ(lost->zIndex(), 71003);
    EXPECT_EQ(logLines(), std::vector<std::string>{"Z-index target not found: missing // ui.root-view.p.c"});
    // A relative result of exactly -1 takes the default too (second child of the root).
    EXPECT_EQ(view(rootView_, "q", {{"z-index", "-1 ^"}})->zIndex(), 0 + 2 + 1000 + 200000);
}

TEST_F(PlacementInitTest, UnclipLevelsAndDynamicFlagsPassDown)
{
    CTestView* a = view(rootView_, "a", {{"unclip-level", "2"}});
    CTestView* child = view(a, "child");
    CTestView* grandchild = view(child, "grandchild");
    EXPECT_EQ(a->area()->unclipLevel(), 2);
    // A positive level grows by one per generation, while -1 and 0 pass down unchanged.
    EXPECT_EQ(child->area()->unclipLevel(), 3);
    EXPECT_EQ(grandchild->area()->unclipLevel(), 4);
    CTestView* b = view(rootView_, "b", {{"unclip-level", "-1"}});
    EXPECT_EQ(view(view(b, "child"), "grandchild")->area()->unclipLevel(), -1);
    EXPECT_EQ(view(rootView_, "c")->area()->unclipLevel(), 0);

    CTestView* dyn = view(rootView_, "dyn", {{"is-dynamic", "true"}});
    CTestView* inherited = view(dyn, "inherited");
    // The forced flag beats the inherited one and becomes what its own children inherit, until one
    // sets is-dynamic itself.
    CTestView* forced = view(inherited, "forced", {{"is-force-non-dynamic", "true"}});
    EXPECT_TRUE(dyn->isDynamic());
    EXPECT_TRUE(inherited->isDynamic());
    EXPECT_FALSE(forced->isDynamic());
    EXPECT_FALSE(view(forced, "plain")->isDynamic());
    EXPECT_TRUE(view(forced, "own", {{"is-dynamic", "true"}})->isDynamic());
    EXPECT_FALSE(view(rootView_, "static")->isDynamic());

    CTestView* scroller = view(rootView_, "scroller", {{"is-scrollable", "true"}, {"is-decorative", "true"}});
    EXPECT_TRUE(scroller->isScrollable());
    EXPECT_TRUE(scroller->area()->isScrollable());
    EXPECT_TRUE(scroller->isDecorative());
}

TEST_F(PlacementInitTest, InitErrors)
{
    std::string error;
    CTestView* orphan = view(ui, "orphan", {}, &error);
    EXPECT_EQ(error.substr(0, error.find('|')), "Unable to locate parent view.");
    EXPECT_NE(error.find("Sources/UI/Views/CViewBasePlacement.cpp( "), std::string::npos);
    EXPECT_NE(error.find(" // ui.orphan"), std::string::npos);
    EXPECT_EQ(orphan->area(), nullptr);

    // The orphan does count as a parent view, but it never got a root, so its child fails one step
    // later.
    view(orphan, "child", {}, &error);
    EXPECT_EQ(error.substr(0, error.find('|')), "Unable to locate root view.");

    // Comes last, because views under a valid root need this object to initialise.
    windowData->release();
    windowData = nullptr;
    view(rootView_, "no-window-data", {}, &error);
    EXPECT_EQ(error.substr(0, error.find('|')).rfind("Unable to find object 'ui.window-shared-data'", 0), 0u)
        << error;
}

} // namespace
} // namespace zek::test
