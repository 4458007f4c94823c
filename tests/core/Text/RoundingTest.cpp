// Half-away-from-zero rounding: the table of cases every caller relies on, saturation and NaN.
#include "CRounding.h"

#include <gtest/gtest.h>

#include <limits>

namespace zek
{
namespace
{

TEST(Rounding, HalfAwayFromZeroSaturatesAndMapsNaNToFallback)
{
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
    EXPECT_EQ(roundToI64(1e19), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(roundToI64(-1e19), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(roundToI64(-20000.5), -20001);
}

} // namespace
} // namespace zek
