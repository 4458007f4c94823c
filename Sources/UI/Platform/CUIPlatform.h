// The windowing platform as the user interface's windows see it: surfaces (a content window embedded in the
// host's window, or a window of our own), the screens, the pointer and the modifier keys.
//
// Implemented by CX11Platform (this room, over the X server) and, in tests of the rooms above, by the
// recording stand-in under tests/ui/support/fakes. The windows room holds one platform per process and
// opens a surface for each of its windows; each surface reports its input as the window events of its
// CUISurfaceListener, with their argument maps (flags as ints 0/1, coordinates as doubles in screen pixels
// from the top-left corner).
//
// Life cycle: open a surface, use it, close it through the platform that opened it. A surface the host
// destroys under us reports "close-window" once and is never touched again; closing it later only frees it.
// A popup that another client unmaps reports "close-window" too (once, even if it is destroyed later), and
// so does a drop-down (a popup that grabs the pointer) open when our connection meets an X error. The window
// manager's close of an own window (WM_DELETE_WINDOW) reports "close-window" as the window's own close
// does: the window stays until its listener closes it.
//
// Threads: main thread only. Failure: opening a surface returns an error record; queries answer false.
#pragma once

#include "CAttrMap.h"
#include "CErrorRecord.h"

#include <cstdint>

namespace zek
{

class CX11Connection;

// A rectangle in screen (or window) pixels.
struct CUIRect
{
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;

    bool contains(int32_t px, int32_t py) const noexcept
    {
        return px >= x && py >= y && int64_t(px) < int64_t(x) + width && int64_t(py) < int64_t(y) + height;
    }
    bool isEmpty() const noexcept { return width <= 0 || height <= 0; }
    bool operator==(const CUIRect&) const = default;
};

// Receives a surface's window events. Implemented by the window renderer (the windows room); tests record.
class CUISurfaceListener
{
public:
    virtual ~CUISurfaceListener() = default;
    // One window event ("paint", "mouse-button", "key-press", "close-window" ...); args is null for the
    // events without arguments. The listener owns whatever it keeps of args; errors stay on its side.
    virtual void handleSurfaceEvent(const char* event, CEventArgs* args) noexcept = 0;
};

enum class CUISurfaceKind : uint8_t
{
    kEmbedded, // child of the host's window ("ParentWindow"), at (0, 0)
    kPopup,    // popup or helper window: no decoration, never managed, raised over its parent
    kModal,    // modal dialog: as kOwn, in the modal state
    kOwn,      // any other window of our own: a managed, decorated dialog of a fixed size, transient for
               // the top-level window of its owner (above everything only when it has none)
};

struct CUISurfaceRequest
{
    CUISurfaceKind kind = CUISurfaceKind::kEmbedded;
    uint64_t parentWindow = 0;          // embedded: the host's window id
    class CUISurface* parent = nullptr; // own windows: the surface they belong to (null: none)
    CUIRect rect;                       // own windows: the screen rectangle; embedded: the size
    bool acceptsDroppedFiles = false;   // "is-drop-files-enabled"
    // Own windows and modal dialogs: the title the window manager shows (UTF-8; null: none), and the window
    // they belong to when no parent surface is given (0: none). The owner's top-level window, as the window
    // manager knows it (the host's window holding the editor), is the one they are transient for; they are
    // hidden while it is unmapped and shown again when it is mapped.
    const char* title = nullptr;
    uint64_t ownerWindow = 0;
    // A popup (not a helper window): while it is mapped it holds an active pointer grab with owner events,
    // so a press on any other client's window (the host's) reaches it as a press outside it. Never a
    // keyboard or server grab; released when the surface closes, unmaps or is destroyed, or on an X error
    // (which also asks the drop-down to close); a refused grab is no error.
    bool grabsPointer = false;
    CUISurfaceListener* listener = nullptr;
};

class CUISurface
{
public:
    virtual ~CUISurface() = default;
    // The platform's window id (an X window).
    virtual uint64_t windowId() const noexcept = 0;
    // False once the host destroyed it ("close-window" has run).
    virtual bool isAlive() const noexcept = 0;
    // Moves (own windows) and resizes; an embedded surface only resizes.
    virtual void setRect(const CUIRect& rect) noexcept = 0;
    // Adds a window rectangle to the damage that the next flushRedraw paints. The platform flushes it on the
    // main loop's next turn, after that turn's events: the caller never paints inside its own handler.
    virtual void requestRedraw(const CUIRect& rect) noexcept = 0;
    // Runs "paint" for the damage collected since the last flush (one rectangle), then clears it.
    virtual void flushRedraw() noexcept = 0;
    // Device pixels per point: one point is one X pixel, so always 1.0 here.
    virtual double backingScale() const noexcept = 0;
    // The content's top-left corner on the screen; false when unknown.
    virtual bool originOnScreen(int32_t& x, int32_t& y) const noexcept = 0;
};

// The pointer and the keyboard's modifiers, as the input events report them.
struct CUIInputState
{
    double x = 0.0;
    double y = 0.0;
    bool buttonL = false;
    bool buttonR = false;
    bool alt = false;
    bool ctrl = false;
    bool shift = false;
};

class CUIPlatform
{
public:
    virtual ~CUIPlatform() = default;

    // Opens a surface; on failure out is null and the record says why.
    [[nodiscard]] virtual CErrorRecord* openSurface(const CUISurfaceRequest& request,
                                                    CUISurface*& out) noexcept = 0;
    // Destroys the surface's window (unless the host did) and frees it; null is ignored.
    virtual void closeSurface(CUISurface* surface) noexcept = 0;

    // The pointer, its buttons and the modifiers now; false without a display.
    virtual bool queryInput(CUIInputState& state) noexcept = 0;
    // Moves the pointer to a screen position.
    virtual void warpPointer(double x, double y) noexcept = 0;
    // Shows a blank cursor over our surfaces, or the normal one again.
    virtual void setCursorHidden(bool hidden) noexcept = 0;

    // The work area of the monitor holding the point; false when no monitor does.
    virtual bool monitorWorkAreaAt(double x, double y, CUIRect& out) noexcept = 0;
    // The work area of the main (primary) monitor; empty without a display.
    virtual CUIRect mainWorkArea() noexcept = 0;
    // The screen rectangle of the top-level window holding window (as the window manager knows it: the
    // host's window around an embedded editor); false when unknown.
    virtual bool topLevelRect(uint64_t window, CUIRect& out) noexcept
    {
        (void)window;
        (void)out;
        return false;
    }
    // The window manager's frame around that top-level window: left, top, right and bottom in x, y, width
    // and height; false (out empty) without one.
    virtual bool frameExtentsOf(uint64_t window, CUIRect& out) noexcept
    {
        (void)window;
        out = CUIRect{};
        return false;
    }

    // Gives the surface the keyboard focus (keys of every surface then go to it) / gives it back to the
    // host when the surface holds it.
    virtual void keyFocusSet(CUISurface* surface) noexcept = 0;
    // Iconifies a window of our own (nothing for an embedded surface or a stand-in).
    virtual void minimizeSurface(CUISurface* surface) noexcept { (void)surface; }
    virtual void keyFocusRelease(CUISurface* surface) noexcept = 0;

    // What the window's device contexts draw a surface into: the X connection and the surface's graphics
    // context (its window is the surface's id); false for a platform that draws nowhere (stand-ins).
    virtual bool drawTarget(CUISurface* surface, CX11Connection*& connection, void*& gc) noexcept
    {
        (void)surface;
        connection = nullptr;
        gc = nullptr;
        return false;
    }
};

} // namespace zek
