// The product's editor in the editor harness (its main window embedded in a host window of a private Xvfb),
// at 100 % and 175 %, in one run:
// - repaint_1thread: every sector rendered again (the whole window invalidated), on the user interface's
//   thread alone, nothing presented;
// - replay: the layer draws that repaint made, recorded and drawn again alone (the raster floor);
// - repaint_threads: the same repaint with the renderer's own choice of paint threads for this machine's
//   processors (the heuristic; with 2 processors it adds none);
// - repaint_present: the repaint and its presentation (the window's paint event, the server synced);
// - present: the sectors put to the window alone (XShmPutImage, the server synced): the present floor;
// - caret_frame: a focused read-out's caret blink: the cursor tick, the read-out's rectangle invalidated,
//   the render tick and the paint of that part, presented.
// - meter_frame: the correlation meter's window (opened by the main window's meter button) lit by a steady
//   signal: one update of its 8 bands (the same levels, a new time) reaching its listener, then the meter's
//   repaint (the dirty sectors rendered), nothing presented;
// - meter_replay: the layer draws of that frame, recorded and drawn again alone;
// - meter_frame_present: the frame through the render tick and presented, the server synced.
// Targets (2 cores): repaint on one thread <= 1.5 x the replay; at 175 % the heuristic's threads <= 0.6 x
// one; a caret frame under 0.5 ms; repaint and present at 175 % under 25 ms; a steady meter frame within
// 1.5 x its replay and under 1 ms.
#include "CAudioVizData.h"
#include "CEditorWindow.h"
#include "CLevelMeter.h"
#include "CLevelMeterListener.h"
#include "CLinearBitmapDC.h"
#include "CReadOutAlt.h"
#include "CSectorMap.h"
#include "CUIParam.h"
#include "CView.h"
#include "CWindowRenderer.h"
#include "CX11Platform.h"
#include "EditorHarness.h"
#include "EditorSession.h"
#include "LayerDrawReplay.h"

#include <benchmark/benchmark.h>

#include <sched.h>
#include <unistd.h>

#include <map>
#include <memory>

// Internal header with the Xlib macros: last.
#include "CX11Library.h"

using namespace zek;
using namespace zek::test;

namespace
{

// One open editor per scale for the whole run.
std::map<int, EditorSession>& sessions()
{
    static std::map<int, EditorSession> s;
    return s;
}

void runFor(HarnessEditor* e, int ms)
{
    e->frame()->runFor(ms);
}

HarnessEditor* editorAt(int percent)
{
    EditorSession& s = sessions()[percent];
    if (s.editor)
        return s.editor.get();
    if (!s.openHost())
        return nullptr;
    // Every editor's scale is read when its view is made.
    CAppData::setString(appDataLocal(), CString("ui-scale"), CString(percent == 100 ? "1" : "1.75"), nullptr);
    return s.openEditor() ? s.editor.get() : nullptr;
}

void fullRect(CEventArgs& args)
{
    args.findOrInsertChars("x")->setDouble(0);
    args.findOrInsertChars("y")->setDouble(0);
    args.findOrInsertChars("width")->setDouble(4000);
    args.findOrInsertChars("height")->setDouble(4000);
}

void invalidateAll(CWindowRenderer* r)
{
    CView* root = r->rootView();
    r->sectorMap()->invalidateRect(root->area()->totalRect(), root);
}

void paintAll(CWindowRenderer* r)
{
    CEventArgs args;
    fullRect(args);
    freeError(r->runEvent(CString("paint"), &args));
}

void syncServer()
{
    if (CX11Platform* p = CEditorWindow::platform())
        if (CX11Connection* c = p->connection())
            c->sync();
}

// Renders without presenting: the sector bitmaps lose their window while it runs.
struct NoPresent
{
    explicit NoPresent(CWindowRenderer* r) : renderer(r)
    {
        r->sectorMap()->setDrawTarget(nullptr, 0, nullptr);
    }
    ~NoPresent() { renderer->setSurface(renderer->surface(), renderer->isEmbedded()); }
    CWindowRenderer* renderer;
};

// The processors this run may use (its affinity: "taskset -c 0,1" gives 2).
int32_t processors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0)
        return int32_t(sysconf(_SC_NPROCESSORS_ONLN));
    return int32_t(CPU_COUNT(&set));
}

void editorRepaint(benchmark::State& state, int percent, bool threads)
{
    HarnessEditor* e = editorAt(percent);
    if (!e)
    {
        state.SkipWithError("the editor did not open");
        return;
    }
    CWindowRenderer* r = e->renderer();
    r->setProcessorCount(threads ? processors() : 1);
    NoPresent quiet(r);
    for (auto _ : state)
    {
        invalidateAll(r);
        paintAll(r);
    }
    state.counters["tasks"] = r->startedRenderTasks();
    state.counters["processors"] = threads ? processors() : 1;
    r->setProcessorCount(1);
}

