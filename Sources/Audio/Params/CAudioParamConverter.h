// Value converters: translate one component of a parameter between the normalised position (0 to 1, in
// which hosts automate and controls move), the value that the parameter stores, the display value of
// read-outs (decibels for a gain factor, percent for a fraction) and text.
//
// Converters are objects of the shared tree, made from the shared data set by their creator tags and found
// by path ("shared::audio.paramcvt.gain"). A converter holds only its own settings: the component's range
// (minValue/maxValue of the parameter information) comes with every call, so one converter serves every
// parameter and component that names it. The minimum may exceed the maximum; every clamp uses the smaller
// of the two as the lower bound.
//
// Threads: read-only after initialisation and stateless between calls, so the audio thread, the main
// thread and the user interface call them at once without a lock. normalizedToValue and valueToNormalized
// are pure arithmetic (the audio thread maps host parameter changes through them); they do not check their
// input. The text operations allocate strings.
//
// Text modes of formatText: 0 standard, 1 short, 2 host, 3 fine; any other number behaves as 0.
#pragma once

#include "CErrorRecord.h"
#include "CObject.h"
#include "CString.h"

#include <cstdint>

namespace zek
{

class CAudioParamData;
class CAudioParamInfo;

class CAudioParamConverter : public CObject
{
public:
    enum TextMode : int
    {
        kTextStandard = 0,
        kTextShort = 1,
        kTextHost = 2,
        kTextFine = 3,
    };

    // Children phase: "label" (unit text shown beside values) and "is-discrete" (controls snap to whole
    // value units).
    CErrorRecord* initChilds() noexcept override;

    // The value a text stands for, clamped into the component's range. ok (may be null) tells whether the
    // text was read as a value; when it was not, the result is the converter's fallback (as a rule the
    // minimum).
    virtual double parseText(const CAudioParamInfo& info, int component, const CString& text,
                             bool* ok) const noexcept = 0;
    // A value as a user types it, in the editor's read-out or the host's text field alike: spaces around, and
    // the unit label after the number in any case and with or without a space ("6 dB", "-1.25ms"), then
    // parseText. A decimal comma between digits ("1,5") is no number: the texts are read as the C locale
    // writes them. ok (may be null) as parseText's.
    double parseTypedText(const CAudioParamInfo& info, int component, const CString& text,
                          bool* ok) const noexcept;
    // The same without clamping; its fallback is a fixed number per converter. Reads the ranges themselves.
    virtual double parseTextUnclamped(const CAudioParamInfo& info, int component, const CString& text,
                                      bool* ok) const noexcept = 0;
    // The text of a value; data is the value holder's item table (read by text converters only).
    virtual CString formatText(const CAudioParamInfo& info, int component, double value,
                               const CAudioParamData& data, int mode) const noexcept = 0;
    // Linear: min + n * (max - min), and back without clamping.
    virtual double normalizedToValue(const CAudioParamInfo& info, int component,
                                     double normalized) const noexcept;
    virtual double valueToNormalized(const CAudioParamInfo& info, int component, double value) const noexcept;
    // The display value at a position (the value itself unless a converter has a display unit), and the
    // position of a display value clamped into the range.
    virtual double normalizedToDisplay(const CAudioParamInfo& info, int component,
                                       double normalized) const noexcept;
    virtual double displayToNormalized(const CAudioParamInfo& info, int component,
                                       double display) const noexcept;

    const CString& label() const noexcept { return m_label; }
    bool isDiscrete() const noexcept { return m_discrete; }

    // --- the text and number rules that every converter uses
    // Half away from zero, saturating (NaN gives 0).
    static int64_t round64(double x) noexcept;
    static int32_t round32(double x) noexcept;
    // The decimal text of round(x).
    static CString integerText(double x) noexcept;
    // round(x * 10^d) written with a '.' d digits from the right (d from 1 to 10): 0.05, 0.00, -0.5.
    static CString decimalText(double x, int decimals) noexcept;
    // The strict number reader: sign, digits, '.' or ',' and digits, exponent; the whole text or nothing.
    static double parseNumber(const CString& text, bool* ok) noexcept;
    // x limited to the component's range, the smaller bound being the lower one.
    static double clampToRange(const CAudioParamInfo& info, int component, double x) noexcept;

protected:
    // Reads an attribute's text as a number; false (fallback) when missing or unparsable.
    double readNumberAttr(const char* name, double fallback, bool* found = nullptr) noexcept;

    CString m_label;
    bool m_discrete = false;
};

// The logarithmic mapping: from min to max (both above 0), with an optional split at the position t where
// the value is exactly 1.0 (logarithmic from min to 1 below it, from 1 to max above it), and a power p
// applied below the split (or over the whole range without one).
class CAudioParamConverterLog : public CAudioParamConverter
{
public:
    // "scale-power" (default 1, must be above 0) and "scale-threshold" (default -1 = no split, at most 1).
    CErrorRecord* init() noexcept override;

    double normalizedToValue(const CAudioParamInfo& info, int component,
                             double normalized) const noexcept override;
    double valueToNormalized(const CAudioParamInfo& info, int component,
                             double value) const noexcept override;

    double scalePower() const noexcept { return m_power; }
    double scaleThreshold() const noexcept { return m_threshold; }
    // Whether a power counts as 1 (within the double's rounding).
    static bool isUnitPower(double p) noexcept;

protected:
    double m_power = 1.0;
    double m_threshold = -1.0;
};

// The integer mapping: the linear value rounded half away from zero.
class CAudioParamConverterRound : public CAudioParamConverter
{
public:
    double normalizedToValue(const CAudioParamInfo& info, int component,
                             double normalized) const noexcept override;
};

} // namespace zek
