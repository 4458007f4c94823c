// The layer's binary facts against the VST3 ABI as Linux hosts see it: interface ids, the vtable slot
// of every method, structure sizes and field offsets, result codes and basic types.
#include "Base/IBStream.h"
#include "Base/IPlugView.h"
#include "Base/IPluginFactory.h"
#include "Vst/IAudioProcessor.h"
#include "Vst/IChannelContext.h"
#include "Vst/IComponent.h"
#include "Vst/IEditController.h"
#include "Vst/IHostApplication.h"
#include "Vst/IMessage.h"
#include "Vst/IUnitInfo.h"

#include "VtableSlot.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <type_traits>

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{

// Turns an interface id into 32 upper-case hex digits, taking the bytes in the order they lie in
// memory. The pointer carries no length, so the caller must pass at least 16 readable bytes; a
// zero byte is data here and doesn't end the text.
std::string hex(const char* bytes)
{
    std::string text;
    char digits[3];
    for (int i = 0; i < 16; ++i)
    {
        // The cast keeps bytes from 0x80 up positive where char is signed. Without it 0xC0 would
        // widen to FFFFFFC0, and the three-byte buffer would keep only "FF" of that. The buffer
        // holds exactly two digits and the terminator, and %02X keeps the leading zero, so 0x07
        // gives "07".
        std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned char>(bytes[i]));
        text += digits;
    }
    return text;
}

} // namespace

// A host asks for an interface by comparing all 16 bytes, so a single wrong byte makes
// queryInterface miss. Text order means the first byte in memory is the first pair of digits:
// IPluginBase starts with 0x22. The COM layout used on Windows swaps the bytes within the first
// groups, and the same id would start DB 8D 88 22 there.
TEST(Vst3Abi, InterfaceIdsAreInTextOrder)
{
    struct Case
    {
        const char* name;
        // Points at the interface's static id array; nothing is copied, and hex reads the bytes
        // through it.
        const char* iid;
        const char* expected;
    };
    // The FUnknown row can't show a swap of its first groups, since those are all zero; the other
    // rows, with differing bytes there, do. Add a row here for each interface that gets an id.
    const Case cases[] = {
        {"FUnknown", FUnknown::iid, "0000000000000000C000000000000046"},
        {"IPluginBase", IPluginBase::iid, "22888DDB156E45AE8358B34808190625"},
        {"IPluginFactory", IPluginFactory::iid, "7A4D811C52114A1FAED9D2EE0B43BF9F"},
        {"IPluginFactory2", IPluginFactory2::iid, "0007B650F24B4C0BA464EDB9F00B2ABB"},
        {"IPluginFactory3", IPluginFactory3::iid, "4555A2ABC1234E579B12291036878931"},
        {"IComponent", IComponent::iid, "E831FF31F2D54301928EBBEE25697802"},
        {"IAudioProcessor", IAudioProcessor::iid, "42043F99B7DA453CA569E79D9AAEC33D"},
        {"IEditController", IEditController::iid, "DCD7BBE37742448DA874AACC979C759E"},
        {"IEditController2", IEditController2::iid, "7F4EFE59F3204967AC27A3AEAFB63038"},
        {"IConnectionPoint", IConnectionPoint::iid, "70A4156F6E6E4026989148BFAA60D8D1"},
        {"IMessage", IMessage::iid, "936F033BC6C047DBBB0882F813C1E613"},
        {"IAttributeList", IAttributeList::iid, "1E5F0AEBCC7F4533A254401138AD5EE4"},
        {"IUnitInfo", IUnitInfo::iid, "3D4BD6B5913A4FD2A886E768A5EB92C1"},
        {"IUnitHandler", IUnitHandler::iid, "4B5147F84654486B8DAB30BA163A3C56"},
        {"IComponentHandler", IComponentHandler::iid, "93A0BEA30BD045DB8E890B0CC1E46AC6"},
        {"IInfoListener", ChannelContext::IInfoListener::iid, "0F1947818D984ADABBA0C1EFC011D8D0"},
        {"IPlugView", IPlugView::iid, "5BC32507D06049EAA6151B522B755B29"},
        {"IPlugFrame", IPlugFrame::iid, "367FAF01AFA946938D4DA2A0ED0882A3"},
        {"IPlugViewContentScaleSupport", IPlugViewContentScaleSupport::iid,
         "65ED96908AC445258AADEF7A72EA703F"},
        {"IRunLoop", Linux::IRunLoop::iid, "18C3536697764F1A9C5B83857A871389"},
        {"IEventHandler", Linux::IEventHandler::iid, "561E65C913A0496F813A2C35654D7983"},
        {"ITimerHandler", Linux::ITimerHandler::iid, "10BDD94F41424774821FAD8FECA72CA9"},
        {"IBStream", IBStream::iid, "C3BF6EA2309947529B6BF9901EE33E9B"},
        {"IParameterChanges", IParameterChanges::iid, "A47796630BB64A56B44384A8466FEB9D"},
        {"IParamValueQueue", IParamValueQueue::iid, "01263A18ED074F6F98C9D3564686F9BA"},
        {"IEventList", IEventList::iid, "3A2C4214346349FEB2C4F397B9695A44"},
        {"IHostApplication", IHostApplication::iid, "58E595CCDB2D49698B6AAF8C36A664E5"},
    };
    for (const Case& c : cases)
    {
        // The loop variable has to stay a reference: the case number is the distance from the
        // start of the array, and a copy would have an unrelated address.
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        // The left side is a std::string, so this compares characters and not pointers, and a
        // mismatch prints both ids in full.
        EXPECT_EQ(hex(c.iid), c.expected) << c.name;
    }
}

