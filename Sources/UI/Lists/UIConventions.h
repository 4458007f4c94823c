// The conventions that the editor's lists, group selection, ranges, meters and rulers share, in one place:
// the rounding family and the double tolerance (Core's, included from here), levels in decibels, and how two
// list texts are compared.
//
// - Equal doubles: nearlyEqual (|a - b| <= (|a| + |b|) x 2.2204461e-16; a NaN always differs). Setters and
//   range updates store, announce and lay out only what differs by this test.
// - Index-like values (counts, group numbers, enumerations): roundToI32 (half away from zero, saturating; a
//   NaN gives the caller's fallback, 0 unless stated), never a plain cast. Drawing positions: snapToPixel.
// - Levels: toDecibels.
// - Texts: sameText. List texts may carry an id after a separator (";" in the data): lists show the part
//   before the last separator (splitAtLastSeparator).
//
// Header only; no state. Any thread.
#pragma once

#include "CRounding.h"
#include "CString.h"

#include <cmath>

namespace zek
{

// Added to a level before its logarithm, so that silence reads -300 dB rather than minus infinity.
inline constexpr double kDecibelFloor = 1e-15;

// 20 log10(|x| + 1e-15). A NaN stays NaN.
inline double toDecibels(double x) noexcept
{
    return 20.0 * std::log10(std::fabs(x) + kDecibelFloor);
}

// True when both texts hold the same characters: lengths first, then character by character as code
// points, so an 8-bit and a 32-bit text with the same characters are the same.
inline bool sameText(const CString& a, const CString& b) noexcept
{
    if (a.length() != b.length())
        return false;
    for (int i = 0; i < a.length(); ++i)
    {
        if (a.charAt(i) != b.charAt(i))
            return false;
    }
    return true;
}

// Splits a list text at the last whole occurrence of separator: head before it, tail after it. False, with
// head the whole text and tail empty, when the separator is empty or does not occur.
inline bool splitAtLastSeparator(const CString& text, const CString& separator, CString& head,
                                 CString& tail) noexcept
{
    const int at = separator.isEmpty() ? -1 : text.findLast(separator);
    if (at < 0)
    {
        head = text;
        tail = CString();
        return false;
    }
    head = text.substr(0, at);
    tail = text.substr(at + separator.length());
    return true;
}

} // namespace zek
