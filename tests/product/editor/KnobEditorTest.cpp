// The knob in the product's editor, as a host shows it (the editor harness under a private Xvfb): a
// pair of knobs on the "Delay" parameter (groups L and R, linked "^knob#1" / "^knob", following their own
// group selectors) added to the open main window. The three draw styles (the product's pointer knob and the
// controls tests' frame strip and layered set) at 100 and 175 %, plain and hovered, against their goldens;
// then with xdotool: a drag up moves the host-visible delay by the drag precision x pixels and the pointer
// returns to the press point, a double-click restores the default, a wheel notch adds the wheel precision,
// and a Ctrl-drag moves both knobs as one undo step.
#include "CGlobalSettings.h"
#include "CKnob.h"
#include "CResourceReader.h"
#include "CRounding.h"
#include "CSector.h"
#include "CUIParam.h"
#include "CUIParamController.h"
#include "CValueList.h"
#include "CWindowRenderer.h"
#include "EditorHarness.h"
#include "ObjectTreeBuilder.h"
#include "RecordText.h"
#include "TestXServer.h"
#include "TestXTools.h"

#include <gtest/gtest.h>

#include <cmath>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace zek::test
{
namespace
{

using namespace Steinberg;
using AttrList = std::vector<std::pair<std::string, std::string>>;

// The knobs' backing: a view that fills its rectangle in its first colour slot, so that the pictures hold
// the knobs over a known ground whatever the editor shows around them.
class CKnobBacking : public CView
{
public:
    static CObject* create() noexcept { return new CKnobBacking(); }
    void paint(CSector& sector) noexcept override { fillRegion(sector, 1, slotColor(sector, 0), 255); }
};

const CCreatorEntry kKnobEditorCreators[] = {
    {"test:knob-backing", &CKnobBacking::create, &CView::initClassInfo},
    {nullptr, nullptr, nullptr},
};

class KnobEditorTest : public EditorHarness
{
protected:
    CObject* make(CObject* parent, const char* tag, const char* name, const AttrList& attrs,
                  const std::function<void(CObject*)>& children = {})
    {
        CObject* made = nullptr;
        EXPECT_EQ(takeErrText(buildChild(parent, tag, name, attrs, made, {.beforeChildren = children})), "")
            << name;
        return made;
    }

    // The knob pair on the delay, of the image set, at (12, 100) and (100, 100) of the main window.
    std::pair<CKnob*, CKnob*> addPair(HarnessEditor* e, const char* set, const char* range = "")
    {
        CResourceReader::setFileFallback(true);
        CObject* ui = e->uiRoot()->findObject(CString("ui"));
        CObject* window = e->uiRoot()->findObject(CString("ui.main-window"));
        EXPECT_TRUE(ui && window);
        if (!ui || !window)
            return {nullptr, nullptr};
        for (const char* s : {"knobstrip", "knoblayers"})
            if (!ui->findObject(CString((std::string("ui.test-") + s).c_str())))
                make(ui, "imageset", (std::string("test-") + s).c_str(),
                     {{"file", std::string(ZEK_KNOB_IMAGESET_DIR) + "/" + s + ".is"}});
        if (!ui->findObject(CString("ui.test-active")))
        {
            auto* active = static_cast<CValueList*>(make(ui, "ui:value-list-manual", "test-active", {}));
            CStringList groups;
            groups.addChars("L;1");
            groups.addChars("R;2");
            freeError(active->setValues(groups));
            make(ui, "ui:param-group-selector", "test-sel-l",
                 {{"group-index", "0"}, {"active-groups-list", "ui.test-active"}});
            make(ui, "ui:param-group-selector", "test-sel-r",
                 {{"group-index", "1"}, {"active-groups-list", "ui.test-active"}});
        }
        CKnob* knobs[2] = {nullptr, nullptr};
        for (int i = 0; i < 2; ++i)
        {
            const std::string border = "L" + std::to_string(12 + 88 * i) + " T100";
            // The holder takes the knob's place and fills it; the knob lies over it.
            static bool registered = false;
            if (!registered)
            {
                registered = true;
                freeError(creators::registerTable(kKnobEditorCreators));
            }
            CObject* holder = make(window, "test:knob-backing", "knob",
                                   {{"placement", "overlay"},
                                    {"alignment-h", "left"},
                                    {"alignment-v", "top"},
                                    {"outer-border", border},
                                    {"color-slots", "/Panel"},
                                    {"width", "72"},
                                    {"height", "72"}});
            knobs[i] = dynamic_cast<CKnob*>(
                make(holder, "ui:knob", "knob-base",
                     {{"placement", "overlay"},
                      {"alignment-h", "left"},
                      {"alignment-v", "top"},
                      {"width", "72"},
                      {"height", "72"},
                      {"image-set", set},
                      {"image-set-range", range},
                      {"color", "Knob"},
                      {"color-swatch", "ui.color-swatch"},
                      {"color-index", std::to_string(i)},
                      {"center-x", "0.5"},
                      {"center-y", "0.5"},
                      {"inner-radius", "0.2"},
                      {"outer-radius", "0.45"},
                      {"zone-start", "0.89"},
                      {"zone-end", "0.60"},
                      {"is-intercepting", "true"},
                      {"linked-knob", i == 0 ? "^knob#1" : "^knob"}},
                     [&](CObject* k)
                     {
                         make(k, "ui:ui-param", "ui-param",
                              {{"bridge", "ui.delay-bridge"},
                               {"element", "0"},
                               {"group-selector", i == 0 ? "ui.test-sel-l" : "ui.test-sel-r"}});
                         make(k, "ui:ui-param-controller", "ui-param-controller",
                              {{"timer-tag", "ui:update-timer"},
                               {"interface-client", "ui.interface-client"},
                               {"is-vertical", "true"},
                               {"sensitivity", "1.0"},
                               {"update-fps", "0"},
                               {"is-axis-zero", "false"},
                               {"is-param-min-max-enabled", "true"},
                               {"is-click-through", "true"},
                               {"ui-param", "^ui-param"}});
                     }));
        }
        if (auto* view = dynamic_cast<CView*>(window))
        {
            EXPECT_EQ(takeErrText(view->updateViewArea()), "");
        }
        // Both knobs painted and nothing left to paint, however long a loaded machine takes for it.
        EXPECT_TRUE(runUntil(
            [&]
            {
                return knobs[0] && knobs[1] && knobs[0]->hasPaintContent() && knobs[1]->hasPaintContent() &&
                       paintedAll(e->renderer());
            }));
        runFor(300);
        return {knobs[0], knobs[1]};
    }
    // The two knobs' rectangles side by side, as the server shows them.
    TestImage pairPicture(const HarnessEditor& e, CKnob* left, CKnob* right)
    {
        XSync(display, False);
        const CLayoutRect& a = left->lastTotalRect();
        const CLayoutRect& b = right->lastTotalRect();
        const TestImage l = captureWindow(display, e.window(), roundToI32(a.x), roundToI32(a.y),
                                          roundToI32(a.w), roundToI32(a.h));
        const TestImage r = captureWindow(display, e.window(), roundToI32(b.x), roundToI32(b.y),
                                          roundToI32(b.w), roundToI32(b.h));
        TestImage out(l.width + r.width, std::max(l.height, r.height));
        for (int32_t y = 0; y < l.height; ++y)
            for (int32_t x = 0; x < l.width; ++x)
                std::copy(l.at(x, y), l.at(x, y) + 3, out.at(x, y));
        for (int32_t y = 0; y < r.height; ++y)
            for (int32_t x = 0; x < r.width; ++x)
                std::copy(r.at(x, y), r.at(x, y) + 3, out.at(l.width + x, y));
        return out;
    }
    std::pair<int, int> onScreen(const HarnessEditor& e, double x, double y)
    {
        int sx = 0, sy = 0;
        Window child = 0;
        XTranslateCoordinates(display, e.window(), DefaultRootWindow(display), roundToI32(x), roundToI32(y),
                              &sx, &sy, &child);
        return {sx, sy};
    }
    std::pair<int, int> pointerInWindow(const HarnessEditor& e)
    {
        Window rootWindow = 0, child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        XQueryPointer(display, e.window(), &rootWindow, &child, &rx, &ry, &wx, &wy, &mask);
        return {wx, wy};
    }
    bool moveTo(const HarnessEditor& e, CKnob* k, double dx = 0, double dy = 0)
    {
        const CLayoutRect& r = k->lastTotalRect();
        const auto [x, y] = onScreen(e, r.x + r.w / 2 + dx, r.y + r.h / 2 + dy);
        const bool ok = xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y));
        runFor(100);
        return ok;
    }
    static double normalized(CKnob* k, int group) { return k->uiParam()->getNormalized(0, group).v[0]; }
};

