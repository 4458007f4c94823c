// Types and constants shared by the Vst interfaces: ids, samples, media types, bus directions and
// types, speaker arrangements and the class category names.
#pragma once

#include "Base/Types.h"

namespace Steinberg::Vst
{

using String128 = TChar[128];
using CString = const char8*;
using ParamID = uint32;
using ParamValue = double;
using UnitID = int32;
using ProgramListID = int32;
using MediaType = int32;
using BusDirection = int32;
using BusType = int32;
using IoMode = int32;
using KnobMode = int32;
using SampleRate = double;
using Sample32 = float;
using Sample64 = double;
using TSamples = int64;
using TQuarterNotes = double;
using SpeakerArrangement = uint64;
using Speaker = uint64;
using AttrID = const char8*;

// Hosts find classes by comparing this text, so it must stay exactly as written.
inline constexpr CString kVstAudioEffectClass = "Audio Module Class";
inline constexpr CString kVstComponentControllerClass = "Component Controller Class";
inline constexpr CString kVstVersionString = "VST 3.6.5";

// The underlying type is the alias used in the interfaces, so enumerators convert to MediaType
// parameters without a cast.
enum MediaTypes : MediaType
{
    kAudio = 0,
    kEvent = 1,
    // A count for sizing and loops, not a media type; it must grow with any type added before it.
    kNumMediaTypes = 2,
};

enum BusDirections : BusDirection
{
    kInput = 0,
    kOutput = 1,
};

enum BusTypes : BusType
{
    kMain = 0,
    kAux = 1,
};

enum IoModes : IoMode
{
    kSimple = 0,
    kAdvanced = 1,
    kOfflineProcessing = 2,
};

enum KnobModes : KnobMode
{
    kCircularMode = 0,
    kRelativCircularMode = 1,
    kLinearMode = 2,
};

enum ProcessModes : int32
{
    kRealtime = 0,
    kPrefetch = 1,
    kOffline = 2,
};

enum SymbolicSampleSizes : int32
{
    // Selects Sample32 (float) buffers, while kSample64 selects Sample64 (double) ones.
    kSample32 = 0,
    kSample64 = 1,
};

inline constexpr uint32 kNoTail = 0;
// The largest uint32 is reserved as a marker, so a finite tail length has to stay below it.
inline constexpr uint32 kInfiniteTail = 0xFFFFFFFFu;

inline constexpr UnitID kRootUnitId = 0;
// Negative, because 0 is already the root unit's id.
inline constexpr UnitID kNoParentUnitId = -1;
inline constexpr ProgramListID kNoProgramListId = -1;
// ParamID is unsigned, so the marker is the top value instead of -1; no real parameter may use
// this id.
inline constexpr ParamID kNoParamId = 0xFFFFFFFFu;

// Flags the component reports to IComponentHandler::restartComponent.
enum RestartFlags : int32
{
    // Each flag has its own bit, so several changes fit in one call: kIoChanged | kLatencyChanged
    // is 2 | 8 = 10.
    kReloadComponent = 1 << 0,
    kIoChanged = 1 << 1,
    kParamValuesChanged = 1 << 2,
    kLatencyChanged = 1 << 3,
    kParamTitlesChanged = 1 << 4,
    kMidiCCAssignmentChanged = 1 << 5,
    kNoteExpressionChanged = 1 << 6,
    kIoTitlesChanged = 1 << 7,
    kPrefetchableSupportChanged = 1 << 8,
    kRoutingInfoChanged = 1 << 9,
};

// Class flags of PClassInfo2 for components.
enum ComponentFlags : uint32
{
    kDistributable = 1 << 0,
    kSimpleModeSupported = 1 << 1,
};

// Speakers: one bit each in a speaker arrangement mask.
namespace SpeakerArr
{
// The 1ull makes the shift 64 bits wide like Speaker. Host and plug-in exchange these masks, so a
// bit must not be given a new position.
inline constexpr Speaker kSpeakerL = 1ull << 0;
inline constexpr Speaker kSpeakerR = 1ull << 1;
inline constexpr Speaker kSpeakerC = 1ull << 2;
inline constexpr Speaker kSpeakerLfe = 1ull << 3;
inline constexpr Speaker kSpeakerLs = 1ull << 4;
inline constexpr Speaker kSpeakerRs = 1ull << 5;
inline constexpr Speaker kSpeakerLc = 1ull << 6;
inline constexpr Speaker kSpeakerRc = 1ull << 7;
inline constexpr Speaker kSpeakerS = 1ull << 8;
inline constexpr Speaker kSpeakerSl = 1ull << 9;
inline constexpr Speaker kSpeakerSr = 1ull << 10;
inline constexpr Speaker kSpeakerTc = 1ull << 11;
inline constexpr Speaker kSpeakerTfl = 1ull << 12;
inline constexpr Speaker kSpeakerTfc = 1ull << 13;
inline constexpr Speaker kSpeakerTfr = 1ull << 14;
inline constexpr Speaker kSpeakerTrl = 1ull << 15;
inline constexpr Speaker kSpeakerTrc = 1ull << 16;
inline constexpr Speaker kSpeakerTrr = 1ull << 17;
inline constexpr Speaker kSpeakerLfe2 = 1ull << 18;
// Mono has a bit of its own, so kMono shares no speaker with kStereo or with layouts that contain
// a centre.
inline constexpr Speaker kSpeakerM = 1ull << 19;

inline constexpr SpeakerArrangement kEmpty = 0;
inline constexpr SpeakerArrangement kMono = kSpeakerM;
inline constexpr SpeakerArrangement kStereo = kSpeakerL | kSpeakerR;
// The third channel is kSpeakerS, not the centre kSpeakerC.
inline constexpr SpeakerArrangement k30Music = kSpeakerL | kSpeakerR | kSpeakerS;
inline constexpr SpeakerArrangement k31Music = k30Music | kSpeakerLfe;
// Written out instead of extending k31Music, because the pair Ls and Rs takes the place of the
// single S. Five bits are set.
inline constexpr SpeakerArrangement k41Music = kSpeakerL | kSpeakerR | kSpeakerLfe | kSpeakerLs | kSpeakerRs;
inline constexpr SpeakerArrangement k51 =
    kSpeakerL | kSpeakerR | kSpeakerC | kSpeakerLfe | kSpeakerLs | kSpeakerRs;
// Adds the side pair to k41Music and so has no centre: 5 + 2 = 7 channels.
inline constexpr SpeakerArrangement k61Music = k41Music | kSpeakerSl | kSpeakerSr;
// Starts from k51, which has the centre: 6 + 2 = 8 channels.
inline constexpr SpeakerArrangement k71Music = k51 | kSpeakerSl | kSpeakerSr;

// Number of channels of an arrangement: one per set bit.
constexpr int32 getChannelCount(SpeakerArrangement arrangement)
{
    int32 count = 0;
    // The step clears the lowest set bit, so the loop runs once per speaker, not once per bit
    // position. kStereo is 3: 3 & 2 = 2, then 2 & 1 = 0, giving 2. kEmpty skips the loop and gives
    // 0.
    for (; arrangement != 0; arrangement &= arrangement - 1)
    {
        ++count;
    }
    return count;
}
} // namespace SpeakerArr

} // namespace Steinberg::Vst
