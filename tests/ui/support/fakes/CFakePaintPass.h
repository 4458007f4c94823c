// A headless stand-in for the window's paint flow until the windows room paints with its renderer: a grid
// of in-memory sectors over a window of width x height pixels, the prepare pass on the calling thread (each
// shown view at an opacity of 0.005 or more, in paint order: repaint stamp -1, colour states, effectively
// disabled flag, preparePaint into the has-paint-content flag, stamp = the pass number) and the paint of
// every sector (each view whose visible rectangle meets the sector, in ascending z-index then tree order,
// through CView::paintWithStates with the sector's clip cut to that view), on one thread or one thread per
// sector. window() puts the sectors together into one bitmap.
#pragma once

#include "CDrawSourcePool.h"
#include "CLinearBitmap.h"
#include "CSector.h"
#include "CView.h"
#include "CViewWindowData.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace zek::test
{

class CFakePaintPass
{
public:
    struct Sector : CSector
    {
        CLinearBitmap pixels;
    };

    CFakePaintPass(int32_t width, int32_t height, int32_t sectorWidth, int32_t sectorHeight,
                   uint32_t background)
        : m_width(width), m_height(height), m_background(background)
    {
        for (int32_t y = 0; y < height; y += sectorHeight)
            for (int32_t x = 0; x < width; x += sectorWidth)
            {
                auto s = std::make_unique<Sector>();
                s->windowX = x;
                s->windowY = y;
                s->width = std::min(sectorWidth, width - x);
                s->height = std::min(sectorHeight, height - y);
                freeError(s->pixels.resize(s->width, s->height, false));
                m_sectors.push_back(std::move(s));
            }
    }

    // The views of the tree in paint order: ascending z-index, tree order within one.
    static std::vector<CView*> paintOrder(CView* root)
    {
        std::vector<CView*> views;
        collect(root, views);
        std::stable_sort(views.begin(), views.end(),
                         [](CView* a, CView* b) { return a->zIndex() < b->zIndex(); });
        return views;
    }

    // The prepare pass of pass number pass; returns the views that will be painted.
    std::vector<CView*> prepare(CView* root, int32_t pass)
    {
        std::vector<CView*> painted;
        for (CView* v : paintOrder(root))
        {
            if (!v->area() || !v->area()->isShown() || v->effectiveOpacity() < 0.005)
                continue;
            if (v->repaintStamp() < pass)
            {
                v->setRepaintStamp(-1);
                v->prepareColorStates();
                bool disabled = false;
                for (CView* a = v; a; a = a->parentAsView())
                    disabled = disabled || a->isDisabled();
                v->setEffectivelyDisabled(disabled);
                v->setHasPaintContent(v->preparePaint());
                v->setRepaintStamp(pass);
            }
            if (v->hasPaintContent())
                painted.push_back(v);
        }
        return painted;
    }

    // Prepares and paints every sector (threads > 1: one thread per sector), then returns the window's
    // draw-source records to its pool.
    void paint(CView* root, int32_t pass, bool threads = false)
    {
        const std::vector<CView*> views = prepare(root, pass);
        if (!threads)
            for (auto& s : m_sectors)
                paintSector(*s, views);
        else
        {
            std::vector<std::thread> workers;
            for (auto& s : m_sectors)
                workers.emplace_back([this, &s, &views] { paintSector(*s, views); });
            for (std::thread& t : workers)
                t.join();
        }
        if (root->windowData())
            root->windowData()->drawSourcePool().releaseAll();
    }

    // The sectors put together.
    std::unique_ptr<CLinearBitmap> window() const
    {
        auto out = std::unique_ptr<CLinearBitmap>(new CLinearBitmap());
        freeError(out->resize(m_width, m_height, true));
        for (const auto& s : m_sectors)
            out->copyRectOffset(s->pixels, {s->windowX, s->windowY}, {0, 0, s->width, s->height});
        return out;
    }

    std::vector<std::unique_ptr<Sector>>& sectors() { return m_sectors; }

private:
    static void collect(CView* v, std::vector<CView*>& out)
    {
        out.push_back(v);
        for (int32_t i = 0; i < v->childCount(); ++i)
            if (auto* child = dynamic_cast<CView*>(v->childAt(i)))
                collect(child, out);
    }

    void paintSector(Sector& s, const std::vector<CView*>& views) const
    {
        for (int32_t y = 0; y < s.height; ++y)
            for (int32_t x = 0; x < s.width; ++x)
                s.pixels.row(y)[x] = m_background;
        for (CView* v : views)
        {
            const CViewRegion* visible = v->region(0);
            if (!visible)
                continue;
            const CPixelRect whole{0, 0, s.width, s.height};
            CPixelRect clip;
            CSector probe;
            probe.windowX = s.windowX;
            probe.windowY = s.windowY;
            probe.clip = whole;
            if (!visible->clipToSector(probe, clip))
                continue;
            s.clip = clip;
            s.target = &s.pixels;
            v->paintWithStates(s);
        }
        s.target = &s.pixels;
    }

    int32_t m_width;
    int32_t m_height;
    uint32_t m_background;
    std::vector<std::unique_ptr<Sector>> m_sectors;
};

} // namespace zek::test
