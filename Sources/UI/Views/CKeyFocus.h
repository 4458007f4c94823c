// Which window renderer of the module owns the keyboard (CKeyFocus): one record per module, so that the
// keys of every editor of the process reach exactly one key-focus view. The window's shared data sets the
// owner when its key-focus view changes and releases it when it drops one; a renderer releases its own
// ownership when its window closes. Taking the focus asks the owner's tree's embedded (or main) surface to
// take the X focus (CViewWindow::takeKeyboardFocus), also when the owner sits in a popup: keys then reach
// the key-focus view in whatever window it is. Releasing gives the keyboard back to the host.
//
// Life cycle: the module's record exists from load to unload (CKeyFocus::module); tests make their own.
// Threads: any; every operation holds the record's recursive mutex, the focus calls to the window too.
// Failure: nothing fails.
#pragma once

#include <mutex>

namespace zek
{

class CViewWindow;

// Where a key that reached a window goes.
enum class CKeyRoute
{
    kHost,    // no owner: the host gets the key (the editor does not consume it)
    kHandle,  // the receiving window owns the focus and handles it
    kForward, // another window owns the focus: the key is passed on to it
    kDrop,    // a release while another window owns the focus: not passed on
};

class CKeyFocus
{
public:
    // The module's record.
    static CKeyFocus& module() noexcept;

    // Makes the window the owner: nothing when it owns the focus already; otherwise a previous owner is
    // released first, then the window takes the keyboard (under the mutex).
    void set(CViewWindow* window) noexcept;
    // Clears the owner and gives the keyboard back to the host when the window is the owner; otherwise
    // nothing.
    void release(CViewWindow* window) noexcept;
    // The owner now, or null.
    CViewWindow* owner() noexcept;
    // Where a key press (press) or release that reached the receiving window goes; forwardTo receives the
    // owner for kForward.
    CKeyRoute route(CViewWindow* receiver, bool press, CViewWindow*& forwardTo) noexcept;

private:
    std::recursive_mutex m_mutex;
    CViewWindow* m_owner = nullptr;
};

// The window's shared data's calls, on a record.
inline void keyFocusSet(CKeyFocus& record, CViewWindow* window) noexcept
{
    record.set(window);
}
inline void keyFocusRelease(CKeyFocus& record, CViewWindow* window) noexcept
{
    record.release(window);
}

} // namespace zek
