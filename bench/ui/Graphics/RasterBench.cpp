// The raster engine beside pixman and cairo, one run: fills, blends and copies at 1920 x 1080 against pixman;
// a 144 x 144 two-channel knob layer and 60 run-length encoded glyphs against pixman compositing the same
// masks; a 1000-segment stroke of width 2 against cairo; an editor-like frame (panels, 12 three-layer knobs,
// 400 glyphs) at 977 x 375 on one thread, and with a display ($DISPLAY set) its conversion and put.
#include "CBrush.h"
#include "CColor.h"
#include "CErrorRecord.h"
#include "CImageLayer.h"
#include "CImageLayerDrawSource.h"
#include "CLinearBitmap.h"
#include "CLinearBitmapDC.h"
#include "PixmanReference.h"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>

// Last: the Xlib macros.
#include "CX11Library.h"

using namespace zek;

namespace
{

// Pixel size of the full-surface cases on both sides. Glyphs declares its own kW and kH, which
// hide these two inside that struct.
constexpr int kW = 1920, kH = 1080;

// Fills through row(y), so nothing here assumes that one row follows directly on the last. Every
// pixel is also written once before a case starts its timed loop.
std::unique_ptr<CLinearBitmap> bitmapOf(int w, int h, uint32_t value)
{
    auto b = std::unique_ptr<CLinearBitmap>(new CLinearBitmap());
    zek::freeError(b->resize(w, h, false));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            b->row(y)[x] = value;
    return b;
}

// The one tint of our side, built on the first call and never deleted, so references and the
// stroke shape's pointer to it stay valid for the whole run. The pixman and cairo cases spell out
// the same 220, 140, 60; change them together.
CColor& colour()
{
    static CColor* c = []
    {
        auto* color = new CColor();
        color->setLinearTint(220, 140, 60);
        return color;
    }();
    return *c;
}

// A disc of diameter n with a soft edge: coverage 0..255 per pixel.
std::vector<uint8_t> disc(int n, double softness)
{
    std::vector<uint8_t> out(size_t(n) * n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
        {
            // Pixel centres lie on whole numbers here, so the middle of n pixels is (n - 1) / 2:
            // 71.5 for n = 144.
            const double d = std::hypot(x - (n - 1) / 2.0, y - (n - 1) / 2.0);
            // Coverage reaches 0 at radius n / 2 - 1 and is full from softness pixels further in.
            // For n = 72 and softness 6 it is 255 up to radius 29, 128 at 32 and 0 from 35
            // outwards.
            out[size_t(y) * n + x] =
                uint8_t(std::lround(std::clamp((n / 2.0 - 1 - d) / softness, 0.0, 1.0) * 255));
        }
    return out;
}

// An encoded layer from raw pixels (channels bytes each).
std::unique_ptr<CImageLayer> layerOf(int w, int h, int channels, const std::vector<uint8_t>& raw)
{
    // raw must hold w * h * channels bytes without row padding. The encoder is given the pixel
    // size in bits, so the two-channel knob passes 16.
    auto layer = std::unique_ptr<CImageLayer>(new CImageLayer());
    zek::freeError(layer->setup(0, w, h, 0, 0, 0, 0, 0, channels, 128, nullptr, 0, 1.0, 0.0));
    zek::freeError(layer->encodePixels(raw.data(), channels * 8));
    return layer;
}

// --- fills, blends and copies at 1920 x 1080

void BM_FillOpaque(benchmark::State& state)
{
    auto b = bitmapOf(kW, kH, 0);
    for (auto _ : state)
        b->fillRect({0, 0, kW, kH}, colour(), 255, 1.0);
    // Items are pixels, so the reported rate is pixels per second and compares directly with the
    // pixman case.
    state.SetItemsProcessed(state.iterations() * kW * kH);
}
void BM_PixmanFillOpaque(benchmark::State& state)
{
    bench::PixmanCanvas c(kW, kH);
    // An opacity of 1.0 makes the canvas choose SRC, so this case does not read the destination.
    for (auto _ : state)
        c.fill(0, 0, kW, kH, 220, 140, 60, 1.0);
    state.SetItemsProcessed(state.iterations() * kW * kH);
}
void BM_FillBlend(benchmark::State& state)
{
    auto b = bitmapOf(kW, kH, 0xFF102030);
    // The bitmap is not reset between iterations: each fill blends over the result of the one
    // before.
    for (auto _ : state)
        b->fillRect({0, 0, kW, kH}, colour(), 255, 0.5);
    state.SetItemsProcessed(state.iterations() * kW * kH);
}
void BM_PixmanFillBlend(benchmark::State& state)
{
    bench::PixmanCanvas c(kW, kH);
    // At 0.5 the canvas uses OVER with a premultiplied colour: red 220 becomes 220 * 257 * 0.5 =
    // 28270, with an alpha of 32768.
    for (auto _ : state)
        c.fill(0, 0, kW, kH, 220, 140, 60, 0.5);
    state.SetItemsProcessed(state.iterations() * kW * kH);
}
void BM_BlendFrom(benchmark::State& state)
{
    auto dst = bitmapOf(kW, kH, 0xFF102030), src = bitmapOf(kW, kH, 0xFF80A0C0);
    for (auto _ : state)
        dst->blendFrom(*src, {0, 0, kW, kH}, 0.5);
    state.SetItemsProcessed(state.iterations() * kW * kH);
}
void BM_PixmanBlendFrom(benchmark::State& state)
{
    bench::PixmanCanvas dst(kW, kH), src(kW, kH);
    // 128, 160, 192 is the 0x80A0C0 that BM_BlendFrom puts in its source bitmap.
    src.fill(0, 0, kW, kH, 128, 160, 192, 1.0);
    // pixman's composite call has no opacity argument, so a solid mask of alpha 0.5 stands for it.
    // Only the mask's alpha counts, not its colour.
    const pixman_color_t half = bench::pixmanColor(255, 255, 255, 0.5);
    pixman_image_t* mask = pixman_image_create_solid_fill(&half);
    for (auto _ : state)
        pixman_image_composite32(PIXMAN_OP_OVER, src.image(), mask, dst.image(), 0, 0, 0, 0, 0, 0, kW, kH);
    pixman_image_unref(mask);
    state.SetItemsProcessed(state.iterations() * kW * kH);
}
void BM_Copy(benchmark::State& state)
{
    auto dst = bitmapOf(kW, kH, 0), src = bitmapOf(kW, kH, 0xFF80A0C0);
    // The rectangle is x, y, width, height: 1918 x 1078 pixels, leaving a border of one pixel
    // untouched on each side.
    for (auto _ : state)
        dst->copyRectFrom(*src, {1, 1, kW - 2, kH - 2});
    state.SetItemsProcessed(state.iterations() * kW * kH);
}
void BM_PixmanCopy(benchmark::State& state)
{
    bench::PixmanCanvas dst(kW, kH), src(kW, kH);
    // Source and destination both start at (1, 1), so each pixel lands at its own position, as in
    // BM_Copy.
    for (auto _ : state)
        pixman_image_composite32(PIXMAN_OP_SRC, src.image(), nullptr, dst.image(), 1, 1, 0, 0, 1, 1, kW - 2,
                                 kH - 2);
    state.SetItemsProcessed(state.iterations() * kW * kH);
}

// --- a knob layer and glyphs

struct Knob
{
    std::unique_ptr<CImageLayer> layer;
    pixman_image_t* colours = nullptr;
    pixman_image_t* mask = nullptr;
    // The pixman images point into these two vectors without copying them, so neither may be
    // resized or freed while the images live.
    std::vector<uint32_t> colourBits;
    std::vector<uint8_t> maskBits;

    // Builds the same n x n knob twice: as an encoded layer of value and coverage for our engine,
    // and as a colour image with a separate mask for pixman.
    explicit Knob(int n)
    {
        const std::vector<uint8_t> coverage = disc(n, 1.5);
        std::vector<uint8_t> raw;
        colourBits.resize(size_t(n) * n);
        // pixman needs a row stride of whole 32-bit words, so mask rows are rounded up to a
        // multiple of 4 bytes: 72 stays 72, while 73 would become 76.
        maskBits.resize(size_t(((n + 3) / 4) * 4) * n);
        const uint8_t* table = colour().table();
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x)
            {
                // A diagonal ramp that stays within a byte: for n = 144 it runs from 80 at the top
                // left to 80 + 286 * 170 / 288 = 248 at the bottom right.
                const uint8_t v = uint8_t(80 + (x + y) * 170 / (2 * n));
                const uint8_t a = coverage[size_t(y) * n + x];
                raw.insert(raw.end(), {v, a});
                // The tint's table has four bytes per value. The first three are packed as red,
                // green and blue, so pixman starts from colours that are already looked up.
                const uint8_t* e = table + 4 * v;
                colourBits[size_t(y) * n + x] =
                    0xFF000000u | uint32_t(e[0]) << 16 | uint32_t(e[1]) << 8 | e[2];
                maskBits[size_t(y) * ((n + 3) / 4 * 4) + x] = a;
            }
        layer = layerOf(n, n, 2, raw);
        colours = pixman_image_create_bits(PIXMAN_x8r8g8b8, n, n, colourBits.data(), n * 4);
        mask = pixman_image_create_bits(PIXMAN_a8, n, n, reinterpret_cast<uint32_t*>(maskBits.data()),
                                        (n + 3) / 4 * 4);
    }
    // The images are released in the body, before the members they point into are destroyed.
    ~Knob()
    {
        pixman_image_unref(colours);
        pixman_image_unref(mask);
    }
};

struct Glyphs
{
    // The stride is the 9-pixel width rounded up to whole 32-bit words, as pixman requires. The
    // layers' raw pixels stay unpadded at kW bytes a row.
    static constexpr int kW = 9, kH = 13, kStride = 12;
    std::vector<std::unique_ptr<CImageLayer>> layers;
    // Each mask image points into an inner vector's buffer. Growing the outer vector moves the
    // inner ones but leaves their buffers in place, so earlier images remain valid.
    std::vector<std::vector<uint8_t>> maskBits;
    std::vector<pixman_image_t*> masks;
    pixman_image_t* solid = nullptr;

