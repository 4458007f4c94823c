// The knob's painting on the view class's rig over the knob data (KnobUI.xml: a palette with the knob's
// colours, the swatch "ui.color-swatch", the frame strip "ui.knobstrip" of 201 images, the layered set
// "ui.knoblayers" and the pointer knob "ui.knob4"): the draw style from the range names, the draw lists of
// each style as tables of (image, layer) pairs, the zero hairline, the hover item's opacity, the pointer
// ramp and its rebuild rule, and goldens of the three styles painted by the window's real paint pass (planned
// for one processor and for many: the same bytes).
#include "CColorSwatch.h"
#include "CDynamicColor.h"
#include "CImageLayerDrawSource.h"
#include "CKnob.h"
#include "UIControlsCreators.h"
#include "UIParamsCreators.h"
#include "ViewClassTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace zek::test
{
namespace
{

using Pairs = std::vector<std::pair<int, int>>;

class KnobPaintTest : public ViewClassFixture
{
protected:
    void SetUp() override
    {
        ViewClassFixture::SetUp();
        static std::once_flag once;
        std::call_once(once,
                       []
                       {
                           freeError(registerUIControlsCreators());
                           freeError(registerUIParamsCreators());
                       });
    }
    // A 60 x 60 knob in a 60 x 60 window at the scale, with a simple-attribute ui-param (0..1) holding
    // value when given; laid out unless told not to.
    CKnob* knob(const char* set, Attrs extra = {}, const char* value = nullptr, double scale = 1.0,
                bool layout = true)
    {
        // The tree's visual scale, which the window's renderer takes for its root view and sector grid.
        const std::string visual = std::to_string(scale);
        freeError(
            ServicesFixture::root->setAttrFromText(CString("VisualScale"), CString(visual.c_str()), true));
        root = makeRoot("root", 60, 60, {{"color-slots", "/Panel"}}, "test:paint-view");
        std::vector<std::pair<const char*, const char*>> attrs{{"image-set", set},
                                                               {"width", "60"},
                                                               {"height", "60"},
                                                               {"color", "Knob"},
                                                               {"color-swatch", "ui.color-swatch"},
                                                               {"center-x", "0.5"},
                                                               {"center-y", "0.5"},
                                                               {"inner-radius", "0.2"},
                                                               {"outer-radius", "0.45"}};
        attrs.insert(attrs.end(), extra.begin(), extra.end());
        CObject* child = buildChecked(root, "ui:knob", "knob-base", attrs,
                                      {.beforeChildren = [&](CObject* child)
                                       {
                                           object(child, "ui-param-controller", {}, "ui:ui-param-controller");
                                           if (value)
                                               param = object(child, "ui-param",
                                                              {{"is-simple-attr", "true"},
                                                               {"simple-min-value", "0"},
                                                               {"simple-max-value", "1"},
                                                               {"shared-attribute-value", value}},
                                                              "ui:ui-param");
                                       }});
        if (layout)
        {
            EXPECT_EQ(errText(root->updateViewArea()), "");
        }
        return dynamic_cast<CKnob*>(child);
    }
    std::string setValue(const char* v) { return set(param, "shared-attribute-value", v); }
    // The draw list after one prepare pass (the view's, then the shared data's scaled layers, which complete
    // the items' records), as (image, layer) pairs.
    Pairs items(CKnob* k)
    {
        k->prepareColorStates();
        EXPECT_TRUE(k->preparePaint());
        windowData->scaledLayers().runPrepareTasks(0);
        Pairs out;
        for (const CKnobDrawItem& i : k->drawList())
            out.emplace_back(i.image, i.layerIndex);
        return out;
    }
    // The pointer onto the knob at window time 10 s, then a render half a fade later: level 0.5.
    std::string hoverHalfway(CKnob* k)
    {
        windowData->frameTime = 10.0;
        CEventArgs inside;
        inside.findOrInsertChars("x")->setDouble(30);
        inside.findOrInsertChars("y")->setDouble(30);
        const std::string moved = errText(k->onMouseMove(&inside));
        windowData->frameTime = 10.0 + CKnob::kFadeSeconds / 2;
        return moved + errText(k->onWindowRender());
    }
    CView* root = nullptr;
    CObject* param = nullptr;
};

TEST_F(KnobPaintTest, StyleFromTheRangeNamesAndNothingBeforeALayout)
{
    const struct
    {
        const char* set;
        int32_t style;
    } cases[] = {{"ui.knob4", CKnob::kStylePointer},
                 {"ui.knoblayers", CKnob::kStyleLayered},
                 {"ui.knobstrip", CKnob::kStyleStrip},
                 {"", CKnob::kStyleStrip}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.set);
        CKnob* before = knob(c.set, {{"image-set-range", "Frames"}}, "0.5", 1.0, false);
        EXPECT_EQ(before->drawStyle(), CKnob::kStyleNone);
        EXPECT_TRUE(items(before).empty()) << "before the first layout";
        root->release();
        CKnob* k = knob(c.set, {{"image-set-range", "Frames"}}, "0.5");
        EXPECT_EQ(k->drawStyle(), c.style);
        if (!*c.set)
        {
            EXPECT_TRUE(items(k).empty()) << "no image set";
        }
        root->release();
    }
}

TEST_F(KnobPaintTest, FrameStripItems)
{
    CKnob* k = knob("ui.knobstrip", {{"image-set-range", "Frames"}});
    EXPECT_EQ(k->value(), -1.0);
    // Image 200 under the frame (a set of more than 200), the frame's two layers, the page's first image's
    // third layer; value -1 clamps to the first frame.
    EXPECT_EQ(items(k), (Pairs{{200, 0}, {0, 0}, {0, 1}, {0, 2}}));
    EXPECT_EQ(k->imagePos().x, 6);
    EXPECT_EQ(k->imagePos().y, 6);
    root->release();
    k = knob("ui.knobstrip", {{"image-set-range", "Frames"}}, "0.5");
    EXPECT_EQ(items(k), (Pairs{{200, 0}, {100, 0}, {100, 1}, {0, 2}})) << "round(199 x 0.5) = 100";
    ASSERT_EQ(setValue("1"), "");
    EXPECT_EQ(items(k), (Pairs{{200, 0}, {199, 0}, {199, 1}, {0, 2}}));
}

TEST_F(KnobPaintTest, LayeredItems)
{
    // BG 0, Hairlines 1, HairlineZero 2, ColorHover 3, Base 4..13, LED 14..24, Color 25, Indicator 26..53.
    const struct
    {
        const char* value;
        int base, led, indicator;
    } cases[] = {
        {nullptr, 4, 14, 26},                  // -1: a = -270, c = -5, every frame its first
        {"0", 4 + 5, 14, 26},                  // a = 0, c = 5
        {"1", 4 + 5, 24, 53},                  // a = 270, c = 5
        {"0.5", 4, 14 + 5, 26 + 14},           // a = 135, c = 0; round(10 x 0.5) = 5, round(27 x 0.5) = 14
        {"0.0037037037037037", 4 + 6, 14, 26}, // 1/270: a = 1, c = 6
        {"0.0018", 4 + 5, 14, 26},             // 0.486 degrees: the same frames as 0
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value ? c.value : "none");
        CKnob* k = knob("ui.knoblayers", {}, c.value);
        EXPECT_EQ(items(k), (Pairs{{1, 0}, {0, 0}, {c.base, 0}, {c.led, 0}, {25, 0}, {c.indicator, 0}}));
        root->release();
    }
}

