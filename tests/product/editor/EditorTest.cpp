// The product's editor in the harness: one child of the view's size in the host's window at every scale,
// the first frame against its goldens, attach and remove cycles, two instances, keys and the wheel.
#include "CAudioParamCollector.h"
#include "CAudioWrapperVST3.h"
#include "CEditorWindow.h"
#include "CMainLoop.h"
#include "CParamInterfaceClientConnectorUni.h"
#include "CReadOutAlt.h"
#include "CRounding.h"
#include "CSectorMap.h"
#include "CUIInputRules.h"
#include "CView.h"
#include "CVizExchange.h"
#include "CWindowRenderer.h"
#include "CWindowSharedData.h"
#include "EditorHarness.h"
#include "EventWait.h"
#include "HostParameters.h"
#include "ObjectTreeBuilder.h"
#include "ProductEditor.h"
#include "RecordText.h"
#include "TestXTools.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

namespace zek::test
{
namespace
{

using namespace Steinberg;

class EditorTest : public EditorHarness
{
protected:
    // The read-outs of the delay knobs: "DelayL" and "DelayR".
    static std::string readOutPath(const std::string& which)
    {
        return std::string("ui.main-window.delay.knob") + (which == "DelayR" ? "#1" : "") +
               ".knob-base.readout";
    }
    CReadOutAlt* readOut(HarnessEditor* e, const char* which)
    {
        return dynamic_cast<CReadOutAlt*>(e->uiRoot()->findObject(CString(readOutPath(which).c_str())));
    }
    // The id of the controller's parameter of that title; false (and the titles seen) when there is none.
    static bool paramIdOf(Vst::IEditController* controller, const std::string& wanted, Vst::ParamID& id,
                          std::string& titles)
    {
        for (const HostParameter& p : hostParameters(controller))
        {
            titles += p.title + " ";
            id = p.id;
            if (p.title == wanted)
                return true;
        }
        return false;
    }
    // Gives the read-out the key focus as a tab would (everything selected).
    void focus(HarnessEditor* e, CReadOutAlt* r)
    {
        CEventArgs args;
        args.findOrInsertChars("key-focus-view")->setString(r->getFullName());
        args.findOrInsertChars("is-tab")->setBool(true);
        freeError(e->renderer()->runEvent(CString("change-key-focus"), &args));
        runFor(20);
    }
    // The screen position of a view's centre.
    void viewCentre(HarnessEditor* e, CView* v, int& x, int& y)
    {
        Window child = 0;
        XTranslateCoordinates(display, e->window(), DefaultRootWindow(display), 0, 0, &x, &y, &child);
        const CLayoutRect r = v->area()->totalRect();
        const double q = v->area()->scale().invPixel;
        x += int((r.x + r.w / 2) * q);
        y += int((r.y + r.h / 2) * q);
    }
};

// The id of the exported parameter titled title.
bool parameterId(Vst::IEditController* controller, const std::string& title, Vst::ParamID& id)
{
    for (const HostParameter& p : hostParameters(controller))
        if (p.title == title)
        {
            id = p.id;
            return true;
        }
    return false;
}

// Counts the X errors the host's connection gets.
int g_hostErrors = 0;
int countHostError(Display*, XErrorEvent*)
{
    ++g_hostErrors;
    return 0;
}

TEST_F(EditorTest, OneChildOfTheViewsSizeAtEveryScale)
{
    struct Case
    {
        const char* stored;
        double scale;
    } cases[] = {{"", 1.0},    {"0.8", 0.8},   {"0.9", 0.9}, {"1", 1.0}, {"1.1", 1.1}, {"1.25", 1.25},
                 {"1.5", 1.5}, {"1.75", 1.75}, {"abc", 1.0}, {"0", 1.0}, {"1e9", 1.0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.stored);
        setStoredScale(c.stored);
        HarnessEditor* e = open();
        ASSERT_TRUE(e->isOpen());
        const int width = roundToI32(558 * c.scale);
        const int height = roundToI32(214 * c.scale);
        ViewRect rect;
        ASSERT_EQ(e->view()->getSize(&rect), kResultOk);
        EXPECT_EQ(rect.getWidth(), width);
        EXPECT_EQ(rect.getHeight(), height);
        const auto kids = children();
        ASSERT_EQ(kids.size(), 1u);
        EXPECT_EQ(kids[0].id, e->window());
        EXPECT_EQ(kids[0].width, width);
        EXPECT_EQ(kids[0].height, height);
        const TestImage shown = capture(*e);
        if (std::string(c.stored) == "" || std::string(c.stored) == "1.75")
        {
            EXPECT_TRUE(matchesGolden(shown, ZEK_EDITOR_GOLDENS,
                                      "editor-" + std::to_string(roundToI32(c.scale * 100))));
        }
        editors.clear();
        EXPECT_TRUE(children().empty());
    }
}

// The whole window painted again shows the first frame's pixels whatever its sectors held: every pixel is
// cleared or painted over opaquely, none is blended into what was there.
TEST_F(EditorTest, AWholeRepaintShowsTheFirstFramesPixels)
{
    for (const char* stored : {"1", "1.75"})
    {
        SCOPED_TRACE(stored);
        setStoredScale(stored);
        HarnessEditor* e = open();
        ASSERT_TRUE(e->isOpen());
        CWindowRenderer* r = e->renderer();
        const std::string golden = std::string("editor-") + (std::string(stored) == "1" ? "100" : "175");
        for (int pass = 0; pass < 2; ++pass)
        {
            const unsigned paints = r->paintCount();
            // Not a colour of the window's, in every sector's pixels.
            for (CSectorMapCell* cell : r->sectorMap()->sectors())
                for (int32_t y = 0; y < cell->bitmap->height(); ++y)
                    std::fill_n(cell->bitmap->row(y), cell->bitmap->width(),
                                pass == 0 ? 0xFFFF00FFu : 0x8000FF00u);
            CView* root = r->rootView();
            r->sectorMap()->invalidateRect(root->area()->totalRect(), root);
            freeError(r->runEventNoArgs(CString("render-timer")));
            r->surface()->flushRedraw();
            ASSERT_GT(r->paintCount(), paints);
            EXPECT_TRUE(matchesGolden(capture(*e), ZEK_EDITOR_GOLDENS, golden)) << "pass " << pass;
        }
        editors.clear();
    }
}

// A size change of the window reaches the host (resizeView) and getSize; a scale picked while open
// applies from the next createView.
TEST_F(EditorTest, ASizeChangeReachesTheHost)
{
    setStoredScale("1.5");
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen());
    auto* main = dynamic_cast<CView*>(e->uiRoot()->findObject(CString("ui.main-window")));
    ASSERT_NE(main, nullptr);
    const int before = e->frame()->resizeRequests;
    ASSERT_EQ(main->setAttrFromText(CString("width"), CString("600"), true), nullptr);
    EXPECT_TRUE(runUntil([&] { return e->frame()->resizeRequests > before; }));
    ViewRect rect;
    ASSERT_EQ(e->view()->getSize(&rect), kResultOk);
    EXPECT_EQ(rect.getWidth(), 900);
    EXPECT_EQ(rect.getHeight(), 321);
    EXPECT_TRUE(runUntil([&] { return !children().empty() && children()[0].width == 900; }));