    Glyphs()
    {
        // The fixed seed gives each Glyphs object the same 40 shapes, so both sides draw identical
        // coverage.
        std::mt19937 rng(1);
        for (int g = 0; g < 40; ++g)
        {
            // Two or three anti-aliased strokes of width 1.6 between random points, as a font's glyphs are.
            std::vector<uint8_t> raw(size_t(kW) * kH), bits(size_t(kStride) * kH, 0);
            double seg[3][4];
            const int strokes = 2 + int(rng() % 2);
            // All three segments are filled even when only two are used, so each glyph takes the
            // same count of random numbers.
            for (auto& sg : seg)
                for (double& v : sg)
                    v = (rng() % 1000) / 1000.0;
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x)
                {
                    double best = 1e9;
                    for (int k = 0; k < strokes; ++k)
                    {
                        // Maps the fractions to end points at least one pixel inside the cell: x
                        // from 1 to just under 8, y from 1 to just under 12.
                        const double ax = 1 + seg[k][0] * (kW - 2), ay = 1 + seg[k][1] * (kH - 2);
                        const double bx = 1 + seg[k][2] * (kW - 2), by = 1 + seg[k][3] * (kH - 2);
                        const double px = x + 0.5 - ax, py = y + 0.5 - ay, dx = bx - ax, dy = by - ay;
                        // Position along the segment of the point nearest the pixel centre,
                        // clamped to its ends. The 1e-9 floor avoids dividing by zero when both
                        // ends coincide.
                        const double t =
                            std::clamp((px * dx + py * dy) / std::max(1e-9, dx * dx + dy * dy), 0.0, 1.0);
                        best = std::min(best, std::hypot(px - t * dx, py - t * dy));
                    }
                    // Full coverage up to 0.3 pixels from the nearest stroke, none from 1.3, and
                    // about half at 0.8, which is what makes the strokes 1.6 wide.
                    const uint8_t a = uint8_t(std::lround(std::clamp(1.3 - best, 0.0, 1.0) * 255));
                    raw[size_t(y) * kW + x] = a;
                    bits[size_t(y) * kStride + x] = a;
                }
            layers.push_back(layerOf(kW, kH, 1, raw));
            maskBits.push_back(std::move(bits));
            // bits has been moved from by now, so the address must come from the stored vector.
            masks.push_back(pixman_image_create_bits(
                PIXMAN_a8, kW, kH, reinterpret_cast<uint32_t*>(maskBits.back().data()), kStride));
        }
        const pixman_color_t c = bench::pixmanColor(220, 140, 60, 1.0);
        solid = pixman_image_create_solid_fill(&c);
    }
    ~Glyphs()
    {
        for (pixman_image_t* m : masks)
            pixman_image_unref(m);
        pixman_image_unref(solid);
    }
};

