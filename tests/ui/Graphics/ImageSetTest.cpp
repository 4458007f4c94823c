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

#include <cmath>
#include <functional>
#include <string>
#include <thread>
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

// A mostly transparent 2-channel mask (packs), a colour layer, a tiny mask that does not pack and an empty
// layer in image 0; an encoded mask in image 300, an image without layers in 301.
Bytes mixedSetFile()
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
    EXPECT_TRUE(set.setImage(0, imageOf({rawLayer(64, 48, 2, mask), rawLayer(9, 7, 4, colour, 2.0, -3, 4, 10),
                                         rawLayer(1, 3, 1, {0, 128, 255}), rawLayer(0, 0, 1, {})})));
    CImageLayer* encoded = rawLayer(64, 48, 2, mask);
    EXPECT_EQ(firstLine(encoded->encodePixels(mask.data(), 16)), "");
    EXPECT_TRUE(set.setImage(300, imageOf({encoded})));
    EXPECT_TRUE(set.setImage(301, imageOf({})));
    return written(set);
}

// Every layer of every image of a against b: fields, raw pixels and the scaled copies' pixels.
void expectSameImages(const CImageSet& a, const CImageSet& b, std::initializer_list<int32_t> numbers)
{
    for (int32_t n : numbers)
    {
        ASSERT_NE(a.image(n), nullptr) << n;
        ASSERT_NE(b.image(n), nullptr) << n;
        ASSERT_EQ(a.image(n)->layerCount(), b.image(n)->layerCount()) << n;
        for (int32_t k = 0; k < a.image(n)->layerCount(); ++k)
        {
            const CImageLayer& was = *a.image(n)->layer(k);
            const CImageLayer& now = *b.image(n)->layer(k);
            EXPECT_EQ(now.colorSlot(), was.colorSlot());
            EXPECT_EQ(now.width(), was.width());
            EXPECT_EQ(now.height(), was.height());
            EXPECT_EQ(now.xOffset(), was.xOffset());
            EXPECT_EQ(now.yOffset(), was.yOffset());
            EXPECT_EQ(now.widthDelta(), was.widthDelta());
            EXPECT_EQ(now.heightDelta(), was.heightDelta());
            EXPECT_EQ(now.scale(), was.scale());
            EXPECT_EQ(now.advance(), was.advance());
            EXPECT_EQ(now.alignment(), was.alignment());
            EXPECT_EQ(now.averageValue(), was.averageValue());
            EXPECT_EQ(now.channels(), was.channels());
            EXPECT_EQ(now.isEncoded(), was.isEncoded());
            CBuffer<uint8_t> scratchA;
            CBuffer<uint8_t> scratchB;
            const CImagePixels rawA = was.rawPixels(scratchA);
            const CImagePixels rawB = now.rawPixels(scratchB);
            EXPECT_EQ(Bytes(rawB.data, rawB.data + rawB.length), Bytes(rawA.data, rawA.data + rawA.length))
                << n << "/" << k;
            for (double scale : {1.0, 1.75, 2.0})
            {
                const CImageLayer* copyA = was.getScaledCopy(scale);
                const CImageLayer* copyB = now.getScaledCopy(scale);
                ASSERT_NE(copyA, nullptr);
                ASSERT_NE(copyB, nullptr);
                EXPECT_EQ(copyB->width(), copyA->width());
                EXPECT_EQ(copyB->height(), copyA->height());
                EXPECT_EQ(copyB->xOffset(), copyA->xOffset());
                EXPECT_EQ(copyB->yOffset(), copyA->yOffset());
                EXPECT_EQ(layerPixels(*copyB), layerPixels(*copyA)) << n << "/" << k << " at " << scale;
            }
        }
    }
}

