// Image layers drawn into bitmaps: the draw source's opacity rules, run headers and left-edge entry into
// runs, the spans' exact values, and random 1-, 2- and 4-channel layers under random clips in both opacity
// bands against a per-pixel reference written from the span table; restores begun under the draws against
// the copy made first; clears begun under fills and draws against the clear made first.
#include "CImageLayerDrawSource.h"
#include "CPixelLoops.h"
#include "GraphicsTestSupport.h"
#include "RasterTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace zek;
using namespace zek::test;

namespace
{

std::unique_ptr<CImageLayer> encodedLayer(int32_t width, int32_t height, int32_t channels, const Bytes& raw,
                                          int32_t x = 0, int32_t y = 0)
{
    std::unique_ptr<CImageLayer> layer(rawLayer(width, height, channels, raw, 1.0, x, y));
    EXPECT_EQ(firstLine(layer->encodePixels(raw.data(), channels * 8)), "");
    return layer;
}

CImageLayerDrawSource sourceOf(const CImageLayer& layer, const CColor& color, double opacity)
{
    CImageLayerDrawSource source;
    source.init(layer, color, false, opacity);
    return source;
}

uint32_t entryOf(const uint8_t* table, uint32_t i)
{
    uint32_t v = 0;
    std::memcpy(&v, table + 4 * i, 4);
    return v;
}

// One pixel of a run, by the span table: c channels, run kind, the pixel's payload, the draw source.
uint32_t referencePixel(uint32_t d, int32_t c, int32_t kind, const uint8_t* px,
                        const CImageLayerDrawSource& s)
{
    const int32_t A = s.alpha;
    const bool opaque = !s.translucent;
    auto part = [&](uint32_t color, int64_t num, int32_t shift)
    {
        uint32_t out = d & 0xFF000000u;
        for (int32_t b = 0; b < 24; b += 8)
        {
            const int64_t db = (d >> b) & 0xFF, cb = (color >> b) & 0xFF;
            out |= uint32_t(db + std::floor(double((cb - db) * num) / double(int64_t(1) << shift))) << b;
        }
        return out;
    };
    if (kind == 0)
        return d;
    if (c == 1)
    {
        const uint32_t C = entryOf(s.colorTable, 255);
        if (kind == 1)
            return opaque ? part(C, px[0], 8) : part(C, int64_t(px[0]) * A, 23);
        return opaque ? C : part(C, A, 15);
    }
    if (c == 2)
    {
        const uint32_t C = entryOf(s.colorTable, px[0]);
        if (kind == 1)
            return opaque ? part(C, px[1], 8) : blendPixelRounded(d, C, px[1] * (A >> 8));
        if (kind == 2)
            return opaque ? C : blendPixelRounded(d, C, A);
        return opaque ? C : part(C, A, 15);
    }
    uint32_t P = 0;
    std::memcpy(&P, px, 4);
    if (kind == 1)
        return blendPixelRounded(d, P, px[3] * (opaque ? 128 : (A >> 8)));
    if (kind == 2)
        return opaque ? P : blendPixelRounded(d, P, A);
    return opaque ? (P | 0xFF000000u) : blendPixelRounded(d, P, A);
}

// Draws the layer pixel by pixel from its runs.
void drawReference(CLinearBitmap& bitmap, const CImageLayerDrawSource& s, int32_t x, int32_t y,
                   const CPixelRect& clip)
{
    if (s.alpha < 1)
        return;
    const CImagePixels block = s.layer->pixels();
    const int32_t c = s.channels;
    for (int32_t r = 0; r < int32_t(s.height); ++r)
    {
        const int32_t by = y + s.yOffset + r;
        const uint32_t offset = imageRunRowOffset(block.data, r);
        if (offset == 0 || by < clip.y || by >= clip.y + clip.height)
            continue;
        const uint8_t* p = block.data + offset;
        int32_t column = 0;
        while (column < int32_t(s.width))
        {
            CImageRun run;
            p = nextImageRun(p, c, run);
            for (int32_t i = 0; i < run.length; ++i, ++column)
            {
                const int32_t bx = x + s.xOffset + column;
                if (bx < clip.x || bx >= clip.x + clip.width)
                    continue;
                const uint8_t* px = run.type == 1   ? run.bytes + i * c
                                    : run.type == 2 ? run.bytes + i * imageRunOpaqueBytes(c)
                                                    : run.bytes;
                uint32_t& d = bitmap.row(by)[bx];
                d = referencePixel(d, c, run.type, px, s);
            }
        }
    }
}

TEST(LayerDraw, SourceOpacityRules)
{
    auto layer = encodedLayer(2, 1, 1, {255, 128});
    auto color = tint(10, 20, 30);
    auto faint = tint(10, 20, 30, 0.009);
    struct Case
    {
        const CColor* color;
        bool ignore;
        double opacity;
        int32_t alpha;
        bool translucent;
    } cases[] = {
        {color.get(), false, 0.004, 0, false},      {color.get(), false, std::nan(""), 0, false},
        {faint.get(), false, 0.5, 0, false},   // 0.0045: below 0.005
        {faint.get(), true, 0.5, 16384, true}, // the colour's opacity ignored
        {color.get(), false, 1.0, 32768, false},    {color.get(), false, 0.99609, 32640, false},
        {color.get(), false, 0.99606, 32639, true},
    };
    for (const Case& c : cases)
    {
        CImageLayerDrawSource s;
        s.init(*layer, *c.color, c.ignore, c.opacity);
        EXPECT_EQ(s.alpha, c.alpha) << c.opacity;
        if (c.alpha > 0)
        {
            EXPECT_EQ(s.translucent, c.translucent) << c.opacity;
        }
    }
    // A layer without pixels, and one that is not run-length encoded, draw nothing.
    CImageLayer empty;
    EXPECT_EQ(sourceOf(empty, *color, 1.0).alpha, 0);
    std::unique_ptr<CImageLayer> raw(rawLayer(2, 1, 1, {255, 255}));
    EXPECT_EQ(sourceOf(*raw, *color, 1.0).alpha, 0);
}

TEST(LayerDraw, HeadersAndLeftEdgeEntry)
{
    // 33 translucent pixels need a two-byte header: 0x0D 0x01 (v = 0x010D).
    Bytes raw(40, 0);
    for (int32_t i = 0; i < 33; ++i)
        raw[size_t(i)] = uint8_t(100 + i);
    raw[33] = raw[34] = raw[35] = 255;
    auto layer = encodedLayer(40, 1, 1, raw);
    const CImagePixels block = layer->pixels();
    const uint8_t* row = block.data + imageRunRowOffset(block.data, 0);
    EXPECT_EQ(row[0], 0x0D);
    EXPECT_EQ(row[1], 0x01);
    EXPECT_EQ(row[2 + 33], 0x1B) << "3 solid pixels of a 1-channel layer: kind 3, length 3";

    auto color = tint(10, 20, 30);
    const CImageLayerDrawSource s = sourceOf(*layer, *color, 1.0);
    // Drawn 5 pixels left of the clip: drawing starts at the sixth pixel, inside a run.
    for (int32_t left : {-5, -31, -34, 0})
    {
        auto bitmap = makeBitmap(40, 1, rgba(1, 2, 3, 4));
        auto reference = makeBitmap(40, 1, rgba(1, 2, 3, 4));
        bitmap->drawLayer(s, left, 0, {0, 0, 40, 1});
        drawReference(*reference, s, left, 0, {0, 0, 40, 1});
        EXPECT_EQ(pixelsOf(*bitmap), pixelsOf(*reference)) << left;
    }
}

TEST(LayerDraw, SpanValues)
{
    auto color = tint(10, 20, 30);
    const uint32_t c255 = entryOf(color->table(), 255);
    auto oneChannel = encodedLayer(4, 1, 1, {255, 255, 128, 0});
    {
        auto bitmap = makeBitmap(4, 1, rgba(200, 200, 200, 7));
        bitmap->drawLayer(sourceOf(*oneChannel, *color, 1.0), 0, 0, {0, 0, 4, 1});
        EXPECT_EQ(bitmap->row(0)[0], c255) << "opaque runs store the whole entry";
        EXPECT_EQ(bitmap->row(0)[2] >> 24, 7u);
        EXPECT_EQ(bitmap->row(0)[3], rgba(200, 200, 200, 7)) << "transparent";
    }
    {
        auto bitmap = makeBitmap(4, 1, rgba(200, 200, 200, 7));
        bitmap->drawLayer(sourceOf(*oneChannel, *color, 0.5), 0, 0, {0, 0, 4, 1});
        for (int32_t x = 0; x < 4; ++x)
            EXPECT_EQ(bitmap->row(0)[x] >> 24, 7u) << "the fourth byte stays at half opacity";
        EXPECT_EQ(bitmap->row(0)[0] & 0xFF, uint32_t(200 + ((10 - 200) * 16384 >> 15)));
    }
    // Four channels: an opaque run copies the stored fourth bytes, a solid run at full opacity writes 255.
    auto four = encodedLayer(3, 1, 4, {1, 2, 3, 255, 4, 5, 6, 255, 9, 9, 9, 255});
    auto bitmap = makeBitmap(3, 1, 0);
    bitmap->drawLayer(sourceOf(*four, *color, 1.0), 0, 0, {0, 0, 3, 1});
    EXPECT_EQ(bitmap->row(0)[2] >> 24, 255u);
}

TEST(LayerDraw, EmptyRowsAndClips)
{
    // Row 1 has no visible pixel (offset 0) and stays untouched; clips cut every side.
    Bytes raw = {255, 255, 255, 0, 0, 0, 255, 255, 255};
    auto layer = encodedLayer(3, 3, 1, raw, 1, 1);
    auto color = tint(255, 255, 255);
    const CImageLayerDrawSource s = sourceOf(*layer, *color, 1.0);
    EXPECT_EQ(imageRunRowOffset(layer->pixels().data, 1), 0u);
    auto bitmap = makeBitmap(6, 6, 5);
    bitmap->drawLayer(s, 0, 0, {2, 0, 1, 6});
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 6; ++x)
            EXPECT_EQ(bitmap->row(y)[x], (x == 2 && (y == 1 || y == 3)) ? 0xFFFFFFFFu : 5u) << x << "," << y;
}

