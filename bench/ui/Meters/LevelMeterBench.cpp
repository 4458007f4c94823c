// One frame of the product's correlation meter (80 x 150 units, 8 bands, range -1 .. 1, zero-based, 4-unit
// lamps): the prepare step (the paint list and its prepared images) and the paint of the meter's whole
// rectangle as one sector, in level and in density mode, at 100 % and 175 %; beside pixman compositing the
// same spans (each item's region of the same bar image, at the item's opacity through a solid mask) onto a
// canvas of the same size, in one run. Target: a frame within 1.5 x pixman. paint_only and prepare_only
// give the two steps of a level frame at 100 % apart.
#include "BenchTree.h"
#include "CAudioVizData.h"
#include "CColor.h"
#include "CDrawSourcePool.h"
#include "CDynamicPalette.h"
#include "CImageLayer.h"
#include "CImageLayerDrawSource.h"
#include "CLevelMeter.h"
#include "CLevelMeterListener.h"
#include "CObject.h"
#include "CObjectEnv.h"
#include "CObjectEventBridge.h"
#include "CRounding.h"
#include "CSector.h"
#include "CViewArea.h"
#include "CViewRegion.h"
#include "CViewWindowData.h"
#include "CWindowRenderer.h"
#include "CWindowSharedData.h"
#include "CoreTextGlobals.h"
#include "PixmanReference.h"
#include "UIListsCreators.h"
#include "UIMetersCreators.h"
#include "UIViewsCreators.h"
#include "UIWindowsCreators.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace zek;
using namespace bench;

