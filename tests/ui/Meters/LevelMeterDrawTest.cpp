// The level meter's frame: values onto lamps in level mode (a lamp's centre, zero-based both ways, hostile
// values), the density display's decay and weights, the peak lamp's colour, the threshold line's thickness,
// a disabled meter, the minimal meter without data, and the product's frames at 100 % and 175 %.
#include "CMinMax.h"
#include "CRuler.h"
#include "CViewColorSlots.h"
#include "LevelMeterViewSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zek::test
{
namespace
{

// Builds a level meter per test with meterTree, then checks the numbers behind its picture: lamp
// spans, paint items, density weights, and finally whole frames. Values reach the meter in two
// ways: directly, through calls such as valueSpanToLamps, addLevelItems and accumulateDensity, or
// as records that feed hands to the meter's listener before paint or buildPaintItems turns them
// into items. The tests share the fixture's window, surface and current meter, so one that builds
// several meters has to take down the old tree before building the next. Where a frame was
// painted, the surface is detached and dropped before the tree is released.
class LevelMeterDrawTest : public LevelMeterViewFixture
{
protected:
    // A lit stretch of lamps, with a separate weight for each end lamp; lamps strictly between the
    // ends count as full. The indices may lie outside the meter: first can be -1, and last can be
    // lampCount or more.
    struct Span
    {
        int32_t first;
        double firstWeight;
        int32_t last;
        double lastWeight;
    };
    // The value goes first and the base second, so span(v, 0.0) runs from the zero lamp to v. The
    // ends come back ordered by lamp index, whichever side of the base the value is on.
    Span span(double x1, double x2)
    {
        Span s{};
        meterView->valueSpanToLamps(x1, x2, s.first, s.firstWeight, s.last, s.lastWeight);
        return s;
    }
    // Rounds to three decimals so that whole lists can be compared with literals. An item covers a
    // run of lamps of equal opacity, so the list is usually shorter than the lamp count.
    std::vector<double> opacities()
    {
        std::vector<double> out;
        for (int32_t i = 0; i < meterView->paintItemCount(); ++i)
            out.push_back(std::round(meterView->paintItem(i).opacity * 1000.0) / 1000.0);
        return out;
    }
};

TEST_F(LevelMeterDrawTest, LevelAtALampCentre)
{
    // Not zero-based, 100 pixels of 8-pixel lamps: the scale runs from pixel 4 (+1) to 99 (-1).
    CLevelMeter* m = meterTree("1", {{"lamp-size", "8"}, {"is-zerobase", "false"}});
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(paint(), "");
    // 100 / 8 = 12.5, so the partly visible lamp counts too and makes 13.
    ASSERT_EQ(m->lampCount, 13);
    for (int32_t j : {0, 3, 10})
    {
        SCOPED_TRACE(j);
        // The scale is 95 pixels long (99 - 4), and the centre of lamp j lies (j + 0.5) * 8 pixels
        // from its base. For j = 3 that is 28 / 95 = 0.2947 of the range, which gives v = -0.4105.
        const double t = (j + 0.5) * 8.0 / 95.0;
        const double v = -1.0 + 2.0 * t;
        const Span s = span(v, -1.0);
        EXPECT_EQ(s.first, -1);
        EXPECT_NEAR(s.firstWeight, 0.5, 1e-9);
        // The end position is the distance in lamps plus a half: for j = 3, 28 / 8 + 0.5 = 4.0.
        // The whole part is the last lamp and the fraction its weight, so a level at a lamp's
        // centre ends on the next lamp with weight 0.
        EXPECT_EQ(s.last, j + 1);
        EXPECT_NEAR(s.lastWeight, 0.0, 1e-9);
        // Lamps 0 .. j fully lit, lamp j + 1 at 10 %, the rest at 10 % (lamp -1, below the view, at half).
        m->buildPaintItems();
        // buildPaintItems adds no lamp items for a column without data, so the four items come
        // from this call alone. Opacity is 0.1 + 0.9 * weight: the half-weighted lamp -1 gives
        // 0.55.
        m->addLevelItems(0, v);
        EXPECT_EQ(opacities(), (std::vector<double>{0.55, 1.0, 0.1, 0.1}));
        // Index 3 of the region is its height; lamps 0 to j share one item.
        EXPECT_DOUBLE_EQ(m->paintItem(1).regionRect[3], (j + 1) * 8.0);
    }
    // At the range's base itself the value is its own base: lamp 0 at half.
    const Span base = span(-1.0, -1.0);
    // Distance 0 plus the half gives 0.5: whole part 0, weight 0.5.
    EXPECT_EQ(base.first, -1);
    EXPECT_EQ(base.last, 0);
    EXPECT_NEAR(base.lastWeight, 0.5, 1e-9);
}

TEST_F(LevelMeterDrawTest, ZeroBasedBothWays)
{
    // Zero sits at the centre of lamp 5, end position 6.0, and each half of the range is 5.4375
    // lamps long. Value 1 ends at 11.4375, so last is 11 with weight 0.4375. Value -0.5 starts at
    // 6 - 2.71875 = 3.28125, so first is 3 - 1 = 2 with weight 1 - 0.28125 = 0.71875. Inverting
    // swaps the two sides.
    const struct
    {
        const char* inverted;
        double value;
        Span expected;
    } cases[] = {
        {"false", 0.0, {5, 1.0, 6, 0.0}},      {"false", 1.0, {5, 1.0, 11, 0.4375}},
        {"false", -1.0, {-1, 0.4375, 6, 0.0}}, {"false", -0.5, {2, 0.71875, 6, 0.0}},
        {"true", 1.0, {-1, 0.4375, 6, 0.0}},   {"true", -1.0, {5, 1.0, 11, 0.4375}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.inverted) + " " + std::to_string(c.value));
        CLevelMeter* m = meterTree("1", {{"lamp-size", "8"}, {"is-inverted", c.inverted}});
        ASSERT_NE(m, nullptr);
        ASSERT_EQ(m->lampCount, 11);
        const Span s = span(c.value, 0.0);
        EXPECT_EQ(s.first, c.expected.first);
        EXPECT_NEAR(s.firstWeight, c.expected.firstWeight, 1e-9);
        EXPECT_EQ(s.last, c.expected.last);
        EXPECT_NEAR(s.lastWeight, c.expected.lastWeight, 1e-9);
        // This loop never paints, so there is no surface to detach before the tree goes.
        mwin->rootView()->release();
        mwin = nullptr;
    }
}

TEST_F(LevelMeterDrawTest, HostileValuesStayOnTheLamps)
{
    CLevelMeter* m = meterTree("1", {{"lamp-size", "8"}});
    ASSERT_NE(m, nullptr);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Converting a double that is too large, infinite or not a number to int32_t is undefined in
    // C++, so the lamp indices must be bounded before that conversion. The limits checked here
    // leave room for the ends that lie just off the meter.
    for (double v : {nan, inf, -inf, 1e300, -1e300})
    {
        const Span s = span(v, 0.0);
        EXPECT_GE(s.first, -1) << v;
        EXPECT_LE(s.last, m->lampCount + 2) << v;
        EXPECT_TRUE(std::isfinite(s.firstWeight) && std::isfinite(s.lastWeight)) << v;
    }
    // Not a number counts as the floor: for raw correlation data the zero lamp.
    const Span n = span(nan, 0.0);
    const Span zero = span(0.0, 0.0);
    EXPECT_EQ(n.first, zero.first);
    EXPECT_EQ(n.last, zero.last);
    // A tiny but valid range.
    CMinMax* range = m->rangeObject();
    ASSERT_NE(range, nullptr);
    freeError(range->setAttrFromText(CString("min"), CString("0"), true));
    // With a range this narrow, the value 1.0 lies 1e300 range lengths from the base, so ordinary
    // values become extreme positions as well.
    freeError(range->setAttrFromText(CString("max"), CString("1e-300"), true));
    EXPECT_EQ(paint(), "");
    for (double v : {1.0, -1.0, 1e-300, nan})
    {
        const Span tiny = span(v, 0.0);
        EXPECT_GE(tiny.first, -1) << v;
        EXPECT_LE(tiny.last, m->lampCount + 2) << v;
        EXPECT_TRUE(std::isfinite(tiny.firstWeight) && std::isfinite(tiny.lastWeight)) << v;
    }
    freeError(range->setAttrFromText(CString("min"), CString("-1"), true));
    freeError(range->setAttrFromText(CString("max"), CString("1"), true));
}

TEST_F(LevelMeterDrawTest, DensityDecaysThenAddsNinePerSecond)
{
    // Peak time 1 s: a step of dt seconds multiplies every weight by 10^-dt, then adds k dt (k 9, flat 12) to
    // each lamp between the previous and the current level.
    const struct
    {
        const char* flat;
        double step;
        double decay;
        double k;
    } cases[] = {
        {"false", 1.0, 0.1, 9.0},
        {"true", 1.0, 0.1, 12.0},
        {"false", 0.5, 0.31622776601683794, 9.0},
        {"true", 0.25, 0.56234132519034907, 12.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.flat) + " " + std::to_string(c.step));
        CLevelMeter* m =
            meterTree("1", {{"lamp-size", "8"}, {"is-density-mode", "true"}, {"is-flat", c.flat}});
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(paint(), "");
        const int32_t n = m->lampCount;
        m->accumulateDensity(0, false, 0.0); // makes the histogram
        const CArray<double>* h = m->densityHistogram(0);
        ASSERT_NE(h, nullptr);
        ASSERT_EQ(h->count(), n);
        // The histogram is only readable from outside. Starting each weight at 1 makes the decay
        // factor itself show up in lamps that gain nothing.
        auto* weights = const_cast<CArray<double>*>(h);
        for (double& w : *weights)
            w = 1.0;
        // The step measured at the previous update.
        m->updateDensityTime(0, 4.0);
        // A step needs two different times: the first call only sets the starting point, the
        // second yields c.step.
        m->updateDensityTime(0, 4.0 + c.step);
        ASSERT_DOUBLE_EQ(m->densityTimeSteps[0], c.step);
        // The same time again keeps the step.
        m->updateDensityTime(0, 4.0 + c.step);
        EXPECT_DOUBLE_EQ(m->densityTimeSteps[0], c.step);
        EXPECT_DOUBLE_EQ(m->densityLastTimes[0], 4.0 + c.step);
        const double level = 0.0;
        Span s = span(level, level);
        // In flat mode a span whose ends are two or more lamps apart starts one lamp later.
        if (std::string(c.flat) == "true" && std::abs(s.first - s.last) >= 2)
            s.first += 1;
        m->accumulateDensity(0, true, level);
        for (int32_t i = 0; i < n; ++i)
        {
            // For a 1 s step that is not flat, a fully weighted lamp ends at 0.1 + 9 * 1 = 9.1 and
            // a lamp outside the span at 0.1. Flat with 0.25 s gives 0.562 + 12 * 0.25 = 3.562.
            double expected = c.decay;
            if (i == s.first)
                expected += c.k * c.step * s.firstWeight;
            else if (i == s.last)
                expected += c.k * c.step * s.lastWeight;
            else if (i > s.first && i < s.last)
                expected += c.k * c.step;
            EXPECT_NEAR((*h)[i], expected, 1e-9) << i;
        }
        // Not fresh: the decay alone.
        const std::vector<double> before(h->begin(), h->end());
        m->accumulateDensity(0, false, level);
        for (int32_t i = 0; i < n; ++i)
            EXPECT_NEAR((*h)[i], before[size_t(i)] * c.decay, 1e-12) << i;
        // The window lets go of the surface before the surface is dropped, and the tree is
        // released last. The next pass then starts without anything from this one.
        mwin->setSurface(nullptr, false);
        surface.reset();
        mwin->rootView()->release();
        mwin = nullptr;
    }
}

