// The colour picker in the product's editor, as a host shows it (the editor harness under a private
// Xvfb): the picker made from the product's template in the main window, against its goldens at 100 and
// 175 %; with xdotool "Action" picked in its
// list (scrolled by the wheel) and a drag on the square past its top-right corner: read-out and colour follow
// on the next ticks and stay inside the square's bounds; "FF8000" typed into the tone read-out's edit box
// moves both selectors; the edit box is on the screen over the read-out while the user types (its pixels).
#include "CAttrMap.h"
#include "CColorPicker.h"
#include "CDynamicColor.h"
#include "CHIDInfo.h"
#include "CReadOut.h"
#include "CRounding.h"
#include "CTextView.h"
#include "CTextWrapper.h"
#include "CValueList.h"
#include "CViewArea.h"
#include "CWindowRenderer.h"
#include "CWindowSharedData.h"
#include "EditorHarness.h"
#include "EventWait.h"
#include "RecordText.h"
#include "TestXServer.h"
#include "TestXTools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>

namespace zek::test
{
namespace
{

class ColorPickerEditorTest : public EditorHarness
{
protected:
    // The picker from the product's template in the main window, grown to hold it, over a panel.
    CColorPicker* addPicker(HarnessEditor* e)
    {
        auto* window = dynamic_cast<CView*>(e->uiRoot()->findObject(CString("ui.main-window")));
        EXPECT_TRUE(window);
        if (!window)
            return nullptr;
        freeError(window->setAttrFromText(CString("width"), CString("620"), true));
        freeError(window->setAttrFromText(CString("height"), CString("420"), true));
        // A panel over the main window's own views, behind the picker, which draws no background of its own.
        CAttrMap panel;
        for (const auto& [k, v] : {std::pair{"placement", "overlay"}, std::pair{"width", "620"},
                                   std::pair{"height", "420"}, std::pair{"image-set", "shared::is.button"},
                                   std::pair{"color", "Panel"}, std::pair{"has-center", "true"}})
            panel.findOrInsertChars(k)->setFromText(CString(v));
        CView* backdrop = nullptr;
        EXPECT_EQ(takeErrText(window->createChild(backdrop, CString("ui:frame-base"), CString("picker-panel"),
                                                  false, &panel)),
                  "");
        CAttrMap attrs;
        attrs.findOrInsertChars("placement")->setFromText(CString("overlay"));
        attrs.findOrInsertChars("outer-border")->setFromText(CString("L10 T10"));
        CColorPicker* picker = nullptr;
        EXPECT_EQ(takeErrText(window->createChild(picker, CString("ui:color-picker"), CString("color-picker"),
                                                  true, &attrs)),
                  "");
        EXPECT_EQ(takeErrText(window->updateViewArea()), "");
        XClearArea(display, e->window(), 0, 0, 0, 0, True);
        XFlush(display);
        runFor(400);
        return picker;
    }
    // The whole window painted as an expose of the server asks (the render tick only requests it), then what
    // the server shows of the picker.
    TestImage pickerPicture(HarnessEditor* e, CView* picker)
    {
        CAttrMap area;
        area.findOrInsertChars("x")->setDouble(0);
        area.findOrInsertChars("y")->setDouble(0);
        area.findOrInsertChars("width")->setDouble(10000);
        area.findOrInsertChars("height")->setDouble(10000);
        EXPECT_EQ(takeErrText(e->renderer()->runEvent(CString("paint"), &area)), "");
        XSync(display, False);
        const CLayoutRect& r = picker->lastTotalRect();
        return captureWindow(display, e->window(), roundToI32(r.x), roundToI32(r.y), roundToI32(r.w),
                             roundToI32(r.h));
    }
    template<class T = CView>
    T* part(CColorPicker* p, const char* path)
    {
        return dynamic_cast<T*>(p->findObject(CString(path)));
    }
    std::pair<int, int> onScreen(const HarnessEditor& e, double x, double y)
    {
        int sx = 0;
        int sy = 0;
        Window child = 0;
        XTranslateCoordinates(display, e.window(), DefaultRootWindow(display), roundToI32(x), roundToI32(y),
                              &sx, &sy, &child);
        return {sx, sy};
    }
    // Moves the pointer to (x, y) of e's window and runs until the window took the move (it reads the
    // pointer where it is when it takes an event: a loaded machine takes it late, and the next move would
    // be read in its place).
    bool moveTo(HarnessEditor& e, double x, double y)
    {
        const std::pair<int, int> at = onScreen(e, x, y);
        const double sx = at.first;
        const double sy = at.second;
        const CHIDInfo* hid = e.renderer()->sharedData()->getHIDInfo();
        return xdotool("mousemove " + std::to_string(at.first) + " " + std::to_string(at.second)) &&
               runUntil([&] { return hid->x == sx && hid->y == sy; });
    }
};

TEST_F(ColorPickerEditorTest, ThePickerAtBothScales)
{
    for (const auto& [stored, percent] : {std::pair{"", 100}, std::pair{"1.75", 175}})
    {
        SCOPED_TRACE(percent);
        setStoredScale(stored);
        HarnessEditor* e = open();
        ASSERT_TRUE(e->isOpen()) << e->failure;
        CColorPicker* p = addPicker(e);
        ASSERT_TRUE(p);
        EXPECT_TRUE(matchesGolden(pickerPicture(e, p), ZEK_EDITOR_GOLDENS,
                                  "color-picker-editor-" + std::to_string(percent)));
        editors.clear();
    }
}

// The tone read-out's edit box a click opens, at 100 and 175 %: its text selected, the selection's band lies
// over the right-aligned glyphs from the box's first picture (before any key).
TEST_F(ColorPickerEditorTest, TheToneBoxOpensWithItsSelectionOverTheGlyphs)
{
    for (const auto& [stored, percent] : {std::pair{"", 100}, std::pair{"1.75", 175}})
    {
        SCOPED_TRACE(percent);
        setStoredScale(stored);
        HarnessEditor* e = open();
        ASSERT_TRUE(e->isOpen()) << e->failure;
        CColorPicker* p = addPicker(e);
        ASSERT_TRUE(p);
        // The list's first colour picked by a click on its row: the read-out shows its tone.
        auto* list = part<CTextView>(p, ".color-selector.list");
        auto* readout = part<CReadOut>(p, ".color-editor.color-frame.tone-editor.editbox.readout");
        ASSERT_TRUE(list && readout);
        const CLayoutRect lr = list->lastTotalRect();
        for (double y = lr.y + 4; y < lr.y + lr.h - 4 && list->wrapper()->hoverParagraph() < 0; y += 6)
            ASSERT_TRUE(moveTo(*e, lr.x + 40, y));
        ASSERT_GE(list->wrapper()->hoverParagraph(), 0);
        ASSERT_TRUE(xdotool("click 1"));
        ASSERT_TRUE(runUntil([&] { return !readout->getAttrString("title").isEmpty(); }));
        const CLayoutRect rr = readout->lastTotalRect();
        ASSERT_TRUE(moveTo(*e, rr.x + rr.w / 2, rr.y + rr.h / 2));
        ASSERT_TRUE(newClickSequence());
        ASSERT_TRUE(xdotool("click 1"));
        CTextView* box = focusedEditBox(readout);
        ASSERT_NE(box, nullptr) << "the read-out's edit box";
        ASSERT_TRUE(runUntilRepainted(e->renderer()));
        const TestImage picture = capture(*e);
        EXPECT_TRUE(selectionOverGlyphs(box, picture));
        if (const char* shots = std::getenv("ZEK_SHOTS_DIR"))
        {
            EXPECT_TRUE(writePng(std::string(shots) + "/color-picker-tone-box-opened-" +
                                     std::to_string(percent) + ".png",
                                 picture));
        }
        ASSERT_TRUE(xdotool("key --clearmodifiers Escape"));
        editors.clear();
    }
    setStoredScale("");
}

TEST_F(ColorPickerEditorTest, PickAndDragThroughX)
{
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen());
    CColorPicker* p = addPicker(e);
    ASSERT_TRUE(p);
    auto* list = part<CTextView>(p, ".color-selector.list");
    auto* items = dynamic_cast<CValueList*>(e->uiRoot()->findObject(CString("ui.palette.color-list")));
    ASSERT_TRUE(list && items);
    int32_t action = -1;
    for (int32_t i = 0; i < items->fullValues().count(); ++i)
        if (text(items->fullValues()[i]).ends_with(";Action"))
            action = i;
    ASSERT_GE(action, 0);

