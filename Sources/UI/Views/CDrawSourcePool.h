// A window's pool of image-layer draw-source records: views take one record for each image layer they
// prepare to draw, into their own chain, and hand the chain back when they prepare again or leave the tree,
// so that a view's prepared images stay valid until its next preparation and preparing allocates nothing
// once the pool has grown to its working size. Records live in pages of kPageSize, handed out from the
// highest index of the newest page down; records handed back form a free list through their link field,
// which take uses first. releaseAll hands every record back at once and starts a new generation: chains of
// an earlier one hold nothing any more.
//
// Life cycle: owned by the window's shared data (the windows room), which reaches views through
// CViewWindowData::drawSourcePool; destroying the pool frees its pages. Threads: the user interface's
// thread only (the prepare pass); paint threads only read the records.
// Failure: take returns null when a new page cannot be had.
#pragma once

#include "CArray.h"
#include "CImageLayerDrawSource.h"
#include "CMemPool.h"

#include <cstdint>

namespace zek
{

class CColor;
class CImageLayer;

// The records one owner took: newest first through their link fields, with the oldest, their count and the
// pool's generation they were taken in.
struct CDrawSourceChain
{
    CImageLayerDrawSource* newest = nullptr;
    CImageLayerDrawSource* oldest = nullptr;
    int32_t count = 0;
    uint64_t generation = 0;
};

class CDrawSourcePool
{
public:
    static constexpr int32_t kPageSize = 2048;

    CDrawSourcePool() noexcept = default;
    ~CDrawSourcePool();
    CDrawSourcePool(const CDrawSourcePool&) = delete;
    CDrawSourcePool& operator=(const CDrawSourcePool&) = delete;

    // A record from the free list, else the next one never handed out since the last releaseAll (highest
    // index first); with none left the pool first grows by whole pages to hold one record more than now.
    // Null when memory is short.
    CImageLayerDrawSource* take() noexcept;
    // take, the record linked in front of the chain (a chain of an earlier generation is emptied first).
    CImageLayerDrawSource* take(CDrawSourceChain& chain) noexcept;
    // The chain's records go back to the free list (a chain of an earlier generation holds none); the chain
    // is empty afterwards.
    void release(CDrawSourceChain& chain) noexcept;
    // Whether the chain's records are still its own (taken in this generation).
    bool holds(const CDrawSourceChain& chain) const noexcept { return chain.generation == m_generation; }
    // Every record goes back at once: a new generation.
    void releaseAll() noexcept;
    // Fills the record for the layer at the window's total scale, drawn from the layer's scaled copy at that
    // scale (the layer itself when it is made for it); a layer that has no copy there draws nothing.
    static void prepare(CImageLayerDrawSource& record, const CImageLayer& layer, double scale,
                        const CColor& color, bool ignoreColorOpacity, double opacity) noexcept;

    int32_t capacity() const noexcept { return m_pages.count() * kPageSize; }
    int32_t inUseCount() const noexcept { return m_inUse; }

private:
    CArray<CImageLayerDrawSource*> m_pages;
    CImageLayerDrawSource* m_free = nullptr;
    // Records never handed out in this generation: the first m_left records of page m_nextPage - 1 and every
    // page from m_nextPage on.
    int32_t m_nextPage = 0;
    int32_t m_left = 0;
    int32_t m_inUse = 0;
    uint64_t m_generation = 1;
};

} // namespace zek
