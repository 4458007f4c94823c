/*
 * Connects event names to virtual input handlers and turns the basic mouse events into commands of
 * the same name. Each event goes from the class information through a static stub to a virtual
 * method, so an override is reached without a new registration. The mouse handlers here meet in
 * runHandlerCommands, which allows for a command that destroys the view. Enter and exit then
 * change the state, so they check for themselves that the view still exists. The input flags are
 * copies of attributes and hold their defaults until init has run.
 */
#include "CViewBaseCtlEvents.h"

namespace zek
{

namespace
{
const CString kHover("hover");
} // namespace

// The kind of registration must match the handler's signature: addEvent with eventEntry for
// handlers without arguments, addEventWithArgs with eventArgsEntry for those that take CEventArgs.
void CViewBaseCtlEvents::initClassInfo(CClassInfo* info) noexcept
{
    using C = CViewBaseCtlEvents;
    CViewBaseState::initClassInfo(info);
    info->addAttribute("is-click-through", &attrEntry<&C::attrIsClickThrough>);
    info->addEvent("blur", &eventEntry<&C::onBlur>);
    info->addEventWithArgs("focus", &eventArgsEntry<&C::onFocus>);
    info->addEventWithArgs("key-press", &eventArgsEntry<&C::onKeyPress>);
    info->addEventWithArgs("key-release", &eventArgsEntry<&C::onKeyRelease>);
    info->addEvent("mouse-cancel", &eventEntry<&C::onMouseCancel>);
    info->addEvent("mouse-cancel-r", &eventEntry<&C::onMouseCancelR>);
    info->addEvent("mouse-enter", &eventEntry<&C::onMouseEnter>);
    info->addEvent("mouse-enter-top", &eventEntry<&C::onMouseEnterTop>);
    info->addEvent("mouse-exit", &eventEntry<&C::onMouseExit>);
    info->addEvent("mouse-exit-top", &eventEntry<&C::onMouseExitTop>);
    // A different event from "mouse-exit-top" above, with a handler of its own; the two names are
    // not interchangeable.
    info->addEvent("mouse-top-exit", &eventEntry<&C::onMouseTopExit>);
    info->addEventWithArgs("mouse-move", &eventArgsEntry<&C::onMouseMove>);
    info->addEventWithArgs("mouse-press", &eventArgsEntry<&C::onMousePress>);
    info->addEventWithArgs("mouse-press-r", &eventArgsEntry<&C::onMousePressR>);
    info->addEventWithArgs("mouse-release", &eventArgsEntry<&C::onMouseRelease>);
    info->addEventWithArgs("mouse-release-r", &eventArgsEntry<&C::onMouseReleaseR>);
    info->addEventWithArgs("mouse-wheel", &eventArgsEntry<&C::onMouseWheel>);
    info->addEventWithArgs("mouse-xbutton-press", &eventArgsEntry<&C::onMouseXbuttonPress>);
    info->addEventWithArgs("mouse-xbutton-release", &eventArgsEntry<&C::onMouseXbuttonRelease>);
}

CErrorRecord* CViewBaseCtlEvents::init() noexcept
{
    // When the base init fails, the flags below are not read and stay false.
    if (CErrorRecord* err = CViewBaseState::init())
        return wrapError(err, ZEK_HERE, getFullName());
    m_clickThrough = getAttrBool("is-click-through");
    m_focusable = getAttrBool("is-focusable");
    m_intercepting = getAttrBool("is-intercepting");
    m_interceptingAllowChilds = getAttrBool("is-intercepting-allow-childs");
    m_interceptingHoverOther = getAttrBool("is-intercepting-hover-other");
    return nullptr;
}

// A null value or one that does not read as a boolean turns the flag off and is not reported as an
// error. Whatever a failed read left in the local is discarded.
CErrorRecord* CViewBaseCtlEvents::attrIsClickThrough(CAttrValue* value) noexcept
{
    bool on = false;
    if (!value || !value->readBool(on))
        on = false;
    m_clickThrough = on;
    return nullptr;
}

CErrorRecord* CViewBaseCtlEvents::runHandlerCommands(const char* event, CEventArgs* args) noexcept
{
    // The guard must exist before the command runs, since the command may destroy this view. In
    // that case getFullName can no longer be called, and the error is wrapped without a name.
    LivenessGuard live(this);
    CErrorRecord* err = runCommand(CString(event), args);
    if (!err)
        return nullptr;
    return live.alive() ? wrapError(err, ZEK_HERE, getFullName()) : wrapError(err, ZEK_HERE);
}

CErrorRecord* CViewBaseCtlEvents::onMouseCancel() noexcept
{
    return runHandlerCommands("mouse-cancel", nullptr);
}

CErrorRecord* CViewBaseCtlEvents::onMouseCancelR() noexcept
{
    return runHandlerCommands("mouse-cancel-r", nullptr);
}

CErrorRecord* CViewBaseCtlEvents::onMouseEnter() noexcept
{
    // A guard of its own is needed, because success from runHandlerCommands does not tell whether
    // the view survived.
    LivenessGuard live(this);
    if (CErrorRecord* err = runHandlerCommands("mouse-enter", nullptr))
        return err;
    // A view destroyed by its own command is a normal outcome, so this returns success and leaves
    // the members alone.
    if (!live.alive())
        return nullptr;
    // Wrapped without the view's name, as the guard is not asked again after the state change.
    if (CErrorRecord* err = setState(kHover, false))
        return wrapError(err, ZEK_HERE);
    return nullptr;
}

CErrorRecord* CViewBaseCtlEvents::onMouseExit() noexcept
{
    LivenessGuard live(this);
    // A failing command returns here, before the state is cleared, so "hover" stays set.
    if (CErrorRecord* err = runHandlerCommands("mouse-exit", nullptr))
        return err;
    if (!live.alive())
        return nullptr;
    if (CErrorRecord* err = unsetState(kHover, false))
        return wrapError(err, ZEK_HERE);
    return nullptr;
}

CErrorRecord* CViewBaseCtlEvents::onMouseMove(CEventArgs* args) noexcept
{
    return runHandlerCommands("mouse-move", args);
}

CErrorRecord* CViewBaseCtlEvents::onMousePress(CEventArgs* args) noexcept
{
    return runHandlerCommands("mouse-press", args);
}

CErrorRecord* CViewBaseCtlEvents::onMousePressR(CEventArgs* args) noexcept
{
    return runHandlerCommands("mouse-press-r", args);
}

CErrorRecord* CViewBaseCtlEvents::onMouseRelease(CEventArgs* args) noexcept
{
    return runHandlerCommands("mouse-release", args);
}

CErrorRecord* CViewBaseCtlEvents::onMouseReleaseR(CEventArgs* args) noexcept
{
    return runHandlerCommands("mouse-release-r", args);
}

// Looks the window up by name on each call and keeps no pointer to it. An empty name and a window
// that is not found both count as success.
CErrorRecord* CViewBaseCtlEvents::dropFocus() noexcept
{
    const CString name = windowName();
    CObject* window = name.isEmpty() ? nullptr : findObject(name);
    if (!window)
        return nullptr;
    if (CErrorRecord* err = window->runEventNoArgs(CString("focus-lost")))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

} // namespace zek
