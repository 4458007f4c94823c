// The frame: its cell layout (corners shrunk to fit, thin middles left empty, the caption's gap, the fixed
// frame over its visible part, the texture offset at 150 %), its opaque coverage, and its pictures through
// the window's real paint pass at 100 and 175 % against goldens, and the preparations a frame, a button and
// a caption keep across repaints, which show every change as fresh ones do.
#include "CButton.h"
#include "CCaption.h"
#include "CFrame.h"
#include "CRounding.h"
#include "ControlsPaintSupport.h"

#include <functional>
#include <tuple>

namespace zek::test
{
namespace
{

// Attributes shared by the frames and picture buttons here. The three colour slots answer to the
// slots 0, 1 and 2 of the images: "." is the view's own colour, Accent, then come Mark and
// PanelText.
const Attrs kSlots = {{"image-set", "ui.fs"}, {"color", "Accent"}, {"color-slots", ".|/Mark|/PanelText"}};

// Adds direct access to a frame's layout to the paint rig, so that a test can hand a frame exact
// rectangles and read back the pixel cells without painting.
class Frame : public ControlsPaintFixture
{
protected:
    // Builds a frame with the shared slots first and attrs after them. The list holds bare char
    // pointers, so strings passed in must outlive the call. The result is null when the built
    // object is not a CFrame.
    CFrame* frame(CView* parent, const char* name, Attrs attrs)
    {
        std::vector<std::pair<const char*, const char*>> all(kSlots);
        all.insert(all.end(), attrs.begin(), attrs.end());
        return dynamic_cast<CFrame*>(buildWith(parent, "ui:frame-base", name, all, nullptr, [](CObject*) {}));
    }
    // Lays the frame out over total (and clip) directly and prepares it.
    static void layOut(CFrame* f, CLayoutRect total, CLayoutRect clip)
    {
        // Calling the handler directly passes by the parent's layout, so fractional widths and a
        // total rectangle that differs from the clip reach the frame exactly as the test wrote
        // them.
        EXPECT_EQ(errText(f->handleViewAreaUpdate(total, clip)), "");
        EXPECT_TRUE(f->preparePaint());
    }
    // Goes from column and row to the cell number, from there to the region index, and returns the
    // region's own rectangle, which is not cut to the clip. Only for frames with borders: without
    // them cellRegion gives -1, which is no index.
    static CPixelRect cellRect(CFrame* f, int c, int r)
    {
        return f->region(f->cellRegion(CFrame::cell(c, r)))->own;
    }
};

// Writes a rectangle as "x,y WxH", for instance "10,0 85x10", so that a failed comparison shows
// both rectangles in one readable line.
std::string rectText(const CPixelRect& r)
{
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
           std::to_string(r.height);
}

// One row of the layout table: a frame of this width and 40 high, with or without a caption, and
// the rectangle expected for a single cell of it.
struct LayoutCase
{
    const char* name;
    // Fractional on purpose: several cases test how a part of a pixel is rounded or dropped.
    double width;
    const char* caption; // title of a 100-wide caption, or null for none
    // Columns 0 to 2 are left, middle and right; column 3 of row 0 is the part of the top edge to
    // the right of the caption.
    int column, row;
    const char* expected;
};

TEST_F(Frame, CellLayoutTable)
{
    // The caption covers 100 to 200 and keeps 5 pixels free on each side, so the top edge runs
    // from 10 to 95 and from 205 to 290. At width 15 the corners are 5 too wide together and lose
    // 2.5 each; the shared border at 7.5 rounds to 8, which leaves 8 pixels on the left and 7 on
    // the right. At width 20.6 the middle runs from 10 to 10.6, rounded to 11, so one pixel
    // remains.
    const LayoutCase cases[] = {
        // 300 wide, 10-pixel corners, a 100-pixel caption: two top parts of 280 / 2 - 50 - 5 = 85.
        {"caption left part", 300, "Gain", 1, 0, "10,0 85x10"},
        {"caption right part", 300, "Gain", 3, 0, "205,0 85x10"},
        {"empty title: whole top edge", 300, "", 1, 0, "10,0 280x10"},
        {"empty title: no right part", 300, "", 3, 0, "0,0 0x0"},
        {"no caption: no right part", 300, nullptr, 3, 0, "0,0 0x0"},
        // Corners wider together than the frame shrink by the same amount: 15 wide gives 7.5 each.
        {"shrunk left corner", 15, nullptr, 0, 0, "0,0 8x10"},
        {"shrunk middle column is empty", 15, nullptr, 1, 0, "0,0 0x0"},
        {"shrunk right corner", 15, nullptr, 2, 0, "8,0 7x10"},
        {"middle of 0.08 is empty", 20.08, nullptr, 1, 1, "0,0 0x0"},
        {"middle of 0.6 rounds to a pixel", 20.6, nullptr, 1, 1, "10,10 1x20"},
        {"bottom-right corner", 300, nullptr, 2, 2, "290,30 10x10"},
    };
    // At 100 % the 10 x 10 corner images keep their size, so the table's numbers can be read
    // straight from the image set.
    openWindow(320, 60, 100, [](CView*) {});
    int n = 0;
    for (const LayoutCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        CView* parent = m_window->rootView();
        // All cases hang their views under the same root, so each needs its own name; otherwise a
        // caption path could lead to the caption of an earlier case.
        const std::string name = "f" + std::to_string(n++);
        // Declared outside the branch because the frame's attribute list below only points into
        // this string.
        std::string captionPath;
        if (c.caption)
        {
            const std::string cname = "c" + name;
            auto* caption =
                dynamic_cast<CCaption*>(build(parent, "ui:caption", cname.c_str(), {{"title", c.caption}}));
            ASSERT_TRUE(caption);
            // The caption gets its rectangle before the frame is laid out, since the frame cuts
            // the gap from it. The caption with an empty title is just as wide, so only its
            // missing title can explain the whole top edge.
            EXPECT_EQ(errText(caption->handleViewAreaUpdate({100, 0, 100, 10}, {100, 0, 100, 10})), "");
            captionPath = text(caption->getFullName());
        }
        CFrame* f =
            frame(parent, name.c_str(), {{"has-borders", "true"}, {"path-caption", captionPath.c_str()}});
        ASSERT_TRUE(f);
        // With a height of 40 the rows are 10, 20 and 10 high, which is why the middle row starts
        // at 10 and the bottom one at 30.
        layOut(f, {0, 0, c.width, 40}, {0, 0, c.width, 40});
        EXPECT_TRUE(f->arePiecesValid());
        EXPECT_EQ(rectText(cellRect(f, c.column, c.row)), c.expected);
    }
}

// The frame is laid out twice, first at a usable width and then at 0.05, to see what the second
// layout leaves of the first. layOut also checks that preparing succeeds both times, so a frame
// too narrow for its pieces is not an error.
TEST_F(Frame, ATooNarrowFrameKeepsItsRegionsAndDrawsNothing)
{
    openWindow(320, 60, 100, [](CView*) {});
    CFrame* f = frame(m_window->rootView(), "f", {{"has-borders", "true"}});
    layOut(f, {0, 0, 300, 40}, {0, 0, 300, 40});
    // Taken from the good layout; a frame that cleared or recomputed its regions for the narrow
    // width would no longer match it.
    const std::string before = rectText(cellRect(f, 1, 0));
    layOut(f, {0, 0, 0.05, 40}, {0, 0, 0.05, 40});
    EXPECT_FALSE(f->arePiecesValid());
    EXPECT_EQ(rectText(cellRect(f, 1, 0)), before);
}

// Two frames that differ only in "is-fixed-frame" get the same rectangles: a total from -40 to 160
// and a visible part from 0 to 60. The fixed one puts its top edge at 0 and its bottom edge at 60
// - 10 = 50, while the plain one starts at -40 with the total.
TEST_F(Frame, AFixedFrameLaysOutOverItsVisiblePart)
{
    openWindow(320, 100, 100, [](CView*) {});
    CFrame* fixed =
        frame(m_window->rootView(), "fixed", {{"has-borders", "true"}, {"is-fixed-frame", "true"}});
    CFrame* plain = frame(m_window->rootView(), "plain", {{"has-borders", "true"}});
    // Scrolled by 40: the total rectangle starts 40 above the visible one.
    for (CFrame* f : {fixed, plain})
        layOut(f, {0, -40, 100, 200}, {0, 0, 100, 60});
    EXPECT_EQ(rectText(cellRect(fixed, 1, 0)), "10,0 80x10") << "40 below the total top";
    EXPECT_EQ(rectText(cellRect(fixed, 1, 2)), "10,50 80x10") << "the visible bottom";
    EXPECT_EQ(cellRect(plain, 1, 0).y, -40);
}

// The offset of 3 units is 4.5 pixels at 150 %. Rounding goes away from zero, so it becomes 5 and
// the negative one -5; rounding halves upwards would give -4 for the latter.
TEST_F(Frame, TheTextureOffsetShiftsTheMiddleColumnInScaledRoundedPixels)
{
    openWindow(200, 60, 150, [](CView*) {});
    const Attrs base = {{"has-borders", "true"}, {"is-textured-background", "true"}};
    // The reference without an offset. Comparing points with this frame cancels the position of
    // the cell itself and leaves only the shift.
    CFrame* none = frame(m_window->rootView(), "none", base);
    CFrame* plus = frame(
        m_window->rootView(), "plus",
        {{"has-borders", "true"}, {"is-textured-background", "true"}, {"textured-background-offset-x", "3"}});
    CFrame* minus = frame(m_window->rootView(), "minus",
                          {{"has-borders", "true"},
                           {"is-textured-background", "true"},
                           {"textured-background-offset-x", "-3"}});
    for (CFrame* f : {none, plus, minus})
        layOut(f, {0, 0, 150, 60}, {0, 0, 150, 60});
    // The top edge, the centre and the bottom edge of the middle column must all move by the same
    // amount, or the texture would break between the rows.
    for (int r = 0; r < 3; ++r)
    {
        const int c = CFrame::cell(1, r);
        EXPECT_EQ(plus->cellPoint(c).x - none->cellPoint(c).x, 5) << "4.5 away from zero, row " << r;
        EXPECT_EQ(minus->cellPoint(c).x - none->cellPoint(c).x, -5) << "row " << r;
    }
    EXPECT_EQ(plus->cellPoint(CFrame::cell(0, 1)).x, none->cellPoint(CFrame::cell(0, 1)).x)
        << "the left edge stays";
}

// Coverage tells whether the frame hides what lies below it, so it may be whole only when the fill
// is practically opaque. The limit itself, 0.99, still counts as translucent.
TEST_F(Frame, BorderlessCoverageIsWholeOnlyAboveOpacity099)
{
    openWindow(100, 60, 100, [](CView*) {});
    // "has-center" does not matter without borders.
    CFrame* f = frame(m_window->rootView(), "f", {{"has-center", "false"}});
    // The first preparation comes before the colour is asked for, because the test goes on to
    // change the very entry that the frame fills with.
    ASSERT_TRUE(f->preparePaint());
    // The entry of image 5's slot colour that the frame fills with.
    auto* accent = const_cast<CColor*>(f->centerColor());
    ASSERT_TRUE(accent);
    // The last case goes back from full to half opacity, so a coverage of 1 left over from the
    // case before would be noticed.
    const std::pair<double, double> cases[] = {{0.99, 0.0}, {0.995, 1.0}, {1.0, 1.0}, {0.5, 0.0}};
    for (const auto& [opacity, coverage] : cases)
    {
        SCOPED_TRACE(opacity);
        ASSERT_TRUE(accent->setTone(32, 192, 64, 0.5, opacity, 0.0));
        // Preparing again after each tone change makes sure that the coverage read next belongs to
        // the new opacity.
        EXPECT_TRUE(f->preparePaint());
        EXPECT_EQ(f->getOpaqueCoverage(), coverage);
    }
    // In image 5, 79 of the 100 pixels are 255 and the others 0, an average of 201.45; the
    // expected index is about half of that.
    EXPECT_EQ(f->centerColorIndex(), 100u) << "the average value of image 5's layer (a quarter disc)";
}

// A disabled frame fills in its disabled colour, so that colour's opacity decides whether it covers the views
// below it: a translucent disabled fill must let them be painted, whatever the normal colour is.
TEST_F(Frame, ADisabledFrameJudgesItsCoverageByTheDisabledColour)
{
    openWindow(100, 60, 100, [](CView*) {});
    CFrame* f = frame(m_window->rootView(), "f", {});
    // Called before the slots are asked for their disabled colour below.
    f->prepareColorStates();
    ASSERT_TRUE(f->preparePaint());
    auto* normal = const_cast<CColor*>(f->centerColor());
    CColor* disabled = f->colorSlots()->disabledColor();
    ASSERT_TRUE(normal);
    ASSERT_TRUE(disabled);
    // The loop sets a tone on both entries; if they were one object, the second setTone would
    // overwrite the first and the cases would prove nothing.
    ASSERT_NE(normal, disabled);
    struct Case
    {
        bool isDisabled;
        double normalOpacity, disabledOpacity, coverage;
    };
    // The two opacities differ in every row, one whole and one half, so judging by the wrong
    // colour always gives the opposite coverage. Both states are tried with both arrangements.
    const Case cases[] = {
        {false, 1.0, 0.5, 1.0}, {true, 1.0, 0.5, 0.0}, {true, 0.5, 1.0, 1.0}, {false, 0.5, 1.0, 0.0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "disabled " << c.isDisabled << ", opacities " << c.normalOpacity
                                          << " / " << c.disabledOpacity);
        ASSERT_TRUE(normal->setTone(32, 192, 64, 0.5, c.normalOpacity, 0.0));
        ASSERT_TRUE(disabled->setTone(69, 69, 69, 0.5, c.disabledOpacity, 0.0));
        // Sets the resulting state on the frame itself, without going through the "is-disabled"
        // attribute.
        f->setEffectivelyDisabled(c.isDisabled);
        EXPECT_TRUE(f->preparePaint());
        EXPECT_EQ(f->getOpaqueCoverage(), c.coverage);
    }
}

// The border flag is changed after the frame has been built. The attribute is accepted without an
// error, but the cells keep the arrangement chosen at creation.
TEST_F(Frame, FlagsAreReadOnceAtInit)
{
    openWindow(100, 60, 100, [](CView*) {});
    CFrame* f = frame(m_window->rootView(), "f", {});
    ASSERT_EQ(errText(f->setAttrFromText(CString("has-borders"), CString("true"), true)), "");
    EXPECT_EQ(f->cellRegion(0), -1) << "still a frame without borders";
    // Preparing must also succeed while the attribute says "borders" and the frame has no border
    // regions.
    EXPECT_TRUE(f->preparePaint());
}

TEST_F(Frame, ASecondLayerColourNamesSlotOne)
{
    openWindow(100, 60, 100, [](CView*) {});
    // Built without the shared attributes, because their "color-slots" would fill slot one itself
    // and hide what "second-layer-color" does.
    CFrame* f = dynamic_cast<CFrame*>(buildWith(m_window->rootView(), "ui:frame-base", "f",
                                                {{"image-set", "ui.fs"}, {"second-layer-color", "Mark"}},
                                                nullptr, [](CObject*) {}));
    ASSERT_TRUE(f);
    const CStringList& names = f->colorSlots()->slotNames();
    // Stops the test before the two index accesses below when the list is too short.
    ASSERT_GE(names.count(), 2);
    EXPECT_EQ(text(names[0]), "") << "the view's own colour";
    // The attribute says "Mark" and the slot name comes out with a slash in front, the same form
    // that "color-slots" uses.
    EXPECT_EQ(text(names[1]), "/Mark");
}

// The parameter is the scale in percent, which also ends up in the name of the golden.
class FramePicture : public Frame, public ::testing::WithParamInterface<int>
{
};

// Five frames: bordered with a centre fill and a caption in the top edge; corners with the centre fill and no
// edges; a textured centre; a flat frame without borders; a disabled bordered frame.
TEST_P(FramePicture, FramesMatchTheirGoldens)
{
    openWindow(
        320, 60, GetParam(),
        [&](CView* r)
        {
            // The caption is built before the frame that refers to it by the path "^cap".
            build(r, "ui:caption", "cap",
                  {{"font-name", "shared::font.fixture"},
                   {"title", "Ab"},
                   {"text-color", "Text"},
                   {"placement", "overlay"},
                   {"outer-border", "L25 T0"},
                   {"width", "compact"},
                   {"height", "compact"}});
            // Adds the shared placement and size, then what is special to the frame. With 60 units
            // of width and 3 between them the frames start at 2, 65, 128, 191 and 254, and the
            // last ends at 314, inside the window's 320.
            auto frameAt = [&](const char* name, const char* left, Attrs more)
            {
                std::vector<std::pair<const char*, const char*>> all(kSlots);
                all.insert(
                    all.end(),
                    {{"placement", "overlay"}, {"outer-border", left}, {"width", "60"}, {"height", "50"}});
                all.insert(all.end(), more.begin(), more.end());
                buildWith(r, "ui:frame-base", name, all, nullptr, [](CObject*) {});
            };
            frameAt("bordered", "L2 T5",
                    {{"has-borders", "true"}, {"has-center", "true"}, {"path-caption", "^cap"}});
            frameAt("corners", "L65 T5", {{"has-corners-only", "true"}, {"has-center", "true"}});
            frameAt("textured", "L128 T5", {{"has-borders", "true"}, {"is-textured-background", "true"}});
            frameAt("flat", "L191 T5", {});
            frameAt("disabled", "L254 T5",
                    {{"has-borders", "true"}, {"has-center", "true"}, {"is-disabled", "true"}});
        });
    ASSERT_TRUE(m_window);
    ASSERT_EQ(paint(), "");
    auto* bordered = dynamic_cast<CFrame*>(m_window->rootView()->findChild(CString("bordered")));
    ASSERT_TRUE(bordered);
    // Column 3 of the top row has a width only when the caption has opened a gap. Checking it here
    // proves that the caption path was resolved, without relying on the golden to show it.
    EXPECT_GT(bordered->region(bordered->cellRegion(CFrame::cell(3, 0)))->own.width, 0)
        << "the top edge is split";
    // Each scale has its own golden, "frames-100" and "frames-175".
    EXPECT_TRUE(matchesGolden(picture(), ZEK_CONTROLS_GOLDENS, golden("frames")));
}

INSTANTIATE_TEST_SUITE_P(Scales, FramePicture, ::testing::Values(100, 175));

// Three buttons test the horizontal alignment of a picture smaller than its button, and a fourth
// takes its size from the picture. Expected positions are worked out from the clip rectangle of
// region 1, so they hold whatever way that rectangle was rounded.
TEST_F(Frame, APictureButtonAlignsItsImageAndTakesItsUnscaledSizeAsCompact)
{
    openWindow(200, 60, 175,
               [&](CView* r)
               {
                   // "middle" is not one of the horizontal words tested here; the button named
                   // "other" shows that such a value ends up left-aligned.
                   for (const auto& [name, h, left] :
                        {std::tuple{"right", "right", "L0 T0"}, std::tuple{"centre", "center", "L60 T0"},
                         std::tuple{"other", "middle", "L120 T0"}})
                   {
                       std::vector<std::pair<const char*, const char*>> all(kSlots);
                       all.insert(all.end(), {{"is-picture", "true"},
                                              {"image-set-index", "9"},
                                              {"pic-alignment-h", h},
                                              {"pic-alignment-v", "bottom"},
                                              {"placement", "overlay"},
                                              {"outer-border", left},
                                              {"width", "40"},
                                              {"height", "30"}});
                       buildWith(r, "ui:button-base", name, all, nullptr, [](CObject*) {});
                   }
                   std::vector<std::pair<const char*, const char*>> compact(kSlots);
                   compact.insert(compact.end(), {{"is-picture", "true"},
                                                  {"image-set-index", "9"},
                                                  {"placement", "overlay"},
                                                  {"outer-border", "L0 T35"},
                                                  {"width", "compact"},
                                                  {"height", "compact"}});
                   buildWith(r, "ui:button-base", "compact", compact, nullptr, [](CObject*) {});
               });
    ASSERT_TRUE(m_window);
    CView* root = m_window->rootView();
    auto* right = dynamic_cast<CButton*>(root->findChild(CString("right")));
    auto* centre = dynamic_cast<CButton*>(root->findChild(CString("centre")));
    auto* other = dynamic_cast<CButton*>(root->findChild(CString("other")));
    auto* compact = dynamic_cast<CButton*>(root->findChild(CString("compact")));
    ASSERT_TRUE(right && centre && other && compact);
    // The picture is 12 x 8, 21 x 14 at 175 %; the clip region of each button is 70 x 52.5.
    const CPixelRect clip = right->region(1)->clipped;
    EXPECT_EQ(right->picturePosition().x + 21, clip.x + clip.width) << "its right edge meets the clip's";
    // The button's height of 52.5 pixels is not whole, so the bottom edge is compared with the
    // rounded clip and not with a fixed number.
    EXPECT_EQ(right->picturePosition().y + 14, clip.y + clip.height);
    EXPECT_EQ(other->picturePosition().x, other->region(1)->clipped.x) << "left-aligned";
    const CPixelRect c = centre->region(1)->clipped;
    // The space left over is 70 - 21 = 49, so the picture starts 24.5 pixels in; this half pixel
    // makes the rounding part of what is tested.
    EXPECT_EQ(centre->picturePosition().x, c.x + roundToI32((c.width - 21) / 2.0));
    // The size is given in units, like the 40 of the other buttons that becomes 70 pixels, so it
    // is the picture's 12 and not the 21 pixels it covers at 175 %.
    EXPECT_EQ(compact->getAttrDouble("compact-width"), 12.0) << "unscaled";
    EXPECT_EQ(compact->getAttrDouble("compact-height"), 8.0);
    ASSERT_EQ(paint(), "");
    EXPECT_TRUE(matchesGolden(picture(), ZEK_CONTROLS_GOLDENS, golden("picture-buttons")));
}

// A frame, a picture button and a caption keep their preparations across full repaints. After each change of
// what one of them shows, the next full repaint shows it, and exactly as the window does when all its views
// prepare again.
TEST_F(Frame, KeptPreparationsShowEachChangeAsFreshOnesDo)
{
    openWindow(
        220, 70, 100,
        [&](CView* r)
        {
            frame(r, "framed",
                  {{"has-borders", "true"},
                   {"has-center", "true"},
                   {"placement", "overlay"},
                   {"outer-border", "L2 T5"},
                   {"width", "60"},
                   {"height", "50"}});
            // This frame is never changed itself; having no borders, it is all fill in the palette
            // colour that the last change alters.
            frame(r, "flat",
                  {{"placement", "overlay"}, {"outer-border", "L180 T5"}, {"width", "30"}, {"height", "30"}});
            std::vector<std::pair<const char*, const char*>> button(kSlots);
            button.insert(button.end(), {{"is-picture", "true"},
                                         {"image-set-index", "9"},
                                         {"placement", "overlay"},
                                         {"outer-border", "L70 T5"},
                                         {"width", "40"},
                                         {"height", "30"}});
            buildWith(r, "ui:button-base", "button", button, nullptr, [](CObject*) {});
            buildWith(r, "ui:caption", "caption",
                      {{"font-name", "shared::font.fixture"},
                       {"title", "Gain"},
                       {"placement", "overlay"},
                       {"outer-border", "L115 T5"},
                       {"width", "60"},
                       {"height", "16"}},
                      nullptr, [](CObject*) {});
        });
    ASSERT_TRUE(m_window);
    CView* top = m_window->rootView();
    auto* framed = dynamic_cast<CFrame*>(top->findChild(CString("framed")));
    auto* button = dynamic_cast<CButton*>(top->findChild(CString("button")));
    auto* caption = dynamic_cast<CCaption*>(top->findChild(CString("caption")));
    ASSERT_TRUE(framed && button && caption);
    // Without this the test would pass for views that prepare anew on each paint, since a kept and
    // a fresh preparation would then be the same thing.
    ASSERT_TRUE(framed->keepsPreparedPaint() && button->keepsPreparedPaint() &&
                caption->keepsPreparedPaint());
    // Every sector repainted, as an exposed window is: the views' own requests first, as the render tick
    // takes them.
    auto repaintAll = [&]
    {
        EXPECT_EQ(firstLine(m_window->runEventNoArgs(CString("render-timer"))), "");
        // Marks the whole window for repainting but leaves the preparations alone, so the views
        // paint from what they have kept unless a change made them prepare again.
        m_window->sectorMap()->invalidateRect(top->area()->totalRect(), top);
        EXPECT_EQ(paint(), "");
        return picture();
    };
    auto fresh = [&]
    {
        // The views under test are direct children of the root, so one level is enough to reach
        // them all.
        for (int32_t i = 0; i < top->childCount(); ++i)
            if (auto* v = dynamic_cast<CView*>(top->childAt(i)))
                v->setPreparationStale(true);
        return repaintAll();
    };
    ASSERT_EQ(paint(), "");
    TestImage before = repaintAll();
    // Kept and fresh pictures must agree before anything has changed; only then does a later
    // difference point to the change.
    ASSERT_EQ(before, fresh());
    CColor* accent = paletteColor("Accent");
    ASSERT_NE(accent, nullptr);
    CObject* palette = ui->findObject(CString("ui.palette"));

    // The fixture's font draws no pixels here: the caption shows its change by its glyphs.
    struct Change
    {
        // A change and the way to recognise it: with glyphs at -1 the picture must differ from the
        // one before, otherwise the caption must have that number of glyphs.
        const char* what;
        std::function<void()> apply;
        int glyphs = -1;
    };
    // The changes build on each other and their order counts: enabling the frame is visible only
    // right after it was disabled. "Mix" has three glyphs where "Gain" had four, and images 9 and
    // 10 fill opposite halves in different slots.
    const Change changes[] = {
        {"the caption's title", [&] { EXPECT_EQ(set(caption, "title", "Mix"), ""); }, 3},
        {"the button's image", [&] { EXPECT_EQ(set(button, "image-set-index", "10"), ""); }},
        {"the frame disabled", [&] { EXPECT_EQ(firstLine(framed->setDisabled(true)), ""); }},
        {"the frame enabled", [&] { EXPECT_EQ(firstLine(framed->setDisabled(false)), ""); }},
        {"the frame moved", [&] { EXPECT_EQ(set(framed, "outer-border", "L4 T8"), ""); }},
        {"the frame's draw opacity", [&] { framed->setDrawOpacity(0.5); }},
        {"a palette colour",
         [&]
         {
             // The opacity of 0.6 is below the frame's 0.99 limit, so the flat frame must also let
             // the view below it be painted.
             EXPECT_TRUE(accent->setTone(200, 40, 90, 0.5, 0.6, 0.0));
             // The tone was set on the colour directly, so the test fires the palette's event
             // itself to tell the views about it.
             EXPECT_EQ(firstLine(palette->fireEventNoArgs(CString("dynamic-palette-updated"))), "");
         }},
    };
    for (const Change& c : changes)
    {
        c.apply();
        // Moving the frame only sets an attribute; the layout has to run before the repaint for
        // the new place to be seen.
        EXPECT_EQ(errText(top->updateViewArea()), "") << c.what;
        // Taken before fresh() is called, because that call replaces the kept preparations this
        // picture is meant to show.
        const TestImage after = repaintAll();
        if (c.glyphs >= 0)
            EXPECT_EQ(caption->captionText().glyphs.count(), c.glyphs) << c.what << " shows";
        else
            EXPECT_NE(after, before) << c.what << " shows";
        EXPECT_EQ(after, fresh()) << c.what << " shows as a fresh preparation does";
        // The next change is compared with this state and not with the first picture, so each one
        // has to show by itself.
        before = after;
    }
}

} // namespace
} // namespace zek::test
