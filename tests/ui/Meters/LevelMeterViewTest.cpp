// The drawn level meter: its lamp geometry, lamp masks, bar images and colours, the paint list of level and
// density mode, and a frame of the product's correlation meter painted headless.
#include "CImageLayer.h"
#include "LevelMeterViewSupport.h"

#include <gtest/gtest.h>

namespace zek::test
{
namespace
{

class LevelMeterViewTest : public LevelMeterViewFixture
{
protected:
    // The correlation meter's 8 bands from -1 to +0.96.
    static void feedPattern(CLevelMeterListener* l, double time)
    {
        for (int b = 0; b < 8; ++b)
            feed(l, 0, b, -1.0 + b * 0.28, -1.0 + b * 0.28, 0, "test.meter", time);
    }
};

// The correlation meter painted in level and density mode.
class LevelMeterFrames : public LevelMeterViewTest, public testing::WithParamInterface<const char*>
{
};

TEST_P(LevelMeterFrames, ProductMeterMatchesItsGolden)
{
    const std::string scale = GetParam();
    const std::string percent = scale == "1" ? "100" : "175";
    for (const char* density : {"false", "true"})
    {
        SCOPED_TRACE(density);
        CLevelMeter* m = meterTree(scale.c_str(), {{"is-density-mode", density}});
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(paint(), "");
        CLevelMeterListener* l = listenerOf(m);
        ASSERT_EQ(l->bandCount(), 8);
        // The first record sizes the listener's channels (a new layout at the next frame), then a second of
        // records at 4 per second.
        feedPattern(l, 1.0);
        EXPECT_EQ(paint(), "");
        for (int step = 1; step <= 5; ++step)
            feedPattern(l, 1.0 + 0.25 * step);
        EXPECT_EQ(paint(), "");

        const std::string name = std::string("level-meter-") + (*density == 't' ? "density-" : "") + percent;
        EXPECT_TRUE(matchesGolden(image(), ZEK_METERS_GOLDENS, name));
        mwin->setSurface(nullptr, false);
        surface.reset();
        mwin->rootView()->release();
        mwin = nullptr;
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, LevelMeterFrames, testing::Values("1", "1.75"));

// A window large enough that ten processors give the paint pass three tasks beside its own thread: four
// threads paint the meter's sectors, the same bytes as one.
TEST_F(LevelMeterViewTest, FourSectorThreadsPaintTheSameBytesAsOne)
{
    auto frame = [&](int32_t processors, int32_t& tasks)
    {
        CLevelMeter* m = meterTree("1.75", {}, 480, 380);
        EXPECT_NE(m, nullptr);
        surface = std::make_unique<CUIRecordingSurface>();
        mwin->setSurface(surface.get(), true);
        mwin->setProcessorCount(processors);
        feedPattern(listenerOf(m), 1.0);
        EXPECT_EQ(paint(), "");
        tasks = mwin->startedRenderTasks();
        const TestImage out = image();
        mwin->setSurface(nullptr, false);
        surface.reset();
        mwin->rootView()->release();
        mwin = nullptr;
        return out;
    };
    int32_t alone = -1;
    int32_t parallel = -1;
    const TestImage a = frame(1, alone);
    const TestImage b = frame(10, parallel);
    EXPECT_EQ(alone, 0);
    EXPECT_EQ(parallel, 3);
    ASSERT_GT(a.width, 0);
    EXPECT_TRUE(a == b);
}

} // namespace
} // namespace zek::test
