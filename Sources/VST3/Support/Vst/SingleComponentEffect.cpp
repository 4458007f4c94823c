/*
 * Supplies the default behaviour of a plug-in that answers as component, audio processor and edit
 * controller through one object. Host questions about buses go through getBusList, which picks one
 * of four member lists; the add functions fill these lists and terminate empties them.
 * setupProcessing stores the host's setup in processSetup for later use by a derived class. The
 * audio work is left to that class, since process answers kNotImplemented here.
 */
#include "Vst/SingleComponentEffect.h"

namespace Steinberg::Vst
{

// Gives processSetup defined values (realtime, 32-bit samples, blocks of 1024, 44.1 kHz), so code
// that reads it before the first setupProcessing finds no garbage.
SingleComponentEffect::SingleComponentEffect() : processSetup{kRealtime, kSample32, 1024, 44100.0}
{
}

SingleComponentEffect::~SingleComponentEffect() = default;

tresult PLUGIN_API SingleComponentEffect::queryInterface(const TUID iid, void** obj)
{
    // IComponent and IAudioProcessor are separate bases with their own vtables, so each needs its
    // own static_cast to adjust the pointer. Other ids, and a null obj, fall through to
    // EditController.
    if (obj && iidEqual(iid, IComponent::iid))
    {
        // The caller receives its own reference and must release it; addRef forwards to
        // EditController, so the interfaces share one count.
        addRef();
        *obj = static_cast<IComponent*>(this);
        return kResultOk;
    }
    if (obj && iidEqual(iid, IAudioProcessor::iid))
    {
        addRef();
        *obj = static_cast<IAudioProcessor*>(this);
        return kResultOk;
    }
    return EditController::queryInterface(iid, obj);
}

tresult PLUGIN_API SingleComponentEffect::initialize(FUnknown* context)
{
    return EditController::initialize(context);
}

tresult PLUGIN_API SingleComponentEffect::terminate()
{
    // Pointers returned earlier by the add functions must not be used after this, as the lists
    // give up their buses.
    removeAllBusses();
    parameters.removeAll();
    return EditController::terminate();
}

tresult PLUGIN_API SingleComponentEffect::getControllerClassId(TUID)
{
    return kNotImplemented;
}

tresult PLUGIN_API SingleComponentEffect::setIoMode(IoMode)
{
    return kNotImplemented;
}

int32 PLUGIN_API SingleComponentEffect::getBusCount(MediaType type, BusDirection dir)
{
    const BusList* list = getBusList(type, dir);
    // An unknown type or direction counts as zero buses, not as an error.
    return list ? list->size() : 0;
}

tresult PLUGIN_API SingleComponentEffect::getBusInfo(MediaType type, BusDirection dir, int32 index,
                                                     BusInfo& info)
{
    const BusList* list = getBusList(type, dir);
    const Bus* bus = list ? list->at(index) : nullptr;
    if (!bus)
    {
        return kInvalidArgument;
    }
    info.mediaType = type;
    info.direction = dir;
    bus->getInfo(info);
    return kResultTrue;
}

tresult PLUGIN_API SingleComponentEffect::getRoutingInfo(RoutingInfo&, RoutingInfo&)
{
    return kNotImplemented;
}

tresult PLUGIN_API SingleComponentEffect::activateBus(MediaType type, BusDirection dir, int32 index,
                                                      TBool state)
{
    const BusList* list = getBusList(type, dir);
    Bus* bus = list ? list->at(index) : nullptr;
    if (!bus)
    {
        return kInvalidArgument;
    }
    // Any nonzero TBool means active.
    bus->setActive(state != 0);
    return kResultTrue;
}

tresult PLUGIN_API SingleComponentEffect::setActive(TBool)
{
    return kResultOk;
}

tresult SingleComponentEffect::componentSetState(IBStream*)
{
    return kNotImplemented;
}

tresult SingleComponentEffect::componentGetState(IBStream*)
{
    return kNotImplemented;
}

tresult PLUGIN_API SingleComponentEffect::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                             SpeakerArrangement* outputs, int32 numOuts)
{
    // A null array is accepted only with a count of 0, so numIns = 0 with null inputs passes.
    if (numIns < 0 || numOuts < 0 || (numIns > 0 && !inputs) || (numOuts > 0 && !outputs))
    {
        return kInvalidArgument;
    }
    // Checked before either loop, so a refused call changes no bus. Fewer arrangements than buses
    // are fine: with two inputs and numIns = 1, the second input keeps its arrangement.
    if (numIns > audioInputs.size() || numOuts > audioOutputs.size())
    {
        return kResultFalse;
    }
    for (int32 i = 0; i < numIns; ++i)
    {
        // The unchecked cast relies on the audio lists holding nothing but AudioBus objects; a
        // derived class that appends directly must keep to this.
        static_cast<AudioBus*>(audioInputs.at(i))->setArrangement(inputs[i]);
    }
    for (int32 i = 0; i < numOuts; ++i)
    {
        static_cast<AudioBus*>(audioOutputs.at(i))->setArrangement(outputs[i]);
    }
    return kResultTrue;
}

