// The drawn level meter: its lamp geometry, lamp masks, bar images and colours, the paint list of level and
// density mode, a frame of the product's correlation meter painted headless, and a frame over the background
// cache against the same frame painted whole.
#include "CImageLayer.h"
#include "LevelMeterViewSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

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

    // Expects the frame on screen, painted over the background cache, to have the bytes of the same frame
    // painted whole with every sector's cache dropped.
    void expectFrameOverTheCacheMatchesAWholeRepaint()
    {
        bool cached = false;
        for (CSectorMapCell* s : mwin->sectorMap()->sectors())
            cached = cached || !s->cachedViews.isEmpty();
        ASSERT_TRUE(cached) << "no background cache under the meter";
        const TestImage overCache = image();
        for (CSectorMapCell* s : mwin->sectorMap()->sectors())
            s->cachedViews.clear();
        CView* rootView = mwin->rootView();
        mwin->sectorMap()->invalidateRect(rootView->area()->totalRect(), rootView);
        EXPECT_EQ(paint(), "");
        const TestImage whole = image();
        ASSERT_EQ(overCache.width, whole.width);
        ASSERT_EQ(overCache.height, whole.height);
        EXPECT_TRUE(overCache.rgb == whole.rgb);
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
        expectFrameOverTheCacheMatchesAWholeRepaint();
        mwin->setSurface(nullptr, false);
        surface.reset();
        mwin->rootView()->release();
        mwin = nullptr;
    }
}

void deliverCorrelation(CVizExchange* exchange, double correlation, double time)
{
    deliverBands(exchange, std::vector<double>(8, correlation), time);
}

