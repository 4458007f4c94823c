/*
 * Receives meter records from a viz exchange, keeps the latest peak and level per channel and
 * band, and hands combined values to the owning meter. A record that passes the checks in
 * onVizData is stored, then combined over the bands into a channel value and over the channels
 * into a band value. The has-data flags decide which values take part, and a timer clears them
 * when records stop coming. Owner updates need both the owner found in init and the index given by
 * attachOwner. Freezing suspends records and resets alike.
 */
#include "CLevelMeterListener.h"

#include "CAttrMap.h"
#include "CAudioVizData.h"
#include "CLevelMeterListenerOwner.h"
#include "CModuleClock.h"
#include "CParamGroupSelector.h"
#include "CValueList.h"

#include <cmath>
#include <new>

namespace zek
{

namespace
{
const CString kValuesChanged("values-changed");
const CString kGroupSelector("group-selector");

// The small addend keeps the logarithm finite: 0 gives -300 dB and 1 gives 0 dB. The sign of the
// input is lost.
double listenerToDb(double x) noexcept
{
    return 20.0 * std::log10(std::fabs(x) + 1e-15);
}

double moduleSeconds() noexcept
{
    return secondsSinceModuleStart();
}

// One combination of values taken one by one, in the order and with the arithmetic of combineValues over
// an array of them (the same bits), without gathering them first.
class Combiner
{
public:
    explicit Combiner(int32_t mode) noexcept : m_mode(mode)
    {
        // Maximum and minimum start far outside the usual range, so that the first ordinary value
        // replaces the start value. The other modes start from 0.
        if (mode == CLevelMeterListenerOwner::kComboMax)
            m_r = -1e15;
        else if (mode == CLevelMeterListenerOwner::kComboMin)
            m_r = 1e15;
    }
    void add(double v) noexcept
    {
        ++m_count;
        switch (m_mode)
        {
            case CLevelMeterListenerOwner::kComboSum:
            case CLevelMeterListenerOwner::kComboAvg:
                m_r += v;
                break;
            case CLevelMeterListenerOwner::kComboMax:
                m_r = v > m_r ? v : m_r;
                break;
            case CLevelMeterListenerOwner::kComboMin:
                m_r = v < m_r ? v : m_r;
                break;
            case CLevelMeterListenerOwner::kComboRms:
                m_r += v * v;
                break;
            default:
                break;
        }
    }
    // As combineValues: the floor and false without values.
    bool finish(double floorValue, double& out) const noexcept
    {
        if (m_count == 0)
        {
            out = floorValue;
            return false;
        }
        switch (m_mode)
        {
            case CLevelMeterListenerOwner::kComboSum:
            case CLevelMeterListenerOwner::kComboMax:
            case CLevelMeterListenerOwner::kComboMin:
                out = m_r;
                break;
            case CLevelMeterListenerOwner::kComboAvg:
                out = m_r / m_count;
                break;
            // The sum holds squares, so the division and the root come last: 3 and 4 give 25, then
            // 12.5, then about 3.54.
            case CLevelMeterListenerOwner::kComboRms:
                out = std::sqrt(m_r / m_count);
                break;
            default:
                out = 0.0;
                break;
        }
        return true;
    }

private:
    int32_t m_mode;
    int32_t m_count = 0;
    double m_r = 0.0;
};
} // namespace

// Events reach their handlers by name, so these names have to match the ones passed to
// listenObject and to the list reference in initChilds.
void CLevelMeterListener::initClassInfo(CClassInfo* info) noexcept
{
    using C = CLevelMeterListener;
    CObject::initClassInfo(info);
    info->addEvent("audio-channels-list-update", &eventThunk<C, &C::onAudioChannelsListUpdate>);
    info->addEvent("group-per-channel-list-update", &eventThunk<C, &C::onGroupPerChannelListUpdate>);
    info->addEvent("update-timer", &eventThunk<C, &C::onUpdateTimer>);
}

CLevelMeterListener::CLevelMeterListener() noexcept : m_clock(&moduleSeconds)
{
}

// The arrays per channel are allocated in setChannelCount and owned here through plain pointers.
CLevelMeterListener::~CLevelMeterListener()
{
    for (CArray<double>* a : channelBandPeaks)
        delete a;
    for (CArray<double>* a : channelBandLevels)
        delete a;
}

// A null clock brings back the module clock, so onVizData and onUpdateTimer can call m_clock
// without a check.
void CLevelMeterListener::setClock(Clock clock) noexcept
{
    m_clock = clock ? clock : &moduleSeconds;
}

// Finds the owner, reads the attributes, registers with the exchange and, if a timeout is set,
// creates the timer. A missing viz name is an error, whereas a missing exchange merely leaves the
// listener unregistered.
CErrorRecord* CLevelMeterListener::init() noexcept
{
    if (CErrorRecord* err = CObject::init())
        return wrapError(err, ZEK_HERE, getFullName());
    if (CErrorRecord* err = findObjectChecked(m_owner, CString("^")))
        return wrapError(err, ZEK_HERE, getFullName());
    m_groupSelector.init(this, CString::empty, CString::empty, this, kGroupSelector);
    m_isSelectorKnown = false;
    // Reported once here; each record resolves it again quietly.
    m_groupSelector.reportMissing = 1;
    m_groupSelector.resolve();
    m_groupSelector.reportMissing = 0;
    floorValue = 0.0;
    m_isBandCountFixed = false;
    m_isIgnoreAllChannelMeters = getAttrBool("is-ignore-all-channel-meters");
    m_isRawMode = getAttrBool("is-raw-mode");
    m_initBandCount = getAttrInt("init-band-count");
    m_vizName = getAttrString("viz-name");
    if (m_vizName.isEmpty())
        return makeError(nullptr, ZEK_HERE, getFullName(),
                         "@zekstr_CLevelMeterListener_init_NoVizName Visual object name is not defined.");
    m_vizExchange.init(this, CString("ui.viz-exchange"), CString::empty, this, CString::empty);
    m_vizExchange.reportMissing = 1;
    if (CVizExchange* exchange = m_vizExchange.resolve())
        exchange->addListener(this, m_vizName, -1, -1, -1);
    m_vizExchange.reportMissing = 0;
    m_inactiveTimeout = getAttrDouble("inactive-timeout");
    // The negated comparison also catches NaN. Without a timer no value expires, and the last ones
    // hold until a reset.
    if (!(m_inactiveTimeout > 0.01))
        return nullptr;
    CAttrMap attrs;
    // The timer's interval is the timeout itself, so a value can outlive the timeout by almost one
    // interval: with 2, a record aged 1.9 at one tick is cleared at the next, aged 3.9.
    attrs.findOrInsertChars("interval")->setDouble(m_inactiveTimeout);
    CObject* timer = nullptr;
    if (CErrorRecord* err =
            createChild(timer, getAttrString("interval-timer-tag"), CString("update-timer"), false, &attrs))
    {
        // A failed call can still have handed back an object, which has to be released here
        // because m_updateTimer does not take it.
        if (timer)
            timer->release();
        return wrapError(err, ZEK_HERE, getFullName());
    }
    m_updateTimer = timer;
    listenObject(timer->getFullName(), CString("tick"), CString("update-timer"));
    return nullptr;
}

CErrorRecord* CLevelMeterListener::initChilds() noexcept
{
    if (CErrorRecord* err = CObject::initChilds())
        return wrapError(err, ZEK_HERE, getFullName());
    m_groupPerChannelValues.init(this, CString(".group-per-channel-values"),
                                 CString("group-per-channel-list-update"), this, CString::empty);
    m_groupPerChannelValues.listen(kValuesChanged, CString("group-per-channel-list-update"));
    return nullptr;
}

// Undoes the registration made in init, under the same viz name, before the base class detaches
// the object.
void CLevelMeterListener::detachFromParent() noexcept
{
    if (CVizExchange* exchange = m_vizExchange.resolve())
        exchange->removeListener(this, m_vizName);
    CObject::detachFromParent();
}

// The index is set first because the reset at the end skips the owner while the index is negative.
// A null list leaves an earlier one in place, and a change of either list arrives as the same
// event.
void CLevelMeterListener::attachOwner(int32_t index, CValueList* channels, CValueList* labels) noexcept
{
    m_listenerIndex = index;
    if (channels)
    {
        channelsList = channels;
        listenObject(channels->getFullName(), kValuesChanged, CString("audio-channels-list-update"));
    }
    if (labels)
    {
        channelLabels = labels;
        listenObject(labels->getFullName(), kValuesChanged, CString("audio-channels-list-update"));
    }
    if (channelsList || channelLabels || m_initBandCount >= 1)
        onVizReset();
}

// The selector is looked up again when the object tree or the path attribute has changed, since
// the kept pointer may be out of date by then. The group index is read on each call, so a change
// of group needs no new lookup.
int32_t CLevelMeterListener::currentGroup() noexcept
{
    // Without a selector the current group is 0.
    const uint64_t generation = CObject::treeGeneration();
    const CString& path = attrText(kGroupSelector);
    if (!m_isSelectorKnown || generation != m_selectorGeneration || !(path == m_selectorPath))
    {
        m_selector = m_groupSelector.resolve();
        m_selectorGeneration = generation;
        m_selectorPath.assign(path);
        m_isSelectorKnown = true;
    }
    return m_selector ? m_selector->getGroupIndex() : 0;
}

// The callers return nothing, so an error from the meter ends in the log. They have to check
// m_owner beforehand.
void CLevelMeterListener::refreshOwner() noexcept
{
    if (CErrorRecord* err = m_owner->refreshMeter())
        logAndFreeError(wrapError(err, ZEK_HERE, getFullName()));
}

// Stores one record and passes on what it changes. Most of the work is finding the row: with a
// channel list it is the row holding the channel's number, otherwise the channel index itself.
void CLevelMeterListener::onVizData(const CString& vizName, const CAudioVizData* data) noexcept
{
    // The test of the kind must come before the cast below, which relies on it.
    if (m_isFrozen || !m_owner || !data || data->kind != CAudioVizData::kKindMeter)
        return;
    if (vizName.length() != m_vizName.length() || !(vizName == m_vizName))
        return;
    const auto* record = static_cast<const CAudioVizDataMeter*>(data);
    // A channel or band outside 0..kMaxIndex would index before an array or size one from the record.
    if (record->channel < 0 || record->channel > kMaxIndex || record->subIndex < 0 ||
        record->subIndex > kMaxIndex)
        return;
    // A record of another group gets through if the owner shows all channels and this listener is
    // not set to ignore such meters.
    if (record->groupIndex != currentGroup() &&
        (m_isIgnoreAllChannelMeters || !m_owner->isAlwaysShowAllChannels()))
        return;
    int32_t band = record->subIndex;
    // A single accepted band is stored as band 0: with acceptedBand = 5, records of band 5 go to
    // index 0 and the others are dropped.
    if (m_owner->acceptedBand >= 0)
    {
        if (band != m_owner->acceptedBand)
            return;
        band = 0;
    }
    int32_t count = 0;
    CString key;
    if (channelsList)
    {
        count = channelsList->values().count();
        // The list counts channels from 1, so channel 0 is looked up as the text "1".
        key = CString::fromInt(record->channel + 1);
    }
    else
        count = record->channel + 1 > channelCount() ? record->channel + 1 : channelCount();
    setChannelCount(count);
    // Read again because setChannelCount can end with fewer channels than asked for when memory
    // runs out.
    count = channelCount();
    const double now = m_clock();
    for (int32_t i = 0; i < count; ++i)
    {
        if (channelsList ? !(i < channelsList->values().count() && channelsList->values()[i] == key)
                         : i != record->channel)
            continue;
        // Raw mode hands both values straight to the owner; nothing is stored or combined here.
        if (m_isRawMode)
        {
            m_owner->setRawValues(m_listenerIndex, i, record->time, record->value1, record->value2);
            return;
        }
        CArray<double>* peaks = channelBandPeaks[i];
        CArray<double>* levels = channelBandLevels[i];
        // The arrays grow to reach this band. As growing can fail, the counts are tested again
        // before anything is written.
        if (peaks->count() < band + 1)
            peaks->setCount(band + 1);
        if (levels->count() < band + 1)
            levels->setCount(band + 1);
        if (peaks->count() < band + 1 || levels->count() < band + 1)
            return;
        // A fixed band count drops records beyond it, while otherwise the count grows to take in
        // the new band.
        if (band >= bandCount())
        {
            if (m_isBandCountFixed)
                continue;
            setBandCount(band + 1, false);
            if (band >= bandCount())
                return;
        }
        (*peaks)[band] = record->value2;
        (*levels)[band] = record->value1;
        flagBandChanged(band);
        channelHasData[i] = true;
        channelTime[i] = now;
        bandHasData[band] = true;
        bandTime[band] = now;
        double p = 0.0;
        double l = 0.0;
        if (getChannelValues(i, p, l))
        {
            // Channel values are kept in dB unless the owner works with raw data. Band values, set
            // in updateBands, are kept as combined, without that conversion.
            const bool raw = m_owner->isRawData();
            channelPeak[i] = raw ? p : listenerToDb(p);
            channelLevel[i] = raw ? l : listenerToDb(l);
            if (m_listenerIndex >= 0)
                m_owner->updateChannelLevel(m_listenerIndex, i, record->time);
        }
        if (m_listenerIndex >= 0)
        {
            updateBands(record->time);
            // Within a reply the refresh is put off until onVizReply sees its end, so that many
            // records cost one refresh instead of one each.
            if (m_replyDepth > 0)
                m_isRefreshDue = true;
            else
                refreshOwner();
        }
        return;
    }
}

// Counts nested begins. The refresh comes at the outermost end, and only if a record asked for one
// in between.
void CLevelMeterListener::onVizReply(bool begun) noexcept
{
    if (begun)
    {
        ++m_replyDepth;
        return;
    }
    // An end without its begin (a listener registered within a reply) changes nothing.
    if (m_replyDepth == 0 || --m_replyDepth > 0 || !m_isRefreshDue)
        return;
    m_isRefreshDue = false;
    if (m_owner && m_listenerIndex >= 0)
        refreshOwner();
}

// Growing also flags the bands in between: with two flags so far, band 4 sets 2, 3 and 4. Those
// without data keep waiting in updateBands.
void CLevelMeterListener::flagBandChanged(int32_t band) noexcept
{
    const int32_t old = m_bandChanged.count();
    if (old < band + 1 && m_bandChanged.setCount(band + 1))
        for (int32_t i = old; i < band + 1; ++i)
            m_bandChanged[i] = true;
    if (band < m_bandChanged.count())
        m_bandChanged[band] = true;
}

// The array form of the combination. Combiner promises the same bits, so a change to the
// arithmetic or the order here has to be made there as well. An unknown mode gives 0 and still
// returns true.
bool CLevelMeterListener::combineValues(const CArray<double>& values, double& out,
                                        int32_t mode) const noexcept
{
    if (values.isEmpty())
    {
        out = floorValue;
        return false;
    }
    double r = 0.0;
    switch (mode)
    {
        case CLevelMeterListenerOwner::kComboSum:
            for (double v : values)
                r += v;
            break;
        case CLevelMeterListenerOwner::kComboMax:
            r = -1e15;
            for (double v : values)
                r = v > r ? v : r;
            break;
        case CLevelMeterListenerOwner::kComboMin:
            r = 1e15;
            for (double v : values)
                r = v < r ? v : r;
            break;
        case CLevelMeterListenerOwner::kComboAvg:
            for (double v : values)
                r += v;
            r /= values.count();
            break;
        case CLevelMeterListenerOwner::kComboRms:
            for (double v : values)
                r += v * v;
            r = std::sqrt(r / values.count());
            break;
        default:
            r = 0.0;
            break;
    }
    out = r;
    return true;
}

// Combines one channel over the bands that have data, with separate modes for peak and level. If
// bands 0 and 2 have data, with peaks 0.5 and 0.25, a sum gives 0.75. When it returns false, both
// outputs hold the floor value.
bool CLevelMeterListener::getChannelValues(int32_t channel, double& peak, double& level) const noexcept
{
    peak = floorValue;
    level = floorValue;
    if (channel < 0 || channel >= channelHasData.count() || !channelHasData[channel] || !m_owner)
        return false;
    const CArray<double>& peaks = *channelBandPeaks[channel];
    const CArray<double>& levels = *channelBandLevels[channel];
    const int32_t n = peaks.count() < bandHasData.count() ? peaks.count() : bandHasData.count();
    const bool* has = bandHasData.data();
    Combiner peakCombo(m_owner->comboModePeak);
    for (int32_t b = 0; b < n; ++b)
        if (has[b])
            peakCombo.add(peaks[b]);
    if (!peakCombo.finish(floorValue, peak))
        return false;
    Combiner levelCombo(m_owner->comboMode);
    // Uses the same bands as the peak, so a level missing from a shorter array counts as the floor
    // value instead of being left out.
    for (int32_t b = 0; b < n; ++b)
        if (has[b])
            levelCombo.add(b < levels.count() ? levels[b] : floorValue);
    return levelCombo.finish(floorValue, level);
}

// The counterpart of getChannelValues: one band combined over the channels that have data. A
// channel whose array does not reach the band is left out. Peaks of 0.2 and 0.6 in two channels
// give 0.6 with the maximum mode.
bool CLevelMeterListener::getBandValues(int32_t band, double& peak, double& level) const noexcept
{
    peak = floorValue;
    level = floorValue;
    if (band < 0 || band >= bandHasData.count() || !bandHasData[band] || !m_owner)
        return false;
    Combiner peakCombo(m_owner->comboModePeak);
    for (int32_t c = 0; c < channelBandPeaks.count() && c < channelHasData.count(); ++c)
        if (channelHasData[c] && channelBandPeaks[c]->count() > band)
            peakCombo.add((*channelBandPeaks[c])[band]);
    if (!peakCombo.finish(floorValue, peak))
        return false;
    Combiner levelCombo(m_owner->comboMode);
    for (int32_t c = 0; c < channelBandLevels.count() && c < channelHasData.count(); ++c)
        if (channelHasData[c] && channelBandLevels[c]->count() > band)
            levelCombo.add((*channelBandLevels[c])[band]);
    return levelCombo.finish(floorValue, level);
}

// Sends the changed bands to the owner. A band without values keeps its flag, so it is taken up as
// soon as data for it arrives.
void CLevelMeterListener::updateBands(double time) noexcept
{
    for (int32_t b = 0; b < m_bandChanged.count() && b < bandHasData.count(); ++b)
    {
        if (!m_bandChanged[b])
            continue;
        double p = 0.0;
        double l = 0.0;
        if (!getBandValues(b, p, l))
            continue;
        bandPeak[b] = p;
        bandLevel[b] = l;
        m_bandChanged[b] = false;
        if (m_listenerIndex >= 0)
            m_owner->updateBandLevel(m_listenerIndex, b, time);
    }
}

// Resizes all arrays per channel together. An unchanged or negative count, or a failure to reserve
// room, returns false and leaves the channels as they were.
bool CLevelMeterListener::setChannelCount(int32_t count) noexcept
{
    const int32_t old = channelCount();
    if (count == old || count < 0)
        return false;
    // Room first, so that the arrays never differ in size.
    if (!channelHasData.reserve(count) || !channelTime.reserve(count) || !channelPeak.reserve(count) ||
        !channelLevel.reserve(count) || !channelBandPeaks.reserve(count) || !channelBandLevels.reserve(count))
        return false;
    // The arrays of dropped channels are freed here, while their pointers can still be reached;
    // the pointer lists are shortened further down.
    for (int32_t c = count; c < old; ++c)
    {
        delete channelBandPeaks[c];
        delete channelBandLevels[c];
    }
    int32_t made = count < old ? count : old;
    const double floorDb = listenerToDb(floorValue);
    for (; made < count; ++made)
    {
        auto* peaks = new (std::nothrow) CArray<double>();
        auto* levels = new (std::nothrow) CArray<double>();
        // If either allocation fails, the loop stops and made is the number of complete channels.
        // All arrays are then cut to that number, so a channel has both of its arrays or does not
        // exist.
        if (!peaks || !levels)
        {
            delete peaks;
            delete levels;
            break;
        }
        channelBandPeaks.setCount(made + 1);
        channelBandLevels.setCount(made + 1);
        channelBandPeaks[made] = peaks;
        channelBandLevels[made] = levels;
    }
    channelHasData.setCount(made);
    channelTime.setCount(made);
    channelPeak.setCount(made);
    channelLevel.setCount(made);
    channelBandPeaks.setCount(made);
    channelBandLevels.setCount(made);
    for (int32_t c = old; c < made; ++c)
    {
        // channelTime stays unset for a new channel. It is read where channelHasData is true, and
        // onVizData sets the two together.
        channelHasData[c] = false;
        channelPeak[c] = floorDb;
        channelLevel[c] = floorDb;
    }
    if (m_owner)
    {
        m_owner->isLayoutChanged = true;
        m_owner->onChannelCountChanged(m_listenerIndex);
    }
    return made != old;
}

// A negative count is taken as 0. With fix set, the count also becomes the one that a reset
// returns to, and records can no longer raise it.
void CLevelMeterListener::setBandCount(int32_t count, bool fix) noexcept
{
    if (count < 0)
        count = 0;
    const int32_t old = bandCount();
    if (!bandHasData.setCount(count) || !bandTime.setCount(count) || !bandLevel.setCount(count) ||
        !bandPeak.setCount(count))
    {
        // One failed resize empties all four arrays, so that an index valid for one stays valid
        // for the others.
        bandHasData.clear();
        bandTime.clear();
        bandLevel.clear();
        bandPeak.clear();
        count = 0;
    }
    for (int32_t b = old; b < count; ++b)
    {
        bandLevel[b] = floorValue;
        bandPeak[b] = floorValue;
        bandHasData[b] = false;
    }
    const int32_t changed = m_bandChanged.count();
    if (count < changed)
        m_bandChanged.setCount(count);
    else if (m_bandChanged.setCount(count))
        for (int32_t b = changed; b < count; ++b)
            m_bandChanged[b] = true;
    if (fix)
    {
        m_initBandCount = count;
        m_isBandCountFixed = true;
    }
    if (m_owner)
        m_owner->isLayoutChanged = true;
}

// The return value tells whether the channel has data; for an existing channel out is filled
// either way. Without such a channel out is -300, which is what listenerToDb gives for 0.
bool CLevelMeterListener::getChannelDb(int32_t channel, bool peak, double& out) const noexcept
{
    if (channel < 0 || channelCount() == 0)
    {
        out = -300.0;
        return false;
    }
    if (channel >= channelPeak.count())
    {
        out = -300.0;
        return false;
    }
    out = peak ? channelPeak[channel] : channelLevel[channel];
    return channelHasData[channel];
}

// The arrays per channel are emptied but stay allocated. With the change flags cleared,
// updateBands sends nothing until new records set them again.
void CLevelMeterListener::clearValues() noexcept
{
    for (int32_t b = 0; b < bandCount(); ++b)
    {
        bandLevel[b] = floorValue;
        bandPeak[b] = floorValue;
        bandHasData[b] = false;
    }
    for (int32_t b = 0; b < m_bandChanged.count(); ++b)
        m_bandChanged[b] = false;
    for (CArray<double>* a : channelBandPeaks)
        a->clear();
    for (CArray<double>* a : channelBandLevels)
        a->clear();
}

// Drops all data, returns to the starting band count and tells the owner, passing -1 in place of a
// channel or band number. While frozen it does nothing, and setFrozen makes up for that with a
// reset of its own.
void CLevelMeterListener::onVizReset() noexcept
{
    if (m_isFrozen)
        return;
    // A fixed count stays fixed: a reset puts the count back to it (the initial count), and records still on
    // their way from before the owner's last change (more bands, under load maybe a second later) go on
    // being dropped, where they would otherwise grow the count back for as long as audio runs.
    for (bool& f : bandHasData)
        f = false;
    for (bool& f : channelHasData)
        f = false;
    // With a list, the channel count follows its length. Without one, the count reached so far
    // remains.
    if (channelsList)
        setChannelCount(channelsList->values().count());
    setBandCount(m_initBandCount, false);
    clearValues();
    if (m_listenerIndex < 0 || !m_owner)
        return;
    if (m_isRawMode)
    {
        m_owner->setRawValues(m_listenerIndex, -1, 0.0, 0.0, 0.0);
        return;
    }
    m_owner->updateChannelLevel(m_listenerIndex, -1, 0.0);
    m_owner->updateBandLevel(m_listenerIndex, -1, -1.0);
    refreshOwner();
}

CErrorRecord* CLevelMeterListener::onAudioChannelsListUpdate() noexcept
{
    onVizReset();
    return nullptr;
}

// Reads the group of each channel from the list. Negative numbers are left out, -1 being the
// fallback given to toInt.
CErrorRecord* CLevelMeterListener::onGroupPerChannelListUpdate() noexcept
{
    CValueList* list = m_groupPerChannelValues.resolve();
    if (!list)
        return nullptr;
    groupPerChannel.clear();
    for (const CString* text : list->values())
    {
        const int32_t g = text->toInt(-1);
        if (g >= 0)
            groupPerChannel.add(g);
    }
    // The owner hears of the new list even when it shows all channels and the rest of the method
    // is skipped.
    if (m_owner)
        m_owner->onChannelListChanged();
    if (!m_owner || (!m_isIgnoreAllChannelMeters && m_owner->isAlwaysShowAllChannels()))
        return nullptr;
    const int32_t group = currentGroup();
    bool differed = false;
    // Channels of other groups lose their data flag and so drop out of getBandValues. With groups
    // 0, 1, 0 and current group 0, channel 1 is cleared.
    for (int32_t k = 0; k < groupPerChannel.count(); ++k)
        if (groupPerChannel[k] != group)
        {
            differed = true;
            if (k < channelHasData.count())
                channelHasData[k] = false;
        }
    if (differed && m_listenerIndex >= 0)
        m_owner->updateBandLevel(m_listenerIndex, -1, 0.0);
    return nullptr;
}

// Expires bands first and channels second, each by the age of its latest record. The loops clear
// flags one by one, but the owner is told when the last active entry has gone.
CErrorRecord* CLevelMeterListener::onUpdateTimer() noexcept
{
    if (m_inactiveTimeout < 0.01)
        return nullptr;
    // Without an exchange nothing registered, so nothing expires; values hold while the host is idle.
    CVizExchange* exchange = m_vizExchange.resolve();
    if (!exchange || !exchange->isActive())
        return nullptr;
    const double now = m_clock();
    bool active = false;
    bool expired = false;
    for (int32_t b = 0; b < bandCount(); ++b)
    {
        if (!bandHasData[b])
            continue;
        if (now - bandTime[b] >= m_inactiveTimeout)
        {
            bandHasData[b] = false;
            expired = true;
        }
        else
            active = true;
    }
    // With a timeout of 2 and last records at 5 and 6, a tick at 7.5 clears the first band without
    // a message, as the other is still active; a tick at 8 clears that one and refreshes. Testing
    // expired keeps an idle meter from being refreshed at every tick.
    if (!active && expired && m_listenerIndex >= 0 && m_owner)
    {
        m_owner->updateBandLevel(m_listenerIndex, -1, -1.0);
        if (CErrorRecord* err = m_owner->refreshMeter())
            return wrapError(err, ZEK_HERE, getFullName());
    }
    active = false;
    expired = false;
    for (int32_t c = 0; c < channelCount(); ++c)
    {
        if (!channelHasData[c])
            continue;
        if (now - channelTime[c] >= m_inactiveTimeout)
        {
            channelHasData[c] = false;
            expired = true;
        }
        else
            active = true;
    }
    // Once the last active channel has expired, the reset also restores the starting layout.
    if (!active && expired)
        onVizReset();
    return nullptr;
}

// Records and resets are ignored while frozen, so unfreezing begins with a reset instead of
// outdated values. Setting the same state again returns early, so that a running meter does not
// lose its data.
void CLevelMeterListener::setFrozen(bool frozen) noexcept
{
    if (frozen == m_isFrozen)
        return;
    m_isFrozen = frozen;
    if (!frozen)
        onVizReset();
}

} // namespace zek
