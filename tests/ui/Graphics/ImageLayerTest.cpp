// Image layers and images: the run-length encoder on the known cases and on random layers (decoded by the
// reference decoder of GraphicsTestSupport.h), the record read in place and copied and written back whole,
// damaged records refused, set-up checks, serials.
#include "CImage.h"
#include "CMemoryReader.h"
#include "GraphicsTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fnmatch.h>
#include <memory>
#include <random>

using namespace zek;
using namespace zek::test;

namespace
{

// Offsets in a layer's stream record (CImageLayer::write).
constexpr size_t kWidthAt = 10;
constexpr size_t kHeightAt = 12;
constexpr size_t kChannelsAt = 34;
constexpr size_t kLengthAt = 37;
constexpr size_t kBlockAt = 41;

std::unique_ptr<CImageLayer> encoded(int32_t width, int32_t height, int32_t channels, const Bytes& raw)
{
    std::unique_ptr<CImageLayer> layer(rawLayer(width, height, channels, raw));
    EXPECT_EQ(firstLine(layer->encodePixels(raw.data(), channels * 8)), "");
    return layer;
}

Bytes blockOf(const CImageLayer& layer)
{
    const CImagePixels px = layer.pixels();
    return Bytes(px.data, px.data + px.length);
}

Bytes written(const CImageLayer& layer)
{
    RecordingOutput out;
    EXPECT_EQ(firstLine(layer.write(out)), "");
    return out.bytes;
}

// Copies of a record with one change.
Bytes with16(Bytes b, size_t at, int v)
{
    b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8);
    return b;
}

Bytes with32(Bytes b, size_t at, uint32_t v)
{
    std::memcpy(b.data() + at, &v, 4);
    return b;
}

Bytes withByte(Bytes b, size_t at, int v)
{
    b[at] = uint8_t(v);
    return b;
}

Bytes resized(Bytes b, size_t size)
{
    b.resize(size, 1 << 3); // past the old end: one-pixel transparent runs
    return b;
}

// Runs of random lengths (up to 40 pixels, sometimes whole rows) of random kinds: transparent, translucent,
// opaque and equal, opaque and varying. Alphas cover the class edges 3, 4, 253 and 254.
Bytes randomPixels(std::mt19937& rng, int32_t width, int32_t height, int32_t channels)
{
    Bytes px(size_t(width) * size_t(height) * size_t(channels));
    const uint8_t edgeAlphas[] = {0, 3, 4, 5, 128, 252, 253, 254, 255};
    size_t i = 0;
    while (i < px.size())
    {
        const int kind = int(rng() % 4);
        const size_t run = rng() % 8 == 0 ? size_t(width) : 1 + rng() % 40;
        const uint8_t colour[4] = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng()), 0};
        for (size_t k = 0; k < run && i < px.size(); ++k, i += size_t(channels))
        {
            uint8_t alpha = kind == 0   ? edgeAlphas[rng() % 2]
                            : kind == 1 ? edgeAlphas[2 + rng() % 5]
                                        : edgeAlphas[7 + rng() % 2];
            for (int32_t c = 0; c + 1 < channels; ++c)
                px[i + size_t(c)] = kind == 2 ? colour[c] : uint8_t(rng());
            px[i + size_t(channels) - 1] = alpha;
        }
    }
    return px;
}

} // namespace

