// The paint pass on compiled test trees: the thread and task tables, nothing before the first paint, paint
// lists prepared once per pass, sector order, the static background cache (its views not prepared again),
// opaque cuts, dynamic views between static ones, 0 and N workers painting the same bytes, a failing task
// hand-over, and the views' look morph on real render ticks.
#include "CColor.h"
#include "CSectorMap.h"
#include "CUIRecordingPlatform.h"
#include "CViewRegion.h"
#include "CViewStateData.h"
#include "CWorkerThreadPool.h"
#include "WindowsTestSupport.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

using namespace zek;
using namespace zek::test;

namespace
{

// Fills its rectangle with one tone ("tone", 0..255) and counts its preparations and paints; "opaque"
// makes it cover its opaque region completely; "journal" notes each paint with the sector's position;
// "keep-prepared" lets it keep its preparation while nothing it depends on changed.
class CPainterView : public CView
{
public:
    static CObject* create() noexcept { return new CPainterView(); }
    CErrorRecord* init() noexcept override
    {
        if (CErrorRecord* err = CView::init())
            return err;
        const int32_t tone = getAttrInt("tone");
        m_color.setTone(tone, 255 - tone, (tone * 7) & 255, 0.5, 1.0, 0.0);
        m_keep = getAttrBool("keep-prepared");
        return nullptr;
    }
    bool keepsPreparedPaint() const noexcept override { return m_keep; }
    bool preparePaint() noexcept override
    {
        ++prepares;
        return !getAttrBool("is-empty");
    }
    double getOpaqueCoverage() noexcept override { return getAttrBool("opaque") ? 1.0 : 0.0; }
    void paint(CSector& sector) noexcept override
    {
        paints.fetch_add(1);
        CPixelRect r = region(1)->clipped;
        r.x -= sector.windowX;
        r.y -= sector.windowY;
        CViewRegion::intersect(r, sector.clip);
        if (r.width > 0 && r.height > 0)
            sector.target->fillRect(r, m_color, 200, getAttrBool("opaque") ? 1.0 : 0.6);
        if (getAttrBool("journal"))
        {
            std::lock_guard<std::mutex> hold(lock());
            journal().push_back(text(getShortName()) + " " + std::to_string(sector.windowX) + "," +
                                std::to_string(sector.windowY));
        }
    }
    static std::mutex& lock()
    {
        static std::mutex m;
        return m;
    }
    int prepares = 0;
    std::atomic<int> paints{0};

private:
    CColor m_color;
    bool m_keep = false;
};

// A renderer whose second task hand-over fails.
class CFailingRenderer : public CWindowRenderer
{
public:
    static CObject* create() noexcept { return new CFailingRenderer(); }
    int handed = 0;

protected:
    CErrorRecord* handOver(CWorkerThreadPool& pool, CWorkerThread* task) noexcept override
    {
        if (++handed == 2)
        {
            delete task;
            return makeError(nullptr, ZEK_HERE, getFullName(), "@zekstr_Test_handOver Hand-over refused.");
        }
        return CWindowRenderer::handOver(pool, task);
    }
};

class PaintPass : public WindowsFixture
{
protected:
    void SetUp() override
    {
        WindowsFixture::SetUp();
        static const CCreatorEntry kTable[] = {
            {"test:painter", &CPainterView::create, &CView::initClassInfo},
            {"test:failing-renderer", &CFailingRenderer::create, &CWindowRenderer::initClassInfo},
            {nullptr, nullptr, nullptr},
        };
        static std::once_flag once;
        std::call_once(once, [] { freeError(creators::registerTable(kTable)); });
    }
    CPainterView* painter(CObject* parent, const char* name, double x, double y, double w, double h,
                          Attrs extra = {})
    {
        std::vector<std::pair<std::string, std::string>> attrs = {
            {"placement", "overlay"},
            {"alignment-h", "left"},
            {"alignment-v", "top"},
            {"outer-border", "L" + std::to_string(x) + " T" + std::to_string(y)},
            {"width", std::to_string(w)},
            {"height", std::to_string(h)}};
        for (const auto& [k, v] : extra)
            attrs.emplace_back(k, v);
        CObject* child = nullptr;
        CErrorRecord* err = buildChild(parent, "test:painter", name, attrs, child);
        EXPECT_EQ(errText(err), "") << name;
        freeError(err);
        return static_cast<CPainterView*>(child);
    }
    // A window of w x h (the test's surface attached) whose root view (of rootTag) holds the children made by
    // fill.
    CWindowRenderer* paintWindow(const char* w, const char* h, const std::function<void(CView*)>& fill,
                                 const char* tag = "ui:window-renderer", const char* rootTag = "test:view")
    {
        CWindowRenderer* renderer = nullptr;
        buildWith(
            ui, rootTag, "main", {{"is-root-view", "true"}, {"width", w}, {"height", h}}, nullptr,
            [&](CObject* r)
            {
                renderer = static_cast<CWindowRenderer*>(build(
                    r, tag, "window-renderer", {{"is-main-window", "true"}}, nullptr,
                    [&](CObject* wr)
                    {
                        build(wr, "ui:update-timer", "render-timer", {{"order-asc", "1000"}, {"fps", "40"}});
                        build(wr, "ui:interval-timer", "update-actual-pos-timer", {{"interval", "0.3"}});
                    }));
                fill(static_cast<CView*>(r));
            });
        renderer->setSurface(&surface, true);
        renderer->setProcessorCount(1);
        return renderer;
    }
    std::string paint(CWindowRenderer* w, double x = 0, double y = 0, double width = 1000,
                      double height = 1000)
    {
        CAttrMap args;
        args.findOrInsertChars("x")->setDouble(x);
        args.findOrInsertChars("y")->setDouble(y);
        args.findOrInsertChars("width")->setDouble(width);
        args.findOrInsertChars("height")->setDouble(height);
        return firstLine(w->runEvent(CString("paint"), &args));
    }
    // The visible part of every sector (an edge sector's bitmap is wider or taller than what it shows, and
    // the rest is never painted).
    static std::vector<uint32_t> pixels(CWindowRenderer* w)
    {
        std::vector<uint32_t> out;
        for (CSectorMapCell* s : w->sectorMap()->sectors())
            for (int32_t y = 0; y < s->height; ++y)
                out.insert(out.end(), s->bitmap->row(y), s->bitmap->row(y) + s->width);
        return out;
    }

