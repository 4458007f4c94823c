// The two calls the style makes upwards, as small interfaces that the rooms above implement: the list of
// open windows, which the window's shared data ("ui.window-shared-data", CWindowSharedData of the windows
// room) keeps, and the whole-view repaint request of a view (CView of the views room). After every
// derivation the style asks each open window's view to repaint, so that the new values show at once.
//
// The style finds both by type on the objects it reaches by path; an object that implements neither is
// skipped. Threads: the user interface's main thread only.
#pragma once

#include "CString.h"

#include <cstdint>

namespace zek
{

// Implemented by CWindowSharedData: the object paths of the window renderers of the open windows.
class COpenWindowList
{
public:
    virtual ~COpenWindowList() = default;
    // Number of open windows.
    virtual int32_t openWindowCount() noexcept = 0;
    // The object path of open window i's renderer (0 <= i < openWindowCount()).
    virtual CString openWindowPath(int32_t i) noexcept = 0;
};

// Implemented by CView: marks the whole view for repaint.
class CInvalidatableView
{
public:
    virtual ~CInvalidatableView() = default;
    virtual void invalidateWhole() noexcept = 0;
};

} // namespace zek
