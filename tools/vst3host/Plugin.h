// One plug-in instance driven as a host drives it: creation through the factory, initialize with a
// host context, buses and arrangements, processing set-up, activation, process calls in 32 or 64 bits
// with parameter changes, state through a memory stream, terminate and release.
//
// A single-component plug-in answers IEditController itself; for a separate controller the instance
// creates it, initializes it, connects the two and hands it the component state, as hosts do.
#pragma once

#include "HostObjects.h"
#include "Module.h"

#include "Vst/IAudioProcessor.h"
#include "Vst/IComponent.h"
#include "Vst/IEditController.h"

#include <memory>
#include <string>
#include <vector>

namespace zek::test::vst3
{

// The audio of one bus for one process call: one vector per channel, all of the block's length.
template<class Sample>
struct BusAudio
{
    std::vector<std::vector<Sample>> channels;
    uint64 silenceFlags = 0;

    static BusAudio make(int channelCount, int frames, Sample value = 0)
    {
        BusAudio bus;
        bus.channels.assign(static_cast<size_t>(channelCount),
                            std::vector<Sample>(static_cast<size_t>(frames), value));
        return bus;
    }
};

class Plugin
{
public:
    // Creates the class cid of the module, initializes it with the host context (a HostApplication
    // when null) and sets the recording component handler. Null with error on any failure.
    static std::unique_ptr<Plugin> create(Module& module, const std::array<char, 16>& cid, std::string& error,
                                          FUnknown* hostContext = nullptr);
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    IComponent* component() const { return componentPtr; }
    IAudioProcessor* processor() const { return processorPtr; }
    IEditController* controller() const { return controllerPtr; }
    bool isSingleComponent() const { return singleComponent; }
    ComponentHandler& handler() const { return *componentHandler; }

    // Asks the component for another interface.
    template<class I>
    IPtr<I> query() const
    {
        return FUnknownPtr<I>(componentPtr.get());
    }

    std::vector<BusInfo> buses(MediaType type, BusDirection direction) const;
    // Activates (or deactivates) every bus of every type and direction; false when one refuses.
    bool activateAllBuses(bool state);
    tresult setupProcessing(double sampleRate, int32 maxBlock, int32 symbolicSampleSize,
                            int32 processMode = kRealtime);
    tresult setActive(bool state);
    tresult setProcessing(bool state);

    // One process call. Every bus passes its channel pointers; the block length is taken from the
    // first channel found (or frames when given). The output buses' silence flags are read back.
    tresult process32(std::vector<BusAudio<float>>& inputs, std::vector<BusAudio<float>>& outputs,
                      IParameterChanges* changes = nullptr, ProcessContext* context = nullptr,
                      int32 frames = -1);
    tresult process64(std::vector<BusAudio<double>>& inputs, std::vector<BusAudio<double>>& outputs,
                      IParameterChanges* changes = nullptr, ProcessContext* context = nullptr,
                      int32 frames = -1);

    // IComponent::getState into a new memory stream's bytes; with a separate controller the bytes are
    // also handed to its setComponentState.
    tresult getState(std::vector<uint8>& bytes);
    tresult setState(const std::vector<uint8>& bytes);

    // terminate on controller and component (idempotent); the destructor calls it.
    tresult terminate();

private:
    Plugin() = default;
    bool connectController(Module& module, std::string& error);
    template<class Sample>
    tresult processBlock(std::vector<BusAudio<Sample>>& inputs, std::vector<BusAudio<Sample>>& outputs,
                         int32 sampleSize, IParameterChanges* changes, ProcessContext* context, int32 frames);
    template<class Sample>
    std::vector<Sample*>& channelPointers();

    IPtr<IComponent> componentPtr;
    IPtr<IAudioProcessor> processorPtr;
    IPtr<IEditController> controllerPtr;
    IPtr<ComponentHandler> componentHandler;
    IPtr<FUnknown> host;
    bool singleComponent = true;
    bool initialized = false;
    bool controllerInitialized = false;
    int32 processMode = kRealtime;
    // The process call's bus records and channel pointers, kept between calls (as a host keeps them) so
    // that a call allocates only when the buses grow and a benchmark times the plug-in, not the host.
    std::vector<AudioBusBuffers> inBuffers;
    std::vector<AudioBusBuffers> outBuffers;
    std::vector<float*> pointers32;
    std::vector<double*> pointers64;
};

} // namespace zek::test::vst3
