/*
 * Computes where a ruler's hairlines and labels go along one pixel axis and what the labels say.
 * layout() clears the old output, then takes one of three ways: evenly spaced lines refined pass
 * by pass, evenly spread titles, or end marks followed by stepped marks. Values pass through
 * normalized(), applyPower() and relative() to become a distance from pixelLow, and labelText()
 * turns them into text. Stepped marks are tested against marks already stored, so the order of the
 * calls decides which of two close marks stays.
 */
#include "CRulerScale.h"

#include "CParamBridge.h"
#include "CRounding.h"
#include "CTextFormat.h"
#include "CUIParam.h"
#include "CValueList.h"

#include <cmath>
#include <new>

namespace zek
{

namespace
{

constexpr double kRulerEpsilon = kNearlyEqualEpsilon;
// Stands for the zero line when zero is outside the range, so that distance tests against it pass.
constexpr double kFarAway = -1e20;

// The tolerance scales with d itself, so a tiny difference such as 1e-9 still counts as nonzero,
// while 0 and NaN do not.
bool isNonZero(double d) noexcept
{
    return std::fabs(d) > kRulerEpsilon * std::fabs(d);
}

bool endsWith(const CString& text, const char* tail) noexcept
{
    int n = 0;
    while (tail[n])
        ++n;
    if (text.length() < n)
        return false;
    for (int i = 0; i < n; ++i)
        if (text.charAt(text.length() - n + i) != static_cast<unsigned char>(tail[i]))
            return false;
    return true;
}

} // namespace

CRulerScale::~CRulerScale()
{
    clearOutputs();
}

void CRulerScale::clearOutputs() noexcept
{
    for (auto& kind : hairlines)
        kind.clear();
    for (CRulerLabel* label : labels)
        delete label;
    labels.clear();
    labelValues.clear();
}

// The result is not clamped: a linear value outside the range gives less than 0 or more than 1. On
// a log scale equal ratios take equal lengths: from 20 to 20000, the value 200 gives ln 10 / ln
// 1000, a third.
double CRulerScale::normalized(double value) const noexcept
{
    if (isLog)
    {
        if (!(minValue > 0.0 && maxValue > 0.0))
            return 0.0;
        const double inverse = 1.0 / minValue;
        return std::log(value * inverse) / std::log(maxValue * inverse);
    }
    const double range = maxValue - minValue;
    return isNonZero(range) ? (value - minValue) / range : 0.0;
}

double CRulerScale::applyPower(double t) const noexcept
{
    // A negative base with a fractional exponent would give NaN, so t below 0 becomes 0. An
    // exponent of about 1 leaves t as it is, even when negative.
    if (std::fabs(exponent - 1.0) > std::fabs(exponent) * kRulerEpsilon + kRulerEpsilon)
        return t >= 0.0 ? std::pow(t, exponent) : 0.0;
    return t;
}

// Puts the maximum at pixelStart. Without a waveform, an axis from 0 to 200 gives 0 for t = 1 and
// 200 for t = 0; an axis from 200 to 0 gives 200 for t = 1 and 0 for t = 0.
double CRulerScale::relative(double t) const noexcept
{
    const double span = (pixelEnd - pixelStart) * (isWaveform ? 0.5 : 1.0);
    return pixelEnd > pixelStart ? span * (1.0 - t) : -span * t;
}

bool CRulerScale::isRangeValid() const noexcept
{
    return isLog ? minValue > 0.0 && maxValue > 0.0 : isNonZero(maxValue - minValue);
}

// For an invalid range normalized() returns 0, so the maximum is taken at t = 0 to agree with it.
double CRulerScale::maxRelative() const noexcept
{
    return relative(applyPower(isRangeValid() ? 1.0 : 0.0));
}

double CRulerScale::valueToPosition(bool isReversed, bool isAbsolute, double value) const noexcept
{
    double t = applyPower(normalized(value));
    if (isReversed)
        t = 1.0 - t;
    const double span = (pixelEnd - pixelStart) * (isWaveform ? 0.5 : 1.0);
    const double offset = isAbsolute ? pixelStart + std::fmin(0.0, span) : 0.0;
    return pixelEnd > pixelStart ? offset + span * (1.0 - t) : offset - span * t;
}

void CRulerScale::addHairline(int kind, double position, uint8_t isMinor) noexcept
{
    CRulerHairline* slot = hairlines[kind].addSlot();
    if (slot)
    {
        slot->position = position;
        slot->isMinor = isMinor;
    }
}

// The array owns a heap copy until clearOutputs() or a merge deletes it. When memory is short the
// label is left out and the layout goes on.
void CRulerScale::addLabel(const CRulerLabel& label) noexcept
{
    CRulerLabel* copy = new (std::nothrow) CRulerLabel;
    if (!copy)
        return;
    copy->position = label.position;
    copy->text = label.text;
    if (!labels.add(copy))
        delete copy;
}

// Stores the unrounded value at the index of its label; mergeDuplicateLabels() relies on the two
// arrays matching.
void CRulerScale::addValueLabel(double position, double value) noexcept
{
    CRulerLabel label;
    label.position = position;
    label.text = labelText(value);
    labelValues.add(value);
    addLabel(label);
}

void CRulerScale::layout(bool isVertical) noexcept
{
    clearOutputs();
    pixelSpan = pixelEnd - pixelStart;
    pixelLow = pixelSpan > 0.0 ? pixelStart : pixelEnd;
    // A waveform runs from maximum to minimum over the first half of the axis and is mirrored in
    // the second, so only half the length carries the scale.
    if (isWaveform)
        pixelSpan *= 0.5;
    if (minValue == 0.0 && maxValue == 0.0)
        return;
    if (!isNonZero(pixelSpan))
    {
        CRulerLabel label;
        label.position = pixelStart;
        label.text = labelText(maxValue);
        addLabel(label);
        return;
    }
    if (lineCount >= 2)
    {
        bool isFirst = true;
        double start = 0.0;
        double step = 1.0 / (lineCount - 1);
        // The first pass covers the whole scale and later ones fill the midpoints: with lineCount
        // 5 it takes 0, 0.25 up to 1, then 0.125, 0.375 and so on, then 0.0625, 0.1875 and so on.
        // Further passes run only while fewer than lineCount lines fall in the visible part.
        for (int pass = 0; pass < kMaxLinePasses && layoutLines(isFirst, start, step); ++pass)
        {
            if (isFirst)
                start = step / 2.0;
            else
            {
                start /= 2.0;
                step /= 2.0;
            }
            isFirst = false;
        }
        return;
    }
    if (isLabelsLinear)
    {
        layoutTitles();
        return;
    }
    addEndHairlines();
    if (stepping.isEmpty())
        return;
    const double range = std::fabs(maxValue - minValue);
    // Percent steps depend on the range, so they are worked out again at each layout.
    for (CRulerStep& item : stepping)
        for (int level = 0; level < 3; ++level)
            if (item.isPercent[level])
                item.step[level] = item.percent[level] * range;

    // Takes the first row whose middle step, measured down from the maximum, is wider than the
    // minimum label spacing, else the last row. For 0 to 60 on 300 pixels with a spacing of 20, a
    // step of 1 gives 5 pixels and is passed over; a step of 5 gives 25 and is chosen. Rows
    // therefore have to run from fine to coarse.
    const double pMax = maxRelative();
    int chosen = stepping.count() - 1;
    for (int i = 0; i < stepping.count(); ++i)
    {
        const double pI = relative(applyPower(normalized(maxValue - stepping[i].step[1])));
        if (std::fabs(pMax - pI) > visualScale * minLabelSpacing)
        {
            chosen = i;
            break;
        }
    }
    // Labels below this index are the end and zero labels, which merging and mirroring leave
    // alone.
    const int endLabels = labelValues.count();
    // Major marks go first because the later passes give way to hairlines and labels already
    // placed.
    addStepHairlines(true, false, isVertical, chosen);
    addStepHairlines(false, false, isVertical, chosen);
    addStepHairlines(false, true, isVertical, chosen);
    // Without decimals, neighbouring values can round to the same text.
    if (labelFormat.findChar('.') < 0 || endsWith(labelFormat, ".0f"))
        mergeDuplicateLabels(endLabels);
    if (isWaveform)
    {
        // The count is taken first so that mirrored labels are not mirrored again. On an axis from
        // 0 to 200, a label at 30 gets a twin at 170. This follows the merge, which would
        // otherwise drop the twins as duplicates.
        const int count = labels.count();
        for (int i = endLabels; i < count; ++i)
        {
            CRulerLabel mirrored;
            mirrored.position = pixelEnd - labels[i]->position + pixelStart;
            mirrored.text = labels[i]->text;
            addLabel(mirrored);
        }
    }
}

void CRulerScale::addEndHairlines() noexcept
{
    const int kind = isLog ? 1 : 3;
    addHairline(kind, pixelStart, 0);
    addValueLabel(pixelStart, maxValue);
    if (isWaveform)
    {
        addHairline(kind, pixelEnd, 0);
        addValueLabel(pixelEnd, maxValue);
    }
    // With a waveform the span is already halved, so the minimum lands in the middle of the axis.
    addHairline(kind, pixelStart + pixelSpan, 0);
    addValueLabel(pixelStart + pixelSpan, minValue);
    if (isLog || !(std::fmin(minValue, maxValue) <= 0.0 && 0.0 <= std::fmax(minValue, maxValue)))
        return;
    const double range = maxValue - minValue;
    // For -60 to 12 on 360 pixels with exponent 1, zero has t = 60 / 72 and lies 60 pixels below
    // the maximum.
    const double p0 = relative(applyPower(isNonZero(range) ? -minValue / range : 0.0));
    const double pMin = relative(applyPower(0.0));
    const double pMax = maxRelative();
    addHairline(kind, pixelLow + p0, 0);
    const double room = labelSize * 0.5 * visualScale;
    // The zero hairline is drawn in any case, but its label needs more than half a label size to
    // both ends.
    if (std::fabs(pMin - p0) > room && std::fabs(pMax - p0) > room)
        addValueLabel(pixelLow + p0, 0.0);
    if (isWaveform)
        addHairline(kind, pixelEnd - (pixelLow + p0) + pixelStart, 0);
}

void CRulerScale::addStepHairlines(bool isMajor, bool isMinor, bool isVertical, int stepIndex) noexcept
{
    if (stepIndex < 0 || stepIndex >= stepping.count())
        return;
    const int level = isMajor ? 2 : isMinor ? 0 : 1;
    const int kind = isLog ? 1 : level;
    const double low = std::fmin(minValue, maxValue);
    const double high = std::fmax(minValue, maxValue);
    const double pMin = relative(applyPower(0.0));
    const double pMax = maxRelative();
    double p0 = kFarAway;
    if (low <= 0.0 && 0.0 <= high)
    {
        const double range = maxValue - minValue;
        p0 = relative(applyPower(isLog ? 0.0 : (isNonZero(range) ? -minValue / range : 0.0)));
    }
    // Twice the span is out of reach of p, so the first candidate is not rejected for closeness to
    // a previous one.
    double prevHairline = 2.0 * pixelSpan;
    double prevLabel = 2.0 * pixelSpan;
    const double labelRoom = visualScale * labelSize;

    auto consider = [&](double v)
    {
        // The ends and zero already have their marks from addEndHairlines().
        if (nearlyEqual(v, minValue) || nearlyEqual(v, maxValue) || v == 0.0 || v < low || v > high)
            return;
        const double p = relative(applyPower(normalized(v)));
        if (std::fabs(prevHairline - p) > 2.0 && std::fabs(p0 - p) > 3.0 && std::fabs(pMin - p) > 3.0 &&
            std::fabs(pMax - p) > 3.0)
        {
            bool dropped = false;
            // Only a linear major pass fills kind 2, so this test has no effect on a log scale.
            if (isHideOverlappingLabels && !isMajor)
                for (const CRulerHairline& h : hairlines[2])
                    if (std::fabs(h.position + 1.0 - (pixelLow + p)) < 2.0)
                        dropped = true;
            if (isVertical && pixelLow + p > pixelStart + pixelSpan)
                dropped = true;
            if (!dropped)
            {
                addHairline(kind, pixelLow + p, isMinor ? 1 : 0);
                if (isWaveform)
                    addHairline(kind, pixelEnd - (pixelLow + p) + pixelStart, isMinor ? 1 : 0);
                prevHairline = p;
            }
        }
        if (isMinor)
            return;
        // Labels are judged apart from hairlines and need more room, so many hairlines stay
        // without one; a label can also appear where the hairline was dropped.
        if (std::fabs(prevLabel - p) > labelRoom && std::fabs(pMin - p) > labelRoom &&
            std::fabs(pMax - p) > labelRoom && std::fabs(p0 - p) > labelRoom)
        {
            if (isHideOverlappingLabels && !isMajor)
                for (const CRulerLabel* label : labels)
                    if (std::fabs(label->position - (pixelLow + p)) < labelRoom)
                        return;
            addValueLabel(pixelLow + p, v);
            prevLabel = p;
        }
    };

    // Log candidates do not come from the stepping table: they run down from 1000000 to 10000 in
    // steps of 10000, then 9000 to 1000, 900 to 100, 90 to 10 and 9 to 2.
    if (isLog)
    {
        bool droppedOnce = false;
        double before = 0.0;
        bool hasBefore = false;
        for (int decade = 10000, top = 100; decade >= 1; decade /= 10, top = 9)
            for (int m = top; m >= (decade == 1 ? 2 : 1); --m)
            {
                const double v = static_cast<double>(m) * decade;
                // Finds the first candidate below the maximum, such as 20000 after 30000 for a
                // maximum of 22000. It is skipped when it would crowd the label of the maximum.
                const bool crossing = hasBefore && v < maxValue && before > maxValue;
                before = v;
                hasBefore = true;
                if (crossing && !droppedOnce)
                {
                    droppedOnce = true;
                    if (std::fabs(relative(applyPower(normalized(v))) - pMax) < visualScale * labelSize)
                        continue;
                }
                consider(v);
            }
        return;
    }

    // Linear: whole multiples of the step from just above the maximum down to the minimum.
    const double s = std::fabs(stepping[stepIndex].step[level]);
    if (!(s > 0.0) || !std::isfinite(s))
        return;
    // d has the sign that makes v -= d move from the maximum towards the minimum, also when
    // minValue is the larger one. For a maximum of 12 and a step of 5, r is 2 and v starts at 20;
    // 20 and 15 are skipped as beyond the maximum, and 10 is the first one considered.
    const double d = maxValue >= minValue ? s : -s;
    const double r = roundHalfAway(maxValue / d);
    double v = (r + 1.0) * d + d;
    const double candidates = (v - minValue) / d;
    // Bounds the loop when the step is tiny against the range; written as a negation so that NaN
    // leaves too.
    if (!(candidates <= kMaxPassCandidates))
        return;
    auto isBeyondMax = [&](double x) { return maxValue >= minValue ? x > maxValue : x < maxValue; };
    auto isAtOrBeyondMin = [&](double x)
    { return nearlyEqual(x, minValue) || (maxValue >= minValue ? x < minValue : x > minValue); };
    for (; !isAtOrBeyondMin(v); v -= d)
        if (!isBeyondMax(v))
            consider(v);
}

// Keeps one label per text, at the candidate whose real value is nearest to the number shown: of
// 2.6, 3.0 and 3.4, all reading 3, the one at 3.0 stays. Labels before firstIndex keep their
// objects; the others are replaced by new ones.
void CRulerScale::mergeDuplicateLabels(int firstIndex) noexcept
{
    CArray<CRulerLabel*> merged;
    const int count = labels.count();
    if (firstIndex > count)
        firstIndex = count;
    for (int i = 0; i < firstIndex; ++i)
        merged.add(labels[i]);
    for (int i = firstIndex; i < count; ++i)
    {
        // A copy is needed, since the loop below blanks the text of this very label.
        const CString text = labels[i]->text;
        bool isEndText = text.isEmpty();
        // A text already shown at an end or at zero is not repeated.
        for (int j = 0; j < firstIndex && !isEndText; ++j)
            isEndText = labels[j]->text == text;
        if (isEndText)
            continue;
        bool ok = false;
        double x = parseDouble(text, &ok);
        if (!ok)
            x = -999.0;
        int best = i;
        double bestDistance = 999.0;
        for (int j = firstIndex; j < count; ++j)
        {
            if (!(labels[j]->text == text) || j >= labelValues.count())
                continue;
            const double distance = std::fabs(labelValues[j] - x);
            if (distance < bestDistance)
            {
                bestDistance = distance;
                best = j;
            }
        }
        CRulerLabel* keep = new (std::nothrow) CRulerLabel;
        if (keep)
        {
            keep->position = labels[best]->position;
            keep->text = text;
            if (!merged.add(keep))
                delete keep;
        }
        // Blanking marks the whole group as done, so later turns of the outer loop skip it.
        for (int j = firstIndex; j < count; ++j)
            if (labels[j]->text == text)
                labels[j]->text = CString();
    }
    for (int i = firstIndex; i < count; ++i)
        delete labels[i];
    labels.clear();
    for (CRulerLabel* label : merged)
        labels.add(label);
}

bool CRulerScale::layoutLines(bool isFirst, double start, double step) noexcept
{
    // Refuses a pass with too many candidates, and one whose step has shrunk to nothing.
    if (!(step > 0.0) || !((1.0001 - start) / step <= kMaxPassCandidates))
        return false;
    const int before = labels.count();
    CParamBridge* bridge = lineCountUIParam ? lineCountUIParam->bridge() : nullptr;
    const int32_t valueIndex = bridge && lineCountUIParam->getElementCount() == 2 ? 1 : 0;
    // The bound is slightly above 1 so that rounding in the repeated additions does not lose the
    // last line.
    for (double t = start; t < 1.0001; t += step)
    {
        const double q = (1.0 - t) * pixelSpan + pixelStart;
        if (!(visibleStart - 0.1 <= q && q <= visibleEnd + 0.1))
            continue;
        if (labels.count() + 1 > lineCount)
        {
            // A pass is kept whole or not at all: one line too many removes all its labels. Its
            // hairlines are added only after the loop, so none are left behind.
            for (int i = before; i < labels.count(); ++i)
                delete labels[i];
            labels.setCount(before);
            return false;
        }
        CRulerLabel label;
        label.position = q;
        if (bridge)
            label.text = bridge->normalizedToText(valueIndex, 0, t);
        addLabel(label);
    }
    for (int i = before; i < labels.count(); ++i)
        addHairline(isFirst ? 1 : 0, labels[i]->position, 0);
    // A pass that finds no visible line would be followed by ever finer ones finding none either.
    return labels.count() > before && labels.count() < lineCount;
}

void CRulerScale::layoutTitles() noexcept
{
    CValueList* list = titles.resolve();
    const int n = list ? list->values().count() : 0;
    if (n <= 0)
        return;
    if (n == 1)
    {
        CRulerLabel label;
        label.position = pixelStart + pixelSpan * 0.5;
        label.text = labelText(minValue);
        addLabel(label);
        return;
    }
    const double room = visualScale * labelSize;
    double prev = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double f = i * (1.0 / (n - 1));
        const double offset = pixelSpan * f;
        const double position = pixelStart + offset;
        // The first and last titles always stay; an inner one needs a label's room to the last
        // title shown and to both ends.
        if (isHideOverlappingLabels && i > 0 && i < n - 1 &&
            !(std::fabs(prev - position) >= room && std::fabs(offset) >= room &&
              std::fabs(pixelSpan - offset) >= room))
            continue;
        CRulerLabel label;
        label.position = position;
        // The value at fraction f leads labelText() back to title i: with five titles, i = 1 gives
        // f = 0.25 and index 4 * 0.25 = 1.
        label.text = labelText(minValue + (maxValue - minValue) * f);
        addLabel(label);
        prev = position;
    }
}

