// The multi-change display behind a real slider and parameter controller, over the windows room's stand-in
// shared data and window: an alt drag of the slider's thumb over a parameter with three groups shows the
// display, moves the value in every active group and lists those groups with their new values, and the
// release hides it again.
#include "CImageSet.h"
#include "CMultiChangeDisplay.h"
#include "CSimpleSlider.h"
#include "CWindowFakes.h"
#include "PanelsTestSupport.h"
#include "UIResourcesCreators.h"
#include "ViewsPaintSupport.h"

#include <cmath>
#include <cstdio>

namespace zek::test
{
namespace
{

// Sends press, move and release events to a slider in a fake window and follows the change through
// its parameter controller to the audio values and the display's items. The display, the slider
// and the controller refer to each other by path, and the controller and display share one list of
// active groups. The view area has to be updated before any mouse event, because pointer positions
// are worked out from the slider's last rectangle. The press opens multi-group mode, the move
// changes the values and the release ends it.
const CCreatorEntry kSliderRigCreators[] = {
    {"panels:multichange-display", &CMultiChangeDisplay::create, &CMultiChangeDisplay::initClassInfo},
    {nullptr, nullptr, nullptr},
};

// The settings value whose drag precision exp(-3.912023005428146 p - 2.995732273553991) is precision.
std::string dragSettingFor(double precision)
{
    char text[64];
    // Solves the formula for p: 0.005 gives (5.298317 - 2.995732) / 3.912023, about 0.5886.
    // Seventeen digits let the double survive the trip through text, which the 1e-9 tolerances
    // below rely on. The precision must be above 0 for the logarithm.
    std::snprintf(text, sizeof text, "%.17g", (-std::log(precision) - 2.995732273553991) / 3.912023005428146);
    return text;
}

class MultiChangeSliderTest : public PanelsFixture
{
protected:
    void SetUp() override
    {
        PanelsFixture::SetUp();
        static std::once_flag once;
        // SetUp runs for each test, but these registrations last for the whole process, so they
        // are made only once.
        std::call_once(once,
                       []
                       {
                           freeError(creators::registerTable(kSliderRigCreators));
                           freeError(registerUIResourcesCreators());
                           registerSliderImageSet("test/panels-slider.is");
                       });
        // The window is built in the callback while the root is under construction, because the
        // root's own "window" attribute names that child.
        top = addRootView(
            {{"width", "400"}, {"height", "300"}, {"window", "ui.root-view.window"}}, [this](CObject* root)
            { window = static_cast<CWindowFake*>(buildChecked(root, "test:fake-window", "window")); });
        windowData = static_cast<CWindowDataFake*>(ui->findChild(CString("window-shared-data")));
        // A fatal failure in SetUp keeps the test body from running with a null window.
        ASSERT_TRUE(window);
        build(ui, "global-settings", "ui:global-settings",
              {{"drag-precision", dragSettingFor(0.005)},
               {"mouse-wheel-precision", "0"},
               {"shift-key-precision", "1"}});
        // The inner call makes the "is" object and the outer one puts "slider" in it, giving the
        // path shared::is.slider that the slider uses.
        build(build(shared, "is", "core:object", {}), "slider", "imageset",
              {{"file", "test/panels-slider.is"}});
        enterCodeTemplate(ui, "mc-item",
                          new CCodeTemplate("ui:view", {{"placement", "top"}, {"height", "10"}}));
        // Three groups of one element, 0..10.
        makeParam("plugin.trio", "Trio", {1, 0, 0, 0}, "0", "10", {0.0}, {{2.0}, {3.0}, {4.0}});
        addBridge("trio-bridge", "plugin.trio");
        // Each text is a name and a group number counted from 1, so "Left;1" is group 0 and
        // "Third;3" is group 2. Group 1 is left out on purpose to show that a drag passes it by.
        auto* groups = static_cast<CValueList*>(make(ui, "groups", "ui:value-list-manual", {}));
        CStringList texts;
        texts.add(CString("Left;1"));
        texts.add(CString("Third;3"));
        ASSERT_EQ(errText(groups->setValues(texts)), "");
    }
    // The pointer at window point (x, y).
    void pointerAt(double x, double y)
    {
        CEventArgs args;
        args.findOrInsertChars("x")->setDouble(window->actualX() + x);
        args.findOrInsertChars("y")->setDouble(window->actualY() + y);
        windowData->getHIDInfo()->updateFromEventArgs(&args, false);
    }
    std::string mouse(CSimpleSlider* s, const char* event, double x, double y, bool alt = false)
    {
        // x and y are relative to the slider. The shared pointer gets them with the slider's
        // origin added, the event gets them as they are, and both must describe the same point
        // before the event runs.
        const CLayoutRect& total = s->lastTotalRect();
        pointerAt(total.x + x, total.y + y);
        CEventArgs args;
        args.findOrInsertChars("x")->setDouble(x);
        args.findOrInsertChars("y")->setDouble(y);
        // The argument is added only for alt; the move and the release go without it, so
        // multi-group mode has to last from the press.
        if (alt)
            args.findOrInsertChars("is-alt")->setFromText(CString("1"));
        return errText(s->runEvent(CString(event), &args));
    }
    // Reads all three groups, listed or not, after a tick that brings the bridge up to date.
    std::vector<double> trio()
    {
        tick();
        auto* b = static_cast<CParamBridge*>(ui->findChild(CString("trio-bridge")));
        std::vector<double> out;
        for (int32_t g = 0; g < 3; ++g)
        {
            double v = 0;
            b->getElementValues(g, 0, &v, 1);
            out.push_back(v);
        }
        return out;
    }

