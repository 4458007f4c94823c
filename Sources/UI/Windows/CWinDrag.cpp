/*
 * Turns pointer presses and moves into window positions. init binds the window and reads whether
 * it may be dragged; a press stores where window and pointer stood, each move computes the
 * position from these, and release and cancel both finish in endDrag.
 */
#include "CWinDrag.h"

#include "CHIDInfo.h"

namespace zek
{

CErrorRecord* CWinDrag::init() noexcept
{
    if (CErrorRecord* err = CFrame::init())
        return wrapError(err, ZEK_HERE, getFullName());
    // Without a root view the area stays undraggable. The flag is read once, so a later change on
    // the root view is not seen.
    if (CView* root = rootAsView())
    {
        m_window.init(root, CString(), CString(), this, CString("window"));
        m_window.reportMissing = 1;
        m_draggable = root->isWindowDraggable();
    }
    return nullptr;
}

CErrorRecord* CWinDrag::onMousePress(CEventArgs* args) noexcept
{
    if (CErrorRecord* err = runCommand(CString("mouse-press"), args))
        return wrapError(err, ZEK_HERE, getFullName());
    // The window is looked up only when dragging is allowed, so a fixed window logs no missing
    // object.
    CObject* window = m_draggable ? m_window.resolve() : nullptr;
    if (!window)
        return nullptr;
    m_dragging = true;
    m_startWindowX = window->getAttrDouble("actual-x");
    m_startWindowY = window->getAttrDouble("actual-y");
    const CHIDInfo* hid = getHIDInfo();
    m_startMouseX = hid ? hid->x : 0.0;
    m_startMouseY = hid ? hid->y : 0.0;
    return nullptr;
}

CErrorRecord* CWinDrag::onMouseMove(CEventArgs* args) noexcept
{
    if (!m_dragging || !m_draggable)
        return nullptr;
    if (CErrorRecord* err = runCommand(CString("mouse-move"), args))
        return wrapError(err, ZEK_HERE, getFullName());
    CObject* window = m_window.resolve();
    const CHIDInfo* hid = getHIDInfo();
    if (!window || !hid)
        return nullptr;
    // "x" waits for "y", whose setter moves the window to both.
    if (CErrorRecord* err =
            window->setAttrDouble(CString("x"), m_startWindowX + hid->x - m_startMouseX, false))
        return wrapError(err, ZEK_HERE, getFullName());
    if (CErrorRecord* err =
            window->setAttrDouble(CString("y"), m_startWindowY + hid->y - m_startMouseY, true))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CWinDrag::endDrag() noexcept
{
    if (!m_draggable)
        return nullptr;
    // Cleared before "constrain-window" runs, so a move arriving during it no longer drags the
    // window.
    m_dragging = false;
    if (CObject* window = m_window.resolve())
        if (CErrorRecord* err = window->runEventNoArgs(CString("constrain-window")))
            return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CWinDrag::onMouseRelease(CEventArgs* args) noexcept
{
    if (CErrorRecord* err = runCommand(CString("mouse-release"), args))
        return wrapError(err, ZEK_HERE, getFullName());
    return endDrag();
}

CErrorRecord* CWinDrag::onMouseCancel() noexcept
{
    if (CErrorRecord* err = CFrame::onMouseCancel())
        return wrapError(err, ZEK_HERE, getFullName());
    return endDrag();
}

} // namespace zek
