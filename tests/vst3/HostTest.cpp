// The in-house test host over the test effect's real bundle: exported symbols, factory and class
// information, the whole call sequence, sample-accurate processing in 32 and 64 bits, and state.
#include "HostSequence.h"
#include "Module.h"
#include "Plugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <dlfcn.h>
#include <sstream>

using namespace zek::test::vst3;

namespace
{

// Delay in samples from input to output. The expected signal is shifted by it, and the
// call-sequence test compares it with the latency the effect reports.
constexpr int kLatency = 64;
constexpr ParamID kPolarity = 0;

// Owns a loaded module together with an instance made from it. Either pointer can be null after a
// failed load, so tests check plugin before they use it.
struct Loaded
{
    std::unique_ptr<Module> module;
    std::unique_ptr<Plugin> plugin;

    Loaded() = default;
    // The destructor below suppresses the implicit move constructor, so it is requested here to
    // let load() return by value. A moved-from object holds two null pointers, and its destructor
    // then does nothing.
    Loaded(Loaded&&) = default;
    ~Loaded()
    {
        plugin.reset(); // instances go before their module
        module.reset();
    }
};

// Loads the bundle and creates its first audio effect. Failures are recorded with EXPECT, because
// ASSERT works only in functions returning void, and the result then comes back with a null
// plugin. Callers therefore start with ASSERT_TRUE(loaded.plugin).
Loaded load()
{
    Loaded loaded;
    std::string error;
    loaded.module = Module::load(ZEK_TEST_EFFECT_BUNDLE, error);
    EXPECT_TRUE(loaded.module) << error;
    if (loaded.module)
    {
        const ClassInfo* effect = loaded.module->findAudioEffect();
        EXPECT_NE(effect, nullptr);
        if (effect)
        {
            loaded.plugin = Plugin::create(*loaded.module, effect->cid, error);
            EXPECT_TRUE(loaded.plugin) << error;
        }
    }
    return loaded;
}

// A sine whose phase and offset depend on the channel, so swapped or shared channels show up:
// index 0 gives 0 on channel 0 and about 0.2114 on channel 1. It is computed in double and rounded
// once to Sample, so input and expectation hold identical values.
template<class Sample>
Sample inputSample(int64_t index, int channel)
{
    return static_cast<Sample>(0.25 * std::sin(0.05 * static_cast<double>(index) + channel) +
                               0.001 * channel);
}

// The expected output: the input delayed by the latency, its polarity taken at input time from the
// switch states, which change at the given absolute sample positions.
template<class Sample>
Sample expectedSample(int64_t index, int channel, const std::vector<std::pair<int64_t, bool>>& switches)
{
    // Output sample 164 carries input sample 100, the first one after the switch at 100. Outputs 0
    // to 63 have no source yet and must be silent.
    const int64_t source = index - kLatency;
    if (source < 0)
    {
        return 0;
    }
    bool inverted = false;
    // The last entry already reached wins, so the list must be in ascending order. With the
    // switches used below, source 200 passes 100 (on) and 150 (off) but not 300, and so stays
    // upright.
    for (const auto& [at, state] : switches)
    {
        if (source >= at)
        {
            inverted = state;
        }
    }
    const Sample value = inputSample<Sample>(source, channel);
    return inverted ? static_cast<Sample>(-static_cast<double>(value)) : value;
}

// Runs four blocks, 512 samples in all, through one instance and compares each output sample
// exactly, so delay and switch state must carry over block borders. Sample and symbolicSampleSize
// have to agree: float with kSample32, double with kSample64.
template<class Sample>
void checkSampleAccurateProcessing(int32 symbolicSampleSize)
{
    Loaded loaded = load();
    ASSERT_TRUE(loaded.plugin);
    Plugin& plugin = *loaded.plugin;
    ASSERT_TRUE(plugin.activateAllBuses(true));
    // The setup is fixed while the component is still inactive; activation and then the processing
    // state follow, the order VST 3 expects from a host.
    ASSERT_EQ(plugin.setupProcessing(48000.0, 128, symbolicSampleSize), kResultOk);
    ASSERT_EQ(plugin.setActive(true), kResultOk);
    ASSERT_EQ(plugin.setProcessing(true), kResultOk);

    // Switch on at 100, off at 150 (same block), on again at 300 (third block); blocks of 128.
    const std::vector<std::pair<int64_t, bool>> switches = {{100, true}, {150, false}, {300, true}};
    const int blockSize = 128;
    for (int block = 0; block < 4; ++block)
    {
        std::vector<BusAudio<Sample>> in = {BusAudio<Sample>::make(2, blockSize)};
        std::vector<BusAudio<Sample>> out = {BusAudio<Sample>::make(2, blockSize)};
        // Marks both output channels as silent beforehand (bits 0 and 1), so the check for 0 after
        // the call shows that the flags were really cleared.
        out[0].silenceFlags = 3;
        for (int c = 0; c < 2; ++c)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                // The index runs on over the blocks, so block 2 starts at sample 256 and the
                // signal has no jump at a block border.
                in[0].channels[c][i] = inputSample<Sample>(block * blockSize + i, c);
            }
        }
        IPtr<ParameterChanges> changes = owned(new ParameterChanges());
        for (const auto& [at, state] : switches)
        {
            // Turns an absolute position into a block and an offset inside it: 100 goes to block 0
            // at offset 100, 150 to block 1 at offset 22, and 300 to block 2 at offset 44.
            if (at / blockSize == block)
            {
                changes->add(kPolarity, static_cast<int32>(at % blockSize), state ? 1.0 : 0.0);
            }
        }
        tresult result = kResultOk;
        // The branch not taken is discarded at compile time, so each instantiation only needs the
        // process call that fits its buffer type.
        if constexpr (sizeof(Sample) == 4)
        {
            result = plugin.process32(in, out, changes);
        }
        else
        {
            result = plugin.process64(in, out, changes);
        }
        ASSERT_EQ(result, kResultOk);
        EXPECT_EQ(out[0].silenceFlags, 0u);
        for (int c = 0; c < 2; ++c)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                const int64_t index = block * blockSize + i;
                // Compares without tolerance, since the effect should only delay and negate.
                // ASSERT stops at the first wrong sample instead of reporting hundreds that follow
                // from it.
                ASSERT_EQ(out[0].channels[c][i], expectedSample<Sample>(index, c, switches))
                    << "channel " << c << " sample " << index;
            }
        }
    }
    // The audio thread never wrote the controller's parameter: it changes only when the host tells it.
    EXPECT_DOUBLE_EQ(plugin.controller()->getParamNormalized(kPolarity), 0.0);
    ASSERT_EQ(plugin.controller()->setParamNormalized(kPolarity, 1.0), kResultOk);
    EXPECT_DOUBLE_EQ(plugin.controller()->getParamNormalized(kPolarity), 1.0);
    EXPECT_EQ(plugin.setProcessing(false), kResultOk);
    EXPECT_EQ(plugin.setActive(false), kResultOk);
}

} // namespace

