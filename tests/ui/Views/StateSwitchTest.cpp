// The state switch on real bridges: the 'if' language as one table (structure or error), rounding of
// parameter values, a knob view disabled and enabled again as the force-mono parameter changes, shared and
// relative-path parameters, tags that replace the targets (once, checked before anything is released),
// a switch made at run time, and nested states.
#include "CStateSwitch.h"
#include "ViewsParamsTestSupport.h"

namespace zek::test
{
namespace
{

using Lines = std::vector<std::string>;
using Pairs = std::initializer_list<std::pair<const char*, std::string>>;

// Gives a test a root view with a knob and a bridge for the force-mono parameter. A test typically
// builds a switch with makeSwitch, moves the parameter with setForceMono and reads the target,
// which covers the path from parameter to attribute and not the parser alone.
class StateSwitchTest : public UIParamsFixture
{
protected:
    void SetUp() override
    {
        UIParamsFixture::SetUp();
        registerViewsParamsCreators();
        enterCodeTemplate(ui, "ui:ui-param", new CCodeTemplate("ui:ui-param"));
        add(ui, "window-shared-data", "test:fake-window-data");
        top = build(ui, "root-view", "test:view", {{"is-root-view", "true"}});
        knob = static_cast<CTestView*>(build(top, "knob", "test:view", {}));
        forceMono = addBridge("forcemono-bridge", "plugin.mono");
        // Cleared last, so that what the set-up itself noted does not reach a test's expectations.
        journal().clear();
    }

    // A switch built as the data set builds it: attributes, init, postInit, its state-data children, then
    // initChilds.
    CStateSwitch* makeSwitch(CObject* parent, const char* name, Pairs attrs, const std::vector<Pairs>& states,
                             std::string* error = nullptr)
    {
        // Runs inside buildChild while the switch is being built, so the captured references are
        // still valid. The states are named s0, s1 and so on in list order, which is why errors
        // are expected at ui.sw.s0.
        auto addStates = [&](CObject* sw)
        {
            int n = 0;
            for (const Pairs& s : states)
                build(sw, ("s" + std::to_string(n++)).c_str(), "ui:state-data", s);
        };
        CObject* sw = nullptr;
        CErrorRecord* err =
            buildChild(parent, "ui:state-switch", name, attrs, sw, {.beforeChildren = addStates});
        if (error)
            *error = errText(err);
        else
            EXPECT_EQ(errText(err), "");
        freeError(err);
        return static_cast<CStateSwitch*>(sw);
    }

    // The expression as text: groups joined by " | ", conditions by " & ", each key[index]=values or !=.
    static std::string describe(const CStateSwitch::CState& state)
    {
        // The index appears when it is not 0, and a default bridge shows under its own name: with
        // ui.d as the default, "ui.a=1 2 | ui.b[1]=3 & !=0" comes out as "ui.a=1,2 | ui.b[1]=3 &
        // ui.d!=0". An unreadable index, as in ui.a[x], therefore looks the same as none.
        std::string out;
        for (int g = 0; g < state.expression.count(); ++g)
        {
            if (g)
                out += " | ";
            const auto& conds = state.expression[g]->conditions;
            for (int c = 0; c < conds.count(); ++c)
            {
                const CStateSwitch::CCondition& k = *conds[c];
                if (c)
                    out += " & ";
                out += text(k.name);
                if (k.index)
                    out += "[" + std::to_string(k.index) + "]";
                out += k.negate ? "!=" : "=";
                for (int i = 0; i < k.values.count(); ++i)
                    out += (i ? "," : "") + std::to_string(k.values[i]);
            }
        }
        return out;
    }

    // Moves the force-mono parameter through a control of its own.
    void setForceMono(double v)
    {
        // The control is made on the first call and kept, so later calls move the same one. tick()
        // has to run before this returns because callers check the outcome at once.
        if (!control)
            control = bound(forceMono, "fm-control", 0);
        control->setPlainValues(0, -1, plain(v));
        tick();
    }

