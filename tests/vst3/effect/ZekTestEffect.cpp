/*
 * Delays audio by kLatency samples and can flip its sign. A host calls initialize to build the
 * buses and the one parameter, then setActive to clear the delay line, then process. That call
 * picks the sample width and goes on to processSamples, which cuts the block at the polarity
 * changes and has runSpan handle each piece. The switch exists twice, as the processor's flag and
 * as the controller's parameter: changes within a block move only the flag, while loading a state
 * sets both. The delay line and its position carry over between blocks.
 */
#include "ZekTestEffect.h"

#include "Base/StreamReading.h"
#include "Base/UString.h"

#include <cstring>

namespace zek::test
{
namespace
{

constexpr char kStateMagic[4] = {'Z', 'T', 'E', '1'};
// Four tag bytes plus an eight-byte double.
constexpr int32 kStateSize = 12;

} // namespace

FUnknown* ZekTestEffect::createInstance(void*)
{
    return static_cast<IAudioProcessor*>(new ZekTestEffect());
}

tresult PLUGIN_API ZekTestEffect::initialize(FUnknown* context)
{
    // Comes first because it refuses a second call without terminate; returning then avoids adding
    // the buses and the parameter twice.
    const tresult result = SingleComponentEffect::initialize(context);
    if (result != kResultOk)
    {
        return result;
    }
    addAudioInput(UString128("Stereo In").get(), SpeakerArr::kStereo);
    addAudioOutput(UString128("Stereo Out").get(), SpeakerArr::kStereo);
    // The controller's view of the switch; the processor keeps its own (inverted).
    auto* polarity = new Parameter(UString128("Polarity").get(), kPolarityId, nullptr, 0.0, 1,
                                   ParameterInfo::kCanAutomate);
    // Starts from the processor's flag, which outlives terminate, so both copies agree after the
    // effect is initialized again.
    polarity->setNormalized(isInverted() ? 1.0 : 0.0);
    // The container takes over the new parameter, so it is not released here.
    parameters.addParameter(polarity);
    return kResultOk;
}

tresult PLUGIN_API ZekTestEffect::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                     SpeakerArrangement* outputs, int32 numOuts)
{
    // One bus each way with the same one or two channels; anything else is answered with stereo.
    if (numIns == 1 && numOuts == 1 && inputs && outputs && inputs[0] == outputs[0] &&
        (inputs[0] == SpeakerArr::kMono || inputs[0] == SpeakerArr::kStereo))
    {
        return SingleComponentEffect::setBusArrangements(inputs, numIns, outputs, numOuts);
    }
    SpeakerArrangement stereo = SpeakerArr::kStereo;
    // The stereo layout is stored even though the request is refused, so the host can read it back
    // as a counterproposal. Mono in with 5.1 out, for instance, leaves both buses stereo.
    SingleComponentEffect::setBusArrangements(&stereo, 1, &stereo, 1);
    return kResultFalse;
}

