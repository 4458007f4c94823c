// The settings window and the colour editor in the product's editor (the harness on the product's data set),
// opened by the main window's settings button and the settings window's colour scheme options button: each
// window against its golden at 100 %; through X, a frame rate chosen in the FPS selector reaches every
// window's render timer; 150 % chosen in the scale selector's drop-down is stored as "1.5000" and the next
// editor opens at 837 x 321; a scheme chosen in the colour scheme selector recolours the main window, and one
// saved to a file loads back; a tone typed into the colour editor changes the palette colour and the main
// window shows it; the switches, a precision slider and "Reset to Defaults" write the global settings; a
// scheme or a frame rate that cannot be saved opens "Not saved" in the editor that changed it; the scheme's
// Load and Save without a file dialog program say why in a message window.
#include "CAppData.h"
#include "CAudioPreset.h"
#include "CButton.h"
#include "CColorPicker.h"
#include "CDynamicColor.h"
#include "CDynamicPalette.h"
#include "CFileWriter.h"
#include "CFolderHandle.h"
#include "CFolderLock.h"
#include "CQuickPresetSelector.h"
#include "CReadOut.h"
#include "CRounding.h"
#include "CSelectorFPS.h"
#include "CTextView.h"
#include "CTextWrapper.h"
#include "CUpdateTimer.h"
#include "CValueList.h"
#include "CView.h"
#include "CWindowRenderer.h"
#include "CWriteSeqBuffer.h"
#include "EditorHarness.h"
#include "EventWait.h"
#include "RecordText.h"
#include "TestXServer.h"
#include "TestXTools.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace zek::test
{
namespace
{

using namespace Steinberg;

// The pixels of an image whose colour is exactly rgb.
int countColour(const TestImage& image, uint32_t rgb)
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
                return window && window->isOpen() && window->paintCount() > 0;
            });
        EXPECT_TRUE(window && window->isOpen()) << consoleLog();
        runFor(300);
        return window && window->isOpen() ? window : nullptr;
    }
    // The first object of the tree under from with that short name.
    static CObject* findNamed(CObject* from, const char* name)
    {
        if (text(from->getShortName()) == name)
            return from;
        for (int i = 0; i < from->childCount(); ++i)
            if (CObject* found = findNamed(from->childAt(i), name))
                return found;
        return nullptr;
    }
    // The settings window, opened by a click on the main window's settings button.
    CWindowRenderer* openSettings(HarnessEditor* e)
    {
        auto* button = dynamic_cast<CView*>(findNamed(e->renderer()->rootView(), "button-settings"));
        EXPECT_TRUE(button);
        if (!button || !clickView(e->renderer(), button))
            return nullptr;
        return madeWindow(button);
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
        // The pointer off every window: no view shows its hover look.
        EXPECT_TRUE(xdotool("mousemove 0 0"));
        runFor(200);
        EXPECT_EQ(takeErrText(w->runEvent(CString("paint"), &area)), "");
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
    // The window manager's close (WM_DELETE_WINDOW), as the title bar's close button sends it.
    void closeByWindowManager(CWindowRenderer* w)
    {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = Window(w->nativeWindow());
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
        XSendEvent(display, Window(w->nativeWindow()), False, NoEventMask, &event);
        XFlush(display);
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
            if (const std::string t = test::text(p.text); t == text || t.ends_with("] " + text))
                return pointAt(w, r.x + 20, r.y + p.startY + p.height / 2);
        }
        std::string items;
        for (int i = 0; i < list->wrapper()->paragraphCount(); ++i)
            items += "[" + test::text(list->wrapper()->paragraph(i).text) + "]";
        ADD_FAILURE() << "no item " << text << " among " << items;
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
    // The scheme "Gray" applied again through the scheme selector, as a choice in its drop-down would.
    void restoreGray(HarnessEditor* e, CWindowRenderer* settings, uint32_t grayText)
    {
        CView* selector = part(settings, ".mode-selector.selector");
        ASSERT_TRUE(selector);
        CEventArgs args;
        args.findOrInsertChars("selected-list")->setString(CString("preset-list"));
        args.findOrInsertChars("selected-index")->setString(CString("0"));
        EXPECT_EQ(takeErrText(selector->runEvent(CString("popup-result"), &args)), "");
        EXPECT_TRUE(runUntil([&] { return paletteRgb(e, "PanelText") == grayText; }));
    }
    // The text of a global setting as the settings store holds it (empty when it holds none).
    static std::string storedGlobal(const char* name)
    {
        CString text;
        CAppData::getString(text, appDataGlobal(), CString(name), CString());
        return test::text(text);
    }
    // Every view of the window looks its colours up again and is painted whole, as a window that opens with
    // the palette paints: what the window shows then.
    TestImage paintedAfresh(CWindowRenderer* w)
    {
        const std::function<void(CView*)> refresh = [&](CView* v)
        {
            if (v->colorSlots() && !v->sharesColorSlots())
                v->colorSlots()->markDirty();
            v->invalidate();
            for (int32_t i = 0; i < v->childCount(); ++i)
                if (auto* child = dynamic_cast<CView*>(v->childAt(i)))
                    refresh(child);
        };
        refresh(w->rootView());
        EXPECT_TRUE(runUntilRepainted(w));
        return picture(w);
    }
    // Each window, as the server shows it once it has repainted on its own after a palette change, against
    // the window painted afresh (every view's colours looked up again, all of it painted): no pixel differs,
    // none is left in the old colour where the new one belongs.
    void expectRepaintedWhole(const std::vector<std::pair<const char*, CWindowRenderer*>>& windows,
                              uint32_t oldRgb, uint32_t newRgb)
    {
        for (const auto& [name, window] : windows)
        {
            SCOPED_TRACE(name);
            CWindowRenderer* w = window;
            (void)runUntil([&] { return w->paintCount() > 0 && paintedAll(w); });
            runFor(300);
            const CLayoutRect& r = w->rootView()->lastTotalRect();
            const TestImage shown =
                captureWindow(display, Window(w->nativeWindow()), 0, 0, roundToI32(r.w), roundToI32(r.h));
            const TestImage whole = paintedAfresh(w);
            ASSERT_EQ(shown.width, whole.width);
            ASSERT_EQ(shown.height, whole.height);
            int differ = 0;
            int oldWhereNew = 0;
            for (int32_t y = 0; y < whole.height; ++y)
                for (int32_t x = 0; x < whole.width; ++x)
                {
                    const uint8_t* a = shown.at(x, y);
                    const uint8_t* b = whole.at(x, y);
                    const uint32_t was = (uint32_t(a[0]) << 16) | (uint32_t(a[1]) << 8) | a[2];
                    const uint32_t is = (uint32_t(b[0]) << 16) | (uint32_t(b[1]) << 8) | b[2];
                    differ += was != is;
                    oldWhereNew += was == oldRgb && is == newRgb;
                }
            EXPECT_EQ(differ, 0) << "pixels the window did not repaint after the change";
            EXPECT_EQ(oldWhereNew, 0);
        }
    }
    // The message a refused "<base>Zekoran/" gives, proven whole in its window (below).
    void expectFolderNamedWhole(HarnessEditor* e, const std::string& base, const char* shotName);
    CWindowRenderer* m_dropDown = nullptr;
};

