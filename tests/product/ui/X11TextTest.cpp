// Text fields on the X11 fixture: an editor embedded in a host window of the fixture's server, its main
// window holding real text views. A click focuses a field, xdotool types into it ("é" too), Shift+arrows
// select, the selection goes to another client's clipboard (xclip) and that client's text comes back by
// paste; the caret's blink is the only change between two captures 0.3 s apart.
#include "CClipboard.h"
#include "CDataSetLoader.h"
#include "CDynList.h"
#include "CDynamicColor.h"
#include "CResourceReader.h"
#include "CRounding.h"
#include "CTextView.h"
#include "CTextWrapper.h"
#include "CX11Platform.h"
#include "EventWait.h"
#include "InputTestSupport.h"
#include "TestXServer.h"
#include "TestXTools.h"
#include "TextTestSupport.h"
#include "UIListsCreators.h"
#include "UIResourcesCreators.h"
#include "UIStylesCreators.h"
#include "UITextCreators.h"
#include "ViewsPaintSupport.h"
#include "X11HostFixture.h"

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>

using namespace zek;
using namespace zek::test;

namespace
{

CTestXServer g_server;

// Paints its whole area in one colour: the list golden's background.
class CBackgroundView : public CView
{
public:
    static CObject* create() noexcept { return new CBackgroundView(); }
    void paint(CSector& sector) noexcept override
    {
        for (int32_t y = sector.clip.y; y < sector.clip.y + sector.clip.height; ++y)
            for (int32_t x = sector.clip.x; x < sector.clip.x + sector.clip.width; ++x)
                sector.target->row(y)[x] = 0xff302010;
    }
};

// A one-level menu: item 1 opens the list 7, item 3 is disabled, item 4 is the current one.
class CMenuList : public CDynListObject
{
public:
    static CObject* create() noexcept { return new CMenuList(); }
    int32_t getSelectedIndex(int32_t) noexcept override { return 4; }
    int32_t getChildListId(int32_t listId, int32_t index) noexcept override
    {
        if (listId == -1)
            return 0;
        return (listId == 0 && index == 1) ? 7 : -1;
    }
    void getListItems(int32_t listId, CStringList& out) noexcept override
    {
        const char* items[] = {"Alpha", "Beta", CTextWrapper::kSeparatorText, "Gamma", "Delta"};
        for (int32_t i = 0; i < 5; ++i)
        {
            out.addChars(items[i]);
            if (CDynListItemInfo* info = writeItemInfo(listId, i))
                info->isDisabled = i == 3;
        }
    }
};

const CCreatorEntry kX11TextCreators[] = {
    {"test:menu-list", &CMenuList::create, &CObject::initClassInfo},
    {"test:closer", &CObject::create, &CObject::initClassInfo},
    {"test:background-view", &CBackgroundView::create, &CView::initClassInfo},
    {nullptr, nullptr, nullptr},
};

// The fixture fonts in the shared tree and the views' data set (palette, image set) in "ui".
class X11TextBase : public X11HostFixture<InputFixture>
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(g_server.start()) << "Xvfb could not be started"; }
    // The clipboard's owner thread has a connection to the server: it ends first, as at the module's
    // shut-down (closing it after the server has gone can block at exit).
    static void TearDownTestSuite()
    {
        CClipboard::shutdown();
        g_server.stop();
    }

    void SetUp() override
    {
        barePalette = false;
        // The clipboard waits for another client's answer as long as it takes on a loaded machine.
        CClipboard::setWaitsForTests(kEventWaitMs, 2 * kEventWaitMs);
        InputFixture::SetUp();
        static std::once_flag once;
        std::call_once(once,
                       []
                       {
                           freeError(registerUITextCreators());
                           freeError(registerUIListsCreators());
                           freeError(registerUIStylesCreators());
                           freeError(registerUIResourcesCreators());
                           freeError(creators::registerTable(kX11TextCreators));
                           registerViewsImageSet();
                           CResourceReader::setFileFallback(true);
                       });
        ASSERT_EQ(loadTextData(shared), "");
        ASSERT_EQ(errText(CDataSetLoader::loadXMLData(ui, CString(ZEK_VIEWS_DATA), true)), "");
        CObject* palette = ui->findObject(CString("ui.palette"));
        ASSERT_NE(palette, nullptr);
        for (int32_t i = 0; i < palette->childCount(); ++i)
            if (auto* colour = dynamic_cast<CDynamicColor*>(palette->childAt(i)))
            {
                ASSERT_EQ(errText(colour->update()), "");
            }
        openHost(g_server, 500, 400);
        parentWindowsToHost();
    }
    void TearDown() override
    {
        if (CObject* m = ui->findObject(CString(".main")))
            m->release();
        drainPosts();
        X11HostFixture::TearDown();
    }
    // The window's whole area painted as an expose of the server would ask (the editor does not repaint
    // itself after its first paint yet) and read back from the server.
    TestImage shown(CWindowRenderer* window)
    {
        const int32_t w = roundToI32(window->widthInPoints()), h = roundToI32(window->heightInPoints());
        CAttrMap area;
        area.findOrInsertChars("x")->setDouble(0);
        area.findOrInsertChars("y")->setDouble(0);
        area.findOrInsertChars("width")->setDouble(w);
        area.findOrInsertChars("height")->setDouble(h);
        EXPECT_EQ(firstLine(window->runEvent(CString("paint"), &area)), "");
        XSync(display, False);
        return captureWindow(display, Window(window->surface()->windowId()), 0, 0, w, h);
    }
};

