// The process graph's cost per block: the main container empty and with a chain of N trivial nodes (each
// copies its stereo input into a new pool buffer), against the floor of the same work without a graph (a
// plain loop copying N x 2 buffers between preallocated arrays). The same chain of terminal processes whose
// per-channel module makes the copy measures what the terminal adds. The table at the end gives the ratios
// and the overhead per node, (graph - floor) / N. Last, the crossfade step of the terminals against a plain
// loop weighting two buffers with precomputed weights.
#include "AudioEngineCreators.h"
#include "CAudioBufferPool.h"
#include "CAudioEnv.h"
#include "CAudioFadeCurve.h"
#include "CAudioParam.h"
#include "CAudioParamCollector.h"
#include "CAudioProcess.h"
#include "CAudioProcessDef.h"
#include "CAudioProcessTerminal.h"
#include "CMemPool.h"
#include "CObjectEnv.h"
#include "CoreTextGlobals.h"
#include "ObjectTreeBuilder.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

using namespace zek;

namespace
{

// Copies each port-0 channel into a new pool buffer and publishes it.
class CCopyNode : public CAudioProcessBase
{
public:
    void update() noexcept override
    {
        if (!inputChanged())
            return;
        CAudioLayoutEntry layout[16] = {};
        CAudioProcessPort* port = portAt(0);
        for (uint32_t j = 0; j < port->channelCount; ++j)
        {
            layout[j].id = int32_t(port->channels[j].channel);
            layout[j].group = port->channels[j].group;
            layout[j].latency = inputLatency();
        }
        setOutputLayout(layout, int32_t(port->channelCount), inputSampleRate());
    }
    void process() noexcept override
    {
        preProcess();
        CAudioProcessPort* port = portAt(0);
        const uint32_t n = blockLength();
        for (uint32_t j = 0; j < port->channelCount; ++j)
        {
            double* out = pool()->allocate(int32_t(n * sizeof(double)));
            std::memcpy(out, port->channelPtrs[j]->buffer, n * sizeof(double));
            publishOutput(int32_t(j), out);
        }
        releaseBuffers();
    }
};

class CCopyNodeDef : public CAudioProcessDefBase
{
public:
    static CObject* create() noexcept { return new CCopyNodeDef(); }
    CAudioProcessBase* createProcess() noexcept override { return new CCopyNode(); }
};

// The same copy as a module: the terminal gives it its input and publishes its output.
class CCopyModule : public CAudioModule
{
public:
    double* process() noexcept override
    {
        for (int32_t k = 0; k < outputCount; ++k)
        {
            double* out = newOutput(k);
            const double* in = inputBuffer(k);
            if (out && in)
                std::memcpy(out, in, size_t(blockLength) * sizeof(double));
        }
        return firstOutput();
    }
};

class CCopyTerminalDef : public CAudioProcessDefBase
{
public:
    static CObject* create() noexcept { return new CCopyTerminalDef(); }
    CAudioProcessBase* createProcess() noexcept override { return new CAudioProcessTerminal<CCopyModule>(); }
};

// Reads the main process's output like the wrapper's output node.
class COutputNode : public CAudioProcessBase
{
public:
    void process() noexcept override
    {
        preProcess();
        releaseBuffers();
    }
};

const CCreatorEntry kBenchRows[] = {
    {"bench:copy", &CCopyNodeDef::create, &CObject::initClassInfo},
    {"bench:copyTerminal", &CCopyTerminalDef::create, &CObject::initClassInfo},
    {nullptr, nullptr, nullptr},
};

CObject* sharedTree()
{
    static CObject* shared = nullptr;
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       poolInit();
                       initCoreTextGlobals();
                       creators::initDefaultClassInfo();
                       freeError(creators::registerTable(creators::kObjectCreatorTable));
                       freeError(creators::registerTable(kAudioEngineCreatorTable));
                       freeError(creators::registerTable(kBenchRows));
                       shared = CObject::create();
                       shared->initRoot(nullptr);
                       CObject::setSharedObject(shared);
                   });
    return shared;
}

