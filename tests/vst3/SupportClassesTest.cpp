// The support classes: interface lookup and reference counts, the separation of the component's and
// the controller's state slots, run-time class names, buses, parameters, the controller, the factory
// and the views.
#include "HostObjects.h"
#include "ZekTestEffect.h"

#include "Base/CPluginFactory.h"
#include "Base/ModuleEntry.h"
#include "Base/UString.h"
#include "Vst/EditorView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

using namespace Steinberg;
using namespace Steinberg::Vst;
using zek::test::ZekTestEffect;

namespace
{

// Calls vtable slot `slot` of an interface pointer as a C host does: through the raw table, with the
// object as first argument.
template<class R, class... Args>
R callSlot(void* interfacePointer, int slot, Args... args)
{
    using Function = R (*)(void*, Args...);
    // An object's interface pointer refers to a word that holds the vtable address, so one load
    // yields the table. Each interface base has its own table, so the pointer must come from a
    // cast to exactly the interface whose slots are counted.
    void** table = *static_cast<void***>(interfacePointer);
    // The object goes in as an ordinary first argument, which works only where the platform passes
    // "this" in the same way.
    return reinterpret_cast<Function>(table[slot])(interfacePointer, args...);
}

// An effect that counts its destruction.
class CountedEffect : public ZekTestEffect
{
public:
    explicit CountedEffect(int& destroyed) : destroyed(destroyed) {}
    // Reached through release, when the count falls to zero, so the counter tells whether and how
    // often the object died.
    ~CountedEffect() override { ++destroyed; }

private:
    // Refers to the test's local variable, which therefore has to outlive the effect.
    int& destroyed;
};

// The returned pointer holds the one reference that new gave the object, so tests can expect a
// count of 1 as a starting point. A failed initialize is reported but does not stop the caller.
IPtr<ZekTestEffect> makeInitializedEffect()
{
    IPtr<ZekTestEffect> effect = owned(new ZekTestEffect());
    EXPECT_EQ(effect->initialize(nullptr), kResultOk);
    return effect;
}

// Builds the same layout that componentSetState reads: four tag bytes, then the double in the
// machine's own byte order.
std::vector<uint8> stateBytes(double value)
{
    // 4 + 8 = 12 bytes, the exact size the effect demands.
    std::vector<uint8> bytes(4 + sizeof value);
    std::memcpy(bytes.data(), "ZTE1", 4);
    std::memcpy(bytes.data() + 4, &value, sizeof value);
    return bytes;
}

} // namespace

// The effect inherits FUnknown along several paths, so one object has several interface addresses.
// The lookup has to return the address belonging to the requested interface, because a caller will
// use the void pointer as that type without further adjustment.
TEST(Vst3Support, QueryInterfaceGivesTheRightSubObjectWithAReference)
{
    IPtr<ZekTestEffect> effect = owned(new ZekTestEffect());
    struct Case
    {
        const char* name;
        const char* iid;
        void* expected;
    };
    // The casts below start from the complete type and name a path where a direct one would be
    // ambiguous; FUnknown, for example, goes through FObject.
    ZekTestEffect* self = effect.get();
    const Case cases[] = {
        {"FUnknown", FUnknown::iid, static_cast<FUnknown*>(static_cast<FObject*>(self))},
        {"IPluginBase", IPluginBase::iid, static_cast<IPluginBase*>(static_cast<ComponentBase*>(self))},
        {"IConnectionPoint", IConnectionPoint::iid, static_cast<IConnectionPoint*>(self)},
        {"IEditController", IEditController::iid, static_cast<IEditController*>(self)},
        {"IEditController2", IEditController2::iid, static_cast<IEditController2*>(self)},
        {"IComponent", IComponent::iid, static_cast<IComponent*>(self)},
        {"IAudioProcessor", IAudioProcessor::iid, static_cast<IAudioProcessor*>(self)},
    };
    for (const Case& c : cases)
    {
        // Taken anew for each case, so a reference leaked by one lookup is reported there and does
        // not spoil the next.
        const int32 before = effect->getRefCount();
        void* obj = nullptr;
        EXPECT_EQ(effect->queryInterface(c.iid, &obj), kResultOk) << c.name;
        EXPECT_EQ(obj, c.expected) << c.name;
        EXPECT_EQ(effect->getRefCount(), before + 1) << c.name;
        // Works for whichever interface came back, since each one's vtable begins with the
        // FUnknown methods.
        static_cast<FUnknown*>(obj)->release();
        EXPECT_EQ(effect->getRefCount(), before) << c.name;
    }
    // Any interface answers for all the others, through its own vtable.
    auto* processor = static_cast<IAudioProcessor*>(self);
    void* obj = nullptr;
    EXPECT_EQ(processor->queryInterface(IComponent::iid, &obj), kResultOk);
    EXPECT_EQ(obj, static_cast<IComponent*>(self));
    static_cast<IComponent*>(obj)->release();

    for (const char* unknown :
         {static_cast<const char*>(IUnitInfo::iid), static_cast<const char*>(IPlugView::iid)})
    {
        // A non-null start value shows that a failed lookup clears the pointer itself; a null here
        // would hide a lookup that left it untouched.
        obj = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(effect->queryInterface(unknown, &obj), kNoInterface);
        EXPECT_EQ(obj, nullptr);
        // The count is still that of the test's own pointer, so refusing an interface adds no
        // reference.
        EXPECT_EQ(effect->getRefCount(), 1);
    }
    EXPECT_EQ(effect->queryInterface(IComponent::iid, nullptr), kInvalidArgument);
}