    // "Action" picked in the list through X: the wheel scrolls the list until the pointer, moved down the
    // list, hovers the item; a click there selects it.
    const CLayoutRect lr = list->lastTotalRect();
    bool found = false;
    for (int wheel = 0; wheel < 12 && !found; ++wheel)
    {
        for (double y = lr.y + 4; y < lr.y + lr.h - 4 && !found; y += 6)
        {
            ASSERT_TRUE(moveTo(*e, lr.x + 40, y));
            found = list->wrapper()->hoverParagraph() == action;
        }
        if (!found)
        {
            // The wheel needs no wait of its own: the window takes it before the next move, which moveTo
            // waits for.
            ASSERT_TRUE(xdotool("click 5"));
        }
    }
    ASSERT_TRUE(found) << "the item never showed under the pointer";
    ASSERT_TRUE(xdotool("click 1"));
    ASSERT_TRUE(runUntil([&] { return text(p->editedColorPath()) == "ui.palette.Action"; }));

    // A drag from the square's middle past its top-right corner: S 1, V 1 on the hue.
    auto* grad = part(p, ".color-editor.grad-frame.grad");
    auto* readout = part<CReadOut>(p, ".color-editor.color-frame.tone-editor.editbox.readout");
    ASSERT_TRUE(grad && readout);
    const CLayoutRect& g = grad->lastTotalRect();
    ASSERT_TRUE(moveTo(*e, g.x + g.w / 2, g.y + g.h / 2));
    const CHIDInfo* hid = e->renderer()->sharedData()->getHIDInfo();
    ASSERT_TRUE(xdotool("mousedown 1"));
    ASSERT_TRUE(runUntil([&] { return hid->isButtonL; })) << "the press";
    for (int i = 1; i <= 4; ++i)
        ASSERT_TRUE(
            moveTo(*e, g.x + g.w / 2 + i * (g.w / 2 + 40) / 4, g.y + g.h / 2 - i * (g.h / 2 + 40) / 4));
    ASSERT_TRUE(xdotool("mouseup 1"));
    ASSERT_TRUE(runUntil([&] { return !hid->isButtonL; })) << "the release";
    // Read-out and colour follow on the next ticks, which a loaded machine runs late.
    auto* colour = dynamic_cast<CDynamicColor*>(e->uiRoot()->findObject(CString("ui.palette.Action")));
    ASSERT_TRUE(colour);
    const std::string tone = text(CColorPicker::toneText(p->hueColor(), 1.0, 1.0));
    EXPECT_TRUE(runUntil(
        [&]
        {
            return p->saturation() == 1.0 && p->value() == 1.0 &&
                   text(readout->getAttrString("title")) == tone &&
                   text(colour->getAttrString("tone")) == tone;
        }));
    EXPECT_EQ(p->saturation(), 1.0);
    EXPECT_EQ(p->value(), 1.0);
    EXPECT_EQ(text(readout->getAttrString("title")), tone);
    EXPECT_EQ(text(colour->getAttrString("tone")), tone);