namespace
{

// What one benchmark case works on. addMeter fills in the renderer and the meter while the tree is
// built, makeMeter the rest, and meterFor keeps the result for the whole run.
struct Meter
{
    CWindowRenderer* renderer = nullptr;
    CWindowSharedData* data = nullptr;
    CLevelMeter* meter = nullptr;
    CLinearBitmap target;
    // Its target pointer is set to the target member above, so a filled Meter must stay at its
    // address: a copy would still paint into the first one's bitmap.
    CSector sector;
    // The reference: the bar images as pixman images and a canvas of the meter's size.
    pixman_image_t* bars[2] = {nullptr, nullptr};
    std::unique_ptr<bench::PixmanCanvas> canvas;
};

// Runs as the build callback of the root view, with the Meter as context. The ruler takes the left
// 34 units and the meter's left border of 34 puts its 80 units beside it, which adds up to the
// root view's width of 114.
void addMeter(CObject* root, void* context)
{
    auto* m = static_cast<Meter*>(context);
    m->renderer = addWindowRenderer(root);
    build(root, "ui:ruler", "ruler-scale",
          {{"placement", "overlay"},
           {"alignment-h", "left"},
           {"alignment-v", "top"},
           {"width", "34"},
           {"height", "150"},
           {"ruled-view", "^meter"},
           {"min-max", "ui.range"},
           {"label-format", "%.2f"},
           {"ruler-stepping", "0.125/0.25/0.5"},
           {"hairline-lengths", "4 5 6 8"}});
    m->meter =
        static_cast<CLevelMeter*>(build(root, "ui:level-meter", "meter",
                                        {{"placement", "overlay"},
                                         {"alignment-h", "left"},
                                         {"alignment-v", "top"},
                                         {"outer-border", "L34 T0"},
                                         {"width", "80"},
                                         {"height", "150"},
                                         {"is-vertical", "true"},
                                         {"is-zerobase", "true"},
                                         {"is-multiband-display", "true"},
                                         {"is-raw-data", "true"},
                                         {"lamp-size", "4"},
                                         {"zone-red", "-0.25"},
                                         {"zone-yellow", "0.75"},
                                         {"min-max", "ui.range"},
                                         {"ruler-scale", "^ruler-scale"},
                                         {"combo-mode", "avg"},
                                         {"combo-mode-peak", "max"},
                                         {"accept-single-band", "-1"},
                                         {"is-update-ruler-scale", "true"}},
                                        [](CObject* meter, void*)
                                        {
                                            // feed reaches this listener as listeners[0] and sends
                                            // under the same viz name. The band count of 8 matches
                                            // the sub-indexes 0 to 7 that feed writes.
                                            build(meter, "ui:level-meter-listener", "listener",
                                                  {{"viz-name", "bench.meter"}, {"init-band-count", "8"}});
                                        }));
}

// The listener's records of one update: the 8 bands spread over the range, moving with the step.
void feed(CLevelMeter* meter, int step)
{
    CLevelMeterListener* l = meter->listeners[0];
    for (int b = 0; b < 8; ++b)
    {
        CAudioVizDataMeter r;
        r.subIndex = b;
        r.time = 1.0 + step * 0.025;
        // Stays inside the range of -1 to 1: band 0 starts at -0.95, and band 7 at step 4 reaches
        // -0.95 + 1.82 + 0.08 = 0.95. The offset repeats after five steps.
        r.value1 = r.value2 = -0.95 + b * 0.26 + 0.02 * (step % 5);
        l->onVizData(CString("bench.meter"), &r);
    }
}

// A bar image drawn out, as premultiplied a8r8g8b8 pixels for pixman.
pixman_image_t* toPixman(const CImageLayer& layer, std::vector<uint32_t>& bits)
{
    CLinearBitmap bitmap;
    freeError(bitmap.resize(layer.width(), layer.height(), true));
    // A white tint at opacity 1.0, since the item's opacity is applied later through the pixman
    // mask and must not be in the pixels already.
    CColor white;
    white.setLinearTint(255, 255, 255);
    CImageLayerDrawSource source;
    source.init(layer, white, false, 1.0);
    bitmap.drawLayer(source, 0, 0, CPixelRect{0, 0, layer.width(), layer.height()});
    bits.resize(size_t(layer.width()) * layer.height());
    for (int32_t y = 0; y < layer.height(); ++y)
        for (int32_t x = 0; x < layer.width(); ++x)
        {
            const uint32_t p = bitmap.row(y)[x];
            // Alpha becomes all or nothing: a pixel with any coverage counts as opaque, the others
            // as fully clear.
            const uint32_t a = (p >> 24) ? 0xFFu : 0u;
            // Swaps the lowest and the third byte and keeps the second: 0x80112233 becomes
            // 0xFF332211. A clear pixel is written as plain 0, because premultiplied data may hold
            // no colour under zero alpha.
            bits[size_t(y) * layer.width() + x] =
                a ? (0xFF000000u | (p & 0xFFu) << 16 | (p & 0xFF00u) | (p >> 16 & 0xFFu)) : 0u;
        }
    // pixman uses the caller's pixels in place, so the vector must outlive the image and must not
    // be resized while the image is in use. The stride is given in bytes, hence the width times 4.
    return pixman_image_create_bits(PIXMAN_a8r8g8b8, layer.width(), layer.height(), bits.data(),
                                    layer.width() * 4);
}

// Builds the tree, lays it out, feeds the records and then sets up the sector and the pixman side.
// The order matters: the sizes come from the finished layout, and the bar images are read after
// the meter has been prepared.
Meter* makeMeter(double visualScale, bool density)
{
    initTreesOnce({&registerUIViewsCreators, &registerUIWindowsCreators, &registerUIListsCreators,
                   &registerUIMetersCreators},
                  kBarePaletteCreators);
    CObject* ui = makeUiRoot(visualScale);
    auto* data =
        static_cast<CWindowSharedData*>(build(ui, "ui:window-shared-data", "window-shared-data", {}));
    build(ui, "bench:palette", "palette", {});
    // The ruler and the meter both name this object as ui.range, so they share one scale.
    build(ui, "ui:min-max", "range", {{"min", "-1"}, {"max", "1"}, {"scale-power", "1"}});
    auto* m = new Meter();
    m->data = data;
    // addMeter must have set the renderer and the meter by the time this returns, as the lines
    // below dereference both.
    build(ui, "ui:view", "root-view", {{"is-root-view", "true"}, {"width", "114"}, {"height", "150"}},
          &addMeter, m);
    freeError(m->renderer->rootView()->updateViewArea());
    freeError(m->renderer->rootView()->updateViewArea());
    if (density)
        m->meter->setDensityMode(true);
    m->meter->preparePaint(); // the first layout
    feed(m->meter, 0);
    m->meter->preparePaint(); // the layout of the first records' channel
    // Steps 1 to 39 carry the record times from 1.025 to 1.975. The timed loops feed nothing, so
    // all the records a case works on come from here.
    for (int step = 1; step < 40; ++step)
        feed(m->meter, step);
    // Read from the laid-out area instead of repeating 80 x 150, so that the bitmap, the sector
    // and the pixman canvas follow the visual scale.
    const CLayoutRect t = m->meter->area()->totalRect();
    const int32_t w = roundToI32(t.w);
    const int32_t h = roundToI32(t.h);
    freeError(m->target.resize(w, h, true));
    m->sector.windowX = roundToI32(t.x);
    m->sector.windowY = roundToI32(t.y);
    m->sector.width = w;
    m->sector.height = h;
    // The clip is relative to the sector and starts at 0, 0; the meter's place in the window is
    // carried by windowX and windowY alone.
    m->sector.clip = CPixelRect{0, 0, w, h};
    m->sector.target = &m->target;
    // Backing pixels of the pixman images: four meters (two scales, two modes) with two bars each
    // use exactly eight buffers. A fifth meter would wrap round to buffer 0 and overwrite pixels
    // that an earlier image still uses.
    static std::vector<uint32_t> bits[8];
    static int used = 0;
    for (int v = 0; v < 2; ++v)
        m->bars[v] = toPixman(*m->meter->barImage(v), bits[used++ % 8]);
    m->canvas = std::make_unique<bench::PixmanCanvas>(w, h);
    return m;
}

// Makes a meter on first use and hands the same one to the product and the pixman case, so both
// work on the same records. Callers fetch it before their timed loop, which keeps the building out
// of the figures.
Meter* meterFor(double scale, bool density)
{
    static Meter* m[4] = {};
    // Slots: 0 is level and 1 density at 1.0, 2 and 3 the same at 1.75. All scales above 1.0 share
    // a pair, so a case at 1.5 would get the 1.75 meter if that was made first.
    const int i = (scale > 1.0 ? 2 : 0) + (density ? 1 : 0);
    if (!m[i])
        m[i] = makeMeter(scale, density);
    return m[i];
}

void frame(benchmark::State& state, double scale, bool density)
{
    Meter* m = meterFor(scale, density);
    CDrawSourcePool& pool = m->meter->windowData()->drawSourcePool();
    for (auto _ : state)
    {
        m->meter->preparePaint();
        // The window's prepare pass completes the prepared images (from its scaled-copy cache).
        m->data->scaledLayers().runPrepareTasks(0);
        m->meter->paint(m->sector);
        // Released after the paint, inside the loop, so that the pool does not grow from frame to
        // frame and its release counts as part of the frame.
        pool.releaseAll();
    }
    state.counters["items"] = m->meter->paintItemCount();
}

// Turns the meter's paint list into plain composite calls ahead of the loop, so that the
// compositing alone is timed. The list is prepared without running the scaled-copy tasks, because
// just its positions, regions and opacities are read.
void pixman_frame(benchmark::State& state, double scale, bool density)
{
    Meter* m = meterFor(scale, density);
    m->meter->preparePaint();
    const int32_t n = m->meter->paintItemCount();
    struct Item
    {
        pixman_image_t* source;
        pixman_image_t* mask;
        int sx, sy, dx, dy, w, h;
    };
    std::vector<Item> items;
    const int32_t ox = m->sector.windowX;
    const int32_t oy = m->sector.windowY;
    for (int32_t i = 0; i < n; ++i)
    {
        const CLevelMeterPaintItem& it = m->meter->paintItem(i);
        if (!it.image)
            continue;
        // paintRegions runs parallel to the paint items; an item without a region of its own is
        // cut by region 1.
        const CViewRegion* region = m->meter->region(it.hasRegion ? m->meter->paintRegions[i] : 1);
        const CPixelRect r = region->clipped;
        if (r.width <= 0 || r.height <= 0)
            continue;
        // Images are told apart by address; whatever is not bar 1 is drawn from bar 0.
        const int variant = it.image == m->meter->barImage(1) ? 1 : 0;
        // The span: the region's part of the image.
        const int32_t x0 = std::max(r.x, it.imagePos[0]);
        const int32_t y0 = std::max(r.y, it.imagePos[1]);
        const int32_t x1 = std::min(r.x + r.width, it.imagePos[0] + it.image->width());
        const int32_t y1 = std::min(r.y + r.height, it.imagePos[1] + it.image->height());
        if (x1 <= x0 || y1 <= y0)
            continue;
        const double opacity = it.opacity * m->meter->effectiveDrawOpacity();
        const pixman_color_t alpha = bench::pixmanColor(255, 255, 255, opacity);
        // Source offsets count from the image's corner, target offsets from the sector's. With a
        // region at y 20, 4 high, an image at y 0, 150 high, and oy 0, the span runs from 20 to
        // 24: sy 20, dy 20, height 4. The mask is created here and unreferenced after the loop,
        // while the bar stays with the Meter.
        items.push_back({m->bars[variant], pixman_image_create_solid_fill(&alpha), x0 - it.imagePos[0],
                         y0 - it.imagePos[1], x0 - ox, y0 - oy, x1 - x0, y1 - y0});
    }
    // The items hold pixman images and numbers, nothing from the pool, so it can be emptied before
    // the loop.
    m->meter->windowData()->drawSourcePool().releaseAll();
    for (auto _ : state)
        for (const Item& it : items)
            pixman_image_composite32(PIXMAN_OP_OVER, it.source, it.mask, m->canvas->image(), it.sx, it.sy, 0,
                                     0, it.dx, it.dy, it.w, it.h);
    for (Item& it : items)
        pixman_image_unref(it.mask);
    // Counts the spans left after the skips above, so it can be lower than the figure frame
    // reports for the same meter.
    state.counters["items"] = double(items.size());
}

// Prepares once and paints that list again and again, so the pool is released after the loop and
// not inside it.
void paint_only(benchmark::State& state, double scale, bool density)
{
    Meter* m = meterFor(scale, density);
    m->meter->preparePaint();
    m->data->scaledLayers().runPrepareTasks(0);
    for (auto _ : state)
        m->meter->paint(m->sector);
    m->meter->windowData()->drawSourcePool().releaseAll();
}
// The same steps as frame without the paint; the release stays in the loop, as it does there.
void prepare_only(benchmark::State& state, double scale, bool density)
{
    Meter* m = meterFor(scale, density);
    for (auto _ : state)
    {
        m->meter->preparePaint();
        m->data->scaledLayers().runPrepareTasks(0);
        m->meter->windowData()->drawSourcePool().releaseAll();
    }
}
BENCHMARK_CAPTURE(paint_only, level_100, 1.0, false);
BENCHMARK_CAPTURE(prepare_only, level_100, 1.0, false);
// Registered as frame/level_100, function name and case name joined. The pairs in main are matched
// by these strings, so a renamed case must be renamed there too.
BENCHMARK_CAPTURE(frame, level_100, 1.0, false);
BENCHMARK_CAPTURE(pixman_frame, level_100, 1.0, false);
BENCHMARK_CAPTURE(frame, density_100, 1.0, true);
BENCHMARK_CAPTURE(pixman_frame, density_100, 1.0, true);
BENCHMARK_CAPTURE(frame, level_175, 1.75, false);
BENCHMARK_CAPTURE(pixman_frame, level_175, 1.75, false);
BENCHMARK_CAPTURE(frame, density_175, 1.75, true);
BENCHMARK_CAPTURE(pixman_frame, density_175, 1.75, true);

} // namespace

int main(int argc, char** argv)
{
    // Comes before the benchmarks run, since the trees are built inside them, on the first call of
    // meterFor.
    zek::initCoreTextGlobals();
    benchmark::Initialize(&argc, argv);
    // Each pair names a product case and the pixman case it is measured against. paint_only and
    // prepare_only have no counterpart and so stand in no pair.
    bench::RatioReporter reporter({{"frame/level_100", "pixman_frame/level_100"},
                                   {"frame/density_100", "pixman_frame/density_100"},
                                   {"frame/level_175", "pixman_frame/level_175"},
                                   {"frame/density_175", "pixman_frame/density_175"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
