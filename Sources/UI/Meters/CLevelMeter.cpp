/*
 * Drives a level meter: it keeps the value range, places the rulers, forwards the mouse to a
 * linked knob and accumulates the density histograms. Values come from the listeners, and the
 * range object turns them into fractions of the meter's length. Changes of range, zone or area
 * mark the layout stale, and relayout rebuilds lamps, rulers and colours in that order. In density
 * mode, level updates feed one decaying histogram per column, and a negative band or channel index
 * serves as the request to empty them. A level must be accumulated before its time is recorded,
 * since accumulation uses the step stored by the preceding update.
 */
#include "CLevelMeter.h"

#include "CHIDInfo.h"
#include "CImageLayer.h"
#include "CLevelMeterListener.h"
#include "CMinMax.h"
#include "CRounding.h"
#include "CRuler.h"
#include "CUIParam.h"
#include "CValueList.h"
#include "CViewArea.h"
#include "CViewColorSlots.h"
#include "EventArgs.h"

#include <cmath>
#include <new>

namespace zek
{

namespace
{
// The position in this table is the colour slot index; init walks it with a fixed count of six, so
// the two must change together.
const char* const kSlotNames[] = {"Peak", "PeakRed", "Threshold", "Zone1", "Zone2", "Zone3"};
} // namespace

// The base entries go in first, then the attributes and events that this class handles itself.
// Setting either attribute at run time thereby reaches attrIsDensityMode or attrIsFlat instead of
// just storing a value.
void CLevelMeter::registerHandlers(CClassInfo* info) noexcept
{
    using C = CLevelMeter;
    CLevelMeterBase::initClassInfo(info);
    info->addAttribute("is-density-mode", &attrThunk<C, &C::attrIsDensityMode>);
    info->addAttribute("is-flat", &attrThunk<C, &C::attrIsFlat>);
    info->addEvent("min-max-update", &eventThunk<C, &C::onMinMaxUpdate>);
    info->addEventWithArgs("show-ruler-channels", &eventArgsThunk<C, &C::onShowRulerChannels>);
}

// The image layers come from init and the histograms from accumulateDensity, both as raw owning
// pointers. The listeners are not deleted here.
CLevelMeter::~CLevelMeter()
{
    for (CImageLayer*& layer : lampImages)
        delete layer;
    for (CImageLayer*& layer : barImages)
        delete layer;
    for (CArray<double>* h : densityHistograms)
        delete h;
}

CMinMax* CLevelMeter::rangeObject() noexcept
{
    return m_minMax.resolve();
}

CRuler* CLevelMeter::scaleRuler() noexcept
{
    return m_rulerScale.resolve();
}

CErrorRecord* CLevelMeter::init() noexcept
{
    if (CErrorRecord* err = CLevelMeterBase::init())
        return wrapError(err, ZEK_HERE, getFullName());
    m_rulerChannels.init(this, CString::empty, CString::empty, this, CString("ruler-channels"));
    m_rulerCorrFreqs.init(this, CString::empty, CString::empty, this, CString("ruler-corr-freqs"));
    m_rulerScale.init(this, CString::empty, CString::empty, this, CString("ruler-scale"));
    // Until initChilds has looked up the range, the meter counts as having none; -1 is the same
    // size that updateFromMinMax stores for an unusable range.
    isRangeValid = false;
    rangeMin = 0.0;
    rangeSize = -1.0;
    zeroLampOffset = 0;
    colorStamp = 0.0;
    lampCount = 1;
    // Must not be 0: accumulateDensity divides by it and by its square root.
    peakTime = 1.0;
    partialLampSize = 0;
    zeroPosition = redPosition = yellowPosition = 0.0;
    isHalfLampMargin = getAttrBool("is-half-lamp-margin");
    isMinimal = getAttrBool("is-minimal");
    isMirroredZones = getAttrBool("is-mirrored-zones");
    isPeakShown = getAttrBool("is-peak-shown");
    isUpdateRulerScale = getAttrBool("is-update-ruler-scale");
    isVertical = getAttrBool("is-vertical");
    rulerLabelSize = getAttrDouble("ruler-label-size");
    zoneRed = getAttrDouble("zone-red");
    zoneYellow = getAttrDouble("zone-yellow");
    // The two orientations treat the attribute in opposite ways: without inversion a vertical
    // meter is not reversed, while a horizontal one is.
    isReversed = isVertical ? isInvertedAttr : !isInvertedAttr;
    isDensityMode = getAttrBool("is-density-mode");
    for (CLevelMeterListener* listener : listeners)
        listener->clearValues();
    // Channel -1 asks for a reset, not a level. It takes effect in density mode outside a
    // multiband display, so isDensityMode has to be read before this call.
    updateChannelLevel(0, -1, 0.0);
    for (int v = 0; v < 2; ++v)
    {
        // Deleting before allocating keeps a repeated init from leaking the former layers.
        delete lampImages[v];
        delete barImages[v];
        lampImages[v] = new CImageLayer();
        barImages[v] = new CImageLayer();
        if (!lampImages[v] || !barImages[v])
            return makeError(nullptr, ZEK_HERE, getFullName(), "Out of memory.");
    }
    // Slots shared with another view keep their names. For the meter's own slots, a name is
    // written just where it differs from the table.
    if (CViewColorSlots* slots = colorSlots(); slots && !sharesColorSlots())
        for (int32_t k = 0; k < 6; ++k)
            if (slots->growSlotNames(k) && !slots->slotNames()[k].equalsChars(kSlotNames[k]))
                slots->setSlotName(k, CString(kSlotNames[k]));
    return nullptr;
}

CErrorRecord* CLevelMeter::initChilds() noexcept
{
    if (CErrorRecord* err = CLevelMeterBase::initChilds())
        return wrapError(err, ZEK_HERE, getFullName());
    m_minMax.init(this, CString::empty, CString::empty, this, CString("min-max"));
    // Reporting is switched on around the first lookup, which happens inside updateFromMinMax, and
    // off again for the repeated lookups later. The scale ruler gets the same treatment below.
    m_minMax.reportMissing = 1;
    m_minMax.listen(CString("min-max-update"), CString("min-max-update"));
    updateFromMinMax();
    m_minMax.reportMissing = 0;
    m_rulerScale.reportMissing = 1;
    m_rulerScale.resolve();
    m_rulerScale.reportMissing = 0;
    return nullptr;
}

// The three parameters are remembered by pointer, and onUIParamUpdate compares against those
// pointers instead of names. Other names go to the base class.
void CLevelMeter::onRegisterUIParam(CUIParam* param) noexcept
{
    const CString name = param->getShortName();
    if (name.equalsChars("ui-param-zone-red"))
        zoneRedParam = param;
    else if (name.equalsChars("ui-param-zone-yellow"))
        zoneYellowParam = param;
    else if (name.equalsChars("ui-param-peaktime"))
        peakTimeParam = param;
    else
        CLevelMeterBase::onRegisterUIParam(param);
}

CErrorRecord* CLevelMeter::onUIParamUpdate(CUIParam* param, int32_t elementOffset,
                                           int32_t elementCount) noexcept
{
    if (CErrorRecord* err = CLevelMeterBase::onUIParamUpdate(param, elementOffset, elementCount))
        return wrapError(err, ZEK_HERE, getFullName());
    if (!param)
        return nullptr;
    // The peak time needs no new layout, because accumulateDensity reads it afresh on its next
    // call.
    if (param == peakTimeParam)
        peakTime = param->getValues(0, -1).v[0];
    else if (param == zoneRedParam || param == zoneYellowParam)
    {
        (param == zoneRedParam ? zoneRed : zoneYellow) = param->getValues(0, -1).v[0];
        // The zone limits affect the layout, so it is flagged stale together with the repaint
        // request.
        isLayoutChanged = true;
        invalidate();
    }
    return nullptr;
}

CErrorRecord* CLevelMeter::refreshMeter() noexcept
{
    if (CErrorRecord* err = CLevelMeterBase::refreshMeter())
        return wrapError(err, ZEK_HERE, getFullName());
    invalidate();
    return nullptr;
}

// The mode is stored first because updateChannelLevel tests it. Switching on outside a multiband
// display therefore empties the histograms, while switching off returns early there and leaves
// them in place.
void CLevelMeter::setDensityMode(bool on) noexcept
{
    isDensityMode = on;
    for (CLevelMeterListener* listener : listeners)
        listener->clearValues();
    updateChannelLevel(0, -1, 0.0);
}

CErrorRecord* CLevelMeter::attrIsDensityMode(CAttrValue* value) noexcept
{
    // A missing or unreadable value counts as off. An unchanged value is not filtered out, so
    // setting the attribute again still clears the listeners.
    bool on = false;
    if (!value || !value->readBool(on))
        on = false;
    setDensityMode(on);
    return nullptr;
}

CErrorRecord* CLevelMeter::attrIsFlat(CAttrValue* value) noexcept
{
    bool on = false;
    if (!value || !value->readBool(on))
        on = false;
    // Unlike the density attribute, an unchanged value ends here and keeps the accumulated levels.
    if (on == isFlat)
        return nullptr;
    isFlat = on;
    // Flat and normal mode weigh density differently, so levels gathered under the former setting
    // are discarded.
    for (CLevelMeterListener* listener : listeners)
        listener->clearValues();
    updateChannelLevel(0, -1, 0.0);
    // Before the children are initialised, no layout is flagged from here.
    if (state() >= kStateChildsInit)
        isLayoutChanged = true;
    return nullptr;
}

// Caches the range so that convertFraction needs no lookup. For -60 to 12 the size is 72 and zero
// lies at 60 / 72 = 0.833, or at 0.167 when inverted.
void CLevelMeter::updateFromMinMax() noexcept
{
    double lo = 0.0;
    double hi = 0.0;
    if (CMinMax* range = m_minMax.resolve())
    {
        lo = range->minValue();
        hi = range->maxValue();
    }
    rangeMin = lo;
    rangeSize = hi - lo;
    // The first test fails for a size of zero or NaN, the second for an infinite one. Such a
    // range, or a missing one, is marked invalid and its zero is put at -0.0001, just outside 0 to
    // 1, as convertFraction does for values.
    if (std::fabs(rangeSize) > kNearlyEqualEpsilon * std::fabs(rangeSize) && std::isfinite(rangeSize))
    {
        isRangeValid = true;
        zeroPosition = -lo / rangeSize;
        if (isInvertedAttr)
            zeroPosition = 1.0 - zeroPosition;
    }
    else
    {
        isRangeValid = false;
        rangeSize = -1.0;
        zeroPosition = -0.0001;
    }
    // Histogram weights belong to lamps of the old scale, so they are dropped; accumulateDensity
    // allocates new ones on demand.
    if (isDensityMode)
    {
        for (CArray<double>* h : densityHistograms)
            delete h;
        densityHistograms.clear();
    }
}

// With a range of -60 to 0, a value of -15 gives 0.75, or 0.25 when inverted. The result is not
// clamped: values beyond the range fall outside 0 to 1, and callers have to cope with that.
double CLevelMeter::convertFraction(double value) const noexcept
{
    if (!isRangeValid)
        return -0.0001;
    const double f = (value - rangeMin) / rangeSize;
    return isInvertedAttr ? 1.0 - f : f;
}

CErrorRecord* CLevelMeter::onMinMaxUpdate() noexcept
{
    // The cached range must be current before the refresh and the forced area update that follow
    // from it.
    updateFromMinMax();
    if (CErrorRecord* err = refreshMeter())
        return wrapError(err, ZEK_HERE, getFullName());
    if (CViewArea* a = area())
        a->requestForcedUpdate();
    return nullptr;
}

CErrorRecord* CLevelMeter::onShowRulerChannels(CEventArgs* args) noexcept
{
    // updateRulers raises this same event with 1 for a minimal meter and 0 otherwise, so the
    // channel ruler disappears in the minimal form.
    const int32_t hidden = intArg(args, "is-hidden");
    if (CRuler* ruler = m_rulerChannels.resolve())
        if (CErrorRecord* err = ruler->setAttrInt(CString("is-hidden"), hidden, true))
            return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CLevelMeter::handleViewAreaUpdate(const CLayoutRect& total, const CLayoutRect& clip) noexcept
{
    if (CErrorRecord* err = CLevelMeterBase::handleViewAreaUpdate(total, clip))
        return wrapError(err, ZEK_HERE, getFullName());
    // Lamps and rulers are normally left for the next relayout. When "is-update-ruler-scale" is
    // set, they are brought up to date at once; the lamp colours still wait.
    isLayoutChanged = true;
    if (isUpdateRulerScale)
    {
        if (CErrorRecord* err = updateLamps())
            return wrapError(err, ZEK_HERE, getFullName());
        if (CErrorRecord* err = updateRulers())
            return wrapError(err, ZEK_HERE, getFullName());
    }
    return nullptr;
}

// An error ends the sequence, so later steps do not run on a half-built layout.
CErrorRecord* CLevelMeter::relayout() noexcept
{
    if (CErrorRecord* err = updateLamps())
        return wrapError(err, ZEK_HERE, getFullName());
    if (CErrorRecord* err = updateRulers())
        return wrapError(err, ZEK_HERE, getFullName());
    if (CErrorRecord* err = updateLampColors())
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

int32_t CLevelMeter::columnCount() noexcept
{
    // A minimal meter has one column even without a listener. Otherwise the first listener speaks
    // for the whole meter, with its bands in a multiband display and its channels elsewhere.
    if (isMinimal)
        return 1;
    if (listeners.isEmpty())
        return 0;
    return isMultibandDisplay() ? listeners[0]->bandCount() : listeners[0]->channelCount();
}

// Measures along the direction in which the level grows: height when vertical, width otherwise.
// lengthAcross takes the other side, which the columns divide among themselves.
double CLevelMeter::lengthAlong() const noexcept
{
    const CLayoutRect t = area() ? area()->totalRect() : CLayoutRect{};
    return isVertical ? t.h : t.w;
}

double CLevelMeter::lengthAcross() const noexcept
{
    const CLayoutRect t = area() ? area()->totalRect() : CLayoutRect{};
    return isVertical ? t.w : t.h;
}

// Gives the channel and frequency rulers a pixel range that runs from the middle of the first
// column to the middle of the last. With 200 pixels across and four columns, w is 50 and the range
// is 25 to 175. A minimal meter has one column, so both ends meet at the centre.
CErrorRecord* CLevelMeter::updateRulers() noexcept
{
    CRuler* channels = m_rulerChannels.resolve();
    CRuler* freqs = m_rulerCorrFreqs.resolve();
    if (!channels && !freqs)
        return nullptr;
    if (channels)
    {
        CEventArgs args;
        if (CAttrValue* v = args.findOrInsertChars("is-hidden"))
            v->setInt(isMinimal ? 1 : 0);
        // Raised as an event rather than set on the ruler directly, so it arrives at
        // onShowRulerChannels through the usual event path.
        runEventBridged(getFullName(), CString("show-ruler-channels"), &args);
    }
    const double across = lengthAcross();
    int32_t count = 1;
    double w = across;
    if (!isMinimal)
    {
        count = columnCount();
        // Without columns the width becomes 0 instead of a division by zero.
        w = count > 0 ? across / count : 0.0;
    }
    double start = 0.5 * w;
    double end = (count - 0.5) * w;
    // With a half-lamp margin and a frequency ruler present, the range spans nearly the full width
    // instead. Both rulers read the same start and end, so the channel ruler follows too.
    if (isHalfLampMargin && freqs)
    {
        start = 1.0;
        end = across;
    }
    // A positive attribute wins. Otherwise the label takes the column width in unscaled units less
    // one: 50 pixels at a window scale of 2 give 24.
    const double labelSize = rulerLabelSize > 0.0 ? rulerLabelSize : w / windowScale() - 1.0;
    CValueList* titles = nullptr;
    if (!listeners.isEmpty())
        titles = listeners[0]->channelLabels ? listeners[0]->channelLabels : listeners[0]->channelsList;
    // A ruler gets a new layout only when its range or label size changes: its layout would bring this one
    // back.
    auto changed = [&](CRuler* ruler)
    {
        return !ruler->isRangeExternal || !nearlyEqual(ruler->scale.pixelStart, start) ||
               !nearlyEqual(ruler->scale.pixelEnd, end) ||
               !nearlyEqual(ruler->readAttrDouble("label-size"), labelSize);
    };
    if (!isMinimal && channels && titles)
    {
        // The comparison has to come before the new ends are stored below; afterwards they would
        // match and a changed range would go unnoticed.
        const bool update =
            changed(channels) || !(channels->readAttrString("titles") == titles->getFullName());
        channels->scale.pixelStart = start;
        channels->scale.pixelEnd = end;
        channels->isRangeExternal = true;
        if (update)
        {
            if (CErrorRecord* err = channels->setAttrDouble(CString("label-size"), labelSize, true))
                return wrapError(err, ZEK_HERE, getFullName());
            if (CErrorRecord* err =
                    channels->setAttrFromLiteralText(CString("titles"), titles->getFullName(), true))
                return wrapError(err, ZEK_HERE, getFullName());
            if (CViewArea* a = channels->area())
                a->requestForcedUpdate();
        }
    }
    if (freqs)
    {
        // Same order as above, compare and then store. This ruler gets no titles, so the range and
        // the label size decide alone.
        const bool update = changed(freqs);
        freqs->scale.pixelStart = start;
        freqs->scale.pixelEnd = end;
        freqs->isRangeExternal = true;
        if (update)
        {
            if (CErrorRecord* err = freqs->setAttrDouble(CString("label-size"), labelSize, true))
                return wrapError(err, ZEK_HERE, getFullName());
            if (CViewArea* a = freqs->area())
                a->requestForcedUpdate();
        }
    }
    return nullptr;
}

// --- the knob link

CView* CLevelMeter::getTargetKnob() noexcept
{
    // Yields null without thresholds or without a target, which turns the mouse handlers'
    // forwarding off. A target "a" is looked up as "a.knob-base". The search runs on each call and
    // nothing is cached, so a knob created or removed later is respected; an object that is not a
    // view also gives null.
    const CString& target = getAttrString("target-knob");
    if (thresholds.isEmpty() || target.isEmpty())
        return nullptr;
    CString path(target);
    path.append(".knob-base");
    return dynamic_cast<CView*>(findObject(path));
}

CErrorRecord* CLevelMeter::onMouseEnter() noexcept
{
    // Having no linked knob is not an error: the event is simply done.
    if (CView* knob = getTargetKnob())
        if (CErrorRecord* err = knob->onMouseEnter())
            return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CLevelMeter::onMouseExit() noexcept
{
    if (CView* knob = getTargetKnob())
        if (CErrorRecord* err = knob->onMouseExit())
            return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CLevelMeter::onMouseWheel(CEventArgs* args) noexcept
{
    // The wheel arguments go to the knob unchanged, without the meter markers that press and move
    // add.
    if (CView* knob = getTargetKnob())
        if (CErrorRecord* err = knob->onMouseWheel(args))
            return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CLevelMeter::onMouseXbuttonRelease(CEventArgs* args) noexcept
{
    if (CView* knob = getTargetKnob())
        if (CErrorRecord* err = knob->onMouseXbuttonRelease(args))
            return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CLevelMeter::onMouseMove(CEventArgs* args) noexcept
{
    if (CView* knob = getTargetKnob())
    {
        // A call without arguments gets a local set, so the knob still receives the markers. When
        // the caller supplies arguments, the markers are written into that same object.
        CEventArgs empty;
        CEventArgs* a = args ? args : &empty;
        a->findOrInsertChars("is-from-level-meter")->setInt(1);
        a->findOrInsertChars("is-level-meter-inverse")->setInt(isThresholdInverse ? 1 : 0);
        a->findOrInsertChars("is-level-meter-vertical")->setInt(isVertical ? 1 : 0);
        if (CErrorRecord* err = knob->onMouseMove(a))
            return wrapError(err, ZEK_HERE, getFullName());
    }
    // Set with or without a knob, and for both buttons at once, because a move does not tell which
    // button is down. An error from the knob returns before this point.
    isMovedSincePress = true;
    isMovedSincePressR = true;
    return nullptr;
}

CErrorRecord* CLevelMeter::onMousePress(CEventArgs* args) noexcept
{
    if (CView* knob = getTargetKnob())
    {
        CEventArgs empty;
        CEventArgs* a = args ? args : &empty;
        a->findOrInsertChars("is-from-level-meter")->setInt(1);
        a->findOrInsertChars("is-level-meter-vertical")->setInt(isVertical ? 1 : 0);
        if (CErrorRecord* err = knob->onMousePress(a))
            return wrapError(err, ZEK_HERE, getFullName());
    }
    // A new press counts as unmoved until onMouseMove says otherwise; onMouseRelease reads the
    // answer.
    isMovedSincePress = false;
    return nullptr;
}

CErrorRecord* CLevelMeter::onMousePressR(CEventArgs* args) noexcept
{
    if (CView* knob = getTargetKnob())
    {
        CEventArgs empty;
        CEventArgs* a = args ? args : &empty;
        a->findOrInsertChars("is-from-level-meter")->setInt(1);
        a->findOrInsertChars("is-level-meter-vertical")->setInt(isVertical ? 1 : 0);
        if (CErrorRecord* err = knob->onMousePressR(a))
            return wrapError(err, ZEK_HERE, getFullName());
    }
    // The right button has its own flag, so a press of one button does not erase what the other
    // has recorded.
    isMovedSincePressR = false;
    return nullptr;
}

CErrorRecord* CLevelMeter::onMouseRelease(CEventArgs* args) noexcept
{
    CView* knob = getTargetKnob();
    if (!knob)
        return nullptr;
    if (CErrorRecord* err = knob->onMouseRelease(args))
        return wrapError(err, ZEK_HERE, getFullName());
    // After a drag the cursor is put on the threshold's position; a plain click leaves it where it
    // is. The knob handles the release first.
    if (isMovedSincePress)
        placeCursorOnThreshold();
    return nullptr;
}

CErrorRecord* CLevelMeter::onMouseReleaseR(CEventArgs* args) noexcept
{
    CView* knob = getTargetKnob();
    if (!knob)
        return nullptr;
    if (CErrorRecord* err = knob->onMouseReleaseR(args))
        return wrapError(err, ZEK_HERE, getFullName());
    // Same rule as for the left button, read from the right button's flag.
    if (isMovedSincePressR)
        placeCursorOnThreshold();
    return nullptr;
}

// Moves the cursor along the meter to the current threshold and keeps its position across it. A
// missing threshold, ruler, input device or area leaves the cursor alone.
void CLevelMeter::placeCursorOnThreshold() noexcept
{
    const double* threshold = thresholds.findValue(currentThresholdIndex);
    CRuler* ruler = m_rulerScale.resolve();
    CHIDInfo* hid = getHIDInfo();
    if (!threshold || !ruler || !hid || !area())
        return;
    // The ruler may yield no finite position for a threshold, and a cursor cannot be sent there.
    const double p = ruler->scale.valueToPosition(false, false, *threshold);
    if (!std::isfinite(p))
        return;
    double wx = 0.0;
    double wy = 0.0;
    getWindowActualPos(wx, wy);
    const double k =
        parentAsView() && parentAsView()->area() ? parentAsView()->area()->scale().pixel : getPixelScale();
    // Converts the pointer to window-relative pixels: a pointer at 500 with the window at 100 and
    // a scale of 2 gives 800. One of the two coordinates is then replaced by the threshold's
    // position.
    double x = (hid->x - wx) * k;
    double y = (hid->y - wy) * k;
    const CLayoutRect t = area()->totalRect();
    if (isVertical)
        y = p + t.y;
    else
        x = p + t.x;
    moveMouseCursor(x, y);
}

// --- density input

void CLevelMeter::resetDensity() noexcept
{
    // Times, levels and histograms are emptied together, since they are indexed by the same
    // column. The next level of a column then has no predecessor and counts as its own previous
    // level.
    densityTimeSteps.clear();
    densityLastTimes.clear();
    densityLastLevels.clear();
    for (CArray<double>* h : densityHistograms)
        delete h;
    densityHistograms.clear();
    invalidate();
}

void CLevelMeter::updateBandLevel(int32_t listenerIndex, int32_t band, double time) noexcept
{
    // Bands are handled in a multiband display and channels outside it, so for a given display one
    // of the two update methods returns at once.
    if (!isDensityMode || !isMultibandDisplay())
        return;
    if (band < 0)
    {
        resetDensity();
        return;
    }
    if (listenerIndex < 0 || listenerIndex >= listeners.count())
        return;
    CLevelMeterListener* l = listeners[listenerIndex];
    // The value that silence has after conversion: 20 log10(1e-15) = -300. It stands for a band
    // the listener does not have; such a band is not fresh, so its histogram merely decays.
    double level = -300.0;
    bool fresh = false;
    if (band < l->bandCount())
    {
        const double v = l->bandLevel[band];
        // Raw data is taken as it is. Otherwise a linear value is converted, 0.5 giving about
        // -6.02 dB.
        level = isRawData() ? v : 20.0 * std::log10(std::fabs(v) + 1e-15);
        fresh = l->bandHasData[band];
    }
    // The order matters: accumulation uses the step measured by the previous update, and the time
    // call then stores the step for the next one.
    accumulateDensity(band, fresh, level);
    updateDensityTime(band, time);
}

void CLevelMeter::updateChannelLevel(int32_t listenerIndex, int32_t channel, double time) noexcept
{
    if (!isDensityMode || isMultibandDisplay())
        return;
    if (channel < 0)
    {
        resetDensity();
        return;
    }
    if (listenerIndex < 0 || listenerIndex >= listeners.count())
        return;
    double level = -300.0;
    // The return value tells whether the channel has a new level. The preset -300 remains if the
    // call does not write one.
    const bool fresh = listeners[listenerIndex]->getChannelDb(channel, false, level);
    accumulateDensity(channel, fresh, level);
    updateDensityTime(channel, time);
}

void CLevelMeter::accumulateDensity(int32_t column, bool fresh, double level) noexcept
{
    if (!isDensityMode || column < 0)
        return;
    const int32_t n = lampCount;
    // Columns are created up to the requested one, so asking for column 3 first makes four
    // histograms. If storing a new one fails, it is freed here and the update is abandoned.
    while (densityHistograms.count() <= column)
    {
        auto* made = new (std::nothrow) CArray<double>();
        if (!made || !densityHistograms.add(made))
        {
            delete made;
            return;
        }
    }
    CArray<double>& h = *densityHistograms[column];
    // A different lamp count makes the old weights meaningless, so the histogram restarts from
    // zero.
    if (h.count() != n)
    {
        if (!h.setCount(n > 0 ? n : 0))
            return;
        for (double& w : h)
            w = 0.0;
    }
    // A column without a stored step uses 0, which neither fades nor adds anything.
    const double dt = column < densityTimeSteps.count() ? densityTimeSteps[column] : 0.0;
    // One decay factor per step.
    const double decay = std::exp2(-3.321928094887362 * dt / peakTime);
    // The exponent's constant is -log2(10), so the factor equals 10^(-dt / peakTime): after one
    // peak time a tenth remains, after half of one about 0.316.
    for (double& w : h)
        w *= decay;
    // Fading is done by now, so a column without new data still dies away.
    if (!fresh)
        return;
    double previous = level;
    if (column >= densityLastLevels.count())
    {
        // Columns skipped on the way are filled with the current level, leaving no entry unset.
        // For the new column, previous stays equal to level, so its span starts and ends at the
        // same value.
        const int32_t old = densityLastLevels.count();
        if (!densityLastLevels.setCount(column + 1))
            return;
        for (int32_t i = old; i <= column; ++i)
            densityLastLevels[i] = level;
    }
    else
        previous = densityLastLevels[column];
    densityLastLevels[column] = level;
    int32_t a = 0;
    int32_t b = 0;
    double w1 = 0.0;
    double w2 = 0.0;
    // Spans from the previous level to this one, so a fast jump also marks the lamps in between
    // instead of leaving gaps.
    valueSpanToLamps(level, previous, a, w1, b, w2);
    // In flat mode a span of at least two lamps gives up its first: 3 to 6 becomes 4 to 6. The
    // weight w1 then applies to lamp 4.
    if (isFlat && std::abs(a - b) >= 2)
        a = a + 1;
    if (a > b)
        return;
    // Scaling with the time step makes the growth independent of the update rate. A step of 0.02
    // with a peak time of 1 adds 0.18, or 0.24 in flat mode; a peak time of 4 halves both.
    const double increment = dt * (isFlat ? 12.0 : 9.0) / std::sqrt(peakTime);
    for (int32_t i = 0; i <= b - a; ++i)
    {
        // Lamps outside the histogram are skipped, not clamped, so levels beyond the range do not
        // pile up at the ends. The first lamp gets w1, the last w2 and those between full weight;
        // a single lamp gets w1, because i == 0 is tested first.
        const int32_t lamp = a + i;
        if (lamp < 0 || lamp >= n)
            continue;
        h[lamp] += increment * (i == 0 ? w1 : i == b - a ? w2 : 1.0);
    }
}

void CLevelMeter::updateDensityTime(int32_t column, double time) noexcept
{
    if (column < 0)
        return;
    // A negative time asks for the current clock instead of a given moment.
    const double now = time >= 0.0 ? time : getTime();
    if (densityLastTimes.count() < column + 1)
    {
        const int32_t old = densityLastTimes.count();
        if (!densityLastTimes.setCount(column + 1))
            return;
        for (int32_t i = old; i <= column; ++i)
            densityLastTimes[i] = time;
    }
    if (densityTimeSteps.count() < column + 1 && !densityTimeSteps.setCount(column + 1))
        return;
    // With a last time of 2.00 and a new one of 2.05, the step becomes 0.05. A repeated time keeps
    // the former step, because storing 0 would suspend both fading and growth in the next
    // accumulation.
    if (!nearlyEqual(now, densityLastTimes[column]))
    {
        densityTimeSteps[column] = now - densityLastTimes[column];
        densityLastTimes[column] = now;
    }
}

} // namespace zek
