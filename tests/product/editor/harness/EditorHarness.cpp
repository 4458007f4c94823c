/*
 * Runs a plug-in editor under a private X server for the tests and gives them ways to drive it and
 * look at it. The suite's set-up prepares the environment, the server and the application once per
 * program, in file-level state that the suites share. Each test then gets its own display
 * connection and host window, and each editor in it joins an instance, a host frame and a view.
 * The waiting helpers come down to runFor, which turns the newest open editor's frame, so windows
 * paint and take input only while a helper runs. The picture helpers work on captured pixels and
 * judge text and selections by colour counts, not by fixed colours.
 */
#include "EditorHarness.h"
#include "EventWait.h"

#include "Application.h"
#include "CAppData.h"
#include "CConsole.h"
#include "CEmbeddedResources.h"
#include "CLayoutGraph.h"
#include "CObject.h"
#include "CResourceReader.h"
#include "CSectorMap.h"
#include "CTextView.h"
#include "CTextWrapper.h"
#include "CUIInputRules.h"
#include "CView.h"
#include "CViewArea.h"
#include "CWindowRenderer.h"
#include "ObjectServices.h"
#include "ProductCreators.h"
#include "ProductEditor.h"
#include "TestXTools.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <unistd.h>

// The product's embedded-resource table (zek_product_resources).
extern const zek::CEmbeddedResourceEntry zekEmbeddedResources[];

