// The renderer on the X11 fixture: the views' painted trees (the view class's golden cases) in a window
// embedded in a host window on the fixture's server. The test opens the surface with the X11 platform (in
// place of the one content-ready opened) and hands it to the renderer, which hands the connection, window and
// GC to its sector bitmaps; the server's Expose runs the first paint. What the server then shows matches the
// views' goldens at 100 % and this room's at 175 %, and the sector bitmaps in memory pixel for pixel; a
// palette change reaches the screen through a render tick; a window of several sectors shows each one at its
// place, at both scales; a paint asked for less than it rendered still puts every sector it rendered; a look
// morph driven by render ticks shows each tick's look, as a window without a surface paints it.
#include "CDataSetLoader.h"
#include "CDynamicColor.h"
#include "CResourceReader.h"
#include "CSectorMap.h"
#include "CViewStateData.h"
#include "EventWait.h"
#include "TestXServer.h"
#include "UIListsCreators.h"
#include "UIResourcesCreators.h"
#include "UIStylesCreators.h"
#include "ViewsPaintSupport.h"
#include "WindowsTestSupport.h"
#include "X11HostFixture.h"

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>

using namespace zek;
using namespace zek::test;

namespace
{

CTestXServer g_server;

const CCreatorEntry kX11PaintCreators[] = {
    {"test:closer", &CObject::create, &CObject::initClassInfo},
    {"test:paint-view", &CTestPaintView::create, &CView::initClassInfo},
    {nullptr, nullptr, nullptr},
};

struct PaintCase
{
    const char* golden;
    int width;
    int height;
    std::vector<std::pair<const char*, const char*>> view;
    bool morph = false;
};

const std::vector<PaintCase>& paintCases()
{
    static const std::vector<PaintCase> cases = {
        {"view-tiled",
         32,
         8,
         {{"width", "32"},
          {"height", "8"},
          {"color-slots", ".|.|/Mark"},
          {"test-image", "0"},
          {"test-tile-h", "true"},
          {"test-x", "29"},
          {"test-region", "1"}}},
        {"view-opacity",
         32,
         24,
         {{"width", "24"},
          {"height", "16"},
          {"opacity", "0.5"},
          {"color-slots", "/Accent|.|/Mark"},
          {"test-image", "0"}}},
        {"view-morph",
         32,
         24,
         {{"width", "24"},
          {"height", "16"},
          {"opacity", "0.5"},
          {"color-slots", ".|.|Text"},
          {"test-image", "0"}},
         true},
        {"view-disabled",
         32,
         24,
         {{"width", "24"},
          {"height", "16"},
          {"is-disabled", "true"},
          {"color-slots", ".|Text"},
          {"test-image", "1"},
          {"test-x", "4"}}},
    };
    return cases;
}

class X11Paint : public X11HostFixture<WindowsFixture>,
                 public testing::WithParamInterface<std::tuple<int, int>>
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(g_server.start()) << "Xvfb could not be started"; }
    static void TearDownTestSuite() { g_server.stop(); }

    void SetUp() override
    {
        barePalette = false;
        rootTag = "test:paint-view";
        WindowsFixture::SetUp();
        static std::once_flag once;
        std::call_once(once,
                       []
                       {
                           freeError(registerUIListsCreators());
                           freeError(registerUIStylesCreators());
                           freeError(registerUIResourcesCreators());
                           freeError(creators::registerTable(kX11PaintCreators));
                           registerViewsImageSet();
                           CResourceReader::setFileFallback(true);
                       });
        ASSERT_EQ(errText(CDataSetLoader::loadXMLData(ui, CString(ZEK_VIEWS_DATA), true)), "");
        auto* palette = ui->findObject(CString("ui.palette"));
        ASSERT_NE(palette, nullptr);
        for (int32_t i = 0; i < palette->childCount(); ++i)
            if (auto* colour = dynamic_cast<CDynamicColor*>(palette->childAt(i)))
            {
                ASSERT_EQ(errText(colour->update()), "");
            }
        openHost(g_server, 900, 600);
    }

    // The case's tree at a visual scale: its root view and window, and the painting view "v".
    CWindowRenderer* tree(const PaintCase& c, const char* scale)
    {
        freeError(root->setAttrFromText(CString("VisualScale"), CString(scale), true));
        const std::string w = std::to_string(c.width), h = std::to_string(c.height);
        CWindowRenderer* window = this->window(ui, "root", {{"width", w.c_str()}, {"height", h.c_str()}},
                                               {{"is-main-window", "1"}});
        EXPECT_NE(window, nullptr);
        if (!window)
            return nullptr;
        std::vector<std::pair<const char*, const char*>> attrs{{"image-set", "ui.is"}};
        attrs.insert(attrs.end(), c.view.begin(), c.view.end());
        CObject* v = addView(window->rootView(), "v", attrs);
        if (c.morph)
        {
            auto* view = static_cast<CView*>(v);
            view->ensureStateData();
            CViewStateData& sd = *view->stateData();
            sd.lookMorphRunning = true;
            sd.fraction = 0.3;
            sd.morphTo.colorState = CString("hover");
        }
        return window;
    }

    // A "test:paint-view" built through its phases under the root view, which is laid out again.
    // children adds the view's own children between its post-init and its children's init.
    static CObject* addView(CView* rootView, const char* name,
                            const std::vector<std::pair<const char*, const char*>>& attrs,
                            const std::function<void(CObject*)>& children = {})
    {
        CObject* v = buildChecked(rootView, "test:paint-view", name, attrs,
                                  {.beforeChildren = [&](CObject* v)
                                   {
                                       if (children)
                                           children(v);
                                   }});
        EXPECT_EQ(errText(rootView->updateViewArea()), "");
        return v;
    }

    // Opens the window's surface in the host window (as the window opener will) and runs the loop until the
    // server's Expose has painted it.
    bool open(CWindowRenderer* window)
    {
        // The surface content-ready opened (a window of its own: no "ParentWindow" here) gives way.
        window->closeWindow(false);
        return openEmbedded(window);
    }

    TestImage screen(CWindowRenderer* window)
    {
        XSync(display, False);
        return captureWindow(display, Window(x11Surface->windowId()), 0, 0, int32_t(window->widthInPoints()),
                             int32_t(window->heightInPoints()));
    }

    // The sector bitmaps put together, as RGB.
    static TestImage memory(CWindowRenderer* window)
    {
        const CSectorMap& map = *window->sectorMap();
        const CPixelRect& frame = map.windowFrame().area();
        TestImage image(frame.width, frame.height);
        for (const CSectorMapCell* s : map.sectors())
            for (int32_t y = 0; y < s->height; ++y)
                for (int32_t x = 0; x < s->width; ++x)
                {
                    const uint32_t p = s->bitmap->row(y)[x];
                    uint8_t* o = image.at(s->windowX + x, s->windowY + y);
                    o[0] = uint8_t(p), o[1] = uint8_t(p >> 8), o[2] = uint8_t(p >> 16);
                }
        return image;
    }

    // What the window shows, checked against the sector bitmaps and the golden.
    void expectShows(CWindowRenderer* window, const char* directory, const std::string& golden)
    {
        const TestImage shown = screen(window);
        ASSERT_EQ(shown.width, int32_t(window->widthInPoints())) << golden;
        TestImage painted = memory(window);
        painted.width = std::min(painted.width, shown.width);
        EXPECT_TRUE(imagesMatch(painted, shown, 0)) << golden << ": the server shows the sector bitmaps";
        EXPECT_TRUE(matchesGolden(shown, directory, golden));
        EXPECT_TRUE(forwarder.errors.empty()) << forwarder.errors.front();
    }
};

