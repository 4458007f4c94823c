// A bank file of 100,000 presets (about 260 KB, made by the run) in the product's editor (the harness, at
// 100 %): the preset manager opened by the main window's button, then, each on the user interface's thread:
// - load: the manager's bank load as its file dialog's answer runs it (the file read, the bank stored and
//   selected, its 100,000 names in the preset list), once;
// - switch_away, switch_back: the bank list's selection moved to the Session Bank and back to the large bank
//   (the preset list going from 100,000 rows to a few and back);
// - scroll_end: the preset list scrolled to its end.
// Each case's time is that of its handler; its counters: the longest turn of the main loop in the 300 ms
// after it (the paint that follows included), in milliseconds, and the preset list's rows laid out by it.
// Target: every case and every turn under 250 ms.
#include "CAudioPreset.h"
#include "CAudioPresetBank.h"
#include "CPresetManager.h"
#include "CTextView.h"
#include "CView.h"
#include "CWindowRenderer.h"
#include "CWriteSeqBuffer.h"
#include "EditorHarness.h"
#include "RecordText.h"
#include "TestXTools.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace zek::test
{
namespace
{

constexpr int32_t kPresets = 100000;

double msSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The first object of that name below from, depth first.
CObject* findNamed(CObject* from, const std::string& name)
{
    for (int i = 0; i < from->childCount(); ++i)
    {
        CObject* c = from->childAt(i);
        const std::string full = text(c->getFullName());
        if (full.size() > name.size() &&
            full.compare(full.size() - name.size() - 1, std::string::npos, "." + name) == 0)
            return c;
        if (CObject* below = findNamed(c, name))
            return below;
    }
    return nullptr;
}

class LargeBankRig : public EditorHarness
{
public:
    void TestBody() override {}

    bool start()
    {
        SetUpTestSuite();
        SetUp();
        editor = open();
        if (!editor || !editor->isOpen())
            return false;
        auto* button = dynamic_cast<CView*>(
            findNamed(editor->uiRoot()->findObject(CString("ui.main-window")), "button-preset-manager"));
        if (!button || !clickCentre(button))
            return false;
        runUntil([&] { return (manager = newestManager(button)) != nullptr; }, 5000);
        if (!manager)
            return false;
        runFor(200);
        presets = dynamic_cast<CTextView*>(manager->findObject(CString(".c.presets.frame.list")));
        banks = dynamic_cast<CTextView*>(manager->findObject(CString(".c.banks.frame.list")));
        return presets && banks && writeBankFile();
    }
    void stop()
    {
        std::filesystem::remove(folder + file);
        TearDown();
        TearDownTestSuite();
    }

    // The runs of the main loop over ms milliseconds: the longest, in milliseconds.
    double longestTurn(int ms)
    {
        double longest = 0.0;
        const auto t0 = std::chrono::steady_clock::now();
        while (msSince(t0) < ms)
        {
            const auto t1 = std::chrono::steady_clock::now();
            runFor(5);
            longest = std::max(longest, msSince(t1));
        }
        return longest;
    }
    bool selectBank(int32_t paragraph)
    {
        (void)banks->wrapper()->setSelectedParagraph(paragraph);
        return errText(banks->fireEventNoArgs(CString("selected-paragraph-changed"))).empty();
    }

    HarnessEditor* editor = nullptr;
    CPresetManager* manager = nullptr;
    CTextView* presets = nullptr;
    CTextView* banks = nullptr;
    std::string folder = std::filesystem::temp_directory_path().string() + "/";
    std::string file = "large-bank-" + std::to_string(getpid()) + ".cbf";
    int32_t largeBank = -1;

private:
    bool clickCentre(CView* v)
    {
        CWindowRenderer* r =
            dynamic_cast<CWindowRenderer*>(v->rootAsView()->findObject(CString(".window-renderer")));
        if (!r)
            return false;
        const CLayoutRect rect = v->area()->totalRect();
        const double q = v->area()->scale().invPixel;
        return xdotool("mousemove --window " + std::to_string(r->nativeWindow()) + " " +
                       std::to_string(int((rect.x + rect.w / 2) * q)) + " " +
                       std::to_string(int((rect.y + rect.h / 2) * q)) + " click 1");
    }
    static CPresetManager* newestManager(CObject* opener)
    {
        for (int i = opener->childCount() - 1; i >= 0; --i)
            if (auto* m = dynamic_cast<CPresetManager*>(opener->childAt(i)))
            {
                auto* r = dynamic_cast<CWindowRenderer*>(m->findObject(CString(".window-renderer")));
                return r && r->paintCount() > 0 ? m : nullptr;
            }
        return nullptr;
    }
    // The presets carry the product's registry id, as the files the manager saves.
    bool writeBankFile()
    {
        CAudioPresetBank bank;
        bank.name = CString("Large");
        for (int32_t i = 0; i < kPresets; ++i)
        {
            CAudioPreset* preset = bank.addPreset();
            if (!preset)
                return false;
            preset->name = CString(("1565:Preset " + std::to_string(i)).c_str());
        }
        CWriteSeqBuffer out;
        CBuffer<uint8_t> bytes;
        if (!errText(bank.saveCompressed(out)).empty() || !errText(out.detachData(bytes)).empty())
            return false;
        FILE* f = std::fopen((folder + file).c_str(), "wb");
        if (!f)
            return false;
        const bool written =
            std::fwrite(bytes.data(), 1, size_t(bytes.capacity()), f) == size_t(bytes.capacity());
        return std::fclose(f) == 0 && written;
    }
};

LargeBankRig* g_rig = nullptr;

// The longest turn, and the rows laid out on average by one iteration.
void report(benchmark::State& state, double turn, int64_t wraps)
{
    state.counters["longest-turn-ms"] = turn;
    state.counters["rows-laid-out"] = benchmark::Counter(double(wraps), benchmark::Counter::kAvgIterations);
}

void load(benchmark::State& state)
{
    LargeBankRig& rig = *g_rig;
    const int before = rig.manager->banks().count();
    int64_t wraps = 0;
    double turn = 0.0;
    for (auto _ : state)
    {
        const int64_t w0 = rig.presets->wrapper()->wrapCount();
        CEventArgs args;
        args.findOrInsertChars("filename")->setString(CString(rig.file.c_str()));
        args.findOrInsertChars("path")->setString(CString(rig.folder.c_str()));
        const std::string error = errText(rig.manager->runEvent(CString("perform-bank-load"), &args));
        state.PauseTiming();
        turn = rig.longestTurn(300);
        wraps = rig.presets->wrapper()->wrapCount() - w0;
        state.ResumeTiming();
        if (!error.empty())
        {
            state.SkipWithError(error.c_str());
            break;
        }
    }
    if (rig.manager->banks().count() != before + 1 || rig.presets->wrapper()->paragraphCount() != kPresets)
        state.SkipWithError("the bank was not loaded and shown");
    rig.largeBank = rig.banks->wrapper()->selectedParagraph();
    report(state, turn, wraps);
}

void switchBank(benchmark::State& state, bool away)
{
    LargeBankRig& rig = *g_rig;
    if (rig.largeBank < 0)
    {
        state.SkipWithError("no large bank");
        return;
    }
    int64_t wraps = 0;
    double turn = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        // Away from the large bank, or back to it, from the other side.
        if (!rig.selectBank(away ? rig.largeBank : 0))
        {
            state.SkipWithError("the selection failed");
            break;
        }
        (void)rig.longestTurn(50);
        const int64_t w0 = rig.presets->wrapper()->wrapCount();
        state.ResumeTiming();
        const bool selected = rig.selectBank(away ? 0 : rig.largeBank);
        state.PauseTiming();
        turn = std::max(turn, rig.longestTurn(300));
        wraps += rig.presets->wrapper()->wrapCount() - w0;
        state.ResumeTiming();
        if (!selected)
        {
            state.SkipWithError("the selection failed");
            break;
        }
    }
    report(state, turn, wraps);
}

void scrollEnd(benchmark::State& state)
{
    LargeBankRig& rig = *g_rig;
    if (rig.largeBank < 0 || !rig.selectBank(rig.largeBank))
    {
        state.SkipWithError("no large bank");
        return;
    }
    int64_t wraps = 0;
    double turn = 0.0;
    CTextView* list = rig.presets;
    for (auto _ : state)
    {
        state.PauseTiming();
        freeError(list->setAttrDouble(CString("offset-y"), 0.0, true));
        freeError(list->updateScroller());
        (void)rig.longestTurn(50);
        const int64_t w0 = list->wrapper()->wrapCount();
        state.ResumeTiming();
        freeError(list->setAttrDouble(CString("offset-y"), 1.0 - list->getAttrDouble("ratio-y"), true));
        freeError(list->updateScroller());
        state.PauseTiming();
        turn = std::max(turn, rig.longestTurn(300));
        wraps += list->wrapper()->wrapCount() - w0;
        state.ResumeTiming();
    }
    report(state, turn, wraps);
}

} // namespace
} // namespace zek::test

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Each case waits 300 ms after its work: a few iterations are enough.
    benchmark::RegisterBenchmark("load", zek::test::load)->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("switch_away", zek::test::switchBank, true)
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("switch_back", zek::test::switchBank, false)
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    // Once: the rows at the end, laid out by the first scroll, stay so.
    benchmark::RegisterBenchmark("scroll_end", zek::test::scrollEnd)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    zek::test::LargeBankRig rig;
    int result = 0;
    if (rig.start())
    {
        zek::test::g_rig = &rig;
        benchmark::RunSpecifiedBenchmarks();
    }
    else
    {
        std::fprintf(stderr, "the editor or its preset manager did not open\n");
        result = 1;
    }
    rig.stop();
    benchmark::Shutdown();
    return ::testing::Test::HasFailure() ? 1 : result;
}
