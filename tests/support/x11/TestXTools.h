// Helpers of the X11 fixture for tests of windows and input: a parent window on the test's own connection
// (as a host's editor window), and the command-line X tools (xdotool, xprop, xwininfo) run on the fixture's
// display with their output.
#pragma once

#include <X11/Xlib.h>

#include <string>

namespace zek::test
{

// A mapped InputOutput window of the root at (x, y), of the size asked, with StructureNotify selected;
// synced, so that it is viewable when this returns. None when it cannot be made.
Window createParentWindow(Display* display, int x, int y, int width, int height);

// Runs a shell command line on the fixture's display (DISPLAY as set by the server) and returns its standard
// output; status receives the exit status (-1 when it could not run).
std::string runTool(const std::string& command, int* status = nullptr);

// xdotool with the arguments given ("mousemove 10 20", "click 1", "key Escape"); true on exit status 0.
bool xdotool(const std::string& arguments);

} // namespace zek::test
