/*
 * Keeps the state that the windows of one tree share: which are registered, open, main or popup,
 * the timer groups, and whether the cursor is hidden. Windows are remembered by full name and
 * looked up in the object tree on use, so no window pointer is kept that could outlive its window.
 * Registering and unregistering recompute which windows a modal one blocks, while opening and
 * closing maintain the "window" attribute naming the current window. Closing a tree and requesting
 * a popup are passed to the closer and opener linked in initChilds(), which must run first.
 */
#include "CWindowSharedData.h"

#include "CConsole.h"
#include "CModuleClock.h"
#include "CSectorMap.h"
#include "CUIPlatform.h"
#include "CUpdateTimer.h"
#include "CView.h"
#include "CWindowCloser.h"
#include "CWindowOpener.h"
#include "CWindowRenderer.h"

namespace zek
{

namespace
{

// One log line, with " // " and the object's full name when it has one.
void logSharedLine(CObject* object, const char* text) noexcept
{
    const CString& name = object->getFullName();
    if (name.isEmpty())
        CConsole::printLine("%s", text);
    else
        CConsole::printLine("%s // %s", text, name.toNarrow().narrowText());
}

} // namespace

CErrorRecord* CWindowSharedData::initChilds() noexcept
{
    if (CErrorRecord* err = CObject::initChilds())
        return wrapError(err, ZEK_HERE, getFullName());
    m_windowCloser.init(this, CString(".window-closer"), CString::empty, this, CString::empty);
    m_windowCloser.reportMissing = 1;
    m_windowOpener.init(this, CString(".window-opener"), CString::empty, this, CString::empty);
    m_windowOpener.reportMissing = 1;
    updateClock();
    return nullptr;
}

// A timer group that leaves the tree must lose its map entry too, or findTimerGroup() would return
// a pointer to a removed object. The loop stops after the erase because the node it stands on is
// gone.
void CWindowSharedData::removeChild(CObject* child) noexcept
{
    for (auto* node = m_timerGroups.first(); node; node = m_timerGroups.next(node))
    {
        if (node->value == child)
        {
            m_timerGroups.eraseNode(node);
            break;
        }
    }
    CObject::removeChild(child);
}

CUpdateTimerGroup* CWindowSharedData::findTimerGroup(int32_t intervalMs) const noexcept
{
    auto* node = m_timerGroups.find(intervalMs);
    return node ? node->value : nullptr;
}

// Timers with equal intervals share one group: two timers of 40 ms lead to one group child,
// created by the first of them.
CErrorRecord* CWindowSharedData::registerUpdateTimer(CUpdateTimer* timer) noexcept
{
    const int32_t ms = timer->intervalMs();
    CUpdateTimerGroup* group = findTimerGroup(ms);
    if (!group)
    {
        CAttrMap attrs;
        attrs.findOrInsertChars("interval")->setInt(ms);
        if (CErrorRecord* err =
                createChild(group, CString("ui:update-timer-group"), CString("group-timer"), true, &attrs))
        {
            // A group made but failing its phases is not kept.
            if (group)
                group->release();
            return wrapError(err, ZEK_HERE, getFullName());
        }
        // The map entry is made only after the group was created in full. If the insert fails, the
        // group is released, so no group stays that the map doesn't know.
        auto* node = m_timerGroups.findOrInsert(ms);
        if (!node)
        {
            group->release();
            return makeError(nullptr, ZEK_HERE, getFullName(),
                             "@zekstr_CWindowSharedData_registerUpdateTimer_NoMemory Out of memory.");
        }
        node->value = group;
    }
    group->addTimer(timer);
    return nullptr;
}

// The group is found by the timer's current interval, so the interval must still be the one it was
// registered with.
void CWindowSharedData::unregisterUpdateTimer(CUpdateTimer* timer) noexcept
{
    auto* node = m_timerGroups.find(timer->intervalMs());
    if (!node)
        return;
    CUpdateTimerGroup* group = node->value;
    group->removeTimer(timer);
    if (group->timerCount() > 0)
        return;
    // The entry goes before the group does. A timer registered for this interval while a ticking
    // group still awaits its release therefore gets a new group, not the dying one.
    m_timerGroups.eraseNode(node);
    // A group passing its tick on is inside its own handler: it goes after the current event.
    if (group->isTicking())
        group->releaseBridged();
    else
        group->release();
}

namespace
{

// Whether a root view's full name is inside (a descendant of) another's.
bool isInside(const CString& name, const CString& outer) noexcept
{
    // The dot check keeps siblings with a common prefix apart: "a.bcd" is not inside "a.b", but
    // "a.b.c" is. A name is not inside itself, so callers test for the same root separately.
    if (name.length() <= outer.length() + 1 || name.charAt(outer.length()) != '.')
        return false;
    return name.substr(0, outer.length()).compare(outer) == 0;
}

} // namespace

CErrorRecord* CWindowSharedData::registerWindow(CWindowRenderer* window) noexcept
{
    if (!m_windows.add(window->getFullName()))
        return makeError(nullptr, ZEK_HERE, getFullName(),
                         "@zekstr_CWindowSharedData_registerWindow_NoMemory Out of memory.");
    // The new window may be modal, or may open outside a modal one, so the blocking is worked out
    // again for all windows.
    if (CErrorRecord* err = updateBlockedWindows())
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CWindowSharedData::unregisterWindow(CWindowRenderer* window) noexcept
{
    const CString& name = window->getFullName();
    // The name must leave the list before the recompute; otherwise a closing modal window would go
    // on blocking the others.
    m_windows.removeAt(m_windows.indexOf(name));
    if (CErrorRecord* err = updateBlockedWindows())
        return wrapError(err, ZEK_HERE, getFullName());
    if (!m_mainWindowPath.isEmpty() && m_mainWindowPath.compare(name) == 0)
    {
        m_mainWindowPath.assign(CString::empty);
        // Losing a main window of its own ends the program through the terminator, if one is set.
        // An embedded one sits in a host's window, so only its path is cleared.
        if (!window->isEmbedded() && m_terminator)
            m_terminator->terminate();
    }
    return nullptr;
}

CErrorRecord* CWindowSharedData::updateBlockedWindows() noexcept
{
    // All windows are resolved before an attribute is written, so a failed lookup leaves the
    // blocked marks as they were.
    CArray<CWindowRenderer*> windows;
    for (int i = 0; i < m_windows.count(); ++i)
    {
        CWindowRenderer* w = nullptr;
        if (CErrorRecord* err = findObjectChecked(w, m_windows[i]))
            return wrapError(err, ZEK_HERE, getFullName());
        windows.add(w);
    }
    // The last registered modal window wins. With a main window, modal A and modal B inside A, B
    // stays usable and both the main window and A are blocked.
    CView* modal = nullptr;
    for (CWindowRenderer* w : windows)
        if (w->rootView() && w->rootView()->getAttrBool("is-modal-window"))
            modal = w->rootView();
    const CString blocked("is-blocked");
    for (CWindowRenderer* w : windows)
    {
        CView* root = w->rootView();
        if (!root)
            continue;
        // The value is written for each window that has a root view, also when it is 0, which is
        // how windows are unblocked after the modal one has gone.
        int32_t value = 0;
        if (modal && root != modal && !isInside(root->getFullName(), modal->getFullName()))
            value = 1;
        if (CErrorRecord* err = root->setAttrInt(blocked, value, true))
            return wrapError(err, ZEK_HERE, getFullName());
    }
    // The hint and the hovered view may belong to a window that has just been blocked, so both are
    // dropped.
    if (modal)
    {
        if (CErrorRecord* err = setHintSource(nullptr, nullptr))
            return wrapError(err, ZEK_HERE, getFullName());
        if (CErrorRecord* err = setHoverView(static_cast<CView*>(nullptr)))
            return wrapError(err, ZEK_HERE, getFullName());
    }
    return nullptr;
}

// Lists the root views of the window and of the windows inside it in closing order: modal ones
// first, and within each pass the last registered first. For a main window, a modal dialog M and
// then a panel P, both inside it, the order is M, P, main. A window without a root view gives an
// empty list.
CErrorRecord* CWindowSharedData::collectWindowTree(CWindowRenderer* window, CStringList& rootViews) noexcept
{
    rootViews.clear();
    CView* top = window->rootView();
    if (!top)
        return nullptr;
    const CString topName = top->getFullName();
    for (const bool modalPass : {true, false})
    {
        for (int i = m_windows.count() - 1; i >= 0; --i)
        {
            CWindowRenderer* w = nullptr;
            if (CErrorRecord* err = findObjectChecked(w, m_windows[i]))
                return wrapError(err, ZEK_HERE, getFullName());
            CView* root = w->rootView();
            if (!root)
                continue;
            const CString& name = root->getFullName();
            if (root != top && !isInside(name, topName))
                continue;
            if (root->getAttrBool("is-modal-window") == modalPass)
                rootViews.add(name);
        }
    }
    return nullptr;
}

// The names are collected in full before the closer starts, so windows that unregister during the
// closing cannot disturb the walk over m_windows.
CErrorRecord* CWindowSharedData::closeWindowTree(CWindowRenderer* window) noexcept
{
    CStringList rootViews;
    if (CErrorRecord* err = collectWindowTree(window, rootViews))
        return wrapError(err, ZEK_HERE, getFullName());
    // The close queue is the window closer's: a tree without one cannot close its windows.
    CWindowCloser* closer = m_windowCloser.resolve();
    if (!closer)
        return makeError(
            nullptr, ZEK_HERE, getFullName(),
            "@zekstr_CWindowSharedData_closeWindowTree_NoWindowCloser Unable to find window closer.");
    const int32_t queueId = closer->createQueue(window->getFullName());
    for (int i = 0; i < rootViews.count(); ++i)
        closer->addToQueue(queueId, rootViews[i]);
    if (CErrorRecord* err = closer->processQueue(queueId))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

void CWindowSharedData::setMainWindow(CWindowRenderer* window) noexcept
{
    m_mainWindowPath.assign(window ? window->getFullName() : CString::empty);
}

CWindowRenderer* CWindowSharedData::getMainWindow() noexcept
{
    return m_mainWindowPath.isEmpty() ? nullptr
                                      : dynamic_cast<CWindowRenderer*>(findObject(m_mainWindowPath));
}

// Opener and popup are replaced together, so the opener path never stays behind from an earlier
// popup. Null for either stores an empty path.
void CWindowSharedData::setPopupWindow(CObject* opener, CWindowRenderer* popup) noexcept
{
    m_popupOpenerPath.assign(opener ? opener->getFullName() : CString::empty);
    m_popupWindowPath.assign(popup ? popup->getFullName() : CString::empty);
}

// Looked up anew on each call, so callers must expect null even after a popup was recorded.
CWindowRenderer* CWindowSharedData::getPopupWindow() noexcept
{
    return m_popupWindowPath.isEmpty() ? nullptr
                                       : dynamic_cast<CWindowRenderer*>(findObject(m_popupWindowPath));
}

CView* CWindowSharedData::getPopupRootView() noexcept
{
    CWindowRenderer* popup = getPopupWindow();
    return popup ? popup->rootView() : nullptr;
}

namespace
{

const char kCurrentWindowAttr[] = "window";

} // namespace

// When the path is already the current one, the attribute is not set again.
CErrorRecord* CWindowSharedData::nameCurrentWindow(const CString& path) noexcept
{
    if (getAttrString(kCurrentWindowAttr).compare(path) == 0)
        return nullptr;
    if (CErrorRecord* err = setAttrFromLiteralText(CString(kCurrentWindowAttr), path, true))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CWindowSharedData::windowOpened(CWindowRenderer* window) noexcept
{
    const CString& name = window->getFullName();
    // A name already listed keeps its place, so the list has no duplicates and runs in order of
    // opening. windowClosed() relies on that order.
    if (m_openedWindows.indexOf(name) < 0 && !m_openedWindows.add(name))
        return makeError(nullptr, ZEK_HERE, getFullName(),
                         "@zekstr_CWindowSharedData_windowOpened_NoMemory Out of memory.");
    if (CErrorRecord* err = nameCurrentWindow(name))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CWindowSharedData::windowClosed(CWindowRenderer* window) noexcept
{
    const CString name(window->getFullName());
    const int at = m_openedWindows.indexOf(name);
    // A window that is not listed, for instance one closed a second time, changes nothing.
    if (at < 0)
        return nullptr;
    m_openedWindows.removeAt(at);
    // Closing a window in the background leaves the current one alone. With A, B and C opened and
    // C current, closing B keeps C, and closing C after that makes A current.
    if (getAttrString(kCurrentWindowAttr).compare(name) != 0)
        return nullptr;
    // The newest other window that is still open (one that left the tree unseen is passed over).
    for (int i = m_openedWindows.count() - 1; i >= 0; --i)
    {
        auto* other = dynamic_cast<CWindowRenderer*>(findObject(m_openedWindows[i]));
        if (other && other->isOpened())
        {
            if (CErrorRecord* err = nameCurrentWindow(m_openedWindows[i]))
                return wrapError(err, ZEK_HERE, getFullName());
            return nullptr;
        }
    }
    // With no open window left, the attribute becomes empty.
    if (CErrorRecord* err = nameCurrentWindow(CString::empty))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

// Only a window that is both open and listed can become current. The list is not reordered, so the
// fallback in windowClosed() still goes by opening order, not by last use.
CErrorRecord* CWindowSharedData::setCurrentWindow(CWindowRenderer* window) noexcept
{
    if (!window || !window->isOpened())
        return nullptr;
    const CString& name = window->getFullName();
    if (m_openedWindows.indexOf(name) < 0)
        return nullptr;
    if (CErrorRecord* err = nameCurrentWindow(name))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

void CWindowSharedData::updateClock() noexcept
{
    // The difference is taken in integer nanoseconds and then turned into seconds since the
    // module's start.
    m_activityTime = double(monotonicRawNanos() - moduleStartClock()) * 1e-9;
}

// Hides are counted, so nested callers don't disturb each other: after two hides one show leaves
// the count at 1 and the cursor hidden, and the second show brings it back. The platform is told
// only when the hidden state changes, not on each call.
void CWindowSharedData::showCursor(bool show) noexcept
{
    if (!show)
        ++m_hidInfo.cursorHideCounter;
    else
    {
        // Each show must pair with an earlier hide; one without a partner is logged.
        if (m_hidInfo.cursorHideCounter <= 0)
            logSharedLine(this, "ERROR: Number of cursor hide/show calls mismatch");
        --m_hidInfo.cursorHideCounter;
    }
    if (m_hidInfo.cursorHideCounter > 0 && !m_hidInfo.cursorHidden)
    {
        m_hidInfo.cursorHidden = true;
        if (m_platform)
            m_platform->setCursorHidden(true);
    }
    else if (m_hidInfo.cursorHideCounter == 0 && m_hidInfo.cursorHidden)
    {
        m_hidInfo.cursorHidden = false;
        if (m_platform)
            m_platform->setCursorHidden(false);
    }
}

bool CPlatformHIDQuery::queryHIDState(CHIDSystemState& state) noexcept
{
    CUIInputState input;
    // On failure the caller's state is left untouched, so it must check the result before reading
    // it.
    if (!platform || !platform->queryInput(input))
        return false;
    state.x = input.x;
    state.y = input.y;
    state.alt = input.alt;
    state.ctrl = input.ctrl;
    state.shift = input.shift;
    state.buttonL = input.buttonL;
    state.buttonR = input.buttonR;
    return true;
}

// Drops all outstanding hides at once, whatever their number. CWindowRenderer::closeWindow() calls
// this so that a window closed while the cursor is hidden doesn't leave it hidden.
void CWindowSharedData::showCursorForced() noexcept
{
    if (m_hidInfo.cursorHideCounter <= 0)
        return;
    logSharedLine(this, "Cursor is hidden in showCursorForced()");
    if (m_platform)
        m_platform->setCursorHidden(false);
    m_hidInfo.cursorHideCounter = 0;
    m_hidInfo.cursorHidden = false;
}

CViewSectorMap* CWindowSharedData::createSectorMap() noexcept
{
    return new CSectorMap();
}

// This only hands the request to the window opener; success means that the opener accepted it
// without an error. A tree whose opener link doesn't resolve gets an error record.
CErrorRecord* CWindowSharedData::openPopupWindow(const CString& parentName, const CString& windowTag,
                                                 const CString& windowName, const CAttrMap& description,
                                                 const CString& closedPopupName, bool showErrors) noexcept
{
    if (CWindowOpener* opener = m_windowOpener.resolve())
    {
        if (CErrorRecord* err = opener->requestWindow(parentName, windowTag, windowName, description,
                                                      closedPopupName, showErrors))
            return wrapError(err, ZEK_HERE, getFullName());
        return nullptr;
    }
    return makeError(
        nullptr, ZEK_HERE, getFullName(),
        "@zekstr_CWindowSharedData_openPopupWindow_NoWindowOpener Unable to find window opener.");
}

} // namespace zek
