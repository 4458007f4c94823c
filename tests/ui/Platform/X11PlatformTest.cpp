// The X11 platform on the fixture's server: surfaces as the server holds them, xdotool input as the window
// events' exact argument maps, the host destroying our window, screens and the pointer, both main loops.
#include "CMainLoop.h"
#include "CPollMainLoop.h"
#include "CUIRecordingPlatform.h"
#include "CX11Platform.h"
#include "EventWait.h"
#include "TestXServer.h"
#include "TestXTools.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>

#include <chrono>
#include <clocale>
#include <cmath>
#include <string>
#include <unistd.h>
#include <vector>

#include "CX11Library.h" // last: it brings in the Xlib macros

using namespace zek;
using namespace zek::test;

namespace
{

CTestXServer g_server;
int g_testErrors = 0;

int countError(Display*, XErrorEvent*)
{
    ++g_testErrors;
    return 0;
}

// The window's attributes once the server has mapped it, or as they stand after a bound far beyond any load:
// the platform maps on its own connection, which the server may serve after this one under load.
XWindowAttributes attributesOnceViewable(Display* display, Window window)
{
    XWindowAttributes attrs{};
    for (int waited = 0; waited < test::kEventWaitMs; waited += 10)
    {
        if (!XGetWindowAttributes(display, window, &attrs) || attrs.map_state == IsViewable)
            break;
        usleep(10 * 1000);
    }
    return attrs;
}

// Runs the loop until done() or the bound of an event passed (the server answers a loaded machine late, never
// wrongly): a count of turns would stretch with the load.
template<class Done>
void runLoopUntil(CPollMainLoop& loop, Done done)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(test::kEventWaitMs);
    while (!done() && std::chrono::steady_clock::now() < end)
        loop.runOnce(10);
}

class X11PlatformTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(g_server.start()) << "the X server did not start"; }
    static void TearDownTestSuite() { g_server.stop(); }

    void SetUp() override
    {
        ASSERT_TRUE(g_server.isRunning());
        CMainLoop::shutdown();
        ASSERT_EQ(loop.init(), nullptr);
        loop.attach();
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        g_testErrors = 0;
        XSetErrorHandler(countError);
        parent = createParentWindow(display, 100, 100, 400, 300);
        ASSERT_NE(parent, None);
        ASSERT_EQ(platform.open(), nullptr);
    }
    void TearDown() override
    {
        for (CUISurface* s : opened)
            platform.closeSurface(s);
        if (display)
        {
            if (parent != None)
                XDestroyWindow(display, parent);
            XSync(display, False);
            XCloseDisplay(display);
        }
        loop.detach();
    }

    CUISurface* open(CUISurfaceKind kind, CUIRect rect, uint64_t parentWindow = 0,
                     CUISurface* parentSurface = nullptr, bool grabsPointer = false)
    {
        CUISurfaceRequest request;
        request.grabsPointer = grabsPointer;
        request.kind = kind;
        request.rect = rect;
        request.parentWindow = parentWindow;
        request.parent = parentSurface;
        request.listener = &listener;
        CUISurface* surface = nullptr;
        CErrorRecord* error = platform.openSurface(request, surface);
        EXPECT_EQ(error, nullptr);
        freeError(error);
        if (surface)
            opened.push_back(surface);
        return surface;
    }
    // Runs the loop until n events arrived (under the bound of an event), then a little more.
    void pump(size_t n = 0, int settleMs = 60)
    {
        XSync(display, False);
        runLoopUntil(loop, [&] { return listener.events.size() >= n; });
        loop.runFor(settleMs);
    }
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(listener.events);
        return out;
    }
    std::vector<std::string> takeWithout(const char* prefix)
    {
        std::vector<std::string> out;
        for (const std::string& e : take())
            if (e.rfind(prefix, 0) != 0)
                out.push_back(e);
        return out;
    }

    CPollMainLoop loop;
    CX11Platform platform;
    CUIRecordingListener listener;
    Display* display = nullptr;
    Window parent = None;
    std::vector<CUISurface*> opened;
};

TEST_F(X11PlatformTest, EmbeddedChildAtTheOriginOfTheAskedSizeWithXEmbedInfo)
{
    CUISurface* s = open(CUISurfaceKind::kEmbedded, {0, 0, 320, 200}, parent);
    ASSERT_NE(s, nullptr);
    XWindowAttributes attrs{};
    ASSERT_TRUE(XGetWindowAttributes(display, Window(s->windowId()), &attrs));
    EXPECT_EQ(attrs.x, 0);
    EXPECT_EQ(attrs.y, 0);
    EXPECT_EQ(attrs.width, 320);
    EXPECT_EQ(attrs.height, 200);
    EXPECT_EQ(attrs.depth, 24);
    EXPECT_NE(platform.connection(), nullptr);
    EXPECT_EQ(s->backingScale(), 1.0);
    EXPECT_NE(platform.surfaceGC(s), nullptr);
    Window root, parentOf, *children = nullptr;
    unsigned count = 0;
    ASSERT_TRUE(XQueryTree(display, Window(s->windowId()), &root, &parentOf, &children, &count));
    XFree(children);
    EXPECT_EQ(parentOf, parent);
    const std::string info = runTool("xprop -id " + std::to_string(s->windowId()) + " _XEMBED_INFO");
    EXPECT_NE(info.find("_XEMBED_INFO(_XEMBED_INFO) = 0x0, 0x1"), std::string::npos) << info;
    int32_t ox = 0, oy = 0;
    ASSERT_TRUE(s->originOnScreen(ox, oy));
    EXPECT_EQ(ox, 100);
    EXPECT_EQ(oy, 100);
    // A bad request is an error record, not a window.
    CUISurfaceRequest bad;
    bad.kind = CUISurfaceKind::kEmbedded;
    bad.rect = {0, 0, 10, 10};
    CUISurface* none = nullptr;
    CErrorRecord* error = platform.openSurface(bad, none);
    EXPECT_NE(error, nullptr);
    EXPECT_EQ(none, nullptr);
    freeError(error);
    bad.parentWindow = 0x7ffffff; // no such window
    error = platform.openSurface(bad, none);
    EXPECT_NE(error, nullptr);
    freeError(error);
    XSync(display, False);
    EXPECT_EQ(g_testErrors, 0);
}