TEST_F(LevelMeterDrawTest, DensityFromRecords)
{
    CLevelMeter* m = meterTree("1", {{"lamp-size", "8"}, {"is-density-mode", "true"}}, 80, 100, "1");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(paint(), "");
    CLevelMeterListener* l = listenerOf(m);
    feed(l, 0, 0, 0.5, 0.5, 0, "test.meter", 1.0);
    feed(l, 0, 0, 0.5, 0.5, 0, "test.meter", 2.0); // the first step is measured
    // The same pointer is read again after the third record, so the test relies on the histogram
    // being updated in place.
    const CArray<double>* h = m->densityHistogram(0);
    ASSERT_NE(h, nullptr);
    double sum = 0.0;
    for (double w : *h)
        sum += w;
    EXPECT_DOUBLE_EQ(sum, 0.0);
    // A record adds weight using the step measured at the record before it. The second record
    // therefore added nothing, and this one adds 9 * 1 s. The level has not moved, so its two end
    // lamps share a weight of 1 and the sum is 9.
    feed(l, 0, 0, 0.5, 0.5, 0, "test.meter", 3.0);
    sum = 0.0;
    for (double w : *h)
        sum += w;
    EXPECT_NEAR(sum, 9.0, 1e-9); // one second of weight spread over the level's lamps
    m->buildPaintItems();
    EXPECT_GT(m->paintItemCount(), 1);
}

