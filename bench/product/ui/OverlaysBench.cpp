// The overlays over a full editor bitmap (558 x 214 units, the product's main window) at 100 and 175 %: the
// spotlight and the gradient in both modes (modulating what lies below, painting its colours), each the only
// view over its root, prepared and painted over every sector of the window by the renderer on one thread
// and across sectors (the processor count of the machine), beside pixman on the same area in one canvas: a
// radial gradient composited OVER for the spotlight and a linear gradient by SRC for the gradients, in one
// run. Target: at most pixman's time. The renderer's pass over a plain view of the same size is measured too:
// that much of each overlay's time is the window's, not the overlay's.
#include "BenchTree.h"
#include "CDynamicColor.h"
#include "CMemPool.h"
#include "CObject.h"
#include "CObjectEnv.h"
#include "CObjectEventBridge.h"
#include "CResourceReader.h"
#include "CSectorMap.h"
#include "CView.h"
#include "CWindowRenderer.h"
#include "CoreTextGlobals.h"
#include "PixmanReference.h"
#include "UIControlsCreators.h"
#include "UIListsCreators.h"
#include "UIParamsCreators.h"
#include "UIResourcesCreators.h"
#include "UIStylesCreators.h"
#include "UIViewsCreators.h"
#include "UIWindowsCreators.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

using namespace zek;
using namespace bench;

