/*
 * Turns the texts of size and border attributes into plain results for a caller to apply, without
 * touching a view. A size reader tries its keywords and percentage form, if it has them, and takes
 * the rest as a number times the scale. Of the size readers only readSize reports faults; in the
 * others an unknown word ends as a fixed size of 0. readBorders applies its items from left to
 * right to one result, so a later item can replace or add to an earlier one.
 */
#include "CViewSizeSyntax.h"

#include "CConsole.h"
#include "CRounding.h"
#include "CStringList.h"
#include "CSystem.h"

namespace zek
{

namespace
{

CViewSizeSyntax::SizeRequest request(CViewSizeSyntax::Setter setter, double value = 0.0) noexcept
{
    CViewSizeSyntax::SizeRequest r;
    r.setter = setter;
    r.value = value;
    return r;
}

CViewSizeSyntax::SizeRequest fault(CViewSizeSyntax::Fault f) noexcept
{
    // The setter stays kSetNothing, so a faulty result selects no area setter.
    CViewSizeSyntax::SizeRequest r;
    r.fault = f;
    return r;
}

// Narrower than what readNumber accepts: a comma or an exponent letter is refused, so "1,5" ends a
// border parse.
bool isAmountChar(char32 c) noexcept
{
    return (c >= '0' && c <= '9') || c == '.' || c == '-';
}

void logBorderSyntax(const CString& text, const CString& viewName) noexcept
{
    CString line("Invalid border syntax: '", text);
    line.append("' (2)");
    if (!viewName.isEmpty())
    {
        line.append(" // ");
        line.append(viewName);
    }
    CConsole::print(line.toNarrow().narrowText(), true);
}

} // namespace

double CViewSizeSyntax::readNumber(const CString& text) noexcept
{
    bool ok = false;
    const double v = parseDouble(text, &ok);
    // Callers cannot tell a real 0 from unreadable text.
    return ok ? v : 0.0;
}

bool CViewSizeSyntax::isPercentText(const CString& text) noexcept
{
    return !text.isEmpty() && text.charAt(text.length() - 1) == '%';
}

double CViewSizeSyntax::readPercent(const CString& text) noexcept
{
    // The last character is dropped unseen, so callers test isPercentText first, which also rules
    // out empty text. "37.5%" gives 0.375.
    return readNumber(text.substr(0, text.length() - 1)) * 0.01;
}

CViewSizeSyntax::SizeRequest CViewSizeSyntax::readSize(const CString& text, double totalScale) noexcept
{
    // The switch below reads the first character, so empty text has to leave here.
    if (text.isEmpty())
        return fault(kFaultEmpty);
    // The first letter decides the branch for good: "b50%" is a fault although it ends in '%',
    // while "Balanced" with a capital reaches the default branch and becomes a fixed 0.
    switch (text.charAt(0))
    {
        case 'f':
        {
            if (!text.equalsChars("full-simple"))
                return fault(kFaultBad);
            SizeRequest r = request(kSetFullSimple);
            r.switchInline = true;
            return r;
        }
        case 'c':
        {
            if (text.equalsChars("compact"))
                return request(kSetCompact);
            // The wildcard also lets through texts with further blanks, so the pieces are counted
            // afterwards: "compact 40%" has two and passes, "compact 10 40%" has three and gives
            // kFaultBadCompact.
            if (!CSystem::matchWildcard(text, CString("compact *%")))
                return fault(kFaultBad);
            CStringList pieces;
            text.split(pieces, ' ', false, true);
            SizeRequest r = pieces.count() == 2 ? request(kSetCompactPercent) : fault(kFaultBadCompact);
            if (pieces.count() == 2)
                r.percentText = pieces[1];
            r.switchInline = true;
            return r;
        }
        case 'b':
            return text.equalsChars("balanced") ? request(kSetBalanced) : fault(kFaultBad);
        default:
            if (isPercentText(text))
                return request(kSetPercent, readPercent(text));
            return request(kSetFixed, readNumber(text) * totalScale);
    }
}

CViewSizeSyntax::SizeRequest CViewSizeSyntax::readMinSize(const CString& text, double totalScale) noexcept
{
    if (text.equalsChars("balanced"))
        return request(kSetBalanced);
    if (text.equalsChars("compact"))
        return request(kSetCompact);
    if (isPercentText(text))
        return request(kSetPercent, readPercent(text));
    return request(kSetFixed, readNumber(text) * totalScale);
}

CViewSizeSyntax::SizeRequest CViewSizeSyntax::readMaxSize(const CString& text, double totalScale) noexcept
{
    if (isPercentText(text))
        return request(kSetPercent, readPercent(text));
    return request(kSetFixed, readNumber(text) * totalScale);
}

CViewSizeSyntax::SizeRequest CViewSizeSyntax::readCompactSize(const CString& text, double totalScale) noexcept
{
    if (text.equalsChars("auto"))
        return request(kSetNothing);
    // There is no percentage branch here, so "40%" is not wholly a number and reads as a fixed 0.
    return request(kSetFixed, readNumber(text) * totalScale);
}

CViewSizeSyntax::Borders CViewSizeSyntax::readBorders(const CString& text, bool round, double scale,
                                                      const CString& viewName) noexcept
{
    Borders b;
    CStringList items;
    text.split(items, ' ', true, true);
    // For "2 *L3" at scale 1 the first item sets all four sides to 2 and the second adds 3 to the
    // left, which ends at 5.
    for (int i = 0; i < items.count(); ++i)
    {
        const CString& item = items[i];
        bool add = false;
        bool left = false, top = false, right = false, bottom = false;
        int pos = 0;
        // Stops at the first character that is neither '*' nor a side letter; pos then marks where
        // the amount starts.
        for (; pos < item.length(); ++pos)
        {
            const char32 c = item.charAt(pos);
            if (c == '*')
                add = true;
            else if (c == 'L' || c == 'l')
                left = true;
            else if (c == 'T' || c == 't')
                top = true;
            else if (c == 'R' || c == 'r')
                right = true;
            else if (c == 'B' || c == 'b')
                bottom = true;
            else
                break;
        }
        if (pos == item.length())
            continue; // no amount: the item changes nothing
        // isAmountChar refuses '+', so one sign is skipped here; a second one ends the parse.
        if (item.charAt(pos) == '+')
            ++pos;
        for (int k = pos; k < item.length(); ++k)
        {
            // Only single characters are checked, not the form of the number: "1-2" passes and
            // then reads as 0.
            if (!isAmountChar(item.charAt(k)))
            {
                logBorderSyntax(text, viewName);
                // Later items are lost as well: "2 Lx 5" returns 2 on every side.
                return b;
            }
        }
        // Scaling and rounding happen per item, before adding: "*1 *1" at scale 1.25 with round
        // set gives 1 + 1 = 2, not 2.5 rounded to 3.
        double amount = readNumber(item.substr(pos)) * scale;
        if (round)
            amount = roundHalfAway(amount);
        if (!left && !top && !right && !bottom)
            left = top = right = bottom = true;
        // A null entry marks a side this item leaves as it was.
        double* sides[4] = {left ? &b.left : nullptr, top ? &b.top : nullptr, right ? &b.right : nullptr,
                            bottom ? &b.bottom : nullptr};
        for (double* side : sides)
            if (side)
                *side = add ? *side + amount : amount;
    }
    return b;
}

} // namespace zek