TEST_F(X11PlatformTest, PopupAtItsRootPositionAndTheModalDialogsProperties)
{
    CUISurface* embedded = open(CUISurfaceKind::kEmbedded, {0, 0, 320, 200}, parent);
    CUISurface* popup = open(CUISurfaceKind::kPopup, {700, 400, 120, 80}, 0, embedded);
    ASSERT_NE(popup, nullptr);
    const XWindowAttributes attrs = attributesOnceViewable(display, Window(popup->windowId()));
    EXPECT_EQ(attrs.x, 700);
    EXPECT_EQ(attrs.y, 400);
    EXPECT_EQ(attrs.width, 120);
    EXPECT_TRUE(attrs.override_redirect);
    EXPECT_EQ(attrs.map_state, IsViewable);
    const std::string info = runTool("xwininfo -id " + std::to_string(popup->windowId()));
    EXPECT_NE(info.find("Absolute upper-left X:  700"), std::string::npos) << info;
    EXPECT_NE(info.find("Absolute upper-left Y:  400"), std::string::npos) << info;

    CUISurface* modal = open(CUISurfaceKind::kModal, {500, 300, 200, 100}, 0, embedded);
    ASSERT_NE(modal, nullptr);
    const std::string props = runTool("xprop -id " + std::to_string(modal->windowId()) +
                                      " _NET_WM_WINDOW_TYPE _NET_WM_STATE WM_TRANSIENT_FOR");
    EXPECT_NE(props.find("_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_DIALOG"), std::string::npos)
        << props;
    // Transient for the host's window, which keeps it above: not above everything.
    EXPECT_NE(props.find("_NET_WM_STATE(ATOM) = _NET_WM_STATE_MODAL\n"), std::string::npos) << props;
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%lx", parent);
    EXPECT_NE(props.find(std::string("WM_TRANSIENT_FOR(WINDOW): window id # ") + hex), std::string::npos)
        << props;
}

// What a window manager reads of a dialog of ours: its title in UTF-8, class, protocols, process, owner,
// type, fixed size and decorations; without an owner it stays above everything.
TEST_F(X11PlatformTest, ADialogDescribesItselfToTheWindowManager)
{
    CUISurface* embedded = open(CUISurfaceKind::kEmbedded, {0, 0, 320, 200}, parent);
    CUISurfaceRequest request;
    request.kind = CUISurfaceKind::kOwn;
    request.rect = {300, 200, 512, 286};
    request.title = "LMN-226 \u2013 Preset Manager";
    request.ownerWindow = embedded->windowId();
    request.listener = &listener;
    CUISurface* dialog = nullptr;
    ASSERT_EQ(platform.openSurface(request, dialog), nullptr);
    opened.push_back(dialog);
    const std::string props = runTool("xprop -id " + std::to_string(dialog->windowId()));
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%lx", parent);
    for (const std::string& line :
         {std::string("_NET_WM_NAME(UTF8_STRING) = \"LMN-226 \u2013 Preset Manager\""),
          std::string("WM_NAME(UTF8_STRING) = \"LMN-226 \u2013 Preset Manager\""),
          std::string("WM_CLASS(STRING) = \"lmn-226\", \"LMN-226\""),
          std::string("WM_PROTOCOLS(ATOM): protocols  WM_DELETE_WINDOW"),
          std::string("_NET_WM_PID(CARDINAL) = ") + std::to_string(getpid()),
          std::string("WM_TRANSIENT_FOR(WINDOW): window id # ") + hex,
          std::string("_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_DIALOG"),
          std::string("program specified minimum size: 512 by 286"),
          std::string("program specified maximum size: 512 by 286"), std::string("window gravity: Static"),
          std::string("_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = 0x3, 0x24, 0x1a, 0x0, 0x0")})
        EXPECT_NE(props.find(line), std::string::npos) << line << "\n" << props;
    EXPECT_EQ(props.find("_NET_WM_STATE("), std::string::npos) << props;
    // A new size is the new fixed size.
    dialog->setRect({300, 200, 768, 429});
    const std::string resized =
        runTool("xprop -id " + std::to_string(dialog->windowId()) + " WM_NORMAL_HINTS");
    EXPECT_NE(resized.find("program specified maximum size: 768 by 429"), std::string::npos) << resized;

    // Without an owner: above everything, transient for nothing.
    request.ownerWindow = 0;
    request.title = nullptr;
    CUISurface* lone = nullptr;
    ASSERT_EQ(platform.openSurface(request, lone), nullptr);
    opened.push_back(lone);
    const std::string loneProps = runTool("xprop -id " + std::to_string(lone->windowId()));
    EXPECT_NE(loneProps.find("_NET_WM_STATE(ATOM) = _NET_WM_STATE_ABOVE"), std::string::npos) << loneProps;
    EXPECT_EQ(loneProps.find("WM_TRANSIENT_FOR"), std::string::npos) << loneProps;
    EXPECT_EQ(loneProps.find("WM_NAME"), std::string::npos) << loneProps;
    XSync(display, False);
    EXPECT_EQ(g_testErrors, 0);
}

// The window manager's close is the window's own close request ("close-window", the window stays until the
// listener closes it); a host that unmaps the editor's window hides the dialogs it owns, and mapping it
// again shows them.
TEST_F(X11PlatformTest, ADialogClosesOnTheWindowManagersRequestAndFollowsItsOwner)
{
    CUISurface* embedded = open(CUISurfaceKind::kEmbedded, {0, 0, 320, 200}, parent);
    CUISurfaceRequest request;
    request.kind = CUISurfaceKind::kOwn;
    request.rect = {300, 200, 200, 100};
    request.ownerWindow = embedded->windowId();
    request.listener = &listener;
    CUISurface* dialog = nullptr;
    ASSERT_EQ(platform.openSurface(request, dialog), nullptr);
    opened.push_back(dialog);
    pump();
    take();
    const Window w = Window(dialog->windowId());
    auto mapState = [&]
    {
        XWindowAttributes a{};
        XGetWindowAttributes(display, w, &a);
        return a.map_state;
    };
    ASSERT_EQ(mapState(), IsViewable);

    XUnmapWindow(display, parent);
    pump();
    EXPECT_EQ(mapState(), IsUnmapped);
    XMapWindow(display, parent);
    pump();
    EXPECT_EQ(mapState(), IsViewable);
    EXPECT_TRUE(dialog->isAlive());

    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, w, False, NoEventMask, &e);
    pump(1);
    EXPECT_EQ(takeWithout("paint"), std::vector<std::string>{"close-window"});
    EXPECT_TRUE(dialog->isAlive()) << "the listener closes it";
    EXPECT_EQ(mapState(), IsViewable);
    XSync(display, False);
    EXPECT_EQ(g_testErrors, 0);
}