    CUIRecordingSurface surface;
};

TEST_F(PaintPass, ExtraThreadsAndTasksFollowTheTables)
{
    const std::pair<int32_t, int32_t> threads[] = {{1, 0},  {2, 0},  {3, 1},  {4, 1}, {8, 2},
                                                   {16, 5}, {22, 8}, {64, 8}, {0, 0}, {-5, 0}};
    for (const auto& [processors, extra] : threads)
    {
        EXPECT_EQ(CWindowRenderer::extraThreads(processors), extra) << processors;
    }
    struct Case
    {
        int32_t extra;
        uint64_t estimate;
        int32_t tasks;
    };
    const Case cases[] = {{8, 299999, 0},  {8, 300000, 1},  {8, 900000, 2},          {8, 1500000, 3},
                          {2, 1748000, 2}, {0, 9000000, 0}, {8, 1000000000000ull, 8}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(CWindowRenderer::renderTaskCount(c.extra, c.estimate), c.tasks)
            << c.extra << " " << c.estimate;
    }
    // Ten sectors with 1,728,000 pixels in 50 view paints on 8 processors.
    EXPECT_EQ(CWindowRenderer::renderTaskCount(CWindowRenderer::extraThreads(8), 1728000 + 400 * 50), 2);
}

TEST_F(PaintPass, NothingRendersBeforeTheFirstPaint)
{
    CWindowRenderer* w = paintWindow("500", "300", [&](CView* r) { painter(r, "a", 10, 10, 50, 50); });
    CRecorder* listener = addRecorder(ui, "listener");
    listener->listenObject(w->getFullName(), "render", "ping");
    journal().clear();
    EXPECT_EQ(firstLine(w->runEventNoArgs(CString("render-timer"))), "");
    EXPECT_TRUE(journal().empty());
    EXPECT_TRUE(surface.damage.empty());

    EXPECT_EQ(paint(w), "");
    EXPECT_EQ(journal(), (std::vector<std::string>{"listener.ping"})); // the first paint fires "render"
    EXPECT_EQ(w->paintCount(), 1u);
    EXPECT_EQ(surface.rect.width, 500); // the window size applied at the first paint
    bool logged = false;
    for (const std::string& line : logLines())
        logged = logged || line.rfind("First render time: ", 0) == 0;
    EXPECT_TRUE(logged);
    journal().clear();
    EXPECT_EQ(firstLine(w->runEventNoArgs(CString("render-timer"))), "");
    EXPECT_EQ(journal(), (std::vector<std::string>{"listener.ping"}));
    EXPECT_TRUE(surface.damage.empty()); // nothing dirty
}

// The render timer's question (is a tick due?) is yes exactly when the tick would do more than advance the
// clock: a repaint request or dirty sectors waiting, an animation listening to "render", or an interval timer
// whose interval has passed; before the first paint, and in a painted window at rest, no.
TEST_F(PaintPass, ARenderTickIsDueOnlyForWorkWaiting)
{
    CPainterView* a = nullptr;
    CWindowRenderer* w = paintWindow("200", "100", [&](CView* r) { a = painter(r, "a", 10, 10, 50, 50); });
    EXPECT_FALSE(w->isTickDue()) << "before the first paint a tick only advances the clock";
    EXPECT_EQ(paint(w), "");
    EXPECT_FALSE(w->isTickDue()) << "a painted window at rest";

    a->invalidate();
    EXPECT_TRUE(w->isTickDue()) << "a repaint request";
    EXPECT_EQ(firstLine(w->runEventNoArgs(CString("render-timer"))), "");
    EXPECT_TRUE(w->isTickDue()) << "dirty sectors waiting for their paint";
    EXPECT_EQ(paint(w), "");
    EXPECT_FALSE(w->isTickDue());

    CRecorder* animation = addRecorder(ui, "animation");
    animation->listenObject(w->getFullName(), "render", "ping");
    EXPECT_TRUE(w->isTickDue()) << "an animation listens";
    animation->unlistenObject(w->getFullName(), CString("render"));
    EXPECT_FALSE(w->isTickDue());

    CObject* root = w->rootView();
    build(root, "ui:interval-timer", "slow", {{"interval", "1000"}});
    EXPECT_FALSE(w->isTickDue()) << "an interval timer long before its interval";
    build(root, "ui:interval-timer", "every", {{"interval", "0"}});
    EXPECT_TRUE(w->isTickDue()) << "an interval timer whose interval has passed";
}

TEST_F(PaintPass, AViewOverFourSectorsPreparesOncePerPassAndSectorsGoInKeyOrder)
{
    CPainterView* big = nullptr;
    CWindowRenderer* w = paintWindow("500", "300",
                                     [&](CView* r) {
                                         big = painter(r, "big", 200, 100, 100, 100, {{"journal", "true"}});
                                     });
    journal().clear();
    EXPECT_EQ(paint(w), "");
    EXPECT_EQ(big->prepares, 1);
    EXPECT_EQ(big->paints.load(), 4);
    EXPECT_EQ(journal(), (std::vector<std::string>{"big 0,0", "big 240,0", "big 0,144", "big 240,144"}));

    // A repaint request of the view: the render tick asks for the dirty part, the next pass prepares again.
    big->invalidate();
    surface.damage.clear();
    EXPECT_EQ(firstLine(w->runEventNoArgs(CString("render-timer"))), "");
    ASSERT_EQ(surface.damage.size(), 1u);
    EXPECT_EQ(surface.damage[0], (CUIRect{200, 100, 100, 100}));
    EXPECT_EQ(paint(w, 200, 100, 100, 100), "");
    EXPECT_EQ(big->prepares, 2);
}

// A view is painted disabled when it or any view above it is disabled, whether the views above it were
// prepared before it in the same pass (a child above its parent) or not (a child below it), and a later
// pass never takes an earlier pass's answer.
TEST_F(PaintPass, TheDisabledChainFollowsEveryViewAboveAcrossPasses)
{
    CPainterView *outer = nullptr, *mid = nullptr, *above = nullptr, *below = nullptr;
    CWindowRenderer* w = paintWindow(
        "500", "300",
        [&](CView* r)
        {
            outer = painter(r, "outer", 10, 10, 200, 120, {{"journal", "true"}});
            mid = painter(outer, "mid", 10, 10, 150, 90, {{"journal", "true"}, {"z-index", "topmost 2"}});
            above = painter(mid, "above", 10, 10, 40, 30, {{"journal", "true"}});
            below = painter(mid, "below", 60, 10, 40, 30, {{"journal", "true"}, {"z-index", "topmost 1"}});
        });
    journal().clear();
    ASSERT_EQ(paint(w), "");
    ASSERT_EQ(journal(), (std::vector<std::string>{"outer 0,0", "below 0,0", "mid 0,0", "above 0,0"}));
    struct Step
    {
        CPainterView* view;
        bool disabled;
        bool outer, mid, above, below; // painted disabled afterwards
    };
    const Step steps[] = {
        {outer, true, true, true, true, true},    {outer, false, false, false, false, false},
        {mid, true, false, true, true, true},     {outer, true, true, true, true, true},
        {mid, false, true, true, true, true},     {outer, false, false, false, false, false},
        {below, true, false, false, false, true}, {below, false, false, false, false, false},
    };
    for (const Step& st : steps)
    {
        const std::string what = text(st.view->getShortName()) + (st.disabled ? " disabled" : " enabled");
        ASSERT_EQ(firstLine(st.view->setDisabled(st.disabled)), "") << what;
        EXPECT_EQ(firstLine(w->runEventNoArgs(CString("render-timer"))), "") << what;
        EXPECT_EQ(paint(w), "") << what;
        EXPECT_EQ(outer->isEffectivelyDisabled(), st.outer) << what;
        EXPECT_EQ(mid->isEffectivelyDisabled(), st.mid) << what;
        EXPECT_EQ(above->isEffectivelyDisabled(), st.above) << what;
        EXPECT_EQ(below->isEffectivelyDisabled(), st.below) << what;
    }
}

TEST_F(PaintPass, ACachedStaticSectorPaintsNoViewUntilACachedViewChanges)
{
    CPainterView* a = nullptr;
    CPainterView* b = nullptr;
    CWindowRenderer* w =
        paintWindow("200", "100",
                    [&](CView* r)
                    {
                        // An opaque background under two translucent views.
                        painter(r, "bg", 0, 0, 200, 100, {{"tone", "5"}, {"opaque", "true"}});
                        a = painter(r, "a", 0, 0, 100, 100, {{"tone", "30"}});
                        b = painter(r, "b", 50, 0, 100, 100, {{"tone", "90"}});
                    });
    EXPECT_EQ(paint(w), "");
    EXPECT_EQ(a->paints.load() + b->paints.load(), 2);
    const std::vector<uint32_t> first = pixels(w);
    CSectorMapCell* s = w->sectorMap()->sector(0, 0);
    EXPECT_EQ(s->cachedViews.count(), 4); // the root view, bg, a and b

    // The sector is dirty without a cached view changing: the cache comes back, no view is prepared or
    // paints.
    w->sectorMap()->invalidateViewRect({10, 10, 100, 50}, nullptr);
    EXPECT_EQ(paint(w), "");
    EXPECT_EQ(a->paints.load() + b->paints.load(), 2);
    EXPECT_EQ(a->prepares + b->prepares, 2);
    EXPECT_TRUE(pixels(w) == first);

    // A cached view's repaint drops the cache: everything is painted again and captured.
    a->invalidate();
    EXPECT_EQ(paint(w), "");
    EXPECT_EQ(a->paints.load(), 2);
    EXPECT_EQ(b->paints.load(), 2);
    EXPECT_EQ(a->prepares + b->prepares, 4);
    EXPECT_TRUE(pixels(w) == first);
}

TEST_F(PaintPass, OpaqueStaticViewsCutTheViewsBelowUpToTheFirstDynamicOne)
{
    CPainterView *low = nullptr, *cover = nullptr, *dyn = nullptr, *top = nullptr;
    CWindowRenderer* w =
        paintWindow("200", "100",
                    [&](CView* r)
                    {
                        low = painter(r, "low", 0, 0, 100, 100, {{"tone", "10"}});
                        cover = painter(r, "cover", 0, 0, 100, 100,
                                        {{"tone", "50"}, {"opaque", "true"}, {"opaque-border", "0"}});
                    });
    EXPECT_EQ(paint(w), "");
    EXPECT_EQ(low->paints.load(), 0); // wholly covered
    EXPECT_EQ(cover->paints.load(), 1);
    EXPECT_GE(w->sectorMap()->sector(0, 0)->cachedViews.indexOf(low), 0); // still cached
    w->rootView()->release();

    // Static, dynamic, opaque static: the lower view is not cut, the cache is taken before the dynamic one.
    w = paintWindow("200", "100",
                    [&](CView* r)
                    {
                        low = painter(r, "low", 0, 0, 100, 100, {{"tone", "10"}});
                        dyn = painter(r, "dyn", 20, 20, 20, 20, {{"tone", "120"}, {"is-dynamic", "true"}});
                        top = painter(r, "top", 0, 0, 100, 100,
                                      {{"tone", "200"}, {"opaque", "true"}, {"opaque-border", "0"}});
                    });
    EXPECT_EQ(paint(w), "");
    EXPECT_EQ(low->paints.load(), 1);
    EXPECT_EQ(dyn->paints.load(), 1);
    EXPECT_EQ(top->paints.load(), 1);
    CSectorMapCell* s = w->sectorMap()->sector(0, 0);
    EXPECT_EQ(s->cachedViews.count(), 2); // the root view and low
    dyn->invalidate();
    EXPECT_EQ(paint(w), "");
    EXPECT_EQ(low->paints.load(), 1); // from the cache
    EXPECT_EQ(dyn->paints.load(), 2);
    EXPECT_EQ(top->paints.load(), 2);
}

TEST_F(PaintPass, TwoHundredViewsPaintTheSameBytesWithAndWithoutWorkers)
{
    auto frame = [&](int32_t processors, int32_t& tasks)
    {
        CWindowRenderer* w = paintWindow(
            "1000", "700",
            [&](CView* r)
            {
                painter(r, "bg", 0, 0, 1000, 700, {{"tone", "3"}, {"opaque", "true"}});
                for (int i = 0; i < 200; ++i)
                {
                    const std::string name = "v" + std::to_string(i);
                    const std::string tone = std::to_string((i * 37) % 256);
                    painter(r, name.c_str(), (i * 53) % 900, (i * 29) % 620, 30 + i % 70, 20 + i % 50,
                            {{"tone", tone.c_str()},
                             {"opaque", i % 3 ? "false" : "true"},
                             {"opaque-border", "0"},
                             {"is-dynamic", i % 11 ? "false" : "true"}});
                }
            });
        w->setProcessorCount(processors);
        EXPECT_EQ(paint(w), "");
        tasks = w->startedRenderTasks();
        std::vector<uint32_t> out = pixels(w);
        w->rootView()->release();
        return out;
    };
    int32_t alone = -1, parallel = -1;
    const std::vector<uint32_t> a = frame(1, alone);
    const std::vector<uint32_t> b = frame(22, parallel);
    EXPECT_EQ(alone, 0);
    EXPECT_GE(parallel, 1);
    EXPECT_TRUE(a == b);
}

TEST_F(PaintPass, AFailingHandOverStillRendersEverySectorAndReturnsItsError)
{
    CWindowRenderer* w = paintWindow(
        "1000", "700",
        [&](CView* r)
        {
            for (int i = 0; i < 20; ++i)
            {
                const std::string name = "v" + std::to_string(i);
                const int column = i % 5, row = i / 5;
                painter(r, name.c_str(), column * 200, row * 170, 190, 160);
            }
        },
        "test:failing-renderer");
    w->setProcessorCount(22);
    EXPECT_EQ(paint(w), "Hand-over refused.");
    EXPECT_EQ(w->startedRenderTasks(), 1);
    EXPECT_TRUE(w->sectorMap()->renderQueue().isEmpty());
    int painted = 0;
    for (int i = 0; i < 20; ++i)
        painted +=
            static_cast<CPainterView*>(w->rootView()->findChild(CString(("v" + std::to_string(i)).c_str())))
                ->paints.load();
    EXPECT_GE(painted, 20);
}

TEST_F(PaintPass, AStaticViewMovedUnderACachedOverlayIsPaintedBelowIt)
{
    CPainterView *overlay = nullptr, *moved = nullptr;
    CWindowRenderer* w =
        paintWindow("500", "300",
                    [&](CView* r)
                    {
                        painter(r, "bg", 0, 0, 500, 300, {{"tone", "3"}, {"opaque", "true"}});
                        moved = painter(r, "moved", 10, 10, 40, 40,
                                        {{"tone", "60"}, {"opaque", "true"}, {"z-index", "topmost 1"}});
                        overlay = painter(r, "overlay", 260, 10, 60, 60,
                                          {{"tone", "200"}, {"opaque", "true"}, {"z-index", "topmost 2"}});
                    });
    EXPECT_EQ(paint(w), "");
    CSectorMapCell* s = w->sectorMap()->sector(1, 0);
    const uint32_t overlayPixel = s->bitmap->row(20)[280 - 240];
    EXPECT_GE(s->cachedViews.indexOf(overlay), 0);

    // The view moves into the overlay's sector, under it.
    ASSERT_EQ(set(moved, "outer-border", "L300 T40"), "");
    EXPECT_EQ(firstLine(w->runEventNoArgs(CString("render-timer"))), "");
    EXPECT_EQ(paint(w), "");
    EXPECT_EQ(s->bitmap->row(45)[305 - 240], overlayPixel); // the overlay stays on top
    EXPECT_NE(s->bitmap->row(75)[330 - 240], overlayPixel); // beside it the moved view shows
    CSectorMapCell* first = w->sectorMap()->sector(0, 0);
    EXPECT_EQ(first->bitmap->row(20)[20], first->bitmap->row(100)[200]); // its old place shows the background
}

// A sector's cache holds what its first dynamic view and the views above it cover; a view that was not
// painted then (nothing to paint) and now repaints elsewhere in the sector repaints the whole sector, as a
// sector without a cache would.
TEST_F(PaintPass, ARepaintOutsideTheCachedPartRendersTheWholeSector)
{
    CPainterView *bg = nullptr, *hidden = nullptr, *meter = nullptr, *top = nullptr;
    CWindowRenderer* w = paintWindow(
        "240", "144",
        [&](CView* r)
        {
            bg = painter(r, "bg", 0, 0, 240, 144, {{"tone", "30"}, {"opaque", "true"}});
            hidden = painter(r, "hidden", 10, 10, 30, 30, {{"tone", "140"}, {"is-empty", "true"}});
            meter = painter(r, "meter", 200, 100, 20, 20, {{"tone", "90"}, {"is-dynamic", "true"}});
            top = painter(r, "top", 190, 95, 20, 20, {{"tone", "220"}});
        });
    EXPECT_EQ(paint(w), "");
    CSectorMapCell* s = w->sectorMap()->sector(0, 0);
    ASSERT_FALSE(s->cachedViews.isEmpty());
    const CPixelRect& kept = s->cacheRect;
    EXPECT_EQ((std::vector<int>{kept.x, kept.y, kept.width, kept.height}),
              (std::vector<int>{190, 95, 30, 25}))
        << "the meter and the view above it";

    // The meter's own repaint restores from the cache and paints the meter and the view above it only.
    meter->invalidate();
    EXPECT_EQ(firstLine(w->runEventNoArgs(CString("render-timer"))), "");
    const int topBefore = top->paints.load(), bgBefore = bg->paints.load();
    const int bgPrepared = bg->prepares, meterPrepared = meter->prepares;
    EXPECT_EQ(paint(w), "");
    EXPECT_FALSE(s->cachedViews.isEmpty());
    EXPECT_EQ(top->paints.load(), topBefore + 1);
    EXPECT_EQ(bg->paints.load(), bgBefore);
    EXPECT_EQ(bg->prepares, bgPrepared) << "a cached view is not prepared again";
    EXPECT_EQ(meter->prepares, meterPrepared + 1);

    // The hidden view starts painting outside the cached part: the whole sector renders again.
    ASSERT_EQ(set(hidden, "is-empty", "false"), "");
    hidden->invalidate();
    EXPECT_EQ(firstLine(w->runEventNoArgs(CString("render-timer"))), "");
    EXPECT_EQ(paint(w), "");
    EXPECT_EQ(hidden->paints.load(), 1);
    EXPECT_EQ(bg->paints.load(), bgBefore + 1) << "the background painted again: no cache restored";
    const std::vector<uint32_t> shown = pixels(w);

    // The same tree rendered without any cache.
    for (CSectorMapCell* c : w->sectorMap()->sectors())
        c->cachedViews.clear();
    w->sectorMap()->invalidateViewRect({0, 0, 240, 144}, nullptr);
    EXPECT_EQ(paint(w), "");
    EXPECT_EQ(shown, pixels(w));
}

// A translucent view with no opaque view under it, repainted: the area is cleared first, so the second paint
// shows the first one's pixels instead of blending over them.
TEST_F(PaintPass, ARepaintUnderNoOpaqueViewShowsTheFirstPaintsPixels)
{
    CPainterView* glass = nullptr;
    CWindowRenderer* w = paintWindow("240", "144",
                                     [&](CView* r) {
                                         glass = painter(r, "glass", 20, 20, 100, 60, {{"tone", "180"}});
                                     });
    EXPECT_EQ(paint(w), "");
    const std::vector<uint32_t> first = pixels(w);
    glass->invalidate();
    EXPECT_EQ(firstLine(w->runEventNoArgs(CString("render-timer"))), "");
    EXPECT_EQ(paint(w), "");
    EXPECT_EQ(glass->paints.load(), 2);
    EXPECT_EQ(first, pixels(w));
}

// A full repaint under no opaque view clears only what the last render wrote: a translucent view that stops
// painting leaves black behind, its neighbour's pixels come back the same, and the plain root view (which
// draws nothing) never counts as written.
TEST_F(PaintPass, AFullRepaintClearsWhereAViewStoppedPainting)
{
    CPainterView *glass = nullptr, *other = nullptr;
    CWindowRenderer* w = paintWindow("240", "144",
                                     [&](CView* r)
                                     {
                                         glass = painter(r, "glass", 20, 20, 100, 60, {{"tone", "180"}});
                                         other = painter(r, "other", 140, 20, 80, 60, {{"tone", "90"}});
                                     });
    EXPECT_EQ(paint(w), "");
    CSectorMapCell* s = w->sectorMap()->sectors()[0];
    auto area = [s](int32_t x0, int32_t y0, int32_t width, int32_t height)
    {
        std::vector<uint32_t> out;
        for (int32_t y = y0; y < y0 + height; ++y)
            out.insert(out.end(), s->bitmap->row(y) + x0, s->bitmap->row(y) + x0 + width);
        return out;
    };
    const std::vector<uint32_t> black(size_t(100 * 60), 0u);
    ASSERT_NE(area(20, 20, 100, 60), black);
    const std::vector<uint32_t> neighbour = area(140, 20, 80, 60);
    ASSERT_EQ(set(glass, "is-empty", "true"), "");
    CView* root = w->rootView();
    w->sectorMap()->invalidateRect(root->area()->totalRect(), root);
    EXPECT_EQ(firstLine(w->runEventNoArgs(CString("render-timer"))), "");
    EXPECT_EQ(paint(w), "");
    EXPECT_EQ(area(20, 20, 100, 60), black);
    EXPECT_EQ(area(140, 20, 80, 60), neighbour);
    EXPECT_EQ(other->paints.load(), 2);
}

// What a render wrote is kept as parts of the sector: views side by side on the same rows, or one above the
// other on the same columns, make one part (a later clear sets whole rows at once); a part that only touches
// another at a corner, or shares part of its rows, stays apart. A full repaint after the views stopped
// painting still clears every pixel they wrote.
TEST_F(PaintPass, WrittenPartsOfASectorJoinWhereTheirUnionIsARectangle)
{
    struct Case
    {
        const char* name;
        double x2, y2, w2, h2; // the second view; the first is at (20, 20), 100 x 60
        int32_t parts;
    };
    const Case cases[] = {
        {"side by side", 120, 20, 80, 60, 1},        {"overlapping rows", 90, 20, 80, 60, 1},
        {"one above the other", 20, 80, 100, 40, 1}, {"a corner", 120, 80, 40, 40, 2},
        {"part of the rows", 120, 30, 40, 40, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        CPainterView *a = nullptr, *b = nullptr;
        // A plain root view draws nothing and writes no part.
        CWindowRenderer* w = paintWindow(
            "240", "144",
            [&](CView* r)
            {
                a = painter(r, "a", 20, 20, 100, 60, {{"tone", "180"}});
                b = painter(r, "b", c.x2, c.y2, c.w2, c.h2, {{"tone", "90"}});
            },
            "ui:window-renderer", "ui:view");
        EXPECT_EQ(paint(w), "");
        CSectorMapCell* s = w->sectorMap()->sectors()[0];
        EXPECT_EQ(s->writtenRects.count(), c.parts);
        ASSERT_EQ(set(a, "is-empty", "true"), "");
        ASSERT_EQ(set(b, "is-empty", "true"), "");
        CView* root = w->rootView();
        w->sectorMap()->invalidateRect(root->area()->totalRect(), root);
        EXPECT_EQ(firstLine(w->runEventNoArgs(CString("render-timer"))), "");
        EXPECT_EQ(paint(w), "");
        EXPECT_EQ(pixels(w), std::vector<uint32_t>(size_t(240 * 144), 0u));
        EXPECT_EQ(s->writtenRects.count(), 0);
        root->release();
    }
}

// The views' look morph on the real render ticks: its clock is the shared data's, read once per tick. At
// each tick the fraction is the eased share of the morph's time gone since its start; past 0.95 the look
// steps on to a look asked for meanwhile (fraction 0, a new start at that tick); one tick after the last
// look is reached "state-ready" runs once and the view stops listening to "render".
TEST_F(PaintPass, ALookMorphFollowsTheRenderTicksOnTheSharedClock)
{
    CView* v = nullptr;
    CWindowRenderer* w = paintWindow(
        "200", "100",
        [&](CView* r)
        {
            v = static_cast<CView*>(build(
                r, "test:view", "v", {{"color-state", "btn"}}, nullptr,
                [&](CObject* o)
                {
                    build(o, "ui:view-state", "sa",
                          {{"state-name", "a"},
                           {"state-attrs", "color-state"},
                           {"color-state", "-x"},
                           {"morph-duration", "0.25"}});
                    build(o, "ui:view-state", "sb",
                          {{"state-name", "b"},
                           {"state-attrs", "color-state"},
                           {"color-state", "-y"},
                           {"morph-duration", "0.25"}});
                    build(o, "ui:view-command", "ready",
                          {{"on-event", "state-ready"}, {"set-attr", "hint"}, {"set-attr-value", "ready"}});
                }));
        });
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(paint(w), "");
    auto look = [&]
    {
        const CViewStateData* d = v->stateData();
        return text(d->displayed.colorState) + " -> " + text(d->morphTo.colorState);
    };
    auto ease = [](double x) { return (1.0 - std::cos(M_PI * std::clamp(x, 0.0, 1.0))) / 2.0; };
    auto tick = [&]
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(firstLine(w->runEventNoArgs(CString("render-timer"))), "");
        return data->activityTime();
    };

    // The evaluation at creation ran "state-ready" once already.
    EXPECT_EQ(text(v->getAttrString("hint")), "ready");
    ASSERT_EQ(set(v, "hint", ""), "");
    double start = data->activityTime();
    ASSERT_EQ(errText(v->setState(CString("a"), false)), "");
    EXPECT_EQ(look(), "btn -> btn-x");
    double t = tick();
    // (Unless a loaded machine let the whole morph's time pass before the first tick.)
    const bool running = ease((t - start) / 0.25) <= 0.95;
    ASSERT_EQ(errText(v->setState(CString("b"), false)), "");
    if (running)
    {
        EXPECT_EQ(look(), "btn -> btn-x") << "a look asked for while the morph runs waits";
    }
    // The morph to btn-x, then the one to btn-x-y.
    int steps = 0, ticks = 0;
    while (look() != "btn-x-y -> btn-x-y" && ++ticks < 500)
    {
        const std::string before = look();
        const double e = ease((t - start) / 0.25);
        if (e > 0.95)
        {
            ++steps;
            EXPECT_EQ(v->stateData()->fraction, 0.0);
            start = t;
        }
        else
        {
            EXPECT_NEAR(v->stateData()->fraction, e, 1e-9) << before << " at " << t - start;
        }
        t = tick();
        if (e <= 0.95)
        {
            EXPECT_TRUE(look() == before || ease((t - start) / 0.25) > 0.95) << before;
        }
    }
    EXPECT_EQ(steps, 1) << "one step on, to the queued look";
    EXPECT_EQ(look(), "btn-x-y -> btn-x-y");
    EXPECT_TRUE(v->getAttrString("hint").isEmpty());
    tick();
    EXPECT_EQ(text(v->getAttrString("hint")), "ready");
    EXPECT_FALSE(v->isListeningToRender());
}

// The root view hears of a palette change for its window: every view under it looks its colours up again and
// paints anew. Under a root that paints nothing (the settings window's) the static views are served from
// their sector's cache, and a view that keeps its preparation keeps the colours it found, unless each is
// asked.
TEST_F(PaintPass, APaletteChangeHeardByTheRootPaintsEveryViewAfresh)
{
    CPainterView *bg = nullptr, *kept = nullptr, *plain = nullptr;
    CWindowRenderer* w = paintWindow(
        "200", "100",
        [&](CView* r)
        {
            EXPECT_EQ(set(r, "is-empty", "true"), "");
            bg = painter(r, "bg", 0, 0, 200, 100, {{"tone", "5"}, {"opaque", "true"}});
            kept = painter(bg, "kept", 10, 10, 60, 40, {{"tone", "30"}, {"keep-prepared", "true"}});
            plain = painter(bg, "plain", 100, 10, 60, 40, {{"tone", "90"}});
        },
        "ui:window-renderer", "test:painter");
    CView* top = w->rootView();
    ASSERT_EQ(paint(w), "");
    ASSERT_FALSE(w->sectorMap()->sector(0, 0)->cachedViews.isEmpty());
    ASSERT_LT(w->sectorMap()->sector(0, 0)->cachedViews.indexOf(top), 0) << "a root that paints nothing";
    const int bgPaints = bg->paints.load(), keptPaints = kept->paints.load(),
              plainPaints = plain->paints.load();
    const int keptPrepares = kept->prepares;

    EXPECT_EQ(firstLine(top->runEventNoArgs(CString("dynamic-palette-updated"))), "");
    EXPECT_EQ(firstLine(w->runEventNoArgs(CString("render-timer"))), "");
    EXPECT_EQ(paint(w), "");
    EXPECT_EQ(bg->paints.load(), bgPaints + 1);
    EXPECT_EQ(kept->paints.load(), keptPaints + 1);
    EXPECT_EQ(plain->paints.load(), plainPaints + 1);
    EXPECT_EQ(kept->prepares, keptPrepares + 1) << "the kept preparation holds the colours it found";
}

// A view that keeps its preparation is prepared again by the next pass that paints it after any of what the
// preparation depends on changed, and only then; a view that does not keep it is prepared in every pass.
TEST_F(PaintPass, AKeptPreparationRunsAgainAfterEachKindOfChangeOnly)
{
    CPainterView *parent = nullptr, *kept = nullptr, *plain = nullptr;
    CWindowRenderer* w =
        paintWindow("300", "200",
                    [&](CView* r)
                    {
                        parent = painter(r, "parent", 10, 10, 200, 150);
                        kept = painter(parent, "kept", 10, 10, 60, 40, {{"keep-prepared", "true"}});
                        plain = painter(parent, "plain", 100, 10, 60, 40);
                    });
    CView* top = w->rootView();
    // Every sector repainted (not the views' own requests), as an exposed window is.
    auto repaintAll = [&]
    {
        EXPECT_EQ(firstLine(w->runEventNoArgs(CString("render-timer"))), "");
        w->sectorMap()->invalidateRect(top->area()->totalRect(), top);
        EXPECT_EQ(paint(w), "");
    };
    ASSERT_EQ(paint(w), "");
    ASSERT_EQ(kept->prepares, 1);
    repaintAll();
    EXPECT_EQ(kept->prepares, 1) << "nothing changed: kept";
    EXPECT_EQ(plain->prepares, 2) << "not kept: prepared again";
    ASSERT_NE(kept->colorSlots(), nullptr);

    struct Change
    {
        const char* what;
        std::function<void()> apply;
        std::function<void()> undo;
    };
    const Change changes[] = {
        {"a repaint request", [&] { kept->invalidate(); }, nullptr},
        {"a rectangle's repaint request",
         [&] {
             kept->invalidateRect(CLayoutRect{1, 1, 4, 4});
         },
         nullptr},
        {"the parent disabled", [&] { freeError(parent->setDisabled(true)); },
         [&] { freeError(parent->setDisabled(false)); }},
        {"the colour table resolved again", [&] { kept->colorSlots()->markDirty(); }, nullptr},
        {"the palette updated", [&] { freeError(kept->runEventNoArgs(CString("dynamic-palette-updated"))); },
         nullptr},
        {"the draw opacity", [&] { kept->setDrawOpacity(0.5); }, [&] { kept->setDrawOpacity(1.0); }},
        {"the parent's draw opacity", [&] { parent->setDrawOpacity(0.5); },
         [&] { parent->setDrawOpacity(1.0); }},
        {"moved", [&] { EXPECT_EQ(set(kept, "outer-border", "L12 T10"), ""); },
         [&] { EXPECT_EQ(set(kept, "outer-border", "L10 T10"), ""); }},
        {"resized", [&] { EXPECT_EQ(set(kept, "width", "50"), ""); },
         [&] { EXPECT_EQ(set(kept, "width", "60"), ""); }},
        {"the window's scale",
         [&]
         {
             EXPECT_EQ(set(root, "VisualScale", "1.5"), "");
             EXPECT_EQ(firstLine(w->runEventNoArgs(CString("update-pixel-size"))), "");
         },
         [&]
         {
             EXPECT_EQ(set(root, "VisualScale", "1"), "");
             EXPECT_EQ(firstLine(w->runEventNoArgs(CString("update-pixel-size"))), "");
         }},
        {"the pool's records all handed back", [&] { kept->windowData()->drawSourcePool().releaseAll(); },
         nullptr},
    };
    for (const Change& c : changes)
    {
        for (int round = 0; round < (c.undo ? 2 : 1); ++round)
        {
            const std::string what = std::string(c.what) + (round ? " back" : "");
            const int before = kept->prepares;
            (round ? c.undo : c.apply)();
            repaintAll();
            EXPECT_EQ(kept->prepares, before + 1) << what;
            repaintAll();
            EXPECT_EQ(kept->prepares, before + 1) << what << ", then nothing more";
        }
    }
}

} // namespace
