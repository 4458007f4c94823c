// The X11 platform's surfaces: opening a window of each kind, closing it, finding it by its window, the
// damage pass of a dispatch, the GC handed to painting, and the hidden cursor.
#include "CX11Platform.h"

#include <new>

#include "CX11PlatformImpl.h" // last: it brings in the Xlib macros

namespace zek
{

namespace
{

// StructureNotifyMask has to stay in this mask: describeManaged selects nothing on an owner window
// that is one of ours, because the structure events used to follow its map state already come from
// here.
constexpr long kEventMask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                            EnterWindowMask | LeaveWindowMask | KeyPressMask | FocusChangeMask |
                            StructureNotifyMask;

} // namespace

void* CX11Platform::surfaceGC(CUISurface* surface) const noexcept
{
    return surface ? static_cast<CX11Surface*>(surface)->m_gc : nullptr;
}

// Both outputs are cleared first, so a caller that gets false holds null pointers. The GC check
// also turns away a surface whose creation has not got as far as createGC.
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

// Returns null on success with the surface in out; on each error path out stays null and the
// half-built surface is already deleted.
CErrorRecord* CX11Platform::openSurface(const CUISurfaceRequest& request, CUISurface*& out) noexcept
{
    out = nullptr;
    if (!isOpen())
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CX11Platform_openSurface_NotOpen The X display is not open.");
    const bool embedded = request.kind == CUISurfaceKind::kEmbedded;
    // Only an embedded surface needs a parent window: 300 x 200 with parent 0 passes for a popup
    // and is refused for kEmbedded, while 0 x 200 is refused for every kind.
    if (request.rect.width <= 0 || request.rect.height <= 0 || (embedded && request.parentWindow == 0))
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CX11Platform_openSurface_BadRequest A window of %1 x %2 pixels (parent %3) "
                         "cannot be made.",
                         CString::fromInt(request.rect.width), CString::fromInt(request.rect.height),
                         CString::fromInt64(int64_t(request.parentWindow)));
    // The surface joins the list before any X resource exists, so a failed add needs nothing more
    // than the delete.
    auto* s = new (std::nothrow) CX11Surface(*m_impl, request);
    if (!s || !m_surfaces.add(s))
    {
        delete s;
        return makeError(nullptr, ZEK_HERE, CString::empty,
                         "@zekstr_CX11Platform_openSurface_NoMemory Out of memory opening a window.");
    }
    Impl& p = *m_impl;
    const CX11Functions& x = p.x();
    Display* d = p.d();
    // An error recorded earlier is taken now, so that it does not fail the check made after the
    // window is created.
    p.connection.chainErrorHandler();
    (void)p.connection.takeError();

    XVisualInfo info{};
    Visual* visual = nullptr;
    int depth = CopyFromParent;
    XSetWindowAttributes attrs{};
    unsigned long mask = CWBackPixmap | CWBorderPixel | CWEventMask;
    attrs.background_pixmap = None;
    // A border pixel is given even though the border is 0 wide: without one the border is copied
    // from the parent, and the server answers BadMatch when the parent's depth differs from ours.
    attrs.border_pixel = 0;
    attrs.event_mask = kEventMask;
    // Without a 24-bit TrueColor visual, depth and visual are both copied from the parent and no
    // colormap is made. With one, the window needs a colormap of that same visual, or its creation
    // fails with BadMatch.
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
        // The window manager neither places nor decorates an override-redirect window, which is
        // why popups skip describeManaged below.
        attrs.override_redirect = True;
        mask |= CWOverrideRedirect;
    }
    const Window parent = embedded ? Window(request.parentWindow) : p.root();
    const CUIRect r = request.rect;
    // An embedded window fills its parent from the corner: a request of 800 x 600 at (40, 30) is
    // created at (0, 0), and the position is dropped.
    s->m_window = x.createWindow(d, parent, embedded ? 0 : r.x, embedded ? 0 : r.y, unsigned(r.width),
                                 unsigned(r.height), 0, depth, InputOutput, visual ? visual : CopyFromParent,
                                 mask, &attrs);
    // createWindow returns an id before the server has judged the request, so a refusal shows up
    // only after this round trip.
    p.connection.sync();
    if (p.connection.takeError() != 0 || s->m_window == None)
    {
        // Marked dead so that closeSurface does not destroy a window the server never made; it
        // still frees the colormap and deletes s.
        s->m_alive = false;
        closeSurface(s);
        return makeError(nullptr, ZEK_HERE, CString::empty,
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
        // Xlib reads format 32 data as an array of long, even where long has 64 bits, so a 32-bit
        // integer would not do here.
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
    // Mapping comes after the properties, because a window manager reads title, type and hints
    // when the window is first mapped.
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
        // A refused grab is not an error: the surface stays open and m_pointerGrab is not set to
        // it. With owner events True, our other windows still get their own pointer events.
        if (x.grabPointer(d, s->m_window, True, events, GrabModeAsync, GrabModeAsync, None, None,
                          CurrentTime) == GrabSuccess)
        {
            m_pointerGrab = s;
            m_errorsSeen = p.connection.errorCount(); // the grab's reply came after every earlier error
        }
    }
    x.flush(d);
    // The round trips above may have moved events into Xlib's queue, where a wait on the socket
    // would not notice them.
    wakeIfQueued();
    out = s;
    return nullptr;
}

void CX11Platform::closeSurface(CUISurface* surface) noexcept
{
    if (!surface)
        return;
    auto* s = static_cast<CX11Surface*>(surface);
    // Taken off the list first, so that a running flushDamage pass no longer finds it. A surface
    // missing from the list is still closed.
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
    // Children stay open but lose the pointer, which would dangle after the delete below.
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
        // Errors raised by the teardown are collected here, so they are not blamed on a later
        // request.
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

void CX11Platform::flushDamage() noexcept
{
    // The display pass: after the turn's events, each surface with damage paints it once. A paint may
    // close surfaces, so each one of the pass is looked up again before it paints.
    CArray<CX11Surface*> pass;
    // The pass works on a copy, since a paint may change m_surfaces while the loop runs.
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
        // Only the pointer's value is compared, so a surface deleted by an earlier paint is
        // skipped without being read.
        if (m_surfaces.indexOf(s) >= 0)
            s->flushRedraw();
    }
    if (isOpen())
        m_impl->x().flush(m_impl->d());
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
        // The one cleared bitmap serves as both source and mask, and can be freed as soon as the
        // cursor is made.
        const Pixmap pixmap = x.createBitmapFromData(d, m_impl->root(), kZero, 1, 1);
        if (pixmap != None)
        {
            XColor black{};
            m_blankCursor = x.createPixmapCursor(d, pixmap, pixmap, &black, &black, 0, 0);
            x.freePixmap(d, pixmap);
        }
    }
    // Remembered for surfaces opened later: openSurface reads it and gives them the blank cursor.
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

} // namespace zek
