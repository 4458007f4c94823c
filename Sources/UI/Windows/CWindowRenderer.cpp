/*
 * Binds a root view to a surface on the screen and keeps the window's scale, position and stored
 * position in step. init links the window to its root view, sector map and shared data, and
 * initChilds finds the timers; until then positionWindow does nothing. After that, changes of x,
 * y, bounds or scale lead to positionWindow, which picks a position through the placement rules
 * and passes size and place on to the surface. Two positions are kept apart: m_windowX and
 * m_windowY are where the window is asked to be, m_actualX and m_actualY where its surface was
 * last found. Detaching stores the position before the surface is let go.
 */
#include "CWindowRenderer.h"

#include "CAppData.h"
#include "CConsole.h"
#include "CIntervalTimer.h"
#include "CKeyFocus.h"
#include "CModuleClock.h"
#include "CObjectEnv.h"
#include "CParamInterfaceClient.h"
#include "CParamInterfaceClientConnector.h"
#include "CRounding.h"
#include "CSectorMap.h"
#include "CUIPlatform.h"
#include "CUpdateTimer.h"
#include "CView.h"
#include "CWindowPlacement.h"
#include "CWindowScale.h"
#include "CWindowSharedData.h"
#include "EventArgs.h"

#include <cstdio>
#include <unistd.h>

