// The editor view under a private X server, over a stand-in content (a plain X child of the content's size,
// where the product's user interface opens its window): the host's window, the host's run loop as the main
// loop (two editors: the newest's, handed back when it goes), size calls and constraints, keys and wheel.
#include "CAudioWrapperVST3Editor.h"
#include "CMainLoop.h"
#include "GluePlaceholderContent.h"
#include "GlueTestSupport.h"
#include "PlugFrame.h"
#include "TestXServer.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace zek::test
{
namespace
{

// A private Xvfb for the suite. Failing to start it fails the tests: the editor is tested wherever the
// suite runs.
CTestXServer g_server;
bool g_serverUp = false;

class GlueEditorTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        unsetenv("DISPLAY");
        g_serverUp = g_server.start();
    }
    static void TearDownTestSuite() { g_server.stop(); }

    void SetUp() override
    {
        ASSERT_TRUE(g_serverUp) << "Xvfb could not be started";
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 800, 600, 0, 0, 0);
        XSync(display, False);
        ASSERT_EQ(instance.result, kResultOk);
        CAudioWrapperVST3::setEditorEnabled(true);
        CAudioWrapperVST3Editor::setContentFactory(&g_placeholders);
        frame = owned(new zek::test::vst3::PlugFrame());
    }
    void TearDown() override
    {
        CAudioWrapperVST3::setEditorEnabled(false);
        CAudioWrapperVST3Editor::setContentFactory(nullptr);
        if (display)
        {
            XDestroyWindow(display, parent);
            XCloseDisplay(display);
        }
    }

    // The children of the host's window, with the size of the first.
    unsigned childCount(int* width = nullptr, int* height = nullptr)
    {
        XSync(display, False);
        Window root = 0;
        Window up = 0;
        Window* children = nullptr;
        unsigned count = 0;
        XQueryTree(display, parent, &root, &up, &children, &count);
        if (count > 0 && width && height)
        {
            XWindowAttributes attributes{};
            XGetWindowAttributes(display, children[0], &attributes);
            *width = attributes.width;
            *height = attributes.height;
        }
        if (children)
            XFree(children);
        return count;
    }
    void* parentHandle() const { return reinterpret_cast<void*>(uintptr_t(parent)); }
    IPtr<IPlugView> makeView(int width, int height)
    {
        CAudioParam* size = liveParam(instance.get(), "plugin.modMain.main-window-size");
        EXPECT_NE(size, nullptr);
        if (size)
            setNumbers(size, {double(width), double(height)});
        return owned(instance->createView("editor"));
    }

    GlueData data;
    GlueInstance<> instance;
    Display* display = nullptr;
    Window parent = 0;
    IPtr<zek::test::vst3::PlugFrame> frame;
};