    setStoredScale("1.25");
    ASSERT_EQ(e->view()->getSize(&rect), kResultOk);
    EXPECT_EQ(rect.getWidth(), 900); // still the open editor's scale
    editors.clear();
    HarnessEditor* next = open();
    ASSERT_TRUE(next->isOpen());
    ASSERT_EQ(next->view()->getSize(&rect), kResultOk);
    EXPECT_EQ(rect.getWidth(), roundToI32(558 * 1.25));
}

// removed leaves no window, watch, timer or connection; fifty cycles; the host's parent destroyed first;
// no X error reaches the host.
TEST_F(EditorTest, RemovedLeavesNothingBehind)
{
    XErrorHandler before = XSetErrorHandler(countHostError);
    g_hostErrors = 0;
    const int watches = CMainLoop::watchCount();
    const int timers = CMainLoop::timerCount();
    for (int cycle = 0; cycle < 50; ++cycle)
    {
        HarnessEditor* e = open();
        ASSERT_TRUE(e->isOpen()) << cycle;
        ASSERT_EQ(children().size(), 1u);
        EXPECT_NE(CEditorWindow::platform(), nullptr);
        e->close();
        EXPECT_TRUE(children().empty());
        EXPECT_EQ(e->frame()->eventHandlerCount(), 0u);
        EXPECT_EQ(e->frame()->timerCount(), 0u);
        EXPECT_EQ(CEditorWindow::platform(), nullptr);
        EXPECT_EQ(CMainLoop::attached(), nullptr);
        EXPECT_EQ(CMainLoop::watchCount(), watches);
        editors.clear();
    }
    EXPECT_LE(CMainLoop::timerCount(), timers);

    // The host destroys its window before removing the view.
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen());
    XDestroyWindow(display, host);
    XSync(display, False);
    runFor(50);
    e->close();
    EXPECT_EQ(CEditorWindow::platform(), nullptr);
    editors.clear();
    host = XCreateSimpleWindow(display, DefaultRootWindow(display), 20, 20, 1200, 800, 0, 0, 0x202020);
    XSync(display, False);
    EXPECT_EQ(g_hostErrors, 0);
    XSetErrorHandler(before);
}