// All interfaces share one count. It goes 1 after new, 2 after addRef through the component, 1
// after release through the controller and 0 after release through the processor.
TEST(Vst3Support, LastReleaseThroughAnyInterfaceDestroysTheObject)
{
    int destroyed = 0;
    // Held as a raw pointer because the test itself gives up the last reference; an owning pointer
    // would release a second time.
    auto* effect = new CountedEffect(destroyed);
    IComponent* component = static_cast<IComponent*>(effect);
    EXPECT_EQ(component->addRef(), 2u);
    EXPECT_EQ(static_cast<IEditController*>(effect)->release(), 1u);
    EXPECT_EQ(destroyed, 0);
    // The object is gone after this call, so from here only the counter may be read.
    EXPECT_EQ(callSlot<uint32>(static_cast<IAudioProcessor*>(effect), 2), 0u); // slot 2: release
    EXPECT_EQ(destroyed, 1);
}

// IComponent and IEditController both declare setState and getState with the same signatures. The
// class must still answer them differently: the component's carry the effect's state, the
// controller's are declined.
TEST(Vst3Support, ComponentAndControllerStateSlotsAreSeparate)
{
    IPtr<ZekTestEffect> effect = makeInitializedEffect();
    // Both pointers lead to the same object but to different base parts, and the static type
    // decides which vtable a call uses.
    IComponent* component = effect.get();
    IEditController* controller = effect.get();

    IPtr<zek::test::vst3::MemoryStream> good = owned(new zek::test::vst3::MemoryStream(stateBytes(1.0)));
    // The declined calls must also leave the stream unread: the component's setState below uses
    // the same stream without a rewind and needs all 12 bytes from the start.
    EXPECT_EQ(controller->setState(good), kNotImplemented);
    EXPECT_FALSE(effect->isInverted());
    EXPECT_EQ(controller->setComponentState(good), kNotImplemented);
    EXPECT_EQ(component->setState(good), kResultOk);
    EXPECT_TRUE(effect->isInverted());
    // Loading the component's state sets the controller's parameter along with the processor's
    // flag.
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(ZekTestEffect::kPolarityId), 1.0);

    // The same through the raw vtables: IComponent slot 12/13, IEditController slot 6/7.
    good->rewind();
    // The flag is already set from the load above, so without this reset the check after slot 12
    // would pass even if nothing was loaded.
    effect->setInverted(false);
    // Slots 0 to 2 belong to FUnknown and 3 and 4 to IPluginBase, so the controller's own methods
    // start at 5 with setComponentState, and setState is 6. The extra parentheses keep the comma
    // between the template arguments from splitting the macro's arguments.
    EXPECT_EQ((callSlot<tresult, IBStream*>(static_cast<void*>(controller), 6, good.get())), kNotImplemented);
    EXPECT_FALSE(effect->isInverted());
    EXPECT_EQ((callSlot<tresult, IBStream*>(static_cast<void*>(component), 12, good.get())), kResultOk);
    EXPECT_TRUE(effect->isInverted());

    IPtr<zek::test::vst3::MemoryStream> saved = owned(new zek::test::vst3::MemoryStream());
    EXPECT_EQ((callSlot<tresult, IBStream*>(static_cast<void*>(controller), 7, saved.get())),
              kNotImplemented);
    // A declined save must not leave a partial state behind in the host's stream.
    EXPECT_TRUE(saved->bytes().empty());
    EXPECT_EQ((callSlot<tresult, IBStream*>(static_cast<void*>(component), 13, saved.get())), kResultOk);
    // What was loaded comes back byte for byte, tag included.
    EXPECT_EQ(saved->bytes(), stateBytes(1.0));
}

