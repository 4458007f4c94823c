// The bitmap's plain operations: the alpha bands and blend rules on exact values, rectangles, lines, copies,
// blends, lightening, resizing and the row values; the SSE2 loops against the scalar reference on random
// rows, opacities and pixels.
#include "CPixelLoops.h"
#include "RasterTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>

using namespace zek;
using namespace zek::test;

namespace
{

TEST(Bitmap, FillRectAlphaBands)
{
    auto white = tint(255, 255, 255);
    struct Case
    {
        double opacity;
        uint32_t expect; // the pixel after filling black (fourth byte 0) towards white
    } cases[] = {
        {0.0039, rgba(0, 0, 0, 0)},          // alpha 128: nothing
        {0.00393, rgba(1, 1, 1, 1)},         // alpha 129 blends
        {0.5, rgba(128, 128, 128, 128)},     // 16384: 127.5 rounds up
        {0.99607, rgba(254, 254, 254, 254)}, // 32639 still blends
        {0.9961, rgba(255, 255, 255, 255)},  // 32640 stores
        {-1.0, rgba(0, 0, 0, 0)},
    };
    for (const Case& c : cases)
    {
        auto bitmap = makeBitmap(3, 2);
        bitmap->fillRect({1, 0, 2, 2}, *white, 255, c.opacity);
        EXPECT_EQ(bitmap->row(1)[2], c.expect) << c.opacity;
        EXPECT_EQ(bitmap->row(1)[0], 0u) << "outside the rectangle";
    }
}

TEST(Bitmap, FillRectColourChoice)
{
    auto red = tint(200, 10, 20);
    CColor noTable;
    auto half = tint(200, 10, 20, 0.5);
    struct Case
    {
        const CColor* color;
        uint32_t index;
        double opacity;
        uint32_t expect;
    } cases[] = {
        {red.get(), 255, 1.0, rgba(200, 10, 20, 255)},
        {red.get(), 300, 1.0, rgba(255, 255, 255, 255)}, // index past the table: white
        {&noTable, 0, 1.0, rgba(255, 255, 255, 255)},    // no table: white
    };
    for (const Case& c : cases)
    {
        auto bitmap = makeBitmap(2, 2);
        bitmap->fillRect({0, 0, 2, 2}, *c.color, c.index, c.opacity);
        EXPECT_EQ(bitmap->row(1)[1], c.expect) << c.index;
    }
    // The colour's opacity multiplies: 0.5 x 0.5 gives alpha 8192.
    auto bitmap = makeBitmap(1, 1);
    bitmap->fillRect({0, 0, 1, 1}, *half, 255, 0.5);
    const uint32_t e = bitmap->row(0)[0];
    EXPECT_EQ(e >> 24, uint32_t((255 * 8192 + 16384) >> 15));
    // Empty rectangles draw nothing.
    bitmap->fillRect({0, 0, 0, 1}, *red, 255, 1.0);
    bitmap->fillRect({0, 0, 1, -1}, *red, 255, 1.0);
    EXPECT_EQ(bitmap->row(0)[0], e);
}

TEST(Bitmap, RoundedAndTruncatingBlends)
{
    EXPECT_EQ(blendPixelRounded(0, 0xFFFFFFFF, 16384), 0x80808080u);
    EXPECT_EQ(blendPixelRounded(0, 0xFFFFFFFF, 129), 0x01010101u);
    EXPECT_EQ(blendPixelRounded(0xFFFFFFFF, 0, 16384), 0x80808080u); // (-255 x 16384 + 16384) >> 15 = -127
    EXPECT_EQ(blendPixelTruncating(0x11000000, 0x00FFFFFF, 16384), 0x117F7F7Fu);
    EXPECT_EQ(blendPixelTruncating(0x00FFFFFF, 0, 16384), 0x007F7F7Fu); // floor(-127.5) = -128
}

TEST(Bitmap, XorAndLines)
{
    auto bitmap = makeBitmap(6, 4, rgba(1, 2, 3, 4));
    const auto before = pixelsOf(*bitmap);
    bitmap->xorRect({1, 1, 3, 2}, 255, 255, 255, 64);
    EXPECT_EQ(bitmap->row(1)[1], rgba(1 ^ 255, 2 ^ 255, 3 ^ 64, 4 ^ 255));
    bitmap->xorRect({1, 1, 3, 2}, 255, 255, 255, 64);
    EXPECT_EQ(pixelsOf(*bitmap), before);

    bitmap->drawHLine(2, 2, 0, 0x1FF, 7, 9, 32640); // only the low 8 bits of a channel count
    EXPECT_EQ(bitmap->row(0)[2], rgba(255, 7, 9, 255));
    EXPECT_EQ(bitmap->row(0)[1], rgba(1, 2, 3, 4));
    EXPECT_EQ(bitmap->row(0)[3], rgba(1, 2, 3, 4));
    const auto afterOne = pixelsOf(*bitmap);
    bitmap->drawHLine(3, 2, 1, 9, 9, 9, 32768); // x1 < x0
    bitmap->drawHLine(0, 5, 2, 9, 9, 9, 0);     // alpha 0 blends to no change
    bitmap->drawVLine(0, 3, 2, 9, 9, 9, 32768); // y1 < y0
    EXPECT_EQ(pixelsOf(*bitmap), afterOne);
    bitmap->drawVLine(5, 0, 3, 0, 0, 0, 16384);
    for (int32_t y = 0; y < 4; ++y)
        EXPECT_EQ(bitmap->row(y)[5], blendPixelRounded(rgba(1, 2, 3, 4), 0xFF000000u, 16384));
}

TEST(Bitmap, ResizeAndRowValues)
{
    auto bitmap = makeBitmap(4, 3, 0x12345678);
    EXPECT_EQ(firstLine(bitmap->resize(4, 3, true)), "");
    EXPECT_EQ(bitmap->row(2)[3], 0x12345678u) << "the same size does not clear";
    EXPECT_EQ(firstLine(bitmap->resize(0, 5, true)), "");
    EXPECT_EQ(bitmap->pixels(), nullptr);
    EXPECT_EQ(bitmap->width(), 0);
    EXPECT_EQ(bitmap->height(), 0);
    EXPECT_EQ(firstLine(bitmap->resize(5, 2, true)), "");
    EXPECT_EQ(bitmap->stride(), 20);
    EXPECT_EQ(bitmap->row(1)[4], 0u);
    EXPECT_EQ(firstLine(bitmap->resize(-3, 2, true)), "");
    EXPECT_EQ(bitmap->pixels(), nullptr);

    // A size whose bytes overflow 32 bits (and any memory) fails and leaves the bitmap empty.
    CErrorRecord* err = bitmap->resize(2000000000, 2000000000, false);
    EXPECT_NE(firstLine(err), "");
    EXPECT_EQ(bitmap->pixels(), nullptr);
    EXPECT_EQ(bitmap->width(), 0);
    auto white = tint(255, 255, 255);
    bitmap->fillRect({0, 0, 0, 0}, *white, 255, 1.0); // nothing to write through

    // Row values: inline up to 16, then a pooled block that keeps the entries.
    CLinearBitmap rows;
    ASSERT_TRUE(rows.reserveRowValues(4));
    for (uint32_t i = 0; i < 4; ++i)
        rows.rowValues()[i] = i + 1;
    ASSERT_TRUE(rows.reserveRowValues(12));
    ASSERT_TRUE(rows.reserveRowValues(40));
    ASSERT_TRUE(rows.reserveRowValues(400));
    EXPECT_EQ(rows.rowValueCapacity(), 400);
    EXPECT_EQ(rows.rowValues()[3], 4u);
}

TEST(Bitmap, CopiesBlendsAndLighten)
{
    std::mt19937 rng(7);
    auto source = makeBitmap(8, 6);
    randomFill(*source, rng);

    // copyFrom and copyRectFrom take the source's size first.
    CLinearBitmap target;
    target.copyFrom(*source);
    EXPECT_EQ(pixelsOf(target), pixelsOf(*source));
    auto small = makeBitmap(2, 2, 7);
    small->copyRectFrom(*source, {1, 2, 3, 2});
    ASSERT_EQ(small->width(), 8);
    for (int32_t y = 2; y < 4; ++y)
        for (int32_t x = 1; x < 4; ++x)
            EXPECT_EQ(small->row(y)[x], source->row(y)[x]);

    // copyRectOffset clips to the target on every side.
    struct Case
    {
        CPixelPoint offset;
        int32_t firstColumn; // first target column written, -1: nothing
    } cases[] = {{{-10, 0}, -1}, {{-2, 0}, 0}, {{3, 1}, 3}, {{100, 0}, -1}, {{0, -40}, -1}};
    for (const Case& c : cases)
    {
        auto out = makeBitmap(8, 6, 0);
        out->copyRectOffset(*source, c.offset, {0, 0, 8, 6});
        int32_t first = -1;
        for (int32_t x = 7; x >= 0; --x)
        {
            for (int32_t y = 0; y < 6; ++y)
            {
                if (out->row(y)[x] != 0)
                    first = x;
            }
        }
        EXPECT_EQ(first, c.firstColumn) << c.offset.x;
        if (first >= 0 && c.offset.y == 0)
        {
            EXPECT_EQ(out->row(0)[first], source->row(0)[first - c.offset.x]);
        }
    }

    // blendFrom: nothing across sizes or below 129; a copy at 1.0; the rounded blend in between.
    auto dest = makeBitmap(8, 6, 0);
    auto other = makeBitmap(7, 6, 0);
    dest->blendFrom(*other, {0, 0, 7, 6}, 1.0);
    dest->blendFrom(*source, {0, 0, 8, 6}, 0.0039);
    EXPECT_EQ(pixelsOf(*dest), pixelsOf(*makeBitmap(8, 6, 0)));
    dest->blendFrom(*source, {2, 1, 3, 3}, 1.0);
    EXPECT_EQ(dest->row(2)[3], source->row(2)[3]);
    EXPECT_EQ(dest->row(0)[0], 0u);
    auto half = makeBitmap(8, 6, 0);
    half->blendAllFrom(*source, 0.5);
    EXPECT_EQ(half->row(5)[7], blendPixelRounded(0, source->row(5)[7], 16384));

    auto light = makeBitmap(1, 1, rgba(239, 240, 0, 255));
    light->lighten();
    EXPECT_EQ(light->row(0)[0], rgba(255, 240, 16, 255));
}

// The SSE2 and SSSE3 loops equal the scalar reference byte for byte.
TEST(Bitmap, VectorLoopsMatchScalar)
{
    std::mt19937 rng(11);
    for (int32_t round = 0; round < 400; ++round)
    {
        const int32_t n = int32_t(rng() % 37);
        std::vector<uint32_t> a(size_t(n) + 1), b(size_t(n) + 1), src(size_t(n) + 1);
        std::vector<uint8_t> coverage(size_t(n) + 1);
        for (int32_t i = 0; i < n; ++i)
        {
            a[size_t(i)] = uint32_t(rng());
            src[size_t(i)] = uint32_t(rng());
            coverage[size_t(i)] = uint8_t(rng() % 4 == 0 ? rng() % 4 : rng());
        }
        const int32_t alpha = int32_t(rng() % 32768);
        const uint32_t color = uint32_t(rng());
        b = a;
        blendColorScalar(a.data(), n, color, alpha);
        blendColorSse2(b.data(), n, color, alpha);
        ASSERT_EQ(a, b) << "colour " << alpha;
        if (hasSsse3())
        {
            std::vector<uint32_t> c = a;
            blendColorScalar(a.data(), n, color, alpha);
            blendColorSsse3(c.data(), n, color, alpha);
            ASSERT_EQ(a, c) << "colour, SSSE3 " << alpha;
            b = a;
            std::vector<uint32_t> e = a;
            blendRowScalar(a.data(), src.data(), n, alpha);
            blendRowSsse3(e.data(), src.data(), n, alpha);
            ASSERT_EQ(a, e) << "row, SSSE3 " << alpha;
            b = a;
        }
        blendRowScalar(a.data(), src.data(), n, alpha);
        blendRowSse2(b.data(), src.data(), n, alpha);
        ASSERT_EQ(a, b) << "row " << alpha;
        const int32_t level = int32_t(rng() % 129);
        blendCoverageScalar(a.data(), coverage.data(), n, color, level);
        blendCoverageSse2(b.data(), coverage.data(), n, color, level);
        ASSERT_EQ(a, b) << "coverage " << level;
    }
    // The extremes of both operands.
    for (int32_t alpha : {0, 1, 129, 16384, 32639, 32767})
        for (uint32_t d : {0u, 0xFFFFFFFFu, 0x00FF00FFu})
            for (uint32_t s : {0u, 0xFFFFFFFFu, 0xFF00FF00u})
            {
                uint32_t x[5] = {d, d, d, d, d}, y[5] = {d, d, d, d, d};
                blendColorScalar(x, 5, s, alpha);
                blendColorSse2(y, 5, s, alpha);
                ASSERT_EQ(0, std::memcmp(x, y, sizeof x)) << alpha;
                if (hasSsse3())
                {
                    uint32_t z[5] = {d, d, d, d, d};
                    blendColorSsse3(z, 5, s, alpha);
                    ASSERT_EQ(0, std::memcmp(x, z, sizeof x)) << alpha;
                }
            }
}

// The row and colour blends on short rows (the last one to three pixels take a vector step of their own)
// with the source at any byte, as a layer's run payload lies: the scalar values, and the pixel after the
// row untouched.
TEST(Bitmap, ShortRowBlendsStayInTheirRow)
{
    std::mt19937 rng(19);
    for (int32_t n = 0; n <= 11; ++n)
        for (int32_t offset = 0; offset < 4; ++offset)
            for (int32_t alpha : {0, 1, 16384, 32639, 32767, int32_t(rng() % 32768)})
            {
                std::vector<uint8_t> bytes(4 * size_t(n) + 8);
                for (uint8_t& b : bytes)
                    b = uint8_t(rng());
                const uint8_t* payload = bytes.data() + offset;
                std::vector<uint32_t> src(static_cast<size_t>(n));
                if (n > 0)
                    std::memcpy(src.data(), payload, 4 * size_t(n));
                std::vector<uint32_t> want(size_t(n) + 1);
                for (uint32_t& v : want)
                    v = uint32_t(rng());
                std::vector<uint32_t> row = want, colour = want, colourWant = want;
                const uint32_t c = uint32_t(rng());
                blendRowScalar(want.data(), src.data(), n, alpha);
                blendRow(row.data(), reinterpret_cast<const uint32_t*>(payload), n, alpha);
                ASSERT_EQ(want, row) << "row of " << n << " at byte " << offset << ", alpha " << alpha;
                blendColorScalar(colourWant.data(), n, c, alpha);
                blendColor(colour.data(), n, c, alpha);
                ASSERT_EQ(colourWant, colour) << "colour over " << n << ", alpha " << alpha;
                if (hasSsse3())
                {
                    std::vector<uint32_t> s3 = colourWant;
                    std::vector<uint32_t> s3Want = colourWant;
                    blendColorScalar(s3Want.data(), n, c, alpha);
                    blendColorSsse3(s3.data(), n, c, alpha);
                    ASSERT_EQ(s3Want, s3) << "SSSE3 colour over " << n;
                }
            }
}

// The layer loops' SSE2 forms equal their scalar references byte for byte, over every coverage and table
// entry.
TEST(Bitmap, LayerLoopsMatchScalar)
{
    std::mt19937 rng(13);
    std::vector<uint8_t> table(1024);
    for (int32_t round = 0; round < 400; ++round)
    {
        const int32_t n = int32_t(rng() % 37);
        std::vector<uint32_t> a(size_t(n) + 1);
        std::vector<uint8_t> mask(size_t(n) + 1), pairs(2 * size_t(n) + 2);
        for (uint8_t& e : table)
            e = uint8_t(rng());
        for (int32_t i = 0; i < n; ++i)
        {
            a[size_t(i)] = uint32_t(rng());
            mask[size_t(i)] = uint8_t(rng() % 8 == 0 ? (rng() % 2) * 255 : rng());
            pairs[2 * size_t(i)] = uint8_t(rng());
            pairs[2 * size_t(i) + 1] = uint8_t(rng() % 8 == 0 ? (rng() % 2) * 255 : rng());
        }
        const uint32_t color = uint32_t(rng());
        std::vector<uint32_t> b = a;
        blendMaskScalar(a.data(), mask.data(), n, color);
        blendMaskSse2(b.data(), mask.data(), n, color);
        ASSERT_EQ(a, b) << "mask, round " << round;
        blendRampMaskScalar(a.data(), pairs.data(), n, table.data());
        blendRampMaskSse2(b.data(), pairs.data(), n, table.data());
        ASSERT_EQ(a, b) << "ramp, round " << round;
    }
    // The extremes of both operands.
    for (uint8_t m : {0, 1, 128, 254, 255})
        for (uint32_t d : {0u, 0xFFFFFFFFu, 0x00FF00FFu})
            for (uint32_t s : {0u, 0xFFFFFFFFu, 0xFF00FF00u})
            {
                const uint8_t mask[5] = {m, m, m, m, m};
                uint32_t x[5] = {d, d, d, d, d}, y[5] = {d, d, d, d, d};
                blendMaskScalar(x, mask, 5, s);
                blendMaskSse2(y, mask, 5, s);
                ASSERT_EQ(0, std::memcmp(x, y, sizeof x)) << int32_t(m);
            }
}

// The AVX2 colour blend and the fill equal the scalar forms, whatever the length and the start's alignment.
TEST(Bitmap, Avx2LoopsMatchScalar)
{
    std::mt19937 rng(17);
    for (int32_t round = 0; round < 400; ++round)
    {
        const int32_t n = int32_t(rng() % 40), start = int32_t(rng() % 4);
        std::vector<uint32_t> a(size_t(n + start) + 1);
        for (uint32_t& v : a)
            v = uint32_t(rng());
        std::vector<uint32_t> b = a, c = a, d = a;
        const int32_t alpha = round < 8
                                  ? std::vector<int32_t>{0, 1, 129, 16384, 32639, 32767, 2, 3}[size_t(round)]
                                  : int32_t(rng() % 32768);
        const uint32_t color = uint32_t(rng());
        blendColorScalar(a.data() + start, n, color, alpha);
        blendColor(b.data() + start, n, color, alpha);
        ASSERT_EQ(a, b) << "best form, alpha " << alpha;
        if (hasAvx2())
        {
            blendColorAvx2(c.data() + start, n, color, alpha);
            ASSERT_EQ(a, c) << "AVX2, alpha " << alpha;
        }
        std::vector<uint32_t> e = d;
        storeColor(d.data() + start, n, color);
        fillColor(e.data() + start, n, color);
        ASSERT_EQ(d, e) << "fill of " << n;
    }
}

// A fill of rows sets exactly the rectangle's pixels, whatever its width against the 8-pixel stores (a row
// ending with an overlapping store writes nothing past its end) and its start's alignment.
TEST(Bitmap, RowFillsTouchOnlyTheirRectangle)
{
    std::mt19937 rng(31);
    for (int32_t width :
         {0, 1, 7, 8, 9, 15, 16, 17, 23, 24, 25, 31, 32, 33, 40, 41, 48, 49, 56, 57, 63, 64, 71, 95, 96})
        for (int32_t start : {0, 1, 3})
        {
            const int32_t stride = width + 11, rows = 3;
            std::vector<uint32_t> reference(size_t(stride) * rows + 8);
            for (uint32_t& v : reference)
                v = uint32_t(rng());
            std::vector<uint32_t> filled = reference;
            const uint32_t color = uint32_t(rng());
            for (int32_t r = 0; r < rows; ++r)
                storeColor(reference.data() + start + int64_t(r) * stride, width, color);
            fillColorRows(filled.data() + start, stride, width, color, rows);
            ASSERT_EQ(reference, filled) << "width " << width << ", start " << start;
        }
}

// The modulation's vector forms equal the scalar one on random rows, at the factors where a form could slip:
// zero, just below, at and above 1.0, where the clamp starts, either side of 2.0, and the largest factor.
TEST(Bitmap, ModulationLoopsMatchScalar)
{
    // One pixel by hand at 1.2 (78643): red 16 and green 64 scale down to 19 and 76, blue 255 clamps, the
    // fourth byte stays.
    uint32_t one = 0x80FF4010u;
    modulateRowScalar(&one, 1, 78643);
    EXPECT_EQ(one, 0x80FF4C13u);

    std::mt19937 rng(23);
    // 65792 is the largest factor skipped as keeping every byte, 65793 the first the loops work on.
    const uint32_t edges[] = {0,
                              1,
                              65535,
                              65536,
                              65537,
                              65792,
                              65793,
                              72089,
                              78643,
                              131071,
                              131072,
                              255u << 16,
                              (256u << 16) - 1,
                              256u << 16};
    const int32_t edgeCount = int32_t(std::size(edges));
    for (int32_t round = 0; round < 600; ++round)
    {
        const int32_t n = int32_t(rng() % 40), start = int32_t(rng() % 4);
        std::vector<uint32_t> a(size_t(n + start) + 1);
        for (uint32_t& v : a)
            v = round % 5 == 0 ? (rng() % 2 ? 0xFFFFFFFFu : 0u) : uint32_t(rng());
        // Random factors below 2.0 half the time (the common range, where the loops work in place).
        const uint32_t k = round < 2 * edgeCount
                               ? edges[round % edgeCount]
                               : uint32_t(rng() % (round % 2 ? 2u << 16 : (256u << 16) + 1));
        std::vector<uint32_t> b = a, c = a, d = a;
        modulateRowScalar(a.data() + start, n, k);
        modulateRowSse2(b.data() + start, n, k);
        ASSERT_EQ(a, b) << "SSE2, k " << k << ", n " << n;
        modulateRow(c.data() + start, n, k);
        ASSERT_EQ(a, c) << "best form, k " << k << ", n " << n;
        if (hasAvx2())
        {
            modulateRowAvx2(d.data() + start, n, k);
            ASSERT_EQ(a, d) << "AVX2, k " << k << ", n " << n;
        }
    }
    // A run of rows in one call: each row by its own factor (the skipped ones among them), the pixels past
    // each row's width and between the rows left alone.
    for (int32_t round = 0; round < 100; ++round)
    {
        const int32_t width = int32_t(rng() % 30), stride = width + int32_t(rng() % 5),
                      count = 1 + int32_t(rng() % 9);
        std::vector<uint32_t> a(size_t(stride) * size_t(count) + 3), factors(static_cast<size_t>(count));
        for (uint32_t& v : a)
            v = uint32_t(rng());
        for (uint32_t& f : factors)
            f = rng() % 3 == 0 ? edges[rng() % size_t(edgeCount)] : uint32_t(rng() % (3u << 16));
        std::vector<uint32_t> b = a;
        for (int32_t row = 0; row < count; ++row)
            modulateRowScalar(a.data() + 1 + row * stride, width, factors[size_t(row)]);
        modulateRows(b.data() + 1, stride, width, factors.data(), count);
        ASSERT_EQ(a, b) << "rows, round " << round;
    }
}

// The blends over a background equal their scalar form, and the scalar form equals the background copied in
// and blended in place; whatever the length, the start's alignment and the source's byte offset (a layer's
// run payload), and nothing written past the row.
TEST(Bitmap, OverLoopsMatchScalar)
{
    std::mt19937 rng(29);
    const std::vector<int32_t> extremes{0, 1, 129, 16384, 32639, 32767};
    for (int32_t round = 0; round < 400; ++round)
    {
        const int32_t n = int32_t(rng() % 40), start = int32_t(rng() % 4), srcByte = int32_t(rng() % 4);
        std::vector<uint32_t> under(size_t(n + start) + 1), dst(size_t(n + start) + 1);
        std::vector<uint32_t> src(static_cast<size_t>(n));
        for (uint32_t& v : under)
            v = uint32_t(rng());
        for (uint32_t& v : dst)
            v = uint32_t(rng());
        for (uint32_t& v : src)
            v = uint32_t(rng());
        std::vector<uint8_t> payload(size_t(n) * 4 + 4);
        if (n > 0)
            std::memcpy(payload.data() + srcByte, src.data(), size_t(n) * 4);
        const auto* shifted = reinterpret_cast<const uint32_t*>(payload.data() + srcByte);
        const int32_t alpha =
            round < int32_t(extremes.size()) ? extremes[size_t(round)] : int32_t(rng() % 32768);
        const uint32_t color = uint32_t(rng());

        std::vector<uint32_t> rowRef = dst, colorRef = dst;
        std::copy_n(under.begin() + start, n, rowRef.begin() + start);
        std::copy_n(under.begin() + start, n, colorRef.begin() + start);
        blendRowScalar(rowRef.data() + start, src.data(), n, alpha);
        blendColorScalar(colorRef.data() + start, n, color, alpha);

        using RowOver = void (*)(uint32_t*, const uint32_t*, const uint32_t*, int32_t, int32_t) noexcept;
        std::vector<std::pair<const char*, RowOver>> rows{
            {"row scalar", blendRowOverScalar}, {"row SSE2", blendRowOverSse2}, {"row best", blendRowOver}};
        if (hasSsse3())
            rows.push_back({"row SSSE3", blendRowOverSsse3});
        for (const auto& [name, f] : rows)
        {
            std::vector<uint32_t> out = dst;
            f(out.data() + start, under.data() + start, shifted, n, alpha);
            ASSERT_EQ(out, rowRef) << name << ", alpha " << alpha << ", n " << n;
        }
        using ColorOver = void (*)(uint32_t*, const uint32_t*, int32_t, uint32_t, int32_t) noexcept;
        std::vector<std::pair<const char*, ColorOver>> colors{{"colour scalar", blendColorOverScalar},
                                                              {"colour SSE2", blendColorOverSse2},
                                                              {"colour best", blendColorOver}};
        if (hasSsse3())
            colors.push_back({"colour SSSE3", blendColorOverSsse3});
        if (hasAvx2())
            colors.push_back({"colour AVX2", blendColorOverAvx2});
        for (const auto& [name, f] : colors)
        {
            std::vector<uint32_t> out = dst;
            f(out.data() + start, under.data() + start, n, color, alpha);
            ASSERT_EQ(out, colorRef) << name << ", alpha " << alpha << ", n " << n;
        }
    }
}

} // namespace
