#include "CDrawSourcePool.h"

#include "CImageLayer.h"

#include <new>

namespace zek
{

CDrawSourcePool::~CDrawSourcePool()
{
    for (CImageLayerDrawSource* page : m_pages)
        poolFree(page);
}

CImageLayerDrawSource* CDrawSourcePool::take() noexcept
{
    if (!m_free)
    {
        const int64_t wanted = int64_t(capacity()) + 1;
        while (int64_t(capacity()) < wanted)
        {
            auto* page =
                static_cast<CImageLayerDrawSource*>(poolAlloc(sizeof(CImageLayerDrawSource) * kPageSize));
            if (!page)
                return nullptr;
            if (!m_pages.add(page))
            {
                poolFree(page);
                return nullptr;
            }
            // Pushed in index order: the highest index ends on top of the free list.
            for (int32_t i = 0; i < kPageSize; ++i)
            {
                CImageLayerDrawSource* r = new (page + i) CImageLayerDrawSource();
                r->link = m_free;
                m_free = r;
            }
        }
    }
    CImageLayerDrawSource* r = m_free;
    m_free = r->link;
    r->link = m_newest;
    m_newest = r;
    if (!m_oldest)
        m_oldest = r;
    ++m_inUse;
    return r;
}

void CDrawSourcePool::releaseAll() noexcept
{
    if (!m_newest)
        return;
    m_oldest->link = m_free;
    m_free = m_newest;
    m_newest = m_oldest = nullptr;
    m_inUse = 0;
}

void CDrawSourcePool::prepare(CImageLayerDrawSource& record, const CImageLayer& layer, double scale,
                              const CColor& color, bool ignoreColorOpacity, double opacity) noexcept
{
    const CImageLayer* copy = layer.getScaledCopy(scale);
    if (!copy)
    {
        CImageLayerDrawSource* link = record.link;
        record = CImageLayerDrawSource();
        record.link = link;
        return;
    }
    record.init(*copy, color, ignoreColorOpacity, opacity);
}

} // namespace zek
