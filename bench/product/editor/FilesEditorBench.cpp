// Hostile preset and bank files through the preset manager's Load buttons of the product's editor in the
// editor harness (a private Xvfb): what each costs the user interface's thread.
//
// Each case writes its file, then runs the manager's load as the file dialog's answer does
// ("perform-preset-load" or "perform-bank-load" with the chosen path), with the Session Bank selected: a
// preset read goes on to the registry through the editor's client. Then the host's run loop turns in 10 ms
// slices for 500 ms, so that the activation and the message window it may open run too. One iteration.
// Counters: "load_ms" (the load event's own time), "longest_turn_ms" (the longest of the slices after it:
// a stall of the thread shows as a slice well over 10 ms), "peak_growth_kB" (the process's peak resident
// memory over both less what was resident before) and "message" (1 when a message window opened: the file
// was refused).
//
// Cases: presets of 300,000 and 1.2 million made-up names, presets at and just past the bound of names no
// parameter can take, a bank whose one preset has a 1 MB name. Target: every stall under 250 ms; the 1.2
// M-name preset with less than 50 MB of memory growth.
#include "../HostileFiles.h"
#include "CAttrMap.h"
#include "CAudioWrapperVST3.h"
#include "CEditorWindow.h"
#include "CPresetManager.h"
#include "CView.h"
#include "CWindowRenderer.h"
#include "EditorHarness.h"
#include "EditorSession.h"

#include "ProcessMemory.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

// Internal header with the Xlib macros: last.
#include "CX11Library.h"

using namespace zek;
using namespace zek::test;
using namespace zek::bench::hostile;

namespace
{

struct Session : EditorSession
{
    CPresetManager* manager = nullptr;
    std::string error;
};

Session& session()
{
    static Session s;
    return s;
}

void runFor(int ms)
{
    session().editor->frame()->runFor(ms);
}

// The first object below from whose full name ends with "." + name, depth first.
CObject* findNamed(CObject* from, const std::string& name)
{
    for (int i = 0; i < from->childCount(); ++i)
    {
        CObject* c = from->childAt(i);
        const CString full = c->getFullName();
        const std::string text = full.toNarrow().narrowText();
        if (text.size() > name.size() &&
            text.compare(text.size() - name.size() - 1, std::string::npos, "." + name) == 0)
            return c;
        if (CObject* below = findNamed(c, name))
            return below;
    }
    return nullptr;
}

// The newest popup root view made under opener.
CView* newestPopup(CObject* opener)
{
    for (int i = opener->childCount() - 1; i >= 0; --i)
        if (auto* v = dynamic_cast<CView*>(opener->childAt(i)); v && v->getAttrBool("is-root-view"))
            return v;
    return nullptr;
}

// The editor open and its preset manager shown, once for the run.
Session* openManager()
{
    Session& s = session();
    if (s.manager || !s.error.empty())
        return s.manager ? &s : nullptr;
    s.error = "the editor did not open";
    if (!s.openHost() || !s.openEditor())
        return nullptr;
    CObject* main = s.editor->uiRoot()->findObject(CString("ui.main-window"));
    auto* button = main ? dynamic_cast<CView*>(findNamed(main, "button-preset-manager")) : nullptr;
    if (!button)
        return nullptr;
    CEventArgs args;
    args.findOrInsertChars("popup-tag")->setFromText(CString("ui:win-preset-manager"));
    args.findOrInsertChars("window-alignment")->setFromText(CString("bottom-center"));
    freeError(button->runEvent(CString("popup-toggle"), &args));
    for (int i = 0; i < 300 && !s.manager; ++i)
    {
        runFor(10);
        s.manager = dynamic_cast<CPresetManager*>(newestPopup(button));
    }
    if (!s.manager)
        return nullptr;
    runFor(200);
    s.error.clear();
    return &s;
}

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void loadThroughManager(benchmark::State& state, bool bank, Bytes (*make)())
{
    Session* s = openManager();
    if (!s)
    {
        state.SkipWithError(session().error.c_str());
        return;
    }
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("files-editor-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string name = bank ? "shared.cbf" : "shared.cpf";
    {
        const Bytes bytes = make();
        FILE* f = std::fopen((folder / name).c_str(), "wb");
        if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size())
        {
            state.SkipWithError("the file was not written");
            return;
        }
        std::fclose(f);
        state.counters["file_kB"] = double(bytes.size()) / 1024.0;
    }
    CView* before = newestPopup(s->manager);
    double load = 0;
    double longest = 0;
    long growth = 0;
    for (auto _ : state)
    {
        malloc_trim(0);
        zek::bench::resetPeak();
        const long resident = zek::bench::statusKb("VmRSS");
        CEventArgs args;
        args.findOrInsertChars("path")->setFromText(CString((folder.string() + "/").c_str()));
        args.findOrInsertChars("filename")->setFromText(CString(name.c_str()));
        const auto start = std::chrono::steady_clock::now();
        freeError(s->manager->runEvent(CString(bank ? "perform-bank-load" : "perform-preset-load"), &args));
        load = msSince(start);
        // 500 ms of turns, and more while a bank file is still read on its thread.
        for (int i = 0; i < 50 || (s->manager->isLoadingBankFile() && msSince(start) < 20000); ++i)
        {
            const auto turn = std::chrono::steady_clock::now();
            runFor(10);
            const double took = msSince(turn);
            longest = took > longest ? took : longest;
        }
        growth = zek::bench::statusKb("VmHWM") - resident;
    }
    CView* message = newestPopup(s->manager);
    state.counters["load_ms"] = load;
    state.counters["longest_turn_ms"] = longest;
    state.counters["peak_growth_kB"] = double(growth);
    state.counters["message"] = message != before ? 1 : 0;
    if (message && message != before)
    {
        freeError(message->runEventNoArgs(CString("close-window")));
        runFor(100);
    }
    std::filesystem::remove_all(folder);
}

} // namespace

BENCHMARK_CAPTURE(loadThroughManager, preset_names_300k, false, [] { return namesPreset(300000); })
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(loadThroughManager, preset_names_1200k, false, [] { return namesPreset(1200000); })
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(loadThroughManager, preset_unknown_4096_loads, false, [] { return namesPreset(4096); })
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(loadThroughManager, preset_unknown_4097_refused, false, [] { return namesPreset(4097); })
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(loadThroughManager, bank_name_1MB, true, [] { return longNameBank(1 << 20); })
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    const int result = runBenchmarks(argc, argv);
    session().close();
    return result;
}
