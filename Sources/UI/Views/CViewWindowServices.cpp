// The window services of views: the window and its native handle, the pointer in window pixels, moving and
// hiding the pointer, the vertical scroller, popups and the error box.
#include "CConsole.h"
#include "CView.h"
#include "CViewWindow.h"
#include "CViewWindowData.h"
#include "EventArgs.h"

#include <new>

namespace zek
{

namespace
{
const CString kMoveMouseCursor("move-mouse-cursor");
const CString kCloseWindow("close-window");
const CString kPopupResult("popup-result");
// The number of forwards a popup result has been through (set on each forwarded copy).
const char* const kHopsArg = "popup-result-hops";

// The popup-result loop line, with the view's name.
void logPopupLoop(const CString& fullName) noexcept
{
    if (fullName.isEmpty())
        CConsole::printLine("Infinite loop caused by popup-result-target");
    else
        CConsole::printLine("Infinite loop caused by popup-result-target // %s",
                            fullName.toNarrow().narrowText());
}

} // namespace

// --- the window

CViewWindow* CView::getWindow() noexcept
{
    return dynamic_cast<CViewWindow*>(findWindow());
}

// Gives null as soon as one link is missing: the window, its top window or that window's root
// view. The popup handlers below keep their tag map on this view, so popups opened from nested
// popups share one map.
CView* CView::getTopWindowRootView() noexcept
{
    CViewWindow* window = getWindow();
    CViewWindow* top = window ? window->getTopWindow() : nullptr;
    return top ? top->windowRootView() : nullptr;
}

uint64_t CView::getNativeWindow() noexcept
{
    CViewWindow* window = getWindow();
    return window ? window->nativeWindow() : 0;
}

const uint64_t* CView::getNativeWindowRef() noexcept
{
    CViewWindow* window = getWindow();
    return window ? window->nativeWindowRef() : nullptr;
}

bool CView::isMouseOverWindow() noexcept
{
    CViewWindow* window = getWindow();
    return window && window->isMouseOver();
}

CHIDInfo* CView::getHIDInfo() noexcept
{
    return m_windowData ? m_windowData->getHIDInfo() : nullptr;
}

// While there is no open window the factor is 1.0, which leaves mouse movement unscaled.
double CView::getMouseDeltaScale() noexcept
{
    CViewWindow* window = getWindow();
    return window && window->isOpen() ? window->getMouseDeltaScale() : 1.0;
}

void CView::getWindowActualPos(double& x, double& y) noexcept
{
    x = 0.0;
    y = 0.0;
    CViewWindow* window = getWindow();
    if (!window || !window->isOpen())
        return;
    // Passing true refreshes only the members read just below and leaves the window's attributes
    // alone. An error is logged and the position last computed is used.
    logAndFreeError(window->updateActualPos(true));
    x = window->actualX();
    y = window->actualY();
}

double CView::getPixelScale() noexcept
{
    return area() ? area()->scale().pixel : 1.0;
}

void CView::listenWindowEvent(const CString& handler) noexcept
{
    const CString name = windowName();
    if (!name.isEmpty())
        listenObject(name, CString("render"), handler);
}

// --- the pointer

bool CView::getMousePosition(double& x, double& y, bool useClip, bool relative) noexcept
{
    CViewWindow* window = getWindow();
    CHIDInfo* hid = getHIDInfo();
    if (!window || !window->isOpen() || !hid)
    {
        x = -1.0;
        y = -1.0;
        return false;
    }
    double ax = 0.0;
    double ay = 0.0;
    getWindowActualPos(ax, ay);
    const double scale = getPixelScale();
    // From screen to window pixels: with a scale of 2, a pointer at 150 and the window at 100, x
    // becomes 2 * (150 - 100) = 100.
    x = scale * (hid->x - ax);
    y = scale * (hid->y - ay);
    // Without relative the result tells whether the pointer is over the window; with it, whether
    // the point lies in this view's rectangle, from whose corner x and y are then measured.
    if (!relative)
        return window->isMouseOver();
    const CLayoutRect r = area() ? (useClip ? area()->clipRect() : area()->totalRect()) : CLayoutRect();
    x -= r.x;
    y -= r.y;
    // Each edge is widened by 0.01 pixel so that rounding in the scaling does not lose a point on
    // the border: with a width of 50, 50.005 is inside and 50.02 is not.
    return -0.01 < x && -0.01 < y && x < r.w + 0.01 && y < r.h + 0.01;
}

// Takes window pixels and converts them the opposite way to getMousePosition, so a position read
// there without relative can be handed back here.
void CView::moveMouseCursor(double x, double y) noexcept
{
    CObject* window = findWindow();
    if (!window)
        return;
    // Has to run before "actual-x" and "actual-y" are read below, since those attributes give the
    // origin. A failure is only logged, and the move goes on with the values they hold.
    if (CErrorRecord* err = window->runEventNoArgs(CString("update-window-origin")))
        logAndFreeError(wrapError(err, ZEK_HERE, getFullName()));
    const double k = area() ? area()->scale().invPixel : 1.0;
    CEventArgs args;
    args.findOrInsertChars("x")->setDouble(window->getAttrDouble("actual-x") + k * x);
    args.findOrInsertChars("y")->setDouble(window->getAttrDouble("actual-y") + k * y);
    if (CErrorRecord* err = window->runEvent(kMoveMouseCursor, &args))
        logAndFreeError(wrapError(err, ZEK_HERE, getFullName()));
}

void CView::moveMouseCursorLocal(double x, double y) noexcept
{
    const CLayoutRect total = area() ? area()->totalRect() : CLayoutRect();
    moveMouseCursor(total.x + x, total.y + y);
}

// The coordinates are passed on as given, so they must already be screen coordinates; neither the
// window's origin nor the pixel scale is applied.
void CView::moveMouseCursorRaw(double x, double y) noexcept
{
    CObject* window = findWindow();
    if (!window)
        return;
    CEventArgs args;
    args.findOrInsertChars("x")->setDouble(x);
    args.findOrInsertChars("y")->setDouble(y);
    if (CErrorRecord* err = window->runEvent(kMoveMouseCursor, &args))
        logAndFreeError(wrapError(err, ZEK_HERE, getFullName()));
}

void CView::showCursor(bool show) noexcept
{
    if (m_windowData)
        m_windowData->showCursor(show);
}

// --- the scroller

CView* CView::getScrollerBarV() noexcept
{
    if (!isScrollable())
        return nullptr;
    return dynamic_cast<CView*>(findObject(CString(".scroller-v.bar")));
}

// A view without a vertical bar is no error: null is returned and the wheel event goes nowhere
// from here.
CErrorRecord* CView::passMouseWheelToScroller(CEventArgs* args) noexcept
{
    CView* bar = getScrollerBarV();
    if (!bar)
        return nullptr;
    if (CErrorRecord* err = bar->runEvent(CString("mouse-wheel"), args))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

// --- popups

CErrorRecord* CView::onPopupToggle(CEventArgs* args) noexcept
{
    // Closing comes first, opening second: the view's own popup, then the one the top root view
    // lists under this tag. Branches that only close return early; the others reach the request at
    // the end, with closedName telling the opener which popup was closed last.
    const CString tag = textArg(args, "popup-tag");
    const bool alwaysClose = boolArg(args, "is-popup-toggle-always-close");
    const bool alwaysCreate = boolArg(args, "is-popup-toggle-always-create");
    CString closedName;

    // The view's own popup: closed when open, forgotten when it went away meanwhile.
    if (m_localPopupWindow)
    {
        CObject* popup = findObject(*m_localPopupWindow);
        // A name that no longer finds an object counts as closed already, so the toggle goes on to
        // open a popup unless always-close is set.
        if (!popup)
        {
            delete m_localPopupWindow;
            m_localPopupWindow = nullptr;
            setPopupOpen(false);
            if (alwaysClose)
                return nullptr;
        }
        else
        {
            if (CErrorRecord* err = popup->runEventNoArgs(kCloseWindow))
                return wrapError(err, ZEK_HERE, getFullName());
            // Only always-create without always-close gets past this test. A plain toggle ends
            // here with the popup closed and its name forgotten; otherwise the old name is left in
            // place until onPopupCreated replaces it.
            if (!alwaysCreate || alwaysClose)
            {
                delete m_localPopupWindow;
                m_localPopupWindow = nullptr;
                setPopupOpen(false);
                return nullptr;
            }
            closedName = *m_localPopupWindow;
        }
    }

    // A popup of the window tree under that tag: closed when open.
    CViewWindow* window = getWindow();
    // Closing does not erase the map entry. A stale name is harmless to the toggle because it must
    // still resolve to a window, and onPopupCreated overwrites it when the next popup of that tag
    // appears.
    if (CView* topRoot = getTopWindowRootView())
        if (const CString* name = topRoot->m_popupWindows.findValue(tag))
            if (CObject* popup = findObject(*name); popup && dynamic_cast<CViewWindow*>(popup))
            {
                // Closing may free the popup's object: its name is taken first.
                closedName = popup->getFullName();
                if (CErrorRecord* err = popup->runEventNoArgs(kCloseWindow))
                    return wrapError(err, ZEK_HERE, getFullName());
                if (!alwaysCreate)
                    return nullptr;
            }

    // Tested only after the closing steps, so a toggle without a tag can still close the view's
    // own popup.
    if (tag.isEmpty() || !window || !m_windowData)
        return nullptr;

    // The description handed to the opener: the arguments without the toggle's own, and the place.
    CEventArgs description;
    if (args && !description.copyEntriesFrom(*args))
        return makeError(nullptr, ZEK_HERE, getFullName(),
                         "@zekstr_CView_onPopupToggle_NoMemory Out of memory describing the popup.");
    // These are erased from the copy only; the shifts, the width choice and "do-showerror" are
    // still read from args below.
    for (const char* own :
         {"do-showerror", "is-manual-coords", "is-same-width", "shift-x", "shift-y", "tag", "width-modif"})
        description.erase(CString(own));
    description.findOrInsertChars("opener")->setString(getFullName());
    const double s = windowScale();
    const CLayoutRect total = area() ? area()->totalRect() : CLayoutRect();
    double x = 0.0;
    double y = 0.0;
    // Manual shifts count from the window's corner, the others from the view's bottom-left corner.
    // With s = 2, a view at y = 50 of height 30 and a "shift-y" of 4, y is 50 + 30 + 8 = 88.
    if (boolArg(args, "is-manual-coords"))
    {
        x = doubleArg(args, "shift-x") * s;
        y = doubleArg(args, "shift-y") * s;
        description.findOrInsertChars("is-manual-coords")->setInt(1);
    }
    else
    {
        x = total.x + doubleArg(args, "shift-x") * s;
        y = total.y + total.h + doubleArg(args, "shift-y") * s;
    }
    CObject* windowObject = findWindow();
    // The opener wants screen coordinates, so window pixels are scaled back and the origin is
    // added: y = 88 with k = 0.5 and "actual-y" = 200 gives 244.
    const double k = area() ? area()->scale().invPixel : 1.0;
    description.findOrInsertChars("window-x")->setDouble(x * k + windowObject->getAttrDouble("actual-x"));
    description.findOrInsertChars("window-y")->setDouble(y * k + windowObject->getAttrDouble("actual-y"));
    // The width goes out in unscaled units, hence the division by s: a view 300 pixels wide with s
    // = 2 and a "width-modif" of -10 gives (-20 + 300) / 2 = 140.
    if (boolArg(args, "is-same-width"))
        description.findOrInsertChars("popup-width")
            ->setDouble((doubleArg(args, "width-modif") * s + total.w) / s);
    else
        description.findOrInsertChars("popup-width")->setString(CString("compact"));
    description.findOrInsertChars("window-tag")->setString(tag);

    // The counter is raised before the request and stays raised if that fails, so a number is not
    // handed out twice. From a counter of 0 the first name is "popup-1".
    const uint32_t count = m_windowData->getPopupCounter() + 1;
    m_windowData->setPopupCounter(count);
    CString name("popup-");
    name.append(CString::fromInt64(count));

    CString parentName = getFullName();
    // For this tag the parent is the top window's root view instead of the asking view, or an
    // empty name when there is none; "opener" still names the asking view.
    if (tag.equalsChars("ui:spectrum-editor"))
    {
        CView* topRoot = getTopWindowRootView();
        parentName = topRoot ? topRoot->getFullName() : CString();
    }
    if (CErrorRecord* err = m_windowData->openPopupWindow(parentName, tag, name, description, closedName,
                                                          boolArg(args, "do-showerror")))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

// Stores the name that the next onPopupToggle looks up: a local popup's in the view itself,
// another's in the top root view's map, where a newer popup of the same tag replaces the older
// name.
CErrorRecord* CView::onPopupCreated(CEventArgs* args) noexcept
{
    if (boolArg(args, "is-local-popup"))
    {
        const CString name = textArg(args, "window");
        delete m_localPopupWindow;
        m_localPopupWindow = name.isEmpty() ? nullptr : new (std::nothrow) CString(name);
        setPopupOpen(true);
        return nullptr;
    }
    if (CView* topRoot = getTopWindowRootView())
        if (auto* node = topRoot->m_popupWindows.findOrInsert(textArg(args, "window-tag")))
            node->value = textArg(args, "window");
    return nullptr;
}

CErrorRecord* CView::onPopupResult(CEventArgs* args) noexcept
{
    // A result back at its sender, or forwarded too often (views naming each other), stops here.
    const int32_t hops = intArg(args, kHopsArg);
    const CString* source = stringArg(args, "source");
    // Forwarding rewrites "source" each time, so for a forwarded result it matches only when a
    // view is its own target. Two views naming each other, A to B to A, each see the other's name
    // and are stopped by the hop count.
    if ((source && *source == getFullName()) || hops >= kPopupResultHopLimit)
    {
        logPopupLoop(getFullName());
        return nullptr;
    }
    // The commands and the target may release this view: it is not touched again then.
    const LivenessGuard live(this);
    // Copied while the view is known to exist, because the error paths after the command and after
    // the target may run when it has been released.
    const CString fullName = getFullName();
    if (CErrorRecord* err = runCommand(kPopupResult, args))
        return wrapError(err, ZEK_HERE, fullName);
    if (!live.alive())
        return nullptr;

    const CString targetName = getAttrString("popup-result-target");
    CObject* target = targetName.isEmpty() ? this : findObject(targetName);
    if (target)
    {
        // The source and the hop count are changed in a copy, so the caller's arguments keep their
        // own values.
        CEventArgs forwarded;
        if (args && !forwarded.copyEntriesFrom(*args))
            return makeError(nullptr, ZEK_HERE, getFullName(),
                             "@zekstr_CView_onPopupResult_NoMemory Out of memory forwarding the result.");
        forwarded.findOrInsertChars("source")->setString(fullName);
        forwarded.findOrInsertChars(kHopsArg)->setInt(hops + 1);
        if (CErrorRecord* err = target->runEvent(kPopupResult, &forwarded))
            return wrapError(err, ZEK_HERE, fullName);
        if (!live.alive())
            return nullptr;
    }
    // Also reached when the target's name found nothing, so the popup is still asked to close. An
    // error in an earlier step returns before this and leaves the window alone.
    if (CObject* window = findWindow())
        if (CErrorRecord* err = window->runEventNoArgs(CString("popup-close")))
            return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

// --- the error box

bool CView::showErrorMessage(CErrorRecord* error, const CString& title, bool allowCopy) noexcept
{
    CString text;
    // Without a text no box is requested and the caller gets false. True means only that the box
    // was asked for, as openErrorMessage logs its own failures.
    if (!CErrorRecord::takeText(error, text, false))
        return false;
    openErrorMessage(text, title, allowCopy);
    return true;
}

void CView::openErrorMessage(const CString& text, const CString& title, bool allowCopy) noexcept
{
    // Text from outside: stored as it is, never read as references.
    CEventArgs args;
    args.findOrInsertChars("do-showerror")->setInt(0);
    // Without this, a message arriving while the box is open would merely toggle it closed; with
    // it, the old box is closed and a new one requested.
    args.findOrInsertChars("is-popup-toggle-always-create")->setInt(1);
    args.findOrInsertChars("popup-tag")->setString(getAttrString("win-error-message-tag"));
    if (!title.isEmpty())
        args.findOrInsertChars("title")->setString(title.trimmed());
    args.findOrInsertChars("is-copy-to-clipboard-hidden")->setInt(allowCopy ? 0 : 1);
    args.findOrInsertChars("title-message")->setString(text.trimmed());
    CView* root = m_rootView ? m_rootView : this;
    args.findOrInsertChars("owner-window")->setString(root->getFullName());
    if (CErrorRecord* err = runEvent(CString("popup-toggle"), &args))
        logAndFreeError(wrapError(err, ZEK_HERE, getFullName()));
}

void CView::showSaveError(const CString& text, CErrorRecord* reason) noexcept
{
    showFailure(CString("Not saved"), text, reason);
}

void CView::showFailure(const CString& title, const CString& text, CErrorRecord* reason) noexcept
{
    // The record is logged before takeUserText receives it, so the log has the failure even when
    // no box can be shown.
    CErrorRecord::log(reason);
    CString message(text);
    CString first;
    if (CErrorRecord::takeUserText(reason, first))
    {
        message.append(CString("\n"));
        message.append(first);
    }
    CView* root = m_rootView ? m_rootView : this;
    // Read from the root view, unlike in openErrorMessage, which reads this view's own attribute.
    // With no tag there is nothing to open and the failure stays in the log.
    const CString& tag = root->getAttrString("win-error-message-tag");
    if (tag.isEmpty())
        return;
    // Text from outside: stored as it is, never read as references.
    CEventArgs args;
    args.findOrInsertChars("is-popup-toggle-always-create")->setInt(1);
    args.findOrInsertChars("popup-tag")->setString(tag);
    args.findOrInsertChars("title")->setString(title);
    args.findOrInsertChars("title-message")->setString(message);
    args.findOrInsertChars("text-alignment")->setString(CString("left"));
    args.findOrInsertChars("is-text-wrapped")->setInt(1);
    args.findOrInsertChars("window-alignment")->setString(CString("center"));
    args.findOrInsertChars("owner-window")->setString(root->getFullName());
    widenForLongText(args, message.length());
    if (CErrorRecord* err = runEvent(CString("popup-toggle"), &args))
        logAndFreeError(wrapError(err, ZEK_HERE, getFullName()));
}

void CView::widenForLongText(CEventArgs& args, int32_t length) noexcept
{
    // The window's 376-unit text holds some 56 characters a line and 9 lines within the main window's
    // height; a longer text (whole folders and the command that names them again) takes a wider window, by
    // steps of 200 units, up to 1000 (the width of a screen at 140 %), before its lines run below the button.
    constexpr int32_t kLineChars = 56;
    constexpr int32_t kLines = 9;
    constexpr int32_t kStep = 200;
    constexpr int32_t kWidest = 1000;
    int32_t width = 400;
    // The division comes before the multiplication by lines, so a line counts whole characters
    // only: 400 holds 56 * 9 = 504, 600 holds 85 * 9 = 765 and 800 holds 115 * 9 = 1035. A text of
    // 900 characters therefore gets 800. The 64-bit product cannot overflow for a long text.
    while (width < kWidest && int64_t(length) > int64_t(kLineChars) * (width - 24) / 376 * kLines)
        width += kStep;
    // At the starting width no size arguments are sent. Otherwise the three move together: a width
    // of 600 gives a message width of 576 and a close-button left of 482.
    if (width == 400)
        return;
    args.findOrInsertChars("width")->setInt(width);
    args.findOrInsertChars("message-width")->setInt(width - 24);
    args.findOrInsertChars("close-left")->setInt(width - 118);
}

} // namespace zek
