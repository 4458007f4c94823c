// The value list filled from the audio side ("ui:value-list"): group names, the current group's name, channel
// numbers, input names, output names, evenly spaced value labels, the states of an enumerated parameter, the
// value texts of a parameter's elements, or the routing labels that tell which inputs feed which group
// (CValueListAudioRouting.cpp). Readers use it like any value list (knob label rings, group popups, combo
// lists of enumerated settings).
//
// "mode" (fixed at init): "manual", "audio-groups", "audio-curgroup", "audio-channels", "audio-ins",
// "audio-min-max", "audio-outs", "audio-routing-labels", "audio-enum-value", "audio-param-values". The list
// makes its own ui-param children (tag from "ui-param-tag") to reach the parameters it reads, follows the
// interface client "ui.interface-client" (counts) and, in the modes that need it, the group selector of
// "group-selector" ("group-change"). Every change of them, of a ui-param's value, "value-count" or
// "routing-label-show-all-groups" rebuilds.
//
// Readiness: while a required ui-param kind has not registered, or any registered ui-param is inactive, the
// list is empty (the empty value and the manual items too).
//
// "format" of "audio-min-max" prints through formatNumberChecked (locale-free, exactly one floating
// conversion): a format it refuses gives empty labels.
//
// Failure: a mode or routing label mode outside the tables, or a missing interface client, fails init with
// the text's message; a ui-param child that cannot be made fails init; rebuild failures go up wrapped with
// "UI/CValueListAudio" and the list's full name. Activation notices log their failures.
//
// Threads: the user interface's main thread only; no locks.
#pragma once

#include "CArray.h"
#include "CAudioInterfaceClient.h"
#include "CParamGroupSelector.h"
#include "CTarget.h"
#include "CTreeMap.h"
#include "CUIParamUpdateHandler.h"
#include "CValueList.h"

#include <cstdint>

namespace zek
{

class CUIParam;

// What the list keeps of one registered ui-param kind.
struct CValueListAudioParamInfo
{
    bool isActive = false;
    CUIParam* uiParam = nullptr; // a child of the list, not owned
};

class CValueListAudio : public CValueList, public CUIParamUpdateHandler
{
public:
    enum Mode : int32_t
    {
        kModeManual = 0,
        kModeGroups = 1,
        kModeCurGroup = 2,
        kModeChannels = 3,
        kModeIns = 4,
        kModeMinMax = 5,
        kModeOuts = 6,
        kModeRoutingLabels = 7,
        kModeEnumValue = 8,
        kModeParamValues = 9,
    };
    // Ui-param kinds, by the registering ui-param's short name.
    enum Kind : int32_t
    {
        kKindGrouping = 0,       // "ui-param-grouping"
        kKindGroupNames = 1,     // "ui-param-group-names"
        kKindInChannelNames = 2, // "ui-param-in-channel-names"
        kKindInRouting = 3,      // "ui-param-in-routing"
        kKindMsPairs = 6,        // "ui-param-ms-pairs"
        kKindSidechain = 7,      // "ui-param-sidechain"
        kKindChannelMute = 8,    // "ui-param-channel-mute"
        kKindValue = 9,          // "ui-param-value"
        kKindGroupColor = 10,    // "ui-param-group-color" (only as a compiled child)
    };
    enum RoutingLabelMode : int32_t
    {
        kLabelsFull = 0,
        kLabelsActiveChannels = 1,
        kLabelsActiveChannelNames = 2,
        kLabelsActiveInChannelLabels = 3,
        kLabelsActiveGroups = 4,
        kLabelsActiveGroupsWithChannels = 5,
        kLabelsActiveGroupPerChannel = 6,
    };

    static CObject* create() noexcept { return new CValueListAudio(); }
    // The value list's entries, then "routing-label-show-all-groups", "value-count" and "group-change".
    static void initClassInfo(CClassInfo* info) noexcept;