namespace
{

// Times the renderer painting a window that holds a single overlay, and pixman filling the same
// number of pixels with a comparable gradient. windowOf builds a tree for a kind and scale when it
// is first asked for and caches it, so the single-thread and sector variants of a case repaint the
// same tree with a different processor count. The pixman side needs no tree: it derives its size
// from the same constants and rounding. main pairs the two by benchmark name, so a renamed
// registration must be renamed there too.
constexpr int kWidth = 558;
constexpr int kHeight = 214;

// The values index the cache in windowOf, whose first dimension of 4 must grow with this list.
enum Kind
{
    kSpotlight,
    kModulation,
    kColours,
    kPlainView, // the renderer's own pass over the same window, for scale
};

struct Window
{
    CWindowRenderer* renderer = nullptr;
    // Has to be set before the root view is built, because addOverlay reads it to choose the tag
    // and attributes.
    Kind kind = kSpotlight;
    int width = 0;
    int height = 0;
};

// Child callback of the root view: adds the renderer, stores it in the Window passed as context,
// then adds one overlay. All kinds share the placement attributes and differ in the tag and in
// what is appended.
void addOverlay(CObject* root, void* context)
{
    auto* window = static_cast<Window*>(context);
    window->renderer = addWindowRenderer(root);
    const Attrs whole{{"placement", "match"}, {"placement-match", "^"}};
    Attrs attrs = whole;
    const char* tag = "ui:gradient-base";
    if (window->kind == kSpotlight)
    {
        tag = "ui:spotlight-base";
        attrs.insert(attrs.end(), {{"color", "Light"},
                                   {"brightness", "0.7"},
                                   {"use-window-size-center", "true"},
                                   {"center-x", "30%"},
                                   {"center-y", "20%"},
                                   {"radius", "60%"}});
    }
    else if (window->kind == kModulation)
        attrs.insert(attrs.end(), {{"mult-top", "1.2"}, {"mult-center", "1.0"}, {"mult-bottom", "0.7"}});
    else if (window->kind == kPlainView)
        tag = "ui:view";
    else
        attrs.insert(attrs.end(), {{"is-rgb-mode", "true"},
                                   {"color-top", "0x203040"},
                                   {"color-center", "0x405060"},
                                   {"color-bottom", "0x101820"}});
    build(root, tag, "overlay", attrs);
}

Window* makeWindow(Kind kind, double visualScale)
{
    // True for the first window alone: creators and the shared object are set up once per process,
    // whatever number of trees follows.
    if (initTreesOnce({&registerUIParamsCreators, &registerUIListsCreators, &registerUIStylesCreators,
                       &registerUIResourcesCreators, &registerUIViewsCreators, &registerUIWindowsCreators,
                       &registerUIControlsCreators}))
        CResourceReader::setFileFallback(true);
    CObject* ui = makeUiRoot(visualScale);
    build(ui, "ui:window-shared-data", "window-shared-data", {});
    build(ui, "ui:global-settings", "global-settings", {});
    build(ui, "ui:dynamic-palette", "palette", {{"color-list", "ui.palette.color-list"}},
          [](CObject* p, void*)
          {
              build(p, "ui:value-list-manual", "color-list", {});
              // The spotlight refers to this colour by its name, Light. The other kinds get the
              // palette as well, so their trees differ in the overlay alone.
              auto* c = static_cast<CDynamicColor*>(build(p, "ui:dynamic-color", "Light",
                                                          {{"palette", "ui.palette"},
                                                           {"tone", "fff0c0"},
                                                           {"contrast", "0.5"},
                                                           {"opacity", "1"},
                                                           {"brightness", "0"},
                                                           {"gradient-size", "1"}}));
              freeError(c->update());
          });
    auto* window = new Window();
    window->kind = kind;
    // lround takes halves away from zero: at 1.75 the sizes 976.5 and 374.5 become 977 and 375.
    // The pixman function rounds the same way, so both cover equal areas.
    window->width = int(std::lround(kWidth * visualScale));
    window->height = int(std::lround(kHeight * visualScale));
    build(ui, "ui:view", "root-view",
          {{"is-root-view", "true"}, {"width", std::to_string(kWidth)}, {"height", std::to_string(kHeight)}},
          &addOverlay, window);
    return window;
}

// Returns the cached window, building it on first use. Every percentage other than 100 shares the
// second slot, so a third scale would need a wider array.
Window* windowOf(Kind kind, int percent)
{
    static Window* windows[4][2] = {};
    Window*& w = windows[kind][percent == 100 ? 0 : 1];
    if (!w)
        w = makeWindow(kind, percent / 100.0);
    return w;
}

void overlay(benchmark::State& state, Kind kind, int percent, bool sectors)
{
    Window* w = windowOf(kind, percent);
    const unsigned cores = std::thread::hardware_concurrency();
    // Set on each call, because the variants share a window and would otherwise inherit the count
    // of the previous run. hardware_concurrency may return 0 when the number is unknown, which
    // counts as one processor here.
    w->renderer->setProcessorCount(sectors ? int32_t(cores > 0 ? cores : 1) : 1);
    // Two untimed passes after the processor count is set, so the timed ones start with that setup
    // already in use.
    for (int i = 0; i < 2; ++i)
        repaintAll(w->renderer, 4000);
    for (auto _ : state)
        repaintAll(w->renderer, 4000);
    // The area of one pass, not a rate: 119412 at 100 % and 366375 at 175 %.
    state.counters["pixels"] = double(w->width) * w->height;
}

void pixman(benchmark::State& state, Kind kind, int percent)
{
    const int width = int(std::lround(kWidth * percent / 100.0));
    const int height = int(std::lround(kHeight * percent / 100.0));
    bench::PixmanCanvas canvas(width, height);
    // Filled once, outside the timing. Spotlight passes therefore blend onto the result of earlier
    // ones, while the linear gradient's SRC overwrites the canvas every time.
    canvas.fill(0, 0, width, height, 60, 80, 120, 1.0);
    pixman_image_t* gradient = nullptr;
    pixman_op_t op = PIXMAN_OP_SRC;
    if (kind == kSpotlight)
    {
        // Stop colours have 16 bits per channel. The first is the tone fff0c0 with each byte
        // doubled (f0 becomes 0xf0f0) and an alpha of 0xb333, which is 0.7 of 0xffff like the
        // overlay's brightness. The last is fully transparent, so OVER leaves the canvas unchanged
        // there.
        const pixman_gradient_stop_t stops[] = {
            {pixman_int_to_fixed(0), {0xffff, 0xf0f0, 0xc0c0, 0xb333}},
            {pixman_double_to_fixed(0.5), {0x4000, 0x3c00, 0x3000, 0x2000}},
            {pixman_int_to_fixed(1), {0, 0, 0, 0}},
        };
        // The same 30 % and 20 % as the overlay's centre: 167.4 and 42.8 at 100 %. Both circles
        // share this point and the inner radius is 0, so the gradient starts at the centre itself.
        const pixman_point_fixed_t centre{pixman_double_to_fixed(0.3 * width),
                                          pixman_double_to_fixed(0.2 * height)};
        gradient = pixman_image_create_radial_gradient(
            &centre, &centre, 0, pixman_double_to_fixed(0.6 * std::max(width, height) * 1.76), stops, 3);
        op = PIXMAN_OP_OVER;
    }
    else
    {
        // The overlay's three colours with each byte doubled, 0x203040 becoming 0x2020, 0x3030,
        // 0x4040, and opaque alpha, so SRC can simply replace the pixels.
        const pixman_gradient_stop_t stops[] = {
            {pixman_int_to_fixed(0), {0x2020, 0x3030, 0x4040, 0xffff}},
            {pixman_double_to_fixed(0.5), {0x4040, 0x5050, 0x6060, 0xffff}},
            {pixman_int_to_fixed(1), {0x1010, 0x1818, 0x2020, 0xffff}},
        };
        // The line runs straight down the window's height, so the colour changes from row to row
        // and is constant along a row.
        const pixman_point_fixed_t p1{0, 0};
        const pixman_point_fixed_t p2{0, pixman_int_to_fixed(height)};
        gradient = pixman_image_create_linear_gradient(&p1, &p2, stops, 3);
    }
    for (auto _ : state)
    {
        pixman_image_composite32(op, gradient, nullptr, canvas.image(), 0, 0, 0, 0, 0, 0, width, height);
        benchmark::DoNotOptimize(canvas.bits());
    }
    // Gives back the one reference that creating the gradient returned.
    pixman_image_unref(gradient);
    state.counters["pixels"] = double(width) * height;
}

// Real time matters for the sector variants: the library's CPU time covers the main thread by
// default and would miss work done on others.
BENCHMARK_CAPTURE(overlay, spotlight_100, kSpotlight, 100, false)->UseRealTime();
BENCHMARK_CAPTURE(overlay, spotlight_100_sectors, kSpotlight, 100, true)->UseRealTime();
BENCHMARK_CAPTURE(pixman, radial_over_100, kSpotlight, 100)->UseRealTime();
BENCHMARK_CAPTURE(overlay, spotlight_175, kSpotlight, 175, false)->UseRealTime();
BENCHMARK_CAPTURE(overlay, spotlight_175_sectors, kSpotlight, 175, true)->UseRealTime();
BENCHMARK_CAPTURE(pixman, radial_over_175, kSpotlight, 175)->UseRealTime();
BENCHMARK_CAPTURE(overlay, modulation_100, kModulation, 100, false)->UseRealTime();
BENCHMARK_CAPTURE(overlay, modulation_100_sectors, kModulation, 100, true)->UseRealTime();
BENCHMARK_CAPTURE(overlay, colours_100, kColours, 100, false)->UseRealTime();
BENCHMARK_CAPTURE(overlay, colours_100_sectors, kColours, 100, true)->UseRealTime();
BENCHMARK_CAPTURE(pixman, linear_src_100, kColours, 100)->UseRealTime();
BENCHMARK_CAPTURE(overlay, modulation_175, kModulation, 175, false)->UseRealTime();
BENCHMARK_CAPTURE(overlay, modulation_175_sectors, kModulation, 175, true)->UseRealTime();
BENCHMARK_CAPTURE(overlay, colours_175, kColours, 175, false)->UseRealTime();
BENCHMARK_CAPTURE(overlay, colours_175_sectors, kColours, 175, true)->UseRealTime();
BENCHMARK_CAPTURE(pixman, linear_src_175, kColours, 175)->UseRealTime();
// These two have no partner in main's pairs; they are a baseline to read the other overlay times
// against.
BENCHMARK_CAPTURE(overlay, plain_view_100, kPlainView, 100, false)->UseRealTime();
BENCHMARK_CAPTURE(overlay, plain_view_175, kPlainView, 175, false)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    poolInit();
    initCoreTextGlobals();
    benchmark::Initialize(&argc, argv);
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const char* p : {"100", "175"})
    {
        const std::string s(p);
        // Both variants of a case are compared with the same pixman run:
        // "overlay/spotlight_175_sectors/real_time" goes with "pixman/radial_over_175/real_time".
        for (const char* t : {"", "_sectors"})
        {
            pairs.push_back(
                {"overlay/spotlight_" + s + t + "/real_time", "pixman/radial_over_" + s + "/real_time"});
            // Modulation has no pixman benchmark of its own and is held against the linear
            // gradient, as the colours are.
            pairs.push_back(
                {"overlay/modulation_" + s + t + "/real_time", "pixman/linear_src_" + s + "/real_time"});
            pairs.push_back(
                {"overlay/colours_" + s + t + "/real_time", "pixman/linear_src_" + s + "/real_time"});
        }
    }
    bench::RatioReporter reporter(pairs);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
