// The control-event layer: hover through enter and exit, a failing "mouse-enter" command, the input flags
// read at init (only "is-click-through" follows later changes) and dropFocus.
#include "ScriptTestSupport.h"

namespace zek::test
{
namespace
{

using Lines = std::vector<std::string>;

class CtlEventsTest : public ScriptFixture
{
};

TEST_F(CtlEventsTest, EnterSetsHoverAndExitClearsIt)
{
    CScriptView* v = view(top, "v", {},
                          [&](CObject* o)
                          {
                              // The condition makes the order visible: the command runs only while
                              // "hover" is unset, so the sink's journal line would be missing if
                              // the state were set first.
                              command(o, "c",
                                      {{"on-event", "mouse-enter"},
                                       {"condition-state-unset", "hover"},
                                       {"run-event", "take"},
                                       {"run-event-target", "ui.sink"}});
                          });
    EXPECT_EQ(run(v, "mouse-enter"), "");
    EXPECT_TRUE(v->hasState(CString("hover")));
    EXPECT_EQ(takeJournal(), Lines{"sink take"}); // the commands run before "hover" is set
    EXPECT_EQ(run(v, "mouse-exit"), "");
    EXPECT_FALSE(v->hasState(CString("hover")));
    // A disabled view runs its own "mouse-exit".
    EXPECT_EQ(run(v, "mouse-enter"), "");
    // The view is entered again beforehand so that disabling it has a "hover" to clear; otherwise
    // the next check would hold trivially.
    EXPECT_EQ(set(v, "is-disabled", "true"), "");
    EXPECT_FALSE(v->hasState(CString("hover")));
}

TEST_F(CtlEventsTest, AFailingMouseEnterCommandLeavesTheViewWithoutHover)
{
    CScriptView* v = view(
        top, "v", {},
        [&](CObject* o) {
            command(o, "c",
                    {{"on-event", "mouse-enter"}, {"run-event", "fail"}, {"run-event-target", "ui.sink"}});
        });
    // The sink's error comes back as the result of the view's own event, and "hover", which is set
    // only after the commands, is never reached.
    EXPECT_EQ(run(v, "mouse-enter"), "Sink failed.");
    EXPECT_FALSE(v->hasState(CString("hover")));
}

TEST_F(CtlEventsTest, FlagsAreReadAtInitAndOnlyClickThroughFollowsLaterChanges)
{
    CScriptView* v = view(top, "v", {{"is-intercepting", "true"}, {"is-intercepting-allow-childs", "true"}});
    EXPECT_TRUE(v->isIntercepting());
    EXPECT_TRUE(v->isInterceptingAllowChilds());
    EXPECT_FALSE(v->isInterceptingHoverOther());
    EXPECT_FALSE(v->isClickThrough());
    EXPECT_EQ(set(v, "is-click-through", "true"), "");
    EXPECT_TRUE(v->isClickThrough());
    // The late change is accepted without an error, yet the getter keeps the value read at init;
    // the last check builds a new view with the attribute to show that it counts there.
    EXPECT_EQ(set(v, "is-focusable", "true"), "");
    EXPECT_FALSE(v->isFocusable());
    // Switching back off shows that the flag follows changes in both directions, and that "0"
    // reads as false.
    EXPECT_EQ(set(v, "is-click-through", "0"), "");
    EXPECT_FALSE(v->isClickThrough());
    EXPECT_TRUE(view(top, "f", {{"is-focusable", "true"}})->isFocusable());
}

TEST_F(CtlEventsTest, DropFocusRunsFocusLostOnTheWindow)
{
    CScriptView* v = view(top, "v");
    EXPECT_EQ(firstLine(v->dropFocus()), "");
    EXPECT_EQ(window->calls, Lines{"focus-lost"});
    // Without a window: nothing.
    CScriptView* lone = view(ui, "lone", {{"is-root-view", "true"}});
    EXPECT_EQ(firstLine(lone->dropFocus()), "");
    // The calls are not cleared in between, so the count stays at the first view's one entry; a
    // second would mean that the lone root had reached this window.
    EXPECT_EQ(window->calls.size(), 1u);
}

} // namespace
} // namespace zek::test