TEST_F(LevelMeterDrawTest, PeakLampColour)
{
    CLevelMeter* m = meterTree("1", {{"lamp-size", "8"}, {"is-peak-shown", "true"}});
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(paint(), "");
    CViewColorSlots* slots = m->colorSlots();
    // The colour changes at -0.25, and that value itself already takes slot 1; -0.26 still takes
    // slot 0.
    for (const auto& [peak, slot] :
         std::vector<std::pair<double, int>>{{-0.25, 1}, {0.9, 1}, {-0.26, 0}, {-1.0, 0}})
    {
        SCOPED_TRACE(peak);
        // addPeakItem appends, so the new item's index is the count before the call. The list
        // keeps growing over the passes.
        const int32_t before = m->paintItemCount();
        m->addPeakItem(0, peak);
        ASSERT_EQ(m->paintItemCount(), before + 1);
        const CLevelMeterPaintItem& item = m->paintItem(before);
        EXPECT_EQ(item.color, slots->getSlotColor(slot));
        EXPECT_EQ(item.image, m->lampImage(0));
        EXPECT_EQ(item.hasRegion, 0);
    }
}

TEST_F(LevelMeterDrawTest, ThresholdLineThickness)
{
    // The thickness does not follow the scale in proportion: scale 2 gives 3 pixels, not 4.
    for (const auto& [scale, thickness] :
         std::vector<std::pair<const char*, double>>{{"1", 2.0}, {"1.75", 3.0}, {"2", 3.0}})
    {
        SCOPED_TRACE(scale);
        CLevelMeter* m = meterTree(scale, {{"lamp-size", "8"}});
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(paint(), "");
        // Set by hand, together with an entry for column 2, because the line is only built from
        // this state. Both must be in place before buildPaintItems.
        m->hasThresholdBridge = true;
        m->thresholds.findOrInsert(2)->value = 0.5;
        m->buildPaintItems();
        int found = 0;
        for (int32_t i = 0; i < m->paintItemCount(); ++i)
        {
            const CLevelMeterPaintItem& item = m->paintItem(i);
            // Lamp items carry an image; the threshold line is a plain coloured rectangle without
            // one.
            if (item.image)
                continue;
            ++found;
            EXPECT_EQ(item.color, m->colorSlots()->getSlotColor(2));
            EXPECT_DOUBLE_EQ(item.regionRect[3], thickness);
            // The line is as wide as the lamp image its column uses, narrow or wide.
            EXPECT_DOUBLE_EQ(item.regionRect[2], m->lampImage(m->columnWideFlags[2])->width());
        }
        EXPECT_EQ(found, 1); // only the column with an entry
        mwin->setSurface(nullptr, false);
        surface.reset();
        mwin->rootView()->release();
        mwin = nullptr;
    }
}