// Titles take precedence, then the parameter's own conversion of the normalized value, then the
// plain number. The 0 and 1 passed with the parameter go unused, as formatValue() reads the bounds
// only with a list.
CString CRulerScale::labelText(double value) noexcept
{
    if (CValueList* list = titles.resolve())
        return formatValue(isLog, labelFormat, list, value, minValue, maxValue);
    if (scaleUIParam)
    {
        const double t = normalized(value);
        return formatValue(isLog, labelFormat, nullptr, scaleUIParam->normalizedToValueAlt(0, t), 0.0, 1.0);
    }
    return formatValue(isLog, labelFormat, nullptr, value, minValue, maxValue);
}

CString CRulerScale::formatValue(bool isKiloAllowed, const CString& format, const CValueList* list,
                                 double value, double low, double high) noexcept
{
    if (list)
    {
        const double range = high - low;
        double t = isNonZero(range) ? (value - low) / range : 0.0;
        // Values outside the range take the first or last title; an empty list gives an empty
        // text.
        t = t < 0.0 ? 0.0 : t > 1.0 ? 1.0 : t;
        const int count = list->values().count();
        const int32_t index = roundToI32((count - 1) * t, -1);
        return index >= 0 && index < count ? list->values()[index] : CString();
    }
    // The limit lies just below 1000 so that 999.95 without decimals reads 1k and not 1000.
    const bool isKilo = isKiloAllowed && value > 999.9;
    const CString narrow = format.isWide() ? format.toNarrow() : format;
    char buffer[64];
    (void)formatNumberChecked(buffer, sizeof(buffer), narrow.narrowText(), isKilo ? value * 0.001 : value);
    // A small negative value such as -0.3 without decimals prints as -0.
    if (buffer[0] == '-' && buffer[1] == '0' && buffer[2] == 0)
        return CString("0");
    CString text(buffer);
    if (isKilo)
        text.append("k");
    return text;
}

} // namespace zek
