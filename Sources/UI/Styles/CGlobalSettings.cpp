/*
 * Turns the raw attribute values of the interaction preferences into the factors, frame rate and
 * flags held in one CGlobalSettingsValues, and hands that struct to readers. Attributes reach
 * their setters through thunks bound by name in initClassInfo; a setter converts its value,
 * overwrites one field and returns null. Readers call settingsOf, which looks the object up by
 * path and returns its live values. Without the object they get dataDefaults, one shared constant
 * built with the same conversion functions.
 */
#include "CGlobalSettings.h"

#include "CAttrValue.h"
#include "CTarget.h"
#include "CTreeMap.h"

#include <cmath>
#include <mutex>

namespace zek
{

namespace
{

double numberOf(CAttrValue* value) noexcept
{
    // NaN is caught here because it would pass through exp and log and leave a NaN factor behind.
    // A null, unreadable or NaN value gives p = 0, the coarsest setting of the unclamped range
    // from 0 up: drag 0.05, wheel 0.2, shift 1 / 1.5.
    double v = 0.0;
    if (!value || !value->readDouble(v) || std::isnan(v))
        return 0.0;
    return v;
}
bool flagOf(CAttrValue* value) noexcept
{
    // True only when a value is present, converts and is true, so a bad value switches an option
    // off and does not keep its earlier state.
    bool v = false;
    return value && value->readBool(v) && v;
}

// The failures of the setters are wrapped by their class-information entries at the fixed lines of the
// class's header (one per attribute): an identifier printed as given, not a place in this tree.
constexpr const char* kTableGlobalSettingsPath = "Sources/UI/CGlobalSettings";

template<CErrorRecord* (CGlobalSettings::*Method)(CAttrValue*), int Line>
[[nodiscard]] CErrorRecord* setterThunk(CObject* object, CAttrValue* value) noexcept
{
    // The cast is unchecked: a thunk may only be registered in the class information of
    // CGlobalSettings or a class derived from it. The setters are virtual, so the call through
    // Method reaches an override.
    auto* settings = static_cast<CGlobalSettings*>(object);
    CErrorRecord* err = (settings->*Method)(value);
    return err ? wrapError(err, kTableGlobalSettingsPath, Line, settings->getFullName()) : nullptr;
}

} // namespace

void CGlobalSettings::initClassInfo(CClassInfo* info) noexcept
{
    CObject::initClassInfo(info);
    using C = CGlobalSettings;
    info->addAttribute("drag-precision", &setterThunk<&C::attrDragPrecision, 109>);
    info->addAttribute("frames-per-second", &setterThunk<&C::attrFramesPerSecond, 110>);
    info->addAttribute("is-curve-drag-adds-points", &setterThunk<&C::attrIsCurveDragAddsPoints, 111>);
    info->addAttribute("is-eq-auto-click", &setterThunk<&C::attrIsEqAutoClick, 112>);
    info->addAttribute("is-mouse-wheel-on-lists", &setterThunk<&C::attrIsMouseWheelOnLists, 113>);
    info->addAttribute("mouse-wheel-precision", &setterThunk<&C::attrMouseWheelPrecision, 114>);
    info->addAttribute("radial-knob-mode", &setterThunk<&C::attrRadialKnobMode, 115>);
    info->addAttribute("shift-key-precision", &setterThunk<&C::attrShiftKeyPrecision, 116>);
    info->addAttribute("show-knob-labels", &setterThunk<&C::attrShowKnobLabels, 117>);
    info->addAttribute("show-preset-selector", &setterThunk<&C::attrShowPresetSelector, 118>);
    info->addAttribute("show-virtual-keyboard", &setterThunk<&C::attrShowVirtualKeyboard, 119>);
    info->addAttribute("tablet-mode", &setterThunk<&C::attrTabletMode, 120>);
}

double CGlobalSettings::dragFactorOf(double p) noexcept
{
    // Interpolates on a logarithmic scale, so equal steps of p change the factor by equal ratios:
    // p = 0 gives 0.05, p = 1 gives 0.05 x 0.02 = 0.001.
    return std::exp(p * std::log(0.02) + std::log(0.05));
}
double CGlobalSettings::mouseWheelFactorOf(double p) noexcept
{
    // The same scheme with other end points: p = 0 gives 0.2, p = 1 gives 0.2 x 0.025 = 0.005.
    return std::exp(p * std::log(0.025) + std::log(0.2));
}
double CGlobalSettings::shiftKeyFactorOf(double p) noexcept
{
    // The reciprocal turns a growing divisor into a shrinking factor: the divisor is 1.5 at p = 0
    // and 1.5 x 20/3 = 10 at p = 1, so the factor falls from about 0.667 to 0.1.
    return 1.0 / std::exp(p * std::log(20.0 / 3.0) + std::log(1.5));
}

CErrorRecord* CGlobalSettings::attrDragPrecision(CAttrValue* value) noexcept
{
    m_values.dragFactor = dragFactorOf(numberOf(value));
    return nullptr;
}
CErrorRecord* CGlobalSettings::attrFramesPerSecond(CAttrValue* value) noexcept
{
    // Read as the timers read it (a number, "6e1" and "60.0" included); a rate that is no whole number of at
    // least 1 and at most kMaxFramesPerSecond is the data's default.
    double fps = 0.0;
    // The range tests come before the conversion to int32_t, which is undefined for a double that
    // does not fit; NaN fails them too. For example 60 is taken, while 59.5, 0 and 1001 each give
    // 40, whatever rate was set before.
    const bool taken =
        value && value->readDouble(fps) && fps >= 1.0 && fps <= kMaxFramesPerSecond && fps == std::floor(fps);
    m_values.framesPerSecond = taken ? int32_t(fps) : dataDefaults().framesPerSecond;
    return nullptr;
}
CErrorRecord* CGlobalSettings::attrIsCurveDragAddsPoints(CAttrValue* value) noexcept
{
    m_values.curveDragAddsPoints = flagOf(value);
    return nullptr;
}
CErrorRecord* CGlobalSettings::attrIsEqAutoClick(CAttrValue* value) noexcept
{
    m_values.eqAutoClick = flagOf(value);
    return nullptr;
}
CErrorRecord* CGlobalSettings::attrIsMouseWheelOnLists(CAttrValue* value) noexcept
{
    m_values.mouseWheelOnLists = flagOf(value);
    return nullptr;
}
CErrorRecord* CGlobalSettings::attrMouseWheelPrecision(CAttrValue* value) noexcept
{
    m_values.mouseWheelFactor = mouseWheelFactorOf(numberOf(value));
    return nullptr;
}
CErrorRecord* CGlobalSettings::attrRadialKnobMode(CAttrValue* value) noexcept
{
    m_values.radialKnobMode = flagOf(value);
    return nullptr;
}
CErrorRecord* CGlobalSettings::attrShiftKeyPrecision(CAttrValue* value) noexcept
{
    m_values.shiftKeyFactor = shiftKeyFactorOf(numberOf(value));
    return nullptr;
}
CErrorRecord* CGlobalSettings::attrShowKnobLabels(CAttrValue* value) noexcept
{
    m_values.showKnobLabels = flagOf(value);
    return nullptr;
}
CErrorRecord* CGlobalSettings::attrShowPresetSelector(CAttrValue* value) noexcept
{
    m_values.showPresetSelector = flagOf(value);
    return nullptr;
}
CErrorRecord* CGlobalSettings::attrShowVirtualKeyboard(CAttrValue* value) noexcept
{
    m_values.showVirtualKeyboard = flagOf(value);
    return nullptr;
}
CErrorRecord* CGlobalSettings::attrTabletMode(CAttrValue* value) noexcept
{
    m_values.tabletMode = flagOf(value);
    return nullptr;
}

const CGlobalSettingsValues& CGlobalSettings::dataDefaults() noexcept
{
    // Built once on the first call and constant afterwards, so the returned reference stays valid
    // for later callers. These values differ from the struct's own initialisers, for instance
    // eqAutoClick and showVirtualKeyboard, so a default-constructed struct is no substitute.
    static const CGlobalSettingsValues values = []
    {
        CGlobalSettingsValues v;
        v.dragFactor = dragFactorOf(kDefaultDragPrecision);
        v.framesPerSecond = 40;
        v.curveDragAddsPoints = true;
        v.eqAutoClick = true;
        v.mouseWheelOnLists = false;
        v.radialKnobMode = false;
        v.showKnobLabels = true;
        v.showPresetSelector = false;
        v.showVirtualKeyboard = false;
        v.tabletMode = false;
        v.mouseWheelFactor = mouseWheelFactorOf(kDefaultMouseWheelPrecision);
        v.shiftKeyFactor = shiftKeyFactorOf(kDefaultShiftKeyPrecision);
        return v;
    }();
    return values;
}

const CGlobalSettingsValues& CGlobalSettings::settingsOf(CObject* from) noexcept
{
    // The result refers to the object's own m_values: later setter calls show through it, and it
    // must not be kept beyond the object's life. An object of another type at this path counts as
    // missing.
    const CString path("ui.global-settings");
    if (from)
        if (auto* settings = dynamic_cast<CGlobalSettings*>(from->findObject(path)))
            return settings->m_values;
    // Trees are told apart by their environment's id, never reused within a run.
    static std::mutex mutex;
    static CTreeSet<uint32_t> logged;
    bool first = false;
    {
        // The lock covers only the set of ids already reported; the message itself is written
        // after it is released. A null from is recorded under id 0.
        std::lock_guard<std::mutex> lock(mutex);
        first = logged.insert(from ? from->getEnvId() : 0);
    }
    // Reported as a settings reference without a path attribute reports its missing target.
    if (first)
        target_detail::logNotFound(path, CString(), from);
    return dataDefaults();
}

} // namespace zek
