// The ruler view on the view class's rig with the text room's fixture font: its parsers and setters, the
// hint, hover, and the layout pass (anchors, exported positions, label captions) beside a 40 x 150 view.
#include "CValueList.h"
#include "MetersTestSupport.h"

#include <gtest/gtest.h>

namespace zek::test
{
namespace
{

// Each test builds a whole view tree through `ruler()` and looks at the ruler's own fields, so
// what is checked is the state after init and a first layout. The tree hangs under one fixed root,
// which is why a test that needs a second ruler calls `drop()` in between and takes its pointers
// anew. Helpers return null instead of failing, so callers assert on the result before using it.
class RulerViewTest : public MetersFixture
{
protected:
    // The value ruler with changes and additions, beside the meter at 100 %.
    CRuler* ruler(const AttrList& extra = {}, bool withArea = true)
    {
        // The base list is copied for each call, so changes made for one test never reach the
        // next.
        AttrList attrs = scaleRulerAttrs();
        for (const auto& change : extra)
        {
            // A change to a name already in the list overwrites that entry in place; any other
            // name is appended. So `{"is-maxed", "true"}` ends up in the list once, whether or not
            // the base list has it.
            auto at = std::find_if(attrs.begin(), attrs.end(),
                                   [&](const auto& p) { return std::string(p.first) == change.first; });
            if (at != attrs.end())
                at->second = change.second;
            else
                attrs.push_back(change);
        }
        window = tree("1", {{"ruler", attrs}}, withArea);
        return window ? rulerOf(window, "ruler") : nullptr;
    }
    // Releases the whole tree, ruler and label area included, and does nothing if no root exists.
    // Objects made directly under `ui`, such as value lists, stay and can be used by the next
    // tree.
    void drop()
    {
        if (CObject* r = ui->findObject(CString("ui.root")))
            r->release();
    }
    // Keeps the order in which layout stored the points, so comparisons also pin that order: for
    // the ends kind it is maximum, minimum, zero.
    static std::vector<std::pair<int, int>> points(const CRuler* r, int kind)
    {
        std::vector<std::pair<int, int>> out;
        for (const CRulerPoint& p : r->hairlinePoints[kind])
            out.push_back({p.x, p.y});
        return out;
    }
    CWindowRenderer* window = nullptr;
};

// Exactly four lengths are required, and a run of spaces separates like a single one. Fractions
// round half away from zero (4.5 gives 5, -4.5 gives -5), and a word that is no number counts as 0
// instead of failing the parse.
TEST(RulerParsers, HairlineLengths)
{
    const struct
    {
        const char* text;
        bool ok;
        std::vector<int32_t> lengths;
    } cases[] = {
        {"4 5 6 8", true, {4, 5, 6, 8}},
        {"4  5 6   8", true, {4, 5, 6, 8}},
        {"4.5 5 6 8", true, {5, 5, 6, 8}},
        {"-4.5 5 6 8", true, {-5, 5, 6, 8}},
        {"x 5 6 8", true, {0, 5, 6, 8}},
        {"4 5 6", false, {}},
        {"", false, {}},
        {"1 2 3 4 5", false, {}},
    };
    for (const auto& c : cases)
    {
        CArray<int32_t> lengths;
        EXPECT_EQ(CRuler::parseHairlineLengths(CString(c.text), lengths), c.ok) << c.text;
        // The array is compared only after a successful parse; what a refused text leaves in it is
        // not pinned here.
        if (c.ok)
        {
            EXPECT_EQ(std::vector<int32_t>(lengths.begin(), lengths.end()), c.lengths) << c.text;
        }
    }
}

// Spaces separate items and slashes separate the levels of an item, finest first. An item needs
// two or three levels; with two, the first fills both lower ones, so "1/5" becomes 1, 1, 5.
// Percentages are stored as fractions, 10% as 0.1. One bad item refuses the whole text, while an
// empty text is valid and means no items.
TEST(RulerParsers, Stepping)
{
    struct Level
    {
        uint8_t isPercent;
        double value;
    };
    const struct
    {
        const char* text;
        bool ok;
        std::vector<std::array<Level, 3>> items;
    } cases[] = {
        {"", true, {}},
        {"0.125/0.25/0.5", true, {{{{0, 0.125}, {0, 0.25}, {0, 0.5}}}}},
        {"1/5 10%/20%/50%", true, {{{{0, 1}, {0, 1}, {0, 5}}}, {{{1, 0.1}, {1, 0.2}, {1, 0.5}}}}},
        {"25%/50%/100%", true, {{{{1, 0.25}, {1, 0.5}, {1, 1.0}}}}},
        {"a/b/c", true, {{{{0, 0}, {0, 0}, {0, 0}}}}},
        {"1/2/3/4", false, {}},
        {"2", false, {}},
        {"0.1/0.2/0.5 3", false, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        CArray<CRulerStep> table;
        // The table starts with a leftover entry, so the count check below proves that parsing
        // replaces the old content, also when it fails: "2" must leave 0 entries, not 1.
        table.add(CRulerStep{});
        EXPECT_EQ(CRuler::parseStepping(CString(c.text), table), c.ok);
        ASSERT_EQ(static_cast<size_t>(table.count()), c.items.size());
        for (size_t i = 0; i < c.items.size(); ++i)
            for (int level = 0; level < 3; ++level)
            {
                EXPECT_EQ(table[int(i)].isPercent[level], c.items[i][level].isPercent);
                // A percentage goes into `percent` and a plain number into `step`, with
                // `isPercent` telling per level which of the two holds the value.
                const double got =
                    c.items[i][level].isPercent ? table[int(i)].percent[level] : table[int(i)].step[level];
                EXPECT_DOUBLE_EQ(got, c.items[i][level].value);
            }
    }
}

// The hairlines of all four kinds compete and the smallest distance wins, with ties going to the
// lower kind. The positions are added out of kind order, so a search that stops at the first kind
// with an entry would fail here.
TEST(RulerParsers, LabelsSnapToTheNearestHairline)
{
    CRulerScale scale;
    const struct
    {
        int kind;
        double position;
    } hairlines[] = {{2, 10.0}, {0, 11.0}, {1, 20.0}, {3, 30.0}};
    for (const auto& h : hairlines)
        scale.hairlines[h.kind].add(CRulerHairline{h.position, 0});
    const struct
    {
        double label;
        double snapped;
    } cases[] = {
        {10.4, 10.0}, // 0.4 from one hairline and 0.6 from the other: the first
        {10.6, 11.0},
        {25.0, 20.0}, // equally far from kinds 1 and 3: the lower kind
        {-5.0, 10.0},
    };
    // The comparison is exact because a snapped label must sit precisely on its hairline. A label
    // outside the range snaps too: -5 is 15 from 10 and 16 from 11, so it lands on 10.
    for (const auto& c : cases)
        EXPECT_EQ(CRuler::snapToHairline(scale, c.label), c.snapped) << c.label;
    CRulerScale empty;
    EXPECT_EQ(CRuler::snapToHairline(empty, 12.3), 12.3) << "without hairlines a label keeps its place";
}

TEST_F(RulerViewTest, InitReadsTheConfiguration)
{
    CRuler* r = ruler();
    ASSERT_TRUE(r);
    EXPECT_EQ(std::vector<int32_t>(r->hairlineLengths.begin(), r->hairlineLengths.end()),
              (std::vector<int32_t>{4, 5, 6, 8}));
    EXPECT_EQ(r->labelTextAlign, 1);
    // The spacing comes from the label size of 13 and is 20.8 pixels.
    // `SettersRequestLayoutsOnlyOnChange` shows that it is not worked out again when the size
    // changes later.
    EXPECT_DOUBLE_EQ(r->scale.minLabelSpacing, 13 * 1.6);
    EXPECT_EQ(r->scale.stepping.count(), 1);
    EXPECT_TRUE(r->scale.isHideOverlappingLabels);
    EXPECT_TRUE(r->isVertical);

    // The words are matched with their case, so "Left" and "Right" fall back to 0, the same value
    // as "center", without an error.
    const struct
    {
        const char* align;
        int32_t value;
    } aligns[] = {{"left", -1}, {"Left", 0}, {"center", 0}, {"right", 1}, {"Right", 0}};
    CView* rootView = boxOf(window);
    int n = 0;
    for (const auto& a : aligns)
    {
        // Each ruler gets a name of its own because all five stay alive side by side under the
        // same parent.
        const std::string name = "align" + std::to_string(n++);
        auto* v =
            dynamic_cast<CRuler*>(build(rootView, "ui:ruler", name.c_str(),
                                        {{"hairline-lengths", "4 5 6 8"}, {"label-text-align", a.align}}));
        ASSERT_TRUE(v);
        EXPECT_EQ(v->labelTextAlign, a.value) << a.align;
        EXPECT_FALSE(v->scale.isHideOverlappingLabels) << "absent, the overlap rule reads false";
    }
    for (const char* lengths : {"4 5 6", ""})
    {
        std::string error;
        build(rootView, "ui:ruler", "bad", {{"hairline-lengths", lengths}}, &error);
        // Only the part before the first '|' is compared, as more text may follow the message.
        // Without a '|', `find` gives `npos` and the whole text is compared.
        EXPECT_EQ(error.substr(0, error.find('|')), "Invalid 'hairline-lengths' value.") << lengths;
        // The ruler is still in the tree after its failed init, so it has to be released before
        // the next round builds another one named "bad".
        rootView->findObject(CString(".bad"))->release();
    }
}

// A setter only asks for a layout, which then runs in the next `updateViewArea()`. The test goes
// through equal, changed and refused values and checks after them whether such a request was
// pending.
TEST_F(RulerViewTest, SettersRequestLayoutsOnlyOnChange)
{
    CRuler* r = ruler();
    ASSERT_TRUE(r);
    int heard = 0;
    CObject* probe = build(ui, "core:object", "probe");
    (void)probe;
    // Detects a layout by its effect: the points of kind 3 are emptied, the view area is updated,
    // and points are there again only if a layout ran. This works because this ruler always has
    // its two end hairlines. Each call also uses up the pending request, so the next one starts
    // from a clean state.
    auto layouts = [&]
    {
        const int before = r->hairlinePoints[3].count() >= 0 ? heard : 0;
        r->hairlinePoints[3].clear();
        EXPECT_EQ(errText(window->rootView()->updateViewArea()), "");
        heard = before + (r->hairlinePoints[3].count() > 0 ? 1 : 0);
        return r->hairlinePoints[3].count() > 0 ? 1u : 0u;
    };
    EXPECT_EQ(layouts(), 0u);
    EXPECT_EQ(set(r, "label-size", "13.000000000000001"), ""); // within the tolerance
    EXPECT_EQ(layouts(), 0u);
    EXPECT_EQ(set(r, "label-size", "14"), "");
    EXPECT_EQ(layouts(), 1u);
    EXPECT_DOUBLE_EQ(r->scale.minLabelSpacing, 13 * 1.6) << "the spacing keeps its init value";
    // This is the format the ruler already has, so no layout may follow; the switch to "%.1f"
    // further down is the real change.
    EXPECT_EQ(set(r, "label-format", "%.2f"), "");
    EXPECT_EQ(layouts(), 0u);
    EXPECT_EQ(set(r, "label-format", "%.1f"), "");
    EXPECT_EQ(layouts(), 1u);
    // A format must hold a single number conversion: a string conversion and two numbers are both
    // refused, and the error quotes the text.
    EXPECT_EQ(set(r, "label-format", "%s"), "Invalid label-format '%s'.");
    EXPECT_EQ(set(r, "label-format", "%.0f %.0f"), "Invalid label-format '%.0f %.0f'.");
    EXPECT_STREQ(r->scale.labelFormat.narrowText(), "%.1f") << "the previous format stays";
    EXPECT_EQ(set(r, "ruler-stepping", "1/2/3/4"), "Invalid ruler-stepping format.");
    // Unlike a bad format, a bad stepping does not keep the old state: the table had one item
    // after init and is empty now.
    EXPECT_EQ(r->scale.stepping.count(), 0);
    EXPECT_EQ(set(r, "font-name", ""), "Attribute 'font-name' is empty");
    EXPECT_EQ(set(r, "font-name", "ui.root"), "Font 'ui.root' not found.");
    EXPECT_NE(r->font, nullptr) << "the font stays";
    // The layout check that follows covers every call since the last one, so it also shows that
    // the refused format, stepping and font values requested nothing.
    EXPECT_EQ(set(r, "font-name", "shared::font.fixture"), "");
    EXPECT_EQ(layouts(), 0u) << "the same font";
    // An explicit update asks for a layout even though no attribute has changed.
    EXPECT_EQ(errText(r->onUpdateRuler()), "");
    EXPECT_EQ(layouts(), 1u);
}

TEST_F(RulerViewTest, MaxedRulerIgnoresEnterAndExit)
{
    CRuler* r = ruler({{"is-maxed", "true"}});
    ASSERT_TRUE(r);
    EXPECT_EQ(errText(r->onMouseEnter()), "");
    EXPECT_FALSE(r->isHovered);
    // The next `ruler()` builds under the same root name, so the old tree goes first. From here
    // the old `r` is dead and is assigned again before use.
    drop();
    r = ruler();
    EXPECT_EQ(errText(r->onMouseEnter()), "");
    EXPECT_TRUE(r->isHovered);
    EXPECT_EQ(errText(r->onMouseExit()), "");
    EXPECT_FALSE(r->isHovered);
}

// Every "%s" in the hint is replaced by the labels joined with ", ", or by "N/A" when there are
// none. Inserted text is not scanned again, so a label that itself reads "%s" or "{x}" comes out
// unchanged.
TEST_F(RulerViewTest, HintCarriesTheRoutingLabels)
{
    // The list sits under `ui` and not in the window's tree, so `drop()` leaves it alone and all
    // cases can refill it.
    auto* list = dynamic_cast<CValueList*>(build(ui, "ui:value-list-manual", "routing"));
    ASSERT_TRUE(list);
    const struct
    {
        const char* hint;
        std::vector<const char*> labels;
        const char* text;
    } cases[] = {
        {"Channels: %s", {"L", "R"}, "Channels: L, R"},
        {"%s | %s", {"L", "R"}, "L, R | L, R"},
        {"no labels", {"L"}, "no labels"},
        {"Channels: %s", {}, "Channels: N/A"},
        {"%s", {"%s", "{x}"}, "%s, {x}"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.hint);
        CStringList texts;
        for (const char* l : c.labels)
            texts.add(CString(l));
        // The labels are set before the ruler is built, because the hint is read right after the
        // build with no update in between.
        EXPECT_EQ(errText(list->setValues(texts)), "");
        CRuler* r = ruler({{"is-export-channels-to-hint", "true"},
                           {"audio-routing-labels", "ui.routing"},
                           {"hint", c.hint}});
        ASSERT_TRUE(r);
        EXPECT_STREQ(r->getAttrString("hint").narrowText(), c.text);
        drop();
    }
}

TEST_F(RulerViewTest, LayoutAnchorsAndCaptions)
{
    CRuler* r = ruler();
    ASSERT_TRUE(r);
    CView* meter = dynamic_cast<CView*>(window->rootView()->findObject(CString(".box.meter")));
    ASSERT_TRUE(meter);
    const CLayoutRect c = meter->area()->clipRect();
    ASSERT_EQ(c.x, 50.0);
    ASSERT_EQ(c.y, 10.0);
    ASSERT_EQ(c.w, 40.0);
    ASSERT_EQ(c.h, 150.0);
    // Kind 3: the ends (0 and 149) and zero (74.5 rounds away from zero), on the meter's left edge.
    EXPECT_EQ(points(r, 3), (std::vector<std::pair<int, int>>{{50, 10}, {50, 159}, {50, 85}}));
    // Half-way values lie a quarter of the 149 pixel span from each end: 10 + 37.25 = 47.25 is
    // drawn at 47, and 10 + 111.75 = 121.75 at 122.
    EXPECT_EQ(points(r, 2), (std::vector<std::pair<int, int>>{{50, 47}, {50, 122}}));
    CArray<double> positions;
    r->getHairlinePositions(positions);
    // The first four entries are kind 1, at 1/8, 3/8, 5/8 and 7/8 of the span: 10 + 149 / 8 =
    // 28.625. Then come two of kind 2 and three of kind 3, the latter as maximum, minimum, zero.
    // Other code gets these fractions, while `hairlinePoints` holds the rounded pixels, so zero is
    // 84.5 here and 85 there.
    EXPECT_EQ(std::vector<double>(positions.begin(), positions.end()),
              (std::vector<double>{28.625, 65.875, 103.125, 140.375, 47.25, 121.75, 10.0, 159.0, 84.5}))
        << "every non-minor hairline, unrounded, kinds ascending";
    EXPECT_GT(points(r, 0).size(), 0u);

    auto* area = dynamic_cast<CRulerArea*>(r->findObject(CString(".label-area")));
    ASSERT_TRUE(area);
    // Each label has one caption at the same index, which is what lets the checks below pair texts
    // with boxes.
    ASSERT_EQ(area->captionCount(), r->scale.labels.count());
    std::vector<std::string> texts;
    for (int i = 0; i < area->captionCount(); ++i)
        texts.push_back(area->caption(i)->text.narrowText());
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(texts[0], "1.00");
    EXPECT_EQ(texts[1], "-1.00");
    EXPECT_EQ(texts[2], "0.00");
    // Captions lie left of the meter, beyond the label shift, in a band of the ruler's thickness, centred
    // on their hairline.
    EXPECT_EQ(area->caption(0)->areaX, 50.0 - 46.0);
    // The box runs from 4 to 38 and leaves the label shift of 12 pixels up to the meter's edge at
    // 50, hence 50 - (34 + 12) = 4 for its left side.
    EXPECT_EQ(area->caption(0)->areaWidth, 34.0);
    EXPECT_EQ(area->caption(0)->areaY, 10.0 - 6.0);
    // Rows 4 to 16 make up the band, with the hairline's row 10 in the middle: 6 rows above it and
    // 6 below.
    EXPECT_EQ(area->caption(0)->areaHeight, 13.0);
    EXPECT_EQ(area->caption(0)->alignmentV, 0);
    EXPECT_EQ(area->caption(0)->alignmentH, 1);

    // Labels off: no caption, hairlines stay.
    r->isShowLabels = false;
    // Writing the field directly requests nothing, so the layout is run by hand.
    EXPECT_EQ(errText(r->layout()), "");
    EXPECT_EQ(area->captionCount(), 0);
    EXPECT_EQ(points(r, 3).size(), 3u);
}

// Without a label area there is nowhere to put captions, yet layout must still succeed: hairlines
// get their points and the scale still works out its labels.
TEST_F(RulerViewTest, CaptionModeWithoutALabelAreaLaysOutHairlines)
{
    CRuler* r = ruler({}, false);
    ASSERT_TRUE(r);
    EXPECT_EQ(points(r, 3).size(), 3u);
    EXPECT_GT(r->scale.labels.count(), 0);
}

// Title-mode rulers below the meter with the titles given ("ui.titles").
class RulerTitlesTest : public RulerViewTest
{
protected:
    // Fills the title list first and builds the tree afterwards, so the ruler finds its titles at
    // init. The list is looked up before it is made because it outlives `drop()`, and a later call
    // must refill it, not add a second one with the same name.
    CRuler* below(const std::vector<const char*>& titles, const AttrList& extra)
    {
        CValueList* list = dynamic_cast<CValueList*>(ui->findObject(CString("ui.titles")));
        if (!list)
            list = dynamic_cast<CValueList*>(build(ui, "ui:value-list-manual", "titles"));
        CStringList texts;
        for (const char* t : titles)
            texts.add(CString(t));
        EXPECT_EQ(errText(list->setValues(texts)), "");
        AttrList attrs = freqRulerAttrs();
        attrs.push_back({"titles", "ui.titles"});
        // Unlike in `ruler()`, extras are only appended. If the base list already has such a name,
        // both entries are passed on, the extra one last.
        attrs.insert(attrs.end(), extra.begin(), extra.end());
        window = tree("1", {{"ruler", attrs}});
        return window ? rulerOf(window, "ruler") : nullptr;
    }
    // A hidden label shows up as an empty string at its index, while a ruler without a label area
    // gives an empty vector.
    std::vector<std::string> captions(CRuler* r)
    {
        std::vector<std::string> out;
        auto* area = dynamic_cast<CRulerArea*>(r->findObject(CString(".label-area")));
        for (int i = 0; area && i < area->captionCount(); ++i)
            out.push_back(area->caption(i)->text.narrowText());
        return out;
    }
};

// A title may hold a long and a short form, split by ';'. The short one is the default. With
// "is-use-in-channel-labels" the long forms are used, but only if all of them fit: "Right" is too
// wide, so "Lo" falls back to "L" as well. A title without ';' reads the same in both forms.
TEST_F(RulerTitlesTest, TwoFormLabels)
{
    const struct
    {
        const char* name;
        std::vector<const char*> titles;
        AttrList extra;
        std::vector<std::string> shown;
    } cases[] = {
        {"short forms by default", {"Lo;L", "Hi;H"}, {}, {"L", "H"}},
        {"long forms that fit", {"Lo;L", "Hi;H"}, {{"is-use-in-channel-labels", "true"}}, {"Lo", "Hi"}},
        {"a long form wider than the box",
         {"Lo;L", "Right;R"},
         {{"is-use-in-channel-labels", "true"}},
         {"L", "R"}},
        {"a missing glyph has no width",
         {"Lo;L", "\x01\x01\x01\x01\x01\x01;R"},
         {{"is-use-in-channel-labels", "true"}},
         {"Lo", "\x01\x01\x01\x01\x01\x01"}},
        {"texts without forms", {"A", "B;b"}, {}, {"A", "b"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CRuler* r = below(c.titles, c.extra);
        ASSERT_TRUE(r);
        EXPECT_FALSE(r->isVertical);
        EXPECT_EQ(captions(r), c.shown);
        drop();
    }
}

TEST_F(RulerTitlesTest, OneTitleSitsInTheMiddle)
{
    CRuler* r = below({"only"}, {});
    ASSERT_TRUE(r);
    EXPECT_EQ(captions(r), (std::vector<std::string>{"only"}));
    ASSERT_EQ(r->scale.labels.count(), 1);
    // The view is 40 wide, so positions run from 0 to 39 and the middle is 39 / 2 = 19.5. A single
    // title has no distance to spread over and takes that place.
    EXPECT_EQ(r->scale.labels[0]->position, 19.5);
    for (int kind = 0; kind < CRulerScale::kHairlineKinds; ++kind)
        EXPECT_TRUE(r->hairlinePoints[kind].isEmpty()) << "title mode makes no hairlines";
}

TEST_F(RulerTitlesTest, MaxedRulersHideLabelsStickingOut)
{
    // Labels 40 wide centred on the ends of a 40-wide view stick out by half their width.
    CRuler* r = below({"A", "B"}, {});
    EXPECT_EQ(captions(r), (std::vector<std::string>{"A", "B"}));
    drop();
    r = below({"A", "B"}, {{"is-maxed", "true"}});
    // A hidden label keeps its caption and only loses the text, so captions and labels still match
    // by index.
    EXPECT_EQ(captions(r), (std::vector<std::string>{"", ""}));
    auto* area = dynamic_cast<CRulerArea*>(r->findObject(CString(".label-area")));
    // Maxed, the labels lie inside the view: the band starts the label shift above its bottom edge.
    EXPECT_EQ(area->caption(0)->areaY, 160.0 - 15.0);
    drop();
    // 10 wide: the right one sticks out by 4 pixels (more than 3), the left one by 5.
    r = below({"A", "B", "C"}, {{"is-maxed", "true"}, {"label-size", "10"}});
    // A label may stick out by up to 30% of its width, here 3 of 10 pixels. The middle one is
    // centred on 19.5 and lies well inside.
    EXPECT_EQ(captions(r), (std::vector<std::string>{"", "B", ""}));
}

TEST_F(RulerViewTest, LabelReadoutsAndEndReadouts)
{
    // Read-out mode from a plain view template; the end read-outs are plain views too.
    window = tree("1", {{"ruler", []
                         {
                             AttrList a = scaleRulerAttrs();
                             a.push_back({"is-label-readout", "true"});
                             a.push_back({"label-readout-tag", "ui:view"});
                             a.push_back({"readout-min", ".readout-min"});
                             a.push_back({"readout-max", ".readout-max"});
                             return a;
                         }()}});
    CRuler* r = rulerOf(window, "ruler");
    ASSERT_TRUE(r);
    // The count at the full stepping is kept, because the list of read-outs must not shrink when
    // labels disappear.
    const int labels = r->scale.labels.count();
    ASSERT_EQ(r->labelReadouts.count(), labels);
    EXPECT_STREQ(r->labelReadouts[0]->getAttrString("title").narrowText(), "1.00");
    EXPECT_EQ(r->labelReadouts[0]->opacity(), 1.0);

    // Fewer labels: the surplus read-outs are hidden and keep their titles.
    ASSERT_EQ(set(r, "ruler-stepping", ""), "");
    // The setter only requested the layout; the update runs it. With an empty stepping just the
    // two ends and zero keep a label.
    ASSERT_EQ(errText(window->rootView()->updateViewArea()), "");
    ASSERT_EQ(r->scale.labels.count(), 3);
    ASSERT_EQ(r->labelReadouts.count(), labels);
    for (int i = 3; i < labels; ++i)
    {
        // Hiding is done through the opacity alone, so the views stay in the list, ready for a
        // later layout with more labels.
        EXPECT_EQ(r->labelReadouts[i]->opacity(), 0.0) << i;
        EXPECT_FALSE(r->labelReadouts[i]->getAttrString("title").isEmpty()) << i;
    }

    // End read-outs: shown only while hovered, and only once both exist.
    CView* rMin = static_cast<CView*>(build(r, "ui:view", "readout-min", {{"placement", "window-overlay"}}));
    // The ruler was given both paths at its init, before these views existed, so it has to find
    // them in a later layout.
    CView* rMax = static_cast<CView*>(build(r, "ui:view", "readout-max", {{"placement", "window-overlay"}}));
    ASSERT_EQ(errText(r->layout()), "");
    EXPECT_EQ(rMin->opacity(), 0.0);
    EXPECT_EQ(rMax->opacity(), 0.0);
    ASSERT_EQ(errText(r->onMouseEnter()), "");
    // Entering or leaving only changes the hover state and requests a layout; the opacities follow
    // in this update.
    ASSERT_EQ(errText(window->rootView()->updateViewArea()), "");
    EXPECT_EQ(rMin->opacity(), 1.0);
    EXPECT_EQ(rMax->opacity(), 1.0);
    ASSERT_EQ(errText(r->onMouseExit()), "");
    ASSERT_EQ(errText(window->rootView()->updateViewArea()), "");
    EXPECT_EQ(rMin->opacity(), 0.0);
    // The pointer has already left, so only the open edit box can be the reason for showing them
    // again.
    ASSERT_EQ(errText(r->onReadoutEditboxShown()), "");
    ASSERT_EQ(errText(window->rootView()->updateViewArea()), "");
    EXPECT_EQ(rMax->opacity(), 1.0) << "an open edit box keeps them shown";
}

TEST_F(RulerViewTest, CaptionsAreRemovedFromTheFront)
{
    CRuler* r = ruler();
    ASSERT_TRUE(r);
    auto* area = dynamic_cast<CRulerArea*>(r->findObject(CString(".label-area")));
    const int before = area->captionCount();
    ASSERT_GT(before, 3);
    std::vector<CCaptionText*> old;
    // The pointers are kept for identity checks only. Those of removed captions must not be
    // dereferenced later.
    for (int i = 0; i < before; ++i)
        old.push_back(area->caption(i));
    ASSERT_EQ(set(r, "ruler-stepping", ""), "");
    ASSERT_EQ(errText(window->rootView()->updateViewArea()), "");
    ASSERT_EQ(area->captionCount(), 3);
    // With 7 captions before, for instance, old 0 to 3 would go and old 4, 5 and 6 would become 0,
    // 1 and 2. A caption object is therefore not tied to one label for life.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(area->caption(i), old[size_t(before - 3 + i)]) << i;
}

TEST_F(RulerViewTest, LabelAreaCases)
{
    CRuler* r = ruler();
    ASSERT_TRUE(r);
    auto* area = dynamic_cast<CRulerArea*>(r->findObject(CString(".label-area")));
    ASSERT_TRUE(area);
    ASSERT_GE(area->captionCount(), 3);
    EXPECT_TRUE(area->preparePaint());
    // The second of three captions without a font: the first is laid out, the third is not, nothing paints.
    while (area->captionCount() > 3)
        area->removeCaption(3);
    area->caption(1)->fontObject = nullptr;
    // The successful pass above has already given this caption glyphs. They are cleared so that
    // finding none afterwards proves the pass stopped at caption 1.
    area->caption(2)->glyphs.clear();
    EXPECT_FALSE(area->preparePaint());
    EXPECT_FALSE(area->caption(0)->glyphs.isEmpty());
    EXPECT_TRUE(area->caption(2)->glyphs.isEmpty());
    // An area without captions prepares successfully.
    while (area->captionCount() > 0)
        area->removeCaption(0);
    EXPECT_TRUE(area->preparePaint());
    EXPECT_STREQ(area->colorSlots()->slotNames()[0].narrowText(), "Text");
}

TEST_F(RulerTitlesTest, TheMaxedBoundaryIsThirtyPercent)
{
    // Boxes 3.33 wide stick out of the left edge by exactly 1 pixel (0.3 of them): the label stays; 3.2
    // wide, 1 pixel is more than 0.96 and it goes. At the right end both stick out by more.
    CRuler* r = below({"A", "B"}, {{"is-maxed", "true"}, {"label-size", "3.3333333333333335"}});
    // The left box starts at -1, so half of 3.33 counts as 1 whole pixel. The right box then ends
    // at 39 - 1 + 3.33 = 41.33, which is 1.33 beyond the view and over the limit of 1. The
    // surviving "B" is the left label: the first title belongs to the right end.
    EXPECT_EQ(captions(r), (std::vector<std::string>{"", "B"}));
    drop();
    r = below({"A", "B"}, {{"is-maxed", "true"}, {"label-size", "3.2"}});
    EXPECT_EQ(captions(r), (std::vector<std::string>{"", ""}));
}

TEST_F(RulerViewTest, HorizontalAnchorsSitOnTheBottomEdge)
{
    AttrList attrs = scaleRulerAttrs();
    for (auto& a : attrs)
        if (std::string(a.first) == "placement")
            a.second = "bottom";
    window = tree("1", {{"ruler", attrs}});
    CRuler* r = rulerOf(window, "ruler");
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->isVertical);
    // A horizontal scale runs backwards, from the last pixel column (40 - 1) down to 0, which puts
    // the maximum on the right. Points add the meter's origin: 50 + 39 = 89, 50 + 0 = 50, and 50 +
    // 19.5 = 69.5, drawn at 70. Their y of 160 is 10 + 150, one below the last row.
    EXPECT_EQ(r->scale.pixelStart, 39.0);
    EXPECT_EQ(r->scale.pixelEnd, 0.0);
    // The maximum at the right, the minimum at the left, zero at 19.5 (rounded away from zero).
    EXPECT_EQ(points(r, 3), (std::vector<std::pair<int, int>>{{89, 160}, {50, 160}, {70, 160}}));
    auto* area = dynamic_cast<CRulerArea*>(r->findObject(CString(".label-area")));
    ASSERT_TRUE(area && area->captionCount() >= 2);
    EXPECT_EQ(area->caption(0)->areaY, 160.0 + 12.0) << "below the edge, beyond the label shift";
    EXPECT_EQ(area->caption(0)->alignmentV, -1);
}

TEST_F(RulerViewTest, SteppingFollowsItsUIParam)
{
    CRuler* r = ruler();
    ASSERT_TRUE(r);
    CObject* param = build(r, "ui:ui-param", "ui-param-ruler-stepping", {{"is-simple-attr", "true"}});
    // Gives the coarsest level of the table, or -1 if it does not hold exactly one item, so an
    // empty table cannot pass for a valid step.
    auto major = [&] { return r->scale.stepping.count() == 1 ? r->scale.stepping[0].step[2] : -1.0; };
    const struct
    {
        const char* text;
        double major;
    } cases[] = {
        {"0.25/0.5/1", 1.0}, // a valid text replaces the table, whatever "ruler-stepping" says
        {"", 0.5},           // empty: the attribute again
        {"0.1/0.2/0.4", 0.4},
        {"1/2/3/4", 0.5}, // invalid: the attribute again
    };
    // The order matters: each fallback case follows one that installed another table, so 0.5 has
    // to be restored and cannot simply be left over. Even the invalid text is accepted by the
    // parameter without an error, unlike the same text in the "ruler-stepping" attribute.
    for (const auto& c : cases)
    {
        ASSERT_EQ(set(param, "shared-attribute-value", c.text), "") << c.text;
        EXPECT_EQ(major(), c.major) << c.text;
    }
}
} // namespace
} // namespace zek::test
