// The scale engine of a ruler: maps the values of a range onto pixel positions along one axis and lays out
// the ruler's hairlines (scale ticks) and label texts.
//
// Life cycle: a plain record embedded by value in its ruler. The owner fills the inputs (pixel range, value
// range, the ruler's attributes), calls layout() whenever its area or range changes and then draws what
// layout() left in the outputs; the outputs stay valid until the next layout().
// Scales: linear, logarithmic (the logarithm of the ratio to the minimum), power (the normalised position
// raised to an exponent) and mirrored, freely combined. Modes: evenly spaced lines (lineCount >= 2), evenly
// spaced title labels (isLabelsLinear) and stepping, in which hairlines and labels sit at multiples of the
// steps of a stepping table (linear) or at 1-2-...-9 decade values (logarithmic), thinned out so that
// labels never crowd.
// Threads: the user-interface thread only.
// Failure: none reported. Hostile inputs end a pass early instead of looping: a step of 0, NaN or infinity
// gives no candidate, a negative step counts by its magnitude, a linear pass of more than 2^20 candidates
// and a line pass of more than 2^20 positions are skipped, and line mode stops after a pass that adds no
// label or after 32 passes. Label texts are cut to 63 bytes.
#pragma once

#include "CArray.h"
#include "CString.h"
#include "CTarget.h"

#include <cstdint>

namespace zek
{

class CUIParam;
class CValueList;

// One scale tick: a pixel coordinate in the frame of pixelStart and pixelEnd.
struct CRulerHairline
{
    double position;
    uint8_t isMinor; // 1 for the ticks of the minor step pass
};

// One label: a pixel coordinate in the same frame and its text.
struct CRulerLabel
{
    double position = 0.0;
    CString text;
};

// One item "a/b/c" of a stepping table; level 0 is the minor step, 1 the medium, 2 the major. A level
// written with a trailing "%" keeps its number x 0.01 in percent (of the range) instead of step.
struct CRulerStep
{
    uint8_t isPercent[3];
    double step[3];
    double percent[3];
};

class CRulerScale
{
public:
    // Kinds of hairline, each drawn with its own length: 0 minor, 1 medium (and every logarithmic step,
    // the first line pass), 2 major, 3 the ends and zero of a linear scale.
    static constexpr int kHairlineKinds = 4;
    // A linear step pass or a line pass with more candidates than this is skipped.
    static constexpr double kMaxPassCandidates = 1048576.0;
    // Line mode runs at most this many passes.
    static constexpr int kMaxLinePasses = 32;

    CRulerScale() noexcept = default;
    CRulerScale(const CRulerScale&) = delete;
    CRulerScale& operator=(const CRulerScale&) = delete;
    ~CRulerScale();

    // --- inputs (owner) and outputs (engine), in the order of the record
    double pixelStart = 0.0; // pixel of maxValue
    double pixelEnd = 0.0;   // pixel of minValue
    CArray<CRulerHairline> hairlines[kHairlineKinds];
    uint8_t isHideOverlappingLabels = 1;
    uint8_t isLabelsLinear = 0;
    uint8_t isLog = 0;
    uint8_t isWaveform = 0; // half the pixel range, mirrored into the other half
    CString labelFormat;    // a number format (isNumberFormat), 8- or 32-bit characters
    double labelSize = 0.0;
    CArray<CRulerLabel*> labels; // owned
    int32_t lineCount = 0;
    CUIParam* lineCountUIParam = nullptr; // not owned: texts of line mode
    CUIParam* scaleUIParam = nullptr;     // not owned: values of the labels
    CArray<CRulerStep> stepping;
    double minLabelSpacing = 0.0; // labelSize x 1.6
    double exponent = 1.0;
    CTarget<CValueList*> titles; // texts of title mode
    double minValue = 0.0;       // value at pixelEnd
    double maxValue = 1.0;       // value at pixelStart
    double visibleStart = 0.0;   // visible pixel interval (line mode)
    double visibleEnd = 0.0;
    double visualScale = 1.0;
    double pixelLow = 0.0; // out: the smaller of pixelStart and pixelEnd
    CArray<double> labelValues;
    double pixelSpan = 0.0; // out: pixelEnd - pixelStart, halved for a waveform

    // Position of a value; isAbsolute adds the low pixel end, isReversed mirrors the scale.
    double valueToPosition(bool isReversed, bool isAbsolute, double value) const noexcept;
    // Empties the outputs and lays them out again; isVertical when the ruler sits left or right of its view.
    void layout(bool isVertical) noexcept;
    // The label text of a value: a title, the scale ui-param's value or the value itself, formatted.
    CString labelText(double value) noexcept;
    // A list's text for the value's place in low..high, or the value printed by the format (with "k" for
    // thousands when isKiloAllowed); "-0" reads "0".
    static CString formatValue(bool isKiloAllowed, const CString& format, const CValueList* list,
                               double value, double low, double high) noexcept;

    // --- the steps of layout()
    // One pass of evenly spaced lines from normalised start by step; false when the layout ends.
    bool layoutLines(bool isFirst, double start, double step) noexcept;
    void layoutTitles() noexcept;
    void addEndHairlines() noexcept;
    void addStepHairlines(bool isMajor, bool isMinor, bool isVertical, int stepIndex) noexcept;
    // Keeps one label of each text from firstIndex on: the one whose value lies nearest the number it shows.
    void mergeDuplicateLabels(int firstIndex) noexcept;
    // Appends a copy of label.
    void addLabel(const CRulerLabel& label) noexcept;
    // Frees the labels and empties the hairlines and label values.
    void clearOutputs() noexcept;

private:
    double normalized(double value) const noexcept;
    double applyPower(double t) const noexcept;
    double relative(double t) const noexcept;
    double maxRelative() const noexcept;
    bool isRangeValid() const noexcept;
    void addHairline(int kind, double position, uint8_t isMinor) noexcept;
    void addValueLabel(double position, double value) noexcept;
};

} // namespace zek
