// The invisible object of the interface tree that opens a web address in the user's browser
// ("ui:url-opener"): on the event "open-url" it hands its attribute "url" to xdg-open, found on PATH, as
// one argument (CHelperProcess: no shell reads it). Only "http:" and "https:" addresses are opened, and none
// holding a control character (a newline, a tab ...); any other is refused with a log line. Spaces become
// "%20". The helper's end is picked up on later main-loop ticks; the event returns at once.
//
// Life cycle: made with the tree; an xdg-open still running when it goes runs on (reaped on later ticks).
// Threads: the main thread. Failure: "open-url" reports nothing to its sender: a refused address, a missing
// xdg-open or a failed start is logged with the location "Sources/UI/CURLOpener" and the opener's full name.
#pragma once

#include "CErrorRecord.h"
#include "CHelperProcess.h"
#include "CObject.h"

namespace zek
{

class CURLOpener : public CObject, public CHelperProcessListener
{
public:
    static CObject* create() noexcept { return new CURLOpener(); }
    // The plain object's entries and the event "open-url".
    static void initClassInfo(CClassInfo* info) noexcept;
    ~CURLOpener() override;

    // Opens "url" (see the file comment); always null.
    [[nodiscard]] virtual CErrorRecord* onOpenUrl() noexcept;
    // The address as the browser gets it: spaces as "%20"; false when it is refused (not http or https, or
    // holding a control character).
    static bool browserAddress(const CString& url, CString& out) noexcept;

    void helperFinished(CHelperProcess* helper, int status, const CString& output) noexcept override;
    const CHelperProcess& helper() const noexcept { return m_helper; }

private:
    CHelperProcess m_helper;
};

} // namespace zek
