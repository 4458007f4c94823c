// The text view object on the fixture font (every glyph 10 pixels wide, ascent 9, descent 3): the tab-group
// list, the title, the selection fix-up, its messages, the sizes it publishes and its painting (disabled
// paragraphs, the paragraph fills, a golden at 100 and 175 %).
#include "CDynamicColor.h"
#include "CDynamicPalette.h"
#include "CImageLayerDrawSource.h"
#include "CRounding.h"
#include "CTextView.h"
#include "CValueList.h"
#include "TextTestSupport.h"
#include "UITextCreators.h"
#include "ViewClassTestSupport.h"

#include <gtest/gtest.h>

namespace zek::test
{
namespace
{

// CBackgroundView writes this value straight into the window's pixels, so it lies behind the text
// in the golden pictures. Changing it changes what the goldens have to contain.
constexpr uint32_t kBackground = 0xff302010;
using AttrList = std::vector<std::pair<const char*, const char*>>;

// A root view that fills what it is given to paint with the window's background.
class CBackgroundView : public CView
{
public:
    static CObject* create() noexcept { return new CBackgroundView(); }
    void paint(CSector& sector) noexcept override
    {
        // The clip's x and y index the target's rows and columns directly, and the loop stays
        // inside the clip, so a partial repaint leaves the pixels around it alone.
        for (int32_t y = sector.clip.y; y < sector.clip.y + sector.clip.height; ++y)
            for (int32_t x = sector.clip.x; x < sector.clip.x + sector.clip.width; ++x)
                sector.target->row(y)[x] = kBackground;
    }
};

class TextViewTest : public ViewClassFixture
{
protected:
    void SetUp() override
    {
        ViewClassFixture::SetUp();
        ASSERT_EQ(loadTextData(shared), "");
        static std::once_flag once;
        // The test framework builds a new fixture object for each test, while the creators are
        // registered for the whole process, hence the once flag.
        std::call_once(once,
                       []
                       {
                           freeError(registerUITextCreators());
                           // The background view borrows CView's class info, so it takes the same
                           // attributes as a plain view. The null row ends the table, and being
                           // static keeps the table in place after the lambda returns.
                           static const CCreatorEntry kTable[] = {
                               {"test:background-view", &CBackgroundView::create, &CView::initClassInfo},
                               {nullptr, nullptr, nullptr},
                           };
                           freeError(creators::registerTable(kTable));
                       });
        // This has to follow the registration above, because the root is created through the class
        // name in that table.
        root = makeRoot("root", 200, 100, {}, "test:background-view");
    }
    // A text view built through its three phases (as the data set builds it); error receives the first
    // failing phase's text (else a failure is expected not to happen).
    CTextView* text(const char* name, AttrList attrs, std::string* error = nullptr)
    {
        // The font comes from the text data that SetUp loads. The caller's attributes are appended
        // after these two defaults.
        AttrList all{{"font-name", "shared::font.fixture"}, {"text-color", "/PanelText"}};
        all.insert(all.end(), attrs.begin(), attrs.end());
        CObject* child = nullptr;
        CErrorRecord* err = buildChild(root, "ui:textview", name, all, child);
        if (error)
            *error = firstLine(err);
        else
            EXPECT_EQ(errText(err), "") << name;
        if (error)
            err = nullptr;
        freeError(err);
        // The result is null when no child was built or when it is not a text view, so tests that
        // expect a failure look at the error text and ignore the pointer.
        return dynamic_cast<CTextView*>(child);
    }
    // A view whose paragraphs are the texts (paragraph 0 takes the first).
    CTextView* paragraphs(const char* name, const std::vector<const char*>& texts, const AttrList& attrs = {})
    {
        CTextView* v = text(name, attrs);
        // Clearing first drops the paragraph the view already has; without it the given texts
        // would not start at index 0.
        v->wrapper()->clear();
        for (const char* t : texts)
            v->wrapper()->addParagraph(CString(t));
        v->wrapper()->updateLayout();
        return v;
    }
    static std::vector<std::string> valuesOf(CObject* list)
    {
        // A null pointer or an object of another class gives an empty vector, the same as an empty
        // list, so a caller that cares has to check the object first.
        std::vector<std::string> out;
        if (auto* v = dynamic_cast<CValueList*>(list))
            for (const CString* s : v->values())
                out.push_back(test::text(*s));
        return out;
    }
    // The view under test is built below this one. It hides the base fixture's member of the same
    // name, which the painting test therefore reaches as ServicesFixture::root.
    CView* root = nullptr;
};

TEST_F(TextViewTest, IsATextView)
{
    CTextView* v = text("t", {{"title", "Hello"}});
    ASSERT_TRUE(v);
    EXPECT_TRUE(v->isTextView());
    EXPECT_EQ(v->wrapper()->paragraphCount(), 1);
    EXPECT_EQ(test::text(v->wrapper()->paragraph(0).text), "Hello");
}

TEST_F(TextViewTest, TabGroupListHoldsItsMembersInCreationOrder)
{
    const AttrList group{{"tab-group", "a.b#c"}, {"value-list-manual-tag", "ui:value-list-manual"}};
    CTextView* a = text("a", group);
    CTextView* b = text("b", group);
    // The list's name is a fixed prefix plus the group name, with "." and "#" each written as
    // "--": "a.b#c" ends in "a--b--c". The leading dot is part of the path, and the same path
    // finds the list from the root.
    EXPECT_EQ(test::text(a->tabGroupPath()), ".tab-group-value-list-a--b--c");
    CObject* list = root->findObject(CString(".tab-group-value-list-a--b--c"));
    ASSERT_TRUE(list);
    EXPECT_EQ(valuesOf(list),
              (std::vector<std::string>{test::text(a->getFullName()), test::text(b->getFullName())}));
    const std::string bName = test::text(b->getFullName());
    // Detaching takes the view's name off the list while the list itself and the other member
    // stay. The detached view no longer has a parent to own it, so the test deletes it.
    a->detachFromParent();
    EXPECT_EQ(valuesOf(list), std::vector<std::string>{bName});
    delete a;
}

TEST_F(TextViewTest, Messages)
{
    std::string error;
    // An object is created for the tag "ui:view", but it cannot serve as a value list, so building
    // the text view fails.
    text("g", {{"tab-group", "x"}, {"value-list-manual-tag", "ui:view"}}, &error);
    EXPECT_EQ(error, "Unable to create tab group value list");
    // A removable paragraph needs an image for its remove button. With no image set named the
    // build fails; the next case names both the set and the glyph and succeeds.
    text("r1", {{"is-paragraph-removable", "true"}}, &error);
    EXPECT_EQ(error, "Image set not found");
    text("r2",
         {{"is-paragraph-removable", "true"},
          {"remove-paragraph-image-set", "shared::is.button"},
          {"remove-paragraph-glyph", "Dot"}},
         &error);
    EXPECT_EQ(error, "");
    CTextView* v = text("f", {});
    // An empty name and an unknown one are told apart: the first message names the attribute, the
    // second the font that was looked up.
    EXPECT_EQ(set(v, "font-name", ""), "Attribute 'font-name' is empty");
    EXPECT_EQ(set(v, "font-name", "ui.nothing"), "Font 'ui.nothing' not found.");
}

TEST_F(TextViewTest, TheSameTitleTwiceFiresOnce)
{
    CTextView* v = text("t", {{"title", "One"}});
    auto* probe = dynamic_cast<CTestProbe*>(object(root, "probe", {}, "test:probe"));
    ASSERT_TRUE(probe);
    // The probe starts listening after the view is built, so the initial "One" is not counted. Of
    // the two "Two" calls the second changes nothing, which leaves one event.
    probe->listenTo(test::text(v->getFullName()).c_str(), "title-changed");
    EXPECT_EQ(set(v, "title", "Two"), "");
    EXPECT_EQ(set(v, "title", "Two"), "");
    EXPECT_EQ(probe->heard.size(), 1u);
    // Focused, without "do-update-when-focused": ignored.
    v->setHasKeyFocus(true);
    // The ignored update is not an error: the call returns no message, the paragraph keeps "Two"
    // and the event count stays at 1.
    EXPECT_EQ(set(v, "title", "Three"), "");
    EXPECT_EQ(test::text(v->wrapper()->paragraph(0).text), "Two");
    EXPECT_EQ(probe->heard.size(), 1u);
}

TEST_F(TextViewTest, FixSelectedParagraph)
{
    struct Case
    {
        int paragraphs;
        int selected;
        int expected;
        bool fires;
    };
    // With five paragraphs the valid indexes are 0 to 4, so 7 becomes 4 and -1 becomes 0. With
    // none, 3 becomes -1, meaning no selection. The last case is already valid and must stay
    // silent, which also shows that the wrapper's own setter fires no event.
    const Case cases[] = {{5, 7, 4, true}, {5, -1, 0, true}, {0, 3, -1, true}, {5, 2, 2, false}};
    int n = 0;
    for (const Case& c : cases)
    {
        // Each case gets its own view and probe, so the event counts start from zero and the
        // probe's lookup by full name finds the right view.
        const std::string name = "fix" + std::to_string(n++);
        CTextView* v =
            text(name.c_str(), {{"is-paragraph-selectable", "true"}, {"allow-no-paragraphs", "true"}});
        auto* probe = dynamic_cast<CTestProbe*>(object(root, (name + "p").c_str(), {}, "test:probe"));
        probe->listenTo(test::text(v->getFullName()).c_str(), "selected-paragraph-changed");
        v->wrapper()->clear();
        for (int i = 0; i < c.paragraphs; ++i)
            v->wrapper()->addParagraph(CString("p"));
        (void)v->wrapper()->setSelectedParagraph(c.selected);
        EXPECT_EQ(errText(v->fixSelectedParagraph(true)), "");
        EXPECT_EQ(v->wrapper()->selectedParagraph(), c.expected) << name;
        EXPECT_EQ(probe->heard.size(), c.fires ? 1u : 0u) << name;
    }
}

TEST_F(TextViewTest, MaxItemCountSetsTheTextHeight)
{
    CTextView* v = text("t", {{"max-item-count", "3"}, {"paragraph-spacing", "2"}});
    // 4 x (9 x 0.9998 + 3) + 3 x 2: the wrapper's ascent is the font's x 0.9998.
    EXPECT_NEAR(v->getAttrDouble("max-text-height"), 53.9928, 1e-9);
}

TEST_F(TextViewTest, CompactWidthLeavesRoomForTheCaret)
{
    root->area()->setScales(2.0, 1.0);
    CTextView* editable = text("e", {{"title", "abcde"}});
    CTextView* readOnly = text("r", {{"title", "abcde"}, {"is-read-only", "true"}});
    ASSERT_EQ(errText(editable->updateCompactSize()), "");
    ASSERT_EQ(errText(readOnly->updateCompactSize()), "");
    // Five glyphs of 10 make 50, and the editable view adds 1 for the caret. The read-only view
    // gets the bare 50.
    EXPECT_DOUBLE_EQ(editable->getAttrDouble("compact-width"), 51.0);
    EXPECT_DOUBLE_EQ(readOnly->getAttrDouble("compact-width"), 50.0);
}

TEST_F(TextViewTest, DisabledParagraphsAtTheirOpacity)
{
    CTextView* v = paragraphs("t", {"on", "[N/A]off"},
                              {{"width", "200"}, {"height", "100"}, {"disabled-paragraph-opacity", "0.4"}});
    // The layout has to be done before painting, and the line records read below are looked at
    // after the paint.
    ASSERT_EQ(errText(root->updateViewArea()), "");
    ASSERT_EQ(paintWindow(root), "");
    ASSERT_EQ(v->linePaint().count(), 2);
    const CImageLayerDrawSource* on = v->linePaint()[0]->glyphs[0]->layers[0];
    const CImageLayerDrawSource* off = v->linePaint()[1]->glyphs[0]->layers[0];
    ASSERT_TRUE(on && off);
    // The two alphas are compared as a ratio, so the test does not depend on how opaque the
    // enabled text itself is.
    EXPECT_NEAR(double(off->alpha) / double(on->alpha), 0.4, 0.002);
}

// With no opacity given, the disabled line is still laid out and recorded, so there are two lines,
// but its glyphs carry alpha 0.
TEST_F(TextViewTest, DisabledParagraphWithoutOpacityIsInvisible)
{
    CTextView* v = paragraphs("t", {"on", "[N/A]off"}, {{"width", "200"}, {"height", "100"}});
    ASSERT_EQ(errText(root->updateViewArea()), "");
    ASSERT_EQ(paintWindow(root), "");
    ASSERT_EQ(v->linePaint().count(), 2);
    EXPECT_EQ(v->linePaint()[1]->glyphs[0]->layers[0]->alpha, 0);
}

// A coloured inline image named N takes N for its layer of kind 0 and N[2] for its layer of kind 2.
TEST_F(TextViewTest, InlineImageLayersTakeTheirKindsColours)
{
    auto* accent = dynamic_cast<CDynamicColor*>(ui->findObject(CString("ui.palette.Accent")));
    ASSERT_TRUE(accent);
    // This registers the accent colour object under the name "Mark[2]", so the image's second
    // layer should end up with Accent's table while the first takes the one of plain "Mark".
    palette()->registerColor(accent, CString("Mark[2]"), CString());
    CTextView* v = paragraphs("t", {"[IMG=is.button#Duo:Mark]"}, {{"width", "200"}, {"height", "100"}});
    ASSERT_EQ(errText(root->updateViewArea()), "");
    ASSERT_EQ(paintWindow(root), "");
    ASSERT_EQ(v->linePaint().count(), 1);
    const CTextGlyphPaint& g = *v->linePaint()[0]->glyphs[0];
    ASSERT_EQ(g.layerCount, 2);
    EXPECT_EQ(g.layers[0]->colorTable, paletteColor("Mark")->table());
    EXPECT_EQ(g.layers[1]->colorTable, paletteColor("Accent")->table());
    // If both names led to one table, the two checks above would pass without telling the layers
    // apart.
    EXPECT_NE(g.layers[0]->colorTable, g.layers[1]->colorTable);
}

class TextViewPaintTest : public TextViewTest, public ::testing::WithParamInterface<int>
{
};

TEST_P(TextViewPaintTest, AListWithHoverSelectionAndADisabledItem)
{
    const int percent = GetParam();
    const double scale = percent / 100.0;
    // The tree's visual scale, which the window takes (a new layout and a sector map at its size).
    const std::string visual = std::to_string(scale);
    // The scale is set on the tree before the window's event runs, and both come before the list
    // is laid out and painted. 175 percent is passed as 1.75.
    ASSERT_EQ(errText(ServicesFixture::root->setAttrFromText(CString("VisualScale"), CString(visual.c_str()),
                                                             true)),
              "");
    CEventArgs mode;
    mode.findOrInsertChars("mode")->setInt(2);
    ASSERT_EQ(errText(window->runEvent(CString("update-window-scale"), &mode)), "");
    CTextView* v = paragraphs("list", {"Alpha", "Beta", "[N/A]Gamma", "Delta"},
                              {{"width", "200"},
                               {"height", "100"},
                               {"text-alignment", "left"},
                               {"is-paragraph-selectable", "true"},
                               {"is-paragraph-hoverable", "true"},
                               {"disabled-paragraph-opacity", "0.4"},
                               {"paragraph-hover-color", "/Panel_hover"},
                               {"paragraph-select-color", "/Accent"},
                               {"paragraph-select-text-color", "/Mark"}});
    // Each row shows one state: Alpha is plain, Beta selected, Gamma disabled and Delta hovered.
    EXPECT_TRUE(v->wrapper()->setSelectedParagraph(1));
    // A disabled paragraph keeps the selection.
    EXPECT_FALSE(v->wrapper()->setSelectedParagraph(2));
    v->wrapper()->setHoverParagraph(3);
    ASSERT_EQ(errText(root->updateViewArea()), "");
    v->updateTextRegions();
    ASSERT_EQ(paintWindow(root), "");
    const auto window = windowPixels(root);
    // At 175 percent the 200 x 100 root gives a window of 350 x 175 pixels.
    EXPECT_EQ(window->width(), roundToI32(200 * scale));
    EXPECT_EQ(window->height(), roundToI32(100 * scale));
    EXPECT_TRUE(
        matchesGolden(pictureOf(*window), ZEK_TEXT_GOLDENS, "text-view-list-" + std::to_string(percent)));
}

// The percentage is part of the golden's name, so a scale added here needs a picture of its own,
// such as "text-view-list-175".
INSTANTIATE_TEST_SUITE_P(Scales, TextViewPaintTest, ::testing::Values(100, 175));

} // namespace
} // namespace zek::test

