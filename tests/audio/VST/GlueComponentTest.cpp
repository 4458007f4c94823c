// The factory, the component and controller, the unit and program list, the parameters and the host slots.
#include "AudioVST3Factory.h"
#include "Base/CPluginFactory.h"
#include "Base/UString.h"
#include "CAudioParamRegistry.h"
#include "CAudioWrapperVST3Editor.h"
#include "GlueTestSupport.h"

#include <cmath>
#include <cstring>

namespace zek::test
{
namespace
{

// Each test starts from this fixture's own GlueData and builds its instance as a local in the test
// body, so the data exists before the instance is initialised and outlives it.
class GlueComponentTest : public ::testing::Test
{
protected:
    GlueData data;
};

TEST_F(GlueComponentTest, FactoryPublishesTheProjectAndIsSharedWhileItLives)
{
    // The pointer is raw, so the test owns the reference this call hands out. The counts 1 and 0
    // checked further down are measured against it.
    IPluginFactory* factory = audioVST3PluginFactory();
    ASSERT_NE(factory, nullptr);
    PFactoryInfo info{};
    ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
    EXPECT_STREQ(info.vendor, "Zekoran");
    EXPECT_STREQ(info.url, "https://www.zekoran.com");
    EXPECT_STREQ(info.email, "support@zekoran.com");
    EXPECT_EQ(info.flags, 16);

    ASSERT_EQ(factory->countClasses(), 1);
    IPtr<IPluginFactory2> factory2 = FUnknownPtr<IPluginFactory2>(factory);
    ASSERT_TRUE(factory2);
    PClassInfo2 cls{};
    ASSERT_EQ(factory2->getClassInfo2(0, &cls), kResultOk);
    EXPECT_STREQ(cls.name, "LMN-226");
    EXPECT_STREQ(cls.category, "Audio Module Class");
    EXPECT_STREQ(cls.subCategories, "Fx|Tools");
    EXPECT_STREQ(cls.version, "2.13");
    EXPECT_STREQ(cls.sdkVersion, "VST 3.6.5");
    // The class leaves its own vendor field empty; the vendor name is carried by the factory info
    // checked above.
    EXPECT_STREQ(cls.vendor, "");
    // This is the SDK's kManyInstances: the host may create as many instances as it likes.
    EXPECT_EQ(cls.cardinality, 0x7FFFFFFF);
    EXPECT_EQ(cls.classFlags, 0u);
    // The queried IPluginFactory2 holds a reference of its own. Dropping it here leaves just the
    // one from the first call; otherwise the releases below would return 2 and 1 instead of 1 and
    // 0.
    factory2 = nullptr;
    const uint8_t expected[16] = {0x7A, 0x3E, 0x51, 0xC2, 0x9B, 0x04, 0x4F, 0x6D,
                                  0xA1, 0xE8, 0x2C, 0x5D, 0x90, 0xB3, 0xF4, 0x17};
    EXPECT_EQ(std::memcmp(cls.cid, expected, 16), 0);

    // A second call while it lives: the same factory, one more reference.
    IPluginFactory* again = audioVST3PluginFactory();
    EXPECT_EQ(again, factory);
    EXPECT_EQ(again->release(), 1u);

    // Built again after the host released it: the records keep their first values.
    data.set("app-name", "Renamed");
    // The count reaches 0, which also clears gPluginFactory, so the next call has to build a new
    // factory. The name was changed beforehand to show that this second build does not read it
    // again.
    EXPECT_EQ(factory->release(), 0u);
    EXPECT_EQ(gPluginFactory, nullptr);
    IPluginFactory* rebuilt = audioVST3PluginFactory();
    ASSERT_NE(rebuilt, nullptr);
    PClassInfo first{};
    ASSERT_EQ(rebuilt->getClassInfo(0, &first), kResultOk);
    EXPECT_STREQ(first.name, "LMN-226");

    // An instance comes from the published class id.
    void* obj = nullptr;
    // The class id is passed as its 16 raw bytes behind a char pointer, not as text.
    ASSERT_EQ(rebuilt->createInstance(reinterpret_cast<const char*>(expected), IAudioProcessor::iid, &obj),
              kResultOk);
    ASSERT_NE(obj, nullptr);
    // The void pointer holds the interface that was asked for, so it must be cast back to exactly
    // IAudioProcessor; with several base classes another type could point at the wrong part of the
    // object.
    static_cast<IAudioProcessor*>(obj)->release();
    // The live factory must go before the class id is broken: while one lives, the call returns it
    // as it is and the bad id would not be looked at.
    rebuilt->release();

    // A broken class id: no factory, and nothing kept, so that a repaired one works.
    data.set("plugin-uuid", "7A3E51C2-9B04-4F6D-A1E8-2C5D90B3F4");
    // The last group has 10 digits instead of 12, so the text gives 15 bytes where 16 are needed.
    EXPECT_EQ(audioVST3PluginFactory(), nullptr);
    EXPECT_EQ(gPluginFactory, nullptr);
    data.set("plugin-uuid", "7a3e51c2-9b04-4f6d-a1e8-2c5d90b3f417");
    IPluginFactory* repaired = audioVST3PluginFactory();
    ASSERT_NE(repaired, nullptr);
    repaired->release();
}

TEST(GlueClassId, ParsesInTextOrderAndRefusesBadDigits)
{
    // The first three texts give the same id, since letter case and the separator characters do
    // not matter. The refused ones have a G as the last digit, lack the last digit (35 characters
    // instead of 36), or are empty.
    struct Case
    {
        const char* text;
        bool ok;
    } cases[] = {
        {"5C5B92D6-170E-48C5-95A1-CC14FCC4AC70", true},
        {"5c5b92d6-170e-48c5-95a1-cc14fcc4ac70", true},
        {"5C5B92D6x170Ey48C5z95A1#CC14FCC4AC70", true}, // dash positions are not looked at
        {"5C5B92D6-170E-48C5-95A1-CC14FCC4AC7G", false},
        {"5C5B92D6-170E-48C5-95A1-CC14FCC4AC7", false},
        {"", false},
    };
    // Digit pairs are taken from left to right: 5C5B92D6 becomes 5C 5B 92 D6, without the byte
    // swapping of the first three groups that a Windows GUID has in memory.
    const uint8_t expected[16] = {0x5C, 0x5B, 0x92, 0xD6, 0x17, 0x0E, 0x48, 0xC5,
                                  0x95, 0xA1, 0xCC, 0x14, 0xFC, 0xC4, 0xAC, 0x70};
    for (const Case& c : cases)
    {
        uint8_t bytes[16] = {};
        EXPECT_EQ(audioVST3ParseClassId(CString(c.text), bytes), c.ok) << c.text;
        if (c.ok)
        {
            EXPECT_EQ(std::memcmp(bytes, expected, 16), 0) << c.text;
        }
    }
}

TEST_F(GlueComponentTest, InitializeTerminateInitializePublishesTwiceOverOneStart)
{
    GlueInstance<> instance;
    ASSERT_EQ(instance.result, kResultOk);
    // Taken before the first terminate, so that the second pass can tell a root that was kept from
    // one that was built anew.
    CObject* root = instance->rootObject();
    ASSERT_NE(root, nullptr);

    // The first pass checks what the initialize made by GlueInstance published, the second what
    // the initialize at the end of the first pass published. The loop ends initialised, the state
    // it began in.
    for (int pass = 0; pass < 2; ++pass)
    {
        SCOPED_TRACE(pass);
        ASSERT_EQ(instance->getBusCount(kAudio, kInput), 2);
        ASSERT_EQ(instance->getBusCount(kAudio, kOutput), 1);
        ASSERT_EQ(instance->getBusCount(kEvent, kInput), 1);
        BusInfo bus{};
        ASSERT_EQ(instance->getBusInfo(kAudio, kInput, 0, bus), kResultOk);
        EXPECT_EQ(text16(bus.name), "Audio In");
        EXPECT_EQ(bus.busType, kMain);
        EXPECT_EQ(bus.flags, uint32(BusInfo::kDefaultActive));
        EXPECT_EQ(bus.channelCount, 2);
        ASSERT_EQ(instance->getBusInfo(kAudio, kInput, 1, bus), kResultOk);
        EXPECT_EQ(text16(bus.name), "Sidechain");
        EXPECT_EQ(bus.busType, kAux);
        // Without kDefaultActive the sidechain stays off until the host activates it, unlike the
        // main input.
        EXPECT_EQ(bus.flags, 0u);
        ASSERT_EQ(instance->getBusInfo(kAudio, kOutput, 0, bus), kResultOk);
        EXPECT_EQ(text16(bus.name), "Audio Out");
        ASSERT_EQ(instance->getBusInfo(kEvent, kInput, 0, bus), kResultOk);
        EXPECT_EQ(text16(bus.name), "MIDI In");
        EXPECT_EQ(bus.channelCount, 1);
        // Four exported parameters, ids 0 to 3, and the program parameter.
        EXPECT_EQ(instance->getParameterCount(), 5);
        EXPECT_EQ(instance->rootObject(), root); // the wrapper started once

        // A second initialize without terminate is refused by the layer.
        EXPECT_EQ(instance->initialize(instance.context()), kResultFalse);
        ASSERT_EQ(instance->terminate(), kResultOk);
        // Terminate has to empty the lists, because the next initialize adds to them again: buses
        // left behind would show up as four audio inputs in the second pass.
        EXPECT_EQ(instance->getBusCount(kAudio, kInput), 0);
        EXPECT_EQ(instance->getParameterCount(), 0);
        ASSERT_EQ(instance->initialize(instance.context()), kResultOk);
    }
}

TEST_F(GlueComponentTest, FailedStartIsRefusedAndALaterInitializeRetries)
{
    data.set("app-name", "");
    // Made by hand instead of through GlueInstance, because initialize has to fail once and then
    // be called again on the same object. The test owns the reference and releases it at the end.
    auto* instance = new CGlueProbe();
    auto host = owned(new zek::test::vst3::HostApplication());
    FUnknown* context = static_cast<IHostApplication*>(host.get());
    EXPECT_EQ(instance->initialize(context), kResultFalse);
    EXPECT_FALSE(instance->initialisedOnce());
    EXPECT_EQ(instance->getBusCount(kAudio, kInput), 0);
    EXPECT_EQ(instance->getParameterCount(), 0);
    EXPECT_EQ(instance->createView("editor"), nullptr);
    data.set("app-name", "LMN-226");
    // There is no terminate in between: a failed initialize must not leave the instance counted as
    // initialised, or this call would be refused like a second initialize on a running one.
    EXPECT_EQ(instance->initialize(context), kResultOk);
    EXPECT_TRUE(instance->initialisedOnce());
    EXPECT_EQ(instance->getParameterCount(), 5);
    instance->terminate();
    instance->release();
}

TEST_F(GlueComponentTest, ParametersCarryTheirFlagsAndTheProgramList)
{
    GlueInstance<> instance;
    ASSERT_EQ(instance.result, kResultOk);
    // The index is the place in the list, the id is what the value calls take: the program
    // parameter is index 4 but id 999. Flags 0x10001 are kIsBypass and kCanAutomate, 0x8008 are
    // kIsProgramChange and kIsList, so programs cannot be automated. The step count is the number
    // of states less one: 19 for 20 programs, 1 for a switch, 0 for a continuous value. Of the two
    // titles that differ in case, just id 0 is the host's bypass.
    struct Row
    {
        int32 index;
        ParamID id;
        const char* title;
        int32 flags;
        int32 steps;
    } rows[] = {
        {0, 0, "Bypass", 0x10001, 1}, {1, 1, "Invert", 1, 0},          {2, 2, "Delay", 1, 0},
        {3, 3, "bypass", 1, 0},       {4, 999, "Program", 0x8008, 19},
    };
    for (const Row& r : rows)
    {
        ParameterInfo info{};
        ASSERT_EQ(instance->getParameterInfo(r.index, info), kResultTrue);
        EXPECT_EQ(info.id, r.id);
        EXPECT_EQ(text16(info.title), r.title);
        EXPECT_EQ(info.flags, r.flags) << r.title;
        EXPECT_EQ(info.stepCount, r.steps) << r.title;
        EXPECT_EQ(info.unitId, kRootUnitId);
        EXPECT_EQ(text16(info.shortTitle), "");
    }
    ParameterInfo delay{};
    ASSERT_EQ(instance->getParameterInfo(2, delay), kResultTrue);
    EXPECT_EQ(text16(delay.units), "smp");

    // 20 programs: 0.5 selects program 10 (9.5 rounded away from zero).
    ASSERT_EQ(instance->setParamNormalized(999, 0.5), kResultOk);
    CAudioParamRegistry* registry = masterRegistry(instance.get());
    ASSERT_NE(registry, nullptr);
    EXPECT_EQ(registry->getCurrentProgram(), 10);
    // The stored delay shows which program was loaded: program 10 holds 0.1, as program 19 holds
    // 0.19.
    EXPECT_EQ(instance->getParamNormalized(2), 0.1); // the program's delay
    String128 name{};
    ASSERT_EQ(instance->getParamStringByValue(999, 1.0, name), kResultTrue);
    EXPECT_EQ(text16(name), "Bank 3:Program 19");
    ParamValue value = -1;
    char16 programText[] = u"Init";
    // Although "Init" is the name of program 0, names are not turned back into values.
    EXPECT_EQ(instance->getParamValueByString(999, programText, value), kResultFalse);
    // Text the converter does not read is refused, never taken as the default.
    char16 anyText[] = u"not a number";
    EXPECT_EQ(instance->getParamValueByString(1, anyText, value), kResultFalse);

    // Conversions clamp to the parameter's range, and NaN stands for the current value.
    ASSERT_EQ(instance->setParamNormalized(2, 0.25), kResultOk);
    // The ends are read from the method itself, so the test does not depend on the delay's plain
    // range.
    const ParamValue top = instance->normalizedParamToPlain(2, 1.0);
    const ParamValue bottom = instance->normalizedParamToPlain(2, 0.0);
    EXPECT_EQ(instance->normalizedParamToPlain(2, 2.0), top);
    EXPECT_EQ(instance->normalizedParamToPlain(2, -1e30), bottom);
    EXPECT_EQ(instance->normalizedParamToPlain(2, std::nan("")), instance->normalizedParamToPlain(2, 0.25));
    EXPECT_EQ(instance->plainParamToNormalized(2, 1e30), 1.0);
    EXPECT_EQ(instance->plainParamToNormalized(2, -1e30), 0.0);
    EXPECT_EQ(instance->plainParamToNormalized(2, std::nan("")), 0.25);
    EXPECT_EQ(instance->plainParamToNormalized(1, 2.0), 1.0);

    // Hostile values: out of range is clamped, NaN is refused and changes nothing.
    ASSERT_EQ(instance->setParamNormalized(1, 1.7), kResultOk);
    EXPECT_EQ(instance->getParamNormalized(1), 1.0);
    // Setting differs from converting here: a conversion answers NaN with the current value, while
    // the setter reports failure.
    EXPECT_EQ(instance->setParamNormalized(1, std::nan("")), kResultFalse);
    EXPECT_EQ(instance->getParamNormalized(1), 1.0);
    // Infinity is still an ordered value, so it is clamped to the lower end and accepted, unlike
    // NaN.
    ASSERT_EQ(instance->setParamNormalized(2, -INFINITY), kResultOk);
    EXPECT_EQ(instance->getParamNormalized(2), 0.0);
}

TEST_F(GlueComponentTest, UnitInfoAnswersTheRootUnitAndProgramNames)
{
    GlueInstance<> instance;
    ASSERT_EQ(instance.result, kResultOk);
    // The instance inherits FUnknown through several interfaces, so the cast picks one path;
    // without it the conversion would be ambiguous.
    IPtr<IUnitInfo> units = FUnknownPtr<IUnitInfo>(static_cast<IAudioProcessor*>(instance.get()));
    ASSERT_TRUE(units);
    IPtr<ChannelContext::IInfoListener> listener =
        FUnknownPtr<ChannelContext::IInfoListener>(static_cast<IAudioProcessor*>(instance.get()));
    ASSERT_TRUE(listener);
    EXPECT_EQ(units->getUnitCount(), 1);
    UnitInfo unit{};
    ASSERT_EQ(units->getUnitInfo(0, unit), kResultOk);
    EXPECT_EQ(unit.id, 0);
    EXPECT_EQ(unit.parentUnitId, -1);
    EXPECT_EQ(text16(unit.name), "Root");
    // The same 999 is the id of the program parameter, which lets a host match the parameter, the
    // unit and the list.
    EXPECT_EQ(unit.programListId, 999);
    EXPECT_EQ(units->getUnitInfo(1, unit), kResultFalse);
    EXPECT_EQ(units->getProgramListCount(), 1);
    ProgramListInfo list{};
    ASSERT_EQ(units->getProgramListInfo(0, list), kResultOk);
    EXPECT_EQ(list.id, 999);
    EXPECT_EQ(text16(list.name), "Programs");
    EXPECT_EQ(list.programCount, 20);
    EXPECT_EQ(units->getProgramListInfo(1, list), kResultFalse);
    struct Name
    {
        int32 index;
        const char* text;
    } names[] = {{0, "Init"}, {1, "Plain name"}, {2, "Leading colon"}, {19, "Bank 3:Program 19"}, {20, ""}};
    // Index 20 is one past the last program: it is answered with kResultOk and an empty name,
    // whereas an unknown list id, as below, is refused.
    for (const Name& n : names)
    {
        String128 name{};
        ASSERT_EQ(units->getProgramName(999, n.index, name), kResultOk);
        EXPECT_EQ(text16(name), n.text);
    }
    String128 name{};
    EXPECT_EQ(units->getProgramName(1, 0, name), kResultFalse);
    EXPECT_EQ(units->getProgramInfo(999, 0, "x", name), kResultFalse);
    EXPECT_EQ(units->hasProgramPitchNames(999, 0), kResultFalse);
    EXPECT_EQ(units->getProgramPitchName(999, 0, 60, name), kResultFalse);
    EXPECT_EQ(units->selectUnit(1), kResultFalse);
    // The refused selection of unit 1 has left the root unit selected.
    EXPECT_EQ(units->getSelectedUnit(), 0);
    EXPECT_EQ(units->selectUnit(0), kResultOk);
    UnitID byBus = 0;
    EXPECT_EQ(units->getUnitByBus(kAudio, kInput, 0, 0, byBus), kResultFalse);
    EXPECT_EQ(units->setUnitProgramData(999, 0, nullptr), kResultFalse);
}

TEST(GlueProgramParameter, OneProgramOrNoneHasNothingToStep)
{
    GlueData data;
    CObject* registry = CAudioParamRegistry::create();
    auto* param =
        new CAudioWrapperVST3ProgramParameter(999, static_cast<CAudioParamRegistry*>(registry), nullptr);
    EXPECT_EQ(param->getInfo().stepCount, 0);
    EXPECT_EQ(param->toPlain(0.7), 0.0);
    // With no steps there is nothing to divide by: 3.0 has to give 0, where a plain 3/0 would be
    // infinite.
    EXPECT_EQ(param->toNormalized(3.0), 0.0);
    EXPECT_EQ(param->programOf(1.0), 0);
    // The parameter goes before the registry it was given a pointer to.
    param->release();
    registry->release();
}

TEST_F(GlueComponentTest, HostSlotsReportChangesMadeInsideThePlugIn)
{
    GlueInstance<> instance;
    ASSERT_EQ(instance.result, kResultOk);
    auto& calls = instance.handler->calls;
    calls.clear();
    ASSERT_TRUE(instance->hostNotificationsOn());
    // A change made inside the plug-in must do two things: update the controller's own value and
    // reach the host, here as a single performEdit without beginEdit and endEdit around it.
    instance->onExtParamChanged(2, 0.25);
    EXPECT_EQ(instance->getParamNormalized(2), 0.25);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].name, "performEdit");
    EXPECT_EQ(calls[0].id, 2);
    EXPECT_EQ(calls[0].value, 0.25);

