// Image sets and fonts: the file format written, read and written again byte for byte, ranges and gaps, the
// versions that read as nothing, and hostile files (negative numbers, counts the payload cannot hold, every
// truncation) refused without a crash.
#include "CConsole.h"
#include "CFont.h"
#include "CImage.h"
#include "CImageLayer.h"
#include "CImageSet.h"
#include "CMemoryReader.h"
#include "CWriteSeqBuffer.h"
#include "GraphicsTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace zek::test
{
namespace
{

// Keeps the console lines printed while it is registered.
class ConsoleLines : public CConsole
{
public:
    ConsoleLines() { registerConsole(this); }
    ~ConsoleLines() override { registerConsole(nullptr); }
    void clear() override {}
    void print(const char* text) override { text_ += text; }
    std::string text_;
};

CImage* imageOf(const std::vector<CImageLayer*>& layers)
{
    auto* image = new CImage();
    for (CImageLayer* layer : layers)
        EXPECT_TRUE(image->addLayer(layer));
    return image;
}

// The checkbox's shape: images 1, 2, 3 with 1-, 2- and 4-channel layers, the empty name as default range.
void fillSample(CImageSet& set)
{
    ASSERT_TRUE(set.setImage(1, imageOf({rawLayer(2, 2, 2, {10, 255, 20, 128, 30, 0, 40, 255})})));
    ASSERT_TRUE(set.setImage(2, imageOf({rawLayer(1, 3, 1, {0, 128, 255}),
                                         rawLayer(1, 1, 4, {10, 20, 30, 128}, 2.0, -3, 4, 10)})));
    ASSERT_TRUE(set.setImage(3, imageOf({})));
    ASSERT_TRUE(set.setRange(CString(""), 1, 1));
    ASSERT_TRUE(set.setRange(CString("Active"), 1, 1));
    ASSERT_TRUE(set.setRange(CString("Pushed"), 3, 3));
    ASSERT_TRUE(set.setRange(CString("Tick"), 2, 2));
}

template<typename T>
Bytes written(T& set)
{
    CWriteSeqBuffer out;
    EXPECT_EQ(firstLine(set.write(out)), "");
    CBuffer<uint8_t> bytes;
    EXPECT_EQ(firstLine(out.detachData(bytes)), "");
    return toBytes(bytes);
}

template<typename T>
std::string readFrom(T& set, const Bytes& bytes)
{
    CMemoryReaderStatic in(bytes.data(), int32_t(bytes.size()));
    return firstLine(set.read(in));
}

void put32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}
void put16(Bytes& b, uint16_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

// An ".is" file around a payload.
Bytes setFile(const Bytes& payload)
{
    CWriteSeqBuffer out;
    CBuffer<uint8_t> data;
    fillBuffer(data, payload);
    EXPECT_EQ(firstLine(out.writeCompressedDataTARN(data, 0)), "");
    CBuffer<uint8_t> block;
    EXPECT_EQ(firstLine(out.detachData(block)), "");
    Bytes file = toBytes(block);
    const uint8_t version[4] = {1, 0, 0, 0};
    file.insert(file.begin(), version, version + 4);
    return file;
}

TEST(ImageSetTest, WriteReadWriteIsByteIdenticalAndKeepsRangesAndGaps)
{
    CImageSet set;
    fillSample(set);
    const Bytes first = written(set);
    CImageSet back;
    ASSERT_EQ(readFrom(back, first), "");
    EXPECT_EQ(back.imageCount(), 4);
    EXPECT_EQ(back.image(0), nullptr);
    ASSERT_NE(back.image(2), nullptr);
    EXPECT_EQ(back.image(2)->layerCount(), 2);
    EXPECT_EQ(back.image(3)->layerCount(), 0);
    const CImageLayer& colour = *back.image(2)->layer(1);
    EXPECT_EQ(colour.channels(), 4);
    EXPECT_EQ(colour.xOffset(), -3);
    EXPECT_EQ(colour.alignment(), 10);
    EXPECT_EQ(back.ranges().count(), 4);
    EXPECT_EQ(back.getRangeStart(CString("")), 1);
    EXPECT_EQ(back.getRangeStart(CString("Pushed")), 3);
    EXPECT_EQ(back.findRange(CString("Tick"))->last, 2);
    // Layers read from the payload borrow their pixels and are written as they are.
    EXPECT_EQ(written(back), first);
    EXPECT_EQ(back.getTypeTag(), makeTypeTag('i', 'm', 'g', 's'));
    // Reading again releases the old images before their payload (AddressSanitizer watches).
    ASSERT_EQ(readFrom(back, first), "");
    EXPECT_EQ(written(back), first);
}

// Numbers as sparse as a font's code points: gaps read as null across and inside pages, the count is the
// highest number plus one, a number stored again replaces its image, and the set survives a round trip.
TEST(ImageSetTest, SparseNumbersUpToTheHighestKeepTheirGaps)
{
    CImageSet set;
    const int32_t numbers[] = {32, CImageSet::kImagePageSize, 0xFFFD, CImageSet::kMaxImageNumber};
    for (int32_t n : numbers)
        ASSERT_TRUE(set.setImage(n, imageOf({rawLayer(1, 1, 1, {uint8_t(n)})})));
    ASSERT_TRUE(set.setImage(0xFFFD, imageOf({rawLayer(1, 1, 1, {7}), rawLayer(1, 1, 1, {8})})));
    EXPECT_FALSE(set.setImage(CImageSet::kMaxImageNumber + 1, imageOf({})));
    EXPECT_FALSE(set.setImage(-1, imageOf({})));
    // A gap may be stored in a page that holds nothing yet: it counts, and reads as null.
    ASSERT_TRUE(set.setImage(0x20000, nullptr));
    EXPECT_EQ(set.imageCount(), CImageSet::kMaxImageNumber + 1);
    CImageSet back;
    ASSERT_EQ(readFrom(back, written(set)), "");
    for (CImageSet* s : {&set, &back})
    {
        EXPECT_EQ(s->imageCount(), CImageSet::kMaxImageNumber + 1);
        for (int32_t gap : {0, 31, 33, CImageSet::kImagePageSize - 1, CImageSet::kImagePageSize + 1, 0x20000,
                            CImageSet::kMaxImageNumber - 1})
            EXPECT_EQ(s->image(gap), nullptr) << gap;
        for (int32_t n : numbers)
            ASSERT_NE(s->image(n), nullptr) << n;
        EXPECT_EQ(s->image(0xFFFD)->layerCount(), 2);
    }
    set.clear();
    EXPECT_EQ(set.imageCount(), 0);
}

// A set kept for drawing lets its payload go: raw layers pack their pixels, encoded ones keep their runs; no
// pixel, no scaled copy and no written byte changes (AddressSanitizer watches that nothing still borrows).
TEST(ImageSetTest, PackedLayersKeepEveryPixelEveryCopyAndTheFile)
{
    Bytes mask(64 * 48 * 2, 0);
    for (size_t i = 0; i < mask.size(); i += 2)
    {
        const size_t x = (i / 2) % 64;
        const size_t y = (i / 2) / 64;
        const bool inside = (x - 32) * (x - 32) + (y - 24) * (y - 24) < 400;
        mask[i] = inside ? uint8_t(x * 4) : 0;
        mask[i + 1] = inside ? uint8_t(200 + y) : 0;
    }
    Bytes colour(9 * 7 * 4);
    for (size_t i = 0; i < colour.size(); ++i)
        colour[i] = uint8_t(i * 37);
    CImageSet set;
    ASSERT_TRUE(set.setImage(0, imageOf({rawLayer(64, 48, 2, mask), rawLayer(9, 7, 4, colour, 2.0, -3, 4, 10),
                                         rawLayer(1, 3, 1, {0, 128, 255}), rawLayer(0, 0, 1, {})})));
    CImageLayer* encoded = rawLayer(64, 48, 2, mask);
    ASSERT_EQ(firstLine(encoded->encodePixels(mask.data(), 16)), "");
    ASSERT_TRUE(set.setImage(300, imageOf({encoded})));
    const Bytes file = written(set);

    CImageSet plain;
    CImageSet packed;
    ASSERT_EQ(readFrom(plain, file), "");
    ASSERT_EQ(readFrom(packed, file), "");
    ASSERT_TRUE(packed.packLayers());
    EXPECT_TRUE(packed.image(0)->layer(0)->isPacked());
    EXPECT_LT(packed.image(0)->layer(0)->pixels().length, int32_t(mask.size()) / 2);
    EXPECT_FALSE(packed.image(300)->layer(0)->isPacked());
    EXPECT_TRUE(packed.image(300)->layer(0)->isEncoded());
    for (int32_t n : {0, 300})
    {
        for (int32_t k = 0; k < plain.image(n)->layerCount(); ++k)
        {
            const CImageLayer& was = *plain.image(n)->layer(k);
            const CImageLayer& now = *packed.image(n)->layer(k);
            CBuffer<uint8_t> scratch;
            const CImagePixels raw = now.rawPixels(scratch);
            const CImagePixels block = was.pixels();
            EXPECT_EQ(Bytes(raw.data, raw.data + raw.length), Bytes(block.data, block.data + block.length))
                << n << "/" << k;
            for (double scale : {1.0, 1.75, 2.0})
            {
                const CImageLayer* a = was.getScaledCopy(scale);
                const CImageLayer* b = now.getScaledCopy(scale);
                ASSERT_NE(a, nullptr);
                ASSERT_NE(b, nullptr);
                EXPECT_EQ(b->width(), a->width());
                EXPECT_EQ(b->xOffset(), a->xOffset());
                EXPECT_EQ(layerPixels(*b), layerPixels(*a)) << n << "/" << k << " at " << scale;
            }
        }
    }
    EXPECT_EQ(written(packed), file);
    // Packing again changes nothing.
    ASSERT_TRUE(packed.packLayers());
    EXPECT_EQ(written(packed), file);
}

// Packing leaves the zero runs out and gives every raw byte back: shapes that pack and shapes that do not,
// runs longer than a run's 16-bit count, zero runs too short to break on, zeros at either end.
TEST(ImageSetTest, PackedPixelsComeBackByteForByte)
{
    struct Case
    {
        const char* name;
        int32_t width, height, channels;
        bool packs;
        std::function<uint8_t(size_t)> byte;
    };
    const Case cases[] = {
        {"all zero", 300, 300, 1, true, [](size_t) { return uint8_t(0); }},
        {"no zero", 40, 30, 2, false, [](size_t i) { return uint8_t(1 + i % 200); }},
        {"short zero runs", 50, 50, 1, false, [](size_t i) { return uint8_t(i % 4 == 0 ? 9 : 0); }},
        {"a drawn line", 144, 144, 2, true,
         [](size_t i) { return uint8_t((i / 2) % 144 == (i / 2) / 144 ? 200 + i % 2 : 0); }},
        {"long kept run", 400, 400, 1, true,
         [](size_t i) { return uint8_t(i > 1000 && i < 150000 ? 7 : 0); }},
        {"zeros at the ends", 16, 16, 4, true,
         [](size_t i) { return uint8_t(i > 300 && i < 700 ? i % 251 : 0); }},
    };
    for (const Case& c : cases)
    {
        Bytes raw(size_t(c.width) * size_t(c.height) * size_t(c.channels));
        for (size_t i = 0; i < raw.size(); ++i)
            raw[i] = c.byte(i);
        CImageSet set;
        ASSERT_TRUE(set.setImage(0, imageOf({rawLayer(c.width, c.height, c.channels, raw)})));
        const CImageLayer* layer = set.image(0)->layer(0);
        const uint64_t serial = layer->serial();
        ASSERT_TRUE(set.packLayers()) << c.name;
        EXPECT_EQ(layer->isPacked(), c.packs) << c.name;
        EXPECT_EQ(layer->serial(), serial) << c.name;
        if (c.packs)
        {
            EXPECT_LT(layer->pixels().length, int32_t(raw.size())) << c.name;
        }
        CBuffer<uint8_t> scratch;
        const CImagePixels back = layer->rawPixels(scratch);
        ASSERT_NE(back.data, nullptr) << c.name;
        EXPECT_EQ(Bytes(back.data, back.data + back.length), raw) << c.name;
    }
}

TEST(ImageSetTest, OtherVersionsReadAsAnEmptySet)
{
    for (uint32_t version : {0u, 2u})
    {
        CImageSet set;
        fillSample(set);
        Bytes file = written(set);
        file[0] = uint8_t(version);
        ASSERT_EQ(readFrom(set, file), "") << version;
        EXPECT_EQ(set.imageCount(), 0);
        EXPECT_EQ(set.ranges().count(), 0);
    }
}

TEST(ImageSetTest, RangeLookupGivesZeroAndOneLineForAMissingName)
{
    CImageSet set;
    fillSample(set);
    ConsoleLines console;
    EXPECT_EQ(set.getRangeStart(CString("Tick")), 2);
    EXPECT_EQ(set.getRangeStart(CString("Nope")), 0);
    EXPECT_EQ(console.text_, "Range not found <Nope>");
    CImageSet noDefault;
    console.text_.clear();
    EXPECT_EQ(noDefault.getRangeStart(CString("")), 0);
    EXPECT_EQ(console.text_, "");
}

TEST(ImageSetTest, HostilePayloadsFailBeforeStoringOrAllocating)
{
    struct Case
    {
        const char* name;
        Bytes payload;
        const char* message; // part of the first line
        int images;          // image count left in the set
        int ranges;
    };
    auto payload = [](std::initializer_list<uint32_t> words, Bytes tail = {})
    {
        Bytes b;
        for (uint32_t w : words)
            put32(b, w);
        b.insert(b.end(), tail.begin(), tail.end());
        return b;
    };
    Bytes named = payload({1});
    put32(named, 1);
    named.push_back('A');
    put32(named, 7);
    put32(named, 9);
    Bytes hugeLayers = payload({0, 1, 5});
    put16(hugeLayers, 30000);
    Bytes cutImage = named;
    put32(cutImage, 1);
    put32(cutImage, 2);
    put16(cutImage, 1);
    put16(cutImage, 0); // colour slot
    put32(cutImage, 0); // scale 2.0
    put32(cutImage, 0x40000000);
    for (uint16_t field : {2, 2, 0, 0, 0, 0, 0, 0})
        put16(cutImage, field);
    put32(cutImage, 0); // advance 0
    put32(cutImage, 0);
    put16(cutImage, 1); // 1 channel, raw, 4 bytes of which 2 arrive
    cutImage.push_back(0);
    put32(cutImage, 4);
    put16(cutImage, 0xFFFF);
    const std::vector<Case> cases = {
        {"negative image number", payload({0, 1, 0xFFFFFFFFu}, {0, 0}), "Image number -1", 0, 0},
        {"image number past the last code point", payload({0, 1, 0x110000}, {0, 0}), "Image number 1114112",
         0, 0},
        {"range count beyond the payload", payload({0x7FFFFFFF, 0}), "range count 2147483647", 0, 0},
        {"image count beyond the payload", payload({0, 0x40000000}), "image count 1073741824", 0, 0},
        {"layer count beyond the payload", hugeLayers, "layer count 30000", 0, 0},
        {"payload cut inside an image", cutImage, "Premature end", 0, 1},
        {"negative counts are none", payload({0x80000000u, 0xFFFFFFFFu}), "", 0, 0},
    };
    for (const Case& c : cases)
    {
        CImageSet set;
        const std::string line = readFrom(set, setFile(c.payload));
        if (*c.message)
            EXPECT_NE(line.find(c.message), std::string::npos) << c.name << ": " << line;
        else
            EXPECT_EQ(line, "") << c.name;
        EXPECT_EQ(set.imageCount(), c.images) << c.name;
        EXPECT_EQ(set.ranges().count(), c.ranges) << c.name;
    }
}

TEST(ImageSetTest, EveryTruncationFailsCleanly)
{
    CFont font;
    fillSample(font);
    font.setMetrics({14.5, 3.25, 3.0, 10.5});
    const Bytes file = written(font);
    for (size_t n = 0; n < file.size(); ++n)
    {
        const Bytes cut(file.begin(), file.begin() + long(n));
        CFont back;
        EXPECT_NE(readFrom(back, cut), "") << n;
        // Both with and without a data pointer.
        PlainInput plain(cut);
        CFont copied;
        EXPECT_NE(firstLine(copied.read(plain)), "") << n;
    }
}

TEST(FontTest, MetricsFollowTheSetAndOtherVersionsChangeNothing)
{
    CFont font;
    fillSample(font);
    font.setMetrics({13.75, 3.375, 2.375, 10.5});
    const Bytes file = written(font);
    CFont back;
    ASSERT_EQ(readFrom(back, file), "");
    EXPECT_EQ(back.metrics().ascent, 13.75);
    EXPECT_EQ(back.metrics().descent, 3.375);
    EXPECT_EQ(back.metrics().third, 2.375);
    EXPECT_EQ(back.metrics().midHeight, 10.5);
    EXPECT_EQ(back.imageCount(), 4);
    EXPECT_EQ(written(back), file);
    EXPECT_EQ(back.getTypeTag(), makeTypeTag('f', 'o', 'n', 't'));

    Bytes v2 = file;
    v2[0] = 2;
    CFont other;
    fillSample(other);
    other.setMetrics({1, 2, 3, 4});
    ASSERT_EQ(readFrom(other, v2), "");
    EXPECT_EQ(other.imageCount(), 4);
    EXPECT_EQ(other.metrics().descent, 2.0);

    // Cut inside the metrics: the glyphs and the metrics read before stay.
    const Bytes cut(file.begin(), file.end() - 12);
    CFont partial;
    partial.setMetrics({1, 2, 3, 4});
    EXPECT_NE(readFrom(partial, cut), "");
    EXPECT_EQ(partial.imageCount(), 4);
    EXPECT_EQ(partial.metrics().descent, 3.375);
    EXPECT_EQ(partial.metrics().third, 3.0);
}

} // namespace
} // namespace zek::test
