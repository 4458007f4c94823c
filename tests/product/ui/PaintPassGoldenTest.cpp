// The text room's pictures through the window's real paint pass: a root view of the real renderer at the
// window's visual scale (the test's recording surface attached, one processor), painted headless by its
// "paint" event into its sector bitmaps, which are put together and compared exactly with PNG goldens at
// 100 and 175 %: a shadowed caption with an inline image, a wrapped marked-up paragraph (justified, every
// colour, bold, italic, superscript, an image and a forced break) and a focused read-out with a selection.
// The views' data set gives the palette and image set "ui.is", the text room's fixture the fonts and
// "is.button". The root view ("test:paint-view") fills the window in the palette's "Panel".
#include "CCaption.h"
#include "CDataSetLoader.h"
#include "CDynamicColor.h"
#include "CImageLayerDrawSource.h"
#include "CReadOutAlt.h"
#include "CResourceReader.h"
#include "CRounding.h"
#include "CScrollerBar.h"
#include "CSectorMap.h"
#include "CSimpleSlider.h"
#include "CUIRecordingPlatform.h"
#include "TestImage.h"
#include "TextTestSupport.h"
#include "UIControlsCreators.h"
#include "UIListsCreators.h"
#include "UIParamsCreators.h"
#include "UIResourcesCreators.h"
#include "UIStylesCreators.h"
#include "ViewsPaintSupport.h"
#include "WindowsTestSupport.h"
#include "WrapperTestView.h"

#include <gtest/gtest.h>

namespace zek::test
{
namespace
{

// The root view fills the window in its first colour slot.
const CCreatorEntry kPaintCreators[] = {
    {"test:paint-view", &CTestPaintView::create, &CView::initClassInfo},
    {nullptr, nullptr, nullptr},
};

// Each test follows the same order: set the visual scale, build the window, lay out its root view,
// attach the surface, paint, then compare the joined sectors with a golden. The parameter is the
// scale in percent, and it also ends the golden's name.
class PaintPassGolden : public WindowsFixture, public ::testing::WithParamInterface<int>
{
protected:
    // A fatal assertion in SetUp makes GoogleTest skip the test body, so the tests can rely on the
    // palette and fonts being loaded.
    void SetUp() override
    {
        // Both inherited settings are assigned before the base SetUp runs, so that they are
        // already in place for it.
        barePalette = false;
        rootTag = "test:paint-view";
        WindowsFixture::SetUp();
        // SetUp runs again for each test at each scale, while the creator registrations are
        // process-wide. The static flag lets only the first run make them.
        static std::once_flag once;
        std::call_once(once,
                       []
                       {
                           freeError(registerUIListsCreators());
                           freeError(registerUIStylesCreators());
                           freeError(registerUIResourcesCreators());
                           freeError(registerUIControlsCreators());
                           freeError(registerUIParamsCreators());
                           registerViewsImageSet();
                           registerWrapperTestView();
                           // From here on the tag stored in rootTag has a creator. Windows with
                           // that root view are therefore made in the test bodies, after SetUp.
                           freeError(creators::registerTable(kPaintCreators));
                           CResourceReader::setFileFallback(true);
                       });
        // This load has to come before the palette lookup, because "ui.palette" comes out of this
        // data set.
        ASSERT_EQ(errText(CDataSetLoader::loadXMLData(ui, CString(ZEK_VIEWS_DATA), true)), "");
        auto* palette = ui->findObject(CString("ui.palette"));
        ASSERT_NE(palette, nullptr);
        // The palette may have children that are not dynamic colours; the cast gives null for
        // those and they are skipped.
        for (int32_t i = 0; i < palette->childCount(); ++i)
            if (auto* colour = dynamic_cast<CDynamicColor*>(palette->childAt(i)))
            {
                // The first colour that fails to update ends SetUp through the assertion.
                ASSERT_EQ(errText(colour->update()), "");
            }
        ASSERT_EQ(loadTextData(shared), "");
    }

