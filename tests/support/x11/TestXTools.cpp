#include "TestXTools.h"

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

} // namespace zek::test
