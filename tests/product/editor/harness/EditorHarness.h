// The editor harness: the product's editor as a host shows it, in a test program under a private Xvfb with a
// window manager (openbox) on it. The
// program runs the module's start-up with the product's resources and creators (its shared data, fonts and
// image sets) and the product's editor content over a user-interface data set (the product's
// "UserInterface.xml", or a compiled data set file a test names with useDataSet); an
// instance of the glue's CAudioWrapperVST3 makes the view, which the in-house host's PlugFrame drives (its
// run loop is the main loop while the editor is open) inside a host window of the server. The settings go to
// a fresh folder per program (XDG_CONFIG_HOME), removed when the program ends unless ZEK_KEEP_HARNESS is set;
// PATH starts with the folder of the recording fake helpers (zenity, kdialog, xdg-open), which write what
// they were given into ZEK_FAKE_LOG.
//
// Each instance has the host's recording component handler (handler(): its calls) and, once started, the
// host's audio thread playing a test signal through its processor (HarnessAudio.h), to which the handler
// forwards the edits it receives.
//
// Use: derive a fixture from EditorHarness, open(scale), drive it (runFor, xdotool, the view's calls), look
// at it (capture, tree objects through uiRoot), close. Every open editor is closed by TearDown.
// Threads: the test's thread is the host's main thread.
#pragma once

#include "CAudioWrapperVST3.h"
#include "CAudioWrapperVST3Editor.h"
#include "EventWait.h"
#include "HarnessAudio.h"
#include "HostObjects.h"
#include "PlugFrame.h"
#include "TestImage.h"
#include "TestXServer.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <memory>
#include <string>
#include <vector>

namespace zek
{
class CWindowRenderer;
class CObject;
class CTextView;
} // namespace zek

namespace zek::test
{

// One plug-in instance with its editor view in the harness's host window.
class HarnessEditor
{
public:
    HarnessEditor(Window parent);
    ~HarnessEditor();
    HarnessEditor(const HarnessEditor&) = delete;
    HarnessEditor& operator=(const HarnessEditor&) = delete;

    // createView, setFrame and attached; false (with the reason in failure) when any of them fails.
    bool open();
    // removed, then the view goes.
    void close();
    bool isOpen() const { return m_attached; }

    Steinberg::IPlugView* view() const { return m_view.get(); }
    CAudioWrapperVST3Editor* editor() const;
    CAudioWrapperVST3* instance() const { return m_instance; }
    zek::test::vst3::PlugFrame* frame() const { return m_frame.get(); }
    // The editor's tree (null while closed) and its main window's renderer.
    CObject* uiRoot() const;
    CWindowRenderer* renderer() const;
    // The editor's X window (the child of the host window), 0 while closed.
    Window window() const;
    // The host's recording handler of this instance (its calls; forwarding and echo).
    HarnessHandler& handler() const { return *m_handler; }
    Steinberg::Vst::IEditController* controller() const;
    // The host's audio thread on this instance's processor: started with a signal (the handler's edits go to
    // it from then on), stopped by stopAudio, close or the instance's end. Null before the first start.
    // Unpaced, the thread renders as fast as it can (see HarnessAudio::start).
    bool startAudio(const TestSignal& signal, HarnessAudioObserver* observer = nullptr, bool paced = true);
    void stopAudio();
    HarnessAudio* audio() const { return m_audio.get(); }
    // The audio side made ahead of its start (points sent to it now reach the first block).
    HarnessAudio& prepareAudio();
    std::string failure;

private:
    Window m_parent;
    CAudioWrapperVST3* m_instance = nullptr;
    Steinberg::IPtr<zek::test::vst3::HostApplication> m_host;
    Steinberg::IPtr<HarnessHandler> m_handler;
    std::unique_ptr<HarnessAudio> m_audio;
    Steinberg::IPtr<zek::test::vst3::PlugFrame> m_frame;
    Steinberg::IPtr<Steinberg::IPlugView> m_view;
    bool m_attached = false;
};

class EditorHarness : public ::testing::Test
{
public:
    // The program's start-up: server, settings folder, fake helpers on PATH, the application.
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    // A compiled user-interface data set file to load instead of the product's, from the next open on
    // ("UserInterface.xml" names the product's again).
    static void useDataSet(const std::string& path);

protected:
    void SetUp() override;
    void TearDown() override;