tresult PLUGIN_API ZekTestEffect::canProcessSampleSize(int32 symbolicSampleSize)
{
    return symbolicSampleSize == kSample32 || symbolicSampleSize == kSample64 ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API ZekTestEffect::setupProcessing(ProcessSetup& setup)
{
    return SingleComponentEffect::setupProcessing(setup);
}

tresult PLUGIN_API ZekTestEffect::setActive(TBool state)
{
    if (state)
    {
        // Clears what is left of an earlier run, which would otherwise sound at the start of the
        // new one.
        resetDelay();
    }
    return kResultOk;
}

tresult PLUGIN_API ZekTestEffect::setProcessing(TBool)
{
    return kResultOk;
}

void ZekTestEffect::resetDelay()
{
    std::memset(delay, 0, sizeof delay);
    delayPosition = 0;
}

tresult PLUGIN_API ZekTestEffect::process(ProcessData& data)
{
    if (data.numInputs < 1 || data.numOutputs < 1 || !data.inputs || !data.outputs || data.numSamples <= 0)
    {
        return kResultOk; // parameter-only calls and flushes carry no audio
    }
    const AudioBusBuffers& in = data.inputs[0];
    AudioBusBuffers& out = data.outputs[0];
    int32 channels = in.numChannels < out.numChannels ? in.numChannels : out.numChannels;
    // The delay line has room for kMaxChannels channels, so a wider bus must not index past it.
    channels = channels > kMaxChannels ? kMaxChannels : channels;
    if (data.symbolicSampleSize == kSample64)
    {
        processSamples(data, in.channelBuffers64, out.channelBuffers64, channels);
    }
    else
    {
        processSamples(data, in.channelBuffers32, out.channelBuffers32, channels);
    }
    // The output is not flagged silent even for silent input, because the delay line may still
    // hold earlier sound.
    out.silenceFlags = 0;
    return kResultOk;
}

template<class Sample>
void ZekTestEffect::processSamples(ProcessData& data, Sample** in, Sample** out, int32 channels)
{
    IParamValueQueue* queue = nullptr;
    if (IParameterChanges* changes = data.inputParameterChanges)
    {
        const int32 count = changes->getParameterCount();
        for (int32 i = 0; i < count; ++i)
        {
            IParamValueQueue* candidate = changes->getParameterData(i);
            if (candidate && candidate->getParameterId() == kPolarityId)
            {
                queue = candidate;
            }
        }
    }
    bool invert = isInverted();
    int32 position = 0;
    const int32 points = queue ? queue->getPointCount() : 0;
    // Lies outside the normalized range of 0 to 1 and so means that no point was read.
    double lastValue = -1.0;
    for (int32 p = 0; p < points; ++p)
    {
        int32 offset = 0;
        ParamValue value = 0;
        if (queue->getPoint(p, offset, value) != kResultOk)
        {
            continue;
        }
        // Keeps offsets in order and within the block. With 64 samples, points at 10, 5 and 100
        // take effect at 10, 10 and 64.
        offset = offset < position ? position : (offset > data.numSamples ? data.numSamples : offset);
        // The samples before the point still use the old polarity. Two points at the same offset
        // give an empty span, and the later one wins.
        runSpan(in, out, channels, position, offset, invert);
        position = offset;
        invert = value >= 0.5;
        lastValue = value;
    }
    runSpan(in, out, channels, position, data.numSamples, invert);
    // Output channels beyond those processed are silent.
    const int32 outChannels = data.outputs[0].numChannels;
    for (int32 c = channels; c < outChannels; ++c)
    {
        if (out && out[c])
        {
            std::memset(out[c], 0, sizeof(Sample) * static_cast<size_t>(data.numSamples));
        }
    }
    if (lastValue >= 0.0)
    {
        // The processor's own value for the next block; the controller hears of the change from the host.
        setInverted(lastValue >= 0.5);
    }
}

// Handles the samples from start up to but not including end, so consecutive spans join without a
// gap or an overlap.
template<class Sample>
void ZekTestEffect::runSpan(Sample** in, Sample** out, int32 channels, int32 start, int32 end, bool invert)
{
    const double sign = invert ? -1.0 : 1.0;
    int32 position = delayPosition;
    for (int32 c = 0; c < channels; ++c)
    {
        // Every channel starts at the same place in its ring, since the shared position moves on
        // once per span and not once per channel.
        position = delayPosition;
        const Sample* source = in ? in[c] : nullptr;
        Sample* destination = out ? out[c] : nullptr;
        for (int32 i = start; i < end; ++i)
        {
            // Read the delayed sample before writing: the buffers may be the same (in place).
            const double delayed = delay[c][position];
            // The sign is applied on the way in, so a polarity change is heard kLatency samples
            // later, together with the sample it was set for. A missing input buffer feeds in
            // silence.
            delay[c][position] = source ? sign * static_cast<double>(source[i]) : 0.0;
            if (destination)
            {
                destination[i] = static_cast<Sample>(delayed);
            }
            position = position + 1 == kLatency ? 0 : position + 1;
        }
    }
    if (channels > 0)
    {
        delayPosition = position;
    }
}

tresult ZekTestEffect::componentSetState(IBStream* state)
{
    if (!state)
    {
        return kInvalidArgument;
    }
    char bytes[kStateSize] = {};
    int32 read = 0;
    // The size and tag are checked before anything changes, so a refused state leaves both copies
    // of the switch alone.
    if (readStreamFully(state, bytes, kStateSize, &read) != kResultOk || read != kStateSize ||
        std::memcmp(bytes, kStateMagic, sizeof kStateMagic) != 0)
    {
        return kResultFalse;
    }
    double value = 0;
    std::memcpy(&value, bytes + 4, sizeof value);
    // Also refuses NaN, which compares unequal to both numbers.
    if (value != 0.0 && value != 1.0)
    {
        return kResultFalse;
    }
    // There is no parameter before initialize; the flag is set even then, and initialize copies it
    // into the new parameter.
    if (Parameter* parameter = getParameterObject(kPolarityId))
    {
        parameter->setNormalized(value);
    }
    setInverted(value >= 0.5);
    return kResultOk;
}

tresult ZekTestEffect::componentGetState(IBStream* state)
{
    if (!state)
    {
        return kInvalidArgument;
    }
    char bytes[kStateSize];
    std::memcpy(bytes, kStateMagic, sizeof kStateMagic);
    const double value = isInverted() ? 1.0 : 0.0;
    std::memcpy(bytes + 4, &value, sizeof value);
    int32 written = 0;
    // A short write counts as a failure, because componentSetState would refuse the cut state.
    if (state->write(bytes, kStateSize, &written) != kResultOk || written != kStateSize)
    {
        return kResultFalse;
    }
    return kResultOk;
}

} // namespace zek::test