class X11Text : public X11TextBase
{
protected:
    void SetUp() override
    {
        X11TextBase::SetUp();
        build(data, "ui:window-closer", "window-closer");
        main = inputWindow(ui, "main", 0, 0, 300, 100, {},
                           [&](CView* r)
                           {
                               // An opaque background: the text's edges are blended over what lies below.
                               build(r, "test:background-view", "background",
                                     {{"placement", "overlay"}, {"width", "300"}, {"height", "100"}});
                               field = static_cast<CTextView*>(build(r, "ui:textview", "field",
                                                                     {{"placement", "overlay"},
                                                                      {"alignment-h", "left"},
                                                                      {"alignment-v", "top"},
                                                                      {"outer-border", "L10 T10"},
                                                                      {"width", "200"},
                                                                      {"height", "20"},
                                                                      {"font-name", "shared::font.fixture"},
                                                                      {"text-color", "/PanelText"},
                                                                      {"text-alignment", "left"},
                                                                      {"is-focusable", "true"},
                                                                      {"title", "ab"}}));
                           },
                           {{"is-main-window", "true"}, {"timer-tag", "ui:update-timer"}, {"fps", "40"}});
        ASSERT_NE(field, nullptr);
        ASSERT_TRUE(main->isOpened());
        // The caret's blink timer, as the product's window template gives every window.
        build(main, "ui:interval-timer", "cursor-timer", {{"interval", "0.3"}});
        XSync(display, False);
        loop.runFor(50);
    }
    std::string text() const
    {
        const CTextWrapper* w = field->wrapper();
        std::string out;
        for (int32_t i = 0; i < w->paragraphCount(); ++i)
            out += (i ? "|" : "") + utf8(w->paragraph(i).text);
        return out;
    }
    Window clipboardOwner() const
    {
        return XGetSelectionOwner(display, XInternAtom(display, "CLIPBOARD", False));
    }
    bool textBecomes(const std::string& expected)
    {
        return runUntil([&] { return text() == expected; }, kEventWaitMs);
    }
    // The field focused by a click at its end (the host's window is at (100, 100), the field at (10, 10)).
    void clickField()
    {
        ASSERT_TRUE(xdotool("mousemove 180 120 click 1"));
        ASSERT_TRUE(
            runUntil([&] { return test::text(data->keyFocusPath()) == "ui.main.field"; }, kEventWaitMs));
    }
    // xdotool types a character missing from the keyboard map by mapping a spare key for the moment of
    // the press only; a client that reads the map after it has been put back sees no character (as under
    // any X client). The character gets a spare key of its own here, as a keyboard layout would give it.
    bool mapSpareKey(KeySym lower, KeySym upper)
    {
        int first = 0, last = 0, perCode = 0;
        XDisplayKeycodes(display, &first, &last);
        KeySym* map = XGetKeyboardMapping(display, KeyCode(first), last - first + 1, &perCode);
        if (!map)
            return false;
        int spare = 0;
        for (int code = last; code >= first && !spare; --code)
        {
            bool empty = true;
            for (int i = 0; i < perCode; ++i)
                empty = empty && map[(code - first) * perCode + i] == NoSymbol;
            if (empty)
                spare = code;
        }
        XFree(map);
        if (!spare)
            return false;
        KeySym both[2] = {lower, upper};
        XChangeKeyboardMapping(display, spare, 2, both, 1);
        XSync(display, False);
        loop.runFor(100); // the platform's connection hears the new map
        return true;
    }
    CWindowRenderer* main = nullptr;
    CTextView* field = nullptr;
};