TEST_F(SettingsWindowTest, TheWindowsMatchTheirGoldens)
{
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen()) << e->failure;
    CWindowRenderer* settings = openSettings(e);
    ASSERT_TRUE(settings);
    EXPECT_TRUE(matchesGolden(picture(settings), ZEK_EDITOR_GOLDENS, "settings-100")) << consoleLog();
    // The release notes: the heading of 2.13 and its five notes, each after its marker.
    auto* notes = part<CTextView>(settings, ".whats-new-list");
    ASSERT_TRUE(notes);
    ASSERT_EQ(notes->wrapper()->paragraphCount(), 6);
    EXPECT_EQ(test::text(notes->wrapper()->paragraph(0).text), "[B]Version 2.13, 2026-12-13[/B]");
    for (int i = 1; i < 6; ++i)
        EXPECT_TRUE(test::text(notes->wrapper()->paragraph(i).text)
                        .starts_with("[IMG=is.button#DynListCircle:ListItemMarker] "))
            << i;
    CWindowRenderer* colours = openColourEditor(settings);
    ASSERT_TRUE(colours);
    ASSERT_TRUE(part<CColorPicker>(colours, ".picker-frame.picker"));
    EXPECT_TRUE(matchesGolden(picture(colours), ZEK_EDITOR_GOLDENS, "color-editor-100")) << consoleLog();
    // Their data names nothing that is missing.
    const std::string log = consoleLog();
    for (const char* message :
         {"Target object not found", "Target not found", "Range not found", "does not exist", "Unknown",
          "PanelPanel", "Font '", "Invalid", "target null"})
        EXPECT_EQ(log.find(message), std::string::npos) << message << "\n" << log;
}

// A click on "60" reaches the render timer of every open window (the main window, the settings window and
// the colour editor) and the global settings, and is stored for the next editors.
TEST_F(SettingsWindowTest, TheFrameRateReachesEveryWindow)
{
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen()) << e->failure;
    CWindowRenderer* settings = openSettings(e);
    ASSERT_TRUE(settings);
    CWindowRenderer* colours = openColourEditor(settings);
    ASSERT_TRUE(colours);
    CWindowRenderer* windows[] = {e->renderer(), settings, colours};
    auto intervals = [&]
    {
        std::vector<int> out;
        for (CWindowRenderer* w : windows)
        {
            auto* timer = dynamic_cast<CUpdateTimer*>(w->findObject(CString(".render-timer")));
            out.push_back(timer ? timer->intervalMs() : -1);
        }
        return out;
    };
    EXPECT_EQ(intervals(), (std::vector<int>{25, 25, 25}));
    auto* selector = part<CSelectorFPS>(settings, ".fps-row.selector");
    ASSERT_TRUE(selector);
    ASSERT_EQ(selector->buttonCount(), 6);
    EXPECT_EQ(selector->activeButton(), 2);
    ASSERT_TRUE(clickView(settings, dynamic_cast<CView*>(selector->button(4))));
    EXPECT_TRUE(runUntil(
        [&] {
            return intervals() == std::vector<int>{17, 17, 17};
        }))
        << ::testing::PrintToString(intervals());
    EXPECT_EQ(selector->activeButton(), 4);
    EXPECT_EQ(e->uiRoot()->findObject(CString("ui.global-settings"))->getAttrInt("frames-per-second"), 60);
    CString stored;
    CAppData::getString(stored, appDataGlobal(), CString("frames-per-second"), CString());
    EXPECT_EQ(text(stored), "60");
    CAppData::setString(appDataGlobal(), CString("frames-per-second"), CString("40"), nullptr);
}

// 150 % picked in the scale selector's drop-down is stored as "1.5000" and resizes the open editor: the
// host's frame is asked for round(558 x 1.5) x round(214 x 1.5), the window shows the 150 % golden, and the
// next editor opens at that size too.
TEST_F(SettingsWindowTest, AScaleChosenResizesTheOpenEditor)
{
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen()) << e->failure;
    CWindowRenderer* settings = openSettings(e);
    ASSERT_TRUE(settings);
    auto* button = part<CButton>(settings, ".scale-row.selector.button");
    ASSERT_TRUE(button);
    EXPECT_EQ(text(button->getAttrString("title")), "100%");
    ASSERT_TRUE(clickView(settings, button));
    CTextView* list = dropDown(button, 7);
    ASSERT_TRUE(list);
    ASSERT_TRUE(clickItem(m_dropDown, list, "150%"));
    CString stored;
    EXPECT_TRUE(runUntil(
        [&]
        {
            CAppData::getString(stored, appDataLocal(), CString("ui-scale"), CString());
            return text(stored) == "1.5000";
        }))
        << text(stored) << consoleLog();
    EXPECT_TRUE(runUntil([&] { return text(button->getAttrString("title")) == "150%"; }));
    EXPECT_TRUE(runUntil([&] { return e->frame()->lastResize.getWidth() == 837; })) << consoleLog();
    EXPECT_EQ(e->frame()->lastResize.getHeight(), 321);
    ViewRect rect;
    ASSERT_EQ(e->view()->getSize(&rect), kResultOk);
    EXPECT_EQ(rect.getWidth(), 837);
    EXPECT_EQ(rect.getHeight(), 321);
    // The settings window closed (as its title bar's close button does), the pointer away: the main window
    // as the 150 % golden shows it.
    CObject* opener = findNamed(e->renderer()->rootView(), "button-settings");
    closeByWindowManager(settings);
    ASSERT_TRUE(runUntil(
        [&]
        {
            for (int i = 0; i < opener->childCount(); ++i)
                if (opener->childAt(i)->tag() == CString("ui:window-drag"))
                    return false;
            return true;
        }))
        << consoleLog();
    ASSERT_TRUE(xdotool("mousemove 1400 880"));
    EXPECT_TRUE(showsGolden(
        e->renderer(), [&] { return capture(*e); }, ZEK_EDITOR_GOLDENS, "main-150"));

    editors.clear();
    HarnessEditor* next = open();
    ASSERT_TRUE(next->isOpen()) << next->failure;
    ASSERT_EQ(next->view()->getSize(&rect), kResultOk);
    EXPECT_EQ(rect.getWidth(), 837);
    EXPECT_EQ(rect.getHeight(), 321);
    const auto kids = children();
    ASSERT_EQ(kids.size(), 1u);
    EXPECT_EQ(kids[0].width, 837);
    EXPECT_EQ(kids[0].height, 321);
}