TEST_F(GlueEditorTest, AttachedMakesOneChildOfTheEditorSizeAndRemovedUndoesAll)
{
    IPtr<IPlugView> view = makeView(558, 214);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue);
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeNSView), kResultFalse);
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeHWND), kResultFalse);
    EXPECT_EQ(view->onWheel(-1.0f), kResultOk); // before attached: taken, nothing happens
    ViewRect rect;
    ASSERT_EQ(view->getSize(&rect), kResultOk);
    EXPECT_EQ(rect.getWidth(), 558);
    EXPECT_EQ(rect.getHeight(), 214);

    ASSERT_EQ(view->setFrame(frame), kResultOk);
    ASSERT_EQ(view->attached(parentHandle(), kPlatformTypeX11EmbedWindowID), kResultOk);
    int width = 0;
    int height = 0;
    ASSERT_EQ(childCount(&width, &height), 1u);
    EXPECT_EQ(width, 558);
    EXPECT_EQ(height, 214);
    EXPECT_EQ(frame->eventHandlerCount(), 1u);
    EXPECT_EQ(CMainLoop::attached() != nullptr, true);

    // The host's run loop is the main loop now: a post runs when the host polls.
    static int ran = 0;
    ran = 0;
    ASSERT_EQ(CMainLoop::post([](void*) noexcept { ++ran; }, nullptr), nullptr);
    frame->runFor(50);
    EXPECT_EQ(ran, 1);

    // A descriptor watch becomes one more event handler of the host's, fired when it polls.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    static int watched = 0;
    watched = 0;
    uint64_t watchId = 0;
    ASSERT_EQ(CMainLoop::addWatch(
                  fds[0],
                  [](void* context) noexcept
                  {
                      char byte;
                      (void)!::read(*static_cast<int*>(context), &byte, 1);
                      ++watched;
                  },
                  &fds[0], watchId),
              0);
    EXPECT_EQ(frame->eventHandlerCount(), 2u);
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    frame->runFor(50);
    EXPECT_EQ(watched, 1);
    CMainLoop::removeWatch(watchId);
    EXPECT_EQ(frame->eventHandlerCount(), 1u);
    ::close(fds[0]);
    ::close(fds[1]);

    EXPECT_EQ(view->attached(parentHandle(), kPlatformTypeX11EmbedWindowID), kResultFalse);
    EXPECT_EQ(childCount(), 1u);
    EXPECT_EQ(view->onWheel(1.0f), kResultOk);

    ASSERT_EQ(view->removed(), kResultOk);
    EXPECT_EQ(childCount(), 0u);
    EXPECT_EQ(frame->eventHandlerCount(), 0u);
    EXPECT_EQ(frame->timerCount(), 0u);
    EXPECT_EQ(CMainLoop::attached(), nullptr);

    // Reopened: a new tree and a new child.
    ASSERT_EQ(view->attached(parentHandle(), kPlatformTypeX11EmbedWindowID), kResultOk);
    EXPECT_EQ(childCount(), 1u);
    ASSERT_EQ(view->removed(), kResultOk);
    EXPECT_EQ(childCount(), 0u);
}

// The host's own X error handler, counting the errors it gets.
int g_hostErrors = 0;
int countHostError(Display*, XErrorEvent*)
{
    ++g_hostErrors;
    return 0;
}

// An open editor puts its X error handler in front of the host's and passes the host's errors on; once the
// editor closes, the host's handler is the installed one again, so that no X error of the host ever jumps
// into a module that may be unloaded by then.
TEST_F(GlueEditorTest, TheHostsErrorHandlerIsBackWhenTheEditorCloses)
{
    XErrorHandler before = XSetErrorHandler(countHostError);
    g_hostErrors = 0;
    auto hostError = [&]
    {
        XDestroyWindow(display, Window(0x3fffff)); // no such window
        XSync(display, False);
    };
    for (int round = 0; round < 2; ++round)
    {
        IPtr<IPlugView> view = makeView(558, 214);
        ASSERT_TRUE(view);
        ASSERT_EQ(view->setFrame(frame), kResultOk);
        ASSERT_EQ(view->attached(parentHandle(), kPlatformTypeX11EmbedWindowID), kResultOk);
        hostError();
        EXPECT_EQ(g_hostErrors, 1 + 2 * round);
        ASSERT_EQ(view->removed(), kResultOk);
        view = nullptr;
        // Nothing of the editor's is left in front of the host's handler.
        EXPECT_EQ(XSetErrorHandler(countHostError), countHostError);
        hostError();
        EXPECT_EQ(g_hostErrors, 2 + 2 * round);
    }
    XSetErrorHandler(before);
}

// Without a registered content the wrapper makes no view.
TEST_F(GlueEditorTest, NoContentNoView)
{
    CAudioWrapperVST3Editor::setContentFactory(nullptr);
    EXPECT_FALSE(makeView(558, 214));
}