// Raw pixels of a w x h layer: runs of equal pixels of every alpha class (some of them varying).
Bytes randomRuns(std::mt19937& rng, int32_t w, int32_t h, int32_t channels)
{
    Bytes raw(size_t(w * h * channels));
    for (size_t i = 0; i < raw.size();)
    {
        const int32_t runLength = 1 + int32_t(rng() % 40);
        Bytes px = Bytes(size_t(channels), 0);
        for (uint8_t& b : px)
            b = uint8_t(rng());
        const uint32_t cls = rng() % 4;
        px.back() = cls == 0 ? 0 : (cls == 1 ? uint8_t(4 + rng() % 250) : 255);
        const bool vary = rng() % 2 == 0;
        for (int32_t k = 0; k < runLength && i < raw.size(); ++k, i += size_t(channels))
        {
            for (int32_t b = 0; b < channels; ++b)
                raw[i + size_t(b)] = vary && b + 1 < channels ? uint8_t(rng()) : px[size_t(b)];
            if (vary && cls == 1)
                raw[i + size_t(channels) - 1] = uint8_t(4 + rng() % 250);
        }
    }
    return raw;
}

TEST(LayerDraw, RandomLayersMatchReference)
{
    std::mt19937 rng(5);
    for (int32_t round = 0; round < 150; ++round)
    {
        const int32_t channels = int32_t(std::vector<int32_t>{1, 2, 4}[rng() % 3]);
        const int32_t w = 1 + int32_t(rng() % 70), h = 1 + int32_t(rng() % 6);
        const Bytes raw = randomRuns(rng, w, h, channels);
        auto layer = encodedLayer(w, h, channels, raw, int32_t(rng() % 5) - 2, int32_t(rng() % 3) - 1);
        auto color = tint(int32_t(rng() % 256), int32_t(rng() % 256), int32_t(rng() % 256));
        const double opacity = rng() % 2 ? 1.0 : 0.01 + (rng() % 1000) / 1000.0;
        const CImageLayerDrawSource s = sourceOf(*layer, *color, opacity);
        auto bitmap = makeBitmap(80, 10);
        randomFill(*bitmap, rng);
        auto reference = makeBitmap(80, 10);
        reference->copyFrom(*bitmap);
        const int32_t cx = int32_t(rng() % 40), cy = int32_t(rng() % 5);
        const CPixelRect clip{cx, cy, 1 + int32_t(rng() % uint32_t(80 - cx)),
                              1 + int32_t(rng() % uint32_t(10 - cy))};
        const int32_t x = int32_t(rng() % 80) - 20, y = int32_t(rng() % 10) - 3;
        bitmap->drawLayer(s, x, y, clip);
        drawReference(*reference, s, x, y, clip);
        ASSERT_EQ(pixelsOf(*bitmap), pixelsOf(*reference))
            << "round " << round << ", " << channels << " channels at " << opacity;
    }
}

