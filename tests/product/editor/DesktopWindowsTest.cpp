// The editor's own windows on a desktop: under the harness's window manager the preset manager, the settings
// and the correlation meter are managed dialogs of the host's window (title, class, owner, protocols, a
// title bar), open centred over it and whole on the screen; the window manager's close closes only the window
// it was sent to, the editor keeps drawing and the button opens the window again; a host that hides its
// window hides them with it; closing the editor closes them.
#include "CView.h"
#include "CWindowRenderer.h"
#include "EditorHarness.h"
#include "EventWait.h"
#include "RecordText.h"
#include "TestImage.h"
#include "TestXServer.h"
#include "TestXTools.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace zek::test
{
namespace
{

int g_badWindows = 0;

int countBadWindow(Display*, XErrorEvent* e)
{
    if (e->error_code == BadWindow)
        ++g_badWindows;
    return 0;
}

struct Dialog
{
    const char* button; // under the main window's button row
    const char* title;  // as the window manager shows it
};

// The Motif hints' bits: functions, then decorations.
constexpr long kMwmMove = 4;
constexpr long kMwmClose = 32;
constexpr long kMwmAll = 1;
constexpr long kMwmBorder = 2;
constexpr long kMwmTitle = 8;

const Dialog kDialogs[] = {
    {"button-preset-manager", "LMN-226 \u2013 Preset Manager"},
    {"button-settings", "LMN-226 \u2013 Settings"},
    {"button-meter", "LMN-226 \u2013 Correlation Meter"},
};

class DesktopWindowsTest : public EditorHarness
{
protected:
    CView* button(HarnessEditor* e, const char* name)
    {
        return dynamic_cast<CView*>(
            e->uiRoot()->findObject(CString((std::string("ui.main-window.button-row.") + name).c_str())));
    }
    // The newest window that opener made (a root view of its own among its children).
    static CWindowRenderer* madeBy(CView* opener)
    {
        for (int i = opener->childCount() - 1; i >= 0; --i)
            if (auto* v = dynamic_cast<CView*>(opener->childAt(i)); v && v->getAttrBool("is-root-view"))
                return dynamic_cast<CWindowRenderer*>(v->findObject(CString(".window-renderer")));
        return nullptr;
    }
    // A click on the opener; the window it made once the server shows it.
    CWindowRenderer* openDialog(HarnessEditor* e, const char* name)
    {
        CView* opener = button(e, name);
        EXPECT_NE(opener, nullptr) << name;
        if (!opener)
            return nullptr;
        const CLayoutRect r = opener->area()->totalRect();
        const double q = opener->area()->scale().invPixel;
        EXPECT_TRUE(xdotool("mousemove --window " + std::to_string(e->window()) + " " +
                            std::to_string(int((r.x + r.w / 2) * q)) + " " +
                            std::to_string(int((r.y + r.h / 2) * q)) + " click 1"));
        CWindowRenderer* w = nullptr;
        const bool shown = runUntil(
            [&]
            {
                w = madeBy(opener);
                return w && w->isOpen() && w->paintCount() > 0 &&
                       mapState(Window(w->nativeWindow())) == IsViewable &&
                       isSettled(Window(w->nativeWindow()));
            },
            kEventWaitMs);
        EXPECT_TRUE(shown) << name << "\n" << consoleLog();
        runFor(200);
        return shown ? w : nullptr;
    }
    int mapState(Window w)
    {
        XWindowAttributes a{};
        if (!XGetWindowAttributes(display, w, &a))
            return -1;
        return a.map_state;
    }
    // The window's rectangle on the screen (its content, without the window manager's frame).
    bool screenRect(Window w, int& x, int& y, int& width, int& height)
    {
        XWindowAttributes a{};
        Window child = 0;
        if (!XGetWindowAttributes(display, w, &a) ||
            !XTranslateCoordinates(display, w, DefaultRootWindow(display), 0, 0, &x, &y, &child))
            return false;
        width = a.width;
        height = a.height;
        return true;
    }
    // The four numbers of _NET_FRAME_EXTENTS (left, right, top, bottom); empty when the window has none.
    std::vector<long> frameExtents(Window w)
    {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        std::vector<long> out;
        if (XGetWindowProperty(display, w, XInternAtom(display, "_NET_FRAME_EXTENTS", False), 0, 4, False,
                               XA_CARDINAL, &type, &format, &items, &after, &data) == Success &&
            data && items == 4)
            out.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + 4);
        if (data)
            XFree(data);
        return out;
    }
    // The value of one property in xprop's listing (what follows "NAME(TYPE) = " up to the line's end).
    static std::string propertyLine(const std::string& props, const std::string& start)
    {
        const size_t at = props.find(start);
        if (at == std::string::npos)
            return {};
        const size_t from = at + start.size();
        const size_t end = props.find('\n', from);
        return props.substr(from, end == std::string::npos ? std::string::npos : end - from);
    }
    // The numbers of a comma-separated list ("0x3, 0x24, 0x1a"), in any base C reads.
    static std::vector<long> numbers(const std::string& list)
    {
        std::vector<long> out;
        const char* at = list.c_str();
        while (*at)
        {
            char* end = nullptr;
            const long v = std::strtol(at, &end, 0);
            if (end == at)
                break;
            out.push_back(v);
            at = end;
            while (*at == ',' || *at == ' ')
                ++at;
        }
        return out;
    }
    // Whether a comma-separated atom list names the atom (whole names: MAXIMIZE_HORZ is not MAXIMIZE).
    static bool hasAtom(const std::string& list, const std::string& atom)
    {
        for (size_t at = list.find(atom); at != std::string::npos; at = list.find(atom, at + 1))
        {
            const size_t end = at + atom.size();
            if ((at == 0 || list[at - 1] == ' ') && (end == list.size() || list[end] == ','))
                return true;
        }
        return false;
    }
    // The _NET_WM_STATE request that adds both maximised states, sent to the root as the EWMH asks.
    void askMaximise(Window w)
    {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = 1; // add
        e.xclient.data.l[1] = long(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
        e.xclient.data.l[2] = long(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False));
        e.xclient.data.l[3] = 1; // an application's request
        XSendEvent(display, DefaultRootWindow(display), False,
                   SubstructureRedirectMask | SubstructureNotifyMask, &e);
        XFlush(display);
    }
    void sendDelete(Window w)
    {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, w, False, NoEventMask, &e);
        XFlush(display);
    }
    bool exists(Window w)
    {
        XSync(display, False);
        g_badWindows = 0;
        XErrorHandler previous = XSetErrorHandler(countBadWindow);
        XWindowAttributes a{};
        XGetWindowAttributes(display, w, &a);
        XSync(display, False);
        XSetErrorHandler(previous);
        return g_badWindows == 0;
    }
};