void BM_KnobLayer(benchmark::State& state)
{
    Knob knob(144);
    auto b = bitmapOf(256, 256, 0xFF202020);
    CImageLayerDrawSource s;
    // The draw source is prepared once, outside the timed loop, so only drawLayer is measured.
    s.init(*knob.layer, colour(), false, 1.0);
    for (auto _ : state)
        b->drawLayer(s, 50, 50, {0, 0, 256, 256});
    // Counts the layer's whole 144 x 144 square, including the corners outside the disc.
    state.SetItemsProcessed(state.iterations() * 144 * 144);
}
void BM_PixmanKnobLayer(benchmark::State& state)
{
    Knob knob(144);
    bench::PixmanCanvas c(256, 256);
    // The layer only borrows the knob's images; Knob releases them when the case ends.
    const std::vector<bench::PixmanLayer> layers = {{knob.colours, knob.mask, 50, 50, 144, 144}};
    for (auto _ : state)
        bench::compositeLayers(c, layers, 0, 0, 256, 256);
    state.SetItemsProcessed(state.iterations() * 144 * 144);
}
void BM_Glyphs60(benchmark::State& state)
{
    Glyphs glyphs;
    auto b = bitmapOf(640, 64, 0xFF202020);
    std::vector<CImageLayerDrawSource> sources(60);
    // There are 40 shapes for 60 glyphs, so glyphs 40 to 59 repeat shapes 0 to 19.
    for (int i = 0; i < 60; ++i)
        sources[size_t(i)].init(*glyphs.layers[size_t(i % 40)], colour(), false, 1.0);
    for (auto _ : state)
        for (int i = 0; i < 60; ++i)
            b->drawLayer(sources[size_t(i)], 4 + i * 10, 20, {0, 0, 640, 64});
    state.SetItemsProcessed(state.iterations() * 60);
}
void BM_PixmanGlyphs60(benchmark::State& state)
{
    Glyphs glyphs;
    bench::PixmanCanvas c(640, 64);
    std::vector<bench::PixmanLayer> layers;
    for (int i = 0; i < 60; ++i)
        layers.push_back(
            {glyphs.solid, glyphs.masks[size_t(i % 40)], 4 + i * 10, 20, Glyphs::kW, Glyphs::kH});
    for (auto _ : state)
        bench::compositeLayers(c, layers, 0, 0, 640, 64);
    state.SetItemsProcessed(state.iterations() * 60);
}

