// The LMN-226 bundle in the in-house host.
//
// ZEK_BENCH_BUNDLE names another bundle to run in place of the build's.
// BM_ModuleStartUp: dlopen, ModuleEntry and GetPluginFactory (the module's start-up loads the shared data
// set), then the whole unload; the target is below 50 ms to a ready factory.
// BM_ProductProcess: 48 kHz stereo audio in blocks of the given length, one block per iteration, with a
// program or every process running; the "core_ppm" counter is the share of one core the product takes in
// real time. The signal path's modules one at a time against their floors: ModuleBench.cpp.
// BM_ProductHostPath: the same through the process call with the parameter traffic a host sends while it
// plays automation: every exported parameter's current value at offset 0 of every block, and one of them
// (the output gain) moving, with a point in the middle of every block. Beside it the LV2 peers
// (PeerBench.cpp) on the same blocks, and at the end their table with the ratios and the speed targets'.
// BM_ProductHostLike: the calls Ardour makes on the plug-in while it plays, with the caches warm or disturbed
// between calls as a host's other inserts disturb them; its figure is the one to set beside a host's.
// BM_ProductRoundRobin: N instances called in turn by one host thread, with and without a move to the next
// core before every call.
#include "HostObjects.h"
#include "Module.h"
#include "PeerBench.h"
#include "Plugin.h"

#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{

using namespace Steinberg;
using namespace Steinberg::Vst;
using zek::test::vst3::BusAudio;

constexpr double kRate = 48000.0;

// The bundle under test: the build's, or ZEK_BENCH_BUNDLE's (another build's bundle, measured by the same
// benchmark binary).
const char* productBundle()
{
    const char* other = std::getenv("ZEK_BENCH_BUNDLE");
    return other && *other ? other : ZEK_PRODUCT_BUNDLE;
}

void BM_ModuleStartUp(benchmark::State& state)
{
    for (auto _ : state)
    {
        std::string error;
        auto module = zek::test::vst3::Module::load(productBundle(), error);
        if (!module || !module->findAudioEffect())
        {
            state.SkipWithError(error.c_str());
            return;
        }
        benchmark::DoNotOptimize(module->factory());
    }
}
BENCHMARK(BM_ModuleStartUp)->Unit(benchmark::kMillisecond)->Iterations(20);

// The settings of BM_ProductProcess beyond the programs: every process of the signal path running. The
// phase rotation on both channels with the polarity switches, both delays, the side mix and the pan off
// centre, the mono sum, the channel swap and the output gain; the meters run as they always do (their viewer
// switches default to on). The forced mono stays off: it would narrow the path to one channel.
const std::pair<const char*, double> kEverythingOn[] = {
    {"PhEnab", 1.0},  {"PhaseL", 0.75}, {"PhaseR", 0.3}, {"PhInvL", 1.0},  {"DlyEnab", 1.0}, {"DelayL", 0.55},
    {"DelayR", 0.45}, {"SideMix", 0.3}, {"Pan", 0.6},    {"MonoMix", 1.0}, {"LRSwap", 1.0},  {"OGain", 0.6},
};
constexpr int64_t kSettingEverythingOn = 3;

// The active setting of the Ardour session the host-like case is compared with: both delays (left +3.2 ms,
// right -1.7 ms on the -20..20 ms span), the right polarity inverted and the phase rotation on both channels
// (left 35 degrees, right -50 degrees on the -90..90 span).
const std::pair<const char*, double> kHostActive[] = {
    {"PhEnab", 1.0}, {"DlyEnab", 1.0},          {"DelayL", 0.58},         {"DelayR", 0.4575},
    {"PhInvR", 1.0}, {"PhaseL", 125.0 / 180.0}, {"PhaseR", 40.0 / 180.0},
};
constexpr int64_t kSettingHostActive = 4;

// An instance of the product with a setting (0 program "Default", 2 program "Hilbert Transformer", 3
// everything on, 4 the host-like case's active setting), processing 48 kHz stereo in blocks of the given
// length; its exported parameters' ids in host order. With mainOnly, only the main audio buses are active
// (a host that connects no sidechain), and the sidechain's input is not passed.
struct Product
{
    std::unique_ptr<zek::test::vst3::Module> module;
    std::unique_ptr<zek::test::vst3::Plugin> plugin;
    std::vector<ParamID> exported;
    std::vector<BusAudio<float>> ins;
    std::vector<BusAudio<float>> outs;

