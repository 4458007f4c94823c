// What views use of their window renderer, declared here because the windows sit above the views.
// Implemented by CWindowRenderer (the windows room): the object that the root view's attribute "window"
// names. Views never keep it: they find it by that name each time (CView::getWindow) and cast the object to
// this interface; a name that resolves to nothing, or to an object that is no window, is no window.
//
// The window's other services are its events, run on the object: "close-window", "minimize-window",
// "update-window-origin", "update-window-bounds", "content-ready", "constrain-window", "move-mouse-cursor"
// ("x", "y" in screen coordinates), "wrap-around-mouse-cursor", "popup-close", "focus-lost",
// "change-key-focus" ("key-focus-view", "is-tab"), "reset-auto-click", "update-window-scale"; and its
// attributes "actual-x" and "actual-y" (updateActualPos).
//
// Screen coordinates are X root pixels; a window pixel p lies at the screen point actual + p / pixel scale.
//
// Life cycle: the renderer lives while its window's view tree does. Threads: the user interface's main
// thread only. Failure: updateActualPos returns the renderer's error record; the rest never fails.
#pragma once

#include "CErrorRecord.h"

#include <cstdint>

namespace zek
{

class CView;

class CViewWindow
{
public:
    virtual ~CViewWindow() = default;

    // True while the window is open.
    virtual bool isOpen() const noexcept = 0;
    // True while the pointer is over the window (set by its mouse moves, cleared by exit and buttons).
    virtual bool isMouseOver() const noexcept = 0;
    // The screen position of the content's top-left corner as last computed.
    virtual double actualX() const noexcept = 0;
    virtual double actualY() const noexcept = 0;
    // Recomputes the actual position from the window; computeOnly sets the members, not the attributes
    // "actual-x" and "actual-y".
    [[nodiscard]] virtual CErrorRecord* updateActualPos(bool computeOnly) noexcept = 0;
    // The window's native window (its X window id), 0 while it has none.
    virtual uint64_t nativeWindow() const noexcept = 0;
    // The address of the native-window member.
    virtual const uint64_t* nativeWindowRef() const noexcept = 0;
    // The top-level window of the popup chain: while a window's parent is a view, that view's window.
    virtual CViewWindow* getTopWindow() noexcept = 0;
    // The root view of the window's tree, or null.
    virtual CView* windowRootView() noexcept = 0;
    // The factor for the mouse movement of drags (1.0 here).
    virtual double getMouseDeltaScale() const noexcept = 0;
    // Asks the tree's embedded (or main) surface to take the keyboard focus, also for a popup's renderer.
    virtual void takeKeyboardFocus() noexcept = 0;
    // Gives the keyboard back to the host.
    virtual void releaseKeyboardFocus() noexcept = 0;
    // "focus-lost" is ignored until this user-interface time (a field opening its on-screen keyboard sets
    // now + 0.2 s, so that the focus loss the keyboard popup causes keeps its focus; 0 clears it).
    virtual void setFocusLostGuardTime(double time) noexcept { (void)time; }
};

} // namespace zek
