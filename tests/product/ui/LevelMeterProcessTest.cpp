// End to end in one process: the product's multiband correlation meter, built from the shared data set as the
// graph builds it, processes L = R, then L = -R, then silence on a test instance; its collector's answers to
// the user interface's requests go through the real visualisation exchange to the fixture meter, which lights
// every band from the zero lamp to the top, to the bottom, then the zero lamp alone, and goes dark 0.35 s
// after the last record once the process calls stall. Its frames are compared with goldens, and four sector
// threads paint the same bytes as one.
#include "CMemoryReader.h"
#include "CResourceReader.h"
#include "LevelMeterProcessRun.h"
#include "LevelMeterViewSupport.h"

#include <gtest/gtest.h>

#include <functional>

namespace zek::test
{
namespace
{

class LevelMeterProcess : public LevelMeterViewFixture
{
protected:
    // The audio side's run, made once: the instance's shared tree stands in for the test's while it runs, and
    // the files the fixture reads are readable again afterwards.
    static const std::vector<CorrelationPhase>& phases()
    {
        static const std::vector<CorrelationPhase> made = []
        {
            CObject* before = CObject::sharedObject();
            std::vector<CorrelationPhase> run = runCorrelationPhases();
            CObject::setSharedObject(before);
            CResourceReader::setFileFallback(true);
            return run;
        }();
        return made;
    }
    static int32_t replyCount()
    {
        int32_t n = 0;
        for (const CorrelationPhase& p : phases())
            n += int32_t(p.replies.size());
        return n;
    }

    // The fixture meter at the scale (meterW x meterH unscaled), painted by the given processors, following
    // the test instance's source: every reply goes through the exchange, then the listener's timer ticks and
    // the window paints, an eighth of a second apart on the listeners' clock, the last reply at 1.0 s. atEnd
    // runs after each phase's last frame.
    CLevelMeter* play(const char* scale, int meterW, int meterH, int32_t processors,
                      const std::function<void(size_t)>& atEnd)
    {
        listenerVizName = kCorrelationVizName;
        CLevelMeter* m = meterTree(scale, {}, meterW, meterH);
        if (!m)
            return nullptr;
        surface = std::make_unique<CUIRecordingSurface>();
        mwin->setSurface(surface.get(), true);
        mwin->setProcessorCount(processors);
        EXPECT_EQ(paint(), "");
        idle = image();
        CLevelMeterListener* l = listenerOf(m);
        int32_t left = replyCount();
        for (size_t phase = 0; phase < phases().size(); ++phase)
        {
            for (const std::vector<uint8_t>& bytes : phases()[phase].replies)
            {
                g_meterNow = 1.0 - 0.125 * --left;
                CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
                EXPECT_EQ(errText(exchange->onVizData(reader)), "");
                EXPECT_EQ(errText(l->onUpdateTimer()), "");
                EXPECT_EQ(paint(), "");
            }
            atEnd(phase);
        }
        EXPECT_EQ(exchange->heldRecordCount(), 0);
        return m;
    }
    void close()
    {
        mwin->setSurface(nullptr, false);
        surface.reset();
        mwin->rootView()->release();
        mwin = nullptr;
    }
    // Which lamps of each of the 8 columns show exactly the bar image (drawn at full opacity), at 100 %.
    std::vector<std::vector<int32_t>> litLamps(CLevelMeter* m)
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
    }
    static std::vector<std::vector<int32_t>> everyColumn(int32_t first, int32_t last)
    {
        std::vector<int32_t> lamps;
        for (int32_t i = first; i <= last; ++i)
            lamps.push_back(i);
        return std::vector<std::vector<int32_t>>(8, lamps);
    }
    // The frames one above the other.
    static TestImage stacked(const std::vector<TestImage>& frames)
    {
        int32_t w = 0;
        int32_t h = 0;
        for (const TestImage& f : frames)
        {
            w = std::max(w, f.width);
            h += f.height;
        }
        TestImage out(w, h);
        int32_t y0 = 0;
        for (const TestImage& f : frames)
        {
            for (int32_t y = 0; y < f.height; ++y)
                std::copy(f.at(0, y), f.at(0, y) + size_t(f.width) * 3, out.at(0, y0 + y));
            y0 += f.height;
        }
        return out;
    }