    calls.clear();
    CAudioParamRegistry* registry = masterRegistry(instance.get());
    ASSERT_NE(registry, nullptr);
    // A program chosen inside the plug-in (the registry notifies the instance).
    registry->setCurrentProgram(19, nullptr);
    EXPECT_EQ(instance->getParamNormalized(999), 1.0);
    // The program's values reach the host first, as changes of the exported parameters (the delay to the
    // program's 0.19); then the program parameter's edit and the list change.
    ASSERT_EQ(calls.size(), 8u);
    bool delaySeen = false;
    // The order of the four exported parameters is left open, so the loop checks the kind of call
    // and the id range and looks for the delay among them.
    for (size_t k = 0; k < 4; ++k)
    {
        EXPECT_EQ(calls[k].name, "performEdit");
        EXPECT_LT(calls[k].id, 4u);
        delaySeen = delaySeen || (calls[k].id == 2 && calls[k].value == 0.19);
    }
    EXPECT_TRUE(delaySeen);
    EXPECT_EQ(instance->getParamNormalized(2), 0.19);
    EXPECT_EQ(calls[4].name, "beginEdit");
    EXPECT_EQ(calls[5].name, "performEdit");
    // Program 19 of 0 to 19 is 19/19, the top of the normalised range.
    EXPECT_EQ(calls[5].value, 1.0);
    EXPECT_EQ(calls[6].name, "endEdit");
    for (size_t k = 4; k < 7; ++k)
        EXPECT_EQ(calls[k].id, 999u);
    EXPECT_EQ(calls[7].name, "notifyProgramListChange");
    EXPECT_EQ(calls[7].id, 999u);
    // This is the SDK's kAllProgramInvalid: the host is to read the whole list again, not one
    // program.
    EXPECT_EQ(calls[7].value, -1);
}