// The host's content scale factor multiplies the user's scale and is taken (true) while the editor is open:
// 1.5 at 100 % gives the 150 % editor; 2 on a user's 150 % gives 300 %; a factor no editor can be drawn at
// is refused and changes nothing.
TEST_F(SettingsWindowTest, TheHostsScaleFactorMultipliesTheUsersScale)
{
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen()) << e->failure;
    FUnknownPtr<IPlugViewContentScaleSupport> support(e->view());
    ASSERT_TRUE(support);
    EXPECT_EQ(support->setContentScaleFactor(1.5f), kResultTrue);
    EXPECT_TRUE(runUntil([&] { return e->frame()->lastResize.getWidth() == 837; })) << consoleLog();
    EXPECT_EQ(e->frame()->lastResize.getHeight(), 321);
    ASSERT_TRUE(xdotool("mousemove 1400 880"));
    EXPECT_TRUE(showsGolden(
        e->renderer(), [&] { return capture(*e); }, ZEK_EDITOR_GOLDENS, "main-150"));
    for (float bad : {0.0f, -1.0f, std::nanf(""), 1e9f})
        EXPECT_EQ(support->setContentScaleFactor(bad), kResultFalse) << bad;
    ViewRect rect;
    ASSERT_EQ(e->view()->getSize(&rect), kResultOk);
    EXPECT_EQ(rect.getWidth(), 837);

    // The next attached: the user's 150 % on the host's 2.
    editors.clear();
    setStoredScale("1.5");
    editors.push_back(std::make_unique<HarnessEditor>(host));
    HarnessEditor* next = editors.back().get();
    IPtr<IPlugView> view = owned(next->instance()->createView("editor"));
    ASSERT_TRUE(view);
    FUnknownPtr<IPlugViewContentScaleSupport> nextSupport(view);
    ASSERT_TRUE(nextSupport);
    EXPECT_EQ(nextSupport->setContentScaleFactor(2.0f), kResultTrue);
    ASSERT_EQ(view->getSize(&rect), kResultOk);
    EXPECT_EQ(rect.getWidth(), roundToI32(558 * 3.0));
    EXPECT_EQ(rect.getHeight(), roundToI32(214 * 3.0));
    ASSERT_EQ(view->setFrame(next->frame()), kResultOk);
    ASSERT_EQ(view->attached(reinterpret_cast<void*>(uintptr_t(host)), kPlatformTypeX11EmbedWindowID),
              kResultOk);
    next->frame()->runFor(300);
    ASSERT_EQ(view->getSize(&rect), kResultOk);
    EXPECT_EQ(rect.getWidth(), roundToI32(558 * 3.0));
    EXPECT_EQ(rect.getHeight(), roundToI32(214 * 3.0));
    EXPECT_EQ(view->removed(), kResultOk);
    EXPECT_EQ(view->setFrame(nullptr), kResultOk);
}

// A scheme picked in the colour scheme selector's drop-down becomes the stored scheme and recolours the main
// window: the pixels it drew in the old panel text colour take the new scheme's.
TEST_F(SettingsWindowTest, ASchemeChosenRecoloursTheMainWindow)
{
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen()) << e->failure;
    const uint32_t grayText = paletteRgb(e, "PanelText");
    const TestImage before = capture(*e);
    ASSERT_GT(countColour(before, grayText), 0);
    CWindowRenderer* settings = openSettings(e);
    ASSERT_TRUE(settings);
    auto* selector = part<CButton>(settings, ".mode-selector.selector");
    ASSERT_TRUE(selector);
    EXPECT_EQ(text(selector->getAttrString("title")), "Gray");
    ASSERT_TRUE(clickView(settings, selector));
    CTextView* list = nullptr;
    runUntil(
        [&]
        {
            for (int n = 1; n < 200 && !m_dropDown; ++n)
                m_dropDown = dynamic_cast<CWindowRenderer*>(selector->findObject(
                    CString((".popup-" + std::to_string(n) + ".window-renderer").c_str())));
            list = m_dropDown ? dynamic_cast<CTextView*>(m_dropDown->rootView()->findObject(CString(".list")))
                              : nullptr;
            return list && list->wrapper()->paragraphCount() > 2 && list->hasPaintContent();
        });
    ASSERT_TRUE(list) << consoleLog();
    runFor(200);
    ASSERT_TRUE(clickItem(m_dropDown, list, "Blue"));
    EXPECT_TRUE(runUntil([&] { return text(selector->getAttrString("title")) == "Blue"; }))
        << text(selector->getAttrString("title")) << consoleLog();
    const uint32_t blueText = paletteRgb(e, "PanelText");
    ASSERT_NE(blueText, grayText);
    TestImage after;
    EXPECT_TRUE(runUntil(
        [&]
        {
            after = capture(*e);
            return countColour(after, blueText) > 0;
        }));
    EXPECT_EQ(countColour(before, blueText), 0);
    EXPECT_EQ(countColour(after, grayText), 0);
    restoreGray(e, settings, grayText);
}

// A palette colour changed (the panel text's tone, as the colour editor sets it) while the settings window,
// the colour editor and the scale selector's drop-down are open over the main window: each of the four
// windows, as the server shows it once it has repainted on its own, is what a paint of all of it gives, and
// none keeps a pixel of the old panel text colour where a full paint draws the new one.
TEST_F(SettingsWindowTest, AColourChangedRepaintsEveryOpenWindowWhole)
{
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen()) << e->failure;
    const uint32_t grayText = paletteRgb(e, "PanelText");
    CWindowRenderer* settings = openSettings(e);
    ASSERT_TRUE(settings);
    CWindowRenderer* colours = openColourEditor(settings);
    ASSERT_TRUE(colours);
    auto* scale = part<CButton>(settings, ".scale-row.selector.button");
    ASSERT_TRUE(scale);
    ASSERT_TRUE(clickView(settings, scale));
    ASSERT_TRUE(dropDown(scale, 7));
    CWindowRenderer* popup = m_dropDown;
    const std::vector<std::pair<const char*, CWindowRenderer*>> windows = {{"main", e->renderer()},
                                                                           {"settings", settings},
                                                                           {"colour editor", colours},
                                                                           {"scale drop-down", popup}};
    // The pointer off every window, each at rest before the change.
    ASSERT_TRUE(xdotool("mousemove 0 0"));
    runFor(300);
    const auto dropDownOpen = [&]
    {
        for (int n = 1; n < 200; ++n)
            if (scale->findObject(CString((".popup-" + std::to_string(n) + ".window-renderer").c_str())) ==
                popup)
                return popup->isOpen();
        return false;
    };
    ASSERT_TRUE(dropDownOpen()) << "the drop-down closed before the change";

    // The panel text's tone changed as the colour editor's tone box changes it, the scale's drop-down open.
    auto* colour = dynamic_cast<CDynamicColor*>(e->uiRoot()->findObject(CString("ui.palette.PanelText")));
    ASSERT_TRUE(colour);
    const CString oldTone = colour->getAttrString("tone");
    ASSERT_EQ(takeErrText(colour->setAttrFromText(CString("tone"), CString("ff8000"), true)), "");
    ASSERT_TRUE(runUntil([&] { return paletteRgb(e, "PanelText") != grayText; }));
    const uint32_t newText = paletteRgb(e, "PanelText");
    ASSERT_TRUE(dropDownOpen()) << "the drop-down closed with the change";
    expectRepaintedWhole(windows, grayText, newText);
    ASSERT_EQ(takeErrText(colour->setAttrFromText(CString("tone"), oldTone, true)), "");
    ASSERT_TRUE(runUntil([&] { return paletteRgb(e, "PanelText") == grayText; }));

    // A scheme picked in the scheme selector (its drop-down closes the scale's).
    auto* selector = part(settings, ".mode-selector.selector");
    ASSERT_TRUE(selector);
    CEventArgs args;
    args.findOrInsertChars("selected-list")->setString(CString("preset-list"));
    args.findOrInsertChars("selected-index")->setString(CString("1"));
    ASSERT_EQ(takeErrText(selector->runEvent(CString("popup-result"), &args)), "");
    ASSERT_TRUE(runUntil([&] { return paletteRgb(e, "PanelText") != grayText; }));
    expectRepaintedWhole({windows[0], windows[1], windows[2]}, grayText, paletteRgb(e, "PanelText"));
    restoreGray(e, settings, grayText);
}

