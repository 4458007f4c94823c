// The update handler's default: the debug line and the text form of a rectangle.
#include "CViewAreaUpdateHandler.h"

#include "CConsole.h"

namespace zek
{

namespace
{

// Works in whole hundredths: 40.125 becomes 4012.5, rounds to 4013 and prints as 40.13.
CString twoDecimals(double v) noexcept
{
    return CString::fromFixedPoint(roundToI64(v * 100.0), 2);
}

} // namespace

void rectToText(CString& out, const CLayoutRect& rect) noexcept
{
    out = CString("(", twoDecimals(rect.x));
    out.append(" ");
    out.append(twoDecimals(rect.y));
    out.append("; ");
    out.append(twoDecimals(rect.w));
    out.append(" x ");
    out.append(twoDecimals(rect.h));
    out.append(")");
}

CErrorRecord* CViewAreaUpdateHandler::handleViewAreaUpdate(const CLayoutRect& total,
                                                           const CLayoutRect& clip) noexcept
{
    // Tested first, so a view without the flag builds no texts.
    if (!m_debug)
        return nullptr;
    CString totalText;
    rectToText(totalText, total);
    // Stays "no" when the clip nearly equals the total, so a rectangle in the log means the two
    // differ. A hidden area, told the same zeros twice, therefore logs Clip=no.
    CString clipText("no");
    if (!clip.nearlyEquals(total))
        rectToText(clipText, clip);
    // The %s fields below take narrow text, so all three strings are converted first.
    const CString name = m_name.toNarrow();
    const CString totalNarrow = totalText.toNarrow();
    const CString clipNarrow = clipText.toNarrow();
    CConsole::printLine("handleViewAreaUpdate \"%s\" Total=%s Clip=%s", name.narrowText(),
                        totalNarrow.narrowText(), clipNarrow.narrowText());
    return nullptr;
}

CErrorRecord* CViewAreaUpdateHandler::updateCompactSize() noexcept
{
    return nullptr;
}

} // namespace zek
