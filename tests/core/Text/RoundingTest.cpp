// Half-away-from-zero rounding: the table of cases every caller relies on, saturation and NaN; the double
// tolerance and the pixel snap.
#include "CRounding.h"

#include <gtest/gtest.h>

#include <limits>

namespace zek
{
namespace
{

TEST(Rounding, HalfAwayFromZeroSaturatesAndMapsNaNToFallback)
{
    // 2147483646.6 reaches the int32 maximum by ordinary rounding, while 1e300, -3e9 and the
    // infinities are clamped. The minimum is written as -2147483647 - 1 because 2147483648 does
    // not fit an int.
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        double in;
        int32_t fallback;
        int32_t out;
    } cases[] = {
        {2.5, 0, 3},
        {-2.5, 0, -3},
        {-2.4, 0, -2},
        {-0.5, 0, -1},
        {2147483646.6, 0, 2147483647},
        {1e300, 0, 2147483647},
        {inf, 0, 2147483647},
        {-inf, 0, -2147483647 - 1},
        {-3e9, 0, -2147483647 - 1},
        {std::numeric_limits<double>::quiet_NaN(), 7, 7},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(roundToI32(c.in, c.fallback), c.out);
    }
    // 1e19 is above the int64 maximum of about 9.22e18, so it is clamped.
    EXPECT_EQ(roundToI64(1e19), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(roundToI64(-1e19), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(roundToI64(-20000.5), -20001);
}

TEST(Rounding, NearlyEqualUsesTheRelativeEpsilon)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Doubles just above 1.0 are about 2.2e-16 apart, so the second argument is the very next
    // double.
    EXPECT_TRUE(nearlyEqual(1.0, 1.0 + 2e-16));
    EXPECT_FALSE(nearlyEqual(1.0, 1.0000001));
    EXPECT_TRUE(nearlyEqual(0.0, 0.0));
    // The tolerance scales with the values, so next to zero even 1e-300 counts as different.
    EXPECT_FALSE(nearlyEqual(0.0, 1e-300));
    EXPECT_TRUE(nearlyEqual(-5e10, -5e10 - 1e-6));
    EXPECT_FALSE(nearlyEqual(nan, nan));
    EXPECT_FALSE(nearlyEqual(1.0, nan));
}

TEST(Rounding, SnapToPixelRoundsTo128thsThenToWholePixels)
{
    // 2.49 * 128 is 318.72, which rounds to 319; 319 / 128 is still below 2.5, so the result is 2.
    // The negative cases mirror the positive ones.
    const struct
    {
        double in;
        int32_t out;
    } cases[] = {
        {2.49998, 3}, // 319.997 / 128 rounds to 2.5 first
        {2.49, 2},    {-0.5, -1}, {-2.49998, -3}, {7.0, 7}, {1e300, 2147483647},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(snapToPixel(c.in), c.out);
    }
    // NaN gives the second argument.
    EXPECT_EQ(snapToPixel(std::numeric_limits<double>::quiet_NaN(), -4), -4);
}

} // namespace
} // namespace zek