TEST_F(KnobPaintTest, PointerItemsAndTheTeethRemainder)
{
    // KnobPointer 0..125, KnobLight 126..251, KnobTeeth 252..257, KnobStatic 258, KnobStaticColor 259.
    const struct
    {
        const char* value;
        int teeth, pointer, light;
    } cases[] = {
        {nullptr, 252 + 3, 0, 126}, // s = round(125 x -1) = -125; -125 mod 6 = 1... taken in 0..5: 1
        {"0", 252, 0, 126},
        {"0.5", 252 + 3, 63, 126 + 63}, // s = 63 (62.5 away from zero); 63 mod 6 = 3
        {"1", 252 + 5, 125, 251},       // 125 mod 6 = 5
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.value ? c.value : "none");
        CKnob* k = knob("ui.knob4", {}, c.value);
        const int teeth = c.value ? c.teeth : 252 + (((-125 % 6) + 6) % 6);
        EXPECT_EQ(items(k), (Pairs{{258, 0}, {teeth, 0}, {c.pointer, 0}, {259, 0}, {c.light, 0}}));
        root->release();
    }
}

TEST_F(KnobPaintTest, HoverItemOpacityIsTheLevelTimesTheGlowsOpacity)
{
    CKnob* k = knob("ui.knoblayers", {}, "0.5");
    EXPECT_EQ(items(k).size(), 6u) << "level 0: no hover item";
    // Hover for half the fade: level 0.5; the glow has opacity 0.8.
    ASSERT_EQ(hoverHalfway(k), "");
    ASSERT_NEAR(k->hoverLevel(), 0.5, 1e-12);
    const Pairs list = items(k);
    ASSERT_EQ(list.size(), 7u);
    EXPECT_EQ(list[2], (std::pair<int, int>{3, 0})) << "after the body, before the base";
    EXPECT_NEAR(k->drawList()[2].opacity, 0.4, 1e-12);
    EXPECT_EQ(k->drawList()[2].layer->alpha, int32_t(std::lround(0.4 * 32768))) << "the glow's opacity once";
}

