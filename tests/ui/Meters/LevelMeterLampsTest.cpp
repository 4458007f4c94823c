// The level meter's lamps: the lamp geometry table, column widths, the exact lamp masks, the bar images in
// the zone colours, a single lamp, and the mirrored colour index.
#include "CImageLayer.h"
#include "CRuler.h"
#include "CViewColorSlots.h"
#include "LevelMeterViewSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace zek::test
{
namespace
{

class LevelMeterLampsTest : public LevelMeterViewFixture
{
protected:
    CRuler* scaleRulerOf() { return meterView ? meterView->scaleRuler() : nullptr; }
};

TEST_F(LevelMeterLampsTest, GeometryTable)
{
    const struct
    {
        const char* name;
        const char* scale;
        AttrList attrs;
        int width;
        int height;
        int32_t lampSize;
        int32_t lamps;
        int32_t partial;
        int32_t offset;
        double pixelStart;
        double pixelEnd;
    } cases[] = {
        {"product at 200 %", "2", {}, 80, 100, 8, 25, 0, 0, 0.0, 0.0},
        {"level, partial last lamp",
         "1",
         {{"is-zerobase", "false"}, {"lamp-size", "8"}},
         80,
         100,
         8,
         13,
         4,
         0,
         4.0,
         99.0},
        {"zero-based, 11 lamps", "1", {{"lamp-size", "8"}}, 80, 100, 8, 11, 0, -6, 6.0, 93.0},
        {"zero-based, inverted",
         "1",
         {{"lamp-size", "8"}, {"is-inverted", "true"}},
         80,
         100,
         8,
         11,
         0,
         6,
         6.0,
         93.0},
        {"flat zero-based, even length", "1", {{"is-flat", "true"}}, 80, 100, 1, 99, 0, 0, 1.0, 99.0},
        {"flat, even length",
         "1",
         {{"is-flat", "true"}, {"is-zerobase", "false"}},
         80,
         100,
         1,
         100,
         0,
         0,
         0.0,
         99.0},
        {"horizontal level",
         "1",
         {{"is-vertical", "false"}, {"is-zerobase", "false"}, {"lamp-size", "8"}},
         100,
         40,
         8,
         13,
         4,
         0,
         95.0,
         0.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CLevelMeter* m = meterTree(c.scale, c.attrs, c.width, c.height);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(errText(m->updateLamps()), "");
        EXPECT_EQ(m->isVertical ? m->lampImageHeight : m->lampImageWidth, c.lampSize);
        EXPECT_EQ(m->lampCount, c.lamps);
        EXPECT_EQ(m->partialLampSize, c.partial);
        EXPECT_EQ(m->zeroLampOffset, c.offset);
        if (std::string(c.name) != "product at 200 %")
        {
            ASSERT_NE(scaleRulerOf(), nullptr);
            EXPECT_DOUBLE_EQ(scaleRulerOf()->scale.pixelStart, c.pixelStart);
            EXPECT_DOUBLE_EQ(scaleRulerOf()->scale.pixelEnd, c.pixelEnd);
        }
        mwin->rootView()->release();
        mwin = nullptr;
    }
}

TEST_F(LevelMeterLampsTest, InvalidLampHeight)
{
    for (const char* size : {"0.2", "0", "-4", "nan", "inf"})
    {
        SCOPED_TRACE(size);
        CLevelMeter* m = meterTree("1");
        ASSERT_NE(m, nullptr);
        freeError(m->setAttrFromText(CString("lamp-size"), CString(size), true));
        const int32_t lamps = m->lampCount;
        EXPECT_NE(errText(m->updateLamps()).find("Invalid lamp height."), std::string::npos);
        EXPECT_EQ(m->lampCount, lamps);
        // From the prepare step it is logged and the frame goes on with the previous layout.
        m->isLayoutChanged = true;
        EXPECT_EQ(paint(), "");
        EXPECT_EQ(m->lampCount, lamps);
        mwin->setSurface(nullptr, false);
        surface.reset();
        mwin->rootView()->release();
        mwin = nullptr;
    }
}

TEST_F(LevelMeterLampsTest, ThreeColumnsIn100Pixels)
{
    CLevelMeter* m = meterTree("1", {{"lamp-size", "8"}}, 100, 100, "3");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(paint(), "");
    EXPECT_EQ(m->lampImageWidth, 33);
    ASSERT_EQ(m->columnWideFlags.count(), 3);
    EXPECT_EQ(std::vector<int32_t>(m->columnWideFlags.begin(), m->columnWideFlags.end()),
              (std::vector<int32_t>{0, 1, 0}));
    EXPECT_EQ(m->lampImage(1)->width(), 34);
    EXPECT_EQ(m->barImage(1)->width(), 34);
    int32_t x = 0;
    int32_t y = 0;
    std::vector<int32_t> starts;
    for (int32_t j = 0; j < 3; ++j)
    {
        m->getLampPosition(j, -999, false, x, y);
        starts.push_back(x);
    }
    EXPECT_EQ(starts, (std::vector<int32_t>{0, 33, 67}));
}

TEST_F(LevelMeterLampsTest, LampMasks)
{
    CLevelMeter* m = meterTree("1", {{"is-zerobase", "false"}});
    ASSERT_NE(m, nullptr);
    constexpr uint32_t F0 = 0xF0F0F0, A0 = 0xA0A0A0, G = 0x646464, W = 0xFFFFFF, C0 = 0xC0C0C0;
    auto g = [](uint32_t v) { return v * 0x10101u; };
    // Rows of the mask one after the other; a row is its pixel repeated, or edge, inside x (w - 2), edge.
    auto rows = [](std::initializer_list<std::vector<uint32_t>> parts)
    {
        std::vector<uint32_t> out;
        for (const auto& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    auto fill = [](int32_t n, uint32_t v) { return std::vector<uint32_t>(size_t(n), v); };
    auto body = [](int32_t w, uint32_t edge, uint32_t inside)
    {
        std::vector<uint32_t> row(size_t(w), inside);
        row.front() = row.back() = edge;
        return row;
    };
    const struct
    {
        const char* name;
        bool vertical;
        bool flat;
        int32_t columnWidth;
        int32_t lampSize;
        std::vector<uint32_t> pixels;
    } cases[] = {
        {"1 x 1", true, false, 1, 1, {G}},
        {"2 x 1", true, false, 2, 1, {G, G}},
        {"1 x 2", true, false, 1, 2, {F0, G}},
        {"2 x 2", true, false, 2, 2, {A0, A0, G, G}},
        {"3 x 3", true, false, 3, 3, {G, G, G, A0, W, A0, A0, C0, A0}},
        {"3 x 8", true, false, 3, 8, {G,  G,      G,  A0, g(255), A0, A0, g(245), A0, A0, g(234), A0,
                                      A0, g(224), A0, A0, g(213), A0, A0, g(202), A0, A0, g(192), A0}},
        {"8 x 2", true, false, 8, 2, {A0, W, W, W, W, W, W, A0, G, G, G, G, G, G, G, G}},
        {"8 x 1", true, false, 8, 1, {G, G, G, G, G, G, G, G}},
        // The rest of the widths and heights 1, 2, 3 and 8: a width or height of 1 fills 0xF0, a width under
        // 3 leaves no body, a height under 3 puts the gap at the bottom.
        {"1 x 3", true, false, 1, 3, {G, F0, F0}},
        {"1 x 8", true, false, 1, 8, rows({{G}, fill(7, F0)})},
        {"2 x 3", true, false, 2, 3, {G, G, A0, A0, A0, A0}},
        {"2 x 8", true, false, 2, 8, rows({{G, G}, fill(14, A0)})},
        {"3 x 1", true, false, 3, 1, {G, G, G}},
        {"3 x 2", true, false, 3, 2, {A0, W, A0, G, G, G}},
        {"8 x 3", true, false, 8, 3, rows({fill(8, G), body(8, A0, W), body(8, A0, C0)})},
        {"8 x 8", true, false, 8, 8,
         rows({fill(8, G), body(8, A0, g(255)), body(8, A0, g(245)), body(8, A0, g(234)), body(8, A0, g(224)),
               body(8, A0, g(213)), body(8, A0, g(202)), body(8, A0, g(192))})},
        {"horizontal 3 x 3", false, false, 3, 3, {A0, A0, G, W, C0, G, A0, A0, G}},
        {"horizontal 2 x 1", false, false, 1, 2, {F0, G}},
        {"flat 3 x 1", true, true, 3, 1, {A0, F0, A0}},
        {"flat 1 x 1", true, true, 1, 1, {A0}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        m->isVertical = c.vertical;
        m->isFlat = c.flat;
        m->lampImageWidth = 0;
        m->lampImageHeight = 0;
        ASSERT_EQ(errText(m->buildLampImage(c.columnWidth, c.lampSize, 0)), "");
        const CImageLayer* mask = m->lampImage(0);
        EXPECT_EQ(mask->channels(), 2);
        std::vector<uint32_t> got = layerPixels(*mask);
        EXPECT_EQ(got, c.pixels);
    }
}

TEST_F(LevelMeterLampsTest, BarImagesCarryTheLampColours)
{
    CLevelMeter* m = meterTree("1", {{"lamp-size", "8"}});
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(paint(), "");
    ASSERT_EQ(m->lampCount, 11);
    ASSERT_EQ(m->lampColors.count(), 11);
    const CImageLayer* bar = m->barImage(0);
    ASSERT_EQ(bar->width(), 10); // one of 8 columns
    ASSERT_EQ(bar->height(), 100);
    EXPECT_EQ(bar->channels(), 4);
    const std::vector<uint32_t> px = layerPixels(*bar);
    // Each lamp's brightest row (one below its gap row) in its middle column is the lamp colour itself.
    for (int32_t i = 0; i < 11; ++i)
    {
        const int32_t row = 100 - 8 * (i + 1) + 1;
        const CLevelMeterLampColor& c = m->lampColors[i];
        const uint32_t expected = uint32_t(std::lround(c.r * 255)) | uint32_t(std::lround(c.g * 255)) << 8 |
                                  uint32_t(std::lround(c.b * 255)) << 16;
        EXPECT_EQ(px[size_t(row) * 10 + 5], expected) << i;
    }
    // Zone colours: the range's ends (fractions 0 and 1) and the zones in between.
    CViewColorSlots* slots = m->colorSlots();
    auto zone = [&](int k)
    {
        const uint8_t* e = slots->getSlotColor(3 + k)->entry(255);
        return std::vector<double>{e[0] / 255.0, e[1] / 255.0, e[2] / 255.0};
    };
    auto colour = [&](int i)
    {
        const CLevelMeterLampColor& c = m->lampColors[i];
        return std::vector<double>{c.r, c.g, c.b};
    };
    EXPECT_EQ(colour(0), zone(2));  // below the red boundary: Zone3
    EXPECT_EQ(colour(10), zone(0)); // above the yellow boundary: Zone1
}

TEST_F(LevelMeterLampsTest, OneLampIsZone1)
{
    CLevelMeter* m = meterTree("1", {{"lamp-size", "8"}, {"is-zerobase", "false"}}, 80, 8);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(paint(), "");
    EXPECT_EQ(m->lampCount, 1);
    ASSERT_EQ(m->lampColors.count(), 1);
    const uint8_t* e = m->colorSlots()->getSlotColor(3)->entry(255);
    EXPECT_DOUBLE_EQ(m->lampColors[0].r, e[0] / 255.0);
    EXPECT_DOUBLE_EQ(m->lampColors[0].g, e[1] / 255.0);
    EXPECT_DOUBLE_EQ(m->lampColors[0].b, e[2] / 255.0);
}

TEST(LevelMeterZones, MirroredIndex)
{
    const int32_t z = 5;
    for (int32_t d = 1; d <= 5; ++d)
    {
        EXPECT_EQ(CLevelMeter::getZoneColorIndex(z, z - d, 11), z + d - 1) << d;
        EXPECT_EQ(CLevelMeter::getZoneColorIndex(z, z + d, 11), z + d - 1) << d;
    }
    EXPECT_EQ(CLevelMeter::getZoneColorIndex(z, z, 11), 4);
    EXPECT_EQ(CLevelMeter::getZoneColorIndex(0, 0, 11), 0);
    EXPECT_EQ(CLevelMeter::getZoneColorIndex(5, 20, 11), 10); // capped at the last colour
}

} // namespace
} // namespace zek::test
