// The X11 platform and the window manager: the properties of our managed dialogs, dialogs that follow their
// owner's map state, the top-level window of a window, its place and frame, minimising, and the screens
// (XRandR monitors and the work area).
#include "CX11Platform.h"

#include <cstring>
#include <unistd.h>

#include "CX11PlatformImpl.h" // last: it brings in the Xlib macros

namespace zek
{

void CX11Platform::describeManaged(CX11Surface* s, const CUISurfaceRequest& request) noexcept
{
    // A dialog of ours as the window manager expects one: title, class, protocols, process, owner, type,
    // fixed size and decorations (title bar and close button, no resizing).
    Impl& p = *m_impl;
    const CX11Functions& x = p.x();
    Display* d = p.d();
    const Window w = s->m_window;
    auto put = [&](Atom property, Atom type, int format, const void* data, int count)
    {
        x.changeProperty(d, w, property, type, format, PropModeReplace,
                         static_cast<const unsigned char*>(data), count);
    };
    if (request.title && *request.title)
    {
        const int length = int(std::strlen(request.title));
        put(XA_WM_NAME, p.utf8String, 8, request.title, length);
        put(p.netWmName, p.utf8String, 8, request.title, length);
    }
    static const char kClass[] = "lmn-226\0LMN-226";
    put(XA_WM_CLASS, XA_STRING, 8, kClass, int(sizeof kClass));
    const long protocols = long(p.wmDeleteWindow);
    put(p.wmProtocols, XA_ATOM, 32, &protocols, 1);
    const long pid = long(::getpid());
    put(p.netWmPid, XA_CARDINAL, 32, &pid, 1);
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0)
        put(XA_WM_CLIENT_MACHINE, XA_STRING, 8, host, int(std::strlen(host)));
    const long wmHints[9] = {InputHint | StateHint, True, NormalState, 0, 0, 0, 0, 0, 0};
    put(XA_WM_HINTS, XA_WM_HINTS, 32, wmHints, 9);
    CX11Surface::setSizeHints(p, w, request.rect);
    const uint64_t ownerSource = request.parent ? request.parent->windowId() : request.ownerWindow;
    s->m_owner = ownerSource ? Window(clientTopLevelOf(ownerSource)) : None;
    if (s->m_owner == w)
        s->m_owner = None;
    if (s->m_owner != None)
    {
        const long transientFor = long(s->m_owner);
        put(XA_WM_TRANSIENT_FOR, XA_WINDOW, 32, &transientFor, 1);
        // Its map state is followed: a host that hides the editor's window hides ours with it. Our mask on
        // the host's window is ours alone; the host's own selection stays as it is. A window of ours has
        // the structure events in its mask already (selecting would replace that mask).
        if (!findSurface(uint64_t(s->m_owner)))
            x.selectInput(d, s->m_owner, StructureNotifyMask);
    }
    // Above everything only without an owner: a transient dialog stays above its owner anyway.
    long states[2] = {};
    int stateCount = 0;
    if (s->m_owner == None)
        states[stateCount++] = long(p.wmStateAbove);
    if (request.kind == CUISurfaceKind::kModal)
        states[stateCount++] = long(p.wmStateModal);
    if (stateCount > 0)
        put(p.wmState, XA_ATOM, 32, states, stateCount);
    const long type = long(p.wmTypeDialog);
    put(p.wmType, XA_ATOM, 32, &type, 1);
    // Motif hints: functions move and close; decorations border, title and menu. Window managers that read
    // the functions offer no minimise or maximise from them. openbox reads only move and resize there (and
    // from the decorations only whether a title bar is wanted): the fixed size takes resize and maximise
    // away, but it keeps minimise on every dialog and draws its maximise button, disabled, beside it.
    const long motif[5] = {1 | 2, 4 | 32, 2 | 8 | 16, 0, 0};
    put(p.motifHints, p.motifHints, 32, motif, 5);
}