// The product's pointer knob lights its "ColorHover" glow over the body while hovered, at the level times the
// glow's opacity, and drops it again once the fade out has ended.
TEST_F(KnobPaintTest, ThePointerKnobsHoverGlowFollowsTheLevel)
{
    CKnob* k = knob("ui.knob4", {}, "0");
    const Pairs idle = items(k);
    EXPECT_EQ(idle, (Pairs{{258, 0}, {252, 0}, {0, 0}, {259, 0}, {126, 0}})) << "level 0: no glow";
    ASSERT_EQ(hoverHalfway(k), "");
    ASSERT_NEAR(k->hoverLevel(), 0.5, 1e-12);
    EXPECT_EQ(items(k), (Pairs{{258, 0}, {260, 0}, {252, 0}, {0, 0}, {259, 0}, {126, 0}}));
    EXPECT_NEAR(k->drawList()[1].opacity, 0.5 * 0.8, 1e-12);
    // Out again: the fade runs back down from 0.5 and ends at 0, without the glow.
    CEventArgs outside;
    outside.findOrInsertChars("x")->setDouble(-30);
    outside.findOrInsertChars("y")->setDouble(-30);
    ASSERT_EQ(errText(k->onMouseMove(&outside)), "");
    windowData->frameTime = 11.0;
    ASSERT_EQ(errText(k->onWindowRender()), "");
    EXPECT_EQ(k->hoverLevel(), 0.0);
    EXPECT_FALSE(k->isFadeRunning());
    EXPECT_EQ(items(k), idle);
}

TEST_F(KnobPaintTest, ZeroHairline)
{
    const CPixelPoint at{10, 20};
    const double r = 40;
    const struct
    {
        double a, b;
        int x, y;
    } cases[] = {
        {-12, 12, 0, 0}, // t = 0.5: the middle
        {0, 10, 0, 0},   // t = 0: an end
        {5, 5, 0, 0},    // equal ends
        {-6, 18, 10 + int(std::lround(-0.9238795 * r)),
         20 - int(std::lround(0.3826834 * r))}, // 157.5 degrees
        {-1, 19, 10 + int(std::lround(40 * std::cos(211.5 * M_PI / 180))),
         20 - int(std::lround(40 * std::sin(211.5 * M_PI / 180)))}, // t = 0.05 exactly: 211.5 degrees
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.a << " .. " << c.b);
        const CPixelPoint p = CKnob::zeroHairlinePosOf(c.a, c.b, at, r);
        EXPECT_EQ(p.x, c.x);
        EXPECT_EQ(p.y, c.y);
    }
    CKnob* k = knob("ui.knoblayers", {}, "0.5");
    EXPECT_EQ(k->zeroHairlinePos().x, 0) << "a simple attribute has no displayed range: no hairline";
    EXPECT_EQ(items(k)[0], (std::pair<int, int>{1, 0})) << "no HairlineZero item";
}

