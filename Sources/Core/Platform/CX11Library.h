// libX11, loaded at run time, and connections of our own to the X server.
//
// The module does not link libX11: a host without it (or without a display) still loads the module, and
// the services that need X (the clipboard) then do nothing. The library is opened once with
// dlopen("libX11.so.6"); when the host has loaded it already, both share the one instance. libXext (the
// MIT shared-memory images of the screen device context) and libXrandr (the monitors) are loaded the same
// way, each on its own.
//
// Xlib has one process-wide error handler, and by default an X error or a broken connection ends the
// process. A connection of ours must never do that to the host: CX11Connection records the X errors of
// its own display and passes every other display's errors on to the handler that was installed before
// (re-chained on every open, so that a handler the host installs later keeps receiving its errors); when the
// last connection of ours closes, and when the module is unloaded, the handlers installed before are put
// back. A broken connection of ours is marked dead instead of exiting: the process-wide I/O error handler is
// chained the same way (Xlib's default one ends the process), and the per-display I/O exit handler returns.
//
// Internal header: it brings in the Xlib macros, so include it last and never from another header.
#pragma once

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrandr.h>

#include <cstdint>

namespace zek
{

struct CX11Functions
{
    decltype(&XOpenDisplay) openDisplay;
    decltype(&XCloseDisplay) closeDisplay;
    decltype(&XDefaultRootWindow) defaultRootWindow;
    decltype(&XConnectionNumber) connectionNumber;
    decltype(&XCreateSimpleWindow) createSimpleWindow;
    decltype(&XDestroyWindow) destroyWindow;
    decltype(&XSelectInput) selectInput;
    decltype(&XInternAtom) internAtom;
    decltype(&XGetAtomName) getAtomName;
    decltype(&XFree) free;
    decltype(&XGetSelectionOwner) getSelectionOwner;
    decltype(&XSetSelectionOwner) setSelectionOwner;
    decltype(&XConvertSelection) convertSelection;
    decltype(&XGetWindowProperty) getWindowProperty;
    decltype(&XChangeProperty) changeProperty;
    decltype(&XDeleteProperty) deleteProperty;
    decltype(&XSendEvent) sendEvent;
    decltype(&XFlush) flush;
    decltype(&XSync) sync;
    decltype(&XPending) pending;
    decltype(&XNextEvent) nextEvent;
    decltype(&XMaxRequestSize) maxRequestSize;
    decltype(&XExtendedMaxRequestSize) extendedMaxRequestSize;
    decltype(&XSetErrorHandler) setErrorHandler;
    decltype(&XSetIOErrorHandler) setIOErrorHandler;
    // Images: window attributes for the visual, client-side images and their transfer.
    decltype(&XGetWindowAttributes) getWindowAttributes;
    decltype(&XCreateImage) createImage;
    decltype(&XPutImage) putImage;
    // Windows of the user interface: creation, placement, pointer, keys and input methods.
    decltype(&XCreateWindow) createWindow;
    decltype(&XMapWindow) mapWindow;
    decltype(&XMapRaised) mapRaised;
    decltype(&XUnmapWindow) unmapWindow;
    decltype(&XMoveResizeWindow) moveResizeWindow;
    decltype(&XRaiseWindow) raiseWindow;
    decltype(&XIconifyWindow) iconifyWindow;
    decltype(&XMatchVisualInfo) matchVisualInfo;
    decltype(&XCreateColormap) createColormap;
    decltype(&XFreeColormap) freeColormap;
    decltype(&XCreateGC) createGC;
    decltype(&XFreeGC) freeGC;
    decltype(&XQueryPointer) queryPointer;
    decltype(&XWarpPointer) warpPointer;
    decltype(&XGrabPointer) grabPointer;
    decltype(&XUngrabPointer) ungrabPointer;
    decltype(&XQueryTree) queryTree;
    decltype(&XTranslateCoordinates) translateCoordinates;
    decltype(&XSetInputFocus) setInputFocus;
    decltype(&XCreatePixmap) createPixmap;
    decltype(&XCreateBitmapFromData) createBitmapFromData;
    decltype(&XFreePixmap) freePixmap;
    decltype(&XCreatePixmapCursor) createPixmapCursor;
    decltype(&XFreeCursor) freeCursor;
    decltype(&XDefineCursor) defineCursor;
    decltype(&XUndefineCursor) undefineCursor;
    decltype(&XPeekEvent) peekEvent;
    decltype(&XEventsQueued) eventsQueued;
    decltype(&XLookupString) lookupString;
    decltype(&XRefreshKeyboardMapping) refreshKeyboardMapping;
    decltype(&XFilterEvent) filterEvent;
    decltype(&XOpenIM) openIM;
    decltype(&XCloseIM) closeIM;
    decltype(&XCreateIC) createIC;
    decltype(&XDestroyIC) destroyIC;
    decltype(&Xutf8LookupString) utf8LookupString;
    decltype(&XSetICFocus) setICFocus;
    decltype(&XSupportsLocale) supportsLocale;
    // Optional (libX11 1.7 and later); without it a connection of ours is not opened at all.
    decltype(&XSetIOErrorExitHandler) setIOErrorExitHandler;
};

class CX11Library
{
public:
    // The functions, loaded on first use; null when libX11 or one of its functions is missing.
    static const CX11Functions* get() noexcept;
};

// The MIT shared-memory image calls of libXext, loaded at run time like libX11 (dlopen("libXext.so.6")).
struct CXextFunctions
{
    decltype(&XShmQueryExtension) shmQueryExtension;
    decltype(&XShmCreateImage) shmCreateImage;
    decltype(&XShmAttach) shmAttach;
    decltype(&XShmDetach) shmDetach;
    decltype(&XShmPutImage) shmPutImage;
};

class CXextLibrary
{
public:
    // The functions, loaded on first use; null when libXext or one of its functions is missing.
    static const CXextFunctions* get() noexcept;
};

// The monitors of XRandR 1.5, loaded at run time like libX11 (dlopen("libXrandr.so.2")).
struct CXrandrFunctions
{
    decltype(&XRRQueryExtension) queryExtension;
    decltype(&XRRQueryVersion) queryVersion;
    decltype(&XRRGetMonitors) getMonitors;
    decltype(&XRRFreeMonitors) freeMonitors;
};

class CXrandrLibrary
{
public:
    // The functions, loaded on first use; null when libXrandr or one of its functions is missing.
    static const CXrandrFunctions* get() noexcept;
};

class CX11Connection
{
public:
    CX11Connection() noexcept = default;
    ~CX11Connection() { close(); }
    CX11Connection(const CX11Connection&) = delete;
    CX11Connection& operator=(const CX11Connection&) = delete;

