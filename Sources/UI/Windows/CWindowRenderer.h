// One window of a user-interface tree ("ui:window-renderer"): the child "window-renderer" of a root view (the
// main window inside the host's editor view, or a popup made from a window template). It links the view tree
// to its platform surface: the root view and its sector map, the window shared data, the surface it draws
// into once open, its timers (children "render-timer", "update-actual-pos-timer" and, as the data asks,
// "auto-click-timer" and "deactivate-timer"), and its scales: the visual scale of the tree, the pixel scale
// of the surface (or 2.0 in retina mode, which the main window governs for every window) and their product,
// kept in the root view's scale record. It places the window (alignment against its opener, flips, the
// screen's bounds, stored positions) and paints it: each render tick hands the views' repaint requests to the
// sector map and asks the surface to redraw; each paint renders the dirty sectors, on worker-pool tasks
// beside its own thread when the estimated work is large enough. The render timer asks it before each tick
// (CTickDue.h) whether the tick would do more than advance the clock: a size change, dirty sectors, layout or
// repaint requests waiting, an animation listening to "render" or an interval timer whose interval has
// passed; a tick without any is not posted, and only the clock is advanced.
//
// Life cycle: init (the root view's "window" names the renderer, the first scales, registration with the
// shared data, the event bridge check, the base position; the main window has the interface client's
// connector ("ui.interface-client") poll once), postInit (the main window is recorded),
// initChilds (the timers are found), detachFromParent (stores the position, leaves the shared data). A
// surface is handed to it by whoever opens the window (setSurface); the renderer never owns it. Nothing is
// rendered before the first paint.
// Threads: the thread that owns the tree's event bridge (init checks it); during a paint, sector rendering
// also runs on the pass's worker threads, which take sectors from the map's render queue under its lock.
// Failure: error records with the location "Sources/UI/CWindowRenderer" and the renderer's full name; the
// messages of init are "Unable to find root view.", "Unable to find sector map." and "Unable to locate a
// suitable event bridge."; "update-window-scale" with a mode other than 1 or 2 fails with "Invalid mode.";
// an unknown "window-alignment" with "Invalid window alignment '%1'"; a paint whose task hand-over fails
// still renders every sector and returns the first error.
#pragma once

#include "CArray.h"
#include "CErrorRecord.h"
#include "CLinearBitmap.h"
#include "CObject.h"
#include "CTarget.h"
#include "CTickDue.h"
#include "CUIPlatform.h"
#include "CViewWindow.h"

#include <cstdint>

namespace zek
{

class CIntervalTimer;
class CSectorMap;
class CSectorMapCell;
class CUpdateTimer;
class CWorkerThread;
class CX11Connection;
struct CWorkerThreadPool;
class CView;
class CWindowSharedData;

// Told when an embedded window's size in pixels changes (the host's window follows). Implemented by the
// editor window (CEditorWindow), which hands it to its main window's renderer.
class CWindowSizeListener
{
public:
    virtual ~CWindowSizeListener() = default;
    virtual void windowResized(int32_t width, int32_t height) noexcept = 0;
    // The window is about to paint (the server exposed it, or a render asks): a listener that stopped the
    // tree's work while the window was hidden takes it up again once a window of the tree is viewable, and
    // answers false while none is (damage asked for before the tree slept: the paint is left out, the
    // exposure that shows the window again paints it).
    virtual bool windowPainting() noexcept { return true; }
    // The tree went to sleep (no window of it viewable) or woke again.
    virtual void windowSleeping(bool asleep) noexcept { (void)asleep; }
};

class CWindowRenderer : public CObject, public CViewWindow, public CUISurfaceListener, public CTickDue
{
public:
    static CObject* create() noexcept { return new CWindowRenderer(); }
    // Plans its paint passes with the online processors.
    CWindowRenderer() noexcept;
    // The plain object's entries, the attributes "is-retina-mode", "x" and "y", and the events
    // "constrain-window", "content-ready", "paint", "render-timer", "update-pixel-size",
    // "update-window-bounds", "update-window-origin" and "update-window-scale".
    static void initClassInfo(CClassInfo* info) noexcept;

    [[nodiscard]] CErrorRecord* init() noexcept override;
    // The object's phase, then the main window is recorded in the shared data.
    [[nodiscard]] CErrorRecord* postInit() noexcept override;
    // The object's phase, then the timer children.
    [[nodiscard]] CErrorRecord* initChilds() noexcept override;
    // Leaves the shared data (an error is logged), then the parent.
    void detachFromParent() noexcept override;