    // Dividing by 100.0 keeps the fraction: 175 gives 1.75, where an integer division would give
    // 1.
    double scale() const { return GetParam() / 100.0; }

    // A window of width x height units at the test's scale whose root view holds one view of that tag.
    CView* viewInWindow(int width, int height, const char* tag, Attrs attrs)
    {
        // The scale goes to the root as text, "1.750000" for 175, and is set before the window is
        // built and laid out.
        const std::string s = std::to_string(scale());
        freeError(root->setAttrFromText(CString("VisualScale"), CString(s.c_str()), true));
        // The attribute lists hold plain char pointers, so these strings are named locals that
        // outlive the calls using them.
        const std::string w = std::to_string(width), h = std::to_string(height);
        m_window =
            window(ui, "root", {{"width", w.c_str()}, {"height", h.c_str()}, {"color-slots", "/Panel"}},
                   {{"is-main-window", "1"}});
        // A null result here reaches the caller's dynamic_cast and fails its ASSERT_TRUE, instead
        // of being dereferenced below.
        if (!m_window)
            return nullptr;
        CObject* v = build(m_window->rootView(), tag, "v", attrs);
        // Layout comes after the view is built, so that the view is included in it. This is EXPECT
        // because GoogleTest's fatal assertions need a function returning void.
        EXPECT_EQ(errText(m_window->rootView()->updateViewArea()), "");
        // The surface is a fixture member, not a local, because the window goes on using it after
        // this function has returned.
        m_window->setSurface(&m_surface, true);
        m_window->setProcessorCount(1);
        return dynamic_cast<CView*>(v);
    }

    // One paint pass over the whole window; the error's first line, or "".
    std::string paint()
    {
        // The rectangle is far larger than the biggest window here, 140 x 72 units or 245 x 126
        // pixels at 175 %, so it covers the window whatever the test or scale.
        CAttrMap args;
        args.findOrInsertChars("x")->setDouble(0);
        args.findOrInsertChars("y")->setDouble(0);
        args.findOrInsertChars("width")->setDouble(10000);
        args.findOrInsertChars("height")->setDouble(10000);
        return firstLine(m_window->runEvent(CString("paint"), &args));
    }

    // The sector bitmaps put together, as RGB.
    TestImage picture() const
    {
        // The map is dereferenced unchecked, so call this only after a paint that returned "".
        const CSectorMap& map = *m_window->sectorMap();
        const CPixelRect& frame = map.windowFrame().area();
        // The image takes only the frame's size. Its origin is the window's own, which is why the
        // sector positions below are used without subtracting the frame's x and y.
        TestImage image(frame.width, frame.height);
        for (const CSectorMapCell* s : map.sectors())
            for (int32_t y = 0; y < s->height; ++y)
                for (int32_t x = 0; x < s->width; ++x)
                {
                    // Red is the lowest byte, then green, then blue, and the top byte is dropped:
                    // 0xffa04020 becomes 32, 64, 160.
                    const uint32_t p = s->bitmap->row(y)[x];
                    // Sector-local coordinates are moved by the sector's place in the window. This
                    // relies on each sector lying inside the frame, as nothing is clipped here.
                    uint8_t* o = image.at(s->windowX + x, s->windowY + y);
                    o[0] = uint8_t(p), o[1] = uint8_t(p >> 8), o[2] = uint8_t(p >> 16);
                }
        return image;
    }

    // The percentage keeps the goldens of the two scales apart, for example "caption-shadow-175".
    std::string golden(const char* name) const
    {
        return std::string(name) + "-" + std::to_string(GetParam());
    }
    // The static_cast is unchecked and relies on SetUp having found "ui.palette". Callers use the
    // result at once, so the name must exist in the palette.
    CColor* paletteColor(const char* name)
    {
        auto* palette = static_cast<CDynamicPalette*>(ui->findObject(CString("ui.palette")));
        return palette->findColor(CString(name), 0.0);
    }

