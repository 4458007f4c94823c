// The window's paint pass on a 1000 x 700 window of 300 views (20 panels of 15 views: a fill and a 48 x 48
// run-length encoded layer each; 40 of them dynamic meters) beside pixman filling and compositing the same
// rectangles and masks in the same order, in one run:
// - first_paint_1/2/3 threads: every sector dirty without caches, views prepared and painted, with 0, 1 or 2
//   worker tasks allowed (1, 4 or 8 processors); pixman_first: the same work on one canvas;
// - frame_dynamic_40: the 40 dynamic views repaint (render tick and paint over the cached backgrounds);
// - first_paint_175_1/2/3 threads: the first paint at visual scale 1.75 (1750 x 1225 pixels) with 0, 1 and 2
//   worker tasks (the ratio lines give one thread over two, and three over one).
// - two_cores_1/2threads: the machine's own scaling beside it: a fixed arithmetic loop on the calling thread
//   alone, then split with one worker of the same pool (two virtual processors may share one core).
// Targets (2 cores): first paint on one thread <= 1.5 x pixman; a frame <= 20 % of a first paint; more
// workers >= 1.6 x one thread at 175 %.
#include "BenchTree.h"
#include "CColor.h"
#include "CDynamicPalette.h"
#include "CImageLayer.h"
#include "CImageLayerDrawSource.h"
#include "CMemPool.h"
#include "CObject.h"
#include "CObjectEnv.h"
#include "CObjectEventBridge.h"
#include "CSectorMap.h"
#include "CView.h"
#include "CViewRegion.h"
#include "CWindowRenderer.h"
#include "CWorkerThreadPool.h"
#include "CoreTextGlobals.h"
#include "PixmanReference.h"
#include "UIViewsCreators.h"
#include "UIWindowsCreators.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

using namespace zek;
using namespace bench;