TEST_F(X11PlatformTest, UncoveringAndRedrawRequestsPaintOnceOnTheLoopsNextTurn)
{
    CUISurface* s = open(CUISurfaceKind::kEmbedded, {0, 0, 400, 300}, parent);
    ASSERT_NE(s, nullptr);
    pump(1);
    take();                                                       // the first paint of the whole window
    Window cover = createParentWindow(display, 150, 130, 50, 40); // over (50, 30) of ours
    XDestroyWindow(display, cover);
    pump(1);
    EXPECT_EQ(take(), (std::vector<std::string>{"paint height=40 width=50 x=50 y=30"}));
    // Redraws collect damage: nothing paints inside the caller, the loop's next turn paints it once.
    s->requestRedraw({10, 10, 5, 5});
    s->requestRedraw({30, 20, 10, 10});
    EXPECT_EQ(take(), std::vector<std::string>{});
    pump(1);
    EXPECT_EQ(take(), (std::vector<std::string>{"paint height=20 width=30 x=10 y=10"}));
    pump();
    EXPECT_EQ(take(), std::vector<std::string>{});
    // Damage and an exposure in one turn: one paint of both.
    s->requestRedraw({10, 10, 5, 5});
    cover = createParentWindow(display, 150, 130, 50, 40);
    XDestroyWindow(display, cover);
    pump(1);
    EXPECT_EQ(take(), (std::vector<std::string>{"paint height=60 width=90 x=10 y=10"}));
    // A flush paints the damage at once, and the loop then has nothing left to paint.
    s->requestRedraw({0, 0, 4, 4});
    s->flushRedraw();
    s->flushRedraw();
    pump();
    EXPECT_EQ(take(), (std::vector<std::string>{"paint height=4 width=4 x=0 y=0"}));
}

// A paint of collected damage may leave an event in Xlib's queue with the socket quiet: its own round trip
// (as the renderer's wait for the server to have taken its images) reads what the server sent meanwhile, and
// so does the display pass's flush when the event is already on the socket. The loop still wakes for it, here
// the exposure the paint caused.
TEST_F(X11PlatformTest, EventsReadWhileTheDamageIsPaintedWakeTheLoop)
{
    struct ExposeOnPaint : CUIRecordingListener
    {
        void handleSurfaceEvent(const char* event, CEventArgs* args) noexcept override
        {
            CUIRecordingListener::handleSurfaceEvent(event, args);
            if (!armed || std::string(event) != "paint")
                return;
            armed = false;
            CX11Connection& connection = *platform->connection();
            XClearArea(connection.display(), Window(surface->windowId()), 0, 0, 8, 8, True);
            if (roundTrip)
                connection.sync();
            else
            {
                XFlush(connection.display());
                connection.pollSocket(2000); // the exposure waits on the socket for the pass's flush
            }
        }
        CX11Platform* platform = nullptr;
        CUISurface* surface = nullptr;
        bool armed = false;
        bool roundTrip = false;
    };
    for (const bool roundTrip : {true, false})
    {
        SCOPED_TRACE(roundTrip ? "read by the paint's round trip" : "read by the pass's flush");
        ExposeOnPaint painter;
        painter.platform = &platform;
        painter.roundTrip = roundTrip;
        CUISurfaceRequest request;
        request.kind = CUISurfaceKind::kEmbedded;
        request.rect = {0, 0, 100, 80};
        request.parentWindow = parent;
        request.listener = &painter;
        ASSERT_EQ(platform.openSurface(request, painter.surface), nullptr);
        const auto runFor = [&](size_t n)
        {
            runLoopUntil(loop, [&] { return painter.events.size() >= n; });
            loop.runFor(60);
        };
        runFor(1);
        EXPECT_EQ(painter.events, (std::vector<std::string>{"paint height=80 width=100 x=0 y=0"}));
        painter.events.clear();
        painter.armed = true;
        painter.surface->requestRedraw({0, 0, 4, 4});
        runFor(2);
        EXPECT_EQ(painter.events, (std::vector<std::string>{"paint height=4 width=4 x=0 y=0",
                                                            "paint height=8 width=8 x=0 y=0"}));
        platform.closeSurface(painter.surface);
    }
}

// A listener may close its surface while it paints the damage (as a renderer whose window closes): the
// platform touches nothing of it afterwards, and the loop goes on.
TEST_F(X11PlatformTest, APaintMayCloseItsSurface)
{
    struct CloseOnPaint : CUISurfaceListener
    {
        void handleSurfaceEvent(const char* event, CEventArgs*) noexcept override
        {
            if (armed && std::string(event) == "paint")
            {
                armed = false;
                ++paints;
                platform->closeSurface(surface);
            }
        }
        CX11Platform* platform = nullptr;
        CUISurface* surface = nullptr;
        bool armed = false;
        int paints = 0;
    } closer;
    closer.platform = &platform;
    CUISurfaceRequest request;
    request.kind = CUISurfaceKind::kEmbedded;
    request.rect = {0, 0, 50, 50};
    request.parentWindow = parent;
    request.listener = &closer;
    ASSERT_EQ(platform.openSurface(request, closer.surface), nullptr);
    loop.runFor(100);
    closer.armed = true;
    closer.surface->requestRedraw({0, 0, 4, 4});
    runLoopUntil(loop, [&] { return closer.paints > 0; });
    EXPECT_EQ(closer.paints, 1);
    EXPECT_EQ(platform.surfaceCount(), 0);
}

