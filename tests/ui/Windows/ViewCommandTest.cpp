// The command interpreter: a push button without code, the order of the actions, the arguments of a
// run-event (parameter kinds, popup-tag precedence, forwarded arguments, bridged runs), missing targets,
// attribute toggles, conditions while a morph runs, and commands that release their own view.
#include "CSharedAttribute.h"
#include "ScriptTestSupport.h"

namespace zek::test
{
namespace
{

using Lines = std::vector<std::string>;

// Each test builds a view with commands as children, sends it events with run() and compares what
// the targets noted in the journal. takeJournal() hands over the lines and empties the journal, so
// each check sees just the lines since the one before. Errors come back as text, with an empty
// text for success.
class ViewCommandTest : public ScriptFixture
{
protected:
    // Adds one argument for a run-event, where "attr" is the argument's name and "value" its text.
    // An error while building is dropped, so a parameter that failed would show up only as an
    // argument missing from the journal.
    static void param(CObject* parent, const char* name, const char* attr, const char* value)
    {
        CObject* p = nullptr;
        freeError(buildChild(parent, "ui:param-data", name, {{"attr", attr}, {"value", value}}, p));
    }
};

TEST_F(ViewCommandTest, APlainViewWithTwoCommandsIsAPushButton)
{
    CScriptView* v =
        view(top, "button", {},
             [&](CObject* b)
             {
                 command(b, "press", {{"on-event", "mouse-press"}, {"set-state", "pressed"}});
                 command(b, "release", {{"on-event", "mouse-release"}, {"unset-state", "pressed"}});
             });
    // The argument "x" is not used by the command; an event's arguments do not stop a command that
    // asks for none.
    EXPECT_EQ(run(v, "mouse-press", {{"x", "3"}}), "");
    EXPECT_TRUE(v->hasState(CString("pressed")));
    EXPECT_EQ(run(v, "mouse-release"), "");
    EXPECT_FALSE(v->hasState(CString("pressed")));
    // No command for the event: nothing, successfully; the key, wheel, focus and blur events do nothing.
    for (const char* e : {"mouse-press-r", "key-press", "key-release", "mouse-wheel", "focus", "blur"})
        EXPECT_EQ(run(v, e), "") << e;
    // Setting and unsetting a state without attributes writes nothing to the view, so the journal
    // stays empty although both commands ran.
    EXPECT_EQ(takeJournal(), Lines{});
}

TEST_F(ViewCommandTest, OneCommandRunsItsActionsInTheFixedOrder)
{
    CObject* home = add(ui, "data");
    CObject* sharedObject =
        build(home, "core:shared-attribute", "drag",
              {{"storage-type", "global"}, {"attribute", "drag-precision"}, {"def-value", "0.8"}});
    auto* shared = static_cast<CSharedAttribute*>(sharedObject);
    EXPECT_EQ(firstLine(shared->setValue(CString("0.2"))), "");
    // The new value is read back only after the posted work has run. The reset at the end of the
    // test is drained in the same way before it is checked.
    drainPosts();
    EXPECT_EQ(text(shared->readAttrString("drag-precision")), "0.2");

    CScriptView* v =
        view(top, "v", {{"note", "base"}},
             [&](CObject* o)
             {
                 viewState(o, "s", {{"state-name", "s"}, {"state-attrs", "note"}, {"note", "s-on"}});
                 viewState(o, "u", {{"state-name", "u"}, {"state-attrs", "note"}, {"note", "u-on"}});
                 // The attributes in the reverse of the order in which they take effect.
                 command(o, "all",
                         {{"on-event", "mouse-press"},
                          {"reset-shared-attr", "ui.data.drag"},
                          {"toggle-attr", "flag"},
                          {"set-attr-value", "attr"},
                          {"set-attr", "note"},
                          {"toggle-state", "u"},
                          {"unset-state", "t"},
                          {"set-state", "s"},
                          {"run-event-target", "ui.sink"},
                          {"run-event", "take"}});
             });
    // Drops what was noted while the view was being built, so that the comparison below starts
    // from an empty journal.
    takeJournal();
    EXPECT_EQ(run(v, "mouse-press"), "");
    // The event goes out first, before any state changes. The state actions follow: "s" writes
    // s-on, noted twice, and the toggled "u" then wins with u-on. After them "set-attr" overwrites
    // the note with its own value, and the toggled flag comes last. Moving any action would change
    // this list.
    EXPECT_EQ(takeJournal(),
              (Lines{"sink take", "v note=s-on", "v note=s-on", "v note=u-on", "v note=attr", "v flag=1"}));
    drainPosts();
    // Resetting brings back the "def-value" 0.8 in place of the 0.2 stored above.
    EXPECT_EQ(text(shared->readAttrString("drag-precision")), "0.8");
}

TEST_F(ViewCommandTest, RunEventArguments)
{
    CScriptView* v = view(
        top, "v", {},
        [&](CObject* o)
        {
            command(o, "typed",
                    {{"on-event", "mouse-press"}, {"run-event", "take"}, {"run-event-target", "ui.sink"}},
                    [&](CObject* c)
                    {
                        // The kind follows from the text: "5" arrives as an int, "true" as a bool
                        // and "abc" as a string. The journal lists them by name, b, n, s, and not
                        // in the order in which they were added.
                        param(c, "p1", "n", "5");
                        param(c, "p2", "b", "true");
                        param(c, "p3", "s", "abc");
                    });
            // Arguments from another object; its own "popup-tag" beats a parameter of that name, and
            // a forwarded argument beats both.
            CObject* args = add(o, "args");
            param(args, "p", "popup-tag", "from-param");
            freeError(args->setAttrFromText(CString("popup-tag"), CString("from-object"), true));
            command(o, "popup",
                    {{"on-event", "mouse-release"},
                     {"run-event", "take"},
                     {"run-event-target", "ui.sink"},
                     {"run-event-params", "^args"}});
            command(o, "forward",
                    {{"on-event", "mouse-move"},
                     {"run-event", "take"},
                     {"run-event-target", "ui.sink"},
                     {"run-event-params", "^args"},
                     {"run-event-forward-params", "popup-tag absent x"}});
        });
    EXPECT_EQ(run(v, "mouse-press"), "");
    EXPECT_EQ(run(v, "mouse-release"), "");
    EXPECT_EQ(run(v, "mouse-move", {{"popup-tag", "forwarded"}, {"x", "1.5"}, {"y", "2"}}), "");
    // Without incoming arguments nothing is forwarded.
    EXPECT_EQ(firstLine(v->runCommand(CString("mouse-move"), nullptr)), "");
    EXPECT_EQ(takeJournal(),
              (Lines{"sink take b=bool:true n=int:5 s=string:abc", "sink take popup-tag=string:from-object",
                     "sink take popup-tag=string:forwarded x=string:1.5",
                     "sink take popup-tag=string:from-object"}));

    // A child of another tag under the parameter object.
    CObject* bad = command(
        v, "bad", {{"on-event", "mouse-press-r"}, {"run-event", "take"}, {"run-event-target", "ui.sink"}});
    // This command names no parameter object, so its own children are read as parameters. The
    // stray child makes the run fail before the event is sent, which is why the sink notes
    // nothing.
    add(bad, "stray");
    EXPECT_EQ(run(v, "mouse-press-r"), "Unexpected tag 'core:object', expected <param>.");
    EXPECT_EQ(takeJournal(), Lines{});
}

TEST_F(ViewCommandTest, AMissingTargetIsLoggedOnceAndTheNextTargetRuns)
{
    CScriptView* v = view(top, "v", {},
                          [&](CObject* o)
                          {
                              command(o, "c",
                                      {{"on-event", "mouse-press"},
                                       {"run-event", "take"},
                                       {"run-event-target", "ui.nowhere  ui.sink"}});
                              command(o, "none", {{"on-event", "mouse-release"}, {"run-event", "take"}});
                          });
    // A missing target does not make the run fail; it is logged with the event and the view's
    // path, so that the faulty command can be found.
    EXPECT_EQ(run(v, "mouse-press"), "");
    EXPECT_EQ(takeJournal(), Lines{"sink take"});
    EXPECT_EQ(logLines(), Lines{"Target not found: 'ui.nowhere' (command mouse-press) // ui.root-view.v"});
    // "run-event" without targets runs nothing.
    EXPECT_EQ(run(v, "mouse-release"), "");
    EXPECT_EQ(takeJournal(), Lines{});
}

// An error returned by a target is passed up, unlike a target that is missing. It ends the command
// before its "set-state" and also skips the second command for the same event. A target that does
// not know the event counts as an error too.
TEST_F(ViewCommandTest, TargetErrorsEndTheRun)
{
    CScriptView* v = view(
        top, "v", {},
        [&](CObject* o)
        {
            command(o, "c1",
                    {{"on-event", "mouse-press"},
                     {"run-event", "fail"},
                     {"run-event-target", "ui.sink"},
                     {"set-state", "never"}});
            command(o, "c2",
                    {{"on-event", "mouse-press"}, {"run-event", "take"}, {"run-event-target", "ui.sink"}});
            command(
                o, "c3",
                {{"on-event", "mouse-release"}, {"run-event", "nothing"}, {"run-event-target", "ui.sink"}});
        });
    EXPECT_EQ(run(v, "mouse-press"), "Sink failed.");
    EXPECT_EQ(takeJournal(), Lines{"sink fail"});
    EXPECT_FALSE(v->hasState(CString("never")));
    EXPECT_EQ(run(v, "mouse-release"), "Unknown event 'nothing'.");
}

TEST_F(ViewCommandTest, ABridgedRunEventArrivesWhenTheMainLoopRuns)
{
    CScriptView* v = view(top, "v", {},
                          [&](CObject* o)
                          {
                              command(o, "c",
                                      {{"on-event", "mouse-press"},
                                       {"run-event", "take"},
                                       {"run-event-target", "ui.sink"},
                                       {"is-run-event-bridged", "true"}});
                          });
    EXPECT_EQ(run(v, "mouse-press"), "");
    // The run has already succeeded, yet nothing has arrived: a bridged event is only posted. An
    // error in its handler can therefore not come back through run().
    EXPECT_EQ(takeJournal(), Lines{});
    drainPosts();
    Lines got = takeJournal();
    ASSERT_EQ(got.size(), 1u);
    // The bridge adds the sender's and the listener's path to the arguments. Searching for each
    // one keeps the check independent of their order and of further arguments.
    EXPECT_NE(got[0].find("sender=string:ui.root-view.v"), std::string::npos) << got[0];
    EXPECT_NE(got[0].find("listener=string:ui.sink"), std::string::npos) << got[0];
}

TEST_F(ViewCommandTest, ToggleAttrStoresTheIntegerOpposite)
{
    struct Case
    {
        const char* before; // null: no attribute
        int32_t after;
    } cases[] = {{"true", 0}, {nullptr, 1}, {"false", 1}, {"0", 1}, {"2", 0}, {"abc", 1}};
    for (const Case& c : cases)
    {
        CScriptView* v = view(top, "v", {},
                              [&](CObject* o) {
                                  command(o, "c",
                                          {{"on-event", "mouse-press"},
                                           {"toggle-attr", "x"},
                                           {"toggle-attr-target", "ui.sink"}});
                              });
        if (c.before)
            freeError(sink->setAttrFromText(CString("x"), CString(c.before), true));
        EXPECT_EQ(run(v, "mouse-press"), "");
        CAttrValue* x = sink->findAttrChars("x");
        ASSERT_NE(x, nullptr);
        // Even when the attribute held the text "true", the toggled value is stored as an integer
        // and not as text.
        EXPECT_EQ(x->kind(), CAttrValue::kInt);
        EXPECT_EQ(sink->readAttrInt("x"), c.after) << (c.before ? c.before : "(none)");
        v->release();
        CAttrMap none;
        freeError(sink->setAttrFromText(CString("x"), CString(), true));
    }
}

// Two commands wait for the same event under opposite conditions, so outside a morph exactly one
// of them runs. While the view is morphing into the state neither condition holds, and a move of
// the mouse in that time triggers nothing.
TEST_F(ViewCommandTest, AConditionalCommandWaitsForTheMorphsToEnd)
{
    CScriptView* v = view(top, "v", {{"color-state", "c"}},
                          [&](CObject* o)
                          {
                              viewState(o, "s",
                                        {{"state-name", "on"},
                                         {"state-attrs", "color-state"},
                                         {"color-state", "-on"},
                                         {"morph-duration", "1"}});
                              command(o, "c",
                                      {{"on-event", "mouse-move"},
                                       {"condition-state-set", "on"},
                                       {"run-event", "take"},
                                       {"run-event-target", "ui.sink"}});
                              command(o, "u",
                                      {{"on-event", "mouse-move"},
                                       {"condition-state-unset", "on"},
                                       {"run-event", "hook"},
                                       {"run-event-target", "ui.sink"}});
                          });
    EXPECT_EQ(run(v, "mouse-move"), "");
    EXPECT_EQ(takeJournal(), Lines{"sink hook"});
    // The state's duration of 1 makes this start a morph instead of switching at once.
    EXPECT_EQ(firstLine(v->setState(CString("on"), false)), "");
    EXPECT_EQ(run(v, "mouse-move"), "");
    EXPECT_EQ(takeJournal(), Lines{}); // morphing: both skipped
    EXPECT_EQ(renderAt(1.0), "");
    EXPECT_EQ(renderAt(1.0), "");
    // Checked after two ticks at the same time, so the test does not depend on a single tick being
    // enough to finish the morph.
    EXPECT_FALSE(v->stateData()->lookMorphRunning);
    EXPECT_EQ(run(v, "mouse-move"), "");
    EXPECT_EQ(takeJournal(), Lines{"sink take"});
}

TEST_F(ViewCommandTest, RegistryKeepsACommandOnceAndDropsEmptyEntries)
{
    CScriptView* v = view(top, "v");
    CObject* c = command(
        v, "c", {{"on-event", "mouse-press"}, {"run-event", "take"}, {"run-event-target", "ui.sink"}});
    // The command entered itself for its event when it was built. Adding it again must not make it
    // run twice.
    v->addCommand(CString("mouse-press"), c);
    EXPECT_EQ(run(v, "mouse-press"), "");
    EXPECT_EQ(takeJournal(), Lines{"sink take"});
    c->release();
    // Releasing the last command of an event removes the event's entry as well, so no empty list
    // stays behind in the map.
    EXPECT_EQ(v->stateData()->commands.find(CString("mouse-press")), nullptr);
    EXPECT_EQ(run(v, "mouse-press"), "");
    EXPECT_EQ(takeJournal(), Lines{});

    std::string error;
    build(ui, "ui:view-command", "orphan", {{"on-event", "x"}}, {}, &error);
    // Searched for within the text, as the error may carry more than this sentence.
    EXPECT_NE(error.find("Parent object is not a view."), std::string::npos);
}

TEST_F(ViewCommandTest, ACommandThatReleasesItsViewEndsTheRun)
{
    // The view sits in a holder, so that the target can release it indirectly, by releasing its
    // parent.
    CObject* holder = view(top, "holder");
    CScriptView* v = view(
        holder, "v", {},
        [&](CObject* o)
        {
            command(o, "kill",
                    {{"on-event", "mouse-press"},
                     {"run-event", "hook"},
                     {"run-event-target", "ui.sink"},
                     {"set-state", "after"},
                     {"set-attr", "note"},
                     {"set-attr-value", "x"}});
            command(o, "next",
                    {{"on-event", "mouse-press"}, {"run-event", "take"}, {"run-event-target", "ui.sink"}});
        });
    (void)v;
    // The hook runs inside the view's own command. After it returns, the run may no longer touch
    // the view or its commands, neither for the remaining actions of "kill" nor for "next".
    sink->hook = [&](CEventArgs*) -> CErrorRecord*
    {
        holder->release();
        return nullptr;
    };
    // Through the event table, as the window sends it: the handler's view goes away mid-run.
    EXPECT_EQ(run(ui->findObject(CString("ui.root-view.holder.v")), "mouse-press"), "");
    // No "note=x" and no "take" follow, so the run stopped right after the event. It still reports
    // success, because a view that goes away is not an error.
    EXPECT_EQ(takeJournal(), Lines{"sink hook"});
    EXPECT_EQ(top->findObject(CString("ui.root-view.holder")), nullptr);

    // A command that removes a later command of the same run: that one is not run; one appended is.
    CScriptView* w = view(top, "w");
    command(w, "first",
            {{"on-event", "mouse-press"}, {"run-event", "hook"}, {"run-event-target", "ui.sink"}});
    CObject* second = command(
        w, "second", {{"on-event", "mouse-press"}, {"run-event", "take"}, {"run-event-target", "ui.sink"}});
    // Guards against a second call of the hook, which would release the second command again and
    // add another third one.
    bool once = false;
    sink->hook = [&](CEventArgs*) -> CErrorRecord*
    {
        if (once)
            return nullptr;
        once = true;
        second->release();
        command(w, "third", {{"on-event", "mouse-press"}, {"set-attr", "note"}, {"set-attr-value", "third"}});
        return nullptr;
    };
    EXPECT_EQ(run(w, "mouse-press"), "");
    // The run takes in changes made to the command list while it is going on: the released
    // "second" is passed over without being touched, and "third", appended during the first
    // command, still has its turn in the same run.
    EXPECT_EQ(takeJournal(), (Lines{"sink hook", "w note=third"}));
}

} // namespace
} // namespace zek::test
