// A "shared-banks" item of 20 banks of 50 presets (about 2 MB raw), in one run:
// - reload: what a preset manager does on "shared-banks-update" after another instance saved: the item file's
//   block checked and inflated (CAppData::decodeItem), the bank list read (readBankList), and the texts of
//   both lists made (the bank names and every preset's display name);
// - inflate: zlib's uncompress of the same item's stream alone, the reference.
// Target: reload within 3 times inflate.
#include "CAppData.h"
#include "CAudioPreset.h"
#include "CAudioPresetBank.h"
#include "CPresetManager.h"
#include "CStringList.h"
#include "CWriteSeqBuffer.h"
#include "PresetBankList.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <vector>

using namespace zek;

namespace
{

struct Item
{
    CBuffer<uint8_t> file; // the item file: tag, raw size, checksum, zlib stream
    int32_t rawSize = 0;
};

const Item& item()
{
    static const Item made = []
    {
        Item out;
        CArray<CAudioPresetBank*> banks;
        uint32_t seed = 1565;
        for (int b = 0; b < 20; ++b)
        {
            auto* bank = new CAudioPresetBank();
            bank->name = CString::fromInt(b);
            for (int p = 0; p < 50; ++p)
            {
                CAudioPreset* preset = bank->addPreset();
                CString name("1565:Preset ");
                name.append(CString::fromInt(b * 50 + p));
                preset->name = name;
                // Eight parameter entries of 256 bytes: values on a coarse grid, as stored settings are.
                for (int e = 0; e < 8; ++e)
                {
                    CString key("plugin.param-");
                    key.append(CString::fromInt(e));
                    CBuffer<uint8_t>* entry = preset->findOrAddEntry(key);
                    entry->setCapacity(256);
                    for (int i = 0; i < 256; ++i)
                    {
                        seed = seed * 1103515245u + 12345u;
                        entry->data()[i] = uint8_t((seed >> 16) & 0x0f);
                    }
                }
            }
            banks.add(bank);
        }
        CWriteSeqBuffer raw;
        freeError(CAudioPresetBank::saveList(raw, banks));
        destroyBanks(banks);
        CBuffer<uint8_t> bytes;
        freeError(raw.detachData(bytes));
        out.rawSize = bytes.capacity();
        CWriteSeqBuffer file;
        freeError(file.writeCompressedData(bytes, kAppDataTagList));
        freeError(file.detachData(out.file));
        return out;
    }();
    return made;
}

void reload(benchmark::State& state)
{
    const Item& it = item();
    int64_t texts = 0;
    for (auto _ : state)
    {
        CBuffer<uint8_t> bytes;
        if (CErrorRecord* err =
                CAppData::decodeItem(it.file.data(), it.file.capacity(), bytes, kAppDataTagList))
        {
            freeError(err);
            state.SkipWithError("the item does not decode");
            break;
        }
        CArray<CAudioPresetBank*> banks;
        freeError(readBankList(bytes, banks));
        CStringList bankTexts;
        CStringList presetTexts;
        for (const CAudioPresetBank* bank : banks)
        {
            bankTexts.add(bank->name);
            for (const CAudioPreset* preset : bank->presets)
                presetTexts.add(CPresetManager::getDisplayName(preset->name));
        }
        texts = presetTexts.count();
        destroyBanks(banks);
        benchmark::DoNotOptimize(texts);
    }
    state.counters["raw-bytes"] = double(it.rawSize);
    state.counters["presets"] = double(texts);
}

void inflate(benchmark::State& state)
{
    const Item& it = item();
    std::vector<uint8_t> out(size_t(it.rawSize));
    for (auto _ : state)
    {
        uLongf size = uLongf(out.size());
        if (uncompress(out.data(), &size, it.file.data() + 12, uLong(it.file.capacity() - 12)) != Z_OK)
        {
            state.SkipWithError("uncompress failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["raw-bytes"] = double(it.rawSize);
}

} // namespace

BENCHMARK(reload)->Unit(benchmark::kMillisecond);
BENCHMARK(inflate)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