// Two editors at once: the newer one's run loop drives the main loop; removing it hands the timers and
// watches back to the older one, whichever order they close in.
TEST_F(GlueEditorTest, TwoEditorsHandTheMainLoopOver)
{
    for (const bool newerFirst : {true, false})
    {
        auto frame2 = owned(new zek::test::vst3::PlugFrame());
        IPtr<IPlugView> a = makeView(558, 214);
        IPtr<IPlugView> b = makeView(558, 214);
        ASSERT_TRUE(a && b);
        ASSERT_EQ(a->setFrame(frame), kResultOk);
        ASSERT_EQ(b->setFrame(frame2), kResultOk);
        ASSERT_EQ(a->attached(parentHandle(), kPlatformTypeX11EmbedWindowID), kResultOk);
        ASSERT_EQ(b->attached(parentHandle(), kPlatformTypeX11EmbedWindowID), kResultOk);
        EXPECT_EQ(childCount(), 2u);
        static int ticks = 0;
        ticks = 0;
        uint64_t timer = 0;
        ASSERT_EQ(CMainLoop::addTimer(
                      5, [](void*) noexcept { ++ticks; }, nullptr, timer),
                  0);
        // Every timer of the main loop (the user interface's own too) runs on the newer editor's loop.
        const size_t timers = frame2->timerCount();
        EXPECT_GE(timers, 1u);
        EXPECT_EQ(frame->timerCount(), 0u);
        frame2->runFor(30);
        EXPECT_GT(ticks, 0);
        if (newerFirst)
        {
            ASSERT_EQ(b->removed(), kResultOk);
            EXPECT_EQ(frame2->timerCount(), 0u);
            EXPECT_EQ(frame2->eventHandlerCount(), 0u);
            EXPECT_EQ(frame->timerCount(), timers); // handed over
            ticks = 0;
            frame->runFor(30);
            EXPECT_GT(ticks, 0);
            ASSERT_EQ(a->removed(), kResultOk);
        }
        else
        {
            ASSERT_EQ(a->removed(), kResultOk);
            EXPECT_EQ(frame->eventHandlerCount(), 0u);
            EXPECT_EQ(frame2->timerCount(), timers); // the newer one keeps driving
            ASSERT_EQ(b->removed(), kResultOk);
        }
        CMainLoop::removeTimer(timer);
        EXPECT_EQ(frame->timerCount(), 0u);
        EXPECT_EQ(frame2->timerCount(), 0u);
        EXPECT_EQ(CMainLoop::attached(), nullptr);
        EXPECT_EQ(childCount(), 0u);
    }
}

// Keys go to the content (kResultTrue only when it has a focused view); the host's wheel is taken until
// the content gets its wheel from the X server.
TEST_F(GlueEditorTest, KeysAndWheelFollowTheContent)
{
    IPtr<IPlugView> view = makeView(558, 214);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->onKeyDown(u'a', 0, 0), kResultFalse); // not attached
    ASSERT_EQ(view->setFrame(frame), kResultOk);
    ASSERT_EQ(view->attached(parentHandle(), kPlatformTypeX11EmbedWindowID), kResultOk);
    CPlaceholderContent::focused = false;
    EXPECT_EQ(view->onKeyDown(u'a', 0, 0), kResultFalse);
    CPlaceholderContent::focused = true;
    EXPECT_EQ(view->onKeyDown(u'b', 0, 0), kResultTrue);
    EXPECT_EQ(CPlaceholderContent::lastKey, u'b');
    CPlaceholderContent::focused = false;
    CPlaceholderContent::surfaceWheel = false;
    EXPECT_EQ(view->onWheel(1.0f), kResultOk);
    CPlaceholderContent::surfaceWheel = true;
    EXPECT_EQ(view->onWheel(1.0f), kResultFalse);
    CPlaceholderContent::surfaceWheel = false;
    // A size change of the content reaches the host's frame and getSize.
    auto* editor = static_cast<CAudioWrapperVST3Editor*>(view.get());
    const int before = frame->resizeRequests;
    editor->contentResized(700, 300);
    EXPECT_EQ(frame->resizeRequests, before + 1);
    ViewRect rect;
    ASSERT_EQ(view->getSize(&rect), kResultOk);
    EXPECT_EQ(rect.getWidth(), 700);
    EXPECT_EQ(rect.getHeight(), 300);
    ASSERT_EQ(view->removed(), kResultOk);
}

