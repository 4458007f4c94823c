#include "CX11Platform.h"

#include "CMainLoop.h"
#include "CRounding.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstring>
#include <new>
#include <sys/eventfd.h>
#include <unistd.h>

#include "CX11Library.h" // last: it brings in the Xlib macros

namespace zek
{

namespace
{

constexpr long kEventMask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                            EnterWindowMask | LeaveWindowMask | KeyPressMask | FocusChangeMask |
                            StructureNotifyMask;

// The button codes of "button".
constexpr int32_t kButtonL = 'L';
constexpr int32_t kButtonR = 'R';

bool isCLocale() noexcept
{
    const char* name = std::setlocale(LC_CTYPE, nullptr); // a query: the locale stays as it is
    return !name || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0;
}

void setFlag(CEventArgs& args, const char* name, bool value) noexcept
{
    if (CAttrValue* v = args.findOrInsertChars(name))
        v->setInt(value ? 1 : 0);
}

void setInt(CEventArgs& args, const char* name, int32_t value) noexcept
{
    if (CAttrValue* v = args.findOrInsertChars(name))
        v->setInt(value);
}

void setDouble(CEventArgs& args, const char* name, double value) noexcept
{
    if (CAttrValue* v = args.findOrInsertChars(name))
        v->setDouble(value);
}

} // namespace

struct CX11Platform::Impl
{
    CX11Connection connection;
    Atom xembedInfo = None;
    Atom wmType = None;
    Atom wmTypeDialog = None;
    Atom wmState = None;
    Atom wmStateModal = None;
    Atom wmStateAbove = None;
    Atom motifHints = None;
    Atom workArea = None;
    Atom currentDesktop = None;
    Atom xdndAware = None;
    Atom xdndEnter = None;
    Atom xdndPosition = None;
    Atom xdndStatus = None;
    Atom xdndLeave = None;
    Atom xdndDrop = None;
    Atom xdndFinished = None;
    Atom xdndSelection = None;
    Atom xdndTypeList = None;
    Atom xdndActionCopy = None;
    Atom uriList = None;
    Atom dropProperty = None;
    Atom netWmName = None;
    Atom utf8String = None;
    Atom wmProtocols = None;
    Atom wmDeleteWindow = None;
    Atom netWmPid = None;
    Atom wmStateIcccm = None;
    Atom frameExtents = None;

    // The main loop's wake for events that a call read into Xlib's queue (the socket then stays quiet).
    int kickFd = -1;

    const CX11Functions& x() const noexcept { return connection.x(); }
    Display* d() const noexcept { return connection.display(); }
    // Wakes the loop: its next turn dispatches what waits and paints the surfaces' damage.
    void kick() noexcept
    {
        if (kickFd >= 0 && connection.isAlive())
        {
            const uint64_t one = 1;
            (void)!::write(kickFd, &one, sizeof one);
        }
    }
    // Wakes the loop when events wait in Xlib's queue.
    void wakeIfQueued() noexcept
    {
        if (kickFd >= 0 && connection.isAlive() && x().eventsQueued(d(), QueuedAlready) > 0)
            kick();
    }
    Window root() const noexcept { return x().defaultRootWindow(d()); }
};

class CX11Surface : public CUISurface
{
public:
    CX11Surface(CX11Platform::Impl& impl, const CUISurfaceRequest& request) noexcept
        : m_impl(impl), m_kind(request.kind), m_listener(request.listener), m_rect(request.rect),
          m_parent(static_cast<CX11Surface*>(request.parent))
    {
    }

    uint64_t windowId() const noexcept override { return m_window; }
    bool isAlive() const noexcept override { return m_alive; }
    void setRect(const CUIRect& rect) noexcept override
    {
        if (!m_alive || rect.width <= 0 || rect.height <= 0)
            return;
        m_rect = rect;
        const bool embedded = m_kind == CUISurfaceKind::kEmbedded;
        if (isManaged())
            setSizeHints(m_impl, m_window, rect);
        m_impl.x().moveResizeWindow(m_impl.d(), m_window, embedded ? 0 : rect.x, embedded ? 0 : rect.y,
                                    unsigned(rect.width), unsigned(rect.height));
        m_impl.x().flush(m_impl.d());
        m_impl.wakeIfQueued();
    }
    void requestRedraw(const CUIRect& rect) noexcept override
    {
        if (!m_alive || rect.isEmpty())
            return;
        // The first damage since the last paint wakes the loop; later requests join it.
        const bool first = m_damage.isEmpty();
        m_damage = unite(m_damage, rect);
        if (first)
            m_impl.kick();
    }
    void flushRedraw() noexcept override
    {
        const CUIRect damage = m_damage;
        m_damage = CUIRect{};
        if (m_alive && !damage.isEmpty())
        {
            // The paint's round trips may read events into Xlib's queue, the socket then quiet: the loop is
            // woken for them (through the platform's state: the paint may close this surface).
            CX11Platform::Impl& impl = m_impl;
            runPaint(damage);
            impl.wakeIfQueued();
        }
    }
    double backingScale() const noexcept override { return 1.0; }
    bool originOnScreen(int32_t& x, int32_t& y) const noexcept override
    {
        if (!m_alive)
            return false;
        // A dialog the window manager has not placed yet (it may be between its frames) is where it asked.
        if (isManaged() && !m_placed)
        {
            x = m_rect.x;
            y = m_rect.y;
            return true;
        }
        int rx = 0;
        int ry = 0;
        Window child = None;
        const bool known =
            m_impl.x().translateCoordinates(m_impl.d(), m_window, m_impl.root(), 0, 0, &rx, &ry, &child);
        m_impl.wakeIfQueued();
        if (!known)
            return false;
        x = rx;
        y = ry;
        return true;
    }

