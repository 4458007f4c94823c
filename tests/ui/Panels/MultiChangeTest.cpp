// The multi-change display on the views' rig with a real parameter controller: shown and hidden with the
// controller's multi-group flag, one item per active group with that group's value text, surplus items hidden
// and released, and the placement centred on its owner and kept inside its parent.
#include "CMultiChangeDisplay.h"
#include "PanelsTestSupport.h"

namespace zek::test
{
namespace
{

// Builds the display under a test tag in a small view tree and checks its items, states and
// position. The fixture prepares the views, a three-group parameter and the controller that the
// display reaches by path. Each test fills the shared group list with "name;value" strings,
// switches the display with setShown, calls updateItems and reads the result back. That order
// matters, since updateItems builds nothing while the display is hidden.
const CCreatorEntry kMultiChangeCreators[] = {
    {"test:multichange-display", &CMultiChangeDisplay::create, &CMultiChangeDisplay::initClassInfo},
    {nullptr, nullptr, nullptr},
};

class MultiChangeTest : public PanelsFixture
{
protected:
    void SetUp() override
    {
        PanelsFixture::SetUp();
        static std::once_flag once;
        // SetUp runs for every test, but the creator table needs to be registered just once per
        // process.
        std::call_once(once, [] { freeError(creators::registerTable(kMultiChangeCreators)); });
        top = addRootView({{"width", "400"}, {"height", "300"}});
        // The name must match "multichange-item-tag" in display(), which makes its items from this
        // template.
        enterCodeTemplate(ui, "mc-item",
                          new CCodeTemplate("ui:view", {{"placement", "top"}, {"height", "10"}}));
        // Three groups of one element.
        makeParam("plugin.multi", "Multi", {1, 0, 0, 0}, "0", "10", {0.0}, {{1}, {2}, {3}});
        addBridge("multi-bridge", "plugin.multi");
        groups = static_cast<CValueList*>(make(ui, "groups", "ui:value-list-manual", {}));
        CObject* control = addControl("ctl");
        addUIParam(control, "ui-param", {{"bridge", "ui.multi-bridge"}});
        panel = make(top, "panel", "ui:view", {{"placement", "top"}, {"width", "100%"}, {"height", "200"}});
        // Pushes the knob to x 200; the placement test's numbers depend on this width.
        make(panel, "spacer", "ui:view", {{"placement", "left"}, {"width", "200"}, {"height", "40"}});
        knob = make(panel, "knob", "ui:view", {{"placement", "left"}, {"width", "60"}, {"height", "40"}});
        controller = static_cast<CUIParamController*>(
            make(knob, "controller", "ui:ui-param-controller", {{"ui-param", "ui.ctl.ui-param"}}));
    }
    // Needs the knob, the controller and the group list from SetUp, because the attributes refer
    // to them by path. A test passes another controller path to get a display without one.
    CMultiChangeDisplay* display(const char* width,
                                 const char* controllerPath = "ui.root-view.panel.knob.controller")
    {
        auto* d =
            static_cast<CMultiChangeDisplay*>(make(panel, "multichange-display", "test:multichange-display",
                                                   {{"placement", "overlay"},
                                                    {"width", width},
                                                    {"height", "30"},
                                                    {"has-view-states", "true"},
                                                    {"owner-path", "^knob"},
                                                    {"ui-param-controller-path", controllerPath},
                                                    {"multichange-item-tag", "mc-item"},
                                                    {"active-audio-groups", "ui.groups"},
                                                    {"offset-y", "12"}}));
        make(d, "items", "ui:view", {{"placement", "top"}, {"width", "100%"}, {"height", "compact"}});
        return d;
    }
    // Replaces the whole list; the tests call updateItems afterwards to bring the display in line.
    // It returns void because ASSERT_EQ can only be used in such functions.
    void setGroups(const std::vector<const char*>& texts)
    {
        CStringList l;
        for (const char* t : texts)
            l.add(CString(t));
        ASSERT_EQ(errText(groups->setValues(l)), "");
    }
    static std::vector<std::string> items(CMultiChangeDisplay* d, const char* attr)
    {
        std::vector<std::string> out;
        for (int32_t i = 0; i < d->itemCount(); ++i)
            out.push_back(test::text(d->itemAt(i)->readAttrString(attr)));
        return out;
    }

