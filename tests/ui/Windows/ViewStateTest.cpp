// View states and morphs on the fake clock: colour-state composition and look names, the look morph's
// chain (step above 0.95, a queued look, one tick after an immediate change), value morphs of opacity as
// written texts per render tick, "state-ready" and the end of the render subscription, and the errors of
// view states.
#include "ScriptTestSupport.h"

namespace zek::test
{
namespace
{

// Drives a scripted view through state changes and fake-clock render ticks, then compares three
// things: the look pair in its state data, the journal of attribute writes, and whether it still
// listens to the window's render event. The helpers build a view whose states change its colour
// state and whose "state-ready" command leaves a journal line, so the end of a morph chain shows
// up as text. Because building the view already runs that command once, tests empty the journal
// before the change they measure.
class ViewStateTest : public ScriptFixture
{
protected:
    // A view with a base colour state and two states a and b that append to it.
    CScriptView* colored(const char* bColor, const char* morph = "0")
    {
        return view(top, "v", {{"color-state", "btn"}},
                    [&](CObject* v)
                    {
                        // "state-attrs" lists the attributes the state takes over; the value
                        // beside it is what the state contributes. "-x" on the base "btn" gives
                        // "btn-x".
                        viewState(v, "sa",
                                  {{"state-name", "a"},
                                   {"state-attrs", "color-state"},
                                   {"color-state", "-x"},
                                   {"morph-duration", morph}});
                        viewState(v, "sb",
                                  {{"state-name", "b"},
                                   {"state-attrs", "color-state"},
                                   {"color-state", bColor},
                                   {"morph-duration", morph}});
                        // Writes an attribute each time a morph chain ends, which the journal
                        // records as "v note=ready".
                        command(
                            v, "ready",
                            {{"on-event", "state-ready"}, {"set-attr", "note"}, {"set-attr-value", "ready"}});
                    });
    }
    // Renders the pair as "'name' colour -> 'name' colour", displayed look first and morph target
    // second; equal halves mean there is nothing left to blend. The view must have a state record,
    // since stateData() is dereferenced unchecked.
    static std::string look(CScriptView* v)
    {
        const CViewStateData* d = v->stateData();
        return "'" + text(d->displayed.name) + "' " + text(d->displayed.colorState) + " -> '" +
               text(d->morphTo.name) + "' " + text(d->morphTo.colorState);
    }
};

// With both states set, "btn" takes "-x" from a and then "-y" from b, giving "btn-x-y". When b
// holds "/red", everything composed before it is dropped and "red" remains.
TEST_F(ViewStateTest, ColourStatesComposeInNameOrderAndASlashStartsAfresh)
{
    struct Case
    {
        const char* bColor;
        const char* expected;
    } cases[] = {{"-y", "'a b' btn-x-y -> 'a b' btn-x-y"}, {"/red", "'a b' red -> 'a b' red"}};
    for (const Case& c : cases)
    {
        CScriptView* v = colored(c.bColor);
        EXPECT_EQ(look(v), "'' btn -> '' btn");
        // The names are passed in reverse on purpose: the look comes out as 'a b', so the order of
        // the request does not matter.
        EXPECT_EQ(firstLine(v->setState(CString("b a"), false)), "");
        EXPECT_EQ(look(v), c.expected) << c.bColor;
        // The next case builds another view named "v" under the same parent, so this one and its
        // journal lines must go first.
        v->release();
        journal().clear();
    }
}

// No view state matches "z", so only the name of the look changes and the colour stays "btn". The
// change still goes through a whole chain: one render tick, one "state-ready", then the
// subscription ends.
TEST_F(ViewStateTest, AStateWithoutViewStateRenamesTheLookThenStateReadyRuns)
{
    CScriptView* v = colored("-y");
    // The first evaluation at creation ends its look morph at its start: "state-ready" once.
    EXPECT_EQ(takeJournal(), std::vector<std::string>{"v note=ready"});
    EXPECT_EQ(firstLine(v->setState(CString("z"), false)), "");
    // The look morph needs a tick: the displayed look is replaced now, the chain ends at the next render.
    EXPECT_EQ(look(v), "'z' btn -> 'z' btn");
    EXPECT_TRUE(v->stateData()->lookMorphRunning);
    EXPECT_TRUE(v->isListening(CString(windowPath().c_str()), CString("render")));
    EXPECT_EQ(takeJournal(), std::vector<std::string>{});
    EXPECT_EQ(renderAt(0.1), "");
    EXPECT_FALSE(v->stateData()->lookMorphRunning);
    EXPECT_EQ(takeJournal(), std::vector<std::string>{"v note=ready"});
    EXPECT_FALSE(v->isListening(CString(windowPath().c_str()), CString("render")));
    EXPECT_FALSE(v->isListeningToRender());
    // A further tick must leave the journal empty, otherwise "state-ready" would run more than
    // once per change.
    EXPECT_EQ(renderAt(0.2), "");
    EXPECT_EQ(takeJournal(), std::vector<std::string>{});
}

// The morph lasts one second and is eased as (1 - cos(pi t)) / 2, so 0.95 is passed between t =
// 0.8 and t = 0.86. Only then does the queued look become the target.
TEST_F(ViewStateTest, LookMorphStepsOnAboveNinetyFivePercentAndFollowsAQueuedLook)
{
    CScriptView* v = colored("-y", "1");
    takeJournal();
    EXPECT_EQ(firstLine(v->setState(CString("a"), false)), "");
    EXPECT_EQ(look(v), "'' btn -> 'a' btn-x");
    EXPECT_EQ(renderAt(0.5), "");
    EXPECT_NEAR(v->stateData()->fraction, 0.5, 1e-12);
    // A third look while the morph runs is queued.
    EXPECT_EQ(firstLine(v->setState(CString("b"), false)), "");
    EXPECT_EQ(look(v), "'' btn -> 'a' btn-x");
    EXPECT_EQ(renderAt(0.8), ""); // eased 0.9045: not yet
    EXPECT_EQ(look(v), "'' btn -> 'a' btn-x");
    EXPECT_EQ(renderAt(0.86), ""); // eased 0.9524: steps on, from where the morph ended
    EXPECT_EQ(look(v), "'a' btn-x -> 'a b' btn-x-y");
    // The second morph counts from the tick that started it, 0.86, so the tick at 1.36 is its
    // halfway point.
    EXPECT_EQ(v->stateData()->fraction, 0.0);
    EXPECT_EQ(renderAt(1.36), "");
    EXPECT_NEAR(v->stateData()->fraction, 0.5, 1e-12);
    EXPECT_EQ(takeJournal(), std::vector<std::string>{});
    // 1.04 seconds after the step at 0.86 the second morph is over and both halves are equal, yet
    // the chain is still marked as running. "state-ready" comes with the following tick, at 1.95.
    EXPECT_EQ(renderAt(1.9), "");
    EXPECT_EQ(look(v), "'a b' btn-x-y -> 'a b' btn-x-y");
    EXPECT_TRUE(v->stateData()->lookMorphRunning);
    EXPECT_EQ(renderAt(1.95), "");
    EXPECT_EQ(takeJournal(), std::vector<std::string>{"v note=ready"});
    EXPECT_FALSE(v->isListeningToRender());
}

// Uses one state, "dim", that replaces the opacity. Value morphs take their length from
// "duration", whereas the look morph takes its own from "morph-duration".
class OpacityMorphTest : public ViewStateTest
{
protected:
    CScriptView* fading(const char* base, const char* inState, const char* duration)
    {
        return view(top, "v", {{"opacity", base}},
                    [&](CObject* v)
                    {
                        viewState(v, "s",
                                  {{"state-name", "dim"},
                                   {"state-attrs", "opacity"},
                                   {"opacity", inState},
                                   {"duration", duration}});
                        command(
                            v, "ready",
                            {{"on-event", "state-ready"}, {"set-attr", "note"}, {"set-attr-value", "ready"}});
                    });
    }
};

TEST_F(OpacityMorphTest, TowardASmallerValueTheEndComesFirstAndTheMorphFinishesAfterItsDuration)
{
    CScriptView* v = fading("100%", "40%", "0.25");
    takeJournal();
    EXPECT_EQ(firstLine(v->setState(CString("dim"), false)), "");
    EXPECT_EQ(takeJournal(), std::vector<std::string>{"v opacity=40.0000%"});
    EXPECT_NEAR(v->opacity(), 0.4, 1e-12);
    // 0.2499 lies just short of the 0.25 duration: the end value is rewritten on every tick, but
    // the morph has not finished.
    for (double t : {0.1, 0.2499})
    {
        EXPECT_EQ(renderAt(t), "");
        EXPECT_EQ(takeJournal(), std::vector<std::string>{"v opacity=40.0000%"}) << t;
    }
    EXPECT_TRUE(v->isListeningToRender());
    EXPECT_EQ(renderAt(0.25), "");
    // The last tick writes the value before it runs "state-ready", so the command finds the final
    // opacity in place.
    EXPECT_EQ(takeJournal(), (std::vector<std::string>{"v opacity=40.0000%", "v note=ready"}));
    EXPECT_FALSE(v->isListeningToRender());
}

TEST_F(OpacityMorphTest, TowardALargerValueTheSineEaseIsWrittenPerTick)
{
    CScriptView* v = fading("40%", "100%", "1");
    takeJournal();
    EXPECT_EQ(firstLine(v->setState(CString("dim"), false)), "");
    // Expected text is 40 + 60 * (1 - cos(pi t)) / 2. At t = 0.25 the eased part is 0.1464, which
    // gives 48.7868%.
    struct Tick
    {
        double t;
        const char* written;
    } ticks[] = {{0.25, "48.7868%"}, {0.5, "70.0000%"}, {0.75, "91.2132%"}, {0.99, "99.9852%"}};
    // setState itself writes the first step, at fraction 0, so the starting value appears before
    // any tick.
    EXPECT_EQ(takeJournal(), std::vector<std::string>{"v opacity=40.0000%"});
    for (const Tick& k : ticks)
    {
        EXPECT_EQ(renderAt(k.t), "");
        EXPECT_EQ(takeJournal(), std::vector<std::string>{std::string("v opacity=") + k.written}) << k.t;
    }
    EXPECT_EQ(renderAt(1.0), "");
    EXPECT_EQ(takeJournal(), (std::vector<std::string>{"v opacity=100.0000%", "v note=ready"}));
    EXPECT_NEAR(v->opacity(), 1.0, 1e-12);
}

// A percentage and a plain number are not blended: despite the duration of 1 the new value is
// written inside setState and "state-ready" follows in the same call.
TEST_F(OpacityMorphTest, APercentBaseAndAPlainStateValueAreWrittenAtOnceAsADouble)
{
    CScriptView* v = fading("100%", "0.5", "1");
    takeJournal();
    EXPECT_EQ(firstLine(v->setState(CString("dim"), false)), "");
    // The double 0.5 (its text has four decimals), no percent text.
    EXPECT_EQ(takeJournal(), (std::vector<std::string>{"v opacity=0.5000", "v note=ready"}));
    EXPECT_EQ(v->findAttrChars("opacity")->kind(), CAttrValue::kDouble);
    EXPECT_FALSE(v->isListeningToRender());
}

TEST_F(OpacityMorphTest, ImmediateEndsValueMorphsAtOnceAndTheLookMorphOneTickLater)
{
    CScriptView* v =
        view(top, "v", {{"opacity", "100%"}, {"color-state", "c"}},
             [&](CObject* v)
             {
                 viewState(v, "s",
                           {{"state-name", "dim"},
                            {"state-attrs", "opacity color-state"},
                            {"opacity", "40%"},
                            {"color-state", "-d"},
                            {"duration", "1"},
                            {"morph-duration", "1"}});
                 command(v, "ready",
                         {{"on-event", "state-ready"}, {"set-attr", "note"}, {"set-attr-value", "ready"}});
             });
    // The change and the later tick share the time 5.0, so no time passes between them. What ends
    // the look morph is the tick itself.
    windowData->frameTime = 5.0;
    takeJournal();
    EXPECT_EQ(firstLine(v->setState(CString("dim"), true)), "");
    // The value morph ends on its first step and runs "state-ready" for itself; the look waits a tick.
    EXPECT_EQ(takeJournal(), (std::vector<std::string>{"v opacity=40.0000%", "v note=ready"}));
    EXPECT_EQ(text(v->stateData()->displayed.colorState), "c-d");
    EXPECT_TRUE(v->stateData()->lookMorphRunning);
    EXPECT_EQ(renderAt(5.0), "");
    // This is the second "state-ready" for one setState: the first belonged to the value morph,
    // this one to the look.
    EXPECT_EQ(takeJournal(), std::vector<std::string>{"v note=ready"});
    EXPECT_FALSE(v->isListeningToRender());
}

TEST_F(ViewStateTest, AFailingStateReadyCommandRunsAgainAtEachTick)
{
    CScriptView* v = view(
        top, "v", {{"color-state", "c"}},
        [&](CObject* o) {
            viewState(o, "s", {{"state-name", "x"}, {"state-attrs", "color-state"}, {"color-state", "-x"}});
        });
    // Added after the view is built, so the "state-ready" of its creation does not reach the
    // failing command.
    command(v, "ready",
            {{"on-event", "state-ready"}, {"run-event", "fail"}, {"run-event-target", "ui.sink"}});
    takeJournal();
    EXPECT_EQ(firstLine(v->setState(CString("x"), false)), "");
    for (double t : {0.1, 0.2})
    {
        // The error comes out of the render tick and the view keeps its subscription, which is why
        // the next tick runs the command again.
        EXPECT_EQ(renderAt(t), "Sink failed.");
        EXPECT_TRUE(v->isListeningToRender());
        EXPECT_EQ(takeJournal(), std::vector<std::string>{"sink fail"}) << t;
    }
}

TEST_F(ViewStateTest, AStateReadyCommandThatReleasesItsViewOnTheRenderTick)
{
    CScriptView* v = view(
        top, "v", {{"color-state", "c"}},
        [&](CObject* o)
        {
            viewState(o, "s", {{"state-name", "x"}, {"state-attrs", "color-state"}, {"color-state", "-x"}});
            // The command also carries "set-state", giving it something to do on its own view
            // besides the event that releases it.
            command(o, "ready",
                    {{"on-event", "state-ready"},
                     {"run-event", "hook"},
                     {"run-event-target", "ui.sink"},
                     {"set-state", "never"}});
        });
    takeJournal();
    EXPECT_EQ(firstLine(v->setState(CString("x"), false)), "");
    // Installed only after creation and setState, so the release happens inside the render tick.
    sink->hook = [&](CEventArgs*) -> CErrorRecord*
    {
        v->release();
        return nullptr;
    };
    EXPECT_EQ(renderAt(0.1), "");
    EXPECT_EQ(takeJournal(), std::vector<std::string>{"sink hook"});
    // v is dangling from here on; the check goes through the parent by name, and the next tick
    // must pass without an error.
    EXPECT_EQ(top->findChild(CString("v")), nullptr);
    EXPECT_EQ(renderAt(0.2), "");
}

TEST_F(ViewStateTest, ViewStateErrors)
{
    struct Case
    {
        bool underView;
        ScriptAttrs attrs;
        const char* error;
    } cases[] = {
        {false, {{"state-name", "a"}, {"state-attrs", "note"}}, "Parent object is not a view."},
        {true, {{"state-attrs", "note"}}, "State name is empty."},
        {true, {{"state-name", "a"}}, "The state-attrs attribute is empty in ui.root-view.v.s"},
        {true,
         {{"state-name", "a"}, {"state-attrs", "note duration"}},
         "Reserved attribute name specified in state-attrs in ui.root-view.v.s"},
    };
    // Shared by all cases, unlike the view, which is rebuilt each time so that the path in the
    // messages stays ui.root-view.v.s.
    CObject* plain = add(ui, "plain");
    for (const Case& c : cases)
    {
        CScriptView* v = view(top, "v");
        std::string error;
        CObject* s = viewState(c.underView ? static_cast<CObject*>(v) : plain, "s", c.attrs, &error);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        // Goes before the view, because a state under the view would be released along with it. In
        // the first case it hangs under the plain object, which outlives the loop.
        s->release();
        v->release();
    }
}

TEST_F(ViewStateTest, AViewWithoutRecordIgnoresStatesAndToggleFlipsOneName)
{
    CScriptView* plain = view(top, "plain");
    EXPECT_EQ(plain->stateData(), nullptr);
    EXPECT_EQ(firstLine(plain->setState(CString("hover"), false)), "");
    EXPECT_FALSE(plain->hasState(CString("hover")));

    // "has-view-states" gives the view a record without any view state below it, so names can be
    // set and found.
    CScriptView* v = view(top, "v", {{"has-view-states", "true"}});
    EXPECT_EQ(firstLine(v->toggleState(CString("a"), false)), "");
    EXPECT_TRUE(v->hasState(CString("a")));
    EXPECT_EQ(firstLine(v->toggleState(CString("a"), false)), "");
    EXPECT_FALSE(v->hasState(CString("a")));
    // Two names are never found as one: both are set, again and again.
    for (int i = 0; i < 2; ++i)
    {
        // The second pass finds a and b already set and must not clear them, because "a b" is
        // looked up as a single name.
        EXPECT_EQ(firstLine(v->toggleState(CString("a b"), false)), "");
        EXPECT_TRUE(v->hasState(CString("a")) && v->hasState(CString("b")));
    }
}

} // namespace
} // namespace zek::test
