// A list text view opening on a bank of 100,000 preset names (the value list a preset manager fills), on the
// view class's tree over the windows room's stand-ins, in the fixture font (rows of 12 pixels, 240 pixels
// shown), in one run:
// - open: the view made on the list (its paragraphs read from the source) and its first frame (the layout
//   pass and the paint's preparation); the previous view's release is not timed;
// - reload: the list's names replaced by another bank's, and the next frame;
// - scroll: one screen further down into rows not laid out yet, and the frame that shows it;
// - all_rows: the reference, what opening cost when every row was laid out: open, then every row laid out.
// Counters: rows laid out by the timed part (the wrapper's wraps), vertical passes over the whole list
// (open), the list's items. Laying the rows out is the smaller part of an opening (reading 100,000 items into
// paragraphs is the larger), so open stays near all_rows here; what it saves is the per-row work, which the
// editor's fonts and every later re-layout multiply.
// Target: open, reload and a scroll step lay out the rows shown and no others (20 a screen); open under
// 250 ms.
#include "CMemPool.h"
#include "CTextView.h"
#include "CValueList.h"
#include "CoreTextGlobals.h"
#include "RatioReporter.h"
#include "RigRun.h"
#include "TextTestSupport.h"
#include "UITextCreators.h"
#include "ViewTreeSupport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace zek::test
{
namespace
{

constexpr int32_t kItems = 100000;
constexpr int kHeight = 240;

CStringList names(const char* tag)
{
    CStringList out;
    for (int32_t i = 0; i < kItems; ++i)
        out.add(CString((std::string(tag) + " preset " + std::to_string(i)).c_str()));
    return out;
}

// The tree held for the whole run: a root view of 200 x 240 pixels and the value list of the names.
class LongListRig : public ViewTreeFixture
{
public:
    void TestBody() override {}

    bool start()
    {
        SetUp();
        if (!loadTextData(shared).empty())
            return false;
        freeError(registerUITextCreators());
        top = makeRoot("top", 200, kHeight);
        variants[0] = names("A");
        variants[1] = names("B");
        CObject* made = nullptr;
        freeError(ui->addChild(made, CString("ui:value-list-manual"), CString("bank"), false));
        values = dynamic_cast<CValueList*>(made);
        return values && !errText(values->init()).size() && !errText(values->setValues(variants[0])).size() &&
               !::testing::Test::HasFailure();
    }
    void stop()
    {
        close();
        TearDown();
    }
    // The list view made on the names, and its first frame.
    CTextView* open()
    {
        const std::string source = text(values->getFullName());
        CObject* made = nullptr;
        freeError(buildChild(top, "ui:textview", "list",
                             {{"font-name", "shared::font.fixture"},
                              {"text-color", "/PanelText"},
                              {"text-source", source.c_str()},
                              {"text-source-single-value", "-1"},
                              {"allow-no-paragraphs", "true"},
                              {"is-paragraph-selectable", "true"},
                              {"is-scrollable", "true"},
                              {"placement", "match"},
                              {"placement-match", "^"}},
                             made));
        view = dynamic_cast<CTextView*>(made);
        if (view)
            frame();
        return view;
    }
    void close()
    {
        if (view)
            view->release();
        view = nullptr;
    }
    void frame()
    {
        freeError(top->updateViewArea());
        (void)view->preparePaint();
    }
    bool shows(int v)
    {
        return view && view->wrapper()->paragraphCount() == kItems &&
               view->wrapper()->paragraph(kItems - 1).sourceText == variants[v][kItems - 1] &&
               !view->linePaint().isEmpty();
    }

    CView* top = nullptr;
    CValueList* values = nullptr;
    CTextView* view = nullptr;
    CStringList variants[2];
};

LongListRig* g_rig = nullptr;

void open(benchmark::State& state, bool allRows)
{
    LongListRig& rig = *g_rig;
    if (!rig.values || rig.values->values().count() != kItems)
    {
        state.SkipWithError("the list does not hold the bank");
        return;
    }
    int64_t rows = 0;
    int64_t passes = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        rig.close();
        state.ResumeTiming();
        CTextView* v = rig.open();
        if (!v)
        {
            state.SkipWithError("the view was not made");
            break;
        }
        if (allRows)
        {
            CTextWrapper* w = v->wrapper();
            for (int32_t i = 0; i < w->paragraphCount(); ++i)
                if (w->paragraph(i).isPending)
                    w->wrapParagraph(i);
            w->updateLayout();
        }
        rows += v->wrapper()->wrapCount();
        passes += v->wrapper()->verticalPassCount();
    }
    if (!rig.shows(rig.values->values()[0] == rig.variants[0][0] ? 0 : 1))
        state.SkipWithError("the view does not show the bank");
    state.counters["rows-laid-out"] = benchmark::Counter(double(rows), benchmark::Counter::kAvgIterations);
    state.counters["passes"] = benchmark::Counter(double(passes), benchmark::Counter::kAvgIterations);
    state.counters["items"] = kItems;
}

void reload(benchmark::State& state)
{
    LongListRig& rig = *g_rig;
    if (!rig.view && !rig.open())
    {
        state.SkipWithError("the view was not made");
        return;
    }
    int v = rig.values->values()[0] == rig.variants[0][0] ? 0 : 1;
    int64_t rows = 0;
    for (auto _ : state)
    {
        v ^= 1;
        const int64_t before = rig.view->wrapper()->wrapCount();
        freeError(rig.values->setValues(rig.variants[v]));
        rig.frame();
        rows += rig.view->wrapper()->wrapCount() - before;
    }
    if (!rig.shows(v))
        state.SkipWithError("the view does not show the bank set last");
    state.counters["rows-laid-out"] = benchmark::Counter(double(rows), benchmark::Counter::kAvgIterations);
    state.counters["items"] = kItems;
}

void scroll(benchmark::State& state)
{
    LongListRig& rig = *g_rig;
    if (!rig.view && !rig.open())
    {
        state.SkipWithError("the view was not made");
        return;
    }
    // Rows none of which is laid out below the first screen: the other bank's names.
    const int v = rig.values->values()[0] == rig.variants[0][0] ? 1 : 0;
    freeError(rig.values->setValues(rig.variants[v]));
    freeError(rig.view->setAttrDouble(CString("offset-y"), 0.0, true));
    rig.frame();
    const double ratio = rig.view->getAttrDouble("ratio-y");
    double offset = 0.0;
    int64_t rows = 0;
    for (auto _ : state)
    {
        offset += ratio;
        if (offset > 1.0 - ratio)
            offset = 0.0;
        const int64_t before = rig.view->wrapper()->wrapCount();
        freeError(rig.view->setAttrDouble(CString("offset-y"), offset, true));
        rig.frame();
        rows += rig.view->wrapper()->wrapCount() - before;
    }
    state.counters["rows-laid-out"] = benchmark::Counter(double(rows), benchmark::Counter::kAvgIterations);
}

} // namespace
} // namespace zek::test

int main(int argc, char** argv)
{
    zek::poolInit();
    zek::initCoreTextGlobals();
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("open", zek::test::open, false)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("all_rows", zek::test::open, true)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("reload", zek::test::reload)->Unit(benchmark::kMillisecond);
    // Each step one screen further into rows not laid out yet: fewer steps than the list has screens.
    benchmark::RegisterBenchmark("scroll", zek::test::scroll)
        ->Iterations(std::getenv("ZEK_BENCH_QUICK") ? 10 : 4000)
        ->Unit(benchmark::kMicrosecond);
    bench::RatioReporter reporter(std::vector<std::pair<std::string, std::string>>{{"open", "all_rows"}});
    return bench::runOnRig(zek::test::g_rig, "the view tree did not start", nullptr, &reporter);
}