namespace
{

constexpr int kLayerSide = 48;

// A disc of coverage 0..255 with a soft edge.
std::vector<uint8_t> disc(int n)
{
    std::vector<uint8_t> out(size_t(n) * n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
        {
            const double d = std::hypot(x - (n - 1) / 2.0, y - (n - 1) / 2.0);
            const double c = std::fmin(std::fmax((n / 2.0 - d) / 2.0, 0.0), 1.0);
            out[size_t(y) * n + x] = uint8_t(std::lround(c * 255));
        }
    return out;
}

struct Shared
{
    CImageLayer layer;
    std::vector<uint8_t> mask = disc(kLayerSide);
    CColor colors[8];
    Shared()
    {
        freeError(layer.setup(0, kLayerSide, kLayerSide, 0, 0, 0, 0, 0, 1, 100, nullptr, 0, 1.0, 0.0));
        freeError(layer.encodePixels(mask.data(), 8));
        for (int i = 0; i < 8; ++i)
            colors[i].setLinearTint(40 + i * 25, 200 - i * 20, 90 + i * 13);
    }
};

Shared& shared()
{
    static Shared* s = new Shared();
    return *s;
}

struct ViewSpec
{
    int parent;            // index of the parent view, -1 for the root view's children
    int x, y, w, h, color; // x, y in the parent
    double opacity;
    bool dynamic;
};

// An editor-like window: 20 panels of 200 x 175 in a 5 x 4 grid, each holding a title strip, ten controls
// (a fill and a layer each, half of them translucent, some overlapping), a label and two meters (dynamic).
std::vector<ViewSpec> specs()
{
    std::vector<ViewSpec> out;
    uint32_t seed = 777;
    auto next = [&seed](uint32_t n)
    {
        seed = seed * 1664525u + 1013904223u;
        return int((seed >> 8) % n);
    };
    for (int p = 0; p < 20; ++p)
    {
        const int panel = int(out.size());
        out.push_back({-1, (p % 5) * 200, (p / 5) * 175, 200, 175, p % 8, 1.0, false});
        out.push_back({panel, 4, 4, 192, 18, (p + 3) % 8, 1.0, false});
        for (int c = 0; c < 10; ++c)
            out.push_back({panel, 8 + (c % 5) * 30 + next(6), 28 + (c / 5) * 60 + next(8), 40 + next(20),
                           44 + next(14), 1 + next(7), c % 2 ? 0.7 : 1.0, false});
        out.push_back({panel, 8, 150, 120, 16, (p + 5) % 8, 0.8, false});
        out.push_back({panel, 160, 30, 14, 110, 2, 1.0, true});
        out.push_back({panel, 178, 30, 14, 110, 3, 1.0, true});
    }
    return out;
}

// The same rectangles in window pixels (the pixman reference's).
std::vector<ViewSpec> windowSpecs()
{
    std::vector<ViewSpec> all = specs();
    for (ViewSpec& v : all)
        if (v.parent >= 0)
        {
            v.x += all[size_t(v.parent)].x;
            v.y += all[size_t(v.parent)].y;
        }
    return all;
}

// A view that fills its rectangle and draws the shared layer at its corner.
class CBenchView : public CView
{
public:
    static CObject* create() noexcept { return new CBenchView(); }
    CErrorRecord* init() noexcept override
    {
        if (CErrorRecord* err = CView::init())
            return err;
        m_fill = &shared().colors[getAttrInt("tone") & 7];
        m_opacity = getAttrDouble("fill-opacity");
        return nullptr;
    }
    bool preparePaint() noexcept override
    {
        m_record.init(shared().layer, *m_fill, false, 1.0);
        return true;
    }
    void paint(CSector& sector) noexcept override
    {
        CPixelRect r = region(1)->clipped;
        const int32_t x = r.x - sector.windowX, y = r.y - sector.windowY;
        r.x = x;
        r.y = y;
        CViewRegion::intersect(r, sector.clip);
        if (r.width > 0 && r.height > 0)
            sector.target->fillRect(r, *m_fill, 160, m_opacity);
        sector.target->drawLayer(m_record, x, y, sector.clip);
    }

private:
    CImageLayerDrawSource m_record;
    const CColor* m_fill = nullptr;
    double m_opacity = 1.0;
};

const CCreatorEntry kBenchCreators[] = {
    {"bench:palette", &zek::test::CBarePalette::create, &CDynamicPalette::initClassInfo},
    {"bench:view", &CBenchView::create, &CView::initClassInfo},
    {nullptr, nullptr, nullptr},
};

struct Window
{
    CWindowRenderer* renderer = nullptr;
    std::vector<CView*> dynamic;
};

void addViews(CObject* root, void* context)
{
    auto* window = static_cast<Window*>(context);
    window->renderer = addWindowRenderer(root);
    const std::vector<ViewSpec> all = specs();
    std::vector<CObject*> made;
    for (size_t i = 0; i < all.size(); ++i)
    {
        const ViewSpec& v = all[i];
        char name[32], border[64], width[16], height[16], tone[16], opacity[32];
        std::snprintf(name, sizeof name, "v%zu", i);
        std::snprintf(border, sizeof border, "L%d T%d", v.x, v.y);
        std::snprintf(width, sizeof width, "%d", v.w);
        std::snprintf(height, sizeof height, "%d", v.h);
        std::snprintf(tone, sizeof tone, "%d", v.color);
        std::snprintf(opacity, sizeof opacity, "%g", v.opacity);
        CObject* parent = v.parent < 0 ? root : made[size_t(v.parent)];
        CObject* view = build(parent, "bench:view", name,
                              {{"placement", "overlay"},
                               {"alignment-h", "left"},
                               {"alignment-v", "top"},
                               {"outer-border", border},
                               {"width", width},
                               {"height", height},
                               {"tone", tone},
                               {"fill-opacity", opacity},
                               {"is-dynamic", v.dynamic ? "true" : "false"}});
        made.push_back(view);
        if (v.dynamic)
            window->dynamic.push_back(static_cast<CView*>(view));
    }
}

// A window at a visual scale, in a tree of its own.
Window* makeWindow(double visualScale)
{
    initTreesOnce({&registerUIViewsCreators, &registerUIWindowsCreators}, kBenchCreators);
    CObject* ui = makeUiRoot(visualScale);
    build(ui, "ui:window-shared-data", "window-shared-data", {});
    build(ui, "bench:palette", "palette", {});
    auto* window = new Window();
    build(ui, "ui:view", "root-view", {{"is-root-view", "true"}, {"width", "1000"}, {"height", "700"}},
          &addViews, window);
    return window;
}

Window* window100()
{
    static Window* w = makeWindow(1.0);
    return w;
}

Window* window175()
{
    static Window* w = makeWindow(1.75);
    return w;
}

void first_paint(benchmark::State& state, Window* (*win)(), int32_t processors)
{
    Window* w = win();
    w->renderer->setProcessorCount(processors);
    paint(w->renderer, 2000);
    for (auto _ : state)
        repaintAll(w->renderer, 2000);
}
BENCHMARK_CAPTURE(first_paint, 100_1thread, &window100, 1)->UseRealTime();
BENCHMARK_CAPTURE(first_paint, 100_2threads, &window100, 4)->UseRealTime();
BENCHMARK_CAPTURE(first_paint, 100_3threads, &window100, 8)->UseRealTime();
BENCHMARK_CAPTURE(first_paint, 175_1thread, &window175, 1)->UseRealTime();
BENCHMARK_CAPTURE(first_paint, 175_2threads, &window175, 4)->UseRealTime();
BENCHMARK_CAPTURE(first_paint, 175_3threads, &window175, 8)->UseRealTime();

void frame_dynamic_40(benchmark::State& state)
{
    Window* w = window100();
    w->renderer->setProcessorCount(1);
    repaintAll(w->renderer, 2000);
    for (auto _ : state)
    {
        for (CView* v : w->dynamic)
            v->invalidate();
        freeError(w->renderer->runEventNoArgs(CString("render-timer")));
        paint(w->renderer, 2000);
    }
}
BENCHMARK(frame_dynamic_40)->UseRealTime();

void pixman_first(benchmark::State& state)
{
    Shared& s = shared();
    bench::PixmanCanvas canvas(1000, 700);
    pixman_image_t* mask = pixman_image_create_bits(PIXMAN_a8, kLayerSide, kLayerSide, nullptr, kLayerSide);
    for (int y = 0; y < kLayerSide; ++y)
        std::memcpy(reinterpret_cast<uint8_t*>(pixman_image_get_data(mask)) +
                        y * pixman_image_get_stride(mask),
                    s.mask.data() + y * kLayerSide, kLayerSide);
    std::vector<pixman_image_t*> sources;
    for (int i = 0; i < 8; ++i)
    {
        const pixman_color_t c =
            bench::pixmanColor(uint8_t(40 + i * 25), uint8_t(200 - i * 20), uint8_t(90 + i * 13), 1.0);
        sources.push_back(pixman_image_create_solid_fill(&c));
    }
    const std::vector<ViewSpec> all = windowSpecs();
    for (auto _ : state)
    {
        for (const ViewSpec& v : all)
        {
            canvas.fill(v.x, v.y, v.w, v.h, uint8_t(40 + v.color * 25), uint8_t(200 - v.color * 20),
                        uint8_t(90 + v.color * 13), v.opacity);
            bench::compositeLayers(canvas,
                                   {{sources[size_t(v.color)], mask, v.x, v.y, kLayerSide, kLayerSide}}, 0, 0,
                                   1000, 700);
        }
        benchmark::DoNotOptimize(canvas.bits());
    }
    for (pixman_image_t* i : sources)
        pixman_image_unref(i);
    pixman_image_unref(mask);
}
BENCHMARK(pixman_first)->UseRealTime();

// A share of a fixed arithmetic loop; nothing in it touches memory.
uint64_t spin(uint64_t rounds) noexcept
{
    uint64_t x = 1;
    for (uint64_t i = 0; i < rounds; ++i)
    {
        x = x * 6364136223846793005ull + 1442695040888963407ull;
        benchmark::DoNotOptimize(x);
    }
    return x;
}

class CSpinJob : public CWorkerThread
{
public:
    explicit CSpinJob(uint64_t rounds) noexcept : m_rounds(rounds) {}
    [[nodiscard]] CErrorRecord* run() noexcept override
    {
        benchmark::DoNotOptimize(spin(m_rounds));
        return nullptr;
    }

private:
    uint64_t m_rounds;
};

constexpr uint64_t kProbeRounds = 400000;

void two_cores(benchmark::State& state, bool worker)
{
    for (auto _ : state)
    {
        if (!worker)
        {
            benchmark::DoNotOptimize(spin(kProbeRounds));
            continue;
        }
        auto* job = new CSpinJob(kProbeRounds / 2);
        if (!job)
        {
            state.SkipWithError("out of memory");
            break;
        }
        CWorkerThreadPool pool;
        freeError(pool.runJob(job));
        pool.wakeWorkers();
        benchmark::DoNotOptimize(spin(kProbeRounds / 2));
        freeError(pool.waitAll(false));
    }
}
BENCHMARK_CAPTURE(two_cores, 1thread, false)->UseRealTime();
BENCHMARK_CAPTURE(two_cores, 2threads, true)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    poolInit();
    initCoreTextGlobals();
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter(
        {{"first_paint/100_1thread/real_time", "pixman_first/real_time"},
         {"frame_dynamic_40/real_time", "first_paint/100_1thread/real_time"},
         {"first_paint/175_1thread/real_time", "first_paint/175_2threads/real_time"},
         {"first_paint/175_3threads/real_time", "first_paint/175_1thread/real_time"},
         {"first_paint/100_3threads/real_time", "first_paint/100_1thread/real_time"},
         {"two_cores/1thread/real_time", "two_cores/2threads/real_time"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