// An object built through its phases with attributes queued before init, as the data set makes one.
CObject* build(CObject* parent, const char* tag, const char* name,
               std::initializer_list<std::pair<const char*, const char*>> attrs,
               const std::function<void(CObject*)>& children = {})
{
    CObject* child = nullptr;
    CErrorRecord* err = buildChild(parent, tag, name, attrs, child, {.beforeChildren = children});
    EXPECT_EQ(firstLine(err), "") << name; // frees err
    return child;
}

// The popups of the screen (override-redirect windows mapped on the root).
int mappedPopups(Display* display)
{
    Window root = 0;
    Window up = 0;
    Window* list = nullptr;
    unsigned count = 0;
    int popups = 0;
    XQueryTree(display, DefaultRootWindow(display), &root, &up, &list, &count);
    for (unsigned i = 0; i < count; ++i)
    {
        XWindowAttributes a{};
        if (XGetWindowAttributes(display, list[i], &a) && a.override_redirect && a.map_state == IsViewable)
            ++popups;
    }
    if (list)
        XFree(list);
    return popups;
}

// Removal while a popup of the editor is open (holding the pointer grab): the popup's window and the grab
// go with the editor.
TEST_F(EditorTest, RemovalWithAPopupOpen)
{
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen());
    const int before = mappedPopups(display);
    const std::string openerPath = readOutPath("DelayL");
    CObject* opener = e->uiRoot()->findObject(CString(openerPath.c_str()));
    ASSERT_NE(opener, nullptr);
    build(opener, "ui:view", "popup",
          {{"is-root-view", "true"},
           {"is-popup-window", "true"},
           {"opener", openerPath.c_str()},
           {"width", "120"},
           {"height", "80"},
           {"window-alignment", "bottom"}},
          [](CObject* root)
          {
              build(root, "ui:window-renderer", "window-renderer",
                    {{"timer-tag", "ui:update-timer"}, {"fps", "40"}},
                    [](CObject* w)
                    {
                        build(w, "ui:update-timer", "render-timer", {{"order-asc", "1000"}, {"fps", "40"}});
                        build(w, "ui:interval-timer", "update-actual-pos-timer", {{"interval", "0.3"}});
                        build(w, "ui:update-timer", "deactivate-timer", {{"fps", "40"}});
                    });
          });
    auto* popup = dynamic_cast<CWindowRenderer*>(
        e->uiRoot()->findObject(CString((openerPath + ".popup.window-renderer").c_str())));
    ASSERT_NE(popup, nullptr);
    ASSERT_TRUE(runUntil([&] { return popup->isOpen() && mappedPopups(display) == before + 1; }));
    // The popup holds the pointer: another client cannot take it.
    EXPECT_NE(XGrabPointer(display, host, False, 0, GrabModeAsync, GrabModeAsync, None, None, CurrentTime),
              GrabSuccess);
    e->close();
    EXPECT_EQ(mappedPopups(display), before);
    EXPECT_TRUE(children().empty());
    EXPECT_EQ(CEditorWindow::platform(), nullptr);
    EXPECT_EQ(XGrabPointer(display, host, False, 0, GrabModeAsync, GrabModeAsync, None, None, CurrentTime),
              GrabSuccess);
    XUngrabPointer(display, CurrentTime);
    XSync(display, False);
}