// A set kept for drawing lets its payload go: raw layers pack their pixels, encoded ones keep their runs; no
// pixel, no scaled copy and no written byte changes (AddressSanitizer watches that nothing still borrows).
TEST(ImageSetTest, PackedLayersKeepEveryPixelEveryCopyAndTheFile)
{
    const Bytes file = mixedSetFile();
    CImageSet plain;
    CImageSet packed;
    ASSERT_EQ(readFrom(plain, file), "");
    ASSERT_EQ(readFrom(packed, file), "");
    ASSERT_TRUE(packed.packLayers());
    EXPECT_TRUE(packed.image(0)->layer(0)->isPacked());
    EXPECT_LT(packed.image(0)->layer(0)->pixels().length, 64 * 48 * 2 / 2);
    EXPECT_FALSE(packed.image(300)->layer(0)->isPacked());
    EXPECT_TRUE(packed.image(300)->layer(0)->isEncoded());
    expectSameImages(plain, packed, {0, 300, 301});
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

// A set that keeps its images packed, by packImages after a read or straight from the read, builds none of
// them until asked, then builds each once, the same as a plain read gives it; gaps stay null. Writing builds
// the rest and gives the file back; storing an image or packing the layers turns the set back into pages.
TEST(ImageSetTest, KeptPackedImagesAreBuiltOnFirstUseAsTheyWere)
{
    const Bytes file = mixedSetFile();
    CImageSet plain;
    ASSERT_EQ(readFrom(plain, file), "");
    for (bool onRead : {false, true})
    {
        SCOPED_TRACE(onRead ? "packed on read" : "packImages after the read");
        CImageSet set;
        set.keepImagesPacked(onRead);
        ASSERT_EQ(readFrom(set, file), "");
        ASSERT_TRUE(set.packImages());
        EXPECT_EQ(set.builtImageCount(), 0);
        EXPECT_EQ(set.imageCount(), 302);
        EXPECT_EQ(set.ranges().count(), plain.ranges().count());
        for (int32_t gap : {1, 255, 256, 299})
            EXPECT_EQ(set.image(gap), nullptr) << gap;
        const CImage* first = set.image(300);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(set.image(300), first);
        EXPECT_EQ(set.builtImageCount(), 1);
        EXPECT_FALSE(first->layer(0)->isPacked());
        expectSameImages(plain, set, {0, 300, 301});
        EXPECT_TRUE(set.image(0)->layer(0)->isPacked());
        EXPECT_FALSE(set.image(0)->layer(2)->isPacked()); // three bytes do not pack
        EXPECT_EQ(written(set), file);
        EXPECT_EQ(set.builtImageCount(), 3);

        // Back to pages: the built images move as they are.
        CImageSet again;
        ASSERT_EQ(readFrom(again, file), "");
        ASSERT_TRUE(again.packImages());
        const CImage* kept = again.image(0);
        ASSERT_TRUE(again.setImage(2, imageOf({rawLayer(1, 1, 1, {9})})));
        EXPECT_EQ(again.image(0), kept);
        EXPECT_EQ(again.builtImageCount(), 4);
        expectSameImages(plain, again, {0, 300, 301});
        ASSERT_TRUE(again.packLayers());
        ASSERT_TRUE(again.setImage(2, nullptr));
        EXPECT_EQ(written(again), file);
        // Packed again, then read again: the built images go before the block they borrow from.
        ASSERT_TRUE(again.packImages());
        EXPECT_NE(again.image(300), nullptr);
        ASSERT_EQ(readFrom(again, file), "");
        EXPECT_EQ(written(again), file);
    }
}

// Numbers that do not rise cannot be kept packed as they are read: the set reads as usual (a later number
// replaces an earlier image) and packImages still packs it.
TEST(ImageSetTest, NumbersOutOfOrderReadAsUsualWhenKeptPacked)
{
    Bytes payload;
    put32(payload, 0);
    put32(payload, 3);
    for (uint32_t number : {5u, 3u, 5u})
    {
        put32(payload, number);
        put16(payload, 0);
    }
    CImageSet set;
    set.keepImagesPacked(true);
    ASSERT_EQ(readFrom(set, setFile(payload)), "");
    EXPECT_EQ(set.imageCount(), 6);
    EXPECT_EQ(set.builtImageCount(), 2);
    ASSERT_TRUE(set.packImages());
    EXPECT_EQ(set.builtImageCount(), 0);
    EXPECT_NE(set.image(3), nullptr);
    EXPECT_NE(set.image(5), nullptr);
    EXPECT_EQ(set.image(4), nullptr);
}

// Render threads ask for the same glyphs at once: each image is built once and every thread gets it.
TEST(ImageSetTest, KeptPackedImagesAreBuiltOnceAcrossThreads)
{
    CImageSet source;
    for (int32_t n = 32; n < 160; ++n)
        ASSERT_TRUE(source.setImage(n, imageOf({rawLayer(3, 2, 1, {0, 0, uint8_t(n), 0, 0, 0})})));
    CImageSet set;
    set.keepImagesPacked(true);
    ASSERT_EQ(readFrom(set, written(source)), "");
    constexpr int kThreads = 4;
    std::vector<std::vector<const CImage*>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [&set, &seen, t]
            {
                for (int32_t n = 32; n < 160; ++n)
                    seen[size_t(t)].push_back(set.image(n));
            });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(set.builtImageCount(), 128);
    for (int t = 0; t < kThreads; ++t)
    {
        for (int32_t n = 32; n < 160; ++n)
        {
            const CImage* image = seen[size_t(t)][size_t(n - 32)];
            ASSERT_EQ(image, set.image(n)) << t << " " << n;
            CBuffer<uint8_t> scratch;
            const CImagePixels raw = image->layer(0)->rawPixels(scratch);
            ASSERT_EQ(raw.length, 6);
            EXPECT_EQ(raw.data[2], uint8_t(n));
        }
    }
}