TEST_F(GlueComponentTest, ChannelContextNameBecomesTheTrackName)
{
    GlueInstance<> instance;
    ASSERT_EQ(instance.result, kResultOk);
    CAudioParam* trackName = liveParam(instance.get(), "plugin.modMain.host-track-name");
    ASSERT_NE(trackName, nullptr);
    auto list = owned(new zek::test::vst3::AttributeList());
    EXPECT_EQ(instance->setChannelContextInfos(nullptr), kResultOk);
    EXPECT_EQ(instance->setChannelContextInfos(list), kResultOk); // no name: nothing changes
    EXPECT_EQ(textAt(trackName), "");
    char16 name[] = u"Gtr \u8001";
    list->setString("channel name", name);
    EXPECT_EQ(instance->setChannelContextInfos(list), kResultOk);
    const std::string got = textAt(trackName);
    // The last character would take three bytes in UTF-8, yet the stored name is 5 bytes long, so
    // it becomes a single byte. The test fixes the length and the plain part, not which byte that
    // is.
    EXPECT_EQ(got.substr(0, 4), "Gtr ");
    EXPECT_EQ(got.size(), 5u);

    // A name longer than the host's buffer of 128 units is taken as far as the buffer holds it.
    std::u16string longName(300, u'x');
    list->setString("channel name", longName.data());
    EXPECT_EQ(instance->setChannelContextInfos(list), kResultOk);
    // 127 characters and the terminating zero fill the 128 units.
    EXPECT_EQ(textAt(trackName), std::string(127, 'x'));
}