    ~Product()
    {
        if (plugin)
        {
            plugin->setProcessing(false);
            plugin->setActive(false);
        }
        plugin.reset();
        module.reset();
    }
};

// The parameter values of a setting made of parameters (3 and 4); empty for a program.
std::vector<std::pair<const char*, double>> settingValues(int64_t setting)
{
    if (setting == kSettingEverythingOn)
        return {std::begin(kEverythingOn), std::end(kEverythingOn)};
    if (setting == kSettingHostActive)
        return {std::begin(kHostActive), std::end(kHostActive)};
    return {};
}

// An instance of the loaded module into product.plugin (product.module is left as it is).
bool makeInstance(zek::test::vst3::Module& module, Product& product, int64_t setting, int32 block,
                  std::string& error, bool mainOnly)
{
    const auto values = settingValues(setting);
    const zek::test::vst3::ClassInfo* effect = module.findAudioEffect();
    product.plugin = effect ? zek::test::vst3::Plugin::create(module, effect->cid, error) : nullptr;
    if (!product.plugin)
        return false;
    IEditController* controller = product.plugin->controller();
    int applied = 0;
    for (int32 i = 0; i < controller->getParameterCount(); ++i)
    {
        ParameterInfo info{};
        if (controller->getParameterInfo(i, info) != kResultOk)
            continue;
        if (!(info.flags & ParameterInfo::kIsProgramChange))
            product.exported.push_back(info.id);
        if ((info.flags & ParameterInfo::kIsProgramChange) && info.stepCount > 0 && values.empty())
            controller->setParamNormalized(info.id, double(setting) / info.stepCount);
        if (!values.empty())
        {
            char16 title[128];
            std::memcpy(title, info.title, sizeof title);
            std::string narrow;
            for (int k = 0; k < 128 && title[k]; ++k)
                narrow.push_back(char(title[k]));
            for (const auto& [name, value] : values)
                if (narrow == name)
                {
                    controller->setParamNormalized(info.id, value);
                    ++applied;
                }
        }
    }
    if (applied != int(values.size()))
    {
        error = "a parameter of the setting is missing";
        return false;
    }
    if (mainOnly)
    {
        product.plugin->component()->activateBus(kAudio, kInput, 0, true);
        product.plugin->component()->activateBus(kAudio, kOutput, 0, true);
    }
    else
        product.plugin->activateAllBuses(true);
    product.plugin->setupProcessing(kRate, block, kSample32);
    product.plugin->setActive(true);
    product.plugin->setProcessing(true);
    product.ins = {BusAudio<float>::make(2, block)};
    if (!mainOnly)
        product.ins.push_back(BusAudio<float>::make(2, block));
    product.outs = {BusAudio<float>::make(2, block)};
    for (int32 i = 0; i < block; ++i)
    {
        product.ins[0].channels[0][size_t(i)] = float(0.25 * std::sin(0.01 * i));
        product.ins[0].channels[1][size_t(i)] = float(0.2 * std::sin(0.013 * i + 1.0));
    }
    return true;
}

bool makeProduct(Product& product, int64_t setting, int32 block, std::string& error, bool mainOnly = false)
{
    product.module = zek::test::vst3::Module::load(productBundle(), error);
    return product.module && makeInstance(*product.module, product, setting, block, error, mainOnly);
}

