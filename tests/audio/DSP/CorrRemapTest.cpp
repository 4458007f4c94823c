// Correlation meter remap: the picks by channel id on the main input and port 1, the fallbacks, and the
// references it passes on.
#include "CModMeterCorrRemap.h"
#include "ProcessRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>

namespace zek::test
{
namespace
{

struct RemapRig
{
    RemapRig(std::vector<CAudioChannelKey> main, std::optional<std::vector<CAudioChannelKey>> side)
        : rig(1, "modCorrRemap")
    {
        rig.source.setChannels(std::move(main), 48000);
        if (side)
            rig.addPort1().setChannels(*side, 48000);
        rig.addParam(0, &primary);
        rig.addParam(1, &secondary);
    }
    void block(int32_t n) { rig.block(n); }
    RigSink& sink() { return rig.sink(); }
    // The buffer published for main slot k (k >= 0) or port-1 slot -1 - k.
    const double* published(int k) const
    {
        return k >= 0 ? rig.source.published[k] : rig.port1->published[-1 - k];
    }

    TestParam primary, secondary;
    RoutingRig<CModMeterCorrRemap> rig;
};

constexpr double kNone = -1000.0; // storage without layout

struct RemapCase
{
    const char* name;
    std::vector<CAudioChannelKey> main;
    std::optional<std::vector<CAudioChannelKey>> side;
    double primary, secondary;
    int from0, from1; // main slot, or -1 - port-1 slot
};

TEST(CorrRemap, Picks)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<CAudioChannelKey> stereo{{0, 0, 0}, {1, 0, 0}};
    const std::vector<CAudioChannelKey> side23{{2, 0, 0}, {3, 0, 0}};
    const RemapCase cases[] = {
        {"defaults", stereo, std::nullopt, kNone, kNone, 0, 1},
        {"right against left", stereo, std::nullopt, 1, 0, 1, 0},
        {"S Right from a two-channel port 1", stereo, side23, 0, 3, 0, -2},
        {"S Right without port 1", stereo, std::nullopt, 0, 3, 0, 0},
        {"S Left without port 1", stereo, std::nullopt, 1, 2, 0, 0},
        {"S Left with fewer than three port-1 channels: id 1", stereo, side23, 0, 2, 0, 1},
        {"S Left with three port-1 channels", stereo, {{{1, 0, 0}, {2, 0, 0}, {3, 0, 0}}}, 0, 2, 0, -2},
        {"right on a mono main input", {{{0, 0, 0}}}, std::nullopt, 1, 0, 0, 0},
        {"right from port 1 when the main input lacks it", {{{0, 0, 0}}}, {{{1, 0, 0}}}, 1, 0, -1, 0},
        {"non-finite picks read as the defaults", stereo, side23, nan, HUGE_VAL, 0, 1},
        {"out-of-range picks", stereo, side23, -1e9, 16, 0, 0},
    };
    for (const RemapCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        RemapRig rig(c.main, c.side);
        if (c.primary != kNone)
            rig.primary.set(c.primary);
        if (c.secondary != kNone)
            rig.secondary.set(c.secondary);
        rig.block(32);
        ASSERT_EQ(rig.sink().channels(), 2);
        EXPECT_EQ(rig.sink().desc(0).id, 0);
        EXPECT_EQ(rig.sink().desc(1).id, 1);
        EXPECT_EQ(rig.sink().received[0], rig.published(c.from0));
        EXPECT_EQ(rig.sink().received[1], rig.published(c.from1));
        EXPECT_TRUE(rig.rig.balancedOver(32));
    }
}

// A parameter change re-picks; the input latency is passed on; the same buffer on both outputs carries one
// reference per output.
TEST(CorrRemap, ChangesLatencyAndReferences)
{
    RemapRig rig({{0, 0, 40}, {1, 0, 40}}, std::vector<CAudioChannelKey>{{2, 0, 7}, {3, 0, 7}});
    rig.block(16);
    EXPECT_EQ(rig.sink().received[1], rig.published(1));
    EXPECT_EQ(rig.sink().desc(0).latency, 40);
    rig.secondary.set(3);
    rig.block(16);
    EXPECT_EQ(rig.sink().received[1], rig.published(-2));
    rig.primary.set(3);
    rig.block(16);
    EXPECT_EQ(rig.sink().received[0], rig.published(-2));
    EXPECT_EQ(rig.sink().received[1], rig.published(-2));
    EXPECT_TRUE(rig.rig.balancedOver(16));
}

// No main channels: both outputs carry nothing, and nothing breaks.
TEST(CorrRemap, EmptyMainInput)
{
    RemapRig rig({}, std::nullopt);
    rig.block(16);
    rig.block(0);
    EXPECT_EQ(rig.sink().channels(), 2);
    EXPECT_TRUE(rig.rig.balancedOver(16));
}

} // namespace
} // namespace zek::test
