// Hostile preset, bank and state files against the LMN-226 bundle in the in-house host: what a file someone
// shared costs the thread that loads it.
//
// BM_HostState/<case>: IComponent::setState (and the controller's setComponentState) with one 'aprs' block,
// the form of a host's state chunk and of a preset file alike (the editor's preset manager reads a ".cpf"
// with the same reader and ceilings, then hands the preset to the same registry). One call per iteration; its
// time is the stall of the caller's thread. Counters: "refused" (1 when the state was refused), "file_kB"
// (the block's size) and "peak_growth_kB" (the process's peak resident memory during the first call less
// what was resident before it).
//
// The cases: presets of 300,000 and 1.2 million made-up names (real 59-byte entries), presets at and just
// past the bound of names no parameter can take, a 256 MiB zlib bomb in about 255 KB, a 256 MiB claim in 12
// bytes, negative and 2 GiB entry counts, 200,000 entries of one key, 300,000 small keys under the raw
// ceiling, and random zlib.
//
// BM_BankFile/<case>: CAudioPresetBank::loadCompressed over the bytes of a ".cbf" (what the manager's bank
// Load button reads): a bank whose one preset has a 1 MB name, and a bank of three factory-sized programs.
//
// Targets: every hostile case refused in well under 250 ms; the 1.2 M-name preset with less than 50 MB of
// memory growth.
#include "CAudioPresetBank.h"
#include "CMemPool.h"
#include "CMemoryReader.h"
#include "HostileFiles.h"
#include "Module.h"
#include "Plugin.h"

#include "ProcessMemory.h"

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{

using namespace zek::bench::hostile;

// --- the cases

struct Case
{
    const char* name;
    Bytes (*make)();
};

const Case kStateCases[] = {
    {"names_300k", [] { return namesPreset(300000); }},
    {"names_1200k", [] { return namesPreset(1200000); }},
    {"unknown_4096_loads", [] { return namesPreset(4096); }},
    {"unknown_4097_refused", [] { return namesPreset(4097); }},
    {"bomb_256MiB", [] { return zeroBomb("aprs", 256u << 20); }},
    {"claim_256MiB_in_12B", [] { return blockHead("aprs", 256u << 20); }},
    {"count_negative", [] { return block("aprs", presetForm("1565:X", -1, madeUp, Bytes())); }},
    {"count_2GiB",
     []
     {
         Bytes raw = presetForm("1565:X", 0, madeUp, Bytes());
         raw.resize(raw.size() - 4);
         putI32(raw, 0x7fffffff);
         return block("aprs", raw);
     }},
    {"one_key_200k",
     []
     {
         return block("aprs", presetForm(
                                  "1565:X", 200000, [](int32_t) { return std::string("k"); }, Bytes()));
     }},
    {"keys_300k_small",
     []
     {
         char key[8];
         return block("aprs", presetForm(
                                  "1565:X", 300000,
                                  [&](int32_t i)
                                  {
                                      std::snprintf(key, sizeof key, "%05x", unsigned(i));
                                      return std::string(key);
                                  },
                                  Bytes()));
     }},
    {"random_zlib",
     []
     {
         Bytes b = blockHead("aprs", 1 << 20);
         std::mt19937 random(7);
         for (int i = 0; i < 64 * 1024; ++i)
             b.push_back(uint8_t(random()));
         return b;
     }},
};

struct Product
{
    std::unique_ptr<zek::test::vst3::Module> module;
    std::unique_ptr<zek::test::vst3::Plugin> plugin;
    std::string error;
};

Product& product()
{
    static Product p;
    if (!p.module && p.error.empty())
    {
        p.module = zek::test::vst3::Module::load(ZEK_PRODUCT_BUNDLE, p.error);
        const auto* effect = p.module ? p.module->findAudioEffect() : nullptr;
        p.plugin = effect ? zek::test::vst3::Plugin::create(*p.module, effect->cid, p.error) : nullptr;
        if (!p.plugin && p.error.empty())
            p.error = "no instance";
    }
    return p;
}

void BM_HostState(benchmark::State& state)
{
    const Case& c = kStateCases[state.range(0)];
    state.SetLabel(c.name);
    Product& p = product();
    if (!p.plugin)
    {
        state.SkipWithError(p.error.c_str());
        return;
    }
    const Bytes bytes = c.make();
    // What earlier cases freed goes back to the system, so that the peak measures this call's memory.
    malloc_trim(0);
    zek::bench::resetPeak();
    const long before = zek::bench::statusKb("VmRSS");
    long growth = -1;
    bool refused = false;
    for (auto _ : state)
    {
        refused = p.plugin->setState(bytes) != Steinberg::kResultOk;
        if (growth < 0)
            growth = zek::bench::statusKb("VmHWM") - before;
    }
    state.counters["refused"] = refused ? 1 : 0;
    state.counters["file_kB"] = double(bytes.size()) / 1024.0;
    state.counters["peak_growth_kB"] = double(growth);
}
BENCHMARK(BM_HostState)->DenseRange(0, int(std::size(kStateCases)) - 1)->Unit(benchmark::kMillisecond);

const Case kBankCases[] = {
    {"name_1MB", [] { return longNameBank(1 << 20); }},
    {"three_programs",
     []
     {
         Bytes raw;
         putText(raw, "Bank");
         putI32(raw, 3);
         for (int p = 0; p < 3; ++p)
         {
             const Bytes preset = presetForm("1565:Program " + std::to_string(p), 20, madeUp, realEntry());
             raw.insert(raw.end(), preset.begin(), preset.end());
         }
         return block("abnk", raw);
     }},
};

void BM_BankFile(benchmark::State& state)
{
    const Case& c = kBankCases[state.range(0)];
    state.SetLabel(c.name);
    zek::poolInit();
    const Bytes bytes = c.make();
    bool refused = false;
    for (auto _ : state)
    {
        zek::CAudioPresetBank bank;
        zek::CMemoryReader in(bytes.data(), int32_t(bytes.size()));
        zek::CErrorRecord* err = bank.loadCompressed(in);
        refused = err != nullptr;
        zek::freeError(err);
    }
    state.counters["refused"] = refused ? 1 : 0;
    state.counters["file_kB"] = double(bytes.size()) / 1024.0;
}
BENCHMARK(BM_BankFile)->DenseRange(0, int(std::size(kBankCases)) - 1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