TEST(ImageRuns, KnownEncodings)
{
    // A fully transparent layer is the bare header with every row empty.
    auto clear = encoded(40, 40, 2, Bytes(40 * 40 * 2, 0));
    EXPECT_EQ(blockOf(*clear).size(), 2u + 4 * 40);
    EXPECT_EQ(blockOf(*clear),
              []
              {
                  Bytes b(162, 0);
                  b[0] = 40;
                  return b;
              }());

    struct Case
    {
        const char* name;
        int32_t width, channels;
        Bytes raw;
        Bytes runs; // the bytes after the one-row header (2 + 4 bytes)
    } cases[] = {
        // 32 equal opaque pixels: one two-byte header of type 3 (bit 2 set, length 32) and one value byte.
        {"equal opaque row",
         32,
         2,
         []
         {
             Bytes b;
             for (int i = 0; i < 32; ++i)
                 b.insert(b.end(), {77, 255});
             return b;
         }(),
         {(32 << 3 | 4 | 3) & 0xFF, (32 << 3) >> 8, 77}},
        // Alpha 3 is transparent, 254 opaque (stored as a 1-channel opaque run: no bytes), 4 translucent.
        {"alpha edges", 3, 1, {3, 254, 4}, {1 << 3 | 0, 1 << 3 | 3, 1 << 3 | 1, 4}},
        // Colour bytes in the target's order, alpha last; an opaque pixel's alpha is written as 255.
        {"colour order",
         2,
         4,
         {10, 20, 30, 128, 10, 20, 30, 254},
         {1 << 3 | 1, 30, 20, 10, 128, 1 << 3 | 3, 30, 20, 10, 255}},
        {"varying opaque", 3, 2, {1, 255, 2, 255, 2, 254}, {3 << 3 | 2, 1, 2, 2}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto layer = encoded(c.width, 1, c.channels, c.raw);
        const Bytes block = blockOf(*layer);
        ASSERT_GE(block.size(), 6u);
        EXPECT_EQ(block[2], 6); // the only row starts right after the table
        EXPECT_EQ(Bytes(block.begin() + 6, block.end()), c.runs);
        EXPECT_EQ(layerPixels(*layer), keptPixels(c.raw, c.channels));
    }

    // 9000 varying opaque pixels: runs of 8191 and 809.
    Bytes ramp;
    for (int i = 0; i < 9000; ++i)
        ramp.insert(ramp.end(), {uint8_t(i), 255});
    auto longRow = encoded(9000, 1, 2, ramp);
    const Bytes block = blockOf(*longRow);
    CImageRun first;
    CImageRun second;
    const uint8_t* next = nextImageRun(block.data() + 6, 2, first);
    next = nextImageRun(next, 2, second);
    EXPECT_EQ(first.type, kImageRunOpaque);
    EXPECT_EQ(first.length, 8191);
    EXPECT_EQ(second.length, 809);
    EXPECT_EQ(next, block.data() + block.size());
    EXPECT_EQ(layerPixels(*longRow), ramp);
}

TEST(ImageRuns, RandomLayersDecodeToTheirPixels)
{
    std::mt19937 rng(4125);
    for (int32_t channels : {1, 2, 4})
    {
        for (int32_t width : {0, 1, 2, 31, 32, 33, 100, 8191, 8192, 9000})
        {
            SCOPED_TRACE(testing::Message() << channels << " channels, width " << width);
            const int32_t height = width > 1000 ? 3 : 1 + int32_t(rng() % 17);
            const Bytes raw = randomPixels(rng, width, height, channels);
            auto layer = encoded(width, height, channels, raw);
            EXPECT_TRUE(layer->isEncoded());
            const CImagePixels px = layer->pixels();
            EXPECT_EQ(firstLine(checkImageRuns(px.data, px.length, width, height, channels)), "");
            EXPECT_EQ(layerPixels(*layer), keptPixels(raw, channels));
        }
    }
}

TEST(ImageLayer, AverageValueRules)
{
    const uint8_t one[4] = {9, 8, 7, 6};
    EXPECT_EQ(imageAverageValue(one, 1, 1, 4), 255);
    const uint8_t square[16] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 44, 0, 0, 0};
    EXPECT_EQ(imageAverageValue(square, 2, 2, 4), 44); // the pixel at column 1, row 1
    Bytes big(8 * 8 * 4, 0);
    for (int y = 1; y <= 6; ++y)
        for (int x = 1; x <= 6; ++x)
            big[size_t(y * 8 + x) * 4] = uint8_t(x == 1 ? 11 : 10); // mean 10.1666 of 36
    EXPECT_EQ(imageAverageValue(big.data(), 8, 8, 4), 10);
    EXPECT_EQ(imageAverageValue(one, 1, 1, 2), 9);
    EXPECT_EQ(imageAverageValue(one, 0, 1, 1), 255);
    EXPECT_EQ(imageAverageValue(nullptr, 3, 3, 1), 255);

    CImageLayer layer;
    ASSERT_EQ(firstLine(layer.setup(0, 2, 2, 0, 0, 0, 0, 0, 4, -1, square, 32, 1.0, 0.0)), "");
    EXPECT_EQ(layer.averageValue(), 44);
}

