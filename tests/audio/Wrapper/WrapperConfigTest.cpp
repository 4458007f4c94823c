// Channel configuration: the automatic routing rewrite, what blocks it, the channel label import and its
// undo step, and the lock order of the two against each other.
#include "WrapperTestSupport.h"

#include <functional>
#include <thread>

namespace
{

using namespace zek::test;

struct RoutingRig
{
    explicit RoutingRig(int32_t channels, bool midSide = true)
    {
        data.set("plugin-intchannel-count", std::to_string(channels).c_str());
        data.set("use-mid-side", midSide ? "1" : "0");
        EXPECT_EQ(firstLine(w.init()), "");
        // Defaults that the recognition accepts: everything routed in order, one group.
        wrapper_fake::setTexts(p("in-channel-names"), {"1", "2"}, true);
        wrapper_fake::setTexts(p("group-names"), {"STEREO", "G-2", "G-3", "G-4", "G-5", "G-6", "G-7", "G-8"},
                               true);
        std::vector<double> routed, zeros, own;
        for (int32_t i = 0; i < channels; ++i)
        {
            routed.push_back(i + 1);
            zeros.push_back(0);
            own.push_back(i);
        }
        setDefaults("in-routing", routed);
        setDefaults("out-routing", routed);
        setDefaults("grouping", zeros);
        setDefaults("ms-pairs", zeros);
        setDefaults("sidechain", own);
        setDefaults("sidechain-mute", zeros);
    }
    CAudioParam* p(const char* name)
    {
        return w.param((std::string("plugin.modMain.io-params.") + name).c_str());
    }
    void setDefaults(const char* name, const std::vector<double>& values)
    {
        CAudioParamStorage& audio = p(name)->audioValues;
        if (!audio.hasLayout())
        {
            CAudioParamLayout layout;
            layout.elementSize = 1;
            audio.setLayout(layout);
        }
        audio.setDefaultValues(values.data(), int32_t(values.size()), nullptr);
    }
    std::vector<double> numbers(const char* name, int32_t n)
    {
        std::vector<double> out;
        for (int32_t i = 0; i < n; ++i)
            out.push_back(wrapper_fake::stored(p(name), 0, i));
        return out;
    }
    WrapperData data;
    TestWrapper w;
};

struct RoutingCase
{
    int32_t channels;
    std::vector<const char*> main, side;
    const char* group0;
    std::vector<double> in, out, grouping, sidechain, mute;
};

TEST(WrapperConfig, RoutingFollowsTheHostLayoutAndIsRecognisedAgain)
{
    const RoutingCase cases[] = {
        {2, {"L", "R"}, {}, "STEREO", {1, 2}, {1, 2}, {0, 0}, {0, 1}, {0, 0}},
        {2, {"M"}, {}, "MONO", {1, 0}, {1, 0}, {0, 0}, {0, 1}, {0, 0}},
        {4,
         {"L", "R"},
         {"SL", "SR"},
         "STEREO",
         {1, 2, 3, 4},
         {1, 2, 0, 0},
         {0, 0, 0, 0},
         {2, 3, 2, 3},
         {0, 0, 1, 1}},
        {4,
         {"L", "R"},
         {"S"},
         "STEREO",
         {1, 2, 3, 0},
         {1, 2, 0, 0},
         {0, 0, 0, 1},
         {2, 2, 2, 0},
         {0, 0, 1, 0}},
    };
    for (const RoutingCase& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.channels) + " channels, " + std::to_string(c.main.size()) + " + " +
                     std::to_string(c.side.size()) + " labels");
        RoutingRig rig(c.channels);
        TestWrapper& w = rig.w;
        // Before the host reported a layout, the unforced entries do nothing.
        const int32_t before = wrapper_fake::numberChanges;
        w.reconfigureLocked(nullptr, nullptr);
        EXPECT_EQ(wrapper_fake::numberChanges, before);
        w.setLabels(c.main, c.side);
        w.reconfigure(true, nullptr, nullptr);
        EXPECT_EQ(wrapper_fake::textAt(rig.p("group-names"), 0), c.group0);
        EXPECT_EQ(wrapper_fake::textAt(rig.p("group-names"), 7), "G-8");
        EXPECT_EQ(wrapper_fake::textAt(rig.p("in-channel-names"), 0), c.main[0]);
        EXPECT_EQ(rig.numbers("in-routing", c.channels), c.in);
        EXPECT_EQ(rig.numbers("out-routing", c.channels), c.out);
        EXPECT_EQ(rig.numbers("grouping", c.channels), c.grouping);
        EXPECT_EQ(rig.numbers("sidechain", c.channels), c.sidechain);
        EXPECT_EQ(rig.numbers("sidechain-mute", c.channels), c.mute);
        // What was written is an automatic layout: the next (unforced) call rewrites it.
        const int32_t written = wrapper_fake::numberChanges;
        w.reconfigureLocked(nullptr, nullptr);
        EXPECT_GT(wrapper_fake::numberChanges, written);
    }
}