TEST_F(X11PlatformTest, XdotoolInputGivesExactArgumentMaps)
{
    const auto newClickSequence = [&]
    { waitOutServerInterval(display, CUIClickCounter::kIntervalMs, [&](int ms) { loop.runFor(ms); }); };
    CUISurface* s = open(CUISurfaceKind::kEmbedded, {0, 0, 400, 300}, parent);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(xdotool("mousemove 150 160"));
    pump(1);
    take();
    const std::string flags0 = "is-alt=0 is-button-l=0 is-button-r=0 is-ctrl=0 is-shift=0 x=150 y=160";
    struct Case
    {
        const char* command;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"mousedown 1",
         {"mouse-button button=76 is-alt=0 is-button-down=1 is-button-l=1 is-button-r=0 is-ctrl=0 "
          "is-double-click=0 is-shift=0 x=150 y=160"}},
        {"mouseup 1",
         {"mouse-button button=76 is-alt=0 is-button-down=0 is-button-l=0 is-button-r=0 is-ctrl=0 "
          "is-double-click=0 is-shift=0 x=150 y=160"}},
        {"mousedown 3",
         {"mouse-button button=82 is-alt=0 is-button-down=1 is-button-l=0 is-button-r=1 is-ctrl=0 "
          "is-double-click=0 is-shift=0 x=150 y=160"}},
        {"mouseup 3",
         {"mouse-button button=82 is-alt=0 is-button-down=0 is-button-l=0 is-button-r=0 is-ctrl=0 "
          "is-double-click=0 is-shift=0 x=150 y=160"}},
        {"mousedown 2",
         {"mouse-button button=2 is-alt=0 is-button-down=1 is-button-l=0 is-button-r=0 is-ctrl=0 "
          "is-double-click=0 is-shift=0 x=150 y=160"}},
        {"mouseup 2",
         {"mouse-button button=2 is-alt=0 is-button-down=0 is-button-l=0 is-button-r=0 is-ctrl=0 "
          "is-double-click=0 is-shift=0 x=150 y=160"}},
        {"click 8",
         {"mouse-xbutton button=3 is-alt=0 is-button-down=1 is-button-l=0 is-button-r=0 is-ctrl=0 "
          "is-double-click=0 is-shift=0 x=150 xbutton=2 y=160",
          "mouse-xbutton button=3 is-alt=0 is-button-down=0 is-button-l=0 is-button-r=0 is-ctrl=0 "
          "is-double-click=0 is-shift=0 x=150 xbutton=2 y=160"}},
        {"click 9",
         {"mouse-xbutton button=4 is-alt=0 is-button-down=1 is-button-l=0 is-button-r=0 is-ctrl=0 "
          "is-double-click=0 is-shift=0 x=150 xbutton=1 y=160",
          "mouse-xbutton button=4 is-alt=0 is-button-down=0 is-button-l=0 is-button-r=0 is-ctrl=0 "
          "is-double-click=0 is-shift=0 x=150 xbutton=1 y=160"}},
        {"click 4", {"mouse-wheel delta=1 " + flags0}},
        {"click 5", {"mouse-wheel delta=-1 " + flags0}},
        {"click 6", {}},
        {"click 7", {}},
        {"keydown super mousedown 1",
         {"mouse-button button=82 is-alt=0 is-button-down=1 is-button-l=1 is-button-r=0 is-ctrl=0 "
          "is-double-click=0 is-right-click-simulated=1 is-shift=0 x=150 y=160"}},
        {"mouseup 1 keyup super",
         {"mouse-button button=76 is-alt=0 is-button-down=0 is-button-l=0 is-button-r=0 is-ctrl=0 "
          "is-double-click=0 is-shift=0 x=150 y=160"}},
    };
    for (const Case& c : cases)
    {
        newClickSequence(); // no click counting across cases
        take();
        ASSERT_TRUE(xdotool(c.command)) << c.command;
        pump(c.events.size());
        EXPECT_EQ(takeWithout("mouse-move"), c.events) << c.command;
    }

    // Clicks 2, 3, 4: "is-double-click" on even counts. The four presses count as one sequence when the
    // server took them within the interval (xdotool's marks around them are); a loaded machine that spread
    // them further sends them again.
    std::vector<int> doubles;
    const auto start = std::chrono::steady_clock::now();
    for (bool oneSequence = false; !oneSequence;)
    {
        ASSERT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(test::kEventWaitMs))
            << "the server never took four clicks within the interval";
        newClickSequence();
        take();
        unsigned long from = 0, to = 0;
        ASSERT_TRUE(xdotoolTimed(display, "click --repeat 4 --delay 20 1", from, to));
        oneSequence =
            ((to - from) & 0xffffffffUL) <= static_cast<unsigned long>(CUIClickCounter::kIntervalMs);
        pump(8);
        doubles.clear();
        for (const std::string& e : takeWithout("mouse-move"))
            if (e.find("is-button-down=1") != std::string::npos)
                doubles.push_back(e.find("is-double-click=1") != std::string::npos ? 1 : 0);
    }
    EXPECT_EQ(doubles, (std::vector<int>{0, 1, 0, 1}));

    // A move reports the pointer; leaving the window "mouse-exit".
    ASSERT_TRUE(xdotool("mousemove 160 170"));
    pump(1);
    EXPECT_EQ(take(),
              (std::vector<std::string>{
                  "mouse-move is-alt=0 is-button-l=0 is-button-r=0 is-ctrl=0 is-shift=0 x=160 y=170"}));
    ASSERT_TRUE(xdotool("mousemove 900 700"));
    pump(1);
    EXPECT_EQ(take(), (std::vector<std::string>{"mouse-exit"}));
}

