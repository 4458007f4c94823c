// The module runs on the module harness (the engine's stand-ins), fed by the product's compiled shared
// data set, exactly as the module tests run it; the benchmark calls the module's update, which rebuilds.
#include "FIRRebuildBench.h"

#include "CClassInfo.h"
#include "CDataSetLoader.h"
#include "CErrorRecord.h"
#include "CFFTConvolverBank.h"
#include "CModFilterFIR.h"
#include "CObject.h"
#include "CResourceReader.h"
#include "FIRTestSeam.h"
#include "FilterCreators.h"
#include "HarnessGraph.h"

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
    // The static initialiser runs once and keeps its result, so a failed load is remembered and
    // not tried again.
    static const bool loaded = []
    {
        creators::initDefaultClassInfo();
        freeError(creators::registerTable(creators::kObjectCreatorTable));
        freeError(creators::registerTable(creators::kFilterCreatorTable));
        CObject* shared = CObject::create();
        shared->initRoot(nullptr);
        CObject::setSharedObject(shared);
        // The fallback is on only for this load and is switched off before the error is examined,
        // so it ends up off on both paths.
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

// Builds a small graph of source, filter and sink, runs one block through it and then times
// repeated calls of the module's update.
void BM_FIRRebuild(benchmark::State& state)
{
    if (!loadSharedData())
    {
        state.SkipWithError("shared data set not loaded");
        return;
    }
    CAudioBufferPool pool;
    CObject* def = CObject::create();
    def->initRoot(nullptr);
    // The path points into the shared tree, which is why the data set must be loaded before this.
    freeError(def->setAttrFromText(CString("gen-array"), CString("shared::audio.fltarray.firhilb"), true));
    CAudioParamStorage count, index, latency(7.0), fixsr(0.0), length(0.050023);
    {
        // The inner scope destroys the filter, source and sink before def is released and before
        // the pool goes away.
        CAudioProcessTerminal<CModFilterFIRModule> fir(&pool, "modHilb", true);
        test::CHarnessSource source(&pool);
        test::CHarnessSink sink(&pool);
        source.linkTo(fir, 0);
        fir.linkTo(sink, 0);
        fir.def = def;
        test::setModuleParamNames(&fir,
                                  {{0, "count"}, {1, "index"}, {2, "latency"}, {3, "fixsr"}, {4, "length"}});
        // The order must match the numbered names above, since each position is used as the
        // parameter index.
        CAudioParamStorage* params[] = {&count, &index, &latency, &fixsr, &length};
        for (int32_t i = 0; i < 5; ++i)
            fir.addParam(i, params[i]);
        source.setChannels({{0, 0, 0}, {1, 1, 0}}, 48000.0);
        // One block goes through the graph before the module is fetched, so update works with the
        // channels and parameters already set.
        test::runBlock(source, {&fir, &sink}, 128);
        auto* module = static_cast<CModFilterFIRModule*>(fir.module(0));
        for (auto _ : state)
        {
            module->update();
            benchmark::DoNotOptimize(module->bank(1));
        }
        // Without two stages in bank 1 the time would belong to a different or empty rebuild, so
        // the run is marked as failed.
        if (!module->bank(1) || module->bank(1)->stageCount() != 2)
            state.SkipWithError("the rebuild did not make the shipped banks");
        // Has to come before the scope ends, while the filter still exists.
        test::forgetTerminal(&fir);
    }
    def->release();
}

} // namespace

// Registers by a call instead of the macro, so the program's main must call this before it runs
// the benchmarks.
void registerFIRRebuildBenchmark()
{
    benchmark::RegisterBenchmark("fir_rebuild_modhilb", BM_FIRRebuild);
}

} // namespace bench
