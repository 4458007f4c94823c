// The window's keys (to the key-focus view), auto-click, the host's wheel steps and the pointer moves that
// drags ask for.
#include "CView.h"
#include "CWindowRenderer.h"
#include "CWindowSharedData.h"
#include "EventArgs.h"

namespace zek
{

namespace
{

// Routes translated keys to the key-focus view, fires timed auto-clicks on the text view under the
// pointer, sends the host's wheel steps through the window's own "mouse-wheel" event, and moves or
// wraps the pointer. The handlers meet in the shared data, which holds the focus path, the pointer
// position and the clock. A handler with nothing to do returns nullptr just as on success, and a
// failed event is wrapped with the window's name. A view counts as disabled for keys and
// auto-clicks when it or one of its ancestors is.
bool keysDisabledChain(CView* v) noexcept
{
    for (CView* up = v; up; up = up->parentAsView())
        if (up->isDisabled())
            return true;
    return false;
}

// A window that has no root view yet counts as not blocked.
bool keysBlocked(CWindowRenderer* w) noexcept
{
    return w->rootView() && w->rootView()->getAttrBool("is-blocked");
}

// Runs "key-press" or "key-release" on the key-focus view.
[[nodiscard]] CErrorRecord* routeKey(CWindowRenderer* w, CEventArgs* args, const char* event) noexcept
{
    CWindowSharedData* data = w->sharedData();
    if (!data)
        return nullptr;
    // Comes before the blocked test, so the modifiers stay current even when the key itself is
    // dropped.
    data->getHIDInfo()->updateModifiers(args);
    if (keysBlocked(w))
        return nullptr;
    const bool alt = boolArg(args, "is-alt"), ctrl = boolArg(args, "is-ctrl"),
               shift = boolArg(args, "is-shift");
    // Alt takes no part in the translation; the view gets it only as "is-alt". A result of 0 means
    // that the key is swallowed.
    const int32_t key = CWindowRenderer::translateKey(intArg(args, "keycode"), ctrl, shift);
    if (key == 0)
        return nullptr;
    const CString& path = data->keyFocusPath();
    // The focus is kept as a path and looked up for each key. A path that leads to no view drops
    // the key.
    auto* view = path.isEmpty() ? nullptr : dynamic_cast<CView*>(w->findObject(path));
    if (!view || keysDisabledChain(view))
        return nullptr;
    CEventArgs out;
    out.findOrInsertChars("is-alt")->setInt(alt ? 1 : 0);
    out.findOrInsertChars("is-ctrl")->setInt(ctrl ? 1 : 0);
    out.findOrInsertChars("is-shift")->setInt(shift ? 1 : 0);
    out.findOrInsertChars("keycode")->setInt(key);
    if (CErrorRecord* err = view->runEvent(CString(event), &out))
        return wrapError(err, ZEK_HERE, w->getFullName());
    return nullptr;
}

} // namespace

// Maps a key and its modifiers to the code that views receive, or to 0 for a key they must not
// get. Without Ctrl a key passes unchanged unless one of the checks after the switch catches it.
int32_t CWindowRenderer::translateKey(int32_t key, bool ctrl, bool shift) noexcept
{
    int32_t result = key;
    if (ctrl)
    {
        switch (key)
        {
            case 'A':
            case 'a':
                result = 0xE014;
                break;
            case 'C':
            case 'c':
            case 0xE002:
                result = 0xE016;
                break;
            case 'V':
            case 'v':
                result = 0xE017;
                break;
            case 'X':
            case 'x':
                result = 0xE015;
                break;
            case 'Y':
            case 'y':
                result = 0xE019;
                break;
            case 'Z':
            case 'z':
                // Ctrl+Shift+Z gives 0xE019, the same code as Ctrl+Y.
                result = shift ? 0xE019 : 0xE018;
                break;
            // These codes keep their value under Ctrl; the view tells the difference by "is-ctrl".
            case 0xE003:
            case 0xE004:
            case 0xE007:
            case 0xE008:
            case 0xE00B:
            case 0xE00C:
                break;
            // Other Ctrl combinations are swallowed: Ctrl+B gives 0 and routeKey then sends
            // nothing.
            default:
                result = 0;
        }
    }
    if (result == 0xE00F || result == 0xE010)
        return 0;
    // Reached only by a key that arrives as 0xE018 without Ctrl, since Ctrl+Shift+Z is already
    // 0xE019 here.
    if (shift && result == 0xE018)
        return 0xE019;
    // Without Ctrl only: under Ctrl the switch has already made 0xE002 into 0xE016, so Ctrl wins
    // over Shift.
    if (shift && result == 0xE002)
        return 0xE017;
    return result;
}

CErrorRecord* CWindowRenderer::onKeyPress(CEventArgs* args) noexcept
{
    return routeKey(this, args, "key-press");
}

CErrorRecord* CWindowRenderer::onKeyRelease(CEventArgs* args) noexcept
{
    return routeKey(this, args, "key-release");
}

// Meant to be called repeatedly; a call does nothing until the activity time reaches
// m_nextAutoClickTime.
CErrorRecord* CWindowRenderer::onAutoClickTimer() noexcept
{
    CWindowSharedData* data = sharedData();
    if (!data || !m_rootView)
        return nullptr;
    const double now = data->activityTime();
    const double delay = m_rootView->getAttrDouble("auto-click-timeout");
    // A value below 1.0 stands for "not armed yet", so the first call only sets the deadline.
    if (m_nextAutoClickTime < 1.0)
    {
        m_nextAutoClickTime = now + delay;
        return nullptr;
    }
    if (now < m_nextAutoClickTime)
        return nullptr;
    // Rearmed before the view is checked, so an attempt that finds no fitting view also waits the
    // full delay. With a delay of 2.0, a call at 10.0 sets 12.0.
    m_nextAutoClickTime = now + delay;
    CView* view = data->findViewUnderMouse(this, false, false);
    while (view && view->isClickThrough())
        view = view->parentAsView();
    // The view must also belong to this window, because the position below is worked out from this
    // window's origin and scale.
    if (!view || !view->isTextView() || keysDisabledChain(view) || view->findWindow() != this ||
        keysBlocked(this))
        return nullptr;
    if (CErrorRecord* err = updateActualPos(true))
        return wrapError(err, ZEK_HERE, getFullName());
    const double pixel = m_rootView->area() ? m_rootView->area()->scale().pixel : 1.0;
    CEventArgs out;
    const CLayoutRect r = view->area() ? view->area()->totalRect() : CLayoutRect{};
    // Screen position to view pixels: pointer 500, window at 300, scale 2.0 and view at 150 give
    // (500 - 300) * 2.0 - 150 = 250.
    out.findOrInsertChars("x")->setDouble((data->mouseX() - m_actualX) * pixel - r.x);
    out.findOrInsertChars("y")->setDouble((data->mouseY() - m_actualY) * pixel - r.y);
    if (CErrorRecord* err = view->runEvent(CString("auto-click"), &out))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

// Moves the deadline to a full delay from now, which holds back a click that was nearly due.
CErrorRecord* CWindowRenderer::onResetAutoClick() noexcept
{
    CWindowSharedData* data = sharedData();
    if (data && m_rootView)
        m_nextAutoClickTime = data->activityTime() + m_rootView->getAttrDouble("auto-click-timeout");
    return nullptr;
}

// Returns true in each case, even without shared data. An error cannot be returned through the
// bool, so it is logged and freed.
bool CWindowRenderer::onHostMouseWheel(bool negative) noexcept
{
    CWindowSharedData* data = sharedData();
    if (!data)
        return true;
    // The buttons and modifiers now; the position is the last one the pointer reported.
    CHIDInfo& hid = *data->getHIDInfo();
    hid.updateFromSystem(false, false);
    CEventArgs args;
    args.findOrInsertChars("delta")->setInt(negative ? -1 : 1);
    args.findOrInsertChars("x")->setDouble(hid.lastX);
    args.findOrInsertChars("y")->setDouble(hid.lastY);
    args.findOrInsertChars("is-button-l")->setInt(hid.isButtonL ? 1 : 0);
    args.findOrInsertChars("is-button-r")->setInt(hid.isButtonR ? 1 : 0);
    args.findOrInsertChars("is-alt")->setInt(hid.isAlt ? 1 : 0);
    args.findOrInsertChars("is-ctrl")->setInt(hid.isCtrl ? 1 : 0);
    args.findOrInsertChars("is-shift")->setInt(hid.isShift ? 1 : 0);
    logAndFreeError(runEvent(CString("mouse-wheel"), &args));
    return true;
}

CErrorRecord* CWindowRenderer::onMoveMouseCursor(CEventArgs* args) noexcept
{
    CWindowSharedData* data = sharedData();
    if (!data)
        return nullptr;
    const double x = doubleArg(args, "x"), y = doubleArg(args, "y");
    // The input state learns the new position before the pointer is warped. Without a platform,
    // only this record changes.
    data->getHIDInfo()->pointerMovedByWindow(x, y);
    if (CUIPlatform* platform = data->platform())
        platform->warpPointer(x, y);
    return nullptr;
}

// Keeps the pointer 70 away from the screen edges by moving it to the opposite side, and returns
// whether it moved. With s.x = 0 and a width of 1920, px = 1900 lies past 1850 and becomes 1900 -
// 1780 = 120.
bool CWindowRenderer::wrapPointer(double px, double py, const CUIRect& s, double& x, double& y) noexcept
{
    const double sx = s.x, sy = s.y, sw = s.width, sh = s.height;
    bool horizontal = false;
    x = px;
    if (px > sx + sw - 70.0)
    {
        x = px - (sw - 140.0);
        horizontal = true;
    }
    // The left edge mirrors the right one: with the same screen, 30 becomes 30 + 1780 = 1810.
    if (x < sx + 70.0)
    {
        x += sw - 140.0;
        horizontal = true;
    }
    if (py > sy + sh - 70.0)
    {
        y = py - (sh - 140.0);
        if (y < sy + 70.0)
            y += sh - 140.0;
        return true;
    }
    if (py < sy + 70.0)
    {
        y = py + (sh - 140.0);
        return true;
    }
    y = py;
    // The height is unchanged here, so only a sideways jump counts as a move.
    return horizontal;
}

CErrorRecord* CWindowRenderer::onWrapAroundMouseCursor() noexcept
{
    CWindowSharedData* data = sharedData();
    CUIRect screen;
    if (!data || !data->platform() ||
        !data->platform()->monitorWorkAreaAt(data->mouseX(), data->mouseY(), screen))
        return nullptr;
    double x = 0.0, y = 0.0;
    // Away from the edges nothing is sent, so a caller may ask on each step of a drag.
    if (!wrapPointer(data->mouseX(), data->mouseY(), screen, x, y))
        return nullptr;
    CEventArgs args;
    args.findOrInsertChars("x")->setDouble(x);
    args.findOrInsertChars("y")->setDouble(y);
    args.findOrInsertChars("is-skip-update")->setInt(1);
    args.findOrInsertChars("is-wrap-around")->setInt(1);
    // Goes through the event, which ends in onMoveMouseCursor; that handler itself reads only "x"
    // and "y".
    if (CErrorRecord* err = runEvent(CString("move-mouse-cursor"), &args))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

} // namespace zek