    // The retina mode; on the main window it is copied to every registered window, then the scales follow.
    [[nodiscard]] virtual CErrorRecord* attrIsRetinaMode(CAttrValue* value) noexcept;
    // "x" and "y" as integers into the window position; a position that differs from the stored one re-places
    // the window there (positionWindow: a drag moves the window).
    [[nodiscard]] virtual CErrorRecord* attrXY(CAttrValue* value) noexcept;
    // The surface's backing properties changed: the next paint sets up its layer again, the scales follow.
    [[nodiscard]] virtual CErrorRecord* onUpdatePixelSize() noexcept;
    // "mode" 1 keeps the window's position for the scale being left, 2 recomputes the scales.
    [[nodiscard]] virtual CErrorRecord* onUpdateWindowScale(CEventArgs* args) noexcept;
    // The window's content changed size or place: the window is placed again (positionWindow).
    [[nodiscard]] virtual CErrorRecord* onUpdateWindowBounds(CEventArgs* args) noexcept;
    // The surface's place into the actual position, the window position and their attributes
    // (updateActualPos).
    [[nodiscard]] virtual CErrorRecord* onUpdateWindowOrigin() noexcept;
    // Places the window after a size or scale change, once its phases have run and its root view is at
    // least 1 x 1 pixel: the sector map takes the root view's pixel size at the pixel scale; a window of its
    // own is centred at its parent, flipped above its opener or aligned (with the shared data's platform);
    // an open surface gets the new frame (a size change waits for the render tick once painted).
    [[nodiscard]] CErrorRecord* positionWindow() noexcept;
    // "window-alignment" against the opener ("cursor": the pointer + (5, 3)), then the flip above the
    // opener, and the main window centred on the main screen; an unknown alignment is an error.
    [[nodiscard]] CErrorRecord* createWindow() noexcept;
    // A popup aligned "bottom" or "bottom-local-center" goes above its opener when there is no room below
    // (or, without "is-manual-coords", when the opener sits in the lower half of its window).
    [[nodiscard]] CErrorRecord* fitPopupAboveOpener() noexcept;
    // Pulls a window of its own back onto its screen when it hangs too far off it.
    [[nodiscard]] CErrorRecord* constrainToScreen() noexcept;
    // A window of its own that would open partly off its screen moves to lie on it: the work area of the
    // screen holding its centre (else its top-left corner, else its parent's, else the main screen's).
    [[nodiscard]] CErrorRecord* keepOnScreen() noexcept;
    // A dialog of ours (not a popup) opens centred over the top-level window holding its owner's (the
    // host's window around the editor, or the dialog it was opened from); nothing when that is unknown.
    [[nodiscard]] CErrorRecord* centreOverOwner(CUIPlatform& platform, uint64_t ownerWindow) noexcept;
    // A dialog opened from the editor embedded in the host: the view it was opened under (its opener); null
    // for any other window.
    CObject* dialogOpener() noexcept;
    // The title the window manager shows for a dialog: "<product> – <title>" (the root view's "title", else
    // its caption's named "title").
    CString dialogTitle() noexcept;
    [[nodiscard]] virtual CErrorRecord* onConstrainWindow() noexcept;
    // --- the frame (every "render-timer" tick) and the paint pass (every "paint" of the surface)
    // Advances the clock; once the window has painted: "render", the repaint requests to the sector map,
    // then a pending size change or a redraw request for the dirty part.
    [[nodiscard]] virtual CErrorRecord* onRenderTimer() noexcept;
    // Renders the dirty sectors (on worker threads beside this one when the work is large enough) and draws
    // the sectors overlapping the rectangle ("x", "y", "width", "height", points) into the surface; nothing
    // while the size listener holds the paint off (a sleeping tree's hidden window).
    [[nodiscard]] virtual CErrorRecord* onPaint(CEventArgs* args) noexcept;
    // For the render timer: whether a tick now would do more than advance the clock (see above).
    bool isTickDue() noexcept override;
    // A skipped tick advances the clock, as the tick's first step does.
    void onTickSkipped() noexcept override;
    // The views' repaint requests (the layout graph's repaint list) go to the sector map.
    [[nodiscard]] CErrorRecord* processRepaintList() noexcept;
    // The surface takes the root view's size in points and the window's position (0, 0 embedded).
    void applyWindowSize() noexcept;
    // Asks the surface to redraw a rectangle of pixels (in points, rounded; nothing below 1 x 1); the
    // platform paints it on the main loop's next turn, never inside the caller.
    void requestRedraw(const CPixelRect& rect) noexcept;
    // The sector map's dirty area grown to whole points and cut to the window; all zero when empty.
    CPixelRect dirtyRectInPixels() const noexcept;
    // The paint list of a dirty sector: its clip, the views that reach into it (each prepared once per
    // pass), their clips and opaque parts, and the pass's load estimate.
    void buildPaintList(CSectorMapCell& sector) noexcept;
    // Renders one queued sector; false when the queue was empty, true while sectors remained after it.
    bool renderNextSector() noexcept;
    // Paints a sector's list into its bitmap, restoring and capturing the static background cache and
    // leaving out what later opaque static views cover.
    void renderSector(CSectorMapCell& sector) noexcept;

