// The wrapper's cost per host block: processBlock with an empty main container on stereo float buffers, 32
// to 1024 frames, anti-denormal noise on and off; beside it the floor, a plain loop that widens the same
// float channels to double with the same noise and narrows them back. Target: within 1.5x of the floor at
// 256 frames. Also the dense-automation worst case: 15 parameters x 32 events in a block of 512 frames
// (480 chunk boundaries), at most 100 us per block. The instance is a real one (the wrapper tests' data set
// and rig: the started application, the real collector, exported parameters, interface base and output
// node); the host points reach the audio copies through the collector's queue, as in the product.
#include "CAntiDenormNoise.h"
#include "CAudioEnv.h"
#include "CAudioParam.h"
#include "CAudioWrapper.h"
#include "CDataSetLoader.h"
#include "CObject.h"
#include "WrapperTestSupport.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

using namespace zek;

namespace
{

class BenchWrapper : public CAudioWrapper
{
public:
    void onExtParamChanged(uint32_t, double) noexcept override {}
    void onProgramChanged(CUpdateData*) noexcept override {}
    void beginEdit(int32_t) noexcept override {}
    void endEdit(int32_t) noexcept override {}
};

// The shared tree with the bench data set, loaded once.
CObject* sharedTree()
{
    static CObject* shared = []
    {
        test::startWrapperTestFramework();
        CObject* s = CObject::create();
        s->initRoot(nullptr);
        CObject::setSharedObject(s);
        freeError(CDataSetLoader::loadXMLData(s, CString(ZEK_WRAPPER_BENCH_DATA), false));
        return s;
    }();
    return shared;
}

struct Instance
{
    explicit Instance(bool noise)
    {
        CObject* project = sharedTree()->findChild(CString("project"));
        freeError(project->setAttrFromText(CString("use-denorm"), CString(noise ? "1" : "0"), false));
        freeError(w.init());
        w.postInit();
        w.setSampleRate(48000.0);
        w.setChannelCounts(2, 0, 2);
        w.setSampleFormats(false, false, false);
        w.startProcessing();
        for (int c = 0; c < 2; ++c)
        {
            in[c].resize(1024);
            out[c].resize(1024);
            for (int i = 0; i < 1024; ++i)
                in[c][size_t(i)] = float(0.001 * i - 0.3 * c);
            inPtr[c] = in[c].data();
            outPtr[c] = out[c].data();
        }
    }
    BenchWrapper w;
    std::vector<float> in[2];
    std::vector<float> out[2];
    void* inPtr[2];
    void* outPtr[2];
};

void BM_WrapperBlock(benchmark::State& state)
{
    const int32_t frames = int32_t(state.range(0));
    Instance inst(state.range(1) != 0);
    for (auto _ : state)
    {
        inst.w.processBlock(inst.inPtr, inst.outPtr, frames);
        benchmark::DoNotOptimize(inst.out[0].data());
    }
    state.SetLabel(state.range(1) ? "noise" : "no noise");
}

// The floor: widen with noise, narrow back, per channel.
void BM_Floor(benchmark::State& state)
{
    const int32_t frames = int32_t(state.range(0));
    const bool noise = state.range(1) != 0;
    Instance inst(false);
    CAntiDenormNoiseState s;
    seedAntiDenormNoise(s);
    std::vector<double> wide(static_cast<size_t>(frames), 0.0);
    for (auto _ : state)
    {
        for (int c = 0; c < 2; ++c)
        {
            const float* src = inst.in[c].data();
            double* d = wide.data();
            if (noise)
            {
                fillAntiDenormNoise(s, d, frames);
                for (int32_t i = 0; i < frames; ++i)
                    d[i] += double(src[i]);
            }
            else
                for (int32_t i = 0; i < frames; ++i)
                    d[i] = double(src[i]);
            float* dst = inst.out[c].data();
            for (int32_t i = 0; i < frames; ++i)
                dst[i] = float(d[i]);
        }
        benchmark::DoNotOptimize(inst.out[0].data());
    }
    state.SetLabel(noise ? "noise" : "no noise");
}

// 15 parameters x 32 points in 512 frames: every point at an offset of its own.
void BM_WrapperWorstCase(benchmark::State& state)
{
    Instance inst(true);
    for (auto _ : state)
    {
        for (int32_t p = 0; p < 15; ++p)
            for (int32_t k = 0; k < 32; ++k)
                inst.w.addEvent(k * 16 + p, CAudioWrapperEvent::kParam, p % 4, double(k) / 31.0);
        inst.w.processBlock(inst.inPtr, inst.outPtr, 512);
        benchmark::DoNotOptimize(inst.out[0].data());
    }
    state.SetLabel("15 x 32 events");
}

void blockArgs(benchmark::internal::Benchmark* b)
{
    for (int64_t noise : {0, 1})
        for (int64_t frames : {32, 64, 128, 256, 512, 1024})
            b->Args({frames, noise});
}

} // namespace

BENCHMARK(BM_WrapperBlock)->Apply(blockArgs);
BENCHMARK(BM_Floor)->Apply(blockArgs);
BENCHMARK(BM_WrapperWorstCase)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