    // Connects to $DISPLAY; false without libX11, without a display or when the connection table is full.
    bool open() noexcept;
    // Disconnects (a dead connection is closed without talking to the server).
    void close() noexcept;

    Display* display() const noexcept { return m_display; }
    const CX11Functions& x() const noexcept { return *m_x; }
    // False once the connection broke.
    bool isAlive() const noexcept;
    // The code of the last X error on this connection since the previous call; 0 when none.
    int takeError() noexcept;
    // How many X errors this connection has had since it opened. Unlike takeError it is never cleared, so a
    // caller that must know of every error (whoever else took it) compares it with the count it last saw.
    uint32_t errorCount() const noexcept;
    // Opens (true) or closes a probe's scope: an error that arrives inside it answers the probe (takeError
    // returns it) and is not counted by errorCount, which counts errors that leave the connection's windows
    // in doubt. The caller syncs before opening it (earlier errors count) and before closing it.
    void expectErrors(bool expected) noexcept;
    // Sends what is queued and waits for the server to have handled it, so that its errors have arrived.
    void sync() noexcept;

    // Waits until an event for which accept returns true arrives; every other event read meanwhile is
    // handed to skip. False when timeoutMs runs out or the connection broke.
    template<typename Accept, typename Skip>
    bool waitEvent(XEvent& event, int timeoutMs, Accept accept, Skip skip) noexcept;

    // Puts our error handler back in front of whatever handler the process installed since (which then
    // receives the errors of every display but ours). Done by open, and by long-lived connections before
    // each batch of events.
    void chainErrorHandler() noexcept;

    // Milliseconds of a monotonic clock.
    static int64_t nowMs() noexcept;
    // Waits for the connection's socket to become readable, at most timeoutMs; false on time-out.
    bool pollSocket(int timeoutMs) noexcept;

private:
    const CX11Functions* m_x = nullptr;
    Display* m_display = nullptr;
    int m_slot = -1;
};

template<typename Accept, typename Skip>
bool CX11Connection::waitEvent(XEvent& event, int timeoutMs, Accept accept, Skip skip) noexcept
{
    const int64_t deadline = nowMs() + timeoutMs;
    for (;;)
    {
        if (!isAlive())
            return false;
        while (m_x->pending(m_display) > 0)
        {
            m_x->nextEvent(m_display, &event);
            if (accept(event))
                return true;
            skip(event);
        }
        const int64_t left = deadline - nowMs();
        if (left <= 0 || !isAlive())
            return false;
        pollSocket(int(left));
    }
}

} // namespace zek
