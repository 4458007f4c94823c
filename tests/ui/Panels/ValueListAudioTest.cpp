// The audio value list: the texts of each mode from the interface client's counts and the list's own
// ui-params, readiness, the refused number format, group changes and the invalid mode.
#include "PanelsTestSupport.h"

namespace zek::test
{
namespace
{

// Builds audio value lists in their different modes and compares the texts they hold. The set-up
// supplies parameters with named states behind bridges, and two group selectors; the tests set the
// client's counts. A list collects its texts when it is made and again when the client's group
// count, the selected group or the activity of its ui-param changes. Counts written to the client
// without an event therefore have to be there before the list is made.
class ValueListAudioTest : public PanelsFixture
{
protected:
    void SetUp() override
    {
        PanelsFixture::SetUp();
        // The four elements hold the values 0 to 3, so element i shows state i: the third reads
        // "Side".
        param("names", "group-names-bridge", {0, 1, 2, 3}, "In 1;In 2;Side;Key", "0", "3");
        param("in-names", "in-channel-names-bridge", {0, 1, 2, 3}, "In 1;In 2;Side;Key", "0", "3");
        // The position of "Reserve" matters: as the first state it turns the list into numbers,
        // further back it can end the list.
        param("reserve-first", "reserve-first-bridge", {0}, "Reserve;A;B", "0", "2");
        param("reserve-third", "reserve-third-bridge", {0}, "A;B;Reserve;C", "0", "3");
        // Index 1 selects the second group; -1 stands for no current group.
        selector("groupsel", 1);
        selector("nogroup", -1);
    }
};

// A value list that counts its builds.
class CCountingList : public CValueListAudio
{
public:
    static CObject* create() noexcept { return new CCountingList(); }
    // Counts before passing on to the base class, so a build that fails is counted too. The count
    // reveals a rebuild that leaves the texts unchanged, which comparing texts cannot.
    CErrorRecord* buildValues(CStringList& out) noexcept override
    {
        ++builds;
        return CValueListAudio::buildValues(out);
    }
    int builds = 0;
};

// The counting list adds no attributes, so it is registered with the class information of its
// base. The row of nulls ends the table.
const CCreatorEntry kCountingCreators[] = {
    {"test:counting-value-list", &CCountingList::create, &CValueListAudio::initClassInfo},
    {nullptr, nullptr, nullptr},
};

TEST_F(ValueListAudioTest, EachModeListsItsTexts)
{
    // Three groups against four names: the group list has to stop before "Key". The counts differ
    // from each other, except for groups and outputs, so most mix-ups between them would show.
    client->groupCount = 3;
    client->internalChannelCount = 12;
    client->inputChannelCount = 4;
    client->sidechainChannelCount = 2;
    client->outputChannelCount = 3;
    struct Case
    {
        PanelAttrs attrs;
        std::vector<std::string> values;
        // Left empty where the full values are not checked.
        std::vector<std::string> full;
    };
    // Labels divide the range by the gaps between them: five from 0 to 100 lie (100 - 0) / (5 - 1)
    // = 25 apart. Hiding "Reserve" also drops the states after it, so "C" goes as well. The
    // enumeration indices include both ends: 1 to 3 gives three states. The compact form keeps
    // three characters, which makes "In 1" and "In 2" both "In ".
    const std::vector<Case> cases = {
        {{{"mode", "audio-groups"}}, {"In 1", "In 2", "Side"}, {}},
        {{{"mode", "audio-curgroup"}, {"group-selector", "ui.groupsel"}}, {"In 2"}, {}},
        // Without a current group.
        {{{"mode", "audio-curgroup"}, {"group-selector", "ui.nogroup"}}, {"?"}, {}},
        {{{"mode", "audio-channels"}}, {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"}, {}},
        // The last two inputs are sidechains.
        {{{"mode", "audio-ins"}}, {"In 1", "In 2", "(Side)", "(Key)"}, {}},
        {{{"mode", "audio-min-max"},
          {"value-count", "5"},
          {"min-value", "0"},
          {"max-value", "100"},
          {"format", "%1.0f"}},
         {"0", "25", "50", "75", "100"},
         {}},
        // One label stands at the middle.
        {{{"mode", "audio-min-max"},
          {"value-count", "1"},
          {"min-value", "0"},
          {"max-value", "100"},
          {"format", "%1.0f"}},
         {"50"},
         {}},
        // Two conversions: refused, the labels are empty.
        {{{"mode", "audio-min-max"},
          {"value-count", "2"},
          {"min-value", "0"},
          {"max-value", "1"},
          {"format", "%f %f"}},
         {"", ""},
         {}},
        {{{"mode", "audio-outs"}}, {"OUT1", "OUT2", "OUT3"}, {}},
        // A first state "Reserve" lists the range as numbers.
        {{{"mode", "audio-enum-value"}, {"bridge", "ui.reserve-first-bridge"}}, {"0", "1", "2"}, {}},
        // ... with the empty value standing for 0 and the number as the id.
        {{{"mode", "audio-enum-value"},
          {"bridge", "ui.reserve-first-bridge"},
          {"add-empty-value", "true"},
          {"separator-char", ";"}},
         {"---", "1", "2"},
         {"---", "1;1", "2;2"}},
        {{{"mode", "audio-enum-value"}, {"bridge", "ui.reserve-third-bridge"}, {"is-hide-reserve", "true"}},
         {"A", "B"},
         {}},
        {{{"mode", "audio-enum-value"}, {"bridge", "ui.reserve-third-bridge"}, {"is-hide-reserve", "false"}},
         {"A", "B", "Reserve", "C"},
         {}},
        // Minimum equal to maximum: no enumeration.
        {{{"mode", "audio-enum-value"},
          {"bridge", "ui.in-channel-names-bridge"},
          {"is-enum-index-mode", "true"},
          {"enum-min-index", "2"},
          {"enum-max-index", "2"}},
         {},
         {}},
        {{{"mode", "audio-enum-value"},
          {"bridge", "ui.in-channel-names-bridge"},
          {"is-enum-index-mode", "true"},
          {"enum-min-index", "1"},
          {"enum-max-index", "3"}},
         {"In 2", "Side", "Key"},
         {}},
        // The value texts of the parameter's elements, in their compact form.
        {{{"mode", "audio-param-values"}, {"bridge", "ui.in-channel-names-bridge"}},
         {"In ", "In ", "Sid", "Key"},
         {}},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        // Each case gets a name of its own, since the lists stay in the tree together.
        const std::string name = "list" + std::to_string(n++);
        CValueListAudio* l = list(name.c_str(), c.attrs);
        ASSERT_TRUE(l) << name;
        EXPECT_EQ(textsOf(l->values()), c.values) << name;
        if (!c.full.empty())
        {
            EXPECT_EQ(textsOf(l->fullValues()), c.full) << name;
        }
    }
}

TEST_F(ValueListAudioTest, CountsAndGroupsOfTheClientRebuild)
{
    CValueListAudio* groups = list("groups", {{"mode", "audio-groups"}});
    CValueListAudio* current =
        list("current", {{"mode", "audio-curgroup"}, {"group-selector", "ui.groupsel"}});
    client->groupCount = 1;
    // The new count takes effect with this event; writing the field alone tells the list nothing.
    ASSERT_EQ(errText(client->fireEventNoArgs(CString("update-group-count"))), "");
    EXPECT_EQ(textsOf(groups->values()), std::vector<std::string>{"In 1"});
    auto* sel = ui->findChild(CString("groupsel"));
    ASSERT_EQ(errText(sel->setAttrInt(CString("group-index"), 3, true)), "");
    // The current group is not limited by the client's group count: with a count of 1, index 3
    // still shows the fourth name.
    EXPECT_EQ(current->currentGroup(), 3);
    EXPECT_EQ(textsOf(current->values()), std::vector<std::string>{"Key"});
}

TEST_F(ValueListAudioTest, TheSameGroupIndexDoesNotRebuild)
{
    // The tag has to be registered before make() can create an object of it.
    freeError(creators::registerTable(kCountingCreators));
    auto* l = dynamic_cast<CCountingList*>(make(
        ui, "counted", "test:counting-value-list",
        {{"mode", "audio-curgroup"}, {"group-selector", "ui.groupsel"}, {"ui-param-tag", "ui:ui-param"}}));
    ASSERT_TRUE(l);
    // Taken after the initialisation, which builds the list itself.
    const int before = l->builds;
    CEventArgs same;
    // The list already follows group 1 through its selector, so this event changes nothing. The
    // handler is called directly and the selector stays at 1 throughout: the group comes from the
    // event's arguments.
    same.findOrInsertChars("index")->setInt(1);
    ASSERT_EQ(errText(l->onGroupChange(&same)), "");
    EXPECT_EQ(l->builds, before);
    CEventArgs other;
    other.findOrInsertChars("index")->setInt(0);
    ASSERT_EQ(errText(l->onGroupChange(&other)), "");
    EXPECT_EQ(l->builds, before + 1);
    EXPECT_EQ(textsOf(l->values()), std::vector<std::string>{"In 1"});
    // No index: no group.
    ASSERT_EQ(errText(l->onGroupChange(nullptr)), "");
    EXPECT_EQ(textsOf(l->values()), std::vector<std::string>{"?"});
}

TEST_F(ValueListAudioTest, AnInactiveRequiredUIParamEmptiesTheListUntilItsActivation)
{
    // A parameter whose information has not arrived yet.
    makeParam("plugin.late", "late", {1, 0, 1, 0}, "0", "3", {0.0}, {{0, 1}}, "North;South;East;West");
    // Made with build() and not polled, so the parameter's information is still on its way when
    // the list initialises.
    build(ui, "late-bridge", "ui:param-bridge",
          {{"param", "plugin.late"}, {"interface-client", "^interface-client"}});
    CValueListAudio* l =
        list("late-list",
             {{"mode", "audio-param-values"}, {"bridge", "ui.late-bridge"}, {"add-empty-value", "true"}});
    ASSERT_TRUE(l);
    EXPECT_FALSE(l->isReady());
    // Not even the "---" entry appears while the ui-param is inactive, although the list asks for
    // it.
    EXPECT_TRUE(l->values().isEmpty());
    // The tick delivers the information, which activates the ui-param and makes the list build its
    // values.
    tick();
    EXPECT_TRUE(l->isReady());
    // The texts follow the two stored values, 0 and 1, and not the four states of the parameter.
    EXPECT_EQ(textsOf(l->values()), (std::vector<std::string>{"---", "Nor", "Sou"}));
}

TEST_F(ValueListAudioTest, InvalidModesFailInitWithTheirText)
{
    std::string error;
    list("bad", {{"mode", "audio-everything"}}, &error);
    // Searches for the text instead of comparing the whole error, which may say more around it.
    EXPECT_NE(error.find("Invalid value list mode specified: audio-everything"), std::string::npos) << error;
    list("bad-labels", {{"mode", "audio-routing-labels"}, {"routing-label-mode", "some"}}, &error);
    EXPECT_NE(error.find("Invalid routing label mode specified: some"), std::string::npos) << error;
    // A text after the number is literal text of the format.
    CValueListAudio* l = list("labels", {{"mode", "audio-min-max"},
                                         {"value-count", "2"},
                                         {"min-value", "-1"},
                                         {"max-value", "1"},
                                         {"format", "%.1f dB"}});
    // Two labels fall on the ends of the range. One conversion followed by plain text is accepted,
    // while two conversions are refused.
    EXPECT_EQ(textsOf(l->values()), (std::vector<std::string>{"-1.0 dB", "1.0 dB"}));
}

} // namespace
} // namespace zek::test
