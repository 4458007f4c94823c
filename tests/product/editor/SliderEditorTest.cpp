// The simple slider in the product's editor, as a host shows it (the editor harness under a private
// Xvfb): a slider panel on the "Delay" parameter (left group) added to the open main window at 100 and
// 175 %, against its goldens; then a 20 px drag of the thumb with xdotool moves the delay by 2 x the drag
// precision x 20, the host sees one begin and one end of an edit, and the pointer ends on the thumb where it
// took hold of it.
#include "CAttrMap.h"
#include "CGlobalSettings.h"
#include "CRounding.h"
#include "CSimpleSlider.h"
#include "CUIParam.h"
#include "CUIParamController.h"
#include "CWindowRenderer.h"
#include "EditorHarness.h"
#include "ObjectTreeBuilder.h"
#include "RecordText.h"
#include "TestXServer.h"
#include "TestXTools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include <string>
#include <utility>
#include <vector>

namespace zek::test
{
namespace
{

using namespace Steinberg;
using AttrList = std::vector<std::pair<const char*, const char*>>;

class SliderEditorTest : public EditorHarness
{
protected:
    // Builds an object under parent through its phases; children (if any) are made before its initChilds.
    CObject* make(CObject* parent, const char* tag, const char* name, const AttrList& attrs,
                  const std::vector<std::pair<const char*, AttrList>>& children = {},
                  const std::vector<const char*>& childTags = {})
    {
        auto addChildren = [&](CObject* made)
        {
            for (size_t i = 0; i < children.size(); ++i)
                make(made, childTags[i], children[i].first, children[i].second);
        };
        CObject* made = nullptr;
        EXPECT_EQ(takeErrText(buildChild(parent, tag, name, attrs, made, {.beforeChildren = addChildren})),
                  "")
            << name;
        return made;
    }

