// The host's view of the plug-in's values: one VST3 parameter per exported parameter, and the program
// parameter that shows the master registry's programs as a list and selects one when the host sets it.
// Both live in the controller's parameter container, which owns them.
//
// A real change of the cached value (setNormalized) runs changed(): the exported parameter takes the value,
// or the registry switches program. Changes made inside the plug-in are stored as the cached value directly
// (setCachedValue), so that nothing travels back.
// Threads: the host's main thread, as the controller's other operations (CAudioWrapperVST3.h).
#pragma once

#include "Vst/Parameter.h"

#include <cstdint>

namespace zek
{

class CAudioExtParam;
class CAudioParamRegistry;
class CAudioWrapper;

class CAudioWrapperVST3Parameter : public Steinberg::Vst::Parameter
{
public:
    static constexpr Steinberg::int32 kIsBypassFlag = Steinberg::Vst::ParameterInfo::kIsBypass;

    // id: the exported parameter's index in the exported-parameter list.
    CAudioWrapperVST3Parameter(CAudioExtParam* ext, Steinberg::Vst::ParamID id) noexcept;

    ZEK_VST3_OBJ_METHODS(CAudioWrapperVST3Parameter, Steinberg::Vst::Parameter)

    void changed(Steinberg::int32 message = kChanged) override;
    void toString(Steinberg::Vst::ParamValue valueNormalized,
                  Steinberg::Vst::String128 string) const override;
    // Any text is read by the exported parameter's converter: always true.
    bool fromString(const Steinberg::TChar* string,
                    Steinberg::Vst::ParamValue& valueNormalized) const override;

    // A change from inside the plug-in: the cached value without any notification.
    void setCachedValue(double value) noexcept;
    // The cached value, as getNormalized answers it, without the virtual call (the audio thread's test of a
    // repeated point).
    double cachedValue() const noexcept { return valueNormalized.load(std::memory_order_relaxed); }
    CAudioExtParam* exported() const noexcept { return m_ext; }

private:
    CAudioExtParam* m_ext;
};

class CAudioWrapperVST3ProgramParameter : public Steinberg::Vst::Parameter
{
public:
    CAudioWrapperVST3ProgramParameter(Steinberg::Vst::ParamID listId, CAudioParamRegistry* registry,
                                      CAudioWrapper* wrapper) noexcept;

    ZEK_VST3_OBJ_METHODS(CAudioWrapperVST3ProgramParameter, Steinberg::Vst::Parameter)

    void changed(Steinberg::int32 message = kChanged) override;
    // The program's name after its first ':' (the whole name without one).
    void toString(Steinberg::Vst::ParamValue valueNormalized,
                  Steinberg::Vst::String128 string) const override;
    // Programs cannot be chosen by text.
    bool fromString(const Steinberg::TChar* string,
                    Steinberg::Vst::ParamValue& valueNormalized) const override;
    // With one program or none there is nothing to step through: both give 0.
    Steinberg::Vst::ParamValue toPlain(Steinberg::Vst::ParamValue valueNormalized) const override;
    Steinberg::Vst::ParamValue toNormalized(Steinberg::Vst::ParamValue plainValue) const override;

    int32_t programCount() const noexcept { return m_programCount; }
    // The program a normalized value selects (rounded half away from zero), clamped to the bank.
    int32_t programOf(double normalized) const noexcept;
    void setCachedValue(double value) noexcept;

private:
    int32_t m_programCount;
    CAudioParamRegistry* m_registry;
    CAudioWrapper* m_wrapper;
};

} // namespace zek