TEST(Vst3Support, StateDeliveredInShortReadsIsReadWhole)
{
    // For the 12 bytes of state, a limit of 1 needs twelve reads, 5 needs three (5, 5, 2) and 11
    // needs two (11, 1).
    for (int32 limit : {1, 5, 11})
    {
        IPtr<ZekTestEffect> effect = makeInitializedEffect();
        IPtr<zek::test::vst3::MemoryStream> stream =
            owned(new zek::test::vst3::MemoryStream(stateBytes(1.0)));
        stream->setReadLimit(limit);
        // The cast picks the component's setState over the controller's method of the same name.
        EXPECT_EQ(static_cast<IComponent*>(effect.get())->setState(stream), kResultOk) << limit;
        EXPECT_TRUE(effect->isInverted()) << limit;
    }
    // A stream that ends early in short reads is still refused.
    std::vector<uint8> cut = stateBytes(1.0);
    // Seven bytes hold the whole tag but only three of the value's eight, so a check of the tag
    // alone would not notice the cut. With a limit of 2 they arrive as 2, 2, 2 and 1.
    cut.resize(7);
    IPtr<ZekTestEffect> effect = makeInitializedEffect();
    IPtr<zek::test::vst3::MemoryStream> stream = owned(new zek::test::vst3::MemoryStream(cut));
    stream->setReadLimit(2);
    EXPECT_EQ(static_cast<IComponent*>(effect.get())->setState(stream), kResultFalse);
    // The size is checked before anything is stored, so a refused state leaves the effect as it
    // was.
    EXPECT_FALSE(effect->isInverted());
}

TEST(Vst3Support, TheTestHostsMemoryStreamBoundsSeeksAndWrites)
{
    using zek::test::vst3::MemoryStream;
    // Four stored bytes make the end position 4, which the seeks from the end start from.
    IPtr<MemoryStream> stream = owned(new MemoryStream(std::vector<uint8>(4, 1)));
    int64 at = -1;
    ASSERT_EQ(stream->seek(2, IBStream::kIBSeekSet, &at), kResultOk);
    // Offsets that overflow, or land beyond the bound, are refused and leave the position alone.
    EXPECT_EQ(stream->seek(INT64_MAX, IBStream::kIBSeekCur, &at), kInvalidArgument);
    // 4 + INT64_MAX does not fit in 64 bits, so the sum has to be checked before it is formed.
    EXPECT_EQ(stream->seek(INT64_MAX, IBStream::kIBSeekEnd, &at), kInvalidArgument);
    // This offset overflows nothing and is refused by the size bound alone.
    EXPECT_EQ(stream->seek(int64(1) << 40, IBStream::kIBSeekSet, &at), kInvalidArgument);
    // From position 2 this would land at -1, before the start.
    EXPECT_EQ(stream->seek(-3, IBStream::kIBSeekCur, &at), kInvalidArgument);
    ASSERT_EQ(stream->tell(&at), kResultOk);
    EXPECT_EQ(at, 2);
    // A write that would end past the bound asks for no memory.
    ASSERT_EQ(stream->seek(MemoryStream::kMaxBytes - 2, IBStream::kIBSeekSet, &at), kResultOk);
    uint8 bytes[4] = {};
    // Starts at -1 so that the 0 checked below must have been written by the call.
    int32 written = -1;
    // Starting two bytes below the bound, four bytes would end two past it. The write is refused
    // as a whole, not shortened to the two that fit.
    EXPECT_EQ(stream->write(bytes, 4, &written), kOutOfMemory);
    EXPECT_EQ(written, 0);
    // Neither the seek past the stored bytes nor the refused write has grown the buffer.
    EXPECT_EQ(stream->bytes().size(), 4u);
}

// Type checks go by class name and climb the chain of base classes, which FCast relies on for its
// downcasts.
TEST(Vst3Support, RunTimeClassNamesFollowTheBases)
{
    IPtr<ZekTestEffect> effect = owned(new ZekTestEffect());
    EXPECT_STREQ(effect->isA(), "ZekTestEffect");
    for (const char* base :
         {"ZekTestEffect", "SingleComponentEffect", "EditController", "ComponentBase", "FObject"})
    {
        EXPECT_TRUE(effect->isTypeOf(base)) << base;
        EXPECT_TRUE(effect->isA(base)) << base;
    }
    // With false as second argument the base classes are not asked, so only the object's own class
    // name would match.
    EXPECT_FALSE(effect->isTypeOf("EditController", false));
    EXPECT_FALSE(effect->isTypeOf("Bus"));
    EXPECT_FALSE(effect->isTypeOf(nullptr));

    FObject* object = effect.get();
    // Comparing with a static_cast also checks the address, not just that the cast succeeded.
    EXPECT_EQ(FCast<EditController>(object), static_cast<EditController*>(effect.get()));
    EXPECT_EQ(FCast<ZekTestEffect>(object), effect.get());
    // A class outside the object's chain gives null, as does a null object in the next check.
    EXPECT_EQ(FCast<Parameter>(object), nullptr);
    EXPECT_EQ(FCast<Parameter>(nullptr), nullptr);
}