    CValueListAudio() noexcept = default;
    ~CValueListAudio() override = default;

    // The value list's initialisation, the mode and its bindings, then the ui-param children.
    [[nodiscard]] CErrorRecord* init() noexcept override;
    // The texts of the mode, or nothing while the list is not ready.
    [[nodiscard]] CErrorRecord* buildValues(CStringList& out) noexcept override;

    // A ui-param of a known kind registers: kept with its activity.
    void onRegisterUIParam(CUIParam* param) noexcept override;
    void onUIParamActivated(CUIParam* param) noexcept override;
    void onUIParamDeactivated(CUIParam* param) noexcept override;
    // A registered ui-param's value changed: rebuild.
    [[nodiscard]] CErrorRecord* onUIParamUpdate(CUIParam* param, int32_t elementOffset,
                                                int32_t elementCount) noexcept override;
    // Setter of "routing-label-show-all-groups" (not a bool: false); a change rebuilds.
    [[nodiscard]] virtual CErrorRecord* attrRoutingLabelShowAllGroups(CAttrValue* value) noexcept;
    // Setter of "value-count" (not an integer: 0); a change rebuilds.
    [[nodiscard]] virtual CErrorRecord* attrValueCount(CAttrValue* value) noexcept;
    // Handler of the selector's "group-change" ("index"; -1 when absent): a new group rebuilds.
    [[nodiscard]] virtual CErrorRecord* onGroupChange(CEventArgs* args) noexcept;

    // Binds the group selector of "group-selector" (a missing one is logged and leaves the group at -1),
    // follows its "group-change" and takes its current group.
    void bindGroupSelector() noexcept;
    // Records the ui-param's activity; a change of readiness rebuilds.
    [[nodiscard]] CErrorRecord* setParamActive(CUIParam* param, bool active) noexcept;

    int32_t mode() const noexcept { return m_mode; }
    int32_t currentGroup() const noexcept { return m_currentGroup; }
    bool isReady() const noexcept { return m_isReady; }
    // The ui-param registered under a kind, or null.
    CUIParam* paramOf(int32_t kind) const noexcept;
    // Registered under the kind and active at its last notice.
    bool isParamActive(int32_t kind) const noexcept;

private:
    // Modes 1 to 9 (mode 7 in CValueListAudioRouting.cpp).
    void buildGroups(CStringList& out) noexcept;
    void buildIns(CStringList& out) noexcept;
    void buildMinMax(CStringList& out) noexcept;
    void buildEnumValues(CStringList& out) noexcept;
    [[nodiscard]] CErrorRecord* buildRoutingLabels(CStringList& out) noexcept;
    // Makes a ui-param child with that name and bridge (and group selector, when not empty).
    [[nodiscard]] CErrorRecord* makeParam(const char* name, const CString& bridge,
                                          const CString& groupSelector) noexcept;
    // The value text of an element of a kind's ui-param (own group, component 0); empty without one.
    CString textOf(int32_t kind, int32_t element, int32_t textMode) noexcept;
    // Every required kind registered and no registered ui-param inactive.
    bool computeReady() const noexcept;
    [[nodiscard]] CErrorRecord* rebuild(const CString& file, int line) noexcept;

    CTreeMap<int32_t, CValueListAudioParamInfo> m_params;
    int32_t m_currentGroup = -1;
    CString m_format;
    int32_t m_formatStyle = -1;
    CTarget<CParamGroupSelector*> m_groupSelector;
    CTarget<CAudioInterfaceClient*> m_client;
    bool m_isReady = true;
    bool m_isHideReserve = false;
    bool m_routingLabelShowAllGroups = false;
    bool m_selectorBound = false;
    int32_t m_mode = kModeManual;
    CArray<int32_t> m_requiredKinds;
    int32_t m_routingLabelMode = -1;
    int32_t m_valueCount = 0;
    double m_minValue = 0.0;
    double m_maxValue = 0.0;
};

} // namespace zek
