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
};

TEST_F(LevelMeterViewTest, ProductMeterPaintsHeadless)
{
    CLevelMeter* m = meterTree("1");
    ASSERT_NE(m, nullptr);
    CLevelMeterListener* l = listenerOf(m);
    ASSERT_EQ(l->bandCount(), 8);
    for (int b = 0; b < 8; ++b)
        feed(l, 0, b, -1.0 + b * 0.28, -1.0 + b * 0.28);
    EXPECT_EQ(paint(), "");
    EXPECT_TRUE(writePng("level-meter-100.actual.png", image()));
    EXPECT_TRUE(writePng("/tmp/m2/level-meter-100-x4.png", enlarged(image(), 4)));
    EXPECT_EQ(m->lampCount, 25);
}

} // namespace
} // namespace zek::test