namespace zek
{

namespace
{

// One log line of the renderer, with " // " and its full name when it has one.
void logLine(CObject* object, const char* text) noexcept
{
    const CString& name = object->getFullName();
    if (name.isEmpty())
        CConsole::printLine("%s", text);
    else
        CConsole::printLine("%s // %s", text, name.toNarrow().narrowText());
}

} // namespace

// "x" and "y" share one handler, which reads both attributes again whichever of them changed.
void CWindowRenderer::initClassInfo(CClassInfo* info) noexcept
{
    using C = CWindowRenderer;
    CObject::initClassInfo(info);
    info->addAttribute("is-retina-mode", &attrThunk<C, &C::attrIsRetinaMode>);
    info->addAttribute("x", &attrThunk<C, &C::attrXY>);
    info->addAttribute("y", &attrThunk<C, &C::attrXY>);
    info->addEvent("constrain-window", &eventThunk<C, &C::onConstrainWindow>);
    info->addEvent("content-ready", &eventThunk<C, &C::onContentReady>);
    info->addEventWithArgs("paint", &eventArgsThunk<C, &C::onPaint>);
    info->addEvent("render-timer", &eventThunk<C, &C::onRenderTimer>);
    info->addEvent("update-pixel-size", &eventThunk<C, &C::onUpdatePixelSize>);
    info->addEventWithArgs("update-window-bounds", &eventArgsThunk<C, &C::onUpdateWindowBounds>);
    info->addEvent("update-window-origin", &eventThunk<C, &C::onUpdateWindowOrigin>);
    info->addEventWithArgs("update-window-scale", &eventArgsThunk<C, &C::onUpdateWindowScale>);
    initInputClassInfo(info);
}

CWindowRenderer::CWindowRenderer() noexcept
{
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf gives -1 on failure; that, and any count of 4096 or more, is taken as one processor.
    m_processorCount = online > 0 && online < 4096 ? int32_t(online) : 1;
}

// The order matters: the scale is set on the root view's area before the sector map is fetched,
// and the window is registered before a popup is announced to the shared data. Any failure ends
// the start-up with an error record.
CErrorRecord* CWindowRenderer::init() noexcept
{
    if (CErrorRecord* err = CObject::init())
        return wrapError(err, ZEK_HERE, getFullName());
    char line[64];
    std::snprintf(line, sizeof line, "Open window on: %.4f s", secondsSinceModuleStart());
    logLine(this, line);

    m_sharedData.init(this, CString("ui.window-shared-data"), CString::empty, this, CString::empty);
    m_sharedData.reportMissing = 1;
    m_isMainWindow = getAttrBool("is-main-window");

    m_rootView = dynamic_cast<CView*>(parent());
    if (!m_rootView)
        return makeError(nullptr, ZEK_HERE, getFullName(),
                         "@zekstr_CWindow_init_NoRootView Unable to find root view.");
    // Leaves this window's full name on the root view. The window opener reads "window" there to
    // find the window of a popup or of its parent view.
    if (CErrorRecord* err = m_rootView->setAttrFromText(CString("window"), getFullName(), true))
        return wrapError(err, ZEK_HERE, getFullName());
    // The initial call only writes the scales into the root view's area. Laying out and placing
    // have to wait, as the sector map is not known yet.
    if (CErrorRecord* err = updateScale(true))
        return wrapError(err, ZEK_HERE, getFullName());

    m_sectorMap = dynamic_cast<CSectorMap*>(m_rootView->sectorMap());
    if (!m_sectorMap)
        return makeError(nullptr, ZEK_HERE, getFullName(),
                         "@zekstr_CWindow_init_NoSectorMap Unable to find sector map.");

    // The shared data is optional here: without it the window is not registered, and a popup is
    // not announced.
    CWindowSharedData* data = m_sharedData.resolve();
    if (data)
    {
        if (CErrorRecord* err = data->registerWindow(this))
            return wrapError(err, ZEK_HERE, getFullName());
    }

    // The nearest event bridge must belong to the thread that runs this; a bridge of another
    // thread is refused just like none at all.
    uint64_t owner = 0;
    CObjectEventBridge* bridge = nullptr;
    if (!findEventBridgeOwner(owner, bridge) || owner != currentThreadId())
        return makeError(nullptr, ZEK_HERE, getFullName(),
                         "@zekstr_CWindow_init_NoEventBridge Unable to locate a suitable event bridge.");

    // The base is the corner the creator asked for. It is kept apart from the current position
    // because createWindow starts from it again at every placement.
    m_baseX = double(m_rootView->getAttrInt("window-x"));
    m_baseY = double(m_rootView->getAttrInt("window-y"));
    if (CErrorRecord* err = setAttrDouble(CString("x"), m_baseX, true))
        return wrapError(err, ZEK_HERE, getFullName());
    if (CErrorRecord* err = setAttrDouble(CString("y"), m_baseY, true))
        return wrapError(err, ZEK_HERE, getFullName());

    m_isHelperWindow = m_rootView->getAttrBool("is-helper-window");
    m_isPopupWindow = m_rootView->getAttrBool("is-popup-window");
    if (m_isPopupWindow && data)
    {
        // A popup without an opener path is still announced, with a null opener.
        const CString& openerPath = m_rootView->getAttrString("opener");
        data->setPopupWindow(openerPath.isEmpty() ? nullptr : findObject(openerPath), this);
    }
    // Both flags are read once, so later changes of these attributes have no effect on this
    // window. "is-window-position-storing-enabled" is different: it is read at every restore.
    m_isPositionStored = m_rootView->getAttrBool("is-window-position-stored");
    m_isPositionStoredGlobally = m_rootView->getAttrBool("is-window-position-stored-globally");
    if (!m_isMainWindow)
        return nullptr;
    // The main window brings what the audio side has sent so far before its views bind to it.
    if (auto* client = dynamic_cast<CParamInterfaceClient*>(findObject(CString("ui.interface-client"))))
    {
        CParamInterfaceClientConnector* connector = nullptr;
        if (CErrorRecord* err = client->findObjectByAttr(connector, CString("client-connector"), false))
            return wrapError(err, ZEK_HERE, getFullName());
        // A client without a connector is accepted and simply nothing is polled; only a failing
        // lookup or poll stops the window.
        if (connector)
        {
            if (CErrorRecord* err = connector->poll())
                return wrapError(err, ZEK_HERE, getFullName());
        }
    }
    return nullptr;
}

// The main window becomes known to the shared data only here. Until then updateScale, finding no
// main window, uses this one when it is marked as main.
CErrorRecord* CWindowRenderer::postInit() noexcept
{
    if (CErrorRecord* err = CObject::postInit())
        return wrapError(err, ZEK_HERE, getFullName());
    if (m_isMainWindow)
    {
        if (CWindowSharedData* data = m_sharedData.resolve())
            data->setMainWindow(this);
    }
    return nullptr;
}

// The timers are children of this window, so the base class's step comes before they are looked
// up. The lookups here are mandatory: one that fails makes the whole step fail. Two of them depend
// on the window: the auto-click timer is needed only with a positive "auto-click-timeout", the
// deactivate timer only for a popup.
CErrorRecord* CWindowRenderer::initChilds() noexcept
{
    if (CErrorRecord* err = CObject::initChilds())
        return wrapError(err, ZEK_HERE, getFullName());
    if (m_rootView && m_rootView->getAttrDouble("auto-click-timeout") > 0.0)
    {
        if (CErrorRecord* err = findObjectChecked(m_autoClickTimer, CString(".auto-click-timer")))
            return wrapError(err, ZEK_HERE, getFullName());
    }
    if (m_isPopupWindow)
    {
        if (CErrorRecord* err = findObjectChecked(m_deactivateTimer, CString(".deactivate-timer")))
            return wrapError(err, ZEK_HERE, getFullName());
    }
    if (CErrorRecord* err = findObjectChecked(m_renderTimer, CString(".render-timer")))
        return wrapError(err, ZEK_HERE, getFullName());
    answerForRenderTimer(true);
    if (CErrorRecord* err = findObjectChecked(m_actualPosTimer, CString(".update-actual-pos-timer")))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

// The position is stored before setSurface clears the surface, because updateActualPos asks the
// surface for its place and would otherwise leave the last known one. Errors can only be logged,
// as nothing is returned.
void CWindowRenderer::detachFromParent() noexcept
{
    closeWindow(false);
    storeWindowPosition();
    if (CWindowSharedData* data = m_sharedData.resolve())
        logAndFreeError(data->unregisterWindow(this));
    setSurface(nullptr, false);
    // The timers are children, gone by now (each left its group as it went).
    m_autoClickTimer = nullptr;
    m_deactivateTimer = nullptr;
    m_renderTimer = nullptr;
    m_actualPosTimer = nullptr;
    CObject::detachFromParent();
}

CWindowSharedData* CWindowRenderer::sharedData() noexcept
{
    return m_sharedData.resolve();
}

// Takes the new surface, or null when the window loses it, and points the sector map at the
// matching draw target. The previous surface is not freed here.
void CWindowRenderer::setSurface(CUISurface* surface, bool embedded) noexcept
{
    m_surface = surface;
    // Without a surface the window never counts as embedded.
    m_isEmbedded = surface && embedded;
    m_nativeWindow = surface ? surface->windowId() : 0;
    if (!surface)
    {
        // A window that closes gives the keyboard back when it holds it.
        m_mouseInside = false;
        CKeyFocus::module().release(this);
    }
    // The sector bitmaps draw into the surface's window through the platform's connection and GC.
    CX11Connection* connection = nullptr;
    void* gc = nullptr;
    unsigned long window = 0;
    // Cleared first, so that without a surface, a platform or a draw target the sector map is
    // given a null connection and window 0 and does not keep the old ones.
    m_drawConnection = nullptr;
    CWindowSharedData* data = m_sharedData.resolve();
    if (surface && data && data->platform() && data->platform()->drawTarget(surface, connection, gc))
    {
        m_drawConnection = connection;
        window = static_cast<unsigned long>(surface->windowId());
    }
    // The sector map is still null until init has found it.
    if (m_sectorMap)
        m_sectorMap->setDrawTarget(m_drawConnection, window, gc);
}

// A null or unreadable value counts as off. The flag is stored before the other windows are told,
// because their updateScale reads the main window's flag and not their own.
CErrorRecord* CWindowRenderer::attrIsRetinaMode(CAttrValue* value) noexcept
{
    bool on = false;
    if (!value || !value->readBool(on))
        on = false;
    m_isRetinaMode = on;
    CWindowSharedData* data = m_sharedData.resolve();
    // Only the main window passes the mode on. The others run this same handler but fail this
    // test, so the round ends there.
    if (data && data->getMainWindow() == this)
    {
        const CStringList& windows = data->windows();
        for (int i = 0; i < windows.count(); ++i)
        {
            // The list holds names, which are looked up now; a name that no longer leads to a
            // window is skipped.
            auto* other = dynamic_cast<CWindowRenderer*>(findObject(windows[i]));
            if (!other || other == this)
                continue;
            if (CErrorRecord* err = other->setAttrInt(CString("is-retina-mode"), on ? 1 : 0, true))
                return wrapError(err, ZEK_HERE, getFullName());
        }
    }
    if (CErrorRecord* err = updateScale(false))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CWindowRenderer::attrXY(CAttrValue*) noexcept
{
    const double x = double(getAttrInt("x"));
    const double y = double(getAttrInt("y"));
    // The placement's own writes (the actual position, the flip above the opener) store the position before
    // they set the attributes: only a new position re-places the window, so they never start it again.
    if (x == m_windowX && y == m_windowY)
        return nullptr;
    m_windowX = x;
    m_windowY = y;
    if (CErrorRecord* err = positionWindow())
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CWindowRenderer::onUpdateWindowBounds(CEventArgs* args) noexcept
{
    if (CErrorRecord* err = positionWindow())
        return wrapError(err, ZEK_HERE, getFullName());
    // Pulling the window back comes after placing it, since it looks at where the surface really
    // is.
    if (boolArg(args, "is-winsize"))
    {
        if (CErrorRecord* err = constrainToScreen())
            return wrapError(err, ZEK_HERE, getFullName());
    }
    return nullptr;
}

CErrorRecord* CWindowRenderer::onConstrainWindow() noexcept
{
    if (CErrorRecord* err = constrainToScreen())
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CWindowRenderer::onUpdateWindowOrigin() noexcept
{
    // Views read "actual-x" and "actual-y" right after this event: the surface's place now, not at the last
    // tick of the position timer.
    if (CErrorRecord* err = updateActualPos(false))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

// Brings the window to its place and size after any change. It returns quietly until the children
// are set up and the root view is at least 1 x 1 pixel, so early writes of "x" and "y" during init
// do no harm.
CErrorRecord* CWindowRenderer::positionWindow() noexcept
{
    if (state() < kStateChildsInit || !m_rootView || !m_rootView->area() || !m_sectorMap)
        return nullptr;
    const CLayoutRect& r = m_rootView->area()->totalRect();
    if (!(r.w >= 1.0 && r.h >= 1.0))
        return nullptr;
    // The sector map follows the root view's pixel size at each call, even when the surface itself
    // is resized later or not at all.
    m_sectorMap->init(m_rootView, r.w, r.h, m_rootView->area()->scale().pixel);

    CWindowSharedData* data = m_sharedData.resolve();
    // An embedded window is not placed by these rules. For the others there are three ways:
    // centred on the parent window, left at the given position with only the flip tried, or
    // aligned by createWindow and then kept on the screen.
    if (!m_isEmbedded && data && data->platform())
    {
        CWindowRenderer* parentW = parentWindow();
        CErrorRecord* err = nullptr;
        if (m_rootView->getAttrBool("is-window-centered-at-parent") && parentW)
        {
            // The parent's place is read afresh, as it may have been moved since. A parent at 100,
            // 800 points wide, puts a window 300 wide at 100 + 250 = 350.
            err = parentW->updateActualPos(true);
            if (!err)
                err = setPosition(parentW->m_actualX + (parentW->widthInPoints() - widthInPoints()) * 0.5,
                                  parentW->m_actualY + (parentW->heightInPoints() - heightInPoints()) * 0.5);
        }
        else if (!m_rootView->getAttrBool("is-window-alignment-auto"))
            err = fitPopupAboveOpener();
        else
        {
            err = createWindow();
            // Needed after createWindow, because the alignment sums take no notice of the screen's
            // edges.
            if (!err)
                err = keepOnScreen();
        }
        if (err)
            return wrapError(err, ZEK_HERE, getFullName());
    }

    if (m_surface)
    {
        // Before the first paint the size is applied directly. Afterwards an unchanged rectangle
        // does nothing, a new size is only marked as pending, and a mere move is applied at once.
        if (m_paintCount > 0)
        {
            const double q = m_rootView->area()->scale().invPixel;
            // Root view sizes are in pixels and surface rectangles in whole points: 600 pixels
            // with an inverse pixel scale of 0.5 become 300. An embedded window keeps the origin
            // (0, 0).
            CUIRect rect{0, 0, roundToI32(r.w * q), roundToI32(r.h * q)};
            if (!m_isEmbedded)
            {
                rect.x = roundToI32(m_windowX);
                rect.y = roundToI32(m_windowY);
            }
            if (rect == m_windowRect)
                return nullptr;
            if (rect.width != m_windowRect.width || rect.height != m_windowRect.height)
            {
                m_resizePending = true;
                return nullptr;
            }
        }
        applyWindowSize();
    }
    return nullptr;
}

// Without a root view or area the result is 0, which fitPopupAboveOpener and keepOnScreen take as
// nothing to place.
double CWindowRenderer::widthInPoints() const noexcept
{
    if (!m_rootView || !m_rootView->area())
        return 0.0;
    return m_rootView->area()->totalRect().w * m_rootView->area()->scale().invPixel;
}

double CWindowRenderer::heightInPoints() const noexcept
{
    if (!m_rootView || !m_rootView->area())
        return 0.0;
    return m_rootView->area()->totalRect().h * m_rootView->area()->scale().invPixel;
}

CErrorRecord* CWindowRenderer::setPosition(double x, double y) noexcept
{
    // Both members change before the first attribute is written, so code that runs during either
    // write finds a matching pair.
    m_windowX = x;
    m_windowY = y;
    if (CErrorRecord* err = setAttrDouble(CString("x"), x, false))
        return wrapError(err, ZEK_HERE, getFullName());
    if (CErrorRecord* err = setAttrDouble(CString("y"), y, true))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

namespace
{

CLayoutRect toLayoutRect(const CUIRect& r) noexcept
{
    return {double(r.x), double(r.y), double(r.width), double(r.height)};
}

// The screen less a window manager's frame (left, top, right, bottom in x, y, width, height).
CUIRect insetByFrame(const CUIRect& screen, const CUIRect& frame) noexcept
{
    // The frame's width and height fields hold the right and bottom borders. A screen of 1920 x
    // 1080 at (0, 0) with the frame 4, 30, 4, 4 leaves 1912 x 1046 at (4, 30).
    CUIRect r{screen.x + frame.x, screen.y + frame.y, screen.width - frame.x - frame.width,
              screen.height - frame.y - frame.height};
    // A frame that leaves no room is ignored and the whole screen is used.
    return r.isEmpty() ? screen : r;
}

} // namespace

// Works out the position that "window-alignment" asks for; no native window is made here. Later
// steps override earlier ones: the base, the alignment to the opener, the flip above it and, for a
// main window that is not embedded, the centre of the main screen.
CErrorRecord* CWindowRenderer::createWindow() noexcept
{
    const CLayoutRect& size = m_rootView->area()->totalRect();
    if (!(size.w >= 1.0 && size.h >= 1.0))
        return nullptr;
    CWindowPlacement::Alignment alignment{};
    // Read before any position is touched, so an unknown alignment leaves the window where it was.
    if (CErrorRecord* err = CWindowPlacement::readAlignment(m_rootView->getAttrString("window-alignment"),
                                                            getFullName(), alignment))
        return err;
    CWindowSharedData* data = m_sharedData.resolve();
    CUIPlatform* platform = data ? data->platform() : nullptr;
    double x = m_baseX, y = m_baseY;
    // Starting from the base each time keeps the offsets of repeated placements from adding up.
    m_windowX = m_baseX;
    m_windowY = m_baseY;
    if (alignment == CWindowPlacement::Alignment::kCursor)
    {
        CUIInputState input;
        if (platform)
            platform->queryInput(input);
        CWindowPlacement::atCursor(input.x, input.y, x, y);
        // Returns early: a window at the pointer is neither flipped nor centred. positionWindow
        // still keeps it on the screen.
        return setPosition(x, y);
    }
    // "bottom" means the base itself, so no opener has to be found for it.
    if (alignment != CWindowPlacement::Alignment::kBottom)
    {
        const CString& openerPath = m_rootView->getAttrString("opener");
        // The opener is looked up by name at each placement, as it may have gone. Then the window
        // stays at its base and no error is made.
        auto* opener = openerPath.isEmpty() ? nullptr : dynamic_cast<CView*>(findObject(openerPath));
        auto* openerWindow = opener ? dynamic_cast<CWindowRenderer*>(opener->findWindow()) : nullptr;
        if (opener && opener->area() && openerWindow && openerWindow->m_rootView)
        {
            const CLayoutRect& owner = openerWindow->m_rootView->area()->totalRect();
            const CWindowPlacement::Opener o{opener->area()->totalRect(), owner.w, owner.h};
            // Turns lengths in the opener's pixels into this window's: with total scales of 1 here
            // and 2 there, k is 0.5 and an opener 200 wide counts as 100.
            const double k =
                m_rootView->area()->scale().total / openerWindow->m_rootView->area()->scale().total;
            CWindowPlacement::alignToOpener(alignment, o, size.w, size.h, k,
                                            m_rootView->area()->scale().invPixel, m_baseX, m_baseY, x, y);
            if (CErrorRecord* err = setPosition(x, y))
                return err;
        }
    }
    // Must follow the alignment, because the flip judges the room below by the m_windowY set
    // there.
    if (CErrorRecord* err = fitPopupAboveOpener())
        return err;
    if (m_isMainWindow && !m_isEmbedded && platform)
    {
        CWindowPlacement::centreOnScreen(toLayoutRect(platform->mainWorkArea()), size.w, size.h,
                                         m_rootView->area()->scale().invPixel, x, y);
        return setPosition(x, y);
    }
    return nullptr;
}

// Moves a popup above its opener when flipAboveOpener says so. It applies to popups aligned
// "bottom" or "bottom-local-center", the two that hang below the opener; if the opener, its window
// or the platform cannot be found, the popup stays and no error is made.
CErrorRecord* CWindowRenderer::fitPopupAboveOpener() noexcept
{
    if (!m_isPopupWindow || widthInPoints() < 1.0 || heightInPoints() < 1.0)
        return nullptr;
    const CString& alignment = m_rootView->getAttrString("window-alignment");
    if (!alignment.equalsChars("bottom") && !alignment.equalsChars("bottom-local-center"))
        return nullptr;
    const CString& openerPath = m_rootView->getAttrString("opener");
    auto* opener = openerPath.isEmpty() ? nullptr : dynamic_cast<CView*>(findObject(openerPath));
    auto* openerWindow = opener ? dynamic_cast<CWindowRenderer*>(opener->findWindow()) : nullptr;
    CWindowSharedData* data = m_sharedData.resolve();
    CUIPlatform* platform = data ? data->platform() : nullptr;
    if (!opener || !opener->area() || !openerWindow || !openerWindow->m_rootView || !platform)
        return nullptr;
    // Both the choice of the screen and the content rectangle below rest on the opener window's
    // actual place, so it is refreshed first.
    if (CErrorRecord* err = openerWindow->updateActualPos(true))
        return err;
    CUIRect screen;
    // An opener window whose corner lies on no screen gives no limits to test against, so nothing
    // is flipped.
    if (!platform->monitorWorkAreaAt(openerWindow->m_actualX, openerWindow->m_actualY, screen))
        return nullptr;
    const CLayoutRect& o = opener->area()->totalRect();
    const double k = m_rootView->area()->scale().total / openerWindow->m_rootView->area()->scale().total;
    const double p = m_rootView->area()->scale().invPixel;
    CWindowPlacement::Flip f;
    f.manualCoords = m_rootView->getAttrBool("is-manual-coords");
    f.baseY = m_baseY;
    f.windowY = m_windowY;
    f.height = heightInPoints();
    f.screen = toLayoutRect(screen);
    f.content = {openerWindow->m_actualX, openerWindow->m_actualY, openerWindow->widthInPoints(),
                 openerWindow->heightInPoints()};
    // k takes the opener's top into this window's pixels and p takes those into points: 300 with k
    // 0.5 and p 1 gives 150.
    f.openerTop = o.y * p * k;
    // Compared within the opener's window, in its own pixels, so no scale is needed. A centre
    // exactly in the middle does not count as lower.
    f.openerInLowerHalf = o.y + o.h / 2.0 > openerWindow->m_rootView->area()->totalRect().h / 2.0;
    double y = 0.0;
    if (!CWindowPlacement::flipAboveOpener(f, y))
        return nullptr;
    // Only y changes; x keeps what the alignment gave.
    m_windowY = y;
    if (CErrorRecord* err = setAttrDouble(CString("y"), y, false))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

// Judges the place where the surface really is, unlike keepOnScreen, which checks the position
// asked for. That is why it needs a surface and refreshes the actual position first. A corner on
// no screen leaves the window alone.
CErrorRecord* CWindowRenderer::constrainToScreen() noexcept
{
    CWindowSharedData* data = m_sharedData.resolve();
    CUIPlatform* platform = data ? data->platform() : nullptr;
    if (m_isEmbedded || !m_surface || !platform)
        return nullptr;
    if (CErrorRecord* err = updateActualPos(true))
        return wrapError(err, ZEK_HERE, getFullName());
    CUIRect screen;
    if (!platform->monitorWorkAreaAt(m_actualX, m_actualY, screen))
        return nullptr;
    const CLayoutRect c{m_actualX, m_actualY, widthInPoints(), heightInPoints()};
    double x = 0.0, y = 0.0;
    if (!CWindowPlacement::constrainToScreen(c, toLayoutRect(insetByFrame(screen, m_frameInset)), x, y))
        return nullptr;
    if (CErrorRecord* err = setPosition(x, y))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

// Checks the position asked for, so it works before there is any surface. constrainToScreen
// tolerates a large overhang; this one moves the window for any.
CErrorRecord* CWindowRenderer::keepOnScreen() noexcept
{
    CWindowSharedData* data = m_sharedData.resolve();
    CUIPlatform* platform = data ? data->platform() : nullptr;
    if (m_isEmbedded || !platform || !m_rootView || !m_rootView->area())
        return nullptr;
    const CLayoutRect c{m_windowX, m_windowY, widthInPoints(), heightInPoints()};
    if (!(c.w >= 1.0 && c.h >= 1.0))
        return nullptr;
    CUIRect screen;
    // The window's centre picks the screen, so one that straddles two goes where its middle lies.
    // If that point is on no screen the top-left corner is tried, then the parent window's corner,
    // and last the main screen.
    if (!platform->monitorWorkAreaAt(c.x + c.w / 2.0, c.y + c.h / 2.0, screen) &&
        !platform->monitorWorkAreaAt(c.x, c.y, screen))
    {
        CWindowRenderer* parentW = parentWindow();
        if (parentW)
        {
            if (CErrorRecord* err = parentW->updateActualPos(true))
                return wrapError(err, ZEK_HERE, getFullName());
        }
        if (!parentW || !platform->monitorWorkAreaAt(parentW->m_actualX, parentW->m_actualY, screen))
            screen = platform->mainWorkArea();
    }
    double x = 0.0, y = 0.0;
    if (!CWindowPlacement::keepOnScreen(c, toLayoutRect(insetByFrame(screen, m_frameInset)), x, y))
        return nullptr;
    if (CErrorRecord* err = setPosition(x, y))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CWindowRenderer::onUpdatePixelSize() noexcept
{
    // Set even when the scale turns out the same and updateScale changes nothing.
    m_isLayerSetupPending = true;
    if (CErrorRecord* err = updateScale(false))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

// Mode 1 only saves the position, while the old scale still holds; any other mode accepted by
// readUpdateMode rescales, and updateScale then restores what was saved. A stored offset of 150
// from a parent at 100 gives 250 at scale 1 and 400 at scale 2.
CErrorRecord* CWindowRenderer::onUpdateWindowScale(CEventArgs* args) noexcept
{
    int32_t mode = 0;
    if (CErrorRecord* err = CWindowScale::readUpdateMode(args, getFullName(), mode))
        return err;
    if (mode == 1)
    {
        storeWindowPosition();
        return nullptr;
    }
    if (CErrorRecord* err = updateScale(false))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

// Combines the user's visual scale with the pixel scale of the display and writes both into the
// root view's area. When the record does not need to change, the method stops before any layout.
CErrorRecord* CWindowRenderer::updateScale(bool initial) noexcept
{
    if (!m_rootView || !m_rootView->area())
        return nullptr;
    // The visual scale: the tree root's "VisualScale", else the stored "ui-scale".
    double visualAttr = 0.0;
    if (CObject* top = root())
        visualAttr = top->getAttrDouble("VisualScale");
    CString stored;
    // 0 stands for no scale given by the tree root, so the stored setting is read only then.
    if (visualAttr == 0.0)
        CAppData::getString(stored, appDataLocal(), CString("ui-scale"), CString::empty);
    const double visual = CWindowScale::visualScale(visualAttr, stored, getFullName());

    // The retina window: the main window, or this one when it is the main window itself.
    CWindowSharedData* data = m_sharedData.resolve();
    CWindowRenderer* retinaWindow = data ? data->getMainWindow() : nullptr;
    if (!retinaWindow && m_isMainWindow)
        retinaWindow = this;
    const bool retina = retinaWindow && retinaWindow->m_isRetinaMode;
    // The first call comes before there is a display to ask, so it uses 1.
    const double backing = !initial && m_surface ? m_surface->backingScale() : 1.0;
    const double pixel = CWindowScale::pixelScale(backing, retina);

    CViewArea* area = m_rootView->area();
    // A copy: the area changes only through setScales, once updateRecord has asked for it.
    CViewAreaScale record = area->scale();
    if (!CWindowScale::updateRecord(record, visual, pixel, initial))
        return nullptr;
    area->setScales(record.total, record.pixel);
    if (initial)
        return nullptr;

    // Restoring comes first so that positionWindow works with the restored position. The view area
    // is updated before positionWindow too, which takes the window's size from it.
    if (CErrorRecord* err = restoreWindowPosition())
        return wrapError(err, ZEK_HERE, getFullName());
    if (CErrorRecord* err = m_rootView->updateViewArea())
        return wrapError(err, ZEK_HERE, getFullName());
    if (CErrorRecord* err = positionWindow())
        return wrapError(err, ZEK_HERE, getFullName());
    m_rootView->invalidate();
    return nullptr;
}

// --- position on the screen

CErrorRecord* CWindowRenderer::updateActualPos(bool computeOnly) noexcept
{
    // With computeOnly just the actual position is refreshed. Otherwise the asked position follows
    // it and the four attributes are written, so views and later placements see where the surface
    // is now.
    int32_t x = 0, y = 0;
    const bool known = m_surface && m_surface->originOnScreen(x, y);
    if (known)
    {
        m_actualX = double(x);
        m_actualY = double(y);
    }
    // An unknown place leaves the window where it is asked to be.
    if (computeOnly || !known)
        return nullptr;
    m_windowX = m_actualX;
    m_windowY = m_actualY;
    for (const auto& [name, value] : {std::pair<const char*, double>{"actual-x", m_actualX},
                                      {"actual-y", m_actualY},
                                      {"x", m_windowX},
                                      {"y", m_windowY}})
    {
        if (CErrorRecord* err = setAttrDouble(CString(name), value, false))
            return wrapError(err, ZEK_HERE, getFullName());
    }
    return nullptr;
}

CViewWindow* CWindowRenderer::getTopWindow() noexcept
{
    CWindowRenderer* w = this;
    // The limit of 64 steps ends the walk even if windows were nested in a circle. A window
    // without a parent is its own top window.
    for (int hops = 0; hops < 64; ++hops)
    {
        CWindowRenderer* up = w->parentWindow();
        if (!up || up == w)
            break;
        w = up;
    }
    return w;
}

void CWindowRenderer::takeKeyboardFocus() noexcept
{
    // The cast holds because getTopWindow gives back this window or one found by parentWindow,
    // both renderers. The keyboard goes to the outermost window's surface; this window's own is
    // used only when that one has none.
    auto* top = static_cast<CWindowRenderer*>(getTopWindow());
    CWindowSharedData* data = m_sharedData.resolve();
    CUISurface* surface = top && top->m_surface ? top->m_surface : m_surface;
    if (data && data->platform() && surface)
        data->platform()->keyFocusSet(surface);
}

void CWindowRenderer::releaseKeyboardFocus() noexcept
{
    auto* top = static_cast<CWindowRenderer*>(getTopWindow());
    CWindowSharedData* data = m_sharedData.resolve();
    // Must pick the surface by the same rule as takeKeyboardFocus, or the focus would be released
    // on another surface than the one that took it.
    CUISurface* surface = top && top->m_surface ? top->m_surface : m_surface;
    if (data && data->platform() && surface)
        data->platform()->keyFocusRelease(surface);
}

// Goes by the object tree: the window of the view that holds this root view. This need not be the
// window of the "opener" attribute. Null when no view lies above the root.
CWindowRenderer* CWindowRenderer::parentWindow() noexcept
{
    auto* outer = m_rootView ? dynamic_cast<CView*>(m_rootView->parent()) : nullptr;
    return outer ? dynamic_cast<CWindowRenderer*>(outer->findWindow()) : nullptr;
}

namespace
{

// The visual scale of a window: its total scale over its pixel scale (1 without a root area).
double visualScaleOf(CWindowRenderer* w) noexcept
{
    CView* root = w->rootView();
    if (!root || !root->area())
        return 1.0;
    // A total scale of 3 with a pixel scale of 2 gives 1.5. A pixel scale that is not positive
    // gives 1, so nothing is divided by zero.
    const CViewAreaScale& s = root->area()->scale();
    return s.pixel > 0.0 ? s.total / s.pixel : 1.0;
}

} // namespace

void CWindowRenderer::storeWindowPosition() noexcept
{
    // Nothing is written until m_mouseMovedOnce is set, so an earlier stored position is not
    // overwritten before that.
    if (!m_isPositionStored || !m_mouseMovedOnce || !m_rootView)
        return;
    CWindowRenderer* parentW = parentWindow();
    const CString key = CWindowPlacement::positionKey(
        parentW != nullptr,
        parentW ? parentW->rootView()->getAttrString("window-position-id") : CString::empty,
        m_rootView->getAttrString("window-position-id"));
    // Both windows' places are refreshed, since the stored text is the offset between them. If
    // that fails the error is logged and the last known place is stored.
    logAndFreeError(updateActualPos(true));
    double px = 0.0, py = 0.0, scale = 1.0;
    if (parentW)
    {
        logAndFreeError(parentW->updateActualPos(true));
        px = parentW->m_actualX;
        py = parentW->m_actualY;
        scale = visualScaleOf(parentW);
    }
    const CString text =
        CWindowPlacement::positionText(m_actualX, m_actualY, parentW != nullptr, px, py, scale);
    // restoreWindowPosition must choose between global and local settings by the same flag, or it
    // would look in the wrong store.
    CAppData::setString(m_isPositionStoredGlobally ? appDataGlobal() : appDataLocal(), key, text, this);
}

// Having no stored text, no platform or no usable position is no error: the window keeps its
// place.
CErrorRecord* CWindowRenderer::restoreWindowPosition() noexcept
{
    if (!m_isPositionStored || !m_rootView || !m_rootView->getAttrBool("is-window-position-storing-enabled"))
        return nullptr;
    CWindowRenderer* parentW = parentWindow();
    // An empty parent id is only logged, while an empty id of the window itself is an error below.
    // Both are part of the key, so without them windows would share one entry.
    if (parentW && parentW->rootView()->getAttrString("window-position-id").isEmpty())
    {
        logLine(this, "Parent window position ID is empty.");
        return nullptr;
    }
    const CString id = m_rootView->getAttrString("window-position-id");
    if (id.isEmpty())
        return makeError(
            nullptr, ZEK_HERE, getFullName(),
            "@zekstr_CWindowRenderer_restoreWindowPosition_NoWinPosId Window position ID is empty.");
    const CString key = CWindowPlacement::positionKey(
        parentW != nullptr,
        parentW ? parentW->rootView()->getAttrString("window-position-id") : CString::empty, id);
    CString text;
    CAppData::getString(text, m_isPositionStoredGlobally ? appDataGlobal() : appDataLocal(), key,
                        CString::empty);
    CWindowSharedData* data = m_sharedData.resolve();
    CUIPlatform* platform = data ? data->platform() : nullptr;
    if (text.isEmpty() || !platform)
        return nullptr;
    double px = 0.0, py = 0.0, scale = 1.0;
    if (parentW)
    {
        // The stored offset counts from the parent's corner, so its current place is needed.
        // Unlike in storeWindowPosition, a failure is passed on.
        if (CErrorRecord* err = parentW->updateActualPos(true))
            return wrapError(err, ZEK_HERE, getFullName());
        px = parentW->m_actualX;
        py = parentW->m_actualY;
        scale = visualScaleOf(parentW);
    }
    const CViewAreaScale& s = m_rootView->area()->scale();
    const CLayoutRect& r = m_rootView->area()->totalRect();
    double x = 0.0, y = 0.0;
    if (!CWindowPlacement::restorePosition(text, *platform, r.w * s.invPixel, r.h * s.invPixel,
                                           parentW != nullptr, px, py, scale, x, y))
        return nullptr;
    // Only the attributes are written here. attrXY compares them with m_windowX and m_windowY and
    // takes over a position that differs.
    if (CErrorRecord* err = setAttrDouble(CString("x"), x, false))
        return wrapError(err, ZEK_HERE, getFullName());
    if (CErrorRecord* err = setAttrDouble(CString("y"), y, true))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

} // namespace zek