namespace zek::test
{
namespace
{

// A scrollable view 200 pixels tall: a text of 201.5 pixels (insets included) counts as fitting (200 / 202
// is above 0.99) and brings a larger offset back to 0; one of 203 keeps its ratio.
TEST_F(TextViewTest, ScrollRatios)
{
    // The borders make up the rest of the height around the single line: 100 + 11.9982 + 89.5018 =
    // 201.5 in the first case and 100 + 11.9982 + 91.0018 = 203 in the second.
    struct Case
    {
        const char* borders;
        double ratio;
    };
    // One line is 9 x 0.9998 + 3 = 11.9982 pixels tall.
    const Case cases[] = {{"T100 B89.5018", 1.0}, {"T100 B91.0018", 200.0 / 203.0}};
    // The helper builds views under the member root, so replacing it puts the new views in a
    // parent that is 200 tall instead of 100.
    root = makeRoot("tall", 200, 200);
    int n = 0;
    for (const Case& c : cases)
    {
        const std::string name = "s" + std::to_string(n++);
        CTextView* v = text(name.c_str(), {{"title", "a"},
                                           {"width", "200"},
                                           {"height", "200"},
                                           {"is-scrollable", "true"},
                                           {"inner-border", c.borders},
                                           {"offset-y", "0.5"}});
        ASSERT_EQ(errText(root->updateViewArea()), "");
        ASSERT_EQ(errText(v->updateScrollRatios()), "");
        EXPECT_NEAR(v->getAttrDouble("ratio-y"), c.ratio, 1e-12) << name;
        // The starting offset of 0.5 is brought back to the largest one the ratio allows, 1 -
        // ratio: 0 when the text fits, and 3 / 203, about 0.0148, for the taller text.
        EXPECT_NEAR(v->getAttrDouble("offset-y"), 1.0 - c.ratio, 1e-12) << name;
    }
}

} // namespace
} // namespace zek::test

