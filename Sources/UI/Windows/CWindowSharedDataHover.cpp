// The shared data's pointer, hover, key-focus and hint decisions.
#include "CKeyFocus.h"
#include "CSectorMap.h"
#include "CView.h"
#include "CWindowRenderer.h"
#include "CWindowSharedData.h"

namespace zek
{

namespace
{

// Whether the view or a view above it is disabled.
bool disabledChain(CView* v) noexcept
{
    for (CView* up = v; up; up = up->parentAsView())
        if (up->isDisabled())
            return true;
    // No view at all counts as not disabled, so callers test for null themselves.
    return false;
}

// Reads the mark that updateBlockedWindows leaves on the root view. A window without a root view
// counts as not blocked.
bool isBlocked(CWindowRenderer* w) noexcept
{
    return w->rootView() && w->rootView()->getAttrBool("is-blocked");
}

// Null for a null view and also when the object the view names as its window is not a window
// renderer.
CWindowRenderer* windowOf(CView* view) noexcept
{
    return view ? dynamic_cast<CWindowRenderer*>(view->findWindow()) : nullptr;
}

// Runs an event without arguments on a view; its error wrapped.
CErrorRecord* send(CWindowSharedData* data, CView* view, const char* event) noexcept
{
    if (CErrorRecord* err = view->runEventNoArgs(CString(event)))
        return wrapError(err, ZEK_HERE, data->getFullName());
    return nullptr;
}

} // namespace

CViewBasePlacement* CWindowSharedData::findViewUnderMouse(CObject* window, bool hintMode, bool flag) noexcept
{
    // An object of another class becomes a null window. The search still runs then, because an
    // open popup under the pointer needs no window.
    return findViewUnderMouse(dynamic_cast<CWindowRenderer*>(window), hintMode, flag);
}

CView* CWindowSharedData::findViewUnderMouse(CWindowRenderer* window, bool hintMode,
                                             bool skipClickThrough) noexcept
{
    const double x = m_hidInfo.x, y = m_hidInfo.y;
    CWindowRenderer* w = getPopupWindow();
    // Half-open bounds, so adjoining windows never share a point: a popup at x 100 that is 50
    // points wide takes 100 up to, but not including, 150.
    if (w && !(x >= w->actualPosX() && x < w->actualPosX() + w->widthInPoints() && y >= w->actualPosY() &&
               y < w->actualPosY() + w->heightInPoints()))
        w = nullptr;
    if (!w)
    {
        // The block is tested for the passed window only, so a popup under the pointer answers
        // even while that window is blocked.
        if (!window || isBlocked(window))
            return nullptr;
        w = window;
    }
    CView* root = w->rootView();
    if (!root || !root->area() || !w->sectorMap())
        return nullptr;
    const CViewArea* area = root->area();
    // Window positions and sizes are in points while the border values are scaled by invPixel
    // first. With invPixel 0.5, an inner left border of 4 and the window at x 100, the first x
    // inside is 102.
    const double inv = area->scale().invPixel;
    // The inside less the root view's inner border, half-open as a window's pixels are: the first pixel line
    // and column inside the border are the window's (the pointer's first step into a list lands there).
    const double left = w->actualPosX(), top = w->actualPosY();
    if (!(x >= left + area->nodeValue(CViewArea::kInnerLeft) * inv &&
          y >= top + area->nodeValue(CViewArea::kInnerTop) * inv &&
          x < left + w->widthInPoints() - area->nodeValue(CViewArea::kInnerRight) * inv &&
          y < top + w->heightInPoints() - area->nodeValue(CViewArea::kInnerBottom) * inv))
        return nullptr;
    const double pixel = area->scale().pixel;
    // The sector map is asked in pixels relative to the window's corner: with a pixel scale of 2,
    // x 102 in a window at 100 becomes 4.
    return w->sectorMap()->findViewAt(hintMode, skipClickThrough, (x - left) * pixel, (y - top) * pixel);
}

void CWindowSharedData::setPressedView(CView* view) noexcept
{
    // The name is kept instead of the pointer, so a view deleted during the press leaves no
    // dangling pointer behind.
    m_pressedViewPath.assign(view ? view->getFullName() : CString::empty);
}

void CWindowSharedData::setInterceptingView(CView* view) noexcept
{
    m_interceptingViewPath.assign(view ? view->getFullName() : CString::empty);
}

CView* CWindowSharedData::pressedView() noexcept
{
    return m_pressedViewPath.isEmpty() ? nullptr : dynamic_cast<CView*>(findObject(m_pressedViewPath));
}

CView* CWindowSharedData::interceptingView() noexcept
{
    return m_interceptingViewPath.isEmpty() ? nullptr
                                            : dynamic_cast<CView*>(findObject(m_interceptingViewPath));
}

void CWindowSharedData::setHoverView(CViewBasePlacement* view) noexcept
{
    logAndFreeError(setHoverView(dynamic_cast<CView*>(view)));
}

CErrorRecord* CWindowSharedData::setHoverView(CView* view) noexcept
{
    if (m_isHoverUpdating)
    {
        // A handler of the running update asked for another view. Only the name is stored, and an
        // empty name is a valid request for no hover view.
        m_isHoverPending = true;
        m_pendingHoverPath.assign(view ? view->getFullName() : CString::empty);
        return nullptr;
    }
    if (!view && m_hoverChain.isEmpty())
        return nullptr;
    CView* oldTop = m_hoverChain.isEmpty() ? nullptr : dynamic_cast<CView*>(findObject(m_hoverChain[0]));
    if (!m_hoverChain.isEmpty() && oldTop == view)
        return nullptr;

    CStringList chain;
    CArray<CView*> enter;
    CArray<CView*> exit;
    // Walks from the new view to its root and strikes names found in both chains from the old one.
    // From A, P, R to B, P, R this leaves A in the old chain and puts only B in the enter list, so
    // the shared parents get neither "mouse-exit" nor "mouse-enter".
    for (CView* v = view; v; v = v->parentAsView())
    {
        chain.add(v->getFullName());
        const int at = m_hoverChain.indexOf(v->getFullName());
        if (at >= 0)
            m_hoverChain.removeAt(at);
        else if (!disabledChain(v))
            enter.add(v);
    }
    // What is left of the old chain has lost the pointer. Names that no longer resolve are skipped
    // without an event.
    for (int i = 0; i < m_hoverChain.count(); ++i)
    {
        auto* v = dynamic_cast<CView*>(findObject(m_hoverChain[i]));
        if (!v)
            continue;
        const int at = enter.indexOf(v);
        if (at >= 0)
            enter.removeAt(at);
        else
            exit.add(v);
    }
    // Stored before any event is sent, so handlers that read the hover chain already see the new
    // one.
    m_hoverChain.assign(chain);

    // The flag is cleared on every way out: a handler's error must not leave hover frozen.
    m_isHoverUpdating = true;
    CErrorRecord* err = nullptr;
    for (int i = 0; i < exit.count() && !err; ++i)
        err = send(this, exit[i], "mouse-exit");
    for (int i = 0; i < enter.count() && !err; ++i)
        err = send(this, enter[i], "mouse-enter");
    // Starts at 1 because entry 0 is the hover view itself. Parents are looked up by name again,
    // as an earlier handler may have removed one, and those shared with the old chain get this
    // event too.
    for (int i = 1; i < chain.count() && !err; ++i)
        if (auto* v = dynamic_cast<CView*>(findObject(chain[i])))
            err = send(this, v, "mouse-top-exit");
    if (!err && oldTop != view)
    {
        if (oldTop)
            err = send(this, oldTop, "mouse-exit-top");
        // Unlike "mouse-enter", this is sent to a disabled view as well.
        if (!err && view)
            err = send(this, view, "mouse-enter-top");
    }
    // Must be cleared before the pending request is applied below, or that call would only queue
    // itself again.
    m_isHoverUpdating = false;
    if (err)
    {
        // A request made during a failed update is dropped with it.
        m_isHoverPending = false;
        m_pendingHoverPath.assign(CString::empty);
        return err;
    }
    if (!m_isHoverPending)
        return nullptr;
    m_isHoverPending = false;
    // Copied and cleared first, because the nested call may store a newer request in the same
    // member.
    const CString pending(m_pendingHoverPath);
    m_pendingHoverPath.assign(CString::empty);
    auto* next = pending.isEmpty() ? nullptr : dynamic_cast<CView*>(findObject(pending));
    if (CErrorRecord* e = setHoverView(next))
        return wrapError(e, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CWindowSharedData::setKeyFocusView(CView* view, bool tab) noexcept
{
    CView* old = m_keyFocusPath.isEmpty() ? nullptr : dynamic_cast<CView*>(findObject(m_keyFocusPath));
    if (old == view)
        return nullptr;
    CWindowRenderer* newWindow = windowOf(view);
    // Decided while the old focus paths are still in place; the event itself waits until the new
    // state is stored.
    bool blurDue = false;
    if (old && !m_keyFocusWindowPath.isEmpty() && m_windows.indexOf(m_keyFocusWindowPath) >= 0)
    {
        // The old window gives up the keyboard before the new one takes it further down, even when
        // both are the same window.
        if (CWindowRenderer* oldWindow = windowOf(old))
            keyFocusRelease(CKeyFocus::module(), oldWindow);
        blurDue = !disabledChain(old);
    }
    const bool takes = view && view->isFocusable() && !disabledChain(view);
    m_keyFocusPath.assign(takes ? view->getFullName() : CString::empty);
    // Set even when the view does not take the focus, so the window path can be filled while the
    // focus path is empty.
    m_keyFocusWindowPath.assign(newWindow ? newWindow->getFullName() : CString::empty);
    // The window of the new focus view owns the module's keyboard (its tree's surface takes the X focus).
    if (takes && newWindow)
    {
        keyFocusSet(CKeyFocus::module(), newWindow);
        // It is the current window too; the focus moves on even if naming it fails (logged).
        logAndFreeError(setCurrentWindow(newWindow));
    }
    // "blur" goes out before "focus", and its handler already sees the new focus paths. If it
    // fails, "focus" is not sent but the focus stays moved.
    if (blurDue)
    {
        if (CErrorRecord* err = send(this, old, "blur"))
            return err;
    }
    if (takes)
    {
        CEventArgs args;
        args.findOrInsertChars("is-tab")->setInt(tab ? 1 : 0);
        if (CErrorRecord* err = view->runEvent(CString("focus"), &args))
            return wrapError(err, ZEK_HERE, getFullName());
    }
    return nullptr;
}

CErrorRecord* CWindowSharedData::setHintSource(CView* view, CWindowRenderer* window) noexcept
{
    CView* current = m_hintViewPath.isEmpty() ? nullptr : dynamic_cast<CView*>(findObject(m_hintViewPath));
    if (current == view)
        return nullptr;
    // Stored even when no window is found below, so the same view asked for again returns early.
    m_hintViewPath.assign(view ? view->getFullName() : CString::empty);
    CWindowRenderer* w = window ? window : windowOf(view);
    if (!w && !m_hintWindowPath.isEmpty())
        w = dynamic_cast<CWindowRenderer*>(findObject(m_hintWindowPath));
    if (!w)
        return nullptr;
    // Remembered so that a later call with neither view nor window can still clear the hint where
    // it was last shown.
    m_hintWindowPath.assign(w->getFullName());
    if (CErrorRecord* err = setHintView())
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CWindowSharedData::setHintView() noexcept
{
    auto* w =
        m_hintWindowPath.isEmpty() ? nullptr : dynamic_cast<CWindowRenderer*>(findObject(m_hintWindowPath));
    if (!w || !w->rootView())
        return nullptr;
    CView* root = w->rootView();
    CString statusPath(".");
    statusPath.append(root->getAttrString("window-status-path"));
    CObject* status = root->findObject(statusPath);
    if (!status)
        return makeError(
            nullptr, ZEK_HERE, getFullName(),
            "@zekstr_CWindowSharedData_setHintView_NoWinStatus Unable to find window status object.");
    CString text;
    CView* v = m_hintViewPath.isEmpty() ? nullptr : dynamic_cast<CView*>(findObject(m_hintViewPath));
    // Stops at the first text that is not empty. With no hint up to the root, the text stays empty
    // and the title is cleared.
    for (; v && text.isEmpty(); v = v->parentAsView())
        text.assign(v->getAttrString("hint"));
    if (CErrorRecord* err = status->setAttrFromText(CString("title"), text, true))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

} // namespace zek
