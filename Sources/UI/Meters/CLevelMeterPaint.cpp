// The level meter's frame: the paint list made in the prepare step, its painting per sector, and the mapping
// of values onto lamps.
#include "CDynamicPalette.h"
#include "CImageLayer.h"
#include "CImageLayerDrawSource.h"
#include "CLevelMeter.h"
#include "CLevelMeterListener.h"
#include "CMinMax.h"
#include "CRounding.h"
#include "CRuler.h"
#include "CSector.h"
#include "CViewArea.h"
#include "CViewColorSlots.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace zek
{

namespace
{
int32_t paintNearest(double x) noexcept
{
    return roundToI32(x);
}

double paintToDb(double x) noexcept
{
    // The factor is 20 / ln 10, which turns the natural logarithm into decibels: 1.0 gives about 0
    // dB, 0.5 about -6.02 dB. The 1e-15 keeps the logarithm finite for a zero level, which comes
    // out near -300 dB.
    return 8.685889638065037 * std::log(std::fabs(x) + 1e-15);
}
} // namespace

namespace
{
// A list of 64-bit words written from the start, grown as it goes.
struct InputWords
{
    CArray<uint64_t>& out;
    int32_t count = 0;
    bool isComplete = true;

    void add(uint64_t w) noexcept
    {
        // The array's own count serves as capacity here and grows 32 words at a time, while count
        // tells how many words were written. The user must therefore cut the array to count at the
        // end. After a failed growth the list has a gap and isComplete stays false.
        if (count >= out.count() && !out.setCount(count + 32))
        {
            isComplete = false;
            return;
        }
        out[count++] = w;
    }
    void addDouble(double d) noexcept
    {
        uint64_t w = 0;
        // The bits are taken, not the number, so a NaN matches the same NaN in the next frame,
        // which == would deny. 0.0 and -0.0 differ, which merely costs a rebuild.
        std::memcpy(&w, &d, sizeof w);
        add(w);
    }
    void addPointer(const void* p) noexcept { add(uint64_t(reinterpret_cast<uintptr_t>(p))); }
    template<class T>
    void addArray(const CArray<T>& values) noexcept
    {
        // The length goes first so that neighbouring arrays cannot run together: {1},{2,3} and
        // {1,2},{3} give different words.
        add(uint64_t(values.count()));
        for (const T& v : values)
        {
            if constexpr (std::is_same_v<T, double>)
                addDouble(v);
            else
                add(uint64_t(int64_t(v)));
        }
    }
};
} // namespace

// Writes down what the item builders read, as words that preparePaint compares with those of the
// kept list. A new value that influences an item must be added here too, or the meter goes on
// showing the old list after that value changes. False means the list cannot be kept and is built
// again.
bool CLevelMeter::takeItemInputs(CArray<uint64_t>& out) noexcept
{
    // The density histograms and the thresholds are not among the words, so lists that depend on
    // them are rebuilt each frame. The empty check also guards listeners[0] below.
    if (isDensityMode || hasThresholdBridge || listeners.isEmpty())
        return false;
    InputWords w{out};
    const FrameShared& f = m_frame;
    for (double d : {f.total.x, f.total.y, f.total.w, f.total.h, f.disabled, effectiveDrawOpacity(),
                     zeroPosition, rangeMin, rangeSize, redPosition})
        w.addDouble(d);
    for (int32_t i : {f.originAcross, f.originAlong, f.lengthAlong, lampImageWidth, lampImageHeight,
                      lampCount, zeroLampOffset, partialLampSize, columnCount()})
        w.add(uint64_t(int64_t(i)));
    // One bit per flag; a further flag needs a bit of its own, from 11 up, or two different states
    // would look alike.
    w.add(uint64_t(isFlat) | uint64_t(isReversed) << 1 | uint64_t(isVertical) << 2 |
          uint64_t(isMinimal) << 3 | uint64_t(isPeakShown) << 4 | uint64_t(isHalfLampMargin) << 5 |
          uint64_t(isRangeValid) << 6 | uint64_t(isInvertedAttr) << 7 | uint64_t(isZeroBase()) << 8 |
          uint64_t(isRawData()) << 9 | uint64_t(isMultibandDisplay()) << 10);
    const CRulerScale* scale = f.ruler ? &f.ruler->scale : nullptr;
    // The address alone is not enough: the scale can get new values in place, so its contents
    // follow. A null scale adds just the one word, which already sets it apart.
    w.addPointer(scale);
    if (scale)
    {
        for (double d :
             {scale->pixelStart, scale->pixelEnd, scale->minValue, scale->maxValue, scale->exponent})
            w.addDouble(d);
        w.add(uint64_t(scale->isLog) | uint64_t(scale->isWaveform) << 8);
    }
    w.addPointer(f.fill);
    for (const CImageLayer* image : {lampImages[0], lampImages[1], barImages[0], barImages[1]})
        w.addPointer(image);
    w.addArray(columnWideFlags);
    CViewColorSlots* slots = colorSlots();
    w.addPointer(slots);
    // The slot colours reach the items through the peak lamps alone, so without peaks a change of
    // them need not rebuild the list.
    if (slots && isPeakShown)
    {
        w.addPointer(slots->getSlotColor(0));
        w.addPointer(slots->getSlotColor(1));
    }
    const CLevelMeterListener* l = listeners[0];
    w.addPointer(l);
    // The three cases mirror the branches of buildPaintItems, and each takes the arrays its branch
    // reads. The minimal meter needs no more of the listener than whether some channel has data,
    // since its values are the two sums.
    if (isMinimal)
    {
        w.addArray(l->channelHasData);
        w.addDouble(sumValue);
        w.addDouble(sumPeak);
    }
    else if (isMultibandDisplay())
    {
        w.addArray(l->bandHasData);
        w.addArray(l->bandLevel);
        w.addArray(l->bandPeak);
    }
    else
    {
        w.addArray(l->channelHasData);
        w.addArray(l->channelLevel);
        w.addArray(l->channelPeak);
        w.addArray(l->groupPerChannel);
    }
    // Cuts off the spare words of the last growth, because sameWords compares counts first and
    // then the full contents.
    return w.isComplete && out.setCount(w.count);
}

namespace
{
bool sameWords(const CArray<uint64_t>& a, const CArray<uint64_t>& b) noexcept
{
    return a.count() == b.count() &&
           (a.count() == 0 || std::memcmp(a.data(), b.data(), size_t(a.count()) * sizeof(uint64_t)) == 0);
}
} // namespace

// Hands out the next slot of paintItems, which is not shrunk between frames: m_itemCount tells how
// many are in use. A reused slot is reset, so no region, image or prepared record of an earlier
// list shows through. On failure it returns null and marks the list incomplete, so preparePaint
// will not keep it.
CLevelMeterPaintItem* CLevelMeter::nextItem() noexcept
{
    if (m_itemCount >= paintItems.count() && !paintItems.setCount(m_itemCount + 1))
    {
        m_itemsComplete = false;
        return nullptr;
    }
    CLevelMeterPaintItem* item = &paintItems[m_itemCount++];
    *item = CLevelMeterPaintItem();
    return item;
}

void CLevelMeter::takeFrameShared(CRuler* ruler) noexcept
{
    takeFrameGeometry(m_frame);
    m_frame.ruler = ruler;
    // One disabled view among this one and its ancestors is enough to dim the meter to a quarter;
    // several do not multiply.
    m_frame.disabled = 1.0;
    for (CView* v = this; v; v = v->parentAsView())
        if (v->isDisabled())
        {
            m_frame.disabled = 0.25;
            break;
        }
    CViewColorSlots* slots = colorSlots();
    m_frame.fill = slots && slots->palette() ? &slots->palette()->defaultColor() : nullptr;
}

const CLevelMeter::FrameShared& CLevelMeter::frameShared() noexcept
{
    // While preparePaint builds the list, the values it took beforehand are reused. A call from
    // elsewhere takes them afresh, as the layout may have moved since, and overwrites m_frame, to
    // which earlier returned references point.
    if (!m_inFrame)
        takeFrameShared(m_rulerScale.resolve());
    return m_frame;
}

void CLevelMeter::setPaintRegion(int32_t i, const double* rect) noexcept
{
    // The rectangle is relative to the view, so after the view has moved the same four numbers
    // mean other pixels; the origin is therefore part of the comparison.
    const CLayoutRect& origin = lastTotalRect();
    if (i < m_regionInputs.count())
    {
        const RegionInput& in = m_regionInputs[i];
        // A region's pixels follow from these alone (the parent's clip is applied again by each area
        // update), so the same inputs leave it as it is.
        if (in.isSet && in.region == paintRegions[i] && in.rect[0] == rect[0] && in.rect[1] == rect[1] &&
            in.rect[2] == rect[2] && in.rect[3] == rect[3] && in.originX == origin.x &&
            in.originY == origin.y)
            return;
    }
    setRegionRect(paintRegions[i], CLayoutRect{rect[0], rect[1], rect[2], rect[3]});
    // The region is already set at this point. If the note cannot be stored, the next frame just
    // sets the region again.
    if (i >= m_regionInputs.count() && !m_regionInputs.setCount(i + 1))
        return;
    RegionInput& in = m_regionInputs[i];
    in.region = paintRegions[i];
    for (int k = 0; k < 4; ++k)
        in.rect[k] = rect[k];
    in.originX = origin.x;
    in.originY = origin.y;
    in.isSet = 1;
}

// Brings colours, layout, item list, regions and prepared image records up to date, in that order,
// since each step uses the results of those before it. False means there is nothing to paint;
// errors of the colour and layout steps are logged and do not stop the frame.
bool CLevelMeter::preparePaint() noexcept
{
    CViewColorSlots* slots = colorSlots();
    if (slots)
    {
        slots->refresh();
        if (slots->lastRefreshTime() > colorStamp)
        {
            colorStamp = slots->lastRefreshTime();
            logAndFreeError(updateLampColors());
        }
    }
    if (isLayoutChanged)
    {
        // Cleared before the call, so a request raised during relayout is not wiped out here. A
        // failed relayout is not tried again until something sets the flag anew.
        isLayoutChanged = false;
        logAndFreeError(relayout());
    }
    // Zero from here on, so that paint draws nothing if the checks below return early. The kept
    // count is left alone: the slots are untouched, and a later frame with the same inputs can
    // take them up again.
    m_itemCount = 0;
    CRuler* ruler = nullptr;
    if (!m_minMax.resolve() || !isRangeValid || columnCount() <= 0 || lampImageWidth == 0 ||
        lampImageHeight == 0 || !(ruler = m_rulerScale.resolve()))
        return false;
    // Nothing below changes the tree, the layout or the colours: what the items share is taken once.
    takeFrameShared(ruler);
    // The same inputs as the list's keep it: only its regions and prepared records are taken again.
    const bool keepable = takeItemInputs(m_nextInputs);
    // A kept count of -1 means no list may be reused, whatever the stored inputs hold.
    if (keepable && m_keptItemCount >= 0 && sameWords(m_nextInputs, m_itemInputs))
        m_itemCount = m_keptItemCount;
    else
    {
        m_inFrame = true;
        m_itemsComplete = true;
        buildPaintItems();
        m_inFrame = false;
        // The count is kept only if the inputs were complete, no item was lost and the inputs
        // could be stored. Otherwise a short list, or one with the wrong inputs beside it, could
        // be taken for valid in the next frame.
        m_keptItemCount = keepable && m_itemsComplete && m_itemInputs.assign(m_nextInputs) ? m_itemCount : -1;
    }
    // A ring of the last four items with a record of their own; a fifth replaces the oldest.
    // Pointers into paintItems can be held because nothing in this loop adds items.
    constexpr uint32_t kRecent = 4;
    const CLevelMeterPaintItem* recent[kRecent] = {};
    uint32_t next = 0;
    for (int32_t i = 0; i < m_itemCount; ++i)
    {
        CLevelMeterPaintItem& item = paintItems[i];
        if (item.hasRegion)
        {
            // Regions are paired with items by index, so items without a region are padded: if
            // item 3 is the first to need one, four regions are made.
            while (paintRegions.count() <= i)
            {
                const int32_t region = addRegion();
                if (region < 0 || !paintRegions.add(region))
                    break;
            }
            if (i < paintRegions.count())
                setPaintRegion(i, item.regionRect);
            else
            {
                // Clearing hasRegion alone would make paint use region 1 and draw the item's whole
                // image there, so image and colour go too. The item has now lost its contents,
                // hence the list must not be kept.
                item.hasRegion = 0, item.image = nullptr, item.color = nullptr;
                m_keptItemCount = -1;
            }
        }
        if (!item.image)
            continue;
        // Items alike in image, tint and opacity (the dark spans, the lit ones) share one prepared record:
        // the paint only reads it.
        const CLevelMeterPaintItem* alike = nullptr;
        for (const CLevelMeterPaintItem* p : recent)
            if (p && p->image == item.image && p->color == item.color && p->opacity == item.opacity)
            {
                alike = p;
                break;
            }
        if (alike)
        {
            item.prepared = alike->prepared;
            continue;
        }
        // Reached for kept lists too, so a record from the frame before is renewed before paint
        // uses it. An item whose record could not be made does not enter the ring.
        prepareImageLayer(item.prepared, *item.image, item.color, false, 0, item.opacity);
        if (item.prepared)
            recent[next++ % kRecent] = &item;
    }
    return true;
}

// Draws the prepared items in list order, so later ones cover earlier ones: within a column the
// lamps, then the peak, then the threshold bar. It changes none of them, so it can run once per
// sector after a single preparePaint.
void CLevelMeter::paint(CSector& sector) noexcept
{
    for (int32_t i = 0; i < m_itemCount; ++i)
    {
        const CLevelMeterPaintItem& item = paintItems[i];
        // Items without a region of their own, the peak lamps, are drawn in region 1.
        const int32_t region = item.hasRegion && i < paintRegions.count() ? paintRegions[i] : 1;
        if (item.image)
        {
            CPixelRect clip;
            if (!item.prepared || !sector.target || !regionClip(sector, region, clip))
                continue;
            // Item positions share the coordinates of the sector's window, so its origin is
            // subtracted: an image at 120 in a window starting at 100 lands at 20.
            sector.target->drawLayer(*item.prepared, item.imagePos[0] - sector.windowX,
                                     item.imagePos[1] - sector.windowY, clip);
        }
        else if (item.color)
            fillRegion(sector, region, item.color, 255);
    }
}

void CLevelMeter::buildPaintItems() noexcept
{
    // A list built outside a frame is not the one the kept inputs describe.
    if (!m_inFrame)
        m_keptItemCount = -1;
    m_itemCount = 0;
    const int32_t count = columnCount();
    if (count <= 0 || listeners.isEmpty())
        return;
    CLevelMeterListener* l = listeners[0];
    if (isMinimal)
    {
        bool fresh = false;
        for (bool f : l->channelHasData)
            fresh = fresh || f;
        // Channel -1 makes addColumnItems use the column's number, so a minimal meter in density
        // mode reads histogram 0.
        addColumnItems(0, fresh, -1, sumValue);
        if (fresh && isPeakShown)
            addPeakItem(0, sumPeak);
        if (hasThresholdBridge)
            addThresholdItem(0);
        return;
    }
    const bool multiband = isMultibandDisplay();
    for (int32_t i = 0; i < count; ++i)
    {
        // A column without data borrows from the first earlier column that has some; for channels
        // that one must also be in the same group. With groups {0,0,1,1} and data in channels 0
        // and 2, column 1 shows channel 0 and column 3 shows channel 2. If source stays -1, the
        // column gets neither lamps nor peak.
        int32_t source = -1;
        double value = -300.0;
        bool fresh = false;
        if (multiband)
        {
            if (i < l->bandCount() && l->bandHasData[i])
                source = i;
            else
                for (int32_t j = 0; j < i && j < l->bandCount(); ++j)
                    if (l->bandHasData[j])
                    {
                        source = j;
                        break;
                    }
            if (source >= 0)
            {
                const double v = l->bandLevel[source];
                // Band levels are stored linear and are converted here, unless the meter shows raw
                // data. Channel levels below are used as they come, since the listener has already
                // converted them.
                value = isRawData() ? v : paintToDb(v);
                fresh = l->bandHasData[source];
            }
        }
        else
        {
            if (i < l->channelCount() && l->channelHasData[i])
                source = i;
            else
            {
                const int32_t gi = i < l->groupPerChannel.count() ? l->groupPerChannel[i] : -1;
                for (int32_t j = 0; j < i && j < l->channelCount(); ++j)
                    if (l->channelHasData[j] &&
                        (j < l->groupPerChannel.count() ? l->groupPerChannel[j] : -1) == gi)
                    {
                        source = j;
                        break;
                    }
            }
            if (source >= 0)
            {
                value = l->channelLevel[source];
                fresh = l->channelHasData[source];
            }
        }
        if (source >= 0)
        {
            addColumnItems(i, fresh, source, value);
            if (isPeakShown)
            {
                double peak = 0.0;
                if (multiband)
                    peak = source < l->bandPeak.count() ? paintToDb(l->bandPeak[source]) : 1.0;
                else
                    peak = source < l->channelPeak.count() ? l->channelPeak[source] : -300.0;
                addPeakItem(i, peak);
            }
        }
        // Outside the source check, so a column without data still shows its threshold.
        if (hasThresholdBridge)
            addThresholdItem(i);
    }
}

void CLevelMeter::addColumnItems(int32_t column, bool fresh, int32_t channel, double value) noexcept
{
    const int32_t n = lampCount;
    if (!fresh)
    {
        // A single dark span reaching one lamp beyond both ends covers the whole column.
        addLampSpanItem(column, -1, n, 0.0);
        return;
    }
    if (!isDensityMode)
    {
        addLevelItems(column, value);
        return;
    }
    const int32_t index = channel < 0 ? column : channel;
    // Grows the list until the index exists. A new histogram is empty, which addHistogramItems
    // reads as weight 0 for each lamp, so the column is dark until data arrives.
    while (densityHistograms.count() <= index)
    {
        auto* made = new (std::nothrow) CArray<double>();
        if (!made || !densityHistograms.add(made))
        {
            delete made;
            addLampSpanItem(column, -1, n, 0.0);
            return;
        }
    }
    if (n < 0)
    {
        addLampSpanItem(column, -1, n, 0.0);
        return;
    }
    addHistogramItems(column, *densityHistograms[index]);
}

// Joins neighbouring lamps of nearly equal weight into one span, to keep the list short. With four
// lamps and weights {0, 0, 0.5, 0.5} it adds -1 to 1 dark, 2 to 3 at 0.5, and the closing span 4
// to 4 dark.
void CLevelMeter::addHistogramItems(int32_t column, const CArray<double>& histogram) noexcept
{
    const int32_t n = lampCount;
    int32_t start = -1;
    double intensity = 0.0;
    for (int32_t lamp = 0; lamp <= n; ++lamp)
    {
        double w = lamp < histogram.count() ? histogram[lamp] : 0.0;
        // Limits the weight to 0..1; a NaN fails the first comparison and becomes 0.
        w = w > 0.0 ? (w < 1.0 ? w : 1.0) : 0.0;
        // The tolerance is relative, a thousandth of the two weights' sum, and the comparison is
        // with the weight that opened the run, so a slow drift still ends it. The strict > keeps
        // two zeros in one run.
        if (std::fabs(w - intensity) > 0.001 * (std::fabs(w) + std::fabs(intensity)))
        {
            addLampSpanItem(column, start, lamp - 1, intensity);
            start = lamp;
            intensity = w;
        }
    }
    addLampSpanItem(column, start, n, intensity);
}

void CLevelMeter::addLevelItems(int32_t column, double value) noexcept
{
    if (std::isnan(value))
        value = floorLevel();
    // If the meter is not zero-based and the value's fraction is not above 0, base stays equal to
    // the value. Both ends then coincide and the fully lit span between them is empty.
    double base = value;
    if (isZeroBase())
        base = 0.0;
    else if (isRangeValid && convertFraction(value) > 0.0)
        base = isInvertedAttr ? rangeMin + rangeSize : rangeMin;
    int32_t a = 0;
    int32_t b = 0;
    double w1 = 0.0;
    double w2 = 0.0;
    valueSpanToLamps(value, base, a, w1, b, w2);
    const int32_t n = lampCount;
    // Five spans make up the column: dark, partly lit, full, partly lit, dark. With ten lamps, a =
    // 0 at 1.0 and b = 5 at 0.25, they are 0 to -1 (dropped as empty), lamp 0, lamps 1 to 4, lamp
    // 5 at 0.25, and lamps 6 to 9 dark.
    addLampSpanItem(column, 0, a - 1, 0.0);
    addLampSpanItem(column, a, a, w1);
    addLampSpanItem(column, a + 1, b - 1, 1.0);
    addLampSpanItem(column, b, b, w2);
    addLampSpanItem(column, b + 1, n - 1, 0.0);
}

void CLevelMeter::valueSpanToLamps(double x1, double x2, int32_t& first, double& firstWeight, int32_t& last,
                                   double& lastWeight) noexcept
{
    const double floor = floorLevel();
    if (std::isnan(x1))
        x1 = floor;
    if (std::isnan(x2))
        x2 = floor;
    CRuler* ruler = frameShared().ruler;
    const bool zeroBased = isZeroBase();
    const int32_t n = lampCount;
    const double s = isVertical ? lampImageHeight : lampImageWidth;
    double c[2] = {0.0, 0.0};
    const double x[2] = {x1, x2};
    for (int k = 0; k < 2; ++k)
    {
        const double p = ruler ? ruler->scale.valueToPosition(!isReversed && !zeroBased, false, x[k]) : 0.0;
        double ck = 0.0;
        // Converts the pixel position to a lamp coordinate. For a flat meter, pixel 45 with lamps
        // of 10 gives 4.5; otherwise half a lamp is taken off, giving 4.0, so whole numbers fall
        // on lamp centres.
        if (s <= 0.0)
            ck = -1.0;
        else if (zeroBased)
        {
            const double p0 = ruler ? ruler->scale.valueToPosition(false, false, 0.0) : 0.0;
            const double d = isReversed ? (p - p0) / s : (p0 - p) / s;
            // Counts from the lamp at the zero position: with 11 lamps and zeroPosition 0.5 that
            // is lamp 5, and a value 30 pixels before p0 on an unreversed meter with lamps of 10
            // gives 8.
            ck = (n - 1) * zeroPosition + d;
        }
        else
            ck = isFlat ? p / s : p / s - 0.5;
        // Kept to the lamps and one beyond each end before it becomes an integer: a tiny range would
        // otherwise make coordinates near 1e300.
        if (std::isnan(ck))
            ck = -1.0;
        c[k] = std::fmin(std::fmax(ck, -1.0), double(n) + 1.0);
    }
    // The base can lie on either side of the value, as with negative values on a zero-based meter,
    // so the ends are sorted first.
    double hi = c[0];
    double lo = c[1];
    if (hi < lo)
    {
        hi = c[1];
        lo = c[0];
    }
    // The fractions become the weights of the end lamps: from 1.25 to 3.5, lamp 1 gets 0.75, lamps
    // 2 and 3 are full and lamp 4 gets 0.5. A whole upper end such as 3.0 gives lamp 4 weight 0.
    const double flo = std::floor(lo);
    const double fhi = std::floor(hi);
    first = int32_t(flo);
    firstWeight = 1.0 - (lo - flo);
    last = int32_t(fhi) + 1;
    lastWeight = hi - fhi;
}

void CLevelMeter::addLampSpanItem(int32_t column, int32_t first, int32_t last, double intensity) noexcept
{
    // Callers rely on this: addLevelItems passes spans such as 0 to -1 when a part of the column
    // is empty.
    if (last < first)
        return;
    const FrameShared& f = frameShared();
    const CLayoutRect& t = f.total;
    const int32_t s = isVertical ? lampImageHeight : lampImageWidth;
    int32_t lx = 0;
    int32_t ly = 0;
    // The rectangle extends towards larger coordinates, so it starts at the lamp with the smallest
    // one: the first on a reversed meter, the last otherwise.
    lampPosition(f, column, isReversed ? first : last, true, lx, ly);
    double rx = lx - t.x;
    double ry = ly - t.y;
    double rw = isVertical ? t.w : double(last - first + 1) * s;
    double rh = isVertical ? double(last - first + 1) * s : t.h;
    const bool zeroBased = isZeroBase();
    if (zeroBased)
        (isVertical ? ry : rx) += zeroLampOffset;
    // Across the axis the region spans the full view; the place of the bar image picks the column.
    if (isVertical)
        rx = 0.0;
    else
        ry = 0.0;
    const int32_t d = partialLampSize;
    if (isDensityMode && d > 0 && rw >= 1e-05 && rh >= 1e-05)
    {
        // The partial last lamp stays dark: the region loses it.
        double vx = 0.0;
        double vy = 0.0;
        double vw = t.w;
        double vh = t.h;
        if (isVertical)
        {
            vy = isReversed ? 0.0 : d;
            vh = t.h - d;
        }
        else
        {
            vx = isReversed ? 0.0 : d;
            vw = t.w - d;
        }
        // Intersects the span with the allowed area. If they do not meet, the size becomes 0
        // instead of negative.
        const double x0 = std::fmax(rx, vx);
        const double y0 = std::fmax(ry, vy);
        const double x1 = std::fmin(rx + rw, vx + vw);
        const double y1 = std::fmin(ry + rh, vy + vh);
        rx = x0;
        ry = y0;
        rw = x1 > x0 ? x1 - x0 : 0.0;
        rh = y1 > y0 ? y1 - y0 : 0.0;
    }
    // Unlit lamps stay faintly visible: intensity 0 gives 0.1, 0.5 gives 0.55 and 1 gives 1.0.
    double x = 0.9 * intensity + 0.1;
    x = x > 0.0 ? (x < 1.0 ? x : 1.0) : 0.0;
    const double disabled = f.disabled;
    CLevelMeterPaintItem* item = nextItem();
    if (!item)
        return;
    const int32_t wide = column < columnWideFlags.count() ? columnWideFlags[column] : 0;
    // The lamp's place across the axis is its column's.
    const int32_t across = isVertical ? lx : ly;
    // The image is placed at the bar's origin whatever the span, and the region cuts out the
    // wanted lamps. The lamp pattern thus lines up between the spans of a column.
    int32_t along = f.originAlong;
    if (zeroBased)
        along += zeroLampOffset;
    item->opacity = effectiveDrawOpacity() * x * disabled;
    item->regionRect[0] = rx;
    item->regionRect[1] = ry;
    item->regionRect[2] = rw;
    item->regionRect[3] = rh;
    item->imagePos[0] = isVertical ? across : along;
    item->imagePos[1] = isVertical ? along : across;
    item->image = barImages[wide];
    item->color = f.fill;
    item->hasRegion = 1;
}

void CLevelMeter::addPeakItem(int32_t column, double peak) noexcept
{
    const FrameShared& frame = frameShared();
    CRuler* ruler = frame.ruler;
    if (!ruler)
        return;
    if (std::isnan(peak))
        peak = floorLevel();
    const CLayoutRect& t = frame.total;
    const int32_t s = isVertical ? lampImageHeight : lampImageWidth;
    double pos = ruler->scale.valueToPosition(false, true, peak);
    // The limit must come before the rounding below: 128 times 1e6 still fits a 32-bit integer.
    pos = std::fmin(std::fmax(pos, -1e6), 1e6);
    // Rounding to 1/128 pixel first absorbs small errors just below a half: 10.499 becomes 1344 /
    // 128 = 10.5 and is then rounded as a true half.
    const int32_t p = paintNearest(paintNearest(128.0 * pos) / 128.0);
    const double viewStart = isVertical ? t.y : t.x;
    const double viewLength = isVertical ? t.h : t.w;
    // Half a lamp is taken off to centre the lamp on the peak's position. The limits below then
    // hold it inside the view at one end: the far end if reversed, the start otherwise.
    int32_t along = paintNearest(viewStart) + p - s / 2;
    if (isReversed)
    {
        const int32_t limit = paintNearest(paintNearest(128.0 * (viewStart + viewLength - s)) / 128.0);
        along = along < limit ? along : limit;
    }
    else
    {
        const int32_t limit = paintNearest(paintNearest(128.0 * viewStart) / 128.0);
        along = along > limit ? along : limit;
    }
    int32_t across = paintNearest(isVertical ? t.x : t.y) + columnStart(column);
    if (isHalfLampMargin)
        across -= (isVertical ? lampImageWidth : lampImageHeight) / 2;
    const double f = convertFraction(peak);
    // The tolerance counts a peak exactly at the red position as red despite rounding errors.
    const bool red = f > redPosition || nearlyEqual(f, redPosition);
    CLevelMeterPaintItem* item = nextItem();
    if (!item)
        return;
    const int32_t wide = column < columnWideFlags.count() ? columnWideFlags[column] : 0;
    CViewColorSlots* slots = colorSlots();
    item->opacity = 1.0;
    item->imagePos[0] = isVertical ? across : along;
    item->imagePos[1] = isVertical ? along : across;
    item->image = lampImages[wide];
    item->color = slots ? slots->getSlotColor(red ? 1 : 0) : nullptr;
    item->hasRegion = 0;
}

void CLevelMeter::addThresholdItem(int32_t column) noexcept
{
    const double* threshold = thresholds.findValue(column);
    const FrameShared& f = frameShared();
    CRuler* ruler = f.ruler;
    if (!threshold || !ruler)
        return;
    const CLayoutRect& t = f.total;
    const double p = std::fmin(std::fmax(ruler->scale.valueToPosition(false, true, *threshold), -1e6), 1e6);
    int32_t x0 = 0;
    int32_t y0 = 0;
    lampPosition(f, column, 0, true, x0, y0);
    const double scale = windowScale();
    // The bar grows with the window scale: 2 pixels at scale 1, 3 at scale 2. Half of that,
    // rounded down, is taken off the position to centre it.
    const int32_t thickness = paintNearest(scale) + 1;
    const double q = p - std::floor(thickness / 2.0);
    const int32_t wide = column < columnWideFlags.count() ? columnWideFlags[column] : 0;
    const CImageLayer* mask = lampImages[wide];
    double maskWidth = mask ? mask->width() : 0.0;
    double maskHeight = mask ? mask->height() : 0.0;
    // The lamp image may have been made for another scale, so its size is converted: 30 pixels at
    // scale 2 become 15 in a window at scale 1. Without an image the size stays 0 and the bar
    // covers nothing.
    if (mask && !nearlyEqual(mask->scale(), scale) && mask->scale() > 0.0)
    {
        maskWidth = std::floor(maskWidth * scale / mask->scale());
        maskHeight = std::floor(maskHeight * scale / mask->scale());
    }
    CLevelMeterPaintItem* item = nextItem();
    if (!item)
        return;
    CViewColorSlots* slots = colorSlots();
    if (isVertical)
    {
        item->regionRect[0] = x0 - t.x;
        item->regionRect[1] = q;
        item->regionRect[2] = maskWidth;
        item->regionRect[3] = thickness;
    }
    else
    {
        item->regionRect[0] = q;
        item->regionRect[1] = y0 - t.y;
        item->regionRect[2] = thickness;
        item->regionRect[3] = maskHeight;
    }
    item->opacity = 1.0;
    // The null image sends paint to its fill branch, which fills the region with the colour;
    // without a colour nothing is drawn.
    item->image = nullptr;
    item->color = slots ? slots->getSlotColor(2) : nullptr;
    item->hasRegion = 1;
}

} // namespace zek