    // Extra paint threads for a number of processors: min(ceil(n x 0.37), 9) - 1, at least 0.
    static int32_t extraThreads(int32_t processors) noexcept;
    // Worker tasks for a pass: the fewer of extra and the estimate / 600000 rounded.
    static int32_t renderTaskCount(int32_t extra, uint64_t estimate) noexcept;
    // The processor count the pass plans with (the online processors unless set).
    void setProcessorCount(int32_t count) noexcept { m_processorCount = count; }
    uint32_t paintCount() const noexcept { return m_paintCount; }
    const CUIRect& windowRect() const noexcept { return m_windowRect; }
    // The worker tasks the last pass started.
    int32_t startedRenderTasks() const noexcept { return m_startedRenderTasks; }

    // --- what views use of their window (CViewWindow)
    // Open while it has a live surface.
    bool isOpen() const noexcept override { return m_surface && m_surface->isAlive(); }
    bool isMouseOver() const noexcept override { return m_mouseInside; }
    double actualX() const noexcept override { return m_actualX; }
    double actualY() const noexcept override { return m_actualY; }
    // The surface's X window id (0 without one), and the member holding it.
    uint64_t nativeWindow() const noexcept override { return m_nativeWindow; }
    const uint64_t* nativeWindowRef() const noexcept override { return &m_nativeWindow; }
    // This window, or the window of the view its root view lies in, up the popup chain.
    CViewWindow* getTopWindow() noexcept override;
    CView* windowRootView() noexcept override { return m_rootView; }
    double getMouseDeltaScale() const noexcept override { return 1.0; }
    // The surface of the top window of the chain (or this one's) takes the keyboard from the host, or gives
    // it back, through the shared data's platform.
    void takeKeyboardFocus() noexcept override;
    void releaseKeyboardFocus() noexcept override;
    // The pointer is over the window (mouse moves) or left it (exit, buttons).
    void setMouseInside(bool inside) noexcept { m_mouseInside = inside; }

    // --- position on the screen (points, origin at the top left of the main screen)
    // The surface's content corner on the screen into the actual position; unless computeOnly also into the
    // window position and the attributes "actual-x", "actual-y", "x" and "y" (queued).
    [[nodiscard]] CErrorRecord* updateActualPos(bool computeOnly) noexcept override;
    // The window of the view this window's root view lies in (a popup's opener window), or null.
    CWindowRenderer* parentWindow() noexcept;
    // Stores the position (from the parent window divided by its visual scale, with one) as the settings item
    // "winpos-" + [parent id + "-"] + id, once the mouse has been over the window; nothing unless the root
    // view asks for it ("is-window-position-stored").
    void storeWindowPosition() noexcept;
    // Restores a stored position onto the screen that holds it (or its parent's), when the root view asks
    // for it and storing is enabled; an empty own "window-position-id" is an error.
    [[nodiscard]] CErrorRecord* restoreWindowPosition() noexcept;
    // The user moved the mouse over the window (positions are stored only after that).
    void setMouseMovedOnce() noexcept { m_mouseMovedOnce = true; }
    double actualPosX() const noexcept { return m_actualX; }
    double actualPosY() const noexcept { return m_actualY; }
    // The root view's size in points (pixels x points per pixel).
    double widthInPoints() const noexcept;
    double heightInPoints() const noexcept;

