// The reference side of the user interface's benchmarks: pixman drawing the same work as the raster engine
// (a canvas of x8r8g8b8 pixels, solid fills, and a list of layers composited OVER with the same clips), and
// the console reporter of RatioReporter.h that prints each of ours beside its reference with the ratio.
//
// Header-only; a benchmark links pixman (pkg-config pixman-1) itself.
#pragma once

#include "RatioReporter.h"

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace bench
{

// A pixman colour from 8-bit red, green, blue and an opacity 0..1 (premultiplied, as pixman wants it).
inline pixman_color_t pixmanColor(uint8_t r, uint8_t g, uint8_t b, double opacity)
{
    auto c = [&](uint8_t v) { return uint16_t(std::lround(v * 257 * opacity)); };
    return pixman_color_t{c(r), c(g), c(b), uint16_t(std::lround(65535 * opacity))};
}

// A destination of width x height x8r8g8b8 pixels.
class PixmanCanvas
{
public:
    PixmanCanvas(int width, int height) : m_bits(size_t(width) * height, 0)
    {
        m_image = pixman_image_create_bits(PIXMAN_x8r8g8b8, width, height, m_bits.data(), width * 4);
    }
    ~PixmanCanvas() { pixman_image_unref(m_image); }
    PixmanCanvas(const PixmanCanvas&) = delete;
    PixmanCanvas& operator=(const PixmanCanvas&) = delete;

    pixman_image_t* image() const { return m_image; }
    uint32_t* bits() { return m_bits.data(); }

    // A rectangle filled with a colour: SRC at full opacity, OVER below it.
    void fill(int x, int y, int w, int h, uint8_t r, uint8_t g, uint8_t b, double opacity)
    {
        const pixman_color_t color = pixmanColor(r, g, b, opacity);
        const pixman_box32_t box{x, y, x + w, y + h};
        pixman_image_fill_boxes(opacity >= 1.0 ? PIXMAN_OP_SRC : PIXMAN_OP_OVER, m_image, &color, 1, &box);
    }

private:
    std::vector<uint32_t> m_bits;
    pixman_image_t* m_image = nullptr;
};

// One layer: a source (colours) through an optional a8 mask, composited OVER at (x, y).
struct PixmanLayer
{
    pixman_image_t* source = nullptr;
    pixman_image_t* mask = nullptr;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Composites the layers OVER the canvas in order, each cut to the clip rectangle.
inline void compositeLayers(PixmanCanvas& canvas, const std::vector<PixmanLayer>& layers, int clipX,
                            int clipY, int clipW, int clipH)
{
    for (const PixmanLayer& l : layers)
    {
        const int x0 = std::max(l.x, clipX), y0 = std::max(l.y, clipY);
        const int x1 = std::min(l.x + l.width, clipX + clipW), y1 = std::min(l.y + l.height, clipY + clipH);
        if (x1 <= x0 || y1 <= y0)
            continue;
        pixman_image_composite32(PIXMAN_OP_OVER, l.source, l.mask, canvas.image(), x0 - l.x, y0 - l.y,
                                 x0 - l.x, y0 - l.y, x0, y0, x1 - x0, y1 - y0);
    }
}

} // namespace bench