// --- a 1000-segment stroke of width 2

std::vector<double> strokePoints()
{
    std::vector<double> p;
    // 1001 points make 1000 segments, stored as x, y pairs. x runs from 10 to 910 and y stays
    // within 200 ± 170, so the line fits the 940 x 400 surface.
    for (int i = 0; i <= 1000; ++i)
        p.insert(p.end(), {10.0 + i * 0.9, 200.0 + 150.0 * std::sin(i / 40.0) + 20.0 * std::sin(i / 3.0)});
    return p;
}
void BM_Stroke1000(benchmark::State& state)
{
    auto b = bitmapOf(940, 400, 0xFF202020);
    CBrush brush;
    brush.build(CBrush::kCacheSubPixelExponent, 2.0);
    const std::vector<double> p = strokePoints();
    CPolylineShape shape;
    // The shape holds plain pointers, so the points and the brush must outlive the loop.
    shape.points = p.data();
    // Counts points, not numbers: 2002 / 2 = 1001.
    shape.count = int32_t(p.size() / 2);
    shape.color = &colour();
    shape.brush = &brush;
    for (auto _ : state)
        b->strokePolyline(shape, 0, 0, {0, 0, 940, 400});
    state.SetItemsProcessed(state.iterations() * 1000);
}
void BM_CairoStroke1000(benchmark::State& state)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 940, 400);
    cairo_t* cr = cairo_create(surface);
    const std::vector<double> p = strokePoints();
    cairo_set_line_width(cr, 2.0);
    cairo_set_source_rgb(cr, 220 / 255.0, 140 / 255.0, 60 / 255.0);
    for (auto _ : state)
    {
        // cairo_stroke clears the current path, so the path is built again in each iteration and
        // its cost is part of the timing.
        cairo_move_to(cr, p[0], p[1]);
        for (size_t i = 2; i < p.size(); i += 2)
            cairo_line_to(cr, p[i], p[i + 1]);
        cairo_stroke(cr);
    }
    cairo_surface_flush(surface);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    state.SetItemsProcessed(state.iterations() * 1000);
}