    // Stores "ui-scale" (as text: "1.75", "abc" ...) for the next createView; empty removes it.
    void setStoredScale(const std::string& text);
    // A new instance with its editor open at the stored scale, run until its window has painted once.
    HarnessEditor* open();
    // Runs the host's run loop (the newest open editor's frame) for ms milliseconds.
    void runFor(int ms);
    // Runs until done() or ms have passed (by default a bound far beyond any load); done()'s last answer.
    template<class F>
    bool runUntil(F done, int ms = test::kEventWaitMs)
    {
        for (int waited = 0; waited < ms; waited += 10)
        {
            if (done())
                return true;
            runFor(10);
        }
        return done();
    }
    // Runs until the editor's audio thread has finished a block it began after this call: whatever was handed
    // to the audio side before (a parameter the window sent, an edit, a new signal) was taken at that block's
    // start, however slowly the thread runs. False when no such block came under the bound of an event (or
    // the audio never started).
    bool runUntilTheAudioThreadTookIt(HarnessEditor* editor);
    // Presses sent from now on start a new click sequence: runs until the server's time has passed the
    // double-click interval the window reads since this call, so that no press the server took before counts
    // on, however quickly the case follows (a fast machine) or the pointer came back to the same point. Every
    // gesture that presses a button where an earlier one pressed calls it first. True (the server's clock
    // always moves on), so that it chains with a gesture's other steps.
    bool newClickSequence();
    // A double-click of the left button where the pointer is, in a new click sequence: its two presses taken
    // within the double-click interval, or sent again (in another new sequence) when a loaded machine spread
    // them further, so the window saw a double-click. False when xdotool failed or that never came under the
    // bound of an event.
    bool doubleClick();
    // The edit box a click opened on the read-out (its ".temp-editbox.readout"), once it is there and holds
    // the keyboard; nullptr when either did not come under the bound of an event.
    CTextView* focusedEditBox(CObject* readout);
    // Nothing of the window waits for a paint: it painted, and no view's layout or repaint request nor a
    // dirty sector is left (a fade or a morph asks again at its next tick: a case waits for its end itself).
    static bool paintedAll(CWindowRenderer* r);
    // Runs until the window painted after this call and nothing waits for a paint then: a change the case
    // made reached the screen, however long a loaded machine takes (under the bound of an event).
    bool runUntilRepainted(CWindowRenderer* r);
    // The picture shot() takes once the window is at rest and it matches the golden "<directory>/<name>.png"
    // within the tolerance (under the bound of an event; a loaded machine paints late, never differently).
    // Without a golden, or while the goldens are written, the picture of the window at rest.
    template<class Shot>
    TestImage restingPicture(CWindowRenderer* r, Shot shot, const std::string& directory,
                             const std::string& name,
                             const ImageTolerance& tolerance = ImageTolerance{0, "exact"})
    {
        TestImage golden;
        const bool waits = goldenToWaitFor(directory, name, golden);
        (void)runUntil(
            [&]
            { return paintedAll(r) && (!waits || imagesMatch(golden, shot(), tolerance.maxDifference)); });
        return shot();
    }
    // That picture compared as matchesGolden does.
    template<class Shot>
    testing::AssertionResult showsGolden(CWindowRenderer* r, Shot shot, const std::string& directory,
                                         const std::string& name,
                                         const ImageTolerance& tolerance = ImageTolerance{0, "exact"})
    {
        return matchesGolden(restingPicture(r, shot, directory, name, tolerance), directory, name, tolerance);
    }
    // The window manager is done with the window: a popup (override-redirect) at once, a window it manages
    // once it has taken it (WM_STATE); a click sent before may meet the manager's own grab.
    bool isSettled(Window w);
    // What the server shows of the editor's window.
    TestImage capture(const HarnessEditor& editor);
    // The ink of a text in a rectangle of a picture (window pixels, clamped to it): its pixels far from the
    // rectangle's commonest colour (the field or row behind the text), whatever the two colours are.
    struct Ink
    {
        int32_t width = 0;
        int32_t height = 0;
        std::vector<uint8_t> on;
        int32_t count = 0;
    };
    static Ink inkIn(const TestImage& picture, int32_t x, int32_t y, int32_t width, int32_t height);
    // The fewest pixels in which two inks of one size differ, b shifted by up to maxShift pixels either way
    // on both axes (a text drawn at another inset); the ink shifted out counts as differing.
    static int32_t inkDistance(const Ink& a, const Ink& b, int32_t maxShift);
    // An edit box's selection over its first line's glyphs in a picture of its window (window pixels): the
    // commonest colour over the line's glyphs (the band's, when it lies there) reaches, inside the box, from
    // within 3 pixels of the line's top to three quarters of its height at least, and starts within 3 pixels
    // of the text's left edge; the wrapper's first band rectangle holds the line.
    static testing::AssertionResult selectionOverGlyphs(CTextView* box, const TestImage& picture);
    // The host window's children (the editors' windows), with the size of each.
    struct ChildWindow
    {
        Window id;
        int width;
        int height;
    };
    std::vector<ChildWindow> children();
    // What the module has logged so far (its console's log file).
    static std::string consoleLog();
    // The fake helpers' log (one record per call: its argv, one argument a line) and its reset.
    static std::string fakeLog();
    static void clearFakeLog();
    // The folder of the fake helpers (on PATH) and its hiding (no helper on PATH).
    static void hideFakeHelpers(bool hidden);

    Display* display = nullptr;
    Window host = 0;
    std::vector<std::unique_ptr<HarnessEditor>> editors;
};

} // namespace zek::test
