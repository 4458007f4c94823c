// The X11 platform's connection: opening it with its atoms, input method and the main loop's watches, the
// loop's wake, and the end of every surface when the server goes away.
#include "CX11Platform.h"

#include "CMainLoop.h"

#include <cerrno>
#include <clocale>
#include <cstring>
#include <new>
#include <sys/eventfd.h>
#include <unistd.h>

#include "CX11PlatformImpl.h" // last: it brings in the Xlib macros

namespace zek
{

namespace
{

// A null answer counts as the C locale, so open then does without an input method.
bool isCLocale() noexcept
{
    const char* name = std::setlocale(LC_CTYPE, nullptr); // a query: the locale stays as it is
    return !name || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0;
}

} // namespace

// The allocation may fail and leave m_impl null; isOpen then answers false and open returns an
// error record.
CX11Platform::CX11Platform() noexcept : m_impl(new (std::nothrow) Impl)
{
}

// Surfaces go first, while the connection they belong to still exists. The loop relies on
// closeSurface taking each one out of m_surfaces. m_impl is deleted last because it holds the
// connection that the cursor and input method are released through.
CX11Platform::~CX11Platform()
{
    while (m_surfaces.count() > 0)
        closeSurface(m_surfaces[m_surfaces.count() - 1]);
    // Watches are removed before the descriptor is closed, so that the main loop never waits on a
    // closed number.
    if (m_watch)
        CMainLoop::removeWatch(m_watch);
    if (m_kickWatch)
        CMainLoop::removeWatch(m_kickWatch);
    if (m_kickFd >= 0)
        ::close(m_kickFd);
    // Impl keeps its own copy of the descriptor. It is cleared because the system may give the
    // closed number to another file.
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

// The connection still belongs to m_impl. The pointer is non-null even before open or after a
// loss, so it does not prove that the connection is alive.
CX11Connection* CX11Platform::connection() const noexcept
{
    return m_impl ? &m_impl->connection : nullptr;
}

// Connects, interns the atoms, opens an input method where the locale allows one, then adds the
// watches. A call while the connection is alive changes nothing and returns null.
CErrorRecord* CX11Platform::open() noexcept
{
    if (isOpen())
        return nullptr;
    if (!m_impl || !m_impl->connection.open())
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CX11Platform_open_NoDisplay Unable to connect to the X display.");
    Impl& p = *m_impl;
    const CX11Functions& x = p.x();
    Display* d = p.d();
    // False asks the server to create a name it does not know yet, so these atoms do not depend on
    // a window manager having interned them first.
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
    // A second descriptor lets the loop be woken when the X socket itself has nothing to read, as
    // when Xlib has already moved events into its own queue. It is non-blocking because onReadable
    // reads it on every call, whichever descriptor fired.
    m_kickFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_impl->kickFd = m_kickFd;
    // Both watches share one callback and context. The X socket is watched only if the first step
    // gave 0; otherwise the first failure's status goes into the error record.
    int32_t status = m_kickFd < 0 ? errno : CMainLoop::addWatch(m_kickFd, onReadable, this, m_kickWatch);
    if (status == 0)
        status = CMainLoop::addWatch(x.connectionNumber(d), onReadable, this, m_watch);
    if (status != 0)
    {
        m_watch = 0;
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CX11Platform_open_NoWatch Unable to watch the X connection (status %1).",
                         CString::fromInt(status));
    }
    return nullptr;
}

// Runs for either descriptor. One read resets the eventfd's counter however many wakes were added,
// and without it the descriptor would stay readable and the loop would spin. When only the X
// socket fired, the read fails at once and its result is ignored.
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

// Ends every surface after the server has gone, without closing or freeing the surfaces itself.
void CX11Platform::connectionLost() noexcept
{
    // The socket stays readable at its end: stop watching it, and every window of ours is gone with the
    // connection ("close-window" once each; a listener may close its surface meanwhile).
    if (m_watch)
    {
        CMainLoop::removeWatch(m_watch);
        m_watch = 0;
    }
    // Cleared before any listener runs, so neither pointer is left naming a surface that a
    // listener closes.
    m_keyFocus = nullptr;
    m_pointerGrab = nullptr;
    for (;;)
    {
        // The search starts again from the front after each surface, because a listener may close
        // surfaces and change m_surfaces, which would break an iteration in progress. It ends only
        // because destroyed() leaves its surface no longer alive.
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

} // namespace zek