TEST(Vst3Support, InitializeOnceUntilTerminate)
{
    IPtr<ZekTestEffect> effect = owned(new ZekTestEffect());
    IPtr<zek::test::vst3::HostApplication> host = owned(new zek::test::vst3::HostApplication());
    IHostApplication* context = host.get();
    EXPECT_EQ(effect->initialize(context), kResultOk);
    // One reference is the test's, the other is taken by the effect for as long as it is
    // initialized.
    EXPECT_EQ(host->getRefCount(), 2);
    EXPECT_EQ(effect->getHostContext(), context);
    // The second call is refused before the effect adds its buses and parameter, so the counts
    // below remain 1 instead of doubling.
    EXPECT_EQ(effect->initialize(context), kResultFalse);
    EXPECT_EQ(effect->getBusCount(kAudio, kInput), 1);
    EXPECT_EQ(effect->getParameterCount(), 1);

    EXPECT_EQ(effect->terminate(), kResultOk);
    // terminate gives the host context back and empties the bus lists and the parameters, which is
    // what lets a later initialize build them again from nothing.
    EXPECT_EQ(host->getRefCount(), 1);
    EXPECT_EQ(effect->getBusCount(kAudio, kInput), 0);
    EXPECT_EQ(effect->getParameterCount(), 0);

    EXPECT_EQ(effect->initialize(context), kResultOk);
    EXPECT_EQ(effect->getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(effect->getParameterCount(), 1);
    effect->terminate();
}

TEST(Vst3Support, BusesReportTheirInfoAndArrangements)
{
    IPtr<ZekTestEffect> effect = makeInitializedEffect();
    // Its channel count is reported in the same field as an audio bus's speakers.
    effect->addEventInput(u"MIDI In", 1);
    // Joins the audio inputs behind the effect's own "Stereo In", so its index is 1. Flags of 0
    // mean it is not active by default.
    effect->addAudioInput(u"Sidechain", SpeakerArr::kStereo, kAux, 0);

    BusInfo info{};
    // The same struct is filled again for each bus, so a failed call has to end the test; the
    // checks after it would otherwise read the previous bus's values.
    ASSERT_EQ(effect->getBusInfo(kAudio, kInput, 0, info), kResultOk);
    EXPECT_EQ(info.mediaType, kAudio);
    EXPECT_EQ(info.direction, kInput);
    EXPECT_EQ(info.channelCount, 2);
    EXPECT_EQ(std::u16string(info.name), u"Stereo In");
    EXPECT_EQ(info.busType, kMain);
    EXPECT_EQ(info.flags, BusInfo::kDefaultActive);
    ASSERT_EQ(effect->getBusInfo(kAudio, kInput, 1, info), kResultOk);
    EXPECT_EQ(info.busType, kAux);
    EXPECT_EQ(info.flags, 0u);
    ASSERT_EQ(effect->getBusInfo(kEvent, kInput, 0, info), kResultOk);
    EXPECT_EQ(info.mediaType, kEvent);
    EXPECT_EQ(info.channelCount, 1);

    // The effect has two audio inputs here, so the valid indexes are 0 and 1.
    EXPECT_EQ(effect->getBusInfo(kAudio, kInput, 2, info), kInvalidArgument);
    EXPECT_EQ(effect->getBusInfo(kAudio, kInput, -1, info), kInvalidArgument);
    // 7 is neither kAudio nor kEvent, so there is no list to look in.
    EXPECT_EQ(effect->getBusInfo(7, kInput, 0, info), kInvalidArgument);
    EXPECT_EQ(effect->getBusCount(kEvent, kOutput), 0);

    // Looks at the bus object itself, so that activateBus is judged by its effect on the bus and
    // not just by its result.
    auto* sidechain = static_cast<Bus*>(effect->getBusList(kAudio, kInput)->at(1));
    EXPECT_FALSE(sidechain->isActive());
    EXPECT_EQ(effect->activateBus(kAudio, kInput, 1, true), kResultTrue);
    EXPECT_TRUE(sidechain->isActive());
    EXPECT_EQ(effect->activateBus(kAudio, kOutput, 3, true), kInvalidArgument);

    // The base accepts what fits its bus lists and stores it on the buses.
    SpeakerArrangement ins[] = {SpeakerArr::kMono, SpeakerArr::k51};
    SpeakerArrangement outs[] = {SpeakerArr::kMono};
    // The qualified name skips ZekTestEffect's override, which accepts only one bus each way and
    // would refuse the two inputs.
    EXPECT_EQ(effect->SingleComponentEffect::setBusArrangements(ins, 2, outs, 1), kResultTrue);
    SpeakerArrangement arrangement = 0;
    EXPECT_EQ(effect->getBusArrangement(kInput, 1, arrangement), kResultTrue);
    EXPECT_EQ(arrangement, SpeakerArr::k51);
    EXPECT_EQ(effect->getBusArrangement(kOutput, 1, arrangement), kInvalidArgument);
    // The count exceeds the two inputs and also the array, so it has to be refused before the
    // third entry is read. Too many buses give kResultFalse, while a negative count or a null
    // array is an invalid argument.
    EXPECT_EQ(effect->SingleComponentEffect::setBusArrangements(ins, 3, outs, 1), kResultFalse);
    EXPECT_EQ(effect->SingleComponentEffect::setBusArrangements(ins, -1, outs, 1), kInvalidArgument);
    EXPECT_EQ(effect->SingleComponentEffect::setBusArrangements(nullptr, 1, outs, 1), kInvalidArgument);
}

namespace
{
// Counts the change notices, so a test can tell a stored value from an announced one.
class CountingParameter : public Parameter
{
public:
    using Parameter::Parameter;
    // Passes the notice on to the base after counting, so the parameter otherwise behaves as
    // usual.
    void changed(int32 message) override
    {
        ++changes;
        Parameter::changed(message);
    }
    int changes = 0;
};
} // namespace

TEST(Vst3Support, ParameterAnnouncesOnlyRealChangesOfItsClampedValue)
{
    IPtr<CountingParameter> parameter = owned(new CountingParameter(u"Gain", 7, u"dB", 0.25));
    EXPECT_EQ(parameter->getInfo().id, 7u);
    EXPECT_EQ(std::u16string(parameter->getInfo().units), u"dB");
    EXPECT_DOUBLE_EQ(parameter->getNormalized(), 0.25);
    struct Case
    {
        double value;
        double stored;
        bool changed;
    };
    // The cases build on one another, each starting from the value the last one stored. So 1.7 is
    // clamped to 1.0 and counts as a change from 0.5, while 2.0 is clamped to the same 1.0 and
    // does not. NaN leaves the stored 0.0 and announces nothing.
    const Case cases[] = {{0.25, 0.25, false},       {0.5, 0.5, true},  {1.7, 1.0, true},
                          {2.0, 1.0, false},         {-3.0, 0.0, true}, {0.0, 0.0, false},
                          {std::nan(""), 0.0, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        // The counter keeps running through the loop, so the difference is compared, not the
        // total.
        const int before = parameter->changes;
        EXPECT_EQ(parameter->setNormalized(c.value), c.changed) << c.value;
        EXPECT_DOUBLE_EQ(parameter->getNormalized(), c.stored) << c.value;
        EXPECT_EQ(parameter->changes - before, c.changed ? 1 : 0) << c.value;
    }
}

TEST(Vst3Support, ParameterTexts)
{
    // The step count of 1, the last argument, makes this a two-state parameter, shown as On and
    // Off instead of a number.
    IPtr<Parameter> toggle = owned(new Parameter(u"Bypass", 1, nullptr, 0.0, 1));
    String128 text{};
    toggle->toString(1.0, text);
    EXPECT_EQ(std::u16string(text), u"On");
    toggle->toString(0.0, text);
    EXPECT_EQ(std::u16string(text), u"Off");

    IPtr<Parameter> level = owned(new Parameter(u"Level", 2));
    level->setPrecision(2);
    // Two digits after the point round 0.126 up to 0.13.
    level->toString(0.126, text);
    EXPECT_EQ(std::u16string(text), u"0.13");
    ParamValue value = 0;
    EXPECT_TRUE(level->fromString(u"0.5", value));
    EXPECT_DOUBLE_EQ(value, 0.5);
    // Text that is not a number is refused instead of being read as 0.
    EXPECT_FALSE(level->fromString(u"loud", value));
}

TEST(Vst3Support, ParameterContainerOwnsAndFindsItsParameters)
{
    ParameterContainer container;
    // Raw pointers suffice because the container takes over the reference that new gives; the test
    // must not release them.
    auto* first = new Parameter(u"A", 10);
    auto* second = new Parameter(u"B", 20);
    EXPECT_EQ(container.addParameter(first), first);
    EXPECT_EQ(container.addParameter(second), second);
    EXPECT_EQ(container.addParameter(new Parameter(u"Again", 10)), nullptr); // taken id: refused and freed
    EXPECT_EQ(container.getParameterCount(), 2);
    EXPECT_EQ(container.getParameter(20), second);
    EXPECT_EQ(container.getParameter(30), nullptr);
    EXPECT_EQ(container.getParameterByIndex(1), second);
    EXPECT_EQ(container.getParameterByIndex(2), nullptr);
    EXPECT_TRUE(container.removeParameter(10));
    EXPECT_FALSE(container.removeParameter(10));
    // Removing the first entry moves the second from index 1 to 0, and the lookup by id has to
    // follow the move, as the next check shows.
    EXPECT_EQ(container.getParameterByIndex(0), second);
    EXPECT_EQ(container.getParameter(20), second);
    ParameterInfo info{};
    info.id = 5;
    info.defaultNormalizedValue = 0.5;
    // This overload builds the parameter itself, which starts at the default value given in the
    // info.
    Parameter* made = container.addParameter(info);
    ASSERT_NE(made, nullptr);
    EXPECT_DOUBLE_EQ(made->getNormalized(), 0.5);
    // The container held the last references, so the raw pointers above must not be used after
    // this.
    container.removeAll();
    EXPECT_EQ(container.getParameterCount(), 0);
}

TEST(Vst3Support, ControllerAnswersThroughItsParameters)
{
    IPtr<ZekTestEffect> effect = makeInitializedEffect();
    IEditController* controller = effect.get();
    ParameterInfo info{};
    // The 0 here is an index, whereas the calls further down take a parameter id. 9 is an id that
    // no parameter has.
    ASSERT_EQ(controller->getParameterInfo(0, info), kResultOk);
    EXPECT_EQ(std::u16string(info.title), u"Polarity");
    EXPECT_EQ(info.stepCount, 1);
    EXPECT_EQ(info.flags, ParameterInfo::kCanAutomate);
    EXPECT_EQ(controller->getParameterInfo(1, info), kResultFalse);

    String128 text{};
    EXPECT_EQ(controller->getParamStringByValue(0, 1.0, text), kResultOk);
    EXPECT_EQ(std::u16string(text), u"On");
    EXPECT_EQ(controller->getParamStringByValue(9, 1.0, text), kResultFalse);
    // A writable array, because the interface takes the text through a non-const pointer.
    char16 input[] = u"1";
    ParamValue value = 0;
    EXPECT_EQ(controller->getParamValueByString(0, input, value), kResultOk);
    EXPECT_EQ(controller->getParamValueByString(9, input, value), kResultFalse);
    EXPECT_DOUBLE_EQ(controller->normalizedParamToPlain(0, 0.3), 0.3);
    // With an unknown id the value comes back unchanged, since there is no parameter to convert
    // it.
    EXPECT_DOUBLE_EQ(controller->plainParamToNormalized(9, 0.3), 0.3);

    // The controller's value is its own: the processor's switch follows the block's parameter changes.
    EXPECT_EQ(controller->setParamNormalized(0, 1.0), kResultOk);
    EXPECT_FALSE(effect->isInverted());
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(0), 1.0);
    EXPECT_EQ(controller->setParamNormalized(9, 1.0), kResultFalse);
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(9), 0.0);
    EXPECT_EQ(controller->createView(ViewType::kEditor), nullptr);
    EXPECT_EQ(effect->setKnobMode(kLinearMode), kResultTrue);
    // The knob mode is read without an object: it is shared by all controllers in the process.
    EXPECT_EQ(EditController::getHostKnobMode(), kLinearMode);
    EXPECT_EQ(effect->setKnobMode(7), kResultFalse);
    // Being shared, the linear mode set above would otherwise carry over into later tests.
    effect->setKnobMode(kCircularMode);
}

