// Creates popup windows and popup views on request ("ui:window-opener", found by the shared data at
// ".window-opener"). A request names the view under which the popup is made, the run-time template tag and
// name of the new object, its attributes and, optionally, an earlier popup that is still closing: the popup
// is made at once when that earlier popup is gone, or is a window whose close has been performed (shut, its
// root view's release still posted); otherwise the request waits and is retried at each "tick" of the
// opener's own timer until the earlier popup has gone or "wait-timeout" seconds have passed (then the
// request is dropped). A new popup window is announced to its opener's window ("popup-changed") and
// every new object to the parent view ("popup-created").
//
// Attributes: "wait-timeout" (seconds, 0), "update-interval" (the timer's "interval", seconds, passed as
// given), "interval-timer-tag" (creator tag of the timer, one that fires "tick": the product's opener, in no
// window, has a main-loop timer). The timer child ("update-timer") exists exactly while requests wait.
// Life cycle: made from the data set; the requests and the timer go with it. Threads: the user interface's
// thread only.
// Failure: error records with the location "Sources/UI/CWindowOpener" and the opener's full name; a
// creation error ends the pass and keeps every waiting request (with showErrors it is shown in the error
// box instead and the request is dropped); a parent that is gone or is no view drops its request silently.
#pragma once

#include "CArray.h"
#include "CAttrMap.h"
#include "CErrorRecord.h"
#include "CObject.h"

namespace zek
{

class CWindowOpener : public CObject
{
public:
    static CObject* create() noexcept { return new CWindowOpener(); }
    // The plain object's entries and the event "update-timer".
    static void initClassInfo(CClassInfo* info) noexcept;
    ~CWindowOpener() override;

    // Stores the request (replacing a waiting one of the same parent and tag), stamps it with the time and
    // the wait time-out, then runs a pass at once.
    [[nodiscard]] CErrorRecord* requestWindow(const CString& parentPath, const CString& windowTag,
                                              const CString& popupName, const CAttrMap& attrs,
                                              const CString& waitPath, bool showErrors) noexcept;
    // One pass: each request whose earlier popup is gone is made, each timed-out one dropped; then the
    // timer is made or released.
    [[nodiscard]] virtual CErrorRecord* onUpdateTimer() noexcept;

    int pendingCount() const noexcept { return m_requests.count(); }
    CObject* updateTimer() const noexcept { return m_timer; }

private:
    struct Request
    {
        static void* operator new(size_t size) noexcept { return poolAlloc(size); }
        static void operator delete(void* block) noexcept { poolFree(block); }
        CString parentPath;
        CString windowTag;
        CString popupName;
        CAttrMap attrs;
        CString waitPath;
        bool showErrors = false;
        double requestTime = 0.0;
        double waitTimeout = 0.0;
    };

    [[nodiscard]] CErrorRecord* createPopup(const Request& request) noexcept;
    [[nodiscard]] CErrorRecord* updateTimerChild() noexcept;

    CArray<Request*> m_requests;
    CObject* m_timer = nullptr;
};

} // namespace zek