// A restore begun before layer draws reads as the copy made first and the same draws after it: draws side by
// side left to right and right to left (whole rows over the background), random and overlapping ones, ones
// reaching past the rectangle, layers with empty rows, and other operations and reads between them.
TEST(LayerDraw, RestoreUnderDrawsMatchesCopyFirst)
{
    std::mt19937 rng(23);
    constexpr int32_t kW = 60, kH = 12;
    for (int32_t round = 0; round < 400; ++round)
    {
        auto background = makeBitmap(kW, kH);
        randomFill(*background, rng);
        auto fused = makeBitmap(kW, kH);
        randomFill(*fused, rng);
        auto copied = makeBitmap(kW, kH);
        copied->copyFrom(*fused);
        const int32_t rx = int32_t(rng() % 20), ry = int32_t(rng() % 4);
        const CPixelRect rect{rx, ry, 1 + int32_t(rng() % uint32_t(kW - rx)),
                              1 + int32_t(rng() % uint32_t(kH - ry))};
        copied->copyRectFrom(*background, rect);
        fused->beginRestore(*background, rect);
        // Patterns: anywhere; columns left to right; right to left; columns left to right each drawn in
        // three slices of rows, bottom first, as a meter's lamps (the rows' restored parts then differ
        // between the slices until a column is whole).
        const int32_t pattern = round % 4;
        const int32_t draws = pattern == 3 ? 3 * (1 + int32_t(rng() % 4)) : 1 + int32_t(rng() % 8);
        int32_t cut1 = 0, cut2 = 0;
        std::vector<std::unique_ptr<CImageLayer>> layers;
        for (int32_t k = 0; k < draws; ++k)
        {
            const int32_t channels = int32_t(std::vector<int32_t>{1, 2, 4}[rng() % 3]);
            const int32_t w = pattern == 0 ? 1 + int32_t(rng() % 40) : 3 + int32_t(rng() % 5);
            const int32_t h = pattern == 3 ? kH : 1 + int32_t(rng() % kH);
            Bytes raw = randomRuns(rng, w, h, channels);
            if (rng() % 3 == 0)
            {
                // An empty row: nothing of it is drawn.
                const size_t r = rng() % uint32_t(h), rowBytes = size_t(w) * size_t(channels);
                for (size_t i = 0; i < rowBytes; i += size_t(channels))
                    raw[r * rowBytes + i + size_t(channels) - 1] = 0;
            }
            layers.push_back(encodedLayer(w, h, channels, raw));
            auto color = tint(int32_t(rng() % 256), int32_t(rng() % 256), int32_t(rng() % 256));
            const double opacity = rng() % 2 ? 1.0 : 0.01 + (rng() % 1000) / 1000.0;
            const CImageLayerDrawSource s = sourceOf(*layers.back(), *color, opacity);
            int32_t x = int32_t(rng() % kW) - 10;
            if (pattern == 1)
                x = rect.x + k * 8;
            else if (pattern == 2)
                x = rect.x + rect.width - (k + 1) * 8;
            else if (pattern == 3)
                x = rect.x - 2 + (k / 3) * 6;
            const int32_t y = pattern == 0 ? int32_t(rng() % kH) - 3 : 0;
            const int32_t cy = int32_t(rng() % 6);
            CPixelRect clip = pattern == 0 ? CPixelRect{int32_t(rng() % 30), cy, 1 + int32_t(rng() % 40),
                                                        1 + int32_t(rng() % uint32_t(kH - cy))}
                                           : CPixelRect{0, cy, kW, 1 + int32_t(rng() % uint32_t(kH - cy))};
            if (pattern == 3)
            {
                if (k % 3 == 0)
                {
                    cut1 = int32_t(rng() % (kH + 1));
                    cut2 = cut1 + int32_t(rng() % uint32_t(kH + 1 - cut1));
                }
                const int32_t from = k % 3 == 0 ? cut2 : (k % 3 == 1 ? cut1 : 0);
                const int32_t to = k % 3 == 0 ? kH : (k % 3 == 1 ? cut2 : cut1);
                if (to <= from)
                    continue;
                clip = CPixelRect{0, from, kW, to - from};
            }
            CPixelRect inside = clip;
            inside.x = std::max(inside.x, 0);
            inside.width = std::min(inside.x + inside.width, kW) - inside.x;
            if (inside.width < 1)
                continue;
            fused->drawLayer(s, x, y, inside);
            copied->drawLayer(s, x, y, inside);
            if (rng() % 8 == 0)
            {
                // Another operation between the draws finishes the restore first.
                const CPixelRect r{int32_t(rng() % 50), int32_t(rng() % 10), 1 + int32_t(rng() % 10), 2};
                fused->fillRect(r, *color, 255, 0.5);
                copied->fillRect(r, *color, 255, 0.5);
                ASSERT_FALSE(fused->isRestorePending());
            }
        }
        // Reading the bitmap through a copy finishes the restore too.
        auto read = makeBitmap(kW, kH);
        read->copyFrom(*fused);
        ASSERT_FALSE(fused->isRestorePending());
        ASSERT_EQ(pixelsOf(*read), pixelsOf(*copied)) << "round " << round << ", pattern " << pattern;
        ASSERT_EQ(pixelsOf(*fused), pixelsOf(*copied)) << "round " << round;
    }
}