// --- an editor-like frame at 977 x 375

struct Editor
{
    static constexpr int kEW = 977, kEH = 375;
    Knob knob{72};
    std::unique_ptr<CImageLayer> ring, pointer;
    Glyphs glyphs;
    // Declared after the layers they are initialised from, so they are destroyed before them.
    CImageLayerDrawSource knobSource, ringSource, pointerSource;
    std::vector<CImageLayerDrawSource> glyphSources;

    Editor() : glyphSources(40)
    {
        const std::vector<uint8_t> ringCoverage = disc(72, 6.0);
        ring = layerOf(72, 72, 1, ringCoverage);
        std::vector<uint8_t> raw(size_t(8) * 30 * 4);
        // Four bytes per pixel, eight pixels per row: the last channel is 120 in the leftmost
        // column and 255 elsewhere.
        for (size_t i = 0; i < raw.size(); i += 4)
            raw[i] = 250, raw[i + 1] = 250, raw[i + 2] = 250, raw[i + 3] = (i / 4) % 8 == 0 ? 120 : 255;
        pointer = layerOf(8, 30, 4, raw);
        knobSource.init(*knob.layer, colour(), false, 1.0);
        ringSource.init(*ring, colour(), false, 0.6);
        pointerSource.init(*pointer, colour(), false, 1.0);
        for (int i = 0; i < 40; ++i)
            glyphSources[size_t(i)].init(*glyphs.layers[size_t(i)], colour(), false, 1.0);
    }
    // Paints back to front. The first fill covers the whole frame at full opacity, so the result
    // does not depend on what the bitmap held before.
    void paint(CLinearBitmap& b)
    {
        const CPixelRect all{0, 0, kEW, kEH};
        b.fillRect(all, colour(), 40, 1.0);
        for (int p = 0; p < 4; ++p)
        {
            // Panels 230 wide at a pitch of 240 start at 10, 250, 490 and 730; the last ends at
            // 960, inside the 977.
            b.fillRect({10 + p * 240, 10, 230, 355}, colour(), 70, 1.0);
            b.fillRect({14 + p * 240, 14, 222, 40}, colour(), 120, 0.5);
        }
        for (int k = 0; k < 12; ++k)
        {
            // Three rows of four, each row shifted 60 to the right: k = 5 lands at 30 + 240 + 60 =
            // 330, 170, and the last knob ends at 942, 332.
            const int x = 30 + (k % 4) * 240 + (k / 4) * 60, y = 80 + (k / 4) * 90;
            b.drawLayer(ringSource, x, y, all);
            b.drawLayer(knobSource, x, y, all);
            // 32 pixels on either side centre the 8-pixel pointer on the 72-pixel knob.
            b.drawLayer(pointerSource, x + 32, y + 4, all);
        }
        for (int g = 0; g < 400; ++g)
            b.drawLayer(glyphSources[size_t(g % 40)], 20 + (g % 100) * 9, 60 + (g / 100) * 90, all);
    }
};

void BM_EditorFrame(benchmark::State& state)
{
    Editor editor;
    auto b = bitmapOf(Editor::kEW, Editor::kEH, 0);
    for (auto _ : state)
        editor.paint(*b);
}

// The window the put cases draw into, on one connection for the whole run. A connection per call would leave
// the server without a client between two calls (between the repetitions too), and a server that resets then
// (Xvfb's default, as xvfb-run starts it) refuses the next call's connection while it resets.
struct PutWindow
{
    CX11Connection connection;
    Window window = 0;
    GC gc = nullptr;
    // True only while the connection, window and context are all ready; openPutWindow and
    // closePutWindow both decide by it.
    bool opened = false;
};