#define SLOT(I, m)                                                                                           \
    {                                                                                                        \
#I "::" #m, test::slotOf(&I::m)                                                                      \
    }

// Host and plug-in are compiled separately and call each other by slot number alone, so a method
// that is moved, inserted or left out makes the other side call the wrong function without any
// link error. The test holds no expected numbers: a method's place in its list is the expectation.
TEST(Vst3Abi, MethodsSitInTheirVtableSlots)
{
    struct Case
    {
        const char* name;
        // Signed, unlike the loop index it is compared with, which is why the check below casts
        // the index.
        long slot;
    };
    // Each interface's methods follow its bases' in declaration order; FUnknown takes slots 0 to 2.
    const std::vector<std::vector<Case>> interfaces = {
        {SLOT(FUnknown, queryInterface), SLOT(FUnknown, addRef), SLOT(FUnknown, release)},
        {SLOT(IPluginBase, queryInterface), SLOT(IPluginBase, addRef), SLOT(IPluginBase, release),
         SLOT(IPluginBase, initialize), SLOT(IPluginBase, terminate)},
        {SLOT(IPluginFactory3, queryInterface), SLOT(IPluginFactory3, addRef), SLOT(IPluginFactory3, release),
         SLOT(IPluginFactory3, getFactoryInfo), SLOT(IPluginFactory3, countClasses),
         SLOT(IPluginFactory3, getClassInfo), SLOT(IPluginFactory3, createInstance),
         SLOT(IPluginFactory3, getClassInfo2), SLOT(IPluginFactory3, getClassInfoUnicode),
         SLOT(IPluginFactory3, setHostContext)},
        {SLOT(IComponent, queryInterface), SLOT(IComponent, addRef), SLOT(IComponent, release),
         SLOT(IComponent, initialize), SLOT(IComponent, terminate), SLOT(IComponent, getControllerClassId),
         SLOT(IComponent, setIoMode), SLOT(IComponent, getBusCount), SLOT(IComponent, getBusInfo),
         SLOT(IComponent, getRoutingInfo), SLOT(IComponent, activateBus), SLOT(IComponent, setActive),
         SLOT(IComponent, setState), SLOT(IComponent, getState)},
        {SLOT(IAudioProcessor, queryInterface), SLOT(IAudioProcessor, addRef), SLOT(IAudioProcessor, release),
         SLOT(IAudioProcessor, setBusArrangements), SLOT(IAudioProcessor, getBusArrangement),
         SLOT(IAudioProcessor, canProcessSampleSize), SLOT(IAudioProcessor, getLatencySamples),
         SLOT(IAudioProcessor, setupProcessing), SLOT(IAudioProcessor, setProcessing),
         SLOT(IAudioProcessor, process), SLOT(IAudioProcessor, getTailSamples)},
        {SLOT(IEditController, queryInterface), SLOT(IEditController, addRef), SLOT(IEditController, release),
         SLOT(IEditController, initialize), SLOT(IEditController, terminate),
         SLOT(IEditController, setComponentState), SLOT(IEditController, setState),
         SLOT(IEditController, getState), SLOT(IEditController, getParameterCount),
         SLOT(IEditController, getParameterInfo), SLOT(IEditController, getParamStringByValue),
         SLOT(IEditController, getParamValueByString), SLOT(IEditController, normalizedParamToPlain),
         SLOT(IEditController, plainParamToNormalized), SLOT(IEditController, getParamNormalized),
         SLOT(IEditController, setParamNormalized), SLOT(IEditController, setComponentHandler),
         SLOT(IEditController, createView)},
        {SLOT(IEditController2, queryInterface), SLOT(IEditController2, addRef),
         SLOT(IEditController2, release), SLOT(IEditController2, setKnobMode),
         SLOT(IEditController2, openHelp), SLOT(IEditController2, openAboutBox)},
        {SLOT(IConnectionPoint, queryInterface), SLOT(IConnectionPoint, addRef),
         SLOT(IConnectionPoint, release), SLOT(IConnectionPoint, connect), SLOT(IConnectionPoint, disconnect),
         SLOT(IConnectionPoint, notify)},
        {SLOT(IMessage, queryInterface), SLOT(IMessage, addRef), SLOT(IMessage, release),
         SLOT(IMessage, getMessageID), SLOT(IMessage, setMessageID), SLOT(IMessage, getAttributes)},
        {SLOT(IAttributeList, queryInterface), SLOT(IAttributeList, addRef), SLOT(IAttributeList, release),
         SLOT(IAttributeList, setInt), SLOT(IAttributeList, getInt), SLOT(IAttributeList, setFloat),
         SLOT(IAttributeList, getFloat), SLOT(IAttributeList, setString), SLOT(IAttributeList, getString),
         SLOT(IAttributeList, setBinary), SLOT(IAttributeList, getBinary)},
        {SLOT(IUnitInfo, queryInterface), SLOT(IUnitInfo, addRef), SLOT(IUnitInfo, release),
         SLOT(IUnitInfo, getUnitCount), SLOT(IUnitInfo, getUnitInfo), SLOT(IUnitInfo, getProgramListCount),
         SLOT(IUnitInfo, getProgramListInfo), SLOT(IUnitInfo, getProgramName),
         SLOT(IUnitInfo, getProgramInfo), SLOT(IUnitInfo, hasProgramPitchNames),
         SLOT(IUnitInfo, getProgramPitchName), SLOT(IUnitInfo, getSelectedUnit), SLOT(IUnitInfo, selectUnit),
         SLOT(IUnitInfo, getUnitByBus), SLOT(IUnitInfo, setUnitProgramData)},
        {SLOT(IUnitHandler, queryInterface), SLOT(IUnitHandler, addRef), SLOT(IUnitHandler, release),
         SLOT(IUnitHandler, notifyUnitSelection), SLOT(IUnitHandler, notifyProgramListChange)},
        {SLOT(IComponentHandler, queryInterface), SLOT(IComponentHandler, addRef),
         SLOT(IComponentHandler, release), SLOT(IComponentHandler, beginEdit),
         SLOT(IComponentHandler, performEdit), SLOT(IComponentHandler, endEdit),
         SLOT(IComponentHandler, restartComponent)},
        {SLOT(ChannelContext::IInfoListener, queryInterface), SLOT(ChannelContext::IInfoListener, addRef),
         SLOT(ChannelContext::IInfoListener, release),
         SLOT(ChannelContext::IInfoListener, setChannelContextInfos)},
        {SLOT(IPlugView, queryInterface), SLOT(IPlugView, addRef), SLOT(IPlugView, release),
         SLOT(IPlugView, isPlatformTypeSupported), SLOT(IPlugView, attached), SLOT(IPlugView, removed),
         SLOT(IPlugView, onWheel), SLOT(IPlugView, onKeyDown), SLOT(IPlugView, onKeyUp),
         SLOT(IPlugView, getSize), SLOT(IPlugView, onSize), SLOT(IPlugView, onFocus),
         SLOT(IPlugView, setFrame), SLOT(IPlugView, canResize), SLOT(IPlugView, checkSizeConstraint)},
        {SLOT(IPlugFrame, queryInterface), SLOT(IPlugFrame, addRef), SLOT(IPlugFrame, release),
         SLOT(IPlugFrame, resizeView)},
        {SLOT(IPlugViewContentScaleSupport, queryInterface), SLOT(IPlugViewContentScaleSupport, addRef),
         SLOT(IPlugViewContentScaleSupport, release),
         SLOT(IPlugViewContentScaleSupport, setContentScaleFactor)},
        {SLOT(Linux::IRunLoop, queryInterface), SLOT(Linux::IRunLoop, addRef), SLOT(Linux::IRunLoop, release),
         SLOT(Linux::IRunLoop, registerEventHandler), SLOT(Linux::IRunLoop, unregisterEventHandler),
         SLOT(Linux::IRunLoop, registerTimer), SLOT(Linux::IRunLoop, unregisterTimer)},
        {SLOT(Linux::IEventHandler, queryInterface), SLOT(Linux::IEventHandler, addRef),
         SLOT(Linux::IEventHandler, release), SLOT(Linux::IEventHandler, onFDIsSet)},
        {SLOT(Linux::ITimerHandler, queryInterface), SLOT(Linux::ITimerHandler, addRef),
         SLOT(Linux::ITimerHandler, release), SLOT(Linux::ITimerHandler, onTimer)},
        {SLOT(IBStream, queryInterface), SLOT(IBStream, addRef), SLOT(IBStream, release),
         SLOT(IBStream, read), SLOT(IBStream, write), SLOT(IBStream, seek), SLOT(IBStream, tell)},
        {SLOT(IParameterChanges, queryInterface), SLOT(IParameterChanges, addRef),
         SLOT(IParameterChanges, release), SLOT(IParameterChanges, getParameterCount),
         SLOT(IParameterChanges, getParameterData), SLOT(IParameterChanges, addParameterData)},
        {SLOT(IParamValueQueue, queryInterface), SLOT(IParamValueQueue, addRef),
         SLOT(IParamValueQueue, release), SLOT(IParamValueQueue, getParameterId),
         SLOT(IParamValueQueue, getPointCount), SLOT(IParamValueQueue, getPoint),
         SLOT(IParamValueQueue, addPoint)},
        {SLOT(IEventList, queryInterface), SLOT(IEventList, addRef), SLOT(IEventList, release),
         SLOT(IEventList, getEventCount), SLOT(IEventList, getEvent), SLOT(IEventList, addEvent)},
        {SLOT(IHostApplication, queryInterface), SLOT(IHostApplication, addRef),
         SLOT(IHostApplication, release), SLOT(IHostApplication, getName),
         SLOT(IHostApplication, createInstance)},
    };
    // Each inner list starts again at slot 0 and must name the inherited methods too. In
    // IComponent's list, three entries from FUnknown and two from IPluginBase fill slots 0 to 4,
    // so getControllerClassId is expected in slot 5.
    for (const auto& methods : interfaces)
    {
        for (size_t i = 0; i < methods.size(); ++i)
        {
            // One missing or extra entry in a list makes all the later ones fail as well, so the
            // first name reported is the place to look. A method missing at the very end of a list
            // goes unnoticed, because only listed methods are checked.
            EXPECT_EQ(methods[i].slot, static_cast<long>(i)) << methods[i].name;
        }
    }
}

