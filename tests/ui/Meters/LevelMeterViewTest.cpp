// The drawn level meter: its lamp geometry, lamp masks, bar images and colours, the paint list of level and
// density mode, a frame of the product's correlation meter painted headless, and a frame over the background
// cache against the same frame painted whole.
#include "CImageLayer.h"
#include "CMemoryReader.h"
#include "CWriteSeqBuffer.h"
#include "LevelMeterViewSupport.h"

#include <gtest/gtest.h>

namespace zek::test
{
namespace
{

class LevelMeterViewTest : public LevelMeterViewFixture
{
protected:
    // The correlation meter's 8 bands from -1 to +0.96.
    static void feedPattern(CLevelMeterListener* l, double time)
    {
        for (int b = 0; b < 8; ++b)
            feed(l, 0, b, -1.0 + b * 0.28, -1.0 + b * 0.28, 0, "test.meter", time);
    }
};

// The correlation meter painted in level and density mode.
class LevelMeterFrames : public LevelMeterViewTest, public testing::WithParamInterface<const char*>
{
};

TEST_P(LevelMeterFrames, ProductMeterMatchesItsGolden)
{
    const std::string scale = GetParam();
    const std::string percent = scale == "1" ? "100" : "175";
    for (const char* density : {"false", "true"})
    {
        SCOPED_TRACE(density);
        CLevelMeter* m = meterTree(scale.c_str(), {{"is-density-mode", density}});
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(paint(), "");
        CLevelMeterListener* l = listenerOf(m);
        ASSERT_EQ(l->bandCount(), 8);
        // The first record sizes the listener's channels (a new layout at the next frame), then a second of
        // records at 4 per second.
        feedPattern(l, 1.0);
        EXPECT_EQ(paint(), "");
        for (int step = 1; step <= 5; ++step)
            feedPattern(l, 1.0 + 0.25 * step);
        EXPECT_EQ(paint(), "");

        const std::string name = std::string("level-meter-") + (*density == 't' ? "density-" : "") + percent;
        EXPECT_TRUE(matchesGolden(image(), ZEK_METERS_GOLDENS, name));
        mwin->setSurface(nullptr, false);
        surface.reset();
        mwin->rootView()->release();
        mwin = nullptr;
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, LevelMeterFrames, testing::Values("1", "1.75"));

// A dynamic meter's frame painted over the restored background cache (its layers blended over the cache) has
// the bytes of the same frame painted whole, in level and density mode.
TEST_P(LevelMeterFrames, AFrameOverTheCacheMatchesAWholeRepaint)
{
    for (const char* density : {"false", "true"})
    {
        SCOPED_TRACE(density);
        CLevelMeter* m = meterTree(GetParam(), {{"is-density-mode", density}, {"is-dynamic", "1"}});
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(paint(), "");
        CLevelMeterListener* l = listenerOf(m);
        for (int step = 0; step <= 5; ++step)
        {
            feedPattern(l, 1.0 + 0.25 * step);
            EXPECT_EQ(paint(), "");
        }
        bool cached = false;
        for (CSectorMapCell* s : mwin->sectorMap()->sectors())
            cached = cached || !s->cachedViews.isEmpty();
        ASSERT_TRUE(cached) << "no background cache under the meter";
        const TestImage overCache = image();
        // The same frame without the cache: every sector painted whole.
        for (CSectorMapCell* s : mwin->sectorMap()->sectors())
            s->cachedViews.clear();
        CView* rootView = mwin->rootView();
        mwin->sectorMap()->invalidateRect(rootView->area()->totalRect(), rootView);
        EXPECT_EQ(paint(), "");
        const TestImage whole = image();
        ASSERT_EQ(overCache.width, whole.width);
        ASSERT_EQ(overCache.height, whole.height);
        EXPECT_TRUE(overCache.rgb == whole.rgb);
        mwin->setSurface(nullptr, false);
        surface.reset();
        mwin->rootView()->release();
        mwin = nullptr;
    }
}

// One "viz-data" reply of the audio side through the real exchange: the correlation module's record for each
// of the 8 bands (value and peak both the correlation), stamped at the reply's time.
void deliverCorrelation(CVizExchange* exchange, double correlation, double time)
{
    CWriteSeqBuffer out;
    EXPECT_EQ(errText(out.write(&time, 8)), "");
    const int32_t count = 8;
    EXPECT_EQ(errText(out.write(&count, 4)), "");
    EXPECT_EQ(errText(out.writeString(CString("test.meter"))), "");
    for (int32_t b = 0; b < 8; ++b)
    {
        CAudioVizDataMeter r;
        r.subIndex = b;
        r.time = time;
        r.value1 = r.value2 = correlation;
        EXPECT_EQ(errText(r.writeFrame(out)), "");
    }
    const int32_t end = 0;
    EXPECT_EQ(errText(out.write(&end, 4)), "");
    CBuffer<uint8_t> bytes;
    EXPECT_EQ(errText(out.detachData(bytes)), "");
    CMemoryReader reader(bytes.data(), out.getSize() > 0 ? out.getSize() : int32_t(bytes.capacity()));
    EXPECT_EQ(errText(exchange->onVizData(reader)), "");
}

// L = R, then L = -R, then silence, as the correlation module reports them, through the exchange: every band
// lit from the zero lamp to the top, then to the bottom, then the zero lamp alone; a stall dims the meter
// 0.35 s after the last record.
TEST_F(LevelMeterViewTest, EndToEndThroughTheExchange)
{
    CLevelMeter* m = meterTree("1");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(paint(), "");
    ASSERT_EQ(m->lampCount, 25);
    const int32_t zero = 12;
    // Which lamps of each column show exactly the bar image (drawn at full opacity).
    auto litLamps = [&]()
    {
        std::vector<std::vector<int32_t>> out(8);
        const std::vector<uint32_t> bar = layerPixels(*m->barImage(0));
        const CLayoutRect t = m->area()->totalRect();
        for (int32_t col = 0; col < 8; ++col)
            for (int32_t i = 0; i < m->lampCount; ++i)
            {
                const int32_t row = 100 - 4 * (i + 1) + 2;
                const int32_t x = int32_t(t.x) + col * 10 + 5;
                const int32_t y = int32_t(t.y) + row + m->zeroLampOffset;
                if ((pixelAt(x, y) & 0xFFFFFFu) == bar[size_t(row) * 10 + 5])
                    out[size_t(col)].push_back(i);
            }
        return out;
    };
    auto range = [](int32_t a, int32_t b)
    {
        std::vector<int32_t> out;
        for (int32_t i = a; i <= b; ++i)
            out.push_back(i);
        return out;
    };
    g_meterNow = 1.0;
    deliverCorrelation(exchange, 1.0, 1.0);
    EXPECT_EQ(paint(), "");
    deliverCorrelation(exchange, 1.0, 1.05);
    EXPECT_EQ(paint(), "");
    for (const auto& lamps : litLamps())
        EXPECT_EQ(lamps, range(zero, 24));
    deliverCorrelation(exchange, -1.0, 1.1);
    EXPECT_EQ(paint(), "");
    for (const auto& lamps : litLamps())
        EXPECT_EQ(lamps, range(0, zero));
    deliverCorrelation(exchange, 0.0, 1.15);
    EXPECT_EQ(paint(), "");
    for (const auto& lamps : litLamps())
        EXPECT_EQ(lamps, range(zero, zero));
    // Process calls stall: nothing arrives; the meter holds until 0.35 s after the last record.
    CLevelMeterListener* l = listenerOf(m);
    g_meterNow = 1.349;
    EXPECT_EQ(errText(l->onUpdateTimer()), "");
    EXPECT_EQ(paint(), "");
    for (const auto& lamps : litLamps())
        EXPECT_EQ(lamps, range(zero, zero));
    g_meterNow = 1.35;
    EXPECT_EQ(errText(l->onUpdateTimer()), "");
    EXPECT_EQ(paint(), "");
    for (const auto& lamps : litLamps())
        EXPECT_TRUE(lamps.empty());
}

// A window large enough that ten processors give the paint pass three tasks beside its own thread: four
// threads paint the meter's sectors, the same bytes as one.
TEST_F(LevelMeterViewTest, FourSectorThreadsPaintTheSameBytesAsOne)
{
    auto frame = [&](int32_t processors, int32_t& tasks)
    {
        CLevelMeter* m = meterTree("1.75", {}, 480, 380);
        EXPECT_NE(m, nullptr);
        surface = std::make_unique<CUIRecordingSurface>();
        mwin->setSurface(surface.get(), true);
        mwin->setProcessorCount(processors);
        feedPattern(listenerOf(m), 1.0);
        EXPECT_EQ(paint(), "");
        tasks = mwin->startedRenderTasks();
        TestImage out = image();
        mwin->setSurface(nullptr, false);
        surface.reset();
        mwin->rootView()->release();
        mwin = nullptr;
        return out;
    };
    int32_t alone = -1;
    int32_t parallel = -1;
    const TestImage a = frame(1, alone);
    const TestImage b = frame(10, parallel);
    EXPECT_EQ(alone, 0);
    EXPECT_EQ(parallel, 3);
    ASSERT_GT(a.width, 0);
    EXPECT_TRUE(a == b);
}

} // namespace
} // namespace zek::test
