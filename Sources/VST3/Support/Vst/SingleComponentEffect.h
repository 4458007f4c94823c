// A plug-in that is component, audio processor and edit controller in one object, with its bus lists.
//
// IComponent::setState/getState and IEditController::setState/getState have the same C++ signature,
// so one override would serve both vtable slots. Here the two are kept apart: IComponent's slots are
// sealed in ComponentStateSlots and forward to componentSetState/componentGetState, which a derived
// class overrides to carry the component's state; the controller's slots stay EditController's and
// answer kNotImplemented. A derived class that declares setState(IBStream*) fails to compile instead
// of silently taking over both.
//
// The two halves keep their own data even in one object. process() runs on the audio thread and never
// writes controller-side objects (the parameter list and its Parameter objects): the processor keeps its
// own parameter values, taken from the input parameter changes of each block. The controller learns
// changes from the host (setParamNormalized on the main thread), and changes that start in the plug-in
// go out through IComponentHandler on the main thread. Each value then has one writer per side.
#pragma once

#include "Vst/Bus.h"
#include "Vst/EditController.h"
#include "Vst/IAudioProcessor.h"
#include "Vst/IComponent.h"

namespace Steinberg::Vst
{

class ComponentStateSlots : public IComponent
{
public:
    tresult PLUGIN_API setState(IBStream* state) final { return componentSetState(state); }
    tresult PLUGIN_API getState(IBStream* state) final { return componentGetState(state); }

    // The component's state, as the host reads and writes it through IComponent.
    virtual tresult componentSetState(IBStream* state) = 0;
    virtual tresult componentGetState(IBStream* state) = 0;
};

class SingleComponentEffect : public EditController, public ComponentStateSlots, public IAudioProcessor
{
public:
    SingleComponentEffect();
    ~SingleComponentEffect() override;

    ZEK_VST3_OBJ_METHODS(SingleComponentEffect, EditController)

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override;
    uint32 PLUGIN_API addRef() override { return EditController::addRef(); }
    uint32 PLUGIN_API release() override { return EditController::release(); }

    tresult PLUGIN_API initialize(FUnknown* context) override;
    // Removes all buses and parameters, then the controller's terminate.
    tresult PLUGIN_API terminate() override;

    // IComponent
    tresult PLUGIN_API getControllerClassId(TUID classId) override;
    tresult PLUGIN_API setIoMode(IoMode mode) override;
    int32 PLUGIN_API getBusCount(MediaType type, BusDirection dir) override;
    tresult PLUGIN_API getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) override;
    tresult PLUGIN_API getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) override;
    tresult PLUGIN_API activateBus(MediaType type, BusDirection dir, int32 index, TBool state) override;
    tresult PLUGIN_API setActive(TBool state) override;
    tresult componentSetState(IBStream* state) override;
    tresult componentGetState(IBStream* state) override;

    // IAudioProcessor
    tresult PLUGIN_API setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                          SpeakerArrangement* outputs, int32 numOuts) override;
    tresult PLUGIN_API getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) override;
    tresult PLUGIN_API canProcessSampleSize(int32 symbolicSampleSize) override;
    uint32 PLUGIN_API getLatencySamples() override;
    tresult PLUGIN_API setupProcessing(ProcessSetup& setup) override;
    tresult PLUGIN_API setProcessing(TBool state) override;
    tresult PLUGIN_API process(ProcessData& data) override;
    uint32 PLUGIN_API getTailSamples() override;

    // Bus lists. The add functions return the new bus, owned by its list.
    AudioBus* addAudioInput(const TChar* name, SpeakerArrangement arrangement, BusType busType = kMain,
                            uint32 flags = BusInfo::kDefaultActive);
    AudioBus* addAudioOutput(const TChar* name, SpeakerArrangement arrangement, BusType busType = kMain,
                             uint32 flags = BusInfo::kDefaultActive);
    EventBus* addEventInput(const TChar* name, int32 channels = 16, BusType busType = kMain,
                            uint32 flags = BusInfo::kDefaultActive);
    void removeAudioBusses();
    void removeEventBusses();
    void removeAllBusses();
    BusList* getBusList(MediaType type, BusDirection dir);

protected:
    BusList audioInputs{kAudio, kInput};
    BusList audioOutputs{kAudio, kOutput};
    BusList eventInputs{kEvent, kInput};
    BusList eventOutputs{kEvent, kOutput};
    ProcessSetup processSetup;
};

} // namespace Steinberg::Vst
