// The mouse and modifier state of one window (CHIDInfo), kept in the window's shared data and reached from
// any view; the window renderer refreshes it from every mouse and key event and tells its listeners
// (CHIDInfoUpdateHandler, the active drags) when it moved the pointer itself. Positions are screen
// coordinates: X root pixels, as the window's events report them. "is-ctrl" is the Control key (the
// command key's role), "is-alt" Alt, "is-shift" Shift; the buttons are the left (1) and the right (3).
//
// The system query (CHIDSystemQuery) is declared here and implemented by the windows room over the
// platform's pointer and modifier queries; the shared data hands it to its record when the window's tree is
// made. Without one, CHIDInfo::updateFromSystem reads nothing.
//
// Life cycle: lives in its window's shared data for the window's life; listeners add and remove themselves
// and are not owned. Threads: the user interface's main thread only. Failure: missing or non-numeric
// event arguments read as 0 or false; nothing fails.
#pragma once

#include "CArray.h"
#include "CAttrMap.h"

#include <cstdint>

namespace zek
{

// Told that the window moved the pointer by itself (the new position is in the record already).
class CHIDInfoUpdateHandler
{
public:
    virtual ~CHIDInfoUpdateHandler() = default;
    // The window moved the pointer; the record holds the new position.
    virtual void handleHIDInfoUpdate() noexcept = 0;
};

// The pointer (screen coordinates), the modifiers and the buttons now, as the system reports them.
struct CHIDSystemState
{
    double x = 0.0;
    double y = 0.0;
    bool alt = false;
    bool ctrl = false;
    bool shift = false;
    bool buttonL = false;
    bool buttonR = false;
};

// The system's answer to "where is the pointer, which keys and buttons are down". Implemented by the
// windows room over the platform; false when nothing can be read (no display).
class CHIDSystemQuery
{
public:
    virtual ~CHIDSystemQuery() = default;
    // Fills state with the pointer, the modifiers and the buttons now; false when they cannot be read.
    [[nodiscard]] virtual bool queryHIDState(CHIDSystemState& state) noexcept = 0;
};

class CHIDInfo
{
public:
    // Reads the system's state through the query (nothing without one, or when it cannot be read): with
    // readLocation the pointer into x and y, with copyToLast also into the last position; always the
    // modifiers and the buttons. The window calls it for the host's wheel steps with neither flag.
    void updateFromSystem(bool readLocation, bool copyToLast) noexcept;
    // x and y from the arguments "x" and "y" (0 when missing or not numeric); unless positionOnly, the
    // buttons from "is-button-l" and "is-button-r" and the modifiers (updateModifiers); then the last
    // position = the position. Reading leaves the map as it was.
    void updateFromEventArgs(CEventArgs* args, bool positionOnly) noexcept;
    // The modifiers from "is-alt", "is-ctrl" and "is-shift" (false when missing).
    void updateModifiers(CEventArgs* args) noexcept;
    // The window moved the pointer to (x, y): sets the position and the last position, then tells every
    // listener.
    void pointerMovedByWindow(double px, double py) noexcept;

    // Adds a listener unless it is one already; removes the first occurrence of one.
    void addListener(CHIDInfoUpdateHandler* listener) noexcept;
    void removeListener(CHIDInfoUpdateHandler* listener) noexcept;
    bool hasListener(CHIDInfoUpdateHandler* listener) const noexcept;
    int listenerCount() const noexcept { return m_listeners.count(); }

    // The query that updateFromSystem reads (none: nothing is read); not owned.
    void setSystemQuery(CHIDSystemQuery* query) noexcept { m_query = query; }

    // The window's nested pointer hiding (CWindowSharedData::showCursor): the counter and the state.
    int32_t cursorHideCounter = 0;
    bool isAlt = false;
    bool isCtrl = false;
    bool cursorHidden = false;
    bool isButtonL = false;
    bool isButtonR = false;
    bool isShift = false;
    // The pointer in screen coordinates as the window reports it, and its previous report.
    double x = 0.0;
    double y = 0.0;
    double lastX = 0.0;
    double lastY = 0.0;

private:
    CArray<CHIDInfoUpdateHandler*, 8> m_listeners;
    CHIDSystemQuery* m_query = nullptr;
};

} // namespace zek