    // --- mouse routing (the window events of the platform; positions in screen points)
    // Presses and releases of every button: the press goes to the view under the pointer (or the
    // intercepting one), the release only to the view that took the press; a press outside an open popup
    // closes it.
    [[nodiscard]] virtual CErrorRecord* onMouseButton(CEventArgs* args) noexcept;
    [[nodiscard]] virtual CErrorRecord* onMouseXbutton(CEventArgs* args) noexcept;
    // Moves (and wheel steps, with "delta") go to the intercepting view or the view under the pointer,
    // which becomes the hover view.
    [[nodiscard]] virtual CErrorRecord* onMouseMove(CEventArgs* args) noexcept;
    [[nodiscard]] virtual CErrorRecord* onMouseWheel(CEventArgs* args) noexcept;
    // The pointer left the window: no hover view and no hint, unless a drag keeps the mouse.
    [[nodiscard]] virtual CErrorRecord* onMouseExit() noexcept;
    // The pointer came into the window without a move of its own (the window opened under it, or one over it
    // went): handled as a move, so the view under it lights before the next motion; not the user's move (a
    // position is still stored only once the mouse has really moved over the window).
    [[nodiscard]] virtual CErrorRecord* onMouseEnterWindow(CEventArgs* args) noexcept;
    // --- keys, auto-click and the pointer
    // A key ("keycode", "is-alt", "is-ctrl", "is-shift") to the key-focus view, Ctrl shortcuts translated;
    // nothing while the window is blocked or the focus view is disabled.
    [[nodiscard]] virtual CErrorRecord* onKeyPress(CEventArgs* args) noexcept;
    [[nodiscard]] virtual CErrorRecord* onKeyRelease(CEventArgs* args) noexcept;
    // The key code a view gets (0: dropped): with Ctrl, A C V X Y Z become the shortcut codes 0xE014..0xE019
    // (Shift+Z redo), the deleting and moving keys stay, every other key is dropped; 0xE00F and 0xE010
    // are dropped; Shift turns undo into redo and 0xE002 into paste.
    static int32_t translateKey(int32_t key, bool ctrl, bool shift) noexcept;
    // Every "auto-click-timeout" seconds (armed by the first tick) "auto-click" to the text view under the
    // pointer in this window.
    [[nodiscard]] virtual CErrorRecord* onAutoClickTimer() noexcept;
    [[nodiscard]] virtual CErrorRecord* onResetAutoClick() noexcept;
    // The host's wheel step (negative distance: -1, else +1) as "mouse-wheel" at the last pointer position;
    // an error is logged. Always true.
    bool onHostMouseWheel(bool negative) noexcept;
    // Moves the pointer to "x", "y" (screen points): the position record first, then the system pointer.
    [[nodiscard]] virtual CErrorRecord* onMoveMouseCursor(CEventArgs* args) noexcept;
    // A pointer within 70 points of its screen's edge jumps to 70 points inside the opposite edge.
    [[nodiscard]] virtual CErrorRecord* onWrapAroundMouseCursor() noexcept;
    // Where the wrap puts a pointer at (px, py) on a screen's visible frame; false when it stays.
    static bool wrapPointer(double px, double py, const CUIRect& screen, double& x, double& y) noexcept;

    // --- popups, activation and key focus
    // Records the popup ("popup": its root object, whose "window" names the popup window) and its opener.
    [[nodiscard]] virtual CErrorRecord* onPopupChanged(CEventArgs* args) noexcept;
    // Closes the open popup.
    [[nodiscard]] virtual CErrorRecord* onPopupClose() noexcept;
    // A popup (or helper window) closes once its opener's window has moved from where the first tick saw
    // it; a helper window first tells that window "focus-lost".
    [[nodiscard]] virtual CErrorRecord* onPopupPositionTimer() noexcept;
    // "popup-deactivated" of the popup: cleared when a window of its tree is activated, set when it is
    // deactivated; the deactivate timer closes a deactivated popup.
    [[nodiscard]] virtual CErrorRecord* onActivateWindow() noexcept;
    [[nodiscard]] virtual CErrorRecord* onDeactivateWindow() noexcept;
    [[nodiscard]] virtual CErrorRecord* onDeactivateTimer() noexcept;
    // The key focus to the view named by "key-focus-view" (none when it is no view), "is-tab".
    [[nodiscard]] virtual CErrorRecord* onChangeKeyFocus(CEventArgs* args) noexcept;
    // Drops the key focus, unless the guard time (set by a field opening its on-screen keyboard) is running.
    [[nodiscard]] virtual CErrorRecord* onFocusLost() noexcept;
    // Dropped files ("x", "y" and the platform's arguments) to the nearest view with "is-drop-files-enabled"
    // at and above the view under the pointer.
    [[nodiscard]] virtual CErrorRecord* onDropFiles(CEventArgs* args) noexcept;
    // Asks the shared data to close this window with the windows inside it (through the window closer).
    [[nodiscard]] virtual CErrorRecord* onCloseWindow() noexcept;
    // "focus-lost" is ignored until this user-interface time.
    void setFocusLostGuardTime(double time) noexcept override { m_focusLostGuardTime = time; }

