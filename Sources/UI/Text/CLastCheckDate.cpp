/*
 * Keeps the date of the last update check in the global settings and shows it through the
 * inherited text view. Start-up loads the format and the stored date; the "check" event opens the
 * page, stores a new date and refreshes the title. Both paths end in updateText, which builds the
 * title from m_titleFormat and m_lastCheckDate.
 */
#include "CLastCheckDate.h"

#include "CAppData.h"
#include "CClassInfo.h"

#include <cstdlib>

namespace zek
{

namespace
{

const CString kItem("last-check-date");

time_t systemNow() noexcept
{
    return time(nullptr);
}

CLastCheckDate::Clock g_clock = &systemNow;

} // namespace

void CLastCheckDate::initClassInfo(CClassInfo* info) noexcept
{
    using C = CLastCheckDate;
    CTextView::initClassInfo(info);
    info->addEvent("check", &eventThunk<C, &C::onCheck>);
}

void CLastCheckDate::setClock(Clock clock) noexcept
{
    g_clock = clock ? clock : &systemNow;
}

CString CLastCheckDate::dateText(time_t when) noexcept
{
    // asctime's form ("Wed Mar  5 14:03:00 2025\n") is English whatever the locale; its pieces between
    // spaces are weekday, month, day, time and year.
    struct tm local
    {
    };
    char text[64] = {};
    if (!localtime_r(&when, &local) || !asctime_r(&local, text))
        return CString();
    const char* pieces[5] = {};
    int count = 0;
    for (char* p = text; *p;)
    {
        // Zeroing the blanks ends the previous piece and also swallows the double space asctime
        // puts before a one-digit day, so "Mar  5" gives "Mar" and "5".
        while (*p == ' ')
            *p++ = 0;
        if (!*p)
            break;
        if (count == 5)
            return CString();
        pieces[count++] = p;
        while (*p && *p != ' ')
            ++p;
    }
    if (count != 5)
        return CString();
    // The year is the last piece and still carries asctime's newline, which is cut here.
    char* year = const_cast<char*>(pieces[4]);
    for (char* p = year; *p; ++p)
        if (*p == '\n')
            *p = 0;
    CString out(pieces[1]);
    out.append(" ");
    out.append(CString::fromInt(int32_t(std::strtol(pieces[2], nullptr, 10))));
    out.append(", ");
    out.append(year);
    return out;
}

CErrorRecord* CLastCheckDate::initChilds() noexcept
{
    if (CErrorRecord* err = CTextView::initChilds())
        return wrapError(err, ZEK_HERE, getFullName());
    m_urlOpener.init(this, CString(".url-opener"), CString::empty, this, CString::empty);
    m_urlOpener.reportMissing = 1;
    // The format must be read before updateText runs, because that overwrites the same "title"
    // attribute with the finished text.
    m_titleFormat = getAttrString("title");
    CAppData::getString(m_lastCheckDate, appDataGlobal(), kItem, CString::empty);
    if (CErrorRecord* err = updateText())
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CLastCheckDate::updateText() noexcept
{
    CString text;
    if (!m_lastCheckDate.isEmpty())
    {
        // Left to right; the search goes on after each inserted date, which is never searched again.
        text = m_titleFormat;
        const CString pattern("%date%");
        for (int from = 0;;)
        {
            const int at = text.find(pattern, from);
            if (at < 0)
                break;
            text.replace(at, pattern.length(), m_lastCheckDate);
            // With "(last checked on %date%)" the match is at 17; an 11-character date moves the
            // next search to 28.
            from = at + m_lastCheckDate.length();
        }
    }
    // The date comes from a settings file: its characters are never read as references.
    if (CErrorRecord* err = setAttrFromLiteralText(CString("title"), text, true))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CLastCheckDate::onCheck() noexcept
{
    if (CObject* opener = m_urlOpener.get())
        opener->runEventBridged(getFullName(), CString("open-url"), nullptr);
    const CString date = dateText(g_clock());
    // An unreadable time leaves the earlier date in place, both in the field and in the settings.
    if (!date.isEmpty())
    {
        m_lastCheckDate = date;
        CAppData::setString(appDataGlobal(), kItem, date, nullptr);
    }
    if (CErrorRecord* err = updateText())
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

} // namespace zek