TEST_F(LevelMeterDrawTest, DisabledQuartersTheSpans)
{
    CLevelMeter* m = meterTree("1", {{"lamp-size", "8"}}, 80, 100, "1");
    ASSERT_NE(m, nullptr);
    feed(listenerOf(m), 0, 0, 0.5, 0.5);
    EXPECT_EQ(paint(), "");
    const std::vector<double> lit = opacities();
    // An empty list would let the loop below pass without comparing anything.
    ASSERT_FALSE(lit.empty());
    // The attribute is set on the parent, so this also checks that the meter takes the state over
    // from it.
    freeError(m->parentAsView()->setAttrFromText(CString("is-disabled"), CString("true"), true));
    m->buildPaintItems();
    const std::vector<double> disabled = opacities();
    ASSERT_EQ(disabled.size(), lit.size());
    for (size_t i = 0; i < lit.size(); ++i)
        EXPECT_NEAR(disabled[i], lit[i] * 0.25, 0.001) << i;
}

TEST_F(LevelMeterDrawTest, MinimalWithoutDataIsOneDimSpan)
{
    CLevelMeter* m = meterTree("1", {{"lamp-size", "8"}, {"is-minimal", "true"}});
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(paint(), "");
    ASSERT_EQ(m->paintItemCount(), 1);
    const CLevelMeterPaintItem& item = m->paintItem(0);
    EXPECT_NEAR(item.opacity, 0.1, 1e-12);
    // The dim span is two lamps longer than the meter, matching spans whose ends reach past the
    // edges.
    EXPECT_DOUBLE_EQ(item.regionRect[3], (m->lampCount + 2) * 8.0);
    // The other modes: a column without data gets no lamp items.
    mwin->setSurface(nullptr, false);
    surface.reset();
    mwin->rootView()->release();
    CLevelMeter* full = meterTree("1", {{"lamp-size", "8"}});
    EXPECT_EQ(paint(), "");
    EXPECT_EQ(full->paintItemCount(), 0);
}

