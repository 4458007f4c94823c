// The window's mouse routing: which view gets a press, a release, a move or a wheel step. The state of a
// press (held button, pressed and intercepting view) lives in the shared data, so that it spans windows.
#include "CView.h"
#include "CWindowRenderer.h"
#include "CWindowSharedData.h"
#include "EventArgs.h"

namespace zek
{

namespace
{
// Turns the window's mouse events into events on single views, with the position made relative to
// the view that gets them. onMouseButton keeps track of the held button, picks the target and
// leaves the delivery to pressOrRelease. onMouseMove serves moves and wheel steps alike, and hands
// over to onMouseExit when no view lies under the pointer. A view that intercepts a press stays
// the target of later moves until the held button is released, and an open popup and its opener
// change who gets a press or release. The target may belong to another window than the one that
// received the event.
constexpr int32_t kNoButton = '?';
constexpr int32_t kLeft = 'L';
constexpr int32_t kRight = 'R';

// Copies an argument of the window event; a missing one is copied as an empty value.
void copyArg(CEventArgs& out, CEventArgs* in, const char* name) noexcept
{
    CAttrValue* to = out.findOrInsertChars(name);
    if (CAttrValue* from = in ? in->findChars(name) : nullptr)
        to->copyValueFrom(*from);
}

// Whether view is other or lies inside it.
bool isInside(CView* view, CView* other) noexcept
{
    // Either pointer may be null, which gives false, so callers pass a missing target or opener
    // without a test of their own.
    return view && other && view->isSelfOrDescendantOf(other->getFullName());
}

// One disabled ancestor is enough to keep mouse events from a view.
bool mouseDisabledChain(CView* v) noexcept
{
    for (CView* up = v; up; up = up->parentAsView())
        if (up->isDisabled())
            return true;
    return false;
}

// Gives null for a null view and for a view whose window is not a CWindowRenderer, so callers must
// test the result.
CWindowRenderer* mouseWindowOf(CView* view) noexcept
{
    return view ? dynamic_cast<CWindowRenderer*>(view->findWindow()) : nullptr;
}

bool mouseBlocked(CWindowRenderer* w) noexcept
{
    return w->rootView() && w->rootView()->getAttrBool("is-blocked");
}

// "x" and "y": the pointer in the view's window pixels, relative to the view.
void addViewPosition(CEventArgs& out, CWindowSharedData* data, CView* view, CWindowRenderer* w) noexcept
{
    // The window may have moved since the last event, so its position is refreshed before it is
    // used. A failure is only logged and the event still goes out.
    logAndFreeError(w->updateActualPos(true));
    double pixel = 1.0, left = 0.0, top = 0.0;
    if (w->rootView() && w->rootView()->area())
        pixel = w->rootView()->area()->scale().pixel;
    if (view->area())
    {
        left = view->area()->totalRect().x;
        top = view->area()->totalRect().y;
    }
    // With the pointer at 110, the window at 10, a scale of 1.5 and the view at 50, "x" is (110 -
    // 10) * 1.5 - 50 = 100.
    out.findOrInsertChars("x")->setDouble((data->mouseX() - w->actualPosX()) * pixel - left);
    out.findOrInsertChars("y")->setDouble((data->mouseY() - w->actualPosY()) * pixel - top);
}

} // namespace

// Binds the event names to the handlers. Code that calls runEvent with one of these names, as
// onHostMouseWheel and onWrapAroundMouseCursor do, depends on the spelling here.
void CWindowRenderer::initInputClassInfo(CClassInfo* info) noexcept
{
    using C = CWindowRenderer;
    info->addEventWithArgs("mouse-button", &eventArgsThunk<C, &C::onMouseButton>);
    info->addEventWithArgs("mouse-xbutton", &eventArgsThunk<C, &C::onMouseXbutton>);
    info->addEventWithArgs("mouse-move", &eventArgsThunk<C, &C::onMouseMove>);
    info->addEventWithArgs("mouse-wheel", &eventArgsThunk<C, &C::onMouseWheel>);
    info->addEvent("mouse-exit", &eventThunk<C, &C::onMouseExit>);
    info->addEventWithArgs("mouse-enter", &eventArgsThunk<C, &C::onMouseEnterWindow>);
    info->addEventWithArgs("key-press", &eventArgsThunk<C, &C::onKeyPress>);
    info->addEventWithArgs("key-release", &eventArgsThunk<C, &C::onKeyRelease>);
    info->addEvent("auto-click-timer", &eventThunk<C, &C::onAutoClickTimer>);
    info->addEvent("reset-auto-click", &eventThunk<C, &C::onResetAutoClick>);
    info->addEventWithArgs("move-mouse-cursor", &eventArgsThunk<C, &C::onMoveMouseCursor>);
    info->addEvent("wrap-around-mouse-cursor", &eventThunk<C, &C::onWrapAroundMouseCursor>);
    info->addEventWithArgs("popup-changed", &eventArgsThunk<C, &C::onPopupChanged>);
    info->addEvent("popup-close", &eventThunk<C, &C::onPopupClose>);
    info->addEvent("popup-position-timer", &eventThunk<C, &C::onPopupPositionTimer>);
    info->addEvent("activate-window", &eventThunk<C, &C::onActivateWindow>);
    info->addEvent("deactivate-window", &eventThunk<C, &C::onDeactivateWindow>);
    info->addEvent("deactivate-timer", &eventThunk<C, &C::onDeactivateTimer>);
    info->addEventWithArgs("change-key-focus", &eventArgsThunk<C, &C::onChangeKeyFocus>);
    info->addEvent("focus-lost", &eventThunk<C, &C::onFocusLost>);
    info->addEventWithArgs("drop-files", &eventArgsThunk<C, &C::onDropFiles>);
    info->addEvent("close-window", &eventThunk<C, &C::onCloseWindow>);
    info->addEvent("perform-close-window", &eventThunk<C, &C::onPerformCloseWindow>);
    info->addEvent("close-app", &eventThunk<C, &C::onCloseApp>);
    info->addEvent("minimize-window", &eventThunk<C, &C::onMinimizeWindow>);
    info->addEvent("update-actual-pos-timer", &eventThunk<C, &C::onUpdateActualPosTimer>);
}

// Extra buttons share the whole press and release logic; pressOrRelease picks their event names by
// the "xbutton" argument.
CErrorRecord* CWindowRenderer::onMouseXbutton(CEventArgs* args) noexcept
{
    return onMouseButton(args);
}

// A wheel step is routed as a move whose "delta" is not zero, so it reaches the same target a move
// would.
CErrorRecord* CWindowRenderer::onMouseWheel(CEventArgs* args) noexcept
{
    ++m_wheelSteps;
    return onMouseMove(args);
}

// Works in a fixed order: update the input state, settle the held button, choose the target, end
// the old press on a release, then deliver. The early returns mean that a press or release can
// change the shared state and still reach no view.
CErrorRecord* CWindowRenderer::onMouseButton(CEventArgs* args) noexcept
{
    CWindowSharedData* data = sharedData();
    if (!data)
        return nullptr;
    const bool down = boolArg(args, "is-button-down");
    int32_t button = intArg(args, "button");
    // Done before the early returns, so a button that is ignored below still updates the input
    // state.
    data->getHIDInfo()->updateFromEventArgs(args, false);
    // The press leaves its mark for the release: a left release after a simulated right click is
    // taken as a right one, so that it is compared with the held button as such.
    if (down)
        data->setRightClickSimulated(boolArg(args, "is-right-click-simulated"));
    else if (button == kLeft && data->isRightClickSimulated())
        button = kRight;
    if (CErrorRecord* err = updateActualPos(false))
        return wrapError(err, ZEK_HERE, getFullName());

    // The held button: a second press of it starts over, other buttons are ignored meanwhile.
    if (down)
    {
        // Clearing it lets the next test pass, so a release that never arrived does not lock the
        // button out. With the left button held, a right press still stops at that test.
        if (data->pressedButton() == button)
            data->setPressedButton(kNoButton);
        if (data->pressedButton() != kNoButton)
            return nullptr;
        data->setPressedButton(button);
    }
    else if (data->pressedButton() == button)
        data->setPressedButton(kNoButton);
    else
    {
        // A release of a button that is not held ends the interception only if no button is held;
        // otherwise the running drag keeps it.
        if (data->pressedButton() == kNoButton)
            data->setInterceptingView(nullptr);
        return nullptr;
    }

    // The target.
    CView* under = data->findViewUnderMouse(this, false, true);
    CView* intercepting = data->interceptingView();
    // Read before a release clears it in the shared data; the tests further down still need to
    // know which view got the press.
    CView* pressed = data->pressedView();
    const bool popupOpen = data->getPopupWindow() != nullptr;
    auto* opener = dynamic_cast<CView*>(
        data->popupOpenerPath().isEmpty() ? nullptr : findObject(data->popupOpenerPath()));
    CView* popupRoot = data->getPopupRootView();
    CView* target = nullptr;
    if (intercepting)
    {
        // The intercepting view gets the event wherever the pointer is. If it allows its children,
        // a child under the pointer comes first, and with no view under the pointer there is no
        // target.
        target = intercepting;
        if (intercepting->isInterceptingAllowChilds())
            target = !under ? nullptr : isInside(under, intercepting) ? under : intercepting;
    }
    else
    {
        // The attribute names the object that takes the screenshot. This happens in addition to
        // the press, which goes on to its target unless the screenshot fails.
        if (down && boolArg(args, "is-double-click"))
        {
            CView* any = data->findViewUnderMouse(this, false, false);
            const CString& shot = any ? any->getAttrString("is-screenshot-on-double-click") : CString::empty;
            if (CObject* taker = shot.isEmpty() ? nullptr : any->findObject(shot))
            {
                if (CErrorRecord* err = taker->runEventNoArgs(CString("take-screenshot")))
                    return wrapError(err, ZEK_HERE, getFullName());
            }
        }
        // Climbs to the nearest view that takes clicks itself; the target is null if there is
        // none.
        for (target = under; target && target->isClickThrough();)
            target = target->parentAsView();
        // A click on empty space closes the popup.
        if (!target && popupOpen && down && popupRoot)
        {
            if (CErrorRecord* err = popupRoot->runEventNoArgs(CString("close-window")))
                return wrapError(err, ZEK_HERE, getFullName());
        }
    }
    if (!down)
    {
        // The interception ends with the release of the held button. The target was chosen above,
        // so this release still reaches the intercepting view.
        data->setInterceptingView(nullptr);
        if (pressed)
        {
            // Dragging from the opener into its popup is a choice, not a cancel.
            const bool intoPopup = opener && pressed == opener && popupRoot && isInside(target, popupRoot);
            if (pressed != target && !intoPopup && !mouseDisabledChain(pressed))
            {
                // Tells the pressed view that the button came up elsewhere, so it can drop its
                // pressed state. A disabled view is not told.
                const CString cancel(button == kLeft ? "mouse-cancel" : "mouse-cancel-r");
                if (CErrorRecord* err = pressed->runEventNoArgs(cancel))
                    return wrapError(err, ZEK_HERE, getFullName());
            }
            data->setPressedView(nullptr);
        }
        // The release of the click that opened a drop-down does not reach its opener.
        if (popupOpen && target && target == opener && !opener->getAttrBool("is-drop-down-behavior-disabled"))
            return nullptr;
    }

    // Dispatch.
    if (!target)
        return nullptr;
    // With no popup open, a release on a view inside the pressed one goes to the pressed one,
    // provided both are in the same window. Otherwise the test for target and pressed below would
    // stop it.
    if (!down && !popupOpen && pressed && pressed != target &&
        target->isDescendantOf(pressed->getFullName()) && target->rootView() && pressed->rootView() &&
        static_cast<CObject*>(target->rootView())
                ->getAttrString("window")
                .compare(static_cast<CObject*>(pressed->rootView())->getAttrString("window")) == 0)
        target = pressed;
    // A press outside the popup closes it and is still delivered to its own target.
    if (down && popupOpen && opener && popupRoot && !isInside(target, popupRoot))
    {
        if (CErrorRecord* err = popupRoot->runEventNoArgs(CString("close-window")))
            return wrapError(err, ZEK_HERE, getFullName());
    }
    // A release goes only to the view that got the press. The exception is a press on the opener
    // that is released inside its popup, which lets one drag open a list and choose from it.
    if (!down && target != pressed &&
        !(opener && isInside(pressed, opener) && popupRoot && isInside(target, popupRoot)))
        return nullptr;
    // From here on the target's own window counts, for the blocked test as well as for the
    // position.
    CWindowRenderer* w = mouseWindowOf(target);
    if (!w || mouseBlocked(w))
        return nullptr;
    return pressOrRelease(data, args, target, w, button, down);
}

// Delivers a press or release to the chosen target and then brings hover and hint up to date. A
// press first records the pressed view, current window, key focus and interception, so the view's
// handler already finds them set.
CErrorRecord* CWindowRenderer::pressOrRelease(CWindowSharedData* data, CEventArgs* args, CView* target,
                                              CWindowRenderer* w, int32_t button, bool down) noexcept
{
    CEventArgs out;
    addViewPosition(out, data, target, w);
    copyArg(out, args, "is-alt");
    copyArg(out, args, "is-ctrl");
    copyArg(out, args, "is-shift");
    if (down)
    {
        data->setPressedView(target);
        // The pointer acts in this window now: drags wrap the pointer through it. The press goes on even if
        // naming it fails (logged).
        logAndFreeError(data->setCurrentWindow(w));
        // A right press on a text view leaves the key focus where it is, and a helper window does
        // not move it at all.
        if ((button == kLeft || (button == kRight && !target->isTextView())) && !m_isHelperWindow)
        {
            if (CErrorRecord* err = data->setKeyFocusView(target, false))
                return wrapError(err, ZEK_HERE, getFullName());
        }
        // From now on onMouseMove and onMouseButton send their events to this view, until
        // onMouseButton sees the held button released.
        if (target->isIntercepting())
            data->setInterceptingView(target);
        copyArg(out, args, "is-double-click");
    }
    // Any button other than the left one gets the "-r" names here; the extra buttons replace the
    // name below.
    CString event(button == kLeft ? (down ? "mouse-press" : "mouse-release")
                                  : (down ? "mouse-press-r" : "mouse-release-r"));
    if (intArg(args, "xbutton") > 0)
    {
        copyArg(out, args, "xbutton");
        copyArg(out, args, "is-xbutton1");
        copyArg(out, args, "is-xbutton2");
        event.assign(CString(down ? "mouse-xbutton-press" : "mouse-xbutton-release"));
    }
    // Tested only after the press was recorded: a disabled view gets no event but is still the
    // pressed view, so the release does not go to another one.
    if (mouseDisabledChain(target))
        return nullptr;
    if (CErrorRecord* err = target->runEvent(event, &out))
        return wrapError(err, ZEK_HERE, getFullName());
    // The handler may have changed the view, so its area is updated before the views under the
    // pointer are looked up again.
    if (CErrorRecord* err = target->updateViewArea())
        return wrapError(err, ZEK_HERE, getFullName());

    // Hover and hint follow the pointer.
    CView* hover = data->findViewUnderMouse(this, false, false);
    // The lookup can differ from the target after a drag, a redirected release or a handler that
    // changed the views.
    if (hover != target)
    {
        if (CErrorRecord* err = data->setHoverView(hover))
            return wrapError(err, ZEK_HERE, getFullName());
    }
    CView* hint = data->findViewUnderMouse(this, true, false);
    if (hint != target)
    {
        if (CErrorRecord* err = data->setHintSource(hint, nullptr))
            return wrapError(err, ZEK_HERE, getFullName());
        // The pointer is still over the window while a view lies under it: its leaving must clear the hover
        // chain then (a check box clicked kept its cue after the pointer had gone).
        if (!hover)
            w->m_mouseInside = false;
    }
    return nullptr;
}

// Sends a move or wheel step to the intercepting view or else to the view under the pointer, then
// updates hover and hint. An intercepting view that lets others hover shares the move with the
// view under the pointer.
CErrorRecord* CWindowRenderer::onMouseMove(CEventArgs* args) noexcept
{
    CWindowSharedData* data = sharedData();
    if (!data)
        return nullptr;
    m_mouseMovedOnce = true;
    data->getHIDInfo()->updateFromEventArgs(args, false);
    if (CErrorRecord* err = updateActualPos(false))
        return wrapError(err, ZEK_HERE, getFullName());

    CView* intercepting = data->interceptingView();
    CView* under = data->findViewUnderMouse(this, false, false);
    CView* hint = data->findViewUnderMouse(this, true, false);
    CView* hoverOther = nullptr;
    CView* target = under;
    if (intercepting)
    {
        if (intercepting->isInterceptingHoverOther() && under)
        {
            hoverOther = under;
            // Decorative views do not take part in hovering, so their nearest other ancestor
            // stands in for them.
            while (hoverOther && hoverOther->getAttrBool("is-decorative"))
                hoverOther = hoverOther->parentAsView();
        }
        const bool allowChilds = intercepting->isInterceptingAllowChilds();
        // While a view intercepts, onMouseExit returns at once, so this step is dropped and the
        // hover stays as it was.
        if (!under && allowChilds)
            return onMouseExit();
        // Without allowed children the intercepting view gets the move even when the pointer is
        // outside it, which keeps a drag going beyond the view's edge.
        target = allowChilds && isInside(under, intercepting) ? under : intercepting;
        // A drag with the pointer hidden (a knob) keeps its own hint.
        if (target == intercepting && data->isCursorHidden() && !(allowChilds && under == intercepting))
            hint = intercepting;
    }
    else if (!under)
        return onMouseExit();
    while (target && target->getAttrBool("is-decorative"))
        target = target->parentAsView();
    // With nothing but decorative views up to the root, the move ends here and hover and hint are
    // left alone.
    if (!target)
        return nullptr;
    CWindowRenderer* w = mouseWindowOf(target);
    if (w && mouseBlocked(w))
        return nullptr;
    auto* opener = dynamic_cast<CView*>(
        data->popupOpenerPath().isEmpty() ? nullptr : findObject(data->popupOpenerPath()));
    CWindowRenderer* popup = data->getPopupWindow();
    // The pointer is outside both the open popup and its opener. The hover is set here even while
    // a view intercepts, which the end of the method does not do.
    if (popup && w != popup && !isInside(target, opener))
    {
        if (CErrorRecord* err = data->setHoverView(hoverOther ? hoverOther : target))
            return wrapError(err, ZEK_HERE, getFullName());
        if (CErrorRecord* err = data->setHintSource(hint, nullptr))
            return wrapError(err, ZEK_HERE, getFullName());
    }
    if (!w)
        return nullptr;
    // Set on the target's window, which need not be this one; onMouseExit does its work only on a
    // window that has this flag.
    w->m_mouseInside = true;
    // A disabled view gets no move or wheel event, but hover and hint are still updated below, so
    // its hint can be shown.
    if (!mouseDisabledChain(target))
    {
        CEventArgs out;
        addViewPosition(out, data, target, w);
        // Holds '?' when no button is held.
        out.findOrInsertChars("button")->setInt(data->pressedButton());
        for (const char* name : {"is-button-l", "is-button-r", "is-alt", "is-ctrl", "is-shift"})
            copyArg(out, args, name);
        const int32_t delta = intArg(args, "delta");
        if (delta != 0)
        {
            // Only the direction is passed on: a delta of 120 becomes 1 and one of -240 becomes
            // -1.
            out.findOrInsertChars("delta")->setInt(delta > 0 ? 1 : -1);
            if (CErrorRecord* err = target->runEvent(CString("mouse-wheel"), &out))
                return wrapError(err, ZEK_HERE, getFullName());
        }
        else
        {
            if (CErrorRecord* err = target->runEvent(CString("mouse-move"), &out))
                return wrapError(err, ZEK_HERE, getFullName());
            // The second view gets the same arguments, so "x" and "y" stay relative to the target.
            if (hoverOther && hoverOther != target)
            {
                if (CErrorRecord* err = hoverOther->runEvent(CString("mouse-move"), &out))
                    return wrapError(err, ZEK_HERE, getFullName());
            }
        }
    }
    // During an interception the hover is not moved to the target, so a drag does not change it
    // here.
    if (!intercepting)
    {
        if (CErrorRecord* err = data->setHoverView(target))
            return wrapError(err, ZEK_HERE, getFullName());
    }
    // The hint is set even while a view intercepts; it was chosen above, apart from the target.
    if (CErrorRecord* err = data->setHintSource(hint, nullptr))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

// Handles entering as a move but puts m_mouseMovedOnce back, so that a window appearing under a
// resting pointer does not count as a real move.
CErrorRecord* CWindowRenderer::onMouseEnterWindow(CEventArgs* args) noexcept
{
    const bool movedOnce = m_mouseMovedOnce;
    CErrorRecord* err = onMouseMove(args);
    m_mouseMovedOnce = movedOnce;
    return err;
}

// Clears hover and hint once per stay in the window. It does nothing while the window is blocked
// or a view intercepts, so a drag that leaves the window keeps its hover.
CErrorRecord* CWindowRenderer::onMouseExit() noexcept
{
    CWindowSharedData* data = sharedData();
    if (!data || !m_mouseInside || mouseBlocked(this) || data->interceptingView())
        return nullptr;
    // Cleared before the calls that can fail, so a repeated exit does not run them again until a
    // move sets the flag.
    m_mouseInside = false;
    if (CErrorRecord* err = data->setHoverView(static_cast<CView*>(nullptr)))
        return wrapError(err, ZEK_HERE, getFullName());
    if (CErrorRecord* err = data->setHintSource(nullptr, this))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

} // namespace zek