// Interfaces are nothing but a vtable pointer: no destructor slots, no data.
TEST(Vst3Abi, InterfacesHoldOnlyTheirVtablePointer)
{
    // A data member would add to the size, and so would a second polymorphic base, which brings
    // its own vtable pointer. IComponent, IEditController and the others must therefore extend one
    // chain of bases.
    EXPECT_EQ(sizeof(FUnknown), sizeof(void*));
    EXPECT_EQ(sizeof(IComponent), sizeof(void*));
    EXPECT_EQ(sizeof(IAudioProcessor), sizeof(void*));
    EXPECT_EQ(sizeof(IEditController), sizeof(void*));
    EXPECT_EQ(sizeof(IPlugView), sizeof(void*));
    // In the C++ ABI used on Linux a virtual destructor takes two vtable slots, one for the
    // complete and one for the deleting form, and would push every method declared after it down
    // by two. Objects are given up through release instead of delete.
    EXPECT_FALSE(std::has_virtual_destructor_v<FUnknown>);
    EXPECT_FALSE(std::has_virtual_destructor_v<IComponent>);
    EXPECT_FALSE(std::has_virtual_destructor_v<IEditController>);
    EXPECT_FALSE(std::has_virtual_destructor_v<IPluginFactory3>);
}

// The type checks are static_asserts and stop the build; the result codes are checked at run time,
// where EXPECT_EQ lets the remaining checks go on after a failure.
TEST(Vst3Abi, BasicTypesAndResultCodes)
{
    // Text crosses the interface as 16-bit units. wchar_t would not do, as it has four bytes on
    // Linux.
    static_assert(std::is_same_v<char16, char16_t>);
    static_assert(std::is_same_v<TChar, char16_t>);
    // This is the length that hex relies on when it reads an id.
    static_assert(sizeof(TUID) == 16);
    static_assert(sizeof(TBool) == 1);
    // 128 units of two bytes each. The structures that hold such names get their offsets from this
    // size, for example 4 + 256 = 260 for ParameterInfo::shortTitle.
    static_assert(sizeof(String128) == 256);
    // sizeof doesn't evaluate its operand, so the member can be named without an object. Eight
    // bytes give one bit to each of 64 channels.
    static_assert(sizeof(AudioBusBuffers::silenceFlags) == 8);
    static_assert(sizeof(SpeakerArrangement) == 8);
    // These are the small numbers used outside Windows; there the same names stand for COM's
    // HRESULT values. The codes cross the binary border as plain integers, so a different number
    // would be taken for a different result.
    EXPECT_EQ(kNoInterface, -1);
    EXPECT_EQ(kResultOk, 0);
    // Shares its value with kResultOk, so a caller can't tell "yes" from "done", and a test
    // against either accepts both.
    EXPECT_EQ(kResultTrue, 0);
    EXPECT_EQ(kResultFalse, 1);
    EXPECT_EQ(kInvalidArgument, 2);
    EXPECT_EQ(kNotImplemented, 3);
    EXPECT_EQ(kInternalError, 4);
    EXPECT_EQ(kNotInitialized, 5);
    EXPECT_EQ(kOutOfMemory, 6);
}