TEST_F(DesktopWindowsTest, TheDialogsAreManagedTitledAndCentredOverTheHostsWindow)
{
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen()) << e->failure;
    int hx = 0, hy = 0, hw = 0, hh = 0;
    ASSERT_TRUE(screenRect(host, hx, hy, hw, hh));
    char hostId[32];
    std::snprintf(hostId, sizeof hostId, "0x%lx", host);
    for (const Dialog& d : kDialogs)
    {
        SCOPED_TRACE(d.button);
        CWindowRenderer* w = openDialog(e, d.button);
        ASSERT_NE(w, nullptr);
        const Window id = Window(w->nativeWindow());
        const std::string props = runTool("xprop -id " + std::to_string(id));
        for (const std::string& line :
             {std::string("_NET_WM_NAME(UTF8_STRING) = \"") + d.title + "\"",
              std::string("WM_CLASS(STRING) = \"lmn-226\", \"LMN-226\""),
              std::string("WM_PROTOCOLS(ATOM): protocols  WM_DELETE_WINDOW"),
              std::string("_NET_WM_PID(CARDINAL) = ") + std::to_string(getpid()),
              std::string("WM_TRANSIENT_FOR(WINDOW): window id # ") + hostId,
              std::string("_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_DIALOG")})
            EXPECT_NE(props.find(line), std::string::npos) << line << "\n" << props;
        // What it asks of any window manager (the Motif hints): functions move and close alone; a title bar
        // and a border.
        const std::vector<long> motif = numbers(propertyLine(props, "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = "));
        ASSERT_EQ(motif.size(), 5u) << props;
        EXPECT_EQ(motif[0] & 3, 3) << "functions and decorations both given";
        EXPECT_EQ(motif[1], kMwmMove | kMwmClose);
        EXPECT_EQ(motif[2] & (kMwmAll | kMwmTitle | kMwmBorder), kMwmTitle | kMwmBorder);
        // What this window manager then offers (it writes them on the window): move and close, and neither
        // resize nor maximise. openbox keeps minimise on every dialog whatever the hints say, so it is not
        // asked about here.
        const std::string actions = propertyLine(props, "_NET_WM_ALLOWED_ACTIONS(ATOM) = ");
        for (const char* offered : {"_NET_WM_ACTION_MOVE", "_NET_WM_ACTION_CLOSE"})
            EXPECT_TRUE(hasAtom(actions, offered)) << offered << "\n" << props;
        for (const char* refused :
             {"_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT"})
            EXPECT_FALSE(hasAtom(actions, refused)) << refused << "\n" << props;
        // The window manager decorated it: a frame with a title bar.
        const std::vector<long> extents = frameExtents(id);
        ASSERT_EQ(extents.size(), 4u) << props;
        EXPECT_GT(extents[2], 10) << "no title bar";
        // Whole on the screen, title bar included, and centred over the host's window.
        int x = 0, y = 0, width = 0, height = 0;
        ASSERT_TRUE(screenRect(id, x, y, width, height));
        EXPECT_GE(x - extents[0], 0);
        EXPECT_GE(y - extents[2], 0);
        EXPECT_LE(x + width + extents[1], CTestXServer::kWidth);
        EXPECT_LE(y + height + extents[3], CTestXServer::kHeight);
        EXPECT_NEAR(x + width / 2.0, hx + hw / 2.0, 1.5) << x << "," << y << " host " << hx << "," << hy;
        EXPECT_NEAR(y + height / 2.0, hy + hh / 2.0, 1.5) << x << "," << y << " host " << hx << "," << hy;
        // Asked to maximise (as a pager or a key binding asks the window manager), it keeps its size.
        askMaximise(id);
        runFor(300);
        int mx = 0, my = 0, mw = 0, mh = 0;
        ASSERT_TRUE(screenRect(id, mx, my, mw, mh));
        EXPECT_EQ(mw, width);
        EXPECT_EQ(mh, height);
        EXPECT_EQ(runTool("xprop -id " + std::to_string(id) + " _NET_WM_STATE").find("MAXIMIZED"),
                  std::string::npos);
    }
}

