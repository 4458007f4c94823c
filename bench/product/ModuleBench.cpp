// The product's signal-path modules one at a time, each with its floor in the same run: 48 kHz, two
// channels, blocks of the given length. Each module runs in the engine's terminal on the module tests' rig
// (a source publishing two channels, the terminal, a sink that keeps nothing), set as "everything on" sets
// it. Floors: the FIR module's two FFT convolver banks of the same design alone, for the others a plain loop
// copying the same two channels between preallocated buffers (the meters' too: they read their input and
// publish nothing to the signal path). The correlation meter and the latency padding are not here yet. "rig"
// is the output gain at unity, which passes its input: what the rig and the terminal cost around any module;
// "rig2" the same with a second source on port 1, the Hilbert mix's rig. A module's own cost is its time less
// its rig's.
#include "CClassInfo.h"
#include "CDSPBufferSource.h"
#include "CDataSetLoader.h"
#include "CErrorRecord.h"
#include "CFFTConvolverBank.h"
#include "CModDelay.h"
#include "CModFilterFIR.h"
#include "CModGain.h"
#include "CModHilbertMix.h"
#include "CModMeter.h"
#include "CModMidSide.h"
#include "CModPhaseInv.h"
#include "CObject.h"
#include "CResourceReader.h"
#include "FftCpu.h"
#include "FilterCreators.h"
#include "ProcessRig.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace
{

using namespace zek;
using zek::test::ModuleRig;
using zek::test::TestParam;

constexpr double kRate = 48000.0;

// The shared tree with the product's data set (the Hilbert generator array), loaded once, as the FIR module
// tests load it: the rig's creators and the product's resources first.
bool loadSharedData()
{
    static const bool loaded = []
    {
        cpuInitDispatchLevel();
        test::registerProductDataSupport();
        freeError(creators::registerTable(creators::kFilterCreatorTable));
        CObject* shared = CObject::create();
        shared->initRoot(nullptr);
        CObject::setSharedObject(shared);
        CResourceReader::setFileFallback(true);
        CErrorRecord* err = CDataSetLoader::loadXMLData(shared, ZEK_SHARED_DATA_FILE, true);
        CResourceReader::setFileFallback(false);
        if (err)
        {
            CErrorRecord::print(err);
            freeError(err);
            return false;
        }
        return true;
    }();
    return loaded;
}

// The floors' input. The rig's sources publish silence (a per-sample signal function would cost more than
// the simpler modules); every module here computes the same on silence as on a signal.
double tone(int32_t c, int64_t i)
{
    return 0.005 * double((i + 31 * c) % 97) - 0.24;
}

// Runs one block per iteration and sets the counter "core_ppm": block time / block duration in millionths
// of one core (the 0.5 % target of the whole product is 5000).
template<class Fn>
void timeBlocks(benchmark::State& state, int32_t block, Fn&& run)
{
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        run();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (state.iterations() > 0)
        state.counters["core_ppm"] = 1e6 * seconds / double(state.iterations()) / (block / kRate);
}

// The rig's blocks under the timer.
template<class TRig>
void runBlocks(benchmark::State& state, TRig& rig, int32_t block)
{
    rig.sink().record = false;
    for (int i = 0; i < 200; ++i) // past every fade and priming
        rig.block(block);
    timeBlocks(state, block, [&] { rig.block(block); });
}

template<class TModule>
void prepare(ModuleRig<TModule>& rig)
{
    rig.source.setChannels({{0, 0, 0}, {1, 1, 0}}, kRate);
}

void BM_Gain(benchmark::State& state)
{
    const double factor = state.range(1) ? 1.0 : 0.6;
    TestParam gain(factor), mute(0.0), invert(0.0);
    ModuleRig<CModGainModule> rig;
    rig.addParam(CModGainModule::kGain, &gain);
    rig.addParam(CModGainModule::kMute, &mute);
    rig.addParam(CModGainModule::kPhaseInvert, &invert);
    prepare(rig);
    runBlocks(state, rig, int32_t(state.range(0)));
}

void BM_Rig2(benchmark::State& state)
{
    TestParam gain(1.0), mute(0.0), invert(0.0);
    ModuleRig<CModGainModule> rig;
    rig.addParam(CModGainModule::kGain, &gain);
    rig.addParam(CModGainModule::kMute, &mute);
    rig.addParam(CModGainModule::kPhaseInvert, &invert);
    prepare(rig);
    rig.addPort1();
    rig.port1->setChannels({{0, 0, 0}, {1, 1, 0}}, kRate);
    runBlocks(state, rig, int32_t(state.range(0)));
}

void BM_PhaseInv(benchmark::State& state)
{
    TestParam enable(1.0);
    ModuleRig<CModPhaseInvModule> rig;
    rig.addParam(CModPhaseInvModule::kEnable, &enable);
    prepare(rig);
    runBlocks(state, rig, int32_t(state.range(0)));
}

void BM_HilbertMix(benchmark::State& state)
{
    TestParam phase(45.0), invert(1.0);
    ModuleRig<CModHilbertMixModule> rig;
    rig.addParam(CModHilbertMixModule::kPhase, &phase);
    rig.addParam(CModHilbertMixModule::kPhaseInvert, &invert);
    prepare(rig);
    rig.addPort1();
    rig.port1->setChannels({{0, 0, 0}, {1, 1, 0}}, kRate);
    runBlocks(state, rig, int32_t(state.range(0)));
}

void BM_MidSide(benchmark::State& state)
{
    TestParam params[CModMidSideModule::kParamCount];
    ModuleRig<CModMidSideModule> rig(true);
    params[CModMidSideModule::kMode].set(2.0);
    params[CModMidSideModule::kMix].set(0.3);
    params[CModMidSideModule::kMidPan].set(0.2);
    for (int32_t i = 0; i < CModMidSideModule::kParamCount; ++i)
        rig.addParam(i, &params[i]);
    prepare(rig);
    runBlocks(state, rig, int32_t(state.range(0)));
}

void BM_Delay(benchmark::State& state)
{
    TestParam params[CModDelayModule::kParamCount];
    ModuleRig<CModDelayModule> rig(false, "modDelay");
    rig.attr("latency", "0.02");
    rig.attr("is-latency-seconds", "1");
    rig.attr("is-latency-positive", "1");
    params[CModDelayModule::kTime].setGroups({{0.0015}, {-0.0007}});
    params[CModDelayModule::kTransTime].set(0.01);
    params[CModDelayModule::kBlockSize].set(2048.0);
    for (int32_t i = 0; i < CModDelayModule::kParamCount; ++i)
        rig.addParam(i, &params[i]);
    prepare(rig);
    runBlocks(state, rig, int32_t(state.range(0)));
}

// The level meters as the product sets them up: range(1) 0 the output meter (one module per channel), 1 the
// balance meter (one module for both, on their difference). Listened to, as by an open editor.
void BM_Meter(benchmark::State& state)
{
    const bool diff = state.range(1) != 0;
    const char* name = diff ? "modMeterRLDiff" : "modMeterOut";
    TestParam params[CModMeterModule::kParamCount];
    ModuleRig<CModMeterModule> rig(diff, name);
    rig.attr("fps", "6");
    rig.attr("is-diff", diff ? "1" : "0");
    rig.attr("is-inverted", diff ? "1" : "0");
    const double values[CModMeterModule::kParamCount] = {1.0, 3.0, 1.0, 2.0, 0.0, 0.5,
                                                         1.0, 3.0, 0.5, 0.0, 0.0};
    for (int32_t i = 0; i < CModMeterModule::kParamCount; ++i)
    {
        params[i].set(values[i]);
        rig.addParam(i, &params[i]);
    }
    prepare(rig);
    rig.instance.listenViz(name);
    runBlocks(state, rig, int32_t(state.range(0)));
}

void BM_HilbertFIR(benchmark::State& state)
{
    if (!loadSharedData())
    {
        state.SkipWithError("shared data set not loaded");
        return;
    }
    TestParam count, index, latency(7.0), fixsr(0.0), length(0.050023);
    ModuleRig<CModFilterFIRModule> rig(true, "modHilb");
    rig.attr("gen-array", "shared::audio.fltarray.firhilb");
    rig.attr("is-zero-latency", "0");
    TestParam* params[] = {&count, &index, &latency, &fixsr, &length};
    const char* names[] = {"count", "index", "latency", "fixsr", "length"};
    for (int32_t i = 0; i < 5; ++i)
        rig.addParam(i, params[i], false, names[i]);
    prepare(rig);
    runBlocks(state, rig, int32_t(state.range(0)));
}

// The floor of the simple modules: the same two channels copied.
void BM_CopyFloor(benchmark::State& state)
{
    const size_t n = size_t(state.range(0));
    std::vector<double> in[2], out[2];
    for (int c = 0; c < 2; ++c)
    {
        in[c].assign(n, 0.0);
        out[c].assign(n, 0.0);
        for (size_t i = 0; i < n; ++i)
            in[c][i] = tone(c, int64_t(i));
    }
    timeBlocks(state, int32_t(n),
               [&]
               {
                   for (int c = 0; c < 2; ++c)
                       std::memcpy(out[c].data(), in[c].data(), n * sizeof(double));
                   benchmark::ClobberMemory();
               });
}

// The FIR module's floor: two banks of the 48 kHz Hilbert design's length (2401 taps) with its first block
// (2^7), fed the same block length.
void BM_FFTFloor(benchmark::State& state)
{
    const int32_t n = int32_t(state.range(0));
    constexpr int32_t kTaps = 2401;
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> dist(-0.01, 0.01);
    std::vector<double> h(kTaps);
    for (double& v : h)
        v = dist(rng);
    CFFTConvolverBank banks[2];
    std::vector<double> in(static_cast<size_t>(n)), out(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        in[size_t(i)] = tone(0, i);
    for (CFFTConvolverBank& bank : banks)
        if (!bank.build(dspHeapBufferSource(), 128, h.data(), kTaps))
        {
            state.SkipWithError("build failed");
            return;
        }
    for (int i = 0; i < 64 * 16384 / n; ++i)
        for (CFFTConvolverBank& bank : banks)
            bank.process(in.data(), out.data(), n);
    timeBlocks(state, n,
               [&]
               {
                   for (CFFTConvolverBank& bank : banks)
                       bank.process(in.data(), out.data(), n);
                   benchmark::DoNotOptimize(out.data());
               });
}

const std::vector<int64_t> kBlocks = {32, 64, 256, 1024};

} // namespace

BENCHMARK(BM_CopyFloor)->ArgsProduct({kBlocks})->ArgNames({"block"})->Name("module/copy_floor");
BENCHMARK(BM_Gain)->ArgsProduct({kBlocks, {1}})->ArgNames({"block", "unity"})->Name("module/rig");
BENCHMARK(BM_Gain)->ArgsProduct({kBlocks, {0}})->ArgNames({"block", "unity"})->Name("module/modOutGain");
BENCHMARK(BM_PhaseInv)->ArgsProduct({kBlocks})->ArgNames({"block"})->Name("module/modPhaseInv");
BENCHMARK(BM_Rig2)->ArgsProduct({kBlocks})->ArgNames({"block"})->Name("module/rig2");
BENCHMARK(BM_HilbertMix)->ArgsProduct({kBlocks})->ArgNames({"block"})->Name("module/modHilbertMix");
BENCHMARK(BM_MidSide)->ArgsProduct({kBlocks})->ArgNames({"block"})->Name("module/modMidSide");
BENCHMARK(BM_Delay)->ArgsProduct({kBlocks})->ArgNames({"block"})->Name("module/modDelay");
BENCHMARK(BM_Meter)->ArgsProduct({kBlocks, {0}})->ArgNames({"block", "diff"})->Name("module/modMeterOut");
BENCHMARK(BM_Meter)->ArgsProduct({kBlocks, {1}})->ArgNames({"block", "diff"})->Name("module/modMeterRLDiff");
BENCHMARK(BM_FFTFloor)->ArgsProduct({kBlocks})->ArgNames({"block"})->Name("module/fft_floor");
BENCHMARK(BM_HilbertFIR)->ArgsProduct({kBlocks})->ArgNames({"block"})->Name("module/modHilb");