    CObject* top = nullptr;
    CWindowDataFake* windowData = nullptr;
    CWindowFake* window = nullptr;
};

TEST_F(MultiChangeSliderTest, AnAltDragOverTheGroupsShowsTheDisplayAndHidesItAtTheRelease)
{
    // The display is made before the slider it names as "^slider", while the slider's own
    // attribute needs a display that exists.
    auto* display =
        static_cast<CMultiChangeDisplay*>(make(top, "multichange-display", "panels:multichange-display",
                                               {{"placement", "overlay"},
                                                {"width", "100"},
                                                {"height", "30"},
                                                {"has-view-states", "true"},
                                                {"owner-path", "^slider"},
                                                {"ui-param-controller-path", "^slider.ui-param-controller"},
                                                {"multichange-item-tag", "mc-item"},
                                                {"active-audio-groups", "ui.groups"}}));
    make(display, "items", "ui:view", {{"placement", "top"}, {"width", "100%"}, {"height", "compact"}});
    // The slider: 250 x 10 with its ui-param (group 0) and controller.
    CUIParamController* controller = nullptr;
    // Runs before the slider finishes building, so the slider finds both children; the parameter
    // comes first because the controller refers to it by path.
    auto addParam = [&](CObject* made)
    {
        make(made, "ui-param", "ui:ui-param", {{"bridge", "ui.trio-bridge"}, {"group-selector", "0"}});
        controller =
            static_cast<CUIParamController*>(make(made, "ui-param-controller", "ui:ui-param-controller",
                                                  {{"interface-client", "ui.interface-client"},
                                                   {"sensitivity", "1.0"},
                                                   {"ui-param", "^ui-param"},
                                                   {"is-vertical", "false"},
                                                   {"update-fps", "0"},
                                                   {"active-audio-groups", "ui.groups"}}));
    };
    CObject* made = nullptr;
    ASSERT_EQ(buildText(made, top, "ui:simple-slider", "slider",
                        PanelAttrs{{"placement", "top"},
                                   {"width", "250"},
                                   {"height", "10"},
                                   {"image-set", "shared::is.slider"},
                                   {"image-set-range", "HSlider"},
                                   {"multichange-display", "ui.root-view.multichange-display"}},
                        {.beforeChildren = addParam}),
              "");
    auto* slider = dynamic_cast<CSimpleSlider*>(made);
    ASSERT_TRUE(slider && controller);
    // Lays the views out; without it the slider has no rectangle or thumb position to aim at.
    ASSERT_EQ(errText(static_cast<CView*>(top)->updateViewArea()), "");
    tick();

    // Turns the thumb's position into the slider-relative x that mouse() expects.
    const double centre = slider->thumbPoint().x - slider->lastTotalRect().x;
    EXPECT_EQ(mouse(slider, "mouse-press", centre, 5, true), "");
    EXPECT_TRUE(display->isShown());
    EXPECT_TRUE(display->hasState(CString("show")));
    EXPECT_TRUE(controller->isMultiGroup());
    // One item for each listed group, not for each of the parameter's three groups.
    ASSERT_EQ(display->itemCount(), 2);
    EXPECT_EQ(test::text(display->itemAt(0)->readAttrString("group-name")), "Left");
    EXPECT_EQ(test::text(display->itemAt(1)->readAttrString("group-name")), "Third");
    EXPECT_EQ(test::text(display->itemAt(0)->readAttrString("value")), "2");
    EXPECT_EQ(test::text(display->itemAt(1)->readAttrString("value")), "4");

    // 50 px at twice 0.005 per pixel: +0.5 of the range, in both listed groups; group 1 is not listed.
    EXPECT_EQ(mouse(slider, "mouse-move", centre + 50, 5), "");
    const std::vector<double> values = trio();
    ASSERT_EQ(values.size(), 3u);
    // Half of the 0 to 10 range is 5, added to each group's own value: 2 becomes 7 and 4 becomes
    // 9, while the unlisted group stays at 3. The groups keep their distance and do not take one
    // common value.
    EXPECT_NEAR(values[0], 7.0, 1e-9);
    EXPECT_NEAR(values[1], 3.0, 1e-9);
    EXPECT_NEAR(values[2], 9.0, 1e-9);
    EXPECT_EQ(test::text(display->itemAt(0)->readAttrString("value")), "7");
    EXPECT_EQ(test::text(display->itemAt(1)->readAttrString("value")), "9");

    EXPECT_EQ(mouse(slider, "mouse-release", centre + 50, 5), "");
    EXPECT_FALSE(display->isShown());
    EXPECT_FALSE(display->hasState(CString("show")));
    EXPECT_FALSE(controller->isMultiGroup());
}

} // namespace
} // namespace zek::test
