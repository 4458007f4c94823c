// What the windows of one user-interface tree share ("ui:window-shared-data", found by views, windows and
// timers at "ui.window-shared-data"): the registry of update-timer groups, one child group per interval
// (made from the run-time template "ui:update-timer-group", named "group-timer"), and the tree's clock, the
// user-interface time in seconds since the module's start clock, which advances only when updateClock runs
// (the render tick and the paint), so that every view sees one time per frame; the registered windows (by
// full name, looked up again at every use) with the main window, the open popup and modal blocking; the
// windows whose surface is open, one of them the current window (the attribute "window"); and the
// cache of image layers scaled to the windows' scales. For the views it is their window (CViewWindowData):
// the frame time, the popup serial number, the sector maps of the root views, the per-paint pool of draw
// sources and the nested cursor hiding, which it counts and hands to the windowing platform given to it (none
// in tests: only the count). For the windows' input it decides, for every window of the tree at once, which
// view is under the pointer (an open popup first), which views are hovered (the hover chain: the hover view
// and its parents), which view has the key focus and which hint a window's status object shows; views are
// held by full name and looked up again, so one that has gone counts as none. Popups are opened by the
// window opener (".window-opener") and windows closed through the window closer (".window-closer"): a
// request without one fails.
//
// Life cycle: made from the data set before the windows and timers that register with it; the groups are
// its children and go with the tree. Threads: the user interface's thread only.
// Failure: group creation errors (missing template, wrong class) are returned with this source's location
// and the registry stays unchanged; a registered name that no longer resolves to a window fails the window
// operations; a cursor show without a hide is logged and counted, not corrected.
#pragma once

#include "CDrawSourcePool.h"
#include "CErrorRecord.h"
#include "CHIDInfo.h"
#include "CObject.h"
#include "CScaledLayerCache.h"
#include "CStringList.h"
#include "CStyleLinks.h"
#include "CTarget.h"
#include "CTreeMap.h"
#include "CUIPlatform.h"
#include "CViewWindowData.h"

#include <cstdint>

namespace zek
{

class CUIPlatform;
class CUpdateTimer;
class CUpdateTimerGroup;
class CView;
class CWindowCloser;
class CWindowOpener;
class CWindowRenderer;

// Ends a stand-alone program's own main loop when its main window goes. Implemented by a tool that runs
// its own loop (a test program, a stand-alone harness) and handed to the shared data; a plug-in hands none,
// so closing the editor never ends the host.
class CAppTerminator
{
public:
    virtual ~CAppTerminator() = default;
    virtual void terminate() noexcept = 0;
};

// The views' system query over the windowing platform's pointer and modifier query (none: nothing read).
class CPlatformHIDQuery : public CHIDSystemQuery
{
public:
    [[nodiscard]] bool queryHIDState(CHIDSystemState& state) noexcept override;
    CUIPlatform* platform = nullptr;
};

class CWindowSharedData : public CObject, public CViewWindowData, public COpenWindowList
{
public:
    static CObject* create() noexcept { return new CWindowSharedData(); }

    // The object's phase, then the clock starts.
    [[nodiscard]] CErrorRecord* initChilds() noexcept override;
    // A group that leaves the tree leaves the registry with it.
    void removeChild(CObject* child) noexcept override;

    // Adds the timer to the group of its interval, making the group when it is the first of its interval.
    [[nodiscard]] CErrorRecord* registerUpdateTimer(CUpdateTimer* timer) noexcept;
    // Removes the timer from the group of its interval; a group left empty is released (later, when it is
    // passing a tick on just now) and leaves the registry at once.
    void unregisterUpdateTimer(CUpdateTimer* timer) noexcept;
    // The group of an interval in milliseconds, or null.
    CUpdateTimerGroup* findTimerGroup(int32_t intervalMs) const noexcept;
    int timerGroupCount() const noexcept { return m_timerGroups.count(); }