// A parent window id the server does not know: attached fails and leaves nothing open; the next attach
// with the host's window works.
TEST_F(EditorTest, AnUnknownParentIsRefused)
{
    XErrorHandler before = XSetErrorHandler(countHostError);
    g_hostErrors = 0;
    HarnessEditor e(Window(0x7FFFFF0));
    EXPECT_FALSE(e.open());
    EXPECT_EQ(CEditorWindow::platform(), nullptr);
    EXPECT_EQ(CMainLoop::attached(), nullptr);
    EXPECT_EQ(e.frame()->eventHandlerCount(), 0u);
    EXPECT_EQ(e.frame()->timerCount(), 0u);
    HarnessEditor* good = open();
    EXPECT_TRUE(good->isOpen());
    EXPECT_EQ(g_hostErrors, 0);
    XSetErrorHandler(before);
}

// A data set that makes no main window (the views' test data: it does not even load here): attached fails,
// the editor window's record is logged, and nothing is left open; the product's data works again after.
TEST_F(EditorTest, ADataSetWithoutAMainWindowIsRefused)
{
    useDataSet(ZEK_VIEWS_DATA);
    HarnessEditor e(host);
    EXPECT_FALSE(e.open());
    EXPECT_EQ(CEditorWindow::platform(), nullptr);
    EXPECT_TRUE(children().empty());
    EXPECT_NE(consoleLog().find("Sources/UI/Windows/CEditorWindow.cpp( "), std::string::npos) << consoleLog();
    useDataSet("UserInterface.xml");
    EXPECT_TRUE(open()->isOpen());
}

// Two instances' editors render side by side and close in either order.
TEST_F(EditorTest, TwoInstancesRenderAndCloseInEitherOrder)
{
    for (const bool newerFirst : {true, false})
    {
        HarnessEditor* a = open();
        HarnessEditor* b = open();
        ASSERT_TRUE(a->isOpen() && b->isOpen());
        EXPECT_EQ(children().size(), 2u);
        EXPECT_GT(a->renderer()->paintCount(), 0u);
        EXPECT_GT(b->renderer()->paintCount(), 0u);
        // Both sit at the host window's corner: the newer one is seen, then the older one once it is alone.
        EXPECT_TRUE(matchesGolden(capture(*b), ZEK_EDITOR_GOLDENS, "editor-100"));
        (newerFirst ? b : a)->close();
        EXPECT_EQ(children().size(), 1u);
        // The one left still renders: an exposure of its window is painted through the remaining loop.
        HarnessEditor* left = newerFirst ? a : b;
        const unsigned paints = left->renderer()->paintCount();
        XClearArea(display, left->window(), 0, 0, 0, 0, True);
        XSync(display, False);
        EXPECT_TRUE(runUntil([&] { return left->renderer()->paintCount() > paints; }));
        EXPECT_TRUE(matchesGolden(capture(*left), ZEK_EDITOR_GOLDENS, "editor-100"));
        left->close();
        EXPECT_TRUE(children().empty());
        EXPECT_EQ(CEditorWindow::platform(), nullptr);
        editors.clear();
    }
}

