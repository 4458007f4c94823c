// The numeric and text converters of the shared data set, one creator tag each:
// "audio:cvt-bw" bandwidth (quadratic), "audio:cvt-freq" frequency in hertz (logarithmic, "k" texts),
// "audio:cvt-gain" gain factor shown in decibels (logarithmic), "audio:cvt-percent" fraction shown in
// percent, "audio:cvt-real" plain number, "audio:cvt-text" text item (the value names a data item) and
// "audio:cvt-time" time with a display scale. The named-states converter has a file of its own.
// Threads: as every converter's (CAudioParamConverter.h): read-only after initialisation on the main thread,
// then called from any thread at once without a lock; the text operations allocate.
#pragma once

#include "CAudioParamConverter.h"

namespace zek
{

// Value = min + (max - min) * n^2; two decimals (three in the fine mode).
class CAudioParamConverterBW : public CAudioParamConverter
{
public:
    static CObject* create() noexcept { return new CAudioParamConverterBW(); }

    double normalizedToValue(const CAudioParamInfo& info, int component,
                             double normalized) const noexcept override;
    double valueToNormalized(const CAudioParamInfo& info, int component,
                             double value) const noexcept override;
    double parseText(const CAudioParamInfo& info, int component, const CString& text,
                     bool* ok) const noexcept override;
    double parseTextUnclamped(const CAudioParamInfo& info, int component, const CString& text,
                              bool* ok) const noexcept override;
    CString formatText(const CAudioParamInfo& info, int component, double value, const CAudioParamData& data,
                       int mode) const noexcept override;
};

// Hertz, logarithmic; texts may end in 'k' (thousands); the first switch of the information has its name.
class CAudioParamConverterFreq : public CAudioParamConverterLog
{
public:
    static CObject* create() noexcept { return new CAudioParamConverterFreq(); }

    double parseText(const CAudioParamInfo& info, int component, const CString& text,
                     bool* ok) const noexcept override;
    double parseTextUnclamped(const CAudioParamInfo& info, int component, const CString& text,
                              bool* ok) const noexcept override;
    CString formatText(const CAudioParamInfo& info, int component, double value, const CAudioParamData& data,
                       int mode) const noexcept override;
};

// A linear factor shown and entered in decibels; "decimals" 0 to 10. A factor at or below 0 shows "-inf".
class CAudioParamConverterGain : public CAudioParamConverterLog
{
public:
    static constexpr double kDbPerNeper = 8.685889638065037; // 20 / ln 10

    static CObject* create() noexcept { return new CAudioParamConverterGain(); }
    CErrorRecord* init() noexcept override;

    double normalizedToDisplay(const CAudioParamInfo& info, int component,
                               double normalized) const noexcept override;
    double displayToNormalized(const CAudioParamInfo& info, int component,
                               double display) const noexcept override;
    double parseText(const CAudioParamInfo& info, int component, const CString& text,
                     bool* ok) const noexcept override;
    double parseTextUnclamped(const CAudioParamInfo& info, int component, const CString& text,
                              bool* ok) const noexcept override;
    CString formatText(const CAudioParamInfo& info, int component, double value, const CAudioParamData& data,
                       int mode) const noexcept override;

    int decimals() const noexcept { return m_decimals; }

private:
    int32_t m_decimals = 0;
};

// A fraction shown and entered in percent; the first switch of the information has its name.
class CAudioParamConverterPercent : public CAudioParamConverter
{
public:
    static CObject* create() noexcept { return new CAudioParamConverterPercent(); }

    double normalizedToDisplay(const CAudioParamInfo& info, int component,
                               double normalized) const noexcept override;
    double displayToNormalized(const CAudioParamInfo& info, int component,
                               double display) const noexcept override;
    double parseText(const CAudioParamInfo& info, int component, const CString& text,
                     bool* ok) const noexcept override;
    double parseTextUnclamped(const CAudioParamInfo& info, int component, const CString& text,
                              bool* ok) const noexcept override;
    CString formatText(const CAudioParamInfo& info, int component, double value, const CAudioParamData& data,
                       int mode) const noexcept override;
};

// A plain number with "decimals" 0 to 10.
class CAudioParamConverterReal : public CAudioParamConverter
{
public:
    static CObject* create() noexcept { return new CAudioParamConverterReal(); }
    CErrorRecord* init() noexcept override;

    double parseText(const CAudioParamInfo& info, int component, const CString& text,
                     bool* ok) const noexcept override;
    double parseTextUnclamped(const CAudioParamInfo& info, int component, const CString& text,
                              bool* ok) const noexcept override;
    CString formatText(const CAudioParamInfo& info, int component, double value, const CAudioParamData& data,
                       int mode) const noexcept override;

    int decimals() const noexcept { return m_decimals; }

private:
    int32_t m_decimals = 0;
};

// The value names a text item of the holder's table; texts become items outside the converter.
class CAudioParamConverterText : public CAudioParamConverter
{
public:
    static CObject* create() noexcept { return new CAudioParamConverterText(); }

    double parseText(const CAudioParamInfo& info, int component, const CString& text,
                     bool* ok) const noexcept override;
    double parseTextUnclamped(const CAudioParamInfo& info, int component, const CString& text,
                              bool* ok) const noexcept override;
    CString formatText(const CAudioParamInfo& info, int component, double value, const CAudioParamData& data,
                       int mode) const noexcept override;
};

// A time in value units shown in display units (value = display * "scale"); quadratic mapping unless
// "is-log" (logarithmic) or "is-exact" (linear); "is-precise" adds a digit.
class CAudioParamConverterTime : public CAudioParamConverter
{
public:
    static CObject* create() noexcept { return new CAudioParamConverterTime(); }
    CErrorRecord* init() noexcept override;

    double normalizedToValue(const CAudioParamInfo& info, int component,
                             double normalized) const noexcept override;
    double valueToNormalized(const CAudioParamInfo& info, int component,
                             double value) const noexcept override;
    double normalizedToDisplay(const CAudioParamInfo& info, int component,
                               double normalized) const noexcept override;
    double displayToNormalized(const CAudioParamInfo& info, int component,
                               double display) const noexcept override;
    double parseText(const CAudioParamInfo& info, int component, const CString& text,
                     bool* ok) const noexcept override;
    double parseTextUnclamped(const CAudioParamInfo& info, int component, const CString& text,
                              bool* ok) const noexcept override;
    CString formatText(const CAudioParamInfo& info, int component, double value, const CAudioParamData& data,
                       int mode) const noexcept override;

    double scale() const noexcept { return m_scale; }

private:
    bool m_log = false;
    double m_scale = 0.0;
    bool m_exact = false;
    int32_t m_precise = 0;
};

} // namespace zek