TEST(Vst3Host, BundleExportsOnlyTheEntryPoints)
{
    const std::string library = Module::resolveLibraryPath(ZEK_TEST_EFFECT_BUNDLE);
    // Searches for the tail of the path only, so the bundle may sit in any directory.
    EXPECT_NE(library.find("ZekTestEffect.vst3/Contents/x86_64-linux/ZekTestEffect.so"), std::string::npos);
    // RTLD_NOW resolves every function reference at once, so an unresolved symbol fails here
    // rather than at a later call. RTLD_LOCAL keeps the library's symbols out of the global scope.
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    for (const char* name : {"GetPluginFactory", "ModuleEntry", "ModuleExit", "bundleEntry", "bundleExit"})
    {
        SCOPED_TRACE(testing::Message() << "name " << name);
        EXPECT_NE(dlsym(handle, name), nullptr) << name;
    }
    // Layer internals stay hidden: the factory pointer and a support class's method.
    for (const char* name : {"_ZN9Steinberg14gPluginFactoryE", "_ZN9Steinberg7FObject6addRefEv", "strncpy16"})
    {
        SCOPED_TRACE(testing::Message() << "name " << name);
        EXPECT_EQ(dlsym(handle, name), nullptr) << name;
    }
    dlclose(handle);
}

TEST(Vst3Host, FactoryAndClassInformation)
{
    std::string error;
    std::unique_ptr<Module> module = Module::load(ZEK_TEST_EFFECT_BUNDLE, error);
    ASSERT_TRUE(module) << error;
    EXPECT_TRUE(module->hadModuleEntry());
    EXPECT_STREQ(module->factoryInfo().vendor, "Zekoran");
    EXPECT_EQ(module->factoryInfo().flags, PFactoryInfo::kUnicode);
    ASSERT_EQ(module->classes().size(), 1u);
    const ClassInfo& info = module->classes()[0];
    EXPECT_EQ(info.factoryVersion, 3);
    // The two adjacent literals join into 32 hex digits, two for each of the 16 bytes of the class
    // ID.
    EXPECT_EQ(cidToString(info.cid), "5A454B544553544546464543"
                                     "54303031");
    EXPECT_EQ(info.name, "ZekTestEffect");
    EXPECT_EQ(info.category, "Audio Module Class");
    EXPECT_EQ(info.subCategories, "Fx");
    EXPECT_EQ(info.vendor, "Zekoran");
    EXPECT_EQ(info.version, "1.0.0");
    EXPECT_EQ(info.sdkVersion, "VST 3.6.5");
    EXPECT_EQ(info.cardinality, PClassInfo::kManyInstances);

    // A second GetPluginFactory while the first lives hands out the same factory.
    auto getFactory = reinterpret_cast<IPluginFactory* (*)()>(
        dlsym(dlopen(module->libraryPath().c_str(), RTLD_NOW | RTLD_NOLOAD), "GetPluginFactory"));
    // RTLD_NOLOAD opens nothing new: it gives a handle only if the library is already resident.
    // The function therefore belongs to the same image, with the same factory pointer, that the
    // module uses.
    ASSERT_NE(getFactory, nullptr);
    IPluginFactory* again = getFactory();
    EXPECT_EQ(again, module->factory());
    // Gives back the reference that the second call handed out; the module's own reference keeps
    // the factory alive.
    again->release();
}

