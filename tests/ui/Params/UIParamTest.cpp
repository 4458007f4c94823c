// Ui-params bound through real bridges to a real audio side, and to their own attributes: gestures and
// their undo entries, the change bracket, activity, incoming changes and the attribute bindings.
#include "UIParamsTestSupport.h"

#include "CAudioParamConverter.h"

#include <cmath>

namespace zek::test
{

namespace
{

// Drives ui-params as controls do and checks what reaches the audio side, the undo history and the
// owning control. A write goes from the ui-param through its bridge to the parameter; changes come
// back through the bridge to the ui-param, which tells its control. beginChange() merely asks for
// an undo entry, the first write opens it and the outermost endChange() submits it. The take
// functions empty the log they return, so each check covers what happened since the previous one.
// Ui-params on a simple attribute keep their value themselves and need no bridge.
class UIParamTest : public UIParamsFixture
{
};

// Three writes between one begin and one end make a single undo step. The groups passed to
// beginChange() give the step its name, here "(L, R)".
TEST_F(UIParamTest, DragOverBothGroupsEndsAsOneNamedStepWithBalancedEdits)
{
    CParamBridge* b = addBridge("b", "plugin.delay");
    CUIParam* p = bound(b, "knob", 0);
    CArray<uint32_t> groups;
    groups.add(0);
    groups.add(1);
    p->beginChange(0, -1, &groups, false);
    // The arguments are the element, counted from the ui-param's own, the group and the values.
    // Group -1 means the ui-param's own group.
    p->setPlainValues(0, 0, plain(6));
    p->setPlainValues(1, 1, plain(7));
    p->setPlainValues(0, 0, plain(8));
    p->endChange(false);
    EXPECT_EQ(history(), (std::vector<std::string>{"Undo history start", "Delay change (L, R)"}));
    EXPECT_EQ(delay->values.getValue(0, 0, 0), 8.0);
    EXPECT_EQ(delay->values.getValue(1, 1, 0), 7.0);
    // An edit begins once for each element touched: the second write to group 0 continues the open
    // edit. Both stay open until endChange().
    EXPECT_EQ(audio->takeEdits(), (std::vector<std::string>{"begin 0 0", "begin 1 1", "end 0 0", "end 1 1"}));
    EXPECT_EQ(audio->openEdits(), 0);
    EXPECT_EQ(audio->pendingUndoCount(), 0);

    // A single-group parameter: written at group 0 whatever group is asked, named without groups.
    CUIParam* m = bound(addBridge("m", "plugin.mono"), "mono-knob", 1);
    m->beginChange(0, -1, &groups, false);
    m->setPlainValues(0, 1, plain(9));
    m->endChange(false);
    EXPECT_EQ(mono->values.getValue(0, 0, 0), 9.0);
    EXPECT_EQ(history().back(), "Delay change");
    EXPECT_EQ(audio->openEdits(), 0);
}

TEST_F(UIParamTest, NestedBracketsMakeOneEntryOpenedAtTheWriteAndSubmittedAtTheLastEnd)
{
    CUIParam* p = bound(addBridge("b", "plugin.delay"), "knob", 1);
    p->beginChange(0, -1, nullptr, false);
    p->beginChange(1, 3, nullptr, true); // inner levels keep the outermost request
    // Opening a bracket sends nothing, so a click that changes no value leaves no entry in the
    // history.
    EXPECT_TRUE(audio->takeNames().empty());
    // setValues() takes a position within the range, setPlainValues() the value itself: 0.5 of the
    // range 0 to 10 is stored as 5.0.
    p->setValues(0, -1, plain(0.5));
    EXPECT_EQ(audio->takeNames(), (std::vector<std::string>{"create-undo-data", "change-param"}));
    p->endChange(false);
    // The inner end only lowers the depth; submitting here would split the gesture in two.
    EXPECT_TRUE(audio->takeNames().empty());
    p->endChange(false);
    EXPECT_EQ(audio->takeNames(), (std::vector<std::string>{"submit-undo-data"}));
    EXPECT_EQ(history(), (std::vector<std::string>{"Undo history start", "Delay change (R)"}));
    EXPECT_EQ(delay->values.getValue(1, 0, 0), 5.0);
    EXPECT_EQ(p->bracketDepth(), 0u);
}

TEST_F(UIParamTest, BracketWithoutWriteSendsNothingNorDoesALaterWrite)
{
    CUIParam* p = bound(addBridge("b", "plugin.delay"), "knob", 0);
    p->beginChange(0, -1, nullptr, false);
    // The end has to drop the request for an entry. If it stayed pending, the write below would
    // open an entry that no end would submit.
    p->endChange(false);
    // More ends than begins change nothing.
    p->endChange(false);
    // Surplus ends must not take the depth below zero, or the next bracket would no longer count
    // as the outermost.
    p->endChange(true);
    EXPECT_TRUE(audio->takeNames().empty());
    p->setPlainValues(0, -1, plain(4));
    const std::vector<std::string> sent = audio->takeRequests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find("change-param 2 -1 "), std::string::npos) << sent[0]; // under no undo entry
    EXPECT_EQ(audio->pendingUndoCount(), 0);
    EXPECT_EQ(history(), (std::vector<std::string>{"Undo history start"}));
    // A bracket opens again normally afterwards.
    p->beginChange(0, -1, nullptr, false);
    p->setPlainValues(0, -1, plain(5));
    p->endChange(false);
    EXPECT_EQ(history().back(), "Delay change (L)");
}

TEST_F(UIParamTest, OpenPendingUndoOpensWithoutWritingAndAnInactiveWriteStillConsumes)
{
    CUIParam* p = bound(addBridge("b", "plugin.delay"), "knob", 0);
    p->beginChange(0, -1, nullptr, false);
    // Opens the requested entry at once, without a write. The end then submits it although no
    // value has changed.
    p->openPendingUndo();
    EXPECT_EQ(audio->takeNames(), (std::vector<std::string>{"create-undo-data"}));
    p->endChange(false);
    EXPECT_EQ(audio->takeNames(), (std::vector<std::string>{"submit-undo-data"}));

    // This bridge names an unknown parameter, so its ui-param stays inactive and neither the write
    // nor the bracket around it sends anything.
    CUIParam* off = bound(addBridge("none", "plugin.none"), "dead", 0);
    off->beginChange(0, -1, nullptr, false);
    off->setPlainValues(0, -1, plain(4));
    off->endChange(false);
    EXPECT_TRUE(audio->takeNames().empty());
}

TEST_F(UIParamTest, UnknownParameterOrNegativeElementKeepsTheUIParamInactive)
{
    CParamBridge* known = addBridge("known", "plugin.delay");
    CParamBridge* unknown = addBridge("unknown", "plugin.none");
    // Two different causes, one result: the first bridge never gets information, the second
    // ui-param asks for element -1 of a known parameter.
    CUIParam* cases[] = {bound(unknown, "a", 0), bound(known, "b", 0, -1)};
    for (CUIParam* p : cases)
    {
        EXPECT_FALSE(p->checkActive());
        EXPECT_EQ(p->getValues(0, -1).v[0], 0.0);
        EXPECT_EQ(p->getNormalized(0, -1).v[0], 0.0);
        // Filled beforehand, to show that the reader clears the text and does not just leave it
        // alone.
        CString text("x");
        p->getValueText(0, text, 0, -1, 0);
        EXPECT_TRUE(text.isEmpty());
        EXPECT_EQ(p->getDataItem(0, 0), nullptr);
        EXPECT_EQ(p->getElementCount(), 0);
        EXPECT_EQ(p->getGroupElementCount(-1), 0);
        EXPECT_EQ(p->getMaxValue(0), 0.0);
        // The writers have to be silent as well, including the reset and the group copy, which
        // would otherwise create undo entries.
        p->setValues(0, -1, plain(1));
        p->setPlainValues(0, -1, plain(1));
        p->setValueText(0, CString("3"), 0);
        p->resetValue(0, true, false, -1, -1);
        p->copyGroupFrom(1);
    }
    EXPECT_TRUE(audio->takeRequests().empty());
    // The control learns of the inactive state once, when the ui-param is made; none of the calls
    // above adds a line.
    EXPECT_EQ(static_cast<CFakeControl*>(cases[0]->parent())->take(),
              (std::vector<std::string>{"register ui-param", "deactivated ui-param", "update ui-param 0 0"}));
}

TEST_F(UIParamTest, ReadersFollowTheBridgeAndComponentsBeyondFourAreKept)
{
    // Bound to group 1, element 1. The parameter holds 2 and 3 in group 0, 4 and 5 in group 1, so
    // each reading below shows which element and group it used.
    CUIParam* p = bound(addBridge("b", "plugin.delay"), "knob", 1, 1);
    EXPECT_TRUE(p->checkActive());
    EXPECT_EQ(p->getValues(0, -1).v[0], 5.0);
    // One element before its own: element 0 of group 1.
    EXPECT_EQ(p->getValues(-1, -1).v[0], 4.0);
    // An explicit group replaces the ui-param's own, while the element stays: element 1 of group
    // 0.
    EXPECT_EQ(p->getValues(0, 0).v[0], 3.0);
    EXPECT_DOUBLE_EQ(p->getNormalized(0, -1).v[0], 0.5);
    // The ui-param stands for one element, although its group holds two.
    EXPECT_EQ(p->getElementCount(), 1);
    EXPECT_EQ(p->getGroupElementCount(-1), 2);
    EXPECT_EQ(p->getMinValue(0), 0.0);
    EXPECT_EQ(p->getMaxValue(0), 10.0);
    EXPECT_EQ(p->getDefaultValue(0, 0), 1.0);
    EXPECT_DOUBLE_EQ(p->getNormalizedDefault(0, 0), 0.1);
    EXPECT_FALSE(p->getDefaultText(0, 0, 0).isEmpty());

    CUIParam* w = bound(addBridge("w", "plugin.wide"), "wide-knob", 0);
    CUIParamValues v;
    for (int c = 0; c < 4; ++c)
        v.v[c] = 7 + c;
    // The parameter has six components per element but CUIParamValues carries four. The write has
    // to fill the last two from the stored values, 5 and 6; sending zeros would destroy them.
    w->setPlainValues(0, -1, v);
    for (int c = 0; c < 6; ++c)
        EXPECT_EQ(wide->values.getValue(0, 0, c), (std::vector<double>{7, 8, 9, 10, 5, 6})[c]) << c;
    EXPECT_EQ(w->getValues(0, -1).v[3], 10.0);
}

TEST_F(UIParamTest, TextValuesTravelAsItems)
{
    CAudioParam* label = makeParam("plugin.label", "Label", {1, 1, 0, 0}, "0", "0", {0.0}, {{}, {}});
    CUIParam* p = bound(addBridge("b", "plugin.label"), "field", 1);
    p->setValueText(0, CString("Kick"), 0);
    // The parameter stores a text as the number of an item. Values are doubles, so the number is
    // rounded to an integer before the lookup.
    const int64_t id = CAudioParamConverter::round64(label->values.getValue(1, 0, 0));
    EXPECT_EQ(test::text(label->values.items().findString(uint32_t(id))), "Kick");
    CString text;
    p->getValueText(0, text, 0, -1, 0);
    EXPECT_EQ(test::text(text), "Kick");
    // Raw bytes are for raw parameters only.
    CBuffer<uint8_t> bytes;
    bytes.setCapacity(3);
    // Empties the log of the text write, so that the check below sees the raw write alone.
    audio->takeRequests();
    p->setValueIndexed(0, 0, bytes);
    EXPECT_TRUE(audio->takeRequests().empty());
}

TEST_F(UIParamTest, IncomingChangesReachTheHandlerForItsGroupOnly)
{
    CParamBridge* b = addBridge("b", "plugin.delay");
    CParamBridge* m = addBridge("m", "plugin.mono");
    CFakeControl* own = addControl("own");
    CFakeControl* any = addControl("any");
    CFakeControl* single = addControl("single");
    addUIParam(own, "p", {{"bridge", test::text(b->getFullName())}});
    addUIParam(any, "p", {{"bridge", test::text(b->getFullName())}, {"is-update-on-any-group", "true"}});
    // This ui-param sits on group 1 of a parameter that has just one group; changes at group 0
    // still have to reach it.
    addUIParam(single, "p", {{"bridge", test::text(m->getFullName())}, {"group-selector", "1"}});
    for (CFakeControl* c : {own, any, single})
        c->take();

    CAudioParamApplyContext context;
    // Changes the parameter on the audio side, past the bridges, as a host would; the tick then
    // brings the change to the ui. With toEnd the values replace the rest of the group.
    auto hostChange =
        [&](CAudioParam* param, int32_t group, int32_t first, std::vector<double> values, bool toEnd)
    {
        CAudioParamChange change;
        change.group = group;
        change.first = first;
        change.count = int32_t(values.size());
        change.toEnd = toEnd ? 1 : 0;
        change.layout = param->values.layout();
        // Points into the local vector, so the change must be applied before this function
        // returns.
        change.values = values.data();
        param->applyChange(change, nullptr, &context);
        tick();
    };
    hostChange(delay, 1, 1, {6}, false);
    // The change was in group 1, and this ui-param listens to group 0.
    EXPECT_TRUE(own->take().empty());
    // The two numbers are the first element and the count.
    EXPECT_EQ(any->take(), (std::vector<std::string>{"update p 1 1"}));
    hostChange(delay, 0, 0, {6, 7, 8}, true); // replacing: count 0
    EXPECT_EQ(own->take(), (std::vector<std::string>{"update p 0 0"}));
    hostChange(mono, 0, 1, {6}, false);
    EXPECT_EQ(single->take(), (std::vector<std::string>{"update p 1 1"}));
}

TEST_F(UIParamTest, GroupCopiesAreOneEntry)
{
    CUIParam* p = bound(addBridge("b", "plugin.delay"), "knob", 1);
    // A copy opens and submits its own undo entry; no bracket is needed around it.
    p->copyGroupFrom(0);
    EXPECT_EQ(delay->values.elementCount(1), 2);
    EXPECT_DOUBLE_EQ(delay->values.getValue(1, 0, 0), 2.0);
    EXPECT_DOUBLE_EQ(delay->values.getValue(1, 1, 0), 3.0);
    p->copyGroupFrom(1); // its own group: nothing
    EXPECT_EQ(history(), (std::vector<std::string>{"Undo history start", "Delay change (R)"}));
    // Both groups already hold 2 and 3 here, yet the copy still makes its entry.
    p->copyGroupTo(0);
    EXPECT_EQ(history().back(), "Delay change (L)");
    EXPECT_EQ(audio->openEdits(), 0);
    EXPECT_EQ(audio->pendingUndoCount(), 0);

    // A range of normalized positions, four per element, cutting the group after it.
    const double range[8] = {0.1, 0, 0, 0, 0.2, 0, 0, 0};
    // Each element takes four numbers even though the parameter has one component, so the second
    // element's position is at index 4: 0.2 of the range 0 to 10 is 2.0.
    p->setNormalizedRange(0, 2, range, true, 0);
    EXPECT_EQ(delay->values.elementCount(0), 2);
    EXPECT_DOUBLE_EQ(delay->values.getValue(0, 1, 0), 2.0);
    const double bad[4] = {std::nan(""), 0, 0, 0};
    // One element with the cut would shorten the group to one. The NaN refuses the whole run, cut
    // included, so both elements remain.
    p->setNormalizedRange(0, 1, bad, true, 0);
    EXPECT_EQ(delay->values.elementCount(0), 2);
}

// A group that holds no values yet reads as the defaults, and a copy from it brings them.
TEST_F(UIParamTest, CopyFromAGroupWithoutValuesCopiesItsDefaults)
{
    CAudioParam* fresh = makeParam("plugin.fresh", "Fresh", {1, 0, 0, 0}, "0", "10", {1.0}, {{2, 3}});
    // The second group has to belong to the plug-in: beyond the client's group count a group
    // without stored values has no elements to copy.
    client->groupCount = 2;
    CUIParam* p = bound(addBridge("b", "plugin.fresh"), "knob", 0);
    p->copyGroupFrom(1);
    // The default row has one element, so the copy also shortens group 0 from two elements to one.
    EXPECT_EQ(fresh->values.elementCount(0), 1);
    EXPECT_DOUBLE_EQ(fresh->values.getValue(0, 0, 0), 1.0);
    EXPECT_EQ(history().back(), "Fresh change (L)");
}

TEST_F(UIParamTest, GroupComesFromANumberOrFollowsASelector)
{
    CParamBridge* b = addBridge("b", "plugin.delay");
    auto* selector =
        static_cast<CFakeGroupSource*>(build(ui, "selector", "test:group-source", {{"group-index", "1"}}));
    CFakeControl* c = addControl("c");
    CUIParam* two = addUIParam(c, "two", {{"bridge", test::text(b->getFullName())}, {"group-selector", "2"}});
    CUIParam* none = addUIParam(c, "none", {{"bridge", test::text(b->getFullName())}});
    // The same attribute takes a number or a path. With a path the ui-param reads the group from
    // the object found there and follows its changes.
    CUIParam* follows = addUIParam(
        c, "follows", {{"bridge", test::text(b->getFullName())}, {"group-selector", "^^selector"}});
    EXPECT_EQ(two->group(), 2);
    EXPECT_EQ(none->group(), 0);
    EXPECT_EQ(follows->group(), 1);
    c->take();
    freeError(selector->setGroup(0));
    EXPECT_EQ(follows->group(), 0);
    EXPECT_EQ(c->take(), (std::vector<std::string>{"update follows 0 0"}));
    // Setting the same group again must not reach the control.
    freeError(selector->setGroup(0));
    EXPECT_TRUE(c->take().empty());

    std::string error;
    // The path leads to a bridge, which exists but is no source of a group, so the initialisation
    // fails.
    addUIParam(c, "bad", {{"group-selector", "^^b"}}, &error);
    EXPECT_NE(error.find("of incompatible type"), std::string::npos) << error;
}

TEST_F(UIParamTest, BridgeAndElementSettersRebindAfterInitialisation)
{
    CParamBridge* d = addBridge("d", "plugin.delay");
    CParamBridge* none = addBridge("none", "plugin.none");
    CFakeControl* c = addControl("c");
    CUIParam* p = addUIParam(c, "p", {{"bridge", test::text(none->getFullName())}});
    c->take();
    freeError(p->setAttrFromText(CString("bridge"), d->getFullName(), true));
    // Activation is reported before the update, so the control knows that values are available
    // when it reads them. A count of 0 stands for the whole group.
    EXPECT_EQ(c->take(), (std::vector<std::string>{"activated p", "update p 0 0"}));
    EXPECT_EQ(p->getValues(0, -1).v[0], 2.0);
    freeError(p->setAttrFromText(CString("element"), CString("1"), true));
    EXPECT_EQ(c->take(), (std::vector<std::string>{"update p 0 0"}));
    EXPECT_EQ(p->getValues(0, -1).v[0], 3.0);
    // Changes of the new bridge arrive (the echo, then the audio side's answer that the poll delivers),
    // those of the old one no longer do.
    d->setValues(0, 1, std::vector<double>{6}.data(), 1);
    EXPECT_EQ(c->take(), (std::vector<std::string>{"update p 1 1", "update p 1 1"}));
    freeError(p->setAttrFromText(CString("bridge"), none->getFullName(), true));
    EXPECT_EQ(c->take(), (std::vector<std::string>{"deactivated p", "update p 0 0"}));
    // The old bridge still works and sends this change, but the ui-param no longer listens to it.
    d->setValues(0, 1, std::vector<double>{7}.data(), 1);
    EXPECT_TRUE(c->take().empty());
}

TEST_F(UIParamTest, SimpleAttributeStoresFourDecimalsAndReadsBack)
{
    CFakeControl* c = addControl("c");
    CUIParam* p = addUIParam(
        c, "p", {{"is-simple-attr", "true"}, {"simple-min-value", "0"}, {"simple-max-value", "10"}});
    EXPECT_TRUE(p->checkActive());
    EXPECT_EQ(p->getElementCount(), 1);
    // The reported maximum is 1.0, not the attribute's 10, while getValues() below answers in the
    // attribute's own range.
    EXPECT_EQ(p->getMaxValue(0), 1.0);
    // Position 0.5 between 0 and 10 is 5, stored as text with four decimals.
    p->setValues(0, -1, plain(0.5));
    EXPECT_EQ(test::text(p->valueText()), "5.0000");
    EXPECT_DOUBLE_EQ(p->getNormalized(0, -1).v[0], 0.5);
    EXPECT_DOUBLE_EQ(p->getValues(0, -1).v[0], 5.0);
    p->setValues(0, -1, plain(std::nan(""))); // not a position: nothing written
    EXPECT_EQ(test::text(p->valueText()), "5.0000");
    p->setValues(0, -1, plain(3.0)); // clamped to the maximum
    EXPECT_EQ(test::text(p->valueText()), "10.0000");
    freeError(p->setAttrFromText(CString("shared-attribute-value"), CString("true"), true));
    EXPECT_EQ(test::text(p->valueText()), "1");
    freeError(p->setAttrFromText(CString("shared-attribute-value"), CString("false"), true));
    EXPECT_EQ(test::text(p->valueText()), "0");
    freeError(p->setAttrFromText(CString("shared-attribute-value"), CString("abc"), true));
    // A text that is no number reads as 0.
    EXPECT_EQ(p->getValues(0, -1).v[0], 0.0);

    CUIParam* flat = addUIParam(
        c, "flat", {{"is-simple-attr", "true"}, {"simple-min-value", "4"}, {"simple-max-value", "4"}});
    freeError(flat->setAttrFromText(CString("shared-attribute-value"), CString("4"), true));
    // Minimum and maximum are equal, so the position would be a division by zero; it has to read
    // as 0.
    EXPECT_EQ(flat->getNormalized(0, -1).v[0], 0.0);

    CUIParam* d = addUIParam(c, "d",
                             {{"is-simple-attr", "true"},
                              {"simple-min-value", "0"},
                              {"simple-max-value", "10"},
                              {"simple-def-value", "2.5"}});
    // The reset writes simple-def-value in the same four-decimal form.
    d->resetValue(0, true, false, -1, -1);
    EXPECT_EQ(test::text(d->valueText()), "2.5000");
}

TEST_F(UIParamTest, InitialisationErrors)
{
    std::string error;
    // The ui root is no control that takes ui-params, so the parent is refused.
    addUIParam(ui, "orphan", {}, &error);
    EXPECT_NE(error.find("Parent object does not support ui-param."), std::string::npos) << error;
    CFakeControl* c = addControl("c");
    addUIParam(c, "missing", {{"shared-attribute", "^^nowhere"}}, &error);
    EXPECT_NE(error.find("Invalid parameter shared attribute '^^nowhere'."), std::string::npos) << error;
    // This path finds an object, the control itself, but it gives the same error as a path that
    // leads nowhere.
    addUIParam(c, "wrong", {{"shared-attribute", "^^c"}}, &error);
    EXPECT_NE(error.find("Invalid parameter shared attribute '^^c'."), std::string::npos) << error;
}

} // namespace

} // namespace zek::test