    // "FF8000" typed into the tone read-out moves both selectors.
    auto* gradSelector = part(p, ".color-editor.grad-frame.grad.selector");
    auto* specSelector = part(p, ".color-editor.spec-frame.spec.selector");
    const CLayoutRect rr = readout->lastTotalRect();
    ASSERT_TRUE(moveTo(*e, rr.x + rr.w / 2, rr.y + rr.h / 2));
    ASSERT_TRUE(xdotool("click 1"));
    ASSERT_NE(focusedEditBox(readout), nullptr) << "the read-out's edit box";
    ASSERT_TRUE(xdotool("key --clearmodifiers BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace"));
    ASSERT_TRUE(xdotool("type --clearmodifiers FF8000"));
    ASSERT_TRUE(xdotool("key --clearmodifiers Return"));
    // The palette stores the tone and shows it back in its own lower case.
    ASSERT_TRUE(runUntil([&] { return text(colour->getAttrString("tone")) == "ff8000"; }))
        << text(colour->getAttrString("tone")) << "\n"
        << consoleLog();
    // The selectors follow at the next layout.
    EXPECT_TRUE(runUntil(
        [&]
        {
            return std::fabs(gradSelector->area()->nodeValue(CViewArea::kOuterLeft) - (256 - 15)) <= 0.5 &&
                   std::fabs(gradSelector->area()->nodeValue(CViewArea::kOuterTop) + 15) <= 0.5 &&
                   std::fabs(specSelector->area()->nodeValue(CViewArea::kOuterTop) + 256.0 / 12) <= 0.5;
        }));
    EXPECT_NEAR(gradSelector->area()->nodeValue(CViewArea::kOuterLeft), 256 - 15, 0.5);
    EXPECT_NEAR(gradSelector->area()->nodeValue(CViewArea::kOuterTop), -15, 0.5);
    EXPECT_NEAR(specSelector->area()->nodeValue(CViewArea::kOuterTop), -256.0 / 12, 0.5);