TEST_F(KnobPaintTest, PointerRamp)
{
    CColor c;
    CKnob::buildPointerColorTable(c, 1.0, 0.5, 0.5);
    auto entry = [&c](int i) { return std::vector<int>(c.entry(i), c.entry(i) + 4); };
    EXPECT_EQ(entry(0), (std::vector<int>{0, 0, 0, 255}));
    EXPECT_EQ(entry(128), (std::vector<int>{128, 22, 22, 255}));
    EXPECT_EQ(entry(193), (std::vector<int>{193, 34, 34, 255}));
    EXPECT_EQ(entry(242), (std::vector<int>{255, 163, 163, 255}));
    EXPECT_EQ(entry(255), (std::vector<int>{255, 172, 172, 255}));
    EXPECT_EQ(c.opacity(), 1.0);
    CKnob::buildPointerColorTable(c, 1.0, 1.0, 1.0);
    EXPECT_EQ(entry(0), (std::vector<int>{0, 0, 0, 255}));
    EXPECT_EQ(entry(128), (std::vector<int>{128, 128, 128, 255}));
    EXPECT_EQ(entry(200), (std::vector<int>{210, 210, 210, 255}));
    for (int i = 218; i < 256; ++i)
        EXPECT_EQ(entry(i), (std::vector<int>{255, 255, 255, 255})) << i;
}

TEST_F(KnobPaintTest, ThePointerColourIsRebuiltOnlyWhenItsPaletteEntryChanges)
{
    CKnob* k = knob("ui.knob4", {{"is-use-knob-pointer-color", "true"}, {"color-index", "0"}}, "0.5");
    ASSERT_EQ(k->colorSlots()->slotNames()[2], CString()) << "slot 2 left alone";
    items(k);
    const uint32_t built = k->pointerColor().changeCounter();
    ASSERT_EQ(built, 1u);
    ASSERT_TRUE(k->pointerColor().table());
    EXPECT_EQ(k->pointerColor().entry(255)[0], 255) << "from KnobRed";
    items(k);
    items(k);
    EXPECT_EQ(k->pointerColor().changeCounter(), built) << "unchanged entry, no rebuild";
    // The light's layer (slot 2) is drawn in the built colour.
    EXPECT_EQ(k->drawList()[4].layer->colorTable, k->pointerColor().table());
    auto* red = static_cast<CDynamicColor*>(ui->findObject(CString("ui.palette.KnobRed")));
    ASSERT_EQ(errText(red->setAttrFromText(CString("tone"), CString("8080ff"), true)), "");
    ASSERT_EQ(errText(red->update()), "");
    items(k);
    EXPECT_EQ(k->pointerColor().changeCounter(), built + 1);
    EXPECT_EQ(k->pointerColor().entry(255)[2], 255) << "now blue";
    items(k);
    EXPECT_EQ(k->pointerColor().changeCounter(), built + 1);
}

