// Pictures of the raster engine compared with their goldens: brush strokes of several widths (one drawn
// right to left, whose left edge showed stray coverage when the merge left a column uncleared), one-pixel
// polylines and graph lines, and a grid of 1-, 2- and 4-channel layers at full and half opacity.
#include "CBrush.h"
#include "CImageLayerDrawSource.h"
#include "GraphicsTestSupport.h"
#include "RasterTestSupport.h"
#include "TestImage.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace zek;
using namespace zek::test;

namespace
{

TestImage pictureOf(const CLinearBitmap& bitmap)
{
    TestImage image(bitmap.width(), bitmap.height());
    for (int32_t y = 0; y < bitmap.height(); ++y)
        for (int32_t x = 0; x < bitmap.width(); ++x)
        {
            const uint32_t p = bitmap.row(y)[x];
            uint8_t* o = image.at(x, y);
            o[0] = uint8_t(p), o[1] = uint8_t(p >> 8), o[2] = uint8_t(p >> 16);
        }
    return image;
}

TEST(RasterGolden, Strokes)
{
    auto bitmap = makeBitmap(160, 96, rgba(24, 28, 36, 255));
    auto bright = tint(240, 200, 80);
    auto blue = tint(90, 160, 255);
    const double widths[] = {1.0, 2.0, 4.5, 9.0};
    for (int32_t i = 0; i < 4; ++i)
    {
        CBrush brush;
        ASSERT_TRUE(brush.build(CBrush::kCacheSubPixelExponent, widths[i]));
        // A zigzag drawn right to left, then a sine on the same brush.
        std::vector<double> zig;
        for (int32_t k = 0; k <= 6; ++k)
            zig.insert(zig.end(), {150.0 - k * 22.3, 10.0 + i * 20 + (k % 2) * 9.7});
        CPolylineShape shape;
        shape.points = zig.data();
        shape.count = int32_t(zig.size() / 2);
        shape.color = bright.get();
        shape.brush = &brush;
        shape.opacity = 1.0;
        bitmap->strokePolyline(shape, 0, 0, {0, 0, 160, 96});
        std::vector<double> wave;
        for (int32_t x = 0; x < 150; x += 3)
            wave.insert(wave.end(), {5.0 + x, 88.0 - i * 3 + 4.0 * std::sin(x / 9.0 + i)});
        shape.points = wave.data();
        shape.count = int32_t(wave.size() / 2);
        shape.color = blue.get();
        shape.opacity = 0.6;
        bitmap->strokePolyline(shape, 0, 0, {0, 0, 160, 96});
    }
    EXPECT_TRUE(matchesGolden(pictureOf(*bitmap), ZEK_GRAPHICS_GOLDENS, "raster-strokes"));
}

TEST(RasterGolden, ThinLinesAndGraph)
{
    auto bitmap = makeBitmap(120, 64, rgba(250, 250, 250, 255));
    auto ink = tint(20, 40, 160);
    auto red = tint(200, 30, 30);
    std::vector<double> star;
    for (int32_t k = 0; k <= 5; ++k)
    {
        const double a = k * 4.0 * M_PI / 5.0 - M_PI / 2.0;
        star.insert(star.end(), {32.0 + 28.0 * std::cos(a), 32.0 + 28.0 * std::sin(a)});
    }
    CPolylineShape shape;
    shape.points = star.data();
    shape.count = int32_t(star.size() / 2);
    shape.color = ink.get();
    bitmap->drawThinPolyline(shape, 0, 0, {0, 0, 120, 64});
    std::vector<double> graph;
    for (int32_t x = 0; x < 56; ++x)
        graph.insert(graph.end(), {64.0 + x, 32.0 + 26.0 * std::sin(x / 5.0) * std::exp(-x / 40.0)});
    shape.points = graph.data();
    shape.count = int32_t(graph.size() / 2);
    shape.color = red.get();
    shape.opacity = 0.7;
    bitmap->drawThinGraph(shape, 0, 0, {0, 0, 120, 64});
    EXPECT_TRUE(matchesGolden(pictureOf(*bitmap), ZEK_GRAPHICS_GOLDENS, "raster-thin-lines"));
}

TEST(RasterGolden, LayerGrid)
{
    const int32_t n = 24;
    // A disc with a soft edge: coverage for 1 channel, ramp index and coverage for 2, colours for 4.
    Bytes one, two, four;
    for (int32_t y = 0; y < n; ++y)
        for (int32_t x = 0; x < n; ++x)
        {
            const double d = std::hypot(x - 11.5, y - 11.5);
            const double c = std::clamp((11.0 - d) / 2.0, 0.0, 1.0);
            const uint8_t a = uint8_t(std::lround(c * 255.0));
            one.push_back(a);
            two.insert(two.end(), {uint8_t(x * 255 / (n - 1)), a});
            four.insert(four.end(), {uint8_t(x * 10), uint8_t(y * 10), uint8_t(200), a});
        }
    const Bytes* raws[] = {&one, &two, &four};
    const int32_t channels[] = {1, 2, 4};
    auto bitmap = makeBitmap(3 * (n + 4) + 4, 2 * (n + 4) + 4, rgba(60, 60, 60, 255));
    auto color = tint(255, 140, 40);
    for (int32_t i = 0; i < 3; ++i)
    {
        std::unique_ptr<CImageLayer> layer(rawLayer(n, n, channels[i], *raws[i], 1.0));
        ASSERT_EQ(firstLine(layer->encodePixels(raws[i]->data(), channels[i] * 8)), "");
        for (int32_t row = 0; row < 2; ++row)
        {
            CImageLayerDrawSource source;
            source.init(*layer, *color, false, row == 0 ? 1.0 : 0.5);
            // The right column is clipped through the middle of the layers.
            const CPixelRect clip{0, 0, i == 2 ? 2 * (n + 4) + 4 + n / 2 : bitmap->width(), bitmap->height()};
            bitmap->drawLayer(source, 4 + i * (n + 4), 4 + row * (n + 4), clip);
        }
    }
    EXPECT_TRUE(matchesGolden(pictureOf(*bitmap), ZEK_GRAPHICS_GOLDENS, "raster-layer-grid"));
}

} // namespace

