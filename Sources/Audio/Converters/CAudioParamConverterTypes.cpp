/*
 * Implements the value curves, text parsing and text formatting of the bandwidth, frequency, gain,
 * percent, real, text and time converters. The numeric parsers turn text into a number, undo the
 * display unit and, in parseText, clamp to the parameter's range; unreadable text yields the
 * minimum with ok false. The unclamped variants take a fixed fallback instead. Conversions between
 * normalized and displayed numbers go through the parameter value, so curve and unit stay separate
 * steps. The init methods of gain, real and time read and check the attributes that the later
 * calls use, so they have to succeed first.
 */
#include "CAudioParamConverterTypes.h"

#include "CAudioParamData.h"
#include "CAudioParamInfo.h"

#include <cmath>

namespace zek
{

namespace
{

void setOk(bool* ok, bool value) noexcept
{
    // Callers may pass a null ok when they don't need the result.
    if (ok)
        *ok = value;
}

// The parsed number, or fallback with ok false.
double numberOr(const CString& text, double fallback, bool* ok) noexcept
{
    bool parsed = false;
    const double v = CAudioParamConverter::parseNumber(text, &parsed);
    setOk(ok, parsed);
    return parsed ? v : fallback;
}

bool endsWithK(const CString& text) noexcept
{
    const int n = text.length();
    // The length test comes first, so an empty text is never indexed.
    return n > 0 && (text.charAt(n - 1) == U'k' || text.charAt(n - 1) == U'K');
}

// "decimals" as an integer from 0 to 10 (missing: 0).
[[nodiscard]] CErrorRecord* readDecimals(CObject* self, int32_t& out, const char* message) noexcept
{
    // The value is stored before it is checked, so after an error out still holds the rejected
    // number.
    out = self->getAttrInt("decimals");
    if (out < 0 || out > 10)
        return makeError(nullptr, ZEK_HERE, self->getFullName(), message, self->getAttrString("decimals"));
    return nullptr;
}

} // namespace

// --- bandwidth

double CAudioParamConverterBW::normalizedToValue(const CAudioParamInfo& info, int c, double n) const noexcept
{
    // Squaring n gives the lower part of the range more travel: from 1 to 5, n = 0.5 gives 1 + 4 *
    // 0.25 = 2.
    return info.minValue(c) + (info.maxValue(c) - info.minValue(c)) * n * n;
}

double CAudioParamConverterBW::valueToNormalized(const CAudioParamInfo& info, int c, double v) const noexcept
{
    // The inverse of the squared curve: 2 in a range from 1 to 5 gives sqrt(1 / 4) = 0.5. The
    // absolute value keeps the root real for a v just below the minimum. The range must not be
    // empty, because its width is the divisor.
    return std::sqrt(std::fabs((v - info.minValue(c)) / (info.maxValue(c) - info.minValue(c))));
}

double CAudioParamConverterBW::parseText(const CAudioParamInfo& info, int c, const CString& text,
                                         bool* ok) const noexcept
{
    return clampToRange(info, c, numberOr(text, info.minValue(c), ok));
}

double CAudioParamConverterBW::parseTextUnclamped(const CAudioParamInfo&, int, const CString& text,
                                                  bool* ok) const noexcept
{
    // The range is not consulted here, so the fallback is the constant 0.001 and not the minimum.
    return numberOr(text, 0.001, ok);
}

CString CAudioParamConverterBW::formatText(const CAudioParamInfo&, int, double v, const CAudioParamData&,
                                           int mode) const noexcept
{
    return decimalText(v, mode == kTextFine ? 3 : 2);
}

// --- frequency

double CAudioParamConverterFreq::parseText(const CAudioParamInfo& info, int c, const CString& text,
                                           bool* ok) const noexcept
{
    double v = 0.0;
    // Switch names are tried before numbers, so a name wins even if it could also be read as a
    // number. Its value is clamped like a typed one.
    if (info.findSwitchValue(text, v))
    {
        setOk(ok, true);
        return clampToRange(info, c, v);
    }
    if (endsWithK(text))
    {
        bool parsed = false;
        // The suffix is cut off before parsing, then the number is multiplied: "2.5k" gives 2.5
        // and then 2500. If the rest isn't a number, the minimum is used unmultiplied.
        v = parseNumber(text.substr(0, text.length() - 1), &parsed);
        setOk(ok, parsed);
        return clampToRange(info, c, parsed ? v * 1000.0 : info.minValue(c));
    }
    return clampToRange(info, c, numberOr(text, info.minValue(c), ok));
}

double CAudioParamConverterFreq::parseTextUnclamped(const CAudioParamInfo& info, int c, const CString& text,
                                                    bool* ok) const noexcept
{
    double v = 0.0;
    if (info.findSwitchValue(text, v))
    {
        setOk(ok, true);
        // A switch value is clamped even in this variant; typed numbers are returned as they are.
        return clampToRange(info, c, v);
    }
    if (endsWithK(text))
    {
        bool parsed = false;
        v = parseNumber(text.substr(0, text.length() - 1), &parsed);
        setOk(ok, parsed);
        // On failure the result is 0, not the minimum that parseText uses.
        return parsed ? v * 1000.0 : 0.0;
    }
    return numberOr(text, 0.0, ok);
}

CString CAudioParamConverterFreq::formatText(const CAudioParamInfo& info, int, double f,
                                             const CAudioParamData&, int mode) const noexcept
{
    CString name;
    if (info.findSwitchName(f, name))
        return name;
    // The layout is chosen from rounded figures so that rounding cannot add a digit: 9.96 gives
    // r10 = 100 and is shown as an integer, where one decimal would give "10.0".
    const int32_t r10 = round32(10.0 * f);
    const int32_t r = round32(f);
    if (mode == kTextShort)
    {
        if (r10 <= 99)
            return decimalText(f, 1);
        if (r10 <= 9999)
            return integerText(f);
        // Short form in thousands: 4400 has r10 = 44000 and becomes "4.4k", while 12000 has r10 =
        // 120000 and becomes "12k".
        if (r10 <= 99999)
            return CString(decimalText(f * 0.001, 1), "k");
        return CString(integerText(f * 0.001), "k");
    }
    if (mode == kTextFine)
        return decimalText(f, 2);
    // The default form keeps about three digits: one decimal while f rounds below 100.0, then an
    // integer up to 999.
    if (r10 <= 999)
        return decimalText(f, 1);
    if (r <= 999)
        return integerText(f);
    // Below 9995 the thousands get two decimals, so 1250 becomes "1.25k". From there on one is
    // enough: 12500 becomes "12.5k".
    if (round32(0.1 * f) <= 999)
        return CString(decimalText(f * 0.001, 2), "k");
    return CString(decimalText(f * 0.001, 1), "k");
}

// --- gain

CErrorRecord* CAudioParamConverterGain::init() noexcept
{
    // The base class goes first, and its error is wrapped so that the report also names this
    // converter.
    if (CErrorRecord* err = CAudioParamConverterLog::init())
        return makeError(err, ZEK_HERE, getFullName(), CString::empty);
    return readDecimals(
        this, m_decimals,
        "@zekstr_CAudioParamConverterGain_init_InvalidDecimals Invalid 'decimals' attribute value %1 "
        "specified.");
}

double CAudioParamConverterGain::normalizedToDisplay(const CAudioParamInfo& info, int c,
                                                     double n) const noexcept
{
    // The parameter value is a linear factor and the display is its logarithm in decibels, so a
    // factor of 1 shows as 0.
    return std::log(normalizedToValue(info, c, n)) * kDbPerNeper;
}

double CAudioParamConverterGain::displayToNormalized(const CAudioParamInfo& info, int c,
                                                     double db) const noexcept
{
    // The exponential undoes the logarithm of normalizedToDisplay. Clamping happens on the factor,
    // before the curve, so decibels outside the range land on one of its ends.
    return valueToNormalized(info, c, clampToRange(info, c, std::exp(db / kDbPerNeper)));
}

double CAudioParamConverterGain::parseText(const CAudioParamInfo& info, int c, const CString& text,
                                           bool* ok) const noexcept
{
    bool parsed = false;
    const double db = parseNumber(text, &parsed);
    setOk(ok, parsed);
    // The fallback is already a factor and must not pass through the exponential.
    return clampToRange(info, c, parsed ? std::exp(db / kDbPerNeper) : info.minValue(c));
}

double CAudioParamConverterGain::parseTextUnclamped(const CAudioParamInfo&, int, const CString& text,
                                                    bool* ok) const noexcept
{
    bool parsed = false;
    const double db = parseNumber(text, &parsed);
    setOk(ok, parsed);
    // The fallback factor 1.0 corresponds to 0 dB.
    return parsed ? std::exp(db / kDbPerNeper) : 1.0;
}

CString CAudioParamConverterGain::formatText(const CAudioParamInfo&, int, double x, const CAudioParamData&,
                                             int mode) const noexcept
{
    // A factor at or below 0 has no decibel value: it is silence.
    if (x <= 0.0)
        return CString("-inf");
    const double db = std::log(x) * kDbPerNeper;
    if (mode == kTextShort)
    {
        const double a = std::fabs(db);
        // One decimal is used while the magnitude rounds below 10.0 and does not round to 0.00. So
        // -6.02 (60 tenths) shows "-6.0", -12.3 (123 tenths) is shown as an integer, and 0.004
        // takes the integer form because 100 * 0.004 rounds to 0.
        return round64(10.0 * a) < 100 && round64(100.0 * a) > 0 ? decimalText(db, 1) : integerText(db);
    }
    if (mode == kTextFine)
        return decimalText(db, 2);
    // The "decimals" attribute affects this default form alone; the short and fine forms have
    // returned by now.
    return m_decimals > 0 ? decimalText(db, m_decimals) : integerText(db);
}

// --- percent

double CAudioParamConverterPercent::normalizedToDisplay(const CAudioParamInfo& info, int c,
                                                        double n) const noexcept
{
    // The parameter value is a fraction, so 0.25 is displayed as 25.
    return 100.0 * normalizedToValue(info, c, n);
}

double CAudioParamConverterPercent::displayToNormalized(const CAudioParamInfo& info, int c,
                                                        double p) const noexcept
{
    // The percentage becomes a fraction again before clamping, because the range is given in
    // parameter values.
    return valueToNormalized(info, c, clampToRange(info, c, p * 0.01));
}

double CAudioParamConverterPercent::parseText(const CAudioParamInfo& info, int c, const CString& text,
                                              bool* ok) const noexcept
{
    double v = 0.0;
    if (info.findSwitchValue(text, v))
    {
        setOk(ok, true);
        return clampToRange(info, c, v);
    }
    bool parsed = false;
    v = parseNumber(text, &parsed);
    setOk(ok, parsed);
    // "50" gives 0.5. The minimum is already a fraction and is not scaled.
    return clampToRange(info, c, parsed ? v * 0.01 : info.minValue(c));
}

double CAudioParamConverterPercent::parseTextUnclamped(const CAudioParamInfo& info, int c,
                                                       const CString& text, bool* ok) const noexcept
{
    double v = 0.0;
    if (info.findSwitchValue(text, v))
    {
        setOk(ok, true);
        // A switch value is a parameter value already, so it skips the factor 0.01 but is still
        // clamped.
        return clampToRange(info, c, v);
    }
    bool parsed = false;
    v = parseNumber(text, &parsed);
    setOk(ok, parsed);
    return parsed ? v * 0.01 : 0.0;
}

CString CAudioParamConverterPercent::formatText(const CAudioParamInfo& info, int, double v,
                                                const CAudioParamData&, int mode) const noexcept
{
    CString name;
    // The switch lookup takes the raw fraction, before the conversion to percent.
    if (info.findSwitchName(v, name))
        return name;
    const double p = 100.0 * v;
    return mode == kTextShort ? integerText(p) : decimalText(p, 1);
}

// --- real

CErrorRecord* CAudioParamConverterReal::init() noexcept
{
    // The base step must succeed before the attribute is read; its error is passed on wrapped.
    if (CErrorRecord* err = CObject::init())
        return makeError(err, ZEK_HERE, getFullName(), CString::empty);
    return readDecimals(
        this, m_decimals,
        "@zekstr_CAudioParamConverterReal_init_InvalidDecimals Invalid decimals %1 specified.");
}

double CAudioParamConverterReal::parseText(const CAudioParamInfo& info, int c, const CString& text,
                                           bool* ok) const noexcept
{
    return clampToRange(info, c, numberOr(text, info.minValue(c), ok));
}

double CAudioParamConverterReal::parseTextUnclamped(const CAudioParamInfo&, int, const CString& text,
                                                    bool* ok) const noexcept
{
    // Without a range to refer to, unreadable text gives 0.
    return numberOr(text, 0.0, ok);
}

CString CAudioParamConverterReal::formatText(const CAudioParamInfo&, int, double v, const CAudioParamData&,
                                             int mode) const noexcept
{
    // The test is on rounded tenths: 9.94 gives 99 and shows "9.9", while 9.96 gives 100 and is
    // shown as an integer. The absolute value makes negative numbers follow the same rule.
    if (mode == kTextShort)
        return round64(10.0 * std::fabs(v)) >= 100 ? integerText(v) : decimalText(v, 1);
    return m_decimals > 0 ? decimalText(v, m_decimals) : integerText(v);
}

// --- text

double CAudioParamConverterText::parseText(const CAudioParamInfo&, int, const CString&,
                                           bool* ok) const noexcept
{
    // The text is not read at all: parsing reports success and returns 0 whatever was typed.
    setOk(ok, true);
    return 0.0;
}

double CAudioParamConverterText::parseTextUnclamped(const CAudioParamInfo&, int, const CString&,
                                                    bool* ok) const noexcept
{
    setOk(ok, true);
    return 0.0;
}

CString CAudioParamConverterText::formatText(const CAudioParamInfo&, int, double v,
                                             const CAudioParamData& data, int) const noexcept
{
    // The value does not hold the text; it encodes an item id under which the string is looked up
    // in data.
    return data.findString(itemIdOf(v));
}

// --- time

CErrorRecord* CAudioParamConverterTime::init() noexcept
{
    if (CErrorRecord* err = CObject::init())
        return makeError(err, ZEK_HERE, getFullName(), CString::empty);
    m_log = getAttrBool("is-log");
    m_scale = getAttrDouble("scale");
    m_exact = getAttrBool("is-exact");
    // Kept as 0 or 1 because formatText adds it to the number of decimals.
    m_precise = getAttrBool("is-precise") ? 1 : 0;
    // The scale is a divisor in the display conversions, so 0 must not get through. Written as a
    // negated comparison, the test rejects NaN too.
    if (!(m_scale > 0.0))
        return makeError(nullptr, ZEK_HERE, getFullName(),
                         "@zekstr_CAudioParamConverterTime_init_InvalidScale Invalid scale %1 specified.",
                         decimalText(m_scale, 4));
    return nullptr;
}

double CAudioParamConverterTime::normalizedToValue(const CAudioParamInfo& info, int c,
                                                   double n) const noexcept
{
    const double min = info.minValue(c);
    const double max = info.maxValue(c);
    // The logarithmic curve is min * (max / min)^n: from 10 to 1000, n = 0.5 gives 100. It needs a
    // minimum and maximum above 0, and it takes precedence over m_exact.
    if (m_log)
        return std::exp(std::log(max / min) * n + std::log(min));
    // From 0 to 100, n = 0.5 gives 50 on this linear curve and 25 on the squared one below.
    if (m_exact)
        return min + (max - min) * n;
    return min + (max - min) * n * n;
}

double CAudioParamConverterTime::valueToNormalized(const CAudioParamInfo& info, int c,
                                                   double v) const noexcept
{
    const double min = info.minValue(c);
    const double max = info.maxValue(c);
    if (m_log)
        return std::log(v / min) / std::log(max / min);
    // The inverse has to pick its branch by the same flags in the same order as normalizedToValue,
    // or a value would not return to its position. The absolute value keeps the root real when v
    // is below the minimum.
    const double r = (v - min) / (max - min);
    return m_exact ? r : std::sqrt(std::fabs(r));
}

double CAudioParamConverterTime::normalizedToDisplay(const CAudioParamInfo& info, int c,
                                                     double n) const noexcept
{
    // The scale is the parameter value of one displayed unit: with 0.001, a value of 0.25 is
    // displayed as 250.
    return normalizedToValue(info, c, n) / m_scale;
}

double CAudioParamConverterTime::displayToNormalized(const CAudioParamInfo& info, int c,
                                                     double d) const noexcept
{
    // Multiplying by the scale restores the parameter value, which is then clamped and put through
    // the inverse curve.
    return valueToNormalized(info, c, clampToRange(info, c, d * m_scale));
}

double CAudioParamConverterTime::parseText(const CAudioParamInfo& info, int c, const CString& text,
                                           bool* ok) const noexcept
{
    bool parsed = false;
    const double d = parseNumber(text, &parsed);
    setOk(ok, parsed);
    // The minimum is already in parameter units, so the scale applies to the parsed number alone.
    return clampToRange(info, c, parsed ? d * m_scale : info.minValue(c));
}

double CAudioParamConverterTime::parseTextUnclamped(const CAudioParamInfo&, int, const CString& text,
                                                    bool* ok) const noexcept
{
    bool parsed = false;
    const double d = parseNumber(text, &parsed);
    setOk(ok, parsed);
    return parsed ? d * m_scale : 0.0;
}

CString CAudioParamConverterTime::formatText(const CAudioParamInfo&, int, double v, const CAudioParamData&,
                                             int mode) const noexcept
{
    const double d = v / m_scale;
    // The magnitude selects the layout, so a negative value gets as many decimals as its positive
    // counterpart.
    const double a = std::fabs(d);
    const int32_t r = round32(a);
    if (mode == kTextShort)
    {
        // Anything that would round to 0.0 is written as an integer instead.
        if (round64(10.0 * a) == 0)
            return integerText(d);
        if (r <= 9)
            return decimalText(d, 1);
        if (r <= 999)
            return integerText(d);
        // From 1000 displayed units on, the short form counts thousands and marks them with "*":
        // 2500 becomes "2.5*" and 12000 becomes "12*".
        if (r <= 9999)
            return CString(decimalText(v * 0.001 / m_scale, 1), "*");
        return CString(integerText(v * 0.001 / m_scale), "*");
    }
    // Decimals shrink as the number grows: two up to 9, one up to 99, then none, with one more at
    // each step when m_precise is 1. So 12.34 shows "12.3", or "12.34" if precise. With m_exact
    // the first step applies at any size.
    if (m_exact || r <= 9)
        return decimalText(d, m_precise + 2);
    if (r <= 99)
        return decimalText(d, m_precise + 1);
    return m_precise == 1 ? decimalText(d, 1) : integerText(d);
}

} // namespace zek