namespace zek::test
{

using namespace Steinberg;

namespace
{

CTestXServer g_server;
bool g_serverUp = false;
// Read by registerHarness when the application starts and replaced by useDataSet, which may run
// before or after that.
std::string g_dataSet = "UserInterface.xml";
std::string g_folder;
// The PATH with the fakes' folder in front, kept so that hideFakeHelpers can put it back after
// hiding them.
std::string g_path;

// Handed to the module as a plain callback without arguments, which is why the data set's name
// comes from a global.
void registerHarness() noexcept
{
    registerProductCreators();
    registerProductEditor(g_dataSet.c_str());
}

// Later suites of the same program return at once, since the application outlives the suite that
// started it. The log path, the services and the module contents are set before startApplication,
// so that the start-up already finds them.
void startApplicationOnce()
{
    if (theApplication())
        return;
    CConsole::setLogFilePath((g_folder + "/console.log").c_str());
    // The settings stores and the poster of bridged events, as the module's globals build them.
    initObjectServices();
    setModuleContents({zekEmbeddedResources, &registerHarness});
    CResourceReader::setFileFallback(true);
    CErrorRecord* err = startApplication();
    EXPECT_EQ(err, nullptr) << "the module's start-up failed";
    freeError(err);
}

} // namespace

// --- one instance and its editor

HarnessEditor::HarnessEditor(Window parent) : m_parent(parent)
{
    // The instance is held by a plain pointer: the reference that new gives is handed back by
    // release in the destructor. The other host objects are held by smart pointers that take over
    // their first reference.
    m_instance = new CAudioWrapperVST3();
    m_host = owned(new zek::test::vst3::HostApplication());
    m_handler = owned(new HarnessHandler());
    // The handler knows its controller before it is given to the instance, and the instance gets
    // it only after a successful initialize. After a failure open refuses to go on, because
    // failure is then not empty.
    m_handler->controller = controller();
    if (m_instance->initialize(static_cast<Vst::IHostApplication*>(m_host.get())) != kResultOk)
        failure = "initialize failed";
    else
        m_instance->setComponentHandler(m_handler);
    m_frame = owned(new zek::test::vst3::PlugFrame());
}

// Takes things down in the reverse of their use: the view leaves the window, the audio thread
// stops, and only then is the instance terminated and released, so neither of them works on a
// terminated instance.
HarnessEditor::~HarnessEditor()
{
    close();
    stopAudio();
    m_instance->terminate();
    m_instance->release();
}

// Each step that fails writes its own reason and returns, and m_attached becomes true only after
// all have passed. That flag is what isOpen, uiRoot and close go by.
bool HarnessEditor::open()
{
    if (!failure.empty())
        return false;
    m_view = owned(m_instance->createView("editor"));
    if (!m_view)
    {
        failure = "createView answered no view";
        return false;
    }
    if (m_view->setFrame(m_frame) != kResultOk)
    {
        failure = "setFrame failed";
        return false;
    }
    if (m_view->attached(reinterpret_cast<void*>(uintptr_t(m_parent)), kPlatformTypeX11EmbedWindowID) !=
        kResultOk)
    {
        failure = "attached failed";
        // The view was not attached, so it is dropped here without the removed call that close
        // makes for an attached one.
        m_view = nullptr;
        return false;
    }
    m_attached = true;
    return true;
}

// Can be called again, or after an open that failed: removed is sent only to an attached view, and
// the frame is taken away before the last reference held here goes.
void HarnessEditor::close()
{
    if (m_view && m_attached)
        m_view->removed();
    m_attached = false;
    if (m_view)
        m_view->setFrame(nullptr);
    m_view = nullptr;
}

Vst::IEditController* HarnessEditor::controller() const
{
    return static_cast<Vst::IEditController*>(m_instance);
}

bool HarnessEditor::startAudio(const TestSignal& signal, HarnessAudioObserver* observer, bool paced)
{
    // The handler learns of the audio side only after a start that worked, so edits are not
    // forwarded to a thread that is not running.
    if (!prepareAudio().start(signal, observer, paced))
        return false;
    m_handler->audio = m_audio.get();
    return true;
}

// Makes the audio side once and then returns the same object, so points sent to it before
// startAudio are still there when it starts.
HarnessAudio& HarnessEditor::prepareAudio()
{
    if (!m_audio)
        m_audio = std::make_unique<HarnessAudio>(static_cast<Vst::IComponent*>(m_instance),
                                                 static_cast<Vst::IAudioProcessor*>(m_instance));
    return *m_audio;
}

void HarnessEditor::stopAudio()
{
    // Forwarding ends before the thread does. The audio object itself stays, so audio() still
    // answers it and a later startAudio uses it again.
    m_handler->audio = nullptr;
    if (m_audio)
        m_audio->stop();
}

CAudioWrapperVST3Editor* HarnessEditor::editor() const
{
    return static_cast<CAudioWrapperVST3Editor*>(m_view.get());
}

CObject* HarnessEditor::uiRoot() const
{
    // The attached flag is tested first because editor() casts the view without a check and gives
    // null when there is none.
    return m_attached ? editor()->userInterfaceRoot() : nullptr;
}

CWindowRenderer* HarnessEditor::renderer() const
{
    CObject* root = uiRoot();
    return root ? dynamic_cast<CWindowRenderer*>(root->findObject(CString("ui.main-window.window-renderer")))
                : nullptr;
}

Window HarnessEditor::window() const
{
    CWindowRenderer* r = renderer();
    return r ? Window(r->nativeWindow()) : 0;
}

// --- the fixture

void EditorHarness::SetUpTestSuite()
{
    // The folder's name doubles as the mark that the environment is prepared, so a second suite
    // skips the whole block.
    if (g_folder.empty())
    {
        std::string folder = ::testing::TempDir() + "zek-editor-harness-XXXXXX";
        // mkdtemp replaces the X's in the string's own buffer. If it fails, the shared temporary
        // folder serves instead, and the test below keeps that one from being deleted at exit.
        g_folder = mkdtemp(folder.data()) ? folder : ::testing::TempDir();
        // The program's settings, logs and files go with it (ZEK_KEEP_HARNESS=1 keeps them to be read).
        if (g_folder != ::testing::TempDir() && !std::getenv("ZEK_KEEP_HARNESS"))
            std::atexit(
                []
                {
                    std::error_code ignored;
                    std::filesystem::remove_all(g_folder, ignored);
                });
        setenv("XDG_CONFIG_HOME", (g_folder + "/config").c_str(), 1);
        setenv("ZEK_FAKE_LOG", (g_folder + "/fake.log").c_str(), 1);
        const char* path = std::getenv("PATH");
        g_path = std::string(ZEK_HARNESS_FAKES) + ":" + (path ? path : "/usr/bin:/bin");
        setenv("PATH", g_path.c_str(), 1);
        // Keeps XOpenDisplay(nullptr) from reaching the display the program was launched on if the
        // private server does not start.
        unsetenv("DISPLAY");
        // A desktop's window manager on the server, as users have one: our dialogs are managed.
        g_serverUp = g_server.start() && g_server.startWindowManager();
    }
    startApplicationOnce();
}

void EditorHarness::TearDownTestSuite()
{
}

// Before the start-up only the name is stored and registerHarness passes it on; afterwards the
// editor content has to be registered again for the next open to use it.
void EditorHarness::useDataSet(const std::string& path)
{
    g_dataSet = path;
    if (theApplication())
        registerProductEditor(g_dataSet.c_str());
}

void EditorHarness::SetUp()
{
    ASSERT_TRUE(g_serverUp) << "Xvfb could not be started";
    ASSERT_NE(theApplication(), nullptr);
    CAudioWrapperVST3::setEditorEnabled(true);
    display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    host = XCreateSimpleWindow(display, DefaultRootWindow(display), 20, 20, 1200, 800, 0, 0, 0x202020);
    XMapWindow(display, host);
    XSync(display, False);
    // The window manager takes the host's window first (it reparents it into its frame): an editor opened
    // meanwhile would meet a window that is not viewable.
    for (int waited = 0; waited < test::kEventWaitMs; waited += 10)
    {
        XWindowAttributes a{};
        if (isSettled(host) && XGetWindowAttributes(display, host, &a) && a.map_state == IsViewable)
            break;
        usleep(10000);
    }
    // The scale, PATH and the fakes' log outlive a test, so each test starts by resetting them.
    setStoredScale("");
    hideFakeHelpers(false);
    clearFakeLog();
}

void EditorHarness::TearDown()
{
    // The editors go first, because their windows are children of the host window destroyed below.
    // The display is null when SetUp stopped early, and then there is nothing to destroy.
    editors.clear();
    CAudioWrapperVST3::setEditorEnabled(false);
    if (display)
    {
        XDestroyWindow(display, host);
        XCloseDisplay(display);
        display = nullptr;
    }
}

void EditorHarness::setStoredScale(const std::string& text)
{
    CAppData::setString(appDataLocal(), CString("ui-scale"), CString(text.c_str()), nullptr);
}

// Answers the editor even when opening failed, with the failure already recorded by EXPECT_TRUE,
// so a test has to ask isOpen before it uses the tree. The fixture owns the editor until TearDown.
HarnessEditor* EditorHarness::open()
{
    editors.push_back(std::make_unique<HarnessEditor>(host));
    HarnessEditor* e = editors.back().get();
    EXPECT_TRUE(e->open()) << e->failure << "\n" << consoleLog();
    if (!e->isOpen())
        return e;
    const bool painted = runUntil(
        [&]
        {
            CWindowRenderer* r = e->renderer();
            return r && r->paintCount() > 0;
        },
        kEventWaitMs);
    EXPECT_TRUE(painted) << "the editor's window never painted";
    return e;
}

void EditorHarness::runFor(int ms)
{
    // Searches from the newest editor backwards and runs just the first open one. With none open
    // it only sleeps, and usleep takes microseconds, hence the factor 1000.
    for (auto it = editors.rbegin(); it != editors.rend(); ++it)
        if ((*it)->isOpen())
        {
            (*it)->frame()->runFor(ms);
            return;
        }
    usleep(useconds_t(ms) * 1000);
}

bool EditorHarness::newClickSequence()
{
    waitOutServerInterval(display, CUIClickCounter::kIntervalMs, [this](int ms) { runFor(ms); });
    return true;
}

bool EditorHarness::doubleClick()
{
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(kEventWaitMs))
    {
        if (!newClickSequence())
            return false;
        // Both presses lie between the two marks: within the interval when these are.
        unsigned long from = 0, to = 0;
        if (!xdotoolTimed(display, "click --repeat 2 --delay 20 1", from, to))
            return false;
        // X server times are 32-bit milliseconds that wrap, while unsigned long may be 64 bits
        // wide. The mask keeps the difference right across the wrap: from 0xfffffff0 to 0x10 gives
        // 0x20, that is 32 ms.
        if (((to - from) & 0xffffffffUL) <= static_cast<unsigned long>(CUIClickCounter::kIntervalMs))
            return true;
    }
    return false;
}

