// A host loading the LMN-226 bundle while a save's journal was left in the product's settings folder (a kill
// inside a save) and another process holds the folder's lock: the module's load, an instance's creation and
// initialize (which read the settings stores), then its release and the unload, one episode per iteration,
// against the same episode in a clean settings folder.
//
// BM_LoadClean and BM_LoadJournalHeld report the episode's median in milliseconds ("median_ms"). Where an X
// server is reachable (DISPLAY), BM_EditorClean and BM_EditorJournalHeld do the same for the instance's
// editor: the view made and attached to a host window (the editor reads the stores as it opens), then
// removed. Target: each held case under 100 ms more than its clean one (a read never waits for the lock:
// before, each read waited for the holder's whole 5 s). Then the holder lets go and a later save completes
// the journal: the journal is gone and the items it held read back. The program fails when a target or the
// check is missed.
//
// The settings live in a scratch folder (XDG_CONFIG_HOME) for the program's run.
#include "CAppData.h"
#include "CFileWriter.h"
#include "CMemPool.h"
#include "CoreTextGlobals.h"
#include "FolderLockHolder.h"
#include "Module.h"
#include "PlugFrame.h"
#include "Plugin.h"

#include <X11/Xlib.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

std::string g_config;      // the scratch XDG_CONFIG_HOME
double g_medianClean = -1; // the cases' medians, in ms
double g_medianHeld = -1;
double g_medianEditorClean = -1;
double g_medianEditorHeld = -1;
bool g_failed = false;
constexpr int kEpisodes = 7; // per case; the median decides

std::string localFolder()
{
    return g_config + "/Zekoran/Audio Plug-Ins/LMN-226/";
}

zek::CAppDataLocal* newLocal()
{
    return new zek::CAppDataLocal(zek::CString("Zekoran"), zek::CString("Audio Plug-Ins"),
                                  zek::CString("LMN-226"));
}

zek::CBuffer<uint8_t> bufferOf(const std::string& text)
{
    zek::CBuffer<uint8_t> out;
    out.setCapacity(int(text.size()));
    if (!text.empty())
        std::memcpy(out.data(), text.data(), text.size());
    return out;
}

std::string bytesOf(const zek::CBuffer<uint8_t>& bytes)
{
    return std::string(reinterpret_cast<const char*>(bytes.data()), size_t(bytes.capacity()));
}

// A save of two items killed between its renames: the journal stays in the folder.
bool leaveJournal()
{
    struct Kill : zek::CFileWriterFaults
    {
        int renames = 0;
        int fault(Step step) noexcept override { return step == Step::kRename && ++renames > 1 ? EIO : 0; }
    };
    std::unique_ptr<zek::CAppDataLocal> store(newLocal());
    if (!store->writeData(zek::CString("bench-a"), bufferOf("old a"), nullptr, zek::kAppDataTagData) ||
        !store->writeData(zek::CString("bench-b"), bufferOf("old b"), nullptr, zek::kAppDataTagData))
        return false;
    const zek::CBuffer<uint8_t> a = bufferOf("new a");
    const zek::CBuffer<uint8_t> b = bufferOf("new b");
    const zek::CAppDataWrite items[] = {{zek::CString("bench-a"), &a, zek::kAppDataTagData},
                                        {zek::CString("bench-b"), &b, zek::kAppDataTagData}};
    Kill kill;
    zek::CFileWriter::setFaults(&kill);
    zek::CErrorRecord* err = store->writeItems(items, 2, nullptr);
    zek::CFileWriter::setFaults(nullptr);
    zek::freeError(err);
    return err != nullptr && std::filesystem::exists(localFolder() + zek::CAppData::kJournalFileName);
}

// One episode: load, an instance made and initialized, released, unloaded; its time in ms (negative: failed).
double episode(std::string& error)
{
    const Clock::time_point start = Clock::now();
    {
        auto module = zek::test::vst3::Module::load(ZEK_PRODUCT_BUNDLE, error);
        const auto* effect = module ? module->findAudioEffect() : nullptr;
        auto plugin = effect ? zek::test::vst3::Plugin::create(*module, effect->cid, error) : nullptr;
        if (!plugin)
            return -1;
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? -1 : values[values.size() / 2];
}

void runEpisodes(benchmark::State& state, double& medianOut)
{
    std::vector<double> times;
    for (auto _ : state)
    {
        std::string error;
        const double ms = episode(error);
        if (ms < 0)
        {
            state.SkipWithError(error.empty() ? "no instance" : error.c_str());
            g_failed = true;
            return;
        }
        times.push_back(ms);
    }
    medianOut = median(times);
    state.counters["median_ms"] = medianOut;
}

// The editor of one instance opened and closed once per iteration in a host window; the median open in ms.
void runEditorOpens(benchmark::State& state, double& medianOut)
{
    using namespace Steinberg;
    Display* display = std::getenv("DISPLAY") ? XOpenDisplay(nullptr) : nullptr;
    if (!display)
    {
        state.SkipWithError("no X server (DISPLAY): the editor is not measured");
        return;
    }
    const Window parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 900, 700, 0, 0, 0);
    XSync(display, False); // the editor's own connection must find the window
    std::string error;
    auto module = zek::test::vst3::Module::load(ZEK_PRODUCT_BUNDLE, error);
    const auto* effect = module ? module->findAudioEffect() : nullptr;
    auto plugin = effect ? zek::test::vst3::Plugin::create(*module, effect->cid, error) : nullptr;
    std::vector<double> times;
    {
        auto frame = owned(new zek::test::vst3::PlugFrame());
        for (auto _ : state)
        {
            IPtr<IPlugView> view = plugin ? owned(plugin->controller()->createView("editor")) : nullptr;
            if (!view)
            {
                state.SkipWithError(error.empty() ? "no editor" : error.c_str());
                g_failed = true;
                break;
            }
            (void)view->setFrame(frame);
            const Clock::time_point start = Clock::now();
            const bool opened =
                view->attached(reinterpret_cast<void*>(parent), kPlatformTypeX11EmbedWindowID) == kResultOk;
            times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            if (!opened)
            {
                state.SkipWithError("the editor did not open");
                g_failed = true;
                break;
            }
            frame->runFor(20);
            view->removed();
        }
    }
    plugin.reset();
    module.reset();
    XDestroyWindow(display, parent);
    XCloseDisplay(display);
    medianOut = median(times);
    state.counters["median_ms"] = medianOut;
}

