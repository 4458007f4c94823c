/*
 * Checks a web address and starts xdg-open with it. The event handler reads the attribute, passes
 * it through browserAddress, looks for the program and starts a helper process; a failure at any
 * step is logged and ends the event. One helper member serves every opening, so it is detached
 * before each new start.
 */
#include "CURLOpener.h"

#include "CClassInfo.h"

namespace zek
{

namespace
{

// Whether text starts with the ASCII prefix, letters compared without case.
bool startsWithNoCase(const CString& text, const char* prefix) noexcept
{
    int i = 0;
    for (; prefix[i]; ++i)
    {
        // A text shorter than the prefix is no match.
        if (i >= text.length())
            return false;
        char32 c = text.charAt(i);
        if (c >= 'A' && c <= 'Z')
            c = c - 'A' + 'a';
        if (c != char32(prefix[i]))
            return false;
    }
    return true;
}

} // namespace

void CURLOpener::initClassInfo(CClassInfo* info) noexcept
{
    using C = CURLOpener;
    CObject::initClassInfo(info);
    info->addEvent("open-url", &eventThunk<C, &C::onOpenUrl>);
}

bool CURLOpener::browserAddress(const CString& url, CString& out) noexcept
{
    if (!startsWithNoCase(url, "http://") && !startsWithNoCase(url, "https://"))
        return false;
    // Built up as the characters are checked, so after a refusal it may hold part of the address;
    // use it only when the result is true.
    out = CString();
    for (int i = 0; i < url.length(); ++i)
    {
        const char32 c = url.charAt(i);
        if (c < 0x20 || c == 0x7F)
            return false;
        if (c == ' ')
            out.append("%20");
        else
            out.appendCodePoint(c);
    }
    return true;
}

CErrorRecord* CURLOpener::onOpenUrl() noexcept
{
    const CString& url = getAttrString("url");
    CString address;
    if (!browserAddress(url, address))
    {
        logAndFreeError(makeError(nullptr, ZEK_HERE, getFullName(),
                                  "@zekstr_CURLOpener_onOpenUrl_Refused Only web addresses (http, https) "
                                  "are opened; '%1' is not opened.",
                                  url));
        return nullptr;
    }
    if (!CHelperProcess::isOnPath("xdg-open"))
    {
        logAndFreeError(makeError(nullptr, ZEK_HERE, getFullName(),
                                  "@zekstr_CURLOpener_onOpenUrl_NoProgram No program to open web pages "
                                  "found (install xdg-utils)."));
        return nullptr;
    }
    // An earlier start still running goes on unwatched (reaped on later ticks).
    m_helper.detach();
    CStringList argv;
    argv.addChars("xdg-open");
    argv.add(address);
    if (CErrorRecord* err = m_helper.start(argv, false, this))
        logAndFreeError(wrapError(err, ZEK_HERE, getFullName()));
    return nullptr;
}

CURLOpener::~CURLOpener()
{
    // The browser's start is the user's: it goes on after the editor closes.
    m_helper.detach();
}

// The exit status and output are ignored; opening ends, for this object, with the start.
void CURLOpener::helperFinished(CHelperProcess*, int, const CString&) noexcept
{
}

} // namespace zek