TEST(Vst3Support, EditsReachTheComponentHandlerWhileOneIsSet)
{
    IPtr<ZekTestEffect> effect = makeInitializedEffect();
    // Without a handler there is nobody to tell, and the edit calls report that instead of
    // failing.
    EXPECT_EQ(effect->beginEdit(0), kResultFalse);
    IPtr<zek::test::vst3::ComponentHandler> handler = owned(new zek::test::vst3::ComponentHandler());
    EXPECT_EQ(effect->setComponentHandler(handler), kResultOk);
    EXPECT_EQ(handler->getRefCount(), 2);
    EXPECT_EQ(effect->beginEdit(0), kResultOk);
    EXPECT_EQ(effect->performEdit(0, 0.75), kResultOk);
    EXPECT_EQ(effect->endEdit(0), kResultOk);
    // Fatal on a mismatch, because the next lines index into the list.
    ASSERT_EQ(handler->calls.size(), 3u);
    EXPECT_EQ(handler->calls[1].name, "performEdit");
    EXPECT_DOUBLE_EQ(handler->calls[1].value, 0.75);
    // The handler is stored under one interface and asked for another, and both must lead to the
    // same object. The temporary pointer drops its reference at the end of the statement, so the
    // count checked below is not raised by it.
    EXPECT_EQ(FUnknownPtr<IUnitHandler>(effect->getComponentHandler()).get(),
              static_cast<IUnitHandler*>(handler.get()));
    effect->terminate();
    EXPECT_EQ(handler->getRefCount(), 1);
    EXPECT_EQ(effect->endEdit(0), kResultFalse);
}