TEST_F(LevelMeterDrawTest, RulerLabelSizeFromTheColumnWidth)
{
    // 4 columns of 40 pixels at total scale 2.0: label size 40 / 2 - 1.
    CLevelMeter* m = meterTree("2", {{"ruler-label-size", "0"}}, 80, 100, "4");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(paint(), "");
    CObject* freqs = m->findObject(CString("^ruler-corr-freqs"));
    ASSERT_NE(freqs, nullptr);
    EXPECT_DOUBLE_EQ(freqs->readAttrDouble("label-size"), 19.0);
    auto* ruler = static_cast<CRuler*>(freqs);
    EXPECT_TRUE(ruler->isRangeExternal);
    EXPECT_DOUBLE_EQ(ruler->scale.pixelStart, 20.0); // the first column's centre
    EXPECT_DOUBLE_EQ(ruler->scale.pixelEnd, 140.0);  // the last one's
}

TEST_F(LevelMeterDrawTest, FlatAndDensitySetters)
{
    CLevelMeter* m = meterTree("1", {{"lamp-size", "8"}}, 80, 100, "1");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(paint(), "");
    CLevelMeterListener* l = listenerOf(m);
    feed(l, 0, 0, 0.5, 0.5);
    ASSERT_TRUE(l->bandHasData[0]);
    // "is-flat" at its current value changes nothing.
    EXPECT_EQ(set(m, "is-flat", "false"), "");
    EXPECT_TRUE(l->bandHasData[0]);
    // "is-density-mode" always clears the listeners' values.
    EXPECT_EQ(set(m, "is-density-mode", "false"), "");
    EXPECT_FALSE(l->bandHasData[0]);
    // The previous setter cleared the value, so data is needed again to show that "is-flat" clears
    // it. The layout flag is lowered for the same reason: it can then only come from the setter.
    feed(l, 0, 0, 0.5, 0.5);
    m->isLayoutChanged = false;
    EXPECT_EQ(set(m, "is-flat", "true"), "");
    EXPECT_FALSE(l->bandHasData[0]);
    EXPECT_TRUE(m->isLayoutChanged);
}

