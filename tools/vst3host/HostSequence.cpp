/*
 * Drives one VST3 module through a host's life cycle and gathers what it finds in a SequenceResult
 * and a log. walkHostSequence loads the Module, creates a Plugin from its audio effect class, then
 * queries, configures and runs that one instance and saves and restores its state. Audio goes
 * through runBlocks, which has makeBuses build new buffers for each block and is instantiated for
 * float and for double. A failed check leaves through fail, and the destructors of the locals then
 * release the plug-in before the module. Set-up is done while the plug-in is inactive, processing
 * only while it is active.
 */
#include "HostSequence.h"

#include "Module.h"
#include "Plugin.h"

#include "Base/UString.h"
#include "Vst/IUnitInfo.h"

#include <cmath>

namespace zek::test::vst3
{
namespace
{

// The names and value strings passed here are VST3 strings of at most 128 UTF-16 units. At no more
// than three UTF-8 bytes per unit that makes 384 bytes, so 512 leave room for the terminator.
std::string text(const char16* units)
{
    char buffer[512];
    utf16ToUtf8(buffer, units, sizeof buffer);
    return buffer;
}

// Gives one BusAudio per info in the same order, so an index here is also the plug-in's bus index.
// No infos give an empty vector, as for an instrument without audio inputs.
template<class Sample>
std::vector<BusAudio<Sample>> makeBuses(const std::vector<BusInfo>& infos, int frames, int block, bool sine)
{
    std::vector<BusAudio<Sample>> buses;
    for (const BusInfo& info : infos)
    {
        BusAudio<Sample> bus = BusAudio<Sample>::make(info.channelCount, frames);
        if (sine)
        {
            for (size_t c = 0; c < bus.channels.size(); ++c)
            {
                for (int i = 0; i < frames; ++i)
                {
                    // Counting samples across blocks keeps the sine continuous: with 256 frames,
                    // block 0 ends at t = 255 and block 1 starts at 256. Restarting at 0 would put
                    // a jump at the block boundary.
                    const double t = block * frames + i;
                    // Channel c runs at c + 1 times the base rate, 0.01 radians per sample for the
                    // first and 0.02 for the second, so mixed-up channels can be told apart. The
                    // peak is 0.5.
                    bus.channels[c][static_cast<size_t>(i)] =
                        static_cast<Sample>(0.5 * std::sin(0.01 * t * static_cast<double>(c + 1)));
                }
            }
        }
        buses.push_back(std::move(bus));
    }
    return buses;
}

// Runs the blocks in one sample size, with a change of the first automatable parameter inside each.
template<class Sample>
bool runBlocks(Plugin& plugin, const SequenceOptions& options, int32 automatedId, std::ostream& log)
{
    const auto inputs = plugin.buses(kAudio, kInput);
    const auto outputs = plugin.buses(kAudio, kOutput);
    for (int block = 0; block < options.blocks; ++block)
    {
        auto in = makeBuses<Sample>(inputs, options.blockSize, block, true);
        auto out = makeBuses<Sample>(outputs, options.blockSize, block, false);
        // Each block needs its own list, because the sample offsets in it count from the start of
        // the block it is passed with.
        IPtr<ParameterChanges> changes = owned(new ParameterChanges());
        if (automatedId >= 0)
        {
            // The change falls inside the block, at sample 128 of 256, and the value alternates:
            // blocks 0 and 2 send 1.0, blocks 1 and 3 send 0.0. Each block therefore asks for a
            // value other than the one before.
            changes->add(static_cast<ParamID>(automatedId), options.blockSize / 2, (block % 2) ? 0.0 : 1.0);
        }
        tresult result = kResultOk;
        // Decided at compile time, so each instantiation contains only the call for its own sample
        // size.
        if constexpr (sizeof(Sample) == 4)
        {
            result = plugin.process32(in, out, changes);
        }
        else
        {
            result = plugin.process64(in, out, changes);
        }
        if (result != kResultOk)
        {
            log << "  process (" << sizeof(Sample) * 8 << "-bit) block " << block << " failed: " << result
                << "\n";
            return false;
        }
    }
    log << "  process (" << sizeof(Sample) * 8 << "-bit): " << options.blocks << " blocks of "
        << options.blockSize << " ok\n";
    return true;
}

// The result comes in by copy with whatever was gathered before the failure, such as vendor or bus
// counts, and goes back to the caller with ok still at its default of false.
SequenceResult fail(SequenceResult result, const std::string& step, std::ostream& log)
{
    result.failedStep = step;
    log << "FAILED: " << step << "\n";
    return result;
}

} // namespace

SequenceResult walkHostSequence(const std::string& path, std::ostream& log, const SequenceOptions& options)
{
    SequenceResult result;
    std::string error;
    std::unique_ptr<Module> module = Module::load(path, error);
    if (!module)
    {
        return fail(result, "load: " + error, log);
    }
    log << "module " << module->libraryPath() << (module->hadModuleEntry() ? " (ModuleEntry called)" : "")
        << "\n";
    result.vendor = module->factoryInfo().vendor;
    log << "factory vendor \"" << module->factoryInfo().vendor << "\" url \"" << module->factoryInfo().url
        << "\" flags " << module->factoryInfo().flags << "\n";
    for (const ClassInfo& entry : module->classes())
    {
        log << "class " << cidToString(entry.cid) << " \"" << entry.name << "\" category \"" << entry.category
            << "\" sub \"" << entry.subCategories << "\" vendor \"" << entry.vendor << "\" version \""
            << entry.version << "\" sdk \"" << entry.sdkVersion << "\"\n";
    }
    // This points into the module's class list, so it is usable only while the module is loaded.
    const ClassInfo* effect = module->findAudioEffect();
    if (!effect)
    {
        return fail(result, "no audio effect class", log);
    }
    result.className = effect->name;
    {
        // The inner scope ends the plug-in's life before module.reset() below. Its code lives in
        // the library, so releasing it after the unload would call into unmapped memory.
        std::unique_ptr<Plugin> plugin = Plugin::create(*module, effect->cid, error);
        if (!plugin)
        {
            return fail(result, "create: " + error, log);
        }
        log << "instance created, initialized, "
            << (plugin->isSingleComponent() ? "single component" : "separate controller") << "\n";
        for (MediaType type : {kAudio, kEvent})
        {
            for (BusDirection direction : {kInput, kOutput})
            {
                for (const BusInfo& bus : plugin->buses(type, direction))
                {
                    log << "  bus " << (type == kAudio ? "audio " : "event ")
                        << (direction == kInput ? "in " : "out ") << "\"" << text(bus.name) << "\" channels "
                        << bus.channelCount << " type " << bus.busType << " flags " << bus.flags << "\n";
                }
            }
        }
        const auto inputs = plugin->buses(kAudio, kInput);
        const auto outputs = plugin->buses(kAudio, kOutput);
        result.audioInputs = static_cast<int>(inputs.size());
        result.audioOutputs = static_cast<int>(outputs.size());

        // The plug-in is offered exactly the arrangements it reports, one per bus in bus order, so
        // a refusal means that it contradicts itself.
        std::vector<SpeakerArrangement> inArr;
        std::vector<SpeakerArrangement> outArr;
        for (int32 i = 0; i < result.audioInputs; ++i)
        {
            SpeakerArrangement arrangement = 0;
            plugin->processor()->getBusArrangement(kInput, i, arrangement);
            inArr.push_back(arrangement);
        }
        for (int32 i = 0; i < result.audioOutputs; ++i)
        {
            SpeakerArrangement arrangement = 0;
            plugin->processor()->getBusArrangement(kOutput, i, arrangement);
            outArr.push_back(arrangement);
        }
        const tresult arrangementResult = plugin->processor()->setBusArrangements(
            inArr.data(), static_cast<int32>(inArr.size()), outArr.data(), static_cast<int32>(outArr.size()));
        log << "  setBusArrangements (as published): " << arrangementResult << "\n";
        if (arrangementResult != kResultTrue)
        {
            return fail(result, "setBusArrangements refused its own arrangements", log);
        }

        result.parameters = plugin->controller()->getParameterCount();
        // -1 means that no automatable parameter was found; runBlocks then sends empty change
        // lists.
        int32 automatedId = -1;
        for (int32 i = 0; i < result.parameters; ++i)
        {
            ParameterInfo info{};
            if (plugin->controller()->getParameterInfo(i, info) != kResultOk)
            {
                return fail(result, "getParameterInfo " + std::to_string(i), log);
            }
            // Zeroed first, so the log shows an empty text if the controller writes none. The
            // result of the call does not affect the walk.
            String128 valueText{};
            plugin->controller()->getParamStringByValue(info.id, info.defaultNormalizedValue, valueText);
            log << "  parameter " << info.id << " \"" << text(info.title) << "\" steps " << info.stepCount
                << " default " << info.defaultNormalizedValue << " (\"" << text(valueText) << "\") flags "
                << info.flags << "\n";
            // The test for a negative id keeps the first match; later automatable parameters do
            // not replace it.
            if (automatedId < 0 && (info.flags & ParameterInfo::kCanAutomate))
            {
                automatedId = static_cast<int32>(info.id);
            }
        }
        // IUnitInfo is optional: a component that does not offer it only loses this log line.
        if (FUnknownPtr<IUnitInfo> units(plugin->component()); units)
        {
            log << "  units " << units->getUnitCount() << ", program lists " << units->getProgramListCount()
                << "\n";
        }

        if (!plugin->activateAllBuses(true))
        {
            return fail(result, "activateBus", log);
        }
        // VST3 allows setupProcessing only while the component is inactive, so it has to come
        // before setActive(true).
        if (plugin->setupProcessing(options.sampleRate, options.blockSize, kSample32) != kResultOk)
        {
            return fail(result, "setupProcessing (32-bit)", log);
        }
        if (plugin->setActive(true) != kResultOk)
        {
            return fail(result, "setActive(true)", log);
        }
        // Read after activation, because the latency may depend on the sample rate and block size
        // set just before.
        result.latency = plugin->processor()->getLatencySamples();
        log << "  latency " << result.latency << " samples, tail " << plugin->processor()->getTailSamples()
            << "\n";
        plugin->setProcessing(true);
        if (!runBlocks<float>(*plugin, options, automatedId, log))
        {
            return fail(result, "process (32-bit)", log);
        }
        // Undone in reverse order. The component must be inactive again before the 64-bit set-up
        // below.
        plugin->setProcessing(false);
        plugin->setActive(false);

        // 64-bit processing is optional in VST3. Without it processed64 stays false and the walk
        // can still succeed.
        if (plugin->processor()->canProcessSampleSize(kSample64) == kResultTrue)
        {
            // A refused set-up skips the activation, and either failure is reported under the same
            // step name.
            if (plugin->setupProcessing(options.sampleRate, options.blockSize, kSample64) != kResultOk ||
                plugin->setActive(true) != kResultOk)
            {
                return fail(result, "setupProcessing (64-bit)", log);
            }
            plugin->setProcessing(true);
            if (!runBlocks<double>(*plugin, options, automatedId, log))
            {
                return fail(result, "process (64-bit)", log);
            }
            result.processed64 = true;
            plugin->setProcessing(false);
            plugin->setActive(false);
        }

        std::vector<uint8> state;
        if (plugin->getState(state) != kResultOk)
        {
            return fail(result, "getState", log);
        }
        result.stateBytes = state.size();
        // The bytes go back into the instance that wrote them; the step passes on the two result
        // codes alone.
        if (plugin->setState(state) != kResultOk)
        {
            return fail(result, "setState", log);
        }
        log << "  state round trip: " << state.size() << " bytes\n";
        // Called explicitly, so that its result can fail the walk, which a destructor could not
        // report.
        if (plugin->terminate() != kResultOk)
        {
            return fail(result, "terminate", log);
        }
        log << "terminated and released\n";
    }
    // Unloading here rather than at the return puts ModuleExit and dlclose before the last log
    // line and before ok is set.
    module.reset();
    log << "unloaded\n";
    result.ok = true;
    return result;
}

} // namespace zek::test::vst3