void BM_LoadClean(benchmark::State& state)
{
    runEpisodes(state, g_medianClean);
}
BENCHMARK(BM_LoadClean)->Unit(benchmark::kMillisecond)->Iterations(kEpisodes)->UseRealTime();

void BM_EditorClean(benchmark::State& state)
{
    runEditorOpens(state, g_medianEditorClean);
}
BENCHMARK(BM_EditorClean)->Unit(benchmark::kMillisecond)->Iterations(kEpisodes)->UseRealTime();

// The journal left and the lock held, for the held cases (made by the first of them, kept until the end).
std::unique_ptr<zek::test::FolderLockHolder> g_holder;

bool journalLeftAndHeld(benchmark::State& state)
{
    if (g_holder)
        return true;
    if (!leaveJournal())
    {
        state.SkipWithError("the journal could not be left");
        g_failed = true;
        return false;
    }
    g_holder = std::make_unique<zek::test::FolderLockHolder>(localFolder() + zek::CAppData::kLockFileName);
    if (g_holder->pid <= 0)
    {
        state.SkipWithError("the lock could not be held");
        g_failed = true;
        return false;
    }
    return true;
}

void BM_LoadJournalHeld(benchmark::State& state)
{
    if (journalLeftAndHeld(state))
        runEpisodes(state, g_medianHeld);
}
BENCHMARK(BM_LoadJournalHeld)->Unit(benchmark::kMillisecond)->Iterations(kEpisodes)->UseRealTime();

void BM_EditorJournalHeld(benchmark::State& state)
{
    if (journalLeftAndHeld(state))
        runEditorOpens(state, g_medianEditorHeld);
}
BENCHMARK(BM_EditorJournalHeld)->Unit(benchmark::kMillisecond)->Iterations(kEpisodes)->UseRealTime();

// The holder lets go: a later save completes the journal, and nothing it held is lost.
bool laterSaveCompletesTheJournal()
{
    if (!g_holder->letGo())
        return false;
    g_holder.reset();
    std::unique_ptr<zek::CAppDataLocal> store(newLocal());
    const bool wrote =
        store->writeData(zek::CString("bench-later"), bufferOf("later"), nullptr, zek::kAppDataTagData);
    std::unique_ptr<zek::CAppDataLocal> fresh(newLocal());
    zek::CBuffer<uint8_t> a;
    zek::CBuffer<uint8_t> b;
    fresh->readData(zek::CString("bench-a"), a, zek::kAppDataTagData, true);
    fresh->readData(zek::CString("bench-b"), b, zek::kAppDataTagData, true);
    return wrote && !std::filesystem::exists(localFolder() + zek::CAppData::kJournalFileName) &&
           bytesOf(a) == "new a" && bytesOf(b) == "new b";
}

// A target: held under 100 ms more than clean (either not measured: nothing to compare).
void compare(const char* what, double clean, double held)
{
    if (clean < 0 || held < 0)
        return;
    const double extra = held - clean;
    std::printf("%s with a journal left and the lock held: %+.1f ms against a clean folder (target: under "
                "+100 ms)\n",
                what, extra);
    if (extra >= 100.0)
        g_failed = true;
}

} // namespace

int main(int argc, char** argv)
{
    zek::poolInit();
    zek::initCoreTextGlobals();
    std::string scratch = (std::filesystem::temp_directory_path() / "zek-settings-load-XXXXXX").string();
    if (!mkdtemp(scratch.data()))
        return 1;
    g_config = scratch + "/config";
    setenv("XDG_CONFIG_HOME", g_config.c_str(), 1);
    std::filesystem::create_directories(localFolder());

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    if (g_holder)
    {
        const bool completed = laterSaveCompletesTheJournal();
        std::printf("the journal completed whole by a later save: %s\n", completed ? "yes" : "NO");
        g_failed = g_failed || !completed;
    }
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
    compare("module load and initialize", g_medianClean, g_medianHeld);
    compare("editor opening", g_medianEditorClean, g_medianEditorHeld);
    return g_failed ? 1 : 0;
}