TEST_F(KnobPaintTest, AnEmptyTeethRangeAndMissingLayersMakeNoItem)
{
    CKnob* k = knob("ui.knob4", {}, "0.5");
    // Strip the teeth and make a range with no image: no teeth item, no division by zero.
    CImageSet* set = k->imageSet();
    ASSERT_TRUE(set->setRange(CString("KnobTeeth"), 300, 299));
    ASSERT_EQ(errText(root->updateViewArea()), "");
    ASSERT_EQ(errText(k->handleViewAreaUpdate(k->lastTotalRect(), k->lastClipRect())), "");
    EXPECT_EQ(items(k), (Pairs{{258, 0}, {63, 0}, {259, 0}, {126 + 63, 0}}));
    ASSERT_TRUE(set->setRange(CString("KnobTeeth"), 252, 257));
    root->release();

    // The layered set as a frame strip page: its images have one layer, so only the first layers draw.
    k = knob("ui.knobstrip", {{"image-set", "ui.knoblayers"}, {"image-set-range", "Base"}}, "0");
    EXPECT_EQ(k->drawStyle(), CKnob::kStyleLayered);
    root->release();
}

// The knob keeps its draw list across full repaints; a new value or a hover fade shows at the next one, as
// a fresh preparation shows it.
TEST_F(KnobPaintTest, AKeptDrawListShowsANewValueAndTheHoverAsAFreshOneDoes)
{
    CKnob* k = knob("ui.knoblayers", {{"image-set-range", "Frames"}}, "0.3");
    ASSERT_TRUE(k->keepsPreparedPaint());
    auto repaintAll = [&]
    {
        mapOf(root).invalidateRect({0.0, 0.0, 60.0, 60.0}, root);
        EXPECT_EQ(paintWindow(root, 1), "");
        const auto p = windowPixels(root);
        std::vector<uint32_t> out;
        for (int y = 0; y < 60; ++y)
            out.insert(out.end(), p->row(y), p->row(y) + 60);
        return out;
    };
    auto fresh = [&]
    {
        k->setPreparationStale(true);
        return repaintAll();
    };
    ASSERT_EQ(paintWindow(root, 1), "");
    std::vector<uint32_t> before = repaintAll();
    ASSERT_EQ(before, fresh());
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"a new value", [&] { EXPECT_EQ(setValue("0.8"), ""); }},
        {"hovered",
         [&]
         {
             windowData->frameTime = 1.0;
             CEventArgs inside;
             inside.findOrInsertChars("x")->setDouble(30);
             inside.findOrInsertChars("y")->setDouble(30);
             EXPECT_EQ(errText(k->onMouseMove(&inside)), "");
             windowData->frameTime = 2.0;
             EXPECT_EQ(errText(k->onWindowRender()), "");
             EXPECT_EQ(k->hoverLevel(), 1.0);
         }},
    };
    for (const auto& [what, apply] : changes)
    {
        apply();
        const std::vector<uint32_t> after = repaintAll();
        EXPECT_NE(after, before) << what << " shows";
        EXPECT_EQ(after, fresh()) << what << " shows as a fresh preparation does";
        before = after;
    }
}

class KnobGoldenTest : public KnobPaintTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(KnobGoldenTest, TheThreeStylesPlainAndHovered)
{
    const double scale = GetParam() / 100.0;
    const struct
    {
        const char* name;
        const char* set;
    } styles[] = {{"strip", "ui.knobstrip"}, {"layered", "ui.knoblayers"}, {"pointer", "ui.knob4"}};
    for (const auto& s : styles)
        for (bool hovered : {false, true})
        {
            SCOPED_TRACE(std::string(s.name) + (hovered ? " hovered" : ""));
            CKnob* k = knob(s.set, {{"image-set-range", "Frames"}, {"color-index", "0"}}, "0.3", scale);
            if (hovered)
            {
                windowData->frameTime = 1.0;
                CEventArgs inside;
                inside.findOrInsertChars("x")->setDouble(30 * scale);
                inside.findOrInsertChars("y")->setDouble(30 * scale);
                ASSERT_EQ(errText(k->onMouseMove(&inside)), "");
                windowData->frameTime = 2.0;
                ASSERT_EQ(errText(k->onWindowRender()), "");
                ASSERT_EQ(k->hoverLevel(), 1.0);
            }
            const int size = int(std::lround(60 * scale));
            ASSERT_EQ(paintWindow(root, 1), "");
            const auto a = windowPixels(root);
            ASSERT_EQ(a->width(), size);
            mapOf(root).invalidateRect({0.0, 0.0, double(size), double(size)}, k);
            ASSERT_EQ(paintWindow(root, 22), "");
            const auto b = windowPixels(root);
            for (int y = 0; y < size; ++y)
                ASSERT_EQ(std::vector<uint32_t>(a->row(y), a->row(y) + size),
                          std::vector<uint32_t>(b->row(y), b->row(y) + size))
                    << "a pass planned for many processors paints the bytes of one, row " << y;
            const std::string name =
                std::string("knob-") + s.name + (hovered ? "-hover-" : "-") + std::to_string(GetParam());
            EXPECT_TRUE(matchesGolden(pictureOf(*a), ZEK_CONTROLS_GOLDENS, name));
            root->release();
        }
}