TEST_F(LevelMeterDrawTest, KnobLinkForwardsAndPutsThePointerOnTheThreshold)
{
    // The platform lives on this test's stack, so it is taken out of data again at the end.
    CUIRecordingPlatform platform;
    data->setPlatform(&platform);
    CLevelMeter* m = meterTree("1", {{"lamp-size", "8"}, {"target-knob", "ui.mroot.knob"}});
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(paint(), "");
    // The knob is built after the meter that names it, so the target path has to be resolved later
    // than the meter's construction. The path names the holder, while the calls arrive at its
    // child.
    CObject* holder = build(mwin->rootView(), "ui:view", "knob", {{"width", "10"}, {"height", "10"}});
    auto* knob = static_cast<CRecordingKnobView*>(build(holder, "test:knob-view", "knob-base"));
    // The window's position attributes as its surface has them.
    EXPECT_EQ(errText(mwin->updateActualPos(false)), "");
    EXPECT_EQ(errText(mwin->runPendingAttributes()), "");
    // Drops whatever the setup logged, so that later entries come from the mouse events.
    platform.log.clear();
    // Without thresholds the link is off: nothing reaches the knob and the pointer stays.
    CEventArgs args;
    EXPECT_EQ(errText(m->onMousePress(&args)), "");
    EXPECT_EQ(errText(m->onMouseMove(&args)), "");
    EXPECT_EQ(errText(m->onMouseRelease(&args)), "");
    EXPECT_TRUE(knob->calls.empty());
    EXPECT_TRUE(platform.log.empty());
    // The link needs a threshold entry and a current index that points at it.
    m->thresholds.findOrInsert(0)->value = 0.5;
    m->currentThresholdIndex = 0;
    const CLayoutRect t = m->area()->totalRect();
    // The ruler's position is relative to the meter; adding the top of its area gives the
    // coordinate the pointer is compared with.
    const double line = m->scaleRuler()->scale.valueToPosition(false, false, 0.5) + t.y;
    for (const bool move : {false, true})
    {
        SCOPED_TRACE(move);
        platform.log.clear();
        knob->calls.clear();
        platform.input.x = 70.0;
        platform.input.y = 100.0;
        // Takes the pointer position just set over into the input state before the press is
        // handled.
        m->getHIDInfo()->updateFromSystem(true, false);
        CEventArgs press, moved, release;
        EXPECT_EQ(errText(m->onMousePress(&press)), "");
        if (move)
        {
            EXPECT_EQ(errText(m->onMouseMove(&moved)), "");
        }
        EXPECT_EQ(errText(m->onMouseRelease(&release)), "");
        std::vector<std::string> expected = {"press is-from-level-meter=1 is-level-meter-vertical=1"};
        if (move)
            expected.push_back(
                "move is-from-level-meter=1 is-level-meter-vertical=1 is-level-meter-inverse=0");
        expected.push_back("release");
        EXPECT_EQ(knob->calls, expected);
        if (move)
        {
            // Moved along the meter's axis only.
            EXPECT_EQ(platform.log, std::vector<std::string>{"warp"});
            EXPECT_DOUBLE_EQ(platform.input.x, 70.0);
            EXPECT_DOUBLE_EQ(platform.input.y, line);
        }
        else
        {
            // A press and release without a move between them leaves the pointer alone, even with
            // a current threshold.
            EXPECT_TRUE(platform.log.empty());
            EXPECT_DOUBLE_EQ(platform.input.y, 100.0);
        }
    }
    knob->calls.clear();
    EXPECT_EQ(errText(m->onMouseEnter()), "");
    EXPECT_EQ(errText(m->onMouseWheel(&args)), "");
    EXPECT_EQ(errText(m->onMouseExit()), "");
    EXPECT_EQ(knob->calls, (std::vector<std::string>{"enter", "wheel", "exit"}));
    mwin->setSurface(nullptr, false);
    surface.reset();
    data->setPlatform(nullptr);
}