void CX11Platform::followOwner(uint64_t owner, bool mapped) noexcept
{
    Impl& p = *m_impl;
    for (CX11Surface* s : m_surfaces)
    {
        if (!s->m_alive || s->m_owner != Window(owner))
            continue;
        if (!mapped && !s->m_hiddenWithOwner)
        {
            s->m_hiddenWithOwner = true;
            // Withdrawn as ICCCM asks: the unmap, and the synthetic UnmapNotify to the root.
            p.x().unmapWindow(p.d(), s->m_window);
            XEvent e{};
            e.xunmap.type = UnmapNotify;
            e.xunmap.event = p.root();
            e.xunmap.window = s->m_window;
            e.xunmap.from_configure = False;
            p.x().sendEvent(p.d(), p.root(), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
        }
        else if (mapped && s->m_hiddenWithOwner)
        {
            s->m_hiddenWithOwner = false;
            p.x().mapRaised(p.d(), s->m_window);
        }
    }
    p.x().flush(p.d());
}

bool CX11Platform::hasWmState(uint64_t window) noexcept
{
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const bool found =
        m_impl->x().getWindowProperty(m_impl->d(), Window(window), m_impl->wmStateIcccm, 0, 2, False,
                                      AnyPropertyType, &type, &format, &items, &after, &data) == Success &&
        type != None;
    if (data)
        m_impl->x().free(data);
    return found;
}

uint64_t CX11Platform::clientTopLevelOf(uint64_t window) noexcept
{
    // The outermost ancestor the window manager manages (it carries WM_STATE); without a window manager,
    // the child of the root.
    const CX11Functions& x = m_impl->x();
    Display* d = m_impl->d();
    Window current = Window(window);
    Window managed = None;
    for (int depth = 0; depth < 64 && current != None; ++depth)
    {
        if (hasWmState(current))
            managed = current;
        Window rootReturn = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!x.queryTree(d, current, &rootReturn, &parent, &children, &count))
            break;
        if (children)
            x.free(children);
        if (parent == rootReturn || parent == None)
            break;
        current = parent;
    }
    return managed != None ? managed : current;
}

bool CX11Platform::isViewable(uint64_t window) noexcept
{
    if (!isOpen() || window == 0)
        return false;
    Impl& p = *m_impl;
    p.connection.chainErrorHandler();
    XWindowAttributes attrs{};
    const bool known = p.x().getWindowAttributes(p.d(), Window(window), &attrs) != 0;
    // The answer tells; a window gone meanwhile answers with an error, which is taken here.
    if (!known)
        (void)p.connection.takeError();
    wakeIfQueued();
    return known && attrs.map_state == IsViewable;
}

bool CX11Platform::topLevelRect(uint64_t window, CUIRect& out) noexcept
{
    if (!isOpen() || window == 0)
        return false;
    Impl& p = *m_impl;
    p.connection.chainErrorHandler();
    p.connection.sync();
    (void)p.connection.takeError();
    const Window top = Window(clientTopLevelOf(window));
    XWindowAttributes attrs{};
    int rx = 0;
    int ry = 0;
    Window child = None;
    const bool known = top != None && p.x().getWindowAttributes(p.d(), top, &attrs) &&
                       p.x().translateCoordinates(p.d(), top, p.root(), 0, 0, &rx, &ry, &child);
    // The answers of the two round trips tell; an error the sync brings may be another request's (a
    // paint's probe), so it is taken but does not decide.
    p.connection.sync();
    (void)p.connection.takeError();
    wakeIfQueued();
    if (!known)
        return false;
    out = CUIRect{rx, ry, attrs.width, attrs.height};
    return true;
}

bool CX11Platform::frameExtentsOf(uint64_t window, CUIRect& out) noexcept
{
    out = CUIRect{};
    if (!isOpen() || window == 0)
        return false;
    Impl& p = *m_impl;
    p.connection.chainErrorHandler();
    const Window top = Window(clientTopLevelOf(window));
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (p.x().getWindowProperty(p.d(), top, p.frameExtents, 0, 4, False, XA_CARDINAL, &type, &format, &items,
                                &after, &data) == Success &&
        data)
    {
        const long* v = reinterpret_cast<const long*>(data);
        // Frames beyond a quarter of a screen are no frames.
        found = format == 32 && items == 4 && v[0] >= 0 && v[1] >= 0 && v[2] >= 0 && v[3] >= 0 &&
                v[0] < 512 && v[1] < 512 && v[2] < 512 && v[3] < 512;
        if (found)
            out = CUIRect{int32_t(v[0]), int32_t(v[2]), int32_t(v[1]), int32_t(v[3])};
        p.x().free(data);
    }
    p.connection.sync();
    (void)p.connection.takeError();
    wakeIfQueued();
    return found;
}