// A palette change reaches the screen through a render tick: the view repaints, the tick asks the surface
// for the dirty part, and the platform paints it once on the loop's next turn.
TEST_F(X11Paint, ARecolouredViewReachesTheScreenAtTheNextTick)
{
    const PaintCase c{"view-recoloured",
                      32,
                      24,
                      {{"width", "24"}, {"height", "16"}, {"color", "Ac"}, {"color-slots", "cent"}}};
    CWindowRenderer* window = tree(c, "1");
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(open(window));
    const TestImage before = screen(window);
    EXPECT_EQ(std::vector<int>(before.at(20, 12), before.at(20, 12) + 3), (std::vector<int>{32, 192, 64}));
    auto* accent = static_cast<CDynamicColor*>(ui->findObject(CString("ui.palette.Accent")));
    ASSERT_EQ(errText(accent->setAttrFromText(CString("tone"), CString("e02060"), true)), "");
    ASSERT_EQ(errText(accent->update()), "");
    CObject* palette = ui->findObject(CString("ui.palette"));
    ASSERT_EQ(errText(palette->fireEventNoArgs(CString("dynamic-palette-updated"))), "");
    CObject* v = ui->findObject(CString("ui.root.v"));
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(errText(v->runEventNoArgs(CString("dynamic-palette-updated"))), "");
    const int paints = forwarder.paints;
    ASSERT_EQ(errText(window->runEventNoArgs(CString("render-timer"))), "");
    EXPECT_EQ(forwarder.paints, paints) << "the tick only asks; the loop's next turn paints";
    EXPECT_TRUE(runUntil([&] { return forwarder.paints > paints; }, kEventWaitMs));
    runUntil([] { return false; }, 100);
    EXPECT_EQ(forwarder.paints, paints + 1);
    expectShows(window, ZEK_VIEWS_GOLDENS, c.golden);
}