// Compiled hosts have these numbers built in, so renumbering an enumerator breaks them even though
// everything here would still compile.
TEST(Vst3Abi, ConstantsHaveTheirAbiValues)
{
    EXPECT_EQ(kAudio, 0);
    EXPECT_EQ(kEvent, 1);
    EXPECT_EQ(kInput, 0);
    EXPECT_EQ(kOutput, 1);
    EXPECT_EQ(kMain, 0);
    EXPECT_EQ(kAux, 1);
    // The u suffix matches an unsigned flag type and avoids a comparison of signed with unsigned,
    // as it does for the speaker masks below.
    EXPECT_EQ(BusInfo::kDefaultActive, 1u);
    EXPECT_EQ(kSample32, 0);
    EXPECT_EQ(kSample64, 1);
    EXPECT_EQ(kOffline, 2);
    EXPECT_EQ(PFactoryInfo::kUnicode, 16);
    // The largest 32-bit signed value, which stands for no limit on the number of instances.
    EXPECT_EQ(PClassInfo::kManyInstances, 0x7FFFFFFF);
    // Parameter flags are single bits combined in one field: bit 0 here, then bits 3, 15 and 16 in
    // the lines that follow.
    EXPECT_EQ(ParameterInfo::kCanAutomate, 1);
    EXPECT_EQ(ParameterInfo::kIsList, 8);
    EXPECT_EQ(ParameterInfo::kIsProgramChange, 0x8000);
    EXPECT_EQ(ParameterInfo::kIsBypass, 0x10000);
    EXPECT_EQ(kLatencyChanged, 8);
    // A speaker arrangement is a mask with one bit per speaker. Mono has a bit of its own, bit 19,
    // and isn't the left speaker of stereo, which is bit 0 of 0x3.
    EXPECT_EQ(SpeakerArr::kMono, 0x80000u);
    EXPECT_EQ(SpeakerArr::kStereo, 0x3u);
    EXPECT_EQ(SpeakerArr::k30Music, 0x103u);
    // 0x10B sets bits 0, 1, 3 and 8, the three of 0x103 plus bit 3 for the low-frequency channel,
    // which makes four channels.
    EXPECT_EQ(SpeakerArr::k31Music, 0x10Bu);
    EXPECT_EQ(SpeakerArr::k41Music, 0x3Bu);
    EXPECT_EQ(SpeakerArr::k51, 0x3Fu);
    EXPECT_EQ(SpeakerArr::k61Music, 0x63Bu);
    EXPECT_EQ(SpeakerArr::k71Music, 0x63Fu);
    // The count is the number of set bits: 0x63F has six in 0x3F and two in 0x600, so 8.
    EXPECT_EQ(SpeakerArr::getChannelCount(SpeakerArr::k71Music), 8);
    EXPECT_EQ(SpeakerArr::getChannelCount(0), 0);
    // Covers the full width of the mask; a count that looked at the lower half alone would give
    // 32.
    EXPECT_EQ(SpeakerArr::getChannelCount(~0ull), 64);
}

