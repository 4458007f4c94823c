// The window's popup bookkeeping, activation, key-focus events and dropped files.
#include "CView.h"

#include "CWindowRenderer.h"
#include "CWindowSharedData.h"
#include "EventArgs.h"
#include <cmath>

namespace zek
{

namespace
{

bool nearlyEqualCoord(double a, double b) noexcept
{
    return std::abs(a - b) <= (std::abs(a) + std::abs(b)) * 2.2204461e-16;
}

} // namespace

// Both arguments are object paths. One that is absent, empty or leads nowhere ends up as null,
// which setPopupWindow() stores as an empty path, so an event without paths clears the popup
// record.
CErrorRecord* CWindowRenderer::onPopupChanged(CEventArgs* args) noexcept
{
    CWindowSharedData* data = sharedData();
    if (!data)
        return nullptr;
    const CString* openerPath = stringArg(args, "opener");
    CObject* opener = openerPath && !openerPath->isEmpty() ? findObject(*openerPath) : nullptr;
    CWindowRenderer* popup = nullptr;
    const CString* popupPath = stringArg(args, "popup");
    if (CObject* root = popupPath && !popupPath->isEmpty() ? findObject(*popupPath) : nullptr)
    {
        // The "popup" path names a root view, not a window; the window is found through that
        // view's "window" attribute.
        const CString& windowName = root->getAttrString("window");
        popup = windowName.isEmpty() ? nullptr : dynamic_cast<CWindowRenderer*>(findObject(windowName));
    }
    data->setPopupWindow(opener, popup);
    return nullptr;
}

CErrorRecord* CWindowRenderer::onPopupClose() noexcept
{
    CWindowSharedData* data = sharedData();
    CWindowRenderer* popup = data ? data->getPopupWindow() : nullptr;
    if (!popup)
        return nullptr;
    if (CErrorRecord* err = popup->runEventNoArgs(CString("close-window")))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

// Closes a popup or helper window once the window it hangs on has moved. openWindow() calls this
// once directly after creating the timer, so the anchor is taken at opening and later ticks
// compare against it.
CErrorRecord* CWindowRenderer::onPopupPositionTimer() noexcept
{
    CWindowSharedData* data = sharedData();
    if (!data || !m_rootView)
        return nullptr;
    // A popup finds its owner through the recorded opener path, a helper window through its root
    // view's parent. For other windows the owner stays null and the tick does nothing.
    CView* owner = nullptr;
    if (m_isPopupWindow)
        owner = data->popupOpenerPath().isEmpty() ? nullptr
                                                  : dynamic_cast<CView*>(findObject(data->popupOpenerPath()));
    else if (m_isHelperWindow)
        owner = dynamic_cast<CView*>(m_rootView->parent());
    auto* ownerWindow = owner ? dynamic_cast<CWindowRenderer*>(owner->findWindow()) : nullptr;
    if (!ownerWindow || !ownerWindow->surface())
        return nullptr;
    if (CErrorRecord* err = ownerWindow->updateActualPos(true))
        return wrapError(err, ZEK_HERE, getFullName());
    const double px = ownerWindow->actualPosX(), py = ownerWindow->actualPosY();
    // An anchor of (0, 0) means none is taken yet. With the owner at (300, 200) the first call
    // stores that and returns below as unmoved; a later tick at (310, 200) differs and goes on to
    // close.
    if (nearlyEqualCoord(m_popupAnchorX, 0.0) && nearlyEqualCoord(m_popupAnchorY, 0.0))
    {
        m_popupAnchorX = px;
        m_popupAnchorY = py;
    }
    if (nearlyEqualCoord(px, m_popupAnchorX) && nearlyEqualCoord(py, m_popupAnchorY))
        return nullptr;
    // The owner's window gets "focus-lost" before the helper closes; if that event fails, the
    // helper is not told to close.
    if (m_isHelperWindow)
    {
        if (CErrorRecord* err = ownerWindow->runEventNoArgs(CString("focus-lost")))
            return wrapError(err, ZEK_HERE, getFullName());
    }
    if (CErrorRecord* err = runEventNoArgs(CString("close-window")))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

// Activating a window whose parent is the popup's root view, or lies below it, takes back the
// popup's "popup-deactivated" mark. Without this, onDeactivateTimer() would close the popup while
// the user works in a window that belongs to it.
CErrorRecord* CWindowRenderer::onActivateWindow() noexcept
{
    CWindowSharedData* data = sharedData();
    CWindowRenderer* popup = data ? data->getPopupWindow() : nullptr;
    CView* popupRoot = popup ? popup->rootView() : nullptr;
    CObject* holder = parent();
    if (!popupRoot || !holder || !holder->isSelfOrDescendantOf(popupRoot->getFullName()))
        return nullptr;
    if (CErrorRecord* err = popup->setAttrInt(CString("popup-deactivated"), 0, true))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

// Only the recorded popup marks itself, and it does not close here. The close waits for
// onDeactivateTimer(), which leaves time for onActivateWindow() to clear the mark.
CErrorRecord* CWindowRenderer::onDeactivateWindow() noexcept
{
    CWindowSharedData* data = sharedData();
    if (!data || data->getPopupWindow() != this)
        return nullptr;
    if (CErrorRecord* err = setAttrInt(CString("popup-deactivated"), 1, true))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CWindowRenderer::onDeactivateTimer() noexcept
{
    if (!getAttrBool("popup-deactivated"))
        return nullptr;
    if (CErrorRecord* err = runEventNoArgs(CString("close-window")))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CWindowRenderer::onChangeKeyFocus(CEventArgs* args) noexcept
{
    CWindowSharedData* data = sharedData();
    if (!data)
        return nullptr;
    const CString* path = stringArg(args, "key-focus-view");
    // An empty path, or an object that is not a view, gives null, and setKeyFocusView() then gets
    // the same null view that onFocusLost() passes.
    auto* view = path && !path->isEmpty() ? dynamic_cast<CView*>(findObject(*path)) : nullptr;
    if (CErrorRecord* err = data->setKeyFocusView(view, boolArg(args, "is-tab")))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CWindowRenderer::onFocusLost() noexcept
{
    CWindowSharedData* data = sharedData();
    // The focus is dropped only when the activity time is strictly later than the guard time; an
    // equal time still counts as guarded.
    if (!data || !(data->activityTime() > m_focusLostGuardTime))
        return nullptr;
    if (CErrorRecord* err = data->setKeyFocusView(nullptr, false))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CWindowRenderer::onDropFiles(CEventArgs* args) noexcept
{
    CWindowSharedData* data = sharedData();
    if (!data)
        return nullptr;
    // The pointer data comes from the drop event itself and must be stored before the view under
    // the mouse is looked up.
    data->getHIDInfo()->updateFromEventArgs(args, true);
    if (CErrorRecord* err = updateActualPos(false))
        return wrapError(err, ZEK_HERE, getFullName());
    CView* view = data->findViewUnderMouse(this, false, false);
    // Climbs to the nearest view that accepts files, so a drop on a plain label inside an
    // accepting panel goes to the panel. If none accepts, the drop is ignored without an error.
    while (view && !view->getAttrBool("is-drop-files-enabled"))
        view = view->parentAsView();
    if (!view)
        return nullptr;
    if (CErrorRecord* err = view->runEvent(CString("drop-files"), args))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CWindowRenderer::onCloseWindow() noexcept
{
    CWindowSharedData* data = sharedData();
    if (!data)
        return nullptr;
    if (CErrorRecord* err = data->closeWindowTree(this))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

} // namespace zek
