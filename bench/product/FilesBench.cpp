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
#include "Module.h"
#include "Plugin.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <zlib.h>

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

using Bytes = std::vector<uint8_t>;

// --- the stream forms, byte by byte

void putI32(Bytes& b, int32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(uint32_t(v) >> (8 * i)));
}

void putText(Bytes& b, const std::string& s)
{
    putI32(b, int32_t(s.size()));
    b.insert(b.end(), s.begin(), s.end());
}

// A real single-value entry as the product writes it (59 bytes with a 27-byte definition name).
Bytes realEntry()
{
    Bytes e;
    putText(e, "audio.modMain.made-up.value");
    for (int32_t v : {1, 1, 0, 1, 1})
        putI32(e, v);
    for (int i = 0; i < 8; ++i)
        e.push_back(0);
    return e;
}

// A preset's stream form: the name, the count, then count entries of the keys made by key(i), each with the
// data block entry.
template<class Key>
Bytes presetForm(const std::string& name, int32_t count, Key key, const Bytes& entry)
{
    Bytes b;
    putText(b, name);
    putI32(b, count);
    for (int32_t i = 0; i < count; ++i)
    {
        putText(b, key(i));
        putI32(b, int32_t(entry.size()));
        b.insert(b.end(), entry.begin(), entry.end());
    }
    return b;
}

// The 12-byte head of a compressed block claiming raw bytes.
Bytes blockHead(const char* id, uint32_t raw)
{
    Bytes b(id, id + 4);
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(raw >> (8 * i)));
    const uint32_t sum = uint32_t(adler32(1, b.data() + 4, 4));
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(sum >> (8 * i)));
    return b;
}

Bytes block(const char* id, const Bytes& raw)
{
    Bytes b = blockHead(id, uint32_t(raw.size()));
    uLongf packed = compressBound(uLong(raw.size()));
    const size_t at = b.size();
    b.resize(at + packed);
    if (compress2(b.data() + at, &packed, raw.data(), uLong(raw.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
        std::abort();
    b.resize(at + packed);
    return b;
}

// A real zlib stream of zeros (streamed, without the raw bytes in memory) under a head that claims them.
Bytes zeroBomb(const char* id, uint32_t raw)
{
    Bytes b = blockHead(id, raw);
    z_stream z{};
    if (deflateInit(&z, 9) != Z_OK)
        std::abort();
    Bytes zeros(1 << 20, 0);
    Bytes out(1 << 16);
    for (uint32_t left = raw;;)
    {
        const uint32_t piece = left < zeros.size() ? left : uint32_t(zeros.size());
        left -= piece;
        z.next_in = zeros.data();
        z.avail_in = piece;
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        int result = Z_OK;
        do
        {
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            result = deflate(&z, flush);
            b.insert(b.end(), out.data(), out.data() + (out.size() - z.avail_out));
        } while (z.avail_out == 0);
        if (result == Z_STREAM_END)
            break;
    }
    deflateEnd(&z);
    return b;
}

std::string madeUp(int32_t i)
{
    return "made-up.name-" + std::to_string(i);
}

// --- the cases

struct Case
{
    const char* name;
    Bytes (*make)();
};

Bytes namesPreset(int32_t count)
{
    return block("aprs", presetForm("1565:Shared", count, madeUp, realEntry()));
}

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

// A line of /proc/self/status in kB ("VmRSS", "VmHWM"), or -1.
long statusKb(const char* field)
{
    FILE* f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long value = -1;
    const size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, n) == 0 && line[n] == ':')
            value = std::atol(line + n + 1);
    std::fclose(f);
    return value;
}

// Starts a new peak of the resident memory (the kernel's high-water mark set back to what is resident now).
void resetPeak()
{
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w"))
    {
        std::fputs("5", f);
        std::fclose(f);
    }
}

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
    resetPeak();
    const long before = statusKb("VmRSS");
    long growth = -1;
    bool refused = false;
    for (auto _ : state)
    {
        refused = p.plugin->setState(bytes) != Steinberg::kResultOk;
        if (growth < 0)
            growth = statusKb("VmHWM") - before;
    }
    state.counters["refused"] = refused ? 1 : 0;
    state.counters["file_kB"] = double(bytes.size()) / 1024.0;
    state.counters["peak_growth_kB"] = double(growth);
}
BENCHMARK(BM_HostState)->DenseRange(0, int(std::size(kStateCases)) - 1)->Unit(benchmark::kMillisecond);

const Case kBankCases[] = {
    {"name_1MB",
     []
     {
         Bytes raw;
         putText(raw, "Shared");
         putI32(raw, 1);
         putText(raw, "1565:" + std::string(1 << 20, 'n'));
         putI32(raw, 0);
         return block("abnk", raw);
     }},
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
