// The window-drag area ("ui:window-drag"): a frame that moves its window with the mouse. A press starts a
// drag when the root view's "is-window-draggable" is on and its "window" names an object; every move while
// dragging sets the window's "x" and "y" to where it stood at the press plus the pointer's movement since
// (both in the screen coordinates of the window's pointer record); the release, and the cancelled release
// the window sends when the pointer is no longer over the area, end the drag, and every release runs
// "constrain-window" on the window so that it stays on the screen. The data makes it the root view of its
// popup windows, so the whole background is a handle; the error-message window derives from it.
//
// The press, move and release run the view's commands of their names; the move's only while dragging.
//
// Life cycle: made by its creator idle; init binds the window reference (a missing window is logged on
// each look-up) and reads the root view's "is-window-draggable". Threads: the user interface's thread.
// Failure: errors of the commands, the window's position setters and "constrain-window" are passed on with
// the call's location and the full name; a missing window starts no drag and constrains nothing.
#pragma once

#include "CFrame.h"
#include "CTarget.h"

namespace zek
{

class CWinDrag : public CFrame
{
public:
    static CObject* create() noexcept { return new CWinDrag(); }

    CWinDrag() noexcept = default;
    ~CWinDrag() override = default;

    [[nodiscard]] CErrorRecord* init() noexcept override;
    [[nodiscard]] CErrorRecord* onMouseMove(CEventArgs* args) noexcept override;
    [[nodiscard]] CErrorRecord* onMousePress(CEventArgs* args) noexcept override;
    [[nodiscard]] CErrorRecord* onMouseRelease(CEventArgs* args) noexcept override;
    // The cancelled release ends the drag as the release does: without it, moves with no button held
    // would keep moving the window.
    [[nodiscard]] CErrorRecord* onMouseCancel() noexcept override;

    bool isDraggable() const noexcept { return m_draggable; }
    bool isDragging() const noexcept { return m_dragging; }

private:
    [[nodiscard]] CErrorRecord* endDrag() noexcept;

    double m_startMouseX = 0.0;
    double m_startMouseY = 0.0;
    bool m_draggable = false;
    bool m_dragging = false;
    CTarget<CObject*> m_window;
    double m_startWindowX = 0.0;
    double m_startWindowY = 0.0;
};

} // namespace zek
