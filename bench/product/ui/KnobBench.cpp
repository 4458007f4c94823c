// 72 knobs in a 960 x 480 window (12 x 6 knobs of 80 x 80: two rows each of the frame strip, the layered
// knob and the pointer knob, every knob at its own value), prepared and painted over every sector of the
// window on one thread at 100 and 175 %, beside pixman compositing the same prepared layers OVER (each as its
// premultiplied pixels, its colours and coverage as the prepared layer gives them, with the same clips) on
// one canvas, in one run. Target: within 1.3 x pixman.
#include "BenchTree.h"
#include "CColor.h"
#include "CDynamicColor.h"
#include "CImageLayerDrawSource.h"
#include "CKnob.h"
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

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace zek;
using namespace bench;

namespace
{

// Builds one object tree per scale, in which addKnobs fills a root view with a renderer and a grid
// of knobs, and times two ways of painting it. The knobs benchmark repaints the tree through its
// renderer; the pixman benchmark composites a list of layers that makeReference extracts from the
// same tree's knobs. Trees and references are built on first use, inside a benchmark run, and kept
// in static variables, so both sides of a scale share one Window. The names registered at the end
// must agree with the name pairs main hands to the ratio reporter.
constexpr int kColumns = 12;
constexpr int kRows = 6;
constexpr int kSide = 80;

struct Window
{
    // Null until addKnobs has run, which happens during the root view's build in makeWindow.
    CWindowRenderer* renderer = nullptr;
    std::vector<CKnob*> knobs;
    int width = 0;
    int height = 0;
};

void addKnobs(CObject* root, void* context)
{
    auto* window = static_cast<Window*>(context);
    window->renderer = addWindowRenderer(root);
    // Picked by row / 2: rows 0 and 1 take the first set, 2 and 3 the second, 4 and 5 the third. A
    // larger kRows needs more entries here.
    const char* sets[] = {"ui.knobstrip", "ui.knoblayers", "ui.knob4"};
    for (int i = 0; i < kColumns * kRows; ++i)
    {
        const int column = i % kColumns, row = i / kColumns;
        char name[16], border[32], value[32];
        std::snprintf(name, sizeof name, "k%d", i);
        std::snprintf(border, sizeof border, "L%d T%d", column * kSide, row * kSide);
        // 37 and 72 share no factor, so i * 37 % 72 takes each of 0 to 71 once: knob 0 gets 0,
        // knob 1 gets 37 / 71 = 0.521127, knob 2 gets 2 / 71 = 0.028169. A different grid size
        // needs a different 72 and 71.
        std::snprintf(value, sizeof value, "%g", (i * 37 % 72) / 71.0);
        const std::string v(value);
        const Attrs attrs{{"placement", "overlay"},
                          {"alignment-h", "left"},
                          {"alignment-v", "top"},
                          {"outer-border", border},
                          {"image-set", sets[row / 2]},
                          {"image-set-range", "Frames"},
                          {"width", std::to_string(kSide)},
                          {"height", std::to_string(kSide)},
                          {"color", "Knob"},
                          {"color-swatch", "ui.color-swatch"},
                          {"color-index", std::to_string(i % 2)},
                          {"center-x", "0.5"},
                          {"center-y", "0.5"},
                          {"inner-radius", "0.2"},
                          {"outer-radius", "0.45"}};
        // The value text travels through the void pointer context, hence the const_cast; the
        // callback just reads it, and v stays alive until build has returned.
        CObject* knob = build(
            root, "ui:knob", name, attrs,
            [](CObject* k, void* param)
            {
                build(k, "ui:ui-param-controller", "ui-param-controller", {});
                build(k, "ui:ui-param", "ui-param",
                      {{"is-simple-attr", "true"},
                       {"simple-min-value", "0"},
                       {"simple-max-value", "1"},
                       {"shared-attribute-value", *static_cast<const std::string*>(param)}});
            },
            const_cast<std::string*>(&v));
        window->knobs.push_back(static_cast<CKnob*>(knob));
    }
}

void addColour(CObject* palette, const char* name, const char* tone, const char* opacity)
{
    auto* c = static_cast<CDynamicColor*>(build(palette, "ui:dynamic-color", name,
                                                {{"palette", "ui.palette"},
                                                 {"tone", tone},
                                                 {"contrast", "0.5"},
                                                 {"opacity", opacity},
                                                 {"brightness", "0"},
                                                 {"gradient-size", "1"}}));
    freeError(c->update());
}

Window* makeWindow(double visualScale)
{
    // The creators have to be registered before the first build, which looks objects up by tag.
    // The file fallback is switched on with the first window and stays on, as the image sets below
    // are named by file path.
    if (initTreesOnce({&registerUIParamsCreators, &registerUIListsCreators, &registerUIStylesCreators,
                       &registerUIResourcesCreators, &registerUIViewsCreators, &registerUIWindowsCreators,
                       &registerUIControlsCreators}))
        CResourceReader::setFileFallback(true);
    CObject* ui = makeUiRoot(visualScale);
    build(ui, "ui:window-shared-data", "window-shared-data", {});
    build(ui, "ui:global-settings", "global-settings", {});
    for (const char* set : {"knobstrip", "knoblayers", "knob4"})
        build(ui, "imageset", set, {{"file", std::string(ZEK_KNOB_IMAGESET_DIR) + "/" + set + ".is"}});
    // The knobs' color-index of 0 or 1 refers to the index attributes given here, so even knobs go
    // with KnobRed and odd ones with KnobBlue.
    build(ui, "ui:color-swatch", "color-swatch", {},
          [](CObject* s, void*)
          {
              build(s, "core:object", "c0", {{"is-color", "true"}, {"index", "0"}, {"color", "KnobRed"}});
              build(s, "core:object", "c1", {{"is-color", "true"}, {"index", "1"}, {"color", "KnobBlue"}});
          });
    build(ui, "ui:dynamic-palette", "palette", {{"color-list", "ui.palette.color-list"}},
          [](CObject* p, void*)
          {
              build(p, "ui:value-list-manual", "color-list", {});
              addColour(p, "Knob", "c8c8d0", "1");
              addColour(p, "KnobIndicator", "ffffff", "1");
              addColour(p, "KnobRed", "ff8080", "1");
              addColour(p, "KnobBlue", "80a0ff", "1");
              addColour(p, "KnobHoverGlow", "80c0ff", "0.8");
              addColour(p, "RulerLabelText", "d0d0d0", "1");
          });
    auto* window = new Window();
    // Device pixels, while the root view below gets unscaled units: at 1.75 the 960 x 480 view is
    // a 1680 x 840 window.
    window->width = int(std::lround(kColumns * kSide * visualScale));
    window->height = int(std::lround(kRows * kSide * visualScale));
    build(ui, "ui:view", "root-view",
          {{"is-root-view", "true"},
           {"width", std::to_string(kColumns * kSide)},
           {"height", std::to_string(kRows * kSide)}},
          &addKnobs, window);
    // Has to follow the root view's build, because addKnobs sets the renderer there.
    window->renderer->setProcessorCount(1);
    return window;
}

// Built at the first call and reused afterwards, so repeated runs of a benchmark do not pay for a
// new tree.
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

// The pixman side: every draw item of every knob as a solid colour through its coverage.
struct Reference
{
    std::vector<bench::PixmanLayer> layers;
    // The layers' premultiplied pixels, which the pixman images point into.
    std::vector<std::vector<uint32_t>> masks;
    int width = 0;
    int height = 0;
};

// Turns the knobs' draw lists into pixman images. Each layer is drawn twice into scratch bitmaps,
// once for colour and once for coverage, and the two are merged into one premultiplied pixel
// buffer that the returned Reference keeps.
Reference* makeReference(Window* w)
{
    auto* ref = new Reference();
    ref->width = w->width;
    ref->height = w->height;
    // The scaled copies of the layers are made by the first passes.
    for (int i = 0; i < 3; ++i)
        repaintAll(w->renderer, 4000);
    for (CKnob* k : w->knobs)
    {
        k->prepareColorStates();
        k->preparePaint();
        for (const CKnobDrawItem& item : k->drawList())
        {
            const CImageLayerDrawSource& s = *item.layer;
            // The scratch bitmap runs from the item's origin to the layer's far edge, so the
            // offset becomes an empty margin and the image can be placed at item.x, item.y: an
            // offset of 10 and a width of 60 give 70 columns.
            const int lw = s.xOffset + int(s.width), lh = s.yOffset + int(s.height);
            if (lw <= 0 || lh <= 0 || s.alpha == 0)
                continue;
            // The layer as pixman takes it: premultiplied colour (drawn over black) with its coverage
            // (drawn in white) as alpha.
            CLinearBitmap coverage, colour;
            freeError(coverage.resize(lw, lh, true));
            freeError(colour.resize(lw, lh, true));
            // Both copies are drawn at full alpha (32768) because the layer's own alpha is applied
            // once, as k, when the pixels are merged.
            CImageLayerDrawSource white = s;
            white.colorTable = whiteColorTable();
            white.alpha = 32768;
            white.translucent = false;
            coverage.drawLayer(white, 0, 0, {0, 0, lw, lh});
            CImageLayerDrawSource opaque = s;
            opaque.alpha = 32768;
            opaque.translucent = false;
            colour.drawLayer(opaque, 0, 0, {0, 0, lw, lh});
            // Shadows the knob pointer k of the outer loop. An alpha of 16384 gives 0.5, which
            // turns a coverage of 200 into 100.
            const double k = s.alpha / 32768.0;
            std::vector<uint32_t> pixels(size_t(lw) * lh);
            for (int y = 0; y < lh; ++y)
                for (int x = 0; x < lw; ++x)
                {
                    // The layer was drawn in white, so one channel of the coverage bitmap is
                    // enough. Colour words hold red in the low byte and are swapped below: colour
                    // 0x00804020 with coverage 255 and k = 1 becomes 0xff204080.
                    const uint32_t c = colour.row(y)[x], a = coverage.row(y)[x] & 255;
                    auto ch = [&](int shift) { return uint32_t(std::lround(((c >> shift) & 255) * k)); };
                    // x8r8g8b8 order for pixman: alpha, red, green, blue from the high byte down.
                    pixels[size_t(y) * lw + x] =
                        (uint32_t(std::lround(a * k)) << 24) | (ch(0) << 16) | (ch(8) << 8) | ch(16);
                }
            // Stored before the image is created, since pixman keeps the pointer and does not copy
            // the pixels. When masks grows, its inner vectors are moved and their buffers stay
            // where they are, so earlier images remain valid.
            ref->masks.push_back(std::move(pixels));
            bench::PixmanLayer l;
            l.source = pixman_image_create_bits(PIXMAN_a8r8g8b8, lw, lh, ref->masks.back().data(), lw * 4);
            l.mask = nullptr;
            l.x = item.x;
            l.y = item.y;
            l.width = lw;
            l.height = lh;
            ref->layers.push_back(l);
        }
    }
    return ref;
}

void knobs(benchmark::State& state, Window* (*win)())
{
    Window* w = win();
    // Untimed passes, so that work done once, such as making the scaled layer copies, stays out of
    // the measurement.
    for (int i = 0; i < 3; ++i)
        repaintAll(w->renderer, 4000);
    for (auto _ : state)
        repaintAll(w->renderer, 4000);
    // Counts whole draw lists, so it can exceed pixman's counter: makeReference leaves out layers
    // that are empty or have zero alpha.
    int64_t items = 0;
    for (CKnob* k : w->knobs)
        items += k->drawList().count();
    state.counters["items"] = double(items);
}

void pixman(benchmark::State& state, Window* (*win)())
{
    static Reference* r100 = nullptr;
    static Reference* r175 = nullptr;
    // A reference to the static slot, so the assignment below fills the cache. Any function other
    // than window100 lands in r175; a third scale needs its own slot.
    Reference*& ref = win == &window100 ? r100 : r175;
    if (!ref)
        ref = makeReference(win());
    bench::PixmanCanvas canvas(ref->width, ref->height);
    // The same sectors as the renderer's: each layer cut to each sector it meets.
    const CSectorMap* map = win()->renderer->sectorMap();
    // Copied out before timing, so that the loop does not walk the renderer's map.
    std::vector<std::array<int, 4>> sectors;
    for (const CSectorMapCell* s : map->sectors())
        sectors.push_back({s->windowX, s->windowY, s->width, s->height});
    for (auto _ : state)
    {
        // Clearing is part of the timed pass; without it each OVER pass would blend onto the
        // result of the one before.
        canvas.fill(0, 0, ref->width, ref->height, 0, 0, 0, 1.0);
        for (const auto& s : sectors)
            bench::compositeLayers(canvas, ref->layers, s[0], s[1], s[2], s[3]);
        benchmark::DoNotOptimize(canvas.bits());
    }
    state.counters["items"] = double(ref->layers.size());
}

// The library joins function, case name and the real-time suffix into "knobs/100/real_time", the
// form main's pairs use.
BENCHMARK_CAPTURE(knobs, 100, &window100)->UseRealTime();
BENCHMARK_CAPTURE(pixman, 100, &window100)->UseRealTime();
BENCHMARK_CAPTURE(knobs, 175, &window175)->UseRealTime();
BENCHMARK_CAPTURE(pixman, 175, &window175)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // The pool and the text globals are set up first; the trees follow during the benchmark run,
    // when a window function is first called.
    poolInit();
    initCoreTextGlobals();
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter(
        {{"knobs/100/real_time", "pixman/100/real_time"}, {"knobs/175/real_time", "pixman/175/real_time"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
