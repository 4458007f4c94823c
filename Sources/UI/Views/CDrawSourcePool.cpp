/*
 * Serves draw-source records from two stores that never overlap within a generation: the free list
 * of returned records, and the part of the pages not handed out yet. The chain form of take builds
 * on the plain one and pushes each record at the front, while release splices a whole chain back
 * in one step. The generation number lets releaseAll forget every record without visiting the
 * chains: a stale chain is recognised and reset on its next take or release.
 */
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
    CImageLayerDrawSource* r = m_free;
    if (r)
        m_free = r->link;
    else
    {
        if (m_left == 0)
        {
            // After releaseAll the pages are still there and m_nextPage is back at 0, so they are
            // used again before a new one is allocated.
            if (m_nextPage >= m_pages.count())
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
                for (int32_t i = 0; i < kPageSize; ++i)
                    new (page + i) CImageLayerDrawSource();
            }
            m_left = kPageSize;
            ++m_nextPage;
        }
        // A fresh page sets m_left to 2048, so its first record is index 2047, the next 2046, down
        // to 0.
        r = m_pages[m_nextPage - 1] + --m_left;
    }
    r->link = nullptr;
    ++m_inUse;
    return r;
}

CImageLayerDrawSource* CDrawSourcePool::take(CDrawSourceChain& chain) noexcept
{
    if (chain.generation != m_generation)
        chain = CDrawSourceChain{nullptr, nullptr, 0, m_generation};
    CImageLayerDrawSource* r = take();
    if (!r)
        return nullptr;
    r->link = chain.newest;
    chain.newest = r;
    if (!chain.oldest)
        chain.oldest = r;
    ++chain.count;
    return r;
}

void CDrawSourcePool::release(CDrawSourceChain& chain) noexcept
{
    if (chain.generation == m_generation && chain.newest)
    {
        // The oldest record is the chain's tail, so joining it to the free list returns all
        // records without a walk.
        chain.oldest->link = m_free;
        m_free = chain.newest;
        m_inUse -= chain.count;
    }
    chain = CDrawSourceChain{nullptr, nullptr, 0, m_generation};
}

void CDrawSourcePool::releaseAll() noexcept
{
    // The free list must go too: its records lie in pages that are now handed out afresh, and
    // keeping it would give out the same record twice.
    m_free = nullptr;
    m_nextPage = 0;
    m_left = 0;
    m_inUse = 0;
    ++m_generation;
}

void CDrawSourcePool::prepare(CImageLayerDrawSource& record, const CImageLayer& layer, double scale,
                              const CColor& color, bool ignoreColorOpacity, double opacity) noexcept
{
    const CImageLayer* copy = layer.getScaledCopy(scale);
    if (!copy)
    {
        // The link is kept across the reset because the record may already sit in a chain, which
        // would otherwise be cut here.
        CImageLayerDrawSource* link = record.link;
        record = CImageLayerDrawSource();
        record.link = link;
        return;
    }
    record.init(*copy, color, ignoreColorOpacity, opacity);
}

} // namespace zek