// A ring drawn as a knob's frames are: value and alpha 255 on the ring, soft edges, zero elsewhere.
Bytes ringMask(int32_t side)
{
    Bytes mask(size_t(side) * size_t(side) * 2, 0);
    for (int32_t y = 0; y < side; ++y)
    {
        for (int32_t x = 0; x < side; ++x)
        {
            const double d = std::hypot(x - side / 2.0, y - side / 2.0) - side / 3.0;
            const double alpha = d < -3.0 || d > 3.0 ? 0.0 : (std::fabs(d) < 2.0 ? 1.0 : 3.0 - std::fabs(d));
            mask[size_t(y * side + x) * 2] = alpha > 0.0 ? 255 : 0;
            mask[size_t(y * side + x) * 2 + 1] = uint8_t(alpha * 255.0);
        }
    }
    return mask;
}

// A set kept packed and compressed, by packImages after a read or straight from the read, keeps the blocks
// that compress (the ring) compressed and the others packed or as they are, and gives back the same pixels,
// the same scaled copies and the same file as a plain read; packing its layers later keeps the compressed
// blocks as they are.
TEST(ImageSetTest, CompressedKeptImagesGiveBackTheSamePixels)
{
    CImageSet source;
    ASSERT_TRUE(
        source.setImage(0, imageOf({rawLayer(96, 96, 2, ringMask(96)), rawLayer(1, 3, 1, {0, 128, 255})})));
    Bytes noise(20 * 20 * 2);
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = uint8_t(1 + (i * 97 + i / 7) % 251);
    ASSERT_TRUE(source.setImage(1, imageOf({rawLayer(20, 20, 2, noise)})));
    const Bytes file = written(source);
    CImageSet plain;
    ASSERT_EQ(readFrom(plain, file), "");
    CImageSet packedOnly;
    packedOnly.keepImagesPacked(true);
    ASSERT_EQ(readFrom(packedOnly, file), "");
    for (bool onRead : {false, true})
    {
        SCOPED_TRACE(onRead ? "compressed on read" : "packImages after the read");
        CImageSet set;
        set.keepImagesPacked(onRead, true);
        ASSERT_EQ(readFrom(set, file), "");
        ASSERT_TRUE(set.packImages(true));
        EXPECT_EQ(set.builtImageCount(), 0);
        const CImageLayer& ring = *set.image(0)->layer(0);
        EXPECT_TRUE(ring.isPacked());
        EXPECT_TRUE(ring.isCompressed());
        EXPECT_LT(ring.pixels().length, packedOnly.image(0)->layer(0)->pixels().length);
        EXPECT_FALSE(set.image(0)->layer(1)->isCompressed()); // three bytes do not pack
        EXPECT_FALSE(set.image(1)->layer(0)->isPacked());     // nor does noise without zeros
        EXPECT_FALSE(set.image(1)->layer(0)->isCompressed());
        expectSameImages(plain, set, {0, 1});
        EXPECT_EQ(written(set), file);
        ASSERT_TRUE(set.packLayers());
        EXPECT_TRUE(set.image(0)->layer(0)->isCompressed());
        expectSameImages(plain, set, {0, 1});
        EXPECT_EQ(written(set), file);
    }
}

