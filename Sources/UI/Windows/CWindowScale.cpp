/*
 * Works out the scales of a window and writes them into the record its layout areas share. The
 * visual and pixel scales are checked separately, then updateRecord() multiplies them and stores
 * the products with their inverses. Nothing is kept between calls.
 */
#include "CWindowScale.h"

#include "CAttrMap.h"
#include "CConsole.h"
#include "CRounding.h"
#include "EventArgs.h"

#include <cmath>

namespace zek
{

double CWindowScale::visualScale(double visualScale, const CString& storedText, const CString& owner) noexcept
{
    double v = visualScale;
    CString text;
    if (v == 0.0)
    {
        if (storedText.isEmpty())
            return 1.0;
        bool ok = false;
        v = parseDouble(storedText, &ok);
        // NaN sends unreadable text through the same range check and log line as a number out of
        // range.
        if (!ok)
            v = std::nan("");
        text.assign(storedText);
    }
    if (std::isfinite(v) && v >= kMinVisualScale && v <= kMaxVisualScale)
        return v;
    char number[64];
    std::snprintf(number, sizeof number, "%g", v);
    // Stored text is logged as it was written, since the parsed value may be just NaN.
    const CString shown = text.isEmpty() ? CString(number) : text;
    if (owner.isEmpty())
        CConsole::printLine("Visual scale '%s' is not between 0.1 and 10: 1.0 is used.",
                            shown.toNarrow().narrowText());
    else
        CConsole::printLine("Visual scale '%s' is not between 0.1 and 10: 1.0 is used. // %s",
                            shown.toNarrow().narrowText(), owner.toNarrow().narrowText());
    return 1.0;
}

double CWindowScale::pixelScale(double backingScale, bool retina) noexcept
{
    if (retina)
        return 2.0;
    return backingScale > 0.01 && std::isfinite(backingScale) ? backingScale : 1.0;
}

bool CWindowScale::updateRecord(CViewAreaScale& record, double visual, double pixel, bool initial) noexcept
{
    const double total = visual * pixel;
    // An initial call skips the comparison, so the record is filled whatever it held before.
    if (!initial && nearlyEqual(record.pixel, pixel) && nearlyEqual(record.total, total))
        return false;
    record.pixel = pixel;
    // Neither scale may be zero, which visualScale() and pixelScale() ensure. Visual 1.5 and pixel
    // 2.0 give a total of 3.0 and inverses of 0.5 and about 0.333.
    record.invPixel = 1.0 / pixel;
    record.total = total;
    record.invTotal = 1.0 / total;
    return true;
}

CErrorRecord* CWindowScale::readUpdateMode(CAttrMap* args, const CString& owner, int32_t& mode) noexcept
{
    mode = intArg(args, "mode");
    if (mode == 1 || mode == 2)
        return nullptr;
    // The caller's mode is reset to 0 on failure, so a refused value such as 7 is not passed on.
    mode = 0;
    return makeError(nullptr, ZEK_HERE, owner,
                     "@zekstr_CWindowRenderer_onUpdateWindowScale_InvalidMode Invalid mode.");
}

} // namespace zek