TEST(Vst3Host, WalksTheWholeCallSequence)
{
    std::ostringstream log;
    // The log is printed only on failure, next to the name of the step that failed.
    const SequenceResult result = walkHostSequence(ZEK_TEST_EFFECT_BUNDLE, log);
    ASSERT_TRUE(result.ok) << result.failedStep << "\n" << log.str();
    EXPECT_EQ(result.className, "ZekTestEffect");
    EXPECT_EQ(result.vendor, "Zekoran");
    EXPECT_EQ(result.audioInputs, 1);
    EXPECT_EQ(result.audioOutputs, 1);
    EXPECT_EQ(result.parameters, 1);
    EXPECT_EQ(result.latency, static_cast<unsigned>(kLatency));
    EXPECT_TRUE(result.processed64);
    // The same size that the state test below expects from getState.
    EXPECT_EQ(result.stateBytes, 12u);
}

TEST(Vst3Host, ReportsBusesAndNegotiatesArrangements)
{
    Loaded loaded = load();
    ASSERT_TRUE(loaded.plugin);
    Plugin& plugin = *loaded.plugin;
    EXPECT_TRUE(plugin.isSingleComponent());
    const auto inputs = plugin.buses(kAudio, kInput);
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(inputs[0].channelCount, 2);
    EXPECT_EQ(plugin.buses(kEvent, kInput).size(), 0u);

    IAudioProcessor* processor = plugin.processor();
    SpeakerArrangement mono = SpeakerArr::kMono;
    SpeakerArrangement stereo = SpeakerArr::kStereo;
    SpeakerArrangement surround = SpeakerArr::k51;
    EXPECT_EQ(processor->setBusArrangements(&mono, 1, &mono, 1), kResultTrue);
    // Starts at 0, which is neither mono nor stereo, so the getter must really write a value for
    // the checks to pass.
    SpeakerArrangement arrangement = 0;
    EXPECT_EQ(processor->getBusArrangement(kOutput, 0, arrangement), kResultTrue);
    EXPECT_EQ(arrangement, SpeakerArr::kMono);
    EXPECT_EQ(plugin.buses(kAudio, kOutput)[0].channelCount, 1);
    // A refused request does not keep the mono layout set above: the bus reports stereo
    // afterwards.
    EXPECT_EQ(processor->setBusArrangements(&surround, 1, &surround, 1), kResultFalse);
    EXPECT_EQ(processor->getBusArrangement(kInput, 0, arrangement), kResultTrue);
    EXPECT_EQ(arrangement, SpeakerArr::kStereo);
    EXPECT_EQ(processor->setBusArrangements(&stereo, 1, &stereo, 1), kResultTrue);
    EXPECT_EQ(processor->canProcessSampleSize(kSample64), kResultTrue);
    EXPECT_EQ(processor->canProcessSampleSize(2), kResultFalse);
}

TEST(Vst3Host, Processes32BitSampleAccurately)
{
    checkSampleAccurateProcessing<float>(kSample32);
}

TEST(Vst3Host, Processes64BitSampleAccurately)
{
    checkSampleAccurateProcessing<double>(kSample64);
}