    // --- the windows, by full name, in registration order
    // Appends the window and derives every window's "is-blocked" again.
    [[nodiscard]] CErrorRecord* registerWindow(CWindowRenderer* window) noexcept;
    // Removes the window's first entry and derives "is-blocked" again; the main window's own (not embedded)
    // surface going ends a stand-alone program's loop (see CAppTerminator).
    [[nodiscard]] CErrorRecord* unregisterWindow(CWindowRenderer* window) noexcept;
    // "is-blocked" on every window's root view: with a modal window (the newest whose root view has
    // "is-modal-window"), 1 for every window but it and the windows inside it; without one, 0 everywhere.
    // A name that no longer resolves to a window fails and changes nothing.
    [[nodiscard]] CErrorRecord* updateBlockedWindows() noexcept;
    // The root views to close with a window, in closing order: the registered windows whose root view is
    // the window's or inside it, modal ones first, newer before older within each group.
    [[nodiscard]] CErrorRecord* collectWindowTree(CWindowRenderer* window, CStringList& rootViews) noexcept;
    // Asks the window closer (".window-closer") to close the window with the windows inside it: a queue of
    // their root views in closing order, started at once; without a closer the request fails ("Unable to
    // find window closer.").
    [[nodiscard]] CErrorRecord* closeWindowTree(CWindowRenderer* window) noexcept;
    const CStringList& windows() const noexcept { return m_windows; }
    void setMainWindow(CWindowRenderer* window) noexcept;
    CWindowRenderer* getMainWindow() noexcept;
    // The popup open now and the object that opened it (each may be null).
    void setPopupWindow(CObject* opener, CWindowRenderer* popup) noexcept;
    CWindowRenderer* getPopupWindow() noexcept;
    CView* getPopupRootView() noexcept;
    const CString& popupOpenerPath() const noexcept { return m_popupOpenerPath; }
    // The stand-alone program's loop end (kept, not owned; null in a plug-in).
    void setAppTerminator(CAppTerminator* terminator) noexcept { m_terminator = terminator; }
    // The open windows, for the style.
    int32_t openWindowCount() noexcept override { return m_windows.count(); }
    CString openWindowPath(int32_t i) noexcept override { return m_windows[i]; }

    // --- the current window: the attribute "window" names the renderer of an open window (by full name),
    // the one a drag asks to wrap the pointer at the screen's edges; empty while no window is open. A window
    // whose surface opens becomes current; so does an open window that takes the key focus or a mouse press;
    // when the current window closes, the newest of the other open windows is current.
    // The window's surface has opened / closed (a window not listed as open changes nothing).
    [[nodiscard]] CErrorRecord* windowOpened(CWindowRenderer* window) noexcept;
    [[nodiscard]] CErrorRecord* windowClosed(CWindowRenderer* window) noexcept;
    // The open window becomes the current one (a window that is not open changes nothing).
    [[nodiscard]] CErrorRecord* setCurrentWindow(CWindowRenderer* window) noexcept;
    // The windows whose surface is open, by full name, in opening order.
    const CStringList& openedWindows() const noexcept { return m_openedWindows; }

    // The clock: the user-interface time becomes the seconds from the module start clock to now.
    void updateClock() noexcept;
    double activityTime() const noexcept { return m_activityTime; }

    // --- what views use of their window
    double getFrameTime() const noexcept override { return m_activityTime; }
    uint32_t getPopupCounter() const noexcept override { return m_popupCounter; }
    void setPopupCounter(uint32_t count) noexcept override { m_popupCounter = count; }
    // The view under the pointer for a window's event, as findViewUnderMouse below (the window object must
    // be a window renderer).
    CViewBasePlacement* findViewUnderMouse(CObject* window, bool hintMode, bool flag) noexcept override;
    // The windows' mouse and modifier record; its system query reads the platform given (setPlatform).
    CHIDInfo* getHIDInfo() noexcept override { return &m_hidInfo; }
    // Makes the view the hover view as setHoverView below; an error is logged.
    void setHoverView(CViewBasePlacement* view) noexcept override;
    // A hide request raises the count, a show lowers it (a show at 0 or below is logged and still counted);
    // the cursor is hidden while the count is above 0 and shown again when it comes back to exactly 0.
    void showCursor(bool show) noexcept override;
    [[nodiscard]] CErrorRecord* openPopupWindow(const CString& parentName, const CString& windowTag,
                                                const CString& windowName, const CAttrMap& description,
                                                const CString& closedPopupName,
                                                bool showErrors) noexcept override;
    // A new sector map (CSectorMap) for a root view, which owns it.
    CViewSectorMap* createSectorMap() noexcept override;
    CDrawSourcePool& drawSourcePool() noexcept override { return m_drawSources; }
    // Through the scaled-layer cache: at once when the copy is cached, else when the paint's prepare pass
    // has made it.
    void prepareLayerDrawSource(CImageLayerDrawSource& record, const CImageLayer& layer, const CColor& color,
                                bool ignoreColorOpacity, double opacity, double totalScale) noexcept override
    {
        m_scaledLayers.prepareLayerDrawSource(record, layer, color, ignoreColorOpacity, opacity, totalScale);
    }
    // The layers scaled to the windows' total scales and their prepare pass.
    CScaledLayerCache& scaledLayers() noexcept { return m_scaledLayers; }