// A value the host sets through the controller shows in the window's pixels after the render ticks, with
// no exposure of the window: the read-out is painted by the loop's own pass, as a full exposure paints it.
TEST_F(EditorTest, AValueTheHostSetsShowsOnScreenWithoutAnExposure)
{
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen());
    CReadOutAlt* r = readOut(e, "DelayL");
    ASSERT_NE(r, nullptr);
    auto* controller = static_cast<Vst::IEditController*>(e->instance());
    Vst::ParamID id = 0;
    std::string titles;
    ASSERT_TRUE(paramIdOf(controller, "DelayL", id, titles)) << titles;
    const CLayoutRect rect = r->area()->totalRect();
    const double q = r->area()->scale().invPixel;
    auto shown = [&]
    {
        XSync(display, False);
        return captureWindow(display, e->window(), roundToI32(rect.x * q), roundToI32(rect.y * q),
                             roundToI32(rect.w * q), roundToI32(rect.h * q));
    };
    runFor(100);
    const unsigned paints = e->renderer()->paintCount();
    const TestImage before = shown();
    const double value = controller->getParamNormalized(id) < 0.5 ? 0.75 : 0.25;
    ASSERT_EQ(controller->setParamNormalized(id, value), kResultOk);
    EXPECT_TRUE(runUntil([&] { return shown() != before; })) << "the read-out's pixels never changed";
    EXPECT_GT(e->renderer()->paintCount(), paints);
    runFor(100);
    const TestImage after = shown();
    // Nothing is left unpainted: a full exposure now shows the very same pixels.
    XClearArea(display, e->window(), 0, 0, 0, 0, True);
    XSync(display, False);
    const unsigned exposed = e->renderer()->paintCount();
    EXPECT_TRUE(runUntil([&] { return e->renderer()->paintCount() > exposed; }));
    EXPECT_TRUE(shown() == after);
}

// While the host keeps the editor's window unmapped (as hosts hide a closed editor) the editor sleeps: its
// timers leave the host's run loop and nothing renders, also when the host changes a value meanwhile. Shown
// again, its first paint wakes it, and the change shows without a click or a wait for the next check. The
// instance's parameter replay timer rests with it, and comes back when it shows or closes while hidden.
TEST_F(EditorTest, AHiddenEditorSleepsAndShowsWhatChangedWhenShownAgain)
{
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen());
    auto* controller = static_cast<Vst::IEditController*>(e->instance());
    Vst::ParamID id = 0;
    std::string titles;
    ASSERT_TRUE(paramIdOf(controller, "DelayL", id, titles)) << titles;
    runFor(200);
    const size_t awake = e->frame()->timerCount();
    const TestImage before = capture(*e);

    XUnmapWindow(display, host);
    XSync(display, False);
    EXPECT_TRUE(runUntil([&] { return e->frame()->timerCount() < awake; }))
        << "the hidden editor kept its timers";
    // The instance's parameter replay rests too (as before the first open); the entries still replay.
    CAudioParamCollector* collector = e->instance()->paramCollector();
    ASSERT_NE(collector, nullptr);
    EXPECT_FALSE(collector->hasReplayTimer()) << "the hidden editor kept the parameter replay ticking";
    EXPECT_EQ(collector->replayTimerHolds(), 1);
    const unsigned paints = e->renderer()->paintCount();
    const double value = controller->getParamNormalized(id) < 0.5 ? 0.75 : 0.25;
    ASSERT_EQ(controller->setParamNormalized(id, value), kResultOk);
    runFor(300);
    EXPECT_EQ(e->renderer()->paintCount(), paints) << "a hidden editor rendered";

    XMapWindow(display, host);
    XSync(display, False);
    ASSERT_TRUE(runUntil([&] { return e->renderer()->paintCount() > paints; }));
    EXPECT_EQ(e->frame()->timerCount(), awake) << "the exposure did not wake the editor";
    EXPECT_TRUE(runUntil([&] { return isSettled(host) && capture(*e) != before; }))
        << "the host's change never showed";
    EXPECT_TRUE(collector->hasReplayTimer()) << "the shown editor left the parameter replay held off";

    // Closed while hidden: the view lets go of its hold, and the replay runs as for an editor never hidden.
    XUnmapWindow(display, host);
    XSync(display, False);
    ASSERT_TRUE(runUntil([&] { return collector->replayTimerHolds() == 1; }));
    e->close();
    EXPECT_EQ(collector->replayTimerHolds(), 0);
    EXPECT_TRUE(collector->hasReplayTimer());
}

