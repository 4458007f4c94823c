// The window renderer's frame and paint pass: the render tick, the repaint requests, the paint lists of the
// dirty sectors and their rendering on this thread and the pass's worker threads.
#include "CConsole.h"
#include "CIntervalTimer.h"
#include "CModuleClock.h"
#include "CObjectEnv.h"
#include "CRounding.h"
#include "CSectorMap.h"
#include "CUpdateTimer.h"
#include "CView.h"
#include "CViewArea.h"
#include "CViewRegion.h"
#include "CWindowPlacement.h"
#include "CWindowRenderer.h"
#include "CWindowSharedData.h"
#include "CWorkerThreadPool.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <typeinfo>

// Last (it brings in the Xlib macros): CX11Connection, whose sync ends the paint.
#include "CX11Library.h"
#include "EventArgs.h"

namespace zek
{

namespace
{
const CString kRender("render");

// Sorts one listener of "render" into the renderer's record: an interval timer, or an animation.
template<class Listeners>
bool noteRenderListener(CObject* listener, const CEventHandlerEntry& handler, void* context) noexcept
{
    auto* record = static_cast<Listeners*>(context);
    if (!CIntervalTimer::isUpdateHandler(handler) ||
        !record->timers.add(static_cast<CIntervalTimer*>(listener)))
        record->animated = true;
    return false;
}

// A render task of a pass: takes queued sectors until none is left.
class CWindowRendererThread : public CWorkerThread
{
public:
    explicit CWindowRendererThread(CWindowRenderer* renderer) noexcept : m_renderer(renderer) {}
    CErrorRecord* run() noexcept override
    {
        while (m_renderer->renderNextSector())
        {
        }
        return nullptr;
    }

private:
    CWindowRenderer* m_renderer;
};

bool hasExtent(const CPixelRect& r) noexcept
{
    return r.width > 0 || r.height > 0;
}

// Whether inner lies within outer.
bool contains(const CPixelRect& outer, const CPixelRect& inner) noexcept
{
    return inner.x >= outer.x && inner.y >= outer.y &&
           int64_t(inner.x) + inner.width <= int64_t(outer.x) + outer.width &&
           int64_t(inner.y) + inner.height <= int64_t(outer.y) + outer.height;
}

// Grows a rectangle to hold another one (an empty one adds nothing).
void unite(CPixelRect& into, const CPixelRect& r) noexcept
{
    if (r.width < 1 || r.height < 1)
        return;
    if (into.width < 1 || into.height < 1)
    {
        into = r;
        return;
    }
    const int64_t right = std::max(int64_t(into.x) + into.width, int64_t(r.x) + r.width);
    const int64_t bottom = std::max(int64_t(into.y) + into.height, int64_t(r.y) + r.height);
    into.x = std::min(into.x, r.x);
    into.y = std::min(into.y, r.y);
    into.width = int32_t(right - into.x);
    into.height = int32_t(bottom - into.y);
}

// Whether the view or a view above it is disabled. A view above it that this pass prepared already holds the
// answer for the rest of the chain, so the climb stops there.
bool paintDisabledChain(CView* v, int32_t pass) noexcept
{
    if (v->isDisabled())
        return true;
    for (CView* up = v->parentAsView(); up; up = up->parentAsView())
    {
        if (up->repaintStamp() == pass)
            return up->isEffectivelyDisabled();
        if (up->isDisabled())
            return true;
    }
    return false;
}

} // namespace

int32_t CWindowRenderer::extraThreads(int32_t processors) noexcept
{
    const int32_t n = int32_t(std::ceil(double(processors) * 0.37));
    return std::max(std::min(n, 9) - 1, 0);
}

int32_t CWindowRenderer::renderTaskCount(int32_t extra, uint64_t estimate) noexcept
{
    return std::min(extra, roundToI32(double(estimate) * (1.0 / 600000.0)));
}

CErrorRecord* CWindowRenderer::handOver(CWorkerThreadPool& pool, CWorkerThread* task) noexcept
{
    return pool.runJob(task);
}

CErrorRecord* CWindowRenderer::onRenderTimer() noexcept
{
    CWindowSharedData* data = m_tickSharedData.resolve(m_sharedData);
    if (data)
        data->updateClock();
    if (m_paintCount == 0)
        return nullptr;
    if (CErrorRecord* err = fireEventNoArgs(kRender))
        return wrapError(err, ZEK_HERE, getFullName());
    if (CErrorRecord* err = processRepaintList())
        return wrapError(err, ZEK_HERE, getFullName());
    if (m_resizePending)
    {
        applyWindowSize();
        return nullptr;
    }
    if (m_sectorMap && m_sectorMap->dirtyKeys().count() > 0)
        requestRedraw(dirtyRectInPixels());
    return nullptr;
}

void CWindowRenderer::answerForRenderTimer(bool answer) noexcept
{
    if (m_renderTimer)
        m_renderTimer->setTickDue(answer ? this : nullptr);
}

bool CWindowRenderer::isTickDue() noexcept
{
    // Before the first paint a tick only advances the clock.
    if (m_paintCount == 0)
        return false;
    if (m_resizePending || (m_sectorMap && m_sectorMap->dirtyKeys().count() > 0))
        return true;
    if (m_rootView && m_rootView->area())
    {
        const CLayoutGraph* graph = m_rootView->area()->graph();
        if (graph && (graph->pendingCount(kRepaintList) > 0 || CViewArea::hasPendingWork(graph)))
            return true;
    }
    return isRenderListenerDue(monotonicRawNanos());
}

bool CWindowRenderer::isRenderListenerDue(uint64_t now) noexcept
{
    // An interval timer acts when its interval has passed; any other listener (an animation, which listens
    // only while it runs) at every render.
    CObjectEnv* e = env();
    if (!e)
        return false;
    RenderListeners& r = m_renderListeners;
    const uint64_t listened = e->listenGeneration();
    const uint64_t tree = CObject::treeGeneration();
    if (!r.known || listened != r.listenedAt || tree != r.treeAt)
    {
        r.timers.clear();
        r.animated = false;
        e->visitListeners(getFullName(), kRender, &noteRenderListener<RenderListeners>, &r);
        r.listenedAt = listened;
        r.treeAt = tree;
        r.known = true;
    }
    if (r.animated)
        return true;
    for (const CIntervalTimer* timer : r.timers)
        if (timer->isDue(now))
            return true;
    return false;
}

void CWindowRenderer::onTickSkipped() noexcept
{
    if (CWindowSharedData* data = m_tickSharedData.resolve(m_sharedData))
        data->updateClock();
}

CErrorRecord* CWindowRenderer::processRepaintList() noexcept
{
    if (!m_rootView || !m_rootView->area() || !m_sectorMap)
        return nullptr;
    if (CErrorRecord* err = m_rootView->updateViewArea())
        return wrapError(err, ZEK_HERE, getFullName());
    CArray<CLayoutAreaBase*> areas;
    m_rootView->area()->graph()->takeRepaintAreas(areas);
    for (CLayoutAreaBase* base : areas)
    {
        auto* area = static_cast<CViewArea*>(base);
        auto* view = dynamic_cast<CView*>(area->owner());
        if (!view)
            continue;
        if (!view->isWholeViewDirty() && !view->dirtyRects().isEmpty())
        {
            for (const CLayoutRect& r : view->dirtyRects())
                m_sectorMap->invalidateViewRect(r, view);
        }
        else
            m_sectorMap->invalidateViewRect(area->totalRect(), view);
        view->clearRepaintRequests();
    }
    return nullptr;
}

void CWindowRenderer::requestRedraw(const CPixelRect& r) noexcept
{
    if (!m_rootView || !m_rootView->area())
        return;
    const double q = m_rootView->area()->scale().invPixel;
    const CUIRect points{roundToI32(r.x * q), roundToI32(r.y * q), roundToI32(r.width * q),
                         roundToI32(r.height * q)};
    if (points.width < 1 || points.height < 1 || !m_surface)
        return;
    m_surface->requestRedraw(points);
}

CPixelRect CWindowRenderer::dirtyRectInPixels() const noexcept
{
    if (!m_sectorMap)
        return {};
    const double s = m_sectorMap->windowFrame().scale();
    const CLayoutRect& d = const_cast<CSectorMap*>(m_sectorMap)->dirtyArea();
    if (!(s > 0.0) || d.w < 1e-5 || d.h < 1e-5)
        return {};
    int64_t left = roundToI32(std::floor(d.x / s) * s);
    int64_t top = roundToI32(std::floor(d.y / s) * s);
    int64_t right = roundToI32(std::ceil((d.x + d.w) / s) * s);
    int64_t bottom = roundToI32(std::ceil((d.y + d.h) / s) * s);
    const CPixelRect& f = m_sectorMap->windowFrame().area();
    left = std::max<int64_t>(left, f.x);
    top = std::max<int64_t>(top, f.y);
    right = std::min<int64_t>(right, int64_t(f.x) + f.width);
    bottom = std::min<int64_t>(bottom, int64_t(f.y) + f.height);
    if (right <= left || bottom <= top)
        return {};
    return CPixelRect{int32_t(left), int32_t(top), int32_t(right - left), int32_t(bottom - top)};
}

void CWindowRenderer::applyWindowSize() noexcept
{
    m_resizePending = false;
    if (!m_rootView || !m_rootView->area())
        return;
    const double q = m_rootView->area()->scale().invPixel;
    const CLayoutRect& r = m_rootView->area()->totalRect();
    CUIRect rect{0, 0, roundToI32(r.w * q), roundToI32(r.h * q)};
    if (!m_isEmbedded)
    {
        rect.x = roundToI32(m_windowX);
        rect.y = roundToI32(m_windowY);
    }
    if (rect == m_windowRect)
        return;
    m_windowRect = rect;
    if (m_surface)
        m_surface->setRect(rect);
    if (m_isEmbedded && m_sizeListener)
        m_sizeListener->windowResized(rect.width, rect.height);
}

void CWindowRenderer::buildPaintList(CSectorMapCell& s) noexcept
{
    // The clip: with a valid cache only the dirty part of the sector, else all of it.
    const CPixelRect whole{0, 0, s.width, s.height};
    if (!s.cachedViews.isEmpty())
    {
        const CLayoutRect& d = s.dirtyArea;
        const int32_t left = roundToI32(std::floor(d.x)) - s.windowX;
        const int32_t top = roundToI32(std::floor(d.y)) - s.windowY;
        CPixelRect clip{left, top, roundToI32(std::ceil(d.x + d.w)) - s.windowX - left,
                        roundToI32(std::ceil(d.y + d.h)) - s.windowY - top};
        CViewRegion::intersect(clip, whole);
        s.clip = clip;
        // The cache holds only what the views from its first dynamic view on may repaint: a dirty part
        // beyond it (a view that was not painted then) repaints the whole sector without the cache.
        if (hasExtent(clip) && !contains(s.cacheRect, clip))
        {
            s.cachedViews.clear();
            s.clip = whole;
        }
    }
    else
        s.clip = whole;

    s.paintList.clear();
    s.paintClips.setCount(1);
    s.opaqueRects.setCount(1);
    const int32_t pass = int32_t(m_paintCount);
    // With a valid cache the static views it holds are not painted again (they lie under every dynamic
    // view), so they are neither prepared nor listed.
    const bool cached = !s.cachedViews.isEmpty();
    // One view in paint order with its paint region: listed unless skipped; false when the list has no room
    // for the next candidate (memory short), which ends the list there.
    auto consider = [&](CView* v, CViewRegion* clipRegion) noexcept
    {
        if (cached && !v->isDynamic() && s.cachedViews.indexOf(v) >= 0)
            return true;
        CViewArea* area = v->area();
        if (!area || !area->isShown() || v->effectiveOpacity() < 0.005 || !(area->totalRect().w > 0.1) ||
            !(area->totalRect().h > 0.1))
            return true;
        CPixelRect& clip = s.paintClips[s.paintClips.count() - 1];
        if (!clipRegion || !clipRegion->clipToSector(s, clip))
            return true;
        if (v->repaintStamp() >= pass)
        {
            if (!v->hasPaintContent())
                return true;
        }
        else
        {
            v->setRepaintStamp(-1);
            const bool paints = v->preparePaintPass(paintDisabledChain(v, pass));
            v->setRepaintStamp(pass);
            if (!paints)
                return true;
        }
        CPixelRect& opaque = s.opaqueRects[s.opaqueRects.count() - 1];
        opaque = CPixelRect{};
        CPixelRect bounds;
        if (v->effectiveOpacity() >= 0.99 && v->effectiveDrawOpacity() >= 0.99 &&
            clipRegion->toSectorRect(s, bounds) && v->getOpaqueCoverage() >= 0.99)
            opaque = bounds;
        m_sectorMap->loadEstimate += uint64_t(std::max(clip.width, 0)) * uint64_t(std::max(clip.height, 0));
        if (!s.paintList.add(v) || !s.paintClips.addSlot() || !s.opaqueRects.addSlot())
        {
            // Without room for the next candidate the list ends here (memory short).
            s.paintClips.setCount(s.paintList.count() + 1);
            s.opaqueRects.setCount(s.paintList.count() + 1);
            return false;
        }
        return true;
    };
    // The cell's contiguous paint order; the tree itself when there is no memory for that.
    if (const CArray<CSectorPaintEntry>* order = s.paintOrder())
    {
        for (const CSectorPaintEntry& e : *order)
            if (!consider(e.view, e.region ? e.region : e.view->region(1)))
                return;
        return;
    }
    for (auto* node = s.views.first(); node; node = s.views.next(node))
        for (CView* v : node->value)
            if (!consider(v, v->region(1)))
                return;
}

bool CWindowRenderer::renderNextSector() noexcept
{
    CSectorMapCell* s = nullptr;
    int32_t n = 0;
    {
        CSpinLocker hold(m_sectorMap->renderLock());
        CArray<CSectorMapCell*>& queue = m_sectorMap->renderQueue();
        n = queue.count();
        if (n < 1)
            return false;
        s = queue[n - 1];
        queue.removeAt(n - 1);
    }
    renderSector(*s);
    return n >= 2;
}

namespace
{
// Whether one view of the sector's paint list covers the rectangle with opaque pixels.
bool coveredOpaquely(const CSectorMapCell& s, const CPixelRect& r) noexcept
{
    const int32_t count = s.paintList.count();
    for (int32_t i = 0; i < count; ++i)
    {
        const CPixelRect& o = s.opaqueRects[i];
        if (o.x <= r.x && o.y <= r.y && int64_t(o.x) + o.width >= int64_t(r.x) + r.width &&
            int64_t(o.y) + o.height >= int64_t(r.y) + r.height)
            return true;
    }
    return false;
}

// Whether the union of two rectangles is a rectangle: the same rows side by side or overlapping, or the same
// columns one above the other.
bool uniteExactly(CPixelRect& into, const CPixelRect& r) noexcept
{
    if (into.y == r.y && into.height == r.height && int64_t(r.x) <= int64_t(into.x) + into.width &&
        int64_t(into.x) <= int64_t(r.x) + r.width)
    {
        unite(into, r);
        return true;
    }
    if (into.x == r.x && into.width == r.width && int64_t(r.y) <= int64_t(into.y) + into.height &&
        int64_t(into.y) <= int64_t(r.y) + r.height)
    {
        unite(into, r);
        return true;
    }
    return false;
}

// Notes a part of the sector's bitmap a render writes (clipped to the bitmap). A part inside a noted one adds
// nothing; parts whose union is a rectangle become that rectangle (views side by side: a clear then sets
// whole rows at once); past a handful of parts they merge into their bounds.
void noteWritten(CSectorMapCell& s, CPixelRect r) noexcept
{
    CViewRegion::intersect(r, CPixelRect{0, 0, s.bitmap->width(), s.bitmap->height()});
    if (r.width <= 0 || r.height <= 0)
        return;
    CArray<CPixelRect, 8>& w = s.writtenRects;
    for (int32_t i = w.count() - 1; i >= 0; --i)
    {
        if (contains(w[i], r))
            return;
        if (contains(r, w[i]) || uniteExactly(r, w[i]))
        {
            // r grew: the parts after i are looked at again.
            w.removeAt(i);
            i = w.count();
        }
    }
    constexpr int32_t kMaxWritten = 16;
    if (w.count() < kMaxWritten && w.add(r))
        return;
    // Past the handful (or without memory for one more) the parts merge into their bounds, in the room the
    // array holds already (its inline room at the least).
    for (const CPixelRect& o : w)
        unite(r, o);
    if (w.setCount(1))
        w[0] = r;
}

// Whether painting the view leaves the bitmap as it was: a plain view draws nothing of its own (it only holds
// its children), so only a debug highlight, an opacity pass or a look cross-fade of it writes pixels.
bool leavesPixels(CView* v) noexcept
{
    if (typeid(*v) != typeid(CView) || v->isDebugArea() || v->effectiveOpacity() < 0.99)
        return false;
    const CViewStateData* sd = v->stateData();
    return !sd || !sd->lookMorphRunning;
}

// Sets the rectangle's pixels to zero where a render wrote them since the last clear: the rest is zero
// already. A written part the rectangle holds whole is clear afterwards. The zeroes are written when a view's
// drawing needs them: a view that fills a part opaquely writes its pixels there once, not over a clear.
void clearWritten(CSectorMapCell& s, const CPixelRect& r) noexcept
{
    CArray<CPixelRect, 8>& w = s.writtenRects;
    for (int32_t i = w.count() - 1; i >= 0; --i)
    {
        CPixelRect part = w[i];
        CViewRegion::intersect(part, r);
        if (part.width <= 0 || part.height <= 0)
            continue;
        s.bitmap->beginClear(part);
        if (contains(r, w[i]))
            w.removeAt(i);
    }
}

} // namespace

void CWindowRenderer::renderSector(CSectorMapCell& s) noexcept
{
    if (!s.bitmap)
        return;
    s.target = s.bitmap;
    bool captured = false;
    bool skipping = false;
    if (!s.cachedViews.isEmpty())
    {
        // Only what the cache holds: outside its rectangle it was never written, and a cache that was never
        // captured (no dynamic view in the sector) holds nothing to restore. A cache still held by the bitmap
        // is there already. The dynamic views' layers blend over the cache where they draw first; the rest
        // is copied when the sector is done (or before anything else reads or draws its pixels).
        CPixelRect restore = s.clip;
        CViewRegion::intersect(restore, s.cacheRect);
        if (!s.cacheInBitmap && restore.width > 0 && restore.height > 0 &&
            s.backgroundCache.width() == s.bitmap->width() &&
            s.backgroundCache.height() == s.bitmap->height())
        {
            s.bitmap->beginRestore(s.backgroundCache, restore);
            noteWritten(s, restore);
        }
        captured = true;
        skipping = true;
    }
    else
    {
        s.cacheInBitmap = false;
        // Where no view paints opaquely the window shows black, as before its first paint: what an earlier
        // paint left there is not painted over a second time.
        if (!coveredOpaquely(s, s.clip))
            clearWritten(s, s.clip);
    }
    // A cache still held by the bitmap is copied out before anything paints over it.
    auto paintView = [&s](CView* v) noexcept
    {
        if (s.cacheInBitmap)
        {
            s.backgroundCache.copyFrom(*s.bitmap);
            s.cacheInBitmap = false;
        }
        if (!leavesPixels(v))
            noteWritten(s, s.clip);
        v->paintWithStates(s);
    };
    const int32_t count = s.paintList.count();
    // Past the last view with an opaque part no view cuts the ones below it.
    int32_t lastOpaque = count - 1;
    while (lastOpaque >= 0 && !hasExtent(s.opaqueRects[lastOpaque]))
        --lastOpaque;
    for (int32_t i = 0; i < count; ++i)
    {
        CView* v = s.paintList[i];
        if (v->isDynamic())
        {
            if (!captured)
            {
                // Only where this view and the ones above it paint: later passes restore no more.
                CPixelRect keep = s.paintClips[i];
                for (int32_t j = i + 1; j < count; ++j)
                    unite(keep, s.paintClips[j]);
                s.cacheRect = keep;
                s.backgroundCache.copyRectFrom(*s.bitmap, keep);
                captured = true;
            }
            s.clip = s.paintClips[i];
            paintView(v);
            skipping = false;
            continue;
        }
        if (skipping && s.cachedViews.indexOf(v) >= 0)
            continue;
        if (!captured)
            s.cachedViews.add(v);
        s.visibleRects.clear();
        s.visibleRects.add(s.paintClips[i]);
        for (int32_t j = i + 1; j <= lastOpaque && !s.paintList[j]->isDynamic(); ++j)
        {
            const CPixelRect& opaque = s.opaqueRects[j];
            if (!hasExtent(opaque))
                continue;
            s.cutRects.clear();
            for (const CPixelRect& r : s.visibleRects)
                CWindowPlacement::subtractRect(r, opaque, s.cutRects);
            s.visibleRects.assign(s.cutRects);
        }
        for (const CPixelRect& r : s.visibleRects)
        {
            s.clip = r;
            paintView(v);
        }
    }
    s.bitmap->finishRestore();
    if (!captured && !s.cachedViews.isEmpty())
    {
        s.cacheRect = CPixelRect{0, 0, s.bitmap->width(), s.bitmap->height()};
        s.cacheInBitmap = true;
    }
    s.dirtyArea = CLayoutRect{};
}

CErrorRecord* CWindowRenderer::onPaint(CEventArgs* args) noexcept
{
    const uint64_t t0 = monotonicRawNanos();
    if (m_sizeListener && !m_sizeListener->windowPainting())
        return nullptr;
    CWindowSharedData* data = m_sharedData.resolve();
    if (data)
        data->updateClock();
    const bool first = m_paintCount == 0;
    ++m_paintCount;
    if (first)
    {
        if (CErrorRecord* err = updateScale(false))
            return wrapError(err, ZEK_HERE, getFullName());
        if (CErrorRecord* err = fireEventNoArgs(kRender))
            return wrapError(err, ZEK_HERE, getFullName());
    }
    if (CErrorRecord* err = processRepaintList())
        return wrapError(err, ZEK_HERE, getFullName());
    if (first)
        applyWindowSize();
    if (!m_sectorMap || !m_rootView)
        return nullptr;

    // Each view hands its draw records back to the pool when it prepares again (or leaves the tree).
    CSectorMap& map = *m_sectorMap;
    map.renderQueue().clear();
    map.loadEstimate = 0;
    map.paintCount = 0;
    CTreeSet<int32_t>& keys = map.dirtyKeys();
    for (auto* node = keys.last(); node; node = keys.prev(node))
    {
        CSectorMapCell* s = map.sectorOfKey(node->key);
        if (!s)
            continue;
        buildPaintList(*s);
        if (!s->paintList.isEmpty() && map.renderQueue().add(s))
            map.paintCount += uint32_t(s->paintList.count());
    }
    keys.clear();

    CErrorRecord* failed = nullptr;
    m_startedRenderTasks = 0;
    // The layers the views asked for are made (also when no sector is left to render: no record of this
    // paint may wait into the next one, whose start hands the records back to the pool).
    const int32_t extra = extraThreads(m_processorCount);
    if (data)
        data->scaledLayers().runPrepareTasks(extra);
    if (!map.renderQueue().isEmpty())
    {
        map.loadEstimate += 400u * uint64_t(map.paintCount);
        const int32_t tasks = renderTaskCount(extra, map.loadEstimate);
        if (tasks < 1)
        {
            while (renderNextSector())
            {
            }
        }
        else
        {
            // Every task handed over runs before the pool goes, also when a later hand-over fails; the
            // first failure is returned after the pass.
            CWorkerThreadPool pool;
            for (int32_t t = 0; t < tasks && !failed; ++t)
            {
                auto* task = new CWindowRendererThread(this);
                if (!task)
                    failed = makeError(nullptr, ZEK_HERE, getFullName(),
                                       "@zekstr_CWindowRenderer_onPaint_NoMemory Out of memory.");
                else if (CErrorRecord* err = handOver(pool, task))
                    failed = wrapError(err, ZEK_HERE, getFullName());
                else
                    ++m_startedRenderTasks;
            }
            pool.wakeWorkers();
            while (renderNextSector())
            {
            }
            CErrorRecord* waited = pool.waitAll(true);
            if (!failed && waited)
                failed = wrapError(waited, ZEK_HERE, getFullName());
            else
                freeError(waited);
        }
    }

    // Drawing into the surface: the asked rectangle and the dirty part, in pixels.
    const double pixel = m_rootView->area() ? m_rootView->area()->scale().pixel : 1.0;
    const CLayoutRect p{doubleArg(args, "x") * pixel, doubleArg(args, "y") * pixel,
                        doubleArg(args, "width") * pixel, doubleArg(args, "height") * pixel};
    CPixelRect pi{roundToI32(p.x), roundToI32(p.y), roundToI32(p.w), roundToI32(p.h)};
    const CPixelRect d = dirtyRectInPixels();
    if (hasExtent(d))
    {
        if (!hasExtent(pi))
            pi = d;
        else
        {
            const int64_t right = std::max(int64_t(pi.x) + pi.width, int64_t(d.x) + d.width);
            const int64_t bottom = std::max(int64_t(pi.y) + pi.height, int64_t(d.y) + d.height);
            pi.x = std::min(pi.x, d.x);
            pi.y = std::min(pi.y, d.y);
            pi.width = int32_t(right - pi.x);
            pi.height = int32_t(bottom - pi.y);
        }
    }
    map.dirtyArea() = CLayoutRect{};
    // Every sector under the drawn rectangle: the pass may have rendered beyond the asked one (views laid out
    // or shown by this pass's own layout update).
    int32_t c0, c1, r0, r1;
    map.getSectorRange(CLayoutRect{double(pi.x), double(pi.y), double(pi.width), double(pi.height)}, c0, c1,
                       r0, r1);
    bool put = false;
    for (int32_t r = r0; r <= r1; ++r)
        for (int32_t c = c0; c <= c1; ++c)
            if (CSectorMapCell* s = map.sector(uint32_t(c), uint32_t(r)); s && s->bitmap)
                put = s->bitmap->drawToContext(pi) || put;
    // The server has taken the staging images before the next paint writes them again (a paint that put
    // none waits for no round trip).
    if (m_drawConnection && put)
        m_drawConnection->sync();

    if (first)
    {
        char line[96];
        std::snprintf(line, sizeof line, "First render time: %.4f s @ %.4f s",
                      double(monotonicRawNanos() - t0) * 1e-9, secondsSinceModuleStart());
        const CString& name = getFullName();
        if (name.isEmpty())
            CConsole::printLine("%s", line);
        else
            CConsole::printLine("%s // %s", line, name.toNarrow().narrowText());
    }
    m_isLayerSetupPending = false;
    return failed;
}

} // namespace zek