TEST_F(GlueComponentTest, AnswersTheRunTimeClassQueries)
{
    GlueInstance<> instance;
    ASSERT_EQ(instance.result, kResultOk);
    CAudioWrapperVST3* base = instance.get();
    EXPECT_TRUE(base->isA("CAudioWrapperVST3"));
    for (const char* name : {"SingleComponentEffect", "EditController", "ComponentBase", "FObject"})
        EXPECT_TRUE(base->isTypeOf(name, true)) << name;
    // With false the base classes are not searched, so a base's name no longer matches.
    EXPECT_FALSE(base->isTypeOf("EditController", false));
    EXPECT_EQ(FCast<CAudioWrapperVST3>(static_cast<FObject*>(static_cast<EditController*>(base))), base);
    const uint32 before = base->getRefCount();
    void* obj = nullptr;
    ASSERT_EQ(base->queryInterface(IAudioProcessor::iid, &obj), kResultOk);
    // The pointer must be the IAudioProcessor part of this same object, not a separate one, and it
    // comes with one reference, given back below.
    EXPECT_EQ(obj, static_cast<IAudioProcessor*>(base));
    EXPECT_EQ(uint32(base->getRefCount()), before + 1);
    static_cast<IAudioProcessor*>(obj)->release();
}

// A content that is never opened: what createView needs registered.
class CUnusedContent : public CAudioWrapperVST3EditorContentFactory
{
public:
    CAudioWrapperVST3EditorContent* create() noexcept override { return nullptr; }
};