// A window of several sectors: every sector reaches its place on the screen, at 100 % and 175 %.
TEST_F(X11Paint, EverySectorOfALargerWindowReachesItsPlace)
{
    for (const char* scale : {"1", "1.75"})
    {
        SCOPED_TRACE(scale);
        freeError(root->setAttrFromText(CString("VisualScale"), CString(scale), true));
        CWindowRenderer* window =
            this->window(ui, scale[1] ? "root175" : "root100", {{"width", "500"}, {"height", "300"}},
                         {{"is-main-window", "1"}});
        ASSERT_NE(window, nullptr);
        const struct
        {
            const char *border, *width, *height, *slots, *image;
        } views[] = {
            {"L10 T10", "300", "40", ".|.|/Mark", "0"},
            {"L200 T100", "120", "90", "/Accent|.|/Mark", "0"},
            {"L230 T130", "40", "40", "/Mark|.|Text", "2"},
            {"L400 T200", "90", "90", ".|Text", "1"},
            {"L0 T260", "500", "20", "/Accent", ""},
        };
        int n = 0;
        for (const auto& v : views)
        {
            const std::string name = "v" + std::to_string(n++);
            std::vector<std::pair<const char*, const char*>> attrs{
                {"image-set", "ui.is"},  {"placement", "overlay"},   {"alignment-h", "left"},
                {"alignment-v", "top"},  {"outer-border", v.border}, {"width", v.width},
                {"height", v.height},    {"color-slots", v.slots},   {"test-image", v.image},
                {"test-tile-h", "true"}, {"test-region", "1"}};
            addView(window->rootView(), name.c_str(), attrs);
        }
        ASSERT_TRUE(open(window));
        expectShows(window, ZEK_WINDOWS_GOLDENS, std::string("sectors-") + (scale[1] ? "175" : "100"));
        window->setSurface(nullptr, false);
        platform->closeSurface(x11Surface);
        x11Surface = nullptr;
    }
}

