// The parameter group controller on the real audio side: a copy of one group into the current one and a
// reset of the current group, each one undo entry named after the groups and the title, and the commands
// that do nothing.
#include "CParamGroupController.h"
#include "PanelsTestSupport.h"

namespace zek::test
{
namespace
{

// Runs copy and reset commands on a group controller and checks them in three places: group values
// read through a bridge, undo entries in the client's history, and requests reaching the audio
// side. The fixture adds a second client with its own bridges, and the controllers work through
// that client. Values and history are read only after both clients have ticked, so the helpers
// tick first. Command texts count groups from 1, while the selector and the bridges count from 0.
class GroupControllerTest : public PanelsFixture
{
protected:
    void SetUp() override
    {
        PanelsFixture::SetUp();
        // A client without a group-names parameter: groups are named by number.
        second = addClient("conn2");
        TestClient& c = second;
        numbered = static_cast<CAudioInterfaceClient*>(
            build(ui, "numbered-client", "test:audio-interface-client",
                  {{"client-connector", test::text(c.connector->getFullName())}}));
        tickBoth();
        for (const char* name : {"width", "delay"})
        {
            std::string bridge = std::string("uicolor-") + name + "-bridge";
            std::string param = std::string("plugin.") + name;
            build(ui, bridge.c_str(), "ui:param-bridge",
                  {{"param", param}, {"interface-client", "^numbered-client"}});
        }
        tickBoth();
        // Drops the traffic of the setup itself, since some tests expect an exact request list or
        // an empty one.
        audio->requests.clear();
        // Index 0 makes the first group current, which is why copying from "2" is recorded as
        // "Group 2 to 1".
        selector("groupsel", 0);
    }
    // A controller whose children name the bridges (empty strings: no such child).
    CParamGroupController* controller(const char* name, const char* title,
                                      const std::vector<std::pair<const char*, std::string>>& children,
                                      const char* groupSelector = "ui.groupsel")
    {
        auto addChildren = [&](CObject* o)
        {
            int n = 0;
            for (const auto& [attr, value] : children)
            {
                // Each attribute goes on its own numbered child (child0, child1), so a list can
                // hold "bridge" more than once.
                std::string childName = "child" + std::to_string(n++);
                CObject* child = add(o, childName.c_str());
                freeError(child->setAttrFromText(attr, value.c_str(), false));
            }
        };
        return dynamic_cast<CParamGroupController*>(buildChecked(
            ui, "ui:param-group-controller", name,
            {{"group-selector", groupSelector}, {"interface-client", "ui.numbered-client"}, {"title", title}},
            {.beforeChildren = addChildren}));
    }
    // An ignored command also returns an empty text, so callers have to look at the history, the
    // requests or the values as well.
    std::string copyFrom(CParamGroupController* c, const char* text)
    {
        CEventArgs args;
        args.findOrInsertChars("text")->setString(CString(text));
        return errText(c->runEvent(CString("copy-group-from"), &args));
    }
    std::vector<std::string> steps()
    {
        tickBoth();
        std::vector<std::string> out;
        // Starts at 1 because entry 0 is the start of the history and not a step; one copy
        // therefore gives one string.
        for (int i = 1; i < numbered->historyEntries().count(); ++i)
            out.push_back(test::text(numbered->historyEntries()[i]));
        return out;
    }
    // Reads the two elements of group g with one call each; g counts from 0, so the group a
    // command calls "2" is widthGroup(1).
    std::vector<double> widthGroup(int32_t g)
    {
        tickBoth();
        auto* b = static_cast<CParamBridge*>(ui->findChild(CString("uicolor-width-bridge")));
        double v[2] = {0, 0};
        b->getElementValues(g, 0, &v[0], 1);
        b->getElementValues(g, 1, &v[1], 1);
        return {v[0], v[1]};
    }
    CParamGroupSelector* sel()
    {
        return static_cast<CParamGroupSelector*>(ui->findChild(CString("groupsel")));
    }

    // Both clients hear the audio side.
    void tickBoth()
    {
        // tick() does not reach the second client, so its timer is ticked separately; the drain
        // comes last to deliver what both ticks posted.
        tick();
        freeError(second.timer()->tick());
        poster.drain();
    }