TEST(Vst3Support, ConnectionPointKeepsOnePeer)
{
    IPtr<ZekTestEffect> first = makeInitializedEffect();
    IPtr<ZekTestEffect> second = makeInitializedEffect();
    IPtr<ZekTestEffect> third = makeInitializedEffect();
    EXPECT_EQ(first->connect(nullptr), kInvalidArgument);
    EXPECT_EQ(first->connect(second.get()), kResultOk);
    // A second peer is refused while one is connected, and only the connected peer can be
    // disconnected.
    EXPECT_EQ(first->connect(third.get()), kResultFalse);
    EXPECT_EQ(first->disconnect(third.get()), kResultFalse);
    EXPECT_EQ(first->disconnect(second.get()), kResultOk);
    // Disconnecting leaves no reference behind on the former peer.
    EXPECT_EQ(second->getRefCount(), 1);
    EXPECT_EQ(first->notify(nullptr), kInvalidArgument);
}

namespace
{
// Serves twice: its value counts the effects made, and its address is the context that the factory
// must hand to the create function unchanged.
int instancesMade = 0;
FUnknown* makeEffect(void* context)
{
    ++instancesMade;
    EXPECT_EQ(context, &instancesMade);
    // The cast names one of several paths to FUnknown; a direct conversion would be ambiguous.
    return static_cast<IAudioProcessor*>(new ZekTestEffect());
}
// A create function that fails, to see how the factory reports it.
FUnknown* makeNothing(void*)
{
    return nullptr;
}
} // namespace

