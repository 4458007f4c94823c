// The third layer of every view: the input events that the window delivers (mouse buttons, moves, wheel,
// enter and exit, keys, focus and blur) as virtual operations with default behaviour, and the five input
// flags that the window's input routing reads. By default the mouse events run the view's commands of the
// same name, and entering and leaving the view sets and clears the state "hover", so a plain view is
// scriptable without code; controls override what they need.
//
// Life cycle: the flags are read once at init; only "is-click-through" follows later changes (its setter).
// Threads: the user interface's thread only. Failure: the errors of commands and state changes are passed
// on with this layer's location; a handler's error, whichever class overrides it, is wrapped by its
// class-information entry at this header's location (the entries' stubs below); a failing "mouse-enter"
// command leaves the view without "hover".
#pragma once

#include "CViewBaseState.h"

namespace zek
{

class CViewBaseCtlEvents : public CViewBaseState
{
public:
    // The state layer's entries, then "is-click-through" and the twenty input events.
    static void initClassInfo(CClassInfo* info) noexcept;

    // The state layer's init, then the five flags.
    [[nodiscard]] CErrorRecord* init() noexcept override;

    [[nodiscard]] virtual CErrorRecord* attrIsClickThrough(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* onBlur() noexcept { return nullptr; }
    [[nodiscard]] virtual CErrorRecord* onFocus(CEventArgs*) noexcept { return nullptr; }
    [[nodiscard]] virtual CErrorRecord* onKeyPress(CEventArgs*) noexcept { return nullptr; }
    [[nodiscard]] virtual CErrorRecord* onKeyRelease(CEventArgs*) noexcept { return nullptr; }
    [[nodiscard]] virtual CErrorRecord* onMouseCancel() noexcept;
    [[nodiscard]] virtual CErrorRecord* onMouseCancelR() noexcept;
    // The "mouse-enter" commands, then the state "hover" (not when a command failed).
    [[nodiscard]] virtual CErrorRecord* onMouseEnter() noexcept;
    [[nodiscard]] virtual CErrorRecord* onMouseEnterTop() noexcept { return nullptr; }
    // The "mouse-exit" commands, then "hover" cleared.
    [[nodiscard]] virtual CErrorRecord* onMouseExit() noexcept;
    [[nodiscard]] virtual CErrorRecord* onMouseExitTop() noexcept { return nullptr; }
    [[nodiscard]] virtual CErrorRecord* onMouseTopExit() noexcept { return nullptr; }
    [[nodiscard]] virtual CErrorRecord* onMouseMove(CEventArgs* args) noexcept;
    [[nodiscard]] virtual CErrorRecord* onMousePress(CEventArgs* args) noexcept;
    [[nodiscard]] virtual CErrorRecord* onMousePressR(CEventArgs* args) noexcept;
    [[nodiscard]] virtual CErrorRecord* onMouseRelease(CEventArgs* args) noexcept;
    [[nodiscard]] virtual CErrorRecord* onMouseReleaseR(CEventArgs* args) noexcept;
    [[nodiscard]] virtual CErrorRecord* onMouseWheel(CEventArgs*) noexcept { return nullptr; }
    [[nodiscard]] virtual CErrorRecord* onMouseXbuttonPress(CEventArgs*) noexcept { return nullptr; }
    [[nodiscard]] virtual CErrorRecord* onMouseXbuttonRelease(CEventArgs*) noexcept { return nullptr; }

    // Gives up the key focus: runs "focus-lost" on the view's window (nothing without a window).
    [[nodiscard]] CErrorRecord* dropFocus() noexcept;

    bool isClickThrough() const noexcept { return m_clickThrough; }
    bool isFocusable() const noexcept { return m_focusable; }
    bool isIntercepting() const noexcept { return m_intercepting; }
    bool isInterceptingAllowChilds() const noexcept { return m_interceptingAllowChilds; }
    bool isInterceptingHoverOther() const noexcept { return m_interceptingHoverOther; }

private:
    // The class-information entries: each calls the virtual operation and wraps its error at this header.
    template<CErrorRecord* (CViewBaseCtlEvents::*Method)(CAttrValue*)>
    [[nodiscard]] static CErrorRecord* attrEntry(CObject* object, CAttrValue* value) noexcept
    {
        auto* view = static_cast<CViewBaseCtlEvents*>(object);
        CErrorRecord* err = (view->*Method)(value);
        return err ? wrapError(err, ZEK_HERE, view->getFullName()) : nullptr;
    }
    template<CErrorRecord* (CViewBaseCtlEvents::*Method)()>
    [[nodiscard]] static CErrorRecord* eventEntry(CObject* object) noexcept
    {
        auto* view = static_cast<CViewBaseCtlEvents*>(object);
        CErrorRecord* err = (view->*Method)();
        return err ? wrapError(err, ZEK_HERE, view->getFullName()) : nullptr;
    }
    template<CErrorRecord* (CViewBaseCtlEvents::*Method)(CEventArgs*)>
    [[nodiscard]] static CErrorRecord* eventArgsEntry(CObject* object, CEventArgs* args) noexcept
    {
        auto* view = static_cast<CViewBaseCtlEvents*>(object);
        CErrorRecord* err = (view->*Method)(args);
        return err ? wrapError(err, ZEK_HERE, view->getFullName()) : nullptr;
    }

    // Runs the commands of an event, passing the error on with this layer's location.
    [[nodiscard]] CErrorRecord* runHandlerCommands(const char* event, CEventArgs* args) noexcept;

    bool m_clickThrough = false;
    bool m_focusable = false;
    bool m_intercepting = false;
    bool m_interceptingAllowChilds = false;
    bool m_interceptingHoverOther = false;
};

// The layers joined: the base of the view class. Adds nothing.
class CViewBase : public CViewBaseCtlEvents
{
};

} // namespace zek
