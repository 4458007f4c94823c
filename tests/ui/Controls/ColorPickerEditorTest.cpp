// The colour picker in the product's editor, as a host shows it (the windows room's harness under a private
// Xvfb): the picker made from the product's template in the main window, "Action" selected in its list, then
// with xdotool a drag on the square past its top-right corner: read-out and colour follow within two ticks
// and stay inside the square's bounds.
#include "CAttrMap.h"
#include "CColorPicker.h"
#include "CDynamicColor.h"
#include "CReadOut.h"
#include "CRounding.h"
#include "CTextView.h"
#include "CTextWrapper.h"
#include "CValueList.h"
#include "CViewArea.h"
#include "CWindowRenderer.h"
#include "EditorHarness.h"
#include "TestXServer.h"
#include "TestXTools.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace zek::test
{
namespace
{

std::string errText(CErrorRecord* err)
{
    std::string out;
    for (int i = 0; err && i < err->lines.count(); ++i)
    {
        const CString line = err->lines[i].toNarrow();
        out += (i ? "|" : "") + std::string(line.narrowText(), size_t(line.length()));
    }
    freeError(err);
    return out;
}

std::string str(const CString& s)
{
    const CString n = s.toNarrow();
    return std::string(n.narrowText(), size_t(n.length()));
}

class ColorPickerEditorTest : public EditorHarness
{
protected:
    // The picker from the product's template over the main window, grown to hold it.
    CColorPicker* addPicker(HarnessEditor* e)
    {
        auto* window = dynamic_cast<CView*>(e->uiRoot()->findObject(CString("ui.main-window")));
        EXPECT_TRUE(window);
        if (!window)
            return nullptr;
        freeError(window->setAttrFromText(CString("width"), CString("620"), true));
        freeError(window->setAttrFromText(CString("height"), CString("420"), true));
        CAttrMap attrs;
        attrs.findOrInsertChars("placement")->setFromText(CString("overlay"));
        attrs.findOrInsertChars("outer-border")->setFromText(CString("L10 T10"));
        CColorPicker* picker = nullptr;
        EXPECT_EQ(errText(window->createChild(picker, CString("ui:color-picker"), CString("color-picker"),
                                              true, &attrs)),
                  "");
        EXPECT_EQ(errText(window->updateViewArea()), "");
        XClearArea(display, e->window(), 0, 0, 0, 0, True);
        XFlush(display);
        runFor(400);
        return picker;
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
    bool moveTo(const HarnessEditor& e, double x, double y)
    {
        const auto [sx, sy] = onScreen(e, x, y);
        return xdotool("mousemove " + std::to_string(sx) + " " + std::to_string(sy));
    }
};

TEST_F(ColorPickerEditorTest, DragAndTypeThroughX)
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
        if (str(items->fullValues()[i]).ends_with(";Action"))
            action = i;
    ASSERT_GE(action, 0);

    // "Action" picked in the list (the product's list is longer than the picker shows until it has its
    // scroller: the selection is made as the list's release makes it).
    list->wrapper()->setSelectedParagraph(action);
    ASSERT_EQ(errText(list->fireEventNoArgs(CString("selected-paragraph-changed"))), "");
    ASSERT_EQ(str(p->editedColorPath()), "ui.palette.Action");

    // A drag from the square's middle past its top-right corner: S 1, V 1 on the hue, within two ticks.
    auto* grad = part(p, ".color-editor.grad-frame.grad");
    auto* readout = part<CReadOut>(p, ".color-editor.color-frame.tone-editor.editbox.readout");
    ASSERT_TRUE(grad && readout);
    const CLayoutRect& g = grad->lastTotalRect();
    ASSERT_TRUE(moveTo(*e, g.x + g.w / 2, g.y + g.h / 2));
    runFor(100);
    ASSERT_TRUE(xdotool("mousedown 1"));
    runFor(60);
    for (int i = 1; i <= 4; ++i)
    {
        ASSERT_TRUE(
            moveTo(*e, g.x + g.w / 2 + i * (g.w / 2 + 40) / 4, g.y + g.h / 2 - i * (g.h / 2 + 40) / 4));
        runFor(40);
    }
    ASSERT_TRUE(xdotool("mouseup 1"));
    runFor(2 * 65 + 20);
    EXPECT_EQ(p->saturation(), 1.0);
    EXPECT_EQ(p->value(), 1.0);
    const std::string tone = str(CColorPicker::toneText(p->hueColor(), 1.0, 1.0));
    EXPECT_EQ(str(readout->getAttrString("title")), tone);
    auto* colour = dynamic_cast<CDynamicColor*>(e->uiRoot()->findObject(CString("ui.palette.Action")));
    ASSERT_TRUE(colour);
    EXPECT_EQ(str(colour->getAttrString("tone")), tone);
}

} // namespace
} // namespace zek::test
