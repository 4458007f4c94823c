/*
 * Makes windows on the test's own X connection, runs command-line tools through a shell pipe, and
 * reads the server's clock from the timestamps of PropertyNotify events. The tools are separate X
 * clients that find the display through the inherited DISPLAY, so the server must be started
 * first. The timing helpers build on serverTime, while xdotoolTimed collects two timestamps around
 * a single xdotool run.
 */
#include "TestXTools.h"

#include <X11/Xatom.h>

#include <cstdio>
#include <sys/wait.h>

namespace zek::test
{

Window createParentWindow(Display* display, int x, int y, int width, int height)
{
    if (!display)
        return None;
    const int screen = DefaultScreen(display);
    Window window =
        XCreateSimpleWindow(display, RootWindow(display, screen), x, y, unsigned(width), unsigned(height), 0,
                            BlackPixel(display, screen), WhitePixel(display, screen));
    if (window == None)
        return None;
    XSelectInput(display, window, StructureNotifyMask | SubstructureNotifyMask);
    XMapWindow(display, window);
    XSync(display, False);
    return window;
}

std::string runTool(const std::string& command, int* status)
{
    std::string out;
    // The redirection binds to the last command of the line only: in "a; b" the errors of a still
    // show.
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe)
    {
        if (status)
            *status = -1;
        return out;
    }
    char buffer[512];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    const int raw = ::pclose(pipe);
    // A shell killed by a signal gives -1; a tool the shell cannot find gives its exit status 127.
    if (status)
        *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

bool xdotool(const std::string& arguments)
{
    int status = -1;
    runTool("xdotool " + arguments, &status);
    return status == 0;
}

unsigned long serverTime(Display* display)
{
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    const Window window = XCreateWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0,
                                        CopyFromParent, InputOnly, CopyFromParent, CWEventMask, &attributes);
    const Atom atom = XInternAtom(display, "ZEK_TEST_SERVER_TIME", False);
    // Appending zero bytes changes nothing in the property, yet the server still sends
    // PropertyNotify with its time.
    XChangeProperty(display, window, atom, XA_STRING, 8, PropModeAppend, nullptr, 0);
    XEvent event{};
    // Blocks until the matching event comes and leaves other queued events in place for the test.
    XIfEvent(
        display, &event,
        [](Display*, XEvent* e, XPointer w)
        { return Bool(e->type == PropertyNotify && e->xproperty.window == *reinterpret_cast<Window*>(w)); },
        reinterpret_cast<XPointer>(const_cast<Window*>(&window)));
    XDestroyWindow(display, window);
    XFlush(display);
    return event.xproperty.time;
}

unsigned long serverTimeSince(Display* display, unsigned long since)
{
    // Server time is 32 bits wide and wraps, while unsigned long may hold 64: from 0xfffffff0 to
    // 0x10 gives 0x20, 32 ms.
    return (serverTime(display) - since) & 0xffffffffUL;
}

void waitOutServerInterval(Display* display, unsigned long intervalMs, const std::function<void(int)>& turn)
{
    const unsigned long from = serverTime(display);
    turn(int(intervalMs)); // the least it takes; the server's clock decides
    // An elapsed time equal to the interval still loops, so the interval is strictly exceeded on
    // return.
    while (serverTimeSince(display, from) <= intervalMs)
        turn(10);
}

bool xdotoolTimed(Display* display, const std::string& arguments, unsigned long& from, unsigned long& to)
{
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    const Window window = XCreateWindow(display, DefaultRootWindow(display), -10, -10, 1, 1, 0,
                                        CopyFromParent, InputOnly, CopyFromParent, CWEventMask, &attributes);
    // xdotool uses another connection, so the window must exist on the server before its id is
    // passed on.
    XSync(display, False);
    const std::string mark = "set_window --name zek-mark " + std::to_string(window);
    const bool ran = xdotool(mark + " " + arguments + " " + mark);
    XSync(display, False); // xdotool's changes were taken before it ended: their events are here now
    int marks = 0;
    XEvent event{};
    while (XCheckWindowEvent(display, window, PropertyChangeMask, &event))
    {
        // The first event sets from and each one overwrites to, so a mark that yields several
        // events does no harm.
        if (marks++ == 0)
            from = event.xproperty.time;
        to = event.xproperty.time;
    }
    XDestroyWindow(display, window);
    XFlush(display);
    return ran && marks >= 2;
}

} // namespace zek::test