PutWindow& putWindow()
{
    static PutWindow p;
    return p;
}

// The put window, opened on first use; null without a display.
PutWindow* openPutWindow()
{
    PutWindow& p = putWindow();
    if (p.opened)
        return &p;
    // A failure leaves opened false, so the next put case tries again.
    if (!getenv("DISPLAY") || !p.connection.open())
        return nullptr;
    Display* d = p.connection.display();
    p.window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, Editor::kEW, Editor::kEH, 0, 0, 0);
    XMapWindow(d, p.window);
    p.gc = XCreateGC(d, p.window, 0, nullptr);
    // Set last, once there is a window and a context for closePutWindow to free.
    p.opened = true;
    return &p;
}

// Does nothing when no case opened the window, for instance without a display. The context and
// window go first because freeing them needs the open connection.
void closePutWindow()
{
    PutWindow& p = putWindow();
    if (!p.opened)
        return;
    Display* d = p.connection.display();
    XFreeGC(d, p.gc);
    XDestroyWindow(d, p.window);
    p.connection.close();
    p.opened = false;
}

// The editor frame's conversion and put into a window, synced; skipped without a display.
void BM_EditorFramePut(benchmark::State& state)
{
    PutWindow* p = openPutWindow();
    if (!p)
    {
        state.SkipWithError("no display");
        return;
    }
    Editor editor;
    CLinearBitmapDC dc;
    zek::freeError(dc.resize(Editor::kEW, Editor::kEH, false));
    dc.setArea({0, 0, Editor::kEW, Editor::kEH});
    // The connection belongs to the static PutWindow, so it outlives this dc.
    dc.setTarget(&p->connection, p->window, p->gc);
    // Argument 1 allows shared memory and 0 forbids it, which gives the two variants registered
    // below.
    dc.setSharedMemoryAllowed(state.range(0) != 0);
    // The frame is painted once before the loop, so the timing leaves out the drawing that
    // BM_EditorFrame measures.
    editor.paint(dc);
    for (auto _ : state)
    {
        dc.drawToContext({0, 0, Editor::kEW, Editor::kEH});
        // Xlib queues requests, so the sync keeps the cost of each put within its own iteration.
        p->connection.sync();
    }
    // The label comes from the path in use, not from the argument, so a run that allowed shared
    // memory can still read "plain XImage".
    state.SetLabel(dc.usesSharedMemory() ? "MIT-SHM" : "plain XImage");
}

BENCHMARK(BM_FillOpaque);
BENCHMARK(BM_PixmanFillOpaque);
BENCHMARK(BM_FillBlend);
BENCHMARK(BM_PixmanFillBlend);
BENCHMARK(BM_BlendFrom);
BENCHMARK(BM_PixmanBlendFrom);
BENCHMARK(BM_Copy);
BENCHMARK(BM_PixmanCopy);
BENCHMARK(BM_KnobLayer);
BENCHMARK(BM_PixmanKnobLayer);
BENCHMARK(BM_Glyphs60);
BENCHMARK(BM_PixmanGlyphs60);
BENCHMARK(BM_Stroke1000);
BENCHMARK(BM_CairoStroke1000);
BENCHMARK(BM_EditorFrame)->Unit(benchmark::kMillisecond);
// Runs as BM_EditorFramePut/1 and then BM_EditorFramePut/0. Neither frame case has a reference, so
// they are absent from the ratio table.
BENCHMARK(BM_EditorFramePut)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // The names must match the registered ones exactly, as the reporter looks up times by name. A
    // pair that did not run, say because of a filter, prints zeros.
    bench::RatioReporter reporter({{"BM_FillOpaque", "BM_PixmanFillOpaque"},
                                   {"BM_FillBlend", "BM_PixmanFillBlend"},
                                   {"BM_BlendFrom", "BM_PixmanBlendFrom"},
                                   {"BM_Copy", "BM_PixmanCopy"},
                                   {"BM_KnobLayer", "BM_PixmanKnobLayer"},
                                   {"BM_Glyphs60", "BM_PixmanGlyphs60"},
                                   {"BM_Stroke1000", "BM_CairoStroke1000"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // Comes after the run because the put cases and their repetitions share the window.
    closePutWindow();
    return 0;
}
