// The windowing platform over the X server: one private connection per process (Core's CX11Connection, so
// our X errors never reach the host's handler), its descriptor watched by the main loop. A wake reads every
// pending event (of a run of motions only the newest) and hands it to the surface of its window; then each
// surface paints the damage its window asked for since the last wake (one "paint" of one rectangle), so a
// window that requests a redraw is painted on the loop's next turn, once however often it asked. Events that
// this pass reads into Xlib's queue (its flush, the paints' round trips) wake the loop again. A press or a
// release is where the server took it, a move where the pointer is when it is read; the pointer coming into
// a window without a motion (a popup mapped under it) is the window's "mouse-enter".
//
// Surfaces: embedded children of the host's window (24-bit TrueColor, background None, _XEMBED_INFO),
// override-redirect popups raised over their parent, and own windows and modal dialogs: decorated dialogs of
// a fixed size (title, class, WM_DELETE_WINDOW, process id, type DIALOG; a modal one in state MODAL),
// transient for their owner's top-level window and hidden while it is unmapped.
// Keys go to the surface holding the key focus; text comes from the input method under the host's locale
// (Xutf8LookupString), or under the C locale from XLookupString and the keysym's character. The module
// never changes the locale. Surfaces that accept dropped files take XDND 5 drops of local "file:" URIs of a
// "text/uri-list" (percent-decoded UTF-8 paths) as "drop-files"; any other drop is refused.
//
// Life cycle: open() once on the main thread, then openSurface/closeSurface; the destructor closes what is
// left, removes the watch and disconnects. Threads: main thread only. Failure: open answers an error record
// without a display; queries answer false.
#pragma once

#include "CArray.h"
#include "CErrorRecord.h"
#include "CUIInputRules.h"
#include "CUIPlatform.h"
#include "CUIScreens.h"

#include <cstdint>

namespace zek
{

class CX11Connection;
class CX11Surface;

class CX11Platform : public CUIPlatform
{
public:
    CX11Platform() noexcept;
    ~CX11Platform() override;
    CX11Platform(const CX11Platform&) = delete;
    CX11Platform& operator=(const CX11Platform&) = delete;

    // Connects to $DISPLAY and watches the connection on the main loop.
    [[nodiscard]] CErrorRecord* open() noexcept;
    bool isOpen() const noexcept;

    [[nodiscard]] CErrorRecord* openSurface(const CUISurfaceRequest& request,
                                            CUISurface*& out) noexcept override;
    void closeSurface(CUISurface* surface) noexcept override;
    bool queryInput(CUIInputState& state) noexcept override;
    void warpPointer(double x, double y) noexcept override;
    void setCursorHidden(bool hidden) noexcept override;
    bool monitorWorkAreaAt(double x, double y, CUIRect& out) noexcept override;
    CUIRect mainWorkArea() noexcept override;
    bool topLevelRect(uint64_t window, CUIRect& out) noexcept override;
    bool frameExtentsOf(uint64_t window, CUIRect& out) noexcept override;
    void keyFocusSet(CUISurface* surface) noexcept override;
    void minimizeSurface(CUISurface* surface) noexcept override;
    void keyFocusRelease(CUISurface* surface) noexcept override;
    // The connection and the surface's GC while the connection lives.
    bool drawTarget(CUISurface* surface, CX11Connection*& connection, void*& gc) noexcept override;

    // Whether window is viewable now (mapped, and every ancestor mapped); false for a window the server no
    // longer knows or without a connection. One round trip.
    bool isViewable(uint64_t window) noexcept;
    // The screens as the server reports them now (XRandR monitors, _NET_WORKAREA, the root).
    bool readScreens(CUIScreenList& out) noexcept;
    // Reads and dispatches every pending event, then paints the damage the surfaces collected (the main
    // loop's watch calls it: a surface's first redraw request wakes it).
    void dispatchPending() noexcept;
    // For the device context: the connection (alive while the platform is), and a surface's GC.
    CX11Connection* connection() const noexcept;
    void* surfaceGC(CUISurface* surface) const noexcept;
    int surfaceCount() const noexcept { return m_surfaces.count(); }
    // True when keys are read through an input method (a locale other than C/POSIX when opened).
    bool usesInputMethod() const noexcept { return m_im != nullptr; }

    // The connection's state (CX11PlatformImpl.h, private to the implementation files).
    struct Impl;

private:
    static void onReadable(void* context) noexcept;

    CX11Surface* findSurface(uint64_t window) const noexcept;
    void dispatch(void* event) noexcept;
    void handleKey(CX11Surface* surface, void* event) noexcept;
    void handleButton(CX11Surface* surface, void* event, bool down) noexcept;
    void addPointerArgs(CEventArgs& args, unsigned int eventState) noexcept;
    uint64_t topLevelOf(uint64_t window) noexcept;
    // The outermost ancestor of window that the window manager manages (WM_STATE), else the root's child.
    uint64_t clientTopLevelOf(uint64_t window) noexcept;
    bool hasWmState(uint64_t window) noexcept;
    // Sets the window manager's properties of an own window or modal dialog.
    void describeManaged(CX11Surface* surface, const CUISurfaceRequest& request) noexcept;
    // The owner top-level was unmapped (hides the dialogs it owns) or mapped (shows them again).
    void followOwner(uint64_t owner, bool mapped) noexcept;
    // Drag and drop (XDND 5) on a surface that accepts dropped files.
    void handleClientMessage(CX11Surface* surface, void* event) noexcept;
    void handleSelection(CX11Surface* surface, void* event) noexcept;
    void sendDndMessage(CX11Surface* from, uint64_t target, uint64_t type, long l1, long l2, long l3,
                        long l4) noexcept;
    bool offersUriList(uint64_t source, const long* types, bool more) noexcept;
    // After a call that talked to the server: events it read into Xlib's queue leave the socket quiet, so
    // the loop is woken to dispatch them.
    void wakeIfQueued() noexcept;
    // After an X error (the connection's count now errors): every drop-down open before it reports
    // "close-window" once.
    void closeDropDownsInDoubt(uint32_t errors) noexcept;
    // Runs "paint" once for each surface's collected damage, then flushes the connection.
    void flushDamage() noexcept;
    // The server went away: the watch ends and every surface reports "close-window".
    void connectionLost() noexcept;

    Impl* m_impl;
    CArray<CX11Surface*> m_surfaces;
    CX11Surface* m_keyFocus = nullptr;
    // The popup surface that holds the pointer grab, or null.
    CX11Surface* m_pointerGrab = nullptr;
    // The connection's error count when the grab was taken or last checked: any error after it, whoever
    // took it (a paint's shared-memory probe syncs and takes errors too), ends the grab.
    uint32_t m_errorsSeen = 0;
    // Gives the pointer grab up (when the connection still works).
    void releasePointerGrab() noexcept;
    void* m_im = nullptr;
    uint64_t m_watch = 0;
    uint64_t m_kickWatch = 0;
    int m_kickFd = -1;
    uint64_t m_blankCursor = 0;
    bool m_cursorHidden = false;
    CUIClickCounter m_clicks;
};

} // namespace zek