// In the colour editor "Panel text" picked in the list and "FF8000" typed into the tone read-out: the palette
// colour takes the tone and the main window's texts are drawn in it. Its "Presets" opens the colour presets.
TEST_F(SettingsWindowTest, AColourEditedShowsInTheMainWindow)
{
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen()) << e->failure;
    const uint32_t grayText = paletteRgb(e, "PanelText");
    CWindowRenderer* settings = openSettings(e);
    ASSERT_TRUE(settings);
    CWindowRenderer* colours = openColourEditor(settings);
    ASSERT_TRUE(colours);
    auto* picker = part<CColorPicker>(colours, ".picker-frame.picker");
    ASSERT_TRUE(picker);
    auto* list = dynamic_cast<CTextView*>(picker->findObject(CString(".color-selector.list")));
    ASSERT_TRUE(list);
    ASSERT_TRUE(clickItem(colours, list, "Panel text"));
    ASSERT_TRUE(runUntil([&] { return text(picker->editedColorPath()) == "ui.palette.PanelText"; }))
        << text(picker->editedColorPath());

    auto* readout = dynamic_cast<CReadOut*>(
        picker->findObject(CString(".color-editor.color-frame.tone-editor.editbox.readout")));
    ASSERT_TRUE(readout);
    ASSERT_TRUE(clickView(colours, readout));
    ASSERT_NE(focusedEditBox(readout), nullptr) << "the read-out's edit box";
    ASSERT_TRUE(xdotool("key --clearmodifiers BackSpace BackSpace BackSpace BackSpace BackSpace BackSpace"));
    ASSERT_TRUE(xdotool("type --clearmodifiers FF8000"));
    ASSERT_TRUE(xdotool("key --clearmodifiers Return"));
    auto* colour = dynamic_cast<CDynamicColor*>(e->uiRoot()->findObject(CString("ui.palette.PanelText")));
    ASSERT_TRUE(colour);
    ASSERT_TRUE(runUntil([&] { return text(colour->getAttrString("tone")) == "ff8000"; }))
        << text(colour->getAttrString("tone")) << "\n"
        << consoleLog();
    const uint32_t orange = paletteRgb(e, "PanelText");
    EXPECT_TRUE(runUntil([&] { return countColour(capture(*e), orange) > 0; })) << std::hex << orange;
    restoreGray(e, settings, grayText);

    // "Presets" opens the colour presets on the colour registry and the user's scheme item.
    auto* presets = part(colours, ".presets");
    ASSERT_TRUE(presets);
    ASSERT_TRUE(clickView(colours, presets));
    CObject* window = nullptr;
    EXPECT_TRUE(runUntil(
        [&]
        {
            for (int i = 0; i < presets->childCount() && !window; ++i)
                if (presets->childAt(i)->tag() == CString("ui:preset-manager"))
                    window = presets->childAt(i);
            auto* r = window ? dynamic_cast<CWindowRenderer*>(window->findObject(CString(".window-renderer")))
                             : nullptr;
            return r && r->isOpen();
        }))
        << consoleLog();
    ASSERT_TRUE(window);
    EXPECT_EQ(text(window->getAttrString("param-registry")), "plugin.param-registry-uicolor");
    EXPECT_EQ(text(window->getAttrString("store-name")), "uicolor-presets-user");
}

// A click on a switch's box toggles its global setting; the mouse wheel over a precision slider moves its
// setting within the slider's range; "Reset to Defaults" puts every setting of the window back.
TEST_F(SettingsWindowTest, SwitchesSlidersAndTheReset)
{
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen()) << e->failure;
    CWindowRenderer* settings = openSettings(e);
    ASSERT_TRUE(settings);
    CObject* global = e->uiRoot()->findObject(CString("ui.global-settings"));
    ASSERT_TRUE(global);
    struct Switch
    {
        const char* row;
        bool initially;
    } switches[] = {{"show-knob-labels", true},
                    {"radial-knob-mode", false},
                    {"is-mouse-wheel-on-lists", false},
                    {"tablet-mode", false}};
    for (const Switch& sw : switches)
    {
        SCOPED_TRACE(sw.row);
        auto* button = part<CButton>(settings, (std::string(".") + sw.row + ".checkbox.button").c_str());
        ASSERT_TRUE(button);
        EXPECT_EQ(button->isActive(), sw.initially);
        ASSERT_TRUE(clickView(settings, button));
        EXPECT_TRUE(runUntil([&] { return global->readAttrBool(sw.row) != sw.initially; }));
        EXPECT_EQ(storedGlobal(sw.row), sw.initially ? "false" : "true");
        EXPECT_TRUE(runUntil([&] { return button->isActive() != sw.initially; }));
    }

    // The drag precision's slider keeps its setting between 0.4 and 1: wheel steps down stop at 0.4.
    auto* slider = part(settings, ".drag-precision.slider");
    ASSERT_TRUE(slider);
    const CLayoutRect& r = slider->lastTotalRect();
    ASSERT_TRUE(pointAt(settings, r.x + r.w / 2, r.y + r.h / 2, false));
    runFor(100);
    for (int i = 0; i < 30; ++i)
    {
        ASSERT_TRUE(xdotool("click 5"));
        runFor(30);
    }
    EXPECT_TRUE(runUntil([&] { return storedGlobal("drag-precision") == "0.4000"; }))
        << storedGlobal("drag-precision");

    ASSERT_TRUE(clickView(settings, part(settings, ".reset")));
    EXPECT_TRUE(runUntil([&] { return storedGlobal("drag-precision") == "0.8"; }))
        << storedGlobal("drag-precision");
    // A switch's default "false" is no text in the data: the reset stores it empty, which reads as false.
    for (const Switch& sw : switches)
        EXPECT_TRUE(runUntil([&] { return global->readAttrBool(sw.row) == sw.initially; })) << sw.row;
    EXPECT_EQ(storedGlobal("frames-per-second"), "40");
    runFor(100);
    EXPECT_NEAR(global->getAttrDouble("drag-precision"), 0.8, 1e-12);
}

