// The value syntax of the views' size and border attributes: which words and numbers "width", "height",
// "min-*", "max-*" and "compact-*" accept and which area setter each text selects, and the border items of
// "inner-border", "outer-border", "opaque-border" and "spread". The placement layer (CViewBasePlacement)
// reads a text here and then calls the CViewArea setter named by the result.
//
// Numbers are the framework's number texts (parseDouble: sign, digits, '.' or ',', exponent); a text that is
// not wholly a number counts as 0, never as an error. A percentage is any text ending in '%': the number
// before it times 0.01, never scaled or clamped here. Keywords compare exactly and case-sensitively.
//
// Threads: pure functions, callable from any thread. Failure: size texts answer an error kind that the
// caller turns into its error record; border texts only log (one console line) and keep what they read.
#pragma once

#include "CString.h"

#include <cstdint>

namespace zek
{

class CViewSizeSyntax
{
public:
    // The area setter a size text selects (the width or height twin, by the attribute).
    enum Setter : int32_t
    {
        kSetNothing = 0,
        kSetBalanced = 1,
        kSetFullSimple = 2,
        kSetCompact = 3,
        kSetCompactPercent = 4,
        kSetPercent = 5,
        kSetFixed = 6,
    };
    // What is wrong with a size text.
    enum Fault : int32_t
    {
        kFaultNone = 0,
        kFaultEmpty = 1,      // "Width cannot be empty." / "Height cannot be empty."
        kFaultBad = 2,        // "Invalid width syntax '%1'."
        kFaultBadCompact = 3, // "Invalid compact width (height) syntax '%1'."
    };
    // The reading of one size text. switchInline asks the caller to move an "inline" view to "top" (width)
    // or "left" (height) first; it is set for "full-simple" and for every "compact *%" text, also for one
    // whose piece count then fails. For kSetCompactPercent the value stays 0 and percentText holds the
    // second piece ("40%"), which the placement layer reads (CViewBasePlacement::parsePercent).
    struct SizeRequest
    {
        Setter setter = kSetNothing;
        double value = 0.0;
        CString percentText;
        bool switchInline = false;
        Fault fault = kFaultNone;
    };

    // "width" and "height": "balanced", "full-simple", "compact", "compact <n>%" (exactly one blank), a
    // percentage or a number (times the total scale). Texts starting with 'f', 'c' or 'b' that are none of
    // the keyword forms are kFaultBad.
    static SizeRequest readSize(const CString& text, double totalScale) noexcept;
    // "min-width" and "min-height": "balanced", "compact", a percentage, else a number times the scale.
    static SizeRequest readMinSize(const CString& text, double totalScale) noexcept;
    // "max-width" and "max-height": a percentage, else a number times the scale.
    static SizeRequest readMaxSize(const CString& text, double totalScale) noexcept;
    // "compact-width" and "compact-height": "auto" selects nothing, else a number times the scale
    // (kSetFixed).
    static SizeRequest readCompactSize(const CString& text, double totalScale) noexcept;

    // The whole text as a number, 0 when it is not one.
    static double readNumber(const CString& text) noexcept;
    // True when the text ends with '%'.
    static bool isPercentText(const CString& text) noexcept;
    // The text without its last character as a number, times 0.01 (0 when it is not a number).
    static double readPercent(const CString& text) noexcept;

    // The four amounts of a border text (0 for every side no item reaches). Items are separated by blanks;
    // each is '*' (add instead of set) and side letters L T R B in either case, in any order, then the
    // amount; no side letter means all four. The amount loses one leading '+' and may hold only digits, '.'
    // and '-': any other character logs "Invalid border syntax: '<text>' (2)" (with " // <viewName>" when
    // the name is not empty) and ends the parse, keeping the items before it. scale multiplies each amount
    // (before rounding half away from zero when round is set).
    struct Borders
    {
        double left = 0.0;
        double top = 0.0;
        double right = 0.0;
        double bottom = 0.0;
    };
    static Borders readBorders(const CString& text, bool round, double scale,
                               const CString& viewName) noexcept;
};

} // namespace zek
