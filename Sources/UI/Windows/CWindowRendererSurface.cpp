// The window's surface: opening it when the content is ready, closing it when the closer says so.
#include "CBuffer.h"
#include "CDialogMemory.h"
#include "CIntervalTimer.h"
#include "CKeyFocus.h"
#include "CRounding.h"
#include "CSectorMap.h"
#include "CUpdateTimer.h"
#include "CView.h"
#include "CWindowRenderer.h"
#include "CWindowSharedData.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace zek
{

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

CString CWindowRenderer::dialogTitle() noexcept
{
    // "<product> – <title>": the root view's "title", else the text of its caption named "title" (in the
    // window or its title bar).
    CString title = m_rootView ? m_rootView->getAttrString("title") : CString::empty;
    for (const char* path : {".title", ".title-bar.title"})
    {
        if (!title.isEmpty() || !m_rootView)
            break;
        if (CObject* caption = m_rootView->findObject(CString(path)))
            title = caption->getAttrString("title");
    }
    CObject* project = findObject(CString("shared::project"));
    CString name = project ? project->getAttrString("app-name") : CString::empty;
    if (title.isEmpty())
        return name;
    if (name.isEmpty())
        return title;
    // Joined in UTF-8 and decoded again: the dash is wide, the parts may be either.
    CBuffer<uint8_t> a;
    CBuffer<uint8_t> b;
    CString joined;
    if (!name.toUTF8(a) || !title.toUTF8(b) ||
        !joined.assignUTF8((std::string(reinterpret_cast<const char*>(a.data())) + " \u2013 " +
                            reinterpret_cast<const char*>(b.data()))
                               .c_str()))
        return title;
    return joined;
}

CErrorRecord* CWindowRenderer::centreOverOwner(CUIPlatform& platform, uint64_t ownerWindow) noexcept
{
    CUIRect owner;
    if (!platform.topLevelRect(ownerWindow, owner))
        return nullptr;
    const double w = widthInPoints();
    const double h = heightInPoints();
    return setPosition(std::floor(owner.x + (owner.width - w) / 2.0),
                       std::floor(owner.y + (owner.height - h) / 2.0));
}

CErrorRecord* CWindowRenderer::onContentReady() noexcept
{
    if (CErrorRecord* err = openWindow())
        return wrapError(err, ZEK_HERE, getFullName());
    if (!m_isOpened)
        return nullptr;
    if (CErrorRecord* err = constrainToScreen())
        return wrapError(err, ZEK_HERE, getFullName());
    // The hover state is right before the first real move. This move is not the user's: a position is
    // still stored only once the mouse has really moved over the window.
    CWindowSharedData* data = sharedData();
    CEventArgs args;
    args.findOrInsertChars("x")->setDouble(data ? data->mouseX() : 0.0);
    args.findOrInsertChars("y")->setDouble(data ? data->mouseY() : 0.0);
    if (CErrorRecord* err = onMouseEnterWindow(&args))
        return wrapError(err, ZEK_HERE, getFullName());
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
            return wrapError(err, ZEK_HERE, getFullName());
        return nullptr;
    }
    CWindowSharedData* data = sharedData();
    CUIPlatform* platform = data ? data->platform() : nullptr;
    if (!platform)
        return nullptr;
    if (m_isPopupWindow)
    {
        if (CErrorRecord* err = data->setKeyFocusView(nullptr, false))
            return wrapError(err, ZEK_HERE, getFullName());
    }
    const uint64_t host = m_isMainWindow ? hostWindowId() : 0;
    const bool embedded = host != 0;
    // A list opened from a popup ("is-local-popup") is a popup too, without the pointer grab.
    const bool localPopup = m_rootView->getAttrBool("is-local-popup");
    const bool dialog = !embedded && !m_isPopupWindow && !m_isHelperWindow && !localPopup;
    // The window a dialog of ours belongs to: its opener's window, or the editor in the host's window.
    CWindowRenderer* owner = dialog ? parentWindow() : nullptr;
    const uint64_t ownerWindow = owner && owner->surface() ? owner->surface()->windowId() : 0;
    if (!embedded)
    {
        if (CErrorRecord* err = createWindow())
            return wrapError(err, ZEK_HERE, getFullName());
        if (CErrorRecord* err = restoreWindowPosition())
            return wrapError(err, ZEK_HERE, getFullName());
        // A dialog opened from the editor opens centred over the host's window around it; one opened from
        // another dialog keeps its place at its opener (centred it would cover the dialog it came from).
        m_frameInset = CUIRect{};
        if (ownerWindow)
            platform->frameExtentsOf(ownerWindow, m_frameInset);
        // The place the user left it at for this instance, else centred over the host's window.
        int32_t keptX = 0;
        int32_t keptY = 0;
        CObject* opener = dialogOpener();
        if (opener &&
            CDialogMemory::findPlace(CDialogMemory::instanceOf(root()), opener->getFullName(), keptX, keptY))
        {
            if (CErrorRecord* err = setPosition(double(keptX), double(keptY)))
                return wrapError(err, ZEK_HERE, getFullName());
        }
        else if (ownerWindow && owner->isEmbedded())
        {
            if (CErrorRecord* err = centreOverOwner(*platform, ownerWindow))
                return wrapError(err, ZEK_HERE, getFullName());
        }
        if (CErrorRecord* err = keepOnScreen())
            return wrapError(err, ZEK_HERE, getFullName());
    }
    m_sectorMap->init(m_rootView, size.w, size.h, m_rootView->area()->scale().pixel);

    CUISurfaceRequest request;
    CBuffer<uint8_t> title; // the dialog's title in UTF-8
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
        request.kind = m_rootView->getAttrBool("is-modal-window")          ? CUISurfaceKind::kModal
                       : m_isPopupWindow || m_isHelperWindow || localPopup ? CUISurfaceKind::kPopup
                                                                           : CUISurfaceKind::kOwn;
        // A window of the host is never a parent: windows over an embedded editor belong to no surface,
        // but a dialog's owner is named (the platform finds its top-level window, the host's for the editor).
        CWindowRenderer* top = parentWindow();
        while (top && top->parentWindow())
            top = top->parentWindow();
        CWindowRenderer* direct = parentWindow();
        if (direct && top && !top->isEmbedded())
            request.parent = direct->surface();
        if (dialog)
        {
            request.ownerWindow = ownerWindow;
            if (dialogTitle().toUTF8(title) && title.data())
                request.title = reinterpret_cast<const char*>(title.data());
        }
    }
    CUISurface* surface = nullptr;
    if (CErrorRecord* err = platform->openSurface(request, surface))
        return wrapError(err, ZEK_HERE, getFullName());
    setSurface(surface, embedded);
    m_isOpened = true;
    // The window just opened is the one drags wrap the pointer through.
    if (CErrorRecord* err = data->windowOpened(this))
    {
        closeWindow(false);
        return wrapError(err, ZEK_HERE, getFullName());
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
            return wrapError(err, ZEK_HERE, getFullName());
        }
        m_popupPositionTimer = timer;
        listenObject(timer->getFullName(), CString("tick"), CString("popup-position-timer"));
        if (CErrorRecord* err = onPopupPositionTimer())
            return wrapError(err, ZEK_HERE, getFullName());
    }
    for (CObject* timer : {static_cast<CObject*>(m_autoClickTimer), static_cast<CObject*>(m_deactivateTimer),
                           static_cast<CObject*>(m_renderTimer), static_cast<CObject*>(m_actualPosTimer)})
    {
        if (timer)
            listenObject(timer->getFullName(), CString("tick"), timer->getShortName());
    }
    return nullptr;
}

