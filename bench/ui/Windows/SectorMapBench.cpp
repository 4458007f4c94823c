// The sector map among 500 views of a 1000 x 700 window: a view's repaint rectangle handed to its sectors
// (invalidate_view_rect) and a view moved back and forth across a sector edge (move_view). Target: each
// under 2 microseconds.
#include "BenchTree.h"
#include "CDynamicPalette.h"
#include "CMemPool.h"
#include "CObject.h"
#include "CObjectEnv.h"
#include "CSectorMap.h"
#include "CView.h"
#include "CoreTextGlobals.h"
#include "UIViewsCreators.h"
#include "UIWindowsCreators.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

using namespace zek;
using namespace bench;

namespace
{

// The 500 views, their laid-out rectangles and the sector map over them, built once and shared by
// both benchmarks. window() builds the tree on its first call, and each benchmark then walks the
// views in order, one map call per iteration, so the time per iteration is the cost of one call.
// The map's state carries over from one benchmark to the next. rects[i] belongs to views[i] and is
// not written again after the build.
struct Window
{
    CView* root = nullptr;
    std::vector<CView*> views;
    std::vector<CLayoutRect> rects;
    CSectorMap map;
};

Window& window()
{
    // Runs on the first call only, which both benchmarks make ahead of their timed loop, so the
    // build is not measured.
    static Window* w = []
    {
        initTreesOnce({&registerUIViewsCreators, &registerUIWindowsCreators}, kBarePaletteCreators);
        CObject* top = CObject::create();
        top->initRoot(new CObjectEnv());
        CObject* ui = build(top, "core:object", "ui", {});
        build(ui, "ui:window-shared-data", "window-shared-data", {});
        build(ui, "bench:palette", "palette", {});
        auto* win = new Window();
        win->root = static_cast<CView*>(build(
            ui, "ui:view", "root-view", {{"is-root-view", "true"}, {"width", "1000"}, {"height", "700"}}));
        uint32_t seed = 12345;
        auto next = [&seed](uint32_t n)
        {
            // The fixed seed gives the same layout in every run. The product wraps modulo 2^32,
            // and the shift drops the low bits, which repeat after short periods in such a
            // generator.
            seed = seed * 1664525u + 1013904223u;
            return (seed >> 8) % n;
        };
        for (int i = 0; i < 500; ++i)
        {
            // x is 0..899 and w 10..119, so a view may reach past the right edge (899 + 119 =
            // 1018); y + h stays within 619 + 79 = 698 of the 700.
            const double x = next(900), y = next(620), w = 10 + next(110), h = 10 + next(70);
            char name[16], border[64], width[32], height[32];
            std::snprintf(name, sizeof name, "v%d", i);
            std::snprintf(border, sizeof border, "L%g T%g", x, y);
            std::snprintf(width, sizeof width, "%g", w);
            std::snprintf(height, sizeof height, "%g", h);
            // The left and top borders place the view: x = 40, y = 7 gives "L40 T7". Every twelfth
            // view is dynamic, 42 of the 500.
            auto* v = static_cast<CView*>(build(win->root, "ui:view", name,
                                                {{"placement", "overlay"},
                                                 {"alignment-h", "left"},
                                                 {"alignment-v", "top"},
                                                 {"outer-border", border},
                                                 {"width", width},
                                                 {"height", height},
                                                 {"is-dynamic", i % 12 ? "false" : "true"}}));
            win->views.push_back(v);
        }
        // The rectangles read below come from this layout pass, so it has to follow the last
        // build.
        freeError(win->root->updateViewArea());
        for (CView* v : win->views)
            win->rects.push_back(v->area()->totalRect());
        win->map.init(win->root, 1000, 700, 1.0);
        return win;
    }();
    return *w;
}

void invalidate_view_rect(benchmark::State& state)
{
    Window& w = window();
    size_t i = 0;
    for (auto _ : state)
    {
        w.map.invalidateViewRect(w.rects[i], w.views[i]);
        // The keys are emptied once per pass over the views, so they don't pile up with the
        // iteration count; that cost is spread over 500 calls.
        if (++i == w.views.size())
        {
            i = 0;
            w.map.dirtyKeys().clear();
        }
    }
}
BENCHMARK(invalidate_view_rect);

void move_view(benchmark::State& state)
{
    Window& w = window();
    size_t i = 0;
    bool back = false;
    for (auto _ : state)
    {
        CLayoutRect from = w.rects[i];
        CLayoutRect to = from;
        to.x += 130; // across a sector edge for about half the views
        // The stored rectangle stays at the starting place, so the flag tells where the view is: x
        // = 200 goes 200 to 330 in one pass and 330 to 200 in the next.
        if (back)
            std::swap(from, to);
        w.map.moveView(w.views[i], from, to);
        if (++i == w.views.size())
        {
            i = 0;
            back = !back;
            w.map.dirtyKeys().clear();
        }
    }
}
BENCHMARK(move_view);

} // namespace

int main(int argc, char** argv)
{
    // The pool and the text globals come first, since the benchmarks create objects as soon as
    // they run.
    poolInit();
    initCoreTextGlobals();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