// "Save" writes the scheme in use to the file the dialog names (a ".ccf" file); after another scheme, "Load"
// of that file brings the saved colours back.
TEST_F(SettingsWindowTest, ASchemeSavedToAFileLoadsBack)
{
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen()) << e->failure;
    const uint32_t grayText = paletteRgb(e, "PanelText");
    CWindowRenderer* settings = openSettings(e);
    ASSERT_TRUE(settings);
    auto* selector = part<CQuickPresetSelector>(settings, ".mode-selector.selector");
    ASSERT_TRUE(selector);
    const std::string folder = ::testing::TempDir() + "settings-schemes";
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/mine.ccf";
    std::filesystem::remove(path);
    setenv("ZEK_FAKE_REPLY", (path + "\n").c_str(), 1);
    clearFakeLog();
    ASSERT_TRUE(clickView(settings, part(settings, ".mode-selector.save")));
    EXPECT_TRUE(runUntil(
        [&] { return std::filesystem::exists(path) && std::filesystem::file_size(path) > 0; }, kEventWaitMs))
        << fakeLog() << consoleLog();
    EXPECT_NE(fakeLog().find("ccf"), std::string::npos) << fakeLog();

    // Another scheme, as a choice in the drop-down applies it.
    int blue = -1;
    for (int i = 0; i < selector->storeNames().count(); ++i)
        if (text(selector->storeNames()[i]) == "Blue")
            blue = i;
    ASSERT_GE(blue, 0);
    CEventArgs args;
    args.findOrInsertChars("selected-list")->setString(CString("preset-list"));
    args.findOrInsertChars("selected-index")->setString(CString::fromInt64(blue));
    ASSERT_EQ(takeErrText(selector->runEvent(CString("popup-result"), &args)), "");
    ASSERT_TRUE(runUntil([&] { return paletteRgb(e, "PanelText") != grayText; }));

    ASSERT_TRUE(clickView(settings, part(settings, ".mode-selector.load")));
    EXPECT_TRUE(runUntil([&] { return paletteRgb(e, "PanelText") == grayText; }, kEventWaitMs))
        << fakeLog() << consoleLog();
    EXPECT_TRUE(runUntil([&] { return text(selector->getAttrString("title")) == "Gray"; }));
    unsetenv("ZEK_FAKE_REPLY");
}

// At 175 % with the host's window low on the 900-pixel screen, the settings window (794 pixels high) opens
// as near the centre of the host's window as it can and wholly on the screen, the window manager's title bar
// and frame included.
TEST_F(SettingsWindowTest, TheSettingsWindowOpensWhollyOnTheScreen)
{
    XMoveWindow(display, host, 20, 560);
    XSync(display, False);
    setStoredScale("1.75");
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen()) << e->failure;
    CWindowRenderer* settings = openSettings(e);
    ASSERT_TRUE(settings);
    const Window id = Window(settings->nativeWindow());
    Window child = 0;
    int x = 0, y = 0, editorX = 0, editorY = 0;
    XTranslateCoordinates(display, id, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    XTranslateCoordinates(display, e->window(), DefaultRootWindow(display), 0, 0, &editorX, &editorY, &child);
    XWindowAttributes a{};
    ASSERT_TRUE(XGetWindowAttributes(display, id, &a));
    EXPECT_GE(editorY, 560);
    EXPECT_EQ(a.height, roundToI32(454 * 1.75));
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    ASSERT_EQ(XGetWindowProperty(display, id, XInternAtom(display, "_NET_FRAME_EXTENTS", False), 0, 4, False,
                                 XA_CARDINAL, &type, &format, &items, &after, &data),
              Success);
    ASSERT_EQ(items, 4u);
    const std::vector<long> frame(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + 4);
    XFree(data);
    EXPECT_GT(frame[2], 0) << "a title bar";
    // Pulled up just far enough (the inset is the host frame's, which may differ from the dialog's by a few
    // pixels of border).
    EXPECT_LE(y + a.height + frame[3], CTestXServer::kHeight);
    EXPECT_GE(y + a.height + frame[3], CTestXServer::kHeight - 12);
    EXPECT_GE(y - frame[2], 0);
    EXPECT_GE(x - frame[0], 0);
    EXPECT_LE(x + a.width + frame[1], CTestXServer::kWidth);
}

} // namespace
} // namespace zek::test