    TestClient second;
    CAudioInterfaceClient* numbered = nullptr;
};

TEST_F(GroupControllerTest, CopiesAGroupIntoTheCurrentOneAsOneUndoStep)
{
    // The "other" child is passed over, so three children give two bridges.
    CParamGroupController* c = controller(
        "uicolor-controller", "UI color",
        {{"bridge", "ui.uicolor-width-bridge"}, {"bridge", "ui.uicolor-delay-bridge"}, {"other", "x"}});
    ASSERT_TRUE(c);
    EXPECT_EQ(c->bridgeCount(), 2);
    EXPECT_EQ(widthGroup(0), (std::vector<double>{2, 3}));
    EXPECT_EQ(copyFrom(c, "2"), "");
    EXPECT_EQ(steps(), std::vector<std::string>{"Group 2 to 1 copy (UI color)"});
    EXPECT_EQ(widthGroup(0), (std::vector<double>{4, 5}));
    EXPECT_EQ(widthGroup(1), (std::vector<double>{4, 5}));
    // Undo reverts the whole copy.
    numbered->setUndoHistoryPos(0);
    tickBoth();
    // Position 0 lies before the copy's entry, so the group is back at 2, 3.
    EXPECT_EQ(widthGroup(0), (std::vector<double>{2, 3}));
}

// "1" and "Group;1" name the current group itself, "0" and "-3" lie below the first group, and ""
// and "none" hold no number.
TEST_F(GroupControllerTest, TextsThatNameNoOtherGroupDoNothing)
{
    CParamGroupController* c = controller("c", "UI color", {{"bridge", "ui.uicolor-width-bridge"}});
    for (const char* text : {"1", "0", "", "-3", "Group;1", "none"})
    {
        EXPECT_EQ(copyFrom(c, text), "") << text;
        EXPECT_TRUE(audio->takeNames().empty()) << text;
    }
    // The number after the last ';' counts.
    EXPECT_EQ(copyFrom(c, "1;x;2"), "");
    // A single entry also shows that the six texts before it left none.
    EXPECT_EQ(steps(), std::vector<std::string>{"Group 2 to 1 copy (UI color)"});
}

// With index 1 selected, a title gives "UI color (2) reset" and an empty title falls back to
// "Group 2 reset".
TEST_F(GroupControllerTest, ResetNamesTheEntryAfterTheTitleOrTheGroup)
{
    ASSERT_EQ(errText(sel()->setGroupIndex(1)), "");
    CParamGroupController* titled = controller("titled", "UI color", {{"bridge", "ui.uicolor-width-bridge"}});
    CParamGroupController* plain = controller("plain", "", {{"bridge", "ui.uicolor-width-bridge"}});
    ASSERT_EQ(errText(titled->runEventNoArgs(CString("reset-group"))), "");
    EXPECT_EQ(widthGroup(1), (std::vector<double>{1, 1}));
    EXPECT_EQ(widthGroup(0), (std::vector<double>{2, 3}));
    ASSERT_EQ(errText(plain->runEventNoArgs(CString("reset-group"))), "");
    // The second reset gets its own entry although the group already holds the reset values.
    EXPECT_EQ(steps(), (std::vector<std::string>{"UI color (2) reset", "Group 2 reset"}));
}

TEST_F(GroupControllerTest, ACopiedControllerTakesTheOtherOnesBridges)
{
    controller("first", "", {{"bridge", "ui.uicolor-width-bridge"}, {"bridge", "ui.uicolor-delay-bridge"}});
    // This local hides the fixture's client of the same name; tickBoth still ticks the client. Its
    // only child refers to the first controller, so both counted bridges come from there.
    CParamGroupController* second = controller("second", "Copy", {{"object", "^first"}});
    ASSERT_EQ(second->bridgeCount(), 2);
    EXPECT_EQ(copyFrom(second, "2"), "");
    EXPECT_EQ(widthGroup(0), (std::vector<double>{4, 5}));
    // The copies go with the controller's links.
    second->dropLinks();
    EXPECT_EQ(second->bridgeCount(), 0);
}

TEST_F(GroupControllerTest, UnresolvedBridgesStillMakeOneEmptyEntry)
{
    CParamGroupController* c = controller("c", "UI color", {{"bridge", "ui.no-such-bridge"}});
    EXPECT_EQ(copyFrom(c, "2"), "");
    // The undo entry is opened and submitted even though no bridge resolves, with no value change
    // sent in between.
    EXPECT_EQ(audio->takeNames(), (std::vector<std::string>{"create-undo-data", "submit-undo-data"}));
    EXPECT_EQ(widthGroup(0), (std::vector<double>{2, 3}));
}

// Covers two ways of having no current group: a selector set to -1 and a selector path that leads
// nowhere.
TEST_F(GroupControllerTest, WithoutAGroupOrSelectorNothingIsSent)
{
    selector("nogroup", -1);
    CParamGroupController* none =
        controller("none", "UI color", {{"bridge", "ui.uicolor-width-bridge"}}, "ui.nogroup");
    EXPECT_EQ(copyFrom(none, "2"), "");
    ASSERT_EQ(errText(none->runEventNoArgs(CString("reset-group"))), "");
    CParamGroupController* lost =
        controller("lost", "UI color", {{"bridge", "ui.uicolor-width-bridge"}}, "ui.missing");
    EXPECT_EQ(copyFrom(lost, "2"), "");
    ASSERT_EQ(errText(lost->runEventNoArgs(CString("reset-group"))), "");
    // A "group-change" changes nothing either.
    CEventArgs args;
    args.findOrInsertChars("index")->setInt(1);
    ASSERT_EQ(errText(none->runEvent(CString("group-change"), &args)), "");
    // One check at the end covers all five commands, two copies, two resets and the group change.
    EXPECT_TRUE(audio->takeNames().empty());
    EXPECT_EQ(widthGroup(0), (std::vector<double>{2, 3}));
    EXPECT_EQ(widthGroup(1), (std::vector<double>{4, 5}));
}

} // namespace
} // namespace zek::test