// Frame after frame of the dynamic meter painted over the background cache, each group of them ending in a
// frame with the bytes of the same state painted whole: levels rising and falling, held, one band stalling
// until it expires and coming back, and the meter's range changed.
TEST_P(LevelMeterFrames, FramesOverTheCacheMatchWholeRepaintsThroughASequence)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const char* density : {"false", "true"})
    {
        SCOPED_TRACE(density);
        // A size that the 8 columns and the 4-unit lamps do not divide.
        CLevelMeter* m = meterTree(GetParam(), {{"is-density-mode", density}, {"is-dynamic", "1"}}, 83, 97);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(paint(), "");
        CLevelMeterListener* l = listenerOf(m);
        double time = 1.0;
        g_meterNow = time;
        auto spread = [](double from, double step)
        {
            std::vector<double> v(8);
            for (size_t b = 0; b < v.size(); ++b)
                v[b] = std::fmax(-1.0, std::fmin(1.0, from + step * double(b)));
            return v;
        };
        auto frame = [&](const std::vector<double>& bands)
        {
            time += 0.05;
            g_meterNow = time;
            deliverBands(exchange, bands, time);
            EXPECT_EQ(errText(l->onUpdateTimer()), "");
            EXPECT_EQ(paint(), "");
        };
        auto matchesWhole = [&](const char* what)
        {
            SCOPED_TRACE(what);
            // The list the frame drew (kept from an earlier frame when nothing it follows changed) is the
            // one built afresh from the same state.
            std::vector<CLevelMeterPaintItem> drawn;
            for (int32_t i = 0; i < m->paintItemCount(); ++i)
                drawn.push_back(m->paintItem(i));
            m->buildPaintItems();
            ASSERT_EQ(int32_t(drawn.size()), m->paintItemCount());
            for (int32_t i = 0; i < m->paintItemCount(); ++i)
            {
                const CLevelMeterPaintItem& a = drawn[size_t(i)];
                const CLevelMeterPaintItem& b = m->paintItem(i);
                EXPECT_TRUE(a.opacity == b.opacity && a.image == b.image && a.color == b.color &&
                            a.hasRegion == b.hasRegion && a.imagePos[0] == b.imagePos[0] &&
                            a.imagePos[1] == b.imagePos[1] && a.regionRect[0] == b.regionRect[0] &&
                            a.regionRect[1] == b.regionRect[1] && a.regionRect[2] == b.regionRect[2] &&
                            a.regionRect[3] == b.regionRect[3])
                    << "item " << i;
            }
            expectFrameOverTheCacheMatchesAWholeRepaint();
        };
        frame(spread(-1.0, 0.0));
        frame(spread(-1.0, 0.0));
        for (int step = 0; step <= 8; ++step)
            frame(spread(-1.0 + 0.2 * step, 0.05));
        matchesWhole("rising");
        for (int step = 8; step >= 0; --step)
            frame(spread(-0.9 + 0.2 * step, -0.07));
        matchesWhole("falling");
        const std::vector<double> held = spread(-0.8, 0.23);
        for (int step = 0; step < 3; ++step)
            frame(held);
        matchesWhole("held");
        // Band 5 sends nothing: after 0.35 s it expires and its column shows an earlier band's data.
        std::vector<double> without = held;
        without[5] = nan;
        for (int step = 0; step < 9; ++step)
            frame(without);
        EXPECT_FALSE(l->bandHasData[5]);
        matchesWhole("band 5 expired");
        frame(held);
        EXPECT_TRUE(l->bandHasData[5]);
        matchesWhole("band 5 back");
        // Fewer bands, then all of them again: the columns move, and pixels drawn by the frame before are
        // drawn by none now.
        l->setBandCount(5, true);
        frame(held);
        frame(held);
        matchesWhole("five bands");
        l->setBandCount(8, true);
        frame(held);
        frame(held);
        matchesWhole("eight bands again");
        CObject* range = ui->findObject(CString("ui.range"));
        ASSERT_NE(range, nullptr);
        EXPECT_EQ(errText(range->setAttrFromText(CString("min"), CString("-0.5"), true)), "");
        frame(held);
        frame(held);
        matchesWhole("range -0.5 .. 1");
        frame(spread(0.9, -0.2));
        matchesWhole("after the range change");
        EXPECT_EQ(errText(range->setAttrFromText(CString("min"), CString("-1"), true)), "");
        frame(held);
        frame(held);
        matchesWhole("range back to -1 .. 1");
        // The value ruler's mapping alone: the ruler follows another range, the meter's range the same.
        build(ui, "ui:min-max", "ruler-range", {{"min", "-0.5"}, {"max", "1"}, {"scale-power", "1"}});
        CRuler* ruler = m->scaleRuler();
        ASSERT_NE(ruler, nullptr);
        EXPECT_EQ(errText(ruler->setAttrFromText(CString("min-max"), CString("ui.ruler-range"), true)), "");
        frame(held);
        frame(held);
        matchesWhole("the ruler on another range");
        EXPECT_EQ(errText(ruler->setAttrFromText(CString("min-max"), CString("ui.range"), true)), "");
        frame(held);
        frame(held);
        matchesWhole("the ruler on the meter's range");
        // A lamp colour, then the meter's box disabled and enabled, each under held levels.
        auto* zone = dynamic_cast<CDynamicColor*>(ui->findObject(CString("ui.palette.LevelMeterZone2")));
        ASSERT_NE(zone, nullptr);
        EXPECT_EQ(errText(zone->setAttrFromText(CString("tone"), CString("2040e0"), true)), "");
        EXPECT_EQ(errText(zone->update()), "");
        frame(held);
        matchesWhole("a zone colour changed");
        CView* box = m->parentAsView();
        EXPECT_EQ(errText(box->setAttrFromText(CString("is-disabled"), CString("true"), true)), "");
        frame(held);
        matchesWhole("disabled");
        EXPECT_EQ(errText(box->setAttrFromText(CString("is-disabled"), CString("false"), true)), "");
        frame(held);
        matchesWhole("enabled");
        EXPECT_EQ(errText(zone->setAttrFromText(CString("tone"), CString("e0d020"), true)), "");
        EXPECT_EQ(errText(zone->update()), "");
        mwin->setSurface(nullptr, false);
        surface.reset();
        mwin->rootView()->release();
        mwin = nullptr;
    }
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
