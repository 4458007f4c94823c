// The placement attributes through a view: texts to its area's settings, keyword errors with their records,
// the inline switch of the size setters, "match", and setters reached through the virtual table.
#include "ViewsTestSupport.h"

namespace zek::test
{
namespace
{

// The root runs at scale 2 unless a test changes it, so plain lengths arrive doubled in the area's
// nodes ("120" gives 240), while percentages and ratios are not scaled.
class PlacementAttrTest : public ViewsFixture
{
protected:
    void SetUp() override
    {
        ViewsFixture::SetUp();
        top = rootView();
        top->area()->setScales(2.0, 1.0);
    }
    // What a window's render tick does with the placement layer: the root's layout update, then every view
    // of the repaint list is read and its requests cleared (a released view left there would be read).
    std::string renderTick()
    {
        // The layout's error is kept but does not stop the sweep: the repaint list is emptied even
        // after a failed layout, so no request is left for the next tick. An empty string means
        // that the layout succeeded.
        std::string err = firstLine(top->updateViewArea());
        CArray<CLayoutAreaBase*> areas;
        top->area()->graph()->takeRepaintAreas(areas);
        // The static cast relies on the graph's areas being view areas; the dynamic cast then
        // skips an area whose owner is not a placement view.
        for (CLayoutAreaBase* base : areas)
            if (auto* view = dynamic_cast<CViewBasePlacement*>(static_cast<CViewArea*>(base)->owner()))
                view->clearRepaintRequests();
        return err;
    }
    CTestView* top = nullptr;
};

// Each text form selects a size mode, and a length also sets a node, scaled: the compact height
// "15" becomes 30 and turns the automatic compact size off, which "auto" turns on again for the
// width.
TEST_F(PlacementAttrTest, SizesReachTheirAreaSetters)
{
    CTestView* v = view(top, "v", {{"width", "120"}, {"height", "50%"}, {"compact-height", "15"}});
    CViewArea* a = v->area();
    EXPECT_EQ(a->sizeMode(CViewArea::kHorizontal), CViewArea::kSizeFixed);
    EXPECT_DOUBLE_EQ(a->nodeValue(CViewArea::kWidth), 240.0);
    EXPECT_EQ(a->sizeMode(CViewArea::kVertical), CViewArea::kSizePercent);
    EXPECT_FALSE(a->isCompactAuto(CViewArea::kVertical));
    EXPECT_DOUBLE_EQ(a->nodeValue(CViewArea::kCompactHeight), 30.0);

    EXPECT_EQ(set(v, "compact-width", "auto"), "");
    EXPECT_TRUE(a->isCompactAuto(CViewArea::kHorizontal));
    EXPECT_EQ(set(v, "width", "px"), ""); // a unit word: fixed 0, no error
    EXPECT_EQ(a->sizeMode(CViewArea::kHorizontal), CViewArea::kSizeFixed);
    EXPECT_DOUBLE_EQ(a->nodeValue(CViewArea::kWidth), 0.0);
    EXPECT_EQ(set(v, "width", "balanced"), "");
    EXPECT_EQ(a->sizeMode(CViewArea::kHorizontal), CViewArea::kSizeBalanced);
    EXPECT_EQ(set(v, "height", "compact"), "");
    EXPECT_EQ(a->sizeMode(CViewArea::kVertical), CViewArea::kSizeCompact);
    EXPECT_EQ(set(v, "max-width", "40"), "");
    EXPECT_DOUBLE_EQ(a->nodeValue(CViewArea::kMaxWidth), 80.0);
    EXPECT_EQ(set(v, "max-width", "balanced"), ""); // not a keyword here: a maximum of 0
    EXPECT_DOUBLE_EQ(a->nodeValue(CViewArea::kMaxWidth), 0.0);
    EXPECT_EQ(set(v, "min-height", "12"), "");
    EXPECT_DOUBLE_EQ(a->nodeValue(CViewArea::kMinHeight), 24.0);

    // A compact percentage takes its share of the parent's compact width (50 at scale 2).
    CTestView* box = view(top, "box", {{"compact-width", "50"}});
    // The parent's 50 is 100 after scaling, and 40 % of that is 40; the share is taken from the
    // scaled value and not scaled a second time.
    CTestView* part = view(box, "part", {{"width", "compact 40%"}});
    ASSERT_EQ(renderTick(), "");
    EXPECT_DOUBLE_EQ(part->area()->nodeValue(CViewArea::kWidth), 40.0);
}

// An inline view cannot keep its placement with every size form. The plain "compact" leaves it
// inline, but a compact percentage or "full-simple" moves it: the width setter switches to top,
// the height setter to left.
TEST_F(PlacementAttrTest, SizeErrorsAndTheInlineSwitch)
{
    CTestView* v = view(top, "v", {{"placement", "inline"}});
    EXPECT_EQ(set(v, "width", "compact"), ""); // the plain keyword keeps the placement
    EXPECT_EQ(v->area()->placement(), CViewArea::kInline);
    EXPECT_EQ(set(v, "width", "compact 40%"), "");
    EXPECT_EQ(text(v->getAttrString("placement")), "top");
    EXPECT_EQ(v->area()->placement(), CViewArea::kTop);
    EXPECT_EQ(v->area()->sizeMode(CViewArea::kHorizontal), CViewArea::kSizeCompactFactor);

    CTestView* w = view(top, "w", {{"placement", "inline"}});
    // The second space makes the text invalid. The failed call still has a lasting effect, because
    // the placement has changed while the size mode stays unset.
    EXPECT_EQ(set(w, "width", "compact  40%"), "Invalid compact width syntax 'compact  40%'.");
    EXPECT_EQ(w->area()->placement(), CViewArea::kTop); // switched before the piece count failed
    EXPECT_EQ(w->area()->sizeMode(CViewArea::kHorizontal), CViewArea::kSizeUnset);

    CTestView* h = view(top, "h", {{"placement", "inline"}});
    EXPECT_EQ(set(h, "height", "full-simple"), "");
    EXPECT_EQ(h->area()->placement(), CViewArea::kLeft);
    EXPECT_EQ(h->area()->sizeMode(CViewArea::kVertical), CViewArea::kSizeFull);

    EXPECT_EQ(set(h, "height", "compact 1 2%"), "Invalid compact height syntax 'compact 1 2%'.");
    EXPECT_EQ(set(h, "height", "full"), "Invalid width syntax 'full'.");
    EXPECT_EQ(set(h, "height", ""), "Height cannot be empty.");
    EXPECT_EQ(set(h, "width", ""), "Width cannot be empty.");
    EXPECT_EQ(set(h, "width", "big"), "Invalid width syntax 'big'.");
    EXPECT_EQ(h->area()->sizeMode(CViewArea::kVertical), CViewArea::kSizeFull); // kept through the errors

    // The record: the message, the setter's location with the view, the handler thunk's location.
    CErrorRecord* err = h->setAttrFromText(CString("width"), CString("full"), true);
    // The text is copied out of the record before the record is freed, so both checks below work
    // on the copy.
    const std::string all = errText(err);
    freeError(err);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The expected texts stop before the line numbers, which may change with any edit of those
    // sources.
    EXPECT_EQ(all.rfind("Invalid width syntax 'full'.|Sources/UI/Views/CViewBasePlacementAttrs.cpp( ", 0), 0u)
        << all;
    EXPECT_NE(all.find(" ) // ui.root-view.h|Sources/Core/Object/CClassInfo.h( "), std::string::npos) << all;
}

// While a view is matched its size setters accept any text without parsing it: "full" and "compact
// 40%", which are errors on other views, return nothing here, and even the valid "120" leaves the
// size mode unset.
TEST_F(PlacementAttrTest, MatchedViewsIgnoreSizes)
{
    view(top, "model");
    // The path comes before the placement because "match" looks up the path already stored.
    CTestView* m = view(top, "m", {{"placement-match", "^.model"}, {"placement", "match"}});
    EXPECT_EQ(m->area()->placement(), CViewArea::kMatch);
    EXPECT_EQ(m->area()->matchArea(), static_cast<CTestView*>(top->findChild(CString("model")))->area());
    for (const char* text : {"", "full", "120", "compact  40%"})
    {
        EXPECT_EQ(set(m, "width", text), "") << text;
        EXPECT_EQ(set(m, "height", text), "") << text;
    }
    EXPECT_EQ(m->area()->sizeMode(CViewArea::kHorizontal), CViewArea::kSizeUnset);

    CTestView* lost = view(top, "lost", {{"placement", "left"}});
    // A path that leads nowhere is accepted when it is stored; the error comes when "match" is
    // requested, and the view then keeps its earlier placement.
    EXPECT_EQ(set(lost, "placement-match", "^.nothing"), "");
    EXPECT_EQ(set(lost, "placement", "match"), "Invalid match '^.nothing'.");
    EXPECT_EQ(lost->area()->placement(), CViewArea::kLeft);
}

// A match links two views that can be released in either order. Releasing the target must clear
// the pointer in each view matched to it, and releasing a matched view must take it off the
// target's record.
TEST_F(PlacementAttrTest, ReleasingAMatchedViewLeavesNoDanglingMatch)
{
    CTestView* model = view(top, "model", {{"placement", "top"}, {"height", "20"}});
    CTestView* m = view(top, "m", {{"placement-match", "^.model"}, {"placement", "match"}});
    // Two views share the target, so that its release has to clear more than one match.
    CTestView* m2 = view(top, "m2", {{"placement-match", "^.model"}, {"placement", "match"}});
    EXPECT_EQ(renderTick(), "");
    model->release();
    EXPECT_EQ(m->area()->matchArea(), nullptr);
    EXPECT_EQ(m2->area()->matchArea(), nullptr);
    // The next layout pass rebuilds the root's children without the released view.
    EXPECT_EQ(renderTick(), "");
    // A matching view released first leaves its target's record clean: the target's release walks nothing.
    CTestView* model2 = view(top, "model2");
    CTestView* m3 = view(top, "m3", {{"placement-match", "^.model2"}, {"placement", "match"}});
    m3->release();
    model2->release();
    EXPECT_EQ(renderTick(), "");

    // A view of another window is found but not kept as the match (its window may go first).
    CTestView* otherRoot = view(ui, "other-root", {{"is-root-view", "true"}});
    CTestView* far = view(otherRoot, "far");
    CTestView* m4 =
        view(top, "m4", {{"placement-match", text(far->getFullName()).c_str()}, {"placement", "match"}});
    // The placement is accepted although no area is kept, so code that reads a matched view must
    // expect a null match area.
    EXPECT_EQ(m4->area()->placement(), CViewArea::kMatch);
    EXPECT_EQ(m4->area()->matchArea(), nullptr);
    otherRoot->release();
    EXPECT_EQ(renderTick(), "");
}

TEST_F(PlacementAttrTest, KeywordsAndTheirErrors)
{
    CTestView* v = view(top, "v");
    const std::pair<const char*, int32_t> placements[] = {
        {"inline", CViewArea::kInline},   {"full", CViewArea::kFull},
        {"top", CViewArea::kTop},         {"bottom", CViewArea::kBottom},
        {"left", CViewArea::kLeft},       {"right", CViewArea::kRight},
        {"overlay", CViewArea::kOverlay}, {"window-overlay", CViewArea::kWindowOverlay},
    };
    for (const auto& [text, code] : placements)
    {
        EXPECT_EQ(set(v, "placement", text), "") << text;
        EXPECT_EQ(v->area()->placement(), code) << text;
    }
    // Keywords are case-sensitive, and a rejected one leaves the last accepted placement, here the
    // final entry of the table.
    EXPECT_EQ(set(v, "placement", "Inline"), "Invalid placement 'Inline'.");
    EXPECT_EQ(v->area()->placement(), CViewArea::kWindowOverlay);

    CTestView* s = view(top, "s", {{"is-scrollable", "true"}});
    // The scroller placements are tried on a child of a scrollable view.
    CTestView* bar = view(s, "bar");
    for (const auto& [text, code] :
         {std::pair{"scroller-h", CViewArea::kScrollerH}, std::pair{"scroller-v", CViewArea::kScrollerV},
          std::pair{"scroller-p", CViewArea::kScrollerP}})
    {
        EXPECT_EQ(set(bar, "placement", text), "") << text;
        EXPECT_EQ(bar->area()->placement(), code) << text;
    }

    // One row for each alignment attribute. The words stand in the order of their codes -1, 0 and
    // 1, and the inline flag selects which of the area's two getters is read back.
    struct Align
    {
        const char* attr;
        CViewArea::Axis axis;
        bool inlineChildren;
        const char* words[3];
        const char* error;
    };
    const Align aligns[] = {
        {"alignment-h",
         CViewArea::kHorizontal,
         false,
         {"left", "center", "right"},
         "Invalid alignment-h 'top'."},
        {"alignment-v",
         CViewArea::kVertical,
         false,
         {"top", "center", "bottom"},
         "Invalid alignment-v 'top'."},
        {"inline-alignment-h",
         CViewArea::kHorizontal,
         true,
         {"left", "center", "right"},
         "Invalid inline-alignment-h 'top'."},
        {"inline-alignment-v",
         CViewArea::kVertical,
         true,
         {"top", "center", "bottom"},
         "Invalid inline-alignment-v 'top'."},
    };
    for (const Align& a : aligns)
    {
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ(set(v, a.attr, a.words[i]), "") << a.attr;
            const int32_t got =
                a.inlineChildren ? v->area()->inlineAlignment(a.axis) : v->area()->alignment(a.axis);
            // The word's index less one is its code: "left" at 0 gives -1, "center" gives 0,
            // "bottom" at 2 gives 1.
            EXPECT_EQ(got, i - 1) << a.attr << " " << a.words[i];
        }
        // The bad word has to belong to the other axis: "top" is valid vertically, so the vertical
        // rows use "left", and the expected message, written with 'top' in the table, is changed
        // to suit.
        const char* bad = a.axis == CViewArea::kHorizontal ? "top" : "left";
        std::string expected = a.error;
        if (a.axis == CViewArea::kVertical)
            expected.replace(expected.find("'top'"), 5, "'left'");
        EXPECT_EQ(set(v, a.attr, bad), expected);
        // The last accepted word was the third, so a code of 1 shows that the rejected word
        // changed nothing.
        EXPECT_EQ(a.inlineChildren ? v->area()->inlineAlignment(a.axis) : v->area()->alignment(a.axis), 1);
    }
}

TEST_F(PlacementAttrTest, BordersAreHandedOnScaledAndRoundedByAttribute)
{
    // Scale 1 shows the outer border's rounding alone: 1.5 becomes 2 and -1.5 becomes -2, so
    // halves go away from zero.
    top->area()->setScales(1.0, 1.0);
    CTestView* v = view(top, "v", {{"outer-border", "1.5"}});
    EXPECT_DOUBLE_EQ(v->area()->nodeValue(CViewArea::kOuterLeft), 2.0);
    EXPECT_EQ(set(v, "outer-border", "-1.5"), "");
    EXPECT_DOUBLE_EQ(v->area()->nodeValue(CViewArea::kOuterTop), -2.0);
    // At scale 2 the inner border's 1.5 reaches the area unscaled and unrounded (it multiplies by the scale
    // node itself): 3, where a scaled hand-over would give 6 and a rounded one 4.
    top->area()->setScales(2.0, 1.0);
    // Letters name the sides that a number applies to: left and right get 1.5, top gets 2, and the
    // unnamed bottom becomes 0.
    EXPECT_EQ(set(v, "inner-border", "LR1.5 T2"), "");
    EXPECT_DOUBLE_EQ(v->area()->nodeValue(CViewArea::kInnerLeft), 3.0);
    EXPECT_DOUBLE_EQ(v->area()->nodeValue(CViewArea::kInnerRight), 3.0);
    EXPECT_DOUBLE_EQ(v->area()->nodeValue(CViewArea::kInnerTop), 4.0);
    EXPECT_DOUBLE_EQ(v->area()->nodeValue(CViewArea::kInnerBottom), 0.0);

    EXPECT_EQ(set(v, "spread", "1.25"), "");
    // The spread is scaled without rounding: 1.25 times 2 stays 2.5.
    EXPECT_DOUBLE_EQ(v->area()->getSpreadLeft(), 2.5);
    EXPECT_EQ(set(v, "opaque-border", "L3"), "");
    EXPECT_TRUE(v->area()->hasOpaqueBorder());
    // An empty text is valid here and removes the opaque border.
    EXPECT_EQ(set(v, "opaque-border", ""), "");
    EXPECT_FALSE(v->area()->hasOpaqueBorder());

    EXPECT_EQ(set(v, "outer-border", "2 L1x"), ""); // logged, not an error: 2 on every side
    EXPECT_DOUBLE_EQ(v->area()->nodeValue(CViewArea::kOuterLeft), 4.0);
    EXPECT_EQ(logLines(), std::vector<std::string>{"Invalid border syntax: '2 L1x' (2) // ui.root-view.v"});
}

// A view class that overrides one setter: the class information reaches it through the virtual table.
class COpacityView : public CTestView
{
public:
    static CObject* create() noexcept { return new COpacityView(); }
    // Neither stores the value nor calls the base setter, so the opacity keeps its default and the
    // journal entry is the only trace of the call.
    CErrorRecord* attrOpacity(CAttrValue*) noexcept override
    {
        journal().push_back("own opacity setter");
        return nullptr;
    }
};

TEST_F(PlacementAttrTest, ClassInformationReachesOverriddenSetters)
{
    // The class information is filled by the parent's function, which knows nothing of this class;
    // a handler bound to the parent's own setter would miss the override.
    static const CCreatorEntry table[] = {
        {"test:opacity-view", &COpacityView::create, &CTestView::initClassInfo}, {nullptr, nullptr, nullptr}};
    static std::once_flag once;
    std::call_once(once, [] { freeError(creators::registerTable(table)); });
    CObject* child = nullptr;
    // The child is added and initialised in separate steps, and the attribute is set only after
    // init.
    freeError(top->addChild(child, CString("test:opacity-view"), CString("o"), false));
    EXPECT_EQ(firstLine(child->init()), "");
    EXPECT_EQ(set(child, "opacity", "0.5"), "");
    EXPECT_EQ(takeJournal(), std::vector<std::string>{"own opacity setter"});
    // Still 1 after "0.5" was set, so the parent's setter did not run as well.
    EXPECT_DOUBLE_EQ(static_cast<COpacityView*>(child)->opacity(), 1.0);

    // Every name of the table is entered with a setter.
    const CClassInfo* info = creators::find(CString("test:view"))->info;
    // A name added to the table without a handler fails here, and the failure message gives the
    // name.
    for (const char* name : CViewBasePlacement::kAttributeNames)
        EXPECT_NE(info->attrHandlers.find(CString(name)), nullptr) << name;
}

// Text that is no number gives the attribute's own default instead of an error: 1 for a ratio, 0
// for an offset and 0.0001 for a minimum ratio, which therefore stays above zero.
TEST_F(PlacementAttrTest, NumbersWithoutAFormTakeTheirDefaults)
{
    CTestView* s = view(top, "s", {{"is-scrollable", "true"}, {"ratio-x", "half"}, {"offset-x", "x"}});
    EXPECT_DOUBLE_EQ(s->area()->nodeValue(CViewArea::kRatioX), 1.0);
    EXPECT_DOUBLE_EQ(s->area()->nodeValue(CViewArea::kOffsetX), 0.0);
    EXPECT_EQ(set(s, "min-ratio-x", "none"), "");
    EXPECT_DOUBLE_EQ(s->area()->minRatio(CViewArea::kHorizontal), 0.0001);
    EXPECT_EQ(set(s, "min-ratio-y", "0.25"), "");
    EXPECT_DOUBLE_EQ(s->area()->minRatio(CViewArea::kVertical), 0.25);
    EXPECT_EQ(set(s, "scroller-width", "6"), "");
    // A scroller width is a length and so is doubled, 6 to 12, while the minimum ratio above stays
    // at 0.25.
    EXPECT_DOUBLE_EQ(s->area()->nodeValue(CViewArea::kScrollerWidth), 12.0);
    EXPECT_EQ(set(s, "is-inline-vertical", "true"), "");
    EXPECT_TRUE(s->area()->isInlineVertical());
    EXPECT_EQ(set(s, "is-new-inline-row", "true"), "");
    EXPECT_TRUE(s->area()->isNewInlineRow());
}

} // namespace
} // namespace zek::test
