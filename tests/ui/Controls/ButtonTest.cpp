// The button on the parameter-binding fixture: the pushed-state hook and states through press, exit,
// re-entry, release and cancel; the right button; popups opened by a press; the item list's empty and
// undefined states, clicks, steps, wheel and extra buttons; the activity ui-param both ways.
#include "ButtonTestSupport.h"
#include "CGlobalSettings.h"
#include "CUIParam.h"

#include <algorithm>

namespace zek::test
{
namespace
{

// Plays mouse calls, events and attribute writes into a button and reads the outcome from three
// places: the hook calls the button records, the lines the probe collects, and the button's states
// and attributes. View commands and popup results both end at the probe, so its lines also show
// their order. Taking the lines empties the probe, which makes each check cover what happened
// since the last take. List tests build the item list before the button that names it, and
// parameter tests need a tick before a change on either side is seen on the other.
class Button : public ButtonFixture
{
protected:
    // A button on the list "ui.list" of the items, its "popup-result" forwarded to the probe.
    CHookButton* listButton(const char* items, const char* selected, const char* disabled = "",
                            const char* extra = "false")
    {
        // Built first because the button finds it by the path "ui.list". The member holds the
        // latest list, so a test can change its items or release it between rounds.
        list = static_cast<CItemList*>(
            build(ui, "list", "test:item-list", {{"items", items}, {"disabled", disabled}}));
        return button("b", {{"item-list", "ui.list"},
                            {"selected-item", selected},
                            {"popup-result-target", "ui.probe"},
                            {"is-x-button-allowed", extra}});
    }
    // A second ui-param on the bridge, under its own control.
    CUIParam* other(CParamBridge* bridge)
    {
        // Created at the first call and kept for the rest of the test, so the bridge passed to
        // later calls has no effect.
        if (!m_other)
            m_other = bound(bridge, "other", -1);
        return m_other;
    }
    CItemList* list = nullptr;
    CUIParam* m_other = nullptr;
};

TEST_F(Button, TheHookFollowsEveryEntryIntoAndExitFromPressed)
{
    CHookButton* b = button("b", {});
    command(b, "mouse-press", "press");
    command(b, "mouse-release", "release");
    command(b, "mouse-cancel", "cancel");
    ASSERT_EQ(errText(b->onMouseEnterTop()), "");
    EXPECT_TRUE(b->hasState(CString("hover")));
    // The hook is called from here on: true for the press, false for leaving, true for coming
    // back.
    ASSERT_EQ(errText(b->onMousePress(nullptr)), "");
    EXPECT_TRUE(b->hasState(CString("pushed")));
    EXPECT_EQ(b->getAttrInt("is-shadow-hidden"), 1);
    // Out with the button held, back in, out again, then the release elsewhere: a cancel.
    ASSERT_EQ(errText(b->onMouseExitTop()), "");
    EXPECT_FALSE(b->hasState(CString("pushed")));
    ASSERT_EQ(errText(b->onMouseEnterTop()), "");
    EXPECT_TRUE(b->hasState(CString("pushed")));
    ASSERT_EQ(errText(b->onMouseExitTop()), "");
    ASSERT_EQ(errText(b->onMouseCancel()), "");
    // The hook is not limited to real changes: the cancel reports false although leaving had
    // already done so. An override must accept the same state twice in a row.
    EXPECT_EQ(b->hooks, (std::vector<bool>{true, false, true, false, false}))
        << "false twice: leave, then cancel";
    EXPECT_FALSE(b->isPushed());
    EXPECT_EQ(b->getAttrInt("is-shadow-hidden"), 0);
    // A plain click.
    b->hooks.clear();
    // The pointer last left the button and has not entered again, yet a direct press still pushes
    // it.
    ASSERT_EQ(errText(b->onMousePress(nullptr)), "");
    ASSERT_EQ(errText(b->onMouseRelease(nullptr)), "");
    EXPECT_EQ(b->hooks, (std::vector<bool>{true, false}));
    // The probe was not emptied in between, so this covers both passes. Leaving and re-entering
    // with the button held ran no command of their own: the first pass gives one "press" and one
    // "cancel".
    EXPECT_EQ(probe->take(), (std::vector<std::string>{"press", "cancel", "press", "release"}));
}

TEST_F(Button, RightEventsDoNothingWithoutTheirFlag)
{
    // The word is both the flag's value and the button's name, so the two buttons can exist side
    // by side under one root.
    for (const char* allowed : {"false", "true"})
    {
        SCOPED_TRACE(allowed);
        CHookButton* b = button(allowed, {{"is-right-click-allowed", allowed}});
        command(b, "mouse-press-r", "press-r");
        command(b, "mouse-release-r", "release-r");
        command(b, "mouse-cancel-r", "cancel-r");
        ASSERT_EQ(errText(b->onMousePressR(nullptr)), "");
        EXPECT_EQ(b->hasState(CString("pushed")), allowed[0] == 't');
        ASSERT_EQ(errText(b->onMouseReleaseR(nullptr)), "");
        // Called after the push has already ended with the release. With the flag set, the cancel
        // command runs all the same, hence "cancel-r" in the expected lines.
        ASSERT_EQ(errText(b->onMouseCancelR()), "");
        if (allowed[0] == 'f')
        {
            // Without the flag the press stops before the hook, not merely before the commands.
            EXPECT_TRUE(b->hooks.empty());
            EXPECT_TRUE(probe->take().empty());
        }
        else
            EXPECT_EQ(probe->take(), (std::vector<std::string>{"press-r", "release-r", "cancel-r"}));
    }
}

TEST_F(Button, APopupOpenedByThePressEndsThePushAndKeepsTheButtonActiveUntilClosed)
{
    // Three selectable items, because a click on one or two moves the selection instead, as the
    // short-list test shows.
    CHookButton* b = listButton("a;b;c", "0");
    add(ui, "popup", "core:object");
    CObject* params = build(ui, "popup-params", "core:object", {{"popup-tag", "ui:popup-list"}});
    // The command targets the button itself, so its own press runs the popup check, with the
    // popup's tag taken from the params object.
    build(b, "cmd-press", "ui:view-command",
          {{"on-event", "mouse-press"},
           {"run-event", "popup-toggle-check-press"},
           {"run-event-target", text(b->getFullName())},
           {"run-event-params", text(params->getFullName())}});
    // The whole chain runs inside this call: the command starts the check, the shared data notes
    // the popup and at once runs "popup-created" on the button. That is why the push is over and
    // the button active before the call returns.
    ASSERT_EQ(errText(b->onMousePress(nullptr)), "");
    EXPECT_FALSE(b->isPushed());
    EXPECT_FALSE(b->hasState(CString("pushed")));
    EXPECT_EQ(b->getAttrInt("is-active"), 1);
    EXPECT_TRUE(b->isActive());
    EXPECT_EQ(b->hooks, (std::vector<bool>{false})) << "told the push ended, never that it began";
    ASSERT_EQ(errText(b->onMouseRelease(nullptr)), "");
    // A second press while the popup exists opens nothing.
    auto* shared = static_cast<CPopupSharedData*>(ui->findObject(CString("ui.window-shared-data")));
    // Read after the release, so a count of 1 also shows that the release opened no second popup.
    const size_t opened = shared->popups.size();
    EXPECT_EQ(opened, 1u) << "the first press opened the popup";
    ASSERT_EQ(errText(b->onMousePress(nullptr)), "");
    EXPECT_EQ(shared->popups.size(), opened);
    // The shared data does not close popups by itself, so the closing event is run by hand.
    EXPECT_EQ(run(b, "popup-closed"), "");
    EXPECT_EQ(b->getAttrInt("is-active"), 0);
    EXPECT_FALSE(b->isActive());
}

TEST_F(Button, EmptyAndUndefinedLists)
{
    CHookButton* b = listButton("", "0");
    EXPECT_EQ(b->getAttrInt("is-item-list-empty"), 1);
    EXPECT_EQ(b->getAttrInt("is-value-undefined"), 1);
    EXPECT_TRUE(b->isDisabled());
    // setItems also raises "dynamic-list-updated", which is how the button learns of the new
    // items. A list holding just "---" counts as empty.
    ASSERT_EQ(errText(list->setItems("---")), "");
    EXPECT_EQ(b->getAttrInt("is-item-list-empty"), 1);
    EXPECT_TRUE(b->isDisabled());
    ASSERT_EQ(errText(list->setItems("Low")), "");
    EXPECT_EQ(b->getAttrInt("is-item-list-empty"), 0);
    EXPECT_EQ(b->getAttrInt("is-value-undefined"), 0);
    EXPECT_FALSE(b->isDisabled()) << "a real item enables it again";
    // The list still holds "Low" here, so the undefined value comes from the title text alone. An
    // undefined title does not disable the button; an empty list does.
    for (const char* title : {"---", "?"})
    {
        ASSERT_EQ(set(b, "title", title), "");
        EXPECT_EQ(b->getAttrInt("is-value-undefined"), 1) << title;
        EXPECT_FALSE(b->isDisabled()) << title;
    }
    ASSERT_EQ(set(b, "title", "Low"), "");
    EXPECT_EQ(b->getAttrInt("is-value-undefined"), 0);
    // The button's own flag and an empty list are separate reasons to be disabled. Refreshing the
    // list with real items lifts the second and must leave the first.
    ASSERT_EQ(set(b, "is-disabled", "true"), "");
    ASSERT_EQ(errText(list->setItems("Low;High")), "");
    EXPECT_TRUE(b->isDisabled()) << "the flag still holds";
}

TEST_F(Button, AClickOnAShortListMovesToTheNextSelectableItem)
{
    struct Case
    {
        const char* items;
        const char* selected;
        std::vector<std::string> raised;
    };
    // From 1 in "a;b" the click wraps to 0, and a lone "a" is raised again. Negative selections,
    // -1 or lower, lead to item 0. If the second entry is a separator or unavailable, nothing is
    // raised, and three items are too many to step through by clicking.
    const Case cases[] = {
        {"a;b", "1", {"popup-result index=0"}},
        {"a", "0", {"popup-result index=0"}},
        {"a;b", "-1", {"popup-result index=0"}},
        {"a;b", "-7", {"popup-result index=0"}},
        {"a;[IMG=is.button#HR:Action]", "0", {}},
        {"a;[N/A] b", "0", {}},
        {"", "0", {}},
        {"a;b;c", "0", {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.items) + " at " + c.selected);
        CHookButton* b = listButton(c.items, c.selected);
        ASSERT_EQ(run(b, "popup-toggle-check-release"), "");
        EXPECT_EQ(probe->take(), c.raised);
        // The next round builds a button and a list under the same names, so both go first.
        b->release();
        list->release();
    }
}

TEST_F(Button, StepsWrapAndSkipSeparatorsUnavailableAndDisabledItems)
{
    struct Case
    {
        const char* items;
        const char* disabled;
        const char* selected;
        int step;
        const char* raised; // null: nothing
    };
    // From 2 of three, step 1 passes the end and lands on 0; from 0, step -1 lands on 2. In the
    // third case 1 is a separator and 2 is unavailable, so the step ends on 3. In the fifth, 1 and
    // 2 are both ruled out, the search comes back to its start and raises nothing.
    const Case cases[] = {
        {"a;b;c", "", "2", 1, "popup-result combine-changes=1 index=0 text=a"},
        {"a;b;c", "", "0", -1, "popup-result combine-changes=1 index=2 text=c"},
        {"a;[IMG=is.button#HR:Action];[N/A] x;d", "", "0", 1,
         "popup-result combine-changes=1 index=3 text=d"},
        {"a;b;c;d", "1,2", "0", 1, "popup-result combine-changes=1 index=3 text=d"},
        {"a;[N/A] b;c", "2", "0", 1, nullptr},
        {"", "", "0", 1, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.items) + " from " + c.selected);
        CHookButton* b = listButton(c.items, c.selected, c.disabled);
        ASSERT_EQ(errText(b->selectNextItem(c.step, true)), "");
        // The null check must come first, since a std::string cannot be made from a null pointer.
        const std::vector<std::string> expected =
            c.raised ? std::vector<std::string>{c.raised} : std::vector<std::string>{};
        EXPECT_EQ(probe->take(), expected);
        b->release();
        list->release();
    }
}

TEST_F(Button, TheWheelAndTheExtraButtonsStep)
{
    CHookButton* b = listButton("a;b;c", "1", "", "true");
    command(b, "mouse-xbutton-release", "xbutton", "xbutton");
    // Without global settings the data set's defaults hold: the wheel is off on lists.
    EXPECT_EQ(run(b, "mouse-wheel", {{"delta", "-1"}}), "");
    EXPECT_TRUE(probe->take().empty());
    build(ui, "global-settings", "ui:global-settings", {{"is-mouse-wheel-on-lists", "true"}});
    ASSERT_TRUE(CGlobalSettings::settingsOf(b).mouseWheelOnLists);
    // The selection stays at 1 throughout, because the probe records the result without applying
    // it. So -1 gives 2 and 1 gives 0 in each round, and a delta of 0 is handled like a positive
    // one.
    const std::pair<const char*, const char*> wheel[] = {{"-1", "2"}, {"1", "0"}, {"0", "0"}};
    for (const auto& [delta, index] : wheel)
    {
        SCOPED_TRACE(delta);
        EXPECT_EQ(run(b, "mouse-wheel", {{"delta", delta}}), "");
        // The wheel arrives as an extra button: 1 for a negative delta, 2 otherwise. The command
        // runs before the step, and the order of the lines checks that.
        const std::string forward = std::string(delta)[0] == '-' ? "1" : "2";
        EXPECT_EQ(probe->take(),
                  (std::vector<std::string>{"xbutton xbutton=" + forward,
                                            std::string("popup-result combine-changes=1 index=") + index +
                                                " text=" + (index[0] == '2' ? "c" : "a")}));
    }
    // Buttons 1 and 2 step through the list; 3 has no direction.
    EXPECT_EQ(run(b, "mouse-xbutton-release", {{"xbutton", "3"}}), "");
    EXPECT_EQ(probe->take(), (std::vector<std::string>{"xbutton xbutton=3"})) << "the command only";
}

TEST_F(Button, WithoutExtraButtonsAllowedOnlyTheCommandRunsAndADisabledWheelNothing)
{
    // The wheel is switched on for lists, so what is held back below is due to the buttons' own
    // flags.
    build(ui, "global-settings", "ui:global-settings", {{"is-mouse-wheel-on-lists", "true"}});
    CHookButton* b = listButton("a;b;c", "1");
    command(b, "mouse-xbutton-release", "xbutton", "xbutton");
    EXPECT_EQ(run(b, "mouse-wheel", {{"delta", "-1"}}), "");
    EXPECT_EQ(probe->take(), (std::vector<std::string>{"xbutton xbutton=1"}));
    CHookButton* off = button(
        "off",
        {{"is-mouse-wheel-disabled", "true"}, {"item-list", "ui.list"}, {"is-x-button-allowed", "true"}});
    command(off, "mouse-xbutton-release", "xbutton", "xbutton");
    EXPECT_EQ(run(off, "mouse-wheel", {{"delta", "-1"}}), "");
    // Disabling the wheel also silences the extra-button event when it is run directly, command
    // included, even though extra buttons are allowed here.
    EXPECT_EQ(run(off, "mouse-xbutton-release", {{"xbutton", "1"}}), "");
    EXPECT_TRUE(probe->take().empty());
}

TEST_F(Button, TheActivityParamFollowsBothWays)
{
    // "plugin.mono" (0 to 10) holds 2 at first: the button starts active.
    CParamBridge* sw = addBridge("mono-bridge", "plugin.mono");
    CHookButton* b = button("b", {});
    addUIParam(b, "ui-param-activity", {{"bridge", text(sw->getFullName())}, {"element", "0"}});
    tick();
    // Drops the requests made while building, so the counts below start from zero.
    audio->requests.clear();
    EXPECT_FALSE(b->isDisabled());
    EXPECT_TRUE(b->isActive());
    EXPECT_EQ(b->getAttrInt("is-active"), 1);
    // "is-active" set as a view command sets it: one change bracket, one undo step, each way.
    auto changes = [&]
    {
        // Taking the names empties the record, so each call counts the changes since the one
        // before.
        const std::vector<std::string> names = audio->takeNames();
        return std::count(names.begin(), names.end(), "change-param");
    };
    ASSERT_EQ(set(b, "is-active", "0"), "");
    EXPECT_FALSE(b->isActive());
    EXPECT_EQ(changes(), 1);
    tick();
    EXPECT_EQ(changes(), 0) << "the echo is not written back";
    EXPECT_EQ(other(sw)->getValues(0, -1).v[0], 0.0);
    ASSERT_EQ(set(b, "is-active", "1"), "");
    EXPECT_TRUE(b->hasState(CString("active")));
    EXPECT_EQ(changes(), 1);
    tick();
    EXPECT_EQ(changes(), 0);
    // On is written as exactly 1, although the parameter held 2 when the button first showed as
    // active.
    EXPECT_EQ(other(sw)->getValues(0, -1).v[0], 1.0);
    const std::vector<std::string> steps = history();
    EXPECT_EQ(std::count(steps.begin(), steps.end(), "Delay change"), 2) << ::testing::PrintToString(steps);

    // Updates from the parameter: the value rounded half away from zero, any non-zero integer on.
    const std::pair<double, bool> updates[] = {{0.49, false}, {0.5, true}, {0.0, false}, {1.49, true}};
    // Each value flips the state left by the one before, starting from on, so a missed update
    // cannot pass unnoticed.
    for (const auto& [value, active] : updates)
    {
        SCOPED_TRACE(value);
        CUIParam* o = other(sw);
        o->beginChange(0, -1, nullptr, false);
        o->setPlainValues(0, -1, plain(value));
        o->endChange(false);
        tick();
        // Removes the requests of the other ui-param's own change; after one more tick, any change
        // counted would be the button's.
        audio->requests.clear();
        EXPECT_EQ(b->isActive(), active);
        EXPECT_EQ(b->hasState(CString("active")), active);
        EXPECT_EQ(b->getAttrInt("is-active"), active ? 1 : 0);
        tick();
        EXPECT_EQ(changes(), 0) << "nothing written back";
    }
}

// A switch as the data makes the Bypass one: a "toggle" command of "is-active" on the release. Each click
// flips the parameter, as one undo step.
TEST_F(Button, AClickOnASwitchFlipsItOneStepEachWay)
{
    CParamBridge* sw = addBridge("switch-bridge", "plugin.mono");
    CHookButton* b = button("switch", {});
    build(b, "toggle", "ui:view-command", {{"on-event", "mouse-release"}, {"toggle-attr", "is-active"}});
    addUIParam(b, "ui-param-activity", {{"bridge", text(sw->getFullName())}, {"element", "0"}});
    tick();
    // The order of the rounds below depends on this start: the first click must switch off and
    // write 0, the second must switch on and write 1.
    ASSERT_TRUE(b->isActive());
    const size_t steps = history().size();
    for (const auto& [value, active] : {std::pair{0.0, false}, std::pair{1.0, true}})
    {
        SCOPED_TRACE(value);
        ASSERT_EQ(errText(b->onMousePress(nullptr)), "");
        ASSERT_EQ(errText(b->onMouseRelease(nullptr)), "");
        tick();
        EXPECT_EQ(b->isActive(), active);
        EXPECT_EQ(other(sw)->getValues(0, -1).v[0], value);
    }
    const std::vector<std::string> after = history();
    EXPECT_EQ(after.size(), steps + 2) << ::testing::PrintToString(after);
}

// The rounding of the activity value on a ui-param of its own number (-1 to 1): half away from zero.
TEST_F(Button, TheActivityValueRoundsHalfAwayFromZero)
{
    CHookButton* b = button("b", {});
    // This ui-param holds its own number and needs no bridge. Its range reaches below zero, which
    // the 0 to 10 of "plugin.mono" does not: -0.5 becomes -1 and is on, -0.49 becomes 0 and is
    // off.
    CUIParam* p =
        addUIParam(b, "ui-param-activity",
                   {{"is-simple-attr", "true"}, {"simple-min-value", "-1"}, {"simple-max-value", "1"}});
    ASSERT_TRUE(p);
    const std::pair<const char*, bool> values[] = {
        {"0.49", false}, {"0.5", true}, {"0", false}, {"-0.5", true}, {"-0.49", false}};
    for (const auto& [value, on] : values)
    {
        SCOPED_TRACE(value);
        ASSERT_EQ(set(p, "shared-attribute-value", value), "");
        EXPECT_EQ(b->isActive(), on);
    }
}

} // namespace
} // namespace zek::test
