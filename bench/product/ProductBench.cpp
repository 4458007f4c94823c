// The LMN-226 bundle in the in-house host.
//
// BM_ModuleStartUp: dlopen, ModuleEntry and GetPluginFactory (the module's start-up loads the shared data
// set), then the whole unload; the target is below 50 ms to a ready factory.
// BM_ProductProcess: 48 kHz stereo audio in blocks of the given length, one block per iteration, with a
// program or every process running; the "core_ppm" counter is the share of one core the product takes in
// real time. The signal path's modules one at a time against their floors: ModuleBench.cpp.
#include "HostObjects.h"
#include "Module.h"
#include "Plugin.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <iterator>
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

void BM_ModuleStartUp(benchmark::State& state)
{
    for (auto _ : state)
    {
        std::string error;
        auto module = zek::test::vst3::Module::load(ZEK_PRODUCT_BUNDLE, error);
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

// Arguments: block length, setting (0 program "Default", 2 program "Hilbert Transformer", 3 everything on).
// One block per iteration: the time is the block's; "core_ppm" is block time / block duration in millionths
// of one core (the 0.5 % target is 5000).
void BM_ProductProcess(benchmark::State& state)
{
    const int32 block = int32(state.range(0));
    std::string error;
    auto module = zek::test::vst3::Module::load(ZEK_PRODUCT_BUNDLE, error);
    const zek::test::vst3::ClassInfo* effect = module ? module->findAudioEffect() : nullptr;
    auto plugin = effect ? zek::test::vst3::Plugin::create(*module, effect->cid, error) : nullptr;
    if (!plugin)
    {
        state.SkipWithError(error.c_str());
        return;
    }
    IEditController* controller = plugin->controller();
    const int64_t setting = state.range(1);
    int applied = 0;
    for (int32 i = 0; i < controller->getParameterCount(); ++i)
    {
        ParameterInfo info{};
        if (controller->getParameterInfo(i, info) != kResultOk)
            continue;
        if ((info.flags & ParameterInfo::kIsProgramChange) && info.stepCount > 0 &&
            setting != kSettingEverythingOn)
            controller->setParamNormalized(info.id, double(setting) / info.stepCount);
        if (setting == kSettingEverythingOn)
        {
            char16 title[128];
            std::memcpy(title, info.title, sizeof title);
            std::string narrow;
            for (int k = 0; k < 128 && title[k]; ++k)
                narrow.push_back(char(title[k]));
            for (const auto& [name, value] : kEverythingOn)
                if (narrow == name)
                {
                    controller->setParamNormalized(info.id, value);
                    ++applied;
                }
        }
    }
    if (setting == kSettingEverythingOn && applied != int(std::size(kEverythingOn)))
    {
        state.SkipWithError("a parameter of the everything-on setting is missing");
        return;
    }
    plugin->activateAllBuses(true);
    plugin->setupProcessing(kRate, block, kSample32);
    plugin->setActive(true);
    plugin->setProcessing(true);

    std::vector<BusAudio<float>> ins{BusAudio<float>::make(2, block), BusAudio<float>::make(2, block)};
    std::vector<BusAudio<float>> outs{BusAudio<float>::make(2, block)};
    for (int32 i = 0; i < block; ++i)
    {
        ins[0].channels[0][size_t(i)] = float(0.25 * std::sin(0.01 * i));
        ins[0].channels[1][size_t(i)] = float(0.2 * std::sin(0.013 * i + 1.0));
    }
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
    plugin->setProcessing(false);
    plugin->setActive(false);
    plugin.reset();
}
BENCHMARK(BM_ProductProcess)
    ->ArgsProduct({{32, 64, 256, 1024}, {0, 2, kSettingEverythingOn}})
    ->ArgNames({"block", "setting"})
    ->Unit(benchmark::kNanosecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
