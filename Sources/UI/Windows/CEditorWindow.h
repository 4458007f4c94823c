// The editor's main window inside the host's window: loads the user interface's data set into the tree root
// the editor view made (its attributes set: "ParentWindow", "VisualScale" ...), hands the tree the process's
// X11 platform and opens "ui.main-window" embedded in the host's window, so that the window is open and of
// its size (the root view's size at the visual scale) when open returns. Keys and wheel steps the host
// passes on go to that window; an embedded size change is reported to the listener given to open.
//
// The platform is one per process (one X connection, watched by the main loop): opened by the first editor
// window, closed when the last one closes, so that no watch or window outlives the editors. A connection the
// server closed (a client kill, a server reset) costs only the windows on it: the editors holding that
// platform keep it until they close, and the next editor window opens a new one.
//
// While an editor window is open, a save that failed where nobody could say it (CAppData::saveFailed: the
// colour scheme) is shown as "Not saved" in the editor of the instance whose change it was (its tree's
// "BaseConnectorRootPtr"), or in the newest one when that instance has none open.
//
// While no window of the tree is viewable (the host unmapped the editor's window or one of its ancestors, as
// hosts hide a closed editor) the tree sleeps: its main-loop timers are removed (CTimerQueued::setAsleep), so
// it neither polls the audio side nor renders, and the size listener is told (windowSleeping), so that its
// owner rests its own periodic work too. A check once a second notices the hiding and the showing; a
// paint of the main window (the server exposing it when it is shown again) wakes the tree at once, and each
// of its timers ticks then, so the window shows the current state without waiting.
//
// Life cycle: open once, close (or the destructor) before the tree goes. Threads: the host's main thread.
// Failure: open returns an error record with the location "Sources/UI/Windows/CEditorWindow" ("The user
// interface has no main window.", "The editor's window could not be opened.", or the load's or the
// platform's own record) and leaves nothing open.
#pragma once

#include "CErrorRecord.h"
#include "CString.h"
#include "CWindowRenderer.h"

#include <cstdint>

namespace zek
{

class CX11Platform;

class CEditorWindow : public CWindowSizeListener
{
public:
    static constexpr const char* kMainRenderer = "ui.main-window.window-renderer";

    // dataName: the data set loaded into the tree root (an embedded resource, or a file where the resource
    // reader allows it).
    explicit CEditorWindow(const CString& dataName) noexcept;
    ~CEditorWindow() override;
    CEditorWindow(const CEditorWindow&) = delete;
    CEditorWindow& operator=(const CEditorWindow&) = delete;

    [[nodiscard]] CErrorRecord* open(CObject* uiRoot, CWindowSizeListener* sizeListener) noexcept;
    // Closes every window of the tree (popups too) and lets go of the platform.
    void close() noexcept;

    // The main window's size in pixels; false while closed.
    bool size(int32_t& width, int32_t& height) const noexcept;
    // "key-press" with the private key code to the window (Ctrl shortcuts translated there); false when no
    // view of the tree has the key focus.
    bool keyPress(int32_t keycode, bool alt, bool ctrl, bool shift) noexcept;
    // A wheel step of the host's; false once the window has its wheel from the X server.
    bool hostWheel(bool negative) noexcept;
    // A new visual scale for the tree ("VisualScale"), applied at once to every open window (the main
    // window's new size goes to the size listener). Nothing while closed or for a scale of 0 or no number.
    void setVisualScale(double scale) noexcept;

    // The main window's renderer, looked up each time (null once the window tree has gone: a host that
    // destroys its window closes it).
    CWindowRenderer* renderer() const noexcept;
    // The tree the window was opened on (null while closed).
    CObject* uiRoot() const noexcept { return m_root; }
    // The process's newest platform while an editor window is open (null otherwise).
    static CX11Platform* platform() noexcept;

    void windowResized(int32_t width, int32_t height) noexcept override;
    bool windowPainting() noexcept override;

    // Whether the tree sleeps (no window of it viewable at the last check).
    bool isAsleep() const noexcept { return m_asleep; }
    // Checks now whether a window of the tree is viewable, and sleeps or wakes by it (the second's check).
    void checkShown() noexcept;

    // Milliseconds between two checks of the windows' viewability.
    static constexpr uint32_t kShownCheckMs = 1000;

private:
    static void onShownCheck(void* context) noexcept;
    bool anyWindowViewable() noexcept;
    void setAsleep(bool asleep) noexcept;

    CString m_dataName;
    CObject* m_root = nullptr;
    CWindowSizeListener* m_sizeListener = nullptr;
    CX11Platform* m_platform = nullptr; // the platform this window holds while open
    uint64_t m_shownCheck = 0;          // the main-loop timer of the viewability check (0: none)
    bool m_asleep = false;
};

} // namespace zek
