// Proof in a real host's GUI: Ardour 7, started on a private Xvfb with a session whose one track holds
// LMN-226 and whose saved GUI state has the plug-in's own window open, embeds the product's editor: a window
// of the editor's size at the stored scale 1.0 (558 x 214), made by the plug-in's own X connection, inside
// Ardour's plug-in window; it shows the main window as the in-house harness renders it (the delay and phase
// panels match the harness's golden); and closing the window and then Ardour (its "Quit Ardour?" answered)
// ends the host with status 0 and no X error in its log.
//
// One GUI run (about half a minute) serves every test. A run that Ardour ends with one of its known heap
// faults (knownHostFault) runs once more; any other failure fails. ZEK_KEEP_ARDOUR keeps the work folder with
// Ardour's log; the capture is written as "ardour-editor.actual.png" in the working directory, the first
// capture that looked painted as "ardour-editor.first.png".
#include "ArdourHost.h"
#include "TestImage.h"
#include "TestXServer.h"
#include "TestXTools.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{

using namespace zek::test::ardour;
using zek::test::TestImage;

constexpr int kEditorWidth = 558;
constexpr int kEditorHeight = 214;
constexpr const char* kSession = "zekeditor";
constexpr const char* kEditorTitle = "Editor: LMN-226";
constexpr int kAttempts = 2;
// Ardour's start (engine, session, plug-in) takes some 25 s here; its quit a few.
constexpr int kStartSeconds = 45;
constexpr int kPaintSeconds = 10;
constexpr int kQuitSeconds = 20;

// Windows may vanish between a query and the next request (Ardour's dialogs, the plug-in's view at quit):
// errors on the test's connection are counted, never fatal.
int xErrors = 0;
int countXError(Display*, XErrorEvent*)
{
    ++xErrors;
    return 0;
}

std::string windowName(Display* display, Window window)
{
    char* name = nullptr;
    std::string text;
    if (XFetchName(display, window, &name) && name)
    {
        text = name;
        XFree(name);
    }
    return text;
}

std::vector<Window> children(Display* display, Window window)
{
    Window root = 0;
    Window parent = 0;
    Window* list = nullptr;
    unsigned count = 0;
    std::vector<Window> out;
    if (XQueryTree(display, window, &root, &parent, &list, &count) && list)
    {
        out.assign(list, list + count);
        XFree(list);
    }
    return out;
}

bool viewable(Display* display, Window window, XWindowAttributes& attributes)
{
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

// The first viewable top-level window whose name satisfies the test; 0 when none.
Window findTopLevel(Display* display, const std::function<bool(const std::string&)>& matches)
{
    for (Window window : children(display, DefaultRootWindow(display)))
    {
        XWindowAttributes attributes;
        if (viewable(display, window, attributes) && matches(windowName(display, window)))
            return window;
    }
    return 0;
}

// Resource ids carry their client's base above the low 21 bits (Xvfb's default of 256 clients).
bool sameClient(Window a, Window b)
{
    return (a & ~XID(0x1fffff)) == (b & ~XID(0x1fffff));
}

// The first viewable window of the given size below window (depth first) that another X client than
// window's made; 0 when none.
Window findForeignDescendant(Display* display, Window window, Window top, int width, int height)
{
    for (Window child : children(display, window))
    {
        XWindowAttributes attributes;
        if (!viewable(display, child, attributes))
            continue;
        if (attributes.width == width && attributes.height == height && !sameClient(child, top))
            return child;
        if (Window found = findForeignDescendant(display, child, top, width, height))
            return found;
    }
    return 0;
}

// Every viewable window below window, as "id width x height" lines, for a failure's message.
std::string describeTree(Display* display, Window window, const std::string& indent = "")
{
    std::string text;
    for (Window child : children(display, window))
    {
        XWindowAttributes attributes;
        if (!viewable(display, child, attributes))
            continue;
        char line[96];
        std::snprintf(line, sizeof line, "0x%lx %d x %d\n", child, attributes.width, attributes.height);
        text += indent + line + describeTree(display, child, indent + "  ");
    }
    return text;
}

void sendDeleteWindow(Display* display, Window window)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XSync(display, False);
}