// Arguments: block length, setting (0 program "Default", 2 program "Hilbert Transformer", 3 everything on).
// One block per iteration: the time is the block's; "core_ppm" is block time / block duration in millionths
// of one core (the 0.5 % target is 5000).
void BM_ProductProcess(benchmark::State& state)
{
    const int32 block = int32(state.range(0));
    Product product;
    std::string error;
    if (!makeProduct(product, state.range(1), block, error))
    {
        state.SkipWithError(error.c_str());
        return;
    }
    auto& plugin = product.plugin;
    auto& ins = product.ins;
    auto& outs = product.outs;
    // Past the cross-fades and the convolvers' priming.
    for (int32 b = 0; b < int32(kRate) / block; ++b)
        plugin->process32(ins, outs, nullptr, nullptr, block);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        plugin->process32(ins, outs, nullptr, nullptr, block);
        benchmark::DoNotOptimize(outs[0].channels[0].data());
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (state.iterations() > 0)
        state.counters["core_ppm"] = 1e6 * seconds / double(state.iterations()) / (block / kRate);
}
BENCHMARK(BM_ProductProcess)
    ->ArgsProduct({{32, 64, 256, 1024}, {0, 2, kSettingEverythingOn}})
    ->ArgNames({"block", "setting"})
    ->Unit(benchmark::kNanosecond)
    ->UseRealTime();

// The host's side of a block while it plays automation: each exported parameter's current value at offset 0
// and the output gain moving (a slow triangle between 0 dB and -6 dB, one point in the middle of each block,
// as a host samples a ramp). The blocks' changes are made beforehand, a second's worth cycled, so that the
// host's own work is not timed.
std::vector<IPtr<zek::test::vst3::ParameterChanges>>
hostTraffic(IEditController* controller, const std::vector<ParamID>& exported, int32 block)
{
    const ParamID moving = exported.back(); // OGain, the last in host order
    const int blocks = std::max(1, int(kRate) / block);
    std::vector<IPtr<zek::test::vst3::ParameterChanges>> traffic;
    double value = controller->getParamNormalized(moving);
    for (int b = 0; b < blocks; ++b)
    {
        auto changes = owned(new zek::test::vst3::ParameterChanges());
        for (const ParamID id : exported)
            changes->add(id, 0, id == moving ? value : controller->getParamNormalized(id));
        const double phase = double(b) / blocks;
        value = 0.5 - 0.25 * (phase < 0.5 ? 2.0 * phase : 2.0 - 2.0 * phase);
        changes->add(moving, block / 2, value);
        traffic.push_back(changes);
    }
    return traffic;
}