namespace zek::test
{
namespace
{
// Every write fails as on a full disk.
struct FullDisk : CFileWriterFaults
{
    int fault(Step step) noexcept override { return step == Step::kWrite ? ENOSPC : 0; }
};
// The titles of the windows the window manager lists (_NET_CLIENT_LIST).
std::vector<std::string> managedTitles()
{
    std::vector<std::string> titles;
    const std::string list = runTool("xprop -root _NET_CLIENT_LIST");
    size_t at = list.find('#');
    while (at != std::string::npos && (at = list.find("0x", at)) != std::string::npos)
    {
        const size_t end = list.find_first_not_of("0123456789abcdefx", at);
        const std::string id = list.substr(at, end - at);
        at = end;
        const std::string name = runTool("xprop -id " + id + " WM_NAME");
        const size_t quote = name.find('"');
        if (quote != std::string::npos)
            titles.push_back(name.substr(quote + 1, name.rfind('"') - quote - 1));
    }
    return titles;
}

// A child process that holds the lock of the settings folders (both stores) until it is killed.
pid_t holdSettingsLocks()
{
    int ready[2];
    if (pipe(ready) != 0)
        return -1;
    const std::string local = text(CString(appDataLocal()->mainFolder(), CAppData::kLockFileName));
    const std::string global = text(CString(appDataGlobal()->mainFolder(), CAppData::kLockFileName));
    const pid_t child = fork();
    if (child == 0)
    {
        CFolderLock a;
        CFolderLock b;
        const bool held =
            !a.acquire(CString(local.c_str()), 1000) && !b.acquire(CString(global.c_str()), 1000);
        const char c = held ? 'y' : 'n';
        (void)!write(ready[1], &c, 1);
        for (;;)
            pause();
    }
    char c = 0;
    close(ready[1]);
    const bool held = child > 0 && read(ready[0], &c, 1) == 1 && c == 'y';
    close(ready[0]);
    if (child > 0 && !held)
    {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        return -1;
    }
    return child;
}
} // namespace

// A colour scheme picked while its save fails (a full disk, a rename that fails, the settings held by another
// process: the store keeps the save and refuses it after its five seconds): a "Not saved" window opens in the
// editor that picked it (not in the other instance's editor opened after it), one the window manager lists,
// and says which setting was not saved.
TEST_F(SettingsWindowTest, ASchemeThatCannotBeSavedOpensNotSaved)
{
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen()) << e->failure;
    CWindowRenderer* settings = openSettings(e);
    ASSERT_TRUE(settings);
    HarnessEditor* newer = open();
    ASSERT_TRUE(newer->isOpen()) << newer->failure;
    auto popups = [](CView* root)
    {
        int n = 0;
        for (int i = 0; i < root->childCount(); ++i)
            if (auto* w = dynamic_cast<CView*>(root->childAt(i)); w && w->getAttrBool("is-root-view"))
                ++n;
        return n;
    };
    auto* selector = part<CQuickPresetSelector>(settings, ".mode-selector.selector");
    ASSERT_TRUE(selector);
    CView* mainRoot = e->renderer()->rootView();
    struct FailingStep : CFileWriterFaults
    {
        FailingStep(Step step, int error) : step(step), error(error) {}
        int fault(Step s) noexcept override { return s == step ? error : 0; }
        Step step;
        int error;
    };
    struct Case
    {
        const char* name;
        CFileWriterFaults* faults; // null: the lock held by another process
    };
    FailingStep full(CFileWriterFaults::Step::kWrite, ENOSPC);
    FailingStep rename(CFileWriterFaults::Step::kRename, EIO);
    const Case cases[] = {{"a full disk", &full}, {"a failing rename", &rename}, {"a held lock", nullptr}};
    int scheme = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        pid_t holder = -1;
        if (c.faults)
            CFileWriter::setFaults(c.faults);
        else
            ASSERT_GT(holder = holdSettingsLocks(), 0);
        scheme = (scheme + 1) % selector->storeNames().count();
        CEventArgs args;
        args.findOrInsertChars("selected-list")->setString(CString("preset-list"));
        args.findOrInsertChars("selected-index")->setString(CString::fromInt(scheme));
        EXPECT_EQ(takeErrText(selector->runEvent(CString("popup-result"), &args)), "");
        CWindowRenderer* message = nullptr;
        runUntil(
            [&]
            {
                // Found afresh at each look: a window seen before may have closed since.
                message = nullptr;
                for (int i = mainRoot->childCount() - 1; i >= 0 && !message; --i)
                    if (auto* w = dynamic_cast<CView*>(mainRoot->childAt(i));
                        w && w->getAttrBool("is-root-view"))
                        message = dynamic_cast<CWindowRenderer*>(w->findObject(CString(".window-renderer")));
                // Every edit of the change has ended: its refusals have all been told.
                return message && message->isOpen() && message->paintCount() > 0 &&
                       appDataLocal()->keptEditCount() == 0 && appDataGlobal()->keptEditCount() == 0;
            },
            CAppData::kLockRetryMs + kEventWaitMs);
        CFileWriter::setFaults(nullptr);
        if (holder > 0)
        {
            kill(holder, SIGKILL);
            waitpid(holder, nullptr, 0);
        }
        ASSERT_TRUE(message && message->isOpen()) << consoleLog();
        EXPECT_EQ(popups(newer->renderer()->rootView()), 0);
        EXPECT_EQ(text(message->rootView()->getAttrString("title")), "Not saved");
        const std::string said = text(message->rootView()->getAttrString("title-message"));
        EXPECT_EQ(said.rfind("The colour scheme applies until the next start.\n", 0), 0u) << said;
        std::vector<std::string> titles;
        EXPECT_TRUE(runUntil(
            [&]
            {
                titles = managedTitles();
                return std::any_of(titles.begin(), titles.end(),
                                   [](const std::string& t) { return t.ends_with(" Not saved"); });
            }))
            << ::testing::PrintToString(titles) << runTool("xprop -root _NET_CLIENT_LIST");
        // The words and the reason fit the window's text (three lines, the last one's descent two pixels
        // below the box, as every three-line message).
        auto* words = dynamic_cast<CTextView*>(message->rootView()->findObject(CString(".message")));
        ASSERT_TRUE(words);
        words->wrapper()->updateLayout();
        EXPECT_LE(words->wrapper()->textHeight(), words->lastTotalRect().h + 2.0) << said;
        if (const char* dir = std::getenv("ZEK_SHOTS_DIR"))
        {
            EXPECT_TRUE(writePng(std::string(dir) + "/scheme-not-saved-" + std::to_string(scheme) + ".png",
                                 picture(message)));
        }
        // A refusal of the same change told after this window opened replaces it (the scheme's items are
        // refused one after the other while the lock is held): each window left is a "Not saved" one naming
        // a setting, and is closed in turn until none is left.
        std::string closed = text(message->getFullName());
        closeByWindowManager(message);
        EXPECT_TRUE(runUntil(
            [&]
            {
                for (int i = 0; i < mainRoot->childCount(); ++i)
                    if (auto* w = dynamic_cast<CView*>(mainRoot->childAt(i));
                        w && w->getAttrBool("is-root-view"))
                    {
                        auto* r = dynamic_cast<CWindowRenderer*>(w->findObject(CString(".window-renderer")));
                        if (r && r->isOpen() && text(r->getFullName()) != closed)
                        {
                            EXPECT_EQ(text(w->getAttrString("title")), "Not saved");
                            EXPECT_EQ(text(w->getAttrString("title-message")).rfind("The setting \"", 0), 0u);
                            closed = text(r->getFullName());
                            closeByWindowManager(r);
                        }
                        return false;
                    }
                return true;
            }));
    }
}

// A frame rate chosen on a full disk: the message window says it was not saved and that it holds for this
// session only; the row and the window show it, and the item on disk is as it was.
TEST_F(SettingsWindowTest, AFrameRateThatCannotBeSavedIsSaidAndHoldsForTheSession)
{
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen()) << e->failure;
    CWindowRenderer* settings = openSettings(e);
    ASSERT_TRUE(settings);
    auto* selector = part<CSelectorFPS>(settings, ".fps-row.selector");
    ASSERT_TRUE(selector);
    ASSERT_NE(selector->activeButton(), 4);
    ASSERT_TRUE(CAppData::setString(appDataGlobal(), CString("frames-per-second"), CString("40"), nullptr));
    const std::string item = text(appDataGlobal()->mainFolder()) + "frames-per-second";
    auto fileBytes = [&]
    {
        std::ifstream in(item, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    const std::string before = fileBytes();
    ASSERT_FALSE(before.empty());
    FullDisk full;
    CFileWriter::setFaults(&full);
    ASSERT_TRUE(clickView(settings, dynamic_cast<CView*>(selector->button(4))));
    CWindowRenderer* message = madeWindow(selector);
    CFileWriter::setFaults(nullptr);
    ASSERT_TRUE(message);
    const std::string text = test::text(message->rootView()->getAttrString("title-message"));
    EXPECT_EQ(text.rfind("The frame rate could not be saved; it holds for this session only.\n", 0), 0u)
        << text;
    EXPECT_EQ(selector->activeButton(), 4);
    auto* timer = dynamic_cast<CUpdateTimer*>(settings->findObject(CString(".render-timer")));
    ASSERT_TRUE(timer);
    EXPECT_TRUE(runUntil([&] { return timer->intervalMs() == 17; })) << timer->intervalMs();
    CString after;
    CAppData::getString(after, appDataGlobal(), CString("frames-per-second"), CString("?"));
    EXPECT_EQ(test::text(after), "60");
    EXPECT_EQ(fileBytes(), before);
    // The next save writes the session's value: the rate the other cases start from is put back.
    EXPECT_TRUE(CAppData::setString(appDataGlobal(), CString("frames-per-second"), CString("40"), nullptr));
    const TestImage shot = picture(message);
    if (const char* dir = std::getenv("ZEK_SHOTS_DIR"))
    {
        EXPECT_TRUE(writePng(std::string(dir) + "/settings-frame-rate-not-saved.png", shot));
        EXPECT_TRUE(writePng(std::string(dir) + "/settings-window-after.png", picture(settings)));
    }
}

} // namespace zek::test