// A window drawn by the editor: hardly any black (an unpainted window is all black here) and many colours
// (text and knobs, not one flat fill).
bool painted(const TestImage& image)
{
    if (image.rgb.empty())
        return false;
    size_t black = 0;
    std::set<uint32_t> colours;
    for (int32_t y = 0; y < image.height; ++y)
        for (int32_t x = 0; x < image.width; ++x)
        {
            const uint8_t* p = image.at(x, y);
            black += p[0] == 0 && p[1] == 0 && p[2] == 0;
            colours.insert(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
        }
    return black * 10 < size_t(image.width) * size_t(image.height) && colours.size() > 32;
}

TestImage crop(const TestImage& image, int32_t x0, int32_t y0, int32_t width, int32_t height)
{
    TestImage out(width, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
        {
            const uint8_t* from = image.at(x0 + x, y0 + y);
            uint8_t* to = out.at(x, y);
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
        }
    return out;
}

bool waitFor(int seconds, const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return true;
}

long long msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
        .count();
}

// The delay and phase panels hold nothing that depends on the host (the meters and the undo history do).
constexpr int32_t kPanelsX = 0, kPanelsY = 88, kPanelsWidth = 350, kPanelsHeight = 126;

bool panelsMatch(const TestImage& golden, const TestImage& shot)
{
    return zek::test::imagesMatch(crop(golden, kPanelsX, kPanelsY, kPanelsWidth, kPanelsHeight),
                                  crop(shot, kPanelsX, kPanelsY, kPanelsWidth, kPanelsHeight), 0);
}

// What one GUI run found.
struct GuiRun
{
    Window editor = 0;
    Window view = 0;
    std::string tree;
    TestImage shot;
    TestImage firstPainted;
    long long firstPaintMs = -1;
    long long settledMs = -1;
    bool paintedInTime = false;
    bool hiddenOnClose = false;
    int status = -1;
    std::string log;
};

class ProductArdourEditor : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (!installed())
            return;
        host = std::make_unique<ArdourHost>(ZEK_PRODUCT_ARDOUR_EDITOR_WORK_DIR, ZEK_PRODUCT_BUNDLE);
        scanned = host->scan();
        if (scanned.status != 0)
            return;
        made = host->runScript(fs::path(ZEK_PRODUCT_ARDOUR_SCRIPTS_DIR) / "editor_session.lua", 0);
        if (!made.done || !host->openPluginWindowOnLoad(kSession, "Editor", "LMN-226", setupError))
            return;
        host->prepareGui();
        if (!server.start())
        {
            setupError = "Xvfb does not start";
            return;
        }
        display = XOpenDisplay(server.displayName().c_str());
        if (!display)
        {
            setupError = "no connection to " + server.displayName();
            return;
        }
        XSetErrorHandler(countXError);
        for (int attempt = 1; attempt <= kAttempts; ++attempt)
        {
            std::error_code ignored;
            fs::remove(host->sessionDir() / (std::string(kSession) + ".pending"),
                       ignored); // no crash recovery
            run = runGui();
            const std::string fault = knownHostFault(run.log);
            if (run.status == 0 || fault.empty())
                break;
            std::printf("Ardour ended with its known fault \"%s\" (attempt %d of %d):\n%s\n", fault.c_str(),
                        attempt, kAttempts, run.log.c_str());
        }
    }

    static void TearDownTestSuite()
    {
        if (display)
            XCloseDisplay(display);
        display = nullptr;
        server.stop();
        host.reset();
    }

    void SetUp() override
    {
        ASSERT_TRUE(installed()) << kNotInstalled;
        ASSERT_EQ(scanned.status, 0) << scanned.output;
        ASSERT_TRUE(made.done) << made.output;
        ASSERT_TRUE(display) << setupError;
        ASSERT_TRUE(setupError.empty()) << setupError;
    }

    static GuiRun runGui()
    {
        GuiRun found;
        ArdourGui gui(*host, host->sessionDir() / (std::string(kSession) + ".ardour"), server.displayName());
        if (!gui.started())
        {
            found.log = "Ardour's GUI does not start";
            return found;
        }
        waitFor(kStartSeconds,
                [&]
                {
                    found.editor = findTopLevel(display, [](const std::string& name)
                                                { return name.rfind(kEditorTitle, 0) == 0; });
                    found.view = found.editor ? findForeignDescendant(display, found.editor, found.editor,
                                                                      kEditorWidth, kEditorHeight)
                                              : 0;
                    return found.view || !gui.running();
                });
        if (found.editor)
            found.tree = describeTree(display, found.editor);
        if (found.view)
        {
            // The panels are waited for until they show what the harness renders (or the bound passes): the
            // first paint reaches the server sector by sector, and on a loaded machine a capture may fall
            // between two of them (the window's background where a sector is still to come).
            TestImage golden;
            const bool haveGolden =
                zek::test::readPng(std::string(ZEK_EDITOR_GOLDENS) + "/main-100.png", golden);
            const auto start = std::chrono::steady_clock::now();
            found.paintedInTime = waitFor(kPaintSeconds,
                                          [&]
                                          {
                                              found.shot = zek::test::captureWindow(
                                                  display, found.view, 0, 0, kEditorWidth, kEditorHeight);
                                              if (!painted(found.shot))
                                                  return false;
                                              if (found.firstPainted.rgb.empty())
                                              {
                                                  found.firstPainted = found.shot;
                                                  found.firstPaintMs = msSince(start);
                                              }
                                              return !haveGolden || panelsMatch(golden, found.shot);
                                          }) ||
                                  !found.firstPainted.rgb.empty();
            found.settledMs = msSince(start);
            writePng("ardour-editor.actual.png", found.shot);
            if (!found.firstPainted.rgb.empty())
                writePng("ardour-editor.first.png", found.firstPainted);
            std::printf("first painted after %lld ms, panels as the harness's after %lld ms\n",
                        static_cast<long long>(found.firstPaintMs), static_cast<long long>(found.settledMs));
            sendDeleteWindow(display, found.editor);
            found.hiddenOnClose = waitFor(5,
                                          [&]
                                          {
                                              XWindowAttributes attributes;
                                              return !viewable(display, found.editor, attributes);
                                          });
        }
        quit(gui);
        found.status = gui.wait(kQuitSeconds);
        found.log = gui.log();
        return found;
    }

    // Asks Ardour's main window to close and answers its "Quit Ardour?" with its default button, Yes.
    static void quit(ArdourGui& gui)
    {
        const auto isMain = [](const std::string& name)
        { return name.size() > 9 && name.compare(name.size() - 9, 9, " - Ardour") == 0; };
        const Window main = findTopLevel(display, isMain);
        if (!main)
            return;
        sendDeleteWindow(display, main);
        waitFor(kQuitSeconds,
                [&]
                {
                    // The question is a small unnamed window of its own; without a window manager it takes
                    // the keyboard only when given the focus.
                    for (Window window : children(display, DefaultRootWindow(display)))
                    {
                        XWindowAttributes attributes;
                        if (window != main && viewable(display, window, attributes) &&
                            attributes.width > 50 && windowName(display, window).empty())
                        {
                            XSetInputFocus(display, window, RevertToParent, CurrentTime);
                            XSync(display, False);
                            zek::test::xdotool("key Return");
                        }
                    }
                    return !gui.running();
                });
    }

    static std::unique_ptr<ArdourHost> host;
    static RunResult scanned;
    static SessionRun made;
    static std::string setupError;
    static zek::test::CTestXServer server;
    static Display* display;
    static GuiRun run;
};

