// The audio processing interface and what a process call carries: set-up, bus buffers, transport
// context, parameter changes and event lists.
#pragma once

#include "Base/FUnknown.h"
#include "Vst/VstTypes.h"

namespace Steinberg::Vst
{

// One parameter's automation points within a block.
class IParamValueQueue : public FUnknown
{
public:
    virtual ParamID PLUGIN_API getParameterId() = 0;
    virtual int32 PLUGIN_API getPointCount() = 0;
    // The offset counts samples from the start of the current block, and the value is normalized
    // to 0..1.
    virtual tresult PLUGIN_API getPoint(int32 index, int32& sampleOffset, ParamValue& value) = 0;
    // The index is an output: it receives the position at which the point was placed.
    virtual tresult PLUGIN_API addPoint(int32 sampleOffset, ParamValue value, int32& index) = 0;

    static constexpr InterfaceID iid = makeInterfaceID(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);
};

// All parameter queues of one block.
class IParameterChanges : public FUnknown
{
public:
    virtual int32 PLUGIN_API getParameterCount() = 0;
    virtual IParamValueQueue* PLUGIN_API getParameterData(int32 index) = 0;
    // Returns the queue to add points to, while index receives its place in the list.
    virtual IParamValueQueue* PLUGIN_API addParameterData(const ParamID& id, int32& index) = 0;

    static constexpr InterfaceID iid = makeInterfaceID(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);
};

struct NoteOnEvent
{
    int16 channel;
    int16 pitch;
    float tuning;
    float velocity;
    int32 length;
    int32 noteId;
};

// The fields are not in the order of NoteOnEvent: tuning comes last here but before velocity
// there. Copy between the two by field, not as memory.
struct NoteOffEvent
{
    int16 channel;
    int16 pitch;
    float velocity;
    int32 noteId;
    float tuning;
};

// Holds a pointer to the bytes and not the bytes themselves, so a receiver that needs them after
// the process call has to copy them.
struct DataEvent
{
    uint32 size;
    uint32 type;
    const uint8* bytes;
};

// An event of an event bus. Only the kinds above are spelled out; the union keeps the size and
// alignment of the largest kind (a 32-bit id pair, a length and a text pointer: 24 bytes).
struct Event
{
    enum EventFlags : uint16
    {
        kIsLive = 1 << 0,
        kUserReserved1 = 1 << 14,
        kUserReserved2 = 1 << 15,
    };
    // Selects the union member to read: type 0 means noteOn, 1 means noteOff and 2 means data. The
    // other kinds have no struct here and can be reached just as raw bytes.
    enum EventTypes : uint16
    {
        kNoteOnEvent = 0,
        kNoteOffEvent = 1,
        kDataEvent = 2,
        kPolyPressureEvent = 3,
        kNoteExpressionValueEvent = 4,
        kNoteExpressionTextEvent = 5,
        kChordEvent = 6,
        kScaleEvent = 7,
        kLegacyMIDICCOutEvent = 65535,
    };

    int32 busIndex;
    int32 sampleOffset;
    TQuarterNotes ppqPosition;
    uint16 flags;
    uint16 type;
    union
    {
        NoteOnEvent noteOn;
        NoteOffEvent noteOff;
        DataEvent data;
        struct
        {
            alignas(8) uint8 bytes[24];
        } raw;
    };
};

class IEventList : public FUnknown
{
public:
    virtual int32 PLUGIN_API getEventCount() = 0;
    // Fills an Event supplied by the caller. Check the result before reading it, because the
    // fields have no default values.
    virtual tresult PLUGIN_API getEvent(int32 index, Event& e) = 0;
    virtual tresult PLUGIN_API addEvent(Event& e) = 0;

