// The terminals' crossfade curve: table and phasor forms against the cosine, in chunks of any size.
#include "CAudioFadeCurve.h"
#include "HeldLock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

namespace zek::test
{

namespace
{

double cosineWeight(int64_t j, int32_t n)
{
    return 0.5 + 0.5 * std::cos(M_PI * double(j) / double(n));
}

} // namespace

// Lengths around the table's limit take both forms; the longest runs past several exact phasor settings.
TEST(FadeCurve, MixFollowsTheCosineInChunksOfAnySize)
{
    struct Case
    {
        int32_t length;
        bool table;
    };
    const Case cases[] = {{1, true},     {4, true},      {662, true},     {720, true},
                          {16384, true}, {16385, false}, {300007, false}, {1000000, false}};
    for (const Case& c : cases)
    {
        CAudioFadeCurve curve;
        curve.setLength(c.length);
        EXPECT_EQ(curve.hasTable(), c.table) << c.length;
        const auto n = size_t(c.length);
        std::vector<double> previous(n), current(n), out(n, -1.0);
        for (size_t j = 0; j < n; ++j)
        {
            previous[j] = 1.0 + 0.25 * std::sin(double(j));
            current[j] = -0.5 + 0.125 * std::cos(double(j) * 0.3);
        }
        // Chunks of 1, 7, 64, 100, 1000 samples, in turn, so that block edges fall everywhere.
        const int32_t chunks[] = {1, 7, 64, 100, 1000};
        CAudioFadeOscillator o;
        int32_t done = 0;
        for (int k = 0; done < c.length; ++k)
        {
            const int32_t m = std::min(chunks[k % 5], c.length - done);
            curve.mix(previous.data() + done, current.data() + done, out.data() + done, m, o);
            done += m;
        }
        EXPECT_EQ(o.position, c.length);
        EXPECT_EQ(out[0], previous[0]) << c.length;
        double worst = 0.0;
        for (size_t j = 0; j < n; ++j)
        {
            const double a = cosineWeight(int64_t(j), c.length);
            worst = std::max(worst, std::fabs(out[j] - (a * previous[j] + (1.0 - a) * current[j])));
            if (j % 997 == 0)
            {
                EXPECT_NEAR(curve.weight(int32_t(j)), a, 1e-13) << c.length << " " << j;
            }
        }
        EXPECT_LT(worst, 1e-12) << c.length;
    }
}

// A length change rebuilds the curve; a shorter length reuses the table's storage.
TEST(FadeCurve, LengthChangesRebuild)
{
    CAudioFadeCurve curve;
    curve.setLength(0);
    EXPECT_EQ(curve.length(), 1);
    curve.setLength(720);
    curve.setLength(662);
    EXPECT_TRUE(curve.hasTable());
    EXPECT_NEAR(curve.weight(331), 0.5, 1e-15);
    curve.setLength(50000);
    EXPECT_FALSE(curve.hasTable());
    EXPECT_NEAR(curve.weight(25000), 0.5, 1e-15);
    curve.setLength(720);
    EXPECT_TRUE(curve.hasTable());
    EXPECT_NEAR(curve.weight(360), 0.5, 1e-15);
}

// A curve of a new length set on the audio thread while another thread holds the tables' lock for good: the
// call returns without waiting and the curve runs on its phasor, as exact; once the lock is free, a curve of
// that length builds and shares the table.
TEST(FadeCurve, ANewLengthWhileTheTablesAreLockedRunsOnThePhasor)
{
    constexpr int32_t kLength = 4321; // no other test uses it: its table is not built yet
    CAudioFadeCurve curve;
    bool returned = false;
    {
        HeldLock held(CAudioFadeCurve::tableLock());
        returned = returnsOnAThreadWhileHeld(held, [&] { curve.setLength(kLength); });
    }
    EXPECT_TRUE(returned) << "setLength waited for the held lock";
    EXPECT_FALSE(curve.hasTable());
    for (int32_t j : {0, 1, 63, 64, 2000, kLength - 1})
    {
        EXPECT_NEAR(curve.weight(j), cosineWeight(j, kLength), 1e-13) << j;
    }
    CAudioFadeCurve later;
    later.setLength(kLength);
    EXPECT_TRUE(later.hasTable());
}

} // namespace zek::test