TEST(ImageLayer, RecordsInPlaceAndCopiedWriteBackWhole)
{
    std::mt19937 rng(7);
    const Bytes raw = randomPixels(rng, 13, 7, 2);
    std::unique_ptr<CImageLayer> sources[] = {
        std::unique_ptr<CImageLayer>(rawLayer(13, 7, 2, raw, 2.0, -3, 5, 10)),
        encoded(13, 7, 2, raw),
    };
    for (const auto& source : sources)
    {
        SCOPED_TRACE(source->isEncoded() ? "encoded" : "raw");
        const Bytes first = written(*source);
        ASSERT_EQ(first.size(), kBlockAt + blockOf(*source).size());

        // Read from memory that stays valid: the block is borrowed, and written back from where it lies.
        CImageLayer inPlace;
        CMemoryReaderStatic staticIn(first.data(), int32_t(first.size()));
        ASSERT_EQ(firstLine(inPlace.read(staticIn)), "");
        EXPECT_EQ(inPlace.pixels().data, first.data() + kBlockAt);
        EXPECT_EQ(written(inPlace), first);

        CImageLayer copied;
        PlainInput plainIn(first);
        ASSERT_EQ(firstLine(copied.read(plainIn)), "");
        EXPECT_NE(copied.pixels().data, nullptr);
        EXPECT_EQ(written(copied), first);
        EXPECT_EQ(layerPixels(copied), layerPixels(*source));
        EXPECT_EQ(copied.colorSlot(), 1);
        EXPECT_EQ(copied.scale(), 2.0);
        EXPECT_EQ(copied.inverseScale(), 0.5);
        EXPECT_EQ(copied.averageValue(), 100);
    }

    // An image of both, and the image counts that mean no layers.
    CImage image;
    ASSERT_TRUE(image.addLayer(rawLayer(13, 7, 2, raw)));
    ASSERT_TRUE(image.addLayer(encoded(13, 7, 2, raw).release()));
    RecordingOutput out;
    ASSERT_EQ(firstLine(image.write(out)), "");
    CImage back;
    CMemoryReaderStatic in(out.bytes.data(), int32_t(out.bytes.size()));
    ASSERT_EQ(firstLine(back.read(in)), "");
    ASSERT_EQ(back.layerCount(), 2);
    EXPECT_EQ(layerPixels(*back.layer(1)), keptPixels(raw, 2));
    for (Bytes none : {Bytes{0, 0}, Bytes{0xFF, 0xFF}, Bytes{0x00, 0x80}})
    {
        CMemoryReader noneIn(none.data(), 2);
        ASSERT_EQ(firstLine(back.read(noneIn)), "");
        EXPECT_EQ(back.layerCount(), 0);
    }
}

TEST(ImageLayer, DamagedRecordsAreRefused)
{
    Bytes raw(6 * 4 * 2);
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] = uint8_t(i % 2 ? (i % 3 ? 255 : 100) : i);
    std::unique_ptr<CImageLayer> rawSource(rawLayer(6, 4, 2, raw));
    auto encodedSource = encoded(6, 4, 2, raw);
    const Bytes rawRecord = written(*rawSource);
    const Bytes runRecord = written(*encodedSource);
    const size_t row0 = kBlockAt + 2; // the first row offset of the run-length block

    const size_t firstRun = kBlockAt + runRecord[row0];
    const auto runLength = uint32_t(runRecord.size() - kBlockAt);
    struct Case
    {
        const char* name;
        Bytes bytes;
        std::string error; // a pattern: * stands for any text
    } cases[] = {
        {"3 channels", with16(rawRecord, kChannelsAt, 3), "Invalid image layer (6 x 4 pixels, 3 channels)."},
        {"negative width", with16(rawRecord, kWidthAt, -6),
         "Invalid image layer (-6 x 4 pixels, 2 channels)."},
        {"too high", with16(rawRecord, kHeightAt, 16385),
         "Invalid image layer (6 x 16385 pixels, 2 channels)."},
        {"raw block short", resized(with32(rawRecord, kLengthAt, 47), rawRecord.size() - 1),
         "Pixel block of 47 bytes for 6 x 4 pixels of 2 channels."},
        {"raw block cut", resized(rawRecord, rawRecord.size() - 1), "?*"},
        {"row offset past the end", with32(runRecord, row0, runLength + 1), "Row 0 starts at byte*"},
        {"row offset into the table", with32(runRecord, row0, 3),
         "Row 0 starts at byte 3, outside the runs of a*"},
        // 7 pixels in a row of 6.
        {"runs too long", withByte(runRecord, firstRun, (runRecord[firstRun] & 7) | 7 << 3),
         "*cover 7 pixels of 6."},
        // Row 0 points at one more one-pixel run at the block's end, and the row goes on past it.
        {"runs too short",
         with32(with32(resized(runRecord, runRecord.size() + 1), kLengthAt, runLength + 1), row0, runLength),
         "The runs of row 0 end past the*"},
        {"zero-length run", withByte(runRecord, firstRun, runRecord[firstRun] & 7), "*cover 0 pixels of 6."},
        {"height field", withByte(runRecord, kBlockAt, 5),
         "Run-length block of 5 rows for a layer of 4 rows."},
        {"table cut", resized(with32(runRecord, kLengthAt, 9), kBlockAt + 9),
         "Run-length block of 9 bytes too short for 4 rows."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (bool inPlace : {true, false})
        {
            CImageLayer layer;
            const uint64_t serial = layer.serial();
            std::string error;
            if (inPlace)
            {
                CMemoryReaderStatic in(c.bytes.data(), int32_t(c.bytes.size()));
                error = firstLine(layer.read(in));
            }
            else
            {
                PlainInput in(c.bytes);
                error = firstLine(layer.read(in));
            }
            EXPECT_EQ(fnmatch(c.error.c_str(), error.c_str(), 0), 0) << error;
            // Nothing of a refused record is taken.
            EXPECT_EQ(layer.width(), 0);
            EXPECT_EQ(layer.pixels().length, 0);
            EXPECT_FALSE(layer.isEncoded());
            EXPECT_EQ(layer.serial(), serial);
        }
    }

    // An image keeps the layers read so far, the failing one empty.
    Bytes image{2, 0};
    image.insert(image.end(), rawRecord.begin(), rawRecord.end());
    image.insert(image.end(), cases[0].bytes.begin(), cases[0].bytes.end());
    CImage back;
    CMemoryReader in(image.data(), int32_t(image.size()));
    EXPECT_NE(firstLine(back.read(in)), "");
    ASSERT_EQ(back.layerCount(), 2);
    EXPECT_EQ(back.layer(0)->width(), 6);
    EXPECT_EQ(back.layer(1)->width(), 0);
}

