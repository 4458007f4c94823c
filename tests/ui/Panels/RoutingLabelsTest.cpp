// Routing labels: which inputs feed each group, mid/side pairs, sidechains, muted elements, the groups in
// use with the current one not available, and colour swatches from a dynamic list.
#include "PanelsTestSupport.h"

namespace zek::test
{
namespace
{

struct RoutingCase
{
    const char* name;
    std::vector<double> names; // state indices into "L;R;S1;C;A;B"
    std::vector<double> routing;
    std::vector<double> grouping;
    std::vector<double> msPairs; // empty: no such parameter
    std::vector<double> sidechain;
    std::vector<double> mute;
    const char* labelMode;
    int32_t current; // -1: no "group-index"
    bool showAll;
    bool disableCurrent;
    std::vector<std::string> expected;
};

class RoutingLabelsTest : public PanelsFixture, public ::testing::WithParamInterface<RoutingCase>
{
protected:
    CValueListAudio* routingList(const RoutingCase& c)
    {
        param("rl-in-names", "in-channel-names-bridge", c.names, "L;R;S1;C;A;B", "0", "5");
        param("rl-group-names", "group-names-bridge", {0, 1, 2, 3}, "Main;Aux;Third;Fourth", "0", "3");
        param("in-routing", "in-routing-bridge", c.routing);
        param("grouping", "grouping-bridge", c.grouping);
        if (!c.msPairs.empty())
            param("ms-pairs", "ms-pairs-bridge", c.msPairs);
        if (!c.sidechain.empty())
            param("sidechain", "sidechain-bridge", c.sidechain);
        if (!c.mute.empty())
            param("mute", "sidechain-mute-bridge", c.mute);
        client->inputChannelCount = int32_t(c.names.size());
        selector("groupsel", c.current);
        return list("labels", {{"mode", "audio-routing-labels"},
                               {"routing-label-mode", c.labelMode},
                               {"group-selector", "ui.groupsel"},
                               {"routing-label-show-all-groups", c.showAll ? "true" : "false"},
                               {"routing-label-disable-current", c.disableCurrent ? "true" : "false"}});
    }
};

TEST_P(RoutingLabelsTest, ListsTheLabelsOfItsMode)
{
    const RoutingCase& c = GetParam();
    CValueListAudio* l = routingList(c);
    ASSERT_TRUE(l);
    EXPECT_TRUE(l->isReady());
    EXPECT_EQ(textsOf(l->values()), c.expected);
}

// Channel names: L 0, R 1, S1 2, C 3, A 4, B 5. Routing r > 0 puts a channel into group r - 1.
const RoutingCase kCases[] = {
    {"full_two_channels", {0, 1}, {1, 1}, {0}, {}, {}, {}, "full", 0, false, false, {"(L+R)[SUP]1[/SUP]"}},
    {"full_one_channel", {0, 1}, {1, 0}, {0}, {}, {}, {}, "full", 0, false, false, {"L[SUP]1[/SUP]"}},
    {"mid_side_pair",
     {0, 1},
     {1, 2},
     {0, 1},
     {1, 1},
     {},
     {},
     "full",
     0,
     true,
     false,
     {"m(L & R)[SUP]1[/SUP]", "s(L & R)[SUP]2[/SUP]"}},
    {"sidechain_from_group_0",
     {0, 2},
     {2, 1},
     {0, 1},
     {},
     {-1, 0},
     {},
     "full",
     0,
     true,
     false,
     {"S1[SUP]1[/SUP]", "L:sc(S1)[SUP]2[/SUP]"}},
    // Only the current group's elements, unless all groups are shown.
    {"current_group_only", {0, 1}, {1, 2}, {0, 1}, {}, {}, {}, "full", 1, false, false, {"R[SUP]2[/SUP]"}},
    {"muted_element", {0, 1}, {1, 2}, {0, 1}, {}, {}, {0, 1}, "full", 0, true, false, {"L[SUP]1[/SUP]"}},
    {"muted_per_channel",
     {0, 1},
     {1, 2},
     {0, 1},
     {},
     {},
     {0, 1},
     "active-group-per-channel",
     0,
     true,
     false,
     {"0", "-1"}},
    // Element 2 has no channels: -1.
    {"per_channel",
     {0, 1},
     {1, 2},
     {0, 0, 0},
     {},
     {},
     {},
     "active-group-per-channel",
     0,
     false,
     false,
     {"0", "0", "-1"}},
    {"channel_names", {0, 1}, {1, 1}, {0}, {}, {}, {}, "active-channel-names", 0, false, false, {"L"}},
    {"in_channel_labels",
     {4, 5, 3},
     {0, 0, 3},
     {0, 1, 2},
     {},
     {},
     {},
     "active-in-channel-labels",
     0,
     true,
     false,
     {"C;3"}},
    {"eleven_groups",
     {0, 1, 2, 3, 4, 5, 0, 1, 2, 3, 4},
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
     {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
     {},
     {},
     {},
     "active-channels",
     0,
     true,
     false,
     {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"}},
    // Every group an unmuted element points to, with or without channels.
    {"active_groups", {0}, {1}, {0, 1}, {}, {}, {}, "active-groups", 0, false, false, {"Main;1", "Aux;2"}},
    {"active_groups_with_channels",
     {0},
     {1},
     {0, 1},
     {},
     {},
     {},
     "active-groups-with-channels",
     0,
     false,
     false,
     {"Main;1"}},
    {"disable_current",
     {0, 1},
     {1, 2},
     {0, 1},
     {},
     {},
     {},
     "active-groups",
     0,
     false,
     true,
     {"[N/A]Main;1", "Aux;2"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, RoutingLabelsTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RoutingCase>& info) { return info.param.name; });

class RoutingSwatchTest : public PanelsFixture
{
};

TEST_F(RoutingSwatchTest, ASwatchIndexOutsideTheListGivesNoSwatchText)
{
    param("rl-in-names", "in-channel-names-bridge", {0, 1}, "L;R", "0", "1");
    param("rl-group-names", "group-names-bridge", {0, 1, 2}, "Main;Aux;Third", "0", "2");
    param("in-routing", "in-routing-bridge", {1, 2});
    param("grouping", "grouping-bridge", {0, 1, 2});
    // Group 0 at swatch 1, group 1 beyond the list, group 2 below it.
    makeParam("plugin.group-color", "Color", {1, 0, 0, 0}, "-10", "10", {0.0}, {{1}, {7}, {-1}});
    addBridge("group-color-bridge", "plugin.group-color");
    make(ui, "swatches", "test:dyn-list", {{"items", "[red]|[green]"}});
    client->inputChannelCount = 2;
    CValueListAudio* l = list("labels", {{"mode", "audio-routing-labels"},
                                         {"routing-label-mode", "active-groups"},
                                         {"group-color-swatch", "ui.swatches"}});
    ASSERT_TRUE(l);
    EXPECT_EQ(textsOf(l->values()), (std::vector<std::string>{"Main;1", "Aux;2", "Third;3"}));
    // The colour ui-param is a compiled child of the list.
    addUIParam(l, "ui-param-group-color", {{"bridge", "ui.group-color-bridge"}});
    ASSERT_EQ(errText(l->updateValues()), "");
    EXPECT_EQ(textsOf(l->values()), (std::vector<std::string>{"[green] Main;1", "Aux;2", "Third;3"}));

    // Swatches asked for without a list to take them from: the build fails and the texts stay.
    freeError(l->setAttrFromText(CString("group-color-swatch"), CString("ui.nothing"), true));
    const std::string error = errText(l->updateValues());
    EXPECT_NE(error.find("Sources/UI/Panels/CValueListAudioRouting.cpp( "), std::string::npos) << error;
    EXPECT_EQ(textsOf(l->values()), (std::vector<std::string>{"[green] Main;1", "Aux;2", "Third;3"}));
}

} // namespace
} // namespace zek::test
