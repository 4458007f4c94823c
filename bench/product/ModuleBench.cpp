// The product's signal-path modules one at a time, each with its floor in the same run: 48 kHz, two
// channels, blocks of the given length. Each module runs in the engine's terminal on the module tests' rig
// (a source publishing two channels, the terminal, a sink that keeps nothing), set as "everything on" sets
// it, and its buffer requests take the product's path (the rig is built without the tests' allocation hook).
// "rig" is the output gain at unity, which passes its input: what the rig and the terminal cost around any
// module; "rig2" the same with a second source on port 1, the Hilbert mix's rig. A module's own cost is its
// time less its rig's.
//
// Floors, each the least a plain loop must do for the same result:
// - copy_floor: the two channels copied between preallocated buffers; the floor of the element-wise modules.
// - ring_floor: each channel copied into a ring and out again from `delay` samples back; the floor of the
//   delay lines (the delay module, whose 20 ms latency and the times set here put about 1000 samples in its
//   line, and the latency padding, 2289 samples at 48 kHz). Against copy_floor they cost two copies at the
//   least.
// - meter_floor: square, one-pole smoothing and peak maximum of both channels in one loop, with and without
//   the release; the output meter's, which runs the release as shipped. It runs one module per channel as
//   shipped, so its channels' recursions cannot overlap as the floor's do.
// - diff_meter_floor: square and one-pole smoothing of both channels; the balance meter's, which tracks no
//   bias as shipped.
// - corr_floor: the one-pole averages of both powers and the cross product; the correlation meter's. Its
//   shipped band count is 1, and a single band gets its input unfiltered: no band filter runs.
// - fft_floor: the FIR module's two FFT convolver banks of the same design alone.
// The meters read their input and publish nothing to the signal path; no copy is a floor for a per-sample
// recursion.
#include "BenchSharedData.h"
#include "CClassInfo.h"
#include "CDSPBufferSource.h"
#include "CErrorRecord.h"
#include "CFFTConvolverBank.h"
#include "CModDelay.h"
#include "CModFilterFIR.h"
#include "CModGain.h"
#include "CModHilbertMix.h"
#include "CModLatencyUniformer.h"
#include "CModMeter.h"
#include "CModMeterCorr.h"
#include "CModMidSide.h"
#include "CModPhaseInv.h"
#include "CObject.h"
#include "FftCpu.h"
#include "FilterCreators.h"
#include "MeterTestSupport.h"
#include "ProcessRig.h"

#include <benchmark/benchmark.h>

#include <algorithm>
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
        return bench::loadSharedTree(ZEK_SHARED_DATA_FILE);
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

template<class TRig>
void prepare(TRig& rig)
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

// The correlation meter as the product runs it with its one shipped band: the multiband process hands a
// single band its input unfiltered, so the band's terminal (both channels in one module) is all that runs.
// Averaging time 100 ms, the frame rate of the environment; listened to.
void BM_Corr(benchmark::State& state)
{
    TestParam avgTime(0.1);
    ModuleRig<CModMeterCorrModule> rig(true, "modCorr");
    rig.attr("fps", "");
    rig.addParam(CModMeterCorrModule::kAvgTime, &avgTime);
    prepare(rig);
    rig.instance.listenViz("modCorr");
    runBlocks(state, rig, int32_t(state.range(0)));
}

// The latency padding at 48 kHz with no latency in front of it: 2289 samples through the engine's delay line.
void BM_Uniformer(benchmark::State& state)
{
    test::LatencyUniformerRig rig(false, "modLatencyUniformer");
    rig.attr("latencies",
             "44100=2114;48000=2289;88200=4099;96000=4450;176400=8069;192000=8771;352800=16009;384000=17413");
    prepare(rig);
    runBlocks(state, rig, int32_t(state.range(0)));
}

// The floors' two input channels, preallocated.
struct FloorInput
{
    explicit FloorInput(size_t n)
    {
        for (int c = 0; c < 2; ++c)
        {
            in[c].assign(n, 0.0);
            for (size_t i = 0; i < n; ++i)
                in[c][i] = tone(c, int64_t(i));
        }
    }
    std::vector<double> in[2];
};

// The level meters' floor: what the output meter's level and peak need per sample at the least, in one plain
// loop over both channels so that their recursions overlap: the square, the one-pole smoothing, the peak
// maximum of the squares and, with range(1) 1, the release and the maximum of the released level (as the
// meter holds both). The coefficients are those of the shipped times (level 3 s, release 0.5 s).
template<bool Release>
void meterFloorLoop(const double* a, const double* b, int32_t n, double cR, double cRel,
                    double* state) noexcept
{
    double a1 = state[0], a3 = state[1], w = state[2], b1 = state[3], b3 = state[4], v = state[5];
    for (int32_t i = 0; i < n; ++i)
    {
        const double qa = a[i] * a[i];
        const double qb = b[i] * b[i];
        w = std::max(w, qa);
        v = std::max(v, qb);
        a1 += (qa - a1) * cR;
        b1 += (qb - b1) * cR;
        if (Release)
        {
            a3 = a1 > a3 ? a1 : a3 + (a1 - a3) * cRel;
            b3 = b1 > b3 ? b1 : b3 + (b1 - b3) * cRel;
            w = std::max(w, a3);
            v = std::max(v, b3);
        }
    }
    state[0] = a1, state[1] = a3, state[2] = w, state[3] = b1, state[4] = b3, state[5] = v;
}

