// A view that owns meter listeners and turns their data into summary values ("ui:level-meter-base"): the
// peak and level combined over every channel of its first listener, published as its attributes "sum-peak"
// and "sum-value", and one text per channel written into an output value list. It draws nothing; the drawn
// meter (CLevelMeter) derives from it and uses its flags, thresholds and "freeze".
//
// Attributes read at init: "group-selector", "accept-single-band" (also a setter), "is-always-show-all-
// channels", "is-export-peaks", "is-inverted", "is-multiband-display", "is-raw-data", "is-surround-combo",
// "threshold-bridge", "is-threshold-inverse", "is-zerobase", "out-format", "out-value-list"; at initChilds
// "use-channel-routing", "audio-channels-names" and the owner's ("combo-mode", "combo-mode-peak", the routing
// lists). Ui-param children by short name: "ui-param-corr-freqs", "ui-param-show-all-channels",
// "ui-param-threshold", "ui-param-threshold-enabled". Handled events: "freeze" (arguments "source", "state"),
// "group-change".
// Life cycle: init reads the settings; initChilds attaches the listeners and applies the corr-freqs param;
// from then on the listeners drive refreshMeter. Threads: the user interface's main thread only.
// Failure: initChilds fails without a listener child, for an unknown combining mode or a routing or names
// list that is missing or of another class; errors of the attribute and list writes go to the listener.
#pragma once

#include "CLevelMeterListenerOwner.h"
#include "CTarget.h"
#include "CTreeMap.h"
#include "CUIParamUpdateHandler.h"
#include "CView.h"

namespace zek
{

class CParamGroupSelector;
class CUIParam;
class CValueList;

class CLevelMeterBase : public CView, public CLevelMeterListenerOwner, public CUIParamUpdateHandler
{
public:
    // Levels below this print as "-inf".
    static constexpr double kMinPrintedDb = -222.1;

    static CObject* create() noexcept { return new CLevelMeterBase(); }
    // The view's entries plus "accept-single-band", "freeze" and "group-change".
    static void initClassInfo(CClassInfo* info) noexcept;

    CLevelMeterBase() noexcept;

    [[nodiscard]] CErrorRecord* init() noexcept override;
    [[nodiscard]] CErrorRecord* initChilds() noexcept override;
    // Releases the freeze source's "is-active", then the view's own.
    void detachFromParent() noexcept override;

    // --- CUIParamUpdateHandler
    void onRegisterUIParam(CUIParam* param) noexcept override;
    [[nodiscard]] CErrorRecord* onUIParamUpdate(CUIParam* param, int32_t elementOffset,
                                                int32_t elementCount) noexcept override;

    // --- CLevelMeterListenerOwner
    // The output texts, then "sum-peak" and "sum-value".
    [[nodiscard]] CErrorRecord* refreshMeter() noexcept override;
    bool isInverted() noexcept override { return isInvertedAttr; }
    bool isMultibandDisplay() noexcept override { return isMultibandDisplayAttr; }
    bool isRawData() noexcept override { return isRawDataAttr; }
    bool isZeroBase() noexcept override { return isZeroBaseAttr; }
    // Rebuilds the thresholds.
    void onChannelListChanged() noexcept override;

    // --- handlers
    [[nodiscard]] virtual CErrorRecord* attrAcceptSingleBand(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* onFreeze(CEventArgs* args) noexcept;
    [[nodiscard]] virtual CErrorRecord* onGroupChange() noexcept;

    // Writes one text per channel of the first listener into the output list.
    [[nodiscard]] CErrorRecord* exportOutValues() noexcept;
    // A level as text by "out-format": "-inf" below kMinPrintedDb, a negative zero without its sign.
    CString formatLevelText(double value) const noexcept;

    bool isInvertedAttr = false;
    bool isMultibandDisplayAttr = false;
    bool isThresholdInverse = false;
    bool hasThresholdBridge = false;
    bool isZeroBaseAttr = false;
    int32_t currentThresholdIndex = 0;
    CTreeMap<int32_t, double> thresholds; // per running index of grouped display channels
    double sumPeak = -300.0;
    double sumValue = -300.0;
    CUIParam* uiParamCorrFreqs = nullptr; // children, not owned
    bool isExportPeaks = false;
    bool isRawDataAttr = false;
    bool isSurroundCombo = false;
    bool isAlwaysShowAllChannelsAttr = false;
    CString outFormat;
    CUIParam* uiParamShowAllChannels = nullptr;
    CUIParam* uiParamThreshold = nullptr;
    CUIParam* uiParamThresholdEnabled = nullptr;
    CValueList* channelNames = nullptr; // not owned

protected:
    CTarget<CParamGroupSelector*> m_groupSelector;
    CTarget<CObject*> m_freezeSource;
    CTarget<CValueList*> m_outValueList;
};

} // namespace zek