TEST_F(X11PlatformTest, KeysGoToTheKeyFocusOwnerAsPrivateCodesOrCharacters)
{
    const std::string localeBefore = std::setlocale(LC_ALL, nullptr);
    EXPECT_FALSE(platform.usesInputMethod()); // the C locale: no input method
    CUISurface* s = open(CUISurfaceKind::kEmbedded, {0, 0, 400, 300}, parent);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(xdotool("mousemove 150 160"));
    pump(1);
    take();
    // No key-focus owner: keys are not ours.
    ASSERT_TRUE(xdotool("key a"));
    pump();
    EXPECT_EQ(takeWithout("mouse"), std::vector<std::string>{});

    platform.keyFocusSet(s);
    pump();
    take();
    struct Case
    {
        const char* key;
        int code;
        int shift;
    };
    const Case cases[] = {
        {"BackSpace", 0xE004, 0}, {"Tab", 0xE005, 0},    {"ISO_Left_Tab", 0xE005, 1}, {"Return", 0xE006, 0},
        {"KP_Enter", 0xE006, 0},  {"Escape", 0xE001, 0}, {"Delete", 0xE003, 0},       {"Home", 0xE007, 0},
        {"End", 0xE008, 0},       {"Prior", 0xE009, 0},  {"Next", 0xE00A, 0},         {"Left", 0xE00B, 0},
        {"Right", 0xE00C, 0},     {"Up", 0xE00D, 0},     {"Down", 0xE00E, 0},         {"a", 'a', 0},
        {"shift+a", 'A', 1},
    };
    for (const Case& c : cases)
    {
        ASSERT_TRUE(xdotool(std::string("key ") + c.key)) << c.key;
        pump(1);
        EXPECT_EQ(takeWithout("mouse"),
                  (std::vector<std::string>{"key-press is-alt=0 is-ctrl=0 is-shift=" +
                                            std::to_string(c.shift) + " keycode=" + std::to_string(c.code)}))
            << c.key;
    }
    // Control and Alt as "is-ctrl" and "is-alt".
    ASSERT_TRUE(xdotool("key ctrl+alt+b"));
    pump(1);
    EXPECT_EQ(takeWithout("mouse"),
              (std::vector<std::string>{"key-press is-alt=1 is-ctrl=1 is-shift=0 keycode=98"}));

    // A popup holding the key focus gets the keys the embedded surface receives.
    CUIRecordingListener popupListener;
    CUISurfaceRequest request;
    request.kind = CUISurfaceKind::kPopup;
    request.rect = {700, 500, 50, 50};
    request.parent = s;
    request.listener = &popupListener;
    CUISurface* popup = nullptr;
    ASSERT_EQ(platform.openSurface(request, popup), nullptr);
    opened.push_back(popup);
    platform.keyFocusSet(popup);
    ASSERT_TRUE(xdotool("key x"));
    pump();
    std::vector<std::string> popupKeys;
    for (const std::string& e : popupListener.events)
        if (e.rfind("key-press", 0) == 0)
            popupKeys.push_back(e);
    EXPECT_EQ(popupKeys, (std::vector<std::string>{"key-press is-alt=0 is-ctrl=0 is-shift=0 keycode=120"}));
    EXPECT_EQ(takeWithout("mouse"), std::vector<std::string>{});
    platform.keyFocusRelease(popup);
    platform.keyFocusSet(s);

    // Released: the keys are the host's again.
    platform.keyFocusRelease(s);
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    EXPECT_EQ(focus, parent); // the host's top-level
    ASSERT_TRUE(xdotool("key c"));
    pump();
    EXPECT_EQ(takeWithout("mouse"), std::vector<std::string>{});
    EXPECT_EQ(localeBefore, std::setlocale(LC_ALL, nullptr));
}

// Characters beyond ASCII: under C from the keysym, under a UTF-8 locale (set by the test, never by the
// platform) through the input method, where a dead key sends nothing and composes with the next key.
TEST_F(X11PlatformTest, CharactersUnderCAndUnderAUtf8LocaleWithADeadKey)
{
    // Spare key codes for the keysyms the default map lacks, so that xdotool finds them.
    KeySym syms[] = {XK_eacute, XK_EuroSign, XK_dead_acute};
    for (int i = 0; i < 3; ++i)
        XChangeKeyboardMapping(display, 250 + i, 1, &syms[i], 1);
    XSync(display, False);
    const std::string localeBefore = std::setlocale(LC_ALL, nullptr);
    struct Case
    {
        const char* keys;
        std::vector<std::string> events;
    };
    const std::vector<Case> cases = {
        {"eacute", {"key-press is-alt=0 is-ctrl=0 is-shift=0 keycode=233"}},
        {"EuroSign", {"key-press is-alt=0 is-ctrl=0 is-shift=0 keycode=8364"}},
        {"dead_acute", {}},
    };
    auto typeAll = [&](CX11Platform& p, CUIRecordingListener& l, const std::vector<Case>& table)
    {
        for (const Case& c : table)
        {
            ASSERT_TRUE(xdotool(std::string("key ") + c.keys)) << c.keys;
            XSync(display, False);
            runLoopUntil(loop, [&] { return l.events.size() >= c.events.size(); });
            loop.runFor(60);
            std::vector<std::string> keys;
            for (const std::string& e : l.events)
                if (e.rfind("key-press", 0) == 0)
                    keys.push_back(e);
            l.events.clear();
            EXPECT_EQ(keys, c.events) << c.keys;
        }
        (void)p;
    };

    CUISurface* s = open(CUISurfaceKind::kEmbedded, {0, 0, 400, 300}, parent);
    ASSERT_NE(s, nullptr);
    platform.keyFocusSet(s);
    loop.runFor(60);
    typeAll(platform, listener, cases);
    platform.keyFocusRelease(s);

    ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
    {
        CX11Platform utf8;
        ASSERT_EQ(utf8.open(), nullptr);
        EXPECT_TRUE(utf8.usesInputMethod());
        CUIRecordingListener l;
        CUISurfaceRequest request;
        request.kind = CUISurfaceKind::kEmbedded;
        request.rect = {0, 0, 400, 300};
        request.parentWindow = parent;
        request.listener = &l;
        CUISurface* u = nullptr;
        ASSERT_EQ(utf8.openSurface(request, u), nullptr);
        utf8.keyFocusSet(u);
        loop.runFor(60);
        // (Two dead keys in a row compose to the accent itself: the lone one comes last.)
        const std::vector<Case> withDeadKey = {
            cases[0],
            cases[1],
            {"dead_acute e", {"key-press is-alt=0 is-ctrl=0 is-shift=0 keycode=233"}},
            {"Escape", {"key-press is-alt=0 is-ctrl=0 is-shift=0 keycode=57345"}},
            cases[2],
        };
        typeAll(utf8, l, withDeadKey);
        utf8.closeSurface(u);
        EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C.UTF-8");
    }
    std::setlocale(LC_ALL, localeBefore.c_str());
    EXPECT_EQ(localeBefore, std::setlocale(LC_ALL, nullptr));
}