bool EditorHarness::runUntilTheAudioThreadTookIt(HarnessEditor* editor)
{
    const HarnessAudio* audio = editor ? editor->audio() : nullptr;
    if (!audio)
        return false;
    const int64_t from = audio->framesRendered();
    // Two blocks, because the one under way may have taken its input before this call. If a block
    // had 512 frames and 1024 were rendered, the wait is for 2048: the block ending at 1536 may be
    // too old, the one ending at 2048 began after the call.
    return runUntil([&] { return audio->framesRendered() >= from + 2 * HarnessAudio::kBlock; });
}

TestImage EditorHarness::capture(const HarnessEditor& editor)
{
    // Makes the server handle this connection's pending requests before the picture is taken. A
    // closed editor or a window that cannot be queried gives an empty image.
    XSync(display, False);
    const Window w = editor.window();
    XWindowAttributes attributes{};
    if (!w || !XGetWindowAttributes(display, w, &attributes))
        return TestImage();
    return captureWindow(display, w, 0, 0, attributes.width, attributes.height);
}

// A null or closed renderer, or one that has not painted yet, counts as not painted, so a wait on
// this keeps running instead of ending too early.
bool EditorHarness::paintedAll(CWindowRenderer* r)
{
    if (!r || !r->isOpen() || r->paintCount() == 0 || !r->sectorMap() ||
        r->sectorMap()->dirtyKeys().count() > 0)
        return false;
    CView* root = r->rootView();
    const CLayoutGraph* graph = root && root->area() ? root->area()->graph() : nullptr;
    // Without a root view, area or graph the loop does not run, and the sector check above alone
    // decides.
    for (int32_t list = 0; graph && list < kLayoutListCount; ++list)
        if (graph->pendingCount(ELayoutList(list)) > 0)
            return false;
    return true;
}