TEST_F(X11Text, TypingSelectingCopyingAndPastingThroughTheServer)
{
    ASSERT_TRUE(mapSpareKey(XK_eacute, XK_Eacute));
    clickField();
    ASSERT_TRUE(xdotool("key End"));
    ASSERT_TRUE(xdotool("type --delay 20 'cé'"));
    ASSERT_TRUE(textBecomes("abcé")) << text();
    EXPECT_EQ(field->wrapper()->caret().charIndex, 4u);

    // Shift+Left twice selects "cé", Ctrl+C puts it where another client reads it.
    ASSERT_TRUE(xdotool("key shift+Left shift+Left"));
    ASSERT_TRUE(runUntil(
        [&]
        {
            return field->wrapper()->selectionAnchor().charIndex == 4 &&
                   field->wrapper()->selectionEnd().charIndex == 2;
        },
        kEventWaitMs));
    ASSERT_TRUE(xdotool("key ctrl+c"));
    std::string copied;
    runUntil(
        [&]
        {
            // xclip waits for our owner thread; the loop keeps running between its tries.
            copied = runTool("xclip -o -selection clipboard 2>/dev/null");
            return copied == "cé";
        },
        kEventWaitMs);
    EXPECT_EQ(copied, "cé");

    // Another client's text replaces the selection.
    int status = -1;
    const Window ours = clipboardOwner();
    runTool("printf 'Xÿ' | xclip -i -selection clipboard -loops 1 >/dev/null 2>&1 &", &status);
    ASSERT_EQ(status, 0);
    // The paste waits until xclip owns the selection (it answers one request: the paste's).
    ASSERT_TRUE(waitFor(
        [&]
        {
            const Window owner = clipboardOwner();
            return owner != None && owner != ours;
        }));
    ASSERT_TRUE(xdotool("key ctrl+v"));
    EXPECT_TRUE(textBecomes("abXÿ")) << text();
}

// A right press on a text field leaves the key focus where it was; a left press takes it.
TEST_F(X11Text, OnlyALeftPressFocusesTheField)
{
    ASSERT_TRUE(xdotool("mousemove 180 120 click 3"));
    loop.runFor(300);
    EXPECT_EQ(test::text(data->keyFocusPath()), "");
    clickField();
}

// Two captures 0.3 s apart: the caret has blinked, nothing else changed.
TEST_F(X11Text, TheCaretIsTheOnlyChangeBetweenTwoCaptures)
{
    clickField();
    loop.runFor(100);
    TestImage first = shown(main);
    bool differed = false;
    CTextWrapper::Rect caret;
    ASSERT_TRUE(field->wrapper()->caretRect(caret));
    for (int attempt = 0; attempt < 4 && !differed; ++attempt)
    {
        loop.runFor(300);
        TestImage second = shown(main);
        ASSERT_EQ(second.width, first.width);
        int changed = 0;
        for (int32_t y = 0; y < first.height; ++y)
            for (int32_t x = 0; x < first.width; ++x)
                if (std::memcmp(first.at(x, y), second.at(x, y), 3) != 0)
                {
                    ++changed;
                    // The field sits at (10, 10) in the window.
                    EXPECT_GE(x, 10 + int(caret.x) - 1) << y;
                    EXPECT_LE(x, 10 + int(caret.x + caret.w) + 1) << y;
                    EXPECT_GE(y, 10 + int(caret.y) - 1) << x;
                    EXPECT_LE(y, 10 + int(caret.y + caret.h) + 1) << x;
                }
        differed = changed > 0;
    }
    EXPECT_TRUE(differed) << "the caret never blinked";
}

// A list with a hovered item, a selected one and a disabled one, in a window embedded in the host: what the
// server shows is the text room's list golden, pixel for pixel, at 100 % and 175 %.
class X11TextList : public X11TextBase, public ::testing::WithParamInterface<int>
{
};

