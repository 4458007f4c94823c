// The scaled-layer cache: queued and cached draws, the estimates, the task count table, the prepare pass on
// the painting thread alone and with workers (the same pixels either way), and copies keyed by serial.
#include "CColor.h"
#include "CImageLayer.h"
#include "CLinearBitmap.h"
#include "CScaledLayerCache.h"
#include "ObjectTestSupport.h"

#include <memory>
#include <vector>

using namespace zek;
using namespace zek::test;

namespace
{

// An encoded 1-channel layer of w x h at scale 1 whose pixels follow seed.
std::unique_ptr<CImageLayer> makeLayer(int32_t w, int32_t h, int seed)
{
    std::vector<uint8_t> raw(size_t(w) * size_t(h));
    for (size_t i = 0; i < raw.size(); ++i)
        raw[i] = uint8_t((i * 7 + size_t(seed) * 31 + i / size_t(w) * 13) % 251);
    auto layer = std::make_unique<CImageLayer>();
    EXPECT_EQ(firstLine(layer->setup(0, w, h, 0, 0, 0, 0, 0, 1, 100, nullptr, 0, 1.0, 0.0)), "");
    EXPECT_EQ(firstLine(layer->encodePixels(raw.data(), 8)), "");
    return layer;
}

class ScaledLayers : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(color.setTone(200, 100, 50, 0.5, 1.0, 0.0)); }
    CColor color;
};

TEST_F(ScaledLayers, TheTaskCountIsTheFewestOfLayersLessOneWorkersAndTheRoundedLoad)
{
    struct Case
    {
        int32_t pending, workers;
        double load;
        int32_t tasks;
    };
    const Case cases[] = {
        {1, 8, 1e9, 0}, {5, 8, 2.45 / 1.25e-6, 2}, {5, 8, 399999, 0}, {5, 8, 400000, 1},
        {5, 8, 1e9, 4}, {20, 3, 1e9, 3},           {5, 0, 1e9, 0},    {3, 8, 2.5 / 1.25e-6, 2},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(CScaledLayerCache::taskCount(c.pending, c.workers, c.load), c.tasks)
            << c.pending << " " << c.workers << " " << c.load;
    }
}

TEST_F(ScaledLayers, DrawsQueueOncePerLayerAndCountEveryDraw)
{
    auto layer = makeLayer(100, 50, 1);
    int64_t pixels = 0, work = 0;
    CScaledLayerCache::drawEstimate(*layer, 1.0, pixels, work);
    EXPECT_EQ(pixels, 5000);
    EXPECT_EQ(work, 0);
    CScaledLayerCache::drawEstimate(*layer, 1.5, pixels, work);
    EXPECT_EQ(pixels, 150 * 75);
    EXPECT_EQ(work, 150 * 75);

    CScaledLayerCache cache;
    CImageLayerDrawSource a, b;
    cache.prepareLayerDrawSource(a, *layer, color, false, 1.0, 1.5);
    cache.prepareLayerDrawSource(b, *layer, color, false, 0.5, 1.5);
    EXPECT_EQ(cache.bucketCount(), 1);
    EXPECT_EQ(cache.pendingCount(1.5), 1);
    EXPECT_EQ(cache.pixelEstimate(1.5), 2 * 150 * 75);
    EXPECT_EQ(cache.workEstimate(1.5), 2 * 150 * 75);
    EXPECT_EQ(a.layer, nullptr); // waiting for the copy

    cache.runPrepareTasks(8);
    EXPECT_EQ(cache.startedTasks(), 0); // one pending layer starts none
    EXPECT_EQ(cache.pendingCount(1.5), 0);
    EXPECT_EQ(cache.pixelEstimate(1.5), 0);
    const CImageLayer* copy = layer->getScaledCopy(1.5);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(a.layer, copy);
    EXPECT_EQ(b.layer, copy);
    EXPECT_GT(a.alpha, b.alpha);

    // The next frame finds the copy: completed at once, nothing queued.
    CImageLayerDrawSource c;
    cache.prepareLayerDrawSource(c, *layer, color, false, 1.0, 1.5);
    EXPECT_EQ(c.layer, copy);
    EXPECT_EQ(cache.pendingCount(1.5), 0);
    // The layer's own scale is queued too, and counts its pixels only.
    cache.prepareLayerDrawSource(c, *layer, color, false, 1.0, 1.0);
    EXPECT_EQ(cache.bucketCount(), 2);
    EXPECT_EQ(cache.pendingCount(1.0), 1);
    EXPECT_EQ(cache.pixelEstimate(1.0), 5000);
    EXPECT_EQ(cache.workEstimate(1.0), 0);
    cache.runPrepareTasks(0);
    EXPECT_EQ(c.layer, layer.get());
}