// Arguments: block length, setting (as BM_ProductProcess). The time is the block's with the host's
// parameter traffic; "core_ppm" as there.
void BM_ProductHostPath(benchmark::State& state)
{
    const int32 block = int32(state.range(0));
    Product product;
    std::string error;
    if (!makeProduct(product, state.range(1), block, error))
    {
        state.SkipWithError(error.c_str());
        return;
    }
    const auto traffic = hostTraffic(product.plugin->controller(), product.exported, block);
    auto& plugin = product.plugin;
    size_t next = 0;
    for (int32 b = 0; b < int32(kRate) / block; ++b)
        plugin->process32(product.ins, product.outs, traffic[next++ % traffic.size()], nullptr, block);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
    {
        plugin->process32(product.ins, product.outs, traffic[next++ % traffic.size()], nullptr, block);
        benchmark::DoNotOptimize(product.outs[0].channels[0].data());
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (state.iterations() > 0)
        state.counters["core_ppm"] = 1e6 * seconds / double(state.iterations()) / (block / kRate);
}
// Block 1: the fixed cost of a block (one sample through the graph, all the parameter traffic), for the
// default program and with everything on.
BENCHMARK(BM_ProductHostPath)
    ->ArgsProduct({{32, 256, 1024}, {0, kSettingEverythingOn}})
    ->Args({1, 0})
    ->Args({1, kSettingEverythingOn})
    ->ArgNames({"block", "setting"})
    ->Unit(benchmark::kNanosecond)
    ->UseRealTime();

// The calls a host makes while it plays a session, as Ardour 7 makes them (48 kHz, 256-sample cycles): one
// process call per cycle and no other call on the plug-in, its controller included; the main bus alone (no
// sidechain connected); the same channel buffers in and out (the host's buffer is processed in place); an
// empty parameter change list in and out (nothing moves); a process context that rolls (tempo, time
// signature and positions valid, the positions advancing). Between two calls the host refills the buffer
// and runs its other inserts and its own work, which leaves little of an insert's memory in the caches: the
// case writes a cache line in every 64 bytes of a buffer of the given size (KiB) and refills the input, both
// untimed. The time is the process call's alone; "core_ppm" as in BM_ProductProcess.
struct HostCycle
{
    std::vector<float> source[2];
    std::vector<uint64_t> other;
    ProcessContext context{};
    IPtr<zek::test::vst3::ParameterChanges> changesIn = owned(new zek::test::vst3::ParameterChanges());
    IPtr<zek::test::vst3::ParameterChanges> changesOut = owned(new zek::test::vst3::ParameterChanges());
    float* channels[2] = {};
    AudioBusBuffers in{};
    AudioBusBuffers out{};
    ProcessData data{};

    HostCycle(Product& product, int32 block, int64_t disturbKiB)
        : other(size_t(disturbKiB) * 1024 / sizeof(uint64_t), 1)
    {
        for (int c = 0; c < 2; ++c)
        {
            source[c] = product.ins[0].channels[size_t(c)];
            channels[c] = product.ins[0].channels[size_t(c)].data();
        }
        context.state = ProcessContext::kPlaying | ProcessContext::kTempoValid |
                        ProcessContext::kTimeSigValid | ProcessContext::kProjectTimeMusicValid |
                        ProcessContext::kBarPositionValid | ProcessContext::kContTimeValid |
                        ProcessContext::kSystemTimeValid;
        context.sampleRate = kRate;
        context.tempo = 120.0;
        context.timeSigNumerator = 4;
        context.timeSigDenominator = 4;
        in.numChannels = 2;
        in.channelBuffers32 = channels;
        out.numChannels = 2;
        out.channelBuffers32 = channels;
        data.processMode = kRealtime;
        data.symbolicSampleSize = kSample32;
        data.numSamples = block;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &in;
        data.outputs = &out;
        data.inputParameterChanges = changesIn;
        data.outputParameterChanges = changesOut;
        data.processContext = &context;
    }

    // The host's side between two calls: the other inserts' memory, the next input, the context advanced.
    void between()
    {
        for (size_t i = 0; i < other.size(); i += 64 / sizeof(uint64_t))
            other[i] += i;
        benchmark::DoNotOptimize(other.data());
        for (int c = 0; c < 2; ++c)
            std::memcpy(channels[c], source[c].data(), source[c].size() * sizeof(float));
        in.silenceFlags = 0;
        out.silenceFlags = 0;
        context.projectTimeSamples += data.numSamples;
        context.continousTimeSamples += data.numSamples;
        context.projectTimeMusic = double(context.projectTimeSamples) / kRate * context.tempo / 60.0;
        context.barPositionMusic = 4.0 * std::floor(context.projectTimeMusic / 4.0);
        context.systemTime += int64(1e9 * data.numSamples / kRate);
    }
};

// Moves the calling thread through the first `count` processors it may run on, one step per call of next():
// as a host's process threads take an insert's turn on whichever core is free, each call finds the insert's
// memory in another core's caches. The thread's own set of processors is restored at the end.
class CoreHops
{
public:
    explicit CoreHops(int count)
    {
        if (count < 2 || sched_getaffinity(0, sizeof m_saved, &m_saved) != 0)
            return;
        for (int cpu = 0; cpu < CPU_SETSIZE && int(m_cpus.size()) < count; ++cpu)
            if (CPU_ISSET(cpu, &m_saved))
                m_cpus.push_back(cpu);
    }
    ~CoreHops()
    {
        if (!m_cpus.empty())
            sched_setaffinity(0, sizeof m_saved, &m_saved);
    }
    CoreHops(const CoreHops&) = delete;
    CoreHops& operator=(const CoreHops&) = delete;

    void next()
    {
        if (m_cpus.size() < 2)
            return;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(m_cpus[m_next++ % m_cpus.size()], &one);
        sched_setaffinity(0, sizeof one, &one);
    }

private:
    cpu_set_t m_saved{};
    std::vector<int> m_cpus;
    size_t m_next = 0;
};

// Arguments: block length, setting (0 program "Default", 3 everything on, 4 the active setting), KiB written
// between calls, cores the calls move across (1: the same core throughout).
void BM_ProductHostLike(benchmark::State& state)
{
    const int32 block = int32(state.range(0));
    Product product;
    std::string error;
    if (!makeProduct(product, state.range(1), block, error, true))
    {
        state.SkipWithError(error.c_str());
        return;
    }
    HostCycle cycle(product, block, state.range(2));
    IAudioProcessor* processor = product.plugin->processor();
    for (int32 b = 0; b < int32(kRate) / block; ++b)
    {
        cycle.between();
        processor->process(cycle.data);
    }
    double total = 0.0;
    CoreHops hops(int(state.range(3)));
    for (auto _ : state)
    {
        hops.next();
        cycle.between();
        const auto start = std::chrono::steady_clock::now();
        processor->process(cycle.data);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
    }
    if (state.iterations() > 0)
        state.counters["core_ppm"] = 1e6 * total / double(state.iterations()) / (block / kRate);
}
// 0 KiB on one core: the host's calls alone, the caches warm. 4096 KiB: twice a core's second-level cache, so
// that the next call finds its memory in the shared cache at best, as after other work on this core. Three
// cores: each call on another core than the one before, as Ardour's process threads (one per core, any of
// them taking a track's turn) run an insert, with the other work written on that core too.
// The cold calls of call_cost.sh: 64 and 256 samples, the program "Default" and everything on.
BENCHMARK(BM_ProductHostLike)
    ->ArgsProduct({{32, 256, 1024}, {0, kSettingHostActive}, {0, 4096}, {1}})
    ->ArgsProduct({{32, 256, 1024}, {0, kSettingHostActive}, {4096}, {3}})
    ->ArgsProduct({{64}, {0, kSettingEverythingOn}, {4096}, {1}})
    ->ArgsProduct({{256}, {kSettingEverythingOn}, {4096}, {1}})
    ->ArgNames({"block", "setting", "disturb_kib", "cores"})
    ->Unit(benchmark::kNanosecond)
    ->UseManualTime();

// One host thread that runs N instances of the product in turn, as a host's thread runs N tracks' inserts:
// per cycle one process call each, the calls BM_ProductHostLike makes (each instance with its own buffer and
// context), nothing else between calls. With moves, the thread moves to the next core it may run on before
// every call, as a host's graph threads hand an insert from core to core; without, it stays where it is.
// Whatever the other instances' calls leave of an instance's memory in the caches is all it finds there. The
// time is the process call's alone, per call; the instances are made and run for a second first.
// Arguments: block length, setting (0 program "Default", 4 the active setting), instances, moves (0 or 1).
void BM_ProductRoundRobin(benchmark::State& state)
{
    const int32 block = int32(state.range(0));
    const int count = int(state.range(2));
    std::string error;
    const auto module = zek::test::vst3::Module::load(productBundle(), error);
    if (!module)
    {
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<std::unique_ptr<Product>> products;
    std::vector<std::unique_ptr<HostCycle>> cycles;
    for (int i = 0; i < count; ++i)
    {
        products.push_back(std::make_unique<Product>());
        if (!makeInstance(*module, *products.back(), state.range(1), block, error, true))
        {
            state.SkipWithError(error.c_str());
            return;
        }
        cycles.push_back(std::make_unique<HostCycle>(*products.back(), block, 0));
    }
    for (int32 b = 0; b < int32(kRate) / block; ++b)
        for (int i = 0; i < count; ++i)
        {
            cycles[size_t(i)]->between();
            products[size_t(i)]->plugin->processor()->process(cycles[size_t(i)]->data);
        }
    CoreHops hops(state.range(3) ? CPU_SETSIZE : 1);
    size_t next = 0;
    for (auto _ : state)
    {
        const size_t i = next++ % size_t(count);
        hops.next();
        cycles[i]->between();
        IAudioProcessor* processor = products[i]->plugin->processor();
        const auto start = std::chrono::steady_clock::now();
        processor->process(cycles[i]->data);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
}
BENCHMARK(BM_ProductRoundRobin)
    ->ArgsProduct({{256}, {0, kSettingHostActive}, {1, 8, 32}, {0, 1}})
    ->ArgNames({"block", "setting", "instances", "moves"})
    ->Unit(benchmark::kNanosecond)
    ->UseManualTime();

// Per-block times of one pass: the mean, the worst, and the blocks above three times the mean.
struct BlockTimes
{
    double mean = 0.0;
    double worst = 0.0;
    int over = 0;
};

BlockTimes summarize(const std::vector<double>& times)
{
    BlockTimes r;
    double total = 0.0;
    for (const double ns : times)
    {
        total += ns;
        r.worst = std::max(r.worst, ns);
    }
    r.mean = total / double(std::max<size_t>(1, times.size()));
    for (const double ns : times)
        r.over += ns > 3.0 * r.mean ? 1 : 0;
    return r;
}

// The reference for the worst block: a trivial loop of fixed work (a one-pole filter over a block of 256
// doubles, `passes` times) that allocates nothing and touches one block of memory, so that any block of it
// far above its mean is the machine's (a preemption, an interrupt), not the code's.
double trivialBlock(std::vector<double>& buffer, int passes)
{
    double y = 0.0;
    for (int p = 0; p < passes; ++p)
        for (double& x : buffer)
        {
            y = 0.5 * y + x;
            x = y * 0.999;
        }
    benchmark::DoNotOptimize(buffer.data());
    return y;
}

// Prints the blocks above three times the mean (ZEK_BENCH_SPIKES set): block index, wall time since the
// pass began, the gap since the previous one in blocks and in microseconds, and the block's time; then the
// gaps that recur. Work of the product's own that comes every n blocks (a meter's frame, an analysis hop)
// shows as one gap in blocks over and over; the machine's interruptions come at wall-clock times and show
// as well in the trivial loop.
void printSpikes(const char* what, const std::vector<double>& times, const std::vector<double>& at)
{
    const BlockTimes s = summarize(times);
    std::map<size_t, int> gaps;
    size_t last = 0;
    double lastAt = 0.0;
    bool any = false;
    for (size_t k = 0; k < times.size(); ++k)
    {
        if (!(times[k] > 3.0 * s.mean))
            continue;
        std::fprintf(stderr, "%s spike block %zu at %.0f us: gap %zu blocks %.0f us, %.0f ns\n", what, k,
                     at[k] / 1000.0, any ? k - last : 0, any ? (at[k] - lastAt) / 1000.0 : 0.0, times[k]);
        if (any)
            ++gaps[k - last];
        last = k;
        lastAt = at[k];
        any = true;
    }
    std::fprintf(stderr,
                 "%s: %d blocks over 3x the mean (%.0f ns); gaps in blocks seen more than twice:", what,
                 s.over, s.mean);
    for (const auto& [gap, count] : gaps)
        if (count > 2)
            std::fprintf(stderr, " %zu (x%d)", gap, count);
    std::fprintf(stderr, "\n");
}

// The worst block against the mean: 60 s of audio in blocks of 256 with the host's traffic (the default
// setting), each block timed on its own; counters "mean_ns", "worst_ns", "worst_ratio" (the target is at most
// 3 on an idle machine) and "over_3x" (blocks above three times the mean: a loaded machine's preemptions show
// as a few, a spike of the product's own as many). One iteration is the whole minute. After it, in the same
// run, as many blocks of a trivial loop of about the product's mean time, timed the same way: "ref_mean_ns",
// "ref_worst_ratio" and "ref_over_3x" are what the machine alone does to blocks of that length.
void BM_ProductWorstBlock(benchmark::State& state)
{
    constexpr int32 kBlock = 256;
    Product product;
    std::string error;
    if (!makeProduct(product, 0, kBlock, error))
    {
        state.SkipWithError(error.c_str());
        return;
    }
    const auto traffic = hostTraffic(product.plugin->controller(), product.exported, kBlock);
    auto& plugin = product.plugin;
    size_t next = 0;
    for (int32 b = 0; b < int32(kRate) / kBlock; ++b)
        plugin->process32(product.ins, product.outs, traffic[next++ % traffic.size()], nullptr, kBlock);
    const int blocks = int(60.0 * kRate) / kBlock;
    std::vector<double> times;
    std::vector<double> at;
    times.reserve(size_t(blocks));
    at.reserve(size_t(blocks));
    const auto begin = std::chrono::steady_clock::now();
    for (auto _ : state)
        for (int b = 0; b < blocks; ++b)
        {
            const auto start = std::chrono::steady_clock::now();
            plugin->process32(product.ins, product.outs, traffic[next++ % traffic.size()], nullptr, kBlock);
            const auto end = std::chrono::steady_clock::now();
            times.push_back(std::chrono::duration<double, std::nano>(end - start).count());
            at.push_back(std::chrono::duration<double, std::nano>(start - begin).count());
        }
    const BlockTimes measured = summarize(times);
    state.counters["mean_ns"] = measured.mean;
    state.counters["worst_ns"] = measured.worst;
    state.counters["worst_ratio"] = measured.worst / measured.mean;
    state.counters["over_3x"] = measured.over;

    // The reference, its passes chosen so that its blocks take about the product's mean.
    std::vector<double> buffer(kBlock, 0.0);
    for (size_t i = 0; i < buffer.size(); ++i)
        buffer[i] = product.ins[0].channels[0][i];
    int passes = 1;
    {
        constexpr int kTrial = 2000;
        const auto start = std::chrono::steady_clock::now();
        for (int k = 0; k < kTrial; ++k)
            benchmark::DoNotOptimize(trivialBlock(buffer, 1));
        const double one =
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() /
            kTrial;
        passes = std::max(1, int(std::lround(measured.mean / std::max(one, 1.0))));
    }
    std::vector<double> refTimes;
    std::vector<double> refAt;
    refTimes.reserve(size_t(blocks));
    refAt.reserve(size_t(blocks));
    const auto refBegin = std::chrono::steady_clock::now();
    for (int b = 0; b < blocks; ++b)
    {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(trivialBlock(buffer, passes));
        const auto end = std::chrono::steady_clock::now();
        refTimes.push_back(std::chrono::duration<double, std::nano>(end - start).count());
        refAt.push_back(std::chrono::duration<double, std::nano>(start - refBegin).count());
    }
    const BlockTimes reference = summarize(refTimes);
    state.counters["ref_mean_ns"] = reference.mean;
    state.counters["ref_worst_ratio"] = reference.worst / reference.mean;
    state.counters["ref_over_3x"] = reference.over;
    if (std::getenv("ZEK_BENCH_SPIKES"))
    {
        printSpikes("product", times, at);
        printSpikes("trivial loop", refTimes, refAt);
    }
}
BENCHMARK(BM_ProductWorstBlock)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps the fastest time of every run (the time unit is ns), or the median where only aggregates are
// reported (--benchmark_report_aggregates_only), for the peer table, and prints as usual (without colours).
class TableReporter : public benchmark::ConsoleReporter
{
public:
    TableReporter() : benchmark::ConsoleReporter(OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
        {
            if (r.error_occurred)
                continue;
            const bool median = r.run_type == Run::RT_Aggregate && r.aggregate_name == "median";
            if (r.run_type != Run::RT_Iteration && !median)
                continue;
            std::string name = r.benchmark_name();
            for (const char* suffix : {"/real_time", "/manual_time"})
            {
                const size_t cut = name.rfind(suffix);
                if (cut != std::string::npos)
                    name.resize(cut);
            }
            const double ns = r.GetAdjustedRealTime();
            const auto [it, fresh] = m_times.try_emplace(name, ns);
            if (!fresh)
                it->second = std::min(it->second, ns);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double time(const std::string& name) const
    {
        const auto it = m_times.find(name);
        return it == m_times.end() ? NAN : it->second;
    }

private:
    std::map<std::string, double> m_times;
};

// The product's host path beside each peer at each block length (ratio = product / peer), the fixed cost of
// a block against the pass-through floor, and the speed targets' three ratios at 256 samples.
void printPeerTable(const TableReporter& rep)
{
    const auto product = [&](int block, int setting)
    {
        return rep.time("BM_ProductHostPath/block:" + std::to_string(block) +
                        "/setting:" + std::to_string(setting));
    };
    const auto peer = [&](const char* key, int block)
    { return rep.time(std::string("BM_Peer/") + key + "/block:" + std::to_string(block)); };
    std::printf("\nThe host path (us per block) beside the LV2 peers; ratio = LMN-226 default / peer "
                "(everything on / peer)\n");
    std::printf("%-42s %24s %24s %24s\n", "", "32", "256", "1024");
    const int blocks[] = {32, 256, 1024};
    std::printf("%-42s", "LMN-226 default");
    for (const int b : blocks)
        std::printf(" %24.2f", product(b, 0) / 1000.0);
    std::printf("\n%-42s", "LMN-226 everything on");
    for (const int b : blocks)
        std::printf(" %24.2f", product(b, int(kSettingEverythingOn)) / 1000.0);
    std::printf("\n");
    for (const bench::Peer& p : bench::peers())
    {
        std::printf("%-42s", p.title);
        for (const int b : blocks)
        {
            char cell[64];
            std::snprintf(cell, sizeof cell, "%.2f %.2fx (%.2fx)", peer(p.key, b) / 1000.0,
                          product(b, 0) / peer(p.key, b),
                          product(b, int(kSettingEverythingOn)) / peer(p.key, b));
            std::printf(" %24s", cell);
        }
        std::printf("\n");
    }
    const auto hostLike = [&](int block, int setting, int disturb, int cores)
    {
        return rep.time("BM_ProductHostLike/block:" + std::to_string(block) +
                        "/setting:" + std::to_string(setting) + "/disturb_kib:" + std::to_string(disturb) +
                        "/cores:" + std::to_string(cores));
    };
    std::printf(
        "\nThe host-like case (us per process call; caches warm / disturbed between calls / disturbed "
        "and a core hop per call), beside a host's figure for the insert minus its pass-through floor\n");
    for (const auto& [title, setting] :
         {std::pair<const char*, int>{"LMN-226 default", 0}, {"LMN-226 active", int(kSettingHostActive)}})
    {
        std::printf("%-42s", title);
        for (const int b : blocks)
        {
            char cell[64];
            std::snprintf(cell, sizeof cell, "%.2f / %.2f / %.2f", hostLike(b, setting, 0, 1) / 1000.0,
                          hostLike(b, setting, 4096, 1) / 1000.0, hostLike(b, setting, 4096, 3) / 1000.0);
            std::printf(" %24s", cell);
        }
        std::printf("\n");
    }
    const auto roundRobin = [&](int setting, int instances, int moves)
    {
        return rep.time("BM_ProductRoundRobin/block:256/setting:" + std::to_string(setting) +
                        "/instances:" + std::to_string(instances) + "/moves:" + std::to_string(moves));
    };
    std::printf(
        "\nOne host thread, N instances in turn at 256 (us per process call without / with a move to the "
        "next core before every call, and the ratio)\n");
    for (const auto& [title, setting] :
         {std::pair<const char*, int>{"LMN-226 default", 0}, {"LMN-226 active", int(kSettingHostActive)}})
    {
        std::printf("%-42s", title);
        for (const int n : {1, 8, 32})
        {
            char cell[64];
            std::snprintf(cell, sizeof cell, "N %d: %.2f / %.2f %.2fx", n, roundRobin(setting, n, 0) / 1000.0,
                          roundRobin(setting, n, 1) / 1000.0,
                          roundRobin(setting, n, 1) / roundRobin(setting, n, 0));
            std::printf(" %28s", cell);
        }
        std::printf("\n");
    }
    const double floor256 = peer("x42_stereo_routing", 256);
    std::printf(
        "\nTargets at 256 samples: everything on / x42 Phaserotate %.2f (at most 0.75); default / Calf "
        "Stereo Tools %.2f (at most 1.0); fixed cost of a block (1 sample, all traffic) / pass-through "
        "floor %.2f (at most 2)\n",
        product(256, int(kSettingEverythingOn)) / peer("x42_phaserotate", 256),
        product(256, 0) / peer("calf_stereo_tools", 256), product(1, 0) / floor256);
}

} // namespace

int main(int argc, char** argv)
{
    bench::registerPeerBenchmarks({32, 256, 1024});
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printPeerTable(reporter);
    benchmark::Shutdown();
    return 0;
}
