// The scroll bar in the product's editor under the editor harness (the in-house host's frame under a
// private X server, xdotool): a long text view with its vertical scroller (the data's container, arrow
// buttons, bar and timer) added to the open main window is scrolled through X by the wheel, a thumb drag, a
// track click and a held arrow; the picture after the first three matches goldens at 100 and 175 %.
#include "CRounding.h"
#include "CScrollerBar.h"
#include "CWindowRenderer.h"
#include "EditorHarness.h"
#include "ObjectTestSupport.h"
#include "TestXTools.h"

#include <cmath>
#include <functional>
#include <string>

namespace zek::test
{
namespace
{

class ScrollerEditor : public EditorHarness
{
protected:
    static CObject* make(CObject* parent, const char* tag, const char* name,
                         const std::vector<std::pair<const char*, const char*>>& attrs,
                         const std::function<void(CObject*)>& children = {})
    {
        return buildChecked(parent, tag, name, attrs, {.beforeChildren = children});
    }
    static void arrow(CObject* container, const char* name, const char* placement, const char* delta)
    {
        make(container, "ui:button-base", name,
             {{"placement", placement},
              {"width", "full-simple"},
              {"height", "12"},
              {"image-set", "shared::is.button"},
              {"color", "Panel"},
              {"has-borders", "true"},
              {"has-center", "true"}},
             [&](CObject* b)
             {
                 make(b, "ui:view-command", "press",
                      {{"on-event", "mouse-press"},
                       {"run-event", "scroll-start"},
                       {"run-event-target", "^bar"}},
                      [&](CObject* c) {
                          make(c, "ui:param-data", "delta", {{"attr", "delta"}, {"value", delta}});
                      });
                 for (const char* event : {"mouse-release", "mouse-cancel"})
                     make(b, "ui:view-command", event,
                          {{"on-event", event}, {"run-event", "scroll-stop"}, {"run-event-target", "^bar"}});
             });
    }
    // A long text view with its scroller at (20, 20), 200 x 150 units, in the main window.
    CScrollerBar* addText(HarnessEditor* e)
    {
        CView* root = e->renderer()->rootView();
        std::string text;
        for (int i = 1; i <= 40; ++i)
            text += "Line " + std::to_string(i) + " of a long text that wraps in its view. ";
        // A panel behind the text, which draws no background of its own.
        make(root, "ui:frame-base", "text-panel",
             {{"placement", "overlay"},
              {"alignment-h", "left"},
              {"alignment-v", "top"},
              {"outer-border", "L16 T16"},
              {"width", "208"},
              {"height", "158"},
              {"image-set", "shared::is.button"},
              {"color", "Panel"},
              {"has-borders", "true"},
              {"has-center", "true"}});
        make(root, "ui:textview", "long-text",
             {{"placement", "overlay"},
              {"alignment-h", "left"},
              {"alignment-v", "top"},
              {"outer-border", "L20 T20"},
              {"width", "200"},
              {"height", "150"},
              {"font-name", "shared::font.base"},
              {"text-color", "Text"},
              {"color", "Panel"},
              {"is-scrollable", "true"},
              {"is-text-wrapped", "true"},
              {"scroller-width", "12"},
              {"inner-border", "4"},
              {"title", text.c_str()}},
             [&](CObject* t)
             {
                 make(t, "ui:view", "scroller-v",
                      {{"placement", "scroller-v"},
                       {"scrolled-view", "^"},
                       {"width", "12"},
                       {"height", "full-simple"}},
                      [&](CObject* c)
                      {
                          arrow(c, "button-prev", "top", "-1");
                          arrow(c, "button-next", "bottom", "1");
                          make(c, "ui:scroller-bar", "bar",
                               {{"placement", "full"},
                                {"width", "full-simple"},
                                {"height", "full-simple"},
                                {"is-vertical", "true"},
                                {"scroll-fast-fps", "8"},
                                {"scroll-frame-size", "0.9"},
                                {"scroll-hold-time", "0.2"},
                                {"scroll-screens-per-second", "4"},
                                {"scroll-step-size", "0.1"},
                                {"scroll-timer", ".scroll-timer"},
                                {"color", "Text"},
                                {"image-set", "shared::is.scroller"},
                                {"image-set-range", "VBar"}},
                               [](CObject* b) {
                                   make(b, "ui:update-timer", "scroll-timer", {{"fps", "60"}});
                               });
                      });
             });
        EXPECT_EQ(errText(root->updateViewArea()), "");
        runFor(100);
        repaint(e);
        return dynamic_cast<CScrollerBar*>(root->findObject(CString(".long-text.scroller-v.bar")));
    }
    // The render tick only requests a redraw, which nothing flushes yet: the whole window is painted as an
    // expose of the server would ask.
    static void repaint(HarnessEditor* e)
    {
        CAttrMap area;
        area.findOrInsertChars("x")->setDouble(0);
        area.findOrInsertChars("y")->setDouble(0);
        area.findOrInsertChars("width")->setDouble(10000);
        area.findOrInsertChars("height")->setDouble(10000);
        EXPECT_EQ(errText(e->renderer()->runEvent(CString("paint"), &area)), "");
    }
    // A point of a view in the editor window's pixels, as xdotool's "mousemove --window" takes it.
    static std::string at(HarnessEditor* e, CView* v, double x, double y)
    {
        const CLayoutRect& r = v->lastTotalRect();
        return "mousemove --window " + std::to_string(e->window()) + " " +
               std::to_string(roundToI32(r.x + x)) + " " + std::to_string(roundToI32(r.y + y));
    }
};

TEST_F(ScrollerEditor, ALongTextScrolledThroughX)
{
    for (const auto& [stored, percent] : {std::pair{"", 100}, std::pair{"1.75", 175}})
    {
        SCOPED_TRACE(percent);
        setStoredScale(stored);
        HarnessEditor* e = open();
        ASSERT_TRUE(e->isOpen()) << e->failure;
        CScrollerBar* bar = addText(e);
        ASSERT_TRUE(bar);
        CView* text = bar->parentAsView()->parentAsView();
        ASSERT_GT(bar->length(), 0.0);
        ASSERT_LT(bar->ratio(), 0.5) << "a long text; the view's ratio " << text->getAttrDouble("ratio-y");
        EXPECT_EQ(bar->offset(), 0.0);
        // The wheel over the text: down scrolls half a visible height.
        ASSERT_TRUE(xdotool(at(e, text, 50, 50) + " click 5"));
        ASSERT_TRUE(runUntil([&] { return bar->offset() > 0.0; })) << "wheel";
        const double afterWheel = bar->offset();
        EXPECT_NEAR(afterWheel, 0.5 * bar->ratio(), 1e-9);
        // The thumb dragged down by a tenth of the bar.
        const CLayoutRect zone = bar->zoneRect(0);
        const double grabY = zone.y + zone.h / 2;
        const double drag = roundToI32(bar->length() / 10);
        // The window reads the pointer where it is when it takes an event: the press is waited for before
        // the pointer moves on (a loaded machine takes it late), and each step before the next.
        ASSERT_TRUE(xdotool(at(e, bar, zone.w / 2, grabY) + " mousedown 1"));
        ASSERT_TRUE(runUntil([&] { return bar->activeZone() == 0; })) << "press on the thumb";
        const int pressY = roundToI32(bar->lastTotalRect().y + grabY);
        for (int step = 1; step <= 4; ++step)
        {
            const double stepY = grabY + drag * step / 4;
            ASSERT_TRUE(xdotool(at(e, bar, zone.w / 2, stepY)));
            const double moved = (roundToI32(bar->lastTotalRect().y + stepY) - pressY) / bar->length();
            EXPECT_TRUE(
                runUntil([&] { return std::fabs(bar->offset() - afterWheel - moved) < 1.0 / bar->length(); }))
                << "step " << step << ": " << bar->offset() - afterWheel << ", wanted " << moved;
        }
        ASSERT_TRUE(xdotool("mouseup 1"));
        ASSERT_TRUE(runUntil([&] { return bar->activeZone() == -1; })) << "release";
        EXPECT_NEAR(bar->offset() - afterWheel, drag / bar->length(), 0.02) << "thumb";
        const double afterThumb = bar->offset();
        // A click on the track below the thumb: one page (0.9 of a visible window) at once.
        ASSERT_TRUE(xdotool(at(e, bar, zone.w / 2, bar->length() - 2) + " click 1"));
        // The text view keeps its offset on whole pixels, which the bar follows.
        const double page = std::min(afterThumb + 0.9 * bar->ratio(), 1.0 - bar->ratio());
        ASSERT_TRUE(runUntil([&] { return std::fabs(bar->offset() - page) <= 0.02; })) << "track";
        EXPECT_NEAR(bar->offset(), std::min(afterThumb + 0.9 * bar->ratio(), 1.0 - bar->ratio()), 0.02);
        repaint(e);
        EXPECT_TRUE(
            matchesGolden(capture(*e), ZEK_EDITOR_GOLDENS, "editor-scroller-" + std::to_string(percent)));
        // The up arrow held for half a second scrolls back by more than its first step.
        const double beforeArrow = bar->offset();
        auto* prev = dynamic_cast<CView*>(bar->parentAsView()->findObject(CString(".button-prev")));
        ASSERT_TRUE(prev);
        ASSERT_TRUE(
            xdotool(at(e, prev, prev->lastTotalRect().w / 2, prev->lastTotalRect().h / 2) + " mousedown 1"));
        // Held until the arrow repeats (a loaded machine reads the press late: the hold is measured by what
        // the bar does, not by the clock), then released.
        EXPECT_TRUE(runUntil([&] { return bar->offset() < beforeArrow - 0.1 * bar->ratio() - 1e-9; }));
        ASSERT_TRUE(xdotool("mouseup 1"));
        EXPECT_TRUE(runUntil([&] { return !bar->isAutoScrolling(); }));
        EXPECT_LT(bar->offset(), beforeArrow - 0.1 * bar->ratio() - 1e-9) << "held arrow";
        EXPECT_FALSE(bar->isAutoScrolling());
        editors.clear();
    }
}

} // namespace
} // namespace zek::test