// An editor at rest asks the audio side for nothing (its poll finds no packet waiting, its meter requests no
// news), and its meters still move once audio plays. ZEK_SHOTS_DIR keeps the two pictures.
TEST_F(EditorTest, AnEditorAtRestAsksNothingAndItsMetersMoveWhileAudioPlays)
{
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen());
    auto* connector =
        dynamic_cast<CParamInterfaceClientConnectorUni*>(e->uiRoot()->findObject(CString("ui.conn")));
    auto* exchange = dynamic_cast<CVizExchange*>(e->uiRoot()->findObject(CString("ui.viz-exchange")));
    ASSERT_TRUE(connector && exchange);
    EXPECT_TRUE(runUntil([&] { return !connector->isTickDue(); })) << "a packet kept waiting at rest";
    const TestImage rest = capture(*e);

    ASSERT_TRUE(e->startAudio(TestSignal{TestSignal::Kind::kSame, 1000.0, 0.5}));
    EXPECT_TRUE(runUntil([&] { return isSettled(host) && capture(*e) != rest; })) << "the meters never moved";
    const TestImage playing = capture(*e);
    if (const char* shots = std::getenv("ZEK_SHOTS_DIR"))
    {
        EXPECT_TRUE(writePng(std::string(shots) + "/editor-at-rest.png", rest));
        EXPECT_TRUE(writePng(std::string(shots) + "/editor-playing.png", playing));
    }
    e->stopAudio();
    EXPECT_TRUE(runUntil([&] { return !connector->isTickDue(); })) << "a packet kept waiting after the stop";
}

// Keys from the host reach the focused field (Ctrl+C, Ctrl+V through the clipboard); without a focused
// field the host keeps them. Keys through X reach it too.
TEST_F(EditorTest, KeysReachTheFocusedField)
{
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen());
    using C = CAudioWrapperVST3EditorContent;
    EXPECT_EQ(e->view()->onKeyDown(u'7', 0, 0), kResultFalse);
    CReadOutAlt* left = readOut(e, "DelayL");
    CReadOutAlt* right = readOut(e, "DelayR");
    ASSERT_TRUE(left && right);
    focus(e, left);
    ASSERT_TRUE(left->isFocused());
    EXPECT_EQ(e->view()->onKeyDown(u'1', 0, 0), kResultTrue);
    EXPECT_EQ(e->view()->onKeyDown(u'2', 0, 0), kResultTrue);
    EXPECT_EQ(text(left->editText()), "12");
    EXPECT_EQ(e->view()->onKeyDown(0, 1 /* back */, 0), kResultTrue);
    EXPECT_EQ(text(left->editText()), "1");
    EXPECT_EQ(e->view()->onKeyDown(u'a', 0, C::kCommandKey), kResultTrue); // select all
    EXPECT_EQ(e->view()->onKeyDown(u'c', 0, C::kCommandKey), kResultTrue);
    runFor(50);
    focus(e, right);
    ASSERT_TRUE(right->isFocused());
    EXPECT_EQ(e->view()->onKeyDown(u'v', 0, C::kCommandKey), kResultTrue);
    EXPECT_TRUE(runUntil([&] { return text(right->editText()) == "1"; }, kEventWaitMs))
        << text(right->editText());

    // Through X: the focused field's window holds the keyboard. Under load the window manager may still hand
    // the X focus to the host's window it has just taken, also after the field had it (a click it reacts to
    // late), and the keys then go there: the field is focused until the keyboard is its window's, and the
    // keys typed again after a try that lost them (a focus takes the whole text, so a new try replaces it).
    const auto xFocus = [&]
    {
        Window holder = 0;
        int revert = 0;
        XGetInputFocus(display, &holder, &revert);
        return holder;
    };
    const auto keyboardIsTheFields = [&]
    {
        if (xFocus() != e->window())
        {
            XSetInputFocus(display, e->window(), RevertToParent, CurrentTime);
            XSync(display, False);
        }
        if (!left->isFocused())
            focus(e, left);
        return left->isFocused() && xFocus() == e->window();
    };
    EXPECT_TRUE(runUntil(
        [&]
        {
            if (!keyboardIsTheFields() || !xdotool("key --clearmodifiers 4 5"))
                return false;
            (void)runUntil(
                [&]
                { return text(left->editText()) == "45" || !left->isFocused() || xFocus() != e->window(); });
            return text(left->editText()) == "45";
        }))
        << text(left->editText());
}

