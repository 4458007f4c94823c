/*
 * Runs a private Xvfb, and openbox on request, as child processes, and reads window contents back.
 * start() learns the display number through a pipe and publishes it in DISPLAY, which clients and
 * the window manager then use; startWindowManager() therefore needs a started server. stop() ends
 * both children and can be repeated, since an ended child's pid is reset to -1.
 */
#include "TestXServer.h"

#include "../EventWait.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zek::test
{

namespace
{

// Reads up to a newline within one time limit for the whole line: the time left is worked out anew
// each round, so slow single bytes do not extend it. A poll that times out or is interrupted goes
// round again, and the check of the time left ends the loop. End of file before the newline counts
// as failure.
bool readLine(int fd, std::string& line, int timeoutMs)
{
    line.clear();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;)
    {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        if (left <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, int(left)) <= 0)
            continue;
        char c = 0;
        if (read(fd, &c, 1) != 1)
            return false;
        if (c == '\n')
            return true;
        line += c;
    }
}

// Counts the zero bits below the mask: 0xff00 gives 8. A zero mask gives 0 instead of looping
// forever.
int32_t shiftOf(unsigned long mask)
{
    int32_t shift = 0;
    while (mask && !(mask & 1))
        mask >>= 1, ++shift;
    return shift;
}

// Ends a child: asked first, and killed when it has not gone within the bound (openbox stuck in its own
// teardown once the server went, on a loaded machine, would otherwise hold the test program forever).
void endChild(pid_t pid)
{
    kill(pid, SIGTERM);
    // WNOHANG polls without blocking, and the successful call also reaps the child, so no zombie
    // is left behind.
    if (!waitFor([&] { return waitpid(pid, nullptr, WNOHANG) == pid; }))
    {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

} // namespace

bool CTestXServer::start()
{
    // A second start replaces the running server instead of losing track of its pid.
    stop();
    // DISPLAY is set again only on success, so after a failed start clients do not fall back to a
    // display inherited from the environment.
    unsetenv("DISPLAY");
    int fds[2];
    if (pipe(fds) != 0)
        return false;
    m_pid = fork();
    if (m_pid == 0)
    {
        close(fds[0]);
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        dup2(devnull, 2);
        const std::string fd = std::to_string(fds[1]);
        const std::string screen =
            std::to_string(CTestXServer::kWidth) + "x" + std::to_string(CTestXServer::kHeight) + "x24";
        // With -displayfd the server picks a free display number itself and writes it to the pipe
        // once it is ready, so parallel runs do not collide. -noreset keeps it from resetting when
        // its last client disconnects.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-noreset", "-screen", "0",
               screen.c_str(), static_cast<char*>(nullptr));
        // Reached only when the exec failed. _exit skips the exit handlers and stream buffers
        // copied from the parent.
        _exit(127);
    }
    // The parent's copy of the write end must go, or a server that dies early would never show as
    // end of file and readLine() would wait out its full time.
    close(fds[1]);
    std::string number;
    // A failed fork leaves m_pid at -1, so the pipe is not read at all.
    const bool ok = m_pid > 0 && readLine(fds[0], number, kEventWaitMs) && !number.empty();
    close(fds[0]);
    if (!ok)
    {
        stop();
        return false;
    }
    m_display = ":" + number;
    setenv("DISPLAY", m_display.c_str(), 1);
    return true;
}