    static constexpr InterfaceID iid = makeInterfaceID(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);
};

// Handed over before processing starts. maxSamplesPerBlock is the upper limit for
// ProcessData::numSamples, so buffers can be allocated here and not in the process call.
struct ProcessSetup
{
    int32 processMode;
    int32 symbolicSampleSize;
    int32 maxSamplesPerBlock;
    SampleRate sampleRate;
};

struct AudioBusBuffers
{
    int32 numChannels = 0;
    // One bit per channel, set when the channel is silent. 64 bits wide on every platform.
    uint64 silenceFlags = 0;
    // ProcessData::symbolicSampleSize tells which pointer applies: channelBuffers32 for kSample32,
    // otherwise channelBuffers64. Samples are addressed as channel first, then frame.
    union
    {
        Sample32** channelBuffers32 = nullptr;
        Sample64** channelBuffers64;
    };
};

struct Chord
{
    uint8 keyNote;
    uint8 rootNote;
    int16 chordMask;
};

struct FrameRate
{
    uint32 framesPerSecond;
    uint32 flags;
};

// The bits whose names end in Valid say which of the later fields the host has filled in, so test
// the bit before reading the field. A state of 1026 is 2 + 1024: playing, with a valid tempo. No
// bit here covers sampleRate or projectTimeSamples.
struct ProcessContext
{
    enum StatesAndFlags : uint32
    {
        kPlaying = 1 << 1,
        kCycleActive = 1 << 2,
        kRecording = 1 << 3,
        kSystemTimeValid = 1 << 8,
        kProjectTimeMusicValid = 1 << 9,
        kTempoValid = 1 << 10,
        kBarPositionValid = 1 << 11,
        kCycleValid = 1 << 12,
        kTimeSigValid = 1 << 13,
        kSmpteValid = 1 << 14,
        kClockValid = 1 << 15,
        kContTimeValid = 1 << 17,
        kChordValid = 1 << 18,
    };

    uint32 state;
    double sampleRate;
    TSamples projectTimeSamples;
    int64 systemTime;
    TSamples continousTimeSamples;
    // Counted in quarter notes, not samples. At a steady 120 beats per minute and 48000 Hz a
    // quarter note lasts 24000 samples, so sample 96000 is position 4.0.
    TQuarterNotes projectTimeMusic;
    TQuarterNotes barPositionMusic;
    TQuarterNotes cycleStartMusic;
    TQuarterNotes cycleEndMusic;
    double tempo;
    int32 timeSigNumerator;
    int32 timeSigDenominator;
    Chord chord;
    int32 smpteOffsetSubframes;
    FrameRate frameRate;
    int32 samplesToNextClock;
};

// The pointers are borrowed for the length of one process call. The change lists, event lists and
// context can be null, and numSamples can be 0 when the host just wants parameter changes
// delivered, so check before use.
struct ProcessData
{
    int32 processMode = kRealtime;
    int32 symbolicSampleSize = kSample32;
    int32 numSamples = 0;
    int32 numInputs = 0;
    int32 numOutputs = 0;
    AudioBusBuffers* inputs = nullptr;
    AudioBusBuffers* outputs = nullptr;
    IParameterChanges* inputParameterChanges = nullptr;
    IParameterChanges* outputParameterChanges = nullptr;
    IEventList* inputEvents = nullptr;
    IEventList* outputEvents = nullptr;
    ProcessContext* processContext = nullptr;
};

class IAudioProcessor : public FUnknown
{
public:
    // Each array holds as many entries as the count that follows it.
    virtual tresult PLUGIN_API setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                  SpeakerArrangement* outputs, int32 numOuts) = 0;
    virtual tresult PLUGIN_API getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) = 0;
    // The answer is a result code, not a boolean: yes is kResultTrue, which is 0, and no is
    // kResultFalse, which is 1. Compare with the constants, since a plain truth test would turn
    // the answer round.
    virtual tresult PLUGIN_API canProcessSampleSize(int32 symbolicSampleSize) = 0;
    virtual uint32 PLUGIN_API getLatencySamples() = 0;
    // Called while the component is inactive. The usual order is setupProcessing,
    // IComponent::setActive, setProcessing, then process, with the last two switches undone in
    // reverse.
    virtual tresult PLUGIN_API setupProcessing(ProcessSetup& setup) = 0;
    virtual tresult PLUGIN_API setProcessing(TBool state) = 0;
    // Runs on the host's audio thread in real-time use, so an implementation should not block or
    // allocate memory.
    virtual tresult PLUGIN_API process(ProcessData& data) = 0;
    virtual uint32 PLUGIN_API getTailSamples() = 0;

    static constexpr InterfaceID iid = makeInterfaceID(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
};

} // namespace Steinberg::Vst