// The host's keys as the windows' key codes: the virtual keys the fields use, else the character.
TEST(EditorKeys, HostKeysBecomeThePrivateCodes)
{
    struct Case
    {
        char16_t key;
        int16_t keyCode;
        int32_t code;
    } cases[] = {
        {0, 1, CUIInputRules::kBackspace},
        {0, 2, CUIInputRules::kTab},
        {0, 4, CUIInputRules::kReturn},
        {0, 19, CUIInputRules::kReturn},
        {0, 6, CUIInputRules::kEscape},
        {0, 7, ' '},
        {0, 9, CUIInputRules::kEnd},
        {0, 10, CUIInputRules::kHome},
        {0, 11, CUIInputRules::kLeft},
        {0, 12, CUIInputRules::kUp},
        {0, 13, CUIInputRules::kRight},
        {0, 14, CUIInputRules::kDown},
        {0, 15, CUIInputRules::kPageUp},
        {0, 16, CUIInputRules::kPageDown},
        {0, 22, CUIInputRules::kForwardDelete},
        {u'a', 0, 'a'},
        {u'\u00e9', 0, 0xE9},
        {0xD800, 0, 0},
        {0, 0, 0},
        {0, 30, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CProductEditorContent::privateKeyCode(c.key, c.keyCode), c.code)
            << int(c.keyCode) << " " << int(c.key);
}

// One wheel notch over the delay knob is one step of its parameter (its read-out's value) on either path: one
// balanced edit at the host each, the same step. The host's steps are taken until the X server sends the
// window its own, then refused.
TEST_F(EditorTest, OneNotchOneStep)
{
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen());
    CWindowRenderer* r = e->renderer();
    auto* controller = static_cast<Vst::IEditController*>(e->instance());
    Vst::ParamID id = 0;
    ASSERT_TRUE(parameterId(controller, "DelayL", id));
    std::vector<double> values{controller->getParamNormalized(id)};
    // The calls of one notch: one beginEdit, performEdit and endEdit of the knob's parameter, one step
    // up from the value before.
    auto expectOneStep = [&](const char* path)
    {
        SCOPED_TRACE(path);
        const auto& calls = e->handler().calls;
        EXPECT_TRUE(runUntil([&] { return !calls.empty() && calls.back().name == "endEdit"; }));
        runFor(100);
        if (calls.size() != 3u)
        {
            ADD_FAILURE() << calls.size() << " calls";
            values.push_back(values.back());
            e->handler().calls.clear();
            return;
        }
        EXPECT_EQ(calls[0].name, "beginEdit");
        EXPECT_EQ(calls[1].name, "performEdit");
        EXPECT_EQ(calls[2].name, "endEdit");
        for (const auto& c : calls)
            EXPECT_EQ(Vst::ParamID(c.id), id);
        EXPECT_GT(calls[1].value, values.back());
        values.push_back(calls[1].value);
        e->handler().calls.clear();
    };
    int x = 0;
    int y = 0;
    auto* knob =
        dynamic_cast<CView*>(e->uiRoot()->findObject(CString("ui.main-window.delay.knob.knob-base")));
    ASSERT_NE(knob, nullptr);
    viewCentre(e, knob, x, y);
    ASSERT_TRUE(xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y)));
    runFor(50);
    e->handler().calls.clear();
    const uint32_t start = r->wheelSteps();

    EXPECT_EQ(e->view()->onWheel(1.0f), kResultOk);
    EXPECT_EQ(r->wheelSteps(), start + 1);
    expectOneStep("the host's notch");

    ASSERT_TRUE(xdotool("click 4"));
    EXPECT_TRUE(runUntil([&] { return r->wheelSteps() == start + 2; }));
    expectOneStep("the server's notch");
    EXPECT_NEAR(values[2] - values[1], values[1] - values[0], 1e-9) << "the same step on both paths";

    // The host passes the same notch on: refused, nothing more happens.
    EXPECT_EQ(e->view()->onWheel(1.0f), kResultFalse);
    runFor(150);
    EXPECT_EQ(r->wheelSteps(), start + 2);
    EXPECT_TRUE(e->handler().calls.empty());
    EXPECT_EQ(controller->getParamNormalized(id), values.back());
}

} // namespace
} // namespace zek::test