// A paint asked for a small rectangle renders every dirty sector, here one far from it where a view appeared
// (as the layout of the pass itself may show views): what it rendered reaches the screen too.
TEST_F(X11Paint, APaintPutsEverySectorItRendered)
{
    CWindowRenderer* window =
        this->window(ui, "root", {{"width", "500"}, {"height", "300"}}, {{"is-main-window", "1"}});
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(open(window));
    const TestImage before = screen(window);
    addView(window->rootView(), "late",
            {{"image-set", "ui.is"},
             {"placement", "overlay"},
             {"alignment-h", "left"},
             {"alignment-v", "top"},
             {"outer-border", "L300 T200"},
             {"width", "90"},
             {"height", "60"},
             {"color-slots", "/Accent"},
             {"test-image", ""}});
    CAttrMap args;
    args.findOrInsertChars("x")->setDouble(0);
    args.findOrInsertChars("y")->setDouble(0);
    args.findOrInsertChars("width")->setDouble(2);
    args.findOrInsertChars("height")->setDouble(10);
    ASSERT_EQ(errText(window->runEvent(CString("paint"), &args)), "");
    const TestImage shown = screen(window);
    EXPECT_NE(std::vector<int>(shown.at(340, 230), shown.at(340, 230) + 3),
              std::vector<int>(before.at(340, 230), before.at(340, 230) + 3))
        << "the late view never reached the screen";
    TestImage painted = memory(window);
    painted.width = std::min(painted.width, shown.width);
    EXPECT_TRUE(imagesMatch(painted, shown, 0));
}

// The views' look morph on real render ticks with the window on the server: at each tick the look follows
// the shared clock as without a surface (the eased share of the morph's time, stepping on to the look asked
// for meanwhile), the platform's paint of that tick puts it on the screen, and the screen shows what a
// window without a surface paints for the same look.
TEST_F(X11Paint, ALookMorphReachesTheScreenAtEveryTick)
{
    const std::vector<std::pair<const char*, const char*>> attrs{
        {"image-set", "ui.is"},      {"width", "24"},    {"height", "16"}, {"has-view-states", "true"},
        {"color-slots", ".|.|Text"}, {"test-image", "0"}};
    constexpr double kDuration = 0.5;
    const std::string duration = std::to_string(kDuration);
    CWindowRenderer* window =
        this->window(ui, "root", {{"width", "32"}, {"height", "24"}}, {{"is-main-window", "1"}});
    ASSERT_NE(window, nullptr);
    // Only the test's own ticks render: the window's update timer would tick whenever the loop runs.
    ASSERT_EQ(set(window->findObject(CString(".render-timer")), "fps", "0.001"), "");
    auto* v = static_cast<CView*>(addView(window->rootView(), "v", attrs,
                                          [&](CObject* o)
                                          {
                                              build(o, "ui:view-state", "hover",
                                                    {{"state-name", "a"},
                                                     {"state-attrs", "color-state"},
                                                     {"color-state", "hover"},
                                                     {"morph-duration", duration.c_str()}});
                                              build(o, "ui:view-state", "plain",
                                                    {{"state-name", "b"},
                                                     {"state-attrs", "color-state"},
                                                     {"color-state", "/"},
                                                     {"morph-duration", duration.c_str()}});
                                          }));
    ASSERT_TRUE(open(window));
    // The same view without states in a window without a surface: it paints the look it is given.
    CWindowRenderer* reference =
        this->window(ui, "reference", {{"width", "32"}, {"height", "24"}}, {{"is-main-window", "1"}});
    ASSERT_NE(reference, nullptr);
    reference->closeWindow(false);
    auto* r = static_cast<CView*>(addView(reference->rootView(), "v", attrs));
    r->ensureStateData();
    ASSERT_NE(v->stateData(), nullptr);

    auto ease = [](double x) { return (1.0 - std::cos(M_PI * std::clamp(x, 0.0, 1.0))) / 2.0; };
    auto look = [&]
    { return text(v->stateData()->displayed.colorState) + "->" + text(v->stateData()->morphTo.colorState); };
    // What a tick left: its time, the look and the fraction (the paint that follows moves the clock on, and a
    // state set after it advances the morph by that later clock).
    struct Tick
    {
        double at;
        std::string look;
        double fraction;
    };
    int mid = 0;
    // One tick: the clock moves on, the tick renders, its paint reaches the server; the screen then shows the
    // reference's paint of the tick's look.
    auto tick = [&]
    {
        const auto paced = std::chrono::steady_clock::now() + std::chrono::milliseconds(20);
        runUntil([&] { return std::chrono::steady_clock::now() >= paced; }, 1000);
        const int paints = forwarder.paints;
        EXPECT_EQ(errText(window->runEventNoArgs(CString("render-timer"))), "");
        const CViewStateData& sd = *v->stateData();
        Tick k{data->activityTime(), look(), sd.fraction};
        const bool asked = window->sectorMap()->dirtyKeys().count() > 0;
        EXPECT_TRUE(asked || !sd.lookMorphRunning) << k.look;
        if (asked)
        {
            EXPECT_TRUE(runUntil([&] { return forwarder.paints > paints; }, kEventWaitMs))
                << "no paint for " << k.look;
        }
        if (sd.lookMorphRunning && sd.fraction > 0.05 && sd.fraction < 0.95)
            ++mid;
        CViewStateData& rd = *r->stateData();
        rd.displayed = sd.displayed;
        rd.morphTo = sd.morphTo;
        rd.queued = sd.queued;
        rd.fraction = sd.fraction;
        rd.lookMorphRunning = sd.lookMorphRunning;
        r->invalidate();
        CAttrMap args;
        args.findOrInsertChars("width")->setDouble(32);
        args.findOrInsertChars("height")->setDouble(24);
        EXPECT_EQ(errText(reference->runEvent(CString("paint"), &args)), "");
        TestImage expected = memory(reference);
        const TestImage shown = screen(window);
        expected.width = std::min(expected.width, shown.width);
        EXPECT_TRUE(imagesMatch(expected, shown, 0)) << k.look << " at " << k.fraction;
        return k;
    };

    double start = data->activityTime();
    ASSERT_EQ(errText(v->setState(CString("a"), false)), "");
    EXPECT_EQ(look(), "->hover");
    Tick k = tick();
    ASSERT_EQ(errText(v->setState(CString("b"), false)), "");
    EXPECT_EQ(look(), "->hover") << "a look asked for while the morph runs waits";
    // The morph to hover, then the one back to the plain colours.
    int steps = 0, ticks = 0;
    while (k.look != "->" && ++ticks < 1000)
    {
        const double e = ease((k.at - start) / kDuration);
        if (e > 0.95)
        {
            ++steps;
            EXPECT_EQ(k.fraction, 0.0) << k.look;
            start = k.at;
        }
        else
        {
            EXPECT_NEAR(k.fraction, e, 1e-9) << k.look << " at " << k.at - start;
        }
        k = tick();
    }
    EXPECT_EQ(steps, 1) << "one step on, to the look asked for meanwhile";
    EXPECT_EQ(k.look, "->");
    EXPECT_GT(mid, 0) << "no tick showed a look between two";
    tick();
    EXPECT_TRUE(forwarder.errors.empty()) << forwarder.errors.front();
}