TEST_F(KnobEditorTest, TheThreeStylesAtBothScalesPlainAndHovered)
{
    const struct
    {
        const char* name;
        const char* set;
        const char* range;
    } styles[] = {{"pointer", "shared::is.knob4", ""},
                  {"strip", "ui.test-knobstrip", "Frames"},
                  {"layered", "ui.test-knoblayers", ""}};
    for (const char* scale : {"1", "1.75"})
        for (const auto& s : styles)
        {
            SCOPED_TRACE(std::string(s.name) + " " + scale);
            setStoredScale(scale);
            HarnessEditor* e = open();
            ASSERT_TRUE(e->isOpen());
            const auto pair = addPair(e, s.set, s.range);
            CKnob* left = pair.first;
            CKnob* right = pair.second;
            ASSERT_TRUE(left && right);
            ASSERT_TRUE(runUntil([&] { return left->value() >= 0.0 && right->value() >= 0.0; }));
            const std::string suffix = std::string(scale[1] ? "175" : "100");
            const auto picture = [&] { return pairPicture(*e, left, right); };
            EXPECT_TRUE(showsGolden(e->renderer(), picture, ZEK_EDITOR_GOLDENS,
                                    std::string("knob-editor-") + s.name + "-" + suffix));
            ASSERT_TRUE(moveTo(*e, left));
            ASSERT_TRUE(runUntil(
                [&] {
                    return left->hoverLevel() == 1.0 && !left->isFadeRunning() && paintedAll(e->renderer());
                }));
            EXPECT_TRUE(showsGolden(e->renderer(), picture, ZEK_EDITOR_GOLDENS,
                                    std::string("knob-editor-") + s.name + "-hover-" + suffix));
            ASSERT_TRUE(xdotool("mousemove 0 0"));
            runFor(100);
            editors.clear();
        }
}

