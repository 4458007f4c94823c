/*
 * Reads a condition on one or two parameters from attributes and tests values against intervals.
 * For each of the two, init takes either an interval text, which it hands to parseRange, or a
 * plain value when that text is empty. parseRange stores the bounds as whole multiples of a
 * quantum, and contains brings a tested value to the same multiples, so the comparison is between
 * integers.
 */
#include "CAudioProcessBypassStateDef.h"

#include "CRounding.h"
#include "CStringList.h"

#include <cmath>

namespace zek
{

namespace
{

// A bound in quanta; false when the text is no number or its quanta do not fit 32 bits.
bool parseBound(const CString& text, double quantum, int32_t& out) noexcept
{
    bool ok = false;
    const double v = parseDouble(text, &ok);
    if (!ok)
        return false;
    const double q = roundHalfAway(v / quantum);
    // Written as a negated test so that NaN fails it too. It has to come before the cast, which is
    // undefined for a double outside the int32 range.
    if (!(q >= -2147483648.0 && q <= 2147483647.0))
        return false;
    out = int32_t(q);
    return true;
}

} // namespace

bool CAudioBypassStateRange::contains(double v) const noexcept
{
    // With a quantum of 0.5 and an upper bound of 2 quanta, 1.2 gives 2.4, rounds to 2 and still
    // meets an inclusive bound; 1.3 gives 2.6, rounds to 3 and is out.
    const int32_t q = roundToI32(v / quantum);
    const bool lowOk = lowOpen || (lowInclusive ? low <= q : low < q);
    const bool highOk = highOpen || (highInclusive ? q <= high : q < high);
    return lowOk && highOk;
}

bool CAudioProcessBypassStateDef::parseRange(CAudioBypassStateRange& range, const CString& text) noexcept
{
    const int n = text.length();
    if (n < 5)
        return false;
    const char32 open = text.charAt(0);
    const char32 close = text.charAt(n - 1);
    if (open != '[' && open != '(')
        return false;
    if (close != ']' && close != ')')
        return false;
    // Filled apart from the caller's range, which is written once every check has passed.
    CAudioBypassStateRange r;
    r.lowInclusive = open == '[';
    r.highInclusive = close == ']';
    CStringList pieces;
    text.substr(1, n - 2).split(pieces, ';', true, true);
    if (pieces.count() != 2 && pieces.count() != 3)
        return false;
    // The quantum is read before the bounds because parseBound divides by it: "[0;1;0.5]" gives
    // low 0 and high 2.
    if (pieces.count() == 3)
    {
        bool ok = false;
        r.quantum = parseDouble(pieces[2], &ok);
        // The quantum divides every value: it must be a finite number above 0.
        if (!ok || !(r.quantum > 0.0) || !std::isfinite(r.quantum))
            return false;
    }
    if (pieces[0].equalsChars("*"))
        r.lowOpen = 1;
    else if (!parseBound(pieces[0], r.quantum, r.low))
        return false;
    if (pieces[1].equalsChars("*"))
        r.highOpen = 1;
    else
    {
        if (!parseBound(pieces[1], r.quantum, r.high))
            return false;
        // Compared after rounding, so equal quanta pass; "(1;1)" is accepted and then holds no
        // value.
        if (!r.lowOpen && r.low > r.high)
            return false;
    }
    r.valid = 1;
    range = r;
    return true;
}

CErrorRecord* CAudioProcessBypassStateDef::init() noexcept
{
    if (CErrorRecord* err = CObject::init())
        return makeError(err, ZEK_HERE, getFullName(), CString::empty);
    id = getAttrInt("id");
    param = getAttrString("param");
    if (param.isEmpty())
        return makeError(
            nullptr, ZEK_HERE, getFullName(),
            "@zekstr_CAudioProcessBypassStateDef_init_InvalidParam Invalid parameter name specified.");
    const CString& rangeText = getAttrString("range");
    if (rangeText.isEmpty())
        value = getAttrDouble("value");
    else if (!parseRange(range, rangeText))
        return makeError(
            nullptr, ZEK_HERE, getFullName(),
            "@zekstr_CAudioProcessBypassStateDef_init_InvalidRange Invalid 'range' attribute value "
            "'%1' specified.",
            rangeText);
    const CString& andRangeText = getAttrString("and-range");
    if (andRangeText.isEmpty())
        andValue = getAttrDouble("and-value");
    else if (!parseRange(andRange, andRangeText))
        return makeError(
            nullptr, ZEK_HERE, getFullName(),
            "@zekstr_CAudioProcessBypassStateDef_init_InvalidAndRange Invalid 'and-range' attribute "
            "value '%1' specified.",
            andRangeText);
    // Unlike param, an empty and-param is no error.
    andParam = getAttrString("and-param");
    isInverted = getAttrBool("is-inverted") ? 1 : 0;
    return nullptr;
}

} // namespace zek