void editorReplay(benchmark::State& state, int percent)
{
    HarnessEditor* e = editorAt(percent);
    if (!e)
    {
        state.SkipWithError("the editor did not open");
        return;
    }
    CWindowRenderer* r = e->renderer();
    r->setProcessorCount(1);
    NoPresent quiet(r);
    bench::LayerDrawReplay replay;
    for (CSectorMapCell* s : r->sectorMap()->sectors())
        s->bitmap->setDrawRecorder(&replay);
    invalidateAll(r);
    paintAll(r);
    for (CSectorMapCell* s : r->sectorMap()->sectors())
        s->bitmap->setDrawRecorder(nullptr);
    for (auto _ : state)
        replay.replay();
    state.counters["draws"] = double(replay.draws.size());
}

void editorRepaintPresent(benchmark::State& state, int percent)
{
    HarnessEditor* e = editorAt(percent);
    if (!e)
    {
        state.SkipWithError("the editor did not open");
        return;
    }
    CWindowRenderer* r = e->renderer();
    r->setProcessorCount(1);
    for (auto _ : state)
    {
        invalidateAll(r);
        paintAll(r);
        syncServer();
    }
}

void editorPresent(benchmark::State& state, int percent)
{
    HarnessEditor* e = editorAt(percent);
    if (!e)
    {
        state.SkipWithError("the editor did not open");
        return;
    }
    CWindowRenderer* r = e->renderer();
    const CUIRect w = r->getWindowRect(true);
    const CPixelRect all{0, 0, w.width, w.height};
    for (auto _ : state)
    {
        for (CSectorMapCell* s : r->sectorMap()->sectors())
            s->bitmap->drawToContext(all);
        syncServer();
    }
}

void editorCaretFrame(benchmark::State& state, int percent)
{
    HarnessEditor* e = editorAt(percent);
    if (!e)
    {
        state.SkipWithError("the editor did not open");
        return;
    }
    CWindowRenderer* r = e->renderer();
    r->setProcessorCount(1);
    auto* field = dynamic_cast<CReadOutAlt*>(
        e->uiRoot()->findObject(CString("ui.main-window.delay.knob.knob-base.readout")));
    CEventArgs focus;
    focus.findOrInsertChars("key-focus-view")->setString(field->getFullName());
    focus.findOrInsertChars("is-tab")->setBool(false);
    freeError(r->runEvent(CString("change-key-focus"), &focus));
    runFor(e, 50);
    const uint32_t paints = r->paintCount();
    for (auto _ : state)
    {
        // The blink's tick, then the read-out's rectangle repainted and presented as the frame's paint.
        freeError(field->runEventNoArgs(CString("cursor-timer")));
        r->sectorMap()->invalidateRect(field->area()->totalRect(), field);
        freeError(r->runEventNoArgs(CString("render-timer")));
        r->surface()->flushRedraw();
        syncServer();
    }
    // Every frame paints (the caret shows, then hides).
    state.counters["paints_per_frame"] = double(r->paintCount() - paints) / double(state.iterations());
    freeError(r->runEventNoArgs(CString("focus-lost")));
}

// The correlation meter's window of the editor at percent, opened once, lit by one steady update.
struct MeterWindow
{
    CWindowRenderer* renderer = nullptr;
    CLevelMeter* meter = nullptr;
    double time = 1.0;
};

// One update of the 8 bands at steady levels spread over the range (a new time, the same values), handed
// to the listener as the exchange hands out one reply.
void feedMeter(MeterWindow& m)
{
    CLevelMeterListener* l = m.meter->listeners[0];
    m.time += 0.025;
    l->onVizReply(true);
    for (int b = 0; b < 8; ++b)
    {
        CAudioVizDataMeter r;
        r.subIndex = b;
        r.time = m.time;
        r.value1 = r.value2 = -0.95 + b * 0.26;
        l->onVizData(l->getAttrString("viz-name"), &r);
    }
    l->onVizReply(false);
}