// A drag source on the test's connection speaking XDND 5: enter, position, drop, then the selection's data
// on request, until the target finishes. The platform's loop runs meanwhile.
struct DropResult
{
    bool statusAccepted = false;
    bool finished = false;
    bool finishedAccepted = false;
};

DropResult dragAndDrop(Display* d, CPollMainLoop& loop, Window target, const std::vector<std::string>& types,
                       const std::string& data)
{
    DropResult result;
    Window source = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    const Atom selection = XInternAtom(d, "XdndSelection", False);
    XSetSelectionOwner(d, selection, source, CurrentTime);
    auto send = [&](const char* type, long l1, long l2, long l3, long l4)
    {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = target;
        e.xclient.message_type = XInternAtom(d, type, False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = long(source);
        e.xclient.data.l[1] = l1;
        e.xclient.data.l[2] = l2;
        e.xclient.data.l[3] = l3;
        e.xclient.data.l[4] = l4;
        XSendEvent(d, target, False, NoEventMask, &e);
        XFlush(d);
    };
    long typeAtoms[3] = {0, 0, 0};
    for (size_t i = 0; i < types.size() && i < 3; ++i)
        typeAtoms[i] = long(XInternAtom(d, types[i].c_str(), False));
    send("XdndEnter", 5L << 24, typeAtoms[0], typeAtoms[1], typeAtoms[2]);
    send("XdndPosition", 0, (150L << 16) | 160L, CurrentTime, long(XInternAtom(d, "XdndActionCopy", False)));
    bool dropped = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(test::kEventWaitMs);
    while (!result.finished && std::chrono::steady_clock::now() < end)
    {
        loop.runOnce(10);
        while (XPending(d) > 0)
        {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == ClientMessage && e.xclient.message_type == XInternAtom(d, "XdndStatus", False))
            {
                result.statusAccepted = (e.xclient.data.l[1] & 1) != 0;
                if (!dropped)
                {
                    dropped = true;
                    send("XdndDrop", 0, CurrentTime, 0, 0);
                }
            }
            else if (e.type == ClientMessage &&
                     e.xclient.message_type == XInternAtom(d, "XdndFinished", False))
            {
                result.finished = true;
                result.finishedAccepted = (e.xclient.data.l[1] & 1) != 0;
            }
            else if (e.type == SelectionRequest)
            {
                const XSelectionRequestEvent& r = e.xselectionrequest;
                XChangeProperty(d, r.requestor, r.property, r.target, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(data.data()), int(data.size()));
                XEvent reply{};
                reply.xselection.type = SelectionNotify;
                reply.xselection.requestor = r.requestor;
                reply.xselection.selection = r.selection;
                reply.xselection.target = r.target;
                reply.xselection.property = r.property;
                reply.xselection.time = r.time;
                XSendEvent(d, r.requestor, False, NoEventMask, &reply);
                XFlush(d);
            }
        }
    }
    XDestroyWindow(d, source);
    XSync(d, False);
    return result;
}

TEST_F(X11PlatformTest, DroppedLocalFilesArriveAsPathsOtherDropsAreRefused)
{
    CUISurfaceRequest request;
    request.kind = CUISurfaceKind::kEmbedded;
    request.rect = {0, 0, 400, 300};
    request.parentWindow = parent;
    request.acceptsDroppedFiles = true;
    request.listener = &listener;
    CUISurface* s = nullptr;
    ASSERT_EQ(platform.openSurface(request, s), nullptr);
    opened.push_back(s);
    ASSERT_TRUE(xdotool("mousemove 150 160"));
    pump(1);
    take();
    const Window target = Window(s->windowId());
    {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        ASSERT_EQ(XGetWindowProperty(display, target, XInternAtom(display, "XdndAware", False), 0, 1, False,
                                     XA_ATOM, &type, &format, &items, &after, &data),
                  Success);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(items, 1u);
        EXPECT_EQ(reinterpret_cast<long*>(data)[0], 5); // version 5
        XFree(data);
    }

    DropResult r = dragAndDrop(display, loop, target, {"text/plain", "text/uri-list"},
                               "file:///tmp/a%20b.txt\r\n# a comment\r\nfile:///tmp/caf%C3%A9.wav\r\n"
                               "file://localhost/home/u/Take%202/x.wav\r\n");
    EXPECT_TRUE(r.statusAccepted);
    EXPECT_TRUE(r.finished && r.finishedAccepted);
    EXPECT_EQ(takeWithout("mouse"),
              (std::vector<std::string>{"drop-files 0='/tmp/a b.txt' 1='/tmp/caf\xc3\xa9.wav' "
                                        "2='/home/u/Take 2/x.wav' count=3 x=150 y=160"}));

    r = dragAndDrop(display, loop, target, {"text/uri-list"}, "http://example.com/a.wav\r\n");
    EXPECT_TRUE(r.statusAccepted);
    EXPECT_TRUE(r.finished);
    EXPECT_FALSE(r.finishedAccepted);
    EXPECT_EQ(takeWithout("mouse"), std::vector<std::string>{});

    r = dragAndDrop(display, loop, target, {"text/plain", "UTF8_STRING"}, "file:///tmp/a.txt");
    EXPECT_FALSE(r.statusAccepted);
    EXPECT_TRUE(r.finished);
    EXPECT_FALSE(r.finishedAccepted);
    EXPECT_EQ(takeWithout("mouse"), std::vector<std::string>{});
    XSync(display, False);
    EXPECT_EQ(g_testErrors, 0);
}

