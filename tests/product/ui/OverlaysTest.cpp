// The gradient, colour fill and spotlight painted by the window's real paint pass over a root that fills its
// window with a plain background, and the mouse-move notifier between recording views.
#include "CColorFill.h"
#include "CGradientBase.h"
#include "CMouseMoveNotifier.h"
#include "CSpotlightBase.h"
#include "UIControlsCreators.h"
#include "ViewClassTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace zek::test
{
namespace
{

// Pixels as 0xAABBGGRR (red first in memory).
constexpr uint32_t rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 255)
{
    // Nothing masks the components, so each must stay within 0 to 255 or it spills into the next
    // channel. For example rgba(250, 100, 10, 7) is 0x070A64FA.
    return r | g << 8 | b << 16 | a << 24;
}

// A view that records the mouse events and the named events it gets, with the argument map's address; its
// "fail-press" answers with an error.
class CRecordingView : public CView
{
public:
    static CObject* create() noexcept { return new CRecordingView(); }
    // The base's events go in first, then the three extra names. "readout-enter" goes through the
    // thunk without arguments, the two presses through the one that passes the argument map on. A
    // name not added here, such as "no-such-event" in the notifier tests, makes the send fail.
    static void initClassInfo(CClassInfo* info) noexcept
    {
        using C = CRecordingView;
        CView::initClassInfo(info);
        info->addEvent("readout-enter", &eventThunk<C, &C::onReadoutEnter>);
        info->addEventWithArgs("custom-press", &eventArgsThunk<C, &C::onCustomPress>);
        info->addEventWithArgs("fail-press", &eventArgsThunk<C, &C::onFailPress>);
    }
    // The event is noted before the base handles it, so the record stands whatever the base
    // answers.
    CErrorRecord* onMousePress(CEventArgs* args) noexcept override
    {
        note("mouse-press", args);
        return CView::onMousePress(args);
    }
    // Refuses without calling the base. As the notifier's parent, this view thereby shows that an
    // error there keeps the event from the target.
    CErrorRecord* onMousePressR(CEventArgs* args) noexcept override
    {
        note("mouse-press-r", args);
        return makeError(nullptr, CString("test"), 2, getFullName(), CString("refused"));
    }
    CErrorRecord* onMouseEnter() noexcept override
    {
        note("mouse-enter", nullptr);
        return CView::onMouseEnter();
    }
    CErrorRecord* onReadoutEnter() noexcept
    {
        note("readout-enter", nullptr);
        return nullptr;
    }
    CErrorRecord* onCustomPress(CEventArgs* args) noexcept
    {
        note("custom-press", args);
        return nullptr;
    }
    CErrorRecord* onFailPress(CEventArgs* args) noexcept
    {
        note("fail-press", args);
        return makeError(nullptr, CString("test"), 1, getFullName(), CString("refused"));
    }
    // Keeps the bare address of the arguments and owns nothing. The tests compare it with the
    // address of their own map while that map is still alive. An event without arguments resets it
    // to null.
    void note(const char* what, CEventArgs* args)
    {
        events.push_back(what);
        lastArgs = args;
    }
    std::vector<std::string> events;
    CEventArgs* lastArgs = nullptr;
};

// A root view that fills what it paints with one colour, any alpha (the overlays' background).
class CBackdropView : public CView
{
public:
    static CObject* create() noexcept { return new CBackdropView(); }
    bool preparePaint() noexcept override { return true; }
    // Writes the clip rectangle alone, so sectors painted by different threads do not touch each
    // other's pixels. The colour is stored rather than blended, so its alpha reaches the target
    // unchanged, and the tests can check that an overlay keeps an alpha such as 7 or 9.
    void paint(CSector& sector) noexcept override
    {
        for (int32_t y = sector.clip.y; y < sector.clip.y + sector.clip.height; ++y)
            for (int32_t x = sector.clip.x; x < sector.clip.x + sector.clip.width; ++x)
                sector.target->row(y)[x] = background;
    }
    // Set by OverlaysTest::paint() before the pass starts and just read while the sectors are
    // painted.
    uint32_t background = 0;
};

// The backdrop adds no events of its own, so it uses CView's class info. The row of nulls ends the
// table.
const CCreatorEntry kRecordingCreators[] = {
    {"test:recording-view", &CRecordingView::create, &CRecordingView::initClassInfo},
    {"test:backdrop", &CBackdropView::create, &CView::initClassInfo},
    {nullptr, nullptr, nullptr},
};

using AttrList = std::vector<std::pair<const char*, const char*>>;

// A test builds a root with overlay() or makeRoot(), lays it out, paints the window with paint()
// and reads single pixels back. The root is shared state: a test that builds several trees in a
// loop releases each before the next one replaces the pointer.
class OverlaysTest : public ViewClassFixture
{
protected:
    // A view of the tag with the attributes, through its three phases.
    CView* view(CObject* parent, const char* name, const AttrList& attrs, const char* tag)
    {
        // The cast gives null when the tag built something that is not a view, so callers check
        // the result before they use it.
        CObject* child = buildChecked(parent, tag, name, attrs);
        return dynamic_cast<CView*>(child);
    }
    void SetUp() override
    {
        ViewClassFixture::SetUp();
        // The fixture is set up anew for each test, but the static flag lets the creator tables be
        // registered just once in the process.
        static std::once_flag once;
        std::call_once(once,
                       []
                       {
                           freeError(registerUIControlsCreators());
                           freeError(creators::registerTable(kRecordingCreators));
                       });
    }
    // A root of width x height with one overlay of the tag covering it (placement "match").
    template<class T>
    T* overlay(const char* tag, const AttrList& attrs, int width = 40, int height = 100, double scale = 1.0)
    {
        // The scale is set before the layout below, so that the areas are computed with it. The
        // test's own attributes follow the two placement ones in the list.
        root = makeRoot("root", width, height, {}, "test:backdrop");
        root->area()->setScales(scale, 1.0);
        std::vector<std::pair<const char*, const char*>> all{{"placement", "match"},
                                                             {"placement-match", "^"}};
        all.insert(all.end(), attrs.begin(), attrs.end());
        T* v = dynamic_cast<T*>(view(root, "o", all, tag));
        // The layout must have run before a test paints, because paint() invalidates the rectangle
        // it leaves in the root.
        EXPECT_EQ(errText(root->updateViewArea()), "");
        return v;
    }
    // The whole window repainted over the background by a pass planned for that many processors.
    std::unique_ptr<CLinearBitmap> paint(uint32_t background, int32_t processors = 1)
    {
        // Works on a root made with the "test:backdrop" tag. With another root the check fails and
        // the caller gets an empty bitmap.
        auto* backdrop = dynamic_cast<CBackdropView*>(root);
        EXPECT_TRUE(backdrop);
        if (!backdrop)
            return std::make_unique<CLinearBitmap>();
        backdrop->background = background;
        // Invalidating the root's whole rectangle makes the backdrop write over the previous
        // result. Otherwise a second paint in the same test could blend the overlay onto its own
        // earlier output.
        mapOf(root).invalidateRect(root->lastTotalRect(), root);
        EXPECT_EQ(paintWindow(root, processors), "");
        return windowPixels(root);
    }
    CView* root = nullptr;
};

// --- gradient

TEST_F(OverlaysTest, GradientModulationFactors)
{
    // Factors are fixed point with 65536 as one. The opacity moves a factor from one towards its
    // set value: 1 + (1.2 - 1) x 0.5 = 1.1, and 1.1 x 65536 truncates to 72089. A channel of 250
    // would become 300 or 275, so it is held at 255.
    const struct
    {
        const char* opacity;
        int64_t middle;
        uint32_t middleOf250;
    } cases[] = {
        {"1", 78643, 255}, // 1.2 x 65536 truncated; 250 brightened past the top
        {"0.5", 72089, 255},
    };
    for (const auto& c : cases)
    {
        auto* g = overlay<CGradientBase>("ui:gradient-base", {{"mult-top", "1.0"},
                                                              {"mult-center", "1.2"},
                                                              {"mult-bottom", "1.0"},
                                                              {"draw-opacity", c.opacity}});
        ASSERT_TRUE(g);
        const double op = std::atof(c.opacity);
        EXPECT_EQ(g->modulationFactor(0.5, op), c.middle) << c.opacity;
        // A factor of 1.0 stays exactly one at any opacity, which is why the top row comes out
        // unchanged.
        EXPECT_EQ(g->modulationFactor(0.0, op), 65536) << c.opacity;
        auto w = paint(rgba(250, 100, 10, 7));
        EXPECT_EQ(w->row(0)[3], rgba(250, 100, 10, 7)) << "the top row stays";
        // Row 50 of 100 lies at position 0.5. The products are truncated: 100 x 78643 >> 16 is
        // 119, not 120, and with 72089 it is 109. Alpha is not modulated and stays 7.
        EXPECT_EQ(w->row(50)[3], rgba(c.middleOf250, (100 * c.middle) >> 16, (10 * c.middle) >> 16, 7))
            << c.opacity;
        root->release();
    }
}

TEST_F(OverlaysTest, GradientWithoutFactorsDarkensByTheOpacityAndOpacityZeroDrawsNothing)
{
    // Factors that are not set count as zero, so full opacity gives black, and opacity 0.5 gives 1
    // + (0 - 1) x 0.5 = 0.5, which turns 200 into 100. Opacity zero leaves the background alone in
    // RGB mode too.
    const struct
    {
        AttrList attrs;
        uint32_t anyRow;
    } cases[] = {
        {{}, rgba(0, 0, 0)},
        {{{"draw-opacity", "0.5"}}, rgba(100, 50, 25)},
        {{{"draw-opacity", "0"}}, rgba(200, 100, 50)},
        {{{"draw-opacity", "0"}, {"is-rgb-mode", "true"}, {"color-top", "0xFF0000"}}, rgba(200, 100, 50)},
        // Negative factors darken to black rather than wrapping round.
        {{{"mult-top", "-3"}, {"mult-center", "-3"}, {"mult-bottom", "-3"}}, rgba(0, 0, 0)},
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE(overlay<CGradientBase>("ui:gradient-base", c.attrs));
        auto w = paint(rgba(200, 100, 50));
        // The three factors are equal in each case, so the top, an inner and the last row must all
        // show the same colour.
        for (int y : {0, 37, 99})
            EXPECT_EQ(w->row(y)[5], c.anyRow) << y;
        root->release();
    }
}

TEST_F(OverlaysTest, GradientRgbRows)
{
    ASSERT_TRUE(overlay<CGradientBase>("ui:gradient-base", {{"is-rgb-mode", "true"},
                                                            {"color-top", "0xFF0000"},
                                                            {"color-center", "0x00FF00"},
                                                            {"color-bottom", "255"}}));
    // The background's alpha of 4 must not survive: in RGB mode the rows replace the pixel and are
    // opaque.
    auto w = paint(rgba(1, 2, 3, 4));
    EXPECT_EQ(w->row(0)[0], rgba(255, 0, 0));
    // A row's position is y / height. Row 25 is thus halfway from the top colour to the centre
    // one, and 127.5 rounds to 128. Row 75 is halfway from green to the blue given as decimal 255.
    EXPECT_EQ(w->row(25)[0], rgba(128, 128, 0));
    EXPECT_EQ(w->row(50)[0], rgba(0, 255, 0));
    EXPECT_EQ(w->row(75)[39], rgba(0, 128, 128));
}

// An RGB gradient hides what lies under it, and only there: a part of the window, painted twice over
// different backgrounds, leaves the background around it and the gradient's own rows inside.
TEST_F(OverlaysTest, GradientRgbOverPartOfTheWindow)
{
    // Built by hand because overlay() always covers the whole root. The insets L10 T20 with a size
    // of 20 x 30 give columns 10 to 29 and rows 20 to 49.
    root = makeRoot("root", 40, 100, {}, "test:backdrop");
    view(root, "o",
         {{"placement", "overlay"},
          {"alignment-h", "left"},
          {"alignment-v", "top"},
          {"outer-border", "L10 T20"},
          {"width", "20"},
          {"height", "30"},
          {"is-rgb-mode", "true"},
          {"color-top", "0x0000FF"},
          {"color-center", "0x0000FF"},
          {"color-bottom", "0x0000FF"}},
         "ui:gradient-base");
    ASSERT_EQ(errText(root->updateViewArea()), "");
    for (uint32_t background : {rgba(1, 2, 3), rgba(200, 100, 50, 128)})
    {
        auto w = paint(background);
        // The four corner pixels inside the gradient show its own colour over both backgrounds,
        // the half-transparent one included.
        for (auto [x, y] : {std::pair{10, 20}, {29, 20}, {10, 49}, {29, 49}})
            EXPECT_EQ(w->row(y)[x], rgba(0, 0, 255)) << x << "," << y;
        // One pixel beyond each edge, and the window's far corners, must still be the background
        // with its alpha.
        for (auto [x, y] : {std::pair{9, 20}, {30, 20}, {10, 19}, {10, 50}, {0, 0}, {39, 99}})
            EXPECT_EQ(w->row(y)[x], background) << x << "," << y;
    }
}

// --- colour fill

TEST_F(OverlaysTest, ColourFillPaintsItsColourOrWhite)
{
    auto* f = overlay<CColorFill>("ui:color-fill", {});
    ASSERT_TRUE(f);
    // Without a colour attribute the fill is opaque white.
    EXPECT_EQ(paint(rgba(1, 2, 3))->row(10)[10], rgba(255, 255, 255));
    ASSERT_TRUE(f->color().setLinearTint(10, 200, 30));
    f->invalidate();
    EXPECT_EQ(paint(rgba(1, 2, 3))->row(99)[39], rgba(10, 200, 30));
}

// --- spotlight

TEST_F(OverlaysTest, SpotlightTableAtScaleOne)
{
    // s = opacity x 32768 x brightness = 1.
    auto* s = overlay<CSpotlightBase>(
        "ui:spotlight-base", {{"color", "Mark"}, {"brightness", "0.000030517578125"}, {"radius", "10"}});
    // The colour has to be found first, because its opacity is part of the table's scale. The
    // brightness is 2 to the power -15, which cancels the 32768, so the entries are the bare
    // falloff.
    ASSERT_TRUE(s && s->colour());
    // The table is built here, so this call comes before the entries are read.
    EXPECT_TRUE(s->preparePaint());
    const struct
    {
        int i;
        double value;
    } table[] = {{0, 1.0},       {1, 0.932770},  {5, 0.703953},  {10, 0.496102}, {20, 0.247294},
                 {30, 0.121980}, {50, 0.030570}, {70, 0.008802}, {99, 0.001811}, {100, 0.001720}};
    // The expected values are rounded to six decimals, hence the tolerance of half a unit in the
    // last one.
    for (const auto& t : table)
        EXPECT_NEAR(s->table(t.i), t.value, 5e-7) << t.i;
    EXPECT_DOUBLE_EQ(s->table(100), 0.0017196962734455372);
    // Past the table's end (also far beyond any integer, and NaN) the last entry; between entries a line.
    for (double d : {100.0, 1e12, 1e300, std::nan("")})
        EXPECT_EQ(s->falloffAt(d), s->table(100)) << d;
    // Halfway between two entries the straight line gives their mean.
    EXPECT_DOUBLE_EQ(s->falloffAt(99.5), (s->table(99) + s->table(100)) / 2);
    // d = 100 x (1.5 x distance / radius)^2 / 7: 1.7638 radii lies a hair before the end, 1.7639 past it.
    EXPECT_NEAR(s->falloffAt(100.0 * std::pow(1.5 * 1.7638, 2) / 7.0), s->table(100), 1e-6);
    // 1.5 x 1.7639 squared is 7.00052, so d is 100.0075 and the last entry is returned exactly.
    // With 1.7638 it is 99.996, still on the line between the last two entries, so that check
    // needs a tolerance.
    EXPECT_EQ(s->falloffAt(100.0 * std::pow(1.5 * 1.7639, 2) / 7.0), s->table(100));
}

TEST_F(OverlaysTest, SpotlightBlendsTheCentreByTruncatedScaleAndBrightnessZeroChangesNothing)
{
    const uint32_t below = rgba(40, 80, 120, 9);
    // Brightness 0.5 with an opaque colour: A = 16384 at the centre.
    auto* s = overlay<CSpotlightBase>(
        "ui:spotlight-base",
        {{"color", "Mark"}, {"brightness", "0.5"}, {"center-x", "20"}, {"center-y", "30"}, {"radius", "15"}});
    ASSERT_TRUE(s && s->colour() && s->colour()->table());
    auto w = paint(below);
    const uint8_t* light = s->colour()->entry(255);
    // The weight a is a fraction of 32768, so 16384 moves a channel half the way to the light. The
    // shift rounds a negative product down: from 120 towards 0 with a = 28, -3360 >> 15 is -1 and
    // the result is 119.
    auto blend = [](int32_t v, int32_t l, int64_t a) { return uint32_t(v + (((l - v) * a) >> 15)); };
    // The pixel lies on the centre, where the falloff is 1, so the weight is the whole scale, 0.5
    // x 32768 = 16384. The background's alpha of 9 is kept.
    EXPECT_EQ(w->row(30)[20],
              rgba(blend(40, light[0], 16384), blend(80, light[1], 16384), blend(120, light[2], 16384), 9));
    // Far away the last entry, truncated: 16384 x 0.00171969... = 28.
    EXPECT_EQ(w->row(99)[0],
              rgba(blend(40, light[0], 28), blend(80, light[1], 28), blend(120, light[2], 28), 9));
    root->release();
    // Brightness zero makes the scale and so each weight zero, and the blend then returns the
    // background exactly.
    ASSERT_TRUE(overlay<CSpotlightBase>("ui:spotlight-base",
                                        {{"color", "Mark"}, {"brightness", "0"}, {"radius", "15"}}));
    auto unchanged = paint(below);
    for (int y : {0, 50, 99})
        EXPECT_EQ(unchanged->row(y)[20], below);
}

TEST_F(OverlaysTest, SpotlightRebuildsItsTableOncePerScaleChange)
{
    auto* s = overlay<CSpotlightBase>("ui:spotlight-base",
                                      {{"color", "Mark"}, {"brightness", "1"}, {"radius", "9"}});
    ASSERT_TRUE(s && s->colour());
    EXPECT_TRUE(s->preparePaint());
    EXPECT_TRUE(s->preparePaint());
    // The second call finds the same scale and keeps the table.
    EXPECT_EQ(s->tableBuilds(), 1);
    EXPECT_EQ(s->tableScale(), 32768.0);
    CColor* colour = paletteColor("Mark");
    // The spotlight holds the palette's own colour object, so changing the palette colour below
    // reaches the view without setting any attribute on it.
    ASSERT_EQ(colour, s->colour());
    // This tone halves the scale from 32768 to 16384. The next preparePaint() notices the
    // difference and rebuilds, and the two after it do not, which makes two builds in all.
    ASSERT_TRUE(colour->setTone(255, 208, 0, 0.5, 0.5, 0.0));
    EXPECT_TRUE(s->preparePaint());
    EXPECT_TRUE(s->preparePaint());
    EXPECT_TRUE(s->preparePaint());
    EXPECT_EQ(s->tableBuilds(), 2);
    EXPECT_EQ(s->tableScale(), 16384.0);
    // The falloff at the centre is 1, so entry 0 equals the scale itself.
    EXPECT_EQ(s->table(0), 16384.0);
}

TEST_F(OverlaysTest, SpotlightGeometry)
{
    // In the second case 30% of 1000 is 300 and -75% of 400 is -300, so the centre falls on 0. In
    // the third the radius of 10% is taken from the view's width: 20 from 200, where the height of
    // 50 would give 5.
    const struct
    {
        AttrList attrs;
        double scale;
        double x;
        double y;
        double radius;
    } cases[] = {
        // 30% of the root's 1000 px; -75% of the view's left edge at 400.
        {{{"use-window-size-center", "true"}, {"center-x", "30%"}}, 1.0, 300.0, 0.0, 0.0},
        {{{"use-window-size-center", "true"}, {"center-x", "30%"}, {"offset-x", "-75%"}}, 1.0, 0.0, 0.0, 0.0},
        // Without it, percentages are of the view's own 200 x 50.
        {{{"center-x", "30%"}, {"center-y", "50%"}, {"radius", "10%"}}, 1.0, 60.0, 25.0, 20.0},
        // Numbers are logical pixels: 12 at scale 2 is 24; unreadable text is 0.
        {{{"offset-x", "12"}, {"offset-y", "x%"}, {"radius", "5"}, {"center-y", "abc"}},
         2.0,
         24.0,
         0.0,
         10.0},
    };
    for (const auto& c : cases)
    {
        root = makeRoot("root", 1000, 100);
        root->area()->setScales(c.scale, 1.0);
        std::vector<std::pair<const char*, const char*>> all{
            {"placement", "overlay"}, {"alignment-h", "left"},
            {"alignment-v", "top"},   {"outer-border", "L400 T0"},
            {"width", "200"},         {"height", "50"},
            {"color", "Mark"}};
        // The scaled case covers the root instead, so its expected values come from the scale
        // alone. The list is replaced as a whole, so the case's own attributes can be added only
        // after this.
        if (c.scale != 1.0)
            all = {{"placement", "match"}, {"placement-match", "^"}, {"color", "Mark"}};
        all.insert(all.end(), c.attrs.begin(), c.attrs.end());
        auto* s = dynamic_cast<CSpotlightBase*>(view(root, "s", all, "ui:spotlight-base"));
        ASSERT_EQ(errText(root->updateViewArea()), "");
        ASSERT_TRUE(s);
        if (c.scale == 1.0)
        {
            // The offset of -75% is worked out from this edge, so the expected centre holds only
            // if the layout put the view there.
            ASSERT_EQ(s->lastTotalRect().x, 400.0);
        }
        // The centre and radius are read after preparePaint(), which works them out from the
        // attributes and the layout.
        EXPECT_TRUE(s->preparePaint());
        EXPECT_DOUBLE_EQ(s->centreX(), c.x);
        EXPECT_DOUBLE_EQ(s->centreY(), c.y);
        EXPECT_DOUBLE_EQ(s->radius(), c.radius);
        root->release();
    }
}

TEST_F(OverlaysTest, SpotlightWithoutARadiusDrawsNothing)
{
    for (const char* radius : {"0", "-5", "", "1e-200"})
    {
        ASSERT_TRUE(overlay<CSpotlightBase>("ui:spotlight-base",
                                            {{"color", "Mark"}, {"brightness", "1"}, {"radius", radius}}));
        auto w = paint(rgba(7, 8, 9));
        // For 1e-200 the pixel is not compared, since a positive radius does add light. The
        // squared ratio of distance to radius is beyond the range of a double there, so this case
        // is about painting to the end.
        if (std::string(radius) != "1e-200")
        {
            EXPECT_EQ(w->row(0)[0], rgba(7, 8, 9)) << radius;
        }
        // A tiny radius puts every pixel past the table: the last entry, never outside it.
        root->release();
    }
}

TEST_F(OverlaysTest, SectorsPaintAsOnePass)
{
    for (const char* tag : {"ui:gradient-base", "ui:spotlight-base"})
    {
        for (bool rgb : {false, true})
        {
            // 1680 x 1008 pixels: enough work for render tasks beside the window's thread on 22 processors.
            root = makeRoot("root", 1680, 1008, {}, "test:backdrop");
            view(root, "g",
                 {{"placement", "match"},
                  {"placement-match", "^"},
                  {"mult-top", "0.7"},
                  {"mult-center", "1.4"},
                  {"mult-bottom", "0.4"},
                  {"is-rgb-mode", rgb ? "true" : "false"},
                  {"color-top", "0x102030"},
                  {"color-center", "0xf0e0d0"},
                  {"color-bottom", "0x00ff80"}},
                 "ui:gradient-base");
            view(root, "s",
                 {{"placement", "match"},
                  {"placement-match", "^"},
                  {"color", "Mark"},
                  {"brightness", "0.8"},
                  {"center-x", "40%"},
                  {"center-y", "30%"},
                  {"radius", "60%"}},
                 tag);
            ASSERT_EQ(errText(root->updateViewArea()), "");
            auto one = paint(rgba(90, 140, 190));
            // With one processor the window's own thread paints alone, which gives the reference
            // picture.
            EXPECT_EQ(window->startedRenderTasks(), 0);
            auto sectors = paint(rgba(90, 140, 190), 22);
            // The comparison below means something only if the second pass really was split, so at
            // least one task must have started.
            EXPECT_GE(window->startedRenderTasks(), 1) << tag << rgb;
            EXPECT_EQ(pictureOf(*one), pictureOf(*sectors)) << tag << rgb;
            // Setting this variable to a directory saves the pictures for viewing. tag + 3 skips
            // the "ui:" prefix, giving names such as overlays-gradient-base-rgb.png.
            if (const char* dir = std::getenv("ZEK_OVERLAYS_PNG_DIR"))
                writePng(std::string(dir) + "/overlays-" + (tag + 3) + (rgb ? "-rgb" : "") + ".png",
                         pictureOf(*one));
            root->release();
        }
    }
}

// --- mouse-move notifier

class NotifierTest : public OverlaysTest
{
protected:
    // parent (recording) > notifier; target (recording) beside the parent.
    CMouseMoveNotifier* notifier(const AttrList& attrs)
    {
        // Seen from the notifier, "^" is its parent "caption" and "^^button" goes up to the root
        // and down to the target. The two recording views are siblings, so an event at one does
        // not pass through the other.
        root = makeRoot("root", 100, 100);
        target = dynamic_cast<CRecordingView*>(make(root, "button", {}, "test:recording-view"));
        parent = dynamic_cast<CRecordingView*>(make(root, "caption", {}, "test:recording-view"));
        std::vector<std::pair<const char*, const char*>> all{{"placement", "match"},
                                                             {"placement-match", "^"}};
        all.insert(all.end(), attrs.begin(), attrs.end());
        return dynamic_cast<CMouseMoveNotifier*>(view(parent, "n", all, "ui:mouse-move-notifier"));
    }
    CRecordingView* parent = nullptr;
    CRecordingView* target = nullptr;
};

TEST_F(NotifierTest, ParentFirstThenTargetWithTheSameArguments)
{
    CMouseMoveNotifier* n = notifier(
        {{"is-send-to-parent", "true"}, {"target-view", "^^button"}, {"mouse-press-event", "custom-press"}});
    ASSERT_TRUE(n);
    CEventArgs args;
    args.findOrInsertChars("x")->setDouble(3.5);
    ASSERT_EQ(errText(n->runEvent(CString("mouse-press"), &args)), "");
    // The parent gets the event under its original name, while the target gets the name set in
    // "mouse-press-event".
    EXPECT_EQ(parent->events, std::vector<std::string>{"mouse-press"});
    // Comparing addresses shows that the caller's own argument map is handed on, so a value such
    // as "x" is there for both receivers.
    EXPECT_EQ(parent->lastArgs, &args);
    EXPECT_EQ(target->events, std::vector<std::string>{"custom-press"});
    EXPECT_EQ(target->lastArgs, &args);
    // The parent handles the entry (its own "hover" included), the notifier does not.
    ASSERT_EQ(errText(n->runEventNoArgs(CString("mouse-enter"))), "");
    EXPECT_EQ(parent->events.back(), "mouse-enter");
    // The notifier's own hover state stays off, because the entry is passed on rather than handled
    // by it as by a plain view.
    EXPECT_FALSE(n->hasState(CString("hover")));
    EXPECT_EQ(target->events.size(), 1u) << "no name for mouse-enter";
}

TEST_F(NotifierTest, AnErrorAtTheParentStopsBeforeTheTarget)
{
    CMouseMoveNotifier* n = notifier({{"is-send-to-parent", "true"},
                                      {"target-view", "^^button"},
                                      {"mouse-press-event", "fail-press"},
                                      {"mouse-press-r-event", "custom-press"},
                                      {"mouse-enter-event", "readout-enter"},
                                      {"mouse-exit-event", "no-such-event"}});
    ASSERT_TRUE(n);
    CEventArgs args;
    // The target's error comes back after the parent handled the press.
    EXPECT_NE(errText(n->runEvent(CString("mouse-press"), &args)), "");
    // The parent's record is already there when the target fails, so an error at the target does
    // not undo or prevent the parent's part.
    EXPECT_EQ(parent->events, std::vector<std::string>{"mouse-press"});
    EXPECT_EQ(target->events, std::vector<std::string>{"fail-press"});
    // An unknown name at the target is an error too.
    EXPECT_NE(errText(n->runEventNoArgs(CString("mouse-exit"))), "");
    // The parent refuses a right press: the target gets nothing.
    target->events.clear();
    EXPECT_NE(errText(n->runEvent(CString("mouse-press-r"), &args)), "");
    EXPECT_EQ(parent->events.back(), "mouse-press-r");
    // "custom-press" is set for the right press and would have been recorded here, so the empty
    // list shows that the parent's error ended the event.
    EXPECT_TRUE(target->events.empty());
}

TEST_F(NotifierTest, OnlyEnterAndExitNamesWithoutParentAPressReachesNobody)
{
    CMouseMoveNotifier* n = notifier({{"target-view", "^^button"},
                                      {"mouse-enter-event", "readout-enter"},
                                      {"mouse-exit-event", "readout-enter"}});
    ASSERT_TRUE(n);
    CEventArgs args;
    // A press with no name set and no sending to the parent is not an error; it simply has no
    // receiver.
    EXPECT_EQ(errText(n->runEvent(CString("mouse-press"), &args)), "");
    EXPECT_TRUE(parent->events.empty());
    EXPECT_TRUE(target->events.empty());
    EXPECT_EQ(errText(n->runEventNoArgs(CString("mouse-enter"))), "");
    EXPECT_EQ(target->events, std::vector<std::string>{"readout-enter"});
    EXPECT_FALSE(n->hasState(CString("hover")));
    // Names are fixed at init; the target path is read on every event (empty: no view).
    EXPECT_EQ(set(n, "mouse-press-event", "custom-press"), "");
    EXPECT_EQ(errText(n->runEvent(CString("mouse-press"), &args)), "");
    EXPECT_EQ(target->events.size(), 1u);
    EXPECT_EQ(set(n, "target-view", ""), "");
    // With an empty path the entry goes nowhere and reports no error, although its event name is
    // still set.
    EXPECT_EQ(errText(n->runEventNoArgs(CString("mouse-enter"))), "");
    EXPECT_EQ(target->events.size(), 1u);
    EXPECT_EQ(set(n, "target-view", "^"), "");
    EXPECT_EQ(errText(n->runEventNoArgs(CString("mouse-enter"))), "");
    // Sending to the parent is off in this test, so this one entry came to the parent as the
    // target, under the target's event name.
    EXPECT_EQ(parent->events, std::vector<std::string>{"readout-enter"})
        << "the new target from the next event";
}

} // namespace
} // namespace zek::test
