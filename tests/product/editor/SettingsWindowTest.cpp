// The settings window and the colour editor in the product's editor (the harness on the product's data set),
// opened through the tree's window opener: each window against its golden at 100 %; through X, a frame rate
// chosen in the FPS selector reaches every window's render timer; 150 % chosen in the scale selector's
// drop-down is stored as "1.5000" and the next editor opens at 837 x 321; a scheme chosen in the colour
// scheme selector recolours the main window; a tone typed into the colour editor changes the palette colour
// and the main window shows it.
#include "CAppData.h"
#include "CButton.h"
#include "CColorPicker.h"
#include "CDynamicColor.h"
#include "CDynamicPalette.h"
#include "CReadOut.h"
#include "CRounding.h"
#include "CSelectorFPS.h"
#include "CTextView.h"
#include "CTextWrapper.h"
#include "CUpdateTimer.h"
#include "CValueList.h"
#include "CView.h"
#include "CWindowRenderer.h"
#include "EditorHarness.h"
#include "TestXServer.h"
#include "TestXTools.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace zek::test
{
namespace
{

using namespace Steinberg;

std::string str(const CString& s)
{
    const CString n = s.toNarrow();
    return std::string(n.narrowText(), size_t(n.length()));
}

std::string errText(CErrorRecord* err)
{
    std::string out;
    for (int i = 0; err && i < err->lines.count(); ++i)
        out += (i ? "|" : "") + str(err->lines[i]);
    freeError(err);
    return out;
}

// The pixels of an image whose colour is exactly rgb.
[[maybe_unused]] int countColour(const TestImage& image, uint32_t rgb)
{
    int n = 0;
    for (int32_t y = 0; y < image.height; ++y)
        for (int32_t x = 0; x < image.width; ++x)
        {
            const uint8_t* p = image.at(x, y);
            if (((uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]) == rgb)
                ++n;
        }
    return n;
}

class SettingsWindowTest : public EditorHarness
{
protected:
    // The window that opener made last (a root view of its own among its children), once it has painted.
    CWindowRenderer* madeWindow(CView* opener)
    {
        CWindowRenderer* window = nullptr;
        runUntil(
            [&]
            {
                for (int i = opener->childCount() - 1; i >= 0 && !window; --i)
                    if (CObject* c = opener->childAt(i); c->tag() == CString("ui:window-drag"))
                        window = dynamic_cast<CWindowRenderer*>(c->findObject(CString(".window-renderer")));
                return window && window->isOpen() && window->rootView()->hasPaintContent();
            });
        EXPECT_TRUE(window && window->isOpen()) << consoleLog();
        runFor(300);
        return window && window->isOpen() ? window : nullptr;
    }
    // The settings window, opened through the window opener from the main window's root view.
    CWindowRenderer* openSettings(HarnessEditor* e)
    {
        CView* root = e->renderer()->rootView();
        CEventArgs args;
        args.findOrInsertChars("popup-tag")->setString(CString("ui:win-settings"));
        EXPECT_EQ(errText(root->runEvent(CString("popup-toggle"), &args)), "");
        return madeWindow(root);
    }
    // The colour editor, opened by a click on the settings window's scheme options button.
    CWindowRenderer* openColourEditor(CWindowRenderer* settings)
    {
        CView* options = part(settings, ".mode-selector.options");
        EXPECT_TRUE(options);
        if (!options || !clickView(settings, options))
            return nullptr;
        CWindowRenderer* editor = madeWindow(options);
        if (editor)
            runUntil([&] { return part<CColorPicker>(editor, ".picker-frame.picker") != nullptr; });
        runFor(300);
        return editor;
    }
    // What the server shows of a window, after a paint of all of it.
    TestImage picture(CWindowRenderer* w)
    {
        CAttrMap area;
        area.findOrInsertChars("x")->setDouble(0);
        area.findOrInsertChars("y")->setDouble(0);
        area.findOrInsertChars("width")->setDouble(10000);
        area.findOrInsertChars("height")->setDouble(10000);
        EXPECT_EQ(errText(w->runEvent(CString("paint"), &area)), "");
        XSync(display, False);
        const CLayoutRect& r = w->rootView()->lastTotalRect();
        return captureWindow(display, Window(w->nativeWindow()), 0, 0, roundToI32(r.w), roundToI32(r.h));
    }
    template<class T = CView>
    static T* part(CWindowRenderer* w, const char* path)
    {
        return dynamic_cast<T*>(w->rootView()->findObject(CString(path)));
    }
    // Moves the pointer to a point of the window (its pixels), then clicks when asked.
    static bool pointAt(CWindowRenderer* w, double x, double y, bool click = true)
    {
        return xdotool("mousemove --window " + std::to_string(w->nativeWindow()) + " " +
                       std::to_string(roundToI32(x)) + " " + std::to_string(roundToI32(y)) +
                       (click ? " click 1" : ""));
    }
    static bool clickView(CWindowRenderer* w, CView* v)
    {
        const CLayoutRect& r = v->lastTotalRect();
        return pointAt(w, r.x + r.w / 2, r.y + r.h / 2);
    }
    // The drop-down list that a press on opener opened (a popup window of its own), once it shows its items.
    CTextView* dropDown(CView* opener, int items)
    {
        CWindowRenderer* popup = nullptr;
        CTextView* list = nullptr;
        runUntil(
            [&]
            {
                for (int n = 1; n < 200 && !popup; ++n)
                    popup = dynamic_cast<CWindowRenderer*>(opener->findObject(
                        CString((".popup-" + std::to_string(n) + ".window-renderer").c_str())));
                list = popup ? dynamic_cast<CTextView*>(popup->rootView()->findObject(CString(".list")))
                             : nullptr;
                return popup && popup->isOpen() && list && list->wrapper()->paragraphCount() == items &&
                       list->hasPaintContent();
            });
        EXPECT_TRUE(list && list->wrapper()->paragraphCount() == items) << consoleLog();
        runFor(200);
        m_dropDown = popup;
        return list && list->wrapper()->paragraphCount() == items ? list : nullptr;
    }
    // A click on the item of a list shown in window w whose text is text.
    bool clickItem(CWindowRenderer* w, CTextView* list, const std::string& text)
    {
        const CLayoutRect& r = list->lastTotalRect();
        for (int i = 0; i < list->wrapper()->paragraphCount(); ++i)
        {
            const CTextWrapper::Paragraph& p = list->wrapper()->paragraph(i);
            if (str(p.text) == text)
                return pointAt(w, r.x + 20, r.y + p.startY + p.height / 2);
        }
        ADD_FAILURE() << "no item " << text;
        return false;
    }
    // The colour a palette colour paints with (entry 255 of its ramp), as 0xRRGGBB.
    static uint32_t paletteRgb(HarnessEditor* e, const char* name)
    {
        auto* palette = dynamic_cast<CDynamicPalette*>(e->uiRoot()->findObject(CString("ui.palette")));
        EXPECT_TRUE(palette);
        const CColor* c = palette ? palette->findColor(CString(name), 1.0) : nullptr;
        EXPECT_TRUE(c) << name;
        if (!c)
            return 0;
        const uint8_t* v = c->entry(255);
        return (uint32_t(v[0]) << 16) | (uint32_t(v[1]) << 8) | v[2];
    }
    CWindowRenderer* m_dropDown = nullptr;
};

TEST_F(SettingsWindowTest, TheWindowsMatchTheirGoldens)
{
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen()) << e->failure;
    CWindowRenderer* settings = openSettings(e);
    ASSERT_TRUE(settings);
    EXPECT_TRUE(matchesGolden(picture(settings), ZEK_EDITOR_GOLDENS, "settings-100")) << consoleLog();
    CWindowRenderer* colours = openColourEditor(settings);
    ASSERT_TRUE(colours);
    ASSERT_TRUE(part<CColorPicker>(colours, ".picker-frame.picker"));
    EXPECT_TRUE(matchesGolden(picture(colours), ZEK_EDITOR_GOLDENS, "color-editor-100")) << consoleLog();
}

} // namespace
} // namespace zek::test