    // --- the platform's side

    // When the window manager first maps a dialog: a window manager that put it elsewhere than asked (its
    // own placement) is asked once more for the place the dialog chose. Later maps (shown again with its
    // owner) keep the place the user may have moved it to.
    void keepAskedPlace() noexcept
    {
        if (!isManaged() || !m_alive || m_placed)
            return;
        int rx = 0;
        int ry = 0;
        Window child = None;
        m_placed = true;
        if (m_impl.x().translateCoordinates(m_impl.d(), m_window, m_impl.root(), 0, 0, &rx, &ry, &child) &&
            (rx != m_rect.x || ry != m_rect.y))
        {
            m_impl.x().moveResizeWindow(m_impl.d(), m_window, m_rect.x, m_rect.y, unsigned(m_rect.width),
                                        unsigned(m_rect.height));
            m_impl.x().flush(m_impl.d());
        }
    }

    // A window the window manager manages (own windows and modal dialogs).
    bool isManaged() const noexcept
    {
        return m_kind == CUISurfaceKind::kOwn || m_kind == CUISurfaceKind::kModal;
    }

    // Fixed-size normal hints at the rectangle; static gravity: the position is the content's, not the
    // frame's.
    static void setSizeHints(CX11Platform::Impl& p, Window window, const CUIRect& r) noexcept
    {
        long hints[18] = {};
        hints[0] = USPosition | USSize | PPosition | PSize | PMinSize | PMaxSize | PWinGravity;
        hints[1] = r.x;
        hints[2] = r.y;
        hints[3] = hints[5] = hints[7] = r.width;
        hints[4] = hints[6] = hints[8] = r.height;
        hints[17] = StaticGravity;
        p.x().changeProperty(p.d(), window, XA_WM_NORMAL_HINTS, XA_WM_SIZE_HINTS, 32, PropModeReplace,
                             reinterpret_cast<const unsigned char*>(hints), 18);
    }

    static CUIRect unite(const CUIRect& a, const CUIRect& b) noexcept
    {
        if (a.isEmpty())
            return b;
        if (b.isEmpty())
            return a;
        const int32_t left = a.x < b.x ? a.x : b.x;
        const int32_t top = a.y < b.y ? a.y : b.y;
        const int64_t right = std::max(int64_t(a.x) + a.width, int64_t(b.x) + b.width);
        const int64_t bottom = std::max(int64_t(a.y) + a.height, int64_t(b.y) + b.height);
        return CUIRect{left, top, int32_t(right - left), int32_t(bottom - top)};
    }

    void run(const char* event, CEventArgs* args) noexcept
    {
        if (m_listener && m_alive)
            m_listener->handleSurfaceEvent(event, args);
    }
    void runPaint(const CUIRect& r) noexcept
    {
        CEventArgs args;
        setDouble(args, "x", r.x);
        setDouble(args, "y", r.y);
        setDouble(args, "width", r.width);
        setDouble(args, "height", r.height);
        run("paint", &args);
    }
    // An Expose of a run: painted as one rectangle when the run ends, with the damage collected meanwhile
    // (one paint for both).
    void expose(const CUIRect& r, bool last) noexcept
    {
        m_exposed = unite(m_exposed, r);
        if (!last)
            return;
        const CUIRect exposed = unite(m_exposed, m_damage);
        m_exposed = CUIRect{};
        m_damage = CUIRect{};
        runPaint(exposed);
    }
    // The host destroyed the window: "close-window" once, then the window is never touched again.
    void destroyed() noexcept
    {
        if (!m_alive)
            return;
        // Marked first: the listener may close (and free) the surface while it handles the event.
        m_alive = false;
        if (m_listener && !m_closeAsked)
            m_listener->handleSurfaceEvent("close-window", nullptr);
    }
    // Another client unmapped a popup (nothing of ours unmaps one; a destroyed mapped window is unmapped
    // first): a popup nobody sees must not keep taking the pointer, which the routing gives an open popup
    // first, so it is closed as a destroyed one is. "close-window" once, whichever comes first.
    void unmappedByOther() noexcept
    {
        if (m_kind == CUISurfaceKind::kPopup)
            askClose();
    }
    // Asks the listener to close the window: "close-window" once, whatever asks first (an unmap by another
    // client, an X error while a drop-down is open); nothing once the window is gone.
    void askClose() noexcept
    {
        if (!m_alive || m_closeAsked)
            return;
        m_closeAsked = true;
        if (m_listener)
            m_listener->handleSurfaceEvent("close-window", nullptr);
    }

