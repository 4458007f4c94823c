// The control array on the real audio side: objects made from a run-time template and counted by a title
// list, a count ui-param or "object-count"; values and value texts with their "error" state; popup results
// (ids, the parameter's minimum, unique values, combined undo steps); value texts picked by string; the
// toggle to the default and back.
#include "CControlArray.h"
#include "PanelsTestSupport.h"

namespace zek::test
{
namespace
{

// The arrays under test read and write one real parameter with three elements, through a bridge
// and a "ui-param-values" child. `SetUp()` makes the template, the lists and the parameter; a test
// then builds its array with `array()`, attaches the parameter with `values()` if it needs one,
// and compares objects by column and the parameter through `choice()`.
class ControlArrayTest : public PanelsFixture
{
protected:
    void SetUp() override
    {
        PanelsFixture::SetUp();
        top = addRootView();
        // The objects are plain views with view states switched on, since the "error" state is
        // read from them.
        enterCodeTemplate(ui, "item", new CCodeTemplate("ui:view", {{"has-view-states", "true"}}));
        titles = static_cast<CValueList*>(make(ui, "titles", "ui:value-list-manual", {}));
        // Ids after ';': item 3 stands for the value 7.
        make(ui, "choices", "test:dyn-list", {{"items", "80%;0.8|[N/A]Off|Mid|Top"}});
        CValueList* ids =
            static_cast<CValueList*>(make(ui, "ids", "ui:value-list-manual", {{"separator-char", ";"}}));
        setTexts(ids, {"a;0", "b;1", "c;2", "d;7"});
        // The range is -1 to 20, the default 0 and the three elements start at 5, 6 and 0. The
        // negative minimum makes ids and parameter values differ by one.
        makeParam("plugin.choice", "Choice", {1, 0, 1, 0}, "-1", "20", {0.0}, {{5, 6, 0}});
        addBridge("choice-bridge", "plugin.choice");
    }
    static void setTexts(CValueList* list, const std::vector<const char*>& texts)
    {
        CStringList l;
        for (const char* t : texts)
            l.add(CString(t));
        EXPECT_EQ(errText(list->setValues(l)), "");
    }
    // The common attributes are appended to the test's own. The result is null if the array could
    // not be made, and `error` then receives the text.
    CControlArray* array(PanelAttrs attrs, std::string* error = nullptr)
    {
        attrs.emplace_back("object-tag", "item");
        attrs.emplace_back("unknown-value-char", "?");
        attrs.emplace_back("dynlist-value-list-tag", "ui:dynlist-value-list");
        return dynamic_cast<CControlArray*>(make(top, "array", "ui:control-array", attrs, error));
    }
    CUIParam* values(CControlArray* a)
    {
        return addUIParam(a, "ui-param-values", {{"bridge", "ui.choice-bridge"}});
    }
    static std::string attr(CObject* o, const char* name) { return test::text(o->readAttrString(name)); }
    static std::vector<std::string> column(CControlArray* a, const char* name)
    {
        std::vector<std::string> out;
        for (int32_t i = 0; i < a->objectCount(); ++i)
            out.push_back(attr(a->objectAt(i), name));
        return out;
    }
    // The cast relies on the "item" template making views; a template for another kind of object
    // would break it.
    static std::vector<bool> errors(CControlArray* a)
    {
        std::vector<bool> out;
        for (int32_t i = 0; i < a->objectCount(); ++i)
            out.push_back(static_cast<CView*>(a->objectAt(i))->hasState(CString("error")));
        return out;
    }
    // Runs a tick before reading, so changes still on their way have reached the parameter.
    std::vector<double> choice()
    {
        tick();
        auto* b = static_cast<CParamBridge*>(ui->findChild(CString("choice-bridge")));
        std::vector<double> out;
        for (int32_t e = 0; e < 3; ++e)
        {
            double v = 0;
            b->getElementValues(0, e, &v, 1);
            out.push_back(v);
        }
        return out;
    }
    // Imitates the result of a popup opened from one object: `object` picks the source by its
    // child name, `index` is the item's place in the value list and not its id.
    std::string popup(CControlArray* a, int32_t object, int32_t index, bool combine = false)
    {
        CEventArgs args;
        std::string source = "^array.object" + std::to_string(object);
        args.findOrInsertChars("source")->setString(CString(source.c_str()));
        args.findOrInsertChars("index")->setInt(index);
        args.findOrInsertChars("combine-changes")->setBool(combine);
        return errText(a->onPopupResult(&args));
    }
    // Leaves out the entry that marks the start of the history, so the size is the number of undo
    // steps.
    std::vector<std::string> steps()
    {
        std::vector<std::string> out = history();
        if (!out.empty() && out.front() == "Undo history start")
            out.erase(out.begin());
        return out;
    }

