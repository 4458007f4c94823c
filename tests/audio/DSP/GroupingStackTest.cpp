// The shipped grouping stack (polarity, phase rotation, delay), built from the product's shared data set as
// the graph builds it: one chain per channel group, each with its own settings, checked against the
// directly computed signal: the group's sine inverted or rotated by its phase, delayed by its delay and by
// the latency the stack reports.
#include "AudioParamTestAccess.h"
#include "CAudioProcessStack.h"
#include "ShippedProcessSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace zek::test
{
namespace
{

constexpr double kRate = 48000.0;
constexpr double kFreq[2] = {1000.0, 1500.0}; // per group: well inside the Hilbert filter's band

struct GroupSettings
{
    double polarity; // 1 or -1
    double phase;    // degrees, used with the rotation on
    double delay;    // seconds
};

class ShippedGrouping : public ShippedProcess
{
public:
    ShippedGrouping(SharedTree& tree, bool rotate, const GroupSettings (&groups)[2])
        : ShippedProcess("plugin.modGrouping")
    {
        // The product's controls, entered as its main process enters them: the chains' modules bind these.
        const char* remaps[][2] = {{"modGrouping.modPhaseInv.enable", "phaseinv"},
                                   {"modGrouping.modHilbertMix.phase", "phase"},
                                   {"modGrouping.modHilbertMix.phase-invert", "phaseinv"},
                                   {"modGrouping.modDelay.time", "delay"}};
        for (const auto& r : remaps)
            instance.params.addRemap(CString((std::string("plugin.") + r[0]).c_str()),
                                     CString((std::string("plugin.") + r[1]).c_str()));
        if (!make(tree, "audio.modMain.modLMN226.modGrouping"))
            return;
        // Channel 0 in group 0, channel 1 in group 1.
        source.setChannels({{0, 0, 0}, {1, 1, 0}}, kRate);
        source.signal = [](int32_t c, int64_t i) { return input(c, double(i)); };
        source.attach(main, 0, instance.pool());
        sink.setup(&sinkName, nullptr, &instance.context, 0, 0, instance.pool());
        main->addOutputLink(&sink, 0, 0);
        // The settings arrive after the first block (the one that makes the chains), as a host's changes do.
        run(kBlock);
        for (int32_t g = 0; g < 2; ++g)
        {
            set("shift-enable", g, rotate ? 1.0 : 0.0);
            set("delay-enable", g, 1.0);
            set("phaseinv", g, groups[g].polarity < 0 ? 1.0 : 0.0);
            set("phase", g, groups[g].phase);
            set("delay", g, groups[g].delay);
        }
    }

    ~ShippedGrouping() override { release(); }

    static double input(int32_t c, double t) { return 0.5 * std::sin(2.0 * M_PI * kFreq[c] * t / kRate + c); }

    void set(const char* param, int32_t group, double value)
    {
        CAudioParam* p = instance.params.acquireParam(CString((std::string("plugin.") + param).c_str()));
        setAudioParamValue(p, group, 0, value);
    }

    int32_t latency(int32_t id) const
    {
        for (int32_t k = 0; k < sink.channels(); ++k)
        {
            if (sink.desc(k).id == id)
                return sink.desc(k).latency;
        }
        return -1;
    }

    RigSink sink;
    CString sinkName{"sink"};
    std::vector<double> out[2];

private:
    // Keeps every sample of both output channels (by channel id).
    void afterBlock() override
    {
        sink.process();
        for (int32_t k = 0; k < sink.channels(); ++k)
        {
            const int32_t id = sink.desc(k).id;
            if (id >= 0 && id < 2)
                out[id].insert(out[id].end(), sink.samples(k), sink.samples(k) + sink.lastBlock);
        }
    }
};

TEST(GroupingStack, EachGroupRunsItsOwnChain)
{
    // The FIR module comes from the engine's module table, as the product registers it.
    registerIIRTestCreators();
    SharedTree tree;
    ASSERT_EQ(tree.loadError, "");
    const GroupSettings groups[2] = {{-1.0, 30.0, 0.001}, {1.0, -45.0, 0.0025}};
    for (const bool rotate : {false, true})
    {
        SCOPED_TRACE(rotate ? "rotation on" : "rotation off");
        ShippedGrouping grouping(tree, rotate, groups);
        ASSERT_NE(grouping.main, nullptr);
        grouping.run(int64_t(kRate) / 2);
        auto* stack = dynamic_cast<CAudioProcessStack*>(grouping.main);
        ASSERT_NE(stack, nullptr);
        ASSERT_EQ(stack->groupCount(), 2);
        EXPECT_EQ(stack->levelCount(0), 1);
        EXPECT_EQ(stack->levelCount(1), 1);
        ASSERT_EQ(grouping.sink.channels(), 2);
        for (int32_t c = 0; c < 2; ++c)
        {
            const int32_t latency = grouping.latency(c);
            ASSERT_GE(latency, 0);
            const double delay = double(latency) + std::round(groups[c].delay * kRate);
            const double phase = rotate ? groups[c].phase * M_PI / 180.0 : 0.0;
            const std::vector<double>& y = grouping.out[c];
            ASSERT_EQ(y.size(), size_t(kRate) / 2 + 480);
            // The delay's 20 ms budget, and the Hilbert filter's latency on top while the rotation runs.
            if (rotate)
                EXPECT_GT(latency, 960);
            else
                EXPECT_EQ(latency, 960);
            // The Hilbert filter is a finite design: its rotation is exact within a small ripple.
            const double tolerance = rotate ? 1e-5 : 1e-12;
            double worst = 0.0;
            for (size_t t = size_t(kRate) / 4; t < y.size(); ++t)
            {
                const double s = double(t) - delay;
                const double expected =
                    groups[c].polarity * 0.5 * std::sin(2.0 * M_PI * kFreq[c] * s / kRate + c + phase);
                worst = std::max(worst, std::fabs(y[t] - expected));
            }
            EXPECT_LT(worst, tolerance) << "group " << c << " latency " << latency;
        }
    }
}

} // namespace
} // namespace zek::test
