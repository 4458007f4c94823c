// Helpers of the X11 fixture for tests of windows and input: a parent window on the test's own connection
// (as a host's editor window), and the command-line X tools (xdotool, xprop, xwininfo) run on the fixture's
// display with their output.
#pragma once

#include <X11/Xlib.h>

#include <functional>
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
// The server has taken what it sent when this returns (xdotool's connection ends with a round trip).
bool xdotool(const std::string& arguments);

// The server's time now, in the milliseconds its events carry (a press's time, which a click count compares):
// the time of a property change on a window of display's own, made for it (a round trip). Everything the
// server took before the call has a time no later; the difference of two readings is (b - a) & 0xffffffff.
unsigned long serverTime(Display* display);
unsigned long serverTimeSince(Display* display, unsigned long since);
// Runs turn(ms) (a main loop's turns for ms milliseconds) until the server's time has passed intervalMs since
// the call: with the double-click interval, a press sent then starts a new click sequence, whichever press
// the server took before and however quickly it follows.
void waitOutServerInterval(Display* display, unsigned long intervalMs, const std::function<void(int)>& turn);

// xdotool with the arguments between two property changes it makes on a window of display's own, and the
// server's times of the two in from and to: what the arguments made the server take (the presses of "click
// --repeat 2 1") lies between them, since the server takes one client's requests in order. False when
// xdotool failed or its changes did not come.
bool xdotoolTimed(Display* display, const std::string& arguments, unsigned long& from, unsigned long& to);

} // namespace zek::test
