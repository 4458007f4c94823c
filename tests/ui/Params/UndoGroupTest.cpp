// Grouped undo entries through fake controls, real bridges and a real undo history: the one live entry,
// the composed names, merging runs of the control array, and nothing left once the user interface goes.
#include "UIParamsTestSupport.h"

#include <algorithm>

namespace zek::test
{

namespace
{

class UndoGroupTest : public UIParamsFixture
{
protected:
    // A drag of the parameter controller: tie, bracket, writes, end without submitting, submit the group.
    void drag(CFakeControl* control, std::initializer_list<std::pair<CUIParam*, double>> writes,
              const char* text = "")
    {
        // Drops older requests, so the check before the submit sees only those of this drag.
        audio->takeRequests();
        // Every step runs over all parameters before the next step starts. With two parameters,
        // both are tied and both brackets are open before the first write, so their edits overlap
        // inside one group entry.
        for (const auto& [p, v] : writes)
            control->group.addParam(p);
        for (const auto& [p, v] : writes)
            p->beginChange(0, -1, nullptr, true);
        for (const auto& [p, v] : writes)
            p->setPlainValues(0, -1, plain(v));
        for (const auto& [p, v] : writes)
            p->endChange(true);
        // The bridges leave submission to the group.
        const std::vector<std::string> names = audio->takeNames();
        // A submission by a bridge here would split the drag into several steps, so none may
        // appear before the group submits.
        EXPECT_EQ(std::count(names.begin(), names.end(), "submit-undo-data"), 0);
        control->group.submit(CString(text));
    }
};

// The unused entry is removed rather than submitted, and a fresh one takes its place. That is why
// the history keeps only its start line while one entry is still pending.
TEST_F(UndoGroupTest, DragThatMovesNothingLeavesNoStep)
{
    CFakeControl* controller = addGroupControl("controller");
    // Checked before the bridge is added, because addBridge empties the request log.
    EXPECT_EQ(audio->takeNames(), (std::vector<std::string>{"create-undo-data"}));
    CUIParam* p = bound(addBridge("b", "plugin.delay"), "knob", 0);
    controller->group.addParam(p);
    p->beginChange(0, -1, nullptr, true);
    p->endChange(true);
    controller->group.submit(CString());
    EXPECT_EQ(audio->takeNames(), (std::vector<std::string>{"remove-undo-data", "create-undo-data"}));
    EXPECT_EQ(history(), (std::vector<std::string>{"Undo history start"}));
    EXPECT_EQ(audio->pendingUndoCount(), 1);
}

TEST_F(UndoGroupTest, EntryNamesSayWhatChanged)
{
    CFakeControl* controller = addGroupControl("controller");
    CParamBridge* d = addBridge("d", "plugin.delay");
    CUIParam* left = bound(d, "left", 0);
    CUIParam* right = bound(d, "right", 1);
    CUIParam* widthLeft = bound(addBridge("w", "plugin.width"), "width-left", 0);
    // The group selector is 1 although the parameter has a single group; the write still lands in
    // group 0, as the value check at the end shows.
    CUIParam* single = bound(addBridge("m", "plugin.mono"), "single", 1);

    drag(controller, {{left, 6}});
    EXPECT_EQ(history().back(), "Delay change (L)");
    drag(controller, {{left, 7}, {right, 7}});
    EXPECT_EQ(history().back(), "Delay change (L) (R)");
    // The given text replaces the whole "Delay change" part, and the letter L appears once
    // although two parameters changed in that group.
    drag(controller, {{left, 8}, {widthLeft, 8}}, "Link");
    EXPECT_EQ(history().back(), "Link (L)");
    // Without a text the entry is named after the delay, the first parameter tied, and the width
    // is not mentioned.
    drag(controller, {{left, 9}, {widthLeft, 9}});
    EXPECT_EQ(history().back(), "Delay change (L)");
    drag(controller, {{single, 9}});
    EXPECT_EQ(history().back(), "Delay change");
    // Five drags plus the start line make six entries.
    EXPECT_EQ(history().size(), 6u);
    EXPECT_EQ(mono->values.getValue(0, 0, 0), 9.0);
    EXPECT_EQ(delay->values.getValue(1, 0, 0), 7.0);
    EXPECT_EQ(audio->pendingUndoCount(), 1);
    EXPECT_EQ(audio->openEdits(), 0);
}

TEST_F(UndoGroupTest, CombinedChangesOfTheControlArrayMergeIntoOneStep)
{
    CFakeControl* array = addGroupControl("array");
    CUIParam* p = bound(addBridge("d", "plugin.delay"), "cell", 0);
    // Each round restarts the group, ties the parameter again, writes and submits, without a begin
    // and end bracket around the write.
    for (double v : {6.0, 7.0, 8.0})
    {
        array->group.restart();
        array->group.addParam(p);
        p->setPlainValues(0, -1, plain(v));
        array->group.submit(CString());
        EXPECT_EQ(audio->pendingUndoCount(), 1);
    }
    EXPECT_EQ(history(), (std::vector<std::string>{"Undo history start", "Delay change (L)"}));
    EXPECT_EQ(delay->values.getValue(0, 0, 0), 8.0);
    EXPECT_EQ(audio->openEdits(), 0);
    // Position 0 is the start of the history. The value returns to 2, from before the first round,
    // and not to 7, so the merged step kept the oldest state.
    client->setUndoHistoryPos(0);
    tick();
    EXPECT_EQ(delay->values.getValue(0, 0, 0), 2.0);
}

TEST_F(UndoGroupTest, MembersAreAddedOnceAndOnlyWithInformation)
{
    CFakeControl* controller = addGroupControl("controller");
    CParamBridge* d = addBridge("d", "plugin.delay");
    CUIParam* p = bound(d, "knob", 0);
    // Built directly because addBridge would tick; without a tick the information for plugin.width
    // has not arrived when the ui-param is offered to the group.
    auto* early = static_cast<CParamBridge*>(
        build(ui, "early", "ui:param-bridge",
              {{"param", "plugin.width"}, {"interface-client", "^interface-client"}}));
    CUIParam* q = bound(early, "waiting", 0);
    CFakeControl* attrs = addControl("attrs");
    CUIParam* simple = addUIParam(attrs, "p", {{"is-simple-attr", "true"}});
    controller->group.addParam(p);
    controller->group.addParam(p);
    controller->group.addParam(q);
    controller->group.addParam(simple);
    // Four calls leave one member: the repeated p is ignored, q still lacks its information, and
    // the simple attribute has no bridge to tie.
    EXPECT_EQ(controller->group.memberCount(), 1);
    // Being tied means that the bridge carries the undo id of the group; -1 means that it carries
    // none.
    EXPECT_EQ(d->undoDataId(), controller->group.undoDataId());
    EXPECT_EQ(early->undoDataId(), -1);

    // A reset through the tied bridge joins the group's entry.
    audio->takeRequests();
    // Only the reset itself is logged. The bridge neither creates nor submits an entry of its own
    // while it is tied.
    p->resetValue(0, true, false, -1, -1);
    EXPECT_EQ(audio->takeNames(), (std::vector<std::string>{"reset-param"}));
    controller->group.submit(CString());
    EXPECT_EQ(history().back(), "Delay change (L)");
    // Submitting also unties the bridge.
    EXPECT_EQ(d->undoDataId(), -1);
}

TEST_F(UndoGroupTest, NothingStaysPendingOnceTheUserInterfaceGoes)
{
    CFakeControl* controller = addGroupControl("controller");
    CUIParam* p = bound(addBridge("d", "plugin.delay"), "knob", 0);
    controller->group.addParam(p);
    // The bracket is left open on purpose, so the tree is released in the middle of an edit.
    p->beginChange(0, -1, nullptr, true);
    p->setPlainValues(0, -1, plain(3));
    EXPECT_EQ(audio->pendingUndoCount(), 1);
    EXPECT_EQ(audio->openEdits(), 1);
    // Releases the user-interface side only. The audio side lives on, so its counts can show that
    // the entry, the edit and the listeners are gone.
    listenersLeftAfterRelease(uiRoot);
    EXPECT_EQ(audio->pendingUndoCount(), 0);
    EXPECT_EQ(audio->openEdits(), 0);
    EXPECT_EQ(audio->paramListenCount(), 0);
}

TEST_F(UndoGroupTest, ReleasedClientIsNeverReached)
{
    CFakeControl* controller = addGroupControl("controller");
    CUIParam* p = bound(addBridge("d", "plugin.delay"), "knob", 0);
    controller->group.addParam(p);
    p->setPlainValues(0, -1, plain(3));
    // The control, its group and the bridge outlive the client here. The pending entry goes with
    // the client.
    client->release();
    client = nullptr;
    EXPECT_EQ(audio->pendingUndoCount(), 0);
    audio->takeRequests();
    controller->group.submit(CString());
    controller->group.restart();
    // With no client to ask for an entry, reset returns -1, the value for no undo id.
    EXPECT_EQ(controller->group.reset(), -1);
    p->setPlainValues(0, -1, plain(4));
    EXPECT_TRUE(audio->takeRequests().empty());
    // The 3 written before the release arrived, while the later 4 never left the user-interface
    // side.
    EXPECT_EQ(delay->values.getValue(0, 0, 0), 3.0);
    // The references said so.
    EXPECT_FALSE(logLines().empty());
    console.clear();
}

} // namespace

} // namespace zek::test