// While a popup is mapped it holds the pointer: another client cannot grab it, and a press on the host's
// window reaches the popup. Closing, unmapping or destroying the popup gives it back; a helper window never
// takes it.
TEST_F(X11PlatformTest, APopupHoldsThePointerUntilItGoes)
{
    auto otherGrabs = [&]
    {
        const int r = XGrabPointer(display, parent, False, ButtonPressMask, GrabModeAsync, GrabModeAsync,
                                   None, None, CurrentTime);
        if (r == GrabSuccess)
            XUngrabPointer(display, CurrentTime);
        XSync(display, False);
        return r == GrabSuccess;
    };
    CUISurface* embedded = open(CUISurfaceKind::kEmbedded, {0, 0, 320, 200}, parent);
    ASSERT_NE(embedded, nullptr);
    EXPECT_TRUE(otherGrabs());
    CUISurface* popup = open(CUISurfaceKind::kPopup, {700, 400, 120, 80}, 0, embedded, true);
    ASSERT_NE(popup, nullptr);
    EXPECT_FALSE(otherGrabs());
    pump();
    take();
    ASSERT_TRUE(xdotool("mousemove 450 350 click 1")); // the host's window, outside our surfaces
    pump(2);
    std::vector<std::string> presses;
    for (const std::string& e : take())
        if (e.rfind("mouse-button", 0) == 0)
            presses.push_back(e.substr(0, e.find(' ', 20)) +
                              (e.find("x=450 y=350") != std::string::npos ? " at" : ""));
    EXPECT_EQ(presses, (std::vector<std::string>{"mouse-button button=76 at", "mouse-button button=76 at"}));
    platform.closeSurface(popup);
    opened.pop_back();
    EXPECT_TRUE(otherGrabs());

    // Unmapped or destroyed by another client, a popup asks to be closed once (a destroyed mapped window is
    // unmapped first).
    auto closes = [&]
    {
        int count = 0;
        for (const std::string& e : take())
            count += e == "close-window" ? 1 : 0;
        return count;
    };
    popup = open(CUISurfaceKind::kPopup, {700, 400, 120, 80}, 0, embedded, true);
    EXPECT_FALSE(otherGrabs());
    pump();
    take();
    XUnmapWindow(display, Window(popup->windowId()));
    XSync(display, False);
    pump();
    EXPECT_TRUE(otherGrabs());
    EXPECT_EQ(closes(), 1);

    CUISurface* other = open(CUISurfaceKind::kPopup, {600, 400, 120, 80}, 0, embedded, true);
    EXPECT_FALSE(otherGrabs());
    pump();
    take();
    XDestroyWindow(display, Window(other->windowId()));
    XSync(display, False);
    pump();
    EXPECT_TRUE(otherGrabs());
    EXPECT_EQ(closes(), 1);

    open(CUISurfaceKind::kPopup, {500, 400, 120, 80}, 0, embedded, false); // a helper window
    EXPECT_TRUE(otherGrabs());
    XSync(display, False);
    EXPECT_EQ(g_testErrors, 0);

    // An X error of our connection gives the pointer back and asks the drop-down open at it to close once
    // (not the helper window, nor the popup closed before): a window of ours destroyed by another client and
    // moved before we heard of it, which reports its own "close-window" too.
    popup = open(CUISurfaceKind::kPopup, {700, 400, 120, 80}, 0, embedded, true);
    CUISurface* victim = open(CUISurfaceKind::kOwn, {300, 300, 50, 50});
    ASSERT_NE(victim, nullptr);
    EXPECT_FALSE(otherGrabs());
    pump();
    take();
    XDestroyWindow(display, Window(victim->windowId()));
    XSync(display, False);
    victim->setRect({310, 300, 50, 50});
    pump();
    EXPECT_TRUE(otherGrabs());
    pump();
    EXPECT_EQ(closes(), 2); // the destroyed victim's and the drop-down's

    // The same when another user of the connection (a paint's shared-memory probe) syncs and takes the error
    // before the platform's turn.
    popup = open(CUISurfaceKind::kPopup, {700, 400, 120, 80}, 0, embedded, true);
    victim = open(CUISurfaceKind::kOwn, {300, 300, 50, 50});
    ASSERT_NE(victim, nullptr);
    EXPECT_FALSE(otherGrabs());
    pump();
    take();
    XDestroyWindow(display, Window(victim->windowId()));
    XSync(display, False);
    victim->setRect({310, 300, 50, 50});
    CX11Connection* connection = nullptr;
    void* gc = nullptr;
    ASSERT_TRUE(platform.drawTarget(popup, connection, gc));
    connection->sync();
    EXPECT_NE(connection->takeError(), 0);
    pump();
    EXPECT_TRUE(otherGrabs());
    EXPECT_EQ(closes(), 2);

    // An error inside a probe's scope (the shared-memory attach that a forwarded display refuses) answers
    // the probe and leaves the drop-down open, holding the pointer.
    popup = open(CUISurfaceKind::kPopup, {700, 400, 120, 80}, 0, embedded, true);
    victim = open(CUISurfaceKind::kOwn, {300, 300, 50, 50});
    ASSERT_NE(victim, nullptr);
    pump();
    take();
    XDestroyWindow(display, Window(victim->windowId()));
    XSync(display, False);
    connection->sync();
    connection->expectErrors(true);
    victim->setRect({310, 300, 50, 50});
    connection->sync();
    connection->expectErrors(false);
    EXPECT_NE(connection->takeError(), 0);
    pump();
    EXPECT_FALSE(otherGrabs());
    EXPECT_EQ(closes(), 1); // the destroyed victim's only
}

// Minimising iconifies a window of our own (a window manager then unmaps it; without one the request is
// the client message the ICCCM asks for) and leaves an embedded surface alone.
TEST_F(X11PlatformTest, MinimisingAnOwnWindowAsksForItsIconicState)
{
    CUISurface* embedded = open(CUISurfaceKind::kEmbedded, {0, 0, 320, 200}, parent);
    CUISurface* own = open(CUISurfaceKind::kOwn, {300, 200, 200, 100});
    ASSERT_NE(own, nullptr);
    pump();
    platform.minimizeSurface(embedded);
    platform.minimizeSurface(own);
    XSync(display, False);
    XWindowAttributes attrs{};
    ASSERT_TRUE(XGetWindowAttributes(display, Window(embedded->windowId()), &attrs));
    EXPECT_EQ(attrs.map_state, IsViewable);
    EXPECT_EQ(g_testErrors, 0);
}