    // --- the surface's open and close cycle (through the shared data's platform; without one a window
    // stays closed)
    // The root view's tree is laid out: the window opens (later ones only re-place it), is pulled onto its
    // screen and the hover state follows the pointer.
    [[nodiscard]] virtual CErrorRecord* onContentReady() noexcept;
    // Opens the surface once the phases have run and the root view is at least 1 x 1 pixel: a popup takes
    // the key focus from every view, the window is aligned, a stored position restored, the sector map
    // sized, the surface made (embedded in the host's window for a main window whose tree root has a
    // "ParentWindow", else one of its own) and the timers' ticks linked; the window becomes the shared data's
    // current window (its "window", through which drags wrap the pointer). An open window is only re-placed.
    [[nodiscard]] CErrorRecord* openWindow() noexcept;
    // The rectangle the surface is made with: the window position ((0, 0) embedded) and the root view's
    // size in points, rounded.
    CUIRect getWindowRect(bool embedded) const noexcept;
    // Tears the surface down (the cursor shown, the key focus given back unless a helper window, the shared
    // data's current window passed to another open one); with dropTimerLinks the auto-click, deactivate and
    // render timers are no longer followed.
    void closeWindow(bool dropTimerLinks) noexcept;
    // The closer's go: a popup tells its opener "popup-closed" and leaves the shared data, the surface is
    // closed and the root view released after the current event.
    [[nodiscard]] virtual CErrorRecord* onPerformCloseWindow() noexcept;
    // Iconifies a window of its own; nothing when embedded.
    [[nodiscard]] virtual CErrorRecord* onMinimizeWindow() noexcept;
    // Closes a main window of its own (not an embedded editor).
    [[nodiscard]] virtual CErrorRecord* onCloseApp() noexcept;
    // The window position from the surface, every tick of "update-actual-pos-timer".
    [[nodiscard]] virtual CErrorRecord* onUpdateActualPosTimer() noexcept;
    // A surface's window event runs the window's handler of that name; its error is logged.
    void handleSurfaceEvent(const char* event, CEventArgs* args) noexcept override;
    // The host's window id from the tree root's "ParentWindow" (0: none).
    uint64_t hostWindowId() noexcept;
    bool isOpened() const noexcept { return m_isOpened; }
    // Its close has been performed: the window is shut for good and only its root view's posted release is
    // still to come.
    bool isClosePerformed() const noexcept { return m_closePerformed; }
    // Who hears of an embedded window's new size (kept, not owned; null: nobody).
    void setSizeListener(CWindowSizeListener* listener) noexcept { m_sizeListener = listener; }
    // A wheel step has come from the surface itself (the X server) since the window opened.
    bool hasSurfaceWheel() const noexcept { return m_hasSurfaceWheel; }
    // The wheel steps the window has routed (from the surface and from the host).
    uint32_t wheelSteps() const noexcept { return m_wheelSteps; }
    CObject* popupPositionTimer() const noexcept { return m_popupPositionTimer; }

    // Recomputes the scales; unless initial, a change lays the tree out again at the new scale, rebuilds the
    // sector map at the new pixel scale and repaints the whole window.
    [[nodiscard]] CErrorRecord* updateScale(bool initial) noexcept;
    // The surface the window draws into (null: not open); embedded: inside a view the window does not own.
    // The sector bitmaps are handed the platform's connection, the surface's window and its GC (none for a
    // platform that draws nowhere) and put what they render there at each paint.
    void setSurface(CUISurface* surface, bool embedded) noexcept;