    CObject* top = nullptr;
    CValueList* titles = nullptr;
};

TEST_F(ControlArrayTest, TheTitleListCountsAndNamesTheObjects)
{
    // Two equal titles must still give two objects: the list counts by entries, not by distinct
    // texts.
    setTexts(titles, {"-inf", "-inf"});
    // The counter is made first, although the array it watches does not exist yet, because the
    // event is sent while the array is being built.
    auto* ready = static_cast<CEventCounter*>(
        make(ui, "ready", "test:event-counter",
             {{"watch", "ui.root-view.array"}, {"event", "control-array-ready"}}));
    CControlArray* a = array({{"object-title-list", "ui.titles"}, {"object-count", "5"}});
    ASSERT_TRUE(a);
    // Once, after both objects were made.
    EXPECT_EQ(ready->childCounts, std::vector<int>{2});
    // The title list wins over "object-count", which asks for 5.
    ASSERT_EQ(a->objectCount(), 2);
    EXPECT_EQ(test::text(a->objectAt(0)->getShortName()), "object0");
    EXPECT_EQ(test::text(a->objectAt(1)->getShortName()), "object1");
    EXPECT_EQ(column(a, "object-index"), (std::vector<std::string>{"0", "1"}));
    EXPECT_EQ(column(a, "object-index-incr"), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(column(a, "object-title"), (std::vector<std::string>{"-inf", "-inf"}));

    // Shrinking hides at once and releases later; growing makes new objects.
    setTexts(titles, {"a", "b", "c"});
    ASSERT_EQ(a->objectCount(), 3);
    // Kept to look at the objects after the list has shrunk. Both pointers are only good until the
    // poster is drained, as the release happens there.
    CObject* second = a->objectAt(1);
    CObject* third = a->objectAt(2);
    setTexts(titles, {"only"});
    ASSERT_EQ(a->objectCount(), 1);
    EXPECT_EQ(attr(second, "is-hidden"), "1");
    EXPECT_EQ(attr(third, "is-hidden"), "1");
    EXPECT_EQ(column(a, "object-title"), std::vector<std::string>{"only"});
    poster.drain();
    EXPECT_EQ(a->findChild(CString("object1")), nullptr);
    EXPECT_EQ(a->findChild(CString("object2")), nullptr);
    // Titles are data: braces stay.
    setTexts(titles, {"{x}", "{/ full-name}"});
    EXPECT_EQ(column(a, "object-title"), (std::vector<std::string>{"{x}", "{/ full-name}"}));
}

TEST_F(ControlArrayTest, CountsFromTheAttributeOrTheCountUIParam)
{
    auto* ready = static_cast<CEventCounter*>(
        make(ui, "ready", "test:event-counter",
             {{"watch", "ui.root-view.array"}, {"event", "control-array-ready"}}));
    CControlArray* a = array({{"object-count", "-1"}});
    ASSERT_TRUE(a);
    EXPECT_EQ(a->objectCount(), 0);
    // An array without objects still reports that it is ready, once.
    EXPECT_EQ(ready->count(), 1);
    std::string error;
    make(top, "untagged", "ui:control-array", {{"object-count", "1"}}, &error);
    EXPECT_NE(error.find("Object tag not defined."), std::string::npos) << error;

    // The range reaches below zero on purpose, so that a negative count gets as far as the array.
    CUIParam* count = addUIParam(a, "ui-param-count",
                                 {{"is-simple-attr", "true"},
                                  {"simple-min-value", "-10"},
                                  {"simple-max-value", "10"},
                                  {"shared-attribute-value", "0"}});
    ASSERT_TRUE(count);
    struct Case
    {
        const char* value;
        int32_t objects;
    };
    // The parameter overrides the "object-count" of -1. Its value is rounded (2.5 gives 3, 2.4
    // gives 2), a negative one counts as 0, and the last case shows that objects come back after
    // there were none.
    for (const Case& c : {Case{"2.5", 3}, Case{"2.4", 2}, Case{"-3", 0}, Case{"1", 1}})
    {
        ASSERT_EQ(errText(count->setAttrFromText(CString("shared-attribute-value"), CString(c.value), true)),
                  "");
        EXPECT_EQ(a->objectCount(), c.objects) << c.value;
    }
}

TEST_F(ControlArrayTest, ValueTextsAreCutAndMissingOnesShowThePlaceholderWithError)
{
    // In attribute mode the value comes from "object-value" and not from a parameter, so both
    // objects show the same text.
    CControlArray* a = array({{"object-count", "2"},
                              {"is-attr-mode", "true"},
                              {"object-value", "0"},
                              {"object-value-list", "ui.choices"},
                              {"value-separator-char", ";"}});
    ASSERT_TRUE(a);
    // Made with the value text as it stands.
    EXPECT_EQ(column(a, "object-value-title"), (std::vector<std::string>{"80%;0.8", "80%;0.8"}));
    struct Case
    {
        int32_t value;
        const char* text;
        bool error;
    };
    // The text is cut at the ';' and a leading "[N/A]" is dropped. 7 and -1 lie outside the four
    // items and give the placeholder. Valid values follow the bad ones, so the error state must
    // also be cleared again.
    for (const Case& c : {Case{0, "80%", false}, Case{1, "Off", false}, Case{7, "?", true},
                          Case{2, "Mid", false}, Case{-1, "?", true}, Case{3, "Top", false}})
    {
        ASSERT_EQ(errText(a->setAttrInt(CString("object-value"), c.value, true)), "");
        ASSERT_EQ(errText(a->updateObjects()), "");
        EXPECT_EQ(column(a, "object-value-title"), (std::vector<std::string>{c.text, c.text})) << c.value;
        EXPECT_EQ(errors(a), (std::vector<bool>{c.error, c.error})) << c.value;
    }
    // Picked by its text.
    CEventArgs args;
    args.findOrInsertChars("string")->setString(CString("Mid"));
    ASSERT_EQ(errText(a->runEvent(CString("set-object-value-by-string"), &args)), "");
    EXPECT_EQ(attr(a, "object-value"), "2");
    EXPECT_EQ(column(a, "object-value-title"), (std::vector<std::string>{"Mid", "Mid"}));
    // Disabled: empty texts, the states stay.
    ASSERT_EQ(errText(a->setAttrInt(CString("object-value"), 9, true)), "");
    ASSERT_EQ(errText(a->setAttrFromText(CString("is-disabled"), CString("true"), true)), "");
    EXPECT_EQ(column(a, "object-value-title"), (std::vector<std::string>{"", ""}));
    // 9 is outside the list and would set the error state on an enabled array. The states still
    // stem from "Mid", so they are false.
    EXPECT_EQ(errors(a), (std::vector<bool>{false, false}));
}

// The first toggle saves the current value and sets the default, the next one brings the saved
// value back: 5, 0, 5. With the value at its default and nothing saved there is nothing to swap.
TEST_F(ControlArrayTest, ToggleSwapsDefaultAndSavedValuePerElement)
{
    CControlArray* a = array({{"object-count", "3"}});
    ASSERT_TRUE(values(a));
    EXPECT_EQ(choice(), (std::vector<double>{5, 6, 0}));
    auto toggle = [&](int32_t index)
    {
        CEventArgs args;
        args.findOrInsertChars("object-index")->setInt(index);
        EXPECT_EQ(errText(a->runEvent(CString("toggle-default-value"), &args)), "");
    };
    toggle(0);
    EXPECT_EQ(choice(), (std::vector<double>{0, 6, 0}));
    toggle(0);
    EXPECT_EQ(choice(), (std::vector<double>{5, 6, 0}));
    // At its default and never toggled: stays.
    toggle(2);
    EXPECT_EQ(choice(), (std::vector<double>{5, 6, 0}));
    // Leaves element 0 at the default, with 5 saved under "element" 0.
    toggle(0);
    // Another "element" keeps its own saved values.
    ASSERT_EQ(errText(a->setAttrInt(CString("element"), 1, true)), "");
    toggle(0);
    // Nothing is saved under "element" 1, so the value stays at 0. If the saved values were
    // shared, the 5 would be back.
    EXPECT_EQ(choice(), (std::vector<double>{0, 6, 0}));
    // Indices outside the objects do nothing.
    toggle(-1);
    toggle(1 << 30);
    EXPECT_EQ(choice(), (std::vector<double>{0, 6, 0}));
}

// The parameter value is the item's id plus the parameter's minimum: id 7 becomes 7 - 1 = 6.
// Reading goes the other way, value minus minimum, and then looks for the item with that id.
TEST_F(ControlArrayTest, APopupChoiceSetsTheItemIdAboveTheMinimum)
{
    CControlArray* a =
        array({{"object-count", "3"}, {"object-value-list", "ui.ids"}, {"is-unique-values-only", "true"}});
    ASSERT_TRUE(values(a));
    ASSERT_EQ(errText(a->runEventNoArgs(CString("object-value-list-update"))), "");
    // Element 1 at 6 stands for the id 7: item 3.
    EXPECT_EQ(column(a, "object-value"), (std::vector<std::string>{"-1", "3", "1"}));
    // Element 0 at 5 stands for id 6, which no item has, hence -1 and the placeholder. Element 2
    // at 0 stands for id 1, which is item 1.
    EXPECT_EQ(column(a, "object-value-title"), (std::vector<std::string>{"?", "d", "b"}));
    // Item 3 (id 7) with the minimum -1: 6.0, taken away from the object that had it.
    EXPECT_EQ(popup(a, 0, 3), "");
    EXPECT_EQ(choice(), (std::vector<double>{6, 0, 0}));
    // Setting one object and clearing the other are undone together.
    EXPECT_EQ(steps().size(), 1u);
    // A source whose index is -1 changes nothing.
    CObject* stray = make(top, "stray", "core:object", {{"object-index", "-1"}});
    ASSERT_TRUE(stray);
    CEventArgs args;
    args.findOrInsertChars("source")->setString(CString("ui.root-view.stray"));
    args.findOrInsertChars("index")->setInt(1);
    ASSERT_EQ(errText(a->onPopupResult(&args)), "");
    EXPECT_EQ(choice(), (std::vector<double>{6, 0, 0}));
}

TEST_F(ControlArrayTest, CombinedPopupResultsAreOneUndoStep)
{
    CControlArray* a = array({{"object-count", "3"},
                              {"object-value-list", "ui.ids"},
                              {"interface-client", "ui.interface-client"}});
    ASSERT_TRUE(values(a));
    EXPECT_EQ(popup(a, 0, 1, true), "");
    EXPECT_EQ(popup(a, 1, 2, true), "");
    EXPECT_EQ(popup(a, 2, 0, true), "");
    // Items 1, 2 and 0 have the ids 1, 2 and 0, and each loses 1 through the minimum.
    EXPECT_EQ(choice(), (std::vector<double>{0, 1, -1}));
    EXPECT_EQ(steps().size(), 1u) << ::testing::PrintToString(steps());
    // Without a client: a plain step each.
    CControlArray* plain =
        dynamic_cast<CControlArray*>(make(top, "plain", "ui:control-array",
                                          {{"object-tag", "item"},
                                           {"object-count", "2"},
                                           {"object-value-list", "ui.ids"},
                                           {"dynlist-value-list-tag", "ui:dynlist-value-list"}}));
    // Both arrays use the same bridge, so this one changes the same parameter and adds to the same
    // history.
    ASSERT_TRUE(addUIParam(plain, "ui-param-values", {{"bridge", "ui.choice-bridge"}}));
    CEventArgs args;
    args.findOrInsertChars("source")->setString(CString("^plain.object0"));
    args.findOrInsertChars("index")->setInt(3);
    args.findOrInsertChars("combine-changes")->setBool(true);
    ASSERT_EQ(errText(plain->onPopupResult(&args)), "");
    EXPECT_EQ(choice(), (std::vector<double>{6, 1, -1}));
    // One step from the combined results and one from this array, where "combine-changes" has no
    // client to work with.
    EXPECT_EQ(steps().size(), 2u);
}

// A list path that leads nowhere does not stop the array from being made. A popup result then
// gives no error, changes no value and leaves no undo step.
TEST_F(ControlArrayTest, APopupResultWithoutAValueListIsIgnored)
{
    CControlArray* a = array({{"object-count", "2"}, {"object-value-list", "ui.nothing"}});
    ASSERT_TRUE(values(a));
    EXPECT_EQ(popup(a, 0, 2), "");
    EXPECT_EQ(choice(), (std::vector<double>{5, 6, 0}));
    EXPECT_TRUE(steps().empty());
    // Every object shows the placeholder with the error state.
    EXPECT_EQ(column(a, "object-value-title"), (std::vector<std::string>{"?", "?"}));
    EXPECT_EQ(errors(a), (std::vector<bool>{true, true}));
}

} // namespace
} // namespace zek::test