TEST(Vst3Support, FactoryPublishesAndCreatesItsClasses)
{
    PFactoryInfo factoryInfo{};
    strncpy8(factoryInfo.vendor, "Zekoran", sizeof factoryInfo.vendor);
    factoryInfo.flags = PFactoryInfo::kUnicode;
    auto* factory = new CPluginFactory(factoryInfo);
    // Set by hand here, because the factory is built without the module's entry point. The last
    // check expects its destruction to clear the pointer.
    gPluginFactory = factory;

    PClassInfo2 info{};
    copyTUID(info.cid, ZekTestEffect::kClassId);
    info.cardinality = PClassInfo::kManyInstances;
    strncpy8(info.category, kVstAudioEffectClass, sizeof info.category);
    // The name is "Grüße" in UTF-8. The literal is split before the final e because e is a hex
    // digit and would otherwise be read as part of the escape \x9F.
    strncpy8(info.name,
             "Gr\xC3\xBC\xC3\x9F"
             "e",
             sizeof info.name);
    strncpy8(info.version, "1.2.3", sizeof info.version);
    EXPECT_TRUE(factory->registerClass(&info, makeEffect, &instancesMade));
    // A class id can be registered only once.
    EXPECT_FALSE(factory->registerClass(&info, makeEffect, &instancesMade));
    PClassInfo other{};
    // One non-zero byte is enough to tell this id from the effect's.
    other.cid[0] = 1;
    strncpy8(other.name, "Empty", sizeof other.name);
    EXPECT_TRUE(factory->registerClass(&other, makeNothing));
    EXPECT_EQ(factory->countClasses(), 2);

    PFactoryInfo readInfo{};
    EXPECT_EQ(factory->getFactoryInfo(&readInfo), kResultOk);
    EXPECT_STREQ(readInfo.vendor, "Zekoran");
    EXPECT_EQ(readInfo.flags, PFactoryInfo::kUnicode);
    PClassInfo plain{};
    // The class was registered with the larger PClassInfo2 and must also be readable through the
    // shorter struct.
    EXPECT_EQ(factory->getClassInfo(0, &plain), kResultOk);
    // Compared with the literal text instead of the constant, so a change to the constant would
    // show up here.
    EXPECT_STREQ(plain.category, "Audio Module Class");
    EXPECT_EQ(factory->getClassInfo(2, &plain), kInvalidArgument);
    PClassInfoW wide{};
    EXPECT_EQ(factory->getClassInfoUnicode(0, &wide), kResultOk);
    // The UTF-8 name has to be decoded into UTF-16, not widened byte by byte, or each of the two
    // special letters would become two characters.
    EXPECT_EQ(std::u16string(wide.name), u"Grüße");
    EXPECT_EQ(std::u16string(wide.version), u"1.2.3");
    EXPECT_TRUE(iidEqual(wide.cid, ZekTestEffect::kClassId));

    void* obj = nullptr;
    EXPECT_EQ(factory->createInstance(ZekTestEffect::kClassId, IComponent::iid, &obj), kResultOk);
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(instancesMade, 1);
    auto* component = static_cast<IComponent*>(obj);
    EXPECT_EQ(component->release(), 0u); // the caller's reference was the only one
    obj = reinterpret_cast<void*>(0x1);
    // The class is known, but the effect has no such interface. The non-null start value shows
    // that the pointer is cleared on this failure too.
    EXPECT_EQ(factory->createInstance(ZekTestEffect::kClassId, IPlugView::iid, &obj), kNoInterface);
    EXPECT_EQ(obj, nullptr);
    // A registered class whose create function returns null is reported as kOutOfMemory, while an
    // unregistered id gives kNoInterface.
    EXPECT_EQ(factory->createInstance(other.cid, IComponent::iid, &obj), kOutOfMemory);
    TUID unknown = {9};
    EXPECT_EQ(factory->createInstance(unknown, IComponent::iid, &obj), kNoInterface);
    EXPECT_EQ(factory->createInstance(unknown, IComponent::iid, nullptr), kInvalidArgument);

    FUnknownPtr<IPluginFactory3> factory3(factory);
    EXPECT_TRUE(factory3);
    // Gives back the reference the lookup took. Without this the release below would return 1 and
    // the factory would live on.
    factory3 = FUnknownPtr<IPluginFactory3>(nullptr);
    EXPECT_EQ(factory->release(), 0u);
    EXPECT_EQ(gPluginFactory, nullptr);
}