    CX11Platform::Impl& m_impl;
    CUISurfaceKind m_kind;
    CUISurfaceListener* m_listener;
    CUIRect m_rect;
    CX11Surface* m_parent; // the surface this one belongs to (null: none); cleared when that one closes
    CUIRect m_damage;
    CUIRect m_exposed;
    Window m_window = None;
    // The top-level window this one belongs to (None: none), and whether it was hidden because that window
    // was unmapped.
    Window m_owner = None;
    bool m_hiddenWithOwner = false;
    bool m_placed = false; // a dialog: the window manager has mapped it (its place on the screen is real)
    Colormap m_colormap = None;
    GC m_gc = nullptr;
    XIC m_ic = nullptr;
    bool m_alive = true;
    bool m_closeAsked = false; // "close-window" ran for an unmap or an X error
    // A drop-down (a popup that asked for the pointer grab), and the connection's error count once its
    // window was made: an error after it leaves the drop-down in doubt, so it closes.
    bool m_grabsPointer = false;
    uint32_t m_errorsAtOpen = 0;
    bool m_ownColormap = false;
    bool m_dropFiles = false;
    // The drag under way: its source window, whether it offers a uri-list, and whether a drop waits for
    // its data.
    Window m_dragSource = None;
    bool m_dragAccepted = false;
    bool m_dropPending = false;
};

CX11Platform::CX11Platform() noexcept : m_impl(new (std::nothrow) Impl)
{
}

CX11Platform::~CX11Platform()
{
    while (m_surfaces.count() > 0)
        closeSurface(m_surfaces[m_surfaces.count() - 1]);
    if (m_watch)
        CMainLoop::removeWatch(m_watch);
    if (m_kickWatch)
        CMainLoop::removeWatch(m_kickWatch);
    if (m_kickFd >= 0)
        ::close(m_kickFd);
    if (m_impl)
        m_impl->kickFd = -1;
    if (isOpen() && m_blankCursor)
        m_impl->x().freeCursor(m_impl->d(), Cursor(m_blankCursor));
    if (m_impl && m_impl->d() && m_im)
        m_impl->x().closeIM(static_cast<XIM>(m_im));
    delete m_impl;
}

bool CX11Platform::isOpen() const noexcept
{
    return m_impl && m_impl->connection.isAlive();
}

CX11Connection* CX11Platform::connection() const noexcept
{
    return m_impl ? &m_impl->connection : nullptr;
}

void* CX11Platform::surfaceGC(CUISurface* surface) const noexcept
{
    return surface ? static_cast<CX11Surface*>(surface)->m_gc : nullptr;
}

bool CX11Platform::drawTarget(CUISurface* surface, CX11Connection*& connection, void*& gc) noexcept
{
    connection = nullptr;
    gc = nullptr;
    if (!surface || !isOpen() || !surface->isAlive() || !surfaceGC(surface))
        return false;
    connection = &m_impl->connection;
    gc = surfaceGC(surface);
    return true;
}

CErrorRecord* CX11Platform::open() noexcept
{
    if (isOpen())
        return nullptr;
    if (!m_impl || !m_impl->connection.open())
        return makeError(nullptr, kHeaderPath, __LINE__, CString::empty,
                         "@zekstr_CX11Platform_open_NoDisplay Unable to connect to the X display.");
    Impl& p = *m_impl;
    const CX11Functions& x = p.x();
    Display* d = p.d();
    p.xembedInfo = x.internAtom(d, "_XEMBED_INFO", False);
    p.wmType = x.internAtom(d, "_NET_WM_WINDOW_TYPE", False);
    p.wmTypeDialog = x.internAtom(d, "_NET_WM_WINDOW_TYPE_DIALOG", False);
    p.wmState = x.internAtom(d, "_NET_WM_STATE", False);
    p.wmStateModal = x.internAtom(d, "_NET_WM_STATE_MODAL", False);
    p.wmStateAbove = x.internAtom(d, "_NET_WM_STATE_ABOVE", False);
    p.motifHints = x.internAtom(d, "_MOTIF_WM_HINTS", False);
    p.workArea = x.internAtom(d, "_NET_WORKAREA", False);
    p.currentDesktop = x.internAtom(d, "_NET_CURRENT_DESKTOP", False);
    p.xdndAware = x.internAtom(d, "XdndAware", False);
    p.xdndEnter = x.internAtom(d, "XdndEnter", False);
    p.xdndPosition = x.internAtom(d, "XdndPosition", False);
    p.xdndStatus = x.internAtom(d, "XdndStatus", False);
    p.xdndLeave = x.internAtom(d, "XdndLeave", False);
    p.xdndDrop = x.internAtom(d, "XdndDrop", False);
    p.xdndFinished = x.internAtom(d, "XdndFinished", False);
    p.xdndSelection = x.internAtom(d, "XdndSelection", False);
    p.xdndTypeList = x.internAtom(d, "XdndTypeList", False);
    p.xdndActionCopy = x.internAtom(d, "XdndActionCopy", False);
    p.uriList = x.internAtom(d, "text/uri-list", False);
    p.dropProperty = x.internAtom(d, "ZEK_DROPPED_FILES", False);
    p.netWmName = x.internAtom(d, "_NET_WM_NAME", False);
    p.utf8String = x.internAtom(d, "UTF8_STRING", False);
    p.wmProtocols = x.internAtom(d, "WM_PROTOCOLS", False);
    p.wmDeleteWindow = x.internAtom(d, "WM_DELETE_WINDOW", False);
    p.netWmPid = x.internAtom(d, "_NET_WM_PID", False);
    p.wmStateIcccm = x.internAtom(d, "WM_STATE", False);
    p.frameExtents = x.internAtom(d, "_NET_FRAME_EXTENTS", False);
    // The input method of the host's locale; under C the keys are read without one.
    if (!isCLocale() && x.supportsLocale())
        m_im = x.openIM(d, nullptr, nullptr, nullptr);
    m_kickFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_impl->kickFd = m_kickFd;
    int32_t status = m_kickFd < 0 ? errno : CMainLoop::addWatch(m_kickFd, onReadable, this, m_kickWatch);
    if (status == 0)
        status = CMainLoop::addWatch(x.connectionNumber(d), onReadable, this, m_watch);
    if (status != 0)
    {
        m_watch = 0;
        return makeError(nullptr, kHeaderPath, __LINE__, CString::empty,
                         "@zekstr_CX11Platform_open_NoWatch Unable to watch the X connection (status %1).",
                         CString::fromInt(status));
    }
    return nullptr;
}

void CX11Platform::onReadable(void* context) noexcept
{
    auto* self = static_cast<CX11Platform*>(context);
    uint64_t count = 0;
    if (self->m_kickFd >= 0)
        (void)!::read(self->m_kickFd, &count, sizeof count);
    self->dispatchPending();
}

void CX11Platform::wakeIfQueued() noexcept
{
    if (isOpen())
        m_impl->wakeIfQueued();
}

CErrorRecord* CX11Platform::openSurface(const CUISurfaceRequest& request, CUISurface*& out) noexcept
{
    out = nullptr;
    if (!isOpen())
        return makeError(nullptr, kHeaderPath, __LINE__, CString::empty,
                         "@zekstr_CX11Platform_openSurface_NotOpen The X display is not open.");
    const bool embedded = request.kind == CUISurfaceKind::kEmbedded;
    if (request.rect.width <= 0 || request.rect.height <= 0 || (embedded && request.parentWindow == 0))
        return makeError(nullptr, kHeaderPath, __LINE__, CString::empty,
                         "@zekstr_CX11Platform_openSurface_BadRequest A window of %1 x %2 pixels (parent %3) "
                         "cannot be made.",
                         CString::fromInt(request.rect.width), CString::fromInt(request.rect.height),
                         CString::fromInt64(int64_t(request.parentWindow)));
    auto* s = new (std::nothrow) CX11Surface(*m_impl, request);
    if (!s || !m_surfaces.add(s))
    {
        delete s;
        return makeError(nullptr, kHeaderPath, __LINE__, CString::empty,
                         "@zekstr_CX11Platform_openSurface_NoMemory Out of memory opening a window.");
    }
    Impl& p = *m_impl;
    const CX11Functions& x = p.x();
    Display* d = p.d();
    p.connection.chainErrorHandler();
    (void)p.connection.takeError();

    XVisualInfo info{};
    Visual* visual = nullptr;
    int depth = CopyFromParent;
    XSetWindowAttributes attrs{};
    unsigned long mask = CWBackPixmap | CWBorderPixel | CWEventMask;
    attrs.background_pixmap = None;
    attrs.border_pixel = 0;
    attrs.event_mask = kEventMask;
    if (x.matchVisualInfo(d, DefaultScreen(d), 24, TrueColor, &info))
    {
        visual = info.visual;
        depth = 24;
        s->m_colormap = x.createColormap(d, p.root(), visual, AllocNone);
        s->m_ownColormap = true;
        attrs.colormap = s->m_colormap;
        mask |= CWColormap;
    }
    if (!embedded && request.kind == CUISurfaceKind::kPopup)
    {
        attrs.override_redirect = True;
        mask |= CWOverrideRedirect;
    }
    const Window parent = embedded ? Window(request.parentWindow) : p.root();
    const CUIRect r = request.rect;
    s->m_window = x.createWindow(d, parent, embedded ? 0 : r.x, embedded ? 0 : r.y, unsigned(r.width),
                                 unsigned(r.height), 0, depth, InputOutput, visual ? visual : CopyFromParent,
                                 mask, &attrs);
    p.connection.sync();
    if (p.connection.takeError() != 0 || s->m_window == None)
    {
        s->m_alive = false;
        closeSurface(s);
        return makeError(nullptr, kHeaderPath, __LINE__, CString::empty,
                         "@zekstr_CX11Platform_openSurface_CreateError The X server refused the window "
                         "(parent %1).",
                         CString::fromInt64(int64_t(request.parentWindow)));
    }
    s->m_grabsPointer = !embedded && request.grabsPointer;
    s->m_errorsAtOpen = p.connection.errorCount(); // the sync above brought every earlier error
    s->m_gc = x.createGC(d, s->m_window, 0, nullptr);
    s->m_dropFiles = request.acceptsDroppedFiles;
    if (s->m_dropFiles)
    {
        const long version = 5;
        x.changeProperty(d, s->m_window, p.xdndAware, XA_ATOM, 32, PropModeReplace,
                         reinterpret_cast<const unsigned char*>(&version), 1);
    }
    if (embedded)
    {
        const long xembed[2] = {0, 1}; // version 0, mapped
        x.changeProperty(d, s->m_window, p.xembedInfo, p.xembedInfo, 32, PropModeReplace,
                         reinterpret_cast<const unsigned char*>(xembed), 2);
    }
    else if (request.kind != CUISurfaceKind::kPopup)
        describeManaged(s, request);
    if (m_im)
    {
        s->m_ic = x.createIC(static_cast<XIM>(m_im), XNInputStyle, XIMPreeditNothing | XIMStatusNothing,
                             XNClientWindow, s->m_window, XNFocusWindow, s->m_window, nullptr);
    }
    if (m_cursorHidden && m_blankCursor)
        x.defineCursor(d, s->m_window, Cursor(m_blankCursor));
    if (request.kind == CUISurfaceKind::kPopup || request.kind == CUISurfaceKind::kModal ||
        request.kind == CUISurfaceKind::kOwn)
        x.mapRaised(d, s->m_window);
    else
        x.mapWindow(d, s->m_window);
    if (!embedded && request.grabsPointer)
    {
        // One grab at a time: the newest popup takes it. The map comes first in the request stream.
        releasePointerGrab();
        const unsigned int events =
            ButtonPressMask | ButtonReleaseMask | PointerMotionMask | EnterWindowMask | LeaveWindowMask;
        if (x.grabPointer(d, s->m_window, True, events, GrabModeAsync, GrabModeAsync, None, None,
                          CurrentTime) == GrabSuccess)
        {
            m_pointerGrab = s;
            m_errorsSeen = p.connection.errorCount(); // the grab's reply came after every earlier error
        }
    }
    x.flush(d);
    wakeIfQueued();
    out = s;
    return nullptr;
}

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

void CX11Platform::closeSurface(CUISurface* surface) noexcept
{
    if (!surface)
        return;
    auto* s = static_cast<CX11Surface*>(surface);
    for (int i = 0; i < m_surfaces.count(); ++i)
    {
        if (m_surfaces[i] == s)
        {
            m_surfaces.removeAt(i);
            break;
        }
    }
    if (m_keyFocus == s)
        m_keyFocus = nullptr;
    if (m_pointerGrab == s)
        releasePointerGrab();
    for (CX11Surface* other : m_surfaces)
    {
        if (other->m_parent == s)
            other->m_parent = nullptr;
    }
    Impl& p = *m_impl;
    if (p.d())
    {
        // Client-side records are freed even on a broken connection (Xlib then sends nothing).
        const CX11Functions& x = p.x();
        p.connection.chainErrorHandler();
        if (s->m_ic)
            x.destroyIC(s->m_ic);
        if (s->m_gc)
            x.freeGC(p.d(), s->m_gc);
    }
    if (isOpen())
    {
        const CX11Functions& x = p.x();
        // A window the host destroyed is gone already: it is not destroyed again.
        if (s->m_alive && s->m_window != None)
            x.destroyWindow(p.d(), s->m_window);
        if (s->m_ownColormap)
            x.freeColormap(p.d(), s->m_colormap);
        p.connection.sync();
        (void)p.connection.takeError();
        wakeIfQueued();
    }
    s->m_alive = false;
    delete s;
}

CX11Surface* CX11Platform::findSurface(uint64_t window) const noexcept
{
    for (CX11Surface* s : m_surfaces)
    {
        if (s->m_window == Window(window))
            return s;
    }
    return nullptr;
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

void CX11Platform::releasePointerGrab() noexcept
{
    if (m_pointerGrab && isOpen())
    {
        m_impl->x().ungrabPointer(m_impl->d(), CurrentTime);
        m_impl->x().flush(m_impl->d());
    }
    m_pointerGrab = nullptr;
}

void CX11Platform::connectionLost() noexcept
{
    // The socket stays readable at its end: stop watching it, and every window of ours is gone with the
    // connection ("close-window" once each; a listener may close its surface meanwhile).
    if (m_watch)
    {
        CMainLoop::removeWatch(m_watch);
        m_watch = 0;
    }
    m_keyFocus = nullptr;
    m_pointerGrab = nullptr;
    for (;;)
    {
        CX11Surface* next = nullptr;
        for (CX11Surface* s : m_surfaces)
        {
            if (s->m_alive)
            {
                next = s;
                break;
            }
        }
        if (!next)
            return;
        next->destroyed();
    }
}

void CX11Platform::dispatchPending() noexcept
{
    if (!m_impl || !m_impl->d())
        return;
    if (!isOpen())
    {
        connectionLost();
        return;
    }
    Impl& p = *m_impl;
    p.connection.chainErrorHandler();
    XEvent event;
    while (p.x().pending(p.d()) > 0)
    {
        p.x().nextEvent(p.d(), &event);
        // Of a run of motions of one window only the newest counts.
        if (event.type == MotionNotify)
        {
            XEvent next;
            while (p.x().pending(p.d()) > 0)
            {
                p.x().peekEvent(p.d(), &next);
                if (next.type != MotionNotify || next.xmotion.window != event.xmotion.window)
                    break;
                p.x().nextEvent(p.d(), &event);
            }
        }
        dispatch(&event);
        if (!isOpen())
            break;
    }
    if (!isOpen())
    {
        connectionLost();
        return;
    }
    // An X error of our connection gives the pointer back: no grab outlives a surface in doubt. The count
    // sees the errors that another taker on this connection cleared before this turn.
    const uint32_t errors = p.connection.errorCount();
    if (p.connection.takeError() != 0 || errors != m_errorsSeen)
        releasePointerGrab();
    m_errorsSeen = errors;
    closeDropDownsInDoubt(errors);
    if (!isOpen())
    {
        connectionLost();
        return;
    }
    flushDamage();
    // The events the socket brought after the read loop ended were taken into Xlib's queue by the display
    // pass (its flush, a paint's round trips): the socket is quiet now, so the loop is woken for them.
    p.wakeIfQueued();
}

void CX11Platform::closeDropDownsInDoubt(uint32_t errors) noexcept
{
    // Each drop-down open before the error is asked to close ("close-window" once), as one another client
    // unmapped: its window goes with the grab. A listener may close (and free) surfaces meanwhile, so the
    // list is searched again after each.
    for (;;)
    {
        CX11Surface* next = nullptr;
        for (CX11Surface* s : m_surfaces)
        {
            if (s->m_grabsPointer && s->m_alive && !s->m_closeAsked && s->m_errorsAtOpen != errors)
            {
                next = s;
                break;
            }
        }
        if (!next)
            return;
        next->askClose();
    }
}

void CX11Platform::flushDamage() noexcept
{
    // The display pass: after the turn's events, each surface with damage paints it once. A paint may
    // close surfaces, so each one of the pass is looked up again before it paints.
    CArray<CX11Surface*> pass;
    for (CX11Surface* s : m_surfaces)
    {
        // Out of memory: the surface waits for the next turn.
        if (s->m_alive && !s->m_damage.isEmpty() && !pass.add(s))
            m_impl->kick();
    }
    for (CX11Surface* s : pass)
    {
        if (!isOpen())
            return;
        if (m_surfaces.indexOf(s) >= 0)
            s->flushRedraw();
    }
    if (isOpen())
        m_impl->x().flush(m_impl->d());
}

void CX11Platform::addPointerArgs(CEventArgs& args, unsigned int eventState) noexcept
{
    CUIInputState state;
    queryInput(state);
    setFlag(args, "is-button-l", state.buttonL);
    setFlag(args, "is-button-r", state.buttonR);
    setFlag(args, "is-alt", (eventState & Mod1Mask) != 0);
    setFlag(args, "is-ctrl", (eventState & ControlMask) != 0);
    setFlag(args, "is-shift", (eventState & ShiftMask) != 0);
    setDouble(args, "x", state.x);
    setDouble(args, "y", state.y);
}

void CX11Platform::dispatch(void* raw) noexcept
{
    auto& event = *static_cast<XEvent*>(raw);
    const CX11Functions& x = m_impl->x();
    if (event.type == MappingNotify)
    {
        x.refreshKeyboardMapping(&event.xmapping);
        return;
    }
    // The input method sees every event first (dead keys, compose).
    if (m_im && x.filterEvent(&event, None))
        return;
    // A top-level window that dialogs of ours belong to (the host's, or a dialog of ours) was unmapped or
    // mapped: they follow it.
    if ((event.type == UnmapNotify || event.type == MapNotify) && event.xany.window == event.xmap.window)
        followOwner(uint64_t(event.xany.window), event.type == MapNotify);
    CX11Surface* s = findSurface(event.xany.window);
    if (!s || !s->m_alive)
        return;
    switch (event.type)
    {
        case Expose:
            s->expose(CUIRect{event.xexpose.x, event.xexpose.y, event.xexpose.width, event.xexpose.height},
                      event.xexpose.count == 0);
            break;
        case ButtonPress:
            handleButton(s, &event, true);
            break;
        case ButtonRelease:
            handleButton(s, &event, false);
            break;
        case MotionNotify:
        {
            CEventArgs args;
            const unsigned int st = event.xmotion.state;
            if ((st & Button1Mask) && (st & Mod4Mask))
                setInt(args, "is-right-click-simulated", 1);
            addPointerArgs(args, st);
            s->run("mouse-move", &args);
            break;
        }
        case LeaveNotify:
            if (event.xcrossing.mode == NotifyNormal && event.xcrossing.detail != NotifyInferior)
                s->run("mouse-exit", nullptr);
            break;
        case KeyPress:
            handleKey(s, &event);
            break;
        case ClientMessage:
            if (event.xclient.message_type == m_impl->wmProtocols && event.xclient.format == 32 &&
                Atom(event.xclient.data.l[0]) == m_impl->wmDeleteWindow)
                s->run("close-window", nullptr); // the window's own close; the listener may free it
            else
                handleClientMessage(s, &event);
            break;
        case SelectionNotify:
            handleSelection(s, &event);
            break;
        case MapNotify:
            if (event.xmap.window == s->m_window)
                s->keepAskedPlace();
            break;
        case UnmapNotify:
            if (event.xunmap.window == s->m_window)
            {
                // The server ends the grab of a window that is no longer viewable.
                if (m_pointerGrab == s)
                    m_pointerGrab = nullptr;
                s->unmappedByOther(); // the listener may close (and free) the surface
            }
            break;
        case DestroyNotify:
            if (event.xdestroywindow.window == s->m_window)
            {
                if (m_keyFocus == s)
                    m_keyFocus = nullptr;
                if (m_pointerGrab == s)
                    m_pointerGrab = nullptr;
                s->destroyed();
            }
            break;
        default:
            break;
    }
}

void CX11Platform::handleButton(CX11Surface* s, void* raw, bool down) noexcept
{
    const XButtonEvent& e = static_cast<XEvent*>(raw)->xbutton;
    const unsigned int xb = e.button;
    if (xb == 4 || xb == 5)
    {
        if (!down)
            return;
        CEventArgs args;
        setInt(args, "delta", xb == 4 ? 1 : -1);
        addPointerArgs(args, e.state);
        s->run("mouse-wheel", &args);
        return;
    }
    if (xb == 6 || xb == 7)
        return; // horizontal scrolling: nothing
    int32_t button = xb == 1 ? kButtonL : xb == 3 ? kButtonR : xb == 8 ? 3 : xb == 9 ? 4 : int32_t(xb);
    CEventArgs args;
    // Super+left press: a right click.
    if (down && button == kButtonL && (e.state & Mod4Mask))
    {
        setInt(args, "is-right-click-simulated", 1);
        button = kButtonR;
    }
    setInt(args, "button", button);
    setFlag(args, "is-button-down", down);
    int32_t count = 0;
    if (down)
        count = m_clicks.press(int32_t(xb), int64_t(e.time), e.x_root, e.y_root);
    setFlag(args, "is-double-click", count > 0 && count % 2 == 0);
    addPointerArgs(args, e.state);
    if (button == 3 || button == 4)
    {
        setInt(args, "xbutton", button == 3 ? 2 : 1);
        s->run("mouse-xbutton", &args);
        return;
    }
    s->run("mouse-button", &args);
}

void CX11Platform::handleKey(CX11Surface* s, void* raw) noexcept
{
    // Keys go to the surface holding the key focus, whichever of ours received them; none: nothing.
    CX11Surface* owner = m_keyFocus;
    if (!owner || !owner->m_alive)
        return;
    XKeyEvent& e = static_cast<XEvent*>(raw)->xkey;
    const CX11Functions& x = m_impl->x();
    char text[64];
    KeySym keysym = NoSymbol;
    int32_t code = 0;
    if (s->m_ic)
    {
        Status status = 0;
        const int n = x.utf8LookupString(s->m_ic, &e, text, int(sizeof text), &keysym, &status);
        const bool hasSym = status == XLookupKeySym || status == XLookupBoth;
        const bool hasText = status == XLookupChars || status == XLookupBoth;
        code = hasSym ? CUIInputRules::privateKeyCode(uint32_t(keysym)) : 0;
        if (code == 0 && hasText)
            code = CUIInputRules::keyCodeFromText(text, n);
    }
    else
    {
        x.lookupString(&e, text, int(sizeof text), &keysym, nullptr);
        code = CUIInputRules::privateKeyCode(uint32_t(keysym));
        if (code == 0)
            code = CUIInputRules::keyCodeFromUcs(CUIInputRules::keysymToUcs(uint32_t(keysym)));
    }
    if (code == 0)
        return; // a dead key, a modifier alone, or a character the fields cannot hold
    CEventArgs args;
    setFlag(args, "is-alt", (e.state & Mod1Mask) != 0);
    setFlag(args, "is-ctrl", (e.state & ControlMask) != 0);
    setFlag(args, "is-shift", (e.state & ShiftMask) != 0);
    setInt(args, "keycode", code);
    owner->run("key-press", &args);
}

void CX11Platform::sendDndMessage(CX11Surface* from, uint64_t target, uint64_t type, long l1, long l2,
                                  long l3, long l4) noexcept
{
    XEvent reply{};
    reply.xclient.type = ClientMessage;
    reply.xclient.display = m_impl->d();
    reply.xclient.window = Window(target);
    reply.xclient.message_type = Atom(type);
    reply.xclient.format = 32;
    reply.xclient.data.l[0] = long(from->m_window);
    reply.xclient.data.l[1] = l1;
    reply.xclient.data.l[2] = l2;
    reply.xclient.data.l[3] = l3;
    reply.xclient.data.l[4] = l4;
    m_impl->x().sendEvent(m_impl->d(), Window(target), False, NoEventMask, &reply);
    m_impl->x().flush(m_impl->d());
}

bool CX11Platform::offersUriList(uint64_t source, const long* types, bool more) noexcept
{
    Impl& p = *m_impl;
    if (!more)
    {
        for (int i = 0; i < 3; ++i)
        {
            if (Atom(types[i]) == p.uriList)
                return true;
        }
        return false;
    }
    // More than three types: the source lists them in XdndTypeList.
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (p.x().getWindowProperty(p.d(), Window(source), p.xdndTypeList, 0, 256, False, XA_ATOM, &type, &format,
                                &items, &after, &data) == Success &&
        data)
    {
        const auto* atoms = reinterpret_cast<const long*>(data);
        for (unsigned long i = 0; format == 32 && i < items; ++i)
            found = found || Atom(atoms[i]) == p.uriList;
        p.x().free(data);
    }
    return found;
}

void CX11Platform::handleClientMessage(CX11Surface* s, void* raw) noexcept
{
    const XClientMessageEvent& e = static_cast<XEvent*>(raw)->xclient;
    Impl& p = *m_impl;
    if (e.format != 32 || !s->m_dropFiles)
        return;
    const Window source = Window(e.data.l[0]);
    if (e.message_type == p.xdndEnter)
    {
        s->m_dragSource = source;
        s->m_dropPending = false;
        s->m_dragAccepted = (e.data.l[1] >> 24) >= 3 && offersUriList(source, &e.data.l[2], e.data.l[1] & 1);
    }
    else if (e.message_type == p.xdndPosition)
    {
        if (source != s->m_dragSource)
            return;
        // Accepted: copy; a rectangle of 0 x 0 asks for every position.
        sendDndMessage(s, source, p.xdndStatus, s->m_dragAccepted ? 1 : 0, 0, 0,
                       s->m_dragAccepted ? long(p.xdndActionCopy) : long(None));
    }
    else if (e.message_type == p.xdndLeave)
    {
        if (source == s->m_dragSource)
            s->m_dragSource = None;
    }
    else if (e.message_type == p.xdndDrop)
    {
        if (source != s->m_dragSource)
            return;
        if (!s->m_dragAccepted)
        {
            sendDndMessage(s, source, p.xdndFinished, 0, long(None), 0, 0);
            s->m_dragSource = None;
            return;
        }
        s->m_dropPending = true;
        p.x().convertSelection(p.d(), p.xdndSelection, p.uriList, p.dropProperty, s->m_window,
                               Time(e.data.l[2]));
        p.x().flush(p.d());
    }
}

void CX11Platform::handleSelection(CX11Surface* s, void* raw) noexcept
{
    const XSelectionEvent& e = static_cast<XEvent*>(raw)->xselection;
    Impl& p = *m_impl;
    if (!s->m_dropPending || e.selection != p.xdndSelection)
        return;
    s->m_dropPending = false;
    const Window source = s->m_dragSource;
    s->m_dragSource = None;
    CEventArgs args;
    int32_t count = 0;
    if (e.property != None)
    {
        Atom type = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        // At most 1 MiB of names.
        if (p.x().getWindowProperty(p.d(), s->m_window, e.property, 0, 1 << 18, True, AnyPropertyType, &type,
                                    &format, &items, &after, &data) == Success &&
            data)
        {
            if (format == 8)
            {
                const char* text = reinterpret_cast<const char*>(data);
                unsigned long start = 0;
                for (unsigned long i = 0; i <= items; ++i)
                {
                    if (i < items && text[i] != '\r' && text[i] != '\n')
                        continue;
                    CString path;
                    if (i > start && text[start] != '#' &&
                        CUIInputRules::filePathFromUri(text + start, int(i - start), path))
                    {
                        if (CAttrValue* v = args.findOrInsertValue(CString::fromInt(count)))
                        {
                            v->setFromText(path);
                            ++count;
                        }
                    }
                    start = i + 1;
                }
            }
            p.x().free(data);
        }
    }
    if (source != None)
        sendDndMessage(s, source, p.xdndFinished, count > 0 ? 1 : 0, count > 0 ? long(p.xdndActionCopy) : 0,
                       0, 0);
    if (count == 0)
        return; // nothing local to drop: refused
    setInt(args, "count", count);
    CUIInputState state;
    queryInput(state);
    setDouble(args, "x", state.x);
    setDouble(args, "y", state.y);
    s->run("drop-files", &args);
}

bool CX11Platform::queryInput(CUIInputState& state) noexcept
{
    state = CUIInputState{};
    if (!isOpen())
        return false;
    const CX11Functions& x = m_impl->x();
    Window rootReturn = None;
    Window child = None;
    int rx = 0;
    int ry = 0;
    int wx = 0;
    int wy = 0;
    unsigned int mask = 0;
    if (!x.queryPointer(m_impl->d(), m_impl->root(), &rootReturn, &child, &rx, &ry, &wx, &wy, &mask))
        return false;
    state.x = rx;
    state.y = ry;
    state.buttonL = (mask & Button1Mask) != 0;
    state.buttonR = (mask & Button3Mask) != 0;
    state.alt = (mask & Mod1Mask) != 0;
    state.ctrl = (mask & ControlMask) != 0;
    state.shift = (mask & ShiftMask) != 0;
    wakeIfQueued();
    return true;
}

void CX11Platform::warpPointer(double px, double py) noexcept
{
    if (!isOpen() || !std::isfinite(px) || !std::isfinite(py))
        return;
    const CX11Functions& x = m_impl->x();
    x.warpPointer(m_impl->d(), None, m_impl->root(), 0, 0, 0, 0, roundToI32(px), roundToI32(py));
    m_impl->connection.sync(); // the pointer is there when this returns
    wakeIfQueued();
}

void CX11Platform::setCursorHidden(bool hidden) noexcept
{
    if (!isOpen() || hidden == m_cursorHidden)
        return;
    const CX11Functions& x = m_impl->x();
    Display* d = m_impl->d();
    if (hidden && !m_blankCursor)
    {
        // A 1x1 cursor whose mask is cleared shows nothing.
        static const char kZero[1] = {0};
        const Pixmap pixmap = x.createBitmapFromData(d, m_impl->root(), kZero, 1, 1);
        if (pixmap != None)
        {
            XColor black{};
            m_blankCursor = x.createPixmapCursor(d, pixmap, pixmap, &black, &black, 0, 0);
            x.freePixmap(d, pixmap);
        }
    }
    m_cursorHidden = hidden;
    for (CX11Surface* s : m_surfaces)
    {
        if (!s->m_alive)
            continue;
        if (hidden && m_blankCursor)
            x.defineCursor(d, s->m_window, Cursor(m_blankCursor));
        else
            x.undefineCursor(d, s->m_window);
    }
    // Synced: the cursor has changed when this returns.
    m_impl->connection.sync();
    wakeIfQueued();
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

void CX11Platform::keyFocusSet(CUISurface* surface) noexcept
{
    auto* s = static_cast<CX11Surface*>(surface);
    if (!s || !s->m_alive || !isOpen())
        return;
    m_keyFocus = s;
    // Only the tree's embedded (or main) surface takes the X focus; the keys it receives go to the owner.
    CX11Surface* top = s;
    while (top->m_parent && top->m_parent->m_alive)
        top = top->m_parent;
    m_impl->x().setInputFocus(m_impl->d(), top->m_window, RevertToParent, CurrentTime);
    if (top->m_ic)
        m_impl->x().setICFocus(top->m_ic);
    m_impl->connection.sync(); // the focus is ours when this returns
    (void)m_impl->connection.takeError();
    wakeIfQueued();
}

void CX11Platform::keyFocusRelease(CUISurface* surface) noexcept
{
    auto* s = static_cast<CX11Surface*>(surface);
    if (!s || m_keyFocus != s)
        return;
    m_keyFocus = nullptr;
    if (!s->m_alive || !isOpen())
        return;
    // The focus goes back to the host's top-level.
    CX11Surface* top = s;
    while (top->m_parent && top->m_parent->m_alive)
        top = top->m_parent;
    const Window host = Window(topLevelOf(top->m_window));
    if (host != top->m_window)
    {
        m_impl->x().setInputFocus(m_impl->d(), host, RevertToParent, CurrentTime);
        m_impl->connection.sync();
        (void)m_impl->connection.takeError();
    }
    wakeIfQueued();
}

} // namespace zek
