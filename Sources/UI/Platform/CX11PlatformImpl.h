// The X11 platform's private parts, shared by its implementation files (CX11Platform.cpp: the connection;
// CX11PlatformSurfaces.cpp: opening, closing and painting surfaces; CX11PlatformWindowManager.cpp: the window
// manager's properties, top-level windows and screens; CX11PlatformEvents.cpp: event dispatch, the pointer
// and keys; CX11PlatformDrops.cpp: XDND drops and their selection). Nothing outside this folder includes it:
// it brings in the Xlib macros.
//
// CX11Platform::Impl holds the connection, its atoms and the loop's wake; CX11Surface is one window of ours
// (its kind, rectangle, damage, GC, input context and drag state) and reports its events to its listener.
//
// Life cycle: the platform makes Impl when constructed and its surfaces in openSurface, and frees them in
// closeSurface and its destructor. Threads: main thread only, as the platform. Failure: none reported here;
// a surface whose window is gone (destroyed, or the connection lost) reports "close-window" once.
#pragma once

#include "CX11Platform.h"

#include <algorithm>
#include <unistd.h>

#include "CX11Library.h" // last: it brings in the Xlib macros

namespace zek
{

// The argument setters of the events the platform reports.
inline void setFlag(CEventArgs& args, const char* name, bool value) noexcept
{
    if (CAttrValue* v = args.findOrInsertChars(name))
        v->setInt(value ? 1 : 0);
}

inline void setInt(CEventArgs& args, const char* name, int32_t value) noexcept
{
    if (CAttrValue* v = args.findOrInsertChars(name))
        v->setInt(value);
}

inline void setDouble(CEventArgs& args, const char* name, double value) noexcept
{
    if (CAttrValue* v = args.findOrInsertChars(name))
        v->setDouble(value);
}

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

} // namespace zek
