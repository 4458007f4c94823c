// One view over four sectors, mid look-morph under reduced opacity with an image, painted on four threads at
// once gives the pixels of the one-thread paint; the colour table is only read while the sectors paint.
#include "ViewClassTestSupport.h"

namespace zek::test
{

namespace
{
const ::testing::Environment* const g_env = ::testing::AddGlobalTestEnvironment(new ViewsEnvironment);
} // namespace

class ViewPaintThreadsTest : public ViewClassFixture
{
};

TEST_F(ViewPaintThreadsTest, FourThreadsMidMorphEqualOneThread)
{
    CView* root = makeRoot("root", 32, 32);
    auto* v = static_cast<CTestPaintView*>(make(root, "v",
                                                {{"image-set", "ui.is"},
                                                 {"width", "28"},
                                                 {"height", "28"},
                                                 {"opacity", "0.7"},
                                                 {"test-image", "0"},
                                                 {"test-tile-h", "true"},
                                                 {"test-x", "3"},
                                                 {"color-slots", ".|.|/Mark"}},
                                                "test:paint-view"));
    ASSERT_EQ(errText(root->updateViewArea()), "");
    v->ensureStateData();
    CViewStateData& sd = *v->stateData();
    sd.lookMorphRunning = true;
    sd.fraction = 0.4;
    sd.morphTo.colorState = CString("hover");
    sd.queued.colorState = CString("pressed");

    CFakePaintPass one(32, 32, 16, 16, 0xff000000);
    one.paint(root, 1);
    for (int round = 0; round < 8; ++round)
    {
        // A fresh table each round, as after a palette update: only the prepare pass refreshes it.
        v->colorSlots()->markDirty();
        root->setRepaintStamp(0);
        v->setRepaintStamp(0);
        CFakePaintPass four(32, 32, 16, 16, 0xff000000);
        four.paint(root, 2 + round, true);
        const auto a = one.window();
        const auto b = four.window();
        ASSERT_EQ(std::memcmp(a->pixels(), b->pixels(), size_t(32 * 32 * 4)), 0) << round;
    }
    EXPECT_EQ(v->colorSlots()->colorStates().count(), 3);
}

} // namespace zek::test
