// The mixin of every view that shows the data of meter listeners (CLevelMeterListener children): what the
// listeners read of their owner (the accepted band, whether other parameter groups are shown, the two
// combining modes), the list of the view's listeners, the layout-changed flag, and the operations through
// which a listener reports what changed. Implemented by CLevelMeterBase and, through it, CLevelMeter.
//
// Life cycle: the deriving view calls init from its initChilds, once its children exist; init reads the
// combining modes and the routing lists and attaches every listener child in child order.
// Threads: the user interface's main thread only; no locks.
// Failure: init returns an error record for an unknown combining mode or a routing list that is missing or of
// another class; nothing is attached then.
#pragma once

#include "CArray.h"
#include "CCheckedObject.h"
#include "CErrorRecord.h"

#include <cstdint>

namespace zek
{

class CLevelMeterListener;
class CObject;
class CString;

class CLevelMeterListenerOwner : public CCheckedObject
{
public:
    // Combining modes of levels and peaks, in the order of their texts.
    enum ComboMode : int32_t
    {
        kComboSum = 0,
        kComboMax = 1,
        kComboMin = 2,
        kComboAvg = 3,
        kComboRms = 4,
    };

    CLevelMeterListenerOwner() noexcept = default;
    virtual ~CLevelMeterListenerOwner() = default;
    CLevelMeterListenerOwner(const CLevelMeterListenerOwner&) = delete;
    CLevelMeterListenerOwner& operator=(const CLevelMeterListenerOwner&) = delete;

    // New values are in: recompute what the view shows.
    [[nodiscard]] virtual CErrorRecord* refreshMeter() noexcept { return nullptr; }
    // A band's combined values changed (band -1: every band); time -1 on expiry and reset.
    virtual void updateBandLevel(int32_t listenerIndex, int32_t band, double time) noexcept;
    // A display channel's combined values changed (channel -1: every channel).
    virtual void updateChannelLevel(int32_t listenerIndex, int32_t channel, double time) noexcept;
    // A raw-mode listener passes one record on (channel -1 on reset).
    virtual void setRawValues(int32_t listenerIndex, int32_t channel, double time, double level,
                              double peak) noexcept;
    virtual bool isInverted() noexcept { return false; }
    virtual bool isMultibandDisplay() noexcept { return false; }
    // True: the listeners keep per-channel values linear instead of in decibels.
    virtual bool isRawData() noexcept { return false; }
    // True: the listeners accept records of other parameter groups.
    virtual bool isAlwaysShowAllChannels() noexcept { return isShowAllChannels; }
    virtual bool isZeroBase() noexcept { return false; }
    virtual void onChannelCountChanged(int32_t listenerIndex) noexcept;
    // A listener re-read its group-per-channel list.
    virtual void onChannelListChanged() noexcept {}

    // Reads "combo-mode", "combo-mode-peak" and (with "use-channel-routing") the routing lists of the view,
    // then attaches every listener child of the view.
    [[nodiscard]] CErrorRecord* init(CObject* view) noexcept;
    // The mode of a text ("sum", "max", "min", "avg", "rms", case-sensitive), or -1.
    static int32_t comboModeOf(const CString& text) noexcept;

    int32_t acceptedBand = -1; // the only band kept (stored as band 0); -1 keeps all
    bool isShowAllChannels = false;
    CArray<CLevelMeterListener*> listeners; // children of the view, not owned
    bool isLayoutChanged = true;            // set by the listeners, cleared by a drawing view
    int32_t comboMode = kComboSum;
    int32_t comboModePeak = kComboMax;
};

} // namespace zek