    CObject* top = nullptr;
    CTestView* knob = nullptr;
    CParamBridge* forceMono = nullptr;
    CUIParam* control = nullptr;
};

// Rows parse on one of two switches: sw falls back to ui.d where a condition names no bridge, bare
// has no fallback and reports that before it looks at the values. "||" reads like "|", and a '!'
// on both sides of '=' still negates once. Text without '=' is a value list for the default
// bridge, and so is text with nothing after its '=': "a=" complains about the integer 'a'.
TEST_F(StateSwitchTest, TheIfLanguage)
{
    addBridge("a", "plugin.delay");
    addBridge("b", "plugin.width");
    addBridge("d", "plugin.flip");
    CStateSwitch* sw = makeSwitch(ui, "sw", {{"bridge", "ui.d"}}, {});
    CStateSwitch* bare = makeSwitch(ui, "bare", {}, {});
    struct Case
    {
        bool withDefault;
        const char* text;
        const char* expected; // the structure, or the error's first line
    } cases[] = {
        {true, "ui.a==1", "ui.a=1"},
        {true, "ui.a = 1", "ui.a=1"},
        {true, "ui.a=1 2 3", "ui.a=1,2,3"},
        {true, "ui.a != 0", "ui.a!=0"},
        {true, "ui.a=!0", "ui.a!=0"},
        {true, "ui.a! = ! 0", "ui.a!=0"},
        {true, "ui.a=1 || ui.b=0", "ui.a=1 | ui.b=0"},
        {true, "ui.a=1 2 | ui.b[1]=3 & !=0", "ui.a=1,2 | ui.b[1]=3 & ui.d!=0"},
        {true, "ui.a[2]=1", "ui.a[2]=1"},
        {true, "ui.a[x]=1", "ui.a=1"},
        {true, "0x10 #10 $10 -1 1 1", "ui.d=16,16,16,-1,1,1"},
        {true, "\t 1 \r\n", "ui.d=1"},
        {true, "ui.a[2=1", "Unable to find object 'ui.a[2' ('ui.a[2') at ui.sw."},
        {true, "ui.a=1=2", "Invalid 'if' attribute syntax."},
        {true, "=", "Invalid 'if' attribute syntax."},
        {true, "ui.a=!", "Value list cannot be empty: 'ui.a=!'"},
        {true, "ui.a=1 !2", "The '!' sign is only allowed before the list of values: '1 !2'"},
        {true, "ui.a=!!1", "The '!' sign is only allowed before the list of values: '!1'"},
        {true, "ui.a=1 x", "Invalid integer value 'x'"},
        {true, "+1", "Invalid integer value '+1'"},
        {true, "|", "Condition group list cannot be empty: '|'"},
        {true, "&", "Condition list cannot be empty: '&'"},
        {true, "a=", "Invalid integer value 'a'"},
        {false, "a=", "Default bridge name is not set."},
        {false, "=1", "Default bridge name is not set."},
        {false, "1", "Default bridge name is not set."},
        {true, "   ", "Value list cannot be empty: '   '"},
        {false, "   ", "Default bridge name is not set."},
        {true, " =1", "Incompatible type of object '' ('') at ui.sw."},
        {true, "ui.nothing=1", "Unable to find object 'ui.nothing' ('ui.nothing') at ui.sw."},
        {false, "!=0", "Default bridge name is not set."},
    };
    for (const Case& c : cases)
    {
        CStateSwitch::CState state;
        CErrorRecord* err = (c.withDefault ? sw : bare)->buildExpression(CString(c.text), state);
        std::string got = err ? firstLine(err) : describe(state);
        EXPECT_EQ(got, c.expected) << "'" << c.text << "'";
    }
    // Conditions on one bridge share one parameter: one for each of ui.a, ui.b and ui.d.
    EXPECT_EQ(sw->params().count(), 3);
    // The rows that fail add nothing, and ui.a and ui.a[2] share a parameter. The child count
    // agrees because this switch was built without states and its parameters are its children.
    EXPECT_EQ(sw->childCount(), 3);
}

// States are checked as the switch is built, and the fault comes back through the switch's own
// build. A state needs state-attrs or state-tag to have something to do, and state-attrs may not
// list if, the name that carries the condition.
TEST_F(StateSwitchTest, RegistrationErrors)
{
    struct Case
    {
        Pairs state;
        const char* error;
    } cases[] = {
        {{{"if", "ui.forcemono-bridge=1"}}, "Both state-attrs and state-tag are empty in ui.sw.s0"},
        {{{"state-attrs", "x if"}, {"state-target", "ui"}},
         "Reserved attribute name specified in state-attrs in ui.sw.s0"},
    };
    for (const Case& c : cases)
    {
        std::string error;
        CStateSwitch* sw = makeSwitch(ui, "sw", {}, {c.state}, &error);
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        // The switch exists despite the error; releasing it keeps it from standing beside the next
        // row's switch of the same name.
        sw->release();
    }
}

// With is-simple-value the value comes from the child named simple, so the texts need no bridge
// name although the switch has no default one. Rounding precedes the comparison: 0.5 becomes 1,
// -0.5 becomes -1, and 1.5 becomes 2, which makes "!=2" false.
TEST_F(StateSwitchTest, ValuesRoundToTheNearestIntegerHalvesAwayFromZero)
{
    CStateSwitch* sw = makeSwitch(ui, "sw", {{"is-simple-value", "true"}}, {});
    CUIParam* simple = addUIParam(
        sw, "simple", {{"is-simple-attr", "true"}, {"simple-min-value", "-10"}, {"simple-max-value", "10"}});
    struct Case
    {
        double value;
        const char* text;
        bool holds;
    } cases[] = {{0.5, "=1", true},   {-0.5, "=-1", true}, {2.4999, "=2", true}, {0.49, "=0", true},
                 {1.5, "!=2", false}, {-1.5, "=-2", true}, {2.5, "=2 3", true},  {7, "=!7", false}};
    for (const Case& c : cases)
    {
        freeError(simple->setAttrFromText(CString("shared-attribute-value"),
                                          CString(std::to_string(c.value).c_str()), true));
        CStateSwitch::CState state;
        ASSERT_EQ(firstLine(sw->buildExpression(CString(c.text), state)), "");
        EXPECT_EQ(sw->evaluateExpression(state), c.holds) << c.value << " " << c.text;
    }
}

// The second state has no if and is the default, applied when the other does not hold. It lists
// is-disabled without a value, which enables the knob again. The initial 2 is not 0, so the knob
// is disabled while the switch is built; 0 falls to the default, and 3 disables it again.
TEST_F(StateSwitchTest, ForceMonoDisablesTheKnobAndTheDefaultStateEnablesItAgain)
{
    CStateSwitch* sw = makeSwitch(ui, "sw", {{"element", "0"}},
                                  {{{"if", "ui.forcemono-bridge != 0"},
                                    {"state-target", "ui.root-view.knob"},
                                    {"state-attrs", "is-disabled"},
                                    {"is-disabled", "true"}},
                                   {{"state-target", "ui.root-view.knob"}, {"state-attrs", "is-disabled"}}});
    // The parameter's value at creation is 2.
    EXPECT_TRUE(knob->isDisabled());
    setForceMono(0);
    EXPECT_FALSE(knob->isDisabled());
    setForceMono(3);
    EXPECT_TRUE(knob->isDisabled());
    EXPECT_EQ(sw->params().count(), 1);
    EXPECT_EQ(logLines(), Lines{});
}

// The switch sits at ui.panel.sw, so ^^ climbs to ui and both spellings name one bridge, which
// must end in one parameter. The groups are alternatives: 2 meets the first, 4 meets neither and
// the default state enables the knob.
TEST_F(StateSwitchTest, ARelativeBridgePathFindsItsParameter)
{
    CObject* panel = add(ui, "panel");
    makeSwitch(panel, "sw", {},
               {{{"if", "^^forcemono-bridge = 2 | ui.forcemono-bridge = 5"},
                 {"state-target", "ui.root-view.knob"},
                 {"state-attrs", "is-disabled"},
                 {"is-disabled", "true"}},
                {{"state-target", "ui.root-view.knob"}, {"state-attrs", "is-disabled"}}});
    setForceMono(2);
    EXPECT_TRUE(knob->isDisabled());
    setForceMono(4);
    EXPECT_FALSE(knob->isDisabled());
    EXPECT_EQ(logLines(), Lines{}); // no "No UIParam" line
    CStateSwitch* sw = static_cast<CStateSwitch*>(panel->findChild(CString("sw")));
    EXPECT_EQ(sw->params().count(), 1);
}

// At the initial 2 both states hold and the later one writes last, giving "second". At 3 the first
// alone holds and writes "first". At 5 neither holds and there is no default, so the target keeps
// its value; nothing is reset.
TEST_F(StateSwitchTest, StatesThatHoldApplyInOrderAndWithoutDefaultNothingIsApplied)
{
    CObject* target = add(ui, "target");
    makeSwitch(ui, "sw", {},
               {{{"if", "ui.forcemono-bridge = 2 3"},
                 {"state-target", "ui.target"},
                 {"state-attrs", "color"},
                 {"color", "first"}},
                {{"if", "ui.forcemono-bridge = 2"},
                 {"state-target", "ui.target"},
                 {"state-attrs", "color"},
                 {"color", "second"}}});
    EXPECT_EQ(text(target->readAttrString("color")), "second");
    setForceMono(3);
    EXPECT_EQ(text(target->readAttrString("color")), "first");
    setForceMono(5);
    EXPECT_EQ(text(target->readAttrString("color")), "first");
}

// The state is put together by hand because buildExpression makes a parameter for the bridges it
// accepts and so would not leave a condition without one. The skipped condition does not count
// against its group: with nothing else in it, the group holds.
TEST_F(StateSwitchTest, AConditionWithoutParameterIsLoggedAndSkipped)
{
    CStateSwitch* sw = makeSwitch(ui, "sw", {}, {});
    CStateSwitch::CState state;
    CStateSwitch::CCondGroup* group = new CStateSwitch::CCondGroup();
    state.expression.add(group);
    auto* cond = new CStateSwitch::CCondition();
    cond->name = CString("ui.unwatched");
    cond->values.add(1);
    group->conditions.add(cond);
    EXPECT_TRUE(sw->evaluateExpression(state));
    EXPECT_EQ(logLines(), Lines{"No UIParam for ui.unwatched // ui.sw"});
}

// Adds a holder with one child, box, for switches that replace objects. The templates differ in
// their made attribute, which tells a test which of them an object came from.
class StateSwitchTagTest : public StateSwitchTest
{
protected:
    void SetUp() override
    {
        StateSwitchTest::SetUp();
        holder = add(ui, "holder");
        add(holder, "box");
        enterCodeTemplate(ui, "t-on", new CCodeTemplate("core:object", {{"made", "on"}}));
        enterCodeTemplate(ui, "t-off", new CCodeTemplate("core:object", {{"made", "off"}}));
    }
    // Looked up on each call because a switch puts another object under the same name; a pointer
    // kept from before a replacement must not be used afterwards.
    CObject* box() { return holder->findChild(CString("box")); }
    CObject* holder = nullptr;
};

// target names what the tag replaces and state-target what receives the attributes. Both give the
// same path, so the new box must be in place under the old name before color is written. The
// initial 2 does not meet "= 1", hence t-off and blue first, then t-on and red at 1.
TEST_F(StateSwitchTagTest, ATagReplacesItsTargetsOnceAndTheAttributesReachTheNewObjects)
{
    CStateSwitch* sw = makeSwitch(ui, "sw", {{"target", "ui.holder.box"}},
                                  {{{"if", "ui.forcemono-bridge = 1"},
                                    {"state-tag", "t-on"},
                                    {"state-target", "ui.holder.box"},
                                    {"state-attrs", "color"},
                                    {"color", "red"}},
                                   {{"state-tag", "t-off"},
                                    {"state-target", "ui.holder.box"},
                                    {"state-attrs", "color"},
                                    {"color", "blue"}}});
    CObject* off = box();
    ASSERT_NE(off, nullptr);
    EXPECT_EQ(text(off->readAttrString("made")), "off");
    EXPECT_EQ(text(off->readAttrString("color")), "blue");
    EXPECT_EQ(text(sw->currentTag()), "t-off");
    // The same tag again: the object stays.
    EXPECT_EQ(firstLine(sw->update(true)), "");
    EXPECT_EQ(box(), off);
    setForceMono(1);
    CObject* on = box();
    ASSERT_NE(on, nullptr);
    EXPECT_EQ(text(on->readAttrString("made")), "on");
    EXPECT_EQ(text(on->readAttrString("color")), "red");
    EXPECT_EQ(holder->childCount(), 1);
}

// The single state has no if, so it applies as the switch is built. The missing template must be
// noticed before either target is touched: both pointers still match, and currentTag stays empty,
// so a failed tag does not pass for one already applied.
TEST_F(StateSwitchTagTest, AMissingTemplateLeavesEveryTarget)
{
    add(holder, "second");
    CObject* first = box();
    CObject* second = holder->findChild(CString("second"));
    std::string error;
    CStateSwitch* sw = makeSwitch(ui, "sw", {{"target", "ui.holder.box ui.holder.second"}},
                                  {{{"state-tag", "t-missing"}}}, &error);
    EXPECT_NE(error.find("Run-time template 't-missing' does not exist."), std::string::npos) << error;
    EXPECT_EQ(box(), first);
    EXPECT_EQ(holder->findChild(CString("second")), second);
    EXPECT_EQ(text(sw->currentTag()), "");
}

// createChild makes the switch and its states from the template, and it follows its bridge
// although its own state is still below kStateLoaded. The initial 2 fails "=1", so the default
// state leaves the knob enabled; 1 then disables it and 0 enables it.
TEST_F(StateSwitchTest, ASwitchMadeAtRunTimeFollowsChanges)
{
    enterCodeTemplate(
        ui, "fm-switch",
        new CCodeTemplate("ui:state-switch", {},
                          {{{"if", "ui.forcemono-bridge=1"},
                            {"state-target", "ui.root-view.knob"},
                            {"state-attrs", "is-disabled"},
                            {"is-disabled", "true"}},
                           {{"state-target", "ui.root-view.knob"}, {"state-attrs", "is-disabled"}}}));
    CObject* popup = add(ui, "popup");
    CStateSwitch* sw = nullptr;
    EXPECT_EQ(firstLine(popup->createChild(sw, CString("fm-switch"), CString("sw"), true, nullptr)), "");
    ASSERT_NE(sw, nullptr);
    EXPECT_LT(sw->state(), uint32_t(CObject::kStateLoaded));
    EXPECT_TRUE(sw->isFollowing());
    EXPECT_FALSE(knob->isDisabled());
    setForceMono(1);
    EXPECT_TRUE(knob->isDisabled());
    setForceMono(0);
    EXPECT_FALSE(knob->isDisabled());
}

// The inner state is a child of the outer one, yet both register with the switch, the outer first.
// The order matters because later states overwrite earlier ones when several hold. The two are
// told apart by the attribute each sets on ui, first or second.
TEST_F(StateSwitchTest, NestedStateDataRegistersAfterItsParent)
{
    auto addInner = [this](CObject* outer)
    {
        build(outer, "inner", "ui:state-data",
              {{"if", "ui.forcemono-bridge=2"},
               {"state-target", "ui"},
               {"state-attrs", "second"},
               {"second", "2"}});
    };
    auto addOuter = [&](CObject* sw)
    {
        CObject* outer = nullptr;
        freeError(buildChild(sw, "ui:state-data", "outer",
                             {{"if", "ui.forcemono-bridge=1"},
                              {"state-target", "ui"},
                              {"state-attrs", "first"},
                              {"first", "1"}},
                             outer, {.beforeChildren = addInner}));
    };
    CObject* sw = nullptr;
    EXPECT_EQ(buildText(sw, ui, "ui:state-switch", "sw", {}, {.beforeChildren = addOuter}), "");
    auto* s = static_cast<CStateSwitch*>(sw);
    ASSERT_EQ(s->stateCount(), 2);
    EXPECT_NE(s->stateAt(0)->attrSets.find(CString("ui"))->value.findChars("first"), nullptr);
    EXPECT_NE(s->stateAt(1)->attrSets.find(CString("ui"))->value.findChars("second"), nullptr);
}

} // namespace
} // namespace zek::test
