// The screens' arithmetic, apart from where the numbers come from: the monitors (XRandR), the desktop's work
// area (_NET_WORKAREA) and the root window. The X11 platform fills a CUIScreenList from the server; tests
// fill it by hand.
//
// Life cycle: a plain value. Threads: any. Failure: a point on no monitor answers false.
#pragma once

#include "CArray.h"
#include "CUIPlatform.h"

namespace zek
{

struct CUIMonitor
{
    CUIRect rect;
    bool primary = false;
};

struct CUIScreenList
{
    CArray<CUIMonitor> monitors;
    CUIRect root;     // the whole screen
    CUIRect workArea; // the desktop's work area, when hasWorkArea
    bool hasWorkArea = false;

    // The monitor holding the point: the first that does, else -1. Without monitors the root counts as one.
    int monitorAt(int32_t x, int32_t y) const noexcept;
    // The work area of a monitor (-1: the root): the desktop's work area cut to it, else the monitor.
    CUIRect workAreaOf(int index) const noexcept;
    // The work area of the monitor holding the point (the pixel it falls in); false when none holds it or
    // the point is not finite.
    bool workAreaAt(double x, double y, CUIRect& out) const noexcept;
    // The work area of the primary monitor (the first when none is primary; the root without monitors).
    CUIRect mainWorkArea() const noexcept;

    // The overlap of two rectangles; empty (0 x 0 at a's corner) when they do not meet.
    static CUIRect intersect(const CUIRect& a, const CUIRect& b) noexcept;
};

} // namespace zek
