// The engine's flat schedule against its plain walk on the product's graph: two instances, one walking
// plainly, their noise seeded alike, take the same input, the same switch flips and delay and phase settings
// between blocks (each new shape cross-fading from the last; gain, matrix and phase leaving what changes
// nothing and coming back), at several block lengths; every output sample must match bit for bit, and the
// scheduled instance must have run its blocks through a schedule with aliases in it, the conditional ones of
// the stages at unity among them (also those whose links have compensation delay lines), and chains of
// aliases as one program.
#include "CAudioProcess.h"
#include "CAudioSchedule.h"
#include "CSeedSequence.h"
#include "ProductInstance.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

namespace zek::test
{
namespace
{

struct Setting
{
    const char* name;
    int32_t group;
    double value;
};
// Each row is applied to both instances before the next stretch of blocks.
constexpr Setting kSettings[] = {
    {"plugin.modMain.modLMN226.delay-enable", 0, 1.0},
    {"plugin.modMain.modLMN226.delay", 0, 0.0032},
    {"plugin.modMain.modLMN226.delay", 1, -0.0017},
    {"plugin.modMain.modLMN226.shift-enable", 0, 1.0},
    {"plugin.modMain.modLMN226.phase", 0, 35.0},
    {"plugin.modMain.modLMN226.phase", 1, -50.0},
    {"plugin.modMain.modLMN226.phaseinv", 1, 1.0},
    {"plugin.modMain.modLMN226.monomix", 0, 1.0},
    {"plugin.modMain.modLMN226.lrswap", 0, 1.0},
    {"plugin.modMain.modLMN226.monomix", 0, 0.0},
    {"plugin.modMain.modLMN226.forcemono", 0, 1.0},
    {"plugin.modMain.modLMN226.forcemono", 0, 0.0},
    {"plugin.modMain.modLMN226.modCorr-enable", 0, 1.0},
    {"plugin.modMain.bypass-enable", 0, 1.0},
    {"plugin.modMain.bypass-enable", 0, 0.0},
    // Stages that leave and come back to what changes nothing: unity gain, the matrix at 50 %, a phase of 0.
    {"plugin.modMain.modLMN226.modOutGain.gain", 0, 1.5},
    {"plugin.modMain.modLMN226.modOutGain.gain", 0, 1.0},
    {"plugin.modMain.modLMN226.sidemix", 0, 0.3},
    {"plugin.modMain.modLMN226.sidemix", 0, 0.5},
    {"plugin.modMain.modLMN226.phase", 0, 0.0},
    {"plugin.modMain.modLMN226.phase", 1, 0.0},
    {"plugin.modMain.modLMN226.phase", 1, 20.0},
    {"plugin.modMain.modLMN226.phase", 1, 0.0},
    {"plugin.modMain.modLMN226.shift-enable", 0, 0.0},
};

CAudioProcess* mainContainer(ProductInstance& instance)
{
    return dynamic_cast<CAudioProcess*>(instance.mainProcess());
}

// One instance through every setting in turn, in blocks of `block` frames: its output, and the schedule's
// steps and aliases at the end (-1 without a schedule). The instance's first blocks (its pools' sizing at
// activation) run before the switch is set.
struct Rendered
{
    Channels out{2};
    int32_t steps = -1;
    int32_t aliases = -1;
    int64_t conditionalRuns = -1;
    int64_t gatheringRuns = -1;
    int64_t chainRuns = -1;
};
Rendered render(bool scheduled, int32_t block)
{
    Rendered run;
    // The anti-denormal noise of both instances from the same seeds.
    g_seedSequence.counter = 0x5EED5EEDu;
    ProductInstance instance;
    CAudioProcess* main = mainContainer(instance);
    EXPECT_TRUE(instance.ready());
    if (!instance.ready() || !main)
    {
        ADD_FAILURE() << "no instance";
        return run;
    }
    main->setScheduleEnabled(scheduled);
    // Each stretch is longer than a stage's cross-fade (720 frames at 48000 Hz) and not a multiple of the
    // block.
    constexpr int32_t kStretch = 1500;
    Channels input(2, std::vector<double>(size_t(kStretch)));
    Channels out(2, std::vector<double>(size_t(kStretch)));
    int32_t from = 0;
    for (int row = -1; row < int(std::size(kSettings)); ++row)
    {
        if (row >= 0)
        {
            const Setting& s = kSettings[row];
            CAudioParam* p = instance.param(s.name);
            if (!p)
            {
                ADD_FAILURE() << s.name;
                return run;
            }
            p->setValue(s.group, nullptr, nullptr, s.value);
        }
        for (int32_t i = 0; i < kStretch; ++i)
        {
            const double t = double(from + i);
            input[0][size_t(i)] = 0.5 * std::sin(0.031 * t) + 0.1 * std::sin(0.7 * t);
            input[1][size_t(i)] = 0.4 * std::cos(0.047 * t);
        }
        instance.render(input, out, 0, kStretch, block);
        for (int c = 0; c < 2; ++c)
            run.out[size_t(c)].insert(run.out[size_t(c)].end(), out[size_t(c)].begin(), out[size_t(c)].end());
        from += kStretch;
    }
    if (const CAudioSchedule* schedule = main->schedule())
    {
        run.steps = schedule->stepCount();
        run.aliases = schedule->aliasCount();
        run.conditionalRuns = int64_t(schedule->conditionalRuns());
        run.gatheringRuns = int64_t(schedule->gatheringRuns());
        run.chainRuns = int64_t(schedule->chainRuns());
    }
    return run;
}

class ProductSchedule : public ::testing::TestWithParam<int32_t>
{
};

TEST_P(ProductSchedule, OutputsMatchThePlainWalkBitForBit)
{
    startProductApplication();
    const int32_t block = GetParam();
    const Rendered scheduled = render(true, block);
    const Rendered plain = render(false, block);
    for (size_t c = 0; c < 2; ++c)
    {
        ASSERT_EQ(scheduled.out[c].size(), plain.out[c].size());
        size_t i = 0;
        while (i < plain.out[c].size() &&
               std::bit_cast<uint64_t>(scheduled.out[c][i]) == std::bit_cast<uint64_t>(plain.out[c][i]))
            ++i;
        EXPECT_EQ(i, plain.out[c].size()) << "block " << block << ", channel " << c << ": first difference";
    }
    EXPECT_GT(scheduled.steps, 10);
    EXPECT_GT(scheduled.aliases, 0);
    // The stages at unity ran as moves of their input buffers.
    EXPECT_GT(scheduled.conditionalRuns, 0);
    // Among them the phase rotation's mix at 0 degrees and the plug-in bypass switched off, each after the
    // compensation delay line of its link.
    EXPECT_GT(scheduled.gatheringRuns, 0);
    // Runs of consecutive aliases ran as one program each.
    EXPECT_GT(scheduled.chainRuns, 0);
}

INSTANTIATE_TEST_SUITE_P(Blocks, ProductSchedule, ::testing::Values(1, 7, 32, 256, 1024));

} // namespace
} // namespace zek::test