// A compressed block that does not give its packed bytes back makes no raw pixels and no scaled copy, as a
// packed block that does not unpack: a packed length beyond the raw bytes, none, a stream cut short, a
// stream that decodes to fewer bytes than its head says.
TEST(ImageSetTest, DamagedCompressedPixelsMakeNoCopy)
{
    const Bytes raw = ringMask(64);
    CImageLayer* source = rawLayer(64, 64, 2, raw);
    Bytes packed(raw.size());
    const int32_t packedLength = source->packedForm(packed.data());
    ASSERT_GT(packedLength, 0);
    Bytes compressed(size_t(CImageLayerData::compressedBytesFor(packedLength)));
    const int32_t length = CImageLayerData::compressedForm(packed.data(), packedLength, compressed.data(),
                                                           int64_t(compressed.size()));
    ASSERT_GT(length, 0);
    ASSERT_LT(length, packedLength);
    compressed.resize(size_t(length));
    delete source;

    struct Case
    {
        const char* name;
        std::function<void(Bytes&)> damage;
        bool comesBack;
    };
    const Case cases[] = {
        {"intact", [](Bytes&) {}, true},
        {"packed length beyond the raw bytes", [](Bytes& b) { b[0] = 0xFF, b[1] = 0xFF, b[2] = 0xFF; },
         false},
        {"no packed length", [](Bytes& b) { b[0] = b[1] = b[2] = b[3] = 0; }, false},
        {"stream cut short", [](Bytes& b) { b.resize(b.size() / 2); }, false},
        {"packed length one more", [](Bytes& b) { b[0] = uint8_t(b[0] + 1); }, false},
    };
    for (const Case& c : cases)
    {
        Bytes block = compressed;
        c.damage(block);
        CImageLayer* layer = rawLayer(64, 64, 2, raw);
        layer->borrowPixels(block.data(), int32_t(block.size()), true, true);
        ASSERT_TRUE(layer->isCompressed()) << c.name;
        CBuffer<uint8_t> scratch;
        const CImagePixels back = layer->rawPixels(scratch);
        if (c.comesBack)
        {
            ASSERT_EQ(back.length, int32_t(raw.size())) << c.name;
            EXPECT_EQ(Bytes(back.data, back.data + back.length), raw) << c.name;
            EXPECT_NE(layer->getScaledCopy(1.0), nullptr) << c.name;
        }
        else
        {
            EXPECT_EQ(back.data, nullptr) << c.name;
            EXPECT_EQ(layer->getScaledCopy(1.0), nullptr) << c.name;
        }
        delete layer;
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
    for (bool packed : {false, true})
    {
        for (const Case& c : cases)
        {
            CImageSet set;
            set.keepImagesPacked(packed);
            const std::string line = readFrom(set, setFile(c.payload));
            if (*c.message)
                EXPECT_NE(line.find(c.message), std::string::npos) << c.name << ": " << line;
            else
                EXPECT_EQ(line, "") << c.name;
            EXPECT_EQ(set.imageCount(), c.images) << c.name << " " << packed;
            EXPECT_EQ(set.ranges().count(), c.ranges) << c.name << " " << packed;
        }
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
        for (bool packed : {false, true})
        {
            CFont back;
            back.keepImagesPacked(packed);
            EXPECT_NE(readFrom(back, cut), "") << n;
            // Both with and without a data pointer.
            PlainInput plain(cut);
            CFont copied;
            copied.keepImagesPacked(packed);
            EXPECT_NE(firstLine(copied.read(plain)), "") << n;
        }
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