std::unique_ptr<ArdourHost> ProductArdourEditor::host;
RunResult ProductArdourEditor::scanned;
SessionRun ProductArdourEditor::made;
std::string ProductArdourEditor::setupError;
zek::test::CTestXServer ProductArdourEditor::server;
Display* ProductArdourEditor::display = nullptr;
GuiRun ProductArdourEditor::run;

TEST_F(ProductArdourEditor, ArdourEmbedsTheEditorAtItsStoredSize)
{
    ASSERT_NE(run.editor, 0u) << "Ardour shows no window \"" << kEditorTitle << "...\"\n" << run.log;
    // The view is the plug-in's own window (not one of Ardour's) at the editor's size.
    EXPECT_NE(run.view, 0u) << "no " << kEditorWidth << " x " << kEditorHeight
                            << " window of the plug-in's in Ardour's plug-in window:\n"
                            << run.tree << run.log;
}

TEST_F(ProductArdourEditor, TheEmbeddedEditorShowsTheMainWindow)
{
    ASSERT_NE(run.view, 0u) << run.log;
    ASSERT_TRUE(run.paintedInTime) << "the editor stays unpainted (see ardour-editor.actual.png)";
    // The delay and phase panels hold nothing that depends on the host (the meters and the undo history
    // do): there the host shows what the harness renders.
    TestImage golden;
    ASSERT_TRUE(zek::test::readPng(std::string(ZEK_EDITOR_GOLDENS) + "/main-100.png", golden));
    ASSERT_EQ(golden.width, kEditorWidth);
    ASSERT_EQ(golden.height, kEditorHeight);
    EXPECT_TRUE(zek::test::imagesMatch(crop(golden, kPanelsX, kPanelsY, kPanelsWidth, kPanelsHeight),
                                       crop(run.shot, kPanelsX, kPanelsY, kPanelsWidth, kPanelsHeight), 0));
}

TEST_F(ProductArdourEditor, ClosingTheEditorAndArdourLeavesNoCrash)
{
    ASSERT_NE(run.view, 0u) << run.log;
    EXPECT_TRUE(run.hiddenOnClose) << "the editor's window stays up after its close";
    EXPECT_EQ(run.status, 0) << run.log;
    for (const char* error : {"X Error", "X Window System error"})
        EXPECT_EQ(run.log.find(error), std::string::npos) << run.log;
    EXPECT_EQ(knownHostFault(run.log), "") << run.log;
}

} // namespace
