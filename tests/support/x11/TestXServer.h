// The private X server of the tests that need a display: Xvfb on a display number it picks itself
// (-displayfd), no TCP, no reset when the last client leaves (a resetting server refuses the next test's
// connection), one 1440 x 900 screen of depth 24. start sets DISPLAY for the process and its children; a
// suite fails its tests when the server does not start, it never skips them.
//
// Also the capture of what a window shows (XGetImage) as a TestImage, for the goldens of TestImage.h.
//
// A program that needs a window manager (title bars, placement, WM_DELETE_WINDOW as a desktop sends it)
// starts openbox on the server with startWindowManager; the server's stop ends it first, by its pid.
//
// Life cycle: one server per test program, started in SetUpTestSuite (or on first use) and stopped in
// TearDownTestSuite or at exit.
#pragma once

#include "TestImage.h"

#include <X11/Xlib.h>

#include <string>
#include <sys/types.h>

namespace zek::test
{

class CTestXServer
{
public:
    static constexpr int32_t kWidth = 1440;
    static constexpr int32_t kHeight = 900;

    CTestXServer() = default;
    ~CTestXServer() { stop(); }
    CTestXServer(const CTestXServer&) = delete;
    CTestXServer& operator=(const CTestXServer&) = delete;

    // Starts Xvfb and sets DISPLAY to it; false (DISPLAY unset) when it does not
    // answer (-displayfd) within test::kEventWaitMs, which only a fault reaches.
    bool start();
    // Starts openbox on the running server and waits until it manages the screen
    // (_NET_SUPPORTING_WM_CHECK on the root); false when it ends first or does not within
    // test::kEventWaitMs.
    bool startWindowManager();
    bool hasWindowManager() const { return m_wmPid > 0; }
    // Ends the window manager (when one runs) and the server (SIGTERM, then waits for each).
    void stop();
    bool isRunning() const { return m_pid > 0; }
    // ":N" while running.
    const std::string& displayName() const { return m_display; }

private:
    pid_t m_pid = -1;
    pid_t m_wmPid = -1;
    std::string m_display;
};

// The pixels of the window's rectangle (x, y, width, height) as the server holds them, decoded with the
// visual's colour masks. An empty image when XGetImage fails.
TestImage captureWindow(Display* display, Window window, int32_t x, int32_t y, int32_t width, int32_t height);

} // namespace zek::test