bool CTestXServer::startWindowManager()
{
    if (m_pid <= 0)
        return false;
    if (m_wmPid > 0)
        return true;
    m_wmPid = fork();
    if (m_wmPid == 0)
    {
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        dup2(devnull, 2);
        // Openbox finds the server through the DISPLAY that start() set and this child inherited.
        execlp("openbox", "openbox", "--sm-disable", static_cast<char*>(nullptr));
        _exit(127);
    }
    if (m_wmPid < 0)
        return false;
    Display* display = XOpenDisplay(m_display.c_str());
    if (!display)
        return false;
    // The manager is up when it names its check window on the root; it ending first is a fault.
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    bool exited = false;
    bool ready = waitFor(
        [&]
        {
            Atom type = None;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            const bool named =
                XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW, &type,
                                   &format, &items, &after, &data) == Success &&
                items == 1;
            if (data)
                XFree(data);
            // This waitpid also reaps an ended manager, after which the pid may belong to another
            // process; it is cleared below so that stop() does not signal it.
            exited = !named && waitpid(m_wmPid, nullptr, WNOHANG) == m_wmPid;
            return named || exited;
        });
    if (exited)
    {
        m_wmPid = -1;
        ready = false;
    }
    // Ready for windows: a probe window mapped now is taken (WM_STATE). One mapped before the manager
    // redirects the root's maps is never taken, so a probe not taken is replaced by a new one every half
    // second of the wait; the whole wait is the one bound of an event.
    if (ready)
    {
        const Atom wmState = XInternAtom(display, "WM_STATE", False);
        Window probe = None;
        auto probeMapped = std::chrono::steady_clock::now();
        ready = waitFor(
            [&]
            {
                const auto now = std::chrono::steady_clock::now();
                // The first round always makes a probe, as none exists yet; later rounds keep it
                // until it is 500 ms old.
                if (probe == None || now - probeMapped >= std::chrono::milliseconds(500))
                {
                    if (probe != None)
                        XDestroyWindow(display, probe);
                    probe = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 10, 10, 0, 0, 0);
                    XMapWindow(display, probe);
                    XSync(display, False);
                    probeMapped = now;
                }
                Atom type = None;
                int format = 0;
                unsigned long items = 0, after = 0;
                unsigned char* data = nullptr;
                // Any property type is accepted: a type other than None means that WM_STATE exists
                // on the probe.
                const bool taken = XGetWindowProperty(display, probe, wmState, 0, 2, False, AnyPropertyType,
                                                      &type, &format, &items, &after, &data) == Success &&
                                   type != None;
                if (data)
                    XFree(data);
                return taken;
            });
        if (probe != None)
            XDestroyWindow(display, probe);
        XSync(display, False);
    }
    XCloseDisplay(display);
    return ready;
}

void CTestXServer::stop()
{
    // The manager goes first, while its server still runs, so that it can shut down with its
    // connection intact.
    if (m_wmPid > 0)
        endChild(m_wmPid);
    m_wmPid = -1;
    if (m_pid > 0)
        endChild(m_pid);
    m_pid = -1;
    m_display.clear();
}

TestImage captureWindow(Display* display, Window window, int32_t x, int32_t y, int32_t width, int32_t height)
{
    XImage* image = XGetImage(display, window, x, y, unsigned(width), unsigned(height), AllPlanes, ZPixmap);
    // An empty image has size 0 x 0, so comparing it with a real picture fails on the size.
    if (!image)
        return TestImage();
    TestImage out(width, height);
    const int32_t rs = shiftOf(image->red_mask), gs = shiftOf(image->green_mask),
                  bs = shiftOf(image->blue_mask);
    for (int32_t yy = 0; yy < height; ++yy)
        for (int32_t xx = 0; xx < width; ++xx)
        {
            const unsigned long p = XGetPixel(image, xx, yy);
            uint8_t* o = out.at(xx, yy);
            // Masking before shifting isolates the channel: for p = 0xe02810 with a green mask of
            // 0xff00, the result is 0x2800 >> 8 = 0x28. The cast expects masks at most eight bits
            // wide, as the server's 24-bit screen has.
            o[0] = uint8_t((p & image->red_mask) >> rs);
            o[1] = uint8_t((p & image->green_mask) >> gs);
            o[2] = uint8_t((p & image->blue_mask) >> bs);
        }
    XDestroyImage(image);
    return out;
}

} // namespace zek::test
