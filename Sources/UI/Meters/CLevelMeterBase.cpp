/*
 * Combines the listeners' channel data into one peak and one level, and keeps the threshold map
 * that a drawing subclass reads. Settings are read in init, listeners are attached in initChilds,
 * and each later refreshMeter call writes the per-channel texts before combining and publishing
 * the sums. Parameter updates, a new accepted band and a group change all end in
 * onChannelListChanged, which rebuilds the thresholds from the first listener's channel groups.
 * Values and thresholds come from the first listener alone, while band counts and freezing are
 * applied to every listener.
 */
#include "CLevelMeterBase.h"

#include "CLevelMeterListener.h"
#include "CParamBridge.h"
#include "CParamGroupSelector.h"
#include "CStringList.h"
#include "CTextFormat.h"
#include "CUIParam.h"
#include "CValueList.h"
#include "EventArgs.h"

#include <cmath>

namespace zek
{

namespace
{
const CString kSumPeak("sum-peak");
const CString kSumValue("sum-value");

// The added 1e-15 keeps the logarithm finite: 0 gives -300 dB, 1.0 gives 0 dB. The sign of the
// input is dropped.
double toDb(double x) noexcept
{
    return 20.0 * std::log10(std::fabs(x) + 1e-15);
}
} // namespace

void CLevelMeterBase::initClassInfo(CClassInfo* info) noexcept
{
    using C = CLevelMeterBase;
    CView::initClassInfo(info);
    info->addAttribute("accept-single-band", &attrThunk<C, &C::attrAcceptSingleBand>);
    info->addEventWithArgs("freeze", &eventArgsThunk<C, &C::onFreeze>);
    info->addEvent("group-change", &eventThunk<C, &C::onGroupChange>);
}

CLevelMeterBase::CLevelMeterBase() noexcept
{
    // Its ui-params are optional and never disable the view.
    disableWhenAbsent = false;
    disableWhenInactive = false;
}

CErrorRecord* CLevelMeterBase::init() noexcept
{
    if (CErrorRecord* err = CView::init())
        return wrapError(err, ZEK_HERE, getFullName());
    m_groupSelector.init(this, CString::empty, CString::empty, this, CString("group-selector"));
    m_groupSelector.listen(CString("group-change"), CString("group-change"));
    acceptedBand = getAttrInt("accept-single-band");
    isAlwaysShowAllChannelsAttr = getAttrBool("is-always-show-all-channels");
    isExportPeaks = getAttrBool("is-export-peaks");
    isInvertedAttr = getAttrBool("is-inverted");
    isMultibandDisplayAttr = getAttrBool("is-multiband-display");
    isRawDataAttr = getAttrBool("is-raw-data");
    isSurroundCombo = getAttrBool("is-surround-combo");
    // This is the starting state; "ui-param-show-all-channels" can change it later only when the
    // attribute is off.
    isShowAllChannels = isAlwaysShowAllChannelsAttr;
    hasThresholdBridge = !getAttrString("threshold-bridge").isEmpty();
    isThresholdInverse = getAttrBool("is-threshold-inverse");
    isZeroBaseAttr = getAttrBool("is-zerobase");
    outFormat = getAttrString("out-format");
    m_outValueList.init(this, CString::empty, CString::empty, this, CString("out-value-list"));
    return nullptr;
}

CErrorRecord* CLevelMeterBase::initChilds() noexcept
{
    if (CErrorRecord* err = CView::initChilds())
        return wrapError(err, ZEK_HERE, getFullName());
    // The listeners must be attached first, because the threshold rebuild and the corr-freqs
    // update below both go through the listener list.
    if (CErrorRecord* err = CLevelMeterListenerOwner::init(this))
        return wrapError(err, ZEK_HERE, getFullName());
    if (getAttrBool("use-channel-routing"))
        if (CErrorRecord* err = findObjectByAttr(channelNames, CString("audio-channels-names"), false))
            return wrapError(err, ZEK_HERE, getFullName());
    // With no listeners this returns at once, so it can run ahead of the check that reports them
    // missing.
    onChannelListChanged();
    if (listeners.isEmpty())
        return makeError(
            nullptr, ZEK_HERE, getFullName(),
            "@zekstr_CLevelMeterBase_init_NoListeners At least one listener object is required.");
    // Applies the element count the param already has; the two zeros are ignored by this class's
    // handler.
    if (uiParamCorrFreqs)
        if (CErrorRecord* err = onUIParamUpdate(uiParamCorrFreqs, 0, 0))
            return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

void CLevelMeterBase::detachFromParent() noexcept
{
    // The source is switched off while this view is still attached. This method returns nothing,
    // so an error is logged and freed here instead of being passed up.
    if (CObject* source = m_freezeSource.resolve())
        logAndFreeError(source->setAttrInt(CString("is-active"), 0, true));
    CView::detachFromParent();
}

void CLevelMeterBase::onRegisterUIParam(CUIParam* param) noexcept
{
    const CString name = param->getShortName();
    if (name.equalsChars("ui-param-corr-freqs"))
        uiParamCorrFreqs = param;
    else if (name.equalsChars("ui-param-show-all-channels"))
        uiParamShowAllChannels = param;
    else if (name.equalsChars("ui-param-threshold"))
        uiParamThreshold = param;
    else if (name.equalsChars("ui-param-threshold-enabled"))
        uiParamThresholdEnabled = param;
}

CErrorRecord* CLevelMeterBase::onUIParamUpdate(CUIParam* param, int32_t, int32_t) noexcept
{
    // Params are recognised below by pointer, and an unregistered one is stored as null. Without
    // this check a null argument would match such a slot.
    if (!param)
        return nullptr;
    if (param == uiParamCorrFreqs)
    {
        // The group's element count becomes the number of bands in a multiband display, and the
        // number of channels otherwise.
        const int32_t n = param->getGroupElementCount(-1);
        for (CLevelMeterListener* listener : listeners)
            if (isMultibandDisplay())
                listener->setBandCount(n, true);
            else
                listener->setChannelCount(n);
        onChannelListChanged();
    }
    else if (param == uiParamShowAllChannels)
    {
        if (!isAlwaysShowAllChannelsAttr)
            isShowAllChannels = param->getValues(0, -1).v[0] >= 0.5;
    }
    else if (param == uiParamThreshold || param == uiParamThresholdEnabled)
        onChannelListChanged();
    return nullptr;
}

void CLevelMeterBase::onChannelListChanged() noexcept
{
    // Leaves the existing map untouched. Past this point the map is cleared first, so switching
    // the thresholds off leaves it empty and not stale.
    if (!hasThresholdBridge || listeners.isEmpty())
        return;
    thresholds.clear();
    invalidate();
    // The accepted band picks the element of the threshold params: band 3 reads element 3, while 0
    // or a negative band reads element 0.
    const int32_t offset = acceptedBand > 0 ? acceptedBand : 0;
    if (uiParamThresholdEnabled && uiParamThresholdEnabled->getValues(offset, -1).v[0] < 0.5)
        return;
    // Without a threshold ui-param there is nothing to read: the map stays empty.
    if (!uiParamThreshold)
        return;
    CParamGroupSelector* selector = m_groupSelector.resolve();
    const int32_t current = selector ? selector->getGroupIndex() : 0;
    // Index 0 stands when no channel's group matches the selector's, or when the condition in the
    // loop rules the match out.
    currentThresholdIndex = 0;
    // Counts only channels that have a group, so keys are not channel numbers. Groups {2, -1, 5}
    // give key 0 for group 2 and key 1 for group 5; with group 5 selected, the current index
    // becomes 1.
    int32_t r = 0;
    for (int32_t g : listeners[0]->groupPerChannel)
    {
        if (g == -1)
            continue;
        CString text;
        uiParamThreshold->getValueText(offset, text, -1, g, 0);
        bool ok = false;
        // Text that does not parse counts as 0, so the channel still gets an entry and the keys
        // stay consecutive.
        double value = parseDouble(text, &ok);
        if (!ok)
            value = 0.0;
        if (isThresholdInverse)
            value = -value;
        if (auto* node = thresholds.findOrInsert(r))
            node->value = value;
        CParamBridge* bridge = uiParamThreshold->bridge();
        // An active param whose bridge is single-group never moves the index from 0. If several
        // channels share the selected group, the last one wins.
        if (g == current && (!bridge || !uiParamThreshold->isActive() || !bridge->isSingleGroup()))
            currentThresholdIndex = r;
        ++r;
    }
}

CErrorRecord* CLevelMeterBase::refreshMeter() noexcept
{
    if (CErrorRecord* err = exportOutValues())
        return wrapError(err, ZEK_HERE, getFullName());
    double peak = 0.0;
    double sum = 0.0;
    int32_t counted = 0;
    if (!listeners.isEmpty())
    {
        CLevelMeterListener* first = listeners[0];
        for (int32_t ch = 0; ch < first->channelCount(); ++ch)
        {
            // The weight multiplies the squared level, so 1.41 raises a surround channel by about
            // 1.5 dB. It applies in RMS mode only and never to the peak. An "lfe" channel is left
            // out of peak, sum and count alike; a channel without a name keeps weight 1.
            double w = 1.0;
            if (isSurroundCombo && channelNames)
            {
                const CStringList& names = channelNames->values();
                const CString name = ch < names.count() ? names[ch].toLower() : CString();
                if (name.equalsChars("lfe"))
                    continue;
                if (name.equalsChars("ls") || name.equalsChars("rs"))
                    w = 1.41;
            }
            double p = 0.0;
            double l = 0.0;
            if (!first->getChannelValues(ch, p, l))
                continue;
            // The first channel with values seeds the peak. Starting from 0 would break the
            // minimum mode: peaks 0.5 and 0.2 must give 0.2, not 0.
            if (counted == 0)
                peak = p;
            else if (comboModePeak == kComboMin)
                peak = p < peak ? p : peak;
            else
                peak = p > peak ? p : peak;
            sum += comboMode == kComboRms ? w * l * l : l;
            ++counted;
        }
    }
    double level = 0.0;
    if (counted > 0)
    {
        // Divides by the channels that delivered values, not by the channel count. In RMS mode,
        // unweighted levels 0.6 and 0.8 give (0.36 + 0.64) / 2 = 0.5, whose root 0.707 is about -3
        // dB. With nothing counted the level stays 0, which becomes -300 dB unless the data is
        // raw.
        level = sum / counted;
        if (comboMode == kComboRms)
            level = std::sqrt(level);
    }
    sumPeak = isRawData() ? peak : toDb(peak);
    sumValue = isRawData() ? level : toDb(level);
    if (CErrorRecord* err = setAttrFromLiteralText(kSumPeak, formatLevelText(sumPeak), true))
        return wrapError(err, ZEK_HERE, getFullName());
    if (CErrorRecord* err = setAttrFromLiteralText(kSumValue, formatLevelText(sumValue), true))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CErrorRecord* CLevelMeterBase::exportOutValues() noexcept
{
    CValueList* list = m_outValueList.resolve();
    // The output list is optional, so its absence is not an error.
    if (!list || listeners.isEmpty())
        return nullptr;
    CLevelMeterListener* first = listeners[0];
    CStringList texts;
    for (int32_t ch = 0; ch < first->channelCount(); ++ch)
    {
        double v = 0.0;
        CString text;
        if (first->getChannelDb(ch, isExportPeaks, v))
            text = formatLevelText(v);
        else if (ch < first->groupPerChannel.count())
        {
            // A channel without a value borrows the text of the lowest-numbered other channel in
            // its group that has one. If channels 0 and 1 share a group and only 0 has a value,
            // both show it.
            const int32_t g = first->groupPerChannel[ch];
            for (int32_t j = 0; j < first->channelCount(); ++j)
                if (j != ch && j < first->groupPerChannel.count() && first->groupPerChannel[j] == g &&
                    first->getChannelDb(j, isExportPeaks, v))
                {
                    text = formatLevelText(v);
                    break;
                }
        }
        // An empty text is added too, so that a text's position in the list equals its channel
        // number.
        texts.add(text);
    }
    if (CErrorRecord* err = list->setValues(texts))
        return wrapError(err, ZEK_HERE, getFullName());
    return nullptr;
}

CString CLevelMeterBase::formatLevelText(double value) const noexcept
{
    if (value < kMinPrintedDb)
        return CString("-inf");
    char buffer[32];
    // A narrow format is used as it is; only a wide one is copied.
    const CString wideCopy = outFormat.isWide() ? outFormat.toNarrow() : CString();
    // A reference to one of two strings, so wideCopy has to live until the number is formatted.
    const CString& format = outFormat.isWide() ? wideCopy : outFormat;
    if (!formatNumberChecked(buffer, sizeof(buffer), format.narrowText(), value))
        return CString();
    const char* text = buffer;
    // Small negative values can round to zero: "-0.00" becomes "0.00", while "-0.01" keeps its
    // sign because of the nonzero digit.
    if (text[0] == '-')
    {
        bool zero = true;
        for (const char* c = text + 1; *c; ++c)
            if (*c != '0' && *c != '.')
                zero = false;
        if (zero)
            ++text;
    }
    return CString(text);
}

CErrorRecord* CLevelMeterBase::attrAcceptSingleBand(CAttrValue* value) noexcept
{
    int32_t band = 0;
    // A missing or unreadable value selects band 0.
    if (!value || !value->readInt(band))
        band = 0;
    acceptedBand = band;
    onChannelListChanged();
    return nullptr;
}

CErrorRecord* CLevelMeterBase::onFreeze(CEventArgs* args) noexcept
{
    CString source;
    if (const CString* s = stringArg(args, "source"))
        source = *s;
    const bool state = boolArg(args, "state");
    // Remembers who sent the event, so that a later group change or detach can clear that object's
    // "is-active".
    m_freezeSource.init(this, source, CString::empty, this, CString::empty);
    for (CLevelMeterListener* listener : listeners)
        listener->setFrozen(!state);
    return nullptr;
}

CErrorRecord* CLevelMeterBase::onGroupChange() noexcept
{
    // The source is switched off before the listeners are released, and an error there returns
    // with the listeners and thresholds unchanged. The rebuild comes last because the current
    // threshold index depends on the selected group.
    if (CObject* source = m_freezeSource.resolve())
        if (CErrorRecord* err = source->setAttrInt(CString("is-active"), 0, true))
            return wrapError(err, ZEK_HERE, getFullName());
    for (CLevelMeterListener* listener : listeners)
        listener->setFrozen(false);
    onChannelListChanged();
    return nullptr;
}

} // namespace zek