uint64_t CX11Platform::topLevelOf(uint64_t window) noexcept
{
    // Walks up to the child of the root.
    const CX11Functions& x = m_impl->x();
    Display* d = m_impl->d();
    Window current = Window(window);
    for (int depth = 0; depth < 64 && current != None; ++depth)
    {
        Window rootReturn = None;
        Window parent = None;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!x.queryTree(d, current, &rootReturn, &parent, &children, &count))
            return window;
        if (children)
            x.free(children);
        if (parent == rootReturn || parent == None)
            return current;
        current = parent;
    }
    return current;
}

void CX11Platform::minimizeSurface(CUISurface* surface) noexcept
{
    auto* s = static_cast<CX11Surface*>(surface);
    if (!s || !s->m_alive || !isOpen() || s->m_kind == CUISurfaceKind::kEmbedded)
        return;
    Impl& p = *m_impl;
    p.connection.chainErrorHandler();
    p.x().iconifyWindow(p.d(), s->m_window, DefaultScreen(p.d()));
    p.x().flush(p.d());
    p.wakeIfQueued();
}

bool CX11Platform::readScreens(CUIScreenList& out) noexcept
{
    out.monitors.clear();
    out.hasWorkArea = false;
    if (!isOpen())
        return false;
    const CX11Functions& x = m_impl->x();
    Display* d = m_impl->d();
    const Window root = m_impl->root();
    XWindowAttributes attrs{};
    if (!x.getWindowAttributes(d, root, &attrs))
        return false;
    out.root = CUIRect{0, 0, attrs.width, attrs.height};
    if (const CXrandrFunctions* rr = CXrandrLibrary::get())
    {
        int eventBase = 0;
        int errorBase = 0;
        int major = 0;
        int minor = 0;
        if (rr->queryExtension(d, &eventBase, &errorBase) && rr->queryVersion(d, &major, &minor) &&
            (major > 1 || (major == 1 && minor >= 5)))
        {
            int count = 0;
            if (XRRMonitorInfo* monitors = rr->getMonitors(d, root, True, &count))
            {
                for (int i = 0; i < count; ++i)
                {
                    const XRRMonitorInfo& m = monitors[i];
                    (void)out.monitors.add(CUIMonitor{CUIRect{m.x, m.y, m.width, m.height}, m.primary != 0});
                }
                rr->freeMonitors(monitors);
            }
        }
    }
    // The desktop's work area: the current desktop's four numbers of _NET_WORKAREA.
    long desktop = 0;
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    if (x.getWindowProperty(d, root, m_impl->currentDesktop, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                            &after, &data) == Success &&
        data)
    {
        if (format == 32 && items == 1)
            desktop = reinterpret_cast<long*>(data)[0];
        x.free(data);
        data = nullptr;
    }
    if (desktop < 0 || desktop > 1024)
        desktop = 0;
    if (x.getWindowProperty(d, root, m_impl->workArea, desktop * 4, 4, False, XA_CARDINAL, &type, &format,
                            &items, &after, &data) == Success &&
        data)
    {
        if (format == 32 && items == 4)
        {
            const long* v = reinterpret_cast<long*>(data);
            if (v[2] > 0 && v[3] > 0 && v[2] <= 0x7fffffff && v[3] <= 0x7fffffff)
            {
                out.workArea = CUIRect{int32_t(v[0]), int32_t(v[1]), int32_t(v[2]), int32_t(v[3])};
                out.hasWorkArea = true;
            }
        }
        x.free(data);
    }
    wakeIfQueued();
    return true;
}

bool CX11Platform::monitorWorkAreaAt(double px, double py, CUIRect& out) noexcept
{
    CUIScreenList screens;
    if (!readScreens(screens))
        return false;
    return screens.workAreaAt(px, py, out);
}

CUIRect CX11Platform::mainWorkArea() noexcept
{
    CUIScreenList screens;
    if (!readScreens(screens))
        return CUIRect{};
    return screens.mainWorkArea();
}

} // namespace zek
