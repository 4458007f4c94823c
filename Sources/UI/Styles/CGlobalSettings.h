// The user's interaction preferences in the form the controls use them ("ui:global-settings", the object
// "ui.global-settings"): drag, mouse-wheel and shift-key (fine) precision, frame rate, knob, list and curve
// behaviour, the virtual keyboard and tablet mode. Every attribute is bound in the interface data to a
// shared attribute of "ui.global-data" kept in the global settings store, so a change made anywhere reaches
// the object through its setters, which convert the raw value once. A higher precision setting means
// finer control: drag factor = 0.05 x 0.02^p, mouse-wheel factor = 0.2 x 0.025^p, shift-key factor =
// 1 / (1.5 x (20/3)^p), p not clamped; a value that does not convert counts as 0 (or false). The frame rate
// is a whole number of 1 to 1000, read as a number ("6e1" is 60); any other value is the default 40.
//
// Controls read the values through settingsOf, the one reader: a tree without "ui.global-settings" reads
// the interface data's defaults, with "Target object not found: ui.global-settings (attr: )" and the
// reader's "Owner: <full name>" logged once per tree.
//
// Life cycle: created with the editor's tree, the fields at the creator's values (unset ones 0 or false)
// until the data's attributes are applied. Setters never fail.
//
// Threads: the user interface's main thread only.
#pragma once

#include "CObject.h"

#include <cstdint>

namespace zek
{

struct CGlobalSettingsValues
{
    double dragFactor = 0.0;
    int32_t framesPerSecond = 0;
    bool curveDragAddsPoints = true;
    bool eqAutoClick = false;
    bool mouseWheelOnLists = false;
    bool radialKnobMode = false;
    bool showKnobLabels = true;
    bool showPresetSelector = false;
    bool showVirtualKeyboard = true;
    bool tabletMode = false;
    double mouseWheelFactor = 0.0;
    double shiftKeyFactor = 0.0;
};

class CGlobalSettings : public CObject
{
public:
    // The data's default settings: precisions 0.8, 0.5, 0.5; 40 frames per second.
    static constexpr double kDefaultDragPrecision = 0.8;
    static constexpr double kDefaultMouseWheelPrecision = 0.5;
    static constexpr double kDefaultShiftKeyPrecision = 0.5;
    // The highest frame rate taken (the update timers' own limit).
    static constexpr double kMaxFramesPerSecond = 1000.0;

    static CObject* create() noexcept { return new CGlobalSettings(); }
    static void initClassInfo(CClassInfo* info) noexcept;

    CGlobalSettings() noexcept = default;
    ~CGlobalSettings() override = default;

    [[nodiscard]] virtual CErrorRecord* attrDragPrecision(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrFramesPerSecond(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrIsCurveDragAddsPoints(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrIsEqAutoClick(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrIsMouseWheelOnLists(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrMouseWheelPrecision(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrRadialKnobMode(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrShiftKeyPrecision(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrShowKnobLabels(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrShowPresetSelector(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrShowVirtualKeyboard(CAttrValue* value) noexcept;
    [[nodiscard]] virtual CErrorRecord* attrTabletMode(CAttrValue* value) noexcept;

    const CGlobalSettingsValues& values() const noexcept { return m_values; }

    // The three conversions of a precision setting p.
    static double dragFactorOf(double p) noexcept;
    static double mouseWheelFactorOf(double p) noexcept;
    static double shiftKeyFactorOf(double p) noexcept;
    // The values the interface data gives (drag 0.002187, wheel 0.0316, shift 0.258; 40 fps; curve drag,
    // EQ auto click and knob labels on, everything else off).
    static const CGlobalSettingsValues& dataDefaults() noexcept;
    // The settings of the tree of from ("ui.global-settings"); without one the data's defaults, logged once
    // per tree.
    static const CGlobalSettingsValues& settingsOf(CObject* from) noexcept;

private:
    CGlobalSettingsValues m_values;
};

} // namespace zek
