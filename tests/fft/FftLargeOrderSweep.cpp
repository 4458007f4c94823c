// The long sweep of the four-step path: real orders 18 to 24 on every build the processor runs. Too slow
// for the sanitizer run; orders 25 to 28 need gigabytes and stay out of the automatic runs.
#include "FftLargeChecks.h"

#include <gtest/gtest.h>

namespace zek::test
{
namespace
{

TEST(FftLargeOrderSweep, Orders18To24OfEveryBuild)
{
    for (int order = 18; order <= 24; ++order)
        forEachLargeBuild([order](auto ops) { checkLargeOrder<decltype(ops)>(order); });
}

} // namespace
} // namespace zek::test