    // The panel: the delay slider of the settings' kind below the read-outs.
    CSimpleSlider* addPanel(HarnessEditor* e)
    {
        CObject* window = e->uiRoot()->findObject(CString("ui.main-window"));
        EXPECT_TRUE(window);
        if (!window)
            return nullptr;
        auto* slider = dynamic_cast<CSimpleSlider*>(
            make(window, "ui:simple-slider", "delay-slider",
                 {{"placement", "overlay"},
                  {"alignment-h", "left"},
                  {"alignment-v", "top"},
                  {"outer-border", "L12 T186"},
                  {"width", "300"},
                  {"height", "compact"},
                  {"image-set", "shared::is.csurface"},
                  {"image-set-range", "HSlider"},
                  {"is-intercepting", "true"},
                  {"ui-style-shadow-hidden", "{*/ui.style is-shadow-hidden}"}},
                 {{"ui-param", {{"bridge", "ui.delay-bridge"}, {"element", "0"}, {"group-selector", "0"}}},
                  {"ui-param-controller",
                   {{"timer-tag", "ui:update-timer"},
                    {"interface-client", "ui.interface-client"},
                    {"is-vertical", "false"},
                    {"sensitivity", "{?1.0}"},
                    {"update-fps", "0"},
                    {"is-axis-zero", "false"},
                    {"is-param-min-max-enabled", "true"},
                    {"is-click-through", "true"},
                    {"ui-param", "^ui-param"}}}},
                 {"ui:ui-param", "ui:ui-param-controller"}));
        EXPECT_TRUE(slider);
        if (auto* view = dynamic_cast<CView*>(window))
        {
            EXPECT_EQ(takeErrText(view->updateViewArea()), "");
        }
        // The render ticks paint the new panel.
        runFor(300);
        return slider;
    }
    // The slider's rectangle and 4 px around it, as the server shows it.
    TestImage panelPicture(const HarnessEditor& e, CSimpleSlider* s)
    {
        XSync(display, False);
        const CLayoutRect& r = s->lastTotalRect();
        return captureWindow(display, e.window(), roundToI32(r.x) - 4, roundToI32(r.y) - 4,
                             roundToI32(r.w) + 8, roundToI32(r.h) + 8);
    }
    // A window point of the editor on the screen.
    std::pair<int, int> onScreen(const HarnessEditor& e, int x, int y)
    {
        int sx = 0;
        int sy = 0;
        Window child = 0;
        XTranslateCoordinates(display, e.window(), DefaultRootWindow(display), x, y, &sx, &sy, &child);
        return {sx, sy};
    }
    std::pair<int, int> pointerInWindow(const HarnessEditor& e)
    {
        Window rootWindow = 0;
        Window child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        XQueryPointer(display, e.window(), &rootWindow, &child, &rx, &ry, &wx, &wy, &mask);
        return {wx, wy};
    }
};

TEST_F(SliderEditorTest, TheSliderPanelAtBothScales)
{
    for (const char* scale : {"1", "1.75"})
    {
        SCOPED_TRACE(scale);
        setStoredScale(scale);
        HarnessEditor* e = open();
        ASSERT_TRUE(e->isOpen());
        CSimpleSlider* s = addPanel(e);
        ASSERT_TRUE(s);
        ASSERT_TRUE(runUntil([&] { return s->controller()->resolveUIParam() && s->value() > 0.0; }));
        const std::string name = std::string("slider-panel-") + (scale[1] ? "175" : "100");
        EXPECT_TRUE(matchesGolden(panelPicture(*e, s), ZEK_EDITOR_GOLDENS, name));
        editors.clear();
    }
}

TEST_F(SliderEditorTest, ATwentyPixelDragIsOneEditAndEndsOnTheThumb)
{
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen());
    auto handler = owned(new zek::test::vst3::ComponentHandler());
    e->instance()->setComponentHandler(handler);
    CSimpleSlider* s = addPanel(e);
    ASSERT_TRUE(s);
    CUIParam* param = s->controller()->resolveUIParam();
    ASSERT_TRUE(param);
    ASSERT_TRUE(runUntil([&] { return param->checkActive(); }));
    const double before = param->getNormalized(0, -1).v[0];
    const CPixelPoint thumb = s->thumbPoint();
    // Pressed 2 px right of the thumb's centre.
    const auto [px, py] = onScreen(*e, thumb.x + 2, thumb.y);
    ASSERT_TRUE(xdotool("mousemove " + std::to_string(px) + " " + std::to_string(py)));
    runFor(100);
    ASSERT_TRUE(xdotool("mousedown 1"));
    ASSERT_TRUE(runUntil([&] { return s->controller()->isDragging(); }));
    for (int i = 0; i < 4; ++i)
    {
        ASSERT_TRUE(xdotool("mousemove_relative -- 5 0"));
        runFor(60);
    }
    ASSERT_TRUE(xdotool("mouseup 1"));
    ASSERT_TRUE(runUntil([&] { return !s->controller()->isDragging(); }));
    const double precision = CGlobalSettings::settingsOf(s).dragFactor;
    // The value, the host's end of the edit and the pointer's warp onto the thumb are waited for (a loaded
    // machine gets to them late), then checked.
    EXPECT_TRUE(runUntil(
        [&]
        {
            const CPixelPoint now = s->thumbPoint();
            return std::fabs(param->getNormalized(0, -1).v[0] - before - 2 * precision * 20) <= 1e-9 &&
                   std::any_of(handler->calls.begin(), handler->calls.end(),
                               [](const auto& call) { return call.name == "endEdit"; }) &&
                   pointerInWindow(*e) == std::make_pair(now.x + 2, now.y);
        }));
    EXPECT_NEAR(param->getNormalized(0, -1).v[0] - before, 2 * precision * 20, 1e-9);
    int begins = 0;
    int ends = 0;
    for (const auto& call : handler->calls)
    {
        begins += call.name == "beginEdit";
        ends += call.name == "endEdit";
    }
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, 1);
    // The pointer is back on the thumb, 2 px right of its new centre.
    const CPixelPoint after = s->thumbPoint();
    EXPECT_GT(after.x, thumb.x);
    EXPECT_EQ(pointerInWindow(*e), std::make_pair(after.x + 2, after.y));
}

} // namespace
} // namespace zek::test
