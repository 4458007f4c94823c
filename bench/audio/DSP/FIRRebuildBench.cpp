// The module runs in the engine's terminal on the module tests' rig, fed by the product's compiled shared
// data set, exactly as the module tests run it; the benchmark calls the module's update, which rebuilds.
#include "FIRRebuildBench.h"

#include "BenchSharedData.h"
#include "CClassInfo.h"
#include "CErrorRecord.h"
#include "CFFTConvolverBank.h"
#include "CModFilterFIR.h"
#include "CObject.h"
#include "FilterCreators.h"
#include "ProcessRig.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace bench
{

namespace
{

using namespace zek;

// The shared tree, loaded once for the program.
bool loadSharedData()
{
    static const bool loaded = []
    {
        creators::initDefaultClassInfo();
        freeError(creators::registerTable(creators::kObjectCreatorTable));
        freeError(creators::registerTable(creators::kFilterCreatorTable));
        return loadSharedTree(ZEK_SHARED_DATA_FILE);
    }();
    return loaded;
}

void BM_FIRRebuild(benchmark::State& state)
{
    if (!loadSharedData())
    {
        state.SkipWithError("shared data set not loaded");
        return;
    }
    test::TestParam count, index, latency(7.0), fixsr(0.0), length(0.050023);
    test::ModuleRig<CModFilterFIRModule> rig(true, "modHilb");
    rig.attr("gen-array", "shared::audio.fltarray.firhilb");
    test::TestParam* params[] = {&count, &index, &latency, &fixsr, &length};
    const char* names[] = {"count", "index", "latency", "fixsr", "length"};
    for (int32_t i = 0; i < 5; ++i)
        rig.addParam(i, params[i], false, names[i]);
    rig.source.setChannels({{0, 0, 0}, {1, 1, 0}}, 48000.0);
    rig.block(128);
    CModFilterFIRModule* module = rig.module(0);
    if (!module)
    {
        state.SkipWithError("no module");
        return;
    }
    for (auto _ : state)
    {
        module->update();
        benchmark::DoNotOptimize(module->bank(1));
    }
    if (!module->bank(1) || module->bank(1)->stageCount() != 2)
        state.SkipWithError("the rebuild did not make the shipped banks");
}

} // namespace

void registerFIRRebuildBenchmark()
{
    benchmark::RegisterBenchmark("fir_rebuild_modhilb", BM_FIRRebuild);
}

} // namespace bench
