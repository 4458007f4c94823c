// The edit controller: parameters, their texts and values, the host's component handler and the
// editor view.
#pragma once

#include "Base/IBStream.h"
#include "Base/IPlugView.h"
#include "Base/IPluginFactory.h"
#include "Vst/VstTypes.h"

namespace Steinberg::Vst
{

// Values cross this interface in normalized form, and stepCount tells how the range 0..1 is
// divided.
struct ParameterInfo
{
    // The values jump from bit 4 to bit 15, so kIsProgramChange is 32768 and kIsBypass is 65536.
    enum ParameterFlags : int32
    {
        kNoFlags = 0,
        kCanAutomate = 1 << 0,
        kIsReadOnly = 1 << 1,
        kIsWrapAround = 1 << 2,
        kIsList = 1 << 3,
        kIsHidden = 1 << 4,
        kIsProgramChange = 1 << 15,
        kIsBypass = 1 << 16,
    };

    ParamID id;
    String128 title;
    String128 shortTitle;
    String128 units;
    // Counts the steps between states, not the states: 0 means continuous, 1 is a switch, and 3
    // gives four states at 0, 1/3, 2/3 and 1.
    int32 stepCount;
    ParamValue defaultNormalizedValue;
    UnitID unitId;
    int32 flags;
};

// The host's side of parameter edits made in the plug-in.
class IComponentHandler : public FUnknown
{
public:
    // Opens an edit gesture for one parameter. The performEdit calls follow with the new values,
    // and endEdit must close it so that the host knows the gesture is over.
    virtual tresult PLUGIN_API beginEdit(ParamID id) = 0;
    virtual tresult PLUGIN_API performEdit(ParamID id, ParamValue valueNormalized) = 0;
    virtual tresult PLUGIN_API endEdit(ParamID id) = 0;
    virtual tresult PLUGIN_API restartComponent(int32 flags) = 0;

    static constexpr InterfaceID iid = makeInterfaceID(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
};

class IEditController : public IPluginBase
{
public:
    // Receives the state of the processing component, as written by IComponent::getState, so that
    // the controller can match its parameters to it. The controller's own data goes through
    // setState.
    virtual tresult PLUGIN_API setComponentState(IBStream* state) = 0;
    virtual tresult PLUGIN_API setState(IBStream* state) = 0;
    virtual tresult PLUGIN_API getState(IBStream* state) = 0;
    virtual int32 PLUGIN_API getParameterCount() = 0;
    virtual tresult PLUGIN_API getParameterInfo(int32 paramIndex, ParameterInfo& info) = 0;
    // The text is written into the caller's fixed array, so its length must be limited to that
    // array, including the terminating zero.
    virtual tresult PLUGIN_API getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                                     String128 string) = 0;
    virtual tresult PLUGIN_API getParamValueByString(ParamID id, TChar* string,
                                                     ParamValue& valueNormalized) = 0;
    virtual ParamValue PLUGIN_API normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
    virtual ParamValue PLUGIN_API plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
    virtual ParamValue PLUGIN_API getParamNormalized(ParamID id) = 0;
    // Updates the controller's copy of the value. It should not answer with performEdit, or the
    // host's own change would come back to it as a new edit.
    virtual tresult PLUGIN_API setParamNormalized(ParamID id, ParamValue value) = 0;
    virtual tresult PLUGIN_API setComponentHandler(IComponentHandler* handler) = 0;
    // The view returned carries a reference for the caller, so adopt it with owned(). Wrapping it
    // in a plain IPtr would add a second reference and leak the view.
    virtual IPlugView* PLUGIN_API createView(FIDString name) = 0;

    static constexpr InterfaceID iid = makeInterfaceID(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
};

class IEditController2 : public FUnknown
{
public:
    virtual tresult PLUGIN_API setKnobMode(KnobMode mode) = 0;
    // A non-zero onlyCheck asks whether help is available without opening it.
    virtual tresult PLUGIN_API openHelp(TBool onlyCheck) = 0;
    virtual tresult PLUGIN_API openAboutBox(TBool onlyCheck) = 0;

    static constexpr InterfaceID iid = makeInterfaceID(0x7F4EFE59, 0xF3204967, 0xAC27A3AE, 0xAFB63038);
};

// Name of the editor view that createView is asked for.
namespace ViewType
{
// Compare the name passed to createView by its characters, since the host's pointer is a different
// one.
inline constexpr CString kEditor = "editor";
}

} // namespace Steinberg::Vst