// The placeholder child is mapped: the host shows it, not an empty window of its own.
TEST_F(GlueEditorTest, ThePlaceholderIsMapped)
{
    IPtr<IPlugView> view = makeView(558, 214);
    ASSERT_TRUE(view);
    ASSERT_EQ(view->setFrame(frame), kResultOk);
    ASSERT_EQ(view->attached(parentHandle(), kPlatformTypeX11EmbedWindowID), kResultOk);
    ASSERT_EQ(childCount(), 1u);
    Window root = 0;
    Window up = 0;
    Window* children = nullptr;
    unsigned count = 0;
    XQueryTree(display, parent, &root, &up, &children, &count);
    ASSERT_EQ(count, 1u);
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, children[0], &attributes);
    XFree(children);
    EXPECT_NE(attributes.map_state, IsUnmapped);
    ASSERT_EQ(view->removed(), kResultOk);
}

TEST_F(GlueEditorTest, FailedAttachedKeepsNoParent)
{
    IPtr<IPlugView> view = makeView(558, 214);
    ASSERT_TRUE(view);
    // Without a frame there is no run loop to live on.
    EXPECT_EQ(view->attached(parentHandle(), kPlatformTypeX11EmbedWindowID), kResultFalse);
    auto* editor = static_cast<CAudioWrapperVST3Editor*>(view.get());
    EXPECT_FALSE(editor->isAttached());
    EXPECT_EQ(childCount(), 0u);
    // A window id the server does not know.
    ASSERT_EQ(view->setFrame(frame), kResultOk);
    EXPECT_EQ(view->attached(reinterpret_cast<void*>(uintptr_t(0x7FFFFF0)), kPlatformTypeX11EmbedWindowID),
              kResultFalse);
    EXPECT_FALSE(editor->isAttached());
    EXPECT_EQ(frame->eventHandlerCount(), 0u);
    // It still attaches properly afterwards.
    ASSERT_EQ(view->attached(parentHandle(), kPlatformTypeX11EmbedWindowID), kResultOk);
    EXPECT_EQ(childCount(), 1u);
    ASSERT_EQ(view->removed(), kResultOk);
}

TEST_F(GlueEditorTest, SizeCallsAndConstraints)
{
    IPtr<IPlugView> view = makeView(558, 214);
    ASSERT_TRUE(view);
    IPtr<IPlugViewContentScaleSupport> scale = FUnknownPtr<IPlugViewContentScaleSupport>(view.get());
    ASSERT_TRUE(scale);
    // The host's factor scales the size it reads before attached; one no editor is drawn at is refused.
    EXPECT_EQ(scale->setContentScaleFactor(2.0f), kResultTrue);
    ViewRect scaled;
    ASSERT_EQ(view->getSize(&scaled), kResultOk);
    EXPECT_EQ(scaled.getWidth(), 1116);
    EXPECT_EQ(scaled.getHeight(), 428);
    EXPECT_EQ(scale->setContentScaleFactor(0.0f), kResultFalse);
    EXPECT_EQ(scale->setContentScaleFactor(1.0f), kResultTrue);
    ASSERT_EQ(view->getSize(&scaled), kResultOk);
    EXPECT_EQ(scaled.getWidth(), 558);
    EXPECT_EQ(view->canResize(), kResultFalse);
    ViewRect proposal{10, 20, 510, 420};
    EXPECT_EQ(view->checkSizeConstraint(&proposal), kResultFalse); // no minimums in the project
    EXPECT_EQ(proposal.right, 510);
    EXPECT_EQ(view->checkSizeConstraint(nullptr), kResultFalse);

    data.set("min-window-width", "400");
    data.set("min-window-height", "300");
    data.set("use-window-resizing", "1");
    EXPECT_EQ(view->canResize(), kResultTrue);
    struct Case
    {
        ViewRect in;
        ViewRect out;
    } cases[] = {
        {{0, 0, 500, 400}, {0, 0, 500, 400}},
        {{0, 0, 300, 200}, {0, 0, 400, 300}},
        {{10, 20, 110, 520}, {10, 20, 410, 520}},
        {{5, 5, 900, 5}, {5, 5, 900, 305}},
    };
    for (const Case& c : cases)
    {
        ViewRect r = c.in;
        EXPECT_EQ(view->checkSizeConstraint(&r), kResultOk);
        EXPECT_EQ(r.left, c.out.left);
        EXPECT_EQ(r.top, c.out.top);
        EXPECT_EQ(r.right, c.out.right);
        EXPECT_EQ(r.bottom, c.out.bottom);
    }
    ViewRect size{0, 0, 640, 360};
    EXPECT_EQ(view->onSize(&size), kResultOk);
    ViewRect got;
    ASSERT_EQ(view->getSize(&got), kResultOk);
    EXPECT_EQ(got.getWidth(), 640);
    EXPECT_EQ(got.getHeight(), 360);
    EXPECT_EQ(view->onSize(nullptr), kInvalidArgument);
}