INSTANTIATE_TEST_SUITE_P(Scales, KnobGoldenTest, ::testing::Values(100, 175));

// A window large enough for the real renderer to hand sectors to worker threads, with knobs of the three
// styles across its sector edges: the threads paint the bytes one thread does.
TEST_F(KnobPaintTest, WorkerThreadsPaintTheBytesOfOneThread)
{
    freeError(ServicesFixture::root->setAttrFromText(CString("VisualScale"), CString("1.0"), true));
    root = makeRoot("root", 1680, 1008, {{"color-slots", "/Panel"}}, "test:paint-view");
    const char* sets[] = {"ui.knobstrip", "ui.knoblayers", "ui.knob4"};
    int n = 0;
    for (int y = 10; y + 60 <= 1008; y += 110)
        for (int x = 10; x + 60 <= 1680; x += 130, ++n)
        {
            const std::string name = "knob" + std::to_string(n);
            const std::string border = "L" + std::to_string(x) + " T" + std::to_string(y);
            const std::string value = std::to_string((n % 11) / 10.0);
            auto addParam = [&](CObject* knob)
            {
                object(knob, "ui-param-controller", {}, "ui:ui-param-controller");
                object(knob, "ui-param",
                       {{"is-simple-attr", "true"},
                        {"simple-min-value", "0"},
                        {"simple-max-value", "1"},
                        {"shared-attribute-value", value.c_str()}},
                       "ui:ui-param");
            };
            CObject* child = nullptr;
            ASSERT_EQ(buildText(child, root, "ui:knob", name.c_str(),
                                std::vector<std::pair<std::string, std::string>>{
                                    {"image-set", sets[n % 3]},
                                    {"image-set-range", "Frames"},
                                    {"color-index", "0"},
                                    {"placement", "overlay"},
                                    {"alignment-h", "left"},
                                    {"alignment-v", "top"},
                                    {"outer-border", border},
                                    {"width", "60"},
                                    {"height", "60"},
                                    {"color", "Knob"},
                                    {"color-swatch", "ui.color-swatch"}},
                                {.beforeChildren = addParam}),
                      "");
        }
    ASSERT_EQ(errText(root->updateViewArea()), "");
    ASSERT_EQ(paintWindow(root, 1), "");
    const auto one = windowPixels(root);
    // The whole window repainted with the root itself asking: the sectors drop their caches and paint anew.
    mapOf(root).invalidateRect({0.0, 0.0, 1680.0, 1008.0}, root);
    ASSERT_EQ(paintWindow(root, 22), "");
    EXPECT_GE(window->startedRenderTasks(), 1) << "the pass handed sectors to worker threads";
    const auto many = windowPixels(root);
    ASSERT_EQ(one->width(), 1680);
    EXPECT_NE(one->row(40)[40], one->row(5)[5]) << "a knob is painted over the panel";
    for (int y = 0; y < one->height(); ++y)
        ASSERT_EQ(std::vector<uint32_t>(one->row(y), one->row(y) + one->width()),
                  std::vector<uint32_t>(many->row(y), many->row(y) + many->width()))
            << "row " << y;
    root->release();
}

} // namespace
} // namespace zek::test