void BM_MeterFloor(benchmark::State& state)
{
    const int32_t n = int32_t(state.range(0));
    const bool release = state.range(1) != 0;
    FloorInput input{size_t(n)};
    const double cR = CModMeterModule::smoothing(3.0, kRate);
    const double cRel = CModMeterModule::smoothing(0.5, kRate);
    double meter[6] = {};
    const double* a = input.in[0].data();
    const double* b = input.in[1].data();
    timeBlocks(state, n,
               [&]
               {
                   if (release)
                       meterFloorLoop<true>(a, b, n, cR, cRel, meter);
                   else
                       meterFloorLoop<false>(a, b, n, cR, cRel, meter);
                   benchmark::DoNotOptimize(meter);
               });
}

// The balance meter's floor: the square and the one-pole smoothing of both channels, the whole of what it
// reads when no bias is tracked (as shipped).
void BM_DiffMeterFloor(benchmark::State& state)
{
    const int32_t n = int32_t(state.range(0));
    FloorInput input{size_t(n)};
    const double cR = CModMeterModule::smoothing(3.0, kRate);
    double A[2] = {};
    const double* a = input.in[0].data();
    const double* b = input.in[1].data();
    timeBlocks(state, n,
               [&]
               {
                   double a1 = A[0], a2 = A[1];
                   for (int32_t i = 0; i < n; ++i)
                   {
                       a1 += (a[i] * a[i] - a1) * cR;
                       a2 += (b[i] * b[i] - a2) * cR;
                   }
                   A[0] = a1, A[1] = a2;
                   benchmark::DoNotOptimize(A);
               });
}

// The correlation meter's floor: the one-pole averages of both powers and of the cross product. With one
// band no filter runs, and no copy is a floor for three recursions per sample.
void BM_CorrFloor(benchmark::State& state)
{
    const int32_t n = int32_t(state.range(0));
    FloorInput input{size_t(n)};
    const double c = CModMeterCorrModule::smoothing(0.1, kRate);
    double P[3] = {};
    const double* a = input.in[0].data();
    const double* b = input.in[1].data();
    timeBlocks(state, n,
               [&]
               {
                   double pa = P[0], pb = P[1], pab = P[2];
                   for (int32_t i = 0; i < n; ++i)
                   {
                       pa += (a[i] * a[i] - pa) * c;
                       pb += (b[i] * b[i] - pb) * c;
                       pab += (a[i] * b[i] - pab) * c;
                   }
                   P[0] = pa, P[1] = pb, P[2] = pab;
                   benchmark::DoNotOptimize(P);
               });
}

// A delay line's floor: each channel copied into a ring and copied out again from `delay` samples back, in
// plain copies that wrap at the ring's end. range(1) is the delay; the ring holds the delay and one block
// more, rounded up to whole 512-sample blocks as the engine's line keeps it.
void BM_RingFloor(benchmark::State& state)
{
    const int32_t n = int32_t(state.range(0));
    const int32_t delay = int32_t(state.range(1));
    const int32_t ring = (delay + n + 511) / 512 * 512;
    FloorInput input{size_t(n)};
    std::vector<double> store[2], out[2];
    for (int c = 0; c < 2; ++c)
    {
        store[c].assign(size_t(ring), 0.0);
        out[c].assign(size_t(n), 0.0);
    }
    int32_t write = 0;
    // Copies count samples between a linear buffer and the ring from position pos, wrapping once.
    auto wrapped = [ring](double* r, int32_t pos, double* linear, int32_t count, bool toRing)
    {
        const int32_t first = std::min(count, ring - pos);
        double* a = toRing ? r + pos : linear;
        const double* b = toRing ? linear : r + pos;
        std::memcpy(a, b, size_t(first) * sizeof(double));
        if (first < count)
        {
            if (toRing)
                std::memcpy(r, linear + first, size_t(count - first) * sizeof(double));
            else
                std::memcpy(linear + first, r, size_t(count - first) * sizeof(double));
        }
    };
    timeBlocks(state, n,
               [&]
               {
                   const int32_t read = (write - delay + ring) % ring;
                   for (int c = 0; c < 2; ++c)
                   {
                       wrapped(store[c].data(), write, input.in[c].data(), n, true);
                       wrapped(store[c].data(), read, out[c].data(), n, false);
                   }
                   write = (write + n) % ring;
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
BENCHMARK(BM_RingFloor)
    ->ArgsProduct({kBlocks, {1000, 2289}})
    ->ArgNames({"block", "delay"})
    ->Name("module/ring_floor");
BENCHMARK(BM_Delay)->ArgsProduct({kBlocks})->ArgNames({"block"})->Name("module/modDelay");
BENCHMARK(BM_Uniformer)->ArgsProduct({kBlocks})->ArgNames({"block"})->Name("module/modLatencyUniformer");
BENCHMARK(BM_MeterFloor)
    ->ArgsProduct({kBlocks, {1, 0}})
    ->ArgNames({"block", "release"})
    ->Name("module/meter_floor");
BENCHMARK(BM_Meter)->ArgsProduct({kBlocks, {0}})->ArgNames({"block", "diff"})->Name("module/modMeterOut");
BENCHMARK(BM_DiffMeterFloor)->ArgsProduct({kBlocks})->ArgNames({"block"})->Name("module/diff_meter_floor");
BENCHMARK(BM_Meter)->ArgsProduct({kBlocks, {1}})->ArgNames({"block", "diff"})->Name("module/modMeterRLDiff");
BENCHMARK(BM_CorrFloor)->ArgsProduct({kBlocks})->ArgNames({"block"})->Name("module/corr_floor");
BENCHMARK(BM_Corr)->ArgsProduct({kBlocks})->ArgNames({"block"})->Name("module/modCorr");
BENCHMARK(BM_FFTFloor)->ArgsProduct({kBlocks})->ArgNames({"block"})->Name("module/fft_floor");
BENCHMARK(BM_HilbertFIR)->ArgsProduct({kBlocks})->ArgNames({"block"})->Name("module/modHilb");
