/*
 * Drives one VST3 plug-in instance from creation to termination on behalf of a host. Creation
 * builds the component, asks it for its processor, initializes it, finds or creates a controller
 * and links the two; two flags record which of them have been initialized, and termination undoes
 * just that much. Activation, set-up and process calls go straight through to the plug-in with no
 * check of their order, so the caller keeps the VST3 sequence: set-up, buses, active, processing,
 * blocks. Audio buses become the raw pointer records of the interface, held in buffers that are
 * reused from call to call.
 */
#include "Plugin.h"

#include "Vst/IMessage.h"

namespace zek::test::vst3
{

// Each early return destroys the partly built instance, and its destructor terminates whatever the
// flags mark as initialized. A failure before initialize succeeds therefore terminates nothing,
// while a later one still terminates the component.
std::unique_ptr<Plugin> Plugin::create(Module& module, const std::array<char, 16>& cid, std::string& error,
                                       FUnknown* hostContext)
{
    // The constructor is private, so std::make_unique could not reach it.
    std::unique_ptr<Plugin> plugin(new Plugin());
    plugin->host = hostContext ? IPtr<FUnknown>(hostContext)
                               : owned<FUnknown>(static_cast<FObject*>(new HostApplication()));
    plugin->componentHandler = owned(new ComponentHandler());

    void* obj = nullptr;
    if (module.factory()->createInstance(cid.data(), IComponent::iid, &obj) != kResultOk || !obj)
    {
        error = "createInstance did not give an IComponent";
        return nullptr;
    }
    // The factory hands over a reference with the object; owned adopts it instead of adding a
    // second one, which would leak the component.
    plugin->componentPtr = owned(static_cast<IComponent*>(obj));
    plugin->processorPtr = FUnknownPtr<IAudioProcessor>(plugin->componentPtr.get());
    if (!plugin->processorPtr)
    {
        error = "the component has no IAudioProcessor";
        return nullptr;
    }
    if (plugin->componentPtr->initialize(plugin->host) != kResultOk)
    {
        error = "IComponent::initialize failed";
        return nullptr;
    }
    // Set before the controller step, so that a failure there still terminates the component.
    plugin->initialized = true;
    if (!plugin->connectController(module, error))
    {
        return nullptr;
    }
    if (plugin->controllerPtr->setComponentHandler(plugin->componentHandler) != kResultOk)
    {
        error = "setComponentHandler failed";
        return nullptr;
    }
    return plugin;
}

bool Plugin::connectController(Module& module, std::string& error)
{
    TUID controllerCid = {};
    if (componentPtr->getControllerClassId(controllerCid) != kResultOk)
    {
        // A single-component plug-in: the component is its own controller.
        controllerPtr = FUnknownPtr<IEditController>(componentPtr.get());
        if (!controllerPtr)
        {
            error = "no controller class and no IEditController on the component";
            return false;
        }
        // The controller pointer is now the component itself. controllerInitialized stays false,
        // so terminate reaches this object once, through the component, and the state calls don't
        // hand the component its own state.
        singleComponent = true;
        return true;
    }
    singleComponent = false;
    void* obj = nullptr;
    if (module.factory()->createInstance(controllerCid, IEditController::iid, &obj) != kResultOk || !obj)
    {
        error = "the controller class could not be created";
        return false;
    }
    controllerPtr = owned(static_cast<IEditController*>(obj));
    if (controllerPtr->initialize(host) != kResultOk)
    {
        error = "IEditController::initialize failed";
        return false;
    }
    controllerInitialized = true;
    // Connection points are optional: the two are linked only when both offer one, each being told
    // about the other, and terminate applies the same test before it disconnects them.
    FUnknownPtr<IConnectionPoint> componentPoint(componentPtr.get());
    FUnknownPtr<IConnectionPoint> controllerPoint(controllerPtr.get());
    if (componentPoint && controllerPoint)
    {
        componentPoint->connect(controllerPoint);
        controllerPoint->connect(componentPoint);
    }
    // Hand the component's state to the controller; a component without state leaves it as it is.
    std::vector<uint8> state;
    // Called for its side effect: with singleComponent false and controllerPtr set, getState
    // passes the bytes on to the controller. The result is ignored, so a component that can't give
    // its state doesn't fail creation.
    getState(state);
    return true;
}

Plugin::~Plugin()
{
    terminate();
}

std::vector<BusInfo> Plugin::buses(MediaType type, BusDirection direction) const
{
    std::vector<BusInfo> list;
    const int32 count = componentPtr->getBusCount(type, direction);
    for (int32 i = 0; i < count; ++i)
    {
        BusInfo info{};
        // A bus that gives no info is skipped, so a position in the list can differ from the bus
        // index: if bus 1 of 3 fails, list[1] describes bus 2.
        if (componentPtr->getBusInfo(type, direction, i, info) == kResultOk)
        {
            list.push_back(info);
        }
    }
    return list;
}

bool Plugin::activateAllBuses(bool state)
{
    bool all = true;
    for (MediaType type : {kAudio, kEvent})
    {
        for (BusDirection direction : {kInput, kOutput})
        {
            const int32 count = componentPtr->getBusCount(type, direction);
            for (int32 i = 0; i < count; ++i)
            {
                // The call stands left of the && so that it runs even after an earlier bus has
                // refused; the other way round, the first refusal would leave the remaining buses
                // untouched.
                all = componentPtr->activateBus(type, direction, i, state) == kResultOk && all;
            }
        }
    }
    return all;
}

tresult Plugin::setupProcessing(double sampleRate, int32 maxBlock, int32 symbolicSampleSize, int32 mode)
{
    ProcessSetup setup{mode, symbolicSampleSize, maxBlock, sampleRate};
    // Kept because every later process call repeats the mode in its ProcessData.
    processMode = mode;
    return processorPtr->setupProcessing(setup);
}

tresult Plugin::setActive(bool state)
{
    return componentPtr->setActive(state);
}

tresult Plugin::setProcessing(bool state)
{
    return processorPtr->setProcessing(state);
}

template<class Sample>
std::vector<Sample*>& Plugin::channelPointers()
{
    // The choice must be made at compile time: the branch not taken returns a vector of the other
    // pointer type and would not compile for this Sample.
    if constexpr (sizeof(Sample) == 4)
    {
        return pointers32;
    }
    else
    {
        return pointers64;
    }
}

template<class Sample>
tresult Plugin::processBlock(std::vector<BusAudio<Sample>>& inputs, std::vector<BusAudio<Sample>>& outputs,
                             int32 sampleSize, IParameterChanges* changes, ProcessContext* context,
                             int32 frames)
{
    // Every channel's pointer has its place before any bus record points into the array.
    size_t channelCount = 0;
    for (const auto* buses : {&inputs, &outputs})
        for (const BusAudio<Sample>& bus : *buses)
            channelCount += bus.channels.size();
    std::vector<Sample*>& pointers = channelPointers<Sample>();
    // Sized once, up front, because growing the vector later could move it and leave earlier bus
    // records dangling. With a stereo input and a mono output it holds 3 pointers: the input
    // record starts at element 0, the output record at element 2.
    pointers.resize(channelCount);
    inBuffers.assign(inputs.size(), AudioBusBuffers());
    outBuffers.assign(outputs.size(), AudioBusBuffers());
    size_t next = 0;
    // Shares next and frames across all buses, inputs first. A negative frames means the length is
    // still unknown; the first channel met sets it and later channels leave it alone.
    auto fill = [&](BusAudio<Sample>& bus, AudioBusBuffers& buffers)
    {
        Sample** first = bus.channels.empty() ? nullptr : pointers.data() + next;
        for (auto& channel : bus.channels)
        {
            pointers[next++] = channel.data();
            if (frames < 0)
            {
                frames = static_cast<int32>(channel.size());
            }
        }
        buffers.numChannels = static_cast<int32>(bus.channels.size());
        buffers.silenceFlags = bus.silenceFlags;
        if constexpr (sizeof(Sample) == 4)
        {
            buffers.channelBuffers32 = first;
        }
        else
        {
            buffers.channelBuffers64 = first;
        }
    };
    for (size_t i = 0; i < inputs.size(); ++i)
    {
        fill(inputs[i], inBuffers[i]);
    }
    for (size_t i = 0; i < outputs.size(); ++i)
    {
        fill(outputs[i], outBuffers[i]);
    }
    ProcessData data;
    data.processMode = processMode;
    data.symbolicSampleSize = sampleSize;
    // Still negative when no length was given and no bus has a channel; the call then carries 0
    // samples.
    data.numSamples = frames < 0 ? 0 : frames;
    data.numInputs = static_cast<int32>(inBuffers.size());
    data.numOutputs = static_cast<int32>(outBuffers.size());
    data.inputs = inBuffers.empty() ? nullptr : inBuffers.data();
    data.outputs = outBuffers.empty() ? nullptr : outBuffers.data();
    data.inputParameterChanges = changes;
    data.processContext = context;
    const tresult result = processorPtr->process(data);
    for (size_t i = 0; i < outputs.size(); ++i)
    {
        // The plug-in writes its flags into the bus record, not the caller's BusAudio, so they are
        // copied back, whatever the result was.
        outputs[i].silenceFlags = outBuffers[i].silenceFlags;
    }
    return result;
}

tresult Plugin::process32(std::vector<BusAudio<float>>& inputs, std::vector<BusAudio<float>>& outputs,
                          IParameterChanges* changes, ProcessContext* context, int32 frames)
{
    // The size constant must match the sample type, since it tells the plug-in which of the two
    // channel pointer fields to read.
    return processBlock(inputs, outputs, kSample32, changes, context, frames);
}

tresult Plugin::process64(std::vector<BusAudio<double>>& inputs, std::vector<BusAudio<double>>& outputs,
                          IParameterChanges* changes, ProcessContext* context, int32 frames)
{
    return processBlock(inputs, outputs, kSample64, changes, context, frames);
}

tresult Plugin::getState(std::vector<uint8>& bytes)
{
    IPtr<MemoryStream> stream = owned(new MemoryStream());
    const tresult result = componentPtr->getState(stream);
    // Replaces the caller's bytes even when the component reports a failure.
    bytes = stream->bytes();
    if (result == kResultOk && !singleComponent && controllerPtr)
    {
        // A fresh stream, since the component's writing has moved the position of the first one.
        IPtr<MemoryStream> copy = owned(new MemoryStream(bytes));
        controllerPtr->setComponentState(copy);
    }
    return result;
}

tresult Plugin::setState(const std::vector<uint8>& bytes)
{
    IPtr<MemoryStream> stream = owned(new MemoryStream(bytes));
    const tresult result = componentPtr->setState(stream);
    if (result == kResultOk && !singleComponent && controllerPtr)
    {
        IPtr<MemoryStream> copy = owned(new MemoryStream(bytes));
        controllerPtr->setComponentState(copy);
    }
    return result;
}

tresult Plugin::terminate()
{
    if (!initialized && !controllerInitialized)
    {
        return kResultOk;
    }
    tresult result = kResultOk;
    if (controllerPtr)
    {
        // Detaches the handler first, so that the controller doesn't call it while being taken
        // down.
        controllerPtr->setComponentHandler(nullptr);
    }
    if (!singleComponent && controllerPtr && componentPtr)
    {
        FUnknownPtr<IConnectionPoint> componentPoint(componentPtr.get());
        FUnknownPtr<IConnectionPoint> controllerPoint(controllerPtr.get());
        if (componentPoint && controllerPoint)
        {
            componentPoint->disconnect(controllerPoint);
            controllerPoint->disconnect(componentPoint);
        }
    }
    if (controllerInitialized)
    {
        // Cleared before the call, so a second terminate, such as the destructor's, doesn't repeat
        // it even if this one fails.
        controllerInitialized = false;
        result = controllerPtr->terminate();
    }
    if (initialized)
    {
        initialized = false;
        const tresult componentResult = componentPtr->terminate();
        // The controller's failure takes precedence; the component's result is returned only when
        // the controller's was kResultOk or there was no separate controller to terminate.
        result = result == kResultOk ? componentResult : result;
    }
    return result;
}

} // namespace zek::test::vst3