CObject* build(CObject* parent, const char* tag, const char* name,
               std::initializer_list<std::pair<const char*, const char*>> attrs,
               const test::BuildSteps& steps = {})
{
    CObject* child = nullptr;
    freeError(test::buildChild(parent, tag, name, attrs, child, steps));
    return child;
}

// A container definition with an automatic chain of n copy nodes, or copy terminals (made once per n).
CAudioProcessDefBase* chainDef(int n, bool terminals = false)
{
    static std::map<int, CAudioProcessDefBase*> defs;
    const int key = terminals ? -1 - n : n;
    auto it = defs.find(key);
    if (it != defs.end())
        return it->second;
    char name[32];
    std::snprintf(name, sizeof name, terminals ? "terminals%d" : "chain%d", n);
    auto addNodes = [n, terminals](CObject* def)
    {
        for (int i = 0; i < n; ++i)
        {
            char node[32];
            std::snprintf(node, sizeof node, "n%d", i);
            build(def, terminals ? "bench:copyTerminal" : "bench:copy", node, {{"bypass-state-id", "-1"}});
        }
    };
    CObject* def =
        build(sharedTree(), "audio:process-def", name, {{"is-auto-links", "1"}}, {.beforeInit = addNodes});
    return defs[key] = dynamic_cast<CAudioProcessDefBase*>(def);
}

// One instance: pools, environment, the main container and an output node, fed with two persistent
// buffers by reference (as cheap as feeding gets).
struct Instance
{
    Instance(int nodes, uint32_t samples, bool terminals = false) : n(samples)
    {
        context.env = &env;
        context.poolSet = &pools;
        context.paramCollector = &collector;
        context.pool0 = pools.getPool(0);
        freeError(
            chainDef(nodes, terminals)->instantiate(main, name, &context, 0, 0, context.pool0, false, false));
        output.setup(&outName, nullptr, &context, 0, 0, context.pool0);
        root = main->createInputEnv(0, 0);
        CAudioLayoutEntry layout[2] = {};
        layout[1].id = 1;
        root->setLayout(layout, 2, 44100.0);
        main->addOutputLink(&output, 0, 0);
        for (int c = 0; c < 2; ++c)
        {
            input[c] = context.pool0->allocate(int32_t(n * sizeof(double)));
            for (uint32_t i = 0; i < n; ++i)
                input[c][i] = 0.001 * double(i) + c;
        }
    }
    ~Instance()
    {
        main->connectLinks();
        delete main;
        for (double* b : input)
            CAudioBufferPool::release(b);
    }
    void block()
    {
        for (int c = 0; c < 2; ++c)
        {
            CAudioBufferPool::addRef(input[c]);
            root->publish(c, input[c]);
        }
        root->blockLength = n;
        main->process();
        output.process();
    }

    uint32_t n;
    CAudioEnv env;
    CAudioBufferPoolSet pools;
    CAudioParamCollector collector;
    CAudioProcessContext context;
    const CString name{"plugin.modMain"};
    const CString outName{"plugin.modOutput"};
    CAudioProcessBase* main = nullptr;
    COutputNode output;
    CAudioChannelEnv* root = nullptr;
    double* input[2] = {};
};

void BM_Graph(benchmark::State& state)
{
    sharedTree();
    Instance inst(int(state.range(0)), uint32_t(state.range(1)));
    for (int i = 0; i < 16; ++i)
        inst.block();
    for (auto _ : state)
        inst.block();
}

void BM_Terminals(benchmark::State& state)
{
    sharedTree();
    Instance inst(int(state.range(0)), uint32_t(state.range(1)), true);
    for (int i = 0; i < 16; ++i)
        inst.block();
    for (auto _ : state)
        inst.block();
}

void BM_Floor(benchmark::State& state)
{
    const int nodes = int(state.range(0));
    const size_t n = size_t(state.range(1));
    // Two arrays per channel, copied back and forth: the graph's pool hands the same few blocks out again
    // and again, so the floor gets the same cache-warm working set.
    std::vector<std::vector<double>> bufs(4, std::vector<double>(n, 0.5));
    for (auto _ : state)
    {
        for (int k = 0; k < nodes; ++k)
        {
            for (int c = 0; c < 2; ++c)
                std::memcpy(bufs[size_t((k + 1) % 2) * 2 + size_t(c)].data(),
                            bufs[size_t(k % 2) * 2 + size_t(c)].data(), n * sizeof(double));
        }
        benchmark::ClobberMemory();
    }
}