namespace
{
class RecordingController : public EditController
{
public:
    void editorAttached(EditorView*) override { events += "attached "; }
    void editorRemoved(EditorView*) override { events += "removed "; }
    void editorDestroyed(EditorView*) override { events += "destroyed"; }
    // The callbacks append to one string, so a single comparison checks which ones came and in
    // what order.
    std::string events;
};

class Frame : public FObject, public IPlugFrame
{
public:
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        return FObject::queryInterface(iid, obj);
    }
    // Both bases declare the reference methods. Forwarding them to FObject gives the frame one
    // count, whichever base it is called through.
    uint32 PLUGIN_API addRef() override { return FObject::addRef(); }
    uint32 PLUGIN_API release() override { return FObject::release(); }
    tresult PLUGIN_API resizeView(IPlugView*, ViewRect*) override { return kResultOk; }
};
} // namespace

TEST(Vst3Support, EditorViewKeepsItsControllerAndReportsItsLife)
{
    IPtr<RecordingController> controller = owned(new RecordingController());
    IPtr<Frame> frame = owned(new Frame());
    {
        // The inner scope ends the view's life before the final checks, which look at what its
        // destruction leaves behind.
        ViewRect size{0, 0, 400, 300};
        IPtr<EditorView> view = owned(new EditorView(controller, &size));
        // The view keeps its controller alive by holding a reference of its own.
        EXPECT_EQ(controller->getRefCount(), 2);
        IPlugView* plugView = view.get();
        EXPECT_EQ(plugView->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kNotImplemented);
        // Only its address matters: it serves as the window handle and has to be handed back
        // unchanged.
        int parent = 0;
        EXPECT_EQ(plugView->attached(&parent, kPlatformTypeX11EmbedWindowID), kResultOk);
        EXPECT_EQ(view->getSystemWindow(), &parent);
        EXPECT_EQ(plugView->setFrame(frame), kResultTrue);
        EXPECT_EQ(frame->getRefCount(), 2);
        ViewRect rect{};
        EXPECT_EQ(plugView->getSize(&rect), kResultTrue);
        EXPECT_EQ(rect.getWidth(), 400);
        ViewRect bigger{0, 0, 800, 600};
        EXPECT_EQ(plugView->onSize(&bigger), kResultTrue);
        EXPECT_EQ(view->getRect().getHeight(), 600);
        EXPECT_EQ(plugView->getSize(nullptr), kInvalidArgument);
        EXPECT_EQ(plugView->onWheel(1.0f), kResultFalse);
        EXPECT_EQ(plugView->canResize(), kResultFalse);
        EXPECT_EQ(plugView->removed(), kResultOk);
        EXPECT_FALSE(view->isAttached());
        void* obj = nullptr;
        EXPECT_EQ(view->queryInterface(IPlugView::iid, &obj), kResultOk);
        EXPECT_EQ(obj, plugView);
        // Returns the reference queryInterface added. If it stayed, the view would survive the
        // scope and "destroyed" would be missing from the events.
        plugView->release();
    }
    EXPECT_EQ(controller->events, "attached removed destroyed");
    EXPECT_EQ(controller->getRefCount(), 1);
    // The view had taken a reference to the frame in setFrame and must have dropped it by the time
    // it is destroyed.
    EXPECT_EQ(frame->getRefCount(), 1);
}

TEST(Vst3Support, ModuleEntryAndExitAreCounted)
{
    int first = 0;
    int second = 0;
    // Holds only if nothing else in the process has an entry open at this point.
    EXPECT_EQ(getModuleHandle(), nullptr);
    EXPECT_TRUE(ModuleEntry(&first));
    EXPECT_TRUE(ModuleEntry(&second)); // nested: the first handle stays
    EXPECT_EQ(getModuleHandle(), &first);
    // The count goes 1, 2, then back to 1 here, so the handle remains until the second exit brings
    // it to 0.
    EXPECT_TRUE(ModuleExit());
    EXPECT_EQ(getModuleHandle(), &first);
    EXPECT_TRUE(ModuleExit());
    EXPECT_EQ(getModuleHandle(), nullptr);
    EXPECT_FALSE(ModuleExit()); // an unmatched exit is refused, not counted below zero
    // With the count back at zero, the next entry counts as a first one and its handle is taken.
    EXPECT_TRUE(ModuleEntry(&second));
    EXPECT_EQ(getModuleHandle(), &second);
    EXPECT_TRUE(ModuleExit());
    EXPECT_TRUE(bundleEntry(nullptr));
    EXPECT_TRUE(bundleExit());
}
