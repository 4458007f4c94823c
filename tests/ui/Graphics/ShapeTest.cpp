// Polylines and graphs: segment clipping, the coverage thresholds and the opacity level of strokes (with
// brushes of known stamps), maximum coverage inside one stroke, the left merge over uncleared storage,
// direct stamping, one-pixel Bresenham lines and the connected graph line.
#include "CBrush.h"
#include "CCoverageBuffer.h"
#include "CPixelLoops.h"
#include "RasterTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace zek;
using namespace zek::test;

namespace
{

// A brush of size x size stamps, sub-pixel exponent 0, every byte v.
std::unique_ptr<CBrush> flatBrush(int32_t size, uint8_t v, double diameter, double origin = 0.0)
{
    Bytes data(24);
    std::memcpy(data.data(), &origin, 8);
    std::memcpy(data.data() + 8, &diameter, 8);
    const uint32_t s = uint32_t(size), k = 0, n = uint32_t(size * size);
    std::memcpy(data.data() + 16, &s, 4);
    std::memcpy(data.data() + 20, &k, 4);
    data.insert(data.end(), reinterpret_cast<const uint8_t*>(&n), reinterpret_cast<const uint8_t*>(&n) + 4);
    data.insert(data.end(), size_t(n), v);
    PlainInput in(data);
    auto brush = std::unique_ptr<CBrush>(new CBrush());
    EXPECT_EQ(firstLine(brush->read(in)), "");
    return brush;
}

CPolylineShape shapeOf(const std::vector<double>& points, const CColor& color, const CBrush* brush,
                       double opacity = 1.0)
{
    CPolylineShape shape;
    shape.points = points.data();
    shape.count = int32_t(points.size() / 2);
    shape.color = &color;
    shape.brush = brush;
    shape.opacity = opacity;
    return shape;
}

TEST(Shapes, ClipLineToBox)
{
    const double box[4] = {0.0, 0.0, 10.0, 10.0};
    struct Case
    {
        double in[4];
        int32_t result;
        double out[4];
    } cases[] = {
        {{1, 1, 9, 9}, 0, {1, 1, 9, 9}},
        {{-5, 5, 15, 5}, 0, {0, 5, 10, 5}},
        {{5, -10, 5, 20}, 0, {5, 0, 5, 10}},
        {{-5, -5, -1, 20}, 1, {-5, -5, -1, 20}}, // wholly left: unchanged
        {{-2, 8, 8, 18}, 0, {0, 10, 0, 10}},     // touches the corner
        {{-10, 5, 5, -10}, 1, {-10, 5, 5, -10}}, // passes outside the corner: both codes, then rejected
    };
    for (const Case& c : cases)
    {
        double x1 = c.in[0], y1 = c.in[1], x2 = c.in[2], y2 = c.in[3];
        const int32_t r = clipLineToBox(box, x1, y1, x2, y2);
        EXPECT_EQ(r != 0, c.result != 0) << c.in[0] << "," << c.in[1];
        if (r == 0 && c.result == 0)
        {
            EXPECT_NEAR(x1, c.out[0], 1e-9);
            EXPECT_NEAR(y1, c.out[1], 1e-9);
            EXPECT_NEAR(x2, c.out[2], 1e-9);
            EXPECT_NEAR(y2, c.out[3], 1e-9);
        }
    }
}

TEST(Shapes, CoverageThresholdAndLevel)
{
    auto white = tint(255, 255, 255);
    struct Case
    {
        uint8_t coverage;
        double opacity;
        uint32_t expect; // pixel (3, 2) after stroking black
    } cases[] = {
        {2, 1.0, rgba(0, 0, 0, 0)},                           // below 3: untouched
        {3, 1.0, blendPixelRounded(0, 0xFFFFFFFFu, 3 * 128)}, // 3 x level
        {255, 1.0, rgba(254, 254, 254, 254)},                 // 32640 still blends
        {255, 0.5, blendPixelRounded(0, 0xFFFFFFFFu, 255 * 64)},
        {255, 7.0, rgba(254, 254, 254, 254)}, // level capped at 128
    };
    for (const Case& c : cases)
    {
        auto brush = flatBrush(1, c.coverage, 1.0);
        auto bitmap = makeBitmap(8, 5);
        const std::vector<double> points = {2.0, 2.0, 4.0, 2.0};
        bitmap->strokePolyline(shapeOf(points, *white, brush.get(), c.opacity), 0, 0, {0, 0, 8, 5});
        EXPECT_EQ(bitmap->row(2)[3], c.expect) << int(c.coverage) << " at " << c.opacity;
        EXPECT_EQ(bitmap->row(2)[4], c.expect) << "the end point of the last segment is stamped";
        EXPECT_EQ(bitmap->row(2)[5], 0u);
        EXPECT_EQ(bitmap->row(1)[3], 0u);
    }
}

// Stamps per segment: floor(length x 3.7 / width), at least 1, plus the end stamp of the last segment. A
// one-pixel stamp shows where each lands.
TEST(Shapes, StampSteps)
{
    auto white = tint(255, 255, 255);
    struct Case
    {
        double width;
        std::vector<int32_t> columns; // covered columns of row 2
    } cases[] = {
        {40.0, {2, 12}},    // shorter than w / 3.7: one stamp and the end stamp
        {15.0, {2, 7, 12}}, // floor(37 / 15) = 2 steps
        {2.0, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
    };
    for (const Case& c : cases)
    {
        auto brush = flatBrush(1, 255, c.width);
        auto bitmap = makeBitmap(16, 5);
        const std::vector<double> points = {2.0, 2.0, 12.0, 2.0};
        bitmap->strokePolyline(shapeOf(points, *white, brush.get()), 0, 0, {0, 0, 16, 5});
        std::vector<int32_t> covered;
        for (int32_t x = 0; x < 16; ++x)
        {
            if (bitmap->row(2)[x] != 0)
                covered.push_back(x);
        }
        EXPECT_EQ(covered, c.columns) << c.width;
    }
}

TEST(Shapes, OneStrokeBlendsOnceTwoStrokesTwice)
{
    auto white = tint(255, 255, 255);
    auto brush = flatBrush(2, 200, 2.0);
    const std::vector<double> cross = {1, 1, 8, 8, 8, 1, 1, 8};
    auto once = makeBitmap(12, 12);
    once->strokePolyline(shapeOf(cross, *white, brush.get(), 0.5), 0, 0, {0, 0, 12, 12});
    const uint32_t expected = blendPixelRounded(0, 0xFFFFFFFFu, 200 * 64);
    int32_t covered = 0;
    for (int32_t y = 0; y < 12; ++y)
        for (int32_t x = 0; x < 12; ++x)
        {
            const uint32_t p = once->row(y)[x];
            EXPECT_TRUE(p == 0 || p == expected) << x << "," << y;
            covered += p != 0;
        }
    EXPECT_GT(covered, 20);
    const std::vector<double> line = {1, 1, 8, 8};
    auto twice = makeBitmap(12, 12);
    twice->strokePolyline(shapeOf(line, *white, brush.get(), 0.5), 0, 0, {0, 0, 12, 12});
    twice->strokePolyline(shapeOf(line, *white, brush.get(), 0.5), 0, 0, {0, 0, 12, 12});
    EXPECT_EQ(twice->row(4)[4], blendPixelRounded(expected, 0xFFFFFFFFu, 200 * 64));
}

// Stamps merged leftwards read no storage from outside the row's span: a stroke drawn right to left into a
// buffer full of 0xFF equals the same stroke into a clean one.
TEST(Shapes, LeftMergeReadsNoStaleCoverage)
{
    auto white = tint(255, 255, 255);
    CBrush brush;
    ASSERT_TRUE(brush.build(4, 3.0));
    const std::vector<double> points = {40.3, 10.2, 3.7, 14.9, 30.1, 22.6};
    auto draw = [&](bool poison)
    {
        auto bitmap = makeBitmap(48, 32);
        bitmap->strokePolyline(shapeOf({0, 0, 1, 1}, *white, &brush), 0, 0, {0, 0, 48, 32});
        CCoverageBuffer* buffer = bitmap->coverageBuffer();
        EXPECT_NE(buffer, nullptr);
        std::memset(buffer->storage(), poison ? 0xFF : 0, size_t(buffer->storageBytes()));
        bitmap->fillRect({0, 0, 48, 32}, *tint(0, 0, 0), 255, 1.0);
        bitmap->strokePolyline(shapeOf(points, *white, &brush, 0.8), 0, 0, {0, 0, 48, 32});
        return pixelsOf(*bitmap);
    };
    EXPECT_EQ(draw(true), draw(false));
}

TEST(Shapes, StrokesSurviveHostileCoordinates)
{
    auto white = tint(255, 255, 255);
    CBrush brush;
    ASSERT_TRUE(brush.build(4, 2.0));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<double> points = {nan, 1, 5, 5, 1e300, -1e300, 6, 6, inf, 2, 8, 8, 1e18, 3};
    auto bitmap = makeBitmap(16, 16);
    for (auto draw :
         {&CLinearBitmap::strokePolyline, &CLinearBitmap::stampPolyline, &CLinearBitmap::drawThinPolyline,
          &CLinearBitmap::drawThinGraph, &CLinearBitmap::strokeGraph})
    {
        CPolylineShape shape = shapeOf(points, *white, &brush);
        (bitmap.get()->*draw)(shape, 0, 0, {0, 0, 16, 16});
        (bitmap.get()->*draw)(shape, 1000000000, -1000000000, {0, 0, 16, 16});
    }
}

// Direct stamping: coverage v blends the colour bytes by floor((C - d) v / 256) at full opacity, the fourth
// byte stays, stamps along a path add up, and the end point is stamped after an accepted last segment only.
TEST(Shapes, StampPolyline)
{
    auto white = tint(255, 255, 255);
    auto brush = flatBrush(1, 128, 1.0);
    {
        auto bitmap = makeBitmap(10, 4, rgba(0, 0, 0, 9));
        const std::vector<double> points = {2, 1, 5, 1};
        bitmap->stampPolyline(shapeOf(points, *white, brush.get()), 0, 0, {0, 0, 10, 4});
        // Stamps along a segment blend one after the other (no maximum here).
        for (int32_t x = 2; x <= 4; ++x)
        {
            EXPECT_GT(bitmap->row(1)[x] & 0xFF, 127u) << x;
            EXPECT_EQ(bitmap->row(1)[x] >> 24, 9u) << x;
        }
        EXPECT_EQ(bitmap->row(1)[5], rgba(127, 127, 127, 9)) << "the end stamp alone";
        EXPECT_EQ(bitmap->row(1)[6], rgba(0, 0, 0, 9));
    }
    {
        // A last segment whose end is not finite is skipped, and so is the end stamp.
        auto bitmap = makeBitmap(10, 4, 0);
        const std::vector<double> points = {2, 1, 5, 1, std::nan(""), 1};
        bitmap->stampPolyline(shapeOf(points, *white, brush.get()), 0, 0, {0, 0, 10, 4});
        EXPECT_NE(bitmap->row(1)[4], 0u);
        EXPECT_EQ(bitmap->row(1)[5], 0u);
    }
    {
        // One point: one stamp; translucent: floor((C - d) v alpha / 2^23).
        auto bitmap = makeBitmap(4, 4, 0);
        const std::vector<double> points = {1, 2};
        bitmap->stampPolyline(shapeOf(points, *white, brush.get(), 0.5), 0, 0, {0, 0, 4, 4});
        EXPECT_EQ(bitmap->row(2)[1], rgba(63, 63, 63, 0));
    }
}

TEST(Shapes, ThinPolylineEndPixels)
{
    auto red = tint(255, 0, 0);
    struct Case
    {
        std::vector<double> points;
        std::vector<std::pair<int32_t, int32_t>> painted;
        std::vector<std::pair<int32_t, int32_t>> clear;
    } cases[] = {
        // Ending on the last row paints the end pixel; the final point of a polyline is painted too.
        {{1.5, 0.5, 1.5, 5.5}, {{1, 0}, {1, 5}}, {}},
        // Inside the bitmap the joint is painted by the next segment, and the last point at the end.
        {{0.5, 1.5, 4.5, 1.5, 4.5, 3.5}, {{0, 1}, {3, 1}, {4, 1}, {4, 2}, {4, 3}}, {{5, 1}}},
        // A segment to the next row paints only its start pixel before the final point.
        {{2.5, 2.5, 6.5, 3.5}, {{2, 2}, {6, 3}}, {}},
    };
    for (const Case& c : cases)
    {
        auto bitmap = makeBitmap(8, 6);
        CPolylineShape shape = shapeOf(c.points, *red, nullptr);
        bitmap->drawThinPolyline(shape, 0, 0, {0, 0, 8, 6});
        for (auto [x, y] : c.painted)
            EXPECT_EQ(bitmap->row(y)[x] & 0xFFFFFF, 0xFFu) << x << "," << y;
        for (auto [x, y] : c.clear)
            EXPECT_EQ(bitmap->row(y)[x], 0u) << x << "," << y;
    }
    // A steep segment ending inside: the end row is left to the next segment.
    auto bitmap = makeBitmap(8, 8);
    const std::vector<double> steep = {1.5, 1.5, 2.5, 4.5, 7.5, 4.5};
    bitmap->drawThinPolyline(shapeOf(steep, *red, nullptr, 0.5), 0, 0, {0, 0, 8, 8});
    EXPECT_EQ(bitmap->row(1)[1], rgba(127, 0, 0, 0)) << "truncating blend, fourth byte kept";
    int32_t row4 = 0;
    for (int32_t x = 0; x < 8; ++x)
        row4 += bitmap->row(4)[x] != 0;
    EXPECT_EQ(row4, 6) << "columns 2 to 7 of the end row";
}

TEST(Shapes, ThinGraphSplitsSteps)
{
    auto white = tint(255, 255, 255);
    struct Case
    {
        std::vector<double> ys;
        std::vector<std::pair<int32_t, int32_t>> columns; // rows painted in columns 0, 1, ...: [top, bottom)
    } cases[] = {
        {{10, 14}, {{10, 12}, {12, 15}}},
        {{14, 10}, {{13, 15}, {10, 13}}},
        {{5, 5, 6}, {{5, 6}, {5, 6}, {6, 7}}},
    };
    for (const Case& c : cases)
    {
        std::vector<double> points;
        for (size_t i = 0; i < c.ys.size(); ++i)
            points.insert(points.end(), {double(i), c.ys[i]});
        auto bitmap = makeBitmap(4, 20);
        bitmap->drawThinGraph(shapeOf(points, *white, nullptr), 0, 0, {0, 0, 4, 20});
        for (size_t x = 0; x < c.columns.size(); ++x)
            for (int32_t y = 0; y < 20; ++y)
            {
                const bool inside = y >= c.columns[x].first && y < c.columns[x].second;
                EXPECT_EQ(bitmap->row(y)[x], inside ? 0xFFFFFFFFu : 0u) << "column " << x << " row " << y;
            }
    }
}

} // namespace

namespace
{

TEST(GraphFill, RowValuesGrowGeometrically)
{
    auto white = tint(255, 255, 255);
    const std::vector<double> points = {0, 5, 1, 6, 2, 7};
    auto bitmap = makeBitmap(3, 120);
    CPolylineShape shape = shapeOf(points, *white, nullptr);
    shape.bandHeight = 50;
    for (int32_t height : {1, 2, 3, 5, 100})
    {
        bitmap->fillGraphGradient(shape, 0, 0, {0, 0, 3, height});
    }
    EXPECT_EQ(bitmap->rowValueCapacity(), 144); // 1, 2, 4, 7, 12, 20, 33, 54, 88, 144
}

// Colour mode, one curve: from below the curve to the clip's bottom, the band's colours by row; the peak
// position picks which step applies.
TEST(GraphFill, ColourBand)
{
    auto white = tint(200, 100, 50);
    const std::vector<double> points = {0, 2, 1, 2};
    struct Case
    {
        double peak;
        int32_t peakRow;
    } cases[] = {{0.0, 4}, {1.0, 12}, {0.5, 8}};
    for (const Case& c : cases)
    {
        auto bitmap = makeBitmap(2, 16);
        CPolylineShape shape = shapeOf(points, *white, nullptr);
        shape.bandHeight = 8;
        shape.bandOffset = 4;
        shape.edgeFactor = 0.0;
        shape.peakFactor = 1.0;
        shape.peakPosition = c.peak;
        bitmap->fillGraphGradient(shape, 0, 0, {0, 0, 2, 16});
        EXPECT_EQ(bitmap->row(2)[0], 0u) << "the curve's own row is not filled";
        EXPECT_EQ(bitmap->row(c.peakRow)[0], rgba(200, 100, 50, 255)) << c.peak;
        if (c.peak == 0.0)
        {
            EXPECT_EQ(bitmap->row(12)[0], rgba(0, 0, 0, 255)) << "edge below the band";
            // Only the step below: the step above is 0, so the rows above the peak keep its colour.
            EXPECT_EQ(bitmap->row(3)[0], rgba(200, 100, 50, 255));
        }
        if (c.peak == 1.0)
        {
            EXPECT_EQ(bitmap->row(4)[0], rgba(0, 0, 0, 255)) << "edge at the band's top";
        }
    }
}

} // namespace