    TestImage idle;
};

TEST_F(LevelMeterProcess, TheInstanceSendsEveryBandsCorrelationInEachPhase)
{
    ASSERT_EQ(phases().size(), 3u);
    const double reads[3] = {1.0, -1.0, 0.0};
    for (size_t phase = 0; phase < 3; ++phase)
    {
        SCOPED_TRACE(phase);
        EXPECT_GE(phases()[phase].replies.size(), 10u);
        ASSERT_EQ(phases()[phase].lastByBand.size(), 8u);
        for (const auto& [band, value] : phases()[phase].lastByBand)
            EXPECT_NEAR(value, reads[phase], 1e-6) << "band " << band;
    }
}

TEST_F(LevelMeterProcess, ProcessingLightsTheBandsAndAStallDimsThem)
{
    ASSERT_EQ(phases().size(), 3u);
    const int32_t zero = 12;
    const std::vector<std::vector<int32_t>> expected[3] = {everyColumn(zero, 24), everyColumn(0, zero),
                                                           everyColumn(zero, zero)};
    CLevelMeter* m = play("1", 80, 100, 1,
                          [&](size_t phase)
                          {
                              SCOPED_TRACE(phase);
                              ASSERT_EQ(meterView->lampCount, 25);
                              EXPECT_EQ(litLamps(meterView), expected[phase]);
                          });
    ASSERT_NE(m, nullptr);
    // The host stops calling process: the meter holds until 0.35 s after the last record, then shows what
    // it showed before any data.
    ASSERT_FALSE(idle == image());
    CLevelMeterListener* l = listenerOf(m);
    g_meterNow = 1.349;
    EXPECT_EQ(errText(l->onUpdateTimer()), "");
    EXPECT_EQ(paint(), "");
    EXPECT_EQ(litLamps(m), expected[2]);
    g_meterNow = 1.35;
    EXPECT_EQ(errText(l->onUpdateTimer()), "");
    EXPECT_EQ(paint(), "");
    EXPECT_EQ(litLamps(m), std::vector<std::vector<int32_t>>(8));
    EXPECT_TRUE(idle == image());
    close();
}

// The frames at the end of the three phases, one above the other, at each scale.
class LevelMeterProcessFrames : public LevelMeterProcess, public testing::WithParamInterface<const char*>
{
};

TEST_P(LevelMeterProcessFrames, MatchTheirGolden)
{
    const std::string scale = GetParam();
    std::vector<TestImage> frames;
    ASSERT_NE(play(scale.c_str(), 80, 100, 1, [&](size_t) { frames.push_back(image()); }), nullptr);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_TRUE(matchesGolden(stacked(frames), ZEK_METERS_GOLDENS,
                              std::string("level-meter-process-") + (scale == "1" ? "100" : "175")));
    close();
}

INSTANTIATE_TEST_SUITE_P(Scales, LevelMeterProcessFrames, testing::Values("1", "1.75"));

// A window large enough that ten processors give the paint pass three tasks beside its own thread: four
// threads paint each phase's frame with the same bytes as one.
TEST_F(LevelMeterProcess, FourSectorThreadsPaintWhatOneDoes)
{
    auto run = [&](int32_t processors, int32_t& tasks)
    {
        std::vector<TestImage> frames;
        EXPECT_NE(play("1.75", 480, 380, processors, [&](size_t) { frames.push_back(image()); }), nullptr);
        tasks = mwin ? mwin->startedRenderTasks() : -1;
        if (mwin)
            close();
        return frames;
    };
    int32_t alone = -1;
    int32_t parallel = -1;
    const std::vector<TestImage> a = run(1, alone);
    const std::vector<TestImage> b = run(10, parallel);
    EXPECT_EQ(alone, 0);
    EXPECT_EQ(parallel, 3);
    ASSERT_EQ(a.size(), 3u);
    ASSERT_EQ(b.size(), 3u);
    for (size_t phase = 0; phase < 3; ++phase)
    {
        EXPECT_GT(a[phase].width, 0);
        EXPECT_TRUE(a[phase] == b[phase]) << "phase " << phase;
    }
    // The phases differ: the frames show the data.
    EXPECT_FALSE(a[0] == a[1]);
    EXPECT_FALSE(a[1] == a[2]);
}

} // namespace
} // namespace zek::test