// Sizes the view does not take are refused and getSize keeps the real size: a fixed view takes only its
// own (moved or not), a resizable one nothing below the project's minimums, above 16384 or empty; the
// widest rectangle a host can send is no overflow.
TEST_F(GlueEditorTest, SizesTheViewDoesNotTakeAreRefused)
{
    IPtr<IPlugView> view = makeView(558, 214);
    ASSERT_TRUE(view);
    const ViewRect hostile[] = {
        {0, 0, 0, 0},
        {0, 0, -5, -5},
        {0, 0, 100000, 100000},
        {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX},
        {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN},
        {0, 0, 559, 214},
        {0, 0, 558, 213},
        {10, 10, 10, 10},
    };
    auto expectSize = [&](int32 width, int32 height)
    {
        ViewRect got;
        ASSERT_EQ(view->getSize(&got), kResultOk);
        EXPECT_EQ(int64_t(got.right) - got.left, width);
        EXPECT_EQ(int64_t(got.bottom) - got.top, height);
    };
    for (const ViewRect& r : hostile)
    {
        ViewRect in = r;
        EXPECT_EQ(view->onSize(&in), kResultFalse)
            << r.left << " " << r.top << " " << r.right << " " << r.bottom;
        expectSize(558, 214);
    }
    ViewRect moved{30, 40, 588, 254};
    EXPECT_EQ(view->onSize(&moved), kResultOk);
    expectSize(558, 214);

    data.set("min-window-width", "400");
    data.set("min-window-height", "300");
    data.set("use-window-resizing", "1");
    for (const ViewRect& r : {ViewRect{0, 0, 399, 300}, ViewRect{0, 0, 400, 299}, ViewRect{0, 0, 16385, 400},
                              ViewRect{INT32_MIN, 0, INT32_MAX, 400}, ViewRect{0, 0, -400, -300}})
    {
        ViewRect in = r;
        EXPECT_EQ(view->onSize(&in), kResultFalse) << r.right;
        expectSize(558, 214);
    }
    ViewRect big{0, 0, 16384, 300};
    EXPECT_EQ(view->onSize(&big), kResultOk);
    expectSize(16384, 300);
}

// attached takes an X11 window id only: no type, another platform's or a near miss is refused with nothing
// built, and the right one still attaches afterwards.
TEST_F(GlueEditorTest, AttachedRefusesEveryOtherPlatformType)
{
    IPtr<IPlugView> view = makeView(558, 214);
    ASSERT_TRUE(view);
    ASSERT_EQ(view->setFrame(frame), kResultOk);
    for (const char* type : {static_cast<const char*>(nullptr), "HWND", "NSView", "", "X11EmbedWindowID ",
                             "x11embedwindowid", "X11EmbedWindow"})
    {
        EXPECT_EQ(view->attached(parentHandle(), type), kResultFalse) << (type ? type : "(null)");
        EXPECT_EQ(childCount(), 0u);
        EXPECT_EQ(frame->eventHandlerCount(), 0u);
    }
    ASSERT_EQ(view->attached(parentHandle(), kPlatformTypeX11EmbedWindowID), kResultOk);
    EXPECT_EQ(childCount(), 1u);
    ASSERT_EQ(view->removed(), kResultOk);
}

} // namespace
} // namespace zek::test