CTextView* EditorHarness::focusedEditBox(CObject* readout)
{
    CTextView* box = nullptr;
    const bool focused = runUntil(
        [&]
        {
            // Looked up afresh on each poll, since the box appears only some time after the click
            // and a pointer from an earlier poll might be stale.
            box = dynamic_cast<CTextView*>(readout->findObject(CString(".temp-editbox.readout")));
            return box != nullptr && box->hasKeyFocus();
        });
    return focused ? box : nullptr;
}

// Works in two passes: the first counts the colours to find the background, the second marks the
// pixels far from it. On a tie the lowest RGB value wins, as the map is ordered and the comparison
// strict.
EditorHarness::Ink EditorHarness::inkIn(const TestImage& picture, int32_t x, int32_t y, int32_t width,
                                        int32_t height)
{
    // The far edges are clamped from the unclamped start, so a rectangle partly outside shrinks
    // rather than moves: x -5 with width 20 gives columns 0 to 14. One wholly outside gives an
    // empty ink.
    const int32_t x0 = std::clamp(x, 0, picture.width);
    const int32_t y0 = std::clamp(y, 0, picture.height);
    const int32_t x1 = std::clamp(x + width, x0, picture.width);
    const int32_t y1 = std::clamp(y + height, y0, picture.height);
    Ink ink;
    ink.width = x1 - x0;
    ink.height = y1 - y0;
    ink.on.assign(size_t(ink.width) * size_t(ink.height), 0);
    std::map<uint32_t, int32_t> colours;
    for (int32_t j = y0; j < y1; ++j)
        for (int32_t i = x0; i < x1; ++i)
        {
            const uint8_t* c = picture.at(i, j);
            ++colours[(uint32_t(c[0]) << 16) | (uint32_t(c[1]) << 8) | c[2]];
        }
    uint32_t back = 0;
    int32_t most = -1;
    for (const auto& [colour, n] : colours)
        if (n > most)
        {
            most = n;
            back = colour;
        }
    const int b[3] = {int(back >> 16), int((back >> 8) & 0xFF), int(back & 0xFF)};
    for (int32_t j = y0; j < y1; ++j)
        for (int32_t i = x0; i < x1; ++i)
        {
            const uint8_t* c = picture.at(i, j);
            const int d = std::max({std::abs(c[0] - b[0]), std::abs(c[1] - b[1]), std::abs(c[2] - b[2])});
            // The largest difference of the three channels decides. On a background of 0x202020, a
            // pixel of 0x606060 differs by exactly 64 and is not ink, while 0x616161 is; fainter
            // antialiased edges drop out this way.
            if (d > 64)
            {
                ink.on[size_t(j - y0) * size_t(ink.width) + size_t(i - x0)] = 1;
                ++ink.count;
            }
        }
    return ink;
}