CObject* CWindowRenderer::dialogOpener() noexcept
{
    if (m_isEmbedded || m_isMainWindow || m_isPopupWindow || m_isHelperWindow || !m_rootView ||
        m_rootView->getAttrBool("is-local-popup"))
        return nullptr;
    // The editor's main window in the host's (read from the tree: it may have closed before its dialogs).
    CWindowRenderer* owner = parentWindow();
    return owner && owner->isMainWindow() && owner->hostWindowId() != 0 ? m_rootView->parent() : nullptr;
}

void CWindowRenderer::closeWindow(bool dropTimerLinks) noexcept
{
    if (!m_isOpened)
        return;
    // A dialog of the editor: its place is kept for the instance's next opening of it.
    if (CObject* opener = m_surface && m_surface->isAlive() ? dialogOpener() : nullptr)
    {
        logAndFreeError(updateActualPos(true));
        CDialogMemory::rememberPlace(CDialogMemory::instanceOf(root()), opener->getFullName(),
                                     roundToI32(m_actualX), roundToI32(m_actualY));
    }
    CWindowSharedData* data = sharedData();
    CUIPlatform* platform = data ? data->platform() : nullptr;
    if (data)
        data->showCursorForced();
    if (dropTimerLinks)
    {
        answerForRenderTimer(false);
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
    m_closePerformed = true;
    CWindowSharedData* data = sharedData();
    if (m_isPopupWindow && data)
    {
        const CString& openerPath = data->popupOpenerPath();
        if (CObject* opener = openerPath.isEmpty() ? nullptr : findObject(openerPath))
        {
            if (CErrorRecord* err = opener->runEventNoArgs(CString("popup-closed")))
                return wrapError(err, ZEK_HERE, getFullName());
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
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CWindowRenderer::onUpdateActualPosTimer() noexcept
{
    if (CErrorRecord* err = updateActualPos(false))
        return wrapError(err, ZEK_HERE, getFullName());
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