// Covers two forms of a call with zero samples: no buses at all, then stereo buses whose channels
// have length zero. Both also pass no parameter changes.
TEST(Vst3Host, CallsWithoutAudioAreAccepted)
{
    Loaded loaded = load();
    ASSERT_TRUE(loaded.plugin);
    Plugin& plugin = *loaded.plugin;
    plugin.setupProcessing(44100.0, 64, kSample32);
    plugin.setActive(true);
    std::vector<BusAudio<float>> none;
    EXPECT_EQ(plugin.process32(none, none, nullptr, nullptr, 0), kResultOk);
    std::vector<BusAudio<float>> in = {BusAudio<float>::make(2, 0)};
    std::vector<BusAudio<float>> out = {BusAudio<float>::make(2, 0)};
    EXPECT_EQ(plugin.process32(in, out, nullptr, nullptr, 0), kResultOk);
}

// Saves the state of one instance, destroys it, and restores into a fresh one, so only the saved
// bytes can carry the switch across. The controller's own state calls must stay unimplemented.
TEST(Vst3Host, StateTravelsThroughTheComponentOnly)
{
    std::vector<uint8> saved;
    {
        Loaded loaded = load();
        ASSERT_TRUE(loaded.plugin);
        // The switch reaches the processor the way a host automates it: as a change in a block.
        Plugin& plugin = *loaded.plugin;
        ASSERT_TRUE(plugin.activateAllBuses(true));
        ASSERT_EQ(plugin.setupProcessing(48000.0, 16, kSample32), kResultOk);
        ASSERT_EQ(plugin.setActive(true), kResultOk);
        ASSERT_EQ(plugin.setProcessing(true), kResultOk);
        std::vector<BusAudio<float>> in = {BusAudio<float>::make(2, 16)};
        std::vector<BusAudio<float>> out = {BusAudio<float>::make(2, 16)};
        IPtr<ParameterChanges> changes = owned(new ParameterChanges());
        // Offset 0 makes the switch act from the block's first sample. The saved state must hold
        // this 1.0, which the last check of the test reads back.
        changes->add(kPolarity, 0, 1.0);
        ASSERT_EQ(plugin.process32(in, out, changes), kResultOk);
        ASSERT_EQ(plugin.setProcessing(false), kResultOk);
        ASSERT_EQ(plugin.setActive(false), kResultOk);
        ASSERT_EQ(loaded.plugin->getState(saved), kResultOk);
        ASSERT_EQ(saved.size(), 12u);
        EXPECT_EQ(std::string(saved.begin(), saved.begin() + 4), "ZTE1");
        // The controller keeps no state of its own.
        IPtr<MemoryStream> stream = owned(new MemoryStream());
        EXPECT_EQ(loaded.plugin->controller()->getState(stream), kNotImplemented);
        EXPECT_TRUE(stream->bytes().empty());
    }
    Loaded loaded = load();
    ASSERT_TRUE(loaded.plugin);
    IEditController* controller = loaded.plugin->controller();
    IPtr<MemoryStream> stream = owned(new MemoryStream(saved));
    // Even a valid state has no effect when handed straight to the controller; the parameter keeps
    // its default of 0.
    EXPECT_EQ(controller->setState(stream), kNotImplemented);
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(kPolarity), 0.0);

    struct Case
    {
        const char* name;
        std::vector<uint8> bytes;
    };
    // Each damaged copy starts from the valid bytes and changes one thing, so a refusal can be
    // traced to that single check.
    std::vector<uint8> wrongMagic = saved;
    wrongMagic[0] = 'X';
    std::vector<uint8> badValue = saved;
    badValue[11] = 0x7F; // not 0.0 or 1.0
    const Case bad[] = {{"empty", {}},
                        {"truncated", std::vector<uint8>(saved.begin(), saved.begin() + 8)},
                        {"wrong magic", wrongMagic},
                        {"bad value", badValue}};
    // All cases share one instance, so a refused state that still changed the parameter would show
    // at once.
    for (const Case& c : bad)
    {
        EXPECT_EQ(loaded.plugin->setState(c.bytes), kResultFalse) << c.name;
        EXPECT_DOUBLE_EQ(controller->getParamNormalized(kPolarity), 0.0) << c.name;
    }
    // The saved switch is on, so accepting it moves the controller's parameter from 0 to 1,
    // although the test never sets that parameter directly.
    EXPECT_EQ(loaded.plugin->setState(saved), kResultOk);
    EXPECT_DOUBLE_EQ(controller->getParamNormalized(kPolarity), 1.0);
}