// The case at a scale: 100 % against the views' own goldens, 175 % against this room's.
TEST_P(X11Paint, ShowsTheGolden)
{
    const auto& [index, percent] = GetParam();
    const PaintCase& c = paintCases()[size_t(index)];
    CWindowRenderer* window = tree(c, percent == 100 ? "1" : "1.75");
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(open(window));
    EXPECT_EQ(int32_t(window->widthInPoints()), c.width * percent / 100);
    // The views' layers came through the shared data's cache, one bucket for the window's scale.
    EXPECT_EQ(data->scaledLayers().bucketCount(), 1);
    EXPECT_EQ(data->scaledLayers().pendingCount(percent / 100.0), 0);
    if (percent == 100)
        expectShows(window, ZEK_VIEWS_GOLDENS, c.golden);
    else
        expectShows(window, ZEK_WINDOWS_GOLDENS, std::string(c.golden) + "-175");
}

INSTANTIATE_TEST_SUITE_P(Cases, X11Paint, testing::Combine(testing::Range(0, 4), testing::Values(100, 175)),
                         [](const testing::TestParamInfo<std::tuple<int, int>>& info)
                         {
                             std::string name = paintCases()[size_t(std::get<0>(info.param))].golden;
                             for (char& ch : name)
                                 if (ch == '-')
                                     ch = '_';
                             return name + "_" + std::to_string(std::get<1>(info.param));
                         });

} // namespace