    // Null until viewInWindow or the test itself creates the window; paint() and picture() need it
    // set.
    CWindowRenderer* m_window = nullptr;
    CUIRecordingSurface m_surface;
};

// The view has the window's own size, 120 x 24, so the centred title is placed within the whole
// picture.
TEST_P(PaintPassGolden, AShadowedCaptionWithAnImage)
{
    auto* v = dynamic_cast<CCaption*>(viewInWindow(120, 24, "ui:caption",
                                                   {{"font-name", "shared::font.fixture"},
                                                    {"width", "120"},
                                                    {"height", "24"},
                                                    {"title", "Gain [IMG=is.button#Dot:Accent] 42"},
                                                    {"text-color", "Text"},
                                                    {"shadow-color", "/Mark"},
                                                    {"text-alignment", "center"},
                                                    {"text-alignment-v", "center"}}));
    ASSERT_TRUE(v);
    ASSERT_EQ(paint(), "");
    const auto& glyphs = v->captionText().glyphs;
    // The count is checked first because both the first and the last glyph are indexed below.
    ASSERT_GT(glyphs.count(), 0);
    EXPECT_EQ(glyphs[0].layer->colorTable, paletteColor("Mark")->table()) << "the shadow first";
    // The attribute says "Text" but the table expected is that of "PanelText", while "/Mark" above
    // ends up as plain "Mark". The leading slash makes the difference between the two lookups.
    EXPECT_EQ(glyphs[glyphs.count() - 1].layer->colorTable, paletteColor("PanelText")->table())
        << "the text last";
    const TestImage image = picture();
    // The picture is in pixels, not units: 120 at 100 % and 210 at 175 %.
    EXPECT_EQ(image.width, roundToI32(120 * scale()));
    EXPECT_TRUE(matchesGolden(image, ZEK_CONTROLS_GOLDENS, golden("caption-shadow")));
}

TEST_P(PaintPassGolden, AWrappedMarkedUpParagraph)
{
    auto* v = dynamic_cast<CWrapperTestView*>(
        viewInWindow(130, 60, "test:wrapper-view",
                     {{"width", "130"}, {"height", "60"}, {"color-slots", "Text|/Accent|/Mark"}}));
    ASSERT_TRUE(v);
    // The font is handed to the wrapper as an object, so it is looked up in the shared data here
    // instead of being named by an attribute.
    ASSERT_EQ(allLines(v->wrapper.setFontObject(
                  dynamic_cast<CFontObject*>(shared->findObject(CString("font.fixture"))))),
              "");
    v->wrapper.setTextWrapped(true);
    v->wrapper.setTextAlignment(CTextWrapper::kJustify);
    v->wrapper.addParagraph(
        CString("[B]Delay[/B] [C1]12.5 ms[/C1] [IMG=is.button#Dot:Mark] to [I]group[/I] [C2]L[/C2] "
                "and x[SUP]2[/SUP][BR]last line"));
    ASSERT_EQ(paint(), "");
    // The [BR] alone would give two lines. A third shows that the width of 130 units wrapped the
    // text as well.
    ASSERT_GE(v->wrapper.paragraph(0).lines.count(), 3);
    EXPECT_TRUE(matchesGolden(picture(), ZEK_TEXT_GOLDENS, golden("wrapped-markup")));
}

TEST_P(PaintPassGolden, AFocusedReadOutWithASelection)
{
    auto* r = dynamic_cast<CReadOutAlt*>(viewInWindow(70, 20, "ui:readout-alt",
                                                      {{"font-name", "shared::font.fixture"},
                                                       {"text-color", "Text"},
                                                       {"width", "70"},
                                                       {"height", "20"},
                                                       {"title", "-12.5 ms"},
                                                       {"text-alignment-v", "center"}}));
    ASSERT_TRUE(r);
    // Focus is set by a direct call and no pointer event is sent, yet the text colour expected
    // below is the hover one.
    r->setFocused(true);
    r->placeCaret(5, 1, 5);
    ASSERT_EQ(paint(), "");
    EXPECT_EQ(r->glyphs()[0].layer->colorTable, paletteColor("PanelText_Hover")->table()) << "the page Hover";
    EXPECT_TRUE(matchesGolden(picture(), ZEK_CONTROLS_GOLDENS, golden("readout-selection")));
}

// Three sliders of the settings' kind on the product's image set "csurface" (range "HSlider") with the
// product's slider colours: at 0, at 0.35 with the pointer on the thumb, and at 1 without the shadow.
TEST_P(PaintPassGolden, SlidersOnTheProductsImageSet)
{
    // The new colours are built as children of the loaded palette, so the slider's drawing can
    // find them by name beside the others.
    auto* palette = ui->findObject(CString("ui.palette"));
    using Pairs = std::vector<std::pair<const char*, const char*>>;
    // Each entry lists only what differs from, or adds to, the defaults in the loop below.
    const std::pair<const char*, Pairs> colours[] = {
        {"CSSliderBarPit", {{"tone", "1c1c1c"}}},
        {"CSSliderBar", {{"tone", "7c7c7c"}, {"is-hoverable", "true"}, {"hover-brightness", "6"}}},
        {"Shadow", {{"tone", "000000"}, {"opacity", "0.5"}}},
    };
    for (const auto& [name, attrs] : colours)
    {
        std::vector<std::pair<const char*, const char*>> all = {{"palette", "ui.palette"},
                                                                {"brightness", "0"},
                                                                {"contrast", "0.5"},
                                                                {"opacity", "1"},
                                                                {"gradient-size", "1"}};
        // A default of the same name is overwritten in place: for "Shadow" the opacity "1" becomes
        // "0.5". The names are compared as strings because comparing char pointers would compare
        // addresses.
        for (const auto& a : attrs)
            for (auto& [k, v] : all)
                if (std::string(k) == a.first)
                    v = a.second;
        // Attributes without a default are appended, and those just overwritten are not added
        // twice. "Shadow" ends with six attributes: the five defaults, one of them changed, and
        // its tone.
        for (const auto& a : attrs)
            if (std::none_of(all.begin(), all.end(),
                             [&](const auto& p) { return std::string(p.first) == a.first; }))
                all.push_back(a);
        auto* colour = dynamic_cast<CDynamicColor*>(
            buildWith(palette, "ui:dynamic-color", name, all, nullptr, [](CObject*) {}));
        ASSERT_TRUE(colour);
        // SetUp's update loop ran before these colours existed, so each one is updated here.
        ASSERT_EQ(errText(colour->update()), "");
    }
    // The text fixture's sets are under "shared::is" already.
    CObject* sets = shared->findObject(CString("shared::is"));
    if (!sets)
        sets = build(shared, "core:object", "is");
    // Its place under the sets object and its name make up the path "shared::is.csurface" that the
    // sliders use.
    build(sets, "imageset", "csurface", {{"file", ZEK_IMAGESET_DIR "/csurface.is"}});
    const std::string s = std::to_string(scale());
    freeError(root->setAttrFromText(CString("VisualScale"), CString(s.c_str()), true));
    // The size follows from the sliders: three rows of 8 border and 16 compact height make 72, and
    // 10 + 120 leaves 10 free at the right.
    m_window = window(ui, "root", {{"width", "140"}, {"height", "72"}, {"color-slots", "/Panel"}},
                      {{"is-main-window", "1"}});
    ASSERT_TRUE(m_window);
    const char* values[] = {"0", "0.35", "1"};
    std::vector<CSimpleSlider*> sliders;
    for (int i = 0; i < 3; ++i)
    {
        const std::string name = "slider" + std::to_string(i);
        auto* slider = dynamic_cast<CSimpleSlider*>(
            build(m_window->rootView(), "ui:simple-slider", name.c_str(),
                  {{"placement", "top"},
                   {"width", "120"},
                   {"height", "compact"},
                   {"outer-border", "L10 T8"},
                   {"image-set", "shared::is.csurface"},
                   {"image-set-range", "HSlider"},
                   {"ui-style-shadow-hidden", i == 2 ? "true" : "false"}},
                  nullptr,
                  [&](CObject* v)
                  {
                      // The parameter is built before its controller, which refers to it as the
                      // sibling "^ui-param". With a range of 0 to 1, the values are also the
                      // thumb's relative positions.
                      build(v, "ui:ui-param", "ui-param",
                            {{"is-simple-attr", "true"},
                             {"simple-min-value", "0"},
                             {"simple-max-value", "1"},
                             {"shared-attribute-value", values[i]}});
                      build(v, "ui:ui-param-controller", "ui-param-controller",
                            {{"ui-param", "^ui-param"}, {"is-vertical", "false"}, {"sensitivity", "1"}});
                  }));
        ASSERT_TRUE(slider);
        sliders.push_back(slider);
    }
    // The thumb point and the slider's rectangle read below depend on this layout.
    ASSERT_EQ(errText(m_window->rootView()->updateViewArea()), "");
    m_window->setSurface(&m_surface, true);
    m_window->setProcessorCount(1);
    // The ui-params' first reports arrive through the event bridge.
    drainPosts();
    EXPECT_DOUBLE_EQ(sliders[2]->value(), 1.0);
    // The pointer on the middle slider's thumb.
    CSimpleSlider* hovered = sliders[1];
    const CPixelPoint thumb = hovered->thumbPoint();
    CEventArgs args;
    // The event takes coordinates relative to the slider, so the origin of its rectangle is
    // subtracted: with a left edge at 10, a thumb at 50 is sent as 40.
    args.findOrInsertChars("x")->setDouble(thumb.x - hovered->lastTotalRect().x);
    args.findOrInsertChars("y")->setDouble(thumb.y - hovered->lastTotalRect().y);
    ASSERT_EQ(errText(hovered->runEvent(CString("mouse-move"), &args)), "");
    // Stopping here keeps a missed thumb from showing up only as an unexplained difference in the
    // picture.
    ASSERT_TRUE(hovered->isHover());
    // The compact height is in units, so 16 is expected at both scales.
    EXPECT_DOUBLE_EQ(sliders[0]->getAttrDouble("compact-height"), 16.0);

    ASSERT_EQ(paint(), "");
    const TestImage image = picture();
    EXPECT_TRUE(matchesGolden(image, ZEK_CONTROLS_GOLDENS, golden("sliders")));
}

// A long list with the product's vertical scroll bar (image set "scroller", range "VBar") showing a quarter
// of it from 0.3 on, with its real-range band, under a modulating gradient and a spotlight.
TEST_P(PaintPassGolden, ScrollBarAndOverlaysOnTheProductsImageSet)
{
    auto* palette = ui->findObject(CString("ui.palette"));
    const std::pair<const char*, const char*> colours[] = {
        {"ScrollerBar", "8090a0"}, {"ScrollerBarEdge", "d0e0f0"}, {"ScrollerBar_Hilite", "a0b0c0"}};
    for (const auto& [name, tone] : colours)
    {
        auto* colour = dynamic_cast<CDynamicColor*>(buildWith(palette, "ui:dynamic-color", name,
                                                              {{"palette", "ui.palette"},
                                                               {"tone", tone},
                                                               {"brightness", "0"},
                                                               {"contrast", "0.5"},
                                                               {"opacity", "1"},
                                                               {"gradient-size", "1"}},
                                                              nullptr, [](CObject*) {}));
        ASSERT_TRUE(colour);
        ASSERT_EQ(errText(colour->update()), "");
    }
    CObject* sets = shared->findObject(CString("shared::is"));
    if (!sets)
        sets = build(shared, "core:object", "is");
    build(sets, "imageset", "scroller", {{"file", ZEK_IMAGESET_DIR "/scroller.is"}});
    const std::string s = std::to_string(scale());
    freeError(root->setAttrFromText(CString("VisualScale"), CString(s.c_str()), true));
    m_window = window(ui, "root", {{"width", "120"}, {"height", "100"}, {"color-slots", "/Panel"}},
                      {{"is-main-window", "1"}});
    ASSERT_TRUE(m_window);
    CView* top = m_window->rootView();
    // The list fills the root view, and its content and scroller are built inside it, so "^" in
    // the scroller's "scrolled-view" means this list.
    CObject* list =
        build(top, "ui:view", "list",
              {{"placement", "match"},
               {"placement-match", "^"},
               {"is-scrollable", "true"},
               {"is-auto-ratio-y", "true"},
               {"scroller-width", "{^.scroller width}"},
               {"offset-y", "0.3"}},
              nullptr,
              [&](CObject* l)
              {
                  // The content is 400 units tall in a window of 100, which gives the ratio of
                  // 0.25 checked below.
                  build(l, "ui:view", "content", {{"placement", "top"}, {"width", "60"}, {"height", "400"}});
                  build(l, "ui:view", "scroller",
                        {{"placement", "scroller-v"},
                         {"scrolled-view", "^"},
                         {"width", "12"},
                         {"height", "full-simple"}},
                        nullptr,
                        [&](CObject* c)
                        {
                            build(c, "ui:scroller-bar", "bar",
                                  {{"placement", "full"},
                                   {"width", "full-simple"},
                                   {"height", "full-simple"},
                                   {"is-vertical", "true"},
                                   {"is-show-real-range", "true"},
                                   {"color", "ScrollerBar"},
                                   {"image-set", "shared::is.scroller"},
                                   {"image-set-range", "VBar"},
                                   {"scroll-step-size", "0.1"}});
                        });
              });
    ASSERT_TRUE(list);
    // The gradient and the spotlight are built after the list as its siblings, each matched to the
    // root view's area, so they cover the list and its bar.
    build(top, "ui:gradient-base", "gradient",
          {{"placement", "match"},
           {"placement-match", "^"},
           {"mult-top", "1.2"},
           {"mult-center", "1.0"},
           {"mult-bottom", "0.6"}});
    build(top, "ui:spotlight-base", "spot",
          {{"placement", "match"},
           {"placement-match", "^"},
           {"color", "Mark"},
           {"brightness", "0.6"},
           {"center-x", "30%"},
           {"center-y", "25%"},
           {"radius", "50%"}});
    ASSERT_EQ(errText(top->updateViewArea()), "");
    m_window->setSurface(&m_surface, true);
    m_window->setProcessorCount(1);
    drainPosts();
    // The path repeats the names given when building, so renaming the list, scroller or bar breaks
    // this lookup.
    auto* bar = dynamic_cast<CScrollerBar*>(top->findObject(CString(".list.scroller.bar")));
    ASSERT_TRUE(bar);
    // 100 of 400 units are visible, and the scale cancels out: 175 of 700 pixels is the same
    // quarter.
    EXPECT_NEAR(bar->ratio(), 0.25, 1e-9);
    EXPECT_NEAR(bar->offset(), 0.3, 1e-9);
    ASSERT_EQ(paint(), "");
    const TestImage image = picture();
    EXPECT_TRUE(matchesGolden(image, ZEK_CONTROLS_GOLDENS, golden("scroller-overlays")));
}

// Every test runs once per value, so another scale needs a golden of its own for each of the five
// pictures.
INSTANTIATE_TEST_SUITE_P(Scales, PaintPassGolden, ::testing::Values(100, 175));

} // namespace
} // namespace zek::test
