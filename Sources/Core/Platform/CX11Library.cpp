/*
 * Binds libX11, libXext and libXrandr at run time, so a system lacking them yields a null function
 * table instead of a program that cannot start. Xlib's error handlers are process-wide, so a small
 * table of slots, one per open connection, lets the handlers here tell which connection an error
 * belongs to and pass other displays' errors on. Opening a connection claims a slot and installs
 * the handlers; the handlers write into the slot, and the connection's methods read it back under
 * one mutex. Closing frees the slot, and the last close puts the earlier handlers back.
 */
#include "CX11Library.h"

#include <dlfcn.h>
#include <poll.h>
#include <pthread.h>
#include <time.h>

namespace zek
{

namespace
{

// The table and its flag are written only inside loadLibrary. pthread_once makes those writes
// visible to each caller of get(), which therefore reads them without a lock.
pthread_once_t g_loadOnce = PTHREAD_ONCE_INIT;
CX11Functions g_functions;
bool g_loaded = false;

// Stores the symbol's address even when it is null; the result lets the callers chain lookups with
// &&.
template<typename F>
bool load(void* library, F& out, const char* name) noexcept
{
    out = reinterpret_cast<F>(dlsym(library, name));
    return out != nullptr;
}

void loadLibrary() noexcept
{
    // Kept loaded for the life of the process: handlers of ours may sit in its tables.
    void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    // This outcome is final: pthread_once does not run the loader again, so get() keeps returning
    // null.
    if (!lib)
        return;
    CX11Functions& f = g_functions;
    // The chain stops at the first missing symbol and leaves the later pointers null. One missing
    // name thus rejects the whole library, and callers of get() need not test single entries.
    bool ok =
        load(lib, f.openDisplay, "XOpenDisplay") && load(lib, f.closeDisplay, "XCloseDisplay") &&
        load(lib, f.defaultRootWindow, "XDefaultRootWindow") &&
        load(lib, f.connectionNumber, "XConnectionNumber") &&
        load(lib, f.createSimpleWindow, "XCreateSimpleWindow") &&
        load(lib, f.destroyWindow, "XDestroyWindow") && load(lib, f.selectInput, "XSelectInput") &&
        load(lib, f.internAtom, "XInternAtom") && load(lib, f.getAtomName, "XGetAtomName") &&
        load(lib, f.free, "XFree") && load(lib, f.getSelectionOwner, "XGetSelectionOwner") &&
        load(lib, f.setSelectionOwner, "XSetSelectionOwner") &&
        load(lib, f.convertSelection, "XConvertSelection") &&
        load(lib, f.getWindowProperty, "XGetWindowProperty") &&
        load(lib, f.changeProperty, "XChangeProperty") && load(lib, f.deleteProperty, "XDeleteProperty") &&
        load(lib, f.sendEvent, "XSendEvent") && load(lib, f.flush, "XFlush") && load(lib, f.sync, "XSync") &&
        load(lib, f.pending, "XPending") && load(lib, f.nextEvent, "XNextEvent") &&
        load(lib, f.maxRequestSize, "XMaxRequestSize") &&
        load(lib, f.extendedMaxRequestSize, "XExtendedMaxRequestSize") &&
        load(lib, f.setErrorHandler, "XSetErrorHandler") &&
        load(lib, f.setIOErrorHandler, "XSetIOErrorHandler") &&
        load(lib, f.getWindowAttributes, "XGetWindowAttributes") &&
        load(lib, f.createImage, "XCreateImage") && load(lib, f.putImage, "XPutImage") &&
        load(lib, f.setIOErrorExitHandler, "XSetIOErrorExitHandler") &&
        load(lib, f.createWindow, "XCreateWindow") && load(lib, f.mapWindow, "XMapWindow") &&
        load(lib, f.mapRaised, "XMapRaised") && load(lib, f.unmapWindow, "XUnmapWindow") &&
        load(lib, f.moveResizeWindow, "XMoveResizeWindow") && load(lib, f.raiseWindow, "XRaiseWindow") &&
        load(lib, f.iconifyWindow, "XIconifyWindow") && load(lib, f.matchVisualInfo, "XMatchVisualInfo") &&
        load(lib, f.createColormap, "XCreateColormap") && load(lib, f.freeColormap, "XFreeColormap") &&
        load(lib, f.createGC, "XCreateGC") && load(lib, f.freeGC, "XFreeGC") &&
        load(lib, f.queryPointer, "XQueryPointer") && load(lib, f.warpPointer, "XWarpPointer") &&
        load(lib, f.queryTree, "XQueryTree") && load(lib, f.grabPointer, "XGrabPointer") &&
        load(lib, f.ungrabPointer, "XUngrabPointer") &&
        load(lib, f.translateCoordinates, "XTranslateCoordinates") &&
        load(lib, f.setInputFocus, "XSetInputFocus") && load(lib, f.createPixmap, "XCreatePixmap") &&
        load(lib, f.createBitmapFromData, "XCreateBitmapFromData") &&
        load(lib, f.freePixmap, "XFreePixmap") && load(lib, f.createPixmapCursor, "XCreatePixmapCursor") &&
        load(lib, f.freeCursor, "XFreeCursor") && load(lib, f.defineCursor, "XDefineCursor") &&
        load(lib, f.undefineCursor, "XUndefineCursor") && load(lib, f.peekEvent, "XPeekEvent") &&
        load(lib, f.eventsQueued, "XEventsQueued") && load(lib, f.lookupString, "XLookupString") &&
        load(lib, f.refreshKeyboardMapping, "XRefreshKeyboardMapping") &&
        load(lib, f.filterEvent, "XFilterEvent") && load(lib, f.openIM, "XOpenIM") &&
        load(lib, f.closeIM, "XCloseIM") && load(lib, f.createIC, "XCreateIC") &&
        load(lib, f.destroyIC, "XDestroyIC") && load(lib, f.utf8LookupString, "Xutf8LookupString") &&
        load(lib, f.setICFocus, "XSetICFocus") && load(lib, f.supportsLocale, "XSupportsLocale");
    g_loaded = ok;
}

pthread_once_t g_xextOnce = PTHREAD_ONCE_INIT;
CXextFunctions g_xext;
bool g_xextLoaded = false;

void loadXext() noexcept
{
    // Kept loaded for the life of the process, like libX11.
    void* lib = dlopen("libXext.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        return;
    CXextFunctions& f = g_xext;
    g_xextLoaded = load(lib, f.shmQueryExtension, "XShmQueryExtension") &&
                   load(lib, f.shmCreateImage, "XShmCreateImage") && load(lib, f.shmAttach, "XShmAttach") &&
                   load(lib, f.shmDetach, "XShmDetach") && load(lib, f.shmPutImage, "XShmPutImage");
}

pthread_once_t g_xrandrOnce = PTHREAD_ONCE_INIT;
CXrandrFunctions g_xrandr;
bool g_xrandrLoaded = false;

void loadXrandr() noexcept
{
    // Kept loaded for the life of the process, like libX11.
    void* lib = dlopen("libXrandr.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        return;
    CXrandrFunctions& f = g_xrandr;
    g_xrandrLoaded =
        load(lib, f.queryExtension, "XRRQueryExtension") && load(lib, f.queryVersion, "XRRQueryVersion") &&
        load(lib, f.getMonitors, "XRRGetMonitors") && load(lib, f.freeMonitors, "XRRFreeMonitors");
}

// The connections of ours, for the error handlers.
struct Slot
{
    // Null marks a free slot.
    Display* display;
    // The latest error code, 0 for none; a newer error overwrites one not yet taken.
    int error;
    uint32_t errorCount; // every error since the connection opened; takeError does not clear it
    bool dead;
    bool expecting; // a probe's own errors arrive: taken, not counted
};
constexpr int kSlotCount = 16;
Slot g_slots[kSlotCount];
// Guards the slots, the saved handlers and g_chained. It is not recursive, so nothing that may run
// one of our handlers can be called while holding it.
pthread_mutex_t g_slotsMutex = PTHREAD_MUTEX_INITIALIZER;
XErrorHandler g_previousHandler = nullptr;
XIOErrorHandler g_previousIOHandler = nullptr;
bool g_chained = false;

// The caller holds g_slotsMutex. Passing null finds the first free slot, which is how open()
// allocates.
Slot* findSlot(Display* display) noexcept
{
    for (Slot& slot : g_slots)
    {
        if (slot.display == display)
            return &slot;
    }
    return nullptr;
}

int onXError(Display* display, XErrorEvent* event)
{
    pthread_mutex_lock(&g_slotsMutex);
    if (Slot* slot = findSlot(display))
    {
        // The code is kept even for a probe: with expecting set, a BadWindow (3) makes takeError
        // return 3 while errorCount stays the same.
        slot->error = event->error_code;
        if (!slot->expecting)
            ++slot->errorCount;
        pthread_mutex_unlock(&g_slotsMutex);
        return 0;
    }
    // Copied under the mutex but called after unlocking, because a foreign handler may take any
    // time or lead back into this code.
    XErrorHandler previous = g_previousHandler;
    pthread_mutex_unlock(&g_slotsMutex);
    return previous ? previous(display, event) : 0;
}

// Xlib's default I/O error handler ends the process: for a connection of ours only the exit handler below
// runs (it returns); every other display goes to the handler installed before.
int onIOError(Display* display)
{
    pthread_mutex_lock(&g_slotsMutex);
    if (Slot* slot = findSlot(display))
    {
        slot->dead = true;
        pthread_mutex_unlock(&g_slotsMutex);
        return 0;
    }
    XIOErrorHandler previous = g_previousIOHandler;
    pthread_mutex_unlock(&g_slotsMutex);
    return previous ? previous(display) : 0;
}

void onIOErrorExit(Display* display, void*)
{
    // Xlib keeps this handler per display, so the connection is marked broken even if someone
    // else's I/O error handler has replaced onIOError.
    pthread_mutex_lock(&g_slotsMutex);
    if (Slot* slot = findSlot(display))
        slot->dead = true;
    pthread_mutex_unlock(&g_slotsMutex);
    // Returning leaves the process running; the connection stays marked broken.
}

// Puts our handler in front of whatever handler is installed now.
void chainHandler(const CX11Functions& x) noexcept
{
    pthread_mutex_lock(&g_slotsMutex);
    XErrorHandler previous = x.setErrorHandler(onXError);
    // If ours was already installed, the saved handler must stay. With A installed first, the
    // first open saves A; the second gets onXError back, and saving that would make onXError call
    // itself without end for a foreign display.
    if (previous != onXError)
        g_previousHandler = previous;
    XIOErrorHandler previousIO = x.setIOErrorHandler(onIOError);
    if (previousIO != onIOError)
        g_previousIOHandler = previousIO;
    g_chained = true;
    pthread_mutex_unlock(&g_slotsMutex);
}

// Under g_slotsMutex: takes our handlers out again and puts back the ones installed before, so that nothing
// of ours stays installed once no connection of ours is left or the module goes away. A handler installed
// after ours stays where it is.
void unchainHandlersLocked(const CX11Functions& x) noexcept
{
    if (!g_chained)
        return;
    // Xlib has no call that only reads the current handler, so it is swapped out to look at it. If
    // B was installed after ours, this call returns B, and B is put straight back.
    XErrorHandler current = x.setErrorHandler(g_previousHandler);
    if (current != onXError)
        x.setErrorHandler(current);
    XIOErrorHandler currentIO = x.setIOErrorHandler(g_previousIOHandler);
    if (currentIO != onIOError)
        x.setIOErrorHandler(currentIO);
    g_previousHandler = nullptr;
    g_previousIOHandler = nullptr;
    g_chained = false;
}

bool anySlotInUseLocked() noexcept
{
    for (const Slot& slot : g_slots)
    {
        if (slot.display)
            return true;
    }
    return false;
}

// At the module's unload (or the process's exit) our handlers go, whatever connection was left open.
struct CHandlerRestorer
{
    ~CHandlerRestorer()
    {
        // Without a complete load the function pointers may be null, and no handler was ever
        // installed.
        if (!g_loaded)
            return;
        pthread_mutex_lock(&g_slotsMutex);
        unchainHandlersLocked(g_functions);
        pthread_mutex_unlock(&g_slotsMutex);
    }
};
CHandlerRestorer g_handlerRestorer;

} // namespace

const CX11Functions* CX11Library::get() noexcept
{
    pthread_once(&g_loadOnce, loadLibrary);
    return g_loaded ? &g_functions : nullptr;
}

const CXextFunctions* CXextLibrary::get() noexcept
{
    pthread_once(&g_xextOnce, loadXext);
    return g_xextLoaded ? &g_xext : nullptr;
}

const CXrandrFunctions* CXrandrLibrary::get() noexcept
{
    pthread_once(&g_xrandrOnce, loadXrandr);
    return g_xrandrLoaded ? &g_xrandr : nullptr;
}

// Milliseconds on a clock that wall-time changes do not move, so only differences mean anything.
// 12 s and 345678901 ns give 12000 + 345 = 12345. Widening before the multiplication avoids
// overflow where time_t is 32 bits.
int64_t CX11Connection::nowMs() noexcept
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool CX11Connection::open() noexcept
{
    // Reopening drops the old connection first, so a failure below leaves this object closed.
    close();
    const CX11Functions* x = CX11Library::get();
    if (!x)
        return false;
    // Null selects the display named by the DISPLAY environment variable.
    Display* display = x->openDisplay(nullptr);
    if (!display)
        return false;
    pthread_mutex_lock(&g_slotsMutex);
    // With all 16 slots taken this is null, and the new display is closed again below, since its
    // errors could not be attributed.
    Slot* slot = findSlot(nullptr);
    if (slot)
        *slot = Slot{display, 0, 0, false, false};
    pthread_mutex_unlock(&g_slotsMutex);
    m_slot = slot ? int(slot - g_slots) : -1;
    if (!slot)
    {
        x->closeDisplay(display);
        return false;
    }
    // Done after the slot is claimed, so that a handler running from here on finds it.
    x->setIOErrorExitHandler(display, onIOErrorExit, nullptr);
    chainHandler(*x);
    m_x = x;
    // The other methods take a non-null m_display to mean that m_x and m_slot are valid.
    m_display = display;
    return true;
}

void CX11Connection::close() noexcept
{
    if (!m_display)
        return;
    // XCloseDisplay does not talk to a server whose connection broke; its errors are still ours here.
    m_x->closeDisplay(m_display);
    // Locked only now, because closing the display can deliver outstanding errors to onXError,
    // which takes this same mutex. The slot is freed afterwards so that those errors still find
    // it.
    pthread_mutex_lock(&g_slotsMutex);
    g_slots[m_slot] = Slot{nullptr, 0, 0, false, false};
    if (!anySlotInUseLocked())
        unchainHandlersLocked(*m_x);
    pthread_mutex_unlock(&g_slotsMutex);
    m_display = nullptr;
    m_slot = -1;
}

// True means only that no break was noticed so far: Xlib finds out when it next uses the socket.
bool CX11Connection::isAlive() const noexcept
{
    if (!m_display)
        return false;
    pthread_mutex_lock(&g_slotsMutex);
    const bool alive = !g_slots[m_slot].dead;
    pthread_mutex_unlock(&g_slotsMutex);
    return alive;
}

int CX11Connection::takeError() noexcept
{
    if (!m_display)
        return 0;
    pthread_mutex_lock(&g_slotsMutex);
    // Read and reset under one lock, so an error arriving in between is not lost. Errors arrive
    // asynchronously; call sync() first to learn about requests just sent.
    const int error = g_slots[m_slot].error;
    g_slots[m_slot].error = 0;
    pthread_mutex_unlock(&g_slotsMutex);
    return error;
}

void CX11Connection::expectErrors(bool expected) noexcept
{
    if (!m_display)
        return;
    pthread_mutex_lock(&g_slotsMutex);
    // Call sync() before switching this off, or a probe's late error is counted as a real one.
    g_slots[m_slot].expecting = expected;
    pthread_mutex_unlock(&g_slotsMutex);
}

uint32_t CX11Connection::errorCount() const noexcept
{
    if (!m_display)
        return 0;
    pthread_mutex_lock(&g_slotsMutex);
    const uint32_t count = g_slots[m_slot].errorCount;
    pthread_mutex_unlock(&g_slotsMutex);
    return count;
}

void CX11Connection::chainErrorHandler() noexcept
{
    if (m_x)
        chainHandler(*m_x);
}

void CX11Connection::sync() noexcept
{
    // The round trip brings in the errors of all earlier requests before it returns; False keeps
    // the queued events.
    if (isAlive())
        m_x->sync(m_display, False);
}

// Needs an open connection. False covers both a timeout and a failed or interrupted poll; true can
// also mean a hang-up. Events Xlib has already read into its queue do not show on the socket, so
// check for those before waiting.
bool CX11Connection::pollSocket(int timeoutMs) noexcept
{
    pollfd fd{m_x->connectionNumber(m_display), POLLIN, 0};
    return poll(&fd, 1, timeoutMs) > 0;
}

} // namespace zek