TEST(WrapperConfig, AUserLayoutBlocksTheRewrite)
{
    struct Block
    {
        const char* what;
        std::function<void(RoutingRig&)> change;
    };
    const Block blocks[] = {
        {"group name", [](RoutingRig& r) { wrapper_fake::setTexts(r.p("group-names"), {"Mine"}, false); }},
        {"in-routing",
         [](RoutingRig& r) {
             wrapper_fake::setNumbers(r.p("in-routing"), {2, 1});
         }},
        {"ms-pairs",
         [](RoutingRig& r) {
             wrapper_fake::setNumbers(r.p("ms-pairs"), {0, 1});
         }},
    };
    for (const Block& b : blocks)
    {
        SCOPED_TRACE(b.what);
        RoutingRig rig(2);
        rig.w.setLabels({"L", "R"}, {});
        rig.w.reconfigure(true, nullptr, nullptr);
        b.change(rig);
        const int32_t before = wrapper_fake::numberChanges;
        rig.w.reconfigure(true, nullptr, nullptr);
        rig.w.applyRoutingInfo(nullptr, nullptr);
        EXPECT_EQ(wrapper_fake::numberChanges, before);
    }
    // Without "use-routing" the audio thread's request takes no guard at all.
    WrapperData data;
    data.set("use-routing", "0");
    TestWrapper w;
    ASSERT_EQ(firstLine(w.init()), "");
    const int32_t guards = wrapper_fake::guardsTaken.load();
    w.requestReconfigure();
    w.runPendingReconfigure();
    EXPECT_EQ(wrapper_fake::guardsTaken.load(), guards);
}

TEST(WrapperConfig, LabelImportAddsOneUndoStepOnlyWhenANameDiffers)
{
    RoutingRig rig(4);
    TestWrapper& w = rig.w;
    wrapper_fake::setTexts(rig.p("in-channel-names"), {"L", "R", "S"}, false);
    w.setLabels({"L", "R"}, {"S"});
    w.importChannelLabels();
    CAudioInterfaceBase* base = w.interfaceBase();
    EXPECT_EQ(base->steps.count(), 0);
    w.setLabels({"L", "Right"}, {"S"});
    w.importChannelLabels();
    ASSERT_EQ(base->steps.count(), 1);
    EXPECT_EQ(text(base->steps[0]->name), "Channel label import");
    EXPECT_EQ(wrapper_fake::undoChangeCount(base->steps[0]), 1);
    EXPECT_EQ(wrapper_fake::textAt(rig.p("in-channel-names"), 1), "Right");
    EXPECT_EQ(wrapper_fake::textAt(rig.p("in-channel-names"), 2), "S");
}

TEST(WrapperConfig, LabelImportAndReconfigurationOnTwoThreadsFinish)
{
    RoutingRig rig(2);
    TestWrapper& w = rig.w;
    wrapper_fake::setTexts(rig.p("in-channel-names"), {"x", "y"}, false);
    w.setLabels({"L", "R"}, {});
    w.reconfigure(true, nullptr, nullptr);
    std::thread importer(
        [&]
        {
            for (int k = 0; k < 10000; ++k)
                w.importChannelLabels();
        });
    for (int k = 0; k < 10000; ++k)
        w.reconfigureLocked(nullptr, nullptr);
    importer.join();
    EXPECT_EQ(wrapper_fake::textAt(rig.p("in-channel-names"), 0), "L");
}

} // namespace