    CView* rootView() const noexcept { return m_rootView; }
    CSectorMap* sectorMap() const noexcept { return m_sectorMap; }
    CUISurface* surface() const noexcept { return m_surface; }
    bool isMainWindow() const noexcept { return m_isMainWindow; }
    bool isEmbedded() const noexcept { return m_isEmbedded; }
    bool isRetinaMode() const noexcept { return m_isRetinaMode; }
    bool isLayerSetupPending() const noexcept { return m_isLayerSetupPending; }
    double basePosX() const noexcept { return m_baseX; }
    double windowPosX() const noexcept { return m_windowX; }
    double windowPosY() const noexcept { return m_windowY; }
    CUpdateTimer* renderTimer() const noexcept { return m_renderTimer; }
    CUpdateTimer* autoClickTimer() const noexcept { return m_autoClickTimer; }
    CUpdateTimer* deactivateTimer() const noexcept { return m_deactivateTimer; }
    CIntervalTimer* actualPosTimer() const noexcept { return m_actualPosTimer; }
    // The tree's shared data, or null.
    CWindowSharedData* sharedData() noexcept;

protected:
    // windowPos takes x (and y), "x" set with its handler queued, "y" with its handler run now.
    [[nodiscard]] CErrorRecord* setPosition(double x, double y) noexcept;
    // The input events' entries of the class information.
    static void initInputClassInfo(CClassInfo* info) noexcept;
    // Hands one render task to the pass's pool (tests make it fail).
    [[nodiscard]] virtual CErrorRecord* handOver(CWorkerThreadPool& pool, CWorkerThread* task) noexcept;

private:
    // The render timer takes this renderer as the owner that answers for its ticks (or is let go).
    void answerForRenderTimer(bool answer) noexcept;
    // Whether a listener of "render" would act at a render now (see isTickDue).
    bool isRenderListenerDue(uint64_t now) noexcept;
    // The press or release of button on target, in its window w: the target's event with the pointer's
    // position in the view and the modifiers (a press takes the pressed view, the key focus and the
    // interception), then hover and hint follow the pointer.
    [[nodiscard]] CErrorRecord* pressOrRelease(CWindowSharedData* data, CEventArgs* args, CView* target,
                                               CWindowRenderer* w, int32_t button, bool down) noexcept;

    CTarget<CWindowSharedData*> m_sharedData;
    CKeptTarget<CWindowSharedData*> m_tickSharedData; // the shared data as every render tick looks it up
    // The listeners of "render" as last looked up (kept while the environment's listenings and the tree's
    // names stay): the interval timers among them, and whether any other (an animation) listens.
    struct RenderListeners
    {
        uint64_t listenedAt = 0;
        uint64_t treeAt = 0;
        bool known = false;
        bool animated = false;
        CArray<CIntervalTimer*> timers;
    };
    RenderListeners m_renderListeners;
    CView* m_rootView = nullptr;
    CSectorMap* m_sectorMap = nullptr;
    CUISurface* m_surface = nullptr;
    CWindowSizeListener* m_sizeListener = nullptr;
    bool m_hasSurfaceWheel = false;
    uint32_t m_wheelSteps = 0;
    CX11Connection* m_drawConnection = nullptr;
    CUpdateTimer* m_renderTimer = nullptr;
    CUpdateTimer* m_autoClickTimer = nullptr;
    CUpdateTimer* m_deactivateTimer = nullptr;
    CIntervalTimer* m_actualPosTimer = nullptr;
    double m_baseX = 0.0;
    double m_baseY = 0.0;
    double m_windowX = 0.0;
    double m_windowY = 0.0;
    bool m_isMainWindow = false;
    bool m_isPopupWindow = false;
    bool m_isHelperWindow = false;
    bool m_isEmbedded = false;
    // A dialog's window manager frame, as its owner's frame shows it (x left, y top, width right, height
    // bottom): the screen it is kept on is inset by it, so that its title bar stays on the screen too.
    CUIRect m_frameInset;
    bool m_isRetinaMode = false;
    bool m_isLayerSetupPending = true;
    bool m_isPositionStored = false;
    bool m_isPositionStoredGlobally = false;
    bool m_resizePending = false;
    bool m_mouseMovedOnce = false;
    bool m_mouseInside = false;
    double m_nextAutoClickTime = 0.0;
    bool m_isOpened = false;
    bool m_closePerformed = false;
    CObject* m_popupPositionTimer = nullptr;
    double m_popupAnchorX = 0.0;
    double m_popupAnchorY = 0.0;
    double m_focusLostGuardTime = 0.0;
    uint64_t m_nativeWindow = 0;
    double m_actualX = 0.0;
    double m_actualY = 0.0;
    uint32_t m_paintCount = 0;
    int32_t m_processorCount = 0;
    int32_t m_startedRenderTasks = 0;
    CUIRect m_windowRect;
};

} // namespace zek
