/*
 * Maps a parameter component between its 0 to 1 position, its stored value and its display value,
 * and prepares typed text for parsing. The base mapping is linear; one subclass bends it
 * logarithmically and another rounds its result. The display functions go through the virtual
 * value mappings, so an override of those carries over to read-outs. The attributes are read
 * during initialisation, and afterwards the const conversions only read them, taking the range
 * from the parameter information at each call.
 */
#include "CAudioParamConverter.h"

#include "CAudioParamInfo.h"
#include "CRounding.h"

#include <cmath>

namespace zek
{

// --- text and number rules

int64_t CAudioParamConverter::round64(double x) noexcept
{
    return roundToI64(x, 0);
}

int32_t CAudioParamConverter::round32(double x) noexcept
{
    return roundToI32(x, 0);
}

CString CAudioParamConverter::integerText(double x) noexcept
{
    return CString::fromInt64(round64(x));
}

CString CAudioParamConverter::decimalText(double x, int decimals) noexcept
{
    static constexpr double kPowers[] = {1.0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10};
    if (decimals < 1)
        return integerText(x);
    // The power table ends at 1e10, so a larger count would index past it.
    if (decimals > 10)
        decimals = 10;
    return CString::fromFixedPoint(round64(x * kPowers[decimals]), decimals);
}

double CAudioParamConverter::parseNumber(const CString& text, bool* ok) noexcept
{
    return parseDouble(text, ok);
}

namespace
{
bool isDigit(char32 c) noexcept
{
    return c >= U'0' && c <= U'9';
}
} // namespace

// Strips the unit, refuses a comma between digits, and leaves the rest to the virtual parseText.
// With the label "dB", "6 dB" reaches it as "6". A text that is only the unit is kept whole, since
// it must be longer than the unit to be cut.
double CAudioParamConverter::parseTypedText(const CAudioParamInfo& info, int component, const CString& text,
                                            bool* ok) const noexcept
{
    CString typed = text.trimmed();
    const CString unit = m_label.trimmed();
    if (!unit.isEmpty() && typed.length() > unit.length() &&
        typed.substr(typed.length() - unit.length()).toLower() == unit.toLower())
        typed = typed.substr(0, typed.length() - unit.length()).trimmed();
    // Starting at 1 and stopping before the last character keeps both neighbour reads inside the
    // text.
    for (int32_t i = 1; i + 1 < typed.length(); ++i)
        if (typed.charAt(i) == U',' && isDigit(typed.charAt(i - 1)) && isDigit(typed.charAt(i + 1)))
        {
            if (ok)
                *ok = false;
            // Parsing an empty text fetches the converter's own fallback; the null pointer keeps
            // that call from touching the false already stored in ok.
            return parseText(info, component, CString(), nullptr);
        }
    return parseText(info, component, typed, ok);
}

// With min 10 and max -10, the bounds become -10 and 10. A NaN fails both comparisons and comes
// back unchanged.
double CAudioParamConverter::clampToRange(const CAudioParamInfo& info, int component, double x) noexcept
{
    const double a = info.minValue(component);
    const double b = info.maxValue(component);
    const double lo = a < b ? a : b;
    const double hi = a < b ? b : a;
    return x < lo ? lo : x > hi ? hi : x;
}

double CAudioParamConverter::readNumberAttr(const char* name, double fallback, bool* found) noexcept
{
    bool ok = false;
    const CString& text = readAttrString(name);
    const double v = text.isEmpty() ? 0.0 : parseNumber(text, &ok);
    if (found)
        *found = ok;
    return ok ? v : fallback;
}

// --- base

CErrorRecord* CAudioParamConverter::initChilds() noexcept
{
    if (CErrorRecord* err = CObject::initChilds())
        return makeError(err, ZEK_HERE, getFullName(), CString::empty);
    m_label = getAttrString("label");
    m_discrete = getAttrBool("is-discrete");
    return nullptr;
}

double CAudioParamConverter::normalizedToValue(const CAudioParamInfo& info, int c, double n) const noexcept
{
    return n * (info.maxValue(c) - info.minValue(c)) + info.minValue(c);
}

// Also works on a reversed range: min 10, max 0 and value 2.5 give -7.5 / -10 = 0.75.
double CAudioParamConverter::valueToNormalized(const CAudioParamInfo& info, int c, double v) const noexcept
{
    return (v - info.minValue(c)) / (info.maxValue(c) - info.minValue(c));
}

double CAudioParamConverter::normalizedToDisplay(const CAudioParamInfo& info, int c, double n) const noexcept
{
    return normalizedToValue(info, c, n);
}

double CAudioParamConverter::displayToNormalized(const CAudioParamInfo& info, int c, double d) const noexcept
{
    return valueToNormalized(info, c, clampToRange(info, c, d));
}

// --- logarithmic

bool CAudioParamConverterLog::isUnitPower(double p) noexcept
{
    return std::fabs(p - 1.0) <= (std::fabs(p) + 1.0) * 2.2204461e-16;
}

CErrorRecord* CAudioParamConverterLog::init() noexcept
{
    if (CErrorRecord* err = CObject::init())
        return makeError(err, ZEK_HERE, getFullName(), CString::empty);
    m_power = readNumberAttr("scale-power", 1.0);
    // Written as a negated test so that NaN is refused too. A missing or unparsable attribute has
    // already become 1.0 and passes.
    if (!(m_power > 0.0))
        return makeError(
            nullptr, ZEK_HERE, getFullName(),
            "@zekstr_CAudioParamConverterLog_init_InvalidScalePower Invalid 'scale-power' attribute "
            "value %1 specified.",
            getAttrString("scale-power"));
    m_threshold = readNumberAttr("scale-threshold", -1.0);
    if (m_threshold > 1.0)
        return makeError(
            nullptr, ZEK_HERE, getFullName(),
            "@zekstr_CAudioParamConverterLog_init_InvalidScaleThreshold Invalid 'scale-threshold' "
            "attribute value %1 specified.",
            getAttrString("scale-threshold"));
    return nullptr;
}

// Interpolates between the logarithms of the segment's two ends. With min 0.01, max 100, threshold
// 0.5 and power 1, position 0.25 is halfway up the lower segment and gives 0.1, while 0.75 gives
// 10. The power never bends the upper segment.
double CAudioParamConverterLog::normalizedToValue(const CAudioParamInfo& info, int c, double n) const noexcept
{
    const double t = m_threshold;
    const bool unit = isUnitPower(m_power);
    double lo = info.minValue(c);
    double hi = info.maxValue(c);
    double np = n;
    if (t <= 0.0)
    {
        if (!unit)
            np = std::pow(n, 1.0 / m_power);
    }
    else if (n >= t)
    {
        lo = 1.0;
        // A split at 1 leaves no upper segment: its one position shows the maximum.
        np = t < 1.0 ? (n - t) / (1.0 - t) : 1.0;
    }
    else
    {
        hi = 1.0;
        np = n / t;
        if (!unit)
            np = std::pow(np, 1.0 / m_power);
    }
    return std::exp(std::log(hi / lo) * np + std::log(lo));
}

double CAudioParamConverterLog::valueToNormalized(const CAudioParamInfo& info, int c, double v) const noexcept
{
    const double t = m_threshold;
    const double min = info.minValue(c);
    const double max = info.maxValue(c);
    const bool split = t > 0.0;
    // Exactly 1.0 belongs here, as position t does in normalizedToValue: its logarithm is 0, so
    // the result is t.
    if (split && v >= 1.0)
        return t + (1.0 - t) * std::log(v) / std::log(max);
    const double hi = split ? 1.0 : max;
    const double s = split ? t : 1.0;
    double r = std::log(v / min) / std::log(hi / min);
    // Undoes the 1 / m_power exponent: with power 2 and no split, position 0.25 is bent to 0.5 and
    // squared back to 0.25.
    if (!isUnitPower(m_power))
        r = std::pow(r, m_power);
    return s * r;
}

// --- integer

double CAudioParamConverterRound::normalizedToValue(const CAudioParamInfo& info, int c,
                                                    double n) const noexcept
{
    // The qualified name picks the linear base version; an unqualified call would recurse into
    // this override. The inverse stays linear, so in a range of 0 to 4 position 0.4 gives 1.6,
    // rounds to 2 and maps back to 0.5.
    const double v = CAudioParamConverter::normalizedToValue(info, c, n);
    return std::isfinite(v) ? roundHalfAway(v) : v;
}

} // namespace zek