// A restore from the bitmap itself does nothing; from a background of another size it copies at once, as
// copyRectFrom does; a rectangle reaching past the bitmap is clipped to it.
TEST(LayerDraw, RestoreEdgeCases)
{
    std::mt19937 rng(31);
    auto bitmap = makeBitmap(8, 4);
    randomFill(*bitmap, rng);
    const std::vector<uint32_t> before = pixelsOf(*bitmap);
    bitmap->beginRestore(*bitmap, {0, 0, 8, 4});
    EXPECT_FALSE(bitmap->isRestorePending());
    EXPECT_EQ(pixelsOf(*bitmap), before);

    // copyRectFrom takes the other size (the pixels outside the rectangle are not set).
    auto other = makeBitmap(6, 3);
    randomFill(*other, rng);
    bitmap->beginRestore(*other, {1, 1, 2, 2});
    EXPECT_FALSE(bitmap->isRestorePending());
    ASSERT_EQ(bitmap->width(), 6);
    ASSERT_EQ(bitmap->height(), 3);
    for (int32_t y = 1; y < 3; ++y)
        for (int32_t x = 1; x < 3; ++x)
            EXPECT_EQ(bitmap->row(y)[x], other->row(y)[x]) << x << "," << y;

    auto background = makeBitmap(6, 3);
    randomFill(*background, rng);
    auto target = makeBitmap(6, 3);
    randomFill(*target, rng);
    auto expected = makeBitmap(6, 3);
    expected->copyFrom(*target);
    expected->copyRectFrom(*background, {2, 1, 4, 2});
    target->beginRestore(*background, {2, 1, 40, 40});
    EXPECT_TRUE(target->isRestorePending());
    EXPECT_EQ(pixelsOf(*target), pixelsOf(*expected));
    target->beginRestore(*background, {-5, -5, 3, 3});
    EXPECT_FALSE(target->isRestorePending());
}

