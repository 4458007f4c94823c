// The product's rulers and grid beside a 40 x 150 ruled view (range -1 .. 1), painted by the real renderer:
// on the X11 fixture's server at 100 % and 175 % against PNG goldens (goldens/), and with four sector
// threads against one.
#include "CGraphLogLines.h"
#include "CSectorMap.h"
#include "CUIRecordingPlatform.h"
#include "CValueList.h"
#include "MetersTestSupport.h"
#include "TestXServer.h"
#include "X11HostFixture.h"

#include <gtest/gtest.h>

#include <memory>

namespace zek::test
{
namespace
{

CTestXServer g_server;

class MetersPixels : public MetersFixture
{
protected:
    // The product's two rulers with their label areas and the grid over the meter, at the scale.
    CWindowRenderer* productTree(const char* scale, int width = 120, int height = 200)
    {
        auto* freqs = dynamic_cast<CValueList*>(build(ui, "ui:value-list-manual", "freqs"));
        CStringList titles;
        for (const char* t : {"20", "200", "2k", "20k"})
            titles.add(CString(t));
        EXPECT_EQ(errText(freqs->setValues(titles)), "");
        AttrList scaleRuler = scaleRulerAttrs();
        AttrList freqRuler = freqRulerAttrs();
        CWindowRenderer* window =
            tree(scale, {{"ruler-scale", scaleRuler}, {"ruler-corr-freqs", freqRuler}}, true, width, height);
        if (!window)
            return nullptr;
        buildWith(boxOf(window), "ui:graph-log-lines", "grid",
                  {{"placement", "overlay"},
                   {"alignment-h", "left"},
                   {"alignment-v", "top"},
                   {"outer-border", "L34 T0"},
                   {"width", "40"},
                   {"height", "150"},
                   {"gain-step", "3"},
                   {"line-color", "Accent"},
                   {"ruler-gain", "^ruler-scale"}},
                  nullptr, [](CObject*) {});
        EXPECT_EQ(errText(window->rootView()->updateViewArea()), "");
        EXPECT_EQ(errText(window->rootView()->updateViewArea()), "");
        return window;
    }
};

class MetersX11 : public X11HostFixture<MetersPixels>, public testing::WithParamInterface<const char*>
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(g_server.start()) << "Xvfb could not be started"; }
    static void TearDownTestSuite() { g_server.stop(); }
    void SetUp() override
    {
        MetersPixels::SetUp();
        openHost(g_server, 600, 600);
    }
};

TEST_P(MetersX11, ProductRulersAndGridMatchTheirGolden)
{
    const std::string scale = GetParam();
    CWindowRenderer* window = productTree(scale.c_str());
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(openEmbedded(window));
    XSync(display, False);
    const TestImage shown =
        captureWindow(display, Window(x11Surface->windowId()), 0, 0, int32_t(window->widthInPoints()),
                      int32_t(window->heightInPoints()));
    EXPECT_TRUE(
        matchesGolden(shown, ZEK_METERS_GOLDENS, "rulers-" + std::string(scale == "1" ? "100" : "175")));
    EXPECT_TRUE(forwarder.errors.empty()) << forwarder.errors.front();
}

INSTANTIATE_TEST_SUITE_P(Scales, MetersX11, testing::Values("1", "1.75"));

// The sector bitmaps' visible pixels.
std::vector<uint32_t> pixels(CWindowRenderer* w)
{
    std::vector<uint32_t> out;
    for (CSectorMapCell* s : w->sectorMap()->sectors())
        for (int32_t y = 0; y < s->height; ++y)
            out.insert(out.end(), s->bitmap->row(y), s->bitmap->row(y) + s->width);
    return out;
}

std::string paint(CWindowRenderer* w)
{
    CAttrMap args;
    args.findOrInsertChars("x")->setDouble(0);
    args.findOrInsertChars("y")->setDouble(0);
    args.findOrInsertChars("width")->setDouble(2000);
    args.findOrInsertChars("height")->setDouble(2000);
    return firstLine(w->runEvent(CString("paint"), &args));
}

// A window large enough (two full layers of 1000 x 800) that ten processors give the pass three tasks
// beside its own thread: four threads paint the sectors, the same bytes as one.
TEST_F(MetersPixels, FourSectorThreadsPaintTheSameBytesAsOne)
{
    auto frame = [&](int32_t processors, int32_t& tasks)
    {
        CWindowRenderer* w = productTree("1.75", 1000 / 1.75, 800 / 1.75);
        EXPECT_NE(w, nullptr);
        CUIRecordingSurface surface;
        w->setSurface(&surface, true);
        w->setProcessorCount(processors);
        EXPECT_EQ(paint(w), "");
        tasks = w->startedRenderTasks();
        std::vector<uint32_t> out = pixels(w);
        w->setSurface(nullptr, false);
        w->rootView()->release();
        ui->findObject(CString("ui.freqs"))->release();
        return out;
    };
    int32_t alone = -1;
    int32_t parallel = -1;
    const std::vector<uint32_t> a = frame(1, alone);
    const std::vector<uint32_t> b = frame(10, parallel);
    EXPECT_EQ(alone, 0);
    EXPECT_EQ(parallel, 3);
    ASSERT_FALSE(a.empty());
    EXPECT_TRUE(a == b);
}

// The pixel at window (x, y) from the sector bitmaps.
uint32_t pixelAt(CWindowRenderer* w, int32_t x, int32_t y)
{
    for (CSectorMapCell* s : w->sectorMap()->sectors())
        if (x >= s->windowX && x < s->windowX + s->width && y >= s->windowY && y < s->windowY + s->height)
            return s->bitmap->row(y - s->windowY)[x - s->windowX];
    return 0;
}

// Inward hairlines all start 3 pixels from the edge; outward ones all end where the end hairlines end.
TEST_F(MetersPixels, HairlinesInwardAndOutward)
{
    for (const char* inward : {"true", "false"})
    {
        SCOPED_TRACE(inward);
        AttrList attrs = scaleRulerAttrs();
        for (auto& a : attrs)
            if (std::string(a.first) == "is-hairline-inward")
                a.second = inward;
        CWindowRenderer* w = tree("1", {{"ruler", attrs}});
        ASSERT_NE(w, nullptr);
        CUIRecordingSurface surface;
        w->setSurface(&surface, true);
        w->setProcessorCount(1);
        ASSERT_EQ(paint(w), "");
        // The end hairline at the top (anchor 50, 10) covers 46 ... 39; the minor one at 0.875 (anchor 50,
        // 19) is 4 long.
        const uint32_t ink = pixelAt(w, 46, 10);
        EXPECT_EQ(pixelAt(w, 39, 10), ink);
        EXPECT_NE(pixelAt(w, 38, 10), ink);
        EXPECT_NE(pixelAt(w, 47, 10), ink);
        const bool in = std::string(inward) == "true";
        for (int x = 38; x <= 47; ++x)
        {
            const bool covered = in ? x <= 46 && x >= 43 : x <= 42 && x >= 39;
            EXPECT_EQ(pixelAt(w, x, 19) == ink, covered) << x;
        }
        w->setSurface(nullptr, false);
        w->rootView()->release();
    }
}
} // namespace
} // namespace zek::test
