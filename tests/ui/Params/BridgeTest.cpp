// The parameter bridge against a real audio side: what its writers send (gap fill, clamping, groups,
// refusals), its resets with their undo entries, and its answers before and without information.
#include "UIParamsTestSupport.h"

#include <cmath>

namespace zek::test
{

namespace
{

class BridgeTest : public UIParamsFixture
{
protected:
    std::vector<double> groupOf(CAudioParam* p, int32_t group)
    {
        std::vector<double> out;
        for (int32_t e = 0; e < p->values.elementCount(group); ++e)
            out.push_back(p->values.getValue(group, e, 0));
        return out;
    }
};

TEST_F(BridgeTest, ElementBeyondTheGroupSendsOneGapFreeRunWithDefaults)
{
    CParamBridge* b = addBridge("b", "plugin.delay");
    ASSERT_TRUE(b->hasInfo());
    CFakeControl* control = addControl("control");
    addUIParam(control, "ui-param", {{"bridge", test::text(b->getFullName())}});
    control->take();
    const double v = 7.0;
    b->setValues(0, 5, &v, 1);
    EXPECT_EQ(audio->takeNames(), (std::vector<std::string>{"change-param"}));
    // The echo's "param-change" names the run that went: elements 2 to 5.
    ASSERT_FALSE(control->lines.empty());
    EXPECT_EQ(control->lines[0], "update ui-param 2 4");
    EXPECT_EQ(groupOf(delay, 0), (std::vector<double>{2, 3, 1, 1, 1, 7}));
    // The echo updated the local copy before the audio side answered.
    EXPECT_EQ(b->getGroupElementCount(0), 6);
    EXPECT_TRUE(b->isChanged());
}

// The audio side holds values only for the groups that were given some (a fresh instance holds the first
// channel's alone) and reads the others as the defaults: a group of the plug-in that holds none, never sent
// or sent empty, holds the default elements, so that the controls on it take edits.
TEST_F(BridgeTest, GroupsWithoutValuesHoldTheDefaultElementsWithinThePluginsGroups)
{
    CAudioParam* fresh = makeParam("plugin.fresh", "Fresh", {1, 0, 0, 0}, "0", "10", {1.0, 6.0}, {{2, 3, 4}});
    makeParam("plugin.emptied", "Emptied", {1, 0, 0, 0}, "0", "10", {1.0, 6.0}, {{2, 3, 4}, {}});
    CParamBridge* f = addBridge("f", "plugin.fresh");
    CParamBridge* e = addBridge("e", "plugin.emptied");
    CParamBridge* d = addBridge("d", "plugin.delay");
    ASSERT_EQ(f->values().groupCount(), 1);
    ASSERT_EQ(e->values().groupCount(), 2);
    client->groupCount = 3;
    struct Case
    {
        CParamBridge* bridge;
        int32_t group;
        int32_t count;
    };
    for (const Case& c : {Case{f, 0, 3}, Case{f, 1, 2}, Case{f, 2, 2}, Case{f, 3, 0}, Case{f, -1, 0},
                          Case{e, 1, 2}, Case{e, 3, 0}, Case{d, 1, 2}})
        EXPECT_EQ(c.bridge->getGroupElementCount(c.group), c.count)
            << test::text(c.bridge->getFullName()) << " " << c.group;

    // Beyond the plug-in's groups only stored values count.
    client->groupCount = 1;
    EXPECT_EQ(f->getGroupElementCount(1), 0);
    EXPECT_EQ(e->getGroupElementCount(1), 0);
    EXPECT_EQ(d->getGroupElementCount(1), 2);

    // An edit of such a group goes out at that group from its first element.
    client->groupCount = 2;
    const double v = 8.0;
    f->setValues(1, 1, &v, 1);
    EXPECT_EQ(groupOf(fresh, 1), (std::vector<double>{1, 8}));
    EXPECT_EQ(f->getGroupElementCount(1), 2);
}

TEST_F(BridgeTest, ValuesAreClampedIntoTheRangeEvenUpsideDown)
{
    CParamBridge* d = addBridge("d", "plugin.delay");
    CParamBridge* f = addBridge("f", "plugin.flip");
    struct Case
    {
        CParamBridge* bridge;
        CAudioParam* param;
        double value;
        double stored;
    };
    for (const Case& c : {Case{d, delay, 99.0, 10.0}, Case{d, delay, -3.0, 0.0}, Case{f, flip, 99.0, 10.0},
                          Case{f, flip, -5.0, 0.0}, Case{f, flip, 4.5, 4.5}})
    {
        c.bridge->setValues(1, 0, &c.value, 1);
        EXPECT_EQ(c.param->values.getValue(1, 0, 0), c.stored) << c.value;
    }
}

TEST_F(BridgeTest, NonFiniteValuesAndBadGroupsSendNothing)
{
    CParamBridge* b = addBridge("b", "plugin.delay");
    for (double bad : {std::nan(""), double(INFINITY), -double(INFINITY)})
    {
        b->setValues(0, 0, &bad, 1);
        b->setNormalized(0, 0, &bad, 1);
    }
    const double ok = 1.0;
    b->setValues(-1, 0, &ok, 1);
    b->setValues(256, 0, &ok, 1);
    b->setValues(0, -1, &ok, 1);
    EXPECT_TRUE(audio->takeRequests().empty());
    EXPECT_FALSE(b->isChanged());
    EXPECT_EQ(groupOf(delay, 0), (std::vector<double>{2, 3}));
}

TEST_F(BridgeTest, UnreadableTextSendsNothingAndKeepsTheChangedFlag)
{
    CParamBridge* b = addBridge("b", "plugin.delay");
    b->setValueText(0, 0, 0, CString("abc"));
    EXPECT_TRUE(audio->takeRequests().empty());
    EXPECT_FALSE(b->isChanged());
    b->setValueText(0, 0, 0, CString("6.5"));
    EXPECT_EQ(audio->takeNames(), (std::vector<std::string>{"change-param"}));
    EXPECT_EQ(delay->values.getValue(0, 0, 0), 6.5);
    b->setValueText(0, 0, 0, CString("abc"));
    EXPECT_TRUE(audio->takeRequests().empty());
    EXPECT_TRUE(b->isChanged());
}

TEST_F(BridgeTest, SingleGroupParameterIsWrittenAtGroupZero)
{
    CParamBridge* b = addBridge("b", "plugin.mono");
    const double v = 6.0;
    b->setValues(1, 0, &v, 1);
    EXPECT_EQ(mono->values.getValue(0, 0, 0), 6.0);
    EXPECT_EQ(mono->values.groupCount(), 1);
    b->openUndoData(1, 0, -1, nullptr, false);
    const std::vector<std::string> sent = audio->takeRequests();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_NE(sent[1].find("\"Delay change\""), std::string::npos) << sent[1];
}

TEST_F(BridgeTest, ResetsCreateReportAndSubmitTheirEntryInOrder)
{
    CParamBridge* d = addBridge("d", "plugin.delay");
    CParamBridge* m = addBridge("m", "plugin.mono");
    const double v = 8.0;
    d->setValues(0, 1, &v, 1);
    m->setValues(0, 0, &v, 1);
    audio->takeRequests();

    d->resetWithUndo(0, 1, -1, true, false);
    EXPECT_EQ(audio->takeNames(),
              (std::vector<std::string>{"create-undo-data", "reset-param", "submit-undo-data"}));
    m->resetWithUndo(1, 0, -1, true, false);
    EXPECT_EQ(audio->takeNames(),
              (std::vector<std::string>{"create-undo-data", "reset-param", "submit-undo-data"}));
    EXPECT_EQ(history(), (std::vector<std::string>{"Undo history start", "Delay reset (L)", "Delay reset"}));
    EXPECT_EQ(delay->values.getValue(0, 1, 0), 1.0);
    EXPECT_EQ(mono->values.getValue(0, 0, 0), 1.0);

    // With an undo id: the reset alone. Through the "reset" event, the same.
    d->resetWithUndo(0, 0, 5, true, false);
    EXPECT_EQ(audio->takeNames(), (std::vector<std::string>{"reset-param"}));
    CEventArgs args;
    args.findOrInsertChars("group")->setInt(1);
    args.findOrInsertChars("undo-id")->setString(CString("9"));
    args.findOrInsertChars("do-create-undo")->setBool(true);
    freeError(d->runEvent(CString("reset"), &args));
    EXPECT_EQ(audio->takeNames(), (std::vector<std::string>{"reset-param"}));
    EXPECT_EQ(audio->openEdits(), 0);
    EXPECT_EQ(audio->pendingUndoCount(), 0);
}

TEST_F(BridgeTest, WithoutInformationReadersAnswerDefaultsAndWritersSendNothing)
{
    auto* unknown = addBridge("unknown", "plugin.none");
    auto* early = static_cast<CParamBridge*>(
        build(ui, "early", "ui:param-bridge",
              {{"param", "plugin.delay"}, {"interface-client", "^interface-client"}}));
    audio->takeRequests();
    for (CParamBridge* b : {early, unknown})
    {
        EXPECT_FALSE(b->hasInfo());
        EXPECT_EQ(b->getNormalizedDefault(0, 0), 0.5);
        EXPECT_EQ(b->getDefaultValue(0, 0), 0.0);
        EXPECT_EQ(b->normalizedToValue(0, 0.5), 0.0);
        EXPECT_TRUE(b->valueToText(0, 0, 1.0).isEmpty());
        CString text("x");
        b->getValueText(0, 0, 0, text, 0);
        EXPECT_TRUE(text.isEmpty());
        const double v = 3.0;
        b->setValues(0, 0, &v, 1);
        b->openUndoData(0, 0, -1, nullptr, false);
        b->resetWithUndo(0, 0, -1, true, false);
        b->sendGroupValues(0, 1, -1);
        EXPECT_EQ(b->undoDataId(), -1);
    }
    EXPECT_TRUE(audio->takeRequests().empty());
    tick();
    EXPECT_TRUE(early->hasInfo());
    EXPECT_FALSE(unknown->hasInfo());
}

TEST_F(BridgeTest, SettingTheSameParameterAgainListensAnew)
{
    CParamBridge* b = addBridge("b", "plugin.delay");
    const int32_t first = b->listenId();
    audio->takeRequests();
    freeError(b->setAttrFromText(CString("param"), CString("plugin.delay"), true));
    EXPECT_EQ(audio->takeNames(), (std::vector<std::string>{"unlisten-param", "listen-param"}));
    EXPECT_NE(b->listenId(), first);
    EXPECT_FALSE(b->hasInfo());
    tick();
    EXPECT_TRUE(b->hasInfo());
    EXPECT_EQ(b->getGroupElementCount(1), 2);
}

TEST_F(BridgeTest, ConversionsAndTextsFollowTheConverters)
{
    CParamBridge* b = addBridge("b", "plugin.delay");
    EXPECT_DOUBLE_EQ(b->normalizedToValue(0, 0.25), 2.5);
    EXPECT_DOUBLE_EQ(b->valueToNormalized(0, 5.0), 0.5);
    EXPECT_DOUBLE_EQ(b->textToValue(CString("4"), 0), 4.0);
    EXPECT_DOUBLE_EQ(b->getNormalizedDefault(0, 0), 0.1);
    double values[4] = {-1, -1, -1, -1};
    EXPECT_EQ(b->getElementValues(1, 1, values, 4), 1);
    EXPECT_EQ(values[0], 5.0);
    EXPECT_EQ(values[1], 0.0);
    // An element the group does not hold reads as its default.
    b->getElementValues(1, 7, values, 1);
    EXPECT_EQ(values[0], 1.0);
    EXPECT_EQ(b->getGroupElementCount(5), 0);
    EXPECT_EQ(b->getGroupElementCount(-1), 0);
}

// A group of the instance that the audio side holds no value of yet ("wide" holds group 0 only) has the
// default row's elements, so that controls of that group can set them; a group beyond the instance's has
// none.
TEST_F(BridgeTest, AnInstanceGroupWithoutValuesHasTheDefaultRowsElements)
{
    CParamBridge* b = addBridge("b", "plugin.wide");
    ASSERT_TRUE(b->hasInfo());
    ASSERT_EQ(client->groupCount, 2);
    EXPECT_EQ(b->getGroupElementCount(0), 1);
    EXPECT_EQ(b->getGroupElementCount(1), 1);
    EXPECT_EQ(b->getGroupElementCount(2), 0);
    const double v[6] = {1, 2, 3, 4, 5, 6};
    b->setValues(1, 0, v, 6);
    EXPECT_EQ(audio->takeNames(), (std::vector<std::string>{"change-param"}));
    EXPECT_EQ(wide->values.getValue(1, 0, 5), 6.0);
}

} // namespace

} // namespace zek::test
