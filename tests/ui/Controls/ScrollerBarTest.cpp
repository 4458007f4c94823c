// The scroll bar on the view class's rig: a scrollable list with a scroller container (state "shown") and
// its vertical bar, the bar's timer a plain object with an "interval"; the window's frame time set by hand.
#include "CScrollerBar.h"
#include "UIControlsCreators.h"
#include "ViewTreeSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <tuple>

namespace zek::test
{
namespace
{

// The bar's scroll timer: only its interval and its "tick" matter here.
class CTestScrollTimer : public CObject
{
public:
    static CObject* create() noexcept { return new CTestScrollTimer(); }
};

// Ties the tag "test:scroll-timer" to its create function, so the fixture can build the timer from
// attributes like the other nodes. The row of nulls ends the table; new entries go above it.
const CCreatorEntry kScrollerTestCreators[] = {
    {"test:scroll-timer", &CTestScrollTimer::create, &CObject::initClassInfo},
    {nullptr, nullptr, nullptr},
};

using AttrList = std::vector<std::pair<const char*, const char*>>;

class ScrollerBarTest : public ViewTreeFixture
{
protected:
    void SetUp() override
    {
        ViewTreeFixture::SetUp();
        static std::once_flag once;
        // SetUp runs before each test, but the creators are registered once per process and stay
        // for the later tests.
        std::call_once(once,
                       []
                       {
                           freeError(registerUIControlsCreators());
                           freeError(creators::registerTable(kScrollerTestCreators));
                       });
    }
    // Builds one child through buildChecked. The optional callback receives the new object inside
    // the beforeChildren hook, so a nested tree is written as nested node() calls, each with its
    // parent at hand.
    CObject* node(CObject* parent, const char* name, const AttrList& attrs, const char* tag,
                  const std::function<void(CObject*)>& children = {})
    {
        CObject* child = buildChecked(parent, tag, name, attrs,
                                      {.beforeChildren = [&](CObject* child)
                                       {
                                           // Leaf nodes pass no callback, and calling an empty
                                           // std::function would throw.
                                           if (children)
                                               children(child);
                                       }});
        return child;
    }
    // root (width x height) > list (scrollable, content of contentHeight) > scroller (state "shown") > bar.
    CScrollerBar* bar(const AttrList& barAttrs = {}, int height = 200, double scale = 1.0,
                      int contentHeight = 800, const char* interval = "0.016", const char* arrowTag = nullptr)
    {
        root = makeRoot("root", 100, height);
        // The first scale turns logical lengths into pixels: a root of height 100 at scale 2 gives
        // a bar of 200 px.
        root->area()->setScales(scale, 1.0);
        // Keeps the text alive while the attribute list below holds only its c_str() pointer.
        const std::string content = std::to_string(contentHeight);
        list = dynamic_cast<CView*>(
            node(root, "list",
                 {{"placement", "match"},
                  {"placement-match", "^"},
                  {"is-scrollable", "true"},
                  {"is-auto-ratio-y", "true"},
                  {"scroller-width", "{^.scroller width}"}},
                 "ui:view",
                 [&](CObject* l) {
                     node(l, "content", {{"placement", "top"}, {"width", "50"}, {"height", content.c_str()}},
                          "ui:view");
                 }));
        // Filled from inside the nested callback, since the bar is built while its container is
        // still being built.
        CScrollerBar* out = nullptr;
        container = dynamic_cast<CView*>(node(
            list, "scroller",
            {{"placement", "scroller-v"}, {"scrolled-view", "^"}, {"width", "0"}, {"height", "full-simple"}},
            "ui:view",
            [&](CObject* c)
            {
                // The container's own width is 0; the state "shown" widens it to 22. The width of
                // the bar, and of the list's reserved strip, follows from that state.
                viewState(c, "shown",
                          {{"state-name", "shown"},
                           {"state-attrs", "width"},
                           {"width", "22"},
                           {"duration", "0.06"},
                           {"morph-duration", "0.06"}});
                struct Arrow
                {
                    const char* name;
                    const char* placement;
                    const char* delta;
                };
                // The deltas carry the direction: -1 scrolls towards the start, 1 towards the end.
                // Without an arrowTag no button is built and the bar keeps the container's full
                // length.
                const Arrow arrows[] = {{"button-prev", "top", "-1"}, {"button-next", "bottom", "1"}};
                for (const Arrow& arrow : arrows)
                    if (arrowTag)
                        addArrow(c, arrowTag, arrow.name, arrow.placement, arrow.delta);
                AttrList attrs{{"placement", "full"},       {"width", "full-simple"},
                               {"height", "full-simple"},   {"is-vertical", "true"},
                               {"scroll-fast-fps", "8"},    {"scroll-frame-size", "0.9"},
                               {"scroll-hold-time", "0.2"}, {"scroll-screens-per-second", "4"},
                               {"scroll-step-size", "0.1"}, {"scroll-timer", ".scroll-timer"}};
                // The test's attributes come after the defaults, so that a repeated name such as
                // "scroll-step-size" takes the test's value.
                attrs.insert(attrs.end(), barAttrs.begin(), barAttrs.end());
                out = dynamic_cast<CScrollerBar*>(
                    node(c, "bar", attrs, "ui:scroller-bar",
                         [&](CObject* b) {
                             // The bar finds this child by its relative path ".scroll-timer". The
                             // interval matters to the arrow tests, which derive the steps per
                             // tick from it.
                             node(b, "scroll-timer", {{"interval", interval}}, "test:scroll-timer");
                         }));
            }));
        // The layout pass gives the views their sizes and brings the list's ratio to the bar;
        // before it the bar has no length worth testing.
        EXPECT_EQ(errText(root->updateViewArea()), "");
        return out;
    }
    // An arrow button with the data's wiring: a press starts the bar's scroll, release and cancel stop it.
    void addArrow(CObject* container, const char* tag, const char* name, const char* placement,
                  const char* delta)
    {
        // The buttons are built before the bar, so their commands name it by the path "^bar"
        // rather than by pointer.
        node(container, name, {{"placement", placement}, {"width", "full-simple"}, {"height", "16"}}, tag,
             [&](CObject* button)
             {
                 node(button, "press",
                      {{"on-event", "mouse-press"},
                       {"run-event", "scroll-start"},
                       {"run-event-target", "^bar"}},
                      "ui:view-command",
                      [&](CObject* command) {
                          // The child "delta" supplies the argument of "scroll-start", the same
                          // one that other tests put into the event arguments by hand.
                          node(command, "delta", {{"attr", "delta"}, {"value", delta}}, "ui:param-data");
                      });
                 for (const char* event : {"mouse-release", "mouse-cancel"})
                     node(button, event,
                          {{"on-event", event}, {"run-event", "scroll-stop"}, {"run-event-target", "^bar"}},
                          "ui:view-command");
             });
    }
    // The window's shared data on the test's clock.
    CWindowDataFake* shared() { return windowData; }
    // These three are set by each bar() call and point into the tree built last. A test that
    // builds several bars releases root first and must not use the old pointers afterwards.
    CView* root = nullptr;
    CView* list = nullptr;
    CView* container = nullptr;
};

// The bar at offset o and ratio r (without notification), as the scrolled view would have set it.
void place(CScrollerBar* b, double o, double r)
{
    // The ratio goes first because it limits the offset to 1 - ratio: with the initial ratio of
    // 0.25, an offset of 0.85 would be cut to 0.75. Mode 0 also shifts the offset to keep the
    // centre, so the offset is set last.
    ASSERT_EQ(errText(b->setRatio(0, false, r)), "");
    ASSERT_EQ(errText(b->setOffset(false, true, o)), "");
    ASSERT_NEAR(b->ratio(), r, 1e-12);
    ASSERT_NEAR(b->offset(), o, 1e-12);
}

// A mouse event's arguments at a view-local point, with the held button's code (0: none).
void mouse(CEventArgs& a, double x, double y, int32_t button = 0)
{
    a.findOrInsertChars("x")->setDouble(x);
    a.findOrInsertChars("y")->setDouble(y);
    // With 0 the "button" argument is not written at all, rather than written as zero.
    if (button)
        a.findOrInsertChars("button")->setInt(button);
}

// The least thumb is 40 logical units, expressed as a fraction of the bar: 40 / 200 = 0.2; 40 / 30
// is capped at 1; at scale 2 it is 80 of 200 px = 0.4. The thumb takes the larger of this and the
// ratio.
TEST_F(ScrollerBarTest, SyncsFromTheScrolledViewAndTheLeastThumb)
{
    const struct
    {
        int length; // logical
        double scale;
        double pixels;
        double m;
    } cases[] = {{200, 1.0, 200, 0.2}, {30, 1.0, 30, 1.0}, {100, 2.0, 200, 0.4}};
    for (const auto& c : cases)
    {
        // The content is four times as high as the list, hence the ratio of 0.25 in each case.
        CScrollerBar* b = bar({}, c.length, c.scale, c.length * 4);
        ASSERT_TRUE(b);
        EXPECT_DOUBLE_EQ(b->length(), c.pixels);
        EXPECT_DOUBLE_EQ(b->minThumbFraction(), c.m) << c.length << " " << c.scale;
        // The first "update-scroller" of the layout brought the view's ratio.
        EXPECT_DOUBLE_EQ(b->ratio(), 0.25);
        EXPECT_DOUBLE_EQ(b->thumbSize(), std::max(0.25, c.m));
        root->release();
    }
}

// Mode 0 keeps the window's centre, 1 its end and -1 its start. In the third case the end stays at
// 0.05 + 0.3 = 0.35; a ratio of 0.5 would start at -0.15, so the offset becomes 0 and the ratio is
// cut to 0.35. The thumb columns differ from the window wherever the ratio is below the least
// thumb of 0.2.
TEST_F(ScrollerBarTest, RatioModesAnchorTheirEnds)
{
    const struct
    {
        const char* what;
        int mode;
        double offset, ratio, requested;
        double newOffset, newRatio, thumbStart, thumbSize;
    } cases[] = {
        {"centre stays", 0, 0.35, 0.3, 0.1, 0.45, 0.1, 0.40, 0.2},
        {"centre near the end", 0, 0.85, 0.1, 0.2, 0.8, 0.2, 0.8, 0.2},
        {"end stays, start passes 0", 1, 0.05, 0.3, 0.5, 0.0, 0.35, 0.0, 0.35},
        {"start stays, end passes 1", -1, 0.8, 0.1, 0.3, 0.8, 0.2, 0.8, 0.2},
        {"below the least ratio", 0, 0.0, 0.5, 0.0, 0.24995, 0.0001, 0.15, 0.2},
        {"above 1", 0, 0.2, 0.5, 3.0, 0.0, 1.0, 0.0, 1.0},
    };
    CScrollerBar* b = bar();
    ASSERT_TRUE(b);
    for (const auto& c : cases)
    {
        // Sets both values anew, so that no case depends on the result of the one before.
        place(b, c.offset, c.ratio);
        ASSERT_EQ(errText(b->setRatio(c.mode, false, c.requested)), "");
        EXPECT_NEAR(b->offset(), c.newOffset, 1e-12) << c.what;
        EXPECT_NEAR(b->ratio(), c.newRatio, 1e-12) << c.what;
        EXPECT_NEAR(b->thumbStart(), c.thumbStart, 1e-12) << c.what;
        EXPECT_NEAR(b->thumbSize(), c.thumbSize, 1e-12) << c.what;
    }
}

TEST_F(ScrollerBarTest, OffsetsAreClampedAndUnchangedOrNonFiniteValuesDoNothing)
{
    CScrollerBar* b = bar();
    place(b, 0.3, 0.25);
    ASSERT_EQ(errText(b->setOffset(true, true, -0.5)), "");
    EXPECT_EQ(b->offset(), 0.0);
    EXPECT_EQ(list->getAttrDouble("offset-y"), 0.0);
    // The upper limit is 1 - ratio = 0.75, where the window's end meets the end of the content.
    ASSERT_EQ(errText(b->setOffset(true, true, 2.0)), "");
    EXPECT_EQ(b->offset(), 0.75);
    EXPECT_EQ(list->getAttrDouble("offset-y"), 0.75) << "notified";
    // Nothing written, laid out or repainted for the same value (within the epsilon) or a non-finite one.
    ASSERT_EQ(errText(list->setAttrDouble(CString("offset-y"), 0.5, false)), "");
    // The list now holds 0.5 for both values, which differs from the bar's 0.75 and 0.25, so a
    // stray notification would show as a changed attribute.
    ASSERT_EQ(errText(list->setAttrDouble(CString("ratio-y"), 0.5, false)), "");
    mapOf(root).calls.clear();
    // The infinities must be turned away before clamping: clamped, minus infinity would move the
    // bar to 0.
    for (double v : {0.75 + 1e-17, std::nan(""), HUGE_VAL, -HUGE_VAL})
        ASSERT_EQ(errText(b->setOffset(true, true, v)), "");
    // 0.25 is the current ratio. The three modes are tried because each computes the offset in its
    // own way.
    for (double v : {0.25, std::nan(""), HUGE_VAL})
        for (int mode : {-1, 0, 1})
            ASSERT_EQ(errText(b->setRatio(mode, true, v)), "");
    EXPECT_EQ(b->offset(), 0.75);
    EXPECT_EQ(b->ratio(), 0.25);
    EXPECT_EQ(list->getAttrDouble("offset-y"), 0.5);
    EXPECT_EQ(list->getAttrDouble("ratio-y"), 0.5);
    EXPECT_TRUE(mapOf(root).calls.empty());
}

TEST_F(ScrollerBarTest, AnEnlargedThumbMovesHalfAsFarAndCoversTheWindow)
{
    CScrollerBar* b = bar();
    place(b, 0.5, 0.1); // m = 0.2; the window [0.5, 0.6] at the thumb's end: [0.4, 0.6]
    EXPECT_NEAR(b->thumbStart(), 0.4, 1e-12);
    // The thumb [0.375, 0.575] still covers the window [0.45, 0.55], so the half step stands as it
    // is.
    ASSERT_EQ(errText(b->setOffset(false, true, 0.45)), "");
    EXPECT_NEAR(b->thumbStart(), 0.375, 1e-12) << "half of -0.05";
    // Half of +0.15 would put the thumb at [0.45, 0.65], short of the window's end at 0.7; it is
    // pushed on by the missing 0.05.
    ASSERT_EQ(errText(b->setOffset(false, true, 0.6)), "");
    EXPECT_NEAR(b->thumbStart(), 0.5, 1e-12) << "pushed by the window [0.6, 0.7]";
}

TEST_F(ScrollerBarTest, TheContainerHidesAtRatioOneAtOnceEarlyMorphingLater)
{
    CScrollerBar* b = bar();
    EXPECT_TRUE(container->hasState(CString("shown")));
    // A ratio of 1 means that the whole content is visible and there is nothing to scroll. The
    // frame time is still 0 here, so the state changes without a morph.
    ASSERT_EQ(errText(b->setRatio(0, false, 1.0)), "");
    EXPECT_FALSE(container->hasState(CString("shown")));
    EXPECT_FALSE(container->stateData()->valueMorphRunning) << "within 1 s of init: at once";
    // Moves the clock past the first second; from then on the change of width is animated.
    shared()->frameTime = 1.5;
    ASSERT_EQ(errText(b->setRatio(0, false, 0.5)), "");
    EXPECT_TRUE(container->hasState(CString("shown")));
    EXPECT_TRUE(container->stateData()->valueMorphRunning);
}

TEST_F(ScrollerBarTest, SnapshotsSwitchBack)
{
    CScrollerBar* b = bar({{"is-snapshots-enabled", "true"}});
    place(b, 0.4, 0.25);
    // place() does not notify, so the list is given the same offset by hand; the snapshot is later
    // compared with the list's attributes.
    ASSERT_EQ(errText(list->setAttrDouble(CString("offset-y"), 0.4, true)), "");
    ASSERT_EQ(errText(root->updateViewArea()), "");
    // The first switch leads to the whole content, offset 0 and ratio 1; the second must bring
    // back the view left behind.
    ASSERT_EQ(errText(b->switchSnapshot()), "");
    EXPECT_EQ(list->getAttrDouble("offset-y"), 0.0);
    EXPECT_EQ(list->getAttrDouble("ratio-y"), 1.0);
    ASSERT_EQ(errText(b->switchSnapshot()), "");
    EXPECT_NEAR(list->getAttrDouble("offset-y"), 0.4, 1e-12);
    EXPECT_NEAR(list->getAttrDouble("ratio-y"), 0.25, 1e-12);
}

TEST_F(ScrollerBarTest, TheRealRangeBand)
{
    CScrollerBar* b = bar({{"is-show-real-range", "true"}});
    // The real window [0.5, 0.6] is half as long as the enlarged thumb of 0.2. On 200 px the band
    // must run from 100 to 120, following the window and not the thumb.
    place(b, 0.5, 0.1);
    const CViewRegion* band = b->region(b->realRangeRegion());
    ASSERT_TRUE(band);
    // The bar is 22 wide at x 78: the band from 0.4 to 0.6 of it, along from 100 to 120.
    const CPixelRect r = CView::toPixelRect(CLayoutRect{78.0 + 8.8, 100.0, 4.4, 20.0});
    EXPECT_EQ(band->own.x, r.x);
    EXPECT_EQ(band->own.y, r.y);
    EXPECT_EQ(band->own.width, r.width);
    EXPECT_EQ(band->own.height, r.height);
}

// --- input

TEST_F(ScrollerBarTest, ATrackPressPagesTowardsThePointerAndTurnsWithIt)
{
    CScrollerBar* b = bar();
    place(b, 0.5, 0.1); // thumb 90..130 px of 200
    CEventArgs press;
    // The point lies at 20 / 200 = 0.1, before the window, so paging goes backwards by 0.9 x 0.1 =
    // 0.09 a page.
    mouse(press, 5, 20);
    ASSERT_EQ(errText(b->onMousePress(&press)), "");
    EXPECT_NEAR(b->offset(), 0.41, 1e-12) << "-0.9 window at once";
    // The second page waits for the hold time of 0.2 s. Later ones come at least 1/8 s apart
    // (scroll-fast-fps 8): after 0.21 a tick at 0.3 is too early and one at 0.34 pages. At 0.05
    // the window [0.05, 0.15] contains the point 0.1, so further ticks do nothing.
    const struct
    {
        double time;
        double offset;
    } ticks[] = {{0.1, 0.41},  {0.19, 0.41}, {0.21, 0.32}, {0.3, 0.32}, {0.34, 0.23},
                 {0.47, 0.14}, {0.6, 0.05},  {0.8, 0.05},  {1.0, 0.05}};
    for (const auto& t : ticks)
    {
        shared()->frameTime = t.time;
        ASSERT_EQ(errText(b->onScrollTimer()), "");
        EXPECT_NEAR(b->offset(), t.offset, 1e-12) << t.time;
    }
    EXPECT_TRUE(b->isAutoScrolling()) << "waits while the window holds the point";
    CEventArgs move;
    // The pointer is now beyond the window with the button still held: the target becomes 190 /
    // 200 = 0.95 and the step changes its sign, without a new press.
    mouse(move, 5, 190, 76);
    ASSERT_EQ(errText(b->onMouseMove(&move)), "");
    EXPECT_GT(b->autoScrollStep(), 0.0);
    EXPECT_DOUBLE_EQ(b->autoScrollTarget(), 0.95);
    shared()->frameTime = 1.2;
    ASSERT_EQ(errText(b->onScrollTimer()), "");
    EXPECT_NEAR(b->offset(), 0.14, 1e-12);
    CEventArgs release;
    mouse(release, 5, 190);
    ASSERT_EQ(errText(b->onMouseRelease(&release)), "");
    EXPECT_FALSE(b->isAutoScrolling());
}

// Four screens per second in steps of 0.1 screen make 40 steps per second. The steps per tick are
// the interval times 40, rounded: 0.016 gives 0.64, so 1; 0.033 gives 1.32, so 1; 0.040 gives 1.6,
// so 2; 0.012 gives 0.48, so 0.
TEST_F(ScrollerBarTest, ArrowsStepOnEveryTickAfterTheHold)
{
    const struct
    {
        const char* interval;
        int steps;
    } cases[] = {{"0.016", 1}, {"0.033", 1}, {"0.040", 2}, {"0.012", 0}};
    for (const auto& c : cases)
    {
        // The previous case left the clock past the hold time; the next press must start from 0
        // again.
        shared()->frameTime = 0.0;
        CScrollerBar* b = bar({}, 200, 1.0, 800, c.interval);
        place(b, 0.2, 0.1);
        CEventArgs down;
        down.findOrInsertChars("delta")->setDouble(1.0);
        ASSERT_EQ(errText(b->runEvent(CString("scroll-start"), &down)), "");
        // The first step is taken at the press itself: 0.1 of the window of 0.1, which is 0.01.
        EXPECT_NEAR(b->offset(), 0.21, 1e-12) << c.interval;
        shared()->frameTime = 0.1;
        ASSERT_EQ(errText(b->onScrollTimer()), "");
        EXPECT_NEAR(b->offset(), 0.21, 1e-12) << "holding " << c.interval;
        for (int tick = 1; tick <= 3; ++tick)
        {
            // The ticks are only 1 ms apart and still step fully, which shows that the count comes
            // from the timer's interval and not from the time elapsed.
            shared()->frameTime = 0.2 + 0.001 * tick;
            ASSERT_EQ(errText(b->onScrollTimer()), "");
            EXPECT_NEAR(b->offset(), 0.21 + tick * c.steps * 0.01, 1e-12) << c.interval << " tick " << tick;
        }
        root->release();
    }
}

TEST_F(ScrollerBarTest, ArrowButtonsDriveTheBarThroughTheirCommandsAndItsTimer)
{
    // The height of 232 leaves 200 for the bar after two arrows of 16, and content of 928 keeps
    // the ratio at 0.25.
    CScrollerBar* b = bar({}, 232, 1.0, 928, "0.040", "ui:button-base");
    ASSERT_TRUE(b);
    EXPECT_DOUBLE_EQ(b->length(), 200.0) << "the arrows take 16 each";
    place(b, 0.2, 0.1);
    auto* next = dynamic_cast<CView*>(container->findObject(CString(".button-next")));
    auto* timer = b->findObject(CString(".scroll-timer"));
    ASSERT_TRUE(next && timer);
    CEventArgs press;
    mouse(press, 5, 5);
    ASSERT_EQ(errText(next->runEvent(CString("mouse-press"), &press)), "");
    EXPECT_NEAR(b->offset(), 0.21, 1e-12);
    shared()->frameTime = 0.25;
    // Fires the timer's own event instead of calling onScrollTimer(), so the bar's connection to
    // its timer is tested too.
    ASSERT_EQ(errText(timer->fireEventNoArgs(CString("tick"))), "");
    EXPECT_NEAR(b->offset(), 0.23, 1e-12) << "two steps per 40 ms tick";
    ASSERT_EQ(errText(next->runEventNoArgs(CString("mouse-cancel"))), "");
    EXPECT_FALSE(b->isAutoScrolling());
    auto* prev = dynamic_cast<CView*>(container->findObject(CString(".button-prev")));
    ASSERT_EQ(errText(prev->runEvent(CString("mouse-press"), &press)), "");
    // The new press steps back from 0.23 at once, although the clock has not moved since the last
    // tick.
    EXPECT_NEAR(b->offset(), 0.22, 1e-12);
    ASSERT_EQ(errText(prev->runEvent(CString("mouse-release"), &press)), "");
    EXPECT_FALSE(b->isAutoScrolling());
}

// Each case starts the scroll anew and then applies one event. The right button's release must
// leave it running, because the scroll does not belong to that button.
TEST_F(ScrollerBarTest, WhatStopsAnAutoScroll)
{
    CScrollerBar* b = bar();
    place(b, 0.5, 0.1);
    CEventArgs up;
    up.findOrInsertChars("delta")->setDouble(-1.0);
    CEventArgs nowhere;
    mouse(nowhere, 5, 5);
    struct Stop
    {
        const char* what;
        std::function<std::string()> run;
        bool stops;
    } stops[] = {
        {"scroll-stop", [&] { return errText(b->runEventNoArgs(CString("scroll-stop"))); }, true},
        {"left release", [&] { return errText(b->onMouseRelease(&nowhere)); }, true},
        {"right release", [&] { return errText(b->onMouseReleaseR(&nowhere)); }, false},
    };
    for (auto& s : stops)
    {
        ASSERT_EQ(errText(b->runEvent(CString("scroll-start"), &up)), "");
        EXPECT_TRUE(b->isAutoScrolling());
        ASSERT_EQ(s.run(), "");
        EXPECT_EQ(b->isAutoScrolling(), !s.stops) << s.what;
    }
}

// Zero, a negative number and text that is no number must each block both ways in: the arrows'
// "scroll-start" and the press on the track, even though the track pages by "scroll-frame-size".
TEST_F(ScrollerBarTest, AStepSizeNotAboveZeroStartsNothing)
{
    for (const char* step : {"0", "-0.1", "abc"})
    {
        CScrollerBar* b = bar({{"scroll-step-size", step}});
        place(b, 0.5, 0.1);
        CEventArgs down;
        down.findOrInsertChars("delta")->setDouble(1.0);
        ASSERT_EQ(errText(b->runEvent(CString("scroll-start"), &down)), "");
        CEventArgs press;
        mouse(press, 5, 5);
        ASSERT_EQ(errText(b->onMousePress(&press)), "");
        EXPECT_FALSE(b->isAutoScrolling()) << step;
        EXPECT_DOUBLE_EQ(b->offset(), 0.5) << step;
        root->release();
    }
}

TEST_F(ScrollerBarTest, TheWheel)
{
    // A resizeable bar zooms around the centre.
    CScrollerBar* b = bar({{"is-resizeable", "true"}});
    place(b, 0.4, 0.2);
    CEventArgs notch;
    mouse(notch, 5, 5);
    notch.findOrInsertChars("delta")->setDouble(1.0);
    ASSERT_EQ(errText(b->onMouseWheel(&notch)), "");
    // The centre stays at 0.4 + 0.1 = 0.5 while the ratio grows to 0.3, so the offset becomes 0.5
    // - 0.15 = 0.35.
    EXPECT_NEAR(b->ratio(), 0.3, 1e-12);
    EXPECT_NEAR(b->offset(), 0.35, 1e-12);
    root->release();
    // Others scroll half a visible height: clip 100 of 400.
    b = bar({}, 100, 1.0, 400);
    EXPECT_DOUBLE_EQ(list->area()->clipRect().h, 100.0);
    EXPECT_DOUBLE_EQ(list->area()->totalRect().h, 400.0);
    place(b, 0.5, 0.25);
    ASSERT_EQ(errText(b->onMouseWheel(&notch)), "");
    // Half of the visible 100 is 50, or 0.125 of the total 400; a positive delta goes towards the
    // start: 0.5 - 0.125.
    EXPECT_NEAR(b->offset(), 0.375, 1e-12);
    // No wheel during a drag: press on the thumb (25 .. 50 px, 40 at least: 20 .. 60).
    CEventArgs press;
    mouse(press, 5, 40);
    ASSERT_EQ(errText(b->onMousePress(&press)), "");
    // Zone 0 is the thumb, so the press has begun a drag and not a paging scroll; -1 stands for no
    // active zone.
    ASSERT_EQ(b->activeZone(), 0);
    ASSERT_EQ(errText(b->onMouseWheel(&notch)), "");
    EXPECT_NEAR(b->offset(), 0.375, 1e-12);
    // "update-scroller" is ignored mid-drag.
    ASSERT_EQ(errText(list->setAttrDouble(CString("offset-y"), 0.0, true)), "");
    ASSERT_EQ(errText(list->updateScroller()), "");
    EXPECT_NEAR(b->offset(), 0.375, 1e-12);
    ASSERT_EQ(errText(b->onMouseRelease(&press)), "");
    // The same call that was ignored during the drag now takes over the list's offset of 0.
    ASSERT_EQ(errText(list->updateScroller()), "");
    EXPECT_NEAR(b->offset(), 0.0, 1e-12);
}

// The wheel's step is a share of the total height, here 0. Dividing by it would make the offset
// NaN, which would then spread through later calculations.
TEST_F(ScrollerBarTest, AScrolledViewOfNoHeightTakesNoWheel)
{
    CScrollerBar* b = bar({}, 0, 1.0, 0);
    ASSERT_TRUE(b);
    EXPECT_EQ(list->area()->totalRect().h, 0.0);
    CEventArgs notch;
    mouse(notch, 0, 0);
    notch.findOrInsertChars("delta")->setDouble(1.0);
    ASSERT_EQ(errText(b->onMouseWheel(&notch)), "");
    EXPECT_TRUE(std::isfinite(b->offset()));
    EXPECT_EQ(b->offset(), 0.0);
}

TEST_F(ScrollerBarTest, AThumbDragStopsAtTheEndsAndThePointerComesBack)
{
    CScrollerBar* b = bar();
    place(b, 0.5, 0.1); // enlarged thumb 90 .. 130: the pointer is hidden
    CHIDInfo& hid = *shared()->getHIDInfo();
    // Moves the window's pointer and sends the matching event. The bar starts at x = 78 and at the
    // top of the window, so x differs between the two by 78 while y is the same.
    auto at = [&](double y, int32_t button = 76)
    {
        hid.x = 78 + 5;
        hid.y = y;
        CEventArgs a;
        mouse(a, 5, y, button);
        return errText(b->onMouseMove(&a));
    };
    hid.x = 83;
    hid.y = 110;
    CEventArgs press;
    mouse(press, 5, 110);
    ASSERT_EQ(errText(b->onMousePress(&press)), "");
    ASSERT_EQ(b->activeZone(), 0);
    ASSERT_EQ(at(130), "");
    EXPECT_TRUE(hid.cursorHidden) << "the enlarged thumb hides the pointer";
    // 20 px of the 200 px bar are 0.1 of the content.
    EXPECT_NEAR(b->offset(), 0.6, 1e-12);
    // Drops the calls recorded so far, so that the pointer move found below must come from the
    // next event.
    window->calls.clear();
    // Past the end along the axis: the offset stops at 0.9 and the pointer goes back to the start.
    ASSERT_EQ(at(260), "");
    // The limit is 1 - 0.1 = 0.9, though the pointer has gone 150 px from the press.
    EXPECT_NEAR(b->offset(), 0.9, 1e-12);
    EXPECT_NE(std::find(window->calls.begin(), window->calls.end(), "move-mouse-cursor 83 110"),
              window->calls.end());
    // Released over the bar: the pointer shows again on the thumb's zone.
    window->calls.clear();
    CEventArgs release;
    mouse(release, 5, 110);
    ASSERT_EQ(errText(b->onMouseRelease(&release)), "");
    EXPECT_FALSE(hid.cursorHidden);
    EXPECT_EQ(b->activeZone(), -1);
    const CLayoutRect& zone = b->zoneRect(0);
    char line[64];
    // Builds the expected line from the zone's position after the release: its centre, shifted by
    // the bar's 78 px into window coordinates.
    std::snprintf(line, sizeof line, "move-mouse-cursor %g %g", 78 + zone.x + zone.w / 2,
                  zone.y + zone.h / 2);
    EXPECT_NE(std::find(window->calls.begin(), window->calls.end(), line), window->calls.end()) << line;
}

// A cancel arrives instead of a release, for example with no pointer position. It must clear the
// zone, the drag and the hidden pointer alike, or the bar would go on following the mouse.
TEST_F(ScrollerBarTest, ACancelledReleaseEndsTheDrag)
{
    CScrollerBar* b = bar();
    place(b, 0.5, 0.1);
    CEventArgs press;
    mouse(press, 5, 110);
    ASSERT_EQ(errText(b->onMousePress(&press)), "");
    ASSERT_EQ(b->activeZone(), 0);
    ASSERT_EQ(errText(b->runEventNoArgs(CString("mouse-cancel"))), "");
    EXPECT_EQ(b->activeZone(), -1);
    EXPECT_FALSE(b->drag().isActive());
    EXPECT_FALSE(shared()->getHIDInfo()->cursorHidden);
}

} // namespace
} // namespace zek::test
