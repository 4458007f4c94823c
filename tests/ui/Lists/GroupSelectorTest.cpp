// The parameter group selector: the group from "group-index" or from its ui-param, the restriction to the
// active groups, and when "group-change" goes out.
#include "ListsFixture.h"

namespace zek::test
{

TEST(GroupEntryTest, TheNumberAfterTheLastSemicolonIsTheOneBasedGroup)
{
    struct Case
    {
        CString entry;
        int32_t group;
    };
    const Case cases[] = {
        {CString(";1"), 0},
        {CString(";4"), 3},
        {CString("Group A;2"), 1},
        {CString("a;b;3"), 2},
        {CString(";"), -1},
        {CString(";x"), -1},
        {CString("Left;two"), -1},
        {CString("no separator"), 0},
        {CString(""), 0},
        {CString(U"Gr\u00fcppe \u20ac;3"), 2},
        {CString(";-2147483648"), std::numeric_limits<int32_t>::min()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CParamGroupSelector::parseGroupEntry(c.entry), c.group) << c.entry.toNarrow().narrowText();
}

class GroupSelectorTest : public ListsFixture
{
};

TEST_F(GroupSelectorTest, AGroupIndexIsAnnouncedOnceAndOnlyWhenItChanges)
{
    auto* selector = at<CParamGroupSelector>(".sel-attr");
    EXPECT_EQ(selector->getGroupIndex(), 1);
    EXPECT_EQ(probe("probe-sel-attr"),
              (std::vector<std::string>{"group-change index=1", "group-selector-ready"}));

    EXPECT_EQ(errText(selector->setAttrInt(CString("group-index"), 1, true)), "");
    EXPECT_TRUE(probe("probe-sel-attr").empty());
    EXPECT_EQ(errText(selector->setAttrFromText(CString("group-index"), CString("0"), true)), "");
    EXPECT_EQ(probe("probe-sel-attr"), (std::vector<std::string>{"group-change index=0"}));
    // A text that is no number counts as 0: no change.
    EXPECT_EQ(errText(selector->setAttrFromText(CString("group-index"), CString("left"), true)), "");
    EXPECT_TRUE(probe("probe-sel-attr").empty());

    // The interface client's group count reaches it; an unchanged answer announces nothing.
    EXPECT_EQ(errText(client->fireEventNoArgs(CString("update-group-count"))), "");
    EXPECT_TRUE(probe("probe-sel-attr").empty());
    // Restricted quietly (the attribute has no setter), the next count announces the new answer.
    freeError(selector->setAttrFromText(CString("active-groups-list"), CString("^active-24"), false));
    EXPECT_EQ(errText(client->fireEventNoArgs(CString("update-group-count"))), "");
    EXPECT_EQ(probe("probe-sel-attr"), (std::vector<std::string>{"group-change index=1"}));
    EXPECT_EQ(selector->storedIndex(), 0);
}

TEST_F(GroupSelectorTest, BeforeAnyGroupIndexTheAnswerIsMinusOneWhateverTheActiveGroups)
{
    auto* selector = at<CParamGroupSelector>(".sel-none");
    EXPECT_EQ(selector->getGroupIndex(), -1);
    EXPECT_EQ(probe("probe-sel-none"), (std::vector<std::string>{"group-selector-ready"}));
    CArray<int32_t> active;
    selector->getActiveGroupIndices(active);
    EXPECT_EQ(std::vector<int32_t>(active.begin(), active.end()), (std::vector<int32_t>{1, 3}));
}

TEST_F(GroupSelectorTest, ActiveGroupsRestrictTheAnswer)
{
    // Entries 2 and 4 are groups 1 and 3: a group of them stays, another becomes the first.
    auto* active = at<CParamGroupSelector>(".sel-active");
    EXPECT_EQ(active->getGroupIndex(), 3);
    EXPECT_EQ(probe("probe-sel-active"),
              (std::vector<std::string>{"group-change index=3", "group-selector-ready"}));
    EXPECT_EQ(errText(active->setGroupIndex(0)), "");
    EXPECT_EQ(active->getGroupIndex(), 1);
    EXPECT_EQ(active->storedIndex(), 0);
    EXPECT_EQ(probe("probe-sel-active"), (std::vector<std::string>{"group-change index=1"}));

    // A change of the list is a trigger: group 0 listed now, so the stored 0 stands.
    CStringList entries;
    entries.addChars("Mid;1");
    EXPECT_EQ(errText(at<CValueList>(".active-24")->setValues(entries)), "");
    EXPECT_EQ(probe("probe-sel-active"), (std::vector<std::string>{"group-change index=0"}));

    // Entries without a usable group: a stored 2 becomes 0.
    EXPECT_EQ(at<CParamGroupSelector>(".sel-word")->getGroupIndex(), 0);

    // 2, 2, none and 0: groups 1 and 0, each once, in list order.
    CArray<int32_t> indices;
    indices.add(9);
    at<CParamGroupSelector>(".sel-dup")->getActiveGroupIndices(indices);
    EXPECT_EQ(std::vector<int32_t>(indices.begin(), indices.end()), (std::vector<int32_t>{1, 0}));

    // Without a list that resolves, no active groups (and no read through a missing list).
    at<CParamGroupSelector>(".sel-attr")->getActiveGroupIndices(indices);
    EXPECT_TRUE(indices.isEmpty());
    auto* moved = at<CParamGroupSelector>(".sel-dup");
    EXPECT_EQ(errText(moved->setAttrFromText(CString("active-groups-list"), CString("^gone"), true)), "");
    moved->getActiveGroupIndices(indices);
    EXPECT_TRUE(indices.isEmpty());
}

TEST_F(GroupSelectorTest, AUsableUIParamDecidesRoundedHalfAwayFromZero)
{
    auto* selector = at<CParamGroupSelector>(".sel-param");
    // Until the parameter's information arrives the stored index answers.
    EXPECT_EQ(probe("probe-sel-param"),
              (std::vector<std::string>{"group-change index=1", "group-selector-ready"}));
    deliver();
    EXPECT_EQ(selector->getGroupIndex(), 0);
    EXPECT_EQ(probe("probe-sel-param"), (std::vector<std::string>{"group-change index=0"}));

    auto* bridge = at<CParamBridge>(".group-bridge");
    const double values[] = {2.5, -0.4, -0.6};
    for (double v : values)
        bridge->setValues(0, 0, &v, 1);
    EXPECT_EQ(
        probe("probe-sel-param"),
        (std::vector<std::string>{"group-change index=3", "group-change index=0", "group-change index=-1"}));

    // Setting the group writes the parameter, whose update announces it; the stored index stays.
    EXPECT_EQ(errText(selector->setAttrInt(CString("group-index"), 4, true)), "");
    EXPECT_DOUBLE_EQ(group->values.getValue(0, 0, 0), 4.0);
    EXPECT_EQ(selector->getGroupIndex(), 4);
    EXPECT_EQ(selector->storedIndex(), 1);
    EXPECT_EQ(probe("probe-sel-param"), (std::vector<std::string>{"group-change index=4"}));
    deliver();
    EXPECT_TRUE(probe("probe-sel-param").empty());

    // Its ui-params follow it.
    CFakeControl* c = addControl("c");
    CUIParam* follows = addUIParam(c, "follows",
                                   {{"bridge", text(at(".range-bridge")->getFullName())},
                                    {"group-selector", text(selector->getFullName())}});
    EXPECT_EQ(follows->group(), 4);
    EXPECT_EQ(errText(selector->setGroupIndex(1)), "");
    EXPECT_EQ(follows->group(), 1);
}

} // namespace zek::test