// Tries each shift in the square, so maxShift 1 means 9 placements, and keeps the smallest count.
// Inks of different sizes are not compared: they get the sum of both counts, as if no pixel were
// shared.
int32_t EditorHarness::inkDistance(const Ink& a, const Ink& b, int32_t maxShift)
{
    if (a.width != b.width || a.height != b.height)
        return a.count + b.count;
    int32_t best = a.count + b.count;
    for (int32_t dy = -maxShift; dy <= maxShift; ++dy)
        for (int32_t dx = -maxShift; dx <= maxShift; ++dx)
        {
            int32_t differ = 0;
            for (int32_t j = 0; j < a.height; ++j)
                for (int32_t i = 0; i < a.width; ++i)
                {
                    // Pixel (i, j) of a is held against (i + dx, j + dy) of b, and a place outside
                    // b counts as empty.
                    const int32_t bi = i + dx;
                    const int32_t bj = j + dy;
                    const bool inB = bi >= 0 && bj >= 0 && bi < b.width && bj < b.height &&
                                     b.on[size_t(bj) * size_t(b.width) + size_t(bi)];
                    differ += (a.on[size_t(j) * size_t(a.width) + size_t(i)] != 0) != inB;
                }
            // b's ink shifted out of the rectangle differs as well.
            for (int32_t j = 0; j < b.height; ++j)
                for (int32_t i = 0; i < b.width; ++i)
                    if (b.on[size_t(j) * size_t(b.width) + size_t(i)] &&
                        (i - dx < 0 || j - dy < 0 || i - dx >= a.width || j - dy >= a.height))
                        ++differ;
            best = std::min(best, differ);
        }
    return best;
}

testing::AssertionResult EditorHarness::selectionOverGlyphs(CTextView* box, const TestImage& picture)
{
    CTextWrapper* w = box->wrapper();
    // The paragraph's lines and the selection rectangles are read from the layout, so it is
    // brought up to date first.
    w->updateLayout();
    if (w->paragraph(0).text.length() == 0 || w->paragraph(0).lines.count() == 0)
        return testing::AssertionFailure()
               << "the box holds no text (" << w->paragraphCount() << " paragraphs)";
    const CTextWrapper::Line& line = *w->paragraph(0).lines[0];
    const CTextWrapper::Rect band = w->selectionRects()[0];
    std::ostringstream out;
    // First check, in the wrapper's own units: the band must match the line within half a unit
    // vertically, and more loosely in x and width. A mismatch is noted and the pixel check still
    // runs, so one failure message can hold both.
    if (std::fabs(band.y - line.y) > 0.5 || std::fabs(band.h - line.height) > 0.5 ||
        std::fabs(band.x - line.x) > 1.0 || std::fabs(band.w - line.width) > 2.0)
        out << "band rectangle " << band.x << "," << band.y << " " << band.w << "x" << band.h
            << " against the line's " << line.x << "," << line.y << " " << line.width << "x" << line.height
            << "; ";
    // The line lies relative to the box and the box relative to the window, so their sum times q
    // gives window pixels. With the box at y 10, the line at 2 and q 1.5, the line starts at row
    // 18.
    const CLayoutRect b = box->area()->totalRect();
    const double q = box->area()->scale().invPixel;
    std::map<uint32_t, int> counts;
    for (auto y = int32_t((b.y + line.y) * q); y < int32_t((b.y + line.y + line.height) * q); ++y)
        for (auto x = int32_t((b.x + line.x) * q); x < int32_t((b.x + line.x + line.width) * q); ++x)
            if (x >= 0 && y >= 0 && x < picture.width && y < picture.height)
            {
                const uint8_t* c = picture.at(x, y);
                ++counts[(uint32_t(c[0]) << 16) | (uint32_t(c[1]) << 8) | c[2]];
            }
    uint32_t bandRgb = 0;
    int most = 0;
    for (const auto& [rgb, n] : counts)
        if (n > most)
        {
            most = n;
            bandRgb = rgb;
        }
    const uint8_t probe[3] = {uint8_t(bandRgb >> 16), uint8_t(bandRgb >> 8), uint8_t(bandRgb)};
    // The extremes start inverted, so if no pixel in the box has the band's colour, bottom stays
    // -1 and the check below fails.
    int32_t top = picture.height, bottom = -1, left = picture.width;
    for (auto y = std::max(0, int32_t(b.y * q)); y < int32_t((b.y + b.h) * q) && y < picture.height; ++y)
        for (auto x = std::max(0, int32_t(b.x * q)); x < int32_t((b.x + b.w) * q) && x < picture.width; ++x)
            if (std::equal(probe, probe + 3, picture.at(x, y)))
            {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
                left = std::min(left, x);
            }
    const int32_t lineTop = int32_t((b.y + line.y) * q);
    const int32_t lineLeft = int32_t((b.x + line.x) * q);
    // Second check, in pixels. For a line starting at row 18 with height 16 and q 1.5, the band
    // may start at rows 15 to 21 and must reach row 36, three quarters of the way to the line's
    // end at 42.
    if (top > lineTop + 3 || top < lineTop - 3 || bottom < int32_t((b.y + line.y + line.height * 0.75) * q) ||
        std::abs(left - lineLeft) > 3)
        out << "band pixels rows " << top << "-" << bottom << " from column " << left
            << " against the line's rows " << lineTop << "-" << int32_t((b.y + line.y + line.height) * q)
            << " from column " << lineLeft;
    if (out.str().empty())
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << out.str();
}