    // The box is on the screen over the read-out, at its template's place and size, while the user types:
    // the read-out's pixels hold the typed tone's ink (as the read-out draws that tone after Return, but for
    // the caret), not the tone it had. The click presses where the last one did: a new click sequence, or a
    // quick machine makes it a double-click, which opens no box.
    ASSERT_TRUE(moveTo(*e, rr.x + rr.w / 2, rr.y + rr.h / 2));
    ASSERT_TRUE(newClickSequence());
    ASSERT_TRUE(xdotool("click 1"));
    CTextView* box = focusedEditBox(readout);
    ASSERT_NE(box, nullptr) << "the read-out's edit box";
    const CLayoutRect b = box->area()->totalRect();
    const double scale = readout->area()->scale().total;
    EXPECT_NEAR(b.x, rr.x, 1.0);
    EXPECT_NEAR(b.y, rr.y, 1.0);
    EXPECT_NEAR(b.w, 80 * scale, 1.0);
    EXPECT_NEAR(b.h, 22 * scale, 1.0);
    const int32_t x = int32_t(b.x) + 4, y = int32_t(b.y) + 3, w = int32_t(b.w) - 8, h = int32_t(b.h) - 6;
    ASSERT_TRUE(runUntilRepainted(e->renderer()));
    const Ink opened = inkIn(capture(*e), x, y, w, h);
    ASSERT_TRUE(xdotool("key --clearmodifiers ctrl+a"));
    ASSERT_TRUE(xdotool("type --clearmodifiers 00ff80"));
    ASSERT_TRUE(runUntil([&] { return text(box->wrapper()->paragraph(0).text) == "00ff80"; }));
    ASSERT_TRUE(runUntilRepainted(e->renderer()));
    const TestImage typingPicture = capture(*e);
    const Ink typing = inkIn(typingPicture, x, y, w, h);
    if (const char* shots = std::getenv("ZEK_SHOTS_DIR"))
    {
        EXPECT_TRUE(writePng(std::string(shots) + "/color-picker-tone-box.png", typingPicture));
    }
    ASSERT_TRUE(xdotool("key --clearmodifiers Return"));
    ASSERT_TRUE(runUntil([&] { return text(readout->getAttrString("title")) == "00ff80"; }))
        << text(readout->getAttrString("title"));
    ASSERT_TRUE(runUntil([&] { return readout->findObject(CString(".temp-editbox")) == nullptr; }));
    ASSERT_TRUE(runUntil([&] { return paintedAll(e->renderer()); }));
    const Ink shown = inkIn(capture(*e), x, y, w, h);
    const int32_t asReadOut = inkDistance(typing, shown, 6);
    EXPECT_GT(typing.count, 40) << "no text in the box";
    EXPECT_LE(asReadOut, 2 * h + typing.count / 8)
        << "the typed tone is not what the box shows; ink " << typing.count;
    EXPECT_GT(inkDistance(typing, opened, 6), 2 * asReadOut + 40) << "the box still shows the old tone";
}

} // namespace
} // namespace zek::test
