// The simple slider on real views over the windows room's real shared data and renderer, bound to a simple
// attribute or through a real bridge to a real audio side: its geometry (250 px, a 10 px thumb), drags of the
// thumb at twice the drag precision whatever "sensitivity", the pointer put back on the thumb, presses beside
// the thumb, the double-click reset, the wheel, the multi-change display, a slider disabled during a drag,
// and the undo entries of the drag-precision slider, a wheel step and a press without movement.
#include "CImageSet.h"
#include "CSimpleSlider.h"
#include "ControllerTestSupport.h"
#include "UIResourcesCreators.h"
#include "ViewsPaintSupport.h"

#include <gtest/gtest.h>

namespace zek::test
{
namespace
{

class SimpleSliderTest : public ControllerFixture
{
protected:
    void SetUp() override
    {
        ControllerFixture::SetUp();
        static std::once_flag once;
        std::call_once(once,
                       []
                       {
                           freeError(registerUIResourcesCreators());
                           registerSliderImageSet("test/slider.is");
                       });
        build(build(shared, "is", "core:object", {}), "slider", "imageset", {{"file", "test/slider.is"}});
        // A spacer above the slider: the slider's total rectangle starts at (0, 20).
        build(top, "spacer", "ui:view", {{"placement", "top"}, {"width", "100%"}, {"height", "20"}});
    }

