// Pooled allocator against glibc malloc and mimalloc: alloc/free pairs and batches of 16 to 4080 bytes on 1
// and 8 threads, followed by a table of time ratios (pool / other; below 1 means the pool is faster).
//
// mimalloc is opened with dlopen(RTLD_LOCAL) and called through mi_malloc/mi_free only: linking its shared
// library would replace glibc's malloc in the whole process.
#include "CMemPool.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <tuple>
#include <vector>

using namespace zek;

namespace
{

using AllocFn = void* (*)(size_t);
using FreeFn = void (*)(void*);

AllocFn g_miMalloc = nullptr;
FreeFn g_miFree = nullptr;

bool loadMimalloc()
{
    void* lib = dlopen("libmimalloc.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        return false;
    g_miMalloc = reinterpret_cast<AllocFn>(dlsym(lib, "mi_malloc"));
    g_miFree = reinterpret_cast<FreeFn>(dlsym(lib, "mi_free"));
    return g_miMalloc && g_miFree;
}

struct Pool
{
    static constexpr const char* name = "pool";
    static void* alloc(size_t n) { return poolAlloc(n); }
    static void free(void* p) { poolFree(p); }
};

struct GlibcMalloc
{
    static constexpr const char* name = "malloc";
    static void* alloc(size_t n) { return std::malloc(n); }
    static void free(void* p) { std::free(p); }
};

struct Mimalloc
{
    static constexpr const char* name = "mimalloc";
    static void* alloc(size_t n) { return g_miMalloc(n); }
    static void free(void* p) { g_miFree(p); }
};

template<typename A>
void pairs(benchmark::State& state)
{
    if (A::name == std::string("mimalloc") && !g_miMalloc)
    {
        state.SkipWithError("libmimalloc.so.2 not found");
        return;
    }
    const size_t size = size_t(state.range(0));
    for (auto _ : state)
    {
        void* p = A::alloc(size);
        benchmark::DoNotOptimize(p);
        A::free(p);
    }
}

// 32 blocks live at once, freed in allocation order: lists are walked rather than one block bounced.
template<typename A>
void batches(benchmark::State& state)
{
    if (A::name == std::string("mimalloc") && !g_miMalloc)
    {
        state.SkipWithError("libmimalloc.so.2 not found");
        return;
    }
    const size_t size = size_t(state.range(0));
    void* blocks[32];
    for (auto _ : state)
    {
        for (void*& b : blocks)
        {
            b = A::alloc(size);
            benchmark::DoNotOptimize(b);
        }
        for (void* b : blocks)
            A::free(b);
    }
    state.SetItemsProcessed(state.iterations() * 32);
}

const std::vector<int> kSizes = {16, 32, 64, 128, 256, 512, 1024, 2048, 4080};

template<typename A>
void registerPair(int size, int threads)
{
    benchmark::RegisterBenchmark((std::string("pairs/") + A::name).c_str(), pairs<A>)
        ->Arg(size)
        ->Threads(threads)
        ->UseRealTime();
}

template<typename A>
void registerBatch(int size, int threads)
{
    benchmark::RegisterBenchmark((std::string("batches/") + A::name).c_str(), batches<A>)
        ->Arg(size)
        ->Threads(threads)
        ->UseRealTime();
}

// The three allocators side by side for each pattern, size and thread count.
void registerAll()
{
    for (int threads : {1, 8})
    {
        for (int size : kSizes)
        {
            registerPair<Pool>(size, threads);
            registerPair<GlibcMalloc>(size, threads);
            registerPair<Mimalloc>(size, threads);
        }
        for (int size : kSizes)
        {
            registerBatch<Pool>(size, threads);
            registerBatch<GlibcMalloc>(size, threads);
            registerBatch<Mimalloc>(size, threads);
        }
    }
}

// Prints the usual console output, then the pool's time relative to the others for each pattern, size and
// thread count.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
        {
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            const std::string& fn = run.run_name.function_name;
            const size_t slash = fn.find('/');
            const std::string pattern = fn.substr(0, slash);
            const std::string allocator = fn.substr(slash + 1);
            const int size = std::atoi(run.run_name.args.c_str());
            m_times[{pattern, size, int(run.threads)}][allocator] = run.GetAdjustedRealTime();
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\nTime ratios (pool / other, below 1: pool faster)\n");
        std::printf("%-8s %6s %7s %12s %12s %12s %10s %10s\n", "pattern", "bytes", "threads", "pool ns",
                    "malloc ns", "mimalloc ns", "/malloc", "/mimalloc");
        for (auto& [key, times] : m_times)
        {
            auto [pattern, size, threads] = key;
            const double pool = value(times, "pool");
            const double glibc = value(times, "malloc");
            const double mi = value(times, "mimalloc");
            std::printf("%-8s %6d %7d %12.2f %12.2f %12.2f %10.2f %10.2f\n", pattern.c_str(), size, threads,
                        pool, glibc, mi, glibc > 0 ? pool / glibc : 0.0, mi > 0 ? pool / mi : 0.0);
        }
    }

private:
    static double value(const std::map<std::string, double>& times, const char* name)
    {
        auto it = times.find(name);
        return it == times.end() ? 0.0 : it->second;
    }

    std::map<std::tuple<std::string, int, int>, std::map<std::string, double>> m_times;
};

} // namespace

int main(int argc, char** argv)
{
    poolInit();
    loadMimalloc();
    registerAll();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
