// The palette's records at start-up, on the scheme Gray as the build computed it (the cache item that the
// module embeds), in one run:
// - cold: every record made for its colour's shape and set to its values: every ramp computed, as a start
//   without a cache does;
// - cached: the cache item read record by record (name, then the record's stream form), then every record set
//   to the same values, as the colours' first update does: nothing is computed ("ramps" counts the ramps
//   computed per iteration, which must be 0).
// Target: cached at least 5 times faster than cold.
#include "CAppData.h"
#include "CDynamicColorData.h"
#include "CMemoryReader.h"
#include "CString.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

using namespace zek;

namespace
{

struct Values
{
    int32_t entries;
    bool hover;
    double brightness, contrast, opacity, hoverBrightness;
    int32_t tone, tone2, tone3;
};

// The decoded cache item and the values of its records.
struct Gray
{
    CBuffer<uint8_t> cache;
    std::vector<Values> values;
    bool ok = false;
};

void readRecords(const CBuffer<uint8_t>& cache, std::vector<std::unique_ptr<CDynamicColorData>>& out)
{
    CMemoryReader in(cache.data(), cache.capacity());
    int32_t head[2] = {0, 0};
    freeError(in.read(head, 8));
    for (int32_t i = 0; i < head[1]; ++i)
    {
        CString name;
        freeError(in.readString(name));
        auto record = std::make_unique<CDynamicColorData>(1, false);
        freeError(record->read(in));
        out.push_back(std::move(record));
    }
}

const Gray& gray()
{
    static const Gray g = []
    {
        Gray out;
        std::ifstream file(ZEK_PALETTE_CACHE, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                         std::istreambuf_iterator<char>());
        CErrorRecord* err =
            CAppData::decodeItem(bytes.data(), int32_t(bytes.size()), out.cache, kAppDataTagData);
        out.ok = err == nullptr;
        freeError(err);
        std::vector<std::unique_ptr<CDynamicColorData>> records;
        readRecords(out.cache, records);
        for (const auto& r : records)
            out.values.push_back({r->entryCount(), r->hover() != nullptr, r->brightness(), r->contrast(),
                                  r->opacity(), r->hoverBrightness(), r->tone(), r->tone2(), r->tone3()});
        return out;
    }();
    return g;
}

void BM_Cold(benchmark::State& state)
{
    const Gray& g = gray();
    if (!g.ok)
        state.SkipWithError("no built cache");
    const uint64_t before = CDynamicColorData::rampCount();
    for (auto _ : state)
    {
        std::vector<std::unique_ptr<CDynamicColorData>> records;
        for (const Values& v : g.values)
        {
            records.push_back(std::make_unique<CDynamicColorData>(v.entries, v.hover));
            records.back()->set(v.brightness, v.contrast, v.opacity, v.hoverBrightness, v.tone, v.tone2,
                                v.tone3);
        }
        benchmark::DoNotOptimize(records.data());
    }
    state.counters["records"] = double(g.values.size());
    state.counters["ramps"] = double(CDynamicColorData::rampCount() - before) / double(state.iterations());
}

void BM_Cached(benchmark::State& state)
{
    const Gray& g = gray();
    if (!g.ok)
        state.SkipWithError("no built cache");
    const uint64_t before = CDynamicColorData::rampCount();
    for (auto _ : state)
    {
        std::vector<std::unique_ptr<CDynamicColorData>> records;
        readRecords(g.cache, records);
        for (size_t i = 0; i < records.size(); ++i)
        {
            const Values& v = g.values[i];
            records[i]->set(v.brightness, v.contrast, v.opacity, v.hoverBrightness, v.tone, v.tone2, v.tone3);
        }
        benchmark::DoNotOptimize(records.data());
    }
    state.counters["records"] = double(g.values.size());
    state.counters["ramps"] = double(CDynamicColorData::rampCount() - before) / double(state.iterations());
}

} // namespace

BENCHMARK(BM_Cold)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Cached)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
