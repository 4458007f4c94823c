// The X11 platform's event dispatch: the read loop of a wake, each event to its surface as a window event,
// buttons, the wheel and keys, the pointer grab of drop-downs, the pointer's state and warps, and the key
// focus.
#include "CX11Platform.h"

#include "CRounding.h"

#include <cmath>

#include "CX11PlatformImpl.h" // last: it brings in the Xlib macros

namespace zek
{

namespace
{

// The button codes of "button".
constexpr int32_t kButtonL = 'L';
constexpr int32_t kButtonR = 'R';

} // namespace

void CX11Platform::releasePointerGrab() noexcept
{
    if (m_pointerGrab && isOpen())
    {
        m_impl->x().ungrabPointer(m_impl->d(), CurrentTime);
        m_impl->x().flush(m_impl->d());
    }
    m_pointerGrab = nullptr;
}

void CX11Platform::dispatchPending() noexcept
{
    if (!m_impl || !m_impl->d())
        return;
    if (!isOpen())
    {
        connectionLost();
        return;
    }
    Impl& p = *m_impl;
    p.connection.chainErrorHandler();
    XEvent event;
    while (p.x().pending(p.d()) > 0)
    {
        p.x().nextEvent(p.d(), &event);
        // Of a run of motions of one window only the newest counts.
        if (event.type == MotionNotify)
        {
            XEvent next;
            while (p.x().pending(p.d()) > 0)
            {
                p.x().peekEvent(p.d(), &next);
                if (next.type != MotionNotify || next.xmotion.window != event.xmotion.window)
                    break;
                p.x().nextEvent(p.d(), &event);
            }
        }
        dispatch(&event);
        if (!isOpen())
            break;
    }
    if (!isOpen())
    {
        connectionLost();
        return;
    }
    // An X error of our connection gives the pointer back: no grab outlives a surface in doubt. The count
    // sees the errors that another taker on this connection cleared before this turn.
    const uint32_t errors = p.connection.errorCount();
    if (p.connection.takeError() != 0 || errors != m_errorsSeen)
        releasePointerGrab();
    m_errorsSeen = errors;
    closeDropDownsInDoubt(errors);
    if (!isOpen())
    {
        connectionLost();
        return;
    }
    flushDamage();
    // The events the socket brought after the read loop ended were taken into Xlib's queue by the display
    // pass (its flush, a paint's round trips): the socket is quiet now, so the loop is woken for them.
    p.wakeIfQueued();
}

void CX11Platform::closeDropDownsInDoubt(uint32_t errors) noexcept
{
    // Each drop-down open before the error is asked to close ("close-window" once), as one another client
    // unmapped: its window goes with the grab. A listener may close (and free) surfaces meanwhile, so the
    // list is searched again after each.
    for (;;)
    {
        CX11Surface* next = nullptr;
        for (CX11Surface* s : m_surfaces)
        {
            if (s->m_grabsPointer && s->m_alive && !s->m_closeAsked && s->m_errorsAtOpen != errors)
            {
                next = s;
                break;
            }
        }
        if (!next)
            return;
        next->askClose();
    }
}

void CX11Platform::addPointerArgs(CEventArgs& args, unsigned int eventState) noexcept
{
    CUIInputState state;
    queryInput(state);
    setFlag(args, "is-button-l", state.buttonL);
    setFlag(args, "is-button-r", state.buttonR);
    setFlag(args, "is-alt", (eventState & Mod1Mask) != 0);
    setFlag(args, "is-ctrl", (eventState & ControlMask) != 0);
    setFlag(args, "is-shift", (eventState & ShiftMask) != 0);
    setDouble(args, "x", state.x);
    setDouble(args, "y", state.y);
}

void CX11Platform::dispatch(void* raw) noexcept
{
    auto& event = *static_cast<XEvent*>(raw);
    const CX11Functions& x = m_impl->x();
    if (event.type == MappingNotify)
    {
        x.refreshKeyboardMapping(&event.xmapping);
        return;
    }
    // The input method sees every event first (dead keys, compose).
    if (m_im && x.filterEvent(&event, None))
        return;
    // A top-level window that dialogs of ours belong to (the host's, or a dialog of ours) was unmapped or
    // mapped: they follow it.
    if ((event.type == UnmapNotify || event.type == MapNotify) && event.xany.window == event.xmap.window)
        followOwner(uint64_t(event.xany.window), event.type == MapNotify);
    CX11Surface* s = findSurface(event.xany.window);
    if (!s || !s->m_alive)
        return;
    switch (event.type)
    {
        case Expose:
            s->expose(CUIRect{event.xexpose.x, event.xexpose.y, event.xexpose.width, event.xexpose.height},
                      event.xexpose.count == 0);
            break;
        case ButtonPress:
            handleButton(s, &event, true);
            break;
        case ButtonRelease:
            handleButton(s, &event, false);
            break;
        case MotionNotify:
        {
            CEventArgs args;
            const unsigned int st = event.xmotion.state;
            if ((st & Button1Mask) && (st & Mod4Mask))
                setInt(args, "is-right-click-simulated", 1);
            addPointerArgs(args, st);
            s->run("mouse-move", &args);
            break;
        }
        case EnterNotify:
            // The pointer may come into a window without a motion of its own (a popup mapped under it): the
            // window hears of it at once, not at the next motion.
            if (event.xcrossing.mode == NotifyNormal)
            {
                CEventArgs args;
                addPointerArgs(args, event.xcrossing.state);
                s->run("mouse-enter", &args);
            }
            break;
        case LeaveNotify:
            if (event.xcrossing.mode == NotifyNormal && event.xcrossing.detail != NotifyInferior)
                s->run("mouse-exit", nullptr);
            break;
        case KeyPress:
            handleKey(s, &event);
            break;
        case ClientMessage:
            if (event.xclient.message_type == m_impl->wmProtocols && event.xclient.format == 32 &&
                Atom(event.xclient.data.l[0]) == m_impl->wmDeleteWindow)
                s->run("close-window", nullptr); // the window's own close; the listener may free it
            else
                handleClientMessage(s, &event);
            break;
        case SelectionNotify:
            handleSelection(s, &event);
            break;
        case MapNotify:
            if (event.xmap.window == s->m_window)
                s->keepAskedPlace();
            break;
        case UnmapNotify:
            if (event.xunmap.window == s->m_window)
            {
                // The server ends the grab of a window that is no longer viewable.
                if (m_pointerGrab == s)
                    m_pointerGrab = nullptr;
                s->unmappedByOther(); // the listener may close (and free) the surface
            }
            break;
        case DestroyNotify:
            if (event.xdestroywindow.window == s->m_window)
            {
                if (m_keyFocus == s)
                    m_keyFocus = nullptr;
                if (m_pointerGrab == s)
                    m_pointerGrab = nullptr;
                s->destroyed();
            }
            break;
        default:
            break;
    }
}

void CX11Platform::handleButton(CX11Surface* s, void* raw, bool down) noexcept
{
    const XButtonEvent& e = static_cast<XEvent*>(raw)->xbutton;
    const unsigned int xb = e.button;
    if (xb == 4 || xb == 5)
    {
        if (!down)
            return;
        CEventArgs args;
        setInt(args, "delta", xb == 4 ? 1 : -1);
        addPointerArgs(args, e.state);
        s->run("mouse-wheel", &args);
        return;
    }
    if (xb == 6 || xb == 7)
        return; // horizontal scrolling: nothing
    int32_t button = xb == 1 ? kButtonL : xb == 3 ? kButtonR : xb == 8 ? 3 : xb == 9 ? 4 : int32_t(xb);
    CEventArgs args;
    // Super+left press: a right click.
    if (down && button == kButtonL && (e.state & Mod4Mask))
    {
        setInt(args, "is-right-click-simulated", 1);
        button = kButtonR;
    }
    setInt(args, "button", button);
    setFlag(args, "is-button-down", down);
    int32_t count = 0;
    if (down)
        count = m_clicks.press(int32_t(xb), int64_t(e.time), e.x_root, e.y_root);
    setFlag(args, "is-double-click", count > 0 && count % 2 == 0);
    addPointerArgs(args, e.state);
    // A press or release acts where the user pressed, not where the pointer went before it was read (a loaded
    // host reads a click late, after the pointer moved on).
    setDouble(args, "x", e.x_root);
    setDouble(args, "y", e.y_root);
    if (button == 3 || button == 4)
    {
        setInt(args, "xbutton", button == 3 ? 2 : 1);
        s->run("mouse-xbutton", &args);
        return;
    }
    s->run("mouse-button", &args);
}

void CX11Platform::handleKey(CX11Surface* s, void* raw) noexcept
{
    // Keys go to the surface holding the key focus, whichever of ours received them; none: nothing.
    CX11Surface* owner = m_keyFocus;
    if (!owner || !owner->m_alive)
        return;
    XKeyEvent& e = static_cast<XEvent*>(raw)->xkey;
    const CX11Functions& x = m_impl->x();
    char text[64];
    KeySym keysym = NoSymbol;
    int32_t code = 0;
    if (s->m_ic)
    {
        Status status = 0;
        const int n = x.utf8LookupString(s->m_ic, &e, text, int(sizeof text), &keysym, &status);
        const bool hasSym = status == XLookupKeySym || status == XLookupBoth;
        const bool hasText = status == XLookupChars || status == XLookupBoth;
        code = hasSym ? CUIInputRules::privateKeyCode(uint32_t(keysym)) : 0;
        if (code == 0 && hasText)
            code = CUIInputRules::keyCodeFromText(text, n);
    }
    else
    {
        x.lookupString(&e, text, int(sizeof text), &keysym, nullptr);
        code = CUIInputRules::privateKeyCode(uint32_t(keysym));
        if (code == 0)
            code = CUIInputRules::keyCodeFromUcs(CUIInputRules::keysymToUcs(uint32_t(keysym)));
    }
    if (code == 0)
        return; // a dead key, a modifier alone, or a character the fields cannot hold
    CEventArgs args;
    setFlag(args, "is-alt", (e.state & Mod1Mask) != 0);
    setFlag(args, "is-ctrl", (e.state & ControlMask) != 0);
    setFlag(args, "is-shift", (e.state & ShiftMask) != 0);
    setInt(args, "keycode", code);
    owner->run("key-press", &args);
}

bool CX11Platform::queryInput(CUIInputState& state) noexcept
{
    state = CUIInputState{};
    if (!isOpen())
        return false;
    const CX11Functions& x = m_impl->x();
    Window rootReturn = None;
    Window child = None;
    int rx = 0;
    int ry = 0;
    int wx = 0;
    int wy = 0;
    unsigned int mask = 0;
    if (!x.queryPointer(m_impl->d(), m_impl->root(), &rootReturn, &child, &rx, &ry, &wx, &wy, &mask))
        return false;
    state.x = rx;
    state.y = ry;
    state.buttonL = (mask & Button1Mask) != 0;
    state.buttonR = (mask & Button3Mask) != 0;
    state.alt = (mask & Mod1Mask) != 0;
    state.ctrl = (mask & ControlMask) != 0;
    state.shift = (mask & ShiftMask) != 0;
    wakeIfQueued();
    return true;
}

void CX11Platform::warpPointer(double px, double py) noexcept
{
    if (!isOpen() || !std::isfinite(px) || !std::isfinite(py))
        return;
    const CX11Functions& x = m_impl->x();
    x.warpPointer(m_impl->d(), None, m_impl->root(), 0, 0, 0, 0, roundToI32(px), roundToI32(py));
    m_impl->connection.sync(); // the pointer is there when this returns
    wakeIfQueued();
}

void CX11Platform::keyFocusSet(CUISurface* surface) noexcept
{
    auto* s = static_cast<CX11Surface*>(surface);
    if (!s || !s->m_alive || !isOpen())
        return;
    m_keyFocus = s;
    // Only the tree's embedded (or main) surface takes the X focus; the keys it receives go to the owner.
    CX11Surface* top = s;
    while (top->m_parent && top->m_parent->m_alive)
        top = top->m_parent;
    m_impl->x().setInputFocus(m_impl->d(), top->m_window, RevertToParent, CurrentTime);
    if (top->m_ic)
        m_impl->x().setICFocus(top->m_ic);
    m_impl->connection.sync(); // the focus is ours when this returns
    (void)m_impl->connection.takeError();
    wakeIfQueued();
}

void CX11Platform::keyFocusRelease(CUISurface* surface) noexcept
{
    auto* s = static_cast<CX11Surface*>(surface);
    if (!s || m_keyFocus != s)
        return;
    m_keyFocus = nullptr;
    if (!s->m_alive || !isOpen())
        return;
    // The focus goes back to the host's top-level.
    CX11Surface* top = s;
    while (top->m_parent && top->m_parent->m_alive)
        top = top->m_parent;
    const Window host = Window(topLevelOf(top->m_window));
    if (host != top->m_window)
    {
        m_impl->x().setInputFocus(m_impl->d(), host, RevertToParent, CurrentTime);
        m_impl->connection.sync();
        (void)m_impl->connection.takeError();
    }
    wakeIfQueued();
}

} // namespace zek