TEST_F(ScaledLayers, WorkersAndThePaintingThreadMakeTheSamePixels)
{
    // Five layers of a frame at total scale 2, prepared by this thread alone and with up to 8 workers, each
    // time from new layers, then drawn: the bitmaps match byte for byte.
    auto frame = [&](int32_t workers, int32_t& tasks)
    {
        std::vector<std::unique_ptr<CImageLayer>> layers;
        for (int i = 0; i < 5; ++i)
            layers.push_back(makeLayer(120, 90, i));
        CScaledLayerCache cache;
        std::vector<CImageLayerDrawSource> records(5);
        for (int i = 0; i < 5; ++i)
            cache.prepareLayerDrawSource(records[size_t(i)], *layers[size_t(i)], color, false, 0.8, 2.0);
        cache.runPrepareTasks(workers);
        tasks = cache.startedTasks();
        CLinearBitmap bitmap;
        EXPECT_EQ(firstLine(bitmap.resize(240, 900, true)), "");
        for (int i = 0; i < 5; ++i)
            bitmap.drawLayer(records[size_t(i)], 0, i * 180, CPixelRect{0, 0, 240, 900});
        return std::vector<uint32_t>(bitmap.pixels(), bitmap.pixels() + 240 * 900);
    };
    int32_t alone = -1, parallel = -1;
    const std::vector<uint32_t> a = frame(0, alone);
    const std::vector<uint32_t> b = frame(8, parallel);
    EXPECT_EQ(alone, 0);
    EXPECT_EQ(parallel, 4); // five layers: four tasks beside this thread
    EXPECT_TRUE(a == b);
    EXPECT_NE(std::count(a.begin(), a.end(), a[0]), long(a.size())); // something was drawn
}

TEST_F(ScaledLayers, AFreedLayersCopyNeverAnswersALayerAtTheSameAddress)
{
    CScaledLayerCache cache;
    CImageLayerDrawSource record;
    auto* first = new CImageLayer();
    ASSERT_EQ(firstLine(first->setup(0, 10, 10, 0, 0, 0, 0, 0, 1, 100, nullptr, 0, 1.0, 0.0)), "");
    std::vector<uint8_t> raw(100, 200);
    ASSERT_EQ(firstLine(first->encodePixels(raw.data(), 8)), "");
    const uint64_t oldSerial = first->serial();
    cache.prepareLayerDrawSource(record, *first, color, false, 1.0, 2.0);
    cache.runPrepareTasks(0);
    EXPECT_TRUE(cache.hasCopy(2.0, oldSerial));
    // The layer's pixels change: a new serial, so the old copy is not handed out for the new content.
    ASSERT_EQ(firstLine(first->encodePixels(raw.data(), 8)), "");
    EXPECT_NE(first->serial(), oldSerial);
    cache.prepareLayerDrawSource(record, *first, color, false, 1.0, 2.0);
    EXPECT_EQ(cache.pendingCount(2.0), 1);
    cache.runPrepareTasks(0);
    EXPECT_EQ(record.layer, first->getScaledCopy(2.0));
    delete first;
    // Another layer, possibly at the same address, is queued for its own copy.
    auto second = makeLayer(10, 10, 3);
    cache.prepareLayerDrawSource(record, *second, color, false, 1.0, 2.0);
    EXPECT_EQ(cache.pendingCount(2.0), 1);
    cache.runPrepareTasks(0);
    EXPECT_EQ(record.layer, second->getScaledCopy(2.0));
}

} // namespace