TEST_P(X11TextList, ShowsTheListGolden)
{
    const int percent = GetParam();
    const std::string scale = std::to_string(percent / 100.0);
    ASSERT_EQ(errText(root->setAttrFromText(CString("VisualScale"), CString(scale.c_str()), true)), "");
    ASSERT_EQ(firstLine(root->setAttrPointer(CString("ParentWindow"),
                                             reinterpret_cast<void*>(uintptr_t(host)), true)),
              "");
    build(data, "ui:window-closer", "window-closer");
    rootTag = "test:background-view";
    CWindowRenderer* w = window(ui, "main", {{"width", "200"}, {"height", "100"}}, {{"is-main-window", "1"}});
    ASSERT_NE(w, nullptr);
    auto* v = static_cast<CTextView*>(build(w->rootView(), "ui:textview", "list",
                                            {{"font-name", "shared::font.fixture"},
                                             {"text-color", "/PanelText"},
                                             {"width", "200"},
                                             {"height", "100"},
                                             {"text-alignment", "left"},
                                             {"is-paragraph-selectable", "true"},
                                             {"is-paragraph-hoverable", "true"},
                                             {"disabled-paragraph-opacity", "0.4"},
                                             {"paragraph-hover-color", "/Panel_hover"},
                                             {"paragraph-select-color", "/Accent"},
                                             {"paragraph-select-text-color", "/Mark"}}));
    ASSERT_NE(v, nullptr);
    v->wrapper()->clear();
    for (const char* t : {"Alpha", "Beta", "[N/A]Gamma", "Delta"})
        v->wrapper()->addParagraph(CString(t));
    v->wrapper()->updateLayout();
    EXPECT_TRUE(v->wrapper()->setSelectedParagraph(1));
    v->wrapper()->setHoverParagraph(3);
    ASSERT_EQ(errText(w->rootView()->updateViewArea()), "");
    v->updateTextRegions();
    ASSERT_TRUE(w->isOpened());
    XSync(display, False);
    loop.runFor(50);
    const TestImage image = shown(w);
    EXPECT_EQ(image.width, roundToI32(200 * percent / 100.0));
    EXPECT_TRUE(matchesGolden(image, ZEK_TEXT_GOLDENS, "text-view-list-" + std::to_string(percent)));
}

INSTANTIATE_TEST_SUITE_P(Scales, X11TextList, ::testing::Values(100, 175));

// A menu fed by a dynamic list: a hovered item, an item with a sub-list (its arrow at the right end), the
// separator rule, a disabled item and the current (selected) one, shown by the server as its golden at 100 %
// and 175 %.
class X11TextMenu : public X11TextBase, public ::testing::WithParamInterface<int>
{
};

TEST_P(X11TextMenu, ShowsTheMenuGolden)
{
    const int percent = GetParam();
    const std::string scale = std::to_string(percent / 100.0);
    ASSERT_EQ(errText(root->setAttrFromText(CString("VisualScale"), CString(scale.c_str()), true)), "");
    ASSERT_EQ(firstLine(root->setAttrPointer(CString("ParentWindow"),
                                             reinterpret_cast<void*>(uintptr_t(host)), true)),
              "");
    build(data, "ui:window-closer", "window-closer");
    CObject* menu = nullptr;
    freeError(ui->addChild(menu, CString("test:menu-list"), CString("menu"), false));
    ASSERT_NE(menu, nullptr);
    const std::string source = utf8(menu->getFullName());
    rootTag = "test:background-view";
    CWindowRenderer* w = window(ui, "main", {{"width", "200"}, {"height", "100"}}, {{"is-main-window", "1"}});
    ASSERT_NE(w, nullptr);
    auto* v = static_cast<CTextView*>(build(w->rootView(), "ui:textview", "list",
                                            {{"font-name", "shared::font.fixture"},
                                             {"text-color", "/PanelText"},
                                             {"text-source", source.c_str()},
                                             {"dynamic-list-parent-id", "-1"},
                                             {"width", "200"},
                                             {"height", "100"},
                                             {"text-alignment", "left"},
                                             {"is-paragraph-selectable", "true"},
                                             {"is-paragraph-hoverable", "true"},
                                             {"disabled-paragraph-opacity", "0.4"},
                                             {"paragraph-hover-color", "/Panel_hover"},
                                             {"paragraph-select-color", "/Accent"},
                                             {"paragraph-select-text-color", "/Mark"}}));
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->wrapper()->paragraphCount(), 5);
    EXPECT_TRUE(v->wrapper()->paragraph(3).isDisabled);
    EXPECT_EQ(v->wrapper()->activeParagraph(), 4);
    EXPECT_TRUE(v->wrapper()->setSelectedParagraph(4));
    v->wrapper()->setHoverParagraph(0);
    ASSERT_EQ(errText(w->rootView()->updateViewArea()), "");
    v->updateTextRegions();
    ASSERT_TRUE(w->isOpened());
    XSync(display, False);
    loop.runFor(50);
    const TestImage image = shown(w);
    EXPECT_EQ(image.width, roundToI32(200 * percent / 100.0));
    EXPECT_TRUE(matchesGolden(image, ZEK_TEXT_GOLDENS, "text-view-menu-" + std::to_string(percent)));
}

INSTANTIATE_TEST_SUITE_P(Scales, X11TextMenu, ::testing::Values(100, 175));

} // namespace