    // A slider 250 x 10 with its ui-param (paramAttrs) and its controller (the data's template with the
    // slider's own settings on top).
    CSimpleSlider* slider(const char* name, const AttrList& paramAttrs, const AttrList& controllerAttrs = {},
                          const AttrList& sliderAttrs = {})
    {
        AttrList attrs = {{"placement", "top"},
                          {"width", "250"},
                          {"height", "10"},
                          {"image-set", "shared::is.slider"},
                          {"image-set-range", "HSlider"}};
        attrs.insert(attrs.end(), sliderAttrs.begin(), sliderAttrs.end());
        CObject* made = buildChecked(
            top, "ui:simple-slider", name, attrs,
            {.beforeChildren = [&](CObject* made)
             {
                 make(made, "ui-param", "ui:ui-param", paramAttrs);
                 AttrList controller = {{"timer-tag", "update-timer"},
                                        {"interface-client", "ui.interface-client"},
                                        {"sensitivity", "{?1.0}"},
                                        {"ui-param", "^ui-param"},
                                        {"is-vertical", "false"},
                                        {"is-param-min-max-enabled", "true"},
                                        {"update-fps", "0"}};
                 controller.insert(controller.end(), controllerAttrs.begin(), controllerAttrs.end());
                 make(made, "ui-param-controller", "ui:ui-param-controller", controller);
             }});
        top->area()->setScales(1.0, 1.0);
        EXPECT_EQ(errText(top->updateViewArea()), "");
        return dynamic_cast<CSimpleSlider*>(made);
    }
    static AttrList simple(const char* value, const char* min = "0", const char* max = "1")
    {
        return {{"is-simple-attr", "true"},
                {"simple-min-value", min},
                {"simple-max-value", max},
                {"shared-attribute-value", value}};
    }
    // A mouse event at view point (x, y), the window's pointer moved there first.
    std::string mouse(CSimpleSlider* s, const char* event, double x, double y, const AttrList& flags = {})
    {
        const CLayoutRect& total = s->lastTotalRect();
        pointerAt(total.x + x, total.y + y);
        CEventArgs args;
        args.findOrInsertChars("x")->setDouble(x);
        args.findOrInsertChars("y")->setDouble(y);
        for (const auto& [name, value] : flags)
            args.findOrInsertChars(name)->setFromText(CString(value.c_str()));
        return errText(s->runEvent(CString(event), &args));
    }
    // The thumb's centre relative to the view.
    static double thumbX(CSimpleSlider* s) { return s->thumbPoint().x - s->lastTotalRect().x; }
    std::string moveLine(CSimpleSlider* s, double x, double y)
    {
        const CLayoutRect& total = s->lastTotalRect();
        char line[96];
        std::snprintf(line, sizeof line, "move-mouse-cursor %g %g", window->actualX() + total.x + x,
                      window->actualY() + total.y + y);
        return line;
    }
};

TEST_F(SimpleSliderTest, TheThumbMovesOverTheLengthLessItsOwn)
{
    CSimpleSlider* s = slider("s", simple("0.5"));
    ASSERT_TRUE(s && s->controller());
    EXPECT_EQ(s->lastTotalRect().y, 20.0);
    EXPECT_DOUBLE_EQ(s->travel(), 240.0);
    EXPECT_DOUBLE_EQ(s->value(), 0.5);
    EXPECT_EQ(thumbX(s), 125.0);
    EXPECT_EQ(s->thumbPoint().y, 25);
    // A "compact" slider is as large as its thumb.
    EXPECT_DOUBLE_EQ(s->getAttrDouble("compact-width"), 10.0);
    EXPECT_DOUBLE_EQ(s->getAttrDouble("compact-height"), 10.0);
    // The thumb box: 0.4 of the thumb each side of its centre, edges included.
    EXPECT_TRUE(s->isOnThumb(129, 1));
    EXPECT_FALSE(s->isOnThumb(129.5, 5));
    EXPECT_FALSE(s->isOnThumb(125, 0.5));
}

TEST_F(SimpleSliderTest, ADragMovesAtTwiceTheDragPrecisionAndPutsThePointerBackOnTheThumb)
{
    for (const char* sensitivity : {"1", "3"})
    {
        const std::string name = std::string("s") + sensitivity;
        CSimpleSlider* s = slider(name.c_str(), simple("0.5"), {{"sensitivity", sensitivity}});
        ASSERT_EQ(mouse(s, "mouse-press", 128, 5), "");
        ASSERT_TRUE(s->controller()->isDragging());
        EXPECT_EQ(mouse(s, "mouse-move", 133, 5), "");
        EXPECT_EQ(mouse(s, "mouse-move", 138, 5), "");
        EXPECT_NEAR(s->value(), 0.6, 1e-12) << sensitivity;
        window->calls.clear();
        EXPECT_EQ(mouse(s, "mouse-release", 138, 5), "");
        EXPECT_FALSE(s->controller()->isDragging());
        // The thumb's centre is now 5 + 0.6 x 240 = 149; the pointer 3 px right of it.
        EXPECT_EQ(thumbX(s), 149.0);
        EXPECT_EQ(window->calls.back(), moveLine(s, 152, 5));
        EXPECT_TRUE(s->isHover());
        EXPECT_FALSE(cursorHidden());
        s->release();
    }
}

TEST_F(SimpleSliderTest, FineStepsAndTheRangesEnds)
{
    CSimpleSlider* s = slider("s", simple("0.5"));
    ASSERT_EQ(mouse(s, "mouse-press", 125, 5), "");
    EXPECT_EQ(mouse(s, "mouse-move", 135, 5, {{"is-shift", "1"}}), "");
    EXPECT_NEAR(s->value(), 0.51, 1e-12);
    // Past the end (51 px from the press: 1.02) the value stays at 1, further movement does not count and
    // the way back counts at once: 5 px back from there is 0.96.
    EXPECT_EQ(mouse(s, "mouse-move", 185, 5), "");
    EXPECT_EQ(mouse(s, "mouse-move", 245, 5), "");
    EXPECT_DOUBLE_EQ(s->value(), 1.0);
    EXPECT_EQ(mouse(s, "mouse-move", 240, 5), "");
    EXPECT_NEAR(s->value(), 0.96, 1e-9);
    EXPECT_EQ(mouse(s, "mouse-release", 240, 5), "");
}

TEST_F(SimpleSliderTest, APressBesideTheThumbDoesNothing)
{
    CSimpleSlider* s = slider("s", on(delayBridge));
    tick();
    EXPECT_DOUBLE_EQ(s->value(), 0.2);
    const double centre = thumbX(s);
    for (const char* doubleClick : {"0", "1"})
    {
        EXPECT_EQ(mouse(s, "mouse-press", centre + 4.5, 5, {{"is-double-click", doubleClick}}), "");
        EXPECT_FALSE(s->controller()->isDragging());
        EXPECT_EQ(mouse(s, "mouse-release", centre + 4.5, 5), "");
    }
    EXPECT_EQ(mouse(s, "mouse-press", 200, 5), "");
    EXPECT_FALSE(s->controller()->isDragging());
    tick();
    EXPECT_DOUBLE_EQ(s->value(), 0.2);
    EXPECT_TRUE(steps().empty());
    // A double-click on the thumb resets the value in one step, which (with its host edit) ends at the
    // release.
    EXPECT_EQ(mouse(s, "mouse-press", centre, 5, {{"is-double-click", "1"}}), "");
    EXPECT_FALSE(s->controller()->isDragging());
    tick();
    EXPECT_DOUBLE_EQ(s->value(), 0.1);
    EXPECT_TRUE(steps().empty());
    EXPECT_EQ(mouse(s, "mouse-release", centre, 5), "");
    tick();
    EXPECT_EQ(steps().size(), 1u);
}

TEST_F(SimpleSliderTest, TheWheelStepsAnywhereOverTheSlider)
{
    CSimpleSlider* s = slider("s", simple("0.25"));
    EXPECT_EQ(mouse(s, "mouse-wheel", 3, 5, {{"delta", "1"}}), "");
    EXPECT_NEAR(s->value(), 0.45, 1e-12);
    EXPECT_EQ(mouse(s, "mouse-wheel", 240, 5, {{"delta", "-1"}, {"is-shift", "1"}}), "");
    EXPECT_NEAR(s->value(), 0.43, 1e-12);
}

TEST_F(SimpleSliderTest, AltShowsTheMultiChangeDisplayOnParametersWithGroups)
{
    CObject* display = build(top, "display", "test:multichange-display", {});
    auto* recorder = dynamic_cast<CRecordingMultiChangeDisplay*>(display);
    const AttrList withDisplay = {{"multichange-display", text(display->getFullName())}};
    struct Case
    {
        const char* name;
        CParamBridge* bridge;
        Lines calls;
    };
    const Case cases[] = {
        {"groups", delayBridge, {"shown 1", "items", "items", "shown 0"}},
        {"single", levelBridge, {"shown 0", "items", "items", "shown 0"}},
    };
    for (const Case& k : cases)
    {
        CSimpleSlider* s = slider(k.name, on(k.bridge), {}, withDisplay);
        tick();
        freeError(display->setAttrFromText(CString("ui-param-controller-path"),
                                           s->controller()->getFullName(), true));
        recorder->calls.clear();
        const double centre = thumbX(s);
        EXPECT_EQ(mouse(s, "mouse-press", centre, 5, {{"is-alt", "1"}}), "");
        EXPECT_EQ(s->controller()->isMultiGroup(), k.bridge == delayBridge) << k.name;
        EXPECT_EQ(mouse(s, "mouse-move", centre + 5, 5), "");
        EXPECT_EQ(mouse(s, "mouse-release", centre + 5, 5), "");
        EXPECT_FALSE(s->controller()->isMultiGroup());
        EXPECT_EQ(recorder->calls, k.calls) << k.name;
        s->release();
    }
}

TEST_F(SimpleSliderTest, ASliderDisabledDuringADragEndsItThere)
{
    CSimpleSlider* s = slider("s", on(delayBridge));
    tick();
    const double centre = thumbX(s);
    ASSERT_EQ(mouse(s, "mouse-press", centre + 2, 5), "");
    EXPECT_EQ(mouse(s, "mouse-move", centre + 12, 5), "");
    EXPECT_TRUE(cursorHidden());
    window->calls.clear();
    // The parameter goes inactive: no release will come.
    s->onUIParamDeactivated(s->controller()->uiParam());
    EXPECT_TRUE(s->isDisabled());
    EXPECT_FALSE(s->controller()->isDragging());
    EXPECT_FALSE(cursorHidden());
    EXPECT_EQ(s->controller()->uiParam()->bracketDepth(), 0u);
    tick();
    EXPECT_EQ(steps(), Lines{"Delay change (L)"});
    EXPECT_EQ(window->calls.back(), moveLine(s, thumbX(s) + 2, 5));
    // A release that still arrives changes nothing.
    EXPECT_EQ(mouse(s, "mouse-release", centre, 5), "");
    EXPECT_EQ(steps().size(), 1u);
}

// No release reaches a slider disabled while a double-click's second press is held: the reset's step (and
// its host edit) ends with the disabling instead of staying open.
TEST_F(SimpleSliderTest, ASliderDisabledDuringAResetsPressEndsItsEditThere)
{
    CSimpleSlider* s = slider("s", on(delayBridge));
    tick();
    ASSERT_EQ(mouse(s, "mouse-press", thumbX(s), 5, {{"is-double-click", "1"}}), "");
    tick();
    EXPECT_TRUE(steps().empty());
    s->onUIParamDeactivated(s->controller()->uiParam());
    EXPECT_TRUE(s->isDisabled());
    tick();
    EXPECT_EQ(steps().size(), 1u);
}

TEST_F(SimpleSliderTest, TheDragPrecisionSliderStoresItsText)
{
    // The drag-precision slider of the settings: 0.4 .. 1, at 0.55 (a quarter of the way).
    CSimpleSlider* s = slider("s", simple("0.55", "0.4", "1"));
    EXPECT_NEAR(s->value(), 0.25, 1e-12);
    const double centre = thumbX(s);
    ASSERT_EQ(mouse(s, "mouse-press", centre, 5), "");
    EXPECT_EQ(mouse(s, "mouse-move", centre + 25, 5), "");
    EXPECT_EQ(mouse(s, "mouse-release", centre + 25, 5), "");
    EXPECT_EQ(text(s->controller()->uiParam()->getAttrString("shared-attribute-value")), "0.7000");
}

TEST_F(SimpleSliderTest, UndoEntriesOfAWheelStepADragAndAPressWithoutMovement)
{
    CSimpleSlider* s = slider("s", on(delayBridge));
    tick();
    requestNames();
    // A wheel step: its entry is made at its write and submitted at its end.
    EXPECT_EQ(mouse(s, "mouse-wheel", 10, 5, {{"delta", "1"}}), "");
    EXPECT_EQ(requestNames(), (Lines{"create-undo-data", "change-param", "submit-undo-data"}));
    tick();
    const double centre = thumbX(s);
    // A press, no movement, a release: nothing is sent and no step is added.
    ASSERT_EQ(mouse(s, "mouse-press", centre, 5), "");
    EXPECT_EQ(mouse(s, "mouse-move", centre, 5), "");
    EXPECT_EQ(mouse(s, "mouse-release", centre, 5), "");
    EXPECT_EQ(steps(), Lines{"Delay change (L)"});
    Lines names = requestNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), "change-param"), 0);
    // A drag writes under the undo group's entry, submitted at its end.
    ASSERT_EQ(mouse(s, "mouse-press", centre, 5), "");
    EXPECT_EQ(mouse(s, "mouse-move", centre + 10, 5), "");
    EXPECT_EQ(requestNames(), Lines{"change-param"});
    EXPECT_EQ(mouse(s, "mouse-release", centre + 10, 5), "");
    names = requestNames();
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "submit-undo-data");
    EXPECT_EQ(steps(), (Lines{"Delay change (L)", "Delay change (L)"}));
}

} // namespace
} // namespace zek::test