TEST_F(KnobEditorTest, DragDoubleClickWheelAndCtrlDrag)
{
    setStoredScale("1");
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen());
    auto handler = owned(new zek::test::vst3::ComponentHandler());
    e->instance()->setComponentHandler(handler);
    const auto pair = addPair(e, "shared::is.knob4");
    CKnob* left = pair.first;
    CKnob* right = pair.second;
    ASSERT_TRUE(left && right);
    ASSERT_TRUE(runUntil([&] { return left->uiParam()->checkActive() && left->value() >= 0.0; }));
    const CGlobalSettingsValues& settings = CGlobalSettings::settingsOf(left);

    // Each gesture presses where the one before pressed (the drag warps the pointer back; the Ctrl-drag's
    // centre is 3 px from the drag's press), so each starts a new click sequence: else on a quick machine
    // the Ctrl press would be the fourth click of one sequence, a double-click, and reset the knob.

    // A drag up of 20 px from 3 px right of the centre: precision x 20, the pointer back where it was
    // pressed.
    const double before = normalized(left, 0);
    ASSERT_TRUE(moveTo(*e, left, 3, 0));
    const auto pressed = pointerInWindow(*e);
    ASSERT_TRUE(newClickSequence());
    ASSERT_TRUE(xdotool("mousedown 1"));
    ASSERT_TRUE(runUntil([&] { return left->controller()->isDragging(); }));
    for (int i = 0; i < 4; ++i)
    {
        ASSERT_TRUE(xdotool("mousemove_relative -- 0 -5"));
        runFor(60);
    }
    ASSERT_TRUE(xdotool("mouseup 1"));
    ASSERT_TRUE(runUntil([&] { return !left->controller()->isDragging(); }));
    // Each expectation is waited for first (the release's warp and the value reach the server and the host
    // as a loaded machine gets to them), then checked.
    const auto near = [](double a, double b, double tolerance) { return std::fabs(a - b) <= tolerance; };
    EXPECT_TRUE(runUntil(
        [&]
        {
            return near(normalized(left, 0) - before, settings.dragFactor * 20, 1e-9) &&
                   pointerInWindow(*e) == pressed;
        }));
    EXPECT_NEAR(normalized(left, 0) - before, settings.dragFactor * 20, 1e-9);
    EXPECT_EQ(pointerInWindow(*e), pressed);
    int begins = 0, ends = 0;
    for (const auto& call : handler->calls)
    {
        begins += call.name == "beginEdit";
        ends += call.name == "endEdit";
    }
    EXPECT_EQ(begins, ends) << "host edits balanced";
    EXPECT_GE(begins, 1);

    // A double-click restores the default.
    ASSERT_TRUE(doubleClick());
    EXPECT_TRUE(runUntil(
        [&] { return near(normalized(left, 0), left->uiParam()->getNormalizedDefault(0, 0), 1e-9); }));
    EXPECT_NEAR(normalized(left, 0), left->uiParam()->getNormalizedDefault(0, 0), 1e-9);

    // A wheel notch up adds the wheel precision.
    const double beforeWheel = normalized(left, 0);
    ASSERT_TRUE(xdotool("click 4"));
    EXPECT_TRUE(
        runUntil([&] { return near(normalized(left, 0) - beforeWheel, settings.mouseWheelFactor, 1e-9); }));
    EXPECT_NEAR(normalized(left, 0) - beforeWheel, settings.mouseWheelFactor, 1e-9);

    // A Ctrl-drag moves both knobs by the same change.
    const double l0 = normalized(left, 0), r0 = normalized(right, 1);
    ASSERT_TRUE(moveTo(*e, left));
    ASSERT_TRUE(newClickSequence());
    ASSERT_TRUE(xdotool("keydown ctrl"));
    ASSERT_TRUE(xdotool("mousedown 1"));
    ASSERT_TRUE(runUntil([&] { return left->controller()->isDragging(); }));
    for (int i = 0; i < 4; ++i)
    {
        ASSERT_TRUE(xdotool("mousemove_relative -- 0 -5"));
        runFor(60);
    }
    ASSERT_TRUE(xdotool("mouseup 1"));
    ASSERT_TRUE(xdotool("keyup ctrl"));
    ASSERT_TRUE(runUntil([&] { return !left->controller()->isDragging(); }));
    EXPECT_TRUE(runUntil(
        [&]
        {
            return normalized(left, 0) - l0 > 0.0 &&
                   near(normalized(right, 1) - r0, normalized(left, 0) - l0, 1e-6);
        }));
    EXPECT_GT(normalized(left, 0) - l0, 0.0);
    EXPECT_NEAR(normalized(right, 1) - r0, normalized(left, 0) - l0, 1e-6);
}

} // namespace
} // namespace zek::test