MeterWindow* meterAt(int percent)
{
    static std::map<int, MeterWindow> windows;
    MeterWindow& m = windows[percent];
    if (m.meter)
        return &m;
    HarnessEditor* e = editorAt(percent);
    if (!e)
        return nullptr;
    CView* button =
        dynamic_cast<CView*>(e->renderer()->rootView()->findObject(CString(".button-row.button-meter")));
    if (!button)
        return nullptr;
    CEventArgs args;
    args.findOrInsertChars("popup-tag")->setString(CString("ui:meter-corr"));
    freeError(button->runEvent(CString("popup-toggle"), &args));
    for (int i = 0; i < 300 && !m.meter; ++i)
    {
        runFor(e, 10);
        for (int32_t c = 0; c < button->childCount() && !m.renderer; ++c)
            if (auto* r =
                    dynamic_cast<CWindowRenderer*>(button->childAt(c)->findChild(CString("window-renderer"))))
                if (r->paintCount() > 0)
                    m.renderer = r;
        if (m.renderer)
            m.meter = dynamic_cast<CLevelMeter*>(
                m.renderer->rootView()->findObject(CString(".meter-frame.main-container.level-meter")));
    }
    if (!m.meter || m.meter->listeners.count() == 0)
        return nullptr;
    // Eight bands, as a user types them into the window's band read-out.
    if (CObject* r = m.renderer->rootView()->findObject(CString(".band-controls.readout-bands")))
        for (int32_t i = 0; i < r->childCount(); ++i)
            if (auto* bands = dynamic_cast<CUIParam*>(r->childAt(i)))
            {
                bands->beginChange(0, -1, nullptr, false);
                bands->setValueText(0, CString("8"), 0);
                bands->endChange(false);
                break;
            }
    for (int i = 0; i < 300 && m.meter->listeners[0]->bandCount() < 8; ++i)
        runFor(e, 10);
    // Lit: the first updates lay out the bands, the frames after them are steady.
    for (int i = 0; i < 20; ++i)
    {
        feedMeter(m);
        runFor(e, 30);
    }
    return &m;
}

// Renders the meter window's dirty sectors (the frame's paint, not presented).
void paintMeter(MeterWindow& m)
{
    CEventArgs args;
    const CLayoutRect& t = m.meter->area()->totalRect();
    args.findOrInsertChars("x")->setDouble(t.x);
    args.findOrInsertChars("y")->setDouble(t.y);
    args.findOrInsertChars("width")->setDouble(t.w);
    args.findOrInsertChars("height")->setDouble(t.h);
    freeError(m.renderer->runEvent(CString("paint"), &args));
}

void meterFrame(benchmark::State& state, int percent)
{
    MeterWindow* m = meterAt(percent);
    if (!m)
    {
        state.SkipWithError("the meter window did not open");
        return;
    }
    m->renderer->setProcessorCount(1);
    NoPresent quiet(m->renderer);
    for (auto _ : state)
    {
        feedMeter(*m);
        paintMeter(*m);
    }
    state.counters["items"] = m->meter->paintItemCount();
}

void meterReplay(benchmark::State& state, int percent)
{
    MeterWindow* m = meterAt(percent);
    if (!m)
    {
        state.SkipWithError("the meter window did not open");
        return;
    }
    m->renderer->setProcessorCount(1);
    NoPresent quiet(m->renderer);
    bench::LayerDrawReplay replay;
    for (CSectorMapCell* s : m->renderer->sectorMap()->sectors())
        s->bitmap->setDrawRecorder(&replay);
    feedMeter(*m);
    paintMeter(*m);
    for (CSectorMapCell* s : m->renderer->sectorMap()->sectors())
        s->bitmap->setDrawRecorder(nullptr);
    for (auto _ : state)
        replay.replay();
    state.counters["draws"] = double(replay.draws.size());
}

void meterFramePresent(benchmark::State& state, int percent)
{
    MeterWindow* m = meterAt(percent);
    if (!m)
    {
        state.SkipWithError("the meter window did not open");
        return;
    }
    m->renderer->setProcessorCount(1);
    const uint32_t paints = m->renderer->paintCount();
    for (auto _ : state)
    {
        feedMeter(*m);
        freeError(m->renderer->runEventNoArgs(CString("render-timer")));
        m->renderer->surface()->flushRedraw();
        syncServer();
    }
    state.counters["paints_per_frame"] =
        double(m->renderer->paintCount() - paints) / double(state.iterations());
}

} // namespace

BENCHMARK_CAPTURE(editorRepaint, repaint_1thread_100, 100, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(editorReplay, replay_100, 100)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(editorRepaint, repaint_threads_100, 100, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(editorRepaintPresent, repaint_present_100, 100)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(editorPresent, present_100, 100)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(editorCaretFrame, caret_frame_100, 100)->Unit(benchmark::kMillisecond);
// The meter's cases run before the next scale's editor opens: the newest editor's run loop drives the popups.
BENCHMARK_CAPTURE(meterFrame, meter_frame_100, 100)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(meterReplay, meter_replay_100, 100)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(meterFramePresent, meter_frame_present_100, 100)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(editorRepaint, repaint_1thread_175, 175, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(editorReplay, replay_175, 175)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(editorRepaint, repaint_threads_175, 175, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(editorRepaintPresent, repaint_present_175, 175)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(editorPresent, present_175, 175)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(editorCaretFrame, caret_frame_175, 175)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(meterFrame, meter_frame_175, 175)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(meterReplay, meter_replay_175, 175)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(meterFramePresent, meter_frame_present_175, 175)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    const int result = runBenchmarks(argc, argv);
    for (auto& [percent, s] : sessions())
        s.close();
    return result;
}
