// End to end in one process: the product's multiband correlation meter, built from the shared data set as the
// graph builds it, processes L = R, then L = -R, then silence; its records go through the real visualisation
// exchange to the fixture meter, which lights every band from the zero lamp to the top, to the bottom, then
// the zero lamp alone.
#include "CMemoryReader.h"
#include "CWriteSeqBuffer.h"
#include "LevelMeterProcessRun.h"
#include "LevelMeterViewSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

namespace zek::test
{
namespace
{

class LevelMeterProcess : public LevelMeterViewFixture
{
protected:
    // The correlation of each band at the end of each phase (L = R, L = -R, silence).
    std::vector<std::map<int32_t, double>> processPhases()
    {
        CObject* before = CObject::sharedObject();
        std::vector<std::map<int32_t, double>> phases = runCorrelationPhases();
        // The test tree's shared tree again.
        CObject::setSharedObject(before);
        return phases;
    }
};

void deliver(CVizExchange* exchange, const std::map<int32_t, double>& bands, double time)
{
    CWriteSeqBuffer out;
    EXPECT_EQ(errText(out.write(&time, 8)), "");
    const int32_t count = int32_t(bands.size());
    EXPECT_EQ(errText(out.write(&count, 4)), "");
    EXPECT_EQ(errText(out.writeString(CString("test.meter"))), "");
    for (const auto& [band, value] : bands)
    {
        CAudioVizDataMeter r;
        r.subIndex = band;
        r.time = time;
        r.value1 = r.value2 = value;
        EXPECT_EQ(errText(r.writeFrame(out)), "");
    }
    const int32_t end = 0;
    EXPECT_EQ(errText(out.write(&end, 4)), "");
    CBuffer<uint8_t> bytes;
    const int32_t size = out.getSize();
    EXPECT_EQ(errText(out.detachData(bytes)), "");
    CMemoryReader reader(bytes.data(), size);
    EXPECT_EQ(errText(exchange->onVizData(reader)), "");
}

TEST_F(LevelMeterProcess, ProcessingLightsTheBands)
{
    const std::vector<std::map<int32_t, double>> phases = processPhases();
    ASSERT_EQ(phases.size(), 3u);
    const double reads[3] = {1.0, -1.0, 0.0};
    for (size_t phase = 0; phase < 3; ++phase)
    {
        ASSERT_EQ(phases[phase].size(), 8u);
        for (const auto& [band, value] : phases[phase])
            EXPECT_NEAR(value, reads[phase], 1e-6) << "band " << band << " phase " << phase;
    }
    CLevelMeter* m = meterTree("1");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(paint(), "");
    ASSERT_EQ(m->lampCount, 25);
    const int32_t zero = 12;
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
    const std::vector<std::vector<int32_t>> expected[3] = {
        std::vector<std::vector<int32_t>>(8, range(zero, 24)),
        std::vector<std::vector<int32_t>>(8, range(0, zero)),
        std::vector<std::vector<int32_t>>(8, range(zero, zero)),
    };
    for (size_t phase = 0; phase < 3; ++phase)
    {
        SCOPED_TRACE(phase);
        deliver(exchange, phases[phase], 1.0 + 0.1 * double(phase));
        EXPECT_EQ(paint(), "");
        deliver(exchange, phases[phase], 1.05 + 0.1 * double(phase));
        EXPECT_EQ(paint(), "");
        EXPECT_EQ(litLamps(), expected[phase]);
    }
    // The host stops calling process: the meter dims 0.35 s after the last record.
    CLevelMeterListener* l = listenerOf(m);
    g_meterNow = 1.349;
    EXPECT_EQ(errText(l->onUpdateTimer()), "");
    EXPECT_EQ(paint(), "");
    EXPECT_EQ(litLamps(), expected[2]);
    g_meterNow = 1.35;
    EXPECT_EQ(errText(l->onUpdateTimer()), "");
    EXPECT_EQ(paint(), "");
    EXPECT_EQ(litLamps(), std::vector<std::vector<int32_t>>(8));
}

} // namespace
} // namespace zek::test
