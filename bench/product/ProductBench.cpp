// The LMN-226 bundle in the in-house host.
//
// BM_ModuleStartUp: dlopen, ModuleEntry and GetPluginFactory (the module's start-up loads the shared data
// set), then the whole unload; the target is below 50 ms to a ready factory.
// BM_ProductProcess: one second of 48 kHz stereo audio per iteration in blocks of the given length, with the
// given program; the "core" counter is the fraction of one core the product takes in real time.
#include "HostObjects.h"
#include "Module.h"
#include "Plugin.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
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

// Arguments: block length, program index (0 "Default", 2 "Hilbert Transformer").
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
    for (int32 i = 0; i < controller->getParameterCount(); ++i)
    {
        ParameterInfo info{};
        if (controller->getParameterInfo(i, info) == kResultOk &&
            (info.flags & ParameterInfo::kIsProgramChange) && info.stepCount > 0)
            controller->setParamNormalized(info.id, double(state.range(1)) / info.stepCount);
    }
    plugin->activateAllBuses(true);
    plugin->setupProcessing(kRate, block, kSample32);
    plugin->setActive(true);
    plugin->setProcessing(true);

    std::vector<BusAudio<float>> ins{BusAudio<float>::make(2, block), BusAudio<float>::make(2, block)};
    std::vector<BusAudio<float>> outs{BusAudio<float>::make(2, block)};
    for (int32 i = 0; i < block; ++i)
        ins[0].channels[0][size_t(i)] = ins[0].channels[1][size_t(i)] = float(0.25 * std::sin(0.01 * i));
    const int32 blocks = int32(kRate) / block;
    for (auto _ : state)
        for (int32 b = 0; b < blocks; ++b)
            plugin->process32(ins, outs, nullptr, nullptr, block);
    // Seconds of processing per second of audio.
    state.counters["core"] = benchmark::Counter(double(blocks) * block / kRate * double(state.iterations()),
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    plugin->setProcessing(false);
    plugin->setActive(false);
    plugin.reset();
}
BENCHMARK(BM_ProductProcess)
    ->ArgsProduct({{32, 64, 256, 1024}, {0, 2}})
    ->ArgNames({"block", "program"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
