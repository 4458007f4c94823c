// The text view that remembers when the user last opened the update-check page ("ui:last-check-date"). Its
// "title" is a format such as "(last checked on %date%)": it shows the stored date in place of "%date%",
// or nothing before the first check. On the event "check" (a button or link of the data) it has its URL
// opener child (".url-opener", "ui:url-opener" of the windows room) open the page, records today's date as
// the global settings item "last-check-date" ("Mar 5, 2025": local time, month names in English whatever
// the locale) and shows it. Everything else is the text view's.
//
// Life cycle: initChilds reads the format and the stored date; the date survives the editor and the host.
// Threads: the main thread. Failure: error records with the location "Sources/UI/CLastCheckDate" and the
// view's full name; a missing opener is reported by its reference and the date is still recorded.
#pragma once

#include "CErrorRecord.h"
#include "CTarget.h"
#include "CTextView.h"

#include <ctime>

namespace zek
{

class CLastCheckDate : public CTextView
{
public:
    using Clock = time_t (*)();

    static CObject* create() noexcept { return new CLastCheckDate(); }
    // The text view's entries and the event "check".
    static void initClassInfo(CClassInfo* info) noexcept;

    // The text view's, then the opener's reference, the format and the stored date, and the text.
    [[nodiscard]] CErrorRecord* initChilds() noexcept override;
    // Opens the page, records today's date, shows it.
    [[nodiscard]] virtual CErrorRecord* onCheck() noexcept;
    // "title": empty before the first check, else the format with every "%date%" replaced by the date.
    [[nodiscard]] CErrorRecord* updateText() noexcept;

    // The date text of a moment in local time ("Mar 5, 2025"); empty when it cannot be read.
    static CString dateText(time_t when) noexcept;
    // Where "now" comes from (time by default; tests fix it).
    static void setClock(Clock clock) noexcept;

private:
    CString m_lastCheckDate;
    CString m_titleFormat;
    CTarget<CObject*> m_urlOpener;
};

} // namespace zek