bool EditorHarness::runUntilRepainted(CWindowRenderer* r)
{
    // Taken before the loop runs, so paints already done do not count. A null renderer waits out
    // the whole bound and then gives false.
    const uint32_t since = r ? r->paintCount() : 0;
    return runUntil([&] { return r && r->paintCount() > since && paintedAll(r); });
}

bool EditorHarness::isSettled(Window w)
{
    XWindowAttributes a{};
    if (!w || !XGetWindowAttributes(display, w, &a))
        return false;
    if (a.override_redirect)
        return true;
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    // XGetWindowProperty also returns Success for a property that does not exist and then reports
    // the type None, so both have to be tested.
    const bool managed =
        XGetWindowProperty(display, w, XInternAtom(display, "WM_STATE", False), 0, 2, False, AnyPropertyType,
                           &type, &format, &items, &after, &data) == Success &&
        type != None;
    if (data)
        XFree(data);
    return managed;
}

std::vector<EditorHarness::ChildWindow> EditorHarness::children()
{
    std::vector<ChildWindow> out;
    // Lets the server finish this connection's earlier requests, so the list shows their effect.
    // If the query fails, the result is empty.
    XSync(display, False);
    Window root = 0;
    Window up = 0;
    Window* list = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, host, &root, &up, &list, &count))
        return out;
    for (unsigned i = 0; i < count; ++i)
    {
        XWindowAttributes a{};
        XGetWindowAttributes(display, list[i], &a);
        out.push_back({list[i], a.width, a.height});
    }
    if (list)
        XFree(list);
    return out;
}

// Reads the log from its beginning on each call. A log that does not exist yet gives an empty
// string.
std::string EditorHarness::consoleLog()
{
    std::ifstream in(g_folder + "/console.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Needs SetUpTestSuite to have run, since it sets the variable that names the log for the fakes
// and for these two methods.
std::string EditorHarness::fakeLog()
{
    std::ifstream in(std::getenv("ZEK_FAKE_LOG"));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void EditorHarness::clearFakeLog()
{
    // Opening with trunc is what empties the log, or creates it empty, so fakeLog then holds only
    // later calls.
    std::ofstream(std::getenv("ZEK_FAKE_LOG"), std::ios::trunc).flush();
}

// Changes this process's own PATH, so it affects programs launched afterwards and holds until the
// next call; SetUp restores the fakes for each test.
void EditorHarness::hideFakeHelpers(bool hidden)
{
    // Without the fakes' folder PATH holds only /nonexistent, so that no installed helper is found either.
    setenv("PATH", hidden ? "/nonexistent" : g_path.c_str(), 1);
}

} // namespace zek::test
