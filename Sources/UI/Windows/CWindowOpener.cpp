#include "CWindowOpener.h"

#include "CModuleClock.h"
#include "CView.h"
#include "CWindowRenderer.h"

namespace zek
{

namespace
{
// Fixed location lines of the failures documented with the class's behaviour: an identifier of the failure,
// printed as given wherever the call sits (not a place in this tree).
constexpr const char* kTableWindowOpenerPath = "Sources/UI/CWindowOpener";

// The handler of "update-timer", as the class's information gives it: a failing pass is passed on under the
// fixed line of the class's declaration.
[[nodiscard]] CErrorRecord* updateTimerThunk(CObject* object) noexcept
{
    auto* opener = static_cast<CWindowOpener*>(object);
    CErrorRecord* err = opener->onUpdateTimer();
    return err ? wrapError(err, kTableWindowOpenerPath, 58, opener->getFullName()) : nullptr;
}

// Whether a request still waits for its earlier popup: the popup is there, and it is not a window whose
// close has been performed. Such a window is shut for good and only its root view's posted release is to
// come: a message that replaces another (the same tag, always made) is made at once, in its own request's
// pass, not left to a later pass that finds the release done.
bool isStillOpen(const CObject* earlier) noexcept
{
    const auto* window = dynamic_cast<const CWindowRenderer*>(earlier);
    return earlier && !(window && window->isClosePerformed());
}
} // namespace

void CWindowOpener::initClassInfo(CClassInfo* info) noexcept
{
    CObject::initClassInfo(info);
    info->addEvent("update-timer", &updateTimerThunk);
}

CWindowOpener::~CWindowOpener()
{
    for (Request* r : m_requests)
        delete r;
}

CErrorRecord* CWindowOpener::requestWindow(const CString& parentPath, const CString& windowTag,
                                           const CString& popupName, const CAttrMap& attrs,
                                           const CString& waitPath, bool showErrors) noexcept
{
    Request* request = nullptr;
    for (Request* r : m_requests)
        if (r->parentPath.compare(parentPath) == 0 && r->windowTag.compare(windowTag) == 0)
            request = r;
    if (!request)
    {
        request = new Request();
        if (!request || !m_requests.add(request))
        {
            delete request;
            return makeError(nullptr, ZEK_HERE, getFullName(),
                             "@zekstr_CWindowOpener_requestWindow_NoMemory Out of memory.");
        }
        request->parentPath.assign(parentPath);
        request->windowTag.assign(windowTag);
    }
    request->popupName.assign(popupName);
    request->attrs.clear();
    request->attrs.copyEntriesFrom(attrs);
    request->waitPath.assign(waitPath);
    request->showErrors = showErrors;
    request->requestTime = secondsSinceModuleStart();
    request->waitTimeout = getAttrDouble("wait-timeout");
    if (CErrorRecord* err = onUpdateTimer())
        return wrapError(err, kTableWindowOpenerPath, 46, getFullName());
    return nullptr;
}

CErrorRecord* CWindowOpener::onUpdateTimer() noexcept
{
    // The pass works on the requests taken out of the list: a popup made here may request another one,
    // which then waits in the (new) list behind those that stay.
    CArray<Request*> work(static_cast<CArray<Request*>&&>(m_requests));
    m_requests.clear();
    CArray<uint8_t> done;
    CErrorRecord* failure = nullptr;
    for (int i = 0; i < work.count() && !failure; ++i)
    {
        const Request& r = *work[i];
        const bool earlierOpen = !r.waitPath.isEmpty() && isStillOpen(findObject(r.waitPath));
        if (earlierOpen)
            done.add(secondsSinceModuleStart() - r.requestTime > r.waitTimeout ? 1 : 0);
        else if (CErrorRecord* err = createPopup(r))
            failure = wrapError(err, kTableWindowOpenerPath, 65, getFullName());
        else
            done.add(1);
    }
    // After a failure every request stays as it was.
    CArray<Request*> added(static_cast<CArray<Request*>&&>(m_requests));
    m_requests.clear();
    for (int i = 0; i < work.count(); ++i)
    {
        if (!failure && done[i])
            delete work[i];
        else
            m_requests.add(work[i]);
    }
    for (Request* r : added)
        m_requests.add(r);
    if (failure)
        return failure;
    return updateTimerChild(); // its failure carries its fixed lines
}

CErrorRecord* CWindowOpener::createPopup(const Request& request) noexcept
{
    auto* parentView = dynamic_cast<CView*>(findObject(request.parentPath));
    if (!parentView)
        return nullptr;
    CAttrMap attrs;
    attrs.copyEntriesFrom(request.attrs);
    CObject* popup = nullptr;
    if (CErrorRecord* err =
            parentView->createChild(popup, request.windowTag, request.popupName, true, &attrs))
    {
        if (popup)
            popup->release();
        if (request.showErrors)
        {
            parentView->showErrorMessage(err, CString::empty, false);
            return nullptr;
        }
        return wrapError(err, kTableWindowOpenerPath, 140, getFullName());
    }
    bool isLocalPopup = popup->getAttrBool("is-local-popup");
    if (popup->getAttrBool("is-popup-window"))
    {
        isLocalPopup = true;
        CViewBasePlacement* root = parentView->rootView();
        const CString& windowName = root ? root->getAttrString("window") : CString::empty;
        if (CObject* window = windowName.isEmpty() ? nullptr : findObject(windowName))
        {
            CEventArgs args;
            args.findOrInsertChars("opener")->setString(parentView->getFullName());
            args.findOrInsertChars("popup")->setString(popup->getFullName());
            if (CErrorRecord* err = window->runEvent(CString("popup-changed"), &args))
                return wrapError(err, kTableWindowOpenerPath, 163, getFullName());
        }
    }
    CEventArgs args;
    args.findOrInsertChars("is-local-popup")->setInt(isLocalPopup ? 1 : 0);
    args.findOrInsertChars("window")->setString(popup->getAttrString("window"));
    args.findOrInsertChars("window-tag")->setString(request.windowTag);
    if (CErrorRecord* err = parentView->runEvent(CString("popup-created"), &args))
        return wrapError(err, kTableWindowOpenerPath, 173, getFullName());
    return nullptr;
}

CErrorRecord* CWindowOpener::updateTimerChild() noexcept
{
    if (!m_requests.isEmpty() && !m_timer)
    {
        CAttrMap attrs;
        // Seconds, as given: the data's 0.05 is no whole number.
        attrs.findOrInsertChars("interval")->setDouble(getAttrDouble("update-interval"));
        CObject* timer = nullptr;
        if (CErrorRecord* err = createChild(timer, getAttrString("interval-timer-tag"),
                                            CString("update-timer"), false, &attrs))
        {
            if (timer)
                timer->release();
            return wrapError(wrapError(err, kTableWindowOpenerPath, 100, getFullName()),
                             kTableWindowOpenerPath, 83, getFullName());
        }
        m_timer = timer;
        listenObject(timer->getFullName(), CString("tick"), CString("update-timer"));
    }
    else if (m_requests.isEmpty() && m_timer)
    {
        CObject* timer = m_timer;
        m_timer = nullptr;
        unlistenObject(timer->getFullName(), CString("tick"));
        // The timer may be passing its tick on just now: it goes after the current event.
        timer->releaseBridged();
    }
    return nullptr;
}

} // namespace zek