    CObject* top = nullptr;
    CObject* panel = nullptr;
    CObject* knob = nullptr;
    CUIParamController* controller = nullptr;
    CValueList* groups = nullptr;
};

TEST_F(MultiChangeTest, ListsTheActiveGroupsWhileShown)
{
    CMultiChangeDisplay* d = display("100");
    // Only strings with exactly one separator count: the third has none and the fourth has two, so
    // two items remain of four.
    setGroups({"Group A;1", "Group B;3", "no separator", "one;two;3"});
    // Hidden: nothing is built.
    ASSERT_EQ(errText(d->updateItems()), "");
    EXPECT_EQ(d->itemCount(), 0);

    ASSERT_EQ(errText(d->setShown(true)), "");
    EXPECT_TRUE(d->hasState(CString("show")));
    EXPECT_TRUE(controller->isMultiGroup());
    ASSERT_EQ(errText(d->updateItems()), "");
    EXPECT_EQ(items(d, "group-name"), (std::vector<std::string>{"Group A", "Group B"}));
    EXPECT_EQ(items(d, "value"), (std::vector<std::string>{"1", "3"}));

    // Five groups, then three: the last two are hidden and released.
    setGroups({"a;1", "b;2", "c;3", "d;1", "e;2"});
    ASSERT_EQ(errText(d->updateItems()), "");
    ASSERT_EQ(d->itemCount(), 5);
    // Taken while there are five items, as itemAt cannot reach these two once the list shrinks to
    // three.
    CObject* fourth = d->itemAt(3);
    CObject* fifth = d->itemAt(4);
    setGroups({"x;3", "y;2", "z;1"});
    ASSERT_EQ(errText(d->updateItems()), "");
    EXPECT_EQ(items(d, "group-name"), (std::vector<std::string>{"x", "y", "z"}));
    EXPECT_EQ(items(d, "value"), (std::vector<std::string>{"3", "2", "1"}));
    // Read before the drain, since the posted work run there completes the release and these
    // pointers must not be used after it.
    EXPECT_EQ(test::text(fourth->readAttrString("is-hidden")), "1");
    EXPECT_EQ(test::text(fifth->readAttrString("is-hidden")), "1");
    poster.drain();
    EXPECT_EQ(d->findObject(CString(".items"))->childCount(), 3);

    ASSERT_EQ(errText(d->setShown(false)), "");
    EXPECT_FALSE(d->hasState(CString("show")));
    EXPECT_FALSE(controller->isMultiGroup());
}

TEST_F(MultiChangeTest, PlacedCentredOnItsOwnerAndKeptInsideItsParent)
{
    // The knob stands at x 200, 60 wide, in a parent 400 wide.
    CMultiChangeDisplay* d = display("100");
    setGroups({"A;1"});
    ASSERT_EQ(errText(d->setShown(true)), "");
    ASSERT_EQ(errText(d->updateItems()), "");
    // Relative to the owner: (60 - 100) / 2 = -20. In the parent the frame spans 180 to 280, so no
    // border limits it.
    EXPECT_EQ(d->placedLeft(), -20.0);
    // The top is the "offset-y" of 12 alone; heights play no part.
    EXPECT_EQ(d->placedTop(), 12.0);
    // Frees the name "multichange-display" under the panel for the second display.
    d->release();
    // Wider than its parent: its left border at parent width - frame width - owner x.
    CMultiChangeDisplay* wide = display("500");
    ASSERT_EQ(errText(wide->setShown(true)), "");
    ASSERT_EQ(errText(wide->updateItems()), "");
    // Centring would give (60 - 500) / 2 = -220, with the right border at 480 in the parent. The
    // limit moves it to -300, so the right border meets 400 and the left overhangs by 100.
    EXPECT_EQ(wide->placedLeft(), 400.0 - 500.0 - 200.0);
}

TEST_F(MultiChangeTest, WithoutAControllerNothingHappens)
{
    CMultiChangeDisplay* d = display("100", "ui.no-controller");
    setGroups({"A;1"});
    ASSERT_EQ(errText(d->setShown(true)), "");
    // Showing without a controller returns no error but leaves the display hidden, so the valid
    // group "A;1" yields no item below.
    EXPECT_FALSE(d->isShown());
    ASSERT_EQ(errText(d->updateItems()), "");
    EXPECT_EQ(d->itemCount(), 0);
}

} // namespace
} // namespace zek::test