// These structures are passed by address between separately compiled modules, so each side finds a
// field by its offset alone. The sizes catch a changed tail or tail padding, the offsets a field
// that moved within the structure. The figures for structures with pointers hold for 64-bit
// builds.
TEST(Vst3Abi, StructureLayouts)
{
    struct Case
    {
        const char* name;
        // Taken from the compiler by sizeof or offsetof, whereas expected is the literal from the
        // table.
        size_t actual;
        size_t expected;
    };
// The trailing n is the expected size. The row becomes a Case labelled "sizeof ProcessData", so a
// failure names the structure.
#define SIZE(T, n)                                                                                           \
    {                                                                                                        \
        "sizeof " #T, sizeof(T), n                                                                           \
    }
// Checks a field's distance from the start of its structure. offsetof also reaches members of an
// anonymous union, which is how both channelBuffers32 and channelBuffers64 can be expected at 16.
#define OFFSET(T, f, n)                                                                                      \
    {                                                                                                        \
#T "::" #f, offsetof(T, f), n                                                                        \
    }
    // Most figures follow from field sizes and alignment. PFactoryInfo is 64 + 256 + 128
    // characters and a four-byte flags field, 452. PClassInfoW's name has 64 two-byte units, so
    // classFlags sits at 52 + 128 = 180. In ProcessData, numOutputs ends at 20 and the pointers
    // need a multiple of 8, so inputs starts at 24; seven pointers then end at 80. In
    // ProcessContext, four bytes after samplesToNextClock round 108 up to 112.
    const Case cases[] = {
        SIZE(PFactoryInfo, 452),
        OFFSET(PFactoryInfo, url, 64),
        OFFSET(PFactoryInfo, email, 320),
        OFFSET(PFactoryInfo, flags, 448),
        SIZE(PClassInfo, 116),
        OFFSET(PClassInfo, cardinality, 16),
        OFFSET(PClassInfo, category, 20),
        OFFSET(PClassInfo, name, 52),
        SIZE(PClassInfo2, 440),
        OFFSET(PClassInfo2, classFlags, 116),
        OFFSET(PClassInfo2, subCategories, 120),
        OFFSET(PClassInfo2, vendor, 248),
        OFFSET(PClassInfo2, version, 312),
        OFFSET(PClassInfo2, sdkVersion, 376),
        SIZE(PClassInfoW, 696),
        OFFSET(PClassInfoW, name, 52),
        OFFSET(PClassInfoW, classFlags, 180),
        OFFSET(PClassInfoW, subCategories, 184),
        OFFSET(PClassInfoW, vendor, 312),
        OFFSET(PClassInfoW, version, 440),
        OFFSET(PClassInfoW, sdkVersion, 568),
        SIZE(ParameterInfo, 792),
        OFFSET(ParameterInfo, title, 4),
        OFFSET(ParameterInfo, shortTitle, 260),
        OFFSET(ParameterInfo, units, 516),
        OFFSET(ParameterInfo, stepCount, 772),
        OFFSET(ParameterInfo, defaultNormalizedValue, 776),
        OFFSET(ParameterInfo, unitId, 784),
        OFFSET(ParameterInfo, flags, 788),
        SIZE(UnitInfo, 268),
        OFFSET(UnitInfo, name, 8),
        OFFSET(UnitInfo, programListId, 264),
        SIZE(ProgramListInfo, 264),
        OFFSET(ProgramListInfo, programCount, 260),
        SIZE(BusInfo, 276),
        OFFSET(BusInfo, channelCount, 8),
        OFFSET(BusInfo, name, 12),
        OFFSET(BusInfo, busType, 268),
        OFFSET(BusInfo, flags, 272),
        SIZE(RoutingInfo, 12),
        SIZE(ProcessSetup, 24),
        OFFSET(ProcessSetup, maxSamplesPerBlock, 8),
        OFFSET(ProcessSetup, sampleRate, 16),
        SIZE(AudioBusBuffers, 24),
        OFFSET(AudioBusBuffers, silenceFlags, 8),
        OFFSET(AudioBusBuffers, channelBuffers32, 16),
        OFFSET(AudioBusBuffers, channelBuffers64, 16),
        SIZE(ProcessData, 80),
        OFFSET(ProcessData, numOutputs, 16),
        OFFSET(ProcessData, inputs, 24),
        OFFSET(ProcessData, outputs, 32),
        OFFSET(ProcessData, inputParameterChanges, 40),
        OFFSET(ProcessData, outputParameterChanges, 48),
        OFFSET(ProcessData, inputEvents, 56),
        OFFSET(ProcessData, outputEvents, 64),
        OFFSET(ProcessData, processContext, 72),
        SIZE(ProcessContext, 112),
        OFFSET(ProcessContext, sampleRate, 8),
        OFFSET(ProcessContext, projectTimeSamples, 16),
        OFFSET(ProcessContext, systemTime, 24),
        OFFSET(ProcessContext, continousTimeSamples, 32),
        OFFSET(ProcessContext, projectTimeMusic, 40),
        OFFSET(ProcessContext, barPositionMusic, 48),
        OFFSET(ProcessContext, cycleStartMusic, 56),
        OFFSET(ProcessContext, cycleEndMusic, 64),
        OFFSET(ProcessContext, tempo, 72),
        OFFSET(ProcessContext, timeSigNumerator, 80),
        OFFSET(ProcessContext, timeSigDenominator, 84),
        OFFSET(ProcessContext, chord, 88),
        OFFSET(ProcessContext, smpteOffsetSubframes, 92),
        OFFSET(ProcessContext, frameRate, 96),
        OFFSET(ProcessContext, samplesToNextClock, 104),
        SIZE(Event, 48),
        OFFSET(Event, ppqPosition, 8),
        OFFSET(Event, flags, 16),
        OFFSET(Event, type, 18),
        OFFSET(Event, noteOn, 24),
        SIZE(NoteOnEvent, 20),
        SIZE(DataEvent, 16),
        SIZE(ViewRect, 16),
        OFFSET(ViewRect, bottom, 12),
    };
#undef SIZE
#undef OFFSET
    // All rows are checked even after a failure. One resized field usually fails several rows of
    // its structure, and the first of them marks where the layout starts to differ.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        EXPECT_EQ(c.actual, c.expected) << c.name;
    }
}