// Zeroes the rectangle (clipped to the bitmap) at once: the clear made first.
void zeroAtOnce(CLinearBitmap& bitmap, const CPixelRect& r)
{
    for (int32_t y = std::max(r.y, 0); y < std::min(r.y + r.height, bitmap.height()); ++y)
        for (int32_t x = std::max(r.x, 0); x < std::min(r.x + r.width, bitmap.width()); ++x)
            bitmap.row(y)[x] = 0;
}

// A clear begun before fills and layer draws reads as the clear made first and the same operations after it:
// stored fills over a band, a corner, the middle or all of it (the part leaves the clear), blended fills and
// layer draws over it and beside it, more parts than the clear holds, other operations and reads between.
TEST(LayerDraw, ClearUnderFillsMatchesClearFirst)
{
    std::mt19937 rng(41);
    constexpr int32_t kW = 48, kH = 20;
    auto color = tint(200, 90, 30);
    for (int32_t round = 0; round < 400; ++round)
    {
        auto pending = makeBitmap(kW, kH);
        randomFill(*pending, rng);
        auto cleared = makeBitmap(kW, kH);
        cleared->copyFrom(*pending);
        // One to three rectangles, some reaching past the bitmap; now and then many small ones.
        const int32_t rects = round % 10 == 0 ? 12 : 1 + int32_t(rng() % 3);
        for (int32_t k = 0; k < rects; ++k)
        {
            const CPixelRect r{int32_t(rng() % 40) - 4, int32_t(rng() % 16) - 2, 1 + int32_t(rng() % 40),
                               1 + int32_t(rng() % 16)};
            pending->beginClear(r);
            zeroAtOnce(*cleared, r);
        }
        std::vector<std::unique_ptr<CImageLayer>> layers;
        const int32_t ops = 1 + int32_t(rng() % 10);
        for (int32_t k = 0; k < ops; ++k)
        {
            const int32_t x = int32_t(rng() % kW), y = int32_t(rng() % kH);
            CPixelRect r{x, y, 1 + int32_t(rng() % uint32_t(kW - x)), 1 + int32_t(rng() % uint32_t(kH - y))};
            const int32_t kind = int32_t(rng() % 6);
            if (kind == 0)
                r = CPixelRect{0, y, kW, r.height}; // whole rows
            else if (kind == 1)
                r = CPixelRect{x, 0, r.width, kH}; // whole columns
            if (kind <= 2)
            {
                pending->fillRect(r, *color, 255, 1.0);
                cleared->fillRect(r, *color, 255, 1.0);
            }
            else if (kind == 3)
            {
                pending->fillRect(r, *color, 255, 0.4);
                cleared->fillRect(r, *color, 255, 0.4);
            }
            else if (kind == 4)
            {
                const int32_t channels = int32_t(std::vector<int32_t>{1, 2, 4}[rng() % 3]);
                const int32_t w = 1 + int32_t(rng() % 12), h = 1 + int32_t(rng() % 8);
                layers.push_back(encodedLayer(w, h, channels, randomRuns(rng, w, h, channels)));
                const double opacity = rng() % 2 ? 1.0 : 0.3;
                const CImageLayerDrawSource s = sourceOf(*layers.back(), *color, opacity);
                const int32_t lx = int32_t(rng() % kW) - 4, ly = int32_t(rng() % kH) - 4;
                pending->drawLayer(s, lx, ly, r);
                cleared->drawLayer(s, lx, ly, r);
            }
            else if (rng() % 2)
            {
                pending->xorRect(r, 1, 2, 3, 4);
                cleared->xorRect(r, 1, 2, 3, 4);
                ASSERT_EQ(pending->clearPartCount(), 0);
            }
            else
                ASSERT_EQ(pixelsOf(*pending), pixelsOf(*cleared)) << "round " << round << ", op " << k;
        }
        // Reading the bitmap through a copy zeroes what is left of the clear.
        auto read = makeBitmap(kW, kH);
        read->copyFrom(*pending);
        ASSERT_EQ(pending->clearPartCount(), 0);
        ASSERT_EQ(pixelsOf(*read), pixelsOf(*cleared)) << "round " << round;
    }
}