namespace zek::test
{
namespace
{

// Stands in for the system clipboard, so the test can read and preset the text directly. Counting
// the writes shows whether a copy happened at all, which the text alone could not.
class CMemoryClipboard : public CTextClipboard
{
public:
    void getText(CString& out, int32_t maxChars) noexcept override
    {
        out = text;
        lastLimit = maxChars;
    }
    void setText(const CString& t) noexcept override
    {
        text = t;
        ++writes;
    }
    CString text;
    int writes = 0;
    int32_t lastLimit = 0;
};

// "copy" takes the whole text whatever is selected (nothing for a password); "paste" replaces the whole text
// with the clipboard's, literally, and fires "text-changed".
TEST_F(TextViewTest, CopyAndPasteEvents)
{
    CMemoryClipboard clipboard;
    CTextView* v = text("t", {{"title", "ab cd"}});
    v->setClipboard(&clipboard);
    CTextWrapper& w = *v->wrapper();
    CTextWrapper::TextPosition end;
    // The caret is placed at index 1 and the other end at index 2, then the selection is collapsed
    // and extended to that end. It covers just part of "ab cd", so copying the selection would
    // give a different result from copying everything. The cast is needed because caret() returns
    // a const reference.
    w.placeAtIndex(0, 1, const_cast<CTextWrapper::TextPosition&>(w.caret()), false, true, false);
    w.placeAtIndex(0, 2, end, false, false, false);
    w.collapseSelection(false);
    w.extendSelection(end);
    EXPECT_EQ(errText(v->runEventNoArgs(CString("copy"))), "");
    EXPECT_EQ(test::text(clipboard.text), "ab cd");
    // Copying also drops the partial selection: its anchor and its end are now the same position.
    EXPECT_TRUE(CTextWrapper::isSamePosition(w.selectionAnchor(), w.selectionEnd()));

    auto* probe = dynamic_cast<CTestProbe*>(object(root, "probe", {}, "test:probe"));
    probe->listenTo(test::text(v->getFullName()).c_str(), "text-changed");
    // Assigning the member directly sets what will be pasted without going through setText, so it
    // does not count as a write.
    clipboard.text = CString("{x}");
    EXPECT_EQ(errText(v->runEventNoArgs(CString("paste"))), "");
    EXPECT_EQ(test::text(w.paragraph(0).text), "{x}");
    EXPECT_EQ(probe->heard.size(), 1u);

    CTextView* secret = text("s", {{"title", "hunter2"}, {"is-password", "true"}});
    secret->setClipboard(&clipboard);
    // The earlier copy already counted one write, so the counter is reset before the password view
    // is tried. Its copy succeeds without an error and still writes nothing.
    clipboard.writes = 0;
    EXPECT_EQ(errText(secret->runEventNoArgs(CString("copy"))), "");
    EXPECT_EQ(clipboard.writes, 0);
}

} // namespace
} // namespace zek::test