tresult PLUGIN_API SingleComponentEffect::getBusArrangement(BusDirection dir, int32 index,
                                                            SpeakerArrangement& arr)
{
    const BusList* list = getBusList(kAudio, dir);
    const auto* bus = static_cast<const AudioBus*>(list ? list->at(index) : nullptr);
    if (!bus)
    {
        return kInvalidArgument;
    }
    arr = bus->getArrangement();
    return kResultTrue;
}

tresult PLUGIN_API SingleComponentEffect::canProcessSampleSize(int32 symbolicSampleSize)
{
    return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse;
}

uint32 PLUGIN_API SingleComponentEffect::getLatencySamples()
{
    return 0;
}

tresult PLUGIN_API SingleComponentEffect::setupProcessing(ProcessSetup& setup)
{
    // The call is virtual, so a derived class that accepts 64-bit samples in canProcessSampleSize
    // needs no change here. A refused setup leaves the previous one in place.
    if (canProcessSampleSize(setup.symbolicSampleSize) != kResultTrue)
    {
        return kResultFalse;
    }
    processSetup = setup;
    return kResultOk;
}

tresult PLUGIN_API SingleComponentEffect::setProcessing(TBool)
{
    return kNotImplemented;
}

tresult PLUGIN_API SingleComponentEffect::process(ProcessData&)
{
    return kNotImplemented;
}

uint32 PLUGIN_API SingleComponentEffect::getTailSamples()
{
    return kNoTail;
}

AudioBus* SingleComponentEffect::addAudioInput(const TChar* name, SpeakerArrangement arrangement,
                                               BusType busType, uint32 flags)
{
    auto* bus = new AudioBus(name, busType, flags, arrangement);
    // The list takes over the reference from new, and the returned pointer is only borrowed. Buses
    // are indexed in the order they are added, starting at 0.
    audioInputs.append(owned<Bus>(bus));
    return bus;
}

AudioBus* SingleComponentEffect::addAudioOutput(const TChar* name, SpeakerArrangement arrangement,
                                                BusType busType, uint32 flags)
{
    auto* bus = new AudioBus(name, busType, flags, arrangement);
    audioOutputs.append(owned<Bus>(bus));
    return bus;
}

EventBus* SingleComponentEffect::addEventInput(const TChar* name, int32 channels, BusType busType,
                                               uint32 flags)
{
    auto* bus = new EventBus(name, busType, flags, channels);
    eventInputs.append(owned<Bus>(bus));
    return bus;
}

void SingleComponentEffect::removeAudioBusses()
{
    audioInputs.clear();
    audioOutputs.clear();
}

void SingleComponentEffect::removeEventBusses()
{
    eventInputs.clear();
    eventOutputs.clear();
}

void SingleComponentEffect::removeAllBusses()
{
    removeAudioBusses();
    removeEventBusses();
}

// Returns the member list itself, not a copy, so changes made through the pointer reach the
// object. An unmatched type or direction gives null, which callers must check.
BusList* SingleComponentEffect::getBusList(MediaType type, BusDirection dir)
{
    if (type == kAudio)
    {
        return dir == kInput ? &audioInputs : dir == kOutput ? &audioOutputs : nullptr;
    }
    if (type == kEvent)
    {
        return dir == kInput ? &eventInputs : dir == kOutput ? &eventOutputs : nullptr;
    }
    return nullptr;
}

} // namespace Steinberg::Vst