namespace
{

// Graph fills: a colour band under a curve with a soft edge, an alpha fill towards the split row, and an
// alpha gradient between two curves.
TEST(RasterGolden, GraphFills)
{
    auto bitmap = makeBitmap(180, 64, rgba(16, 18, 24, 255));
    auto green = tint(80, 230, 120);
    auto amber = tint(255, 170, 40);
    auto violet = tint(170, 110, 255);
    std::vector<double> curve, upper, lower;
    for (int32_t x = 0; x < 60; ++x)
    {
        curve.insert(curve.end(), {double(x), 30.0 + 20.0 * std::sin(x / 7.0)});
        upper.insert(upper.end(), {120.0 + x, 20.0 + 8.0 * std::sin(x / 5.0)});
        lower.insert(lower.end(), {120.0 + x, 48.0 + 8.0 * std::cos(x / 6.0)});
    }
    CPolylineShape shape;
    shape.points = curve.data();
    shape.count = int32_t(curve.size() / 2);
    shape.color = green.get();
    shape.bandHeight = 50;
    shape.bandOffset = 8;
    shape.edgeFactor = 0.15;
    shape.peakFactor = 1.0;
    shape.peakPosition = 0.2;
    shape.softEdge = true;
    bitmap->fillGraphGradient(shape, 0, 0, {0, 0, 60, 64});
    shape.color = amber.get();
    shape.alphaFill = true;
    shape.softEdge = false;
    shape.opacity = 0.9;
    shape.peakPosition = 0.5;
    bitmap->fillGraphGradient(shape, 60, 0, {60, 0, 60, 64});
    shape.points = upper.data();
    shape.secondPoints = lower.data();
    shape.twoCurves = true;
    shape.color = violet.get();
    bitmap->fillGraphGradient(shape, 0, 0, {120, 0, 60, 64});
    EXPECT_TRUE(matchesGolden(pictureOf(*bitmap), ZEK_GRAPHICS_GOLDENS, "raster-graph-fills"));
}

} // namespace