    // --- pointer, hover, key focus and hint (the windows' input handling)
    // The pointer in screen points, as the last mouse event reported it (the position and the last position
    // of the input-device record).
    void setMousePosition(double x, double y) noexcept
    {
        m_hidInfo.x = m_hidInfo.lastX = x;
        m_hidInfo.y = m_hidInfo.lastY = y;
    }
    double mouseX() const noexcept { return m_hidInfo.x; }
    double mouseY() const noexcept { return m_hidInfo.y; }
    // The topmost shown view under the pointer: in the open popup when the pointer is over it, else in the
    // window unless it is missing or blocked; none on the root view's inner border. In hint mode the nearest
    // view up the chain with a "hint"; click-through views are passed over when asked.
    CView* findViewUnderMouse(CWindowRenderer* window, bool hintMode, bool skipClickThrough) noexcept;
    // Makes the view (or none) the hover view: "mouse-exit" to the views leaving the chain, "mouse-enter" to
    // those joining it (not when disabled), "mouse-top-exit" to every parent of the new hover view, then
    // "mouse-exit-top" to the old and "mouse-enter-top" to the new hover view, innermost first. A request
    // made by a handler of these events is applied once the update has ended (the latest wins); the first
    // handler error ends the update (the chain already changed) and drops such a request.
    [[nodiscard]] CErrorRecord* setHoverView(CView* view) noexcept;
    // Moves the key focus: "blur" to the old view (while its window is registered and it is not disabled),
    // "focus" ("is-tab") to the new one when it is focusable and not disabled; otherwise nobody has it.
    [[nodiscard]] CErrorRecord* setKeyFocusView(CView* view, bool tab) noexcept;
    // Shows the hint of the view (or none) in the status object of the window (else the view's window, else
    // the window that showed the last hint).
    [[nodiscard]] CErrorRecord* setHintSource(CView* view, CWindowRenderer* window) noexcept;
    // Puts the hint text (the view's "hint" or its nearest parent's) into the "title" of the hint window's
    // status object ("." + the root view's "window-status-path"); "Unable to find window status object."
    // when there is none.
    [[nodiscard]] CErrorRecord* setHintView() noexcept;
    // The mouse press in progress: the view that took it (none: empty), the view that keeps the mouse until
    // the release, the button held ('?' (63) none, 'L', 'R' or the system's number) and whether the press
    // was a left press reported as a right one.
    void setPressedView(CView* view) noexcept;
    void setInterceptingView(CView* view) noexcept;
    CView* pressedView() noexcept;
    CView* interceptingView() noexcept;
    int32_t pressedButton() const noexcept { return m_pressedButton; }
    void setPressedButton(int32_t button) noexcept { m_pressedButton = button; }
    bool isRightClickSimulated() const noexcept { return m_isRightClickSimulated; }
    void setRightClickSimulated(bool on) noexcept { m_isRightClickSimulated = on; }
    const CStringList& hoverChain() const noexcept { return m_hoverChain; }
    const CString& keyFocusPath() const noexcept { return m_keyFocusPath; }
    const CString& keyFocusWindowPath() const noexcept { return m_keyFocusWindowPath; }
    const CString& hintViewPath() const noexcept { return m_hintViewPath; }
    bool isHoverUpdating() const noexcept { return m_isHoverUpdating; }

    // A window surface goes: a hidden cursor is shown and the count starts again from 0 (logged).
    void showCursorForced() noexcept;
    int32_t cursorHideCount() const noexcept { return m_hidInfo.cursorHideCounter; }
    bool isCursorHidden() const noexcept { return m_hidInfo.cursorHidden; }
    // The windowing platform that hides the cursor (kept, not owned; null: the count only).
    void setPlatform(CUIPlatform* platform) noexcept
    {
        m_platform = platform;
        m_hidQuery.platform = platform;
        m_hidInfo.setSystemQuery(&m_hidQuery);
    }
    CUIPlatform* platform() const noexcept { return m_platform; }

private:
    // Stores the current window's name in "window" when it differs.
    [[nodiscard]] CErrorRecord* nameCurrentWindow(const CString& path) noexcept;

    CTreeMap<int32_t, CUpdateTimerGroup*> m_timerGroups;
    double m_activityTime = 0.0;
    uint32_t m_popupCounter = 0;
    CHIDInfo m_hidInfo;
    CPlatformHIDQuery m_hidQuery;
    CUIPlatform* m_platform = nullptr;
    CDrawSourcePool m_drawSources;
    CScaledLayerCache m_scaledLayers;
    CStringList m_windows;
    CStringList m_openedWindows;
    CString m_mainWindowPath;
    CString m_popupOpenerPath;
    CString m_popupWindowPath;
    CTarget<CWindowCloser*> m_windowCloser;
    CTarget<CWindowOpener*> m_windowOpener;
    CAppTerminator* m_terminator = nullptr;
    CStringList m_hoverChain;
    CString m_pendingHoverPath;
    bool m_isHoverUpdating = false;
    bool m_isHoverPending = false;
    CString m_keyFocusPath;
    CString m_keyFocusWindowPath;
    CString m_hintViewPath;
    CString m_hintWindowPath;
    CString m_pressedViewPath;
    CString m_interceptingViewPath;
    int32_t m_pressedButton = '?';
    bool m_isRightClickSimulated = false;
};

} // namespace zek
