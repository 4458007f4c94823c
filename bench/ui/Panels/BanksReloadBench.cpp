// A "shared-banks" item of 20 banks of 50 presets (about 2 MB raw), in one run:
// - reload: a preset manager with its bank and preset lists (the presets tests' fixture: an instance's real
//   registries, the settings stores, the manager built as the window template builds it, the first user bank
//   selected) takes another instance's save of the item: the store's notification posts its
//   "shared-banks-update", and the timed part is that event on the main thread (the item read from the
//   store, the banks read, both lists' texts set and laid out) until the lists hold the new texts. Two items
//   that differ in every name take turns, so that each reload shows new texts; the other instance's write
//   (deflate and file) is not timed. This reload answers the store's cached bytes: it inflates nothing.
// - reopen: another process rewrites the item file. Nothing tells this process: the store notifies only
//   writes made through it, and a cached item is never read from its file again unless a reload is asked,
//   which only a manager's opening asks. An open manager keeps showing the cached banks until its editor is
//   opened again, so the timed part is that opening: a manager made on its lists (as the window template
//   makes it, the selection its predecessor saved on closing restored) reads the file again, inflates it,
//   reads the banks and sets both lists' texts, which are then laid out. Untimed: the editor closed (the
//   manager and its views released) and the file rewritten (a temporary file renamed over the item, as the
//   store writes) with the other variant, then the lists and buttons built again.
// - inflate: zlib's uncompress of the same item's stream alone, the reference.
// Target: reload and reopen each within 3 times inflate.
#include "CMemPool.h"
#include "CoreTextGlobals.h"
#include "PresetsTestSupport.h"
#include "RatioReporter.h"
#include "RigRun.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace zek::test
{
namespace
{

constexpr int kBanks = 20;
constexpr int kPresets = 50;

// The stream form of the item; every bank and preset name carries the variant's tag.
CBuffer<uint8_t> itemBytes(const char* tag)
{
    CArray<CAudioPresetBank*> banks;
    uint32_t seed = 1565;
    for (int b = 0; b < kBanks; ++b)
    {
        auto* bank = new CAudioPresetBank();
        bank->name = CString((std::string(tag) + " bank " + std::to_string(b)).c_str());
        for (int p = 0; p < kPresets; ++p)
        {
            CAudioPreset* preset = bank->addPreset();
            preset->name =
                CString(("1565:" + std::string(tag) + " preset " + std::to_string(b * kPresets + p)).c_str());
            // Eight parameter entries of 256 bytes: values on a coarse grid, as stored settings are.
            for (int e = 0; e < 8; ++e)
            {
                CBuffer<uint8_t>* entry =
                    preset->findOrAddEntry(CString(("plugin.param-" + std::to_string(e)).c_str()));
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
    return takeBankListBytes(banks);
}

// What the lists should show for a variant: the registry's two banks and the user banks; the first user
// bank's presets without the registry id.
std::vector<std::string> expectedBanks(const char* tag)
{
    std::vector<std::string> out{"Session Bank", "Factory ROM"};
    for (int b = 0; b < kBanks; ++b)
        out.push_back(std::string(tag) + " bank " + std::to_string(b));
    return out;
}

std::vector<std::string> expectedPresets(const char* tag)
{
    std::vector<std::string> out;
    for (int p = 0; p < kPresets; ++p)
        out.push_back(std::string(tag) + " preset " + std::to_string(p));
    return out;
}

// The presets' fixture held for the whole run, with one manager "pm" on the item.
class ReloadRig : public PresetsFixture
{
public:
    void TestBody() override {}

    bool start()
    {
        SetUp();
        variants[0] = itemBytes("A");
        variants[1] = itemBytes("B");
        for (int v = 0; v < 2; ++v)
        {
            CWriteSeqBuffer file;
            freeError(file.writeCompressedData(variants[v], kAppDataTagList));
            freeError(file.detachData(itemFiles[v]));
        }
        storeBanks(variants[0]);
        pm = manager("pm");
        if (!pm)
            return false;
        select(pm->bankList(), 2);
        return !::testing::Test::HasFailure() && showsVariant(pm, 0);
    }
    void stop()
    {
        closeEditor();
        TearDown();
    }

    // Another instance's save of a variant: written to the store, whose notification posts the manager's
    // reload.
    bool otherInstanceSaves(int v)
    {
        return appDataLocal()->writeData(CString(item.c_str()), variants[v], &otherInstance, kAppDataTagList);
    }
    // The main thread's turn: the posted reload runs; the lists lay out what they hold.
    void reloadTurn()
    {
        poster.drain();
        pm->bankList()->wrapper()->updateLayout();
        pm->presetList()->wrapper()->updateLayout();
    }
    static bool showsVariant(CPresetManager* m, int v)
    {
        const char* tag = v == 0 ? "A" : "B";
        return m && shown(m->bankList()) == expectedBanks(tag) &&
               shown(m->presetList()) == expectedPresets(tag);
    }

    // The views of the reopened editor's manager "po": its lists and buttons.
    void buildViews() { managerViews(kReopened); }
    // The editor opens: its manager reads the item file again and fills its lists.
    void openManager()
    {
        reopened =
            dynamic_cast<CPresetManager*>(make(top, kReopened, "ui:preset-manager", managerAttrs(kReopened)));
        if (reopened)
        {
            reopened->bankList()->wrapper()->updateLayout();
            reopened->presetList()->wrapper()->updateLayout();
        }
    }
    // The editor open with the first user bank and its first preset selected, which its manager saves when
    // it closes.
    bool openEditorAsLeft()
    {
        closeEditor();
        buildViews();
        openManager();
        if (!reopened)
            return false;
        select(reopened->bankList(), 2);
        select(reopened->presetList(), 0);
        return true;
    }
    // The editor closes: the manager (which saves its lists' selection) and then its views are released.
    void closeEditor()
    {
        if (reopened)
            reopened->release();
        reopened = nullptr;
        const std::string n(kReopened);
        for (const std::string& view : {n + "-banks", n + "-presets", n + "-bb", n + "-pb"})
            if (CObject* o = top->findChild(CString(view.c_str())))
                o->release();
        for (const std::string& values : {n + "-banks-values", n + "-presets-values"})
            if (CObject* o = ui->findChild(CString(values.c_str())))
                o->release();
    }
    // Another process's save of a variant: a complete temporary file renamed over the item file.
    bool otherProcessSaves(int v)
    {
        const std::string file = test::text(appDataLocal()->mainFolder()) + item;
        const std::string temporary = file + ".other";
        {
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(itemFiles[v].data()), itemFiles[v].capacity());
            if (!out.good())
                return false;
        }
        std::error_code error;
        std::filesystem::rename(temporary, file, error);
        return !error;
    }

    static constexpr const char* kReopened = "po";
    CBuffer<uint8_t> variants[2];
    // The variants as the store writes them: tag, raw size, checksum, zlib stream.
    CBuffer<uint8_t> itemFiles[2];
    CPresetManager* pm = nullptr;
    CPresetManager* reopened = nullptr;
    int otherInstance = 0;
};

ReloadRig* g_rig = nullptr;

void reload(benchmark::State& state)
{
    ReloadRig& rig = *g_rig;
    int v = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        v ^= 1;
        const bool written = rig.otherInstanceSaves(v);
        state.ResumeTiming();
        if (!written)
        {
            state.SkipWithError("the other instance's save failed");
            break;
        }
        rig.reloadTurn();
    }
    if (!rig.showsVariant(rig.pm, v))
        state.SkipWithError("the lists do not show the item saved last");
    state.counters["raw-bytes"] = double(rig.variants[0].capacity());
    state.counters["presets"] = double(kBanks * kPresets);
}

void reopen(benchmark::State& state)
{
    ReloadRig& rig = *g_rig;
    if (!rig.openEditorAsLeft())
    {
        state.SkipWithError("the manager did not open");
        return;
    }
    // The variant the file holds now: the store's last write.
    int v = ReloadRig::showsVariant(rig.reopened, 0) ? 0 : 1;
    if (!ReloadRig::showsVariant(rig.reopened, v))
    {
        state.SkipWithError("the opened manager does not show the item file");
        rig.closeEditor();
        return;
    }
    for (auto _ : state)
    {
        state.PauseTiming();
        v ^= 1;
        rig.closeEditor();
        const bool written = rig.otherProcessSaves(v);
        rig.buildViews();
        state.ResumeTiming();
        if (!written)
        {
            state.SkipWithError("the other process's save failed");
            break;
        }
        rig.openManager();
    }
    if (!ReloadRig::showsVariant(rig.reopened, v))
        state.SkipWithError("the lists do not show the item file written last");
    // Closed, so that no other case's store writes reach this manager.
    rig.closeEditor();
    state.counters["raw-bytes"] = double(rig.variants[0].capacity());
    state.counters["presets"] = double(kBanks * kPresets);
}

void inflate(benchmark::State& state)
{
    const CBuffer<uint8_t>& file = g_rig->itemFiles[0];
    std::vector<uint8_t> out(size_t(g_rig->variants[0].capacity()));
    for (auto _ : state)
    {
        uLongf size = uLongf(out.size());
        if (uncompress(out.data(), &size, file.data() + 12, uLong(file.capacity() - 12)) != Z_OK)
        {
            state.SkipWithError("uncompress failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["raw-bytes"] = double(out.size());
}

} // namespace
} // namespace zek::test

int main(int argc, char** argv)
{
    zek::poolInit();
    zek::initCoreTextGlobals();
    benchmark::Initialize(&argc, argv);
    // Each reload waits for an untimed write of about 2 MB (deflate and file), each reopening for a file
    // written and the editor's views released and built again: a fixed count keeps the run short, one in the
    // release tests' quick run.
    const int reloads = std::getenv("ZEK_BENCH_QUICK") ? 1 : 40;
    benchmark::RegisterBenchmark("reload", zek::test::reload)
        ->Iterations(reloads)
        ->Unit(benchmark::kMillisecond);
    const std::string reloadName = "reload/iterations:" + std::to_string(reloads);
    benchmark::RegisterBenchmark("reopen", zek::test::reopen)
        ->Iterations(reloads)
        ->Unit(benchmark::kMillisecond);
    const std::string reopenName = "reopen/iterations:" + std::to_string(reloads);
    benchmark::RegisterBenchmark("inflate", zek::test::inflate)->Unit(benchmark::kMillisecond);
    zek::test::PresetsEnvironment environment;
    bench::RatioReporter reporter(
        std::vector<std::pair<std::string, std::string>>{{reloadName, "inflate"}, {reopenName, "inflate"}});
    return bench::runOnRig(zek::test::g_rig, "the presets' fixture did not start", &environment, &reporter);
}