// The parts a clear keeps: a stored fill takes its part out and a fill beside it leaves the clear as it was,
// while a fill too faint to draw touches nothing; a restore and a clear finish each other when begun; an
// empty or outside rectangle is no clear.
TEST(LayerDraw, ClearEdgeCases)
{
    auto color = tint(10, 20, 30);
    auto bitmap = makeBitmap(10, 6, 0xFFFFFFFFu);
    bitmap->beginClear({0, 0, 10, 6});
    bitmap->fillRect({0, 0, 10, 2}, *color, 255, 1.0); // the top band
    EXPECT_EQ(bitmap->clearPartCount(), 1);
    bitmap->fillRect({0, 2, 4, 4}, *color, 255, 1.0); // the left of the rest
    EXPECT_EQ(bitmap->clearPartCount(), 1);
    bitmap->fillRect({4, 2, 6, 4}, *color, 255, 0.001); // below the least alpha: nothing drawn
    EXPECT_EQ(bitmap->clearPartCount(), 1);
    bitmap->fillRect({5, 3, 2, 2}, *color, 255, 1.0); // the middle of the rest: four parts around it
    EXPECT_EQ(bitmap->clearPartCount(), 4);
    const std::vector<uint32_t> px = pixelsOf(*bitmap);
    EXPECT_EQ(bitmap->clearPartCount(), 0);
    const uint32_t fill = bitmap->row(0)[0];
    for (int32_t y = 0; y < 6; ++y)
        for (int32_t x = 0; x < 10; ++x)
        {
            const bool filled = y < 2 || x < 4 || (x >= 5 && x < 7 && y >= 3 && y < 5);
            EXPECT_EQ(px[size_t(y * 10 + x)], filled ? fill : 0u) << x << "," << y;
        }

    bitmap->beginClear({-3, -3, 2, 2});
    bitmap->beginClear({12, 0, 4, 4});
    bitmap->beginClear({2, 2, 0, 3});
    EXPECT_EQ(bitmap->clearPartCount(), 0);

    auto background = makeBitmap(10, 6, 0x11223344u);
    bitmap->beginClear({0, 0, 3, 3});
    bitmap->beginRestore(*background, {0, 0, 10, 6});
    EXPECT_EQ(bitmap->clearPartCount(), 0);
    EXPECT_TRUE(bitmap->isRestorePending());
    bitmap->beginClear({0, 0, 3, 3});
    EXPECT_FALSE(bitmap->isRestorePending());
    EXPECT_EQ(bitmap->row(0)[0], 0u);
    EXPECT_EQ(bitmap->row(5)[9], 0x11223344u);
}

} // namespace