TEST_F(X11PlatformTest, DestroyingTheParentClosesOnceWithoutAnXErrorAndALaterCloseDoesNothing)
{
    CUISurface* s = open(CUISurfaceKind::kEmbedded, {0, 0, 400, 300}, parent);
    ASSERT_NE(s, nullptr);
    platform.keyFocusSet(s);
    pump(1);
    take();
    XDestroyWindow(display, parent);
    XSync(display, False);
    parent = None;
    pump(1);
    EXPECT_EQ(takeWithout("mouse"), (std::vector<std::string>{"close-window"}));
    EXPECT_FALSE(s->isAlive());
    s->setRect({0, 0, 10, 10});
    s->requestRedraw({0, 0, 5, 5});
    s->flushRedraw();
    platform.keyFocusRelease(s);
    platform.closeSurface(s);
    opened.clear();
    pump();
    EXPECT_EQ(take(), std::vector<std::string>{});
    XSync(display, False);
    EXPECT_EQ(g_testErrors, 0);
    EXPECT_EQ(platform.surfaceCount(), 0);

    // A listener that closes its surface while it handles "close-window" (as a renderer does).
    struct Closer : CUISurfaceListener
    {
        void handleSurfaceEvent(const char* event, CEventArgs*) noexcept override
        {
            if (std::string(event) == "close-window")
            {
                ++closes;
                platform->closeSurface(surface);
            }
        }
        CX11Platform* platform = nullptr;
        CUISurface* surface = nullptr;
        int closes = 0;
    } closer;
    parent = createParentWindow(display, 100, 100, 400, 300);
    CUISurfaceRequest request;
    request.kind = CUISurfaceKind::kEmbedded;
    request.rect = {0, 0, 50, 50};
    request.parentWindow = parent;
    request.listener = &closer;
    closer.platform = &platform;
    ASSERT_EQ(platform.openSurface(request, closer.surface), nullptr);
    XDestroyWindow(display, parent);
    XSync(display, False);
    parent = None;
    runLoopUntil(loop, [&] { return closer.closes > 0; });
    EXPECT_EQ(closer.closes, 1);
    EXPECT_EQ(platform.surfaceCount(), 0);
}

TEST_F(X11PlatformTest, ScreensWorkAreaPointerAndCursor)
{
    // Xvfb's one monitor; a work area set by xprop.
    ASSERT_EQ(runTool("xprop -root -f _NET_WORKAREA 32c -set _NET_WORKAREA '0, 24, 1440, 846'").size(), 0u);
    CUIRect area;
    ASSERT_TRUE(platform.monitorWorkAreaAt(700, 500, area));
    EXPECT_EQ(area, (CUIRect{0, 24, 1440, 846}));
    EXPECT_EQ(platform.mainWorkArea(), (CUIRect{0, 24, 1440, 846}));
    EXPECT_FALSE(platform.monitorWorkAreaAt(2000, 500, area)); // no screen
    EXPECT_FALSE(platform.monitorWorkAreaAt(-5, 10, area));
    runTool("xprop -root -remove _NET_WORKAREA");
    EXPECT_EQ(platform.mainWorkArea(), (CUIRect{0, 0, 1440, 900}));

    // Warping agrees with xdotool; the queries read what xdotool holds.
    platform.warpPointer(321, 234);
    EXPECT_NE(runTool("xdotool getmouselocation").find("x:321 y:234"), std::string::npos);
    platform.warpPointer(std::nan(""), 5); // not a position: nothing moves
    EXPECT_NE(runTool("xdotool getmouselocation").find("x:321 y:234"), std::string::npos);
    ASSERT_TRUE(xdotool("mousemove 400 300 keydown shift mousedown 3"));
    CUIInputState state;
    ASSERT_TRUE(platform.queryInput(state));
    EXPECT_EQ(state.x, 400.0);
    EXPECT_EQ(state.y, 300.0);
    EXPECT_TRUE(state.shift);
    EXPECT_TRUE(state.buttonR);
    EXPECT_FALSE(state.buttonL);
    EXPECT_FALSE(state.ctrl);
    ASSERT_TRUE(xdotool("mouseup 3 keyup shift"));

    // Hidden cursor: blank over our window (XFixes reads the cursor shown), normal again when shown and
    // after the window closes.
    CUISurface* s = open(CUISurfaceKind::kEmbedded, {0, 0, 400, 300}, parent);
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(xdotool("mousemove 200 200"));
    auto cursorShows = [&]
    {
        XSync(display, False);
        XFixesCursorImage* image = XFixesGetCursorImage(display);
        if (!image)
            return false;
        bool visible = false;
        for (int i = 0; i < image->width * image->height; ++i)
            visible = visible || (image->pixels[i] >> 24) != 0;
        XFree(image);
        return visible;
    };
    EXPECT_TRUE(cursorShows());
    platform.setCursorHidden(true);
    EXPECT_FALSE(cursorShows());
    platform.setCursorHidden(false);
    EXPECT_TRUE(cursorShows());
    platform.setCursorHidden(true);
    EXPECT_FALSE(cursorShows());
    platform.closeSurface(s);
    opened.clear();
    EXPECT_TRUE(cursorShows());
    platform.setCursorHidden(false);
    XSync(display, False);
    EXPECT_EQ(g_testErrors, 0);
}

TEST_F(X11PlatformTest, AfterTheLastCloseNoWatchOrWindowOfOursIsLeft)
{
    {
        CX11Platform second;
        ASSERT_EQ(second.open(), nullptr);
        EXPECT_EQ(CMainLoop::watchCount(), 4); // the connection and the wake-up of each
        CUISurfaceRequest request;
        request.kind = CUISurfaceKind::kPopup;
        request.rect = {10, 10, 20, 20};
        request.listener = &listener;
        CUISurface* s = nullptr;
        ASSERT_EQ(second.openSurface(request, s), nullptr);
        const Window id = Window(s->windowId());
        second.closeSurface(s);
        XWindowAttributes attrs{};
        XSync(display, False);
        g_testErrors = 0;
        EXPECT_FALSE(XGetWindowAttributes(display, id, &attrs));
        XSync(display, False);
        EXPECT_EQ(g_testErrors, 1); // BadWindow at the test's own handler: the window is gone
        g_testErrors = 0;
    }
    EXPECT_EQ(CMainLoop::watchCount(), 2);
    EXPECT_EQ(CMainLoop::timerCount(), 0);
}

} // namespace
