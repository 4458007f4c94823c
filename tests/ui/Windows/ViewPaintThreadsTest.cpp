// One view over many sectors, mid look-morph under reduced opacity with an image, painted by the window's
// real paint pass with worker threads beside its own gives the pixels of the one-thread paint; the colour
// table is only read while the sectors paint.
#include "ViewClassTestSupport.h"

#include <cstring>

namespace zek::test
{

namespace
{
const ::testing::Environment* const g_paintThreadsEnv =
    ::testing::AddGlobalTestEnvironment(new ViewsEnvironment);
} // namespace

class ViewPaintThreadsTest : public ViewClassFixture
{
};

TEST_F(ViewPaintThreadsTest, WorkerThreadsMidMorphEqualOneThread)
{
    // 1680 x 1008 pixels: 7 x 7 sectors, enough work for three render tasks or more beside the window's
    // thread on 22 processors; the view covers every sector but the window's edge, over the root's fill.
    CView* root = makeRoot("root", 1680, 1008, {{"image-set", "ui.is"}}, "test:paint-view");
    auto* v = static_cast<CTestPaintView*>(make(root, "v",
                                                {{"image-set", "ui.is"},
                                                 {"placement", "overlay"},
                                                 {"alignment-h", "left"},
                                                 {"alignment-v", "top"},
                                                 {"outer-border", "L2 T2"},
                                                 {"width", "1676"},
                                                 {"height", "1004"},
                                                 {"opacity", "0.7"},
                                                 {"test-image", "0"},
                                                 {"test-tile-h", "true"},
                                                 {"test-x", "3"},
                                                 {"color-slots", ".|.|/Mark"}},
                                                "test:paint-view"));
    ASSERT_EQ(errText(root->updateViewArea()), "");
    ASSERT_EQ(mapOf(root).sectors().count(), 49);
    v->ensureStateData();
    CViewStateData& sd = *v->stateData();
    sd.lookMorphRunning = true;
    sd.fraction = 0.4;
    sd.morphTo.colorState = CString("hover");
    sd.queued.colorState = CString("pressed");

    ASSERT_EQ(paintWindow(root, 1), "");
    EXPECT_EQ(window->startedRenderTasks(), 0);
    const auto one = windowPixels(root);
    const CLayoutRect whole{0.0, 0.0, 1680.0, 1008.0};
    for (int round = 0; round < 8; ++round)
    {
        // A fresh table each round, as after a palette update: only the prepare pass refreshes it.
        v->colorSlots()->markDirty();
        mapOf(root).invalidateRect(whole, v); // the sectors lose the caches that hold v
        ASSERT_EQ(paintWindow(root, 22), "");
        EXPECT_GE(window->startedRenderTasks(), 3) << round;
        const auto many = windowPixels(root);
        ASSERT_EQ(std::memcmp(one->pixels(), many->pixels(), size_t(1680 * 1008 * 4)), 0) << round;
    }
    EXPECT_EQ(v->colorSlots()->colorStates().count(), 3);
}

} // namespace zek::test
