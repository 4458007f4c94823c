// The window's surface: opening it when the content is ready, closing it when the closer says so.
#include "CIntervalTimer.h"
#include "CKeyFocus.h"
#include "CRounding.h"
#include "CSectorMap.h"
#include "CUpdateTimer.h"
#include "CView.h"
#include "CWindowRenderer.h"
#include "CWindowSharedData.h"

#include <cstdint>
#include <cstring>

namespace zek
{

namespace
{

const CString kPath(CWindowRenderer::kHeaderPath);

} // namespace

uint64_t CWindowRenderer::hostWindowId() noexcept
{
    CObject* top = root();
    CAttrValue* v = top ? top->findAttrChars("ParentWindow") : nullptr;
    return v ? uint64_t(reinterpret_cast<uintptr_t>(v->pointer())) : 0;
}

CUIRect CWindowRenderer::getWindowRect(bool embedded) const noexcept
{
    CUIRect rect;
    if (!embedded)
    {
        rect.x = roundToI32(m_windowX);
        rect.y = roundToI32(m_windowY);
    }
    rect.width = roundToI32(widthInPoints());
    rect.height = roundToI32(heightInPoints());
    return rect;
}

CErrorRecord* CWindowRenderer::onContentReady() noexcept
{
    if (CErrorRecord* err = openWindow())
        return wrapError(err, kPath, __LINE__, getFullName());
    if (!m_isOpened)
        return nullptr;
    if (CErrorRecord* err = constrainToScreen())
        return wrapError(err, kPath, __LINE__, getFullName());
    // The hover state is right before the first real move. This move is not the user's: a position is
    // still stored only once the mouse has really moved over the window.
    CWindowSharedData* data = sharedData();
    CEventArgs args;
    args.findOrInsertChars("x")->setDouble(data ? data->mouseX() : 0.0);
    args.findOrInsertChars("y")->setDouble(data ? data->mouseY() : 0.0);
    const bool movedOnce = m_mouseMovedOnce;
    CErrorRecord* err = onMouseMove(&args);
    m_mouseMovedOnce = movedOnce;
    if (err)
        return wrapError(err, kPath, __LINE__, getFullName());
    return nullptr;
}

CErrorRecord* CWindowRenderer::openWindow() noexcept
{
    if (state() < kStateChildsInit || !m_rootView || !m_rootView->area() || !m_sectorMap)
        return nullptr;
    const CLayoutRect size = m_rootView->area()->totalRect();
    if (!(size.w >= 1.0 && size.h >= 1.0))
        return nullptr;
    if (m_isOpened)
    {
        if (CErrorRecord* err = positionWindow())
            return wrapError(err, kPath, __LINE__, getFullName());
        return nullptr;
    }
    CWindowSharedData* data = sharedData();
    CUIPlatform* platform = data ? data->platform() : nullptr;
    if (!platform)
        return nullptr;
    if (m_isPopupWindow)
    {
        if (CErrorRecord* err = data->setKeyFocusView(nullptr, false))
            return wrapError(err, kPath, __LINE__, getFullName());
    }
    const uint64_t host = m_isMainWindow ? hostWindowId() : 0;
    const bool embedded = host != 0;
    if (!embedded)
    {
        if (CErrorRecord* err = createWindow())
            return wrapError(err, kPath, __LINE__, getFullName());
        if (CErrorRecord* err = restoreWindowPosition())
            return wrapError(err, kPath, __LINE__, getFullName());
        if (CErrorRecord* err = keepOnScreen())
            return wrapError(err, kPath, __LINE__, getFullName());
    }
    m_sectorMap->init(m_rootView, size.w, size.h, m_rootView->area()->scale().pixel);

    CUISurfaceRequest request;
    request.rect = getWindowRect(embedded);
    request.listener = this;
    request.acceptsDroppedFiles = m_rootView->getAttrBool("is-drop-files-enabled");
    request.grabsPointer = m_isPopupWindow;
    if (embedded)
    {
        request.kind = CUISurfaceKind::kEmbedded;
        request.parentWindow = host;
    }
    else
    {
        request.kind = m_rootView->getAttrBool("is-modal-window") ? CUISurfaceKind::kModal
                       : m_isPopupWindow || m_isHelperWindow      ? CUISurfaceKind::kPopup
                                                                  : CUISurfaceKind::kOwn;
        // A window of the host is never a parent: windows over an embedded editor belong to no surface.
        CWindowRenderer* top = parentWindow();
        while (top && top->parentWindow())
            top = top->parentWindow();
        CWindowRenderer* direct = parentWindow();
        if (direct && top && !top->isEmbedded())
            request.parent = direct->surface();
    }
    CUISurface* surface = nullptr;
    if (CErrorRecord* err = platform->openSurface(request, surface))
        return wrapError(err, kPath, __LINE__, getFullName());
    setSurface(surface, embedded);
    m_isOpened = true;
    // The window just opened is the one drags wrap the pointer through.
    if (CErrorRecord* err = data->windowOpened(this))
    {
        closeWindow(false);
        return wrapError(err, kPath, __LINE__, getFullName());
    }

    if ((m_isPopupWindow || m_isHelperWindow) && !m_popupPositionTimer)
    {
        CAttrMap attrs;
        attrs.findOrInsertChars("fps")->setString(getAttrString("fps"));
        CObject* timer = nullptr;
        if (CErrorRecord* err = createChild(timer, getAttrString("timer-tag"),
                                            CString("popup-position-timer"), false, &attrs))
        {
            if (timer)
                timer->release();
            closeWindow(false);
            return wrapError(err, kPath, __LINE__, getFullName());
        }
        m_popupPositionTimer = timer;
        listenObject(timer->getFullName(), CString("tick"), CString("popup-position-timer"));
        if (CErrorRecord* err = onPopupPositionTimer())
            return wrapError(err, kPath, __LINE__, getFullName());
    }
    for (CObject* timer : {static_cast<CObject*>(m_autoClickTimer), static_cast<CObject*>(m_deactivateTimer),
                           static_cast<CObject*>(m_renderTimer), static_cast<CObject*>(m_actualPosTimer)})
    {
        if (timer)
            listenObject(timer->getFullName(), CString("tick"), timer->getShortName());
    }
    return nullptr;
}

void CWindowRenderer::closeWindow(bool dropTimerLinks) noexcept
{
    if (!m_isOpened)
        return;
    CWindowSharedData* data = sharedData();
    CUIPlatform* platform = data ? data->platform() : nullptr;
    if (data)
        data->showCursorForced();
    if (dropTimerLinks)
    {
        for (CUpdateTimer** link : {&m_autoClickTimer, &m_deactivateTimer, &m_renderTimer})
        {
            if (*link)
                unlistenObject((*link)->getFullName(), CString("tick"));
            *link = nullptr;
        }
    }
    if (!m_isHelperWindow)
        keyFocusRelease(CKeyFocus::module(), this);
    CUISurface* surface = m_surface;
    setSurface(nullptr, false);
    if (platform)
        platform->closeSurface(surface);
    m_isOpened = false;
    m_resizePending = false;
    m_paintCount = 0;
    // Another open window (or none) becomes the current one when it was this.
    if (data)
        logAndFreeError(data->windowClosed(this));
}

CErrorRecord* CWindowRenderer::onPerformCloseWindow() noexcept
{
    CWindowSharedData* data = sharedData();
    if (m_isPopupWindow && data)
    {
        const CString& openerPath = data->popupOpenerPath();
        if (CObject* opener = openerPath.isEmpty() ? nullptr : findObject(openerPath))
        {
            if (CErrorRecord* err = opener->runEventNoArgs(CString("popup-closed")))
                return wrapError(err, kPath, __LINE__, getFullName());
        }
        data->setPopupWindow(nullptr, nullptr);
    }
    closeWindow(true);
    if (m_rootView)
        m_rootView->releaseBridged();
    return nullptr;
}

CErrorRecord* CWindowRenderer::onMinimizeWindow() noexcept
{
    CWindowSharedData* data = sharedData();
    if (m_isEmbedded || !m_surface || !data || !data->platform())
        return nullptr;
    data->platform()->minimizeSurface(m_surface);
    return nullptr;
}

CErrorRecord* CWindowRenderer::onCloseApp() noexcept
{
    CWindowSharedData* data = sharedData();
    CWindowRenderer* main = data ? data->getMainWindow() : nullptr;
    if (!main || main->isEmbedded() || !main->rootView())
        return nullptr;
    if (CErrorRecord* err = main->rootView()->runEventNoArgs(CString("close-window")))
        return wrapError(err, kPath, __LINE__, getFullName());
    return nullptr;
}

CErrorRecord* CWindowRenderer::onUpdateActualPosTimer() noexcept
{
    if (CErrorRecord* err = updateActualPos(false))
        return wrapError(err, kPath, __LINE__, getFullName());
    return nullptr;
}

void CWindowRenderer::handleSurfaceEvent(const char* event, CEventArgs* args) noexcept
{
    const CString name(event);
    if (std::strcmp(event, "mouse-wheel") == 0)
        m_hasSurfaceWheel = true;
    logAndFreeError(args ? runEvent(name, args) : runEventNoArgs(name));
}

} // namespace zek