namespace zek::test
{
namespace
{
// The first window (a root view) made below from, depth first.
CView* windowBelow(CObject* from)
{
    for (int i = 0; i < from->childCount(); ++i)
    {
        if (auto* w = dynamic_cast<CView*>(from->childAt(i)); w && w->getAttrBool("is-root-view"))
            return w;
        if (CView* below = windowBelow(from->childAt(i)))
            return below;
    }
    return nullptr;
}

} // namespace

// Load and Save of the colour scheme where no file dialog program is installed, Load of a file that holds
// no scheme, and Load of a scheme the instance refuses whole (more names that this version does not have
// than a preset may hold: the instance's reason, said at the click): a message window that the window manager
// lists says why, its text whole in the window, and once it is closed and the pointer has left, the settings
// window (the clicked button's face with it) looks as it did before the click.
TEST_F(SettingsWindowTest, SchemeFilesThatFailSayWhyInAWindow)
{
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen()) << e->failure;
    CWindowRenderer* settings = openSettings(e);
    ASSERT_TRUE(settings);
    // Without a dialog program PATH holds the test's X tools alone.
    const std::string tools = ::testing::TempDir() + "x-tools-only";
    std::filesystem::create_directories(tools);
    for (const char* tool : {"xdotool", "xprop"})
    {
        std::filesystem::remove(tools + "/" + tool);
        std::filesystem::create_symlink(std::string("/usr/bin/") + tool, tools + "/" + tool);
    }
    // A file that holds no scheme, for the dialog to answer.
    const std::string damaged = ::testing::TempDir() + "not-a-scheme.ccf";
    std::ofstream(damaged) << "not a preset";
    const std::string foreign = ::testing::TempDir() + "foreign-scheme.ccf";
    {
        CAudioPreset scheme;
        scheme.name = CString("1565c:Foreign");
        for (int32_t i = 0; i <= kMaxPresetUnknownNames; ++i)
            ASSERT_NE(scheme.findOrAddEntry(CString(("made-up.name" + std::to_string(i)).c_str())), nullptr);
        CWriteSeqBuffer file;
        ASSERT_EQ(firstLine(scheme.saveCompressed(file)), "");
        std::string bytes(size_t(file.getSize()), '\0');
        file.copyTo(bytes.data());
        std::ofstream(foreign, std::ios::binary) << bytes;
    }
    CView* root = settings->rootView();
    const TestImage before = picture(settings);
    const std::string noProgram = "The file dialog could not be opened.\n"
                                  "No file dialog program found (install zenity or kdialog).";
    struct Case
    {
        const char* button;
        std::string file; // the fake dialog program's answer; none: no dialog program
        const char* title;
        std::string said; // the whole text, or its start when the reader's reason follows
        bool whole;
    };
    for (const Case& c :
         {Case{".mode-selector.load", "", "Not loaded", noProgram, true},
          Case{".mode-selector.save", "", "Not saved", noProgram, true},
          Case{".mode-selector.load", damaged, "Not loaded", "The file could not be loaded.\n", false},
          Case{".mode-selector.load", foreign, "Not loaded",
               "The file could not be loaded.\nThe preset names 4,097 parameters that this version does not "
               "have (at most 4,096 are skipped); it is not from this product and was not loaded.",
               true}})
    {
        const bool dialog = !c.file.empty();
        if (dialog)
        {
            hideFakeHelpers(false);
            setenv("ZEK_FAKE_REPLY", (c.file + "\n").c_str(), 1);
        }
        else
            setenv("PATH", tools.c_str(), 1);
        SCOPED_TRACE(std::string(c.button) + (dialog ? " of " + c.file : std::string(" without a dialog")));
        ASSERT_TRUE(clickView(settings, part(settings, c.button)));
        CWindowRenderer* message = nullptr;
        runUntil(
            [&]
            {
                CView* w = windowBelow(root);
                message =
                    w ? dynamic_cast<CWindowRenderer*>(w->findObject(CString(".window-renderer"))) : nullptr;
                return message && message->isOpen() && message->paintCount() > 0;
            },
            5000);
        ASSERT_TRUE(message && message->isOpen()) << consoleLog();
        EXPECT_EQ(text(message->rootView()->getAttrString("title")), c.title);
        const std::string said = text(message->rootView()->getAttrString("title-message"));
        if (c.whole)
        {
            EXPECT_EQ(said, c.said);
        }
        else
        {
            EXPECT_EQ(said.rfind(c.said, 0), 0u) << said;
        }
        std::vector<std::string> titles;
        EXPECT_TRUE(runUntil(
            [&]
            {
                titles = managedTitles();
                return std::any_of(titles.begin(), titles.end(),
                                   [&](const std::string& t)
                                   { return t.ends_with(std::string(" ") + c.title); });
            }))
            << ::testing::PrintToString(titles);
        auto* words = dynamic_cast<CTextView*>(message->rootView()->findObject(CString(".message")));
        ASSERT_TRUE(words);
        words->wrapper()->updateLayout();
        EXPECT_LE(words->wrapper()->textHeight(), words->lastTotalRect().h + 2.0);
        const char* shots = std::getenv("ZEK_SHOTS_DIR");
        if (shots)
        {
            EXPECT_TRUE(writePng(std::string(shots) + "/settings-no-dialog-" + c.title +
                                     (dialog ? "-" + c.file.substr(c.file.rfind('/') + 1) : "") + ".png",
                                 picture(message)));
        }
        closeByWindowManager(message);
        EXPECT_TRUE(runUntil([&] { return windowBelow(root) == nullptr; }));
        const TestImage after = picture(settings);
        EXPECT_TRUE(after == before);
        if (shots)
        {
            EXPECT_TRUE(writePng(std::string(shots) + "/settings-after-" + c.title +
                                     (dialog ? "-" + c.file.substr(c.file.rfind('/') + 1) : "") + ".png",
                                 after));
        }
    }
    hideFakeHelpers(false);
    unsetenv("ZEK_FAKE_REPLY");
    std::filesystem::remove(damaged);
    std::filesystem::remove(foreign);
}