TEST_F(DesktopWindowsTest, TheWindowManagersCloseClosesOnlyThatWindowAndTheEditorClosesThemAll)
{
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen()) << e->failure;
    std::vector<CWindowRenderer*> open;
    for (const Dialog& d : kDialogs)
    {
        open.push_back(openDialog(e, d.button));
        ASSERT_NE(open.back(), nullptr) << d.button;
    }
    // Alt+F4 on the manager, as the window manager sends it.
    sendDelete(Window(open[0]->nativeWindow()));
    ASSERT_TRUE(runUntil([&] { return madeBy(button(e, kDialogs[0].button)) == nullptr; })) << consoleLog();
    for (size_t i = 1; i < open.size(); ++i)
        EXPECT_EQ(mapState(Window(open[i]->nativeWindow())), IsViewable) << kDialogs[i].button;
    // The editor goes on drawing, and its button brings the manager back.
    ASSERT_TRUE(e->isOpen());
    const uint32_t paints = e->renderer()->paintCount();
    e->renderer()->rootView()->invalidate();
    EXPECT_TRUE(runUntil([&] { return e->renderer()->paintCount() > paints; }));
    open[0] = openDialog(e, kDialogs[0].button);
    ASSERT_NE(open[0], nullptr);

    // A host that hides its window hides our dialogs with it, and shows them with it again.
    XUnmapWindow(display, host);
    XSync(display, False);
    for (size_t i = 0; i < open.size(); ++i)
        EXPECT_TRUE(runUntil([&] { return mapState(Window(open[i]->nativeWindow())) == IsUnmapped; }))
            << kDialogs[i].button;
    XMapWindow(display, host);
    XSync(display, False);
    for (size_t i = 0; i < open.size(); ++i)
        EXPECT_TRUE(runUntil([&] { return mapState(Window(open[i]->nativeWindow())) == IsViewable; }))
            << kDialogs[i].button;

    // Closing the editor closes every window of it.
    std::vector<Window> ids;
    for (CWindowRenderer* w : open)
        ids.push_back(Window(w->nativeWindow()));
    e->close();
    for (size_t i = 0; i < ids.size(); ++i)
        EXPECT_FALSE(exists(ids[i])) << kDialogs[i].button;
}

