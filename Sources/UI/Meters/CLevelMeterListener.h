// The user interface's end of the meter road ("ui:level-meter-listener"): registered with the visualisation
// exchange under its "viz-name", it keeps per display channel and per band the latest level and peak of the
// meter records, combines them across bands (one pair per channel) and across channels (one pair per band)
// with its owner's combining modes, expires them after "inactive-timeout" seconds while the audio side
// runs, and reports each change to its owner, the parent view (CLevelMeterListenerOwner): the level updates
// record by record, the owner's refresh once per reply of the exchange (per record outside one). It draws
// nothing.
//
// Attributes read at init: "viz-name" (required), "group-selector", "is-ignore-all-channel-meters",
// "is-raw-mode", "init-band-count", "inactive-timeout", "interval-timer-tag"; the optional value-list child
// "group-per-channel-values". Handled events: "audio-channels-list-update", "group-per-channel-list-update",
// "update-timer" (the ticks of the timer child made when the timeout is above 0.01 s).
// Life cycle: init registers with the exchange, the owner's initChilds attaches the listener (attachOwner),
// detachFromParent unregisters. Threads: the user interface's main thread only; no locks.
// Failure: init fails without a viz name or owner; records that do not fit (another name, kind, group, band
// or channel, a channel or band below 0 or above kMaxIndex) are dropped without a message; errors of the
// owner's refreshMeter are logged, except from the timer, which returns them.
#pragma once

#include "CArray.h"
#include "CObject.h"
#include "CString.h"
#include "CTarget.h"
#include "CVizExchange.h"

#include <cstdint>

namespace zek
{

class CLevelMeterListenerOwner;
class CParamGroupSelector;
class CValueList;

class CLevelMeterListener : public CObject, public CVizListener
{
public:
    // Records of a channel or band above this are hostile and dropped.
    static constexpr int32_t kMaxIndex = 1023;
    // The user interface's time in seconds; tests give their own.
    using Clock = double (*)() noexcept;

    static CObject* create() noexcept { return new CLevelMeterListener(); }
    // The object's entries plus the three handlers.
    static void initClassInfo(CClassInfo* info) noexcept;

    CLevelMeterListener() noexcept;
    ~CLevelMeterListener() override;

    [[nodiscard]] CErrorRecord* init() noexcept override;
    [[nodiscard]] CErrorRecord* initChilds() noexcept override;
    // Unregisters from the exchange, then the object's own.
    void detachFromParent() noexcept override;

    // --- CVizListener
    void onVizReset() noexcept override;
    void onVizData(const CString& vizName, const CAudioVizData* record) noexcept override;
    // Within a reply the owner's refresh waits for its end: one refresh for all its records.
    void onVizReply(bool begun) noexcept override;

    // --- handlers
    [[nodiscard]] virtual CErrorRecord* onAudioChannelsListUpdate() noexcept;
    [[nodiscard]] virtual CErrorRecord* onGroupPerChannelListUpdate() noexcept;
    // The inactivity check.
    [[nodiscard]] virtual CErrorRecord* onUpdateTimer() noexcept;

    // --- the owner's side
    // The owner's index of this listener and its routing lists (either may be null).
    void attachOwner(int32_t index, CValueList* channels, CValueList* labels) noexcept;
    // Frozen: records and resets are ignored; unfreezing resets.
    void setFrozen(bool frozen) noexcept;
    // True when the count changed.
    bool setChannelCount(int32_t count) noexcept;
    // fix: the owner sets the count (its band parameter): records of higher bands are dropped from then on,
    // through resets too, which put the count back to it; only the owner's next setting moves it.
    void setBandCount(int32_t count, bool fix) noexcept;
    // out: the channel's peak or level (decibels unless the owner takes raw data); false without data.
    bool getChannelDb(int32_t channel, bool peak, double& out) const noexcept;
    // The channel's values combined over its bands with data; false without.
    bool getChannelValues(int32_t channel, double& peak, double& level) const noexcept;
    // The band's values combined over the channels with data; false without.
    bool getBandValues(int32_t band, double& peak, double& level) const noexcept;
    // Every band to the floor, the per-channel band values emptied; the channel values stay.
    void clearValues() noexcept;
    // Combines values by a mode (sum, max, min, avg, rms); an empty list gives floor and false.
    bool combineValues(const CArray<double>& values, double& out, int32_t mode) const noexcept;
    void setClock(Clock clock) noexcept;
    int32_t channelCount() const noexcept { return channelHasData.count(); }
    int32_t bandCount() const noexcept { return bandHasData.count(); }
    int32_t listenerIndex() const noexcept { return m_listenerIndex; }
    bool isFrozen() const noexcept { return m_isFrozen; }
    bool isBandCountFixed() const noexcept { return m_isBandCountFixed; }
    bool hasTimer() const noexcept { return m_updateTimer != nullptr; }

    // --- read by the owners
    CValueList* channelsList = nullptr;  // not owned
    CValueList* channelLabels = nullptr; // not owned
    CArray<bool> bandHasData;
    CArray<double> bandTime;
    CArray<double> bandPeak;  // linear
    CArray<double> bandLevel; // linear
    CArray<bool> channelHasData;
    CArray<double> channelTime;
    CArray<CArray<double>*> channelBandPeaks;  // owned
    CArray<CArray<double>*> channelBandLevels; // owned
    double floorValue = 0.0;
    CArray<int32_t> groupPerChannel;
    CArray<double> channelPeak;  // decibels, or linear for a raw-data owner
    CArray<double> channelLevel; // the same

private:
    void flagBandChanged(int32_t band) noexcept;
    void updateBands(double time) noexcept;
    int32_t currentGroup() noexcept;
    void refreshOwner() noexcept;

    CTarget<CValueList*> m_groupPerChannelValues;
    double m_inactiveTimeout = 0.0;
    int32_t m_initBandCount = 0;
    CArray<bool> m_bandChanged;
    bool m_isFrozen = false;
    bool m_isIgnoreAllChannelMeters = false;
    bool m_isBandCountFixed = false;
    bool m_isRawMode = false;
    int32_t m_listenerIndex = -1;
    CLevelMeterListenerOwner* m_owner = nullptr;
    CTarget<CParamGroupSelector*> m_groupSelector;
    // The selector as last looked up, with the tree's generation and the path then: a record looks it up
    // again only when either moved (a missing selector too).
    CParamGroupSelector* m_selector = nullptr;
    uint64_t m_selectorGeneration = 0;
    CString m_selectorPath;
    bool m_isSelectorKnown = false;
    int32_t m_replyDepth = 0;         // replies begun and not yet ended
    bool m_isRefreshDue = false;      // a record within a reply changed the values
    CObject* m_updateTimer = nullptr; // a child
    CTarget<CVizExchange*> m_vizExchange;
    CString m_vizName;
    Clock m_clock;
};

} // namespace zek