// A frame over the last one (the meter's regions kept where their rectangles did not change) has the bytes
// of the same frame on a fresh meter: after new levels, after the meter moved, at a fractional scale.
TEST_F(LevelMeterDrawTest, AFrameOverTheLastHasTheBytesOfAFreshMeter)
{
    const struct
    {
        const char* name;
        const char* scale;
        double shift;       // the levels' change before the last frame
        const char* moveTo; // the meter's border for the last frame, or null
    } cases[] = {
        {"steady", "1", 0.0, nullptr},
        {"new levels", "1", 0.13, nullptr},
        {"moved", "1", 0.0, "L37 T3"},
        {"moved at 175 %", "1.75", 0.0, "L37 T3"},
        {"new levels and moved at 175 %", "1.75", -0.2, "L35 T1"},
    };
    const auto release = [this]
    {
        mwin->setSurface(nullptr, false);
        surface.reset();
        mwin->rootView()->release();
        mwin = nullptr;
    };
    const auto feedAll = [](CLevelMeterListener* l, double shift, double time)
    {
        // The eight levels run from -0.9 to 0.85. A shift of 0.13 keeps them within the range,
        // while -0.2 puts the lowest at -1.1, below its floor.
        for (int32_t b = 0; b < 8; ++b)
            feed(l, 0, b, -0.9 + b * 0.25 + shift, 0.0, 0, "test.meter", time);
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        CLevelMeter* m = meterTree(c.scale);
        ASSERT_NE(m, nullptr);
        feedAll(listenerOf(m), 0.0, 1.0);
        EXPECT_EQ(paint(), "");
        // The same levels again at a later time, so a frame has already been painted over another
        // before the one that is compared.
        feedAll(listenerOf(m), 0.0, 1.025);
        EXPECT_EQ(paint(), "");
        if (c.moveTo)
        {
            const CLayoutRect before = m->area()->totalRect();
            EXPECT_EQ(set(m, "outer-border", c.moveTo), "");
            EXPECT_EQ(errText(mwin->rootView()->updateViewArea()), "");
            EXPECT_EQ(errText(mwin->rootView()->updateViewArea()), "");
            // If the border had no effect, the moved cases would silently repeat the steady one.
            ASSERT_NE(m->area()->totalRect().x, before.x);
        }
        feedAll(listenerOf(m), c.shift, 1.05);
        EXPECT_EQ(paint(), "");
        // Kept as a separate image, because release drops the surface before the fresh meter is
        // painted.
        const TestImage over = image();
        release();

        AttrList fresh;
        if (c.moveTo)
            fresh.push_back({"outer-border", c.moveTo});
        // The fresh meter has the final border from the start and receives only the last levels,
        // with the same time, so the two frames differ in their history alone.
        m = meterTree(c.scale, fresh);
        ASSERT_NE(m, nullptr);
        feedAll(listenerOf(m), c.shift, 1.05);
        EXPECT_EQ(paint(), "");
        EXPECT_TRUE(over == image());
        release();
    }
}

} // namespace
} // namespace zek::test
