// The product's editor held for a benchmark program's whole run in the editor harness (tests/product/editor):
// the harness's start-up once for the program, a host window of the session's own on the harness's server,
// and the editor in it.
#pragma once

#include "CAudioWrapperVST3.h"
#include "CWindowRenderer.h"
#include "EditorHarness.h"

#include <benchmark/benchmark.h>

#include <memory>

#include <X11/Xlib.h>

namespace zek::test
{

struct EditorSession
{
    Display* display = nullptr;
    Window host = 0;
    std::unique_ptr<HarnessEditor> editor;

    // The harness's start-up (once for the program) and the session's host window, shown: false when the
    // server does not answer.
    bool openHost()
    {
        if (display)
            return true;
        static bool started = false;
        if (!started)
        {
            EditorHarness::SetUpTestSuite();
            CAudioWrapperVST3::setEditorEnabled(true);
            started = true;
        }
        display = XOpenDisplay(nullptr);
        if (!display)
            return false;
        host = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1400, 800, 0, 0, 0);
        XMapWindow(display, host);
        XSync(display, False);
        return true;
    }
    // The editor opened in the host window (on the instance made before, if one was, as a host makes it long
    // before its editor opens), its run loop turned in 10 ms slices until the window has painted once (at
    // most turns of them): false when it did not open.
    bool openEditor(int turns = 200)
    {
        if (!editor)
            editor = std::make_unique<HarnessEditor>(host);
        if (!editor->open())
            return false;
        for (int i = 0; i < turns && (!editor->renderer() || editor->renderer()->paintCount() == 0); ++i)
            editor->frame()->runFor(10);
        return true;
    }
    // The editor closes while the loops and the server are still there, then the host window and the
    // connection.
    void close()
    {
        editor.reset();
        if (display)
        {
            XDestroyWindow(display, host);
            XCloseDisplay(display);
            display = nullptr;
        }
    }
};

// A benchmark program's run: its registered cases, then the library shut down. The program closes its
// sessions after it.
inline int runBenchmarks(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace zek::test