// The refusal that the stores give the editor for the settings folder "<base>Zekoran/" made writable by other
// accounts, shown through the save report ("Not saved" over the main window) with the longest refusal (a
// second folder below it named, another account's): it names the folder whole, its owner and the way out
// (chmod go-w), and the window holds all of it, within the main window's height: every line inside the text's
// box (a folder longer than a line broken inside it), the last line's ink inside the window, above the OK
// button.
void SettingsWindowTest::expectFolderNamedWhole(HarnessEditor* e, const std::string& base,
                                                const char* shotName)
{
    const std::string folder = base + "Zekoran/";
    struct stat st = {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    ASSERT_EQ(chmod(folder.c_str(), (st.st_mode & 07777) | S_IWOTH), 0);
    CFolderHandle handle;
    bool missing = false;
    bool refused = false;
    freeError(handle.openStore(CString(base.c_str()), CString("Zekoran/"), false, missing, refused));
    ASSERT_EQ(chmod(folder.c_str(), st.st_mode & 07777), 0);
    ASSERT_TRUE(refused);
    const std::string refusal = test::text(handle.refusal());
    EXPECT_NE(refusal.find("The settings folder '" + folder + "' belongs to "), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("chmod go-w '" + folder + "'"), std::string::npos) << refusal;
    CFolderPolicy::Problems longest;
    longest.add({CFolderPolicy::Answer::kOthersMayWrite, CString(folder.c_str()), geteuid(), false, false});
    longest.add({CFolderPolicy::Answer::kOtherOwner, CString((folder + "Audio Plug-Ins/").c_str()), 4999,
                 false, true});
    CView* mainRoot = e->renderer()->rootView();
    mainRoot->showSaveError(CFolderPolicy::refusalText(longest), nullptr);
    CWindowRenderer* message = nullptr;
    EXPECT_TRUE(runUntil(
        [&]
        {
            message = nullptr;
            for (int i = mainRoot->childCount() - 1; i >= 0 && !message; --i)
                if (auto* w = dynamic_cast<CView*>(mainRoot->childAt(i)); w && w->getAttrBool("is-root-view"))
                    message = dynamic_cast<CWindowRenderer*>(w->findObject(CString(".window-renderer")));
            return message && message->isOpen() && message->paintCount() > 0;
        }))
        << consoleLog();
    ASSERT_TRUE(message && message->isOpen());
    runFor(300);
    const std::string said = test::text(message->rootView()->getAttrString("title-message"));
    EXPECT_NE(said.find("The settings folder '" + folder + "' belongs to "), std::string::npos) << said;
    EXPECT_NE(said.find("chmod go-w '" + folder + "'"), std::string::npos) << said;
    EXPECT_NE(said.find("Below it, '" + folder + "Audio Plug-Ins/' belongs to account 4999"),
              std::string::npos)
        << said;

    auto* words = dynamic_cast<CTextView*>(message->rootView()->findObject(CString(".message")));
    auto* ok = dynamic_cast<CView*>(message->rootView()->findObject(CString(".close")));
    ASSERT_TRUE(words && ok);
    words->wrapper()->updateLayout();
    const CLayoutRect box = words->lastTotalRect();
    const CLayoutRect window = message->rootView()->lastTotalRect();
    const double textBottom = box.y + words->wrapper()->textHeight();
    EXPECT_LE(words->wrapper()->textHeight(), box.h + 2.0) << said;
    EXPECT_LE(textBottom, ok->lastTotalRect().y + 2.0);
    EXPECT_LE(ok->lastTotalRect().y + ok->lastTotalRect().h, window.h);
    EXPECT_GT(window.h, 118.0 * message->rootView()->area()->scale().total);
    EXPECT_LE(window.h, e->renderer()->rootView()->lastTotalRect().h);
    for (int32_t p = 0; p < words->wrapper()->paragraphCount(); ++p)
        for (const CTextWrapper::Line* line : words->wrapper()->paragraph(p).lines)
            EXPECT_LE(line->x + line->width, box.w + 1.5) << "a line past the text's box in " << said;
    // Ink in the last line's band of the window's pixels: the words' bottom line is shown, not cut.
    const TestImage shot = picture(message);
    const int32_t lineTop = int32_t(textBottom - words->wrapper()->fontAscent());
    int ink = 0;
    for (int32_t y = std::max(lineTop, 0); y < std::min(int32_t(textBottom), shot.height); ++y)
        for (int32_t x = int32_t(box.x); x < std::min(int32_t(box.x + box.w), shot.width); ++x)
            ink += shot.at(x, y)[0] < 100;
    EXPECT_GT(ink, 20) << "the last line's band " << lineTop << ".." << textBottom << " of " << shot.height;
    if (const char* dir = std::getenv("ZEK_SHOTS_DIR"))
    {
        EXPECT_TRUE(writePng(std::string(dir) + "/" + shotName, shot));
    }
    closeByWindowManager(message);
}

// The maker's settings folder made writable by other accounts: the refusal that the stores give the editor
// names the folder whole in its message window (above).
TEST_F(SettingsWindowTest, AFolderOthersMayWriteIsNamedWholeInItsMessage)
{
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen()) << e->failure;
    const std::string folder = text(appDataGlobal()->mainFolder());
    ASSERT_TRUE(folder.ends_with("/Zekoran/")) << folder;
    expectFolderNamedWhole(e, folder.substr(0, folder.size() - std::string("Zekoran/").size()),
                           "settings-folder-others-may-write.png");
}

// A folder of 186 characters without a space, longer than a line of the message: it is broken inside the
// path, and the folder and the chmod command are read whole in the window.
TEST_F(SettingsWindowTest, AFolderLongerThanALineIsNamedWholeInItsMessage)
{
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen()) << e->failure;
    const std::string home = text(appDataGlobal()->mainFolder());
    const std::string parent = home.substr(0, home.size() - std::string("Zekoran/").size());
    ASSERT_LT(parent.size() + 20, size_t(186)) << parent;
    const size_t fill = 186 - parent.size() - std::string("/Zekoran/").size();
    const std::string base = parent + std::string(fill, 'd') + "/";
    ASSERT_EQ((base + "Zekoran/").size(), 186u);
    ASSERT_TRUE(std::filesystem::create_directories(base + "Zekoran"));
    ASSERT_EQ(chmod(base.c_str(), 0700), 0);
    ASSERT_EQ(chmod((base + "Zekoran").c_str(), 0700), 0);
    expectFolderNamedWhole(e, base, "settings-folder-long-others-may-write.png");
    std::error_code ignored;
    std::filesystem::remove_all(base, ignored);
}

} // namespace zek::test