void graphArgs(benchmark::internal::Benchmark* b)
{
    for (int nodes : {0, 1, 4, 16})
        for (int n : {32, 64, 256, 1024})
            b->Args({nodes, n});
}

BENCHMARK(BM_Graph)->Apply(graphArgs);
BENCHMARK(BM_Terminals)->Apply(graphArgs);
BENCHMARK(BM_Floor)->Apply(graphArgs);

// One output's crossfade step over n samples (the oscillator restarts each run, as at a fade start).
void BM_MixCrossfade(benchmark::State& state)
{
    const int32_t n = int32_t(state.range(0));
    std::vector<double> a(size_t(n), 0.25), b(size_t(n), 0.75), out(size_t(n), 0.0);
    CAudioFadeCurve curve;
    curve.setLength(720);
    for (auto _ : state)
    {
        CAudioFadeOscillator o;
        curve.mix(a.data(), b.data(), out.data(), n, o);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

// The reference: two buffers weighted with precomputed weights.
void BM_WeightedMixLoop(benchmark::State& state)
{
    const size_t n = size_t(state.range(0));
    std::vector<double> a(n, 0.25), b(n, 0.75), out(n), wa(n), wb(n);
    for (size_t i = 0; i < n; ++i)
    {
        wa[i] = 0.5 + 0.5 * std::cos(M_PI * double(i) / 720.0);
        wb[i] = 1.0 - wa[i];
    }
    for (auto _ : state)
    {
        for (size_t i = 0; i < n; ++i)
            out[i] = wa[i] * a[i] + wb[i] * b[i];
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_MixCrossfade)->Arg(64)->Arg(256)->Arg(1024);
BENCHMARK(BM_WeightedMixLoop)->Arg(64)->Arg(256)->Arg(1024);

// Prints, after the usual output, graph and floor side by side with the ratio and overhead per node.
class TableReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
        {
            // Single runs, or the median of repetitions.
            if (r.run_type == Run::RT_Iteration || r.aggregate_name == "median")
                times[r.run_name.str()] = r.GetAdjustedRealTime();
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\n%-6s %-8s %12s %12s %12s %8s %16s %16s\n", "nodes", "samples", "graph ns",
                    "terminals ns", "floor ns", "ratio", "overhead/node ns", "terminal/node ns");
        for (int nodes : {0, 1, 4, 16})
        {
            for (int n : {32, 64, 256, 1024})
            {
                char graphName[64];
                char termName[64];
                char floorName[64];
                std::snprintf(graphName, sizeof graphName, "BM_Graph/%d/%d", nodes, n);
                std::snprintf(termName, sizeof termName, "BM_Terminals/%d/%d", nodes, n);
                std::snprintf(floorName, sizeof floorName, "BM_Floor/%d/%d", nodes, n);
                const double g = times[graphName];
                const double t = times[termName];
                const double f = times[floorName];
                if (nodes == 0)
                    std::printf("%-6d %-8d %12.1f %12.1f %12.1f %8s %16s %16s\n", nodes, n, g, t, f, "-", "-",
                                "-");
                else
                    std::printf("%-6d %-8d %12.1f %12.1f %12.1f %8.2f %16.1f %16.1f\n", nodes, n, g, t, f,
                                f > 0 ? g / f : 0.0, (g - f) / nodes, (t - f) / nodes);
            }
        }
        std::printf("\n%-8s %14s %14s %8s\n", "samples", "crossfade ns", "weighted ns", "ratio");
        for (int n : {64, 256, 1024})
        {
            const double x = times["BM_MixCrossfade/" + std::to_string(n)];
            const double w = times["BM_WeightedMixLoop/" + std::to_string(n)];
            std::printf("%-8d %14.1f %14.1f %8.2f\n", n, x, w, w > 0 ? x / w : 0.0);
        }
    }

private:
    std::map<std::string, double> times;
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