TEST_F(GlueComponentTest, CreateViewOnlyForTheEditorWhenEnabled)
{
    GlueInstance<> instance;
    ASSERT_EQ(instance.result, kResultOk);
    CUnusedContent content;
    // The content factory and the editor switch are static and so shared with other tests in the
    // process. The content is a local passed by pointer, which is why both are reset at the end.
    CAudioWrapperVST3Editor::setContentFactory(&content);
    // The conditions are tried one at a time: first a content with the editor off, then the editor
    // on without a content, then both with a wrong name, so each refusal has one cause.
    CAudioWrapperVST3::setEditorEnabled(false);
    EXPECT_EQ(instance->createView("editor"), nullptr);
    CAudioWrapperVST3::setEditorEnabled(true);
    CAudioWrapperVST3Editor::setContentFactory(nullptr);
    EXPECT_EQ(instance->createView("editor"), nullptr); // no content registered
    CAudioWrapperVST3Editor::setContentFactory(&content);
    EXPECT_EQ(instance->createView("other"), nullptr);
    EXPECT_EQ(instance->createView(nullptr), nullptr);
    IPlugView* view = instance->createView("editor");
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->isPlatformTypeSupported("X11EmbedWindowID"), kResultTrue);
    EXPECT_EQ(view->isPlatformTypeSupported("NSView"), kResultFalse);
    EXPECT_EQ(view->onWheel(1.0f), kResultOk);
    IPtr<IPlugViewContentScaleSupport> scale = FUnknownPtr<IPlugViewContentScaleSupport>(view);
    ASSERT_TRUE(scale);
    EXPECT_EQ(scale->setContentScaleFactor(2.0f), kResultTrue);
    EXPECT_EQ(view->canResize(), kResultFalse);
    ViewRect rect{0, 0, 500, 400};
    EXPECT_EQ(view->checkSizeConstraint(&rect), kResultFalse); // no minimums in the project
    view->release();
    CAudioWrapperVST3::setEditorEnabled(false);
    CAudioWrapperVST3Editor::setContentFactory(nullptr);
}

} // namespace
} // namespace zek::test