TEST(ImageLayer, SetupAndEncodingCheckTheirArguments)
{
    CImageLayer layer;
    EXPECT_EQ(firstLine(layer.setup(0, 4, 4, 0, 0, 0, 0, 0, 3, 0, nullptr, 0, 1.0, 0.0)),
              "Invalid image layer (4 x 4 pixels, 3 channels).");
    EXPECT_EQ(firstLine(layer.setup(0, 4, 4, 0, 0, 0, 0, 0, 2, 0, nullptr, 0, 0.0, 0.0)),
              "Invalid image layer scale (not positive and finite).");
    EXPECT_EQ(firstLine(layer.setup(0, -1, 4, 0, 0, 0, 0, 0, 2, 0, nullptr, 0, 1.0, 0.0)),
              "Invalid image layer (-1 x 4 pixels, 2 channels).");
    ASSERT_EQ(firstLine(layer.setup(0, 2, 1, 0, 0, 0, 0, 0, 4, 0, nullptr, 0, 1.0, 0.0)), "");
    const uint8_t px[8] = {1, 2, 3, 255, 4, 5, 6, 0};
    EXPECT_EQ(firstLine(layer.encodePixels(px, 16)),
              "Cannot encode 16-bit source pixels into a layer of 4 channels.");
    EXPECT_EQ(firstLine(layer.encodePixels(px, 12)),
              "Cannot encode 12-bit source pixels into a layer of 4 channels.");
    EXPECT_EQ(firstLine(layer.encodePixels(nullptr, 32)),
              "Cannot encode 0-bit source pixels into a layer of 4 channels.");
    EXPECT_FALSE(layer.isEncoded());
    // 24-bit pixels are opaque.
    ASSERT_EQ(firstLine(layer.encodePixels(px, 24)), "");
    EXPECT_EQ(layerPixels(layer), (Bytes{1, 2, 3, 255, 255, 4, 5, 255}));

    // Fields that do not fit the record's 16 bits are refused before anything is written.
    CImageLayer wide;
    ASSERT_EQ(firstLine(wide.setup(40000, 1, 1, 0, 0, 0, 0, 0, 1, 0, nullptr, 0, 1.0, 0.0)), "");
    RecordingOutput out;
    EXPECT_EQ(firstLine(wide.write(out)), "The colour slot 40000 does not fit 16 bits.");
    ASSERT_EQ(firstLine(wide.setup(0, 1, 1, -40000, 0, 0, 0, 0, 1, 0, nullptr, 0, 1.0, 0.0)), "");
    EXPECT_EQ(firstLine(wide.write(out)), "The layer field value -40000 does not fit 16 bits.");
    EXPECT_EQ(out.bytes.size(), 2u); // the colour slot only
}

TEST(ImageLayer, SerialsAreNeverReused)
{
    auto* first = new CImageLayer();
    const uint64_t serial = first->serial();
    delete first;
    auto* second = new CImageLayer(); // likely at the same address
    EXPECT_NE(second->serial(), serial);
    const uint64_t before = second->serial();
    second->reset();
    EXPECT_GT(second->serial(), before); // new content, new serial
    delete second;
}