// The dialogs open when the host closes the editor come back with its next opening, each where it stood: the
// manager where the user moved it, the settings centred as they opened.
TEST_F(DesktopWindowsTest, TheEditorsDialogsComeBackWhereTheyStoodWhenItReopens)
{
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen()) << e->failure;
    CWindowRenderer* manager = openDialog(e, kDialogs[0].button);
    CWindowRenderer* settings = openDialog(e, kDialogs[1].button);
    ASSERT_TRUE(manager && settings);
    int sx = 0, sy = 0, sw = 0, sh = 0;
    ASSERT_TRUE(screenRect(Window(settings->nativeWindow()), sx, sy, sw, sh));
    int mx = 0, my = 0, mw = 0, mh = 0;
    ASSERT_TRUE(screenRect(Window(manager->nativeWindow()), mx, my, mw, mh));
    const std::pair<int, int> first{mx, my};
    // The user moves the manager (as the window manager's title bar does).
    XMoveWindow(display, Window(manager->nativeWindow()), 300, 420);
    XSync(display, False);
    // The window manager moves it, and the window reads its new place at its position timer's next tick
    // (the place its close stores), however late a loaded machine does both.
    EXPECT_TRUE(runUntil(
        [&]
        {
            screenRect(Window(manager->nativeWindow()), mx, my, mw, mh);
            return std::pair{mx, my} != first && manager->actualPosX() == mx && manager->actualPosY() == my;
        }))
        << first.first << "," << first.second << " -> " << mx << "," << my << ", read "
        << manager->actualPosX() << "," << manager->actualPosY();

    e->close();
    ASSERT_TRUE(e->open()) << e->failure;
    CWindowRenderer* again[2] = {nullptr, nullptr};
    ASSERT_TRUE(runUntil(
        [&]
        {
            for (int i = 0; i < 2; ++i)
            {
                again[i] = madeBy(button(e, kDialogs[i].button));
                if (!again[i] || !again[i]->isOpen() || !isSettled(Window(again[i]->nativeWindow())))
                    return false;
            }
            return true;
        },
        kEventWaitMs))
        << consoleLog();
    runFor(300);
    int x = 0, y = 0, w = 0, h = 0;
    ASSERT_TRUE(screenRect(Window(again[0]->nativeWindow()), x, y, w, h));
    EXPECT_NEAR(x, mx, 1);
    EXPECT_NEAR(y, my, 1);
    ASSERT_TRUE(screenRect(Window(again[1]->nativeWindow()), x, y, w, h));
    EXPECT_NEAR(x, sx, 1);
    EXPECT_NEAR(y, sy, 1);
    // The meter was not open: it stays closed.
    EXPECT_EQ(madeBy(button(e, kDialogs[2].button)), nullptr);
}

// The server closes the plug-in's X connection (a client kill from the test's own connection) with the
// editor and the manager open: the host's window stays, the audio goes on, and the next attached draws the
// editor on a new connection as its golden shows it.
TEST_F(DesktopWindowsTest, AKilledConnectionCostsOnlyItsWindows)
{
    HarnessEditor* e = open();
    ASSERT_TRUE(e->isOpen()) << e->failure;
    ASSERT_TRUE(e->startAudio(TestSignal{TestSignal::Kind::kSame, 1000.0, 0.5}));
    ASSERT_NE(openDialog(e, kDialogs[0].button), nullptr);
    const Window editorWindow = e->window();
    XKillClient(display, editorWindow);
    XSync(display, False);
    // Noticed: the windows on it are given up, the host's window is untouched.
    EXPECT_TRUE(runUntil([&] { return !e->renderer() || !e->renderer()->isOpen(); }, kEventWaitMs))
        << consoleLog();
    EXPECT_TRUE(exists(host));
    EXPECT_EQ(mapState(host), IsViewable);
    const int64_t frames = e->audio()->framesRendered();
    EXPECT_TRUE(runUntil([&] { return e->audio()->framesRendered() > frames + 4800; }, kEventWaitMs));

    // The host's next attached (after its removed) opens the editor again, as it first shows: without the
    // tone's levels.
    e->stopAudio();
    e->close();
    ASSERT_TRUE(e->open()) << e->failure << consoleLog();
    ASSERT_TRUE(runUntil([&] { return e->renderer() && e->renderer()->paintCount() > 0; }, kEventWaitMs));
    // The pointer off the window: no control shows its hover look.
    ASSERT_TRUE(xdotool("mousemove 1400 880"));
    EXPECT_TRUE(showsGolden(
        e->renderer(), [&] { return capture(*e); }, ZEK_EDITOR_GOLDENS, "main-100"));
    ASSERT_NE(openDialog(e, kDialogs[0].button), nullptr);
}

} // namespace
} // namespace zek::test
